// Threads that each run inside a property context of their own, with the random and time
// slots in use, beside threads that share the default context.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Time.h"
#include "RandReference.h"

namespace {

constexpr int THREADS = 16;
constexpr int STEPS = 20000;

// Each thread's own generator and clock follow from its seeds and stamp alone.
int RunOwnContext(int index) {
    int failures = 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    u32 seedA = 1000 + index, seedB = 2000 + index;
    RandSeed(seedA, seedB);
    MwcReference reference{seedB, seedA};
    u64 stamp = TIME_2001_FILETIME + (u64)index * 86400 * 10000000;
    u32 ms = 0xFFFF0000u + index;
    TimeContextStart(stamp, ms);
    for (int i = 1; i <= STEPS; ++i) {
        failures += RandUnsigned() != reference.Next();
        failures += TimeContextAdvance(3) != ms + 3u * i;
        failures += TimeGetMs() != ms + 3u * i;
        failures += TimeGetFileTime() != stamp + 30000ull * i;
        failures += !PropIsInteractive() || PropGetSlot(PROP_SLOT_RANDOM) != context->slot[PROP_SLOT_RANDOM];
    }
    failures += TimeGetSeconds() != (u32)index * 86400 + 3u * STEPS / 1000;
    PropContextSet(nullptr);
    PropContextDestroy(context);
    failures += !PropIsDefault();
    return failures;
}

// A thread without a context sees the default context and the live clock.
int RunDefaultContext(const void* defaultRand) {
    int failures = 0;
    u32 last = ExeTimeGetMs();
    for (int i = 0; i < STEPS; ++i) {
        failures += !PropIsDefault() || !PropIsInteractive();
        failures += PropGetSlot(PROP_SLOT_RANDOM) != defaultRand;
        u32 now = TimeGetMs();
        failures += (i32)(now - last) < 0;
        last = now;
    }
    return failures;
}

TEST(PropConcurrency, OwnContextsStaySeparateBesideTheDefaultContext) {
    ASSERT_TRUE(PropIsDefault());
    const void* defaultRand = PropGetSlot(PROP_SLOT_RANDOM);
    ASSERT_NE(defaultRand, nullptr);
    TimeUseContexts();
    std::vector<int> failures(THREADS * 2, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &failures] { failures[t] = RunOwnContext(t); });
        threads.emplace_back([t, &failures, defaultRand] { failures[THREADS + t] = RunDefaultContext(defaultRand); });
    }
    for (std::thread& thread : threads)
        thread.join();
    TimeUseLiveClock();
    for (int t = 0; t < THREADS * 2; ++t)
        EXPECT_EQ(failures[t], 0) << (t < THREADS ? "own context " : "default context ") << t % THREADS;
}

}  // namespace
