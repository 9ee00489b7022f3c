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
        agents.Advance((u32)delay);  // the agents due up to that time run first
        elapsedMs -= (u32)delay;
        if (timers.queue.Top() != top)
            continue;  // an agent changed the client timers
        timers.queue.Dequeue();
        top->proc(top);
    }
    agents.Advance(elapsedMs);
}
