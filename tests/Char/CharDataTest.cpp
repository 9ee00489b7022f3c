/*
 * Checks CharData results against literal tables and, for skill experience, against a Python
 * script, then checks CharPool, a value that drifts at a rate per second. The pool tests build a
 * pool from a known value, maximum, rate and start time and pass explicit millisecond times, so no
 * clock is involved. A pool holds its value as of its stored time, and Get works out the value at
 * a later time from the elapsed difference.
 */
#include "Char/CharData.h"
#include "Char/CharPool.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

TEST(CharData, AppearanceSlotsPackAndGet) {
    EXPECT_EQ(CharDataAppearancePack(3, 0x1F), 15u << 20);  // cut to the slot's 4 bits
    EXPECT_EQ(CharDataAppearanceGet(6, 0xFFFFFFFF), 1u);
    // Every slot round-trips its largest value and touches only its own bits.
    const u32 bits[CHAR_APPEARANCES] = {5, 5, 6, 4, 2, 4, 1, 5};
    // Collects the bits of the slots packed so far. The widths add up to 32, so slots that never
    // overlap must end by filling the whole word.
    u32 all = 0;
    for (u32 slot = 0; slot < CHAR_APPEARANCES; ++slot) {
        const u32 max = (1u << bits[slot]) - 1;
        const u32 packed = CharDataAppearancePack(slot, 0xFFFFFFFF);
        EXPECT_EQ(all & packed, 0u) << slot;
        all |= packed;
        EXPECT_EQ(CharDataAppearanceGet(slot, packed), max) << slot;
        for (u32 other = 0; other < CHAR_APPEARANCES; ++other) {
            if (other != slot) {
                EXPECT_EQ(CharDataAppearanceGet(other, packed), 0u) << slot << " " << other;
            }
        }
    }
    EXPECT_EQ(all, 0xFFFFFFFFu);
    // Bit 31 alone reads as 2, binary 10, so this slot is two bits wide and starts at bit 30.
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_RACE, 0x80000000u), 2u);
}

TEST(CharData, AttributePointsByLevel) {
    // Cost is the price of leaving a level upward, refund what returning from it gives back: going
    // from 11 to 12 costs 20, and level 12 refunds 20. Level 12 has no next step, hence -1.
    struct Row {
        u32 level;
        i32 cost, refund;
    } rows[] = {{0, 1, 0}, {1, 2, 1}, {7, 9, 7}, {11, 20, 16}, {12, -1, 20}};
    for (const Row& r : rows) {
        EXPECT_EQ(CharDataAttribPointsCost(r.level), r.cost) << r.level;
        EXPECT_EQ(CharDataAttribPointsRefund(r.level), r.refund) << r.level;
    }
}

TEST(CharData, PriceTablesClampTheCount) {
    EXPECT_EQ(CharDataGetPrice(0, 0), 50u);
    EXPECT_EQ(CharDataGetPrice(0, 1), 25u);
    EXPECT_EQ(CharDataGetPrice(14, 0), 475u);
    EXPECT_EQ(CharDataGetPrice(20, 1), 500u);
    EXPECT_EQ(CharDataGetPrice(25, 0), 1000u);
    EXPECT_EQ(CharDataGetPrice(0xFFFFFFFF, 1), 500u);
}

TEST(CharData, SkillStepsOfExperience) {
    // The range is the pair of thresholds around the experience, with the lower one inclusive:
    // 1999 is still in 0 to 2000, while 2000 starts the next step.
    struct Row {
        u32 experience, current, next;
    } rows[] = {
        {0, 0, 2000},           {1999, 0, 2000},      {2000, 2000, 4600},          {4599, 2000, 4600},
        {182599, 168000, 182600}, {182600, 182600, 197600}, {197600, 197600, 212600},
        // the last steps: the next threshold no longer fits 32 bits
        {0xFFFFFFFF, 4294952600u, 0xFFFFFFFF},
    };
    for (const Row& r : rows) {
        // Neither start value appears in the table, so an output left unwritten fails, even where
        // 0 is expected.
        u32 current = 1, next = 1;
        CharDataExperienceGetSkillRange(r.experience, &current, &next);
        EXPECT_EQ(current, r.current) << r.experience;
        EXPECT_EQ(next, r.next) << r.experience;
    }
}

// The thresholds R(n) alone, searched by an independent script, for random experiences.
TEST(CharData, SkillStepsAgreeWithOracle) {
    std::mt19937 rng(70);
    std::vector<u32> values;
    for (int i = 0; i < 10000; ++i) {
        // A quarter of the values stay below 200000, around the change of formula at 182600, a
        // quarter below 4000000, and the rest span all 32 bits.
        const u32 kind = rng() % 4;
        values.push_back(kind == 0 ? rng() % 200000 : kind == 1 ? rng() % 4000000 : (u32)rng());
    }
    std::ostringstream script;
    script << "def R(n):\n"
              "    return (300*n + 1700)*n if n < 22 else 15000*n - 147400\n"
              "vals = [";
    for (u32 v : values)
        script << v << ",";
    // The search keeps R(lo) <= e < R(hi). For e = 3000 it ends at lo = 1 and prints 2000 4600.
    // The bound 1 << 20 lies above 286340, the last step that fits 32 bits.
    script << "]\n"
              "for e in vals:\n"
              "    lo, hi = 0, 1 << 20\n"
              "    while lo + 1 < hi:\n"
              "        mid = (lo + hi) // 2\n"
              "        if R(mid) <= e: lo = mid\n"
              "        else: hi = mid\n"
              "    print(R(lo), min(R(lo + 1), 0xFFFFFFFF))\n";
    std::vector<std::string> lines = PythonOracleRun(script.str());
    // Must stop the test here, since the loop below indexes lines by the position in values.
    ASSERT_EQ(lines.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        u32 current, next;
        CharDataExperienceGetSkillRange(values[i], &current, &next);
        ASSERT_EQ(std::to_string(current) + " " + std::to_string(next), lines[i]) << values[i];
    }
}

static CharPool Pool(float value, float max, float rate, u32 time) {
    CharPool pool;
    pool.Init();
    pool.value = value;
    pool.max = max;
    pool.rate = rate;
    pool.time = time;
    return pool;
}

TEST(CharPool, ValueOverTime) {
    CharPool fresh;
    fresh.Init();
    EXPECT_EQ(fresh.Get(123456), 1.0f);
    // The pool starts at time 1000, so t = 3000 means two seconds: 0.5 + 0.1 * 2 = 0.7. The last
    // row has no elapsed time and returns the stored value.
    struct Row {
        float value, rate;
        u32   t;
        float expect;
    } rows[] = {
        {0.5f, 0.25f, 3000, 1.0f},  // cut to the maximum
        {0.5f, 0.1f, 3000, 0.7f},
        {0.5f, -1.0f, 3000, 0.0f},   // drains to 0 and stops
        {-0.2f, -1.0f, 3000, -0.2f},  // a negative value falls no further
        {0.5f, 0.25f, 1000, 0.5f},
    };
    for (const Row& r : rows) {
        CharPool p = Pool(r.value, 1.0f, r.rate, 1000);
        EXPECT_NEAR(p.Get(r.t), r.expect, 1e-6f) << r.value << " " << r.rate;
    }
    // The elapsed time is an unsigned difference across the clock's wrap.
    CharPool wrap = Pool(0.0f, 10.0f, 1.0f, 0xFFFFFC18u);  // 1000 ms before the wrap
    EXPECT_NEAR(wrap.Get(1000), 2.0f, 1e-5f);
}

TEST(CharPool, SetMaxAdjustsTheValue) {
    // With adjust, the value moves by the change of the maximum: 90 of 100 becomes 190 of 200, and
    // 10 of 100 becomes -40 of 50, with no floor at 0. Setting the same maximum reports no change.
    struct Row {
        float value;
        u32   range;
        bool  adjust;
        float expect;
        bool  changed;
    } rows[] = {
        {90, 200, true, 190, true}, {90, 50, true, 40, true}, {10, 50, true, -40, true},
        {90, 200, false, 90, true}, {90, 100, true, 90, false}, {100, 120, true, 120, true},
    };
    for (const Row& r : rows) {
        CharPool p = Pool(r.value, 100, 0, 0);
        EXPECT_EQ(p.SetMax(10, r.range, r.adjust), r.changed) << r.range;
        EXPECT_EQ(p.value, r.expect) << r.range;
        EXPECT_EQ(p.max, (float)r.range);
    }
}

TEST(CharPool, ApplySetRateAndValue) {
    CharPool p = Pool(50, 100, 10, 0);
    EXPECT_TRUE(p.SetRate(2000, -5));  // advances first: 70 at 2 s
    EXPECT_EQ(p.value, 70.0f);
    EXPECT_EQ(p.time, 2000u);
    // An unchanged rate returns false and leaves the stored time at 2000, so the next read still
    // counts from there.
    EXPECT_FALSE(p.SetRate(3000, -5));
    EXPECT_EQ(p.time, 2000u);
    // Get gives 70 - 5 = 65 after one more second, and 65 + 100 is cut to the maximum of 100.
    EXPECT_EQ(p.Apply(3000, p.Get(3000), 100, true), 100.0f);
    EXPECT_EQ(p.Apply(3000, 20, -50, true), 0.0f);      // positive base: not below 0
    EXPECT_EQ(p.Apply(3000, -10, -50, true), -10.0f);   // negative base: not below the base
    EXPECT_EQ(p.Apply(3000, 20, -50, false), -30.0f);
    p.SetValue(4000, 500);
    EXPECT_EQ(p.value, 100.0f);
    p.SetFraction(5000, 0.25f);
    EXPECT_EQ(p.value, 25.0f);
    EXPECT_EQ(p.time, 5000u);
}
