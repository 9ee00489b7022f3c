// Timers of client objects on the agent clock: the character and item clients schedule their
// own work in the same time line as the agents they follow.
//
//   AgentGetTime      the smoothed world's clock in milliseconds (the agent clock)
//   AgentTimer        a client object's entry {queue, index, {time, sequence}} and its procedure
//   AgentTimerSet     (re)queues the entry at a time of the agent clock
//   AgentTimerClear   takes the entry out of its queue (nothing when it is in none)
//
// AgentAdvance runs a due entry at its time, between the agents due before and after it; the
// entry is out of the queue when its procedure runs, which may set it again. Entries due at one
// time run in the order they were set. An entry destroyed while queued leaves its queue. When
// the server sets the clock, every queued entry moves with it by the same step, as the agents do,
// and its owner is told (moved). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/PriQ.h"

struct AgentTimer {
    TPriorityTimeId link;                   // {time, sequence}; queued while linked
    void (*proc)(AgentTimer* timer) = nullptr;
    void* owner = nullptr;                  // the procedure's object
    // Called for a queued entry that a clock set moved by step, so that the owner moves the times
    // it keeps on the clock by the same step; null when it keeps none. Sets and clears no timer.
    void (*moved)(AgentTimer* timer, u32 step) = nullptr;
};

u32  AgentGetTime();
void AgentTimerSet(AgentTimer* timer, u32 timeMs);
void AgentTimerClear(AgentTimer* timer);
inline bool AgentTimerIsSet(const AgentTimer* timer) { return timer->link.IsLinked(); }
inline u32  AgentTimerGetTime(const AgentTimer* timer) { return timer->link.Get().time; }
