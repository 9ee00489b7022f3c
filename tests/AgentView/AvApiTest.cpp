// The API's life cycle and entries.
#include "AvTestKit.h"

#include "Char/Cli/ChCliChallenge.h"
#include "Char/Cli/ChCliProcs.h"

namespace {

using namespace avtest;

class AvApiTest : public AvTest {};

TEST_F(AvApiTest, AnUpdateOfZeroChangesNothingNotEvenTheClock) {
    TestView* view = AddView(1, 100, 0);
    PlaceAgent(1, 200, 0, {1, 0});
    const double clock = TriggerGetClock();
    AvUpdate(0);
    EXPECT_EQ(TriggerGetClock(), clock);
    EXPECT_EQ(view->m_position.x, 100);
    AvUpdate(0.5f);
    EXPECT_EQ(TriggerGetClock(), clock + 0.5);
    EXPECT_EQ(view->m_position.x, 200);
}

TEST_F(AvApiTest, CharacterViewsComeAndGoWithTheirBroadcasts) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_CHAR_CREATED, 1}, {UI_MSG_AGENT_CHAR_DESTROYED, 1}});
    LoadComposites();
    AddAgent(4, 100, 100);
    AvCreatePlayerChar(4, 0x31, 7);
    EXPECT_EQ(AvAgentGetType(4), AV_TYPE_CHAR);
    EXPECT_EQ(AvCharGetPlayerId(4), 7u);
    EXPECT_EQ(AvCharIsPlayer(4), 1u);
    EXPECT_EQ(AvValidate(4), 1u);
    EXPECT_EQ(rec.Count(UI_MSG_AGENT_CHAR_CREATED), 1u);
    AvDestroyChar(4);
    AvDestroyChar(5);  // no view: still told
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_CHAR_DESTROYED), 2u);
    EXPECT_EQ(rec.Of(UI_MSG_AGENT_CHAR_DESTROYED)[1].words[0], 5u);
    EXPECT_EQ(AvAgentGetType(4), 0u);
    EXPECT_EQ(AvCharGetAllegiance(4), 7u);
}

TEST_F(AvApiTest, ASecondCharacterViewForAnAgentReplacesTheFirst) {
    AddAgent(4, 100, 100);
    AvCreateChar(4, 0x10);
    ASSERT_NE(ManagerFindAgent(4), nullptr);
    AvSelectSetTarget(4);
    AvCreateChar(4, 0x11);
    CAvAgent* second = ManagerFindAgent(4);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<CAvChar*>(second)->m_charRecord, 0x11u);
    // The first was removed and deleted: kept, it would be a leak and a stale entry that the
    // pass below walks (both reported by the sanitizer build). Its memory may hold the second,
    // so the two addresses tell nothing.
    TArray<HGrModel> models;
    ManagerRenderViews(0.01f, &models);
    EXPECT_EQ(AvSelectGetManualTarget(), 4u);  // the pending target came back with the new view
}

TEST_F(AvApiTest, TheFocusIsToldAndAnUnknownMarkerIsRefused) {
    uimsg::UiMsgRecorder rec({{UI_MSG_AGENT_FOCUS_CHANGED, 1}, {UI_MSG_AGENT_FOCUS_MARKER, 5}});
    AddView(3, 100, 0);
    AvSetFocusAgent(3);
    EXPECT_EQ(AvGetFocusAgent(), 3u);
    ASSERT_EQ(rec.Count(UI_MSG_AGENT_FOCUS_CHANGED), 1u);
    EXPECT_EQ(rec.all[0].words[0], 3u);
    AvSetFocusMarker(42);  // the character client knows no marker 42
    EXPECT_EQ(rec.Count(UI_MSG_AGENT_FOCUS_MARKER), 0u);
    EXPECT_EQ(AvGetFocusAgent(), 3u);
    EXPECT_EQ(AvGetFocusMarker(), 0u);
}

// The focus character's view holds the focus bit, so that the view centre follows it; another
// focus agent or a marker takes the bit away. No character view ever held it, and the centre
// stayed where the last marker or the start left it.
TEST_F(AvApiTest, TheFocusCharacterHoldsTheFocusBitAndTheViewCentreFollowsIt) {
    TestView* a = AddView(1, 100, 0);
    TestView* b = AddView(2, 300, 0);
    Vec3      centre;
    AvSetFocusAgent(1);
    EXPECT_TRUE(a->m_charFlags & AV_CHAR_FLAG_FOCUS);
    ManagerUpdate(0.01f);
    EXPECT_EQ(AvGetViewCenter(&centre)->x, 100.0f);
    AvSetFocusAgent(2);
    EXPECT_FALSE(a->m_charFlags & AV_CHAR_FLAG_FOCUS);
    EXPECT_TRUE(b->m_charFlags & AV_CHAR_FLAG_FOCUS);
    ManagerUpdate(0.01f);
    EXPECT_EQ(AvGetViewCenter(&centre)->x, 300.0f);

    const CharCliMapPoint point{500, 0, 0, 0};
    CharCliMarkerSet(7, &point, 0, 0, 0, nullptr);
    AvSetFocusMarker(7);
    EXPECT_FALSE(b->m_charFlags & AV_CHAR_FLAG_FOCUS);
    ManagerUpdate(0.01f);
    EXPECT_EQ(AvGetViewCenter(&centre)->x, 500.0f);
}

// The character client reaches the views through its table once the agent view fills it; a
// target the game names without a view is refused, the selection unchanged.
TEST_F(AvApiTest, TheCharacterClientsTableReachesTheViews) {
    AvInstallProcs();
    AddAgent(5, 100, 0);
    ChCliAv().createChar(5, 0x10);
    ASSERT_NE(ManagerFindChar(5), nullptr);
    ChCliAv().selectSetTarget(5);
    EXPECT_EQ(ChCliAv().selectGetManualTarget(), 5u);
    ChCliAv().selectSetTarget(77);
    EXPECT_EQ(AvSelectGetManualTarget(), 5u);
    ChCliAv().setFocusAgent(5);
    EXPECT_EQ(AvGetFocusAgent(), 5u);
    ChCliAv().agentRemove(5);
    EXPECT_EQ(ManagerFindAgent(5), nullptr);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetPendingTarget(), 5u);
    ChCliAv().selectSetTarget(0);
    EXPECT_EQ(AvSelectGetPendingTarget(), 5u);  // no manual choice: the pending target stays
    ChCliSetAgentViewProcs(nullptr);
}

TEST_F(AvApiTest, ShutdownRemovesViewsGhostsAndTriggersAndStartsAgain) {
    AddView(1, 100, 0);
    AddView(2, 200, 0);
    AvSelectSetTarget(1);
    AvSelectCycleNearest(0xFFFFFFFF);
    HModel     model = MakeModel(u"shutdown", {{0x20, 0, 50000}});
    const Vec3 at{0, 0, 0};
    GhostCreate(model, 0x20, 3.0f, &at, 0);
    TriggerCreate(14, 1.0f, 0, nullptr, 1);
    AvShutdown();
    EXPECT_FALSE(ManagerIsStarted());
    EXPECT_EQ(GhostGetLiveCount(), 0u);
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
    AvStartup();
    EXPECT_EQ(ManagerGetAgents().Count(), 0u);
    EXPECT_EQ(AvSelectGetTarget(), 0u);
    EXPECT_EQ(TriggerGetClock(), 0.0);
}

TEST_F(AvApiTest, CinematicModeSuspendsAndDrawsOpaque) {
    TestView* view = AddView(1, 100, 0);
    view->SetBaseAlpha(100);
    AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_FALSE(ManagerIsActive());
    view->UpdateFade();
    EXPECT_EQ(view->m_modelAlpha, 255);
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_TRUE(ManagerIsActive());
    view->UpdateFade();
    EXPECT_EQ(view->m_modelAlpha, 100);
}

}  // namespace
