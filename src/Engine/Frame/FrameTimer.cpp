// Frame timers: one-shot timers in seconds of frame time, advanced by the elapsed time of the
// last update at every render.
#include "Engine/Frame/FramePrivate.h"

#include <cmath>
#include <new>

namespace {

void TimerFreeNode(FrameTimerNode* node) {
    node->link.Unlink();
    node->~FrameTimerNode();
    FrameSys().timerPool.Delete(node);
}

void KillIn(TList<FrameTimerNode>* list, u32 code) {
    for (FrameTimerNode* node = list->Head(); node;) {
        FrameTimerNode* next = list->Next(node);
        if (node->code == code)
            TimerFreeNode(node);
        node = next;
    }
}

void LeaveWhenIdle(Frame* frame) {
    if (frame->timers.IsEmpty() && !frame->timerWalk)
        frame->timerLink.Unlink();
}

// Advances the timers of one frame; nodes added meanwhile wait for the next step.
void StepFrame(Frame* frame, float dt) {
    const FrameId id = frame->id;
    TList<FrameTimerNode> walk(LINK_OFFSET(FrameTimerNode, link));
    walk.Splice(&frame->timers);
    frame->timerWalk = &walk;
    while (FrameTimerNode* node = walk.Head()) {
        frame->timers.LinkTail(node);
        node->elapsed += dt;
        if (node->elapsed < node->due)
            continue;
        FrameMsgTimer msg{node->code, node->elapsed};
        TimerFreeNode(node);
        FrameDispatch(frame, FRAME_MSG_TIMER, &msg, nullptr);
        if (!FrameAlive(frame, id))
            return;  // its teardown freed what the walk still held
    }
    frame->timerWalk = nullptr;
    LeaveWhenIdle(frame);
}

}  // namespace

void FrameSetTimer(FrameId frameId, u32 code, float seconds) {
    Frame* frame = FrameGet(frameId);
    ASSERT(seconds >= 0);
    ASSERT(seconds < (float)HUGE_VAL);
    if (frame->tearingDown)
        return;  // a handler of its teardown: its timers went, or go, with it
    FrameSystem& sys = FrameSys();
    auto* node = new (sys.timerPool.New(sizeof(FrameTimerNode), "IFrame::CTimer::Node")) FrameTimerNode;
    node->code = code;
    node->due = seconds;
    node->elapsed = 0;
    frame->timers.LinkTail(node);
    sys.timerFrames.LinkTail(frame);
}

void FrameKillTimer(FrameId frameId, u32 code) {
    Frame* frame = FrameGet(frameId);
    KillIn(&frame->timers, code);
    if (frame->timerWalk)
        KillIn(frame->timerWalk, code);
    LeaveWhenIdle(frame);
}

void FrameTimerTeardown(Frame* frame) {
    while (FrameTimerNode* node = frame->timers.Head())
        TimerFreeNode(node);
    if (frame->timerWalk) {
        while (FrameTimerNode* node = frame->timerWalk->Head())
            TimerFreeNode(node);
    }
    frame->timerLink.Unlink();
}

void FrameTimerStep(float dt) {
    FrameSystem& sys = FrameSys();
    TList<Frame> walk(LINK_OFFSET(Frame, timerLink));
    walk.Splice(&sys.timerFrames);
    while (Frame* frame = walk.Head()) {
        sys.timerFrames.LinkTail(frame);
        StepFrame(frame, dt);
    }
}
