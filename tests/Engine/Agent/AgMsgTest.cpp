// The game server's agent messages and the smoothed clock: handlers driven by records, the clock
// rate and the lag messages read back from a game connection, and the rejection of records
// that break the protocol.
#include "AgMsgTestUtil.h"
#include "Engine/Agent/AgentTimer.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <math.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

// ---- Registration -----------------------------------------------------------------------------

TEST_F(AgentMsgTest, LayoutsAreRegisteredOnTheGameProtocolWithTheirDecodedSizes) {
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, nullptr);
    ASSERT_NE(channel, nullptr);
    struct Row {
        u32 id, decoded;
    };
    const Row rows[] = {{0x1e, 8},  {0x1f, 8},  {0x20, 116}, {0x21, 8},  {0x22, 12}, {0x23, 12},
                        {0x24, 12}, {0x25, 20}, {0x26, 12},  {0x27, 12}, {0x28, 8},  {0x29, 24},
                        {0x2a, 28}, {0x2b, 16}, {0x2c, 20},  {0x2d, 8},  {0x2e, 16}, {0x2f, 12}};
    for (const Row& row : rows)
        EXPECT_EQ(MsgChannelGetRecvSize(channel, row.id), row.decoded) << row.id;
    EXPECT_EQ(MsgChannelGetSendDef(channel, AGENT_MSG_LAG_BEGIN)->count, 1u);
    EXPECT_EQ(MsgChannelGetSendDef(channel, AGENT_MSG_LAG_END)->count, 1u);
    MsgChannelRelease(channel);
}

TEST_F(AgentMsgTest, ClaimingAnAgentIdTwiceFailsAtStartUp) {
    static const u32 fields[] = {AGENT_MSG_STOP, MsgFieldWord(MSG_FIELD_INT, 0, 4)};
    const MsgRecvDef def{fields, 2, [](const void*, void*) { return 1; }};
    EXPECT_DEATH(MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, nullptr, 0, &def, 1), "");
}

// ---- Clock --------------------------------------------------------------------------------------

TEST_F(AgentMsgTest, SmoothedClockRunsAtItsRateWithTheRemainderCarryingFractions) {
    struct Row {
        u32 step;      // the server's step; the smoothed clock starts at 0 with the server
        u32 frames;    // of 16 ms
        u32 expected;  // smoothed clock after them
    };
    const Row rows[] = {
        {300, 10, 165},  // more than 250 behind: 33/32, 16.5 ms a frame
        {300, 1, 16},    // the half millisecond waits in the remainder
        {300, 2, 33},
        {250, 10, 160},  // 250 is not above 250
        {0, 10, 160},
    };
    for (const Row& row : rows) {
        TimeSet(0);
        TimeStep(row.step);
        Context()->track.rateRemainder = 0;
        for (u32 i = 0; i < row.frames; ++i)
            AgentAdvance(16);
        EXPECT_EQ(Timer(WORLD_ASYNC).GetTime(), row.expected) << row.step << " " << row.frames;
    }
    // Ahead of the server by more than 50 ms: 31/32.
    TimeSet(1000);
    Timer(WORLD_ASYNC).SetTime(1100);
    TimeStep(0);
    Context()->track.rateRemainder = 0;
    for (u32 i = 0; i < 10; ++i)
        AgentAdvance(16);
    EXPECT_EQ(Timer(WORLD_ASYNC).GetTime(), 1100u + 155u);
}

TEST_F(AgentMsgTest, SmoothedClockSlowsWithoutTimeStepsAndStandsStillAt3250) {
    TimeSet(0);
    AgentAdvance(2000);  // lag 2000: rate 32 - (64000 - 40000) / 2000 = 20
    EXPECT_EQ(Timer(WORLD_ASYNC).GetTime(), 2000u * 20 / 32);
    AgentAdvance(1249);  // lag 3249: rate 1
    EXPECT_EQ(Timer(WORLD_ASYNC).GetTime(), 1250u + 1249u / 32);
    const u32 at = Timer(WORLD_ASYNC).GetTime();
    AgentAdvance(1);  // 3250: still
    AgentAdvance(500);
    EXPECT_EQ(Timer(WORLD_ASYNC).GetTime(), at);
    TimeStep(0);  // the lag ends: the clock runs again
    AgentAdvance(32);
    EXPECT_GT(Timer(WORLD_ASYNC).GetTime(), at);
}

TEST_F(AgentMsgTest, TimeStepMovesTheSmoothedClockAtOnceOnlyBeyond1000) {
    struct Row {
        u32 step;
        u32 smoothed;
    };
    for (const Row& row : {Row{1000, 0}, Row{1001, 1001}, Row{5000, 5000}}) {
        TimeSet(0);
        TimeStep(row.step);
        EXPECT_EQ(Timer(WORLD_SYNC).GetTime(), row.step);
        EXPECT_EQ(Timer(WORLD_ASYNC).GetTime(), row.smoothed) << row.step;
        EXPECT_EQ(Context()->clockDiff, (i32)(row.step - row.smoothed));
    }
}

TEST_F(AgentMsgTest, SmoothedClockFarAheadRunsEveryPendingSmoothedEvent) {
    TimeSet(0);
    ASSERT_EQ(Send(MovingRecord(5, 1000, 1000, {9000, 1000})), 1);  // arrives in 80 s
    Timer(WORLD_ASYNC).SetTime(10000);
    TimeStep(0);  // 10,000 ahead: not yet
    EXPECT_TRUE(Async(5)->IsMoving());
    EXPECT_EQ(Context()->clockDiff, -10000);
    Timer(WORLD_ASYNC).SetTime(10001);
    TimeStep(0);  // below -10,000
    EXPECT_FALSE(Async(5)->IsMoving());
    EXPECT_EQ(Notes(AGENT_NOTIFY_ARRIVED).size(), 1u);
    EXPECT_EQ(Context()->clockDiff, 0);
}

TEST_F(AgentMsgTest, LagMessagesGoOutOnceEachOnTheGameConnection) {
    CAgGameConn server;
    AgentSetMsgConn(server.Conn());
    TimeSet(0);
    for (u32 i = 0; i < 12; ++i)
        AgentAdvance(100);  // lag 1200
    EXPECT_EQ(MsgConnGetPendingBytes(server.Conn()), 0u);
    AgentAdvance(50);  // 1250
    EXPECT_EQ(MsgConnGetPendingBytes(server.Conn()), 2u);
    for (u32 i = 0; i < 40; ++i)
        AgentAdvance(100);  // slowing, then still: nothing more
    EXPECT_EQ(MsgConnGetPendingBytes(server.Conn()), 2u);
    TimeStep(16);
    EXPECT_EQ(MsgConnGetPendingBytes(server.Conn()), 2u);  // the end goes with the next frame
    AgentAdvance(16);
    AgentAdvance(16);
    EXPECT_EQ(server.Sent(), (AgBytes{0x0c, 0x80, 0x0d, 0x80}));

    AgentSetConnection(nullptr);  // without a connection the lag goes unreported
    AgentAdvance(2000);
    TimeStep(1);
    AgentAdvance(1);
    EXPECT_EQ(server.Sent(), (AgBytes{0x0c, 0x80, 0x0d, 0x80}));
}

// ---- Handlers -------------------------------------------------------------------------------------

TEST_F(AgentMsgTest, AddMovesItsTimesToEachWorldsClock) {
    struct Row {
        AgentId id;
        u32     stopTime, smoothedStop;
    };
    TimeSet(0);
    Timer(WORLD_ASYNC).SetTime(120);
    for (const Row& row : {Row{5, 5000, 5120}, Row{6, 0, 0}, Row{7, 0xFFFFFF88u, 1}}) {
        AgMsgAdd m = AddRecord(row.id, 1000, 1000 + 100.0f * row.id);
        if (row.stopTime) {
            m.stopTime = row.stopTime;
            m.rotationEndTime = row.stopTime;
            m.velocity = {100, 0};
            m.targetPoint = m.segmentPoint = {1500, 1000 + 100.0f * row.id};
        }
        ASSERT_EQ(Send(m), 1);
        EXPECT_EQ(Sync(row.id)->m_timeStopMovement, row.stopTime);
        EXPECT_EQ(Async(row.id)->m_timeStopMovement, row.smoothedStop) << row.id;
        EXPECT_EQ(Async(row.id)->m_timeStopRotation, row.smoothedStop) << row.id;
    }
}

TEST_F(AgentMsgTest, SmoothedCopyOfAMovingAgentStartsWhereTheServersCopyIs) {
    TimeSet(2000);
    Timer(WORLD_ASYNC).SetTime(2120);
    ASSERT_EQ(Send(MovingRecord(5, 1000, 1000, {2000, 1000})), 1);
    const AgentPoint sync = Sync(5)->GetPoint(2000);
    const AgentPoint async = Async(5)->GetPoint(2120);
    EXPECT_FLOAT_EQ(async.position.x, sync.position.x);
    EXPECT_EQ(Async(5)->m_timeStopMovement, Sync(5)->m_timeStopMovement + 120);
    EXPECT_EQ(Notes(AGENT_NOTIFY_CREATED).size(), 1u);
}

// Client objects' timers run as far after a time set as they were due before it, forward or back.
TEST_F(AgentMsgTest, ClientTimersMoveWithATimeSet) {
    static std::vector<u32> s_ran;
    s_ran.clear();
    AgentTimer timer;
    timer.proc = [](AgentTimer*) { s_ran.push_back(AgentGetTime()); };
    TimeSet(2000);
    AgentTimerSet(&timer, 2500);
    TimeSet(12000);
    AgentAdvance(400);
    EXPECT_TRUE(s_ran.empty());
    AgentAdvance(100);
    EXPECT_EQ(s_ran, std::vector<u32>{12500});

    AgentTimerSet(&timer, AgentGetTime() + 500);
    TimeSet(5000);
    AgentAdvance(500);
    EXPECT_EQ(s_ran, (std::vector<u32>{12500, 5500}));
    EXPECT_FALSE(AgentTimerIsSet(&timer));
    AgentTimerClear(&timer);
}

// A time set half the clock's range past a movement's arrival: on the wrapping clock the arrival
// counts as passed for every reading of the copies' positions, and the worlds go on.
TEST_F(AgentMsgTest, AnArrivalHalfTheClocksRangeAwayCountsAsPassed) {
    TimeSet(2000);
    ASSERT_EQ(Send(MovingRecord(5, 1000, 1000, {2000, 1000})), 1);
    const u32 stop = Sync(5)->m_timeStopMovement;
    ASSERT_NE(stop, 0u);
    const u32 now = stop + 0x80000000u;
    TimeSet(now);
    for (CAgent* agent : {Sync(5), Async(5)}) {
        const AgentPoint p = agent->GetPoint(now);
        EXPECT_FLOAT_EQ(p.position.x, agent->m_segmentPoint.position.x);
        EXPECT_FLOAT_EQ(p.position.y, agent->m_segmentPoint.position.y);
    }
    AgentAdvance(16);
    EXPECT_TRUE(AgentIsValid(5));
    EXPECT_TRUE(AgTestErrors().empty());
}

TEST_F(AgentMsgTest, EventForAgentZeroRemovesEveryAgentWithTheNextDelivery) {
    AddAgent(5, 1000, 1000);
    AddAgent(6, 1200, 1000);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_EVENT, 5, 0x1234}), 1);
    ASSERT_EQ(Notes(AGENT_NOTIFY_EVENT).size(), 1u);
    EXPECT_EQ(Notes(AGENT_NOTIFY_EVENT)[0].other, 5u);
    EXPECT_EQ(Notes(AGENT_NOTIFY_EVENT)[0].word, 0x1234u);

    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_EVENT, 0, 0}), 1);
    EXPECT_FALSE(AgentIsValid(5));
    EXPECT_FALSE(AgentIsValid(6));
    EXPECT_TRUE(Notes(AGENT_NOTIFY_DESTROYED).empty());
    EXPECT_NE(Sync(5), nullptr);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_EVENT, 77, 0}), 1);  // an unknown agent: ignored, delivers
    EXPECT_EQ(Notes(AGENT_NOTIFY_DESTROYED).size(), 2u);
    EXPECT_EQ(Sync(5), nullptr);
    EXPECT_EQ(Async(6), nullptr);
    EXPECT_TRUE(AgTestErrors().empty());
}

// The server reuses the ids of a clear at once: the cleared agents go before the new one comes,
// instead of the add being refused while their destruction waits for a delivery.
TEST_F(AgentMsgTest, AddAfterAClearTakesAnIdTheClearFreed) {
    AddAgent(5, 1000, 1000);
    AddAgent(6, 1200, 1000);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_EVENT, 0, 0}), 1);
    AddAgent(5, 3000, 1000);
    EXPECT_EQ(Notes(AGENT_NOTIFY_DESTROYED).size(), 2u);
    ASSERT_EQ(Notes(AGENT_NOTIFY_CREATED).size(), 3u);
    EXPECT_EQ(Notes(AGENT_NOTIFY_CREATED)[2].agent, 5u);
    ASSERT_TRUE(AgentIsValid(5));
    EXPECT_FALSE(AgentIsValid(6));
    EXPECT_EQ(Sync(6), nullptr);
    float x, y;
    AgentGetPosition(&x, &y, 5);
    EXPECT_EQ(x, 3000.0f);
    EXPECT_FALSE(Sync(5)->IsDestroying());
    EXPECT_TRUE(AgTestErrors().empty());
    AddAgent(5, 3500, 1000);  // a live agent's id stays in use
    ASSERT_EQ(AgTestErrors().size(), 1u);
    EXPECT_NE(AgTestErrors()[0].find("agent id in use"), std::string::npos);
}

TEST_F(AgentMsgTest, TimeSetAfterAClearDeliversFirst) {
    AddAgent(5, 1000, 1000);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_EVENT, 0, 0}), 1);
    TimeSet(9000);
    EXPECT_EQ(Sync(5), nullptr);
    EXPECT_EQ(Timer(WORLD_SYNC).GetTime(), 9000u);
    EXPECT_EQ(Timer(WORLD_ASYNC).GetTime(), 9000u);
}

TEST_F(AgentMsgTest, SyncCheckLogsAMismatchUntilSuppressed) {
    AddAgent(5, 1000, 1000);
    const u32 check = AgBits(1000) ^ AgBits(1000);  // plane 0, velocity 0
    EXPECT_EQ(Sync(5)->GetSyncCheck(), check);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_SYNC_CHECK, 5, check}), 1);
    EXPECT_TRUE(AgTestErrors().empty());
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_SYNC_CHECK, 5, check ^ 1}), 1);
    ASSERT_EQ(AgTestErrors().size(), 1u);
    EXPECT_EQ(AgTestErrors()[0], "Agent 5 position out of sync with server");
    AgentSuppressSyncWarning();
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_SYNC_CHECK, 5, check ^ 1}), 1);
    EXPECT_EQ(AgTestErrors().size(), 1u);
}

TEST_F(AgentMsgTest, MoveToChangesOnlyTheSynchronisedCopy) {
    AddAgent(5, 1000, 1000);
    ASSERT_EQ(Send(AgMsgMoveTo{AGENT_MSG_MOVE_TO_AGENT, 5, {2000, 1000}, 2, 0, 0}), 1);
    EXPECT_TRUE(Sync(5)->IsMoving());
    EXPECT_EQ(Sync(5)->m_targetPoint.plane, 2u);
    EXPECT_FALSE(Async(5)->IsMoving());
    ASSERT_EQ(Send(AgMsgSpeed{AGENT_MSG_SPEED, 5, 0.5f, 4}), 1);
    EXPECT_EQ(Sync(5)->m_moveSpeed, 0.5f);
    EXPECT_EQ(Async(5)->m_moveSpeed, 1.0f);
}

TEST_F(AgentMsgTest, TurnsOfThePlayersOwnAgentReachOnlyTheSynchronisedCopy) {
    AddAgent(5, 1000, 1000);
    AddAgent(6, 1500, 1000);
    const float2 facing{0, 1};
    AgentSetFacing(5, &facing, 1);  // the player drives 5
    for (AgentId id : {5u, 6u}) {
        ASSERT_EQ(Send(AgMsgRotate{AGENT_MSG_ROTATE, id, AgBits(1.0f), AgBits(100.0f)}), 1);
        EXPECT_TRUE(Sync(id)->IsRotating());
        EXPECT_EQ(Sync(id)->m_rotationRate, 100.0f);  // not clamped
        EXPECT_EQ(Async(id)->IsRotating(), id == 6) << id;
        ASSERT_EQ(Send(AgMsgDirection{AGENT_MSG_DIRECTION, id, {-1, 0}, 1}), 1);
        EXPECT_EQ(Sync(id)->m_direction.x, -1.0f);
        EXPECT_EQ(Async(id)->m_direction.x, id == 6 ? -1.0f : 0.0f) << id;
    }
    // A teleport takes the agent from the player.
    ASSERT_EQ(Send(AgMsgTeleport{AGENT_MSG_TELEPORT, 5, {3000, 3000}, 1}), 1);
    EXPECT_FALSE(AgTrackIsControlled(5));
    EXPECT_EQ(Pos(5).x, 3000.0f);
    EXPECT_EQ(Async(5)->m_point.plane, 1u);
}

TEST_F(AgentMsgTest, BothWorldsFollowClassFlagsSpeedStopAndTeam) {
    AddAgent(5, 1000, 1000);
    ASSERT_EQ(Send(AgMsgMoveTo{AGENT_MSG_MOVE_TO, 5, {2000, 1000}, 0, 0, 0}), 1);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_CLASS, 5, 77}), 1);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_FLAGS, 5, 0x5}), 1);
    ASSERT_EQ(Send(AgMsgMaxSpeed{AGENT_MSG_MAX_SPEED, 5, 50}), 1);
    ASSERT_EQ(Send(AgMsgAgentWord{AGENT_MSG_TEAM, 5, 9}), 1);
    for (CAgent* agent : {Sync(5), Async(5)}) {
        EXPECT_EQ(agent->m_class, 77u);
        EXPECT_EQ(agent->m_flags & 0xFFFF, 0x5u);
        EXPECT_EQ(agent->m_maxSpeed, 50.0f);
        EXPECT_EQ(agent->m_teamToken, 9u);
    }
    ASSERT_EQ(Notes(AGENT_NOTIFY_TEAM).size(), 1u);
    EXPECT_EQ(Notes(AGENT_NOTIFY_TEAM)[0].word, 9u);
    ASSERT_EQ(Send(AgMsgAgent{AGENT_MSG_STOP, 5}), 1);
    EXPECT_FALSE(Sync(5)->IsMoving());
    ASSERT_EQ(Send(AgMsgAgent{AGENT_MSG_REMOVE, 5}), 1);
    EXPECT_EQ(Sync(5), nullptr);
    EXPECT_EQ(Async(5), nullptr);
    EXPECT_TRUE(AgTestErrors().empty());
}

// A turn without end at a rate so large that its turn in a time the clock can hold is no float:
// the message is dropped, instead of an angle that overflows to infinity and leaves the copies
// facing NaN; a rate just inside keeps a finite direction however long it turns.
TEST_F(AgentMsgTest, TurnWhoseAngleWouldLeaveTheFloatRangeIsDropped) {
    const struct {
        float rate;
        bool  kept;
    } rows[] = {
        {100.0f, true},
        {1.5e29f, true},  // times 2^31 ms stays below the largest float
        {1.6e29f, false},
        {1e37f, false},
        {std::numeric_limits<float>::max(), false},
    };
    AgentId id = 5;
    for (const auto& row : rows) {
        AgTestErrors().clear();
        AddAgent(++id, 1000, 1000);
        ASSERT_EQ(Send(AgMsgRotate{AGENT_MSG_ROTATE, id, AgBits(kInf), AgBits(row.rate)}), 1) << row.rate;
        EXPECT_EQ(Sync(id)->IsRotating(), row.kept) << row.rate;
        EXPECT_EQ(AgTestErrors().size(), row.kept ? 0u : 1u) << row.rate;
        for (u32 step : {40u, 1000u, 0x100000u}) {
            TimeStep(step);
            AgentAdvance(16);
            for (CAgent* agent : {Sync(id), Async(id)}) {
                const float angle = agent->CurrentAngle(agent->WorldTime());
                EXPECT_TRUE(std::isfinite(angle)) << row.rate << " after " << step;
            }
            float x, y;
            AgentGetDirection(&x, &y, id);
            EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << row.rate << " after " << step;
        }
        // Seen from the other side of the clock: the smoothed copy asks the synchronised one for
        // its angle at a time far behind it.
        EXPECT_TRUE(std::isfinite(Sync(id)->CurrentAngle(Sync(id)->m_pointTime - 0x7FFFFFFFu))) << row.rate;
    }
}

// The facing modes that turn the server's vector combine its coordinates (2v plus its
// perpendicular at most): a vector whose combination passes the float range is dropped, instead
// of a direction normalised from infinity, which is NaN.
TEST_F(AgentMsgTest, DirectionWhoseFacingModeWouldPassTheFloatRangeIsDropped) {
    const struct {
        float2 v;
        u32    mode;
        bool   kept;
    } rows[] = {
        {{1e38f, 1e38f}, 1, true},
        {{1e38f, -1e38f}, 2, true},
        {{1.1e38f, 0}, 2, true},
        {{3e38f, 0}, 2, false},
        {{0, -3e38f}, 3, false},
        {{3e38f, 3e38f}, 5, false},
        {{-2e38f, 2e38f}, 6, false},
        {{3e38f, 0}, 1, false},  // kept as it is, but its turned forms are not
    };
    AddAgent(5, 1000, 1000);
    for (const auto& row : rows) {
        AgTestErrors().clear();
        ASSERT_EQ(Send(AgMsgDirection{AGENT_MSG_DIRECTION, 5, row.v, row.mode}), 1);
        EXPECT_EQ(AgTestErrors().size(), row.kept ? 0u : 1u) << row.v.x << " " << row.v.y << " mode " << row.mode;
        for (CAgent* agent : {Sync(5), Async(5)}) {
            EXPECT_TRUE(std::isfinite(agent->m_direction.x) && std::isfinite(agent->m_direction.y))
                << row.v.x << " " << row.v.y << " mode " << row.mode;
        }
    }
}

// A moving agent whose movement, read at the clock's time, lies beyond the world is held at the
// world's edge (its point is clamped): towards that edge it enters no further cell until its
// arrival, and from beyond the other edge (a point time ahead of the clock) it comes back in
// only when its movement reaches the edge. Planning cell events from the held point would run
// the agent at every 64 ms slot until its arrival, which may lie 2^31 ms ahead. The world is
// 0..20000 grown by 1024; the circle's radius is 20 + 28.
TEST_F(AgentMsgTest, MovingAgentHeldAtTheWorldsEdgePlansNoCellEventsItCannotReach) {
    TimeSet(1000000);
    const struct {
        const char* what;
        float2      position, velocity, target;
        i32         pointTime;  // from the clock's time
        u32         cellEvent;  // from the clock's time; 0: none
    } rows[] = {
        {"ordinary", {1000, 1000}, {100, 0}, {5000, 1000}, 0, 10000},  // 1000 units to the next cell
        {"past the high edge, outwards", {20000, 10000}, {1e6f, 0}, {21024, 10000}, -10000, 0},
        {"past the low edge, outwards", {100, 10000}, {-1e6f, 0}, {-1024, 10000}, -10000, 0},
        // 100 s before its point time, 1e8 above its point: 60 s (the horizon) until the next look.
        {"beyond the top, moving down", {1000, 1000}, {0, -1e6f}, {1000, 500}, 100000, 60000},
    };
    AgentId id = 10;
    for (const auto& row : rows) {
        AgMsgAdd m = AddRecord(++id, row.position.x, row.position.y);
        m.flags = 0;
        m.pointTime = 1000000 + row.pointTime;
        m.stopTime = 1000000 + 0x40000000;
        m.velocity = row.velocity;
        m.targetPoint = m.segmentPoint = row.target;
        ASSERT_EQ(Send(m), 1) << row.what;
        const u32 event = Sync(id)->m_timeCellEvent;
        EXPECT_EQ(event ? event - 1000000 : 0, row.cellEvent) << row.what;
    }
}

// ---- Records that break the protocol -----------------------------------------------------------

TEST_F(AgentMsgTest, RecordsThatBreakTheProtocolAreDroppedWholeWithOneErrorLine) {
    struct Row {
        const char*            what;
        std::function<AgBytes()> record;
    };
    auto add = [](std::function<void(AgMsgAdd&)> change) {
        return [change] {
            AgMsgAdd m = AddRecord(9, 3000, 3000);
            change(m);
            return AgRecord(m);
        };
    };
    const Row rows[] = {
        {"NaN position", add([](AgMsgAdd& m) { m.position.x = kNaN; })},
        {"position outside the world", add([](AgMsgAdd& m) { m.position.x = 30000; })},
        {"used id", add([](AgMsgAdd& m) { m.agent = 5; })},
        {"id past the limit", add([](AgMsgAdd& m) { m.agent = AGENT_ID_LIMIT; })},
        {"id 0", add([](AgMsgAdd& m) { m.agent = 0; })},
        {"unregistered kind", add([](AgMsgAdd& m) { m.kind = 6; })},
        {"kind 9", add([](AgMsgAdd& m) { m.kind = 9; })},
        {"team radius above bounding radius", add([](AgMsgAdd& m) { m.teamRadiusBits = AgBits(21); })},
        {"negative bounding radius", add([](AgMsgAdd& m) { m.boundingRadiusBits = AgBits(-1); m.teamRadiusBits = AgBits(-2); })},
        // A circle that enters every cell of the grid (at a high id, each cell's bit array holds
        // 2^20 bits: a large map's grid would take gigabytes).
        {"bounding radius 1e30", add([](AgMsgAdd& m) { m.agent = AGENT_ID_LIMIT - 1; m.boundingRadiusBits = AgBits(1e30f); })},
        {"bounding radius past 8192", add([](AgMsgAdd& m) { m.boundingRadiusBits = AgBits(8192.001f); })},
        {"facing 16", add([](AgMsgAdd& m) { m.facing = 16; })},
        {"move speed 0", add([](AgMsgAdd& m) { m.moveSpeed = 0; })},
        {"infinite max speed", add([](AgMsgAdd& m) { m.maxSpeed = kInf; })},
        {"moving to a NaN target",
         add([](AgMsgAdd& m) { m.stopTime = 100; m.velocity = {1, 0}; m.targetPoint = {kNaN, 0}; m.segmentPoint = {3100, 3000}; })},
        {"moving with NaN velocity",
         add([](AgMsgAdd& m) { m.stopTime = 100; m.velocity = {kNaN, 0}; m.targetPoint = m.segmentPoint = {3100, 3000}; })},
        {"elapsed time 2^31", [] { return AgRecord(AgMsgTime{AGENT_MSG_TIME_STEP, 0x80000000u}); }},
        {"target outside the world", [] { return AgRecord(AgMsgMoveTo{AGENT_MSG_MOVE_TO_AGENT, 5, {-2000, 0}, 0, 0, 0}); }},
        {"move of an unknown agent", [] { return AgRecord(AgMsgMoveTo{AGENT_MSG_MOVE_TO_AGENT, 8, {100, 100}, 0, 0, 0}); }},
        {"rate 0", [] { return AgRecord(AgMsgRotate{AGENT_MSG_ROTATE, 5, AgBits(1), AgBits(0)}); }},
        {"rate -infinity", [] { return AgRecord(AgMsgRotate{AGENT_MSG_ROTATE, 5, AgBits(1), AgBits(-kInf)}); }},
        {"rate NaN", [] { return AgRecord(AgMsgRotate{AGENT_MSG_ROTATE, 5, AgBits(1), AgBits(kNaN)}); }},
        {"angle 4", [] { return AgRecord(AgMsgRotate{AGENT_MSG_ROTATE, 5, AgBits(4), AgBits(1)}); }},
        {"angle NaN", [] { return AgRecord(AgMsgRotate{AGENT_MSG_ROTATE, 5, AgBits(kNaN), AgBits(1)}); }},
        {"max speed NaN", [] { return AgRecord(AgMsgMaxSpeed{AGENT_MSG_MAX_SPEED, 5, kNaN}); }},
        {"max speed -1", [] { return AgRecord(AgMsgMaxSpeed{AGENT_MSG_MAX_SPEED, 5, -1}); }},
        {"stop of an unknown agent", [] { return AgRecord(AgMsgAgent{AGENT_MSG_STOP, 7}); }},
        {"remove of an unknown agent", [] { return AgRecord(AgMsgAgent{AGENT_MSG_REMOVE, 0xFFFFFFFFu}); }},
        {"move speed 1.5", [] { return AgRecord(AgMsgSpeed{AGENT_MSG_SPEED, 5, 1.5f, 1}); }},
        {"speed facing 16", [] { return AgRecord(AgMsgSpeed{AGENT_MSG_SPEED, 5, 0.5f, 16}); }},
        {"teleport to NaN", [] { return AgRecord(AgMsgTeleport{AGENT_MSG_TELEPORT, 5, {kNaN, 100}, 0}); }},
        {"teleport outside the world", [] { return AgRecord(AgMsgTeleport{AGENT_MSG_TELEPORT, 5, {100, 1e9f}, 0}); }},
        {"infinite direction", [] { return AgRecord(AgMsgDirection{AGENT_MSG_DIRECTION, 5, {kInf, 0}, 1}); }},
        {"sync check of an unknown agent", [] { return AgRecord(AgMsgAgentWord{AGENT_MSG_SYNC_CHECK, 3, 0}); }},
    };
    AddAgent(5, 1000, 1000);
    ASSERT_EQ(Send(AgMsgMoveTo{AGENT_MSG_MOVE_TO, 5, {2000, 1000}, 0, 0, 0}), 1);
    ASSERT_EQ(Send(AgMsgRotate{AGENT_MSG_ROTATE, 5, AgBits(1), AgBits(1)}), 1);
    const std::vector<u32> before = WorldState();
    const size_t notes = AgTestNotes().size();
    for (const Row& row : rows) {
        AgTestErrors().clear();
        const AgBytes record = row.record();
        EXPECT_EQ(Dispatch(record), 1) << row.what;
        ASSERT_EQ(AgTestErrors().size(), 1u) << row.what;
        char id[8];
        snprintf(id, sizeof(id), "0x%02x", record[0]);
        EXPECT_NE(AgTestErrors()[0].find(id), std::string::npos) << AgTestErrors()[0];
        EXPECT_EQ(WorldState(), before) << row.what;
        EXPECT_EQ(AgTestNotes().size(), notes) << row.what;
    }
    AgMsgAdd widest = AddRecord(9, 3000, 3000);
    widest.boundingRadiusBits = AgBits(8192);
    EXPECT_EQ(Send(widest), 1);
    EXPECT_TRUE(AgentIsValid(9));
}

// ---- Wire bytes from an independent packer ---------------------------------------------------------

// The messages packed by a Python script from the wire tables alone go through a game
// connection's decoder and the registered layouts into both worlds.
TEST_F(AgentMsgTest, MessagesPackedFromTheWireTablesReachBothWorlds) {
    std::ifstream file(VY_AGENT_TEST_DIR "/agent_msgs.py");
    ASSERT_TRUE(file.good());
    const std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<std::string> lines = PythonOracleRun(script);
    ASSERT_EQ(lines.size(), 19u);

    CAgGameConn server;
    for (const std::string& line : lines) {
        const std::string name = line.substr(0, line.find(' '));
        const std::string hex = line.substr(line.find(' ') + 1);
        AgBytes plain;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            plain.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
        if (name == "add_standing") {
            EXPECT_EQ(plain.size(), 2u + 97u);
        }
        ASSERT_EQ(server.Feed(plain), 1u) << name;
        if (name == "time_step") {
            EXPECT_EQ(Sync(6)->GetPoint(AgentGetSyncTime()).position.x, 1005.0f);
        }
        if (name == "rotate") {
            EXPECT_EQ(Sync(5)->m_rotationRate, 2.0f);
            EXPECT_EQ(Async(5)->m_targetAngle, 1.0f);
        }
        if (name == "move_to") {
            EXPECT_EQ(Sync(5)->m_targetPoint.position.x, 300.0f);
            EXPECT_EQ(Sync(5)->m_moveSpeed, 0.5f);
            EXPECT_FALSE(Async(5)->IsMoving());
        }
    }
    EXPECT_EQ(AgentGetSyncTime(), 1100u);
    for (CAgent* agent : {Sync(5), Async(5)}) {
        EXPECT_EQ(agent->m_class, 77u);
        EXPECT_EQ(agent->m_flags & 0xFFFF, 0x5u);
        EXPECT_EQ(agent->m_teamToken, 9u);
        EXPECT_EQ(agent->m_point.position, (float2{500, 500}));
        EXPECT_EQ(agent->m_point.plane, 1u);
        EXPECT_FALSE(agent->IsRotating());
    }
    // The server's move turned its copy to walk along x; the smoothed copy kept (0, 1), both
    // settled through their angles by the rotation's stop.
    EXPECT_NEAR(Sync(5)->m_direction.x, 1, 1e-6);
    EXPECT_NEAR(Async(5)->m_direction.y, 1, 1e-6);
    EXPECT_EQ(Sync(5)->m_moveSpeed, 0.5f);
    EXPECT_EQ(Async(5)->m_moveSpeed, 1.0f);
    EXPECT_EQ(Sync(6), nullptr);
    EXPECT_EQ(Async(6), nullptr);
    ASSERT_EQ(Notes(AGENT_NOTIFY_EVENT).size(), 1u);
    EXPECT_EQ(Notes(AGENT_NOTIFY_EVENT)[0].word, 0x1234u);
    EXPECT_EQ(Notes(AGENT_NOTIFY_CREATED).size(), 2u);
    EXPECT_EQ(Notes(AGENT_NOTIFY_DESTROYED).size(), 1u);
    EXPECT_TRUE(AgTestErrors().empty());  // the sync check matched
}
