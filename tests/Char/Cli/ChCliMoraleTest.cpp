// Morale values, the observer's team ranking on the agent clock, and linked sets.
#include "ChCliTestKit.h"

#include "Char/Cli/ChCliEntry.h"
#include "Engine/Agent/AgentTimer.h"

using namespace chtest;

namespace {

constexpr u32 TEAM_A = 0x41414141, TEAM_B = 0x42424242, TEAM_C = 0x43434343;

class ChCliMorale : public ChCliTestBase {
protected:
    // A player character at (x, y) on a team, with its player record.
    void AddPlayer(u32 playerId, float x, float y, u32 team) {
        CharDesc d;
        d.x = x;
        d.y = y;
        d.classId = CHAR_CLASS_PLAYER_BASE + playerId;
        d.teamToken = team;
        const AgentId agent = 1000 + playerId;
        AddChar(agent, d);
        const CharCliCharInfo info{};
        CharCliPlayerSet(playerId, agent, &info, u"P");
    }
    std::vector<u32> LastRanking() {
        const auto n = Notices(UI_MSG_OBSERVER_TEAMS);
        return n.empty() ? std::vector<u32>{} : n.back().words;
    }
};

}  // namespace

TEST_F(ChCliMorale, ValuesByAgent) {
    for (u32 agent = 1; agent <= 200; ++agent)
        CharCliMoraleSet(agent * 7, agent);
    CharCliMoraleSet(14, 99);
    EXPECT_EQ(CharCliMoraleGet(14), 99u);
    EXPECT_EQ(CharCliMoraleGet(700), 100u);
    EXPECT_EQ(CharCliMoraleGet(8), 0u);
    EXPECT_EQ(Context()->morale.table.Count(), 200u);
    EXPECT_EQ(Notices(UI_MSG_CHAR_MORALE).back().words, (std::vector<u32>{14, 99}));
    CharCliContextReset();
    EXPECT_EQ(CharCliMoraleGet(14), 0u);
    EXPECT_EQ(Context()->morale.table.Count(), 0u);
}

TEST_F(ChCliMorale, ObserverRanksTeamsByPresenceAroundTheWatchedAgent) {
    AddPlayer(1, 1000, 1000, TEAM_A);  // the watched agent, alone on its team
    for (u32 i = 0; i < 99; ++i)       // 99 characters within 1250 units: 99 points
        AddPlayer(10 + i, 1000 + (float)i * 10, 2000, TEAM_B);
    for (u32 i = 0; i < 5; ++i)        // beyond 2000 units: a quarter point each
        AddPlayer(200 + i, 4000 + (float)i * 10, 4000, TEAM_C);
    CharCliObserveAgent(1001);
    EXPECT_EQ(m_rec.calls.back(), "focus 1001");
    EXPECT_EQ(LastRanking(), (std::vector<u32>{TEAM_A, TEAM_B, TEAM_C}));
    EXPECT_TRUE(AgentTimerIsSet(&Context()->observer.timer));

    // The player's manual target counts as much as the watched agent.
    m_rec.manualTarget = 1200;
    Advance(4999);
    EXPECT_EQ(Notices(UI_MSG_OBSERVER_TEAMS).size(), 1u);
    Advance(1);
    EXPECT_EQ(Notices(UI_MSG_OBSERVER_TEAMS).size(), 2u);  // five seconds on
    EXPECT_EQ(LastRanking(), (std::vector<u32>{TEAM_C, TEAM_A, TEAM_B}));  // 101 > 100 > 99

    // Distance rows: within 2000 units half a point, beyond a quarter.
    m_rec.manualTarget = 0;
    RemoveChar(1001);
    AddPlayer(300, 3000, 3000, TEAM_A);
    CharCliObserveAgent(1202);  // C's middle character at (4020, 4000)
    // C: 100 + 4 x 1; A: the character at (3000, 3000), 1435 units away, 0.5; B: 99 x 0.25 = 24.75.
    EXPECT_EQ(LastRanking(), (std::vector<u32>{TEAM_C, TEAM_B, TEAM_A}));
}

// A clock set back leaves the next ranking five seconds after the last one.
TEST_F(ChCliMorale, ObserverKeepsItsPeriodAcrossAClockSetBack) {
    AddPlayer(1, 1000, 1000, TEAM_A);
    CharCliObserveAgent(1001);
    ASSERT_EQ(Notices(UI_MSG_OBSERVER_TEAMS).size(), 1u);
    AgClockTimeSet(AgentGetTime() - 60000);
    Advance(4999);
    EXPECT_EQ(Notices(UI_MSG_OBSERVER_TEAMS).size(), 1u);
    Advance(1);
    EXPECT_EQ(Notices(UI_MSG_OBSERVER_TEAMS).size(), 2u);
}

TEST_F(ChCliMorale, ObserverWeighsDistanceInThreeBands) {
    constexpr u32 TEAM_D = 0x44444444;
    AddPlayer(1, 10000, 10000, TEAM_A);  // watched
    for (u32 i = 0; i < 3; ++i)          // 1500 units: half a point each
        AddPlayer(10 + i, 11500, 10000 + (float)i, TEAM_B);
    AddPlayer(20, 8750, 10000, TEAM_D);  // exactly 1250 units: a whole point
    for (u32 i = 0; i < 3; ++i)          // beyond 2000 units: a quarter each
        AddPlayer(30 + i, 10000, 12001 + (float)i, TEAM_C);
    CharCliObserveAgent(1001);
    EXPECT_EQ(LastRanking(), (std::vector<u32>{TEAM_A, TEAM_B, TEAM_D, TEAM_C}));  // 100, 1.5, 1, 0.75
}

TEST_F(ChCliMorale, NothingWatchedRanksNothing) {
    AddPlayer(1, 1000, 1000, TEAM_A);
    CharCliObserveMarker(0);
    EXPECT_EQ(m_rec.calls.back(), "focusMarker 0");
    EXPECT_TRUE(Notices(UI_MSG_OBSERVER_TEAMS).empty());
    EXPECT_FALSE(AgentTimerIsSet(&Context()->observer.timer));
    CharCliObserveMarker(3);  // no marker record holds a point yet
    EXPECT_TRUE(Notices(UI_MSG_OBSERVER_TEAMS).empty());
    EXPECT_FALSE(AgentTimerIsSet(&Context()->observer.timer));

    // Watching stops when the watched agent goes: the next update returns without a new time.
    CharCliObserveAgent(1001);
    EXPECT_EQ(Notices(UI_MSG_OBSERVER_TEAMS).size(), 1u);
    EXPECT_EQ(CharCliObserverGet().agent, 1001u);
    RemoveChar(1001);
    Advance(5000);
    EXPECT_EQ(Notices(UI_MSG_OBSERVER_TEAMS).size(), 1u);
    EXPECT_FALSE(AgentTimerIsSet(&Context()->observer.timer));
    CharCliContextReset();
    EXPECT_EQ(Context()->observer.watchedAgent, 0u);
}

TEST_F(ChCliMorale, LinkedSetRemovalMovesTheLastMemberIn) {
    CharCliPlayerGetAgent(6);  // the table covers every link target
    for (u32 id : {2u, 3u, 4u, 5u})
        CharCliPlayerSetLink(id, 1);
    CharCliPlayerSetLink(3, 6);
    const ChCliLinkedSet& set = Context()->players[1].linkedSet;
    EXPECT_EQ(std::vector<u32>(set.members.begin(), set.members.end()), (std::vector<u32>{2, 5, 4}));
    m_rec.notices.clear();
    CharCliPlayerLinkSetValue(1, 9);
    EXPECT_EQ(set.first, 1u);
    EXPECT_EQ(set.second, 9u);
    std::vector<u32> told;
    for (const Notice& n : Notices(CHAR_UI_LINKED_SET))
        told.push_back(n.words[0]);
    EXPECT_EQ(told, (std::vector<u32>{2, 5, 4}));
}
