// The draw list of the render cache: every drawable frame in back-to-front order with its depth
// number, rebuilt at its first use after an invalidation. Hit tests walk it from the top.
#include "Engine/Frame/FramePrivate.h"

#include <algorithm>

namespace {

struct Builder {
    FrameSystem& sys;
    bool         uiHidden;
};

// Adds the frame (unless hidden) and its subtree from depth number d; returns the highest reached.
u32 Walk(Builder& b, Frame* frame, u32 d) {
    if (frame->state & FRAME_STATE_HIDING_MASK)
        return d;
    frame->drawDepth = d;
    if (!(b.uiHidden && (frame->state & FRAME_STATE_HIDE_WITH_UI)))
        b.sys.drawList.Add(FrameDrawEntry{frame, frame->id});
    u32 reached = d;
    const Frame* prev = nullptr;
    u32 prevNumber = d;
    for (Frame* child = frame->depthList.Head(); child; child = frame->depthList.Next(child)) {
        if (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        u32 number = !prev ? d + 1 : child->depth != prev->depth ? reached + 1 : prevNumber;
        reached = std::max(reached, Walk(b, child, number));
        prev = child;
        prevNumber = number;
    }
    return reached;
}

void Build(FrameSystem& sys) {
    sys.drawList.Clear();
    Builder b{sys, sys.uiCounter < 0};
    if (!sys.root)
        return;
    u32 reached = Walk(b, sys.root, 0);
    for (Frame* popup = sys.popups.Head(); popup; popup = sys.popups.Next(popup)) {
        if (!FrameHasHidingInTree(popup))
            reached = std::max(reached, Walk(b, popup, reached + 1));
    }
    TArray<Frame*> overlays(16);
    for (Frame* overlay = sys.overlays.Head(); overlay; overlay = sys.overlays.Next(overlay))
        overlays.Add(overlay);
    std::stable_sort(overlays.begin(), overlays.end(), [](const Frame* a, const Frame* c) { return a->depth < c->depth; });
    for (Frame* overlay : overlays) {
        if (!FrameHasHidingInTree(overlay))
            reached = std::max(reached, Walk(b, overlay, reached + 1));
    }
    overlays.Free();
    std::stable_sort(sys.drawList.begin(), sys.drawList.end(),
                     [](const FrameDrawEntry& a, const FrameDrawEntry& c) { return a.frame->drawDepth < c.frame->drawDepth; });
}

}  // namespace

void FrameDrawListInvalidate() {
    FrameSys().drawValid = false;
}

const FrameDrawEntry* FrameDrawListGet(u32* count) {
    FrameSystem& sys = FrameSys();
    if (!sys.drawValid) {
        Build(sys);
        sys.drawValid = true;
        ++sys.drawGeneration;
        ++sys.drawRebuilds;
    }
    *count = sys.drawList.Count();
    return sys.drawList.Ptr();
}
