// Timers, idle procedures and named threads used from many threads at once (also run under the
// thread sanitizer).
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeThreadPrivate.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int THREADS = 8;

// ---- Timers ------------------------------------------------------------------------------------

std::atomic<u32> s_failures{0};
std::atomic<u32> s_looseRuns{0};
std::atomic<u32> s_slotRuns{0};

// A timer slot of one owner thread. Its callbacks re-arm the timer themselves now and then;
// the owner deletes such timers only with EXE_TIMER_DELETE_WAIT, after which none may run.
struct Slot {
    ExeTimer*        timer = nullptr;
    PropContext*     context = nullptr;
    std::atomic<u32> runs{0};
    u32              runsAtDelete = 0;
};

// One procedure per owner, so that a waiting delete waits only for the owner's own callbacks.
template <int OWNER>
u32 SlotProc(void* param) {
    Slot* slot = (Slot*)param;
    u32 n = ++slot->runs;
    ++s_slotRuns;
    if (PropContextGet() != slot->context)
        ++s_failures;
    if (n % 3 == 0)
        ExeTimerSet(slot->timer, 1 + n % 3, (n & 4) ? EXE_TIMER_FLAG_EARLIER : 0);
    return n % 5 == 0 ? EXE_TIMER_STOP : n % 4;
}

u32 LooseProc(void*) {
    ++s_looseRuns;
    return 1;
}

void DeleteWaiting(Slot& slot) {
    ExeTimerDelete(slot.timer, EXE_TIMER_DELETE_WAIT);
    slot.timer = nullptr;
    slot.runsAtDelete = slot.runs;
}

void RunOwner(ExeTimerProc proc, u32 seed) {
    constexpr int SLOTS = 6, STEPS = 3000;
    std::mt19937 rng(seed);
    PropContext* context = PropContextCreate(PROP_CONTEXT_EMPTY);
    Slot slots[SLOTS];
    for (int step = 0; step < STEPS; ++step) {
        if (step % 8 == 0)  // lets the timers come due between bursts of calls
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        Slot& slot = slots[rng() % SLOTS];
        if (!slot.timer) {
            if (slot.runs != slot.runsAtDelete)  // a callback ran after its waiting delete
                ++s_failures;
            slot.context = rng() % 3 == 0 ? context : nullptr;
            ExeTimerCreate(&slot.timer, proc, rng() % 2 ? rng() % 4 : EXE_TIMER_STOP, &slot, slot.context);
            continue;
        }
        switch (rng() % 4) {
            case 0:
                ExeTimerSet(slot.timer, rng() % 4, rng() % 2 ? EXE_TIMER_FLAG_EARLIER : 0);
                break;
            case 1:
                ExeTimerSet(slot.timer, EXE_TIMER_STOP, rng() % 2 ? EXE_TIMER_FLAG_EARLIER : 0);
                break;
            case 2:
                DeleteWaiting(slot);
                break;
            default: {
                // Deleted without waiting: its callback may still run once, on static data.
                ExeTimer* loose;
                ExeTimerCreate(&loose, LooseProc, rng() % 3, nullptr, nullptr);
                if (rng() % 2)
                    ExeTimerSet(loose, 0, 0);
                ExeTimerDelete(loose, 0);
                break;
            }
        }
    }
    for (Slot& slot : slots) {
        if (slot.timer)
            DeleteWaiting(slot);
    }
    PropContextDestroy(context);
}

template <int... OWNERS>
std::vector<std::thread> StartOwners(std::integer_sequence<int, OWNERS...>) {
    std::vector<std::thread> owners;
    (owners.emplace_back(RunOwner, SlotProc<OWNERS>, 1000u + OWNERS), ...);
    return owners;
}

TEST(TimerConcurrency, OwnersCreateSetAndDeleteWhileCallbacksRun) {
    s_failures = 0;
    std::vector<std::thread> owners = StartOwners(std::make_integer_sequence<int, THREADS>());
    for (std::thread& owner : owners)
        owner.join();
    ExeTimerShutdown(EXE_WAIT_INFINITE);  // asserts when a timer were left queued
    // Timers of other layers (the file layer's retry timer) outlive it: a new timer starts the
    // timer thread again for them.
    ExeTimer* restart;
    ExeTimerCreate(&restart, [](void*) -> u32 { return EXE_TIMER_STOP; }, EXE_TIMER_STOP, nullptr, nullptr);
    ExeTimerDelete(restart, 0);
    EXPECT_EQ(s_failures, 0u);
    EXPECT_GT(s_looseRuns, 0u);
    EXPECT_GT(s_slotRuns, 1000u);
}

// ---- Idle procedures ---------------------------------------------------------------------------

std::atomic<u32> s_idleCalls{0};

template <int N>
u32 IdleWish(u32, u32) {
    ++s_idleCalls;
    return 10 + N;
}

u32 IdleAlways(u32, u32) {
    return 7;
}

template <int N>
void AddAndRemove() {
    for (int i = 0; i < 2000; ++i) {
        ExeIdleProcAdd(IdleWish<N>);
        ExeIdleProcRemove(IdleWish<N>);
    }
}

TEST(IdleConcurrency, RunsSeeWholeListsWhileOthersAddAndRemove) {
    ExeIdleProcAdd(IdleAlways);
    std::atomic<u32> wrong{0};
    std::vector<std::thread> threads;
    threads.emplace_back(AddAndRemove<0>);
    threads.emplace_back(AddAndRemove<1>);
    threads.emplace_back(AddAndRemove<2>);
    threads.emplace_back(AddAndRemove<3>);
    for (u32 worker = 1; worker <= 4; ++worker) {
        threads.emplace_back([&wrong, worker] {
            IoSetCannotWait(true);
            for (int i = 0; i < 2000; ++i) {
                if (ExeIdleRun(0, worker) != 7 || !IoCannotWait())
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ExeIdleProcRemove(IdleAlways);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ExeIdleRun(0, 1), EXE_IDLE_NO_WISH);
}

// ---- Named threads -----------------------------------------------------------------------------

std::atomic<u32> s_badEntries{0};
std::atomic<u32> s_reports{0};

void CheckReport(const ErrThreadInfo* threads, u32 count) {
    ++s_reports;
    for (u32 i = 0; i < count; ++i) {
        if (threads[i].tid <= 0 || !threads[i].name[0])
            ++s_badEntries;
    }
}

u32 Brief(ExeThread* thread) {
    ++*(std::atomic<u32>*)thread->data;
    return 0;
}

TEST(ThreadConcurrency, ListStaysWholeWhileThreadsStartAndEnd) {
    ExeThreadSetReportForTest(CheckReport);
    const i32 running = IoPerfGet(IOPERF_THREADS_RUNNING);
    std::atomic<u32> ran{0};
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        while (!done) {
            ExeThreadReportDeadlock(true, nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::vector<std::thread> creators;
    for (int c = 0; c < THREADS; ++c) {
        creators.emplace_back([&ran] {
            for (int i = 0; i < 40; ++i)
                ExeThreadJoin(ExeThreadCreate(Brief, &ran, u"Transient"));
        });
    }
    for (std::thread& creator : creators)
        creator.join();
    done = true;
    reporter.join();
    ExeThreadSetReportForTest(nullptr);
    EXPECT_EQ(ran, THREADS * 40u);
    EXPECT_EQ(s_badEntries, 0u);
    EXPECT_GT(s_reports, 0u);
    EXPECT_EQ(IoPerfGet(IOPERF_THREADS_RUNNING), running);
}

}  // namespace
