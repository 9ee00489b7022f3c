/*
 * Tests how an agent's value records react to updates addressed by kind number. Range updates set
 * a pool's maximum, and float updates give fractions of that maximum, for the current value or for
 * a rate per second. The tests apply updates through the CharCliValue calls, then read the pools
 * back at the agent clock, so later expectations build on the state earlier lines left.
 */
#include "ChCliTestKit.h"

#include <cmath>
#include <limits>

using namespace chtest;

namespace {

class ChCliValue : public ChCliTestBase {
protected:
    const CharPool& Pool(u32 agent, u32 i) { return CharCliValueGet(agent)->pool[i]; }
    // Evaluates the pool at the current agent time, so a pool with a rate reads differently after
    // Advance.
    float Now(u32 agent, u32 i) { return Pool(agent, i).Get(AgentGetTime()); }
};

}  // namespace

TEST_F(ChCliValue, FreshRecordsAndRangeUpdates) {
    CharCliValueApplyRange(5, 41, 100);
    for (u32 agent : {1u, 5u}) {
        for (u32 i = 0; i < CHAR_CLI_POOLS; ++i) {
            EXPECT_EQ(Pool(agent, i).max, agent == 5 && i < 2 ? 100.0f : 1.0f) << agent << " " << i;
        }
    }
    EXPECT_EQ(Now(5, 0), 100.0f);  // adjusted with the maximum
    EXPECT_EQ(Now(1, 2), 1.0f);
    CharCliValueApplyFloat(5, 33, 0.5f);
    EXPECT_EQ(Now(5, 0), 50.0f);
    CharCliValueApplyFloat(5, 43, 0.1f);  // 10 a second
    Advance(2000);
    EXPECT_NEAR(Now(5, 0), 70.0f, 1e-3f);
    CharCliValueApplyRange(5, 42, 200);
    CharCliValueApplyFloat(5, 34, 0.25f);
    EXPECT_EQ(Now(5, 2), 50.0f);
    // Adds to the current value instead of replacing it: 50 + 0.1 * 200 = 70.
    CharCliValueApplyFloat(5, 16, 0.1f);
    EXPECT_EQ(Now(5, 2), 70.0f);
    // Zero is accepted for this kind and fills pool 2 to its maximum, unlike kinds 41 and 42,
    // which reject it.
    CharCliValueApplyRange(5, 32, 0);
    EXPECT_EQ(Now(5, 2), 200.0f);
    EXPECT_EQ(Pool(5, 2).rate, 0.0f);
    CharCliValueSetPoolRate(5, 0.5f, -0.25f);
    EXPECT_EQ(Now(5, 1), 50.0f);
    EXPECT_EQ(Pool(5, 1).rate, -25.0f);
}

TEST_F(ChCliValue, FrozenStatusEmptiesAndKeepsValuesOnRangeChanges) {
    CharCliValueApplyRange(2, 41, 100);
    CharCliValueSetStatus(2, CHAR_STATUS_FROZEN);
    EXPECT_EQ(Now(2, 0), 0.0f);
    EXPECT_EQ(Now(2, 1), 0.0f);
    CharCliValueApplyRange(2, 41, 300);  // no adjustment while frozen
    EXPECT_EQ(Pool(2, 0).max, 300.0f);
    EXPECT_EQ(Now(2, 0), 0.0f);
    CharCliValueSetStatus(2, 0);
    CharCliValueApplyRange(2, 41, 400);
    // The maximum's growth is added to the value: 0 + (400 - 300) = 100. Scaling by ratio would
    // have left 0.
    EXPECT_EQ(Now(2, 0), 100.0f);
}

TEST_F(ChCliValue, KindFiftyTwoStartsFromTheLowerPool) {
    CharCliValueApplyRange(3, 41, 100);
    CharCliValueSetPoolRate(3, 0.3f, 0);  // pool 1 at 30, pool 0 at 100
    CharCliValueApplyFloat(3, 52, 0.1f);
    // Lower pool plus a tenth of the maximum, 30 + 10, stored in pool 0.
    EXPECT_NEAR(Now(3, 0), 40.0f, 1e-4f);
    CharCliValueApplyFloat(3, 62, -0.9f);  // not below 0 from a positive base
    EXPECT_EQ(Now(3, 0), 0.0f);
}

TEST_F(ChCliValue, HostileValuesAreDropped) {
    CharCliValueApplyRange(4, 41, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row {
        u32   agent, kind;
        float x;
        u32   range;
        bool  isRange;
    } rows[] = {
        {4, 33, 1.5f, 0, false}, {4, 34, -0.1f, 0, false}, {4, 33, nan, 0, false}, {4, 43, inf, 0, false},
        {4, 52, nan, 0, false},  {4, 41, 0, 0, true},      {4, 42, 0, 0, true},     {0x0FFFFFFF, 41, 0, 5, true},
        {0x0FFFFFFF, 33, 0.5f, 0, false},
    };
    for (const Row& r : rows) {
        m_rec.errors.clear();
        // Taken before the update to show that a rejected one adds no record, even for the unknown
        // agent.
        const u32 count = Context()->values.Count();
        if (r.isRange)
            CharCliValueApplyRange(r.agent, r.kind, r.range);
        else
            CharCliValueApplyFloat(r.agent, r.kind, r.x);
        EXPECT_EQ(m_rec.errors.size(), 1u) << r.kind << " " << r.x;
        EXPECT_EQ(Errors("value kind " + std::to_string(r.kind)), 1u) << r.kind;
        EXPECT_EQ(Context()->values.Count(), count);
        EXPECT_EQ(Pool(4, 0).max, 100.0f);
        EXPECT_EQ(Now(4, 0), 100.0f);
    }
    m_rec.errors.clear();
    CharCliValueApplyFloat(4, 99, nan);  // a kind without a pool is ignored, not checked
    EXPECT_TRUE(m_rec.errors.empty());
}
