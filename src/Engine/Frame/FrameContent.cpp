// Content layers: the ten lists of models each frame shows, the rebuild cycle that refills the
// dirty ones once per drawn frame, the content opacity with its fades, the dimming quad behind
// modal frames and the blinking caret layer.
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FramePrivate.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <new>

namespace {

// The blink shows or hides this layer's models together; it falls in the client range 4-8 of
// ApplyTransforms.
constexpr u32   CARET_LAYER = 7;
constexpr float BLINK_SECONDS = 0.5f;
constexpr float DIM_SECONDS = 0.25f;
// A frame whose classes invalidate its layers every time they rebuild them would keep the
// update from ending: after this many rebuilds in one update the rest waits for the next.
constexpr u32   MAX_REBUILDS_PER_UPDATE = 3;

struct ContentState {
    FrameDirtyQueue dirty{LINK_OFFSET(Frame, content.dirtySlot)};
    TList<Frame>    fades{LINK_OFFSET(Frame, content.fadeLink)};
    TList<Frame>    pendingDestroy{LINK_OFFSET(Frame, content.destroyLink)};
    TList<FrameDim> dims{LINK_OFFSET(FrameDim, link)};
    // Nonzero only while Rebuild runs: the mask of layers open to FrameContentAddModels, which
    // asserts that its layer is among them.
    u32             layerInvalid = 0;
    HGrMaterial     material = nullptr;
    // Counts the live FrameDim objects sharing the material; the first creates it and the last
    // closes it.
    u32             materialUsers = 0;
    Frame*          blinkFrame = nullptr;
    u32             blinkState = 1;
    float           blinkTimer = 0;
    u32             generation = 0;  // counts updates, for the rebuild limit
    void          (*focusProc)(FrameId) = nullptr;
};

// Built on first use and held by a plain pointer, so no destructor runs over these lists at
// program exit.
ContentState& State() {
    static ContentState* s_state = new (ALLOC(sizeof(ContentState))) ContentState;
    return *s_state;
}

u8 AlphaOf(float opacity) {
    return (u8)MathRoundU(std::clamp(opacity, 0.0f, 1.0f) * 255);
}

bool IsTop(const Frame* frame) {
    return frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY);
}

// Multiplies opacities up to and including the nearest popup or overlay, which does not inherit
// from its own parent. A child at 0.5 in a popup at 0.8 gives 0.4, whatever lies above the popup.
float EffectiveOpacity(const Frame* frame) {
    float e = 1;
    for (; frame; frame = frame->parent) {
        e *= frame->content.opacity;
        if (IsTop(frame))
            break;
    }
    return std::clamp(e, 0.0f, 1.0f);
}

void ReleaseLayer(TArray<HGrModel>& layer) {
    if (!layer.Count())
        return;
    FrameCacheInvalidateCommands();
    for (u32 i = layer.Count(); i-- > 0;)
        HandleClose(layer[i]);
    layer.Clear();
}

void ReleaseAll(Frame* frame) {
    for (TArray<HGrModel>& layer : frame->content.layers)
        ReleaseLayer(layer);
}

// The masks accumulate, so several invalidations before the next update are served by one rebuild.
void MarkDirty(Frame* frame, u32 mask) {
    frame->content.dirtyLayers |= mask;
    State().dirty.Mark(frame);
}

void MarkSubtreeDirty(Frame* frame) {
    MarkDirty(frame, FRAME_CONTENT_ALL_LAYERS);
    for (Frame* child = frame->childList.Head(); child; child = frame->childList.Next(child))
        MarkSubtreeDirty(child);
}

void SetCaretVisible(Frame* frame, bool visible) {
    FrameContentPart& c = frame->content;
    // Layers exist only up to the highest one ever filled, so a frame may have no caret layer at
    // all.
    if (c.layers.Count() <= CARET_LAYER)
        return;
    for (HGrModel model : c.layers[CARET_LAYER])
        GrModelSetVisible(model, visible ? 1 : 0);
}

// The frame's outer (layers 0-3 and 9) or client (4-8) transform on each layer's models.
void ApplyTransforms(Frame* frame) {
    FrameContentPart& c = frame->content;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    for (int client = 0; client < 2; ++client) {
        // The transform is set only once a group proves to have models. Layer 9, for example,
        // fails the 4-8 test and so is handled in the first pass, with the outer transform.
        bool set = false;
        for (u32 n = 0; n < c.layers.Count(); ++n) {
            if ((n >= 4 && n <= 8) != (client == 1) || !c.layers[n].Count())
                continue;
            if (!set) {
                FrameSetDrawTransform(frame, client == 1);
                set = true;
            }
            GrModelSetFrustumArray(c.layers[n].Count(), c.layers[n].Ptr());
        }
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// ---- Dimming quad --------------------------------------------------------------------------------------
u8 DimAlpha(float t) {
    // Eases out from 0 to 51: t = 0 gives a = 1 and alpha 0, t = 0.125 gives a = 0.5 and 0.15 *
    // 255, about 38, and from t = 0.25 on a stays 0 and alpha is 0.2 * 255 = 51. The factor 4 is 1
    // / DIM_SECONDS, so the two must change together.
    const float a = std::max(0.0f, (DIM_SECONDS - t) * 4);
    return (u8)MathRoundU((0.2f - 0.2f * a * a) * 255);
}

void DimCreate(Frame* frame) {
    ContentState& s = State();
    if (!s.materialUsers++) {
        const u32  black = 0xFF000000;
        HGrTexture texture = GrTextureCreateColor(&black);
        const u32  texOp = 7, flags = 18;
        s.material = GrMaterialCreate(1, &texture, &texOp, &flags, nullptr, nullptr, 0x20003E0, 10);
        HandleClose(texture);
    }
    FrameDim* dim = new (ALLOC(sizeof(FrameDim))) FrameDim;
    s.dims.LinkTail(dim);
    frame->content.dim = dim;
}

void DimDestroy(FrameDim* dim) {
    ContentState& s = State();
    if (dim->model) {
        FrameCacheInvalidateCommands();
        HandleClose(dim->model);
    }
    dim->~FrameDim();
    FREE(dim);
    ASSERT_MSG(s.material, "s_material");
    if (!--s.materialUsers) {
        HandleClose(s.material);
        s.material = nullptr;
    }
}

// The quad spans the root's client area, not that of the modal frame. Its alpha comes from
// dim->time, so a rebuild halfway through the animation carries on at the same darkness.
void DimRebuild(FrameDim* dim) {
    FrameSystem& sys = FrameSys();
    if (dim->model) {
        FrameCacheInvalidateCommands();
        HandleClose(dim->model);
        dim->model = nullptr;
    }
    Frame* root = sys.root;
    // Without a root the model stays null, which FrameContentUpdate and FrameContentGather both
    // test for.
    if (!root)
        return;
    const float4 rect{root->client.x0 - root->rect.x0, root->client.y0 - root->rect.y0, root->client.x1 - root->rect.x0,
                      root->client.y1 - root->rect.y0};
    dim->model = FrameModelQuad(rect, {0, 0}, {1, 1}, State().material);
    ASSERT_MSG(dim->model, "model");
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetDrawTransform(root, true);
    GrModelSetFrustum(dim->model);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrModelSetAlpha(dim->model, DimAlpha(dim->time));
}

// ---- Opacity -------------------------------------------------------------------------------------------
void ApplyOpacity(Frame* frame, float e) {
    // The state change and the messages below can run handlers that destroy this frame, so the id
    // is kept to check it after each of them. The opacity passed in already includes the
    // ancestors' share.
    const FrameId id = frame->id;
    const u8 alpha = AlphaOf(e);
    // Acts only when the flag disagrees with the alpha being 0; the same call serves both
    // directions, since it flips the flag.
    if ((alpha == 0) != ((frame->state & FRAME_STATE_TRANSPARENT) != 0)) {
        FrameStateChange(frame, 0, 0, FRAME_STATE_TRANSPARENT);
        if (!FrameAlive(frame, id))
            return;  // a focus its hiding took away destroyed it
    }
    // Such a frame is told its effective opacity and applies it itself; FrameContentAddModels
    // leaves the alpha of its models alone too.
    if (frame->state & FRAME_STATE_OWN_OPACITY) {
        FrameDispatch(frame, FRAME_MSG_OPACITY, &e, nullptr);
        if (!FrameAlive(frame, id))
            return;
    } else {
        for (TArray<HGrModel>& layer : frame->content.layers)
            for (HGrModel model : layer)
                GrModelSetAlpha(model, alpha);
    }
    // The children of this moment: a handler below may destroy any of them.
    TArray<FrameDrawEntry> children(16);
    for (Frame* child = frame->childList.Head(); child; child = frame->childList.Next(child))
        if (!IsTop(child))
            children.Add(FrameDrawEntry{child, child->id});
    for (const FrameDrawEntry& entry : children) {
        // A handler may also have moved the child elsewhere, so its parent is checked as well as
        // its life.
        if (FrameAlive(entry.frame, entry.id) && entry.frame->parent == frame)
            ApplyOpacity(entry.frame, entry.frame->content.opacity * e);
        if (!FrameAlive(frame, id))
            return;
    }
}

// Elapsed time of the running fade that puts it at the current opacity.
void FadeFromCurrent(FrameContentPart& c) {
    // Inverts the fade's line: from 0 to 1 over 2 seconds, an opacity of 0.25 gives 0.5 seconds
    // elapsed. An opacity on the far side of the source gives a negative time, which lengthens the
    // fade. Equal ends or a zero duration would divide by zero or mean nothing, so they count as
    // finished.
    if (c.fadeDuration > 0 && c.fadeTarget != c.fadeSource)
        c.fadeElapsed = c.fadeDuration * (c.opacity - c.fadeSource) / (c.fadeTarget - c.fadeSource);
    else
        c.fadeElapsed = c.fadeDuration;
}

// ---- Rebuild -------------------------------------------------------------------------------------------
void Rebuild(Frame* frame) {
    ContentState& s = State();
    FrameContentPart& c = frame->content;
    const FrameId id = frame->id;
    // A hidden or empty frame gives up its models but keeps its dirty bits. Becoming visible again
    // marks it dirty through FrameContentStateHook, and the layers are built then.
    if (FrameHasHidingInTree(frame) || !(frame->client.x0 < frame->client.x1 && frame->client.y0 < frame->client.y1)) {
        ReleaseAll(frame);
        return;
    }
    FrameMsgContentUpdate msg;
    msg.dirtyLayers = c.dirtyLayers;
    msg.width = frame->rect.x1 - frame->rect.x0;
    msg.height = frame->rect.y1 - frame->rect.y0;
    msg.frameRect = {0, 0, msg.width, msg.height};
    // Both rectangles are relative to the frame's outer corner: an outer x range of 100..300 with
    // a client range of 104..296 gives 0..200 and 4..196.
    msg.clientRect = {frame->client.x0 - frame->rect.x0, frame->client.y0 - frame->rect.y0,
                      frame->client.x1 - frame->rect.x0, frame->client.y1 - frame->rect.y0};
    // The non-client elements pressed and under the pointer: skins draw their buttons by them.
    FrameGetNonclientElements(id, &msg.clickElement, &msg.trackElement);
    for (u32 n = 0; n < c.layers.Count(); ++n)
        if (c.dirtyLayers & (1u << n))
            ReleaseLayer(c.layers[n]);
    s.layerInvalid = c.dirtyLayers;
    // Cleared before the handlers run, so that a layer they invalidate meanwhile is recorded for
    // another rebuild instead of being wiped afterwards.
    c.dirtyLayers = 0;
    // The dimming quad and the background belong to layer 0 and are renewed only with it. The
    // background request goes to the frame's classes, with FrameDefProc at the bottom to paint a
    // plain quad.
    if (s.layerInvalid & 1) {
        if (c.dim)
            DimRebuild(c.dim);
        FrameMsgContentAdd add{0, 0, msg.clientRect, 0, nullptr};
        FrameDispatch(frame, FRAME_MSG_CONTENT_ADD, &add, nullptr);
    }
    if (FrameAlive(frame, id))
        FrameDispatch(frame, FRAME_MSG_CONTENT_UPDATE, &msg, nullptr);
    // The transforms have to wait until the handlers have added their models. Dirty bits found
    // here were set during this very rebuild, and the frame is queued again because of them.
    if (FrameAlive(frame, id)) {
        ApplyTransforms(frame);
        if (frame->content.dirtyLayers)
            LogMsg(LOG_PERF, "Frame: Cyclical model invalidation detected (layers:%u)", frame->content.dirtyLayers);
    }
    s.layerInvalid = 0;
}

}  // namespace

// ---- Part lifecycle --------------------------------------------------------------------------------------
void FrameContentConstruct(Frame* frame) {
    State().dirty.Mark(frame);
}

void FrameContentUnmark(Frame* frame) {
    State().dirty.Unmark(frame);
}

void FrameContentStart(Frame* frame) {
    if (frame->style & FRAME_STYLE_MODAL)
        DimCreate(frame);
}

// Removes the frame from the shared lists, the dirty queue and the blink; a pointer left in one of
// them would be followed by a later update.
void FrameContentTeardown(Frame* frame) {
    ContentState& s = State();
    FrameContentPart& c = frame->content;
    ReleaseAll(frame);
    if (c.dim) {
        DimDestroy(c.dim);
        c.dim = nullptr;
    }
    if (s.blinkFrame == frame)
        s.blinkFrame = nullptr;
    c.fadeLink.Unlink();
    c.destroyLink.Unlink();
    s.dirty.Unmark(frame);
    // The layer arrays were constructed in place by FrameContentAddModels, so they are destructed
    // by hand before their storage goes.
    TArray<HGrModel>::DestructElements(c.layers.Ptr(), c.layers.Count());
    c.layers.Free();
}

void FrameContentStateHook(Frame* frame, u32 now, u32 changed) {
    ContentState& s = State();
    if (changed & FRAME_STATE_KEY_FOCUS) {
        const bool focus = now & FRAME_STATE_KEY_FOCUS;
        SetCaretVisible(frame, focus);
        // Restarting the blink gives a newly focused caret a full BLINK_SECONDS of being visible.
        // On a loss, blinkFrame is cleared only if it is still this frame, as another may have
        // taken the focus already.
        s.blinkState = 1;
        s.blinkTimer = 0;
        if (focus)
            s.blinkFrame = frame;
        else if (s.blinkFrame == frame)
            s.blinkFrame = nullptr;
    }
    // XOR with the changed bits recovers the previous state. Only a step between no hiding bit and
    // at least one matters; gaining a second hiding bit changes nothing on screen.
    const u32 old = now ^ changed;
    if (!(old & FRAME_STATE_HIDING_MASK) != !(now & FRAME_STATE_HIDING_MASK))
        MarkSubtreeDirty(frame);
}

void FrameContentOnChange(Frame* frame, u32 element, u32 layerMask) {
    // Elements 0 and 2 throw the models away and rebuild, 1 and 3 keep them and only renew their
    // transforms, and 4 rebuilds just the layers in the mask.
    switch (element) {
        case 0:
        case 2: MarkDirty(frame, FRAME_CONTENT_ALL_LAYERS); break;
        case 1:
        case 3: ApplyTransforms(frame); break;
        case 4:
            ASSERT_MSG(layerMask, "layerFlags");
            MarkDirty(frame, layerMask);
            break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'element'");
    }
}

void FrameContentAddModels(Frame* frame, u32 count, const HGrModel* models, u32 layer, bool takeOwnership) {
    ContentState& s = State();
    ASSERT_MSG(count, "modelCount");
    ASSERT_MSG(models, "models");
    ASSERT_MSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERT_MSG(s.layerInvalid & (1u << layer), "s_layerInvalid & 1 << layer");
    FrameContentPart& c = frame->content;
    // Fills the gap below the requested layer with empty arrays: with one layer present, adding to
    // layer 7 creates 1 to 7. New hands out a slot that is constructed in place.
    while (c.layers.Count() <= layer)
        new (c.layers.New()) TArray<HGrModel>(16);
    TArray<HGrModel>& list = c.layers[layer];
    const u32 first = list.Count();
    for (u32 i = 0; i < count; ++i)
        list.Add(takeOwnership ? models[i] : (HGrModel)HandleDuplicate(models[i]));
    if (!(frame->state & FRAME_STATE_OWN_OPACITY)) {
        const u8 alpha = AlphaOf(EffectiveOpacity(frame));
        if (alpha != 255)
            for (u32 i = first; i < list.Count(); ++i)
                GrModelSetAlpha(list[i], alpha);
    }
    FrameCacheInvalidateCommands();
    // Models rebuilt in mid-blink take the current phase, and a frame that does not own the blink
    // gets its caret hidden.
    if (layer == CARET_LAYER)
        SetCaretVisible(frame, s.blinkFrame == frame && s.blinkState == 1);
}

void FrameContentSetOpacity(Frame* frame, float opacity) {
    ASSERT_MSG(opacity >= 0.0f, "opacity >= 0.0f");
    ASSERT_MSG(opacity <= 1.0f, "opacity <= 1.0f");
    FrameContentPart& c = frame->content;
    if (c.opacity == opacity)
        return;
    c.opacity = opacity;
    // A running fade is not cancelled; its clock is moved so that it continues from the new
    // opacity.
    if (c.fadeLink.IsLinked())
        FadeFromCurrent(c);
    ApplyOpacity(frame, EffectiveOpacity(frame));
}

void FrameContentFade(Frame* frame, float sourceOpacity, float targetOpacity, float seconds, u32 flags) {
    ASSERT_MSG(seconds >= 0.0f, "seconds >= 0.0f");
    ASSERT_MSG(sourceOpacity >= 0.0f && sourceOpacity <= 1.0f, "sourceOpacity >= 0.0f");
    ASSERT_MSG(targetOpacity >= 0.0f && targetOpacity <= 1.0f, "targetOpacity >= 0.0f");
    FrameContentPart& c = frame->content;
    // Without this flag the fade joins at the present opacity: from 0 to 1 over 1 second, starting
    // at 0.4, it needs 0.6 seconds more. Nothing is applied to the models until the next
    // FrameContentUpdate, even for a zero duration.
    if (flags & FRAME_FADE_FROM_SOURCE)
        c.opacity = sourceOpacity;
    c.fadeDuration = seconds;
    c.fadeFlags = flags;
    c.fadeSource = sourceOpacity;
    c.fadeTarget = targetOpacity;
    FadeFromCurrent(c);
    State().fades.LinkTail(frame);
}

void FrameContentUpdate(float elapsed) {
    ContentState& s = State();
    // 1. Dirty frames, until none is left (frames made dirty meanwhile included). A frame that
    // keeps invalidating its own layers is rebuilt at most MAX_REBUILDS_PER_UPDATE times; then
    // it waits, still dirty, for the next update.
    ++s.generation;
    // Kept outside the queue until the loop ends, since marking such a frame again at once would
    // let Take return it forever.
    TArray<FrameDrawEntry> deferred(16);
    while (Frame* frame = s.dirty.Take()) {
        FrameContentPart& c = frame->content;
        // Comparing generations resets the count when a frame is first met in an update, without a
        // pass over the other frames.
        if (c.rebuildGeneration != s.generation) {
            c.rebuildGeneration = s.generation;
            c.rebuilds = 0;
        }
        if (c.rebuilds >= MAX_REBUILDS_PER_UPDATE) {
            deferred.Add(FrameDrawEntry{frame, frame->id});
            continue;
        }
        ++c.rebuilds;
        Rebuild(frame);
    }
    for (const FrameDrawEntry& entry : deferred)
        if (FrameAlive(entry.frame, entry.id))
            s.dirty.Mark(entry.frame);
    deferred.Free();
    // 2. Frames whose fade asked for their end.
    while (Frame* frame = s.pendingDestroy.Head()) {
        // The head is read afresh each time, because destroying one frame may remove others from
        // this list.
        s.pendingDestroy.Unlink(frame);
        FrameDestroyRecord(frame);
    }
    // 3. Caret blink.
    s.blinkTimer += elapsed;
    // The caret gets the phase that the XOR below is about to store. The timer restarts at 0, so a
    // long frame causes one flip, not several.
    if (s.blinkTimer > BLINK_SECONDS) {
        if (s.blinkFrame)
            SetCaretVisible(s.blinkFrame, s.blinkState == 0);
        s.blinkTimer = 0;
        s.blinkState ^= 1;
    }
    // 4. Fades: a snapshot, since ending a fade may destroy or focus frames.
    TArray<FrameDrawEntry> fading(16);
    for (Frame* frame = s.fades.Head(); frame; frame = s.fades.Next(frame))
        fading.Add(FrameDrawEntry{frame, frame->id});
    for (const FrameDrawEntry& entry : fading) {
        Frame* frame = entry.frame;
        if (!FrameAlive(frame, entry.id) || !frame->content.fadeLink.IsLinked())
            continue;
        FrameContentPart& c = frame->content;
        c.fadeElapsed += elapsed;
        // The ratio is capped at 1 so that a late update lands exactly on the target: 0.2 to 1
        // over 0.5 seconds gives 0.6 at 0.25.
        c.opacity = c.fadeDuration > 0
                        ? c.fadeSource + (c.fadeTarget - c.fadeSource) * std::min(c.fadeElapsed / c.fadeDuration, 1.0f)
                        : c.fadeTarget;
        ApplyOpacity(frame, EffectiveOpacity(frame));
        // The life check must come first, because c lies inside the frame that ApplyOpacity may
        // have destroyed.
        if (!FrameAlive(frame, entry.id) || c.fadeElapsed < c.fadeDuration)
            continue;
        const u32 flags = c.fadeFlags;
        s.fades.Unlink(frame);
        // Destruction waits for step 2 of the next update, so the frame still exists when the
        // focus procedure is called.
        if (flags & FRAME_FADE_DESTROY)
            s.pendingDestroy.LinkTail(frame);
        if ((flags & FRAME_FADE_FOCUS) && s.focusProc)
            s.focusProc(entry.id);
    }
    fading.Free();
    // 5. Dimming animations.
    for (FrameDim* dim = s.dims.Head(); dim;) {
        // Taken before the unlink below, which would lose the way onward. The alpha is set before
        // it too, so the last step leaves the final value.
        FrameDim* next = s.dims.Next(dim);
        dim->time += elapsed;
        if (dim->model)
            GrModelSetAlpha(dim->model, DimAlpha(dim->time));
        if (dim->time >= DIM_SECONDS)
            s.dims.Unlink(dim);
        dim = next;
    }
}

// The dimming quad goes ahead of layer 0's own models. Handles are copied without HandleDuplicate,
// so the output array owns no references. A layer that exists but is empty still returns 1.
int FrameContentGather(Frame* frame, u32 layer, TArray<HGrModel>* out) {
    FrameContentPart& c = frame->content;
    if (layer == 0 && c.dim && c.dim->model)
        out->Add(c.dim->model);
    if (c.layers.Count() <= layer)
        return layer == 0 && c.dim && c.dim->model ? 1 : 0;
    out->Append(c.layers[layer].Ptr(), c.layers[layer].Count());
    return 1;
}

void FrameContentSetFocusProc(void (*proc)(FrameId)) {
    State().focusProc = proc;
}

// Frames with a dimming quad must be torn down first, or the material count is not zero.
void FrameContentShutdown() {
    ContentState& s = State();
    ASSERT(!s.materialUsers);
    s.blinkFrame = nullptr;
    s.blinkState = 1;
    s.blinkTimer = 0;
}
