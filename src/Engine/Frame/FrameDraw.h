// Inside the frame system: how frames draw. The content models (quads, art quads, nine-part
// borders, dashed outlines and the art texture cache), the content part of a frame (its ten
// layers of models, opacity and fades, the dimming quad of a modal frame, the caret layer), the
// render cache's command list and the frames' 2-D drawing transforms. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Gr/Gr.h"

struct Frame;

constexpr u32 FRAME_CONTENT_ALL_LAYERS = (1u << 10) - 1;

// ---- Content models --------------------------------------------------------------------------------
// Every model: one geometry set of position and one texture coordinate pair, one material, tag
// 'frme', category 6 and an identity model transform. Null when the graphics core makes none.
// The quad's vertices are (x0, y0) (uA, vB), (x1, y0) (uB, vB), (x0, y1) (uA, vA), (x1, y1) (uB, vA);
// the caller keeps its material.
HGrModel FrameModelQuad(const float4& rect, float2 texA, float2 texB, HGrMaterial material);
// The material of an art file's cached texture; layerFlags get 0x12 unless they hold 0x100000.
HGrMaterial FrameModelArtMaterial(const char16_t* artFilename, u32 texOp, u32 layerFlags);
HGrModel FrameModelArtQuad(const float4& rect, const char16_t* artFilename, const u32 artDims[2], const u32 imagePos[2],
                           const u32 imageSize[2], u32 texOp, u32 layerFlags);
// borders {at x0, at y0, at x1, at y1}; an inverted rectangle is mirrored.
HGrModel FrameModelBorder(const float4& rect, const float4& borders, const char16_t* artFilename, const u32 artDims[2],
                          u32 texOp, u32 layerFlags);
HGrModel FrameModelDashedRect(const float4& rect, u32 argb, u32 pattern);
void     FrameModelFlushArtCache();  // closes every cached art texture
u32      FrameModelArtCacheCount();

// ---- Content part ----------------------------------------------------------------------------------
// The dimming quad behind a modal frame, fading in over its first 0.25 seconds.
struct FrameDim {
    float           time = 0;
    HGrModel        model = nullptr;
    TLink<FrameDim> link;  // in the dimming-animation list while it fades in
};

struct FrameContentPart {
    u32       dirtyLayers = FRAME_CONTENT_ALL_LAYERS;  // first: what an invalidation writes
    u32       dirtySlot = 0;                           // in the content dirty queue (FrameDirtyQueue)
    float     fadeDuration = 0;
    float     fadeElapsed = 0;
    u32       fadeFlags = 0;
    float     fadeSource = 0;
    float     fadeTarget = 0;
    FrameDim* dim = nullptr;
    TArray<TArray<HGrModel>> layers{16};
    float     opacity = 1;
    TLink<Frame> fadeLink;     // the fade list
    TLink<Frame> destroyLink;  // the list of frames whose fade ends with their destruction
    u32 rebuildGeneration = 0;  // the update of the rebuilds counted
    u32 rebuilds = 0;
};

void FrameContentConstruct(Frame* frame);  // all layers dirty, on the dirty list
void FrameContentStart(Frame* frame);      // after the class chain: a modal frame gets its dimming object
void FrameContentTeardown(Frame* frame);
void FrameContentUnmark(Frame* frame);  // off the content dirty queue
void FrameContentStateHook(Frame* frame, u32 now, u32 changed);
// What changed: 0 frame resized, 1 frame moved, 2 client resized, 3 client moved, 4 layers
// invalidated (layerMask, not 0).
void FrameContentOnChange(Frame* frame, u32 element, u32 layerMask);
void FrameContentAddModels(Frame* frame, u32 count, const HGrModel* models, u32 layer, bool takeOwnership);
void FrameContentSetOpacity(Frame* frame, float opacity);
void FrameContentFade(Frame* frame, float sourceOpacity, float targetOpacity, float seconds, u32 flags);
void FrameContentUpdate(float elapsed);
// Appends the models of layer n (after the dimming quad for layer 0); 0 when the frame has no
// layer n or higher.
int  FrameContentGather(Frame* frame, u32 layer, TArray<HGrModel>* out);
void FrameContentShutdown();
// Who gives a frame the keyboard focus when a fade with FRAME_FADE_FOCUS ends (the keyboard
// routing); without it the flag does nothing.
void FrameContentSetFocusProc(void (*proc)(FrameId));  // releases the dimming material's last users' state (asserts none is left)

// ---- Render cache ----------------------------------------------------------------------------------
struct FrameCommand {
    u32 kind;   // FRAME_CMD_*
    u32 index;  // the model list's start, or the frame reference list's index
    u32 count;  // models
};
constexpr u32 FRAME_CMD_DRAW = 0;
constexpr u32 FRAME_CMD_RENDER_3D = 1;
constexpr u32 FRAME_CMD_VIEWPORT_CLIENT = 2;
constexpr u32 FRAME_CMD_VIEWPORT_FRAME = 3;

void FrameCacheInvalidateCommands();  // releases the cached models and empties the command list
void FrameCacheRender(float renderElapsed);
void FrameCacheLastFrameGone();       // the last frame is gone: the lists are freed

// ---- Cursors ---------------------------------------------------------------------------------------
struct FrameCursorArt;
void FrameCursorConstruct(Frame* frame);  // the first frame starts the module
void FrameCursorTeardown(Frame* frame);   // the last frame ends it
void FrameCursorSelect(Frame* candidate);  // the frame under the pointer (null: none)
void FrameCursorSetDefault(u32 cursor);     // the system cursor shown when no frame owns the cursor
void FrameCursorSetPointer(const float2* pointer);  // screen fractions; moves the drag frame
void FrameCursorBeforeDraw();  // the hardware cursor's image, when it changed
void FrameCursorDraw();        // the software cursor, after the frame tree
void FrameCursorFit();         // the software cursor after a size or DPI change

// ---- Text ------------------------------------------------------------------------------------------
void FrameTextTeardown(Frame* frame);  // cancels the frame's pending text requests

// ---- Drawing transforms ----------------------------------------------------------------------------
// The projection and view stacks become the frame's outer (frame rectangle) or client transform.
void FrameSetDrawTransform(const Frame* frame, bool client);
