// The options window: its pages in and outside the game, the page used last, the placement
// previews' broadcast, the saved placement and the Gamepad page's feature.
#include "DlgOptionsKit.h"
#include "Support/UiMsgRecorder.h"

#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Services/UiServices.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Net/Cli/ClientFeature.h"
#include "Pref/Store/PrefStore.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

// All three styles share 0x20. The 0x1000 bit stands for a window opened outside the game, which
// disables the Keys and Customize tabs. The 0x2000 bit opens the window on Customize and keeps the
// last page from being written.
constexpr u32 IN_GAME = 0x20, OUTSIDE = 0x1020, CUSTOMIZE = 0x2020;

// Answers 0 to every message, so the pages are empty frames and the tests depend on the window
// alone, not on what the real pages do when created.
u32 PageProc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

class DlgOptionsTest : public optkit::OptionsTest {
protected:
    // The base SetUp comes first: it opens the archive, starts the preferences and ends with
    // DlgOptionsResetForTest. Only then are the stub procedures put in place, and each must be
    // there before Open, which creates the pages.
    void SetUp() override {
        OptionsTest::SetUp();
        for (u32 code = 0; code < DLG_OPTIONS_PAGES; ++code)
            DlgOptionsSetPageProcForTest(code, PageProc);
    }
    // The window as the root's options key makes it.
    FrameId Open(u32 style) {
        // No placement is given here, so a window that restores nothing keeps the placement 0, 0,
        // 0, 0. The end of the placement test relies on that.
        const FrameId id = FrameCreate(root, style, 0, DlgOptionsProc, nullptr, u"Options");
        FrameAddClass(id, UiCtlDlgProc, 0x59);
        return id;
    }
    static FrameId Pages(FrameId options) { return FrameGetChild(options, DLG_OPTIONS_CHILD_PAGES); }
    static i32 Current(FrameId options) {
        // Starts at -2, which is no page's code, so a message that goes unanswered fails the
        // comparison instead of passing as page 0.
        i32 current = -2;
        FrameSendMessage(Pages(options), CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
        return current;
    }
    static void ClickTab(FrameId options, u32 page) {
        // A tab's button is the pages control's child whose code is the complement of the page's:
        // page 1 has its tab at 0xFFFFFFFE. The click is sent as the button's notification,
        // without the mouse.
        FrameNotifyParent(FrameGetChild(Pages(options), ~page), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
    }
    // Gives the first word of each preview broadcast in the order sent: 1 when Customize was
    // selected, 0 when another page was.
    static std::vector<u32> Shows(const uimsg::UiMsgRecorder& recorder) {
        std::vector<u32> out;
        for (const auto& b : recorder.Of(UI_MSG_PLACEMENT_PREVIEW_SHOW))
            out.push_back(b.words[0]);
        return out;
    }
};

TEST_F(DlgOptionsTest, TheLastPageReturnsInGameButNotOutsideWhereKeysAndCustomizeAreDisabled) {
    uimsg::UiMsgRecorder recorder({{UI_MSG_PLACEMENT_PREVIEW_SHOW, 1}});
    FrameId options = Open(IN_GAME);
    // The base SetUp emptied the feature set, so the Gamepad page is missing and the loop stops
    // below its code.
    for (u32 page = 0; page < DLG_OPTIONS_PAGE_GAMEPAD; ++page)
        EXPECT_TRUE(CtlPageIsPageEnabled(Pages(options), (i32)page)) << page;
    EXPECT_FALSE(CtlPageGetPage(Pages(options), DLG_OPTIONS_PAGE_GAMEPAD));
    EXPECT_EQ(Current(options), (i32)DLG_OPTIONS_PAGE_GENERAL);
    EXPECT_EQ(Shows(recorder), std::vector<u32>{0});  // the last page (General) selected: previews hidden
    recorder.Clear();
    ClickTab(options, DLG_OPTIONS_PAGE_CUSTOMIZE);
    ClickTab(options, DLG_OPTIONS_PAGE_KEYS);
    // One broadcast for each click: Customize shows the previews, then Keys hides them. Both
    // clicks write the last page, so Keys, the later one, remains.
    EXPECT_EQ(Shows(recorder), (std::vector<u32>{1, 0}));
    EXPECT_EQ(DlgOptionsLastPage(), DLG_OPTIONS_PAGE_KEYS);
    FrameDestroy(options);

    // Reopened in game: the Keys page again.
    recorder.Clear();
    options = Open(IN_GAME);
    EXPECT_EQ(Current(options), (i32)DLG_OPTIONS_PAGE_KEYS);
    EXPECT_EQ(Shows(recorder), std::vector<u32>{0});
    FrameDestroy(options);

    // Outside the game: Keys and Customize have no page procedure and disabled tabs; the default
    // page and no broadcast.
    recorder.Clear();
    options = Open(OUTSIDE);
    EXPECT_FALSE(CtlPageIsPageEnabled(Pages(options), DLG_OPTIONS_PAGE_KEYS));
    EXPECT_FALSE(CtlPageIsPageEnabled(Pages(options), DLG_OPTIONS_PAGE_CUSTOMIZE));
    EXPECT_TRUE(CtlPageIsPageEnabled(Pages(options), DLG_OPTIONS_PAGE_SOUND));
    EXPECT_EQ(Current(options), (i32)DLG_OPTIONS_PAGE_GENERAL);
    EXPECT_TRUE(recorder.all.empty());
    // Falling back to General outside the game leaves the stored last page alone, so the next
    // opening in game can still return to Keys.
    EXPECT_EQ(DlgOptionsLastPage(), DLG_OPTIONS_PAGE_KEYS);
    FrameDestroy(options);
}

// The recorder is not cleared between the steps, so its list grows from {1} at the opening to {1,
// 0, 0} after two clicks on other pages. The last page is still General, as after the reset in
// SetUp; had the clicks been stored it would be Sound.
TEST_F(DlgOptionsTest, TheCustomizeKeyOpensOnCustomizeAndNeverWritesTheLastPage) {
    uimsg::UiMsgRecorder recorder({{UI_MSG_PLACEMENT_PREVIEW_SHOW, 1}});
    const FrameId options = Open(CUSTOMIZE);
    EXPECT_EQ(Current(options), (i32)DLG_OPTIONS_PAGE_CUSTOMIZE);
    EXPECT_EQ(Shows(recorder), std::vector<u32>{1});
    ClickTab(options, DLG_OPTIONS_PAGE_GRAPHICS);
    ClickTab(options, DLG_OPTIONS_PAGE_SOUND);
    EXPECT_EQ(Shows(recorder), (std::vector<u32>{1, 0, 0}));
    EXPECT_EQ(DlgOptionsLastPage(), DLG_OPTIONS_PAGE_GENERAL);
}

TEST_F(DlgOptionsTest, AMoveSavesThePlacementWhichReopeningRestoresUnlessTheEntryIsNotALeftTopOne) {
    struct Row {
        // The style decides which entry holds the placement: 72 in game, 73 outside.
        u32 style, pref;
        u32 visibleBefore;
        // The flags expected after the move: 12 for a stored placement, with 1 added if the entry
        // was visible before. Saving must keep that bit, hence 12 and 13 for the two rows on entry
        // 72.
        u32 flags;
    };
    for (const Row& r : {Row{IN_GAME, 72, 0, 12}, Row{IN_GAME, 72, 1, 13}, Row{OUTSIDE, 73, 0, 12}}) {
        // Each row starts from a reset entry, or the second would find the placement saved by the
        // first. The visibility is set after the reset so that it is the state the save meets.
        PrefWindowReset(r.pref);
        PrefSetWindowVisible(r.pref, r.visibleBefore != 0);
        FrameId options = Open(r.style);
        // Frame coordinates grow upwards from the bottom: the window spans 200 to 700 in height
        // and 300 to 1000 in width. The stored entry counts downwards from the top instead, so 700
        // becomes 380 and 200 becomes 880.
        const float2 pos{300, 200}, size{700, 500};
        FramePlace(options, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pump();
        // The end of a move by the player.
        FrameDispatch(FrameGet(options), FRAME_MSG_NC_MOVE_END, nullptr, nullptr);
        PrefWindow stored;
        PrefGetWindow(r.pref, &stored);
        EXPECT_EQ(stored.flags, r.flags) << r.pref;
        // left, the top's and the bottom's distances below the screen's top (1080), right.
        EXPECT_EQ((std::vector<float>{stored.x0, stored.y1, stored.x1, stored.y0}),
                  (std::vector<float>{300, 1080 - 700, 1000, 1080 - 200}))
            << r.pref;
        FrameDestroy(options);
        // Opened again without a FramePlace, so the rectangle can only come from the entry: 1080 -
        // 880 = 200 for the bottom and 1080 - 380 = 700 for the top.
        options = Open(r.style);
        Pump();
        const float4 rect = RectOf(options);
        EXPECT_EQ((std::vector<float>{rect.x0, rect.y0, rect.x1, rect.y1}), (std::vector<float>{300, 200, 1000, 700}))
            << r.pref;
        FrameDestroy(options);
    }
    // A reset entry (flags 2) leaves the placement the opener gave.
    PrefWindowReset(72);
    PrefWindow reset;
    PrefGetWindow(72, &reset);
    // Guards the last step: with the visible bit masked out, the flags must differ from the 12 of
    // a saved placement, otherwise the opening below would restore it.
    ASSERT_NE(reset.flags & ~PREF_WINDOW_VISIBLE, 12u);
    const FrameId options = Open(IN_GAME);
    FramePlacement placement;
    FrameGetPlacement(options, &placement);
    EXPECT_EQ((std::vector<float>{placement.x0, placement.y0, placement.x1, placement.y1}),
              (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(DlgOptionsTest, ALayoutOfZeroWidthOrHeightPlacesNothing) {
    const FrameId options = Open(IN_GAME);
    const FrameId pages = Pages(options);
    FrameMsgLayout layout{{600, 400}, {0, 0, 600, 400}};
    // The message is dispatched directly, so the window lays out its pages for exactly the size
    // given here, whatever its own size is.
    FrameDispatch(FrameGet(options), FRAME_MSG_LAYOUT, &layout, nullptr);
    FramePlacement placed;
    FrameGetPlacement(pages, &placed);
    // Shows that the first layout really placed the pages. Without it, the comparisons below could
    // pass on a control that was never placed.
    EXPECT_EQ(placed.y1 - placed.y0, 400);
    for (float2 size : {float2{0, 300}, float2{300, 0}}) {
        // One side is zero at a time, as either alone must stop the layout. The pages then keep
        // the placement they got from 600 x 400.
        layout = {size, {0, 0, size.x, size.y}};
        FrameDispatch(FrameGet(options), FRAME_MSG_LAYOUT, &layout, nullptr);
        FramePlacement after;
        FrameGetPlacement(pages, &after);
        EXPECT_EQ((std::vector<float>{after.x0, after.y0, after.x1, after.y1}),
                  (std::vector<float>{placed.x0, placed.y0, placed.x1, placed.y1}));
    }
}

TEST_F(DlgOptionsTest, TheGamepadPageComesWithTheFeatureAtCreation) {
    FrameId options = Open(IN_GAME);
    EXPECT_FALSE(CtlPageGetPage(Pages(options), DLG_OPTIONS_PAGE_GAMEPAD));
    // The feature is switched on while the window is open and adds no page to it; the window reads
    // it at creation, so only the next opening has the page, outside the game as well.
    optkit::g_features.insert(CLIENT_FEATURE_GAMEPAD);
    EXPECT_FALSE(CtlPageGetPage(Pages(options), DLG_OPTIONS_PAGE_GAMEPAD));
    FrameDestroy(options);
    options = Open(OUTSIDE);
    EXPECT_TRUE(CtlPageGetPage(Pages(options), DLG_OPTIONS_PAGE_GAMEPAD));
    EXPECT_TRUE(CtlPageIsPageEnabled(Pages(options), DLG_OPTIONS_PAGE_GAMEPAD));
}

}  // namespace
