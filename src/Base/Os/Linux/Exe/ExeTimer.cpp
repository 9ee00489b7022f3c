// Timers: one heap of due times under the timer lock, a delete list that only the timer thread
// frees, and the thread "ExeTimer" that runs the callbacks one at a time without the lock.
#include "Base/Os/ExeTimer.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeThreadPrivate.h"
#include "Base/Os/Linux/Exe/ExeTimerPrivate.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

#include <time.h>

#include <atomic>

struct ExeTimer {
    TPriorityTime   priority;  // the due time; queued while its queue is set
    ExeTimerProc    proc;
    void*           param;
    PropContext*    context;   // current on the timer thread while proc runs; null = default
    TLink<ExeTimer> deleteLink;
    bool            negativeLogged;
};

namespace {

constexpr u32 DELAY_NEGATIVE_BIT = 0x80000000;

struct TimerState {
    CCritSect                      lock;
    TPriQ<ExeTimer, TPriorityTime> queue{LINK_OFFSET(ExeTimer, priority)};  // earliest first
    TList<ExeTimer>                deleteList{LINK_OFFSET(ExeTimer, deleteLink)};
    ExeThreadHandle                thread = nullptr;
    CExeEvent                      wake;
    bool                           running = false;
    // Advanced at every start: a thread that a timed-out shutdown left behind in a callback
    // sees a newer generation and ends instead of running callbacks beside its successor.
    u32                            generation = 0;
    std::atomic<ExeTimerProc>      currentProc{nullptr};  // the proc running right now
    std::atomic<u32 (*)()>         clock{nullptr};
};

TimerState& TimerGlobals() {
    return ExeLasting<TimerState>();
}

u32 Now(const TimerState& st) {
    u32 (*clock)() = st.clock.load(std::memory_order_acquire);
    return clock ? clock() : ExeTimeGetMs();
}

// Under the lock. Any delay with the top bit set other than EXE_TIMER_STOP.
u32 NegativeDelayRule(ExeTimer* timer, u32 delayMs) {
    if (!(delayMs & DELAY_NEGATIVE_BIT) || delayMs == EXE_TIMER_STOP)
        return delayMs;
    if (!timer->negativeLogged) {
        timer->negativeLogged = true;
        LogMsg(LOG_ERROR, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(timer->proc));
    }
    return EXE_TIMER_NEGATIVE_MS;
}

// Under the lock; the timer must not be queued.
void QueueAt(TimerState& st, ExeTimer* timer, u32 due) {
    timer->priority.Set(due);
    st.queue.Add(timer);
}

void MoveTo(TimerState& st, ExeTimer* timer, u32 due) {
    st.queue.Unlink(timer);
    QueueAt(st, timer, due);
}

void FreeDeletedLocked(TimerState& st) {
    while (ExeTimer* timer = st.deleteList.Head()) {
        st.deleteList.Unlink(timer);
        if (timer->priority.IsLinked())
            st.queue.Unlink(timer);
        timer->~ExeTimer();
        FREE(timer);
    }
}

bool ActiveLocked(const TimerState& st, u32 generation) {
    return st.running && st.generation == generation;
}

// Called and returns with the lock held; leaves it while the callback runs.
void RunTimerLocked(TimerState& st, ExeTimer* timer) {
    st.queue.Unlink(timer);
    ExeTimerProc proc = timer->proc;
    void* param = timer->param;
    PropContext* context = timer->context;
    st.currentProc.store(proc, std::memory_order_release);
    st.lock.Leave();

    PropContextSet(context);
    u32 result = proc(param);
    st.currentProc.store(nullptr, std::memory_order_release);
    PropContextSet(nullptr);

    st.lock.Enter();
    if (result == EXE_TIMER_STOP)
        return;
    result = NegativeDelayRule(timer, result);
    u32 due = Now(st) + result;
    // The callback (or another thread meanwhile) may have queued it already: the earlier
    // of the two due times holds.
    if (!timer->priority.IsLinked())
        QueueAt(st, timer, due);
    else if ((i32)(due - timer->priority.Get()) <= 0)
        MoveTo(st, timer, due);
}

u32 TimerThreadMain(ExeThread* self) {
    const u32 generation = (u32)(unsigned_ptr)self->data;
    TimerState& st = TimerGlobals();
    st.lock.Enter();
    while (ActiveLocked(st, generation)) {
        FreeDeletedLocked(st);
        u32 wait = EXE_WAIT_INFINITE;
        if (ExeTimer* first = st.queue.Top()) {
            i32 ahead = (i32)(first->priority.Get() - Now(st));
            if (ahead <= 0) {
                RunTimerLocked(st, first);
                continue;
            }
            wait = (u32)ahead;
        }
        st.lock.Leave();
        st.wake.Wait(wait);
        st.lock.Enter();
    }
    st.lock.Leave();
    return 0;
}

void StartThreadLocked(TimerState& st) {
    st.running = true;
    ++st.generation;
    st.wake.Reset();
    st.thread = ExeThreadCreate(TimerThreadMain, (void*)(unsigned_ptr)st.generation, u"ExeTimer");
}

void SleepOneMs() {
    timespec ts{0, 1000000};
    while (nanosleep(&ts, &ts)) {
    }
}

}  // namespace

void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, u32 delayMs, void* param, PropContext* context) {
    ASSERT(out);
    ASSERT(proc);
    ExeTimer* timer = ::new (ALLOC(sizeof(ExeTimer))) ExeTimer;
    timer->proc = proc;
    timer->param = param;
    timer->context = context;
    timer->negativeLogged = false;
    *out = timer;

    TimerState& st = TimerGlobals();
    u32 due = Now(st) + delayMs;
    bool first = false;
    st.lock.Enter();
    if (!st.thread)
        StartThreadLocked(st);
    if (delayMs != EXE_TIMER_STOP) {
        QueueAt(st, timer, due);
        first = st.queue.Top() == timer;
    }
    st.lock.Leave();
    if (first)
        st.wake.Signal();
}

void ExeTimerSet(ExeTimer* timer, u32 delayMs, u32 flags) {
    ASSERT(timer);
    TimerState& st = TimerGlobals();
    st.lock.Enter();
    if (delayMs == EXE_TIMER_STOP) {
        if (!(flags & EXE_TIMER_FLAG_EARLIER) && timer->priority.IsLinked())
            st.queue.Unlink(timer);
        st.lock.Leave();
        return;
    }
    delayMs = NegativeDelayRule(timer, delayMs);
    u32 due = Now(st) + delayMs;
    if (!timer->priority.IsLinked())
        QueueAt(st, timer, due);
    else if (!(flags & EXE_TIMER_FLAG_EARLIER) || (i32)(due - timer->priority.Get()) <= 0)
        MoveTo(st, timer, due);
    bool first = st.queue.Top() == timer;
    st.lock.Leave();
    if (first)
        st.wake.Signal();
}

void ExeTimerDelete(ExeTimer* timer, u32 flags) {
    ASSERT(timer);
    TimerState& st = TimerGlobals();
    st.lock.Enter();
    ASSERT(!timer->deleteLink.IsLinked());
    st.deleteList.LinkTail(timer);
    ExeTimerProc proc = timer->proc;  // the record may be freed once the lock is left
    st.lock.Leave();
    // Freed when the timer thread next wakes; until then a second delete still finds the
    // record and asserts.
    if (flags & EXE_TIMER_DELETE_WAIT) {
        AssertCanWait();
        while (st.currentProc.load(std::memory_order_acquire) == proc)
            SleepOneMs();
    }
}

void ExeTimerShutdown(u32 waitMs) {
    TimerState& st = TimerGlobals();
    st.lock.Enter();
    st.running = false;
    ExeThreadHandle thread = st.thread;
    st.thread = nullptr;
    st.lock.Leave();
    if (thread) {
        st.wake.Signal();
        ExeThreadJoinTimed(thread, waitMs);
    }
    st.lock.Enter();
    FreeDeletedLocked(st);
    bool queued = st.queue.Top() != nullptr;
    st.lock.Leave();
    ASSERT_MSG(!queued, "!s_timerProcs.Root()");
    ExeIdleAssertNoneLeft();
}

void ExeTimerSetClockForTest(u32 (*clock)()) {
    TimerGlobals().clock.store(clock, std::memory_order_release);
}
