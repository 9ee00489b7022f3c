// One-shot timers of a context, in its game time: run by each render before its handlers.
#include "Engine/Event/EvtContext.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

namespace {

void FreeTimer(EvtTimerNode* node) {
    node->~EvtTimerNode();
    FREE(node);
}

// Seconds to milliseconds truncated toward zero, held inside the signed 32-bit range the due
// time comparison can express.
i32 TimerMs(float seconds) {
    float ms = seconds * 1000.0f;
    if (!(ms == ms))
        return 0;
    if (ms >= 2147483520.0f)
        return 0x7FFFFF80;
    if (ms <= -2147483520.0f)
        return -0x7FFFFF80;
    return (i32)ms;
}

}  // namespace

void EvtRunTimers(EventContext* context, u32 now) {
    // A timer handler may add a timer that is due at once: the loop picks it up in this pass.
    while (EvtTimerNode* top = context->timers.Top()) {
        if ((i32)(top->priority.Get() - now) > 0)
            break;
        context->timers.Dequeue();
        EventHandler handler = top->handler;
        struct {
            u32 param;
            f32 seconds;
        } payload = {top->param, (f32)(u32)(now - top->start) / 1000.0f};
        FreeTimer(top);
        ASSERT(handler);
        EventInfo info = {0, EVENT_TIMER, sizeof(payload), nullptr, nullptr};
        handler(&info, &payload);
    }
}

void EvtFreeTimers(EventContext* context) {
    while (EvtTimerNode* node = context->timers.Dequeue())
        FreeTimer(node);
}

void EventTimerAdd(float seconds, EventHandler handler, u32 param) {
    EventContext* context = EvtActive();
    ASSERT(handler);
    auto* node = (EvtTimerNode*)ALLOC(sizeof(EvtTimerNode));
    new (node) EvtTimerNode{handler, param, context->gameTime,
                            TPriorityTime(context->gameTime + (u32)TimerMs(seconds))};
    context->timers.Add(node);
}

void EventTimerRemove(EventHandler handler, u32 param) {
    EventContext* context = EvtActive();
    ASSERT(handler);
    for (u32 index = 0; index < context->timers.Count(); ++index) {
        EvtTimerNode* node = context->timers.At(index);
        if (node->handler == handler && node->param == param) {
            context->timers.Remove(index);
            FreeTimer(node);
            return;
        }
    }
}
