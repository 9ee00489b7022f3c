// Placement, the layout pass, measuring and margin placement.
#include "FrameTestUtil.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace frametest;

namespace {

using FrameRectTest = FrameTest;

void RectExpectNear(const float4& r, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(r.x0, x0, 1e-3f);
    EXPECT_NEAR(r.y0, y0, 1e-3f);
    EXPECT_NEAR(r.x1, x1, 1e-3f);
    EXPECT_NEAR(r.y1, y1, 1e-3f);
}

// A parent of w x h at the screen's lower-left corner.
FrameId RectParent(float w, float h) {
    FrameId p = Make(0, "Parent");
    float2 pos{0, 0}, size{w, h};
    FramePlaceBottomLeft(p, &pos, &size);
    FrameLayoutPass();
    return p;
}

TEST_F(FrameRectTest, AnchoredPlacementFollowsTheParentsEdges) {
    FrameId p = RectParent(800, 600);
    FrameId f = Make(p, "F");
    float2 pos{690, 540}, size{100, 50};
    FramePlace(f, &pos, &size, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    FramePlacement pl;
    FrameGetPlacement(f, &pl);
    EXPECT_EQ(pl.anchorFlags, 0x18u);
    RectExpectNear({pl.x0, pl.y0, pl.x1, pl.y1}, 110, 60, 10, 10);
    FrameLayoutPass();
    RectExpectNear(RectOf(f), 690, 540, 790, 590);
    float2 grown{1000, 700};
    FrameSetSize(p, &grown);
    FrameLayoutPass();
    RectExpectNear(RectOf(f), 890, 640, 990, 690);
}

TEST_F(FrameRectTest, CentredPlacementAndWidthChanges) {
    FrameId p = RectParent(800, 600);
    FrameId f = Make(p, "F");
    float2 pos{0, 0}, size{100, 100};
    FramePlace(f, &pos, &size, 0);
    FramePlacement pl;
    FrameGetPlacement(f, &pl);
    EXPECT_EQ(pl.anchorFlags, 0u);
    RectExpectNear({pl.x0, pl.y0, pl.x1, pl.y1}, 400, 300, -300, -200);
    FrameSetWidth(f, 200);
    FrameGetPlacement(f, &pl);
    EXPECT_FLOAT_EQ(pl.x0, 450);
    EXPECT_FLOAT_EQ(pl.x1, -250);
    FrameLayoutPass();
    RectExpectNear(RectOf(f), -50, 0, 150, 100);  // the centre stays at x = 50

    FrameId g = Make(p, "G");
    FramePlaceBottomLeft(g, &pos, &size);
    FrameSetWidth(g, -5);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(RectOf(g).x1 - RectOf(g).x0, 1);
}

TEST_F(FrameRectTest, PlaceThenPassGivesBackThePlacedRectangleForEveryAnchorSet) {
    std::mt19937 rng(24);
    std::uniform_real_distribution<float> coord(-500, 1500), extent(1, 900), parentExtent(50, 1500);
    FrameId p = RectParent(800, 600);
    FrameId f = Make(p, "F");
    int checked = 0;
    for (u32 anchors = 0; anchors < 16; ++anchors) {
        u32 flags = anchors << 1;  // LEFT, BOTTOM, RIGHT, TOP
        for (int i = 0; i < 1000; ++i) {
            float2 parentSize{parentExtent(rng), parentExtent(rng)};
            FrameSetSize(p, &parentSize);
            FrameLayoutPass();
            float2 pos{coord(rng), coord(rng)}, size{extent(rng), extent(rng)};
            // With both edges anchored the far edge cannot pass the near one.
            if ((flags & FRAME_ANCHOR_LEFT) && (flags & FRAME_ANCHOR_RIGHT) && pos.x + size.x < pos.x)
                continue;
            FramePlace(f, &pos, &size, flags);
            FrameLayoutPass();
            float4 r = RectOf(f);
            ASSERT_NEAR(r.x0, pos.x, 0.01f) << flags;
            ASSERT_NEAR(r.y0, pos.y, 0.01f) << flags;
            ASSERT_NEAR(r.x1, pos.x + size.x, 0.01f) << flags;
            ASSERT_NEAR(r.y1, pos.y + size.y, 0.01f) << flags;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 16000);
}

TEST_F(FrameRectTest, PopupsStayOnTheScreenAndModalPopupsAreCentred) {
    windowWidth = 800;  // not used once started: the screen comes from the window size below
    u32 size800[2] = {800, 600};
    FrameUpdateUiScale(size800, 1);  // font factor 1: the screen is 888.9 units wide at 800 pixels
    float2 screen;
    FrameGetScreenSize(&screen);
    FrameRelayoutAll();
    FrameLayoutPass();
    FrameId popup = Make(0, "Popup", FRAME_STYLE_POPUP);
    float2 pos{screen.x - 50, 10}, size{100, 40};
    FramePlaceBottomLeft(popup, &pos, &size);
    FrameLayoutPass();
    RectExpectNear(RectOf(popup), screen.x - 100, 10, screen.x, 50);

    FrameId modal = Make(0, "Modal", FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
    float2 corner{3, 4}, box{200, 100};
    FramePlaceBottomLeft(modal, &corner, &box);
    FrameLayoutPass();
    RectExpectNear(RectOf(modal), screen.x / 2 - 100, screen.y / 2 - 50, screen.x / 2 + 100, screen.y / 2 + 50);
}

TEST_F(FrameRectTest, LayoutPassSendsPositionAndLayoutOnlyForRealChanges) {
    FrameId p = RectParent(800, 600);
    Logged() = {FRAME_MSG_POSITION, FRAME_MSG_LAYOUT};
    FrameId f = Make(p, "F");
    Make(p, "Zero");  // never placed: rectangle {0, 0, 0, 0}
    float2 pos{10, 10}, size{100, 50};
    FramePlaceBottomLeft(f, &pos, &size);
    FrameLayoutPass();
    std::string position = std::to_string(FRAME_MSG_POSITION), layout = std::to_string(FRAME_MSG_LAYOUT);
    std::vector<std::string> first = Log();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"F " + position, "F " + layout, "Zero " + position}));
    Log().clear();
    float2 nudged{10.05f, 9.95f};
    FramePlaceBottomLeft(f, &nudged, &size);
    FrameLayoutPass();
    EXPECT_TRUE(Log().empty());  // under 0.1 units: nothing
    float2 moved{20, 10};
    FramePlaceBottomLeft(f, &moved, &size);
    FrameLayoutPass();
    EXPECT_EQ(Log(), std::vector<std::string>{"F " + position});  // moved, same size: no layout
    Log().clear();
    FrameInvalidateLayout(f);
    FrameLayoutPass();
    EXPECT_EQ(Log(), std::vector<std::string>{"F " + layout});
}

TEST_F(FrameRectTest, ChildOfANewParentIsPlacedInTheSamePassAfterIt) {
    Logged() = {FRAME_MSG_POSITION};
    FrameLayoutPass();
    FrameId p = Make(0, "P");
    FrameId c = Make(p, "C");
    FrameSetOrder(c, 0, 0);  // irrelevant to the dirty list
    float2 pos{5, 5}, size{50, 50};
    FramePlaceBottomLeft(c, &pos, &size);  // the child is dirtied again, after the parent
    FramePlaceBottomLeft(p, &pos, &size);  // now the parent comes last in the dirty list
    FrameLayoutPass();
    std::string position = " " + std::to_string(FRAME_MSG_POSITION);
    EXPECT_EQ(Log(), (std::vector<std::string>{"P" + position, "C" + position}));
    RectExpectNear(RectOf(c), 10, 10, 60, 60);
}

TEST_F(FrameRectTest, FramesOutsideTheParentClipAreClippedAndScrollingShiftsChildren) {
    FrameId list = RectParent(200, 100);
    float2 zero{0, 0};
    FrameSetScrollOffset(list, &zero);  // the list clips its rows to its client area
    FrameId row = Make(list, "Row");
    float2 pos{0, 120}, size{200, 20};
    FramePlaceBottomLeft(row, &pos, &size);
    FrameLayoutPass();
    EXPECT_FALSE(FrameIsVisible(row));
    EXPECT_TRUE(FrameGet(row)->state & FRAME_STATE_CLIPPED);
    float2 scroll{0, -40.4f};
    FrameSetScrollOffset(list, &scroll);
    FrameLayoutPass();
    RectExpectNear(RectOf(row), 0, 80, 200, 100);
    EXPECT_TRUE(FrameIsVisible(row));
}

TEST_F(FrameRectTest, FillParentTakesTheParentsClientAndMarginsMakeTheClient) {
    FrameId p = Make(0, "P");
    Scripts()[p] = [](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_GET_MARGINS)
            *(float4*)p2 = {5, 6, 7, 8};  // left, bottom, right, top
        return 0;
    };
    float2 pos{100, 100}, size{300, 200};
    FramePlaceBottomLeft(p, &pos, &size);
    FrameId fill = Make(p, "Fill", FRAME_STYLE_FILL_PARENT);
    FrameLayoutPass();
    RectExpectNear(ClientOf(p), 105, 106, 393, 292);
    RectExpectNear(RectOf(fill), 105, 106, 393, 292);
    float2 gpos, gsize, parentSize;
    u32 anchors;
    FrameGetGeometry(fill, &gpos, &gsize, &parentSize, &anchors);
    EXPECT_FLOAT_EQ(gpos.x, 0);
    EXPECT_FLOAT_EQ(gsize.x, 288);
    EXPECT_FLOAT_EQ(parentSize.y, 186);
    EXPECT_EQ(anchors, FRAME_ANCHOR_FORM);
}

// ---- Measuring and margins -----------------------------------------------------------------------
TEST_F(FrameRectTest, MeasuringOffersTheContentSizeAndAddsTheMargins) {
    FrameId f = Make(0, "F");
    static FrameMsgMeasure offered;
    Scripts()[f] = [](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_GET_MARGINS)
            *(float4*)p2 = {1, 2, 3, 4};
        if (hdr->msgId == FRAME_MSG_MEASURE) {
            offered = *(FrameMsgMeasure*)p1;
            *offered.size = {30, 0};
        }
        return 0;
    };
    int2 design{80, 0};
    FrameSetDesignSize(f, &design);
    float2 available{50, 0}, out;
    FrameMeasureIn(&out, f, &available);
    EXPECT_FLOAT_EQ(offered.availableWidth, 80 - 1 - 3);
    EXPECT_FLOAT_EQ(offered.availableHeight, 100000 - 2 - 4);
    EXPECT_FLOAT_EQ(out.x, 34);
    EXPECT_FLOAT_EQ(out.y, 6);  // only the margins where the class gives no size

    // An unplaced frame takes its measured size in the layout pass.
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(RectOf(f).x1 - RectOf(f).x0, 80);  // at least the design size
    EXPECT_FLOAT_EQ(RectOf(f).y1 - RectOf(f).y0, 6);
}

TEST_F(FrameRectTest, StackingChildrenFromTheTopWithShrinkingMargins) {
    FrameId p = RectParent(200, 300);
    const float heights[3] = {30, 50, 20};
    float4 margins{0, 0, 200, 300};
    FrameId kids[3];
    for (int i = 0; i < 3; ++i) {
        kids[i] = Make(p, "K" + std::to_string(i));
        float h = heights[i];
        Scripts()[kids[i]] = [h](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_MEASURE)
                *((FrameMsgMeasure*)p1)->size = {10, h};
            return 0;
        };
        FrameMarginsPlace(kids[i], 0x130, &margins, nullptr);
    }
    RectExpectNear(margins, 0, 0, 200, 200);
    FrameLayoutPass();
    RectExpectNear(RectOf(kids[0]), 0, 270, 200, 300);
    RectExpectNear(RectOf(kids[1]), 0, 220, 200, 270);
    RectExpectNear(RectOf(kids[2]), 0, 200, 200, 220);

    float4 row{0, 0, 500, 100};
    float2 occupied{0, 0};
    FrameMarginsMeasure(kids[0], FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_SHRINK_H, &row, &occupied, nullptr);
    FrameMarginsMeasure(kids[1], FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_SHRINK_H, &row, &occupied, nullptr);
    EXPECT_FLOAT_EQ(occupied.x, 20);  // side by side
    EXPECT_FLOAT_EQ(occupied.y, 50);  // the tallest
    float4 narrow{0, 0, 200, 10};
    FrameMarginsShrink(500, FRAME_MARGINS_LEFT, &narrow);
    EXPECT_FLOAT_EQ(narrow.x0, narrow.x1);
}

// ---- Size invalidation, maximum size and forms made in code --------------------------------------------
bool IsDirty(FrameId id) {
    return FrameSys().dirtyQueue.Waiting(FrameGet(id));
}

// The dirty queue against a model list whose mark moves a frame to the end: marks, unmarks and
// takes at random over a few records, in stretches without takes (the log then drops the marks
// that no longer count, several times a stretch) and stretches with them.
TEST_F(FrameRectTest, DirtyQueueGivesFramesInTheOrderOfTheirLastMark) {
    std::vector<std::unique_ptr<Frame>> frames;
    for (u32 i = 0; i < 6; ++i)
        frames.push_back(std::make_unique<Frame>());
    FrameDirtyQueue     queue(LINK_OFFSET(Frame, dirtySlot));
    std::vector<Frame*> model;
    std::mt19937        rng(6);
    for (u32 step = 0; step < 30000; ++step) {
        Frame*     frame = frames[rng() % frames.size()].get();
        const auto at = std::find(model.begin(), model.end(), frame);
        const bool taking = step / 2500 % 2 == 1;
        const u32  op = rng() % 16;
        if (op < (taking ? 8u : 15u)) {
            queue.Mark(frame);
            if (at != model.end())
                model.erase(at);
            model.push_back(frame);
        } else if (op == (taking ? 8u : 15u)) {
            queue.Unmark(frame);
            if (at != model.end())
                model.erase(at);
        } else {
            ASSERT_EQ(model.empty() ? nullptr : model.front(), queue.Take()) << "step " << step;
            if (!model.empty())
                model.erase(model.begin());
        }
        ASSERT_EQ(model.size(), queue.Count()) << "step " << step;
        ASSERT_EQ(std::find(model.begin(), model.end(), frame) != model.end(), queue.Waiting(frame)) << "step " << step;
    }
    for (Frame* frame : model)
        ASSERT_EQ(frame, queue.Take());
    EXPECT_EQ(nullptr, queue.Take());
}

TEST_F(FrameRectTest, InvalidateSizeReachesTheParentFirstThenNotifiesAndDirtiesDerivedSizes) {
    Logged() = {FRAME_MSG_NOTIFY_SELF, FRAME_MSG_NOTIFY};
    FrameId g = RectParent(800, 600);
    Names()[g] = "G";
    FrameId p = Make(g, "P", FRAME_STYLE_PARENT_RELAYOUT);           // size derived (unplaced)
    FrameId f = Make(p, "F", FRAME_STYLE_PARENT_RESIZE);             // placed below
    FrameId fixed = Make(p, "Fixed");
    float2 pos{0, 0}, size{40, 30};
    FramePlaceBottomLeft(f, &pos, &size);
    FramePlaceBottomLeft(fixed, &pos, &size);
    FrameLayoutPass();
    FrameStateChange(FrameGet(g), 0, FRAME_STATE_LAYOUT, 0);
    Log().clear();

    FrameInvalidateSize(f);
    const std::string sz = " " + std::to_string(FRAME_NOTIFY_SIZE);
    const std::string self = " " + std::to_string(FRAME_MSG_NOTIFY_SELF), parent = " " + std::to_string(FRAME_MSG_NOTIFY);
    // The parent's own invalidation (its relayout of G, its notification) comes before F's.
    EXPECT_EQ(Log(), (std::vector<std::string>{"P" + self + " from P" + sz, "G" + parent + " from P" + sz,
                                               "F" + self + " from F" + sz, "P" + parent + " from F" + sz}));
    EXPECT_TRUE(FrameGet(g)->state & FRAME_STATE_LAYOUT);
    EXPECT_TRUE(IsDirty(g));
    EXPECT_TRUE(IsDirty(p));   // measured again: no placed size
    EXPECT_FALSE(IsDirty(f));  // its size is placed
    FrameLayoutPass();

    // Without parent styles only the frame hears, and a fixed frame is not measured again.
    Log().clear();
    FrameInvalidateSize(fixed);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Fixed" + self + " from Fixed" + sz, "P" + parent + " from Fixed" + sz}));
    EXPECT_FALSE(IsDirty(fixed));
    EXPECT_FALSE(IsDirty(p));
    FrameSetWidth(fixed, 0);
    FrameLayoutPass();
    FrameInvalidateSize(fixed);
    EXPECT_TRUE(IsDirty(fixed));  // its width is derived now
    FrameLayoutPass();

    // Creating and destroying a frame give the parent effects, but the frame sends no size notification.
    Log().clear();
    FrameId made = Make(p, "Made", FRAME_STYLE_PARENT_RESIZE);
    const std::string created = " " + std::to_string(FRAME_NOTIFY_CREATED);
    const std::string m = std::to_string(made);  // not yet named while it is made
    EXPECT_EQ(Log(), (std::vector<std::string>{"P" + self + " from P" + sz, "G" + parent + " from P" + sz,
                                               m + self + " from " + m + created, "P" + parent + " from " + m + created}));
    FrameLayoutPass();
    FrameStateChange(FrameGet(g), 0, FRAME_STATE_LAYOUT, 0);
    Log().clear();
    Logged() = {};
    FrameId relayout = Make(g, "Relayout", FRAME_STYLE_PARENT_RELAYOUT);
    EXPECT_TRUE(FrameGet(g)->state & FRAME_STATE_LAYOUT);
    FrameLayoutPass();
    EXPECT_FALSE(FrameGet(g)->state & FRAME_STATE_LAYOUT);
    Logged() = {FRAME_MSG_NOTIFY_SELF, FRAME_MSG_NOTIFY};
    FrameDestroy(made);
    const std::string destroyed = " " + std::to_string(FRAME_NOTIFY_DESTROYED);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Made" + self + " from Made" + destroyed, "P" + parent + " from Made" + destroyed,
                                               "P" + self + " from P" + sz, "G" + parent + " from P" + sz}));
    Logged() = {};
    FrameLayoutPass();
    FrameDestroy(relayout);
    EXPECT_TRUE(FrameGet(g)->state & FRAME_STATE_LAYOUT);
    EXPECT_TRUE(IsDirty(g));
}

// After the notification, a frame is measured again (dirtied) when its placed width or height
// is 0 and its form control does not fix that component.
TEST_F(FrameRectTest, InvalidateSizeMeasuresAgainOnlyWhatNeitherPlacementNorFormFixes) {
    struct Row {
        const char* name;
        float       placedW, placedH;  // 0 0: not placed (anchored to the form)
        u32         formW, formH;      // the form control's size; 0 0: no control
        bool        dirtied;
    } rows[] = {
        {"placed", 40, 30, 0, 0, false},
        {"placed height only", 0, 30, 0, 0, true},
        {"placed width only", 40, 0, 0, 0, true},
        {"form fixes both", 0, 0, 50, 20, false},
        {"form fixes the width only", 0, 0, 50, 0, true},
        {"form fixes the height only", 0, 0, 0, 20, true},
    };
    FrameId dialog = RectParent(800, 600);
    const int2 defSize{400, 300};
    u32 code = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ++code;
        FrameId f = Make(dialog, r.name, 0, code);
        if (r.formW || r.formH) {
            const FrameFormControl control{code, 10, 10, r.formW, r.formH, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
            FrameSetFormControls(dialog, (u"InvalidateForm" + std::u16string(1, (char16_t)('A' + code))).c_str(),
                                 &defSize, 1, &control);
        } else if (r.placedW || r.placedH) {
            const float2 pos{0, 0}, size{r.placedW ? r.placedW : 40, r.placedH ? r.placedH : 30};
            FramePlaceBottomLeft(f, &pos, &size);
            if (!r.placedW)
                FrameSetWidth(f, 0);
            if (!r.placedH)
                FrameSetHeight(f, 0);
        }
        FrameLayoutPass();
        ASSERT_FALSE(IsDirty(f));
        FrameInvalidateSize(f);
        EXPECT_EQ(IsDirty(f), r.dirtied);
        FrameDestroy(f);
    }
}

TEST_F(FrameRectTest, MaxSizeIsKeptInSixteenBitsAndDirtiesOnlyOnAChange) {
    FrameId f = Make(0, "F");
    FrameLayoutPass();
    const int2 big{70000, 30};
    FrameSetMaxSize(f, &big);
    EXPECT_EQ(FrameGet(f)->maxSize[0], (i16)(70000 - 65536));
    EXPECT_EQ(FrameGet(f)->maxSize[1], 30);
    EXPECT_TRUE(IsDirty(f));
    FrameLayoutPass();
    FrameSetMaxSize(f, &big);
    EXPECT_FALSE(IsDirty(f));
    const int2 other{70000, 31};
    FrameSetMaxSize(f, &other);
    EXPECT_TRUE(IsDirty(f));
}

// A dialog bound to a form made in code, never placed: it measures and lays out at the form's
// default size; its design size, where set, comes first.
TEST_F(FrameRectTest, CodeFormWithoutAPlacedSizeTakesTheDesignThenTheDefaultSize) {
    FrameId dialog = Make(0, "Dialog");
    FrameId control = Make(dialog, "Control", 0, 3);
    const FrameFormControl controls[] = {{3, 10, 10, 40, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
    const int2 defSize{300, 200};
    FrameSetFormControls(dialog, u"CodeDialog", &defSize, 1, controls);
    float2 measured;
    FrameMeasure(&measured, dialog);
    EXPECT_FLOAT_EQ(measured.x, 300);
    EXPECT_FLOAT_EQ(measured.y, 200);
    const float2 small{50, 0};
    static FrameMsgMeasure offered;
    Scripts()[dialog] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            offered = *(FrameMsgMeasure*)p1;
        return 0;
    };
    FrameMeasureIn(&measured, dialog, &small);
    EXPECT_FLOAT_EQ(offered.availableWidth, 300);  // raised to the default size
    EXPECT_FLOAT_EQ(measured.x, 300);
    EXPECT_FLOAT_EQ(measured.y, 200);
    FrameLayoutPass();
    const float4 r = RectOf(dialog);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 300);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 200);
    const float4 c = RectOf(control);
    EXPECT_FLOAT_EQ(c.x0 - r.x0, 10);
    EXPECT_FLOAT_EQ(r.y1 - c.y1, 10);

    // A design width wins over the form's default width; the height stays the form's.
    const int2 design{350, 0};
    FrameSetDesignSize(dialog, &design);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(RectOf(dialog).x1 - RectOf(dialog).x0, 350);
    EXPECT_FLOAT_EQ(RectOf(dialog).y1 - RectOf(dialog).y0, 200);
    // The class's own answer is not replaced, and the default only fills within the content.
    Scripts()[dialog] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *((FrameMsgMeasure*)p1)->size = {400, 0};
        return 0;
    };
    const float2 tight{0, 150};
    FrameMeasureIn(&measured, dialog, &tight);
    EXPECT_FLOAT_EQ(measured.x, 400);
    EXPECT_FLOAT_EQ(measured.y, 200);  // 150 is raised to the default height first
    // With margins the default size fills no more than the content: the height offered is raised
    // to the default 200, less the margins 10 + 20 that is 170 for the content, and the margins
    // come back on top.
    Scripts()[dialog] = [](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_GET_MARGINS)
            *(float4*)p2 = {5, 10, 5, 20};  // left, bottom, right, top
        return 0;
    };
    FrameMeasureIn(&measured, dialog, &tight);
    EXPECT_FLOAT_EQ(measured.x, 300 + 5 + 5);  // unlimited: the form's default width, then the margins
    EXPECT_FLOAT_EQ(measured.y, 200);
    const int2 noDesign{0, 0};
    FrameSetDesignSize(dialog, &noDesign);
    const float2 narrow{10, 0};
    FrameMeasureIn(&measured, dialog, &narrow);
    EXPECT_FLOAT_EQ(measured.x, 300);  // 10 raised to the default 300: 290 for the content
}

}  // namespace
