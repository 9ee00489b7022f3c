// Position tracking: smoothed copies kept on their synchronised copies' paths, the player's own
// agent checked against its own recent path, the history blocks, and histories whose times do
// not fit together.
#include "AgMsgTestUtil.h"

#include <cmath>
#include <random>

namespace {

float s_walkFactor = 1;  // walking distance = straight distance * factor

float WalkDistance(const AgentPoint* a, const AgentPoint* b) {
    const float dx = b->position.x - a->position.x, dy = b->position.y - a->position.y;
    return std::sqrt(dx * dx + dy * dy) * s_walkFactor;
}

u32 HistoryLength(const AgTrackState& state) {
    u32 count = 0;
    for (const AgTrackNode* node = state.history; node; node = node->older)
        ++count;
    return count;
}

}  // namespace

class AgTrackTest : public AgentMsgTest {
protected:
    void SetUp() override {
        AgentMsgTest::SetUp();
        s_walkFactor = 1;
        SetObstacles({});
        m_rows.distance = WalkDistance;
        MapTestSetPathRows(&m_rows);
        TimeSet(0);
    }
    AgTrackState& State(AgentId id) { return *Context()->track.states.At(id); }
    void MoveTo(AgentId id, float x, float y) {
        ASSERT_EQ(Send(AgMsgMoveTo{AGENT_MSG_MOVE_TO, id, {x, y}, 0, 0, 0}), 1);
    }
};

TEST_F(AgTrackTest, StrayedSmoothedCopyIsTeleportedByWalkingDistanceElseReaimed) {
    struct Row {
        float offset;       // straight distance of the smoothed copy from the recorded point
        float walkFactor;
        bool  teleported;
    };
    const Row rows[] = {{20, 1, false}, {20, 1.5f, true}, {30, 1, true}, {24, 1, false}};
    AgentId id = 5;
    for (const Row& row : rows) {
        s_walkFactor = row.walkFactor;
        AddAgent(id, 1000, 1000 + 200.0f * id);
        const float y = 1000 + 200.0f * id;
        MoveTo(id, 2000, y);
        Async(id)->Teleport(AgentPointMake(1000, y + row.offset));
        AgentAdvance(0);
        CAgent* a = Async(id);
        EXPECT_EQ(a->m_point.position.y, row.teleported ? y : y + row.offset) << row.offset << " " << row.walkFactor;
        EXPECT_TRUE(a->IsMoving());
        EXPECT_EQ(a->m_targetPoint.position.x, 2000.0f);
        // Once heading for the recorded target it is left alone.
        const u32 stop = a->m_timeStopMovement;
        const float2 velocity = a->m_velocity;
        AgentAdvance(0);
        EXPECT_EQ(a->m_timeStopMovement, stop);
        EXPECT_EQ(a->m_velocity, velocity);
        ++id;
    }
}

TEST_F(AgTrackTest, SmoothedCopiesFollowTheServersPathsWithJitteredSteps) {
    std::mt19937 random(84);
    const u32 count = 60;
    for (AgentId id = 1; id <= count; ++id)
        AddAgent(id, 1000 + 300.0f * (id % 10), 1000 + 300.0f * (id / 10));
    u32 sinceStep = 0, nextStep = 100;
    double worst = 0;
    for (u32 frame = 0; frame < 60 * 60; ++frame) {  // a minute of 16 ms frames
        if (random() % 40 == 0) {
            const AgentId id = 1 + random() % count;
            MoveTo(id, 500 + (float)(random() % 4000), 500 + (float)(random() % 4000));
        }
        sinceStep += 16;
        if (sinceStep >= nextStep) {
            TimeStep(sinceStep);
            sinceStep = 0;
            nextStep = 60 + random() % 120;
        }
        AgentAdvance(16);
        const u32 ta = Timer(WORLD_ASYNC).GetTime(), ts = Timer(WORLD_SYNC).GetTime();
        const i32 apart = (i32)(ta - ts);
        for (AgentId id = 1; id <= count; ++id) {
            const AgentPoint a = Async(id)->GetPoint(ta);
            const AgentPoint s = Sync(id)->GetPoint(ts);
            const double d = std::hypot(a.position.x - s.position.x, a.position.y - s.position.y);
            // 25 units, and the server's copy's travel between the two clocks and within the
            // search's tolerance
            const double allowed = 25 + 100.0 * (std::abs(apart) + 16 + 250) / 1000.0;
            worst = std::max(worst, d - allowed);
        }
    }
    EXPECT_LE(worst, 0.0);
    EXPECT_TRUE(AgTestErrors().empty());
}

TEST_F(AgTrackTest, ServerDisagreeingWithThePlayersAgentResynchronisesEveryCopy) {
    struct Row {
        float serverX;  // where the server's copy starts a move; the player walks from 5000 to 6000
        bool  accepted;
    };
    AgentId id = 5;
    for (const Row& row : {Row{5300, true}, Row{1000, false}}) {
        TimeSet(0);
        AddAgent(id, row.serverX, 5050);
        AddAgent(id + 1, 1000, 9000);
        Async(id)->Teleport(AgentPointMake(5000, 5000));
        const AgentPoint target = AgentPointMake(6000, 5000);
        AgentMoveTo(id, &target, 1, 1, 0);
        AgentAdvance(500);  // the player's copy is at 5050
        ASSERT_TRUE(AgTrackIsControlled(id));
        MoveTo(id + 1, 2000, 9000);  // another agent the server moves meanwhile
        Async(id + 1)->Teleport(AgentPointMake(1000, 9500));
        MoveTo(id, row.serverX + 100, 5050);
        EXPECT_EQ(AgTrackIsControlled(id), row.accepted) << row.serverX;
        if (row.accepted) {
            EXPECT_EQ(Async(id)->m_targetPoint.position.x, 6000.0f);
            EXPECT_EQ(Async(id + 1)->m_point.position.y, 9500.0f);
        } else {
            // Every smoothed copy takes its synchronised copy's state at the smoothed clock
            // (500 ms on): the player's own and the other.
            EXPECT_FLOAT_EQ(Pos(id).x, row.serverX + 50);
            EXPECT_EQ(Async(id)->m_targetPoint.position.x, row.serverX + 100);
            EXPECT_FLOAT_EQ(Pos(id + 1).x, 1050);
            EXPECT_EQ(Pos(id + 1).y, 9000.0f);
            EXPECT_TRUE(Async(id + 1)->IsMoving());
        }
        ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_EVENT, 0, 0}), 1);
        id += 2;
    }
}

TEST_F(AgTrackTest, PlayersAgentNearTheServersCopyByWalkIsAccepted) {
    AddAgent(5, 5000, 5000);
    const AgentPoint target = AgentPointMake(6000, 5000);
    AgentMoveTo(5, &target, 1, 1, 0);
    State(5).history = nullptr;  // no recent path to compare with: the walk decides
    ASSERT_EQ(Send(AgMsgTeleport{AGENT_MSG_TELEPORT, 5, {5000, 5000}, 0}), 1);
    AgentMoveTo(5, &target, 1, 1, 0);
    AgentAdvance(1000);  // the player's copy is at 5100
    State(5).history = nullptr;
    ASSERT_EQ(Send(AgMsgAgent{AGENT_MSG_STOP, 5}), 1);  // the server's copy stands at 5000
    EXPECT_TRUE(AgTrackIsControlled(5));  // 100 units walk, a path exists
    s_walkFactor = 4;
    State(5).history = nullptr;
    ASSERT_EQ(Send(AgMsgAgent{AGENT_MSG_STOP, 5}), 1);
    EXPECT_FALSE(AgTrackIsControlled(5));  // 400 units walk: resynchronised
}

TEST_F(AgTrackTest, HistoryBlocksAreReusedOnceTheirNewestNodeIsOld) {
    AddAgent(5, 1000, 1000);
    for (u32 i = 0; i < 256; ++i)
        MoveTo(5, 2000, 1000.0f + (float)i);
    EXPECT_EQ(Context()->track.blocks.Count(), 1u);
    EXPECT_EQ(HistoryLength(State(5)), 256u);
    MoveTo(5, 2000, 3000);
    MoveTo(5, 2000, 3000);  // the same segment again: suppressed
    EXPECT_EQ(Context()->track.blocks.Count(), 2u);
    EXPECT_EQ(HistoryLength(State(5)), 257u);
    TimeStep(5000);
    for (u32 i = 0; i < 255; ++i)
        MoveTo(5, 2000 + (float)i, 3000);
    EXPECT_EQ(Context()->track.blocks.Count(), 2u);
    MoveTo(5, 1000, 1000);  // the first block is 5,000 ms old: not yet
    EXPECT_EQ(Context()->track.blocks.Count(), 3u);
    TimeStep(5001);
    for (u32 i = 0; i < 256; ++i)
        MoveTo(5, 3000 + (float)i, 3000);
    MoveTo(5, 1000, 1000);  // now the first block comes back, and the links into it go
    EXPECT_EQ(Context()->track.blocks.Count(), 3u);
    EXPECT_EQ(HistoryLength(State(5)), 2u + 2 * 256);
}

// A server that changes an agent's path again and again without stepping its clock: the blocks
// stop at their bound, the oldest reused although it is young, and the history keeps the rest.
TEST_F(AgTrackTest, HistoryBlocksStopAtTheirBoundWhileTheClockStandsStill) {
    AddAgent(5, 1000, 1000);
    const u32 moves = AG_BLOCKS_MAX * AG_BLOCK_NODES + 3;
    for (u32 i = 0; i < moves; ++i)
        MoveTo(5, 2000 + (float)(i % 2), 1000);
    EXPECT_EQ(Context()->track.blocks.Count(), AG_BLOCKS_MAX);
    EXPECT_EQ(HistoryLength(State(5)), (AG_BLOCKS_MAX - 1) * AG_BLOCK_NODES + 3);
    // The copy is followed as before.
    TimeStep(100);
    AgentAdvance(100);
    EXPECT_TRUE(Async(5)->IsMoving());
}

TEST_F(AgTrackTest, ClockSetBackUnderAHistoryDropsItInsteadOfAsserting) {
    TimeSet(5000);
    AddAgent(5, 1000, 1000);
    MoveTo(5, 3000, 1000);
    TimeSet(300);
    ASSERT_EQ(Send(AgMsgAgent{AGENT_MSG_STOP, 5}), 1);
    ASSERT_EQ(HistoryLength(State(5)), 2u);
    AgentAdvance(0);
    EXPECT_EQ(State(5).history, nullptr);
    EXPECT_TRUE(AgTestErrors().empty());
    // The next record starts a history again and the copy is followed.
    MoveTo(5, 3000, 1000);
    AgentAdvance(16);
    EXPECT_TRUE(Async(5)->IsMoving());
}

// A time set forward stretches the span of the node recorded before it: the search moves that
// node along its velocity to the smoothed clock, which at a server's max speed puts it far
// beyond the world (1e33 units at 1e30 units/s) or at infinity (1e38). The smoothed copy is
// held at the world's edge and re-aimed from there at the server's end point.
TEST_F(AgTrackTest, HistoryStretchedByATimeSetKeepsTheSmoothedCopyInTheWorld) {
    for (const float maxSpeed : {1e30f, 1e38f}) {
        const AgentId id = 5;
        TimeSet(1000);
        AddAgent(id, 1000, 1000);
        ASSERT_EQ(Send(AgMsgMaxSpeed{AGENT_MSG_MAX_SPEED, id, maxSpeed}), 1);
        MoveTo(id, 3000, 1000);
        TimeSet(1001000);
        TimeStep(0);  // the server's copy arrives
        AgentAdvance(0);
        AgentAdvance(16);
        float x, y, vx, vy;
        AgentGetPosition(&x, &y, id);
        AgentGetVelocity(&vx, &vy, id);
        EXPECT_EQ(x, 3000) << maxSpeed;
        EXPECT_EQ(y, 1000) << maxSpeed;
        EXPECT_TRUE(std::isfinite(vx) && std::isfinite(vy)) << maxSpeed;
        ASSERT_EQ(Send(AgMsgAgent{AGENT_MSG_REMOVE, id}), 1);
    }
}

TEST_F(AgTrackTest, LastCopyGoneFreesTheTracker) {
    AddAgent(5, 1000, 1000);
    MoveTo(5, 2000, 1000);
    EXPECT_EQ(Context()->track.agentCount, 2u);
    ASSERT_EQ(Send(AgMsgAgent{AGENT_MSG_REMOVE, 5}), 1);
    EXPECT_EQ(Context()->track.agentCount, 0u);
    EXPECT_EQ(Context()->track.blocks.Count(), 0u);
    EXPECT_EQ(Context()->track.states.Count(), 0u);
}

// Five minutes of a crowd as a server drives it: 1,000 agents given new targets now and then,
// time steps of jittered length, lags of two seconds without steps, and a time set (2,000 agents
// for ten minutes pass too, in a minute or three under the sanitizers). Each smoothed
// copy stays within 25 units of where the server's copy was at the smoothed clock: measured
// against the server's copy now, that allows its travel between the two clocks, the search's
// 250 ms and the two frames between a correction and the measure.
TEST_F(AgTrackTest, CrowdWithLagsAndTimeSetsStaysOnTheServersPaths) {
    std::mt19937 random(2000);
    const u32 count = 1000, frameMs = 100, minutes = 5;
    for (AgentId id = 1; id <= count; ++id)
        AddAgent(id, 600 + 360.0f * (id % 50), 600 + 360.0f * (id / 50));
    u32 sinceStep = 0, nextStep = 100, lagUntil = 0, worstId = 0, worstFrame = 0;
    double worst = -1e9;
    for (u32 frame = 0, now = 0; now < minutes * 60 * 1000; ++frame, now += frameMs) {
        for (u32 n = random() % 12; n; --n) {
            const AgentId id = 1 + random() % count;
            MoveTo(id, 500 + (float)(random() % 18000), 500 + (float)(random() % 18000));
        }
        if (frame % 1200 == 600)
            lagUntil = now + 2000;  // the steps stop for two seconds
        if (frame == 1750) {
            TimeSet(AgentGetSyncTime() + 500);
            sinceStep = 0;
        }
        sinceStep += frameMs;
        if (now >= lagUntil && sinceStep >= nextStep) {
            TimeStep(sinceStep);
            sinceStep = 0;
            nextStep = 40 + random() % 160;
        }
        AgentAdvance((i32)frameMs);
        if (now < lagUntil + 1000 || (frame >= 1750 && frame < 1800))
            continue;  // the smoothed copies catch up after a lag or a time set
        const u32 ta = Timer(WORLD_ASYNC).GetTime(), ts = Timer(WORLD_SYNC).GetTime();
        const double allowed = 25 + 100.0 * (std::abs((i32)(ta - ts)) + 2 * frameMs + 250) / 1000.0;
        for (AgentId id = 1; id <= count; ++id) {
            const AgentPoint a = Async(id)->GetPoint(ta);
            const AgentPoint s = Sync(id)->GetPoint(ts);
            const double d = std::hypot(a.position.x - s.position.x, a.position.y - s.position.y);
            if (d - allowed > worst) {
                worst = d - allowed;
                worstId = id;
                worstFrame = frame;
            }
        }
    }
    EXPECT_LE(worst, 0.0) << "agent " << worstId << " frame " << worstFrame;
    EXPECT_TRUE(AgTestErrors().empty());
}

// A map loaded before the server cleared the agents of the map before: the history's next node,
// recorded there, lies beyond the new world and is held at its edge like the copy itself.
TEST_F(AgTrackTest, HistoryOfAnEarlierMapKeepsTheSmoothedCopyInTheNewWorld) {
    const AgentId id = 5;
    AddAgent(id, 15000, 15000);
    MoveTo(id, 15000, 17000);
    AgentAdvance(0);
    ASSERT_TRUE(Async(id)->IsMoving());
    const float4 next{0, 0, 5000, 5000};  // world -1024..6024, grid to 8192
    AgentSetWorldRect(&next);
    for (u32 frame = 0; frame < 30; ++frame) {
        TimeStep(1000);
        AgentAdvance(1000);
    }
    float x, y;
    AgentGetPosition(&x, &y, id);
    EXPECT_EQ(x, 6024.0f);
    EXPECT_EQ(y, 6024.0f);
    EXPECT_FALSE(Async(id)->IsMoving());
}
