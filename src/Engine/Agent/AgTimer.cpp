/*
 * Keeps a world's agents in a priority queue ordered by due time and id, and moves that world's
 * clock forward. Advance jumps from one due time to the next, running each due agent's OnTimer,
 * which may call back into Schedule or Remove.
 */
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgPrivate.h"

AgTimer::AgTimer() : m_queue(LINK_OFFSET(CAgent, m_timer)) {}

void AgTimer::Schedule(CAgent* agent, u32 targetMs) {
    if (!targetMs)
        targetMs = 1;  // a time of 0 means none
    if (m_errorRepsAtTime && targetMs == m_time)
        targetMs = m_time + 1;
    if (agent->m_timer.IsLinked()) {
        m_queue.Unlink(agent);
    } else {
        ASSERT_MSG((int)(targetMs - m_time) >= 0, "(int)(timer->GetTargetMs() - m_time) >= 0");
        ASSERT_MSG(!m_errorRepsAtTime || ((int)(targetMs - m_time) > 0),
                   "!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)");
    }
    agent->m_timer.Set({targetMs, agent->m_id});
    m_queue.Add(agent);
}

void AgTimer::Remove(CAgent* agent) {
    if (agent->m_timer.IsLinked())
        m_queue.Unlink(agent);
}

void AgTimer::SetTime(u32 time) {
    // Unsigned wraparound makes backward steps work: going from 1000 to 400 turns a target of 1050
    // into 450, still 50 ms ahead.
    u32 step = time - m_time;
    for (u32 i = 0; i < m_queue.Count(); ++i)
        m_queue.At(i)->m_timer.m_value.time += step;  // the same step keeps the heap's order
    m_time = time;
}

void AgTimer::MoveInstantOn() {
    TArray<CAgent*> due{64};
    while (CAgent* top = m_queue.Top()) {
        if (top->TimerTarget() != m_time)
            break;
        due.Add(m_queue.Dequeue());
    }
    for (CAgent* agent : due) {
        // When the clock wraps, m_time + 1 is 0, which would read as no time, so 1 is used.
        agent->m_timer.Set({m_time + 1 ? m_time + 1 : 1, agent->m_id});
        m_queue.Add(agent);
    }
    LogMsg(LOG_ERROR, "Agent timer: %u runs at %u ms; %u agents moved to the next millisecond", AGENT_TIMER_REPS_LIMIT,
           m_time, due.Count());
}

i32 AgTimer::Advance(u32 elapsedMs) {
    ASSERT((int)elapsedMs >= 0);
    // Not reentrant: an OnTimer handler must not advance its own queue.
    ASSERT(!m_advancing);
    m_advancing = true;
    AgContext* context = AgGetContext();
    u32 reps = 0;
    CAgent* next = nullptr;
    for (;;) {
        context->notifyQueue.Deliver();
        CAgent* top = m_queue.Top();
        if (!top)
            break;
        u32 delay = top->TimerTarget() - m_time;
        if (!delay) {
            ++reps;
            // From here on Schedule pushes requests for the current millisecond to the next, so
            // the instant can drain.
            m_errorRepsAtTime = reps >= AGENT_TIMER_REPS_LATE;
            if (reps >= AGENT_TIMER_REPS_LIMIT) {
                // A burst of agents due at one instant must not end the process: the rest of
                // the instant waits for the next millisecond.
                MoveInstantOn();
                reps = 0;
                m_errorRepsAtTime = false;
                continue;
            }
            // The agent is still queued here; unless OnTimer reschedules or removes it, the next
            // pass picks it again.
            top->OnTimer();
            continue;
        }
        ASSERT((int)delay >= 0);
        // With the clock at 100, 50 ms to spend and targets 120 and 160, the first runs at 120,
        // the clock ends at 150 and 10 is returned.
        if (delay > elapsedMs) {
            next = top;
            break;
        }
        m_time += delay;
        elapsedMs -= delay;
        reps = 0;
        m_errorRepsAtTime = false;
        top->OnTimer();
    }
    if (elapsedMs > 0) {
        m_time += elapsedMs;
        m_errorRepsAtTime = false;
    }
    i32 result = -1;
    if (next) {
        ASSERT_MSG(next->TimerTarget() != m_time, "delay");
        result = (i32)(next->TimerTarget() - m_time);
    }
    m_advancing = false;
    return result;
}
