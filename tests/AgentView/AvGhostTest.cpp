// Ghosts: lifetimes with their fades, following, beams, water and their triggers' actions.
#include "AvTestKit.h"

#include <limits>

namespace {

using namespace avtest;

// Sits at namespace scope so the hook's captureless lambda can read it at each call; a test may
// therefore change it after SetUp has installed the hook.
float s_fade = 0;

class AvGhostTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        // Cleared for each test, because the value outlives the fixture and a fade set by one test
        // would lengthen the ghosts of the next.
        s_fade = 0;
        ModelSetFadeTimeForTest([](HModel, u32) { return s_fade; });
    }
    // Triggers run before the ghosts update, so an end that falls due within this step is already
    // known when the ghosts are processed. Tests count time as the sum of the steps passed here.
    void Frame(float seconds) {
        TriggerUpdate(seconds);
        TArray<HGrModel> list;
        GhostUpdateAll(seconds, &list);  // borrowed render models: nothing to close
    }
};

// Lifetime 0 takes the length from the sequence: 50000 ticks are 0.5 s, and the fade adds 0.25 s.
// The steps add up to 0.49 (playing), 0.51 (fading), 0.74 (still fading) and 0.76 (gone), so each
// boundary is tested from both sides.
TEST_F(AvGhostTest, ALifetimeZeroGhostLivesItsSequencePlusItsFade) {
    HModel     model = MakeModel(u"ghost", {{0x20, 0, 50000}});  // 0.5 s
    const Vec3 at{10, 20, 30};
    s_fade           = 0.25f;
    Ghost* ghost     = GhostCreate(model, 0x20, 0, &at, 0);
    Frame(0.49f);
    EXPECT_TRUE(GhostIsLive(ghost));
    Frame(0.02f);  // the sequence is over: fading
    // Asserted rather than expected, since the next line reads the ghost's own fields.
    ASSERT_TRUE(GhostIsLive(ghost));
    EXPECT_TRUE(ghost->flags & GHOST_FLAG_FADING);
    Frame(0.23f);
    EXPECT_TRUE(GhostIsLive(ghost));
    Frame(0.02f);
    EXPECT_FALSE(GhostIsLive(ghost));
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
}

TEST_F(AvGhostTest, AnEndlessGhostHasNoTriggerUntilItIsToldToGo) {
    HModel     model = MakeModel(u"endless", {{0x20, 0, 50000}});
    const Vec3 at{0, 0, 0};
    // An infinite lifetime queues no end trigger, unlike 0, which means the length of the
    // sequence.
    Ghost*     ghost = GhostCreate(model, 0x20, std::numeric_limits<float>::infinity(), &at, 0);
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
    Frame(100.0f);
    EXPECT_TRUE(GhostIsLive(ghost));
    // This gives the ghost an end 2 s from now, not from its creation. With the fade at 0 it is
    // alive after 1.9 s and gone after 2.1 s.
    GhostDestroyAfter(ghost, 2.0f);
    Frame(1.9f);
    EXPECT_TRUE(GhostIsLive(ghost));
    Frame(0.2f);
    EXPECT_FALSE(GhostIsLive(ghost));
}

// Up is negative z here, so lifting an end of the beam subtracts from z. The two bodies differ in
// height, 100 and 60, so that swapped ends or a shared height would show in the results.
TEST_F(AvGhostTest, ABeamWithoutAttachPointsSpansTheHalfHeights) {
    HModel a = MakeModel(u"bodyA", {{7, 0, 30000}}, {}, {}, 20, 100);
    HModel b = MakeModel(u"bodyB", {{7, 0, 30000}}, {}, {}, 20, 60);
    TestView* source = AddView(1, 100, 0);
    TestView* target = AddView(2, 400, 300);
    Map().ground     = -10;
    source->SetModel(a);
    target->SetModel(b);
    TArray<HGrModel> drawn;  // both animated
    ModelRender(source->m_model, 0.01f, &drawn, 0);
    ModelRender(target->m_model, 0.01f, &drawn, 0);
    ASSERT_TRUE(ModelIsAnimated(source->m_model));
    HModel beamModel = MakeModel(u"beam", {{0x30, 0, 100000}});
    MdlFromHandle(beamModel)->m_skel->kept[0] = 0x55;  // its attach key, which neither body has
    const Vec3 at{0, 0, 0};
    Ghost*     ghost = GhostCreate(beamModel, 0x30, std::numeric_limits<float>::infinity(), &at, GHOST_FLAG_BEAM);
    GhostFollowAgent(ghost, 1);
    GhostSetBeamTarget(ghost, 2);
    Frame(0.01f);
    float v1[4], v2[4];
    // Vector 1 of the beam's model holds the source end and vector 2 the target end; the fourth
    // component stays 0.
    ModelGetVector(ghost->model, 1, v1);
    ModelGetVector(ghost->model, 2, v2);
    EXPECT_EQ(v1[0], 100);
    EXPECT_EQ(v1[2], -11 - 50);  // ground - 1, lifted by half of 100
    EXPECT_EQ(v2[0], 400);
    EXPECT_EQ(v2[1], 300);
    EXPECT_EQ(v2[2], -11 - 30);
    EXPECT_EQ(v1[3], 0);
    EXPECT_EQ(ghost->position.x, 100);
}

// The ghost takes x and y from the agent but z from the water: -40 becomes -40.5, half a unit
// above the surface because up is negative.
TEST_F(AvGhostTest, AWaterGhostFollowsOnTheSurfaceUntilItsEndIsScheduled) {
    HModel    model = MakeModel(u"splash", {{0x20, 0, 50000}});
    AddView(1, 100, 50);
    Map().water     = -40;
    const Vec3 at{0, 0, 0};
    Ghost* ghost = GhostCreate(model, 0x20, std::numeric_limits<float>::infinity(), &at, GHOST_FLAG_WATER_EFFECT);
    GhostFollowAgent(ghost, 1);
    EXPECT_EQ(GhostFindWaterEffect(1), ghost);
    Frame(0.01f);
    EXPECT_EQ(ghost->position.x, 100);
    EXPECT_EQ(ghost->position.y, 50);
    EXPECT_EQ(ghost->position.z, -40.5f);
    PlaceAgent(1, 300, 60, {1, 0});
    // Moving the agent is not enough: the manager update has to carry the new place to the view
    // before the ghost can follow it in the next frame.
    ManagerUpdate(0.01f);
    Frame(0.01f);
    EXPECT_EQ(ghost->position.x, 300);
    EXPECT_EQ(ghost->position.z, -40.5f);
    GhostDestroyAfter(ghost, 1.0f);
    // The lookup stops finding the ghost as soon as its end is scheduled, before any further frame
    // runs.
    EXPECT_EQ(GhostFindWaterEffect(1), nullptr);
}

TEST_F(AvGhostTest, DestroyingAGhostFreesThePendingSequenceChangeAndItsActions) {
    HModel     model = MakeModel(u"change", {{0x20, 0, 50000}, {0x21, 0, 50000}});
    const Vec3 at{0, 0, 0};
    Ghost*     ghost = GhostCreate(model, 0x20, 5.0f, &at, 0);
    IAgentView::CTrigger*   change = TriggerCreateCallback(TRIGGER_TYPE_SEQUENCE_CHANGE, 1.0f, 0, ghost, GhostOnTrigger);
    IAgentView::ActionChar* action = ActionCharCreate();
    action->code       = ACTION_GHOST_CHANGE_SEQUENCE;
    action->payload[0] = 0x21;
    change->actions.LinkTail(action);
    // Linking the trigger into the ghost's list is what lets GhostDestroy find it. The queue then
    // holds two: this one at 1 s and the ghost's own end at 5 s.
    ghost->triggers.LinkTail(change);
    EXPECT_EQ(TriggerGetQueuedCount(), 2u);
    GhostDestroy(ghost);
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
    // The action went back to its pool: the next one is the same record.
    IAgentView::ActionChar* next = ActionCharCreate();
    EXPECT_EQ(next, action);
    ActionCharFree(next);
    Frame(2.0f);  // nothing fires on the freed ghost
}

TEST_F(AvGhostTest, ASequenceChangePlaysTheActionsKeyAndFreesIt) {
    HModel     model = MakeModel(u"change2", {{0x20, 0, 50000}, {0x21, 0, 50000}});
    const Vec3 at{0, 0, 0};
    Ghost*     ghost = GhostCreate(model, 0x20, 5.0f, &at, 0);
    IAgentView::CTrigger*   change = TriggerCreateCallback(TRIGGER_TYPE_SEQUENCE_CHANGE, 1.0f, 0, ghost, GhostOnTrigger);
    IAgentView::ActionChar* action = ActionCharCreate();
    action->code       = ACTION_GHOST_CHANGE_SEQUENCE;
    action->payload[0] = 0x21;
    change->actions.LinkTail(action);
    ghost->triggers.LinkTail(change);
    // 1.1 s passes the change at 1 s but not the end at 5 s, so just one of the two triggers
    // fires.
    Frame(1.1f);
    EXPECT_EQ(MdlFromHandle(ghost->model)->m_seq.seq->key, 0x21u);
    EXPECT_EQ(ghost->triggers.Count(), 1u);  // only the end remains
    // Getting the same record back shows that firing the trigger also returned its action to the
    // pool.
    EXPECT_EQ(ActionCharCreate(), action);
}

// The record of a destroyed ghost is held until a frame has run, so a pointer kept from earlier in
// that frame cannot come to mean a newer ghost. The second ghost therefore gets another record and
// the third gets the first one's.
TEST_F(AvGhostTest, ADestroyedGhostWaitsAFrameBeforeItsRecordIsReused) {
    HModel     model = MakeModel(u"reuse", {{0x20, 0, 50000}});
    const Vec3 at{0, 0, 0};
    Ghost*     first = GhostCreate(model, 0x20, 1.0f, &at, 0);
    GhostDestroy(first);
    Ghost* second = GhostCreate(model, 0x20, 1.0f, &at, 0);
    EXPECT_NE(second, first);
    Frame(0.01f);
    Ghost* third = GhostCreate(model, 0x20, 1.0f, &at, 0);
    EXPECT_EQ(third, first);
}

TEST_F(AvGhostTest, AGhostAtAnAgentSitsAtHalfItsHeightOnRequest) {
    HModel model = MakeModel(u"mark", {{0x20, 0, 50000}});
    AddView(1, 100, 200, {1, 0}, 20, 80);
    Ghost* plain  = GhostCreateAtAgent(model, 0x20, 1.0f, 1, 0);
    Ghost* centre = GhostCreateAtAgent(model, 0x20, 1.0f, 1, GHOST_FLAG_CENTER_ON_BODY);
    // No agent 9 exists; a ghost is still created, and its x stays 0.
    Ghost* none   = GhostCreateAtAgent(model, 0x20, 1.0f, 9, 0);
    EXPECT_EQ(plain->position.x, 100);
    // Half of the height 80 is 40, subtracted because up is negative z.
    EXPECT_EQ(centre->position.z, plain->position.z - 40);
    EXPECT_EQ(none->position.x, 0);
}

}  // namespace
