// Layout items: children placed in the client area or beside an earlier item's child, and the
// client size the items need when the frame is measured. The expected rectangles and sizes are
// worked out by hand from the placement rules (positions from the client's lower-left corner).
#include "FrameTestUtil.h"

#include "Engine/Frame/FrameTest.h"

using namespace frametest;

namespace {

using FrameLayoutItemTest = FrameTest;

struct Rect {
    float x0, y0, x1, y1;
};

// The child's rectangle relative to its parent's client origin.
Rect Local(FrameId parent, FrameId child) {
    const float4 c = ClientOf(parent), r = RectOf(child);
    return {r.x0 - c.x0, r.y0 - c.y0, r.x1 - c.x0, r.y1 - c.y0};
}

void LayoutExpectRect(const Rect& r, float x0, float y0, float x1, float y1, const std::string& what) {
    EXPECT_NEAR(r.x0, x0, 1e-3f) << what;
    EXPECT_NEAR(r.y0, y0, 1e-3f) << what;
    EXPECT_NEAR(r.x1, x1, 1e-3f) << what;
    EXPECT_NEAR(r.y1, y1, 1e-3f) << what;
}

// A parent of w x h at the screen's lower-left corner.
FrameId LayoutParent(float w, float h, const std::string& name = "Parent") {
    FrameId p = Make(0, name);
    float2 pos{0, 0}, size{w, h};
    FramePlaceBottomLeft(p, &pos, &size);
    return p;
}

// A child that measures w x h and notes the space it was offered.
struct Offered {
    float w = -1, h = -1;
};
FrameId Child(FrameId parent, const std::string& name, u32 code, float w, float h, Offered* offered = nullptr,
              u32 style = 0) {
    FrameId c = Make(parent, name, style, code);
    Scripts()[c] = [w, h, offered](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE) {
            auto* m = (FrameMsgMeasure*)p1;
            *m->size = {w, h};
            if (offered)
                *offered = {m->availableWidth, m->availableHeight};
        }
        return 0;
    };
    return c;
}

TEST_F(FrameLayoutItemTest, ClientItemsAlignToTheClientEdgesAndTheFirstItemAlwaysIsOne) {
    struct Row {
        u32   flags;
        float x0, y0;
    };
    // 400 x 300 client, 50 x 20 child.
    const Row rows[] = {
        {0xA00, 350, 140},  // right edge, vertically centred (the scroll area's item)
        {0x900, 0, 140},    // left edge
        {0x200, 350, 140},  // the first item is placed in the client area without the flag too
        {0x800, 175, 140},  // centred both ways
        {0x840, 175, 0},    // bottom
        {0xE00, 350, 280},  // top right
    };
    for (const Row& row : rows) {
        const std::string what = "flags " + std::to_string(row.flags);
        FrameId p = LayoutParent(400, 300);
        FrameId c = Child(p, "C", 7, 50, 20);
        FrameLayoutPass();
        Logged() = {FRAME_MSG_LAYOUT};
        Log().clear();
        FrameLayoutAdd(p, 7, row.flags, FRAME_LAYOUT_PREVIOUS);
        EXPECT_EQ(row.flags | FRAME_LAYOUT_CLIENT, FrameGet(p)->layout[0].flags) << what;
        FrameLayoutPass();
        EXPECT_EQ(std::vector<std::string>{"Parent " + std::to_string(FRAME_MSG_LAYOUT)}, Log()) << what << ": the layout was pending";
        LayoutExpectRect(Local(p, c), row.x0, row.y0, row.x0 + 50, row.y0 + 20, what);
        EXPECT_EQ(FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE,
                  FrameGet(c)->style & (FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE))
            << what << ": a measured child's size changes reach the parent";
        Logged().clear();
        FrameDestroy(p);
    }
}

TEST_F(FrameLayoutItemTest, ItemsGoBesideTheirSiblingsAlignedOnTheOtherAxis) {
    const float g = FrameGetTextStyleHeight(0);
    ASSERT_GT(g, 0.0f);
    FrameId p = LayoutParent(400, 300);
    FrameId a = Child(p, "A", 1, 50, 20);
    FrameId b = Child(p, "B", 2, 60, 30);
    FrameId c = Child(p, "C", 3, 40, 10);
    FrameId d = Child(p, "D", 4, 10, 10);
    FrameId e = Child(p, "E", 5, 20, 20);
    FrameId g7 = Child(p, "G", 7, 30, 30);
    FrameId h = Child(p, "H", 8, 15, 15);
    FrameLayoutAdd(p, 1, FRAME_LAYOUT_LEFT | FRAME_LAYOUT_BOTTOM, FRAME_LAYOUT_PREVIOUS);
    // Right of A with the gap; y from A's own alignment (bottom).
    FrameLayoutAdd(p, 2, FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_GAP, FRAME_LAYOUT_PREVIOUS);
    // Above B, centred on it.
    FrameLayoutAdd(p, 3, FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_CENTER, 2);
    // Left of B, top edges aligned.
    FrameLayoutAdd(p, 4, FRAME_LAYOUT_LEFT_OF | FRAME_LAYOUT_TOP, 2);
    // Right of everything in A's cell (A, B, C and D were merged into it).
    FrameLayoutAdd(p, 5, FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_CELL_EDGE, 1);
    // No child has code 6: skipped; the item after it has no previous rectangle and stands in
    // the client area by its alignment.
    FrameLayoutAdd(p, 6, FRAME_LAYOUT_ABOVE, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 7, FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_RIGHT | FRAME_LAYOUT_TOP, FRAME_LAYOUT_PREVIOUS);
    // Left of A would leave the client area: kept inside it.
    FrameLayoutAdd(p, 8, FRAME_LAYOUT_LEFT_OF | FRAME_LAYOUT_BOTTOM, 1);
    FrameLayoutPass();
    LayoutExpectRect(Local(p, a), 0, 0, 50, 20, "A");
    LayoutExpectRect(Local(p, b), 50 + g, 0, 110 + g, 30, "B");
    LayoutExpectRect(Local(p, c), 60 + g, 30, 100 + g, 40, "C");
    LayoutExpectRect(Local(p, d), 40 + g, 20, 50 + g, 30, "D");
    LayoutExpectRect(Local(p, e), 110 + g, 0, 130 + g, 20, "E");
    LayoutExpectRect(Local(p, g7), 370, 270, 400, 300, "G");
    LayoutExpectRect(Local(p, h), 0, 0, 15, 15, "H");

    // The parent grows: the right- and top-aligned child follows, the others stay.
    float2 size{500, 400};
    FrameSetSize(p, &size);
    FrameLayoutPass();
    LayoutExpectRect(Local(p, g7), 470, 370, 500, 400, "G after the resize");
    LayoutExpectRect(Local(p, b), 50 + g, 0, 110 + g, 30, "B after the resize");
}

TEST_F(FrameLayoutItemTest, SizeFlagsTakeTheSiblingsSizeOrTheSpaceLeft) {
    FrameId p = LayoutParent(400, 300);
    FrameId a = Child(p, "A", 1, 100, 50);
    Offered offered;
    FrameId b = Child(p, "B", 2, 30, 80, &offered);
    FrameId c = Child(p, "C", 3, 30, 80);
    FrameId d = Child(p, "D", 4, 300, 10);
    FrameLayoutAdd(p, 1, FRAME_LAYOUT_LEFT | FRAME_LAYOUT_BOTTOM, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 2, FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_SIBLING_SIZE | FRAME_LAYOUT_STRETCH_WIDTH, 1);
    FrameLayoutAdd(p, 3, FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_MIN_SIBLING | FRAME_LAYOUT_LEFT, 1);
    FrameLayoutAdd(p, 4, FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_MAX_SIBLING | FRAME_LAYOUT_LEFT, 3);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(300, offered.w) << "the space right of A";
    EXPECT_FLOAT_EQ(300, offered.h);
    LayoutExpectRect(Local(p, a), 0, 0, 100, 50, "A");
    LayoutExpectRect(Local(p, b), 100, 0, 400, 50, "B: A's height, stretched to the right edge");
    LayoutExpectRect(Local(p, c), 0, 50, 100, 130, "C: at least A's width");
    LayoutExpectRect(Local(p, d), 0, 130, 100, 140, "D: at most C's width");
}

TEST_F(FrameLayoutItemTest, TheItemsValuesGiveAnExplicitSizeAnOffsetAndLimits) {
    FrameId p = LayoutParent(400, 300);
    Offered offeredB, offeredC;
    FrameId a = Child(p, "A", 1, 50, 20);
    FrameId b = Child(p, "B", 2, 50, 20, &offeredB);
    FrameId c = Child(p, "C", 3, 50, 20, &offeredC);
    FrameLayoutAdd(p, 1, FRAME_LAYOUT_LEFT | FRAME_LAYOUT_BOTTOM, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 2, FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_OFFSET | FRAME_LAYOUT_LIMIT_SPACE, 1);
    FrameLayoutAdd(p, 3, FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_MIN_SIZE | FRAME_LAYOUT_LEFT, 1);
    FrameLayoutSetValuesForTest(p, 0, {30, 40}, {0, 0});  // explicit: not measured
    FrameLayoutSetValuesForTest(p, 1, {5, 6}, {25, 0});   // offset, space limited to 25 wide
    FrameLayoutSetValuesForTest(p, 2, {80, 5}, {0, 0});   // at least 80 x 5
    FrameLayoutPass();
    LayoutExpectRect(Local(p, a), 0, 0, 30, 40, "A");
    EXPECT_EQ(0u, FrameGet(a)->style & (FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE))
        << "an explicit size is not the child's";
    EXPECT_FLOAT_EQ(25, offeredB.w);
    EXPECT_FLOAT_EQ(300, offeredB.h);
    LayoutExpectRect(Local(p, b), 35, 6, 85, 26, "B");
    EXPECT_FLOAT_EQ(400, offeredC.w) << "above A: the whole width, not limited without the flag";
    LayoutExpectRect(Local(p, c), 0, 40, 80, 60, "C");
}

TEST_F(FrameLayoutItemTest, MeasuringAddsTheCellsOfARowAndStacksTheRows) {
    const float g = FrameGetTextStyleHeight(0);
    FrameId p = Make(0, "P");
    float2 size;
    EXPECT_FLOAT_EQ(0, FrameMeasure(&size, p)->x) << "a frame without items measures 0 by 0";
    EXPECT_FLOAT_EQ(0, size.y);

    Child(p, "L", 1, 50, 20);  // left, middle row
    Child(p, "R", 2, 30, 40);  // right, middle row
    Child(p, "C", 3, 100, 10);  // centre
    Child(p, "T", 4, 60, 25);  // top, centre column
    Child(p, "B", 5, 70, 5);  // bottom left
    Child(p, "N", 6, 500, 500);  // counts as 0 wide and 0 high
    FrameId hidden = Child(p, "Hidden", 7, 900, 900);
    FrameShow(hidden, 0);
    FrameLayoutAdd(p, 1, FRAME_LAYOUT_LEFT, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 2, FRAME_LAYOUT_CLIENT | FRAME_LAYOUT_RIGHT, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 3, FRAME_LAYOUT_CLIENT, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 4, FRAME_LAYOUT_CLIENT | FRAME_LAYOUT_TOP, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 5, FRAME_LAYOUT_CLIENT | FRAME_LAYOUT_LEFT | FRAME_LAYOUT_BOTTOM, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 6, FRAME_LAYOUT_CLIENT | FRAME_LAYOUT_NO_WIDTH | FRAME_LAYOUT_NO_HEIGHT, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 7, FRAME_LAYOUT_CLIENT | FRAME_LAYOUT_SKIP_HIDDEN, FRAME_LAYOUT_PREVIOUS);
    // Middle row: centre 100 + twice the wider side (50) + two gaps; the other rows are narrower.
    // Centre column: the middle cell (10) + twice the top (25) + one gap; left column 20 + 2 x 5
    // + one gap; right column 40.
    FrameMeasure(&size, p);
    EXPECT_FLOAT_EQ(200 + 2 * g, size.x);
    EXPECT_FLOAT_EQ(60 + g, size.y);

    // Placed by measuring: the frame without a size of its own takes the measured one.
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(200 + 2 * g, RectOf(p).x1 - RectOf(p).x0);
    EXPECT_FLOAT_EQ(60 + g, RectOf(p).y1 - RectOf(p).y0);
}

TEST_F(FrameLayoutItemTest, AClientItemBesideItsSiblingGrowsTheMeasuredSizeToHoldBoth) {
    const float g = FrameGetTextStyleHeight(0);
    FrameId p = Make(0, "P");
    Child(p, "A", 1, 50, 20);
    Child(p, "B", 2, 30, 10);
    FrameLayoutAdd(p, 1, FRAME_LAYOUT_LEFT, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 2, FRAME_LAYOUT_CLIENT | FRAME_LAYOUT_RIGHT | FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_GAP,
                   FRAME_LAYOUT_PREVIOUS);
    // The cells give 50 + 30 + g by 20; B above A needs 20 + g + 10.
    float2 size;
    FrameMeasure(&size, p);
    EXPECT_FLOAT_EQ(80 + g, size.x);
    EXPECT_FLOAT_EQ(30 + g, size.y);
}

TEST_F(FrameLayoutItemTest, AChildThatChangesItsSizeResizesAndRelaysItsParent) {
    FrameId p = Make(0, "P");
    float w = 50, h = 20;
    FrameId c = Make(p, "C", 0, 1);
    Scripts()[c] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *((FrameMsgMeasure*)p1)->size = {w, h};
        return 0;
    };
    FrameLayoutAdd(p, 1, FRAME_LAYOUT_RIGHT | FRAME_LAYOUT_TOP, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutPass();
    LayoutExpectRect(Local(p, c), 0, 0, 50, 20, "C");
    EXPECT_FLOAT_EQ(50, RectOf(p).x1 - RectOf(p).x0);

    w = 80;
    h = 30;
    FrameInvalidateSize(c);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(80, RectOf(p).x1 - RectOf(p).x0);
    EXPECT_FLOAT_EQ(30, RectOf(p).y1 - RectOf(p).y0);
    LayoutExpectRect(Local(p, c), 0, 0, 80, 30, "C after it grew");
}

TEST_F(FrameLayoutItemTest, AChildDestroyedWhileMeasuredIsLeftOutAndAParentDestroyedEndsThePass) {
    FrameId p = LayoutParent(400, 300);
    FrameId a = Make(p, "A", 0, 1);
    FrameId b = Child(p, "B", 2, 40, 10);
    Scripts()[a] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            FrameDestroy(a);
        return 0;
    };
    FrameLayoutAdd(p, 1, FRAME_LAYOUT_LEFT, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(p, 2, FRAME_LAYOUT_RIGHT_OF, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutPass();
    EXPECT_FALSE(FrameIsValid(a));
    LayoutExpectRect(Local(p, b), 180, 145, 220, 155, "B without a sibling stands in the client area");

    FrameId q = Make(0, "Q");
    FrameId victim = Make(q, "V", 0, 1);
    Child(q, "W", 2, 10, 10);
    Scripts()[victim] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            FrameDestroy(q);
        return 0;
    };
    FrameLayoutAdd(q, 1, 0, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutAdd(q, 2, 0, FRAME_LAYOUT_PREVIOUS);
    float2 size{-1, -1};
    FrameMeasure(&size, q);
    EXPECT_FALSE(FrameIsValid(q));
    EXPECT_FLOAT_EQ(0, size.x);
    EXPECT_FLOAT_EQ(0, size.y);
}

}  // namespace
