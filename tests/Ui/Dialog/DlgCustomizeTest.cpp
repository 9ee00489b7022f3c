// The Customize page against a game view of the test's own: boxes, entries and previews by the
// window list's flags, reset and restore with their buttons, the boxes following visibility, and
// the previews closing with the page.
#include "DlgOptionsKit.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Pref/Store/PrefStore.h"

#include <vector>

namespace {

using namespace ctltest;

constexpr u32 CUSTOMIZE_CHILD_RESET = 0, CUSTOMIZE_CHILD_RESTORE = 1, CUSTOMIZE_CHILD_VIEW = 5;
constexpr u32 FIRST_PREVIEW = 100;
// Windows 10 (a box), 11 (no box), 12 (no frame: an entry and a preview only), 13 (left out).
const u32 CODES[] = {10, 11, 12, 13};
const u32 FLAGS[] = {0, WINDOW_LIST_NO_BOX, 0, WINDOW_LIST_LEAVE_OUT | WINDOW_LIST_NO_BOX};
const u32 PREFS[] = {20, 21, 22, 23};

class DlgCustomizeTest : public optkit::OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        gameView = Plain(root, 50, {0, 0}, {1920, 1080});
        Plain(gameView, 10, {100, 100}, {300, 200});
        Plain(gameView, 11, {500, 100}, {300, 200});
        Plain(gameView, 13, {900, 100}, {300, 200});
        Scripts()[gameView] = [this](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
            if (hdr->msgId == UI_MSG_CUSTOMIZE_QUERY_WINDOWS) {
                auto* query = (WindowListQuery*)p2;
                *query = {gameView, 4, CODES, FLAGS, PREFS, FIRST_PREVIEW};
            }
            return 0;
        };
        FrameRegisterMessage(gameView, UI_MSG_CUSTOMIZE_QUERY_WINDOWS);
        for (u32 pref : PREFS)
            PrefWindowReset(pref);
    }
    FrameId Page() {
        page = Control(root, 1, DlgCustomizeProc, {0, 0}, {800, 600});
        return page;
    }
    FrameId List() const { return CtlViewGetContent(FrameGetChild(page, CUSTOMIZE_CHILD_VIEW)); }
    static void Move(u32 pref, float dx) {
        PrefWindow w;
        PrefGetWindow(pref, &w);
        w.flags = 12 | (w.flags & PREF_WINDOW_VISIBLE);
        w.x0 += dx, w.x1 += dx + 50;
        PrefSetWindow(pref, &w);
    }
    static PrefWindow Window(u32 pref) {
        PrefWindow w;
        PrefGetWindow(pref, &w);
        return w;
    }
    bool Enabled(u32 code) const { return FrameIsEnabled(FrameGetChild(page, code)) != 0; }

    FrameId gameView = 0;
    FrameId page = 0;
};

TEST_F(DlgCustomizeTest, BoxesEntriesAndPreviewsFollowTheListsFlags) {
    Page();
    ASSERT_TRUE(List());
    EXPECT_TRUE(FrameGetChild(List(), 20));
    EXPECT_FALSE(FrameGetChild(List(), 21));  // no box by its flag
    EXPECT_FALSE(FrameGetChild(List(), 22));  // no frame, no box
    // Previews for windows 10, 11 and 12 (12 has no frame yet), none for the one left out.
    EXPECT_TRUE(FrameGetChild(gameView, FIRST_PREVIEW));
    EXPECT_TRUE(FrameGetChild(gameView, FIRST_PREVIEW + 1));
    EXPECT_TRUE(FrameGetChild(gameView, FIRST_PREVIEW + 2));
    EXPECT_FALSE(FrameGetChild(gameView, FIRST_PREVIEW + 3));
    // Everything at its default: nothing to reset or restore.
    EXPECT_FALSE(Enabled(CUSTOMIZE_CHILD_RESET));
    EXPECT_FALSE(Enabled(CUSTOMIZE_CHILD_RESTORE));
    // Closing the page closes every preview.
    FrameDestroy(page);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FALSE(FrameGetChild(gameView, FIRST_PREVIEW + i)) << i;
}

TEST_F(DlgCustomizeTest, ResetThenRestoreReturnsTheOpeningPlacements) {
    Move(20, 40);
    Move(22, -30);
    const PrefWindow opening20 = Window(20), opening22 = Window(22);
    Page();
    EXPECT_TRUE(Enabled(CUSTOMIZE_CHILD_RESET));
    EXPECT_FALSE(Enabled(CUSTOMIZE_CHILD_RESTORE));
    FrameNotifyParent(FrameGetChild(page, CUSTOMIZE_CHILD_RESET), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
    for (u32 pref : {20u, 21u, 22u})
        EXPECT_TRUE(PrefWindowIsDefault(pref)) << pref;
    EXPECT_FALSE(Enabled(CUSTOMIZE_CHILD_RESET));
    EXPECT_TRUE(Enabled(CUSTOMIZE_CHILD_RESTORE));
    FrameNotifyParent(FrameGetChild(page, CUSTOMIZE_CHILD_RESTORE), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
    const PrefWindow after20 = Window(20), after22 = Window(22);
    EXPECT_TRUE(PrefWindowEqual(&after20, &opening20));
    EXPECT_TRUE(PrefWindowEqual(&after22, &opening22));
    EXPECT_FALSE(Enabled(CUSTOMIZE_CHILD_RESTORE));
    EXPECT_TRUE(Enabled(CUSTOMIZE_CHILD_RESET));
    // A move of a window not on the page leaves the buttons alone.
    Move(23, 10);
    EXPECT_FALSE(Enabled(CUSTOMIZE_CHILD_RESTORE));
}

TEST_F(DlgCustomizeTest, ABoxHidesItsWindowAndFollowsTheVisibilitySetElsewhere) {
    PrefSetWindowVisible(20, true);
    Page();
    const FrameId box = FrameGetChild(List(), 20);
    ASSERT_TRUE(box);
    EXPECT_EQ(CtlBtnGetChecked(box), 1u);
    CtlBtnSetChecked(box, 0);
    FrameNotifyParent(box, CTLBTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_EQ(PrefGetWindowVisible(20), 0u);
    PrefSetWindowVisible(20, true);
    EXPECT_EQ(CtlBtnGetChecked(box), 1u);
}

}  // namespace
