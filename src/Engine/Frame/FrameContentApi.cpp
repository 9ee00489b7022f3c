// The frame API's content entry points: building content models into a frame's layers while it
// rebuilds them, invalidating layers, the content opacity and its fades, and FrameDefProc, the
// bottom class that paints a plain quad in the layer's colour.
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FramePrivate.h"

#include "Base/Rtl/Math.h"

namespace {

// Indexed by layer, as ARGB. The last two entries are black at alpha 0x20, 32 of 255, so a default
// quad in layer 8 or 9 only tints what lies below.
const u32 s_layerColor[FRAME_CONTENT_LAYERS] = {
    0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
    0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000,
};

// The name is passed in so that a failed assertion shows the argument as the calling function
// spells it.
Frame* ContentFrame(FrameId frameId, u32 layer, const char* idName) {
    ASSERT_MSG(frameId, idName);
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    return frame;
}

// Both sides must be powers of two and the page no taller than wide: 256 by 128 passes, 128 by 256
// does not.
void CheckArt(const char16_t* artFilename, const u32 artDims[2]) {
    ASSERT_MSG(artDims, "artDims");
    ASSERT_MSG(MathIsPow2(artDims[0]), "MathIsPow2(artDims.x)");
    ASSERT_MSG(MathIsPow2(artDims[1]), "MathIsPow2(artDims.y)");
    ASSERT_MSG(artDims[0] >= artDims[1], "artDims.x >= artDims.y");
    ASSERT_MSG(artFilename, "artFilename");
}

float4 Snapped(const float4* rect) {
    ASSERT_MSG(rect, "rect");
    float4 out;
    FrameSnapRectToUiScale(&out, rect);
    return out;
}

// The layer owns the only reference without modelOut; with it, the layer and the caller hold one each.
void AddBuilt(Frame* frame, HGrModel model, u32 layer, HGrModel* modelOut, const char* what) {
    ASSERT_MSG(model, what);
    FrameContentAddModels(frame, 1, &model, layer, modelOut == nullptr);
    // A caller that asks for the model receives a reference of its own and has to close it; the
    // layer's reference goes when the layer is released.
    if (modelOut)
        *modelOut = model;
}

}  // namespace

// Like the other builders here, it works only while the frame rebuilds the given layer, as
// FrameContentAddModels asserts. The material remains the caller's to close, as FrameDefProc does.
// A texPos of 0.25 with a texSize of 0.5 samples 0.25 to 0.75.
void FrameContentAddQuad(FrameId frameId, const float4* rect, HGrMaterial material, const float2* texSize,
                         const float2* texPos, u32 layer, HGrModel* modelOut) {
    Frame* frame = ContentFrame(frameId, layer, "frameId");
    ASSERT_MSG(material, "material");
    ASSERT_MSG(texSize && texPos, "texSize && texPos");
    const float4 r = Snapped(rect);
    AddBuilt(frame, FrameModelQuad(r, *texPos, {texPos->x + texSize->x, texPos->y + texSize->y}, material), layer,
             modelOut, "model");
}

void FrameContentAddArt(FrameId frameId, const float4* rect, const char16_t* artFilename, const u32 artDims[2],
                        const u32 imagePos[2], const u32 imageSize[2], u32 texOp, u32 layerFlags, u32 layer,
                        HGrModel* modelOut) {
    Frame* frame = ContentFrame(frameId, layer, "frameId");
    CheckArt(artFilename, artDims);
    ASSERT_MSG(rect, "rect");
    ASSERT_MSG(imagePos && imageSize, "imagePos && imageSize");
    // Cleared before the early return, so a caller passing an empty or inverted rectangle reads
    // null and not an old value. The test uses the rectangle as given, before snapping.
    if (modelOut)
        *modelOut = nullptr;
    if (rect->x0 >= rect->x1 || rect->y0 >= rect->y1)
        return;
    const float4 r = Snapped(rect);
    AddBuilt(frame, FrameModelArtQuad(r, artFilename, artDims, imagePos, imageSize, texOp, layerFlags), layer,
             modelOut, "grModel");
}

// Borders wider than the rectangle are shrunk in proportion by FrameModelBorder: a width of 30
// with borders of 20 and 40 yields 10 and 20, leaving no middle.
void FrameContentAddArtBorder(FrameId frameId, const float4* rect, const float4* borders,
                              const char16_t* artFilename, const u32 artDims[2], u32 texOp, u32 layerFlags, u32 layer,
                              HGrModel* modelOut) {
    Frame* frame = ContentFrame(frameId, layer, "frameId");
    CheckArt(artFilename, artDims);
    ASSERT_MSG(borders, "borders");
    const float4 r = Snapped(rect);
    AddBuilt(frame, FrameModelBorder(r, *borders, artFilename, artDims, texOp, layerFlags), layer, modelOut, "model");
}

void FrameContentAddArtBorderThirds(FrameId frameId, const float4* rect, const char16_t* artFilename,
                                    const u32 artDims[2], u32 texOp, u32 layerFlags, u32 layer, HGrModel* modelOut) {
    // Checked here as well because the division reads the dimensions before CheckArt sees them.
    ASSERT_MSG(artDims, "artDims");
    // Float division keeps the fractions that power-of-two sizes always leave: 128 by 64 gives
    // borders of about 42.67 and 21.33.
    const float  x = (float)artDims[0] / 3, y = (float)artDims[1] / 3;
    const float4 borders{x, y, x, y};
    FrameContentAddArtBorder(frameId, rect, &borders, artFilename, artDims, texOp, layerFlags, layer, modelOut);
}

// The pattern is read from its lowest bit, with set bits drawn in argb and clear ones fully
// transparent: 0x0F0F0F0F makes dashes of four on, four off.
void FrameContentAddDashedRect(FrameId frameId, const float4* rect, u32 argb, u32 pattern, u32 layer,
                               HGrModel* modelOut) {
    Frame* frame = ContentFrame(frameId, layer, "frame");
    const float4 r = Snapped(rect);
    AddBuilt(frame, FrameModelDashedRect(r, argb, pattern), layer, modelOut, "model");
}

// Accepts an empty list, which the inner overload would assert on. The layer duplicates the
// handles, so the caller keeps its own references.
void FrameContentAddModels(FrameId frameId, u32 count, const HGrModel* models, u32 layer) {
    Frame* frame = ContentFrame(frameId, layer, "frameId");
    ASSERT_MSG(!count || models, "!modelCount || models");
    if (count)
        FrameContentAddModels(frame, count, models, layer, false);
}

// Builds nothing itself: the request goes to the frame's classes, so a skin can draw the element
// its own way. The message carries modelOut along for whichever class adds the model.
u32 FrameContentAddElement(FrameId frameId, u32 element, u32 value, const float4* rect, u32 layer,
                           HGrModel* modelOut) {
    Frame* frame = ContentFrame(frameId, layer, "frameId");
    ASSERT_MSG(rect, "rect");
    FrameMsgContentAdd add{element, value, *rect, layer, modelOut};
    return FrameDispatch(frame, FRAME_MSG_CONTENT_ADD, &add, nullptr);
}

// Only marks the layers; the models are replaced when FrameContentUpdate next reaches the frame.
// Called from the frame's own rebuild, it causes another rebuild, limited by
// MAX_REBUILDS_PER_UPDATE.
void FrameContentInvalidate(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    FrameContentOnChange(FrameGet(frameId), 4, FRAME_CONTENT_ALL_LAYERS);
}

void FrameContentInvalidateLayers(FrameId frameId, u32 layerMask) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(layerMask, "flags");
    FrameContentOnChange(frame, 4, layerMask);
}

// Empties the cache shared by the art builders, so the next use of an art file loads its texture
// again.
void FrameFlushArtCache() {
    FRAME_THREAD();
    FrameModelFlushArtCache();
}

// ---- Opacity --------------------------------------------------------------------------------------------
void FrameSetOpacity(FrameId frameId, float opacity) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(opacity >= 0, "opacity >= 0");
    ASSERT_MSG(opacity <= 1, "opacity <= 1");
    FrameContentSetOpacity(frame, opacity);
}

// Returns the frame's own factor, not the product with its ancestors that the models are drawn
// with. During a fade it is the value of the latest step.
float FrameGetOpacity(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameGet(frameId)->content.opacity;
}

void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, u32 fadeFlags) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(sourceOpacity >= 0, "sourceOpacity >= 0");
    ASSERT_MSG(sourceOpacity <= 1, "sourceOpacity <= 1");
    ASSERT_MSG(targetOpacity >= 0, "targetOpacity >= 0");
    ASSERT_MSG(targetOpacity <= 1, "targetOpacity <= 1");
    ASSERT_MSG(seconds >= 0, "seconds >= 0");
    FrameContentFade(frame, sourceOpacity, targetOpacity, seconds, fadeFlags);
}

// ---- The bottom class ---------------------------------------------------------------------------------------
u32 FrameDefProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Other messages pass down unchanged; only requests for content get the default painting.
    if (hdr->msgId != FRAME_MSG_CONTENT_ADD)
        return FrameCallBaseProc(hdr, p1, p2);
    const FrameMsgContentAdd* add = (const FrameMsgContentAdd*)p1;
    ASSERT_MSG(add->layer < ARRAY_COUNT(s_layerColor), "add.layer < arrsize(s_layerColor)");
    HGrMaterial material = GrMaterialCreateColor(&s_layerColor[add->layer], 0x20003E0, 0);
    const float2 size{1, 1}, pos{0, 0};
    FrameContentAddQuad(hdr->frameId, &add->rect, material, &size, &pos, add->layer, add->modelOut);
    // The quad's model keeps the material in use, so this local reference can go at once.
    HandleClose(material);
    return 0;
}
