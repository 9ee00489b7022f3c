// Tooltips: a frame's description of its tooltip, and the one tooltip frame made from it when
// the pointer comes to the frame, placed beside it under the root.
#include "Engine/Frame/FrameRoute.h"
#include "Engine/Frame/FrameTest.h"

#include "Base/Os/Mem.h"

#include <cstring>

struct FrameTooltipBlock {
    u32       style;
    FrameProc proc;
    void*     createParam;
    u32       createBytes;
    u32       anchorFlags;
    u32       alignFlags;
    float2    offset;
    // createBytes bytes of the creation value follow when it is copied
};

namespace {

constexpr u32 TOOLTIP_CODE = 0xFFFFFFFF;

struct TooltipState {
    Frame* active = nullptr;  // the frame last reported under the pointer (its part)
};

TooltipState& T() {
    static TooltipState s_tooltip;
    return s_tooltip;
}

FrameTooltipBlock* BlockOf(Frame* frame, bool make, bool defaults) {
    FrameInputPart* part = frame->input;
    if (part && part->tooltip)
        return part->tooltip;
    if (!make)
        return nullptr;
    part = FrameInputOf(frame);
    auto* block = (FrameTooltipBlock*)MemAlloc(sizeof(FrameTooltipBlock), 0, __FILE__, __LINE__);
    std::memset(block, 0, sizeof(*block));
    if (defaults) {
        block->anchorFlags = 12;
        block->alignFlags = 3;
    }
    part->tooltip = block;
    return block;
}

Frame* TooltipFrame() {
    return FrameSys().tooltipFrame;
}

void DestroyTooltipFrame() {
    if (Frame* tip = TooltipFrame())
        FrameDestroyRecord(tip);
}

float PointOf(float lo, float hi, u32 flags, u32 loBit, u32 hiBit) {
    return (flags & loBit) ? lo : (flags & hiBit) ? hi : (lo + hi) / 2;
}

void Show(Frame* owner) {
    FrameTooltipBlock* block = owner->input ? owner->input->tooltip : nullptr;
    if (!block || !block->proc)
        return;
    int handled = 0;
    FrameMsgTooltip msg{owner->parent ? owner->id : 0, block->proc, block->createParam, &handled};
    const FrameId ownerId = owner->id;
    FrameBroadcastInternal(FRAME_MSG_TOOLTIP, &msg, nullptr);
    if (handled || !FrameAlive(owner, ownerId) || T().active != owner || !FrameSys().root)
        return;
    block = owner->input->tooltip;
    if (!block || !block->proc)
        return;
    const FrameId tipId = FrameCreateRecord(FrameSys().root, block->style | FRAME_STYLE_POPUP, TOOLTIP_CODE,
                                            block->proc, block->createParam, nullptr);
    Frame* tip = FrameFind(tipId);
    if (!tip)
        return;  // its own handlers destroyed it while it was made
    FrameSetTooltipFrame(tip);
    tip->mouseFlags = 0;  // the pointer never lands on a tooltip
    FramePopupActivate(tip);
    if (!FrameAlive(tip, tipId) || !FrameAlive(owner, ownerId) || !owner->input || !owner->input->tooltip)
        return;
    block = owner->input->tooltip;
    float2 size{0, 0};
    FrameMeasure(&size, tipId);
    if (!FrameAlive(tip, tipId) || !FrameAlive(owner, ownerId))
        return;
    const float4 r = owner->rect;
    const float px = PointOf(r.x0, r.x1, block->anchorFlags, 0x2, 0x4);
    const float py = PointOf(r.y0, r.y1, block->anchorFlags, 0x1, 0x8);
    float x0 = (block->alignFlags & 0x2) ? px : (block->alignFlags & 0x4) ? px - size.x : px - size.x / 2;
    float y0 = (block->alignFlags & 0x1) ? py : (block->alignFlags & 0x8) ? py - size.y : py - size.y / 2;
    const float2 pos{x0 + block->offset.x, y0 + block->offset.y};
    FramePlace(tipId, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// After a change of the description: the active owner's tooltip is made again.
void Remake(Frame* frame) {
    if (T().active != frame)
        return;
    const FrameId id = frame->id;
    DestroyTooltipFrame();
    if (FrameAlive(frame, id))  // the old tooltip's end may have destroyed its owner
        Show(frame);
}

}  // namespace

void FrameTooltipHover(Frame* frame) {
    TooltipState& s = T();
    if (frame == s.active)
        return;
    Frame* tip = TooltipFrame();
    if (tip && frame) {
        for (Frame* at = frame; at; at = at->parent)
            if (at == tip)
                return;  // the pointer moved onto the tooltip itself
    }
    const FrameId id = frame ? frame->id : 0;
    DestroyTooltipFrame();
    if (frame && !FrameAlive(frame, id))
        frame = nullptr;  // the old tooltip's end destroyed it
    s.active = frame;
    if (frame)
        Show(frame);
}

void FrameTooltipTeardown(Frame* frame) {
    TooltipState& s = T();
    if (s.active == frame) {
        s.active = nullptr;
        DestroyTooltipFrame();
    }
    if (frame->input && frame->input->tooltip) {
        MemFree(frame->input->tooltip);
        frame->input->tooltip = nullptr;
    }
}

bool FrameIsTooltipFrame(const Frame* frame) {
    return frame && frame == TooltipFrame();
}

void FrameTooltipShutdown() {
    T() = TooltipState{};
}

void FrameSetTooltip(FrameId frameId, u32 style, FrameProc proc, void* createParam, u32 createBytes) {
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(!createBytes || createParam, "!createBytes || createParam");
    if (frame->tearingDown)
        return;  // a handler of its teardown: its description went, or goes, with it
    FrameTooltipBlock* block = BlockOf(frame, true, true);
    if (createBytes) {
        if (createBytes > block->createBytes) {
            block = (FrameTooltipBlock*)MemRealloc(block, sizeof(FrameTooltipBlock) + createBytes, 0, __FILE__, __LINE__);
            frame->input->tooltip = block;
        }
        std::memcpy(block + 1, createParam, createBytes);
        block->createParam = block + 1;
    } else {
        block->createParam = createParam;
    }
    block->createBytes = createBytes > block->createBytes ? createBytes : block->createBytes;
    block->style = style;
    block->proc = proc;
    Remake(frame);
}

void FrameSetTooltipPlacement(FrameId frameId, u32 anchorFlags, u32 alignFlags, const float2* offset) {
    Frame* frame = FrameGet(frameId);
    if (frame->tearingDown)
        return;  // as for the description
    FrameTooltipBlock* block = BlockOf(frame, true, false);
    block->anchorFlags = anchorFlags;
    block->alignFlags = alignFlags;
    block->offset = offset ? *offset : float2{0, 0};
    Remake(frame);
}

void FrameClearTooltip(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (!frame->input || !frame->input->tooltip)
        return;
    if (T().active == frame) {
        DestroyTooltipFrame();
        if (!FrameAlive(frame, frameId))
            return;  // the tooltip's end destroyed its owner, and the description with it
    }
    MemFree(frame->input->tooltip);
    frame->input->tooltip = nullptr;
}

int FrameHasTooltip(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    return frame->input && frame->input->tooltip && frame->input->tooltip->proc ? 1 : 0;
}

FrameId FrameGetTooltipFrame() {
    return TooltipFrame() ? TooltipFrame()->id : 0;
}

const void* FrameGetTooltipParamForTest(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    return frame->input && frame->input->tooltip ? frame->input->tooltip->createParam : nullptr;
}
