#include "AgentTestUtil.h"

namespace {

std::vector<u32>& Runs() {
    static std::vector<u32> runs;
    return runs;
}

// A timer element that records its runs and leaves the queue.
struct ProbeAgent : CAgent {
    ProbeAgent(AgTimer* timer, AgentId id) : m_queue(timer) {
        m_id = id;
        m_flags = INTERNAL_FLAG_DESTROYING;  // never in a world: its destructor only checks
    }
    void OnTimer() override {
        Runs().push_back(m_id);
        Runs().push_back(m_queue->GetTime());
        m_queue->Remove(this);
    }
    AgTimer* m_queue;
};

class AgTimerTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        Runs().clear();
    }
    AgTimer m_timer;
};

TEST_F(AgTimerTest, DueAgentsRunInTimeThenIdOrder) {
    ProbeAgent a(&m_timer, 9), b(&m_timer, 4), c(&m_timer, 6);
    m_timer.Schedule(&a, 50);
    m_timer.Schedule(&b, 50);
    m_timer.Schedule(&c, 20);
    EXPECT_EQ(m_timer.Advance(10), 10);  // ms to the next queued agent
    EXPECT_EQ(m_timer.Advance(100), -1);
    EXPECT_EQ(Runs(), (std::vector<u32>{6, 20, 4, 50, 9, 50}));
    EXPECT_EQ(m_timer.GetTime(), 110u);
}

TEST_F(AgTimerTest, AdvanceZeroRunsWhatIsDueWithoutMovingTheClock) {
    m_timer.SetTime(3000);
    ProbeAgent a(&m_timer, 1), b(&m_timer, 2);
    m_timer.Schedule(&a, 3000);
    m_timer.Schedule(&b, 3100);
    EXPECT_EQ(m_timer.Advance(0), 100);
    EXPECT_EQ(Runs(), (std::vector<u32>{1, 3000}));
    EXPECT_EQ(m_timer.GetTime(), 3000u);

    m_timer.SetTime(5000);  // the queued agent moves with the clock
    EXPECT_EQ(b.TimerTarget(), 5100u);
    EXPECT_EQ(m_timer.Advance(0), 100);
    m_timer.Remove(&b);
}

TEST_F(AgTimerTest, TargetsCompareBySignedDifference) {
    m_timer.SetTime(0xFFFFFF00);
    ProbeAgent a(&m_timer, 1);
    m_timer.Schedule(&a, 0x20);  // after the wrap: 0x120 ms ahead
    EXPECT_EQ(m_timer.Advance(0x100), 0x20);
    EXPECT_EQ(m_timer.Advance(0x20), -1);
    EXPECT_EQ(Runs(), (std::vector<u32>{1, 0x20}));
}

TEST_F(AgTimerTest, TargetHalfACycleAheadIsRefused) {
    EXPECT_DEATH(
        {
            m_timer.SetTime(1000);
            ProbeAgent a(&m_timer, 1);
            m_timer.Schedule(&a, 1000 + 0x80000000u);
        },
        "timer->GetTargetMs\\(\\) - m_time\\) >= 0");
}

// An agent that keeps rescheduling itself at the current instant.
struct LoopAgent : CAgent {
    LoopAgent(AgTimer* timer, AgentId id) : m_queue(timer) {
        m_id = id;
        m_flags = INTERNAL_FLAG_DESTROYING;
    }
    void OnTimer() override {
        ++m_runs;
        m_queue->Schedule(this, m_queue->GetTime());
    }
    AgTimer* m_queue;
    u32      m_runs = 0;
};

// After 3,072 runs at one instant a new schedule at that instant goes to the next millisecond;
// at 4,096 the rest of the instant moves on with one Error line instead of ending the process.
TEST_F(AgTimerTest, BurstAtOneInstantMovesOn) {
    LoopAgent loop(&m_timer, 1);
    m_timer.Schedule(&loop, 0);  // a time of 0 is stored as 1
    EXPECT_EQ(loop.TimerTarget(), 1u);
    EXPECT_EQ(m_timer.Advance(1), 1);
    EXPECT_EQ(loop.m_runs, 1u + 3072);  // the 3,072nd run at the same instant went on to the next millisecond
    EXPECT_EQ(loop.TimerTarget(), 2u);
    EXPECT_TRUE(AgTestErrors().empty());
    m_timer.Remove(&loop);

    std::vector<ProbeAgent*> probes;
    for (u32 id = 1; id <= 5000; ++id) {
        probes.push_back(new ProbeAgent(&m_timer, id));
        m_timer.Schedule(probes.back(), 10);
    }
    EXPECT_EQ(m_timer.Advance(9), 1);
    EXPECT_EQ(Runs().size(), 2u * 4096);
    EXPECT_EQ(AgTestErrors().size(), 1u);
    m_timer.Advance(1);
    EXPECT_EQ(Runs().size(), 2u * 5000);
    EXPECT_EQ(Runs().back(), 11u);
    for (ProbeAgent* probe : probes)
        delete probe;
}

// 5,000 real agents created at one instant whose first events share it.
TEST_F(AgentTest, FiveThousandAgentsDueAtOneInstant) {
    Timer(WORLD_SYNC).SetTime(63);
    for (AgentId id = 1; id <= 5000; ++id) {
        AgentCreateParams p{};
        p.world = WORLD_SYNC;
        p.id = id;
        p.kind = AGENT_DEF_CHAR;
        p.flags = AGENT_FLAG_COLLIDE;
        p.position = AgentPointMake(100.0f + (id % 70) * 250, 100.0f + (id / 70) * 250);
        p.maxSpeed = 100;
        p.moveSpeed = 1;
        p.boundingRadius = 20;
        p.pointTime = 63;
        p.targetPoint = p.segmentPoint = AgentPointNone();
        ASSERT_NE(AgAgentCreate(p), nullptr);
        ASSERT_EQ(AgFind(WORLD_SYNC, id)->TimerTarget(), 63u);
    }
    Timer(WORLD_SYNC).Advance(0);
    Timer(WORLD_SYNC).Advance(1000);
    EXPECT_EQ(Timer(WORLD_SYNC).Count(), 0u);  // standing agents have nothing left to do
    EXPECT_EQ(AgTestErrors().size(), 1u);
}

TEST_F(AgentTest, NotificationsGoOutInOrderAndDestroyDeletesBothCopiesAfterwards) {
    Add(3, {1000, 1000});
    Add(5, {3000, 1000});
    static std::vector<std::pair<u32, bool>> seen;  // code, both copies still there
    seen.clear();
    Context()->notifyQueue.Register(3, [](const AgentNotification* n) -> u32 {
        seen.push_back({n->code, AgFind(WORLD_SYNC, n->agent) && AgFind(WORLD_ASYNC, n->agent)});
        return 0;
    }, 77);
    Context()->notifyQueue.Deliver();
    AgAgentDestroy(Sync(3));
    AgAgentDestroy(Async(3));
    Async(3)->SetTeamToken(4);  // queued for an agent being destroyed: dropped
    EXPECT_FALSE(AgentIsValid(3));
    EXPECT_NE(Async(3), nullptr);  // the id stays taken until the delivery
    Advance(0);
    EXPECT_EQ(seen, (std::vector<std::pair<u32, bool>>{{AGENT_NOTIFY_DESTROYED, true}}));
    EXPECT_EQ(Sync(3), nullptr);
    EXPECT_EQ(Async(3), nullptr);
    // The kind's function saw the creations with the class data of the factory.
    auto created = Notes(AGENT_NOTIFY_CREATED);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1].agent, 5u);
    EXPECT_EQ(created[1].agentKind, AGENT_DEF_CHAR);
    EXPECT_EQ(created[1].classData, 1005u);
}

// Records queued by a function in the first pass go out in the second; those queued in the
// second wait for the next delivery and go out first there.
TEST_F(AgentTest, NotificationPasses) {
    Add(1, {1000, 1000});
    Context()->notifyQueue.Deliver();
    static std::vector<u32> words;
    words.clear();
    Context()->notifyQueue.Register(1, [](const AgentNotification* n) -> u32 {
        words.push_back(n->word);
        if (n->word < 3)
            AgFind(WORLD_ASYNC, 1)->SetTeamToken(n->word + 1);
        return 0;
    }, 0);
    Async(1)->SetTeamToken(1);
    Context()->notifyQueue.Deliver();
    EXPECT_EQ(words, (std::vector<u32>{1, 2}));
    EXPECT_FALSE(Context()->notifyQueue.IsEmpty());
    Context()->notifyQueue.Deliver();
    EXPECT_EQ(words, (std::vector<u32>{1, 2, 3}));
    EXPECT_TRUE(Context()->notifyQueue.IsEmpty());
}

}  // namespace
