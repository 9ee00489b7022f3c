// Client objects' timers on the agent clock: they run at their own time, between the agents due
// before and after them, in one frame as across frames.
#include "AgentTestUtil.h"

#include "Engine/Agent/AgentTimer.h"

namespace {

struct Event {
    std::string what;
    u32         time;
};
std::vector<Event> s_events;
// What the arrival notification does to the client timers, when set.
void (*s_onArrived)() = nullptr;

u32 RecordNote(const AgentNotification* n) {
    if (n->code == AGENT_NOTIFY_ARRIVED) {
        s_events.push_back({"arrived", AgentGetTime()});
        if (s_onArrived)
            s_onArrived();
    }
    return 0;
}

void RecordTimer(AgentTimer* timer) {
    s_events.push_back({"timer " + std::to_string((u32)(uintptr_t)timer->owner), AgentGetTime()});
}

void Factory(AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    *notify = RecordNote;
    *classData = 1;
}

class AgClientTimerTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        SetObstacles({});
        s_events.clear();
        s_onArrived = nullptr;
        AgentRegisterDef(AGENT_DEF_ITEM, Factory);
        for (u32 i = 0; i < 3; ++i) {
            m_timers[i].proc = RecordTimer;
            m_timers[i].owner = (void*)(uintptr_t)(i + 1);
        }
    }
    void TearDown() override {
        s_onArrived = nullptr;
        for (AgentTimer& t : m_timers)
            AgentTimerClear(&t);
        AgentTest::TearDown();
    }
    AgentTimer m_timers[3];
};

AgentTimer* s_timers = nullptr;
u32         s_start = 0;

}  // namespace

TEST_F(AgClientTimerTest, RunInTimeOrderBetweenTheAgents) {
    AgentDesc d{1000, 1000};
    d.kind = AGENT_DEF_ITEM;
    d.maxSpeed = 200;
    Add(1, d);
    Advance(0);
    s_events.clear();
    const u32 start = AgentGetTime();
    AgentPoint target = AgentPointMake(1100, 1000);
    AgentMoveTo(1, &target, 0.5f, 1, 0);  // arrives 1,000 ms on
    AgentTimerSet(&m_timers[0], start + 1500);
    AgentTimerSet(&m_timers[1], start + 400);
    AgentTimerSet(&m_timers[2], start + 400);  // set later, same time: runs after timer 2
    EXPECT_TRUE(AgentTimerIsSet(&m_timers[0]));
    Advance(2000);  // two frames of a second
    ASSERT_EQ(s_events.size(), 4u);
    EXPECT_EQ(s_events[0].what, "timer 2");
    EXPECT_EQ(s_events[0].time, start + 400);
    EXPECT_EQ(s_events[1].what, "timer 3");
    EXPECT_EQ(s_events[2].what, "arrived");
    EXPECT_EQ(s_events[2].time, start + 1000);
    EXPECT_EQ(s_events[3].what, "timer 1");
    EXPECT_EQ(s_events[3].time, start + 1500);
    EXPECT_EQ(AgentGetTime(), start + 2000);
    EXPECT_FALSE(AgentTimerIsSet(&m_timers[0]));
}

TEST_F(AgClientTimerTest, ResetClearAndPastTimes) {
    const u32 start = AgentGetTime();
    AgentTimerSet(&m_timers[0], start + 100);
    AgentTimerSet(&m_timers[0], start + 300);  // moved, not doubled
    AgentTimerSet(&m_timers[1], start + 200);
    AgentTimerClear(&m_timers[1]);
    AgentTimerClear(&m_timers[1]);  // in no queue: nothing
    Advance(250);
    EXPECT_TRUE(s_events.empty());
    AgentTimerSet(&m_timers[2], start - 50);  // already past: due at once
    Advance(0);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].what, "timer 3");
    Advance(100);
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[1].what, "timer 1");
    EXPECT_EQ(s_events[1].time, start + 300);
}

// The agents due before a timer run first; a timer their notification moves later runs at its
// new time, not at the old one where it was the first due.
TEST_F(AgClientTimerTest, TimerMovedLaterByANotificationBeforeItsTime) {
    s_timers = m_timers;
    AgentDesc d{1000, 1000};
    d.kind = AGENT_DEF_ITEM;
    d.maxSpeed = 200;
    Add(1, d);
    Advance(0);
    s_events.clear();
    s_start = AgentGetTime();
    AgentPoint target = AgentPointMake(1050, 1000);
    AgentMoveTo(1, &target, 0.5f, 1, 0);  // arrives 500 ms on, in the frame of the timer
    AgentTimerSet(&m_timers[0], s_start + 800);
    s_onArrived = [] { AgentTimerSet(&s_timers[0], s_start + 3000); };
    Advance(2000);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].what, "arrived");
    EXPECT_TRUE(AgentTimerIsSet(&m_timers[0]));
    Advance(1000);
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[1].what, "timer 1");
    EXPECT_EQ(s_events[1].time, s_start + 3000);
}
