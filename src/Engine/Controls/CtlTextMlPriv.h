// Inside the markup text: the layout engine's arguments and callbacks, the bullet image and the
// materials of image files.
#pragma once

#include "Engine/Controls/CtlTextMl.h"

namespace CtlTextMl {

// A run of text the snippet callback places on the current line: from the pen at flowX in the
// area {left, bottom, right, top of the line}. It reports how many characters it placed (with
// a consumed line feed or blanks at a break) and their bounds.
struct Snippet {
    const Style*    style;
    const char16_t* text;
    u32             count;
    float4          area;
    float           flowX;
    float           lineHeight;
    u32             placed;  // out
    float4          bounds;  // out
    bool            hidden;  // anchor text of a control that hides anchors: takes no room
};

struct ImagePlacement {
    HGrMaterial material;  // the callback takes a reference of its own when it keeps it
    float2      pos;       // lower-left corner
    float2      size;
    float2      artSize;
    float2      viewPos;
    float2      viewSize;
    bool        inAnchor;
    u32         anchorValue;
};

using SnippetProc = void (*)(void* context, Snippet* snippet);
using ImageProc = void (*)(void* context, const ImagePlacement* placement);

struct MarkupArgs {
    const Style*       defaultStyle;
    float              lineHeight;
    float4             rect;       // layout rectangle {x0, y0, x1, y1}, y upwards
    bool               unlimited;  // a measure without a lower edge
    float4*            boundsOut;  // or null
    const char16_t*    text;
    const HGrMaterial* images;
    u32                imageCount;
    ImageProc          image;      // or null: images take room but nothing is made
    SnippetProc        snippet;
    void*              context;
    u32                controlStyle;
};

// The layout engine of one pass.
void Markup(const MarkupArgs& args);

}  // namespace CtlTextMl

struct CtlTextMlBullet {
    HGrMaterial material;
    float2      artSize;
    float2      offset;
    float2      viewPos;
    float2      viewSize;
};
const CtlTextMlBullet& CtlTextMlGetBullet();
// A material of one texture loaded from the file with texture flags 48.
HGrMaterial CtlTextMlMaterialFromFile(const char16_t* fileName, u32 texFlags);
