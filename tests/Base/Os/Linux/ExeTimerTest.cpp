// Timers on the timer thread (due order across the wrap, re-arming, the earlier-only flag,
// negative delays, deletion, property contexts, the exit checks) and idle procedures.
#include "Base/Os/ExeTimer.h"

#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::u16string;

// Timers of other layers (the file layer's retry timer) outlive a test that ended the timer
// thread, and only a new timer starts the thread again: one made and deleted restarts it for them.
void RestartTimerThread() {
    ExeTimer* timer;
    ExeTimerCreate(&timer, [](void*) -> u32 { return EXE_TIMER_STOP; }, EXE_TIMER_STOP, nullptr, nullptr);
    ExeTimerDelete(timer, 0);
}

void SleepMs(u32 ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- Timers under a clock that only the test moves ------------------------------------------

std::atomic<u32> s_now{0};
u32 TestClock() {
    return s_now.load();
}

std::mutex       s_ranLock;
std::vector<int> s_ran;

std::vector<int> Ran() {
    std::lock_guard<std::mutex> guard(s_ranLock);
    return s_ran;
}

// A timer's callback records its id and returns result.
struct Job {
    int      id;
    u32      result = EXE_TIMER_STOP;
    ExeTimer* timer = nullptr;
};

u32 RecordJob(void* param) {
    Job* job = (Job*)param;
    std::lock_guard<std::mutex> guard(s_ranLock);
    s_ran.push_back(job->id);
    return job->result;
}

std::atomic<u32> s_probeRuns{0};
u32 CountProbe(void*) {
    ++s_probeRuns;
    return EXE_TIMER_STOP;
}

class ExeTimerTest : public testing::Test {
protected:
    void SetUp() override {
        s_ran.clear();
        s_now = 0x10000;
        ExeTimerSetClockForTest(TestClock);
        ExeTimerCreate(&m_probe, CountProbe, EXE_TIMER_STOP, nullptr, nullptr);
    }
    void TearDown() override {
        ExeTimerDelete(m_probe, EXE_TIMER_DELETE_WAIT);
        ExeTimerShutdown(EXE_WAIT_INFINITE);  // asserts when a test left a timer queued
        ExeTimerSetClockForTest(nullptr);
        RestartTimerThread();
    }

    // Sets the clock and returns once the timer thread has run every timer due before now:
    // the probe, due now, runs after all of them.
    void MoveClockTo(u32 now) {
        s_now = now;
        u32 runs = s_probeRuns;
        ExeTimerSet(m_probe, 0, 0);
        while (s_probeRuns == runs)
            SleepMs(1);
    }
    void Create(Job* job, u32 delayMs, PropContext* context = nullptr) {
        ExeTimerCreate(&job->timer, RecordJob, delayMs, job, context);
    }

    ExeTimer* m_probe = nullptr;
};

TEST_F(ExeTimerTest, DueTimesOrderByWrappingDifference) {
    // Both ranges wrap between the first and the last due time.
    for (u32 start : {0xFFFFFFE0u, 0x7FFFFFE0u}) {
        SCOPED_TRACE(start);
        s_ran.clear();
        s_now = start;
        Job late{0}, early{1}, middle{2};
        Create(&late, 60);
        Create(&early, 20);
        Create(&middle, 40);
        MoveClockTo(start + 10);
        EXPECT_EQ(Ran(), (std::vector<int>{}));
        MoveClockTo(start + 30);
        EXPECT_EQ(Ran(), (std::vector<int>{1}));
        MoveClockTo(start + 50);
        EXPECT_EQ(Ran(), (std::vector<int>{1, 2}));
        MoveClockTo(start + 70);
        EXPECT_EQ(Ran(), (std::vector<int>{1, 2, 0}));
        for (Job* job : {&late, &early, &middle})
            ExeTimerDelete(job->timer, EXE_TIMER_DELETE_WAIT);
    }
}

TEST_F(ExeTimerTest, CallbackResultRearmsOrStops) {
    const u32 t = s_now;
    Job job{7, 15};
    Create(&job, 10);
    MoveClockTo(t + 11);  // runs at t + 11, next due t + 26
    MoveClockTo(t + 25);
    EXPECT_EQ(Ran().size(), 1u);
    job.result = EXE_TIMER_STOP;
    MoveClockTo(t + 27);
    EXPECT_EQ(Ran().size(), 2u);
    MoveClockTo(t + 1000);  // stopped, yet still allocated
    EXPECT_EQ(Ran().size(), 2u);
    ExeTimerSet(job.timer, 5, 0);
    MoveClockTo(t + 1006);
    EXPECT_EQ(Ran().size(), 3u);
    ExeTimerDelete(job.timer, EXE_TIMER_DELETE_WAIT);
}

TEST_F(ExeTimerTest, EarlierFlagNeverMovesAQueuedTimerLater) {
    const u32 t = s_now;
    Job job{1};
    Create(&job, 100);
    ExeTimerSet(job.timer, 200, EXE_TIMER_FLAG_EARLIER);             // stays at t + 100
    ExeTimerSet(job.timer, EXE_TIMER_STOP, EXE_TIMER_FLAG_EARLIER);  // changes nothing
    MoveClockTo(t + 150);
    EXPECT_EQ(Ran().size(), 1u);

    ExeTimerSet(job.timer, 50, EXE_TIMER_FLAG_EARLIER);  // a stopped timer is queued: t + 200
    ExeTimerSet(job.timer, 30, EXE_TIMER_FLAG_EARLIER);  // earlier: t + 180
    MoveClockTo(t + 170);
    EXPECT_EQ(Ran().size(), 1u);
    MoveClockTo(t + 185);
    EXPECT_EQ(Ran().size(), 2u);

    ExeTimerSet(job.timer, 10, 0);
    ExeTimerSet(job.timer, 100, 0);  // without the flag, later too: t + 285
    MoveClockTo(t + 200);
    EXPECT_EQ(Ran().size(), 2u);
    MoveClockTo(t + 290);
    EXPECT_EQ(Ran().size(), 3u);

    ExeTimerSet(job.timer, 10, 0);
    ExeTimerSet(job.timer, EXE_TIMER_STOP, 0);  // taken out of the queue
    MoveClockTo(t + 400);
    EXPECT_EQ(Ran().size(), 3u);
    ExeTimerDelete(job.timer, EXE_TIMER_DELETE_WAIT);
}

// The callback sets its own timer, then returns a delay: the earlier of the two holds.
struct Rearm {
    u32       setMs;
    u32       result;
    ExeTimer* timer = nullptr;
    std::atomic<u32> runs{0};
};

u32 RearmSelf(void* param) {
    Rearm* rearm = (Rearm*)param;
    if (rearm->runs++ == 0)
        ExeTimerSet(rearm->timer, rearm->setMs, 0);
    return EXE_TIMER_STOP;
}

u32 RearmSelfThenReturn(void* param) {
    Rearm* rearm = (Rearm*)param;
    if (rearm->runs++ == 0) {
        ExeTimerSet(rearm->timer, rearm->setMs, 0);
        return rearm->result;
    }
    return EXE_TIMER_STOP;
}

TEST_F(ExeTimerTest, RearmingFromInsideTheCallbackKeepsTheEarlierDueTime) {
    struct Row {
        u32 setMs;
        u32 result;  // EXE_TIMER_STOP: the callback's own setting stands
        u32 nextMs;  // the second run, after the first at t + 1
    };
    const Row rows[] = {
        {1000, 5, 5},
        {5, 1000, 5},
        {5, EXE_TIMER_STOP, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        const u32 t = s_now;
        Rearm rearm{row.setMs, row.result};
        // Armed only once the clock reads t + 1, so that the first run sees exactly that time.
        ExeTimerCreate(&rearm.timer, row.result == EXE_TIMER_STOP ? RearmSelf : RearmSelfThenReturn,
                       EXE_TIMER_STOP, &rearm, nullptr);
        s_now = t + 1;
        ExeTimerSet(rearm.timer, 0, 0);
        MoveClockTo(t + 1);
        EXPECT_EQ(rearm.runs, 1u);
        MoveClockTo(t + row.nextMs);
        EXPECT_EQ(rearm.runs, 1u);
        MoveClockTo(t + row.nextMs + 2);
        EXPECT_EQ(rearm.runs, 2u);
        ExeTimerDelete(rearm.timer, EXE_TIMER_DELETE_WAIT);
        s_now = t + 5000;
    }
}

u32 NegativeResult(void* param) {
    ++*(u32*)param;
    return 0xFFFFFFFE;
}

u32 NeverRuns(void*) {
    return EXE_TIMER_STOP;
}

std::u16string NegativeLine(ExeTimerProc proc) {
    char text[64];
    std::snprintf(text, sizeof(text), "ExeTimer: negative sleep from %016" PRIXPTR, (uintptr_t)proc);
    return u16string(text, text + std::char_traits<char>::length(text));
}

TEST_F(ExeTimerTest, NegativeDelayIsLoggedOncePerTimerAndBecomesTwoMinutes) {
    LogQueue* log = LogQueueOpen(0);
    const u32 t = s_now;
    u32 runs = 0;
    ExeTimer* negative;
    ExeTimerCreate(&negative, NegativeResult, 10, &runs, nullptr);
    MoveClockTo(t + 20);  // runs; next due t + 20 + 120,000
    EXPECT_EQ(runs, 1u);
    MoveClockTo(t + 20 + EXE_TIMER_NEGATIVE_MS - 10);
    EXPECT_EQ(runs, 1u);
    MoveClockTo(t + 20 + EXE_TIMER_NEGATIVE_MS + 10);
    EXPECT_EQ(runs, 2u);
    ExeTimerSet(negative, 0x80000000, 0);  // the rule of ExeTimerSet, already logged for this timer

    ExeTimer* other;
    ExeTimerCreate(&other, NeverRuns, EXE_TIMER_STOP, nullptr, nullptr);
    ExeTimerSet(other, 0xFFFFFFF0, 0);
    ExeTimerSet(other, 0xFFFFFFF0, 0);

    std::vector<u16string> lines;
    u32 severity;
    while (const char16_t* text = LogQueueRead(log, &severity)) {
        EXPECT_EQ(severity, LOG_ERROR);
        lines.push_back(text);
    }
    LogQueueClose(log);
    EXPECT_EQ(lines, (std::vector<u16string>{NegativeLine(NegativeResult), NegativeLine(NeverRuns)}));
    ExeTimerDelete(negative, EXE_TIMER_DELETE_WAIT);
    ExeTimerDelete(other, EXE_TIMER_DELETE_WAIT);
}

struct ContextSeen {
    std::atomic<bool> ran{false};
    PropContext*      context = nullptr;
    bool              isDefault = false;
};

u32 SeeContext(void* param) {
    ContextSeen* seen = (ContextSeen*)param;
    seen->context = PropContextGet();
    seen->isDefault = PropIsDefault();
    seen->ran = true;
    return EXE_TIMER_STOP;
}

TEST_F(ExeTimerTest, CallbackRunsInsideItsPropertyContext) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_EMPTY);
    ContextSeen own, plain;
    ExeTimer *ownTimer, *plainTimer;
    ExeTimerCreate(&ownTimer, SeeContext, 1, &own, context);
    ExeTimerCreate(&plainTimer, SeeContext, 2, &plain, nullptr);
    MoveClockTo(s_now + 5);
    ASSERT_TRUE(own.ran && plain.ran);
    EXPECT_EQ(own.context, context);
    EXPECT_FALSE(own.isDefault);
    EXPECT_EQ(plain.context, nullptr);  // the callback before left no context behind
    EXPECT_TRUE(plain.isDefault);
    ExeTimerDelete(ownTimer, EXE_TIMER_DELETE_WAIT);
    ExeTimerDelete(plainTimer, EXE_TIMER_DELETE_WAIT);
    PropContextDestroy(context);
}

std::atomic<bool> s_release{false};
u32 BlockUntilReleased(void*) {
    while (!s_release)
        SleepMs(1);
    return EXE_TIMER_STOP;
}

// While the timer thread is held in a callback it frees nothing, so the second delete finds
// the record on the delete list.
void DeleteTwice() {
    ExeTimer *blocker, *timer;
    ExeTimerCreate(&blocker, BlockUntilReleased, 0, nullptr, nullptr);
    ExeTimerCreate(&timer, NeverRuns, EXE_TIMER_STOP, nullptr, nullptr);
    SleepMs(20);
    ExeTimerDelete(timer, 0);
    ExeTimerDelete(timer, 0);
}

TEST_F(ExeTimerTest, DeletingTwiceAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DeleteTwice(), testing::ExitedWithCode(1), "!timer->deleteLink\\.IsLinked\\(\\)");
}

TEST_F(ExeTimerTest, WaitingDeleteOnAThreadThatMustNotBlockAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExeTimer* timer;
    ExeTimerCreate(&timer, NeverRuns, EXE_TIMER_STOP, nullptr, nullptr);
    EXPECT_EXIT(
        {
            IoSetCannotWait(true);
            ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
        },
        testing::ExitedWithCode(1), "AssertCanWait");
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
}

u32 IdleNoWish(u32, u32) {
    return EXE_IDLE_NO_WISH;
}

TEST_F(ExeTimerTest, ShutdownAssertsOnAQueuedTimerOrARegisteredIdleProcedure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExeTimer* timer;
            ExeTimerCreate(&timer, NeverRuns, 100000, nullptr, nullptr);
            ExeTimerShutdown(EXE_WAIT_INFINITE);
        },
        testing::ExitedWithCode(1), "!s_timerProcs\\.Root\\(\\)");
    EXPECT_EXIT(
        {
            ExeIdleProcAdd(IdleNoWish);
            ExeTimerShutdown(EXE_WAIT_INFINITE);
        },
        testing::ExitedWithCode(1), "!s_idleProcs\\.Count\\(\\)");
}

// ---- Timers on the live clock ------------------------------------------------------------------

struct Slow {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
};

u32 RunSlowly(void* param) {
    Slow* slow = (Slow*)param;
    slow->entered = true;
    SleepMs(100);
    slow->finished = true;
    return EXE_TIMER_STOP;
}

TEST(ExeTimer, WaitingDeleteReturnsOnlyAfterTheRunningCallback) {
    ExeTimerShutdown(EXE_WAIT_INFINITE);  // a timer thread an earlier test left ends first
    const i32 running = IoPerfGet(IOPERF_THREADS_RUNNING);
    Slow slow;
    ExeTimer* timer;
    ExeTimerCreate(&timer, RunSlowly, 0, &slow, nullptr);
    while (!slow.entered)
        SleepMs(1);
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    EXPECT_TRUE(slow.finished);

    ExeTimerShutdown(EXE_WAIT_INFINITE);
    EXPECT_EQ(IoPerfGet(IOPERF_THREADS_RUNNING), running);  // the timer thread ended

    Slow again;  // the next timer starts a new timer thread
    ExeTimerCreate(&timer, RunSlowly, 1, &again, nullptr);
    while (!again.finished)
        SleepMs(1);
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    ExeTimerShutdown(EXE_WAIT_INFINITE);
    RestartTimerThread();
}

// ---- Idle procedures ---------------------------------------------------------------------------

std::vector<char> s_timerIdleCalls;
struct IdleSeen {
    u32  nowMs = 0, workerNumber = 0;
    bool cannotWait = true;
    bool isDefault = false;
};
IdleSeen s_idleSeen;

u32 IdleA(u32 nowMs, u32 workerNumber) {
    s_timerIdleCalls.push_back('A');
    s_idleSeen = {nowMs, workerNumber, IoCannotWait(), PropIsDefault()};
    return 30;
}
u32 IdleB(u32, u32) {
    s_timerIdleCalls.push_back('B');
    return 4;
}
u32 IdleC(u32, u32) {
    s_timerIdleCalls.push_back('C');
    return 0;
}
// Takes itself out and puts B in while the run goes on over its copy.
u32 IdleSwap(u32, u32) {
    s_timerIdleCalls.push_back('S');
    ExeIdleProcRemove(IdleSwap);
    ExeIdleProcAdd(IdleB);
    return EXE_IDLE_NO_WISH;
}

std::string IdleRun(u32* result = nullptr) {
    s_timerIdleCalls.clear();
    u32 wish = ExeIdleRun(1234, 3);
    if (result)
        *result = wish;
    return std::string(s_timerIdleCalls.begin(), s_timerIdleCalls.end());
}

// The worker pool runs idle procedures only after IoRun, which these tests never call.
TEST(ExeIdle, RunGivesTheSmallestWishAndRemovingMovesTheLastEntry) {
    u32 wish;
    EXPECT_EQ(IdleRun(&wish), "");
    EXPECT_EQ(wish, EXE_IDLE_NO_WISH);

    ExeIdleProcAdd(IdleA);
    ExeIdleProcAdd(IdleB);
    ExeIdleProcAdd(IdleC);
    EXPECT_EQ(IdleRun(&wish), "ABC");
    EXPECT_EQ(wish, 0u);
    ExeIdleProcRemove(IdleA);  // C takes A's place
    EXPECT_EQ(IdleRun(&wish), "CB");
    EXPECT_EQ(wish, 0u);
    ExeIdleProcRemove(IdleA);  // absent: ignored
    ExeIdleProcRemove(IdleC);
    EXPECT_EQ(IdleRun(&wish), "B");
    EXPECT_EQ(wish, 4u);
    ExeIdleProcRemove(IdleB);
    EXPECT_EQ(IdleRun(&wish), "");
    EXPECT_EQ(wish, EXE_IDLE_NO_WISH);
}

TEST(ExeIdle, ProceduresRunOverACopyUnmarkedInTheDefaultContext) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_EMPTY);
    PropContextSet(context);
    IoSetCannotWait(true);
    ExeIdleProcAdd(IdleA);
    ExeIdleProcAdd(IdleSwap);
    EXPECT_EQ(IdleRun(), "AS");
    EXPECT_EQ(s_idleSeen.nowMs, 1234u);
    EXPECT_EQ(s_idleSeen.workerNumber, 3u);
    EXPECT_FALSE(s_idleSeen.cannotWait);
    EXPECT_TRUE(s_idleSeen.isDefault);
    EXPECT_TRUE(IoCannotWait());  // the worker's mark is back
    EXPECT_TRUE(PropIsDefault());
    EXPECT_EQ(IdleRun(), "AB");
    IoSetCannotWait(false);
    ExeIdleProcRemove(IdleA);
    ExeIdleProcRemove(IdleB);
    PropContextDestroy(context);
}

}  // namespace
