/*
 * Tests that CharTimerScheduleEarliest sets an agent timer to the earliest of the times a bit mask
 * selects. The fixture makes a property context current before each test and gives the timer a
 * callback that logs the agent clock. One test reads back the scheduled time, the other advances
 * the clock and checks when the callback ran.
 */
#include "Char/CharTimer.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u32> s_runs;

void Record(AgentTimer*) {
    s_runs.push_back(AgentGetTime());
}

class CharTimerTest : public testing::Test {
protected:
    void SetUp() override {
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        s_runs.clear();
        m_timer.proc = Record;
    }
    // A failed ASSERT can leave the timer set, so it is cleared while the context still exists.
    void TearDown() override {
        AgentTimerClear(&m_timer);
        PropContextDestroy(m_prop);
    }
    PropContext* m_prop = nullptr;
    AgentTimer   m_timer;
};

}  // namespace

TEST_F(CharTimerTest, EarliestSelectedTimeInWrapOrder) {
    const u32 now = AgentGetTime();
    struct Row {
        u32 mask;
        u32 times[3];
        u32 expect;
    } rows[] = {
        {0x7, {now + 300, now + 100, now + 200}, now + 100},
        {0x5, {now + 300, now + 100, now + 200}, now + 200},  // element 1 not selected
        {0x4, {now + 300, now + 100, now + 200}, now + 200},
        {0x3, {0x10, 0xFFFFFFF0u, 0}, 0xFFFFFFF0u},  // just before the wrap: earlier
    };
    for (const Row& r : rows) {
        // The timer is reused, and each call replaces its time: the second row moves it later,
        // from now + 100 to now + 200.
        CharTimerScheduleEarliest(&m_timer, r.mask, 3, r.times);
        ASSERT_TRUE(AgentTimerIsSet(&m_timer));
        EXPECT_EQ(AgentTimerGetTime(&m_timer), r.expect) << r.mask;
    }
    // Bit positions rotate: bit 1 selects element 33.
    u32 many[40];
    for (u32 i = 0; i < 40; ++i)
        many[i] = now + 1000 + i;
    // 33 mod 32 is 1. Element 1 holds now + 1001, so only a mask that repeats every 32 elements
    // gives now + 5.
    many[33] = now + 5;
    CharTimerScheduleEarliest(&m_timer, 0x2, 40, many);
    EXPECT_EQ(AgentTimerGetTime(&m_timer), now + 5);
    CharTimerScheduleEarliest(&m_timer, 0, 3, many);
    EXPECT_FALSE(AgentTimerIsSet(&m_timer));
}

TEST_F(CharTimerTest, RunsOnTheAgentClock) {
    const u32 now = AgentGetTime();
    u32 times[2] = {now + 250, now + 100};
    CharTimerScheduleEarliest(&m_timer, 3, 2, times);
    AgentAdvance(99);
    EXPECT_TRUE(s_runs.empty());
    // The clock passes the due time and ends at now + 149, yet the callback must see exactly now +
    // 100.
    AgentAdvance(50);
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0], now + 100);
    EXPECT_FALSE(AgentTimerIsSet(&m_timer));
    EXPECT_EQ(AgentGetTime(), now + 149);
}
