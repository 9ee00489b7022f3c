// Target selection: scoring, hysteresis, the gamepad rules, the one place targets change, the
// pending target and what the server and the windows are told.
#include "AvTestKit.h"

#include <cmath>

namespace {

using namespace avtest;

class AvSelectTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        // The camera looks along +x; the view centre is the origin.
        const Vec3 eye{-500, 0, -300}, target{0, 0, 0};
        AvSetCamera(&eye, &target);
    }
};

TEST_F(AvSelectTest, ACandidateAtTheCentreScoresOne) {
    AddView(1, 0, 0);
    const float dir[2] = {1, 0};
    float       best = 0, aim = -1;
    EXPECT_EQ(AvSelectScoreAlong(dir, 1.0f, &best, &aim), 1u);
    EXPECT_FALSE(std::isnan(best));
    EXPECT_FLOAT_EQ(best, 1.0f);
    EXPECT_EQ(aim, 0.0f);  // no direction: no cone term
}

TEST_F(AvSelectTest, DampingKeepsTheAutomaticTargetAgainstRivalsBelowItsFactor) {
    AddView(1, 1000, 0);  // the automatic target: 0.92 / 1.2
    AvSelectSetTargets(0, 1);
    struct Case {
        float rivalDistance;
        float k;
        u32   expected;
    };
    const Case cases[] = {
        {950, 1.1f, 1},  // 1.004 times the target's score: kept
        {950, 1.0f, 2},
        {100, 1.1f, 2},  // 1.22 times: taken
        {1300, 1.0f, 1},
    };
    for (const Case& c : cases) {
        AddView(2, c.rivalDistance, 0);
        const float dir[2] = {1, 0};
        float       best, aim;
        EXPECT_EQ(AvSelectScoreAlong(dir, c.k, &best, &aim), c.expected) << c.rivalDistance << " " << c.k;
        ManagerRemoveAgent(ManagerFindAgent(2));
        for (u32 world = 0; world < WORLD_COUNT; ++world)
            AgAgentDestroy(AgFind(world, 2));
        AgentAdvance(0);
    }
}

TEST_F(AvSelectTest, TheMouseChoiceRunsEverySecondFrameAndDampsAfterASwitch) {
    AddView(1, 1000, 0);
    AvSelectSetModeA(true);  // runs the choice at once
    EXPECT_EQ(AvSelectGetAutoTarget(), 1u);
    EXPECT_FLOAT_EQ(AvSelectGetSwitchTimer(), 0.2f);
    AddView(2, 990, 0);  // a little better, but within the damping
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 1u);
    AvSelectUpdate(0.3f);  // the timer is gone: the better one wins at the next choice
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    // Views outside 60 degrees of the view direction beyond 168 are never chosen.
    ManagerRemoveAgent(ManagerFindAgent(1));
    ManagerRemoveAgent(ManagerFindAgent(2));
    AddView(3, 0, 800);
    AvSelectUpdate(0.01f);
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
}

TEST_F(AvSelectTest, InGamepadModeANearManualTargetClearsTheAutomaticOne) {
    AddView(1, 2000, 0);   // the manual target, within 2168 of the centre
    AddView(2, 100, 0);    // the automatic one
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_GAMEPAD);
    AvSelectSetTargets(1, 2);
    AvSelectSetModeB(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_EQ(AvSelectGetManualTarget(), 1u);
    // With the search always on, the near one comes back as the automatic target.
    AvSelectSetAlwaysSearch(true);
    AvSelectUpdateAutoTarget(0.016f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_MOUSE);
}

TEST_F(AvSelectTest, AShortAimIsInvalidAndTheLockRunsDown) {
    AddView(1, 50, 0);
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_GAMEPAD);
    AvSelectSetModeB(true);
    const float aim[2] = {1, 0};
    AvSelectSetAimDirection(aim);
    AvSelectUpdateAutoTarget(0.1f);  // aimed straight at a view 50 away: locked
    EXPECT_EQ(AvSelectGetAutoTarget(), 1u);
    EXPECT_TRUE(AvSelectIsLocked());
    EXPECT_FLOAT_EQ(AvSelectGetLockTimer(), 0.5f);
    const float shortAim[2] = {0.1f, 0.1f};
    AvSelectSetAimDirection(shortAim);
    AvSelectUpdateAutoTarget(0.2f);
    EXPECT_FLOAT_EQ(AvSelectGetLockTimer(), 0.3f);
    AvSelectUpdateAutoTarget(0.4f);
    EXPECT_FALSE(AvSelectIsLocked());
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_MOUSE);
}

TEST_F(AvSelectTest, SettingTheSameTargetsAgainBroadcastsAndSendsNothing) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_TARGET_CHANGED, 6}});
    TestView* a = AddView(1, 100, 0, {1, 0}, 20, 80);
    AddView(2, 200, 0);
    a->m_allegiance = 1;
    AvSelectSetTargets(1, 2);
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_TARGET_CHANGED), 1u);
    EXPECT_EQ(rec.all[0].words, (std::vector<u32>{1, 1, 2, 1, 1, 1}));
    EXPECT_EQ(TargetSends(), (std::vector<std::pair<u32, u32>>{{1, 2}}));
    EXPECT_TRUE(a->m_flags & AV_AGENT_FLAG_TARGET);
    EXPECT_TRUE(ManagerFindAgent(2)->m_flags & AV_AGENT_FLAG_SECONDARY_TARGET);
    AvSelectSetTargets(1, 2);
    EXPECT_EQ(rec.Count(UI_MSG_AGENT_TARGET_CHANGED), 1u);
    EXPECT_EQ(TargetSends().size(), 1u);
}

TEST_F(AvSelectTest, AHostileManualTargetShowsNoSecondaryInMouseMode) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_TARGET_CHANGED, 6}});
    AddView(1, 100, 0);  // allegiance 3: hostile
    AddView(2, 200, 0);
    AvSelectSetTarget(1);
    Sends().clear();
    rec.Clear();
    AvSelectSetTargets(1, 2);
    EXPECT_TRUE(TargetSends().empty());
    EXPECT_FALSE(ManagerFindAgent(2)->m_flags & AV_AGENT_FLAG_SECONDARY_TARGET);
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_TARGET_CHANGED), 1u);
    EXPECT_EQ(rec.all[0].words, (std::vector<u32>{1, 0, 2, 1, 1, 0}));
}

TEST_F(AvSelectTest, AManualCharacterTargetComesBackWithItsViewExceptOnOutposts) {
    AddView(1, 100, 0);
    AvSelectSetTarget(1);
    ManagerRemoveAgent(ManagerFindAgent(1));
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetPendingTarget(), 1u);
    ManagerAddAgent(new TestView(1));
    AvSelectOnViewCreated(1);
    EXPECT_EQ(AvSelectGetManualTarget(), 1u);
    EXPECT_EQ(AvSelectGetPendingTarget(), 0u);
    // On an outpost the pending target waits.
    ManagerRemoveAgent(ManagerFindAgent(1));
    MissionCliSetMapForTest(0, 10);
    AvMapInit();
    ManagerAddAgent(new TestView(1));
    AvSelectOnViewCreated(1);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    // Another manual choice drops it.
    AddView(2, 200, 0);
    AvSelectSetTarget(2);
    EXPECT_EQ(AvSelectGetPendingTarget(), 0u);
}

TEST_F(AvSelectTest, SuspensionHoldsTheTargetsAndTheHover) {
    AddView(1, 100, 0);
    AddView(2, 200, 0);
    AvSelectSetTarget(1);
    AvSelectSetHover(2);
    EXPECT_TRUE(ManagerFindAgent(2)->m_flags & AV_AGENT_FLAG_HIGHLIGHT);
    ManagerSuspend();
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    EXPECT_FALSE(ManagerFindAgent(1)->m_flags & AV_AGENT_FLAG_TARGET);
    AvSelectSetTarget(2);  // ignored while suspended
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    ManagerResume();
    EXPECT_EQ(AvSelectGetManualTarget(), 1u);
    EXPECT_EQ(AvSelectGetHover(), 2u);
}

TEST_F(AvSelectTest, RingsFollowTheSelectionArtTable) {
    struct Case {
        u32 art, layers, flags0, flags1;
    };
    const Case cases[] = {{0, 1, 18, 0}, {1, 2, 6, 6}, {2, 1, 2, 0}};
    for (const Case& c : cases) {
        Map().overlays.clear();
        AvSelectCreateArt(0.5f, c.art);
        ASSERT_EQ(Map().overlays.size(), 1u);
        EXPECT_EQ(Map().overlays[0].layers, c.layers);
        EXPECT_EQ(Map().overlays[0].flags[0], c.flags0);
        EXPECT_EQ(Map().overlays[0].flags[1], c.flags1);
    }
}

// A refresh of a target re-applies it as a clear and a set: two broadcasts, and the server
// hears of each effective change.
TEST_F(AvSelectTest, ARefreshedTargetIsClearedAndSetAgain) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_TARGET_CHANGED, 6}});
    AddView(1, 100, 0);
    AddView(2, 300, 0);
    AvSelectSetTargets(1, 2);
    Sends().clear();
    rec.all.clear();
    AvSelectRefreshAgent(1);
    EXPECT_EQ(rec.Count(UI_MSG_AGENT_TARGET_CHANGED), 2u);
    EXPECT_EQ(TargetSends(), (std::vector<std::pair<u32, u32>>{{2, 0}, {1, 0}}));
    EXPECT_EQ(AvSelectGetTarget(), 1u);
    EXPECT_TRUE(ManagerFindAgent(1)->m_flags & AV_AGENT_FLAG_TARGET);
    EXPECT_FALSE(ManagerFindAgent(2)->m_flags & AV_AGENT_FLAG_TARGET);
}

// The target cursor is a ghost of file 9097 that lasts its sequence; a second one replaces the
// first at once, and one that ended by itself is not destroyed again.
TEST_F(AvSelectTest, ASecondTargetCursorReplacesTheFirst) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(AV_FILE_TARGET_CURSOR, path);
    MakeModel(path, {{0x20, 0, 50000}});
    const AgentPoint at = AgentPointMake(100, 100, 0);
    AvSelectShowTargetCursor(&at);
    EXPECT_EQ(GhostGetLiveCount(), 1u);
    AvSelectShowTargetCursor(&at);
    EXPECT_EQ(GhostGetLiveCount(), 1u);
    TriggerUpdate(0.6f);
    EXPECT_EQ(GhostGetLiveCount(), 0u);
    AvSelectShowTargetCursor(&at);
    EXPECT_EQ(GhostGetLiveCount(), 1u);
}

}  // namespace
