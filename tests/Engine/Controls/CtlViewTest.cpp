// The scrolling view: when its bars appear, the wheel, touch drags, the header, messages and
// notifications passed through, the layout notification and scroll rectangles.
#include "Support/CtlTestUtil.h"

namespace {

using namespace ctltest;

constexpr u32 V_RIGHT = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
constexpr u32 H_BOTTOM = CTL_VIEW_STYLE_SCROLL_ON_BOTTOM;

// The parent's script sorts what it hears into two logs. Layout notifications leave their content
// size in layouts, other notifications from FRAME_NOTIFY_EX up leave their id in others, and lower
// ids are dropped, so a test can compare a whole log exactly.
class CtlViewTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* n = (const FrameMsgNotify*)p1;
                if (n->notifyId == CTL_VIEW_NOTIFY_LAYOUT)
                    layouts.push_back(((const CtlViewLayoutNote*)n->p1)->contentSize);
                else if (n->notifyId >= FRAME_NOTIFY_EX)
                    others.push_back(n->notifyId);
            }
            return 0;
        };
    }
    // A 200 x 100 view at (100, 100) whose content measures contentSize.
    FrameId View(u32 style, float2 contentSize) {
        // The content runs TestProc, so an entry in Scripts() under its frame id decides how it
        // answers. The struct is a local passed by address and is only good during the Control
        // call.
        const CtlViewChild child{0, TestProc, nullptr};
        const FrameId id = Control(parent, 1, CtlViewProc, {100, 100}, {200, 100}, style, (void*)&child);
        content = CtlViewGetContent(id);
        size = contentSize;
        // The script reads the member size each time it is asked, so a test can resize the content
        // by changing size and invalidating it.
        Scripts()[content] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_MEASURE)
                *((FrameMsgMeasure*)p1)->size = size;
            // An arbitrary answer to message 86. The test of messages passed on recognises it when
            // it comes back through the view.
            if (hdr->msgId == 86)
                return 77;
            return 0;
        };
        // The script is set only after the content exists, so the content has to be measured again
        // to take on contentSize.
        FrameInvalidateSize(content);
        Pump();
        return id;
    }
    // The bar's scroll position is read through the button call for the pushed state.
    static u32 Pos(FrameId bar) { return CtlBtnGetPushed(bar); }
    // Sixty pumps of 16 add up to 960, enough for a scroll spread over several frames to reach its
    // target before the position is read.
    void Settle() {
        for (int i = 0; i < 60; ++i)
            Pump(16);
    }

    FrameId             parent = 0, content = 0;
    float2              size{0, 0};
    std::vector<float2> layouts;
    std::vector<u32>    others;
};

// The margin is a tenth of a unit, not a tenth of the size. Against the view's height of 100,
// content of 100.1 gets no bar and 100.2 gets one; the width of 200 behaves the same at 200.1 and
// 200.2. A style without a vertical side gets no vertical bar even for content 500 high, and the
// always-show style gives both bars to empty content.
TEST_F(CtlViewTest, ABarAppearsOnlyWhenTheContentIsMoreThanATenthLarger) {
    struct Row {
        u32    style;
        float2 content;
        bool   vbar, hbar;
    } rows[] = {
        {V_RIGHT, {150, 100.1f}, false, false},
        {V_RIGHT, {150, 100.2f}, true, false},
        {V_RIGHT | H_BOTTOM, {200.1f, 50}, false, false},
        {V_RIGHT | H_BOTTOM, {200.2f, 50}, false, true},
        {H_BOTTOM, {150, 500}, false, false},
        {V_RIGHT | H_BOTTOM | CTL_VIEW_STYLE_ALWAYS_SHOW_SCROLL, {0, 0}, true, true},
    };
    for (const Row& r : rows) {
        const FrameId id = View(r.style, r.content);
        // In a view, child 3 is the vertical bar, child 2 the horizontal one and child 0 the page.
        // A lookup that gives 0 means there is no such bar.
        EXPECT_EQ(r.vbar, FrameGetChild(id, 3) != 0) << r.style << " " << r.content.x << " x " << r.content.y;
        EXPECT_EQ(r.hbar, FrameGetChild(id, 2) != 0) << r.style << " " << r.content.x << " x " << r.content.y;
        // With both arguments 0 the call serves only to read the current mouse flags. The view
        // should take the wheel only while it has a bar.
        EXPECT_EQ(r.vbar || r.hbar, (FrameSetMouseFlags(id, 0, 0) & FRAME_MOUSE_WHEEL) != 0) << "the wheel with a bar";
        // Each row creates its view under the same child code of the same parent, so the old one
        // goes first.
        FrameDestroy(id);
        Pump();
    }
}

TEST_F(CtlViewTest, TheContentHangsFromThePageTopAndFollowsThePosition) {
    const FrameId id = View(V_RIGHT, {150, 1000});
    const FrameId bar = FrameGetChild(id, 3);
    ASSERT_NE(bar, 0u);
    CtlViewScrollData data;
    CtlViewGetVScroll(id, &data);
    EXPECT_EQ(100u, data.page);
    EXPECT_FLOAT_EQ(data.range.y, 1000);
    const FrameId page = FrameGetChild(id, 0);
    // Coordinates grow upwards: y1 is a rectangle's top edge and y0 its bottom.
    const float4 pr = RectOf(page), cr = RectOf(content), br = RectOf(bar);
    EXPECT_FLOAT_EQ(cr.y1, pr.y1) << "the content's top on the page's top";
    // The view starts at x 100 and is 200 wide, so its right edge is at 300.
    EXPECT_FLOAT_EQ(br.x1, 300) << "the bar at the right edge";
    EXPECT_FLOAT_EQ(pr.x1, br.x0 - 4) << "four units between page and bar";
    CtlViewSetVScrollPos(id, 50);
    Pump();
    // Scrolling down lifts the content, so its top ends 50 higher than the page's top.
    EXPECT_FLOAT_EQ(RectOf(content).y1, pr.y1 + 50) << "scrolled down by 50";
    EXPECT_EQ(50u, Pos(bar));
}

TEST_F(CtlViewTest, AWheelNotchScrollsALineStepAndHalfNotchesAddUp) {
    const FrameId id = View(V_RIGHT, {150, 1000});
    const FrameId bar = FrameGetChild(id, 3);
    // The pointer is first moved to a point inside the view, which spans 100 to 300 across and 100
    // to 200 up, so that the wheel events are meant for it.
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 150, 0);
    Wheel(-120, 150, 150);
    Pump();
    Settle();
    // A notch is 120 and negative values scroll down. The line step is 32 unless a test sets
    // another.
    EXPECT_EQ(32u, Pos(bar));
    Wheel(-60, 150, 150);
    Pump();
    Settle();
    EXPECT_EQ(32u, Pos(bar)) << "half a notch";
    // The first -60 was kept as a remainder. With this one it makes a full -120, so the position
    // goes from 32 to 64.
    Wheel(-60, 150, 150);
    Pump();
    Settle();
    EXPECT_EQ(64u, Pos(bar));
    CtlViewSetLineStep(id, 10);
    Wheel(240, 150, 150);
    Pump();
    Settle();
    // 240 is two notches up, each now worth 10: 64 - 20 = 44.
    EXPECT_EQ(44u, Pos(bar)) << "two notches up of 10";
}

TEST_F(CtlViewTest, ArrowNotificationsScrollByTheLineStepAndPages) {
    const FrameId id = View(V_RIGHT, {150, 1000});
    const FrameId bar = FrameGetChild(id, 3);
    // Notifying from the bar stands in for a click on its arrow, so no mouse is needed.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_LINE_FORWARD, nullptr, nullptr);
    Settle();
    EXPECT_EQ(32u, Pos(bar));
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_FORWARD, nullptr, nullptr);
    Settle();
    // A page step is the page less one line step, which keeps a line in sight: 100 - 32 = 68,
    // taking the position from 32 to 100.
    EXPECT_EQ(32u + 100 - 32, Pos(bar));
    // No Settle follows, because a position notification has to take effect before the call
    // returns, unlike the line and page steps.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, CtlArg(400), nullptr);
    EXPECT_EQ(400u, Pos(bar)) << "a position at once";
}

TEST_F(CtlViewTest, MessagesGoOnToTheContentAndItsNotificationsToTheViewsParent) {
    const FrameId id = View(V_RIGHT, {150, 50});
    EXPECT_EQ(77u, FrameSendMessage(id, 86, nullptr, nullptr)) << "a list's message reaches the content";
    FrameNotifyParent(content, 9, nullptr, nullptr);
    EXPECT_EQ(std::vector<u32>{9}, others);
}

TEST_F(CtlViewTest, AfterALayoutThatChangedTheContentSizeTheParentHearsIt) {
    const FrameId id = View(V_RIGHT, {150, 300});
    // The pump inside View has already done the first layout, which gave this one entry.
    ASSERT_EQ(1u, layouts.size());
    EXPECT_FLOAT_EQ(layouts[0].y, 300);
    FrameInvalidateLayout(id);
    Pump();
    EXPECT_EQ(1u, layouts.size()) << "the same size again";
    size = {150, 400};
    // Without this the changed size would not be asked for again; the content's script reports it
    // only when measured.
    FrameInvalidateSize(content);
    FrameInvalidateLayout(id);
    Pump();
    ASSERT_EQ(2u, layouts.size());
    EXPECT_FLOAT_EQ(layouts[1].y, 400);
}

TEST_F(CtlViewTest, TheHeaderTakesTheTopAndThePageTheRest) {
    const FrameId id = View(V_RIGHT, {150, 1000});
    CtlViewCreateHeader(id, 0, TestProc, nullptr);
    const FrameId header = CtlViewGetHeader(id);
    ASSERT_NE(header, 0u);
    Scripts()[header] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *((FrameMsgMeasure*)p1)->size = {10, 20};
        return 0;
    };
    // The header's script came after its creation, so it is measured again to get its height of
    // 20.
    FrameInvalidateSize(header);
    FrameInvalidateLayout(id);
    Pump();
    const float4 view = RectOf(id), hr = RectOf(header), pr = RectOf(FrameGetChild(id, 0));
    EXPECT_FLOAT_EQ(hr.y1, view.y1);
    EXPECT_FLOAT_EQ(hr.y1 - hr.y0, 20);
    EXPECT_FLOAT_EQ(pr.y1, hr.y0) << "the page below the header";
    EXPECT_FLOAT_EQ(pr.x1, hr.x1) << "the header above the page, beside the bar";
    CtlViewScrollData data;
    CtlViewGetVScroll(id, &data);
    // The header takes 20 of the view's 100, which leaves a page of 80. Hiding it below gives the
    // 20 back.
    EXPECT_EQ(80u, data.page);
    CtlViewShowHeader(id, 0);
    Pump();
    CtlViewGetVScroll(id, &data);
    EXPECT_EQ(100u, data.page);
}

// The rectangle has y growing upwards while the bar counts down from the content's top, so the
// vertical range is 1000 - y1 to 1000 - y0. Both ends are rounded outwards: in the second row
// 949.8 becomes 949 and 979.5 becomes 980, while across 10.5 becomes 10 and 99.2 becomes 100. The
// empty rectangle at the bottom gives 1000 to 1000.
TEST_F(CtlViewTest, ScrollRectanglesSetTheRanges) {
    struct Row {
        float4 rect;
        u32    hmin, hmax, vmin, vmax;
    } rows[] = {
        {{0, 0, 300, 1000}, 0, 300, 0, 1000},
        {{10.5f, 20.5f, 99.2f, 50.2f}, 10, 100, 949, 980},
        {{0, 0, 0, 0}, 0, 0, 1000, 1000},
    };
    for (const Row& r : rows) {
        // Always showing the bars guarantees that children 2 and 3 exist to be asked for their
        // ranges.
        const FrameId id = View(V_RIGHT | H_BOTTOM | CTL_VIEW_STYLE_ALWAYS_SHOW_SCROLL, {300, 1000});
        CtlViewSetScrollRect(id, &r.rect);
        CtlScrollRange h, v;
        CtlScrollGetRange(&h, FrameGetChild(id, 2));
        CtlScrollGetRange(&v, FrameGetChild(id, 3));
        EXPECT_EQ(r.hmin, h.min) << r.rect.x0;
        EXPECT_EQ(r.hmax, h.max) << r.rect.x1;
        EXPECT_EQ(r.vmin, v.min) << r.rect.y1;
        EXPECT_EQ(r.vmax, v.max) << r.rect.y0;
        FrameDestroy(id);
    }
}

TEST_F(CtlViewTest, AnUpwardTouchDragScrollsAndASidewaysOneLeavesTheTouch) {
    const FrameId id = View(V_RIGHT, {150, 1000});
    const FrameId bar = FrameGetChild(id, 3);
    // The content hears the emulated mouse: a release over it after a press is a tap.
    std::vector<u32> releases;
    // The earlier script is kept and called at the end, so the content still reports its size
    // while releases are logged.
    auto measure = Scripts()[content];
    Scripts()[content] = [measure, &releases](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_MOUSE_UP)
            releases.push_back(((const FrameMsgMouse*)p1)->over);
        return measure(hdr, p1, p2);
    };
    Touch(EVENT_TOUCH_DOWN, 0, 150, 150);
    Pump();
    // Five moves of 10 carry the finger from 150 up to 200, and the release comes at that same
    // height.
    for (int i = 1; i <= 5; ++i)
        Touch(EVENT_TOUCH_MOVE, 0, 150, 150 + 10.0f * i);
    Pump();
    Touch(EVENT_TOUCH_UP, 0, 150, 200);
    Pump();
    // The finger moved 50 in all. The bounds allow up to 10 of it to be lost before the view takes
    // the drag.
    EXPECT_GE(Pos(bar), 40u) << "the content follows the finger up";
    EXPECT_LE(Pos(bar), 50u);
    EXPECT_EQ(std::vector<u32>{0}, releases) << "the view took the touch: no tap on the content";
    releases.clear();

    CtlViewSetVScrollPos(id, 0);
    Touch(EVENT_TOUCH_DOWN, 1, 150, 150);
    Pump();
    Touch(EVENT_TOUCH_MOVE, 1, 180, 151);  // mostly sideways: the view lets go
    Pump();
    // The finger now rises 39 more, but the view gave up this touch at the sideways move and does
    // not take it back, so the position stays 0.
    Touch(EVENT_TOUCH_MOVE, 1, 180, 190);
    Pump();
    Touch(EVENT_TOUCH_UP, 1, 180, 190);
    Pump();
    EXPECT_EQ(0u, Pos(bar));
    EXPECT_EQ(std::vector<u32>{1}, releases) << "the touch stayed the frame system's";
}

using CtlViewDeathTest = CtlViewTest;

// A death test runs its statement in a child process. The view that fails to be created there
// leaves nothing under this parent, and code 1 is still free for the next one.
TEST_F(CtlViewDeathTest, BarsOnBothSidesOfAnAxisAssert) {
    EXPECT_DEATH(Control(parent, 1, CtlViewProc, {0, 0}, {10, 10},
                         CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT),
                 "SCROLL_ON_RIGHT");
    // This view never got a header, so asking to show one must assert.
    const FrameId id = View(V_RIGHT, {10, 10});
    EXPECT_DEATH(CtlViewShowHeader(id, 1), Asserts("headerId"));
}

}  // namespace
