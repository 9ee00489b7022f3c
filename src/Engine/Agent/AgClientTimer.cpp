#include "Base/Os/Err.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Agent/AgentTimer.h"

AgClientTimers::AgClientTimers() : queue(LINK_OFFSET(AgentTimer, link)) {}

u32 AgentGetTime() {
    return AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
}

void AgentTimerSet(AgentTimer* timer, u32 timeMs) {
    ASSERT(timer->proc);
    AgClientTimers& timers = AgGetContext()->clientTimers;
    if (timer->link.IsLinked())
        timers.queue.Unlink(timer);
    timer->link.Set({timeMs, ++timers.sequence});
    timers.queue.Add(timer);
}

void AgentTimerClear(AgentTimer* timer) {
    if (timer->link.IsLinked())
        AgGetContext()->clientTimers.queue.Unlink(timer);
}

void AgAdvanceWithClientTimers(AgContext* context, u32 elapsedMs) {
    AgTimer&        agents = context->world[WORLD_ASYNC].timerQueue;
    AgClientTimers& timers = context->clientTimers;
    for (;;) {
        AgentTimer* top = timers.queue.Top();
        if (!top)
            break;
        i32 delay = (i32)(AgentTimerGetTime(top) - agents.GetTime());
        if (delay < 0)
            delay = 0;  // set in the past: due now
        if ((u32)delay > elapsedMs)
            break;
        // The agents due up to that time run first; their notifications may set, move or clear
        // client timers, this one included: it runs now only if it is still first with the same
        // setting (a new setting has a new sequence, also for an entry at a freed one's address).
        const PriorityTimeId due = top->link.Get();
        agents.Advance((u32)delay);
        elapsedMs -= (u32)delay;
        AgentTimer* first = timers.queue.Top();
        if (first != top || first->link.Get().time != due.time || first->link.Get().id != due.id)
            continue;
        timers.queue.Dequeue();
        top->proc(top);
    }
    agents.Advance(elapsedMs);
}
