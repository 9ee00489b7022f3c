// Frame text: the table of text styles, the layout engine that breaks a string into lines inside
// a rectangle (with the line-breaking rules of Chinese, Japanese and Korean text) and turns each
// line into a glyph model, and the asynchronous text requests of frames.
//
//   TextLayoutParams, TextLayoutLine   the layout's optional outputs
//   TEXT_LAYOUT_*                      layout flags; TEXT_PARAMS_* which outputs to fill
//   Styles     TextStyleRegister, TextStyleFind, TextStyleGet, TextStyleCount
//   Layout     TextLayout (FrameLayoutText, FrameMeasureText and FrameContentAddText in FrameApi.h)
//   Breaking   TextIsCjk, TextNoBreakBefore, TextNoBreakAfter, TextCanBreakBefore
//
// Rectangles are {x0, y0, x1, y1} with y growing upwards (y1 is the top edge). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

constexpr u32 TEXT_LAYOUT_CENTER    = 0x1;   // centre each line horizontally
constexpr u32 TEXT_LAYOUT_RIGHT     = 0x2;   // align each line right
constexpr u32 TEXT_LAYOUT_VCENTER   = 0x4;   // centre the lines vertically
constexpr u32 TEXT_LAYOUT_BOTTOM    = 0x8;   // the last line's bottom on y0
constexpr u32 TEXT_LAYOUT_ONE_LINE  = 0x10;  // no wrapping

constexpr u32 TEXT_PARAMS_BOUNDS    = 0x1;
constexpr u32 TEXT_PARAMS_CHARS     = 0x2;
constexpr u32 TEXT_PARAMS_LINE_DATA = 0x4;
constexpr u32 TEXT_PARAMS_FLOW      = 0x8;

constexpr u32 FRAME_TEXT_STYLE_DEFAULT = 0xFFFFFFFF;  // the frame's own style

struct TextLayoutLine {
    const char16_t* start;
    u32             drawnChars;
    u32             consumedChars;  // with the skipped spaces and the newline
    float4          rect;
};

struct TextLayoutParams {
    u32                     flags;     // TEXT_PARAMS_* (low byte)
    float4*                 bounds;    // the union of the drawn line rectangles
    u32*                    chars;     // characters consumed
    TArray<TextLayoutLine>* lineData;  // one record per line
    float2*                 flow;      // in: x offset of the first line, y offset of the top edge; out: where the text ends
};

struct TextStyle {
    u32             fontIndex;
    u32             fontFlags;
    u32             colour;  // ARGB, alpha not 0
    const char16_t* tag;     // the markup name, or null
};

// ---- Styles -------------------------------------------------------------------------------------------
void TextStyleRegister(u32 style, u32 fontIndex, u32 fontFlags, const u32* colour, const char16_t* tag);
int  TextStyleFind(const char16_t* tag);  // the style whose tag equals tag ignoring ASCII case; -1 if none
const TextStyle& TextStyleGet(u32 style);  // clamped to the last registered; a built-in default without any
u32  TextStyleCount();
void TextStyleClear();  // forgets every style (start-up and tests)

// ---- Layout -------------------------------------------------------------------------------------------
// Lays charCount characters of text out in rect (a 0 ends the text earlier; 0xFFFFFFFF with a
// terminator is the whole string): style FRAME_TEXT_STYLE_DEFAULT takes frameStyle; colour null
// or of alpha 0 takes the style's. Fills what params asks for and appends one glyph model per
// line to models (the caller owns them). At least one of params and models; asserts "text".
void TextLayout(u32 frameStyle, const char16_t* text, u32 charCount, const float4* rect, u32 layoutFlags, u32 style,
                u32 fontFlags, const u32* colour, TextLayoutParams* params, TArray<HGrModel>* models);

// ---- Line breaking --------------------------------------------------------------------------------------
bool TextIsCjk(u32 c);
bool TextNoBreakBefore(u32 c);
bool TextNoBreakAfter(u32 c);
// Whether a line may break before text[p], the line starting at text[start] (p >= start).
bool TextCanBreakBefore(const char16_t* text, u32 start, u32 p);

// ---- Requests ---------------------------------------------------------------------------------------------
// Decodes a coded string for the frame: its newest class gets FRAME_MSG_TEXT_READY {code, text}.
// A pending request with the same frame and code is cancelled; destroying the frame cancels all.
struct FrameMsgTextReady {
    u32             code;
    const char16_t* text;  // valid during the message
};
