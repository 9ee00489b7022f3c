#include "ChCliTestKit.h"

#include <cmath>

using namespace chtest;

namespace {

constexpr u32 TEAM = 0x61626364;
constexpr u32 PLAYER = 5;
constexpr AgentId BASE_AGENT = 20;

class ChCliBase : public ChCliTestBase {
protected:
    void SetUp() override {
        ChCliTestBase::SetUp();
        m_rows = {nullptr, nullptr, 0, nullptr};
        MapTestSetPathRows(&m_rows);
    }
    // The player's controlled character at (1000, 1000) facing +x.
    CChCliBase* Controlled(u32 token = TEAM) {
        CharCliSetTeamToken(TEAM);
        const CharCliCharInfo info{};
        CharCliPlayerSet(PLAYER, BASE_AGENT, &info, u"Orla");
        CharDesc d;
        d.classId = CHAR_CLASS_PLAYER_BASE + PLAYER;
        d.teamToken = token;
        CChCliBase* base = AddChar(BASE_AGENT, d);
        Control(base, 1);
        return base;
    }
    CAgent* Async() { return AgFind(WORLD_ASYNC, BASE_AGENT); }
    std::vector<Sent> Rotations() {
        std::vector<Sent> out;
        for (const Sent& s : m_rec.sent) {
            if (s.id == CHAR_MSG_ROTATION)
                out.push_back(s);
        }
        return out;
    }
    MapTestPathRows m_rows;
};

}  // namespace

TEST_F(ChCliBase, ControlMakesTheControlledCharacter) {
    CChCliBase* base = Controlled();
    EXPECT_EQ(Context()->playerControlledChar, base);
    EXPECT_EQ(Context()->controlledPlayerId, PLAYER);
    EXPECT_TRUE(base->m_flags & CHAR_BASE_FLAG_CONTROLLED);
    EXPECT_EQ(Notices(CHAR_UI_CONTROL_SET).size(), 1u);
    EXPECT_EQ(Notices(CHAR_UI_CONTROL_SET)[0].words, std::vector<u32>{PLAYER});
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"professions 20 0 0", "createPlayer 20 805306373 5", "focus 20"}));
    EXPECT_TRUE(m_rec.errors.empty());
    float x, y;
    CharCliGetControlledFacing(&x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.0f);

    // Destroying it resets the last sent position.
    Context()->lastSentPosition = {5, 6, 1, 2};
    RemoveChar(BASE_AGENT);
    EXPECT_EQ(Context()->playerControlledChar, nullptr);
    EXPECT_TRUE(std::isinf(Context()->lastSentPosition.x) && std::isinf(Context()->lastSentPosition.y));
    EXPECT_EQ(Context()->lastSentPosition.plane, 0u);
    EXPECT_EQ(m_rec.calls.back(), "remove 20");
    EXPECT_EQ(ChCliBaseOfAgent(BASE_AGENT), nullptr);
}

// Control of a monster is refused; a list reset in the same event empties the quest list as
// before and is told, instead of the notice going missing with the refusal.
TEST_F(ChCliBase, ControlOfAMonsterIsRefusedAndTheListResetStillTold) {
    CharCliQuestAdd(7, 0, u"Quest");
    CChCliBase* monster = AddChar(30);
    m_rec.notices.clear();
    Control(monster, 1);
    Control(monster, 3);
    EXPECT_EQ(Errors("refused: IsPlayer()"), 2u);
    EXPECT_EQ(Context()->quests.Count(), 0u);
    EXPECT_EQ(Notices(CHAR_UI_CONTROL_LOST).size(), 1u);
    EXPECT_TRUE(Notices(CHAR_UI_CONTROL_SET).empty());
    EXPECT_EQ(Context()->playerControlledChar, nullptr);
    EXPECT_FALSE(monster->m_flags & CHAR_BASE_FLAG_CONTROLLED);
    EXPECT_EQ(m_rec.calls.back(), "focus 30");
}

TEST_F(ChCliBase, ForeignTeamTokenIsLoggedNotAsserted) {
    Controlled(0x7A7A7A7A);
    EXPECT_EQ(m_rec.errors.size(), 1u);
    EXPECT_EQ(Errors("team token"), 1u);
    EXPECT_NE(Context()->playerControlledChar, nullptr);
}

TEST_F(ChCliBase, PathMoveSpeedFollowsCodeAndDirection) {
    CChCliBase* base = Controlled();
    struct Row {
        u32   code;
        float dx, dy;  // target from the agent
        float speed;
    } rows[] = {
        {5, 200, 0, 0.66f},          // along the direction: s cut to 1
        {5, -200, 0, 0.33f * 0.66f},  // straight against it: s raised to 0.33
        {2, 200, 0, 1.0f},
        {7, 0, 200, 0.75f * 0.33f},  // across: 0.01 raised to 0.33
        {12, 200, 0, 0.75f},          // another code keeps the factor
    };
    const float2 g{1, 0};
    u32 sequence = base->m_sequence;
    for (const Row& r : rows) {
        AgentPoint here;
        AgentGetPoint(&here, BASE_AGENT);
        const AgentPoint target = AgentPointMake(here.position.x + r.dx, here.position.y + r.dy);
        Context()->lastSentPosition = {1, 1, 0, 0};
        ASSERT_EQ(base->PathMove(&here, &g, &target, r.code), 1u) << r.code;
        EXPECT_NEAR(Async()->m_moveSpeed, r.speed, 1e-5f) << r.code;
        EXPECT_EQ(Async()->m_moveNotifyParam, ++sequence);
        EXPECT_EQ(base->m_moveKind, CHAR_MOVE_DIRECTION);
        EXPECT_TRUE(std::isinf(Context()->lastSentPosition.x));
    }
    EXPECT_EQ(base->m_directionCode, 12u);
}

TEST_F(ChCliBase, PathWithinOneUnitMovesNothing) {
    CChCliBase* base = Controlled();
    AgentPoint here;
    AgentGetPoint(&here, BASE_AGENT);
    const AgentPoint near = AgentPointMake(here.position.x + 0.5f, here.position.y);
    const float2 g{1, 0};
    const u32 sequence = base->m_sequence;
    EXPECT_EQ(base->PathMove(&here, &g, &near, 5), 0u);
    EXPECT_EQ(base->m_sequence, sequence);

    // A point move there only turns the character toward it.
    const AgentPoint above = AgentPointMake(here.position.x, here.position.y + 0.5f);
    EXPECT_EQ(base->PointMove(&above), 1u);
    EXPECT_EQ(base->m_sequence, sequence);
    EXPECT_NEAR(base->m_facing.x, 0.0f, 1e-3f);
    EXPECT_NEAR(base->m_facing.y, 1.0f, 1e-2f);
}

// The route's further points follow one another at each arrival; a stale arrival ends the walk.
TEST_F(ChCliBase, PointMoveWalksTheRouteStepByStep) {
    CChCliBase* base = Controlled();
    const AgentPoint corner = AgentPointMake(1100, 1000);
    const AgentPoint goal = AgentPointMake(1100, 1100);
    ASSERT_EQ(base->PointMove(&corner), 1u);
    EXPECT_EQ(base->m_sequence, 1u);
    EXPECT_EQ(base->m_moveKind, CHAR_MOVE_POINT);
    base->m_path[0] = goal;  // the path data's route turns here
    Advance(1100);
    EXPECT_EQ(Async()->m_targetPoint.position, goal.position);
    EXPECT_EQ(Async()->m_moveNotifyParam, 2u);
    EXPECT_FALSE(AgentPointIsValid(base->m_path[0]));
    Advance(1100);
    EXPECT_EQ(base->m_sequence, 2u);  // the last arrival only asks for a movement update
    AgentPoint here;
    AgentGetPoint(&here, BASE_AGENT);
    EXPECT_NEAR(here.position.x, 1100, 0.01f);
    EXPECT_NEAR(here.position.y, 1100, 0.01f);
}

TEST_F(ChCliBase, SmallTurnsSendNoRotation) {
    CChCliBase* base = Controlled();
    base->SetAutoMove(true);
    const float small = 0.05f;  // under 6 degrees
    base->SetFacingDirection(cosf(small), sinf(small));
    Advance(300);
    EXPECT_TRUE(Rotations().empty());
    base->SetFacingDirection(0, 1);
    Advance(300);
    ASSERT_EQ(Rotations().size(), 1u);
    EXPECT_EQ(Rotations()[0].bytes, 12u);
    EXPECT_NEAR(Rotations()[0].As<ChCliMsg40>().angle, 1.5707964f, 1e-5f);
    EXPECT_EQ(Rotations()[0].As<ChCliMsg40>().rate, 1.0f);

    // Turn input reports an endless turn once, and the stop with the agent's direction.
    base->TurnInput(0.5f);
    base->TurnInput(0.5f);
    ASSERT_EQ(Rotations().size(), 2u);
    EXPECT_TRUE(std::isinf(Rotations()[1].As<ChCliMsg40>().angle));
    EXPECT_EQ(Rotations()[1].As<ChCliMsg40>().rate, 0.5f);
    base->TurnInput(0);
    ASSERT_EQ(Rotations().size(), 3u);
    EXPECT_EQ(Rotations()[2].As<ChCliMsg40>().rate, 1.0f);
}

// Control moves to another character while a turn of the first one is due: the first stops
// acting as the controlled character and reports no turn of its own as the player's.
TEST_F(ChCliBase, ControlMovedToAnotherCharacterEndsTheFormersTurns) {
    CChCliBase* former = Controlled();
    former->SetAutoMove(true);
    former->SetFacingDirection(0, 1);  // its turn is due in 250 ms
    CharDesc d;
    d.classId = CHAR_CLASS_PLAYER_BASE + PLAYER + 1;
    d.teamToken = TEAM;
    d.x = 2000;
    CChCliBase* next = AddChar(BASE_AGENT + 1, d);
    Control(next, 1);
    Advance(300);
    EXPECT_TRUE(Rotations().empty());
    EXPECT_FALSE(former->m_flags & CHAR_BASE_FLAG_CONTROLLED);
    EXPECT_EQ(Context()->playerControlledChar, next);
    next->SetAutoMove(true);
    next->SetFacingDirection(0, 1);
    Advance(300);
    EXPECT_EQ(Rotations().size(), 1u);
}

// The instance's reset (leaving the map) lets the agents live on until the next instance clears
// them: the record that was controlled no longer turns on its own and reports it as the player's.
TEST_F(ChCliBase, AResetEndsTheControlledCharactersTurns) {
    CChCliBase* former = Controlled();
    former->SetAutoMove(true);
    former->SetFacingDirection(0, 1);  // its turn is due in 250 ms
    CharCliContextReset();
    Advance(300);
    EXPECT_TRUE(Rotations().empty());
    EXPECT_FALSE(former->m_flags & CHAR_BASE_FLAG_CONTROLLED);
    CharCliSetTeamToken(TEAM);
    Control(former, 1);  // the server gives it control again
    former->SetFacingDirection(0, 1);
    Advance(300);
    EXPECT_EQ(Rotations().size(), 1u);
}

// The server sets the agent clock back while a turn is due: the turn still goes 250 ms after it was
// asked for, and the next one is asked for at once.
TEST_F(ChCliBase, AClockSetBackLeavesATurnDueAsFarAheadAsItWas) {
    CChCliBase* base = Controlled();
    base->SetAutoMove(true);
    base->SetFacingDirection(0, 1);  // its turn is due in 250 ms
    AgClockTimeSet(AgentGetTime() - 10000);
    Advance(300);
    ASSERT_EQ(Rotations().size(), 1u);
    base->SetFacingDirection(-1, 0);
    Advance(300);
    EXPECT_EQ(Rotations().size(), 2u);
}

TEST_F(ChCliBase, StatusFreezesAndReleasesMovement) {
    CChCliBase* base = Controlled();
    base->SetAutoMove(true);
    base->SetStatus(CHAR_STATUS_FROZEN);
    base->SetFacingDirection(0, 1);
    Advance(300);
    EXPECT_TRUE(Rotations().empty());
    base->SetStatus(0);  // the freeze ends: the update comes
    Advance(300);
    EXPECT_EQ(Rotations().size(), 1u);
    base->SetValue(8, 0, 1);  // may not move
    const AgentPoint target = AgentPointMake(1500, 1000);
    const u32 sequence = base->m_sequence;
    EXPECT_EQ(base->PointMove(&target), 1u);
    EXPECT_EQ(base->m_sequence, sequence);
    EXPECT_EQ(CharCliGetControlledStateFlag(), 1u);
}

TEST_F(ChCliBase, MonsterFlagsAndBundle) {
    CharCliCharInfo info{};
    info.flags = 0x1030;
    CharCliMonsterClassSet(1, &info, u"\x0151");
    m_rec.map = 1;
    CharCliDisplayAdd(30, 2, CHAR_CLASS_MONSTER_BASE + 1);
    CharDesc d;
    CChCliBase* base = AddChar(30, d);
    EXPECT_EQ(base->m_flags, 0x8u | 0x10u | 0x20u | 0x40u);
    m_rec.itemType = CHAR_ITEM_TYPE_BUNDLE;
    base->SetEquipment(0, 555);
    EXPECT_EQ(CharCliAgentGetBundle(30), 555u);
    base->SetEquipment(0, 0);
    EXPECT_EQ(base->m_itemType0, CHAR_ITEM_TYPE_NONE);
    EXPECT_EQ(CharCliAgentGetBundle(30), 0u);
}
