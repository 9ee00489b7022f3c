// Target cycling around the focus character.
#include "AvTestKit.h"

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Transform/GrTransform.h"

namespace {

using namespace avtest;

constexpr u32 MASK = 0x1;

class AvCycleTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        TestView* focus     = AddView(1, 0, 0, {1, 0});
        focus->m_filterBits = 0;  // the focus character is never a candidate
        ManagerSetFocusAgent(1);
    }
    TestView* Candidate(u32 id, float x, float y, u32 bits = MASK) {
        TestView* view     = AddView(id, x, y);
        view->m_filterBits = bits;
        return view;
    }
};

TEST_F(AvCycleTest, NearestThenNextWalksTheRingByScore) {
    Candidate(12, 300, 0);
    Candidate(10, 100, 0);
    Candidate(11, 200, 0);
    EXPECT_EQ(AvSelectCycleNearest(MASK), 10u);
    EXPECT_EQ(AvSelectGetManualTarget(), 10u);
    EXPECT_EQ(AvSelectCycleNext(MASK), 11u);
    EXPECT_EQ(AvSelectCycleNext(MASK), 12u);
    EXPECT_EQ(AvSelectCycleNext(MASK), 10u);
    EXPECT_EQ(AvSelectCycleNext(MASK), 11u);
}

TEST_F(AvCycleTest, PreviousRightAfterNearestGivesTheFarthest) {
    Candidate(10, 100, 0);
    Candidate(11, 200, 0);
    Candidate(12, 300, 0);
    EXPECT_EQ(AvSelectCycleNearest(MASK), 10u);
    EXPECT_EQ(AvSelectCyclePrevious(MASK), 12u);
    EXPECT_EQ(AvSelectCyclePrevious(MASK), 11u);
    EXPECT_EQ(AvSelectCycleNext(MASK), 12u);
}

TEST_F(AvCycleTest, AViewBehindScoresTenMoreThanItsDistance) {
    TestView* behind = Candidate(10, -100, 0);
    TestView* ahead  = Candidate(11, 105, 0);
    EXPECT_EQ(AvSelectCycleNearest(MASK), 11u);
    float score;
    ASSERT_TRUE(AvCycleTestView(behind, &score));
    EXPECT_NEAR(score, 110.0f, 0.5f);
    ASSERT_TRUE(AvCycleTestView(ahead, &score));
    EXPECT_NEAR(score, 105.0f, 0.5f);
    EXPECT_EQ(AvSelectCycleNext(MASK), 10u);
}

TEST_F(AvCycleTest, APenaltyAddsSevenHundredFiftyAndTheBoundIs4500) {
    TestView* near   = Candidate(10, 3700, 0);
    TestView* far    = Candidate(11, 3800, 0);
    near->m_penalty  = 1;
    far->m_penalty   = 1;
    EXPECT_EQ(AvSelectCycleNearest(MASK), 10u);
    float score;
    EXPECT_TRUE(AvCycleTestView(near, &score));
    EXPECT_NEAR(score, 3700 + 750, 10);
    EXPECT_FALSE(AvCycleTestView(far, &score));
    EXPECT_EQ(AvSelectCycleNext(MASK), 10u);  // the only one: the ring wraps to itself
}

TEST_F(AvCycleTest, AnotherMaskStartsANewCycle) {
    Candidate(10, 100, 0, 0x3);
    Candidate(11, 200, 0, 0x3);
    Candidate(12, 300, 0, 0x2);
    EXPECT_EQ(AvSelectCycleNearest(MASK), 10u);
    EXPECT_EQ(AvSelectCycleNext(MASK), 11u);
    EXPECT_EQ(AvCycleGetVisitedCount(), 2u);
    EXPECT_EQ(AvSelectCycleNext(0x2), 10u);  // new cycle: the nearest unvisited
    EXPECT_EQ(AvCycleGetVisitedCount(), 1u);
}

TEST_F(AvCycleTest, RemovingTheCurrentViewMovesTheCycleOn) {
    Candidate(10, 100, 0);
    Candidate(11, 200, 0);
    EXPECT_EQ(AvSelectCycleNearest(MASK), 10u);
    EXPECT_EQ(AvSelectCycleNext(MASK), 11u);
    ManagerRemoveAgent(ManagerFindAgent(11));  // current: the cycle steps back to 10
    EXPECT_EQ(AvCycleGetCurrent(), ManagerFindAgent(10));
    EXPECT_EQ(AvCycleGetVisitedCount(), 1u);
    ManagerRemoveAgent(ManagerFindAgent(10));
    EXPECT_EQ(AvCycleGetCurrent(), nullptr);
}

TEST_F(AvCycleTest, WithoutAFocusViewAStepFindsNothingAndClearsTheManualTarget) {
    Candidate(10, 100, 0);
    EXPECT_EQ(AvSelectCycleNearest(MASK), 10u);
    ManagerRemoveAgent(ManagerFindAgent(1));
    EXPECT_EQ(AvSelectCycleNext(MASK), 0u);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvCycleTest, ScreenSideStepsKeepTheCurrentTargetWhenNothingIsOnScreen) {
    Candidate(10, 100, 0);
    EXPECT_EQ(AvSelectCycleNearest(MASK), 10u);
    // The transform stacks are the identity: a view's screen point is its (x, y) over w = 1,
    // so views beyond the unit square are off screen.
    EXPECT_EQ(AvSelectCycleRight(MASK), 10u);
    EXPECT_EQ(AvSelectGetManualTarget(), 10u);
}

// On screen (a view transform that maps 1000 world units onto the unit square around the focus
// at (500, 500), the views 1 in front of the eye): right steps to the nearest view beyond the
// current one and wraps to the leftmost when none is left; left from the leftmost wraps to the
// rightmost; off-screen views never count.
TEST_F(AvCycleTest, ScreenSideStepsGoToTheNextViewOnThatSideAndWrap) {
    PlaceAgent(1, 500, 500, {1, 0});
    ManagerUpdate(0.01f);
    GrMatrix        view;
    const float     r0[4] = {0.001f, 0, 0, -0.5f}, r1[4] = {0, 0.001f, 0, -0.5f}, r2[4] = {0, 0, 1, 1};
    GrMatrixSetRows(&view, r0, r1, r2);
    GrTransformLoad(GR_TRANSFORM_VIEW, &view);
    Candidate(10, 900, 600);   // screen x 0.4
    Candidate(11, 650, 600);   // 0.15, the nearest
    Candidate(12, 200, 600);   // -0.3
    Candidate(13, 1700, 600);  // 1.2: off screen
    EXPECT_EQ(AvSelectCycleNearest(MASK), 11u);
    EXPECT_EQ(AvSelectCycleRight(MASK), 10u);
    EXPECT_EQ(AvSelectCycleRight(MASK), 12u);  // nothing further right on screen: the leftmost
    EXPECT_EQ(AvSelectCycleLeft(MASK), 10u);   // nothing further left: the rightmost
    EXPECT_EQ(AvSelectCycleLeft(MASK), 11u);
    EXPECT_EQ(AvSelectGetManualTarget(), 11u);
}

}  // namespace
