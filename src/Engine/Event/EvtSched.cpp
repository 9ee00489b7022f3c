// The scheduler: an idle procedure of the I/O pool that runs each context's pump on the worker
// it is bound to, paced to the frame rate. The bound worker never hands a waiting time back to
// the pool: it sleeps 1 ms at a time while two or more milliseconds remain, and spins through
// the last EVENT_SPIN_US of the interval, because a sleep of the minimum length would overshoot
// the frame. In between it sleeps to the absolute time at which the spin begins (never more
// than 1 ms at a time): a thread that yields or spins on a busy machine is the first the kernel
// preempts, for whole time slices, while one that wakes from a timed sleep runs at once.
#include "Engine/Event/EvtContext.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace {

// The pacing clock in microseconds: monotonic, and wide enough that no difference wraps.
u64 NowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (u64)now.tv_sec * 1000000 + (u64)now.tv_nsec / 1000;
}

// Sleeps until the pacing clock reads untilUs (at once when it already does).
void SleepUntilUs(u64 untilUs) {
    timespec until = {(time_t)(untilUs / 1000000), (long)(untilUs % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Asks the kernel for short time slices on the calling thread (Linux 6.12 and later, for normal
// threads without privileges; older kernels refuse and nothing changes): under the fair
// scheduler a thread that wakes from a sleep then runs at once instead of waiting for a busy
// neighbour's whole slice, which on a loaded machine would make the frame late by milliseconds.
// Its timed sleeps also end on time: a normal thread's timers may fire up to 50 us late (the
// default timer slack, which lets the kernel batch wake-ups), a fifth of the final spin.
struct SchedAttr {  // the kernel's struct sched_attr, first version
    u32 size;
    u32 sched_policy;
    u64 sched_flags;
    i32 sched_nice;
    u32 sched_priority;
    u64 sched_runtime;  // for a normal thread: the slice it asks for, in nanoseconds
    u64 sched_deadline;
    u64 sched_period;
};
static_assert(sizeof(SchedAttr) == 48, "the kernel's first sched_attr layout");

void RequestShortSlices() {
    SchedAttr attr{};
    attr.size = sizeof(attr);
    attr.sched_policy = SCHED_OTHER;
    attr.sched_runtime = 1000000;  // 1 ms: the spin and a pump fit in it, a busy neighbour's 3 ms do not
    syscall(SYS_sched_setattr, 0, &attr, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // 1 ns: the least the kernel takes (0 restores the default)
}

// Microseconds left of the frame interval that began at frameStart (negative when overdue).
i64 RemainingUs(const EventContext* context, u64 interval) {
    return (i64)interval - (i64)(NowUs() - context->frameStart);
}

u32 GameContextSection(char* out, u32 chars) {
    return EventFormatGameContext(out, chars < EVENT_GAME_CONTEXT_CHARS ? chars : EVENT_GAME_CONTEXT_CHARS, ExeTimeGetMs());
}

// A pump that fails ends the process with a crash report that carries the context's state:
// the section is the running thread's own while the pump runs, so a fault, an assertion or an
// exception (ended here through SIGABRT, so that no outer handler can swallow a half-run
// frame) reports it. A lone break instruction (SIGTRAP) is stepped over by the platform's break
// filter (Base/Os/OsBreak.h).
u32 PumpGuarded(EventContext* context, u32 now) {
    ErrSetThreadSection("Game Context", GameContextSection);
    try {
        u32 alive = EventContextPump(context, now);
        ErrSetThreadSection(nullptr, nullptr);
        return alive;
    } catch (const std::exception& error) {
        LogMsg(LOG_ERROR, "Exception in the event pump: %s", error.what());
    } catch (...) {
        LogMsg(LOG_ERROR, "Exception in the event pump");
    }
    std::abort();
}

}  // namespace

void EvtScheduleLocked(EventContext* context) {
    s_schedQueue.Add(context);
}

void EvtWakeLocked(EventContext* context, u32 due) {
    if (!context->schedule.IsLinked()) {
        // Its pump runs now: the wake-up is applied when it returns to the queue.
        if (!context->wakePending || (i32)(due - context->wakeTime) < 0)
            context->wakeTime = due;
        context->wakePending = true;
        return;
    }
    if ((i32)(due - context->schedule.Get().time) > 0)
        return;
    s_schedQueue.Unlink(context);
    context->schedule.Set(PriorityTimeId{due, EvtNextSequence()});
    s_schedQueue.Add(context);
}

void EvtWake(EventContext* context, u32 due) {
    std::lock_guard<CCritSect> hold(s_eventLock);
    EvtWakeLocked(context, due);
}

void EvtWakeAllLocked(u32 due) {
    TArray<EventContext*> queued;
    for (u32 index = 0; index < s_schedQueue.Count(); ++index)
        queued.Add(s_schedQueue.At(index));
    for (EventContext* context : queued)
        EvtWakeLocked(context, due);
    // Contexts whose pumps run right now are not in the queue; they are woken when they return.
}

void EventSetFrameRate(u32 framesPerSecond) {
    std::lock_guard<CCritSect> hold(s_eventLock);
    s_frameRate = framesPerSecond;
    s_frameIntervalUs = framesPerSecond ? 1000000 / framesPerSecond : 0;
}

u32 EventGetFrameRate() {
    std::lock_guard<CCritSect> hold(s_eventLock);
    return s_frameRate;
}

u32 EventSchedulerIdleProc(u32 now, u32 threadId) {
    ASSERT(threadId);
    const u32 seq = EvtNextSequence();
    bool served = false;
    u32 result;
    u64 spinStartUs = 0;  // when the bound context's spin begins, once known

    s_eventLock.Enter();
    for (;;) {
        EventContext* context = s_schedQueue.Top();
        if (!context) {
            result = EVENT_SCHED_NO_CONTEXT;
            break;
        }
        if (context->threadId && context->threadId != threadId) {
            result = 1;
            break;
        }
        if (!context->threadId)
            RequestShortSlices();
        context->threadId = threadId;
        served = true;
        result = 0;

        const PriorityTimeId entry = context->schedule.Get();
        if ((i32)(seq - entry.id) <= 0 || (i32)(now - entry.time) < 0) {
            if ((i32)(entry.time - now) > 0 && s_frameIntervalUs) {
                result = entry.time - now;
                spinStartUs = context->frameStart + s_frameIntervalUs - EVENT_SPIN_US;
            }
            break;
        }
        const u64 interval = s_frameIntervalUs;
        if (interval) {
            i64 remaining = RemainingUs(context, interval);
            if (remaining > (i64)EVENT_SPIN_US) {
                spinStartUs = context->frameStart + interval - EVENT_SPIN_US;
                result = 1;
                break;
            }
            while (remaining > 0)
                remaining = RemainingUs(context, interval);
            context->frameStart = NowUs();
        }

        s_schedQueue.Unlink(context);
        context->wakePending = false;
        s_eventLock.Leave();
        u32 alive = PumpGuarded(context, now);
        s_eventLock.Enter();

        if (alive) {
            u32 due = context->lastPumpTime;
            if (s_frameIntervalUs) {
                i64 remaining = RemainingUs(context, s_frameIntervalUs);
                if (remaining > 0)
                    due += (u32)(remaining / 1000);
            }
            if (context->wakePending && (i32)(context->wakeTime - due) < 0)
                due = context->wakeTime;
            context->wakePending = false;
            context->schedule.Set(PriorityTimeId{due, EvtNextSequence()});
            s_schedQueue.Add(context);
        }
    }
    s_eventLock.Leave();
    PropContextSet(nullptr);

    if (served && result) {
        const u64 nowUs = NowUs();
        if (spinStartUs > nowUs) {
            SleepUntilUs(spinStartUs < nowUs + 1000 ? spinStartUs : nowUs + 1000);
        } else {
            IoSleep(result == 1 ? 0 : 1);
        }
        result = 0;
    }
    ASSERT_MSG(!served || !result, "!isInteractive || !sleep");
    return result;
}
