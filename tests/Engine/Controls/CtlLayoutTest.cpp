// The layout builder: rows and columns of child frames placed and measured inside a parent.
#include "Support/CtlTestUtil.h"

namespace {

using Ui::CLayout;
using namespace ctltest;

constexpr u32 L = 0, C = 1, R = 2, F = 3;  // placement codes: left/top, centre, right/bottom, fill
// The vertical names for the same codes; C and F serve both axes. As y grows upwards, T is the
// edge with the larger y.
constexpr u32 T = 0, B = 2;

// Gives each test a parent frame and an empty layout bound to it. A test creates children with
// Child, describes them to the layout by code, calls Arrange, and reads the result with Placed.
class CtlLayoutTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {100, 100}, {300, 40});
        layout.SetFrame(parent);
    }
    void TearDown() override {
        // The layout is emptied while the parent it refers to still exists.
        layout.Clear();
        CtlTest::TearDown();
    }
    // A child that measures as size (or the size offered, when answerAvailable).
    FrameId Child(u32 code, float2 size, bool answerAvailable = false) {
        FrameId id = FrameCreate(parent, 0, code, TestProc, nullptr, nullptr);
        // The script is kept and runs whenever the frame is measured, long after Child has
        // returned, so it captures its values by copy.
        Scripts()[id] = [size, answerAvailable](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_MEASURE) {
                auto* m = (FrameMsgMeasure*)p1;
                *m->size = answerAvailable ? float2{m->availableWidth, m->availableHeight} : size;
            }
            return 0;
        };
        return id;
    }
    // The child's rectangle relative to the parent's client area, after a layout pass.
    float4 Placed(FrameId id) {
        FrameLayoutPass();
        // Subtracting the lower-left corner of the client area removes the parent's own position,
        // so expected rectangles are in the same coordinates as those given to Arrange.
        const float4 c = FrameGet(parent)->client, r = RectOf(id);
        return {r.x0 - c.x0, r.y0 - c.y0, r.x1 - c.x0, r.y1 - c.y0};
    }
    // The rectangle need not match the parent's 300 x 40; some tests arrange 200 x 100.
    void Arrange(float w, float h) { layout.Arrange({0, 0, w, h}); }

    FrameId parent = 0;
    CLayout layout;
};

void ExpectRect(const float4& want, const float4& got, const char* what) {
    EXPECT_FLOAT_EQ(want.x0, got.x0) << what;
    EXPECT_FLOAT_EQ(want.y0, got.y0) << what;
    EXPECT_FLOAT_EQ(want.x1, got.x1) << what;
    EXPECT_FLOAT_EQ(want.y1, got.y1) << what;
}

// Needs no frames, as it checks a plain function from codes to flags. Stacking is set per axis and
// never on a centred one: with stacking asked for, C and B together give only STACK_V, and C on
// both axes gives no stack flag.
TEST(CtlLayoutFlags, PlacementCodesGiveEdgesCentresAndFillsWithStacking) {
    struct Row {
        u32  h, v;
        bool stack;
        u32  flags;
    } rows[] = {
        {L, T, false, CLayout::LEFT | CLayout::TOP},
        {L, T, true, CLayout::LEFT | CLayout::TOP | CLayout::STACK_H | CLayout::STACK_V},
        {C, C, true, CLayout::CENTER},
        {C, B, true, CLayout::CENTER | CLayout::BOTTOM | CLayout::STACK_V},
        {F, C, true, CLayout::FILL_H | CLayout::CENTER | CLayout::STACK_H},
        {R, F, false, CLayout::RIGHT | CLayout::FILL_V},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.flags, CtlLayoutMarginFlags(r.h, r.v, r.stack)) << r.h << " " << r.v << " " << r.stack;
}

// The fixed frame takes 0 to 50 and the space 10 more, so the filling frame gets the remaining
// 240, from 60 to 300.
TEST_F(CtlLayoutTest, AGapAfterAFixedFrameStartsTheFillingFrameAtSixty) {
    const FrameId a = Child(1, {5, 5}), b = Child(2, {5, 5});
    layout.BeginRow(F, F, true);
    // The fixed width replaces the 5 the child measures. The height of 0 does not flatten the
    // frame: it still fills the row's 40.
    layout.AddFrame(1, L, F, true)->SetDims({50, 0}, CLayout::DIMS_FIXED);
    layout.AddSpace(10, L, C);
    layout.AddFrame(2, F, F, true);
    layout.End();
    Arrange(300, 40);
    ExpectRect({0, 0, 50, 40}, Placed(a), "fixed");
    ExpectRect({60, 0, 300, 40}, Placed(b), "filling");
}

// Hiding the 50-wide frame moves its neighbour to 10, right after the gap, unless the node
// reserves its space, which keeps the neighbour at 60. Measuring has to follow the same rule as
// arranging.
TEST_F(CtlLayoutTest, AHiddenFrameTakesNoSpaceUnlessItReservesIt) {
    for (bool reserve : {false, true}) {
        const FrameId a = Child(1, {5, 5}), b = Child(2, {5, 5});
        FrameShow(a, 0);
        // Both passes share one layout, so the first pass's row has to go before a new one begins.
        layout.Clear();
        layout.BeginRow(F, F, true);
        CLayout::SizeNode* node = layout.AddFrame(1, L, F, true);
        node->SetDims({50, 0}, CLayout::DIMS_FIXED);
        node->SetReserveWhenHidden(reserve);
        layout.AddSpace(10, L, C);
        layout.AddFrame(2, F, F, true);
        layout.End();
        Arrange(300, 40);
        ExpectRect({reserve ? 60.0f : 10.0f, 0, 300, 40}, Placed(b), reserve ? "reserved" : "not reserved");
        float2 size;
        layout.Measure(&size, {300, 40});
        // A filling frame adds its own measured width of 5 here, not the space it would fill, so
        // the totals are 15 and 65.
        EXPECT_FLOAT_EQ(size.x, (reserve ? 60.0f : 10.0f) + 5) << "measured width";
        FrameDestroy(a);
        FrameDestroy(b);
    }
}

TEST_F(CtlLayoutTest, AMissingChildCountsAsHidden) {
    const FrameId b = Child(2, {5, 5});
    layout.BeginRow(F, F, true);
    // No child with code 7 exists. Even its fixed width of 50 then takes no room, and the other
    // frame starts at 0.
    layout.AddFrame(7, L, F, true)->SetDims({50, 0}, CLayout::DIMS_FIXED);
    layout.AddFrame(2, F, F, true);
    layout.End();
    Arrange(300, 40);
    ExpectRect({0, 0, 300, 40}, Placed(b), "alone");
}

TEST_F(CtlLayoutTest, MeasuringWithNoLimitOffersOneHundredThousand) {
    Child(1, {0, 0}, true);
    layout.BeginColumn(L, T, true);
    layout.AddFrame(1, L, T, true);
    layout.End();
    float2 size;
    layout.Measure(&size, {0, 0});
    EXPECT_FLOAT_EQ(size.x, 100000);
    EXPECT_FLOAT_EQ(size.y, 100000);
    layout.Measure(&size, {70, 0});
    EXPECT_FLOAT_EQ(size.x, 70);
    EXPECT_FLOAT_EQ(size.y, 100000);
}

TEST_F(CtlLayoutTest, AHalfFractionOfATwoHundredWideRowIsOneHundredWide) {
    const FrameId a = Child(1, {5, 5}), b = Child(2, {5, 5});
    layout.BeginRow(F, F, true);
    // Fractions are of the row's size: 0.5 of 200 gives 100, and 1 of 40 gives the full height.
    layout.AddFrame(1, L, F, true)->SetDims({0.5f, 1}, CLayout::DIMS_FRACTION);
    layout.AddFrame(2, F, F, true);
    layout.End();
    Arrange(200, 40);
    ExpectRect({0, 0, 100, 40}, Placed(a), "fraction");
    ExpectRect({100, 0, 200, 40}, Placed(b), "rest");
    float2 size;
    layout.Measure(&size, {200, 40});
    EXPECT_FLOAT_EQ(size.x, 105) << "the fraction of the row, then the other child";
    EXPECT_FLOAT_EQ(size.y, 40);
}

// Stacking at the right edge goes inwards in the order of adding: the first takes 300 - 30 = 270
// to 300, the second 270 - 20 = 250 to 270. Both are centred vertically, at (40 - 10) / 2 = 15.
TEST_F(CtlLayoutTest, TwoChildrenAtTheRightEdgeStackInwardsTheFirstOutermost) {
    const FrameId a = Child(1, {30, 10}), b = Child(2, {20, 10});
    layout.BeginRow(F, F, true);
    layout.AddFrame(1, R, C, true);
    layout.AddFrame(2, R, C, true);
    layout.End();
    Arrange(300, 40);
    ExpectRect({270, 15, 300, 25}, Placed(a), "first");
    ExpectRect({250, 15, 270, 25}, Placed(b), "second");
}

// Worked by hand: a 40-wide frame, then a column with a frame at its top (margins 5, 2, 5, 3,
// height 10) and one at its bottom (height 15), in a 200 x 100 row.
TEST_F(CtlLayoutTest, AColumnInARowIsPlacedAsWorkedByHand) {
    const FrameId a = Child(1, {40, 5}), b = Child(2, {7, 10}), c = Child(3, {8, 15});
    layout.BeginRow(F, F, true);
    layout.AddFrame(1, L, F, true);
    layout.BeginColumn(F, F, true);
    CLayout::SizeNode* top = layout.AddFrame(2, F, T, true);
    // The margins are left, bottom, right and top. The column spans x from 40 to 200, so the frame
    // runs from 45 to 195; its top is at 100 - 3 = 97 and its bottom 10 lower, at 87.
    top->SetMargins(5, 2, 5, 3);
    layout.AddFrame(3, F, B, true);
    // The first End closes the column and the second the row around it.
    layout.End();
    layout.End();
    Arrange(200, 100);
    ExpectRect({0, 0, 40, 100}, Placed(a), "left frame");
    ExpectRect({45, 87, 195, 97}, Placed(b), "top of the column");
    ExpectRect({40, 0, 200, 15}, Placed(c), "bottom of the column");

    float2 size;
    layout.Measure(&size, {0, 0});
    // The column needs the larger of 7 + 5 + 5 = 17 and 8. Along the row widths add up, while
    // across it the tallest item counts, so the first frame's height of 5 does not show below.
    EXPECT_FLOAT_EQ(size.x, 40 + 17) << "the frame and the column's widest child with its margins";
    EXPECT_FLOAT_EQ(size.y, 10 + 5 + 15) << "the column's heights and margins";
}

// The child measures 30 wide. A minimum of 25 changes nothing while 45 widens it, a maximum of 20
// cuts it, and a maximum of 0 counts as no maximum.
TEST_F(CtlLayoutTest, SizeLimitsOfFramesAreFixedAtLeastAndAtMost) {
    struct Row {
        u32    type;
        float2 dims;
        float  width;  // placed
    } rows[] = {
        {CLayout::DIMS_FIXED, {25, 0}, 25},
        {CLayout::DIMS_MINIMUM, {25, 0}, 30},
        {CLayout::DIMS_MINIMUM, {45, 0}, 45},
        {CLayout::DIMS_MAXIMUM, {20, 0}, 20},
        {CLayout::DIMS_MAXIMUM, {0, 0}, 30},
    };
    for (const Row& r : rows) {
        const FrameId a = Child(1, {30, 10});
        layout.Clear();
        layout.BeginRow(F, F, true);
        layout.AddFrame(1, L, B, true)->SetDims(r.dims, r.type);
        layout.End();
        Arrange(300, 40);
        const float4 got = Placed(a);
        EXPECT_FLOAT_EQ(got.x1 - got.x0, r.width) << "type " << r.type << " dims " << r.dims.x;
        // Frees code 1 for the child of the next row.
        FrameDestroy(a);
    }
}

TEST_F(CtlLayoutTest, AnEmptyLayoutMeasuresNothingAndArrangesNothing) {
    // Starts at 1 x 1 so that the zeros show that Measure wrote the size even with no nodes.
    float2 size{1, 1};
    layout.Measure(&size, {10, 10});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    Arrange(10, 10);
}

using CtlLayoutDeathTest = CtlLayoutTest;

// Each row breaks one rule of building or using a layout and names the text of the assertion that
// should catch it. In order: a frame outside any row or column, measuring with a row still open,
// two outermost rows, a size type of 4, a placement code of 4, a space told to fill, and a
// rectangle of negative width.
TEST_F(CtlLayoutDeathTest, StructuralErrorsAssert) {
    struct Row {
        const char*                  message;
        std::function<void(CLayout&)> build;
    } rows[] = {
        {"m_nodes.Count() != 0", [](CLayout& l) { l.AddFrame(1, L, T, true); }},
        {"node == NULL",
         [](CLayout& l) {
             l.BeginRow(F, F, true);
             l.AddFrame(1, L, T, true);
             float2 s;
             l.Measure(&s, {1, 1});
         }},
        {"index == m_nodes.Count() - 1",
         [](CLayout& l) {
             l.BeginRow(F, F, true);
             l.End();
             l.BeginRow(F, F, true);
             l.End();
             l.Arrange({0, 0, 1, 1});
         }},
        {"No valid case for switch variable 'dimsType'",
         [](CLayout& l) { l.BeginRow(F, F, true)->SetDims({1, 1}, 4); }},
        {"No valid case for switch variable 'hPlace'", [](CLayout& l) { l.BeginRow(4, F, true); }},
        {"!IS_TRUE(marginFlags & (FILL_H | FILL_V))",
         [](CLayout& l) {
             l.BeginRow(F, F, true);
             l.AddSpace(3, F, C);
         }},
        {"MathRectIsValid(rect)",
         [](CLayout& l) {
             l.BeginRow(F, F, true);
             l.End();
             l.Arrange({0, 0, -1, 1});
         }},
    };
    // Each build runs in the child process of its death test, so nothing it adds reaches this
    // layout and every row starts from an empty one.
    for (Row& r : rows)
        EXPECT_DEATH(r.build(layout), Asserts(r.message)) << r.message;
}

}  // namespace
