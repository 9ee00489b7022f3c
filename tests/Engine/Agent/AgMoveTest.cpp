#include "AgentTestUtil.h"

#include <math.h>

#include <algorithm>
#include <random>

namespace {

class AgMoveTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        SetObstacles({});
    }
    bool Move(AgentId id, float x, float y, float moveSpeed = 1.0f, u32 facing = 1, u32 param = 0) {
        AgentPoint target = AgentPointMake(x, y);
        return AgentMoveTo(id, &target, moveSpeed, facing, param);
    }
};

TEST_F(AgMoveTest, HalfAUnitAwayStandsOnTheTargetAndArrivesAMillisecondLater) {
    Add(1, {1000, 1000});
    Advance(0);
    Move(1, 1000.5f, 1000, 1.0f, 1, 42);
    EXPECT_EQ(Pos(1).x, 1000.5f);
    EXPECT_TRUE(Notes(AGENT_NOTIFY_ARRIVED).empty());
    Advance(1);
    auto arrived = Notes(AGENT_NOTIFY_ARRIVED);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].agent, 1u);
    EXPECT_EQ(arrived[0].word, 42u);
    EXPECT_EQ(arrived[0].other, 0u);
}

// 100 units at max speed 200 and move speed 0.5: 100 units/s, 1,000 ms, the timer at the
// arrival itself (not rounded to a 64 ms slot).
TEST_F(AgMoveTest, SegmentTimeAndPositionsAlongIt) {
    Add(1, {1000, 1000, 20, AGENT_FLAG_COLLIDE, 200});
    Move(1, 1100, 1000, 0.5f);
    CAgent* a = Async(1);
    EXPECT_EQ(a->m_timeStopMovement, 1000u);
    EXPECT_EQ(a->m_velocity.x, 100.0f);
    EXPECT_EQ(a->m_velocity.y, 0.0f);
    EXPECT_EQ(a->TimerTarget(), 1000u);
    Advance(250);
    EXPECT_FLOAT_EQ(Pos(1).x, 1025);
    Advance(749);
    EXPECT_FLOAT_EQ(Pos(1).x, 1099.9f);
    EXPECT_TRUE(Notes(AGENT_NOTIFY_ARRIVED).empty());
    Advance(1);
    EXPECT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
    EXPECT_EQ(Pos(1).x, 1100.0f);
    EXPECT_FALSE(a->IsMoving());
    float vx, vy;
    AgentGetVelocity(&vx, &vy, 1);
    EXPECT_EQ(vx, 0.0f);
    // The synchronised copy did not move.
    EXPECT_EQ(Sync(1)->m_point.position.x, 1000.0f);
}

// At 2,000 units/s the last millisecond covers 2 units: the arrival takes the segment end, not
// the extrapolated point 1.5 units short of it.
TEST_F(AgMoveTest, FastAgentArrivesOnItsTarget) {
    Add(1, {1000, 1000, 20, AGENT_FLAG_COLLIDE, 2000});
    Move(1, 2001.5f, 1000);
    EXPECT_EQ(Async(1)->m_timeStopMovement, 500u);
    Advance(600);
    EXPECT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
    EXPECT_EQ(Pos(1).x, 2001.5f);
}

// An obstacle 1,000 ms ahead: its event waits for the end of its 64 ms slot (1,023 ms), then
// the agent goes round it on the side away from the obstacle and still arrives.
TEST_F(AgMoveTest, ObstacleEventRunsAtTheEndOfItsSlotAndTheAgentGoesRound) {
    SetObstacles({{1160, 1000, 50}});  // touched after 100 units: 1160 - 50 - 10
    Add(1, {1000, 1000, 10});
    Move(1, 3000, 1000, 1.0f, 1, 5);
    CAgent* a = Async(1);
    EXPECT_EQ(a->m_timeObstacleEvent, 1000u);
    EXPECT_EQ(a->TimerTarget(), 1023u);
    Advance(1022);
    EXPECT_EQ(a->m_timeObstacleEvent, 1000u);
    EXPECT_FALSE(a->m_flags & INTERNAL_FLAG_DETOURING);
    Advance(1);
    EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOURING);
    EXPECT_EQ(a->m_detourCount, 1u);
    EXPECT_NEAR(a->m_velocity.x, 0, 0.01);
    EXPECT_NEAR(a->m_velocity.y, 100, 0.01);  // an obstacle on the line itself: turn left
    // The detour point lies sqrt(60^2) + 10 beside the point of contact.
    EXPECT_NEAR(a->m_segmentPoint.position.x, 1102.3f, 0.01);
    EXPECT_NEAR(a->m_segmentPoint.position.y, 1000 + 70, 0.3);
    Advance(40000);
    auto arrived = Notes(AGENT_NOTIFY_ARRIVED);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].word, 5u);
    EXPECT_EQ(Pos(1).x, 3000.0f);
    EXPECT_EQ(Pos(1).y, 1000.0f);
}

// Six detours a movement: with six taken, a seventh obstacle no longer deflects the agent (it
// keeps its course); a target beside the obstacle stops it.
TEST_F(AgMoveTest, DetoursPerMovementAndTargetsByObstacles) {
    const struct {
        u32   detoursTaken;
        float targetX;
        u32   flags;
        bool  deflected;
        bool  stopped;
    } rows[] = {
        {5, 3000, AGENT_FLAG_COLLIDE, true, false},
        {6, 3000, AGENT_FLAG_COLLIDE, false, false},
        {0, 1200, AGENT_FLAG_COLLIDE, false, true},                               // target 40 from the centre
        {0, 1200, AGENT_FLAG_COLLIDE | AGENT_FLAG_PASS_OBSTACLES, false, false},  // not stopped; no way round
        {0, 3000, 0, false, false},                                               // does not collide
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.detoursTaken * 100 + row.flags);
        TearDown();
        SetUp();
        SetObstacles({{1160, 1000, 50}});
        Add(1, {1000, 1000, 10, row.flags});
        Move(1, row.targetX, 1000);
        CAgent* a = Async(1);
        a->m_detourCount = row.detoursTaken;
        Advance(1023);
        EXPECT_EQ((a->m_flags & INTERNAL_FLAG_DETOURING) != 0, row.deflected);
        EXPECT_EQ(Notes(AGENT_NOTIFY_MOVE_STOPPED).size(), row.stopped ? 1u : 0u);
        EXPECT_EQ(a->IsMoving(), !row.stopped);
        if (!row.deflected && !row.stopped) {
            EXPECT_EQ(a->m_velocity.x, 100.0f);
        }
    }
}

// Two agents of one kind without team: contact at 20 + 20 + 56 = 96. The mover goes round the
// other while detours remain and path data lets it; the seventh contact, or a map without path
// data, stops it.
TEST_F(AgMoveTest, ContactWithAnotherAgent) {
    const struct {
        bool pathData;
        u32  detoursTaken;
        bool stopped;
    } rows[] = {
        {true, 5, false},
        {true, 6, true},
        {false, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.detoursTaken);
        TearDown();
        SetUp();
        if (!row.pathData)
            MapTestSetPathRows(nullptr);
        Add(1, {1000, 1000});
        Add(2, {1300, 1000});
        Move(1, 3000, 1000);
        CAgent* a = Async(1);
        a->m_detourCount = row.detoursTaken;
        EXPECT_EQ(a->m_timeRadiusEvent, 2040u);  // 204 units at 100 units/s
        Advance(2046);
        EXPECT_TRUE(a->IsMoving());
        Advance(1);  // the end of the event's slot
        EXPECT_EQ(Notes(AGENT_NOTIFY_MOVE_STOPPED).size(), row.stopped ? 1u : 0u);
        EXPECT_EQ(a->IsMoving(), !row.stopped);
        if (row.stopped) {
            EXPECT_FLOAT_EQ(Pos(1).x, 1204.7f);
        } else {
            EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOURING);
            EXPECT_EQ(a->m_detourCount, row.detoursTaken + 1);
        }
    }
}

TEST_F(AgMoveTest, TouchingTheTargetAgentArrives) {
    Add(1, {1000, 1000});
    Add(2, {1300, 1000});
    Async(1)->m_moveNotifyParam = 8;
    Async(1)->MoveTo(AgentPointMake(1300, 1000), 2, AGENT_KEEP_PLANE);
    Advance(2100);
    auto arrived = Notes(AGENT_NOTIFY_ARRIVED);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].other, 2u);
    EXPECT_EQ(arrived[0].otherKind, AGENT_DEF_CHAR);
    EXPECT_EQ(arrived[0].otherClassData, 1002u);
    EXPECT_EQ(arrived[0].word, 8u);
    EXPECT_FALSE(Async(1)->IsMoving());
}

TEST_F(AgMoveTest, ContactDistances) {
    const struct {
        u32   kindB;
        u32   tokenA, tokenB;
        bool  aTargetsB;
        float expected;  // distance at which they touch
    } rows[] = {
        {AGENT_DEF_CHAR, 5, 5, false, 20},             // 2 x the smaller team radius
        {AGENT_DEF_CHAR, 5, 6, false, 30 + 40 + 56},   // both radii plus the kind's spacing
        {AGENT_DEF_CHAR, 0, 0, false, 30 + 40 + 56},
        {AGENT_DEF_CHAR, 5, 5, true, 30 + 40 + 56},    // a team mate that is the target
        {AGENT_DEF_ITEM, 5, 5, false, 30 + 40},        // other kinds: the radii alone
    };
    AgentId id = 1;
    for (const auto& row : rows) {
        Add(id, {1000.0f * id, 1000, 30, AGENT_FLAG_COLLIDE, 100, AGENT_DEF_CHAR, row.tokenA, 10});
        Add(id + 1, {1000.0f * id, 5000, 40, AGENT_FLAG_COLLIDE, 100, row.kindB, row.tokenB, 20});
        CAgent* a = Async(id);
        CAgent* b = Async(id + 1);
        if (row.aTargetsB)
            a->m_targetAgent = b->m_id;
        EXPECT_EQ(a->CombinedRadiusSq(b), row.expected * row.expected);
        EXPECT_EQ(b->CombinedRadiusSq(a), row.expected * row.expected);
        id += 2;
    }
}

// Facing modes at a segment start, for a move along +y from facing (1, 0).
TEST_F(AgMoveTest, FacingModes) {
    const struct {
        u32    mode;
        float2 direction;
    } rows[] = {
        {0, {1, 0}},      // keeps the direction
        {1, {0, 1}},
        {4, {0, -1}},     // walks backwards
        {7, {1, 0}},
        {8, {-1, 0}},
        {2, {0.4472136f, 0.8944272f}},   // normalised (2v + (y, -x))
        {12, {1, 0}},
    };
    AgentId id = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        Add(id, {1000.0f + 300 * id, 1000});
        Move(id, 1000.0f + 300 * id, 2000, 1.0f, row.mode);
        float x, y;
        AgentGetDirection(&x, &y, id);
        EXPECT_NEAR(x, row.direction.x, 0.005);
        EXPECT_NEAR(y, row.direction.y, 0.005);
        ++id;
    }
}

TEST_F(AgMoveTest, Rotations) {
    Add(1, {1000, 1000});
    Add(2, {3000, 1000});
    Add(3, {5000, 1000});
    AgentRotate(1, AGENT_INFINITY, 1.0f, 0);  // endless: positive sense
    EXPECT_EQ(Async(1)->m_timeStopRotation, 0x1fffffffu);
    AgentRotate(2, 3.14159265f / 2, 1.0f, 6);
    EXPECT_EQ(Async(2)->m_timeStopRotation, 1570u);
    AgentRotate(3, -1.0f, 1.0f, 0);
    Advance(500);
    float x, y;
    AgentGetDirection(&x, &y, 1);
    EXPECT_NEAR(x, cosf(0.5f), 1e-5);
    EXPECT_NEAR(y, sinf(0.5f), 1e-5);
    AgentGetDirection(&x, &y, 3);
    EXPECT_NEAR(y, sinf(-0.5f), 1e-5);  // turns the short way
    Advance(1070);
    auto rotated = Notes(AGENT_NOTIFY_ROTATED);
    ASSERT_EQ(rotated.size(), 2u);  // agent 3 at 1,000 ms, agent 2 at 1,570 ms
    EXPECT_EQ(rotated[0].agent, 3u);
    EXPECT_EQ(rotated[1].agent, 2u);
    EXPECT_EQ(rotated[1].word, 6u);
    AgentGetDirection(&x, &y, 2);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
    Advance(3000);
    AgentGetDirection(&x, &y, 1);
    EXPECT_NEAR(atan2f(y, x), remainderf(4.57f, 6.2831853f), 1e-4);
    AgentStopRotation(1, 11);
    Advance(0);
    auto stopped = Notes(AGENT_NOTIFY_ROTATE_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].word, 11u);
    EXPECT_FALSE(Async(1)->IsRotating());

    // A new rotation first settles the turn so far at the old rate.
    AgentRotate(3, AGENT_INFINITY, 1.0f, 0);
    Advance(1000);
    AgentRotate(3, AGENT_INFINITY, 2.0f, 0);
    AgentGetDirection(&x, &y, 3);
    EXPECT_NEAR(atan2f(y, x), 0.0f, 1e-5);  // -1 + 1
}

// Speed of travel 0: the agent stands on its point without an arrival and keeps its target;
// the next speed change sets off again.
TEST_F(AgMoveTest, ZeroSpeedStandsAndKeepsTheTarget) {
    Add(1, {1000, 1000});
    Move(1, 1100, 1000);
    Advance(500);
    Async(1)->SetMaxSpeed(0);
    EXPECT_FALSE(Async(1)->IsMoving());
    Advance(5000);
    EXPECT_TRUE(Notes(AGENT_NOTIFY_ARRIVED).empty());
    EXPECT_FLOAT_EQ(Pos(1).x, 1050);
    Async(1)->SetMaxSpeed(100);
    EXPECT_EQ(Async(1)->m_timeStopMovement, 5500u + 500);
    Advance(500);
    EXPECT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
    EXPECT_EQ(Pos(1).x, 1100.0f);

    // A travel or a turn longer than the longest planned delay is capped there.
    Async(1)->SetMaxSpeed(1e-6f);
    Move(1, 1200, 1000);
    EXPECT_EQ(Async(1)->m_timeStopMovement, 6000u + 0x1fffffff);
    Async(1)->SetMaxSpeed(100);
    Advance(1000);
    Async(1)->Rotate(3.0f, 1e-9f);
    EXPECT_EQ(Async(1)->m_timeStopRotation, 7000u + 0x1fffffff);
}

// A detour that ends within a unit of the target: the last short segment keeps its end, so the
// arrival a millisecond later stands on the target.
TEST_F(AgMoveTest, ShortLastLegAfterADetour) {
    for (u32 world = 0; world < WORLD_COUNT; ++world) {
        AgentCreateParams p{};
        p.world = world;
        p.id = 1;
        p.kind = AGENT_DEF_CHAR;
        p.flags = AGENT_FLAG_COLLIDE;
        p.position = AgentPointMake(1000, 1000);
        p.maxSpeed = 100;
        p.moveSpeed = 1;
        p.boundingRadius = 10;
        p.stopTime = 1000;
        p.velocity = {100, 0};
        p.segmentPoint = AgentPointMake(1100, 1000);
        p.targetPoint = AgentPointMake(1100.5f, 1000.5f);
        ASSERT_NE(AgAgentCreate(p), nullptr);
    }
    Advance(1000);
    EXPECT_TRUE(Notes(AGENT_NOTIFY_ARRIVED).empty());
    Advance(1);
    EXPECT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
    EXPECT_EQ(Pos(1).x, 1100.5f);
    EXPECT_EQ(Pos(1).y, 1000.5f);
}

// A speed change takes effect at the next movement; until then the old plan runs on, and its
// events must not end the process (the server may send the change alone).
TEST_F(AgMoveTest, SpeedChangeWithoutAMoveKeepsThePlan) {
    Add(1, {1000, 1000});
    Add(2, {1000, 3000});
    Move(1, 1000, 2500);
    Async(1)->SetSpeedAndFacing(0.5f, 4);
    EXPECT_TRUE(Async(1)->m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
    Advance(20000);
    auto arrived = Notes(AGENT_NOTIFY_ARRIVED);
    auto stopped = Notes(AGENT_NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(arrived.size() + stopped.size(), 1u);
    EXPECT_FLOAT_EQ(Async(1)->m_moveSpeed, 0.5f);
    Move(1, 1000, 1000, 0.5f, 4);  // now at half speed, walking backwards
    EXPECT_FALSE(Async(1)->m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
    EXPECT_NEAR(Async(1)->m_velocity.y, -50, 0.01);
}

TEST_F(AgMoveTest, StopTeleportAndFlags) {
    Add(1, {1000, 1000});
    Add(2, {9000, 9000});
    Move(1, 2000, 1000);
    Advance(300);
    AgentStopMovement(1, 3);
    Advance(0);
    auto stopped = Notes(AGENT_NOTIFY_MOVE_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].word, 3u);
    EXPECT_FLOAT_EQ(Pos(1).x, 1030);
    Advance(1000);
    EXPECT_FLOAT_EQ(Pos(1).x, 1030);

    // A change of visibility while moving: the agent halts where it is and leaves link 0.
    Move(1, 2000, 1000);
    Advance(100);
    CAgent* a = Async(1);
    a->SetFlags(AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE);
    EXPECT_FALSE(a->IsMoving());
    EXPECT_FLOAT_EQ(Pos(1).x, 1040);
    EXPECT_TRUE(a->m_cellRect[0].x0 == a->m_cellRect[0].x1 || a->m_cellRect[0].y0 == a->m_cellRect[0].y1);
    EXPECT_FALSE(a->m_cellRect[1] == AgCellRect{});
    EXPECT_EQ(a->m_flags & INTERNAL_FLAGS_MASK, INTERNAL_FLAG_IN_WORLD);

    a->Teleport(AgentPointMake(8000, 8900));
    EXPECT_EQ(Pos(1).x, 8000.0f);
    EXPECT_EQ(a->m_cellRect[1], AgMap::CellRect({8000, 8900}, 48));
}

TEST_F(AgMoveTest, BoundAgentsFollowTheirTarget) {
    Add(1, {1000, 1000});
    Add(2, {1000, 1100});
    AgBind(Async(2), Async(1));
    Move(1, 2000, 1000);
    CAgent* b = Async(2);
    EXPECT_TRUE(b->IsMoving());
    EXPECT_EQ(b->m_targetPoint.position.x, 2000.0f);
    Advance(300);
    AgentStopMovement(1, 0);
    EXPECT_FALSE(b->IsMoving());
    EXPECT_FLOAT_EQ(Pos(2).x, 1030);  // halted on its target's point
    EXPECT_FLOAT_EQ(Pos(2).y, 1000);

    EXPECT_DEATH(AgBind(Async(1), Async(2)), "no ring of bound agents");

    Move(1, 2000, 1000);
    AgAgentDestroy(Sync(1));
    AgAgentDestroy(Async(1));
    EXPECT_FALSE(b->IsMoving());
    EXPECT_EQ(b->m_bindTarget, nullptr);
    Advance(0);
    EXPECT_EQ(Async(1), nullptr);
    EXPECT_TRUE(AgentIsValid(2));
}

// A moving agent that turns invisible halts before it leaves the grid's collision link: the halt
// of the player's own agent bound to it checks that agent's way ahead, a scan of that link,
// which must not meet an invisible agent.
TEST_F(AgMoveTest, VisibilityChangeOfAMovingLeaderHaltsItsBoundAgentsFirst) {
    Add(1, {1000, 1000});
    Add(2, {1000, 1100});
    AgBind(Sync(2), Sync(1));
    AgBind(Async(2), Async(1));
    AgTrackMarkControlled(2);
    Sync(1)->MoveTo(AgentPointMake(2000, 1000), 0, AGENT_KEEP_PLANE);
    Timer(WORLD_SYNC).Advance(300);
    Sync(1)->SetFlags(AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE);
    EXPECT_FALSE(Sync(1)->IsMoving());
    EXPECT_FALSE(Sync(2)->IsMoving());
    EXPECT_FLOAT_EQ(Sync(2)->m_point.position.x, 1030);
    const AgCellRect& link0 = Sync(1)->m_cellRect[0];
    EXPECT_TRUE(link0.x0 == link0.x1 || link0.y0 == link0.y1);
}

// A context that ends without a clear while agents are bound (a leader with a lower id than its
// followers, and a chain): each copy is deleted once and never reached through a bind array
// after it went (the address sanitizer watches).
TEST_F(AgMoveTest, ContextEndsWithBoundAgentsStillAlive) {
    Add(1, {1000, 1000});
    Add(2, {1000, 1100});
    Add(3, {1000, 1200});
    for (u32 world = 0; world < WORLD_COUNT; ++world) {
        AgBind(AgFind(world, 2), AgFind(world, 1));
        AgBind(AgFind(world, 3), AgFind(world, 2));
    }
    PropContextDestroy(m_prop);
    m_prop = PropContextCreate(0);
    PropContextSet(m_prop);
    EXPECT_EQ(Context()->world[WORLD_SYNC].agentArray.Count(), 0u);
}

TEST_F(AgMoveTest, SmoothedCopyTakesTheSynchronisedState) {
    Add(1, {1000, 1000});
    Timer(WORLD_SYNC).Advance(0);
    Sync(1)->MoveTo(AgentPointMake(1000, 3000), 0, AGENT_KEEP_PLANE);
    Sync(1)->Rotate(AGENT_INFINITY, 1.0f);  // ignored while moving
    Timer(WORLD_SYNC).Advance(1000);
    Advance(1000);
    EXPECT_TRUE(Async(1)->IsMoving());  // the tracking follows the synchronised copy
    AgentResyncAll();
    CAgent* a = Async(1);
    EXPECT_TRUE(a->IsMoving());
    EXPECT_FLOAT_EQ(Pos(1).y, 1100);
    EXPECT_EQ(a->m_targetPoint.position.y, 3000.0f);
    EXPECT_EQ(a->m_timeStopMovement, 1000u + 19000);
    float x, y;
    AgentGetDirection(&x, &y, 1);  // facing mode 0 kept the synchronised copy's direction
    EXPECT_NEAR(x, 1.0f, 1e-6);
}

}  // namespace

namespace {

// Every agent in a world's collision link is in the world and visible, and every binding is
// recorded on both sides.
void CheckWorld(AgContext* context, u32 world) {
    AgWorld& w = context->world[world];
    CBitArray inLink0;
    w.map.Query(&inLink0, 0, w.map.Dims());
    for (u32 id = inLink0.FindSet(0, ~0u); id != BITARRAY_NONE;
         id = inLink0.FindSet((id + 1) >> 5, ~0u << ((id + 1) & 31))) {
        const CAgent* agent = AgFind(world, id);
        ASSERT_NE(agent, nullptr) << id;
        EXPECT_TRUE(agent->IsInWorld()) << id;
        EXPECT_FALSE(agent->m_flags & AGENT_FLAG_INVISIBLE) << id;
    }
    for (u32 id = 1; id < w.agentArray.Count(); ++id) {
        const CAgent* agent = w.agentArray[id];
        if (!agent)
            continue;
        for (const CAgent* source : agent->m_bindSourceArray)
            EXPECT_EQ(source->m_bindTarget, agent) << id;
        if (const CAgent* target = agent->m_bindTarget) {
            const TArray<CAgent*>& sources = target->m_bindSourceArray;
            EXPECT_NE(std::find(sources.begin(), sources.end(), agent), sources.end()) << id;
        }
    }
}

}  // namespace

// Random commands of the client and changes the server makes, in both worlds, between frames of
// random length: agents that move, turn, stop, teleport, change flags, speeds and teams, bind
// to each other and go, on small maps crowded with obstacles, near the origin and beyond the
// former byte limit. No assertion fires, the invariants of the grid and the bindings hold after
// each step, and a clear leaves nothing behind.
TEST_F(AgMoveTest, RandomCommandsKeepTheInvariants) {
    for (u32 seed = 0; seed < 12; ++seed) {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        std::mt19937 rng(seed);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        auto pick = [&](u32 n) { return (u32)(rng() % n); };
        const float size = 2000.0f + (float)pick(3) * 2000;
        const float origin = seed % 3 == 2 ? 300000.0f : 0.0f;
        const float4 rect{origin, origin, origin + size, origin + size};
        AgentSetWorldRect(&rect);
        auto somewhere = [&](float margin) {
            return AgentPointMake(origin + uni(-margin, size + margin), origin + uni(-margin, size + margin));
        };
        std::vector<Circle> obstacles;
        for (int i = 0; i < 8; ++i) {
            const AgentPoint p = somewhere(0);
            obstacles.push_back({p.position.x, p.position.y, uni(10, 80)});
        }
        SetObstacles(obstacles);

        constexpr AgentId AGENTS = 40;
        auto create = [&](AgentId id) {
            const AgentPoint p = somewhere(500);
            AgentDesc d{p.position.x, p.position.y, uni(5, 40), (u32)(rng() & 0xF)};
            d.maxSpeed = pick(10) ? uni(10, 3000) : 0;
            d.kind = pick(2) ? AGENT_DEF_CHAR : AGENT_DEF_ITEM;
            d.teamToken = pick(3);
            d.teamRadius = uni(0, d.radius);
            Add(id, d);
        };
        for (AgentId id = 1; id <= AGENTS; ++id) {
            if (pick(2))
                create(id);
        }
        for (int step = 0; step < 2000; ++step) {
            const AgentId id = 1 + pick(AGENTS);
            if (!AgentIsValid(id)) {
                if (!Sync(id) && !Async(id))
                    create(id);
                else
                    Advance(0);  // deletes the copies being destroyed
                continue;
            }
            CAgent* sync = Sync(id);
            CAgent* async = Async(id);
            switch (pick(16)) {
            case 0:
            case 1:
            case 2: {
                AgentPoint target = somewhere(1024);
                if (!pick(4)) {
                    target = async->GetPoint(async->WorldTime());  // a short move
                    target.position.y += uni(-2, 2);
                }
                const float4* dims = AgentGetWorldDims();
                if (target.position.y >= dims->y0 && target.position.y <= dims->y1)
                    AgentMoveTo(id, &target, uni(0.01f, 1.0f), rng(), rng());
                break;
            }
            case 3: {
                const float angle = pick(5) ? uni(-3.14159f, 3.14159f) : pick(2) ? AGENT_INFINITY : -AGENT_INFINITY;
                AgentRotate(id, angle, uni(0.0001f, 100), 0);
                break;
            }
            case 4: {
                const float2 v{uni(-1, 1), uni(-1, 1)};
                AgentSetFacing(id, &v, pick(16));
                break;
            }
            case 5: AgentStopMovement(id, 1); break;
            case 6: AgentStopRotation(id, 2); break;
            case 7: {
                const u32 flags = rng() & 0xF;
                sync->SetFlags(flags);
                async->SetFlags(flags);
                break;
            }
            case 8: {
                const float speed = pick(5) ? uni(0, 3000) : 0;
                sync->SetMaxSpeed(speed);
                async->SetMaxSpeed(speed);
                break;
            }
            case 9: {
                const AgentPoint p = somewhere(1024);
                sync->Teleport(p);
                async->Teleport(p);
                break;
            }
            case 10: {
                const AgentId other = 1 + pick(AGENTS);
                if (other == id || !AgentIsValid(other) || async->m_bindTarget)
                    break;
                bool ring = false;
                for (const CAgent* leader = Async(other); leader; leader = leader->m_bindTarget)
                    ring |= leader == async;
                if (!ring) {
                    AgBind(sync, Sync(other));
                    AgBind(async, Async(other));
                }
                break;
            }
            case 11:
                AgAgentDestroy(sync);
                AgAgentDestroy(async);
                break;
            case 12: {
                const u32 token = pick(3);
                sync->SetTeamToken(token);
                async->SetTeamToken(token);
                break;
            }
            case 13: {
                AgentId other = pick(3) ? 0 : 1 + pick(AGENTS);
                if (other && !AgentIsValid(other))
                    other = 0;
                sync->MoveTo(somewhere(1024), other, AGENT_KEEP_PLANE);  // the server's move
                break;
            }
            case 14:
                if (pick(20))
                    AgentResyncAll();
                else
                    AgentClearAll(pick(2));
                break;
            default: {
                const u32 ms = pick(3) ? pick(3000) : pick(5);
                Timer(WORLD_SYNC).Advance(ms);
                Advance(ms);
                break;
            }
            }
            for (AgentId i = 1; i <= AGENTS; ++i) {
                if (AgentIsValid(i)) {
                    float x, y;
                    AgentGetPosition(&x, &y, i);  // asserts the point lies in the world
                    AgentGetDirection(&x, &y, i);
                }
            }
            CheckWorld(Context(), WORLD_SYNC);
            CheckWorld(Context(), WORLD_ASYNC);
            if (HasFailure())
                return;
        }
        AgentClearAll(true);
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            for (CAgent* agent : Context()->world[world].agentArray)
                EXPECT_EQ(agent, nullptr);
            EXPECT_EQ(Timer(world).Count(), 0u);
        }
        EXPECT_TRUE(Context()->notifyQueue.IsEmpty());
    }
}

// The server clears the agents of a left map with its own event, which may come after the next
// map's load: agents that lay outside the new map's world are held at its edge, and a client
// command that still names a point of the earlier map is refused.
TEST_F(AgMoveTest, AgentsOfAnEarlierMapOutsideTheNewWorld) {
    const float4 next{0, 0, 5000, 5000};  // world -1024..6024, grid to 8192
    const struct {
        const char* name;
        bool        detouring;
    } rows[] = {{"moving", false}, {"detouring", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        Add(1, {15000, 15000});
        Add(2, {3000, 15000});  // standing: its position reads at the edge
        Move(1, 15000, 17000);
        Advance(1000);
        if (row.detouring)
            Async(1)->m_flags |= INTERNAL_FLAG_DETOURING;
        AgentSetWorldRect(&next);
        ASSERT_EQ(AgTestErrors().size(), 1u);
        EXPECT_NE(AgTestErrors()[0].find("outside"), std::string::npos);
        EXPECT_EQ(Pos(2).x, 3000.0f);
        EXPECT_EQ(Pos(2).y, 6024.0f);
        Advance(20000);
        EXPECT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
        EXPECT_EQ(Pos(1).x, 6024.0f);
        EXPECT_EQ(Pos(1).y, 6024.0f);
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            const CAgent* a = AgFind(world, 1);
            EXPECT_LE(a->m_point.position.x, 6024.0f);
            EXPECT_LE(a->m_point.position.y, 6024.0f);
        }

        // The client's next leg of a path found on the earlier map.
        AgentPoint old = AgentPointMake(15000, 16000);
        EXPECT_FALSE(AgentMoveTo(1, &old, 1.0f, 1, 7));
        EXPECT_EQ(AgTestErrors().size(), 2u);
        EXPECT_FALSE(Async(1)->IsMoving());
        EXPECT_EQ(Async(1)->m_moveNotifyParam, 0u);
        Advance(1000);
        EXPECT_EQ(Pos(1).y, 6024.0f);
    }
}
