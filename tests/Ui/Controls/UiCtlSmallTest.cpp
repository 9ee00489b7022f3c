// The small game controls: the hide-UI button's countdown on a test clock, the expand button's
// images, the bullet, the fading panel and the drop-menu entry.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlTest.h"

#include "Base/Os/OsInput.h"

namespace {

using namespace uitest;

// Builds small controls under a plain 800 x 600 parent, feeds them mouse, key and message input,
// and reads back styles, images, colours and notes. Time passes only when a test pumps, so the
// countdown and the fade run on steps the tests choose. Run is the long-stretch helper for the
// hide-UI button; its countdown is read through a query that takes no frame, because a new button
// of that kind replaces the old one. Most input is given at fixed points, which must stay inside
// or outside the rectangles passed at creation.
class UiCtlSmallTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    // Pumps the given seconds in 50 ms steps, noting each countdown value shown and the time
    // (seconds from the start) at which the interface went.
    void Run(float seconds, std::vector<int>* shown, float* hiddenAt = nullptr) {
        // Twenty pumps make a second. Adding 0.5 rounds to the nearest step, so that 0.9 s gives
        // 18 pumps even if the product falls just below 18.
        for (int i = 0; i < (int)(seconds * 20 + 0.5f); ++i) {
            Pump(50);
            const int s = UiCtlHideUiShownSecondsForTest();
            // Records changes, not samples: a value that stays up for twenty pumps is noted once.
            // 0 (the plain label) and -1 (no button) are skipped.
            if (shown && s > 0 && (shown->empty() || shown->back() != s))
                shown->push_back(s);
            // The caller must start hiddenAt below zero, which means not hidden yet; the first
            // hidden step then fixes it. Hidden after the pump with i = 219 gives 220 * 0.05 = 11
            // s.
            if (hiddenAt && *hiddenAt < 0 && !FrameIsUiShown())
                *hiddenAt = (i + 1) * 0.05f;
        }
    }
    FrameId parent = 0;
};

TEST_F(UiCtlSmallTest, HideUiWaitsASecondCountsTenDownHidesAndInputRestoresAndRestarts) {
    const FrameId b = Control(parent, 1, UiCtlHideUiProc, {100, 100}, {200, 40});
    Pump();
    EXPECT_EQ(0, UiCtlHideUiShownSecondsForTest());
    EXPECT_TRUE(FrameTestStyles(b, CTLBTN_STYLE_CHECKBOX)) << "a toggle";
    CtlBtnSetChecked(b, 1);
    CtlBtnSetChecked(b, 1);  // checked again: still one set of input handlers (see the end)
    std::vector<int> shown;
    float hiddenAt = -1;
    // One second more than the 11 s needed, so the checks below also see the state after hiding.
    Run(12, &shown, &hiddenAt);
    EXPECT_EQ((std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), shown);
    EXPECT_NEAR(11.0f, hiddenAt, 0.11f) << "one second of waiting, ten of counting";
    EXPECT_FALSE(FrameIsUiShown());
    EXPECT_FALSE(FrameIsCursorShown());
    EXPECT_EQ(0, UiCtlHideUiShownSecondsForTest()) << "the plain label again";

    // Input brings both back and starts the wait again.
    Key(OS_KEY_F1);
    Pump(50);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_TRUE(FrameIsCursorShown());
    shown.clear();
    // With the 50 ms pump above, at most 0.95 s have passed since the key, just inside the
    // one-second wait.
    Run(0.9f, &shown);
    EXPECT_TRUE(shown.empty()) << "still waiting";
    // This ends 3.95 s after the key at most: one second of waiting, then 10, 9 and 8 for a second
    // each, with 8 still showing.
    Run(3, &shown);
    EXPECT_EQ((std::vector<int>{10, 9, 8}), shown);
    // Input during the countdown: a fresh wait and a fresh ten seconds.
    Mouse(EVENT_MOUSE_MOVE, 0, 500, 500, 0);
    Pump(50);
    EXPECT_EQ(0, UiCtlHideUiShownSecondsForTest());
    shown.clear();
    hiddenAt = -1;
    // Time counts from the start of this Run, 50 ms after the mouse move, so the tolerance of
    // 0.11, about two pumps, has to cover that offset too.
    Run(12, &shown, &hiddenAt);
    EXPECT_EQ(10, shown.front());
    EXPECT_NEAR(11.0f, hiddenAt, 0.11f);

    // Destroying the button while the interface is hidden shows it again.
    FrameDestroy(b);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_TRUE(FrameIsCursorShown());
    // -1 means no button exists, unlike 0, which a button with its plain label reports.
    EXPECT_EQ(-1, UiCtlHideUiShownSecondsForTest());
    Key(OS_KEY_F1);
    Pump(50);  // no handler outlives the button
}

TEST_F(UiCtlSmallTest, UncheckingStopsItAndASecondButtonDestroysTheFirst) {
    const FrameId a = Control(parent, 1, UiCtlHideUiProc, {100, 100}, {200, 40});
    CtlBtnSetChecked(a, 1);
    CtlBtnSetChecked(a, 1);  // checked twice: one set of input handlers
    // Three seconds end well inside the countdown, so the uncheck below interrupts a running count
    // and not the initial wait.
    Run(3, nullptr);
    EXPECT_GT(UiCtlHideUiShownSecondsForTest(), 0);
    CtlBtnSetChecked(a, 0);
    // Read without a pump in between: the uncheck itself must clear the count.
    EXPECT_EQ(0, UiCtlHideUiShownSecondsForTest());
    float hiddenAt = -1;
    Run(12, nullptr, &hiddenAt);
    EXPECT_LT(hiddenAt, 0) << "unchecked: never hides";

    CtlBtnSetChecked(a, 1);
    // The first button is checked and waiting at this point, so its replacement has to end a live
    // timer as well as the frame.
    const FrameId b = Control(parent, 2, UiCtlHideUiProc, {100, 200}, {200, 40});
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_TRUE(FrameIsValid(b));
    EXPECT_EQ(0, UiCtlHideUiShownSecondsForTest());
    Key(OS_KEY_F1);
    Pump(50);  // the first button's handlers went with it
    FrameDestroy(b);
}

TEST_F(UiCtlSmallTest, TheExpandButtonShowsPlusOrMinusLitUnderTheMouse) {
    const FrameId b = Control(parent, 1, UiCtlBtnExpandProc, {100, 100}, {16, 16});
    EXPECT_EQ(0x30000u, FrameTestStyles(b, 0x30000));
    EXPECT_PRED2(SameRect, (float4{0, 0, 0, 0}), Margins(b));
    Pump();
    // Images 0-3 on a 2 x 2 page: the column says lit, the row says expanded.
    auto image = [&] {
        // The smallest u and v are the corner of the image on its page. Doubling them gives column
        // and row: a corner at (0.5, 0) becomes (1, 0), which is image 1.
        float u = 1, v = 1;
        for (const V& p : Vertices(LayerModel(b, 0, 0)))
            u = std::min(u, p.u), v = std::min(v, p.v);
        return std::pair<int, int>{(int)std::lround(u * 2), (int)std::lround(v * 2)};
    };
    ASSERT_EQ(1u, LayerCount(b, 0));
    const auto collapsed = image();
    Mouse(EVENT_MOUSE_MOVE, 0, 108, 108, 0);
    Pump();
    const auto lit = image();
    Press(108, 108);
    Release(108, 108);
    EXPECT_EQ(1u, CtlBtnGetChecked(b)) << "a click toggles it";
    const auto expandedLit = image();
    Mouse(EVENT_MOUSE_MOVE, 0, 500, 500, 0);
    Pump();
    const auto expanded = image();
    // The four samples are compared with one another, not with fixed numbers: hovering may change
    // only the column, and checking only the row.
    EXPECT_EQ(collapsed.second, lit.second);
    EXPECT_NE(collapsed.first, lit.first);
    EXPECT_EQ(expanded.second, expandedLit.second);
    EXPECT_NE(expanded.second, collapsed.second);
    EXPECT_EQ(collapsed.first, expanded.first);
    EXPECT_EQ(lit.first, expandedLit.first);
}

TEST_F(UiCtlSmallTest, TheBulletShowsItsStateAndMeasuresTen) {
    const FrameId b = Control(parent, 1, UiCtlBulletProc, {0, 0}, {10, 10});
    EXPECT_EQ(0u, CtlScrollGetElement(b)) << "image 0 after creation";
    FrameSendMessage(b, UI_CTL_BULLET_MSG_SET_STATE, CtlArg(0), nullptr);
    // The state and the image number run opposite ways: state 0 shows image 1 and state 1 shows
    // image 0, the one shown after creation.
    EXPECT_EQ(1u, CtlScrollGetElement(b));
    FrameSendMessage(b, UI_CTL_BULLET_MSG_SET_STATE, CtlArg(1), nullptr);
    EXPECT_EQ(0u, CtlScrollGetElement(b));
    EXPECT_PRED2(SameRect, (float4{0, 0, 2, 0}), Margins(b));
    // Starts at zero and is offered 100 x 100, so a result of 10 can come neither from the initial
    // value nor from the space available.
    float2 size{0, 0};
    FrameMsgMeasure msg{100, 100, &size};
    FrameDispatch(FrameGet(b), FRAME_MSG_MEASURE, &msg, nullptr);
    EXPECT_EQ(10, size.x);
    EXPECT_EQ(10, size.y);
}

TEST_F(UiCtlSmallTest, TheFadingPanelLightsWhileTheMouseIsInsideAndKeepsItBetweenItsChildren) {
    const FrameId panel = Control(parent, 1, UiCtlFadePanelProc, {100, 100}, {200, 100});
    // The two children cover the whole panel, so the pointer is over a child whenever it is
    // inside. The panel must count that as being inside itself.
    const FrameId a = Plain(panel, 1, {0, 0}, {100, 100});
    const FrameId b = Plain(panel, 2, {100, 0}, {100, 100});
    (void)a, (void)b;
    Pump();
    EXPECT_FLOAT_EQ(0.7f, FrameGetOpacity(panel));
    // Ten pumps are half a second, enough for the fade to reach its end value. The move between
    // the children uses a single pump, so that a fade wrongly begun would still show as an opacity
    // below 1.
    auto moveTo = [&](float x, float y, int pumps = 10) {
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        for (int i = 0; i < pumps; ++i)
            Pump(50);
    };
    moveTo(150, 150);
    EXPECT_FLOAT_EQ(1.0f, FrameGetOpacity(panel));
    moveTo(250, 150, 1);  // from one child to the other: no fade starts
    EXPECT_FLOAT_EQ(1.0f, FrameGetOpacity(panel));
    moveTo(600, 500);
    EXPECT_FLOAT_EQ(0.7f, FrameGetOpacity(panel));
}

TEST_F(UiCtlSmallTest, ADropMenuEntryHasTheChildrenItWasGivenTakesItsColoursAndIsChosenByAClick) {
    // Both parts, text alone and icon alone. A null procedure or null text in the create
    // parameters must leave out that child: id 0 is the icon, id 1 the text.
    struct Row {
        bool icon, text;
    } rows[] = {{true, true}, {false, true}, {true, false}};
    for (const Row& r : rows) {
        UiCtlDropMenuEntryCreateParam param{0, r.icon ? CtlDefProc : nullptr, nullptr, r.text ? TextEncodeId(1) : nullptr};
        const FrameId e = Control(parent, 5, UiCtlDropMenuEntryProc, {100, 100}, {200, 30}, 0, &param);
        EXPECT_EQ(r.icon, FrameGetChild(e, 0) != 0);
        EXPECT_EQ(r.text, FrameGetChild(e, 1) != 0);
        Pump();
        if (r.icon && r.text) {
            const float4 icon = RectOf(FrameGetChild(e, 0)), text = RectOf(FrameGetChild(e, 1)), self = RectOf(e);
            EXPECT_FLOAT_EQ(self.x0 + 2, icon.x0) << "2 in from the left";
            EXPECT_FLOAT_EQ(icon.x1 + 4, text.x0) << "4 after the icon";
        }
        if (r.text) {
            const FrameId t = FrameGetChild(e, 1);
            // The same getter that returned the bullet's image number returns the text's colour
            // here.
            EXPECT_EQ(0xFFF0F0F0u, CtlScrollGetElement(t));
            Mouse(EVENT_MOUSE_MOVE, 0, 150, 115, 0);
            Pump();
            EXPECT_EQ(0xFFFFEAB8u, CtlScrollGetElement(t)) << "under the mouse";
            Press(150, 115);
            Release(150, 115);
            // The 5 is the code the entry was created with. Taking the notes also empties the
            // list, which the next check relies on.
            EXPECT_EQ(std::vector<std::string>{"5:7"}, TakeNotes()) << "chosen";
            Press(150, 115);
            Release(600, 500);
            EXPECT_EQ(std::vector<std::string>{}, TakeNotes()) << "let go elsewhere";
            FrameEnable(e, 0);
            // Disabling must recolour the text at once, with no pump before the check.
            EXPECT_EQ(0xFFA0A0A0u, CtlScrollGetElement(t));
            // Keeps the pointer off the spot where the next row's entry is created, since that
            // entry's first colour check expects no hover.
            Mouse(EVENT_MOUSE_MOVE, 0, 600, 500, 0);
            Pump();
        }
        FrameDestroy(e);
        Pump();
    }
}

}  // namespace
