// The manager: the view array, picking with its cuts and hover bands, suspension and queries.
#include "AvTestKit.h"

#include "Engine/Map/MapParams.h"

#include <cmath>

namespace {

using namespace avtest;

class AvManagerTest : public AvTest {
protected:
    // A render pass from an eye at the origin: every view within reach is visible.
    void Pass() {
        const Vec3 eye{0, 0, -40}, target{1, 0, -40};
        AvSetCamera(&eye, &target);
        TArray<HGrModel> models;
        ManagerRenderViews(0.01f, &models);
    }
    CAvAgent* Pick(u32 mask = 0xFFFFFFFF, float y = 0) {
        const Vec3 origin{0, y, -40}, dir{1, 0, 0};
        return ManagerPickRay(mask, &origin, &dir);
    }
};

TEST_F(AvManagerTest, ACylinderHitInsideTheFocusCutFallsToTheDrawnModel) {
    AddView(1, 1000, 0);  // the focus character: the cut lies at 0.9 of about 1000
    ManagerSetFocusAgent(1);
    TestView* view = AddView(2, 500, 0);
    view->SetModel(MakeModel(u"picked", {{7, 0, 30000}}));
    Pass();
    ASSERT_EQ(view->m_drawCount, 1u);
    // Facing +x, the model's triangle covers x 500..510, y -10..0 on the ground. Every ray below
    // meets the view's cylinder at about 480, inside the cut, so only the model can pick it; the
    // model pick widens by 0.01 a unit (about 5 at this range), so the miss passes 12 beside.
    struct Case {
        const char* name;
        Vec3        from, to;
        AgentId     picked;  // 0: none
    };
    const float ground = view->m_position.z;
    const Case  cases[] = {
        {"down onto the model", {0, -3, -40}, {503, -3, ground}, 2},
        {"through the cylinder beside the model", {0, 12, -40}, {503, 12, ground}, 0},
        // Past the model's back the ray rises into the focus's cylinder, beyond the cut.
        {"from below meets the model's back", {0, -3, 40}, {503, -3, ground}, 1},
    };
    for (const Case& c : cases) {
        Vec3 dir{c.to.x - c.from.x, c.to.y - c.from.y, c.to.z - c.from.z};
        const float length = std::sqrt(Vec3LengthSq(&dir));
        dir                = {dir.x / length, dir.y / length, dir.z / length};
        float d            = 1000;
        ASSERT_TRUE(view->HitTest(&c.from, &dir, &d)) << c.name;
        EXPECT_LT(d, 900) << c.name;
        CAvAgent* picked = ManagerPickRay(0xFFFFFFFF, &c.from, &dir);
        EXPECT_EQ(picked ? picked->m_agent : 0u, c.picked) << c.name;
    }
}

TEST_F(AvManagerTest, APenaltyOfOneLosesAgainstAViewUpTo200Behind) {
    struct Case {
        float behind;
        u32   expected;
    };
    const Case cases[] = {{150, 2}, {199, 2}, {250, 1}};
    for (const Case& c : cases) {
        TestView* penalised = AddView(1, 1000, 0);
        TestView* other     = AddView(2, 1000 + c.behind, 0);
        penalised->m_penalty = 1.0f;
        Pass();
        CAvAgent* picked = Pick();
        ASSERT_NE(picked, nullptr);
        EXPECT_EQ(picked->m_agent, c.expected) << c.behind;
        (void)other;
        ManagerRemoveAgent(ManagerFindAgent(1));
        ManagerRemoveAgent(ManagerFindAgent(2));
        AgentClearAll(true);
    }
}

TEST_F(AvManagerTest, HitsNearerThanNineTenthsOfTheFocusDistanceAreNotPicked) {
    AddView(1, 1000, 0);   // the focus character
    AddView(2, 850, 0);    // between the camera and the focus: not picked by its cylinder
    ManagerSetFocusAgent(1);
    Pass();
    CAvAgent* picked = Pick();
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->m_agent, 1u);
    ManagerRemoveAgent(ManagerFindAgent(1));
    Pass();
    // Without a focus view the cut is 500: the view at 850 (its cylinder at 830) is picked.
    picked = Pick();
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->m_agent, 2u);
    AddView(3, 1000, 0);
    ManagerSetFocusAgent(3);
    Pass();
    // The only cylinder hit besides the focus lies nearer than 900 and it draws no model: the
    // focus itself, beyond the cut, is the pick; a mask without the focus picks nothing.
    TestView* focus = (TestView*)ManagerFindAgent(3);
    focus->m_filterBits = 0x1;
    EXPECT_EQ(Pick(0x2), nullptr);
}

TEST_F(AvManagerTest, TheHoverBandIsWiderForViewsAlreadyNearTheRay) {
    TestView* view = AddView(1, 1000, 0, {1, 0}, 20, 80);
    Pass();
    // 60 beside the ray at 1000: outside 20 + 0.025 x 1000 = 45, inside 20 + 0.125 x 1000 = 145.
    Pick(0xFFFFFFFF, 60);
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_HOVER_CANDIDATE);
    Pick(0xFFFFFFFF, 40);
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_HOVER_CANDIDATE);
    EXPECT_EQ(ManagerGetHoverCount(), 1u);
    Pick(0xFFFFFFFF, 60);  // kept while within 145
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_HOVER_CANDIDATE);
    Pick(0xFFFFFFFF, 160);
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_HOVER_CANDIDATE);
    Pick(0xFFFFFFFF, 40);
    ManagerClearHoverCandidates();
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_HOVER_CANDIDATE);
    EXPECT_EQ(ManagerGetHoverCount(), 0u);
}

TEST_F(AvManagerTest, ViewsOutsideThePassAreNeitherPickedNorRendered) {
    TestView* far = AddView(1, 9000, 0);
    TestView* near = AddView(2, 1000, 0);
    Pass();
    EXPECT_TRUE(far->m_lastCulled);
    EXPECT_FALSE(near->m_lastCulled);
    const Vec3 origin{8000, 0, -40}, dir{1, 0, 0};
    EXPECT_EQ(ManagerPickRay(0xFFFFFFFF, &origin, &dir), nullptr);
}

// The pass reads the map's visibility rows: a view in a cell that neither view of the map
// sees is culled and never picked, one that only the reflection sees is drawn.
TEST_F(AvManagerTest, TheMapsVisibilityRowsDecideWhatThePassSees) {
    TestView* seen      = AddView(1, 1000, 0);
    TestView* hidden    = AddView(2, 2000, 0);
    TestView* reflected = AddView(3, 3000, 0);
    Map().SetVisible(0, 0, 2000, 0, 0, false);
    Map().SetVisible(0, 0, 3000, 0, 0, false);
    Map().SetVisible(0, 0, 3000, 0, 1, true);
    Pass();
    EXPECT_FALSE(seen->m_lastCulled);
    EXPECT_TRUE(hidden->m_lastCulled);
    EXPECT_FALSE(reflected->m_lastCulled);
    EXPECT_EQ(reflected->m_partition.stamp[1], ManagerGetPassNumber());
    EXPECT_NE(reflected->m_partition.stamp[0], ManagerGetPassNumber());
    EXPECT_EQ(seen->m_partition.stamp[0], ManagerGetPassNumber());
    seen->m_filterBits = 0;
    CAvAgent* picked   = Pick();  // through all three: the hidden one is skipped
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->m_agent, 3u);
}

TEST_F(AvManagerTest, TwoSuspensionsAndOneResumeStaySuspended) {
    TestView* view = AddView(1, 100, 0);
    ManagerSuspend();
    ManagerSuspend();
    ManagerResume();
    EXPECT_FALSE(ManagerIsActive());
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_SUSPENDED);
    TestView* late = AddView(2, 200, 0);  // created while suspended
    EXPECT_TRUE(late->m_flags & AV_AGENT_FLAG_SUSPENDED);
    ManagerResume();
    EXPECT_TRUE(ManagerIsActive());
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_SUSPENDED);
    EXPECT_FALSE(late->m_flags & AV_AGENT_FLAG_SUSPENDED);
    ManagerResume();  // above 0 still counts as active
    EXPECT_TRUE(ManagerIsActive());
}

TEST_F(AvManagerTest, RemovingTheHighestIdShrinksThePastTrailingEmptySlots) {
    AddView(3, 100, 0);
    AddView(7, 200, 0);
    AddView(9, 300, 0);
    EXPECT_EQ(ManagerGetAgents().Count(), 10u);
    ManagerRemoveAgent(ManagerFindAgent(7));
    EXPECT_EQ(ManagerGetAgents().Count(), 10u);
    ManagerRemoveAgent(ManagerFindAgent(9));
    EXPECT_EQ(ManagerGetAgents().Count(), 4u);
    EXPECT_EQ(ManagerFindAgent(9), nullptr);
    EXPECT_EQ(ManagerFindAgent(1000), nullptr);
    EXPECT_NE(ManagerFindChar(3), nullptr);
    EXPECT_EQ(ManagerFindGadget(3), nullptr);
}

TEST_F(AvManagerTest, RectangleQueriesUseThePartitionAndAdvanceThePass) {
    AddView(1, 100, 100);
    AddView(2, 5000, 5000);
    TestView* three   = AddView(3, 150, 120);
    three->m_filterBits = 0;
    TArray<u32> ids;
    const float rect[4] = {0, 0, 400, 400};
    ManagerFindAgentsInRect(rect, 0xFFFFFFFF, &ids);
    ASSERT_EQ(ids.Count(), 1u);
    EXPECT_EQ(ids[0], 1u);
    const s32   pass    = ManagerGetPassNumber();
    const float empty[4] = {300, 300, 300, 300};
    ids.Clear();
    ManagerFindAgentsInRect(empty, 0xFFFFFFFF, &ids);
    EXPECT_EQ(ids.Count(), 0u);
    EXPECT_EQ(ManagerGetPassNumber(), pass + 1);
    // A moved view is found in its new cells after the update.
    PlaceAgent(2, 200, 200, {1, 0});
    ManagerUpdate(0.1f);
    ManagerFindAgentsInRect(rect, 0xFFFFFFFF, &ids);
    EXPECT_EQ(ids.Count(), 2u);
}

// Every map the map parameters accept fits the partition's byte cell coordinates (cells of 768
// units): over the largest, a view at the far corner is found there.
TEST_F(AvManagerTest, TheLargestMapTheParametersAcceptHoldsThePartition) {
    AvShutdown();
    const float side = (float)(MAP_PARAMS_MAX_CHUNKS * CHUNK_DIMS);
    const float4 world{0, 0, side, side};
    const float rect[4] = {world.x0, world.y0, world.x1, world.y1};
    std::copy(rect, rect + 4, Map().rect);
    AgentSetWorldRect(&world);
    AvStartup();
    AddView(1, side - 100, side - 100);
    TArray<u32> ids;
    const float corner[4] = {side - 400, side - 400, side, side};
    ManagerFindAgentsInRect(corner, 0xFFFFFFFF, &ids);
    ASSERT_EQ(ids.Count(), 1u);
    EXPECT_EQ(ids[0], 1u);
}

TEST_F(AvManagerTest, NameFiltersAndTheFocusMarkTheViews) {
    TestView* a   = AddView(1, 100, 0);
    TestView* b   = AddView(2, 200, 0);
    a->m_filterBits = 0x1;
    b->m_filterBits = 0x2;
    ManagerSetNameFilterA(0x1);
    EXPECT_TRUE(a->m_flags & AV_AGENT_FLAG_FILTER_A);
    EXPECT_FALSE(b->m_flags & AV_AGENT_FLAG_FILTER_A);
    ManagerSetNameFilterA(0);
    EXPECT_FALSE(a->m_flags & AV_AGENT_FLAG_FILTER_A);
    ManagerSetFocusAgent(2);
    EXPECT_EQ(ManagerGetFocusAgent(), 2u);
    EXPECT_TRUE(ManagerIsObserving());  // the player's character is another agent
    ManagerRemoveAgent(b);
    EXPECT_EQ(ManagerGetFocusAgent(), 0u);
}

TEST_F(AvManagerTest, DeferredModelsCloseAtTheNextUpdate) {
    HModel    model = MakeModel(u"deferred", {{7, 0, 30000}});
    TestView* view  = AddView(1, 100, 0);
    view->SetModel(model);
    EXPECT_EQ(view->Bounds().radius, 30);
    EXPECT_EQ(view->Bounds().height, 90);
    const i32 refs = MdlFromHandle(model)->RefCount();
    view->ReleaseModel();
    EXPECT_EQ(MdlFromHandle(model)->RefCount(), refs);
    ManagerUpdate(0.01f);
    EXPECT_EQ(MdlFromHandle(model)->RefCount(), refs - 1);
}

}  // namespace
