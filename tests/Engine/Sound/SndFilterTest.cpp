// The level filter: blocks of a millisecond, the limited rise and fall of the level, the ring the
// game thread reads at its own pace.
#include "Engine/Sound/SndFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

struct FilterRef {
    SndFilter* f;
    explicit FilterRef(SndFilter* filter) : f(filter) {}
    ~FilterRef() { f->Release(); }
    SndFilter* operator->() const { return f; }
};

SndWaveFormat Mono(u32 rate) {
    return {SND_WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
}

std::vector<i16> Constant(size_t count, i16 value) {
    return std::vector<i16>(count, value);
}

void Feed(SndFilter* f, const std::vector<i16>& samples) {
    f->Process(samples.data(), (u32)(samples.size() * 2));
}

f32 Level(SndFilter* f, u32 budget) {
    f->SetStepBudget(budget);
    f32 level = -1;
    f->GetLevel(&level);
    return level;
}

TEST(SndFilter, BlocksLastAMillisecondOfSamples) {
    struct Row {
        u32 rate, block;
    } rows[] = {{44100, 44}, {22050, 22}, {48000, 48}, {8000, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        FilterRef           f(SndFilterCreate(SND_FILTER_LEVEL));
        const SndWaveFormat format = Mono(row.rate);
        f->Init(&format, 100);
        // A block closes when the sample after it arrives: one block's worth leaves the ring empty.
        Feed(f.f, Constant(row.block, 32767));
        EXPECT_EQ(Level(f.f, 1), 0.0f);
        Feed(f.f, Constant(1, 32767));
        EXPECT_NEAR(Level(f.f, 1), SND_FILTER_RISE_MAX, 1e-7);
        EXPECT_EQ(Level(f.f, 1), 0.0f);  // the reader caught up
        Feed(f.f, Constant(row.block * 3, 32767));
        EXPECT_GT(Level(f.f, 10), 0.0f);
    }
}

TEST(SndFilter, LevelAcceleratesAndBrakesWithinItsLimits) {
    FilterRef           f(SndFilterCreate(SND_FILTER_LEVEL));
    const SndWaveFormat format = Mono(44100);
    const u32           blocks = 150;  // the level reaches its ceiling after about 94
    f->Init(&format, 200);
    Feed(f.f, Constant(44 * blocks + 1, -32768));  // full scale: the target is 0.9
    std::vector<f32> levels;
    for (u32 i = 0; i < blocks; ++i)
        levels.push_back(Level(f.f, 1));
    f32 rise = 0;
    for (u32 i = 0; i < blocks; ++i) {
        const f32 step = levels[i] - (i ? levels[i - 1] : 0.0f);
        EXPECT_LE(step - rise, SND_FILTER_RISE_MAX + 1e-6f) << i;
        if (levels[i] < SND_FILTER_LEVEL_MAX) {
            EXPECT_NEAR(step - rise, SND_FILTER_RISE_MAX, 1e-6f) << i;
        }
        rise = step;
    }
    EXPECT_FLOAT_EQ(levels.back(), SND_FILTER_LEVEL_MAX);
    EXPECT_LT(levels[80], SND_FILTER_LEVEL_MAX);

    // silence: the level falls, braking by at most 0.00004 a block
    Feed(f.f, Constant(44 * 40, 0));
    f32 previous = Level(f.f, 1), fall = 0;
    EXPECT_FLOAT_EQ(previous, SND_FILTER_LEVEL_MAX);  // the block that held the last loud sample
    for (u32 i = 0; i < 38; ++i) {
        const f32 level = Level(f.f, 1);
        const f32 step  = level - previous;
        EXPECT_GE(step - fall, SND_FILTER_FALL_MAX - 1e-6f) << i;
        EXPECT_LT(level, previous) << i;
        fall = step, previous = level;
    }
}

// Rings of 200 entries or fewer are read from their start; larger ones from entry 200.
TEST(SndFilter, ReadingStartsAfterTheFirst200BlocksOfLargeRings) {
    struct Row {
        u32 entries, samples;
        f32 firstLevel;
    } rows[] = {
        {100, 100, SND_FILTER_RISE_MAX},  // the first block's level
        {200, 200, SND_FILTER_RISE_MAX},
        {201, 300, SND_FILTER_LEVEL_MAX},  // block 201's: the ramp reached the ceiling long before
        {50000, 300, SND_FILTER_LEVEL_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entries);
        FilterRef           f(SndFilterCreate(SND_FILTER_LEVEL));
        const SndWaveFormat format = Mono(1000);  // blocks of one sample
        f->Init(&format, row.entries);
        EXPECT_EQ(Level(f.f, 1), 0.0f);  // nothing processed: the smoothed level
        Feed(f.f, Constant(row.samples, 32767));
        EXPECT_NEAR(Level(f.f, 1), row.firstLevel, 1e-6);
        f->Reset();
        EXPECT_NEAR(Level(f.f, 1), row.firstLevel, 1e-6);
    }
}

TEST(SndFilter, BudgetZeroAnswersTheSmoothedLevelAndChainsShareTheBudget) {
    FilterRef  head(SndFilterCreate(SND_FILTER_LEVEL));
    SndFilter* tail = SndFilterCreate(SND_FILTER_LEVEL);
    head->SetNext(tail);
    tail->Release();  // the chain holds it
    const SndWaveFormat format = Mono(1000);
    SndFilterChainInit(head.f, &format, 200);
    const std::vector<i16> loud = Constant(150, 32767);
    SndFilterChainProcess(head.f, loud.data(), (u32)(loud.size() * 2));
    f32 smoothedHead = 0, smoothedTail = 0;
    head->SetStepBudget(0);
    head->GetLevel(&smoothedHead);
    tail->GetLevel(&smoothedTail);
    EXPECT_FLOAT_EQ(smoothedHead, SND_FILTER_LEVEL_MAX);
    EXPECT_EQ(smoothedHead, smoothedTail);
    head->SetStepBudget(50);
    f32 a = 0, b = 0, c = 0;
    head->GetLevel(&a);
    tail->GetLevel(&b);
    head->GetLevel(&c);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(a, SND_FILTER_RISE_MAX, 1e-7);  // the level at the read index, not the newest
    EXPECT_NEAR(c, SND_FILTER_RISE_MAX * 51 * 52 / 2, 1e-5);  // 50 blocks on
}

// A streaming entry's sounds share its filter, and each sound's stream task initialises it on the
// decode thread when it opens its buffer, while the game thread reads the level of the sounds that
// already play: a new Init over a ring of the same size keeps the ring the reader holds.
TEST(SndFilterConcurrency, InitAgainWhileTheGameThreadReads) {
    FilterRef           f(SndFilterCreate(SND_FILTER_LEVEL));
    const SndWaveFormat format = Mono(1000);
    const std::vector<i16> loud = Constant(300, 32767);
    f->Init(&format, 4096);
    Feed(f.f, loud);
    std::atomic<bool> stop{false};
    std::thread       reader([&] {
        f32 level = 0;
        while (!stop.load()) {
            f->SetStepBudget(1);
            f->GetLevel(&level);
        }
    });
    for (u32 i = 0; i < 2000; ++i) {
        f->Init(&format, 4096);
        Feed(f.f, loud);
    }
    stop.store(true);
    reader.join();
    f->Init(&format, 4096);
    EXPECT_EQ(Level(f.f, 1), 0.0f) << "the kept ring starts over";
}

// A new streaming entry's first stream task makes the shared filter's ring on the decode thread
// while the game thread starts the entry's plays reading from the start and reads their level.
TEST(SndFilterConcurrency, TheFirstInitWhileTheGameThreadStartsReadingOver) {
    const SndWaveFormat    format = Mono(1000);  // blocks of one sample
    const std::vector<i16> loud   = Constant(300, 32767);
    for (u32 round = 0; round < 50; ++round) {
        FilterRef         f(SndFilterCreate(SND_FILTER_LEVEL));
        std::atomic<bool> done{false};
        std::thread       decode([&] {
            f->Init(&format, 4096);
            Feed(f.f, loud);
            done.store(true);
        });
        f32 level = 0;
        while (!done.load()) {
            f->Reset();
            f->SetStepBudget(1);
            f->GetLevel(&level);
        }
        decode.join();
        f->Reset();
        EXPECT_NEAR(Level(f.f, 1), SND_FILTER_LEVEL_MAX, 1e-6) << "read from block 200 of the ring";
    }
}

TEST(SndFilterDeathTest, OnlyTheLevelTypeExists) {
    EXPECT_DEATH(SndFilterCreate(1), "0");
}

}  // namespace
