/*
 * Drives an item timer by advancing the agent clock by hand and compares the log of its callbacks.
 * RecordingTimer writes fired, cancelled and deleted entries to s_calls, with times relative to
 * s_start so that the clock's absolute value does not matter. One timer holds several pending
 * calls and is scheduled for the earliest of them, which Due reads back. SetUp empties the log and
 * takes the start time before creating the timer.
 */
#include "Item/ItemTimer.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Agent/Agent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Kept outside the timer because the destructor's own entry has to be readable after the object is
// gone.
std::vector<std::string> s_calls;

class RecordingTimer : public CItemTimer {
public:
    ~RecordingTimer() override { s_calls.push_back("deleted"); }
    void Fired(u32 id, u32 value) override {
        s_calls.push_back("fired " + std::to_string(id) + " " + std::to_string(value) + " at " +
                          std::to_string(AgentGetTime() - s_start));
    }
    void Cancelled(u32 id, u32 value) override {
        s_calls.push_back("cancelled " + std::to_string(id) + " " + std::to_string(value));
    }
    static inline u32 s_start = 0;
};

class ItemTimerTest : public testing::Test {
protected:
    void SetUp() override {
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        s_calls.clear();
        AgentAdvance(1000);  // away from the clock's start
        RecordingTimer::s_start = AgentGetTime();
        m_timer = new RecordingTimer;
    }
    void TearDown() override {
        if (m_timer)
            ItemTimerDestroy(m_timer);
        PropContextDestroy(m_prop);
    }
    u32 Due() const { return m_timer->ScheduledTime() - RecordingTimer::s_start; }

    PropContext*    m_prop = nullptr;
    RecordingTimer* m_timer = nullptr;
};

}  // namespace

TEST_F(ItemTimerTest, EqualDueTimesFireNewestFirst) {
    ItemTimerAdd(m_timer, 1, 100, 11);
    ItemTimerAdd(m_timer, 2, 100, 22);
    ItemTimerAdd(m_timer, 3, 50, 33);
    EXPECT_EQ(Due(), 50u);
    AgentAdvance(200);
    // One advance of 200 covers the three calls, yet the callbacks see the clock at their own due
    // times, 50 and 100. Calls 1 and 2 share 100, and the later added 2 goes first.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"fired 3 33 at 50", "fired 2 22 at 100", "fired 1 11 at 100"}));
    EXPECT_FALSE(m_timer->IsScheduled());
}

// A clock set, back or forward, leaves every pending call as far ahead as it was.
TEST_F(ItemTimerTest, CallsStayAsFarAheadAfterAClockSet) {
    for (const i32 step : {-5000, 5000}) {
        s_calls.clear();
        ItemTimerAdd(m_timer, 1, 100, 11);
        ItemTimerAdd(m_timer, 2, 300, 22);
        AgClockTimeSet(AgentGetTime() + (u32)step);
        // The start moves with the clock so that logged times stay relative. For -5000 the u32
        // addition wraps, which amounts to subtracting 5000.
        RecordingTimer::s_start += (u32)step;
        AgentAdvance(200);
        EXPECT_EQ(s_calls, (std::vector<std::string>{"fired 1 11 at 100"})) << step;
        AgentAdvance(200);
        EXPECT_EQ(s_calls, (std::vector<std::string>{"fired 1 11 at 100", "fired 2 22 at 300"})) << step;
        RecordingTimer::s_start = AgentGetTime();
    }
}

TEST_F(ItemTimerTest, RemoveReschedulesOrUnschedules) {
    ItemTimerAdd(m_timer, 1, 100, 11);
    ItemTimerAdd(m_timer, 2, 300, 22);
    ItemTimerRemove(m_timer, 7);  // none: nothing happens
    EXPECT_TRUE(s_calls.empty());
    ItemTimerRemove(m_timer, 1);
    // Removing the earliest call moves the schedule on to the next one, at 300.
    EXPECT_EQ(Due(), 300u);
    ItemTimerRemove(m_timer, 2);
    EXPECT_FALSE(m_timer->IsScheduled());
    EXPECT_EQ(s_calls, (std::vector<std::string>{"cancelled 1 11", "cancelled 2 22"}));
    AgentAdvance(1000);
    EXPECT_EQ(s_calls.size(), 2u);
}

TEST_F(ItemTimerTest, DelayZeroFiresAtOnce) {
    ItemTimerAdd(m_timer, 5, 200, 55);
    ItemTimerAdd(m_timer, 4, 0, 44);
    // The callback ran inside ItemTimerAdd, without the clock being advanced.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"fired 4 44 at 0"}));
    EXPECT_EQ(Due(), 200u);
    // A later node leaves the schedule at the first one.
    ItemTimerAdd(m_timer, 6, 500, 66);
    EXPECT_EQ(Due(), 200u);
}

TEST_F(ItemTimerTest, DestroyCancelsInDueOrder) {
    ItemTimerAdd(m_timer, 1, 300, 11);
    ItemTimerAdd(m_timer, 2, 100, 22);
    ItemTimerAdd(m_timer, 3, 200, 33);
    ItemTimerDestroy(m_timer);
    // ItemTimerDestroy has deleted the object, so the pointer is cleared to keep TearDown from
    // destroying it again.
    m_timer = nullptr;
    EXPECT_EQ(s_calls, (std::vector<std::string>{"cancelled 2 22", "cancelled 3 33", "cancelled 1 11", "deleted"}));
    AgentAdvance(1000);  // the entry left the queue with the timer
    EXPECT_EQ(s_calls.size(), 4u);
}
