#include "Base/Os/ExeTime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "Base/Os/Linux/ExeTimePrivate.h"

namespace {

constexpr u64 NS_PER_MS = 1000000;

// A reading of the counter while the program loads, before main.
const u32 s_msAtLoad = ExeTimeGetMs();

// Distance in ms from a counter value to the next wrap of the unsigned or the signed range.
u32 DistanceToWrap(u32 value) {
    u32 unsignedWrap = 0u - value;
    u32 signedWrap = 0x80000000u - value;
    return unsignedWrap < signedWrap ? unsignedWrap : signedWrap;
}

TEST(ExeTimeTest, OffsetStartsTheCounterWithin65536MsOfAWrap) {
    std::vector<u32> readings = {0, 1, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678};
    std::mt19937 rng(2110);
    for (int i = 0; i < 100000; ++i)
        readings.push_back(rng());
    for (u32 t : readings) {
        u32 offset = ExeTimeOffsetFor(t);
        ASSERT_EQ(offset & 1, 1u) << t;
        ASSERT_LE(DistanceToWrap(t + offset), 65536u) << t;
    }
}

TEST(ExeTimeTest, CounterIsNearAWrapAtProgramStart) {
    // The offset was fixed before main from the first reading, and the reading taken while the
    // program loaded came within ten minutes of it: the counter then lay between 65536 ms
    // before and 600000 ms after a wrap (however long the tests before this one have run).
    const u32 ms = s_msAtLoad;
    bool nearUnsigned = (u32)(ms + 65536) <= 65536u + 600000u;
    bool nearSigned = (u32)(ms - 0x80000000u + 65536) <= 65536u + 600000u;
    EXPECT_TRUE(nearUnsigned || nearSigned) << ms;
    EXPECT_GE((i32)(ExeTimeGetMs() - ms), 0);  // and it has run on from there
}

TEST(ExeTimeTest, ReadingsCompareBySignedDifference) {
    u32 before = ExeTimeGetMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    u32 after = ExeTimeGetMs();
    EXPECT_GE((i32)(after - before), 30);
    EXPECT_LT((i32)(after - before), 5000);
}

TEST(ExeTimeTest, FileTimeIsTheSystemTimeSince1601) {
    u64 fileTime = ExeTimeGetFileTime();
    time_t now = time(nullptr);
    i64 seconds = (i64)(fileTime / 10000000) - 11644473600;
    EXPECT_LE(std::llabs(seconds - (i64)now), 1);
}

ExeTimePrecise PreciseClock(u32 baseMs) {
    return ExeTimePrecise{1000000000, 0, baseMs, baseMs};
}

struct Step {
    u64 counterMs;  // counter reading, in ms since the clock's base count
    u32 m;          // millisecond counter reading
    u32 expected;
};

void RunSteps(ExeTimePrecise clock, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(ExeTimePreciseStep(&clock, step.counterMs * NS_PER_MS, step.m), step.expected) << "step " << i;
    }
}

TEST(ExeTimePreciseTest, FollowsTheCounterWhileWithin100Ms) {
    RunSteps(PreciseClock(1000), {{10, 1010, 1010}, {15, 1110, 1015}, {20, 920, 1020}, {120, 1020, 1120}});
}

TEST(ExeTimePreciseTest, CounterJumpingAheadResynchronisesToTheMillisecondTimer) {
    RunSteps(PreciseClock(1000), {{10, 1010, 1010}, {1000, 1020, 1020}, {1005, 1025, 1025}});
}

TEST(ExeTimePreciseTest, CounterFallingBehindJumpsToTheMillisecondTimer) {
    RunSteps(PreciseClock(1000), {{10, 1010, 1010}, {20, 1200, 1200}, {30, 1210, 1210}});
}

TEST(ExeTimePreciseTest, MillisecondTimerFallingBehindHoldsTheLastValue) {
    // The timer falls 130 ms behind: the clock holds 1020 until the timer is within 100 ms.
    RunSteps(PreciseClock(1000), {{20, 1020, 1020},
                           {30, 900, 1020},
                           {40, 910, 1020},
                           {50, 925, 1020},
                           {60, 940, 1030},
                           {70, 950, 1040}});
}

TEST(ExeTimePreciseTest, BaseMovesOneSecondAtATimeWithoutChangingTheReading) {
    ExeTimePrecise clock = PreciseClock(1000);
    EXPECT_EQ(ExeTimePreciseStep(&clock, 1500 * NS_PER_MS, 2500), 2500u);
    EXPECT_EQ(clock.baseMs, 2000u);
    EXPECT_EQ(clock.baseCount, 1000 * NS_PER_MS);
    EXPECT_EQ(ExeTimePreciseStep(&clock, 1600 * NS_PER_MS, 2600), 2600u);
    EXPECT_EQ(clock.lastMs, 2600u);
}

TEST(ExeTimePreciseTest, FollowsTheCounterAcrossTheWrap) {
    RunSteps(PreciseClock(0xFFFFFF00), {{0x80, 0xFFFFFF80, 0xFFFFFF80},
                                 {0x100, 0, 0},
                                 {0x150, 0x40, 0x50},
                                 {0x1000, 0x40, 0x50}});
}

TEST(ExeTimePreciseTest, RealReadingsNeverDecreaseAndStayNearTheCounter) {
    ExeTimePrecise clock;
    ExeTimePreciseInit(&clock);
    EXPECT_EQ(clock.frequency, 1000000000u);
    u32 last = ExeTimePreciseGetMs(&clock);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
        u32 now = ExeTimePreciseGetMs(&clock);
        ASSERT_GE((i32)(now - last), 0);
        ASSERT_LT(std::abs((i32)(ExeTimeGetMs() - now)), 1000);
        last = now;
    }
}

TEST(ExeTimeConcurrency, ReadingsFromManyThreadsNeverRunBackwards) {
    constexpr int THREADS = 16;
    std::vector<std::thread> threads;
    std::vector<int> failures(THREADS, 0);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &failures] {
            ExeTimePrecise clock;
            ExeTimePreciseInit(&clock);
            u32 lastMs = ExeTimeGetMs();
            u32 lastPrecise = ExeTimePreciseGetMs(&clock);
            u64 lastFileTime = ExeTimeGetFileTime();
            for (int i = 0; i < 20000; ++i) {
                u32 ms = ExeTimeGetMs();
                u32 precise = ExeTimePreciseGetMs(&clock);
                u64 fileTime = ExeTimeGetFileTime();
                failures[t] += (i32)(ms - lastMs) < 0;
                failures[t] += (i32)(precise - lastPrecise) < 0;
                // The system time may be stepped, but not by more than a minute here.
                failures[t] += fileTime + 600000000 < lastFileTime;
                lastMs = ms;
                lastPrecise = precise;
                lastFileTime = fileTime;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
