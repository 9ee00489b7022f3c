// Tabbed pages: the tab-width search (rows, including a room of 0), tab and page placement,
// the single-tab style and its skin classes, selection by click and by message, disabled tabs,
// page notifications, measuring, and a parent that destroys the control from its notifications.
#include "Support/CtlTestUtil.h"

#include <cmath>
#include <limits>

namespace {

using namespace ctltest;

// The cap is the width no tab may exceed; infinity means nothing needs cutting. For 90, 150 and
// 200 in a room of 400, a cap of 150 gives 90 + 150 + 150 = 390, and two gaps of 1 make 392, which
// fits. For 50, 60 and 200 in 300, a cap of 60 would waste room, so the share 300 / 3 = 100 is the
// floor.
TEST(CtlPageTabCap, Rows) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::vector<float> widths;
        float              room, spacing, cap;
    } rows[] = {
        {{100, 100, 100, 100, 100}, 300, 1, 60},  // the share 300 / 5, the spacing not taken off
        {{100, 100}, 300, 1, inf},                // all fit
        {{50, 200, 200}, 300, 1, 100},            // 200 first, then the share
        {{50, 60, 200}, 300, 1, 100},             // 200, then 60 is below the share 100
        {{90, 150, 200}, 400, 1, 150},            // 200, then 150, and then the sum fits
        {{100, 100, 100}, 0, 1, 0},               // no room: ends with the cap 0
        {{100, 100, 100}, 0, 0, 0},
        {{0, 0}, 0, 5, 0},                         // nothing narrower left: the share
        {{}, 100, 1, inf},
    };
    for (const Row& row : rows) {
        // The empty row passes a count of 0 and a pointer that may be null, so the count has to
        // decide before a width is read.
        const float cap = CtlPageTabCap(row.widths.data(), (u32)row.widths.size(), row.room, row.spacing);
        // EXPECT_FLOAT_EQ compares in units in the last place and would accept the largest finite
        // float as infinity, hence the separate test.
        if (std::isinf(row.cap))
            EXPECT_TRUE(std::isinf(cap)) << row.room << " " << row.widths.size();
        else
            EXPECT_FLOAT_EQ(cap, row.cap) << row.room << " " << row.widths.size();
    }
}

// Tabs measure 100 wide; pages {50 + 10 x code, 40 + code}.
u32 TabClassProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answers without calling the base, so the size stays 100 by 20 whatever the button would
    // measure for its content.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *((FrameMsgMeasure*)p1)->size = {100, 20};
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// Behaves exactly like TabClassProc. It exists for its distinct address, by which FrameHasClass
// tells the two classes apart.
u32 SingleTabClassProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return TabClassProc(hdr, p1, p2);
}
u32 PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        // The size depends on the child code so that each page is recognisable in a total: page 4
        // measures 90 by 44, page 3 measures 80 by 43.
        const float code = (float)FrameGetChildCode(hdr->frameId);
        *((FrameMsgMeasure*)p1)->size = {50 + 10 * code, 40 + code};
        return 0;
    }
    return TestProc(hdr, p1, p2);
}

// PagesProc copies these into the metrics at each request. They are globals because a frame
// procedure is a plain function with no room for test state.
float g_spacing = 1;
float g_left = 0;
// The page control with metrics whose classes size the tabs (another class while the row is hidden).
u32 PagesProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Naming CtlPageProc as the base makes the FrameCallBaseProc at the end reach the real
    // control, so this class overrides the metrics alone.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlPageProc;
        return 0;
    }
    if (hdr->msgId == CTL_PAGE_MSG_GET_METRICS) {
        auto* m = (CtlPageMetrics*)p2;
        // A nonzero p1 asks for the class used while the single tab is hidden; p2 receives the
        // metrics.
        m->buttonClass = p1 ? SingleTabClassProc : TabClassProc;
        m->spacing = g_spacing;
        m->left = g_left;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlPageTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // A test that changes the metrics, as the one with an indent of 400 does, would otherwise
        // pass them on to the next test in the process.
        g_spacing = 1;
        g_left = 0;
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    FrameId Pages(u32 style = 0, FrameProc proc = PagesProc) {
        return Control(parent, 1, proc, {100, 100}, {300, 200}, style);
    }
    // A page is a child under its code, and its tab is a child under the complement ~code. Codes
    // from 0 up therefore cannot collide with tab codes, which are negative as i32.
    static FrameId Add(FrameId pages, i32 code) {
        CtlPageAddPageParams params{pages, nullptr, 0, code, PageProc, nullptr};
        return CtlPageAddPage(&params);
    }
    static i32 Current(FrameId pages) {
        // Starts at a value that no test expects, so a message left unanswered fails the
        // comparison.
        i32 code = -2;
        FrameSendMessage(pages, CTL_PAGE_MSG_GET_CURRENT, nullptr, &code);
        return code;
    }
    // The float4 holds a position and a size, not two corners: x1 is the width and y1 the height.
    static float4 Geometry(FrameId id) {
        float2 pos, size;
        FrameGetGeometry(id, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, size.x, size.y};
    }
    std::vector<std::string> TakeNotes() {
        std::vector<std::string> out;
        // The swap also empties the shared list, so a call that ignores the result discards the
        // notes so far.
        out.swap(Notes());
        return out;
    }
    FrameId parent = 0;
};

// The tabs want 500 of 300, so each gets 60 and starts 61 after the one before. The last ends at 4
// x 61 + 60 = 304, past the edge, because the share leaves the spacing out. y grows upwards: the
// row takes 180..200 and the pages 0..180, hidden pages included.
TEST_F(CtlPageTest, FiveHundredWideTabsInThreeHundredShrinkToSixtyAndPagesFillTheRest) {
    const FrameId pages = Pages();
    FrameId page[5];
    for (i32 code = 0; code < 5; ++code)
        page[code] = Add(pages, code);
    EXPECT_EQ(Current(pages), 0) << "the first page is current at once";
    FrameLayoutPass();
    for (i32 code = 0; code < 5; ++code) {
        const float4 g = Geometry(FrameGetChild(pages, ~(u32)code));
        EXPECT_EQ(g.x0, 61.0f * (float)code);
        EXPECT_EQ(g.y0, 180.0f);
        EXPECT_EQ(g.x1, 60.0f) << "width";
        EXPECT_EQ(g.y1, 20.0f) << "height";
        const float4 p = Geometry(page[code]);
        EXPECT_EQ(p.x0, 0.0f);
        EXPECT_EQ(p.y0, 0.0f);
        EXPECT_EQ(p.x1, 300.0f);
        EXPECT_EQ(p.y1, 180.0f);
        EXPECT_EQ(FrameIsShown(page[code]) != 0, code == 0);
        EXPECT_EQ(CtlPageGetPage(pages, code), page[code]);
        EXPECT_EQ(CtlPageCodeFromButton(pages, ~(u32)code), code);
        EXPECT_TRUE(FrameHasClass(FrameGetChild(pages, ~(u32)code), TabClassProc));
    }
    // Page 4 sets both extremes, 90 and 44. The 500 that the tabs would like does not widen the
    // control.
    float2 size;
    const float2 available{0, 0};
    FrameMeasureIn(&size, pages, &available);
    EXPECT_EQ(size.x, 90.0f) << "the widest page";
    EXPECT_EQ(size.y, 44.0f + 20.0f) << "the tallest page and the tab row";
}

TEST_F(CtlPageTest, WithNoRoomTheLayoutEnds) {
    g_left = 400;  // the row's indent is wider than the control: no room
    const FrameId pages = Pages();
    for (i32 code = 0; code < 3; ++code)
        Add(pages, code);
    FrameLayoutPass();  // returns: the cap ends at 0 (a width of 0 lets the frame take its own)
    EXPECT_EQ(Geometry(FrameGetChild(pages, ~0u)).x0, 400.0f);
    // 400 + 2 x (0 + 1): two tabs of no width, each followed by the spacing of 1.
    EXPECT_EQ(Geometry(FrameGetChild(pages, ~2u)).x0, 402.0f) << "0 wide and the spacing";
}

TEST_F(CtlPageTest, ASingleTabIsHiddenAndTwoAreShownWithTheRowsClasses) {
    const FrameId pages = Pages(CTL_PAGE_STYLE_HIDE_SINGLE_TAB);
    const FrameId first = Add(pages, 3);
    // The tab exists as a child even while it is hidden, so its class can be checked and later
    // replaced.
    const FrameId firstTab = FrameGetChild(pages, ~3u);
    FrameLayoutPass();
    EXPECT_FALSE(FrameIsShown(firstTab));
    EXPECT_TRUE(FrameHasClass(firstTab, SingleTabClassProc));
    EXPECT_EQ(Geometry(first).y1, 200.0f) << "the whole client area";
    float2 size;
    const float2 available{0, 0};
    FrameMeasureIn(&size, pages, &available);
    EXPECT_EQ(size.y, 43.0f) << "no tab row";
    Add(pages, 4);
    FrameLayoutPass();
    EXPECT_TRUE(FrameIsShown(firstTab));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(pages, ~4u)));
    EXPECT_TRUE(FrameHasClass(firstTab, TabClassProc)) << "the stored class was replaced";
    EXPECT_FALSE(FrameHasClass(firstTab, SingleTabClassProc));
    EXPECT_EQ(Geometry(first).y1, 180.0f);
    EXPECT_EQ(Current(pages), 3) << "adding does not change the current page";
    // Without metrics classes every page and button still has a replaceable class.
    const FrameId plain = Control(parent, 2, CtlPageProc, {0, 0}, {300, 200});
    // This control runs CtlPageProc directly, so PagesProc supplies no button class here.
    const FrameId page = Add(plain, 0);
    EXPECT_GT(FrameGetUserData(page), 0u);
    EXPECT_GT(FrameGetUserData(FrameGetChild(plain, ~0u)), 0u);
}

TEST_F(CtlPageTest, ATabClickSelectsAndNotifiesADisabledTabIgnoresClicksAndSelectStillShows) {
    const FrameId pages = Pages();
    FrameId page[3];
    for (i32 code = 0; code < 3; ++code)
        page[code] = Add(pages, code);
    // The tabs must be laid out before the mouse can hit them.
    Pump();
    TakeNotes();
    std::vector<std::string> heard;
    Scripts()[parent] = [&heard](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        const auto* n = (const FrameMsgNotify*)p1;
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return 0;
        if (n->notifyId == CTL_PAGE_NOTIFY_SELECT)
            heard.push_back("select " + std::to_string((i32)(intptr_t)n->p1));
        // A notification sent by a page reaches the parent wrapped, with the code of the page
        // beside the original id and argument.
        if (n->notifyId == CTL_PAGE_NOTIFY_PAGE) {
            const auto* r = (const CtlPageNotify*)n->p1;
            heard.push_back("page " + std::to_string(r->pageCode) + " " + std::to_string(r->notifyId) + " " +
                            std::to_string((intptr_t)r->p1));
        }
        return 0;
    };
    // Three 100-wide tabs fit the share 100: tab 1 lies at x 201..301, y 280..300 on the screen.
    Mouse(EVENT_MOUSE_MOVE, 0, 250, 290, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 250, 290, 1);
    Mouse(EVENT_MOUSE_UP, 0, 250, 290, 0);
    Pump();
    EXPECT_EQ(Current(pages), 1);
    EXPECT_TRUE(FrameIsShown(page[1]));
    EXPECT_FALSE(FrameIsShown(page[0]));
    EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(pages, ~1u)), 1u);
    EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(pages, ~0u)), 0u);
    // Tab 2 starts at 100 + 2 x 101 = 302 on the screen, so the click at x 350 does land on it.
    FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_PAGE, CtlArg(2), nullptr);
    EXPECT_EQ(CtlPageIsPageEnabled(pages, 2), 0u);
    Mouse(EVENT_MOUSE_MOVE, 0, 350, 290, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 350, 290, 1);
    Mouse(EVENT_MOUSE_UP, 0, 350, 290, 0);
    Pump();
    EXPECT_EQ(Current(pages), 1) << "a disabled tab ignores clicks";
    // Selecting by message raises no select notification: the list below holds "select 1" from the
    // click and no "select 2".
    CtlMsgSend92(pages, CtlArg(2));
    EXPECT_EQ(Current(pages), 2) << "92 still selects";
    EXPECT_TRUE(FrameIsShown(page[2]));
    FrameNotifyParent(page[2], 11, CtlArg(42), nullptr);
    EXPECT_EQ(heard, (NoteList{"select 1", "page 2 11 42"}));
    // -3 is ~2, the code of a tab and not of a page. The death test runs in a child process, so
    // this one goes on.
    EXPECT_DEATH(CtlMsgSend92(pages, CtlArg((unsigned_ptr)(intptr_t)-3)), Asserts("!IsBtnCode(code)"));
}

// The parent's script runs inside the control's own call, so on return the control must notice
// that its frame is gone and touch nothing of it. Each row reaches that point by another path.
TEST_F(CtlPageTest, AParentMayDestroyThePagesFromTheirNotifications) {
    const struct {
        u32 destroyOn, style;
    } rows[] = {
        {CTL_PAGE_NOTIFY_SELECT, 0},
        {CTL_PAGE_NOTIFY_PAGE, 0},
        {FRAME_NOTIFY_SIZE, CTL_PAGE_STYLE_HEIGHT_FROM_PAGE},  // of a selection
        {FRAME_NOTIFY_SIZE, CTL_PAGE_STYLE_WRAP_TABS},         // of a layout of wrapped tabs
    };
    for (const auto& row : rows) {
        const u32 destroyOn = row.destroyOn, style = row.style;
        const FrameId pages = Pages(style);
        Add(pages, 0);
        const FrameId second = Add(pages, 1);
        // The wrapped row skips this pump because its first layout has to send the size
        // notification while the script is already installed.
        if (destroyOn != FRAME_NOTIFY_SIZE || !(style & CTL_PAGE_STYLE_WRAP_TABS))
            Pump();
        Scripts()[parent] = [pages, destroyOn](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == destroyOn)
                FrameDestroy(pages);
            return 0;
        };
        if (destroyOn == CTL_PAGE_NOTIFY_SELECT) {
            Mouse(EVENT_MOUSE_MOVE, 0, 250, 290, 0);
            Mouse(EVENT_MOUSE_DOWN, 0, 250, 290, 1);
            Mouse(EVENT_MOUSE_UP, 0, 250, 290, 0);
            Pump();
        } else if (destroyOn == FRAME_NOTIFY_SIZE && (style & CTL_PAGE_STYLE_WRAP_TABS)) {
            Pump();
        } else if (destroyOn == FRAME_NOTIFY_SIZE) {
            // Page 0 measures 40 high and page 1 measures 41, so the selection changes the height
            // and sends the size notification.
            FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, CtlArg(1), nullptr);
        } else {
            FrameNotifyParent(second, 9, nullptr, nullptr);
        }
        EXPECT_FALSE(FrameIsValid(pages)) << destroyOn;
        // The script holds the id of a destroyed frame and must go before the next row builds its
        // control.
        Scripts()[parent] = nullptr;
        Pump();
    }
}

}  // namespace
