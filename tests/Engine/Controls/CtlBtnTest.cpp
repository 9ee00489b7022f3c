// The button: clicks by mouse, keys and message, check boxes, radio groups, mnemonics, blinking,
// measuring, its colours, and parents that destroy it from its notifications.
#include "Support/CtlTestUtil.h"

#include "Engine/Controls/CtlPrivate.h"

namespace {

using namespace ctltest;

// Buttons made through Btn are children of one plain frame. The notes read "code:notification", so
// "1:7" is notification 7 from the button with code 1.
class CtlBtnTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    // With the default position the button covers x 100 to 200 and y 100 to 140, so the mouse
    // point (150, 120) used below is its middle. The coded label travels as the creation
    // parameter.
    FrameId Btn(u32 code, u32 style, float x = 100, float y = 100, const char16_t* coded = nullptr) {
        return Control(parent, code, CtlBtnProc, {x, y}, {100, 40}, style, (void*)coded);
    }
    FrameId parent = 0;
};

// With gamepad support on, a button is a focus-button taker, a group, a flick target and
// auto-focused; a label is none of the navigation's targets.
TEST_F(CtlBtnTest, ButtonsAreGamepadTargetsAndLabelsAreNot) {
    const FrameId before = Btn(1, 0);
    EXPECT_EQ(FrameGamepadGetFlags(before), 0u);  // support off: no flags
    FrameGamepadEnable();
    const FrameId button = Btn(2, 0);
    EXPECT_EQ(FrameGamepadGetFlags(button), 57u);
    const FrameId label = Control(parent, 3, CtlTextProc, {0, 0}, {100, 20}, 0, nullptr);
    EXPECT_EQ(FrameGamepadGetFlags(label), 0u);
    FrameId listed[4];
    // Only the second button is listed: the first was made while support was off and does not join
    // when it is switched on.
    ASSERT_EQ(FrameGamepadGetFrames(listed, 4), 1u);
    EXPECT_EQ(listed[0], button);
}

TEST_F(CtlBtnTest, AReleaseOutsideDoesNotClickAndMovingBackPushesAgain) {
    const FrameId b = Btn(1, 0);
    Pump();
    Press(150, 120);
    EXPECT_EQ(1u, CtlBtnGetPushed(b));
    // The point (400, 400) lies outside the button while the mouse button is still down, so the
    // pushed look goes but the press is not over.
    Drag(400, 400);
    EXPECT_EQ(0u, CtlBtnGetPushed(b)) << "the pointer left";
    Release(400, 400);
    EXPECT_EQ(NoteList{}, TakeNotes());

    Press(150, 120);
    Drag(400, 400);
    Drag(160, 110);
    EXPECT_EQ(1u, CtlBtnGetPushed(b)) << "back over the button";
    // A click by message is ignored during a mouse press, so the release that follows gives one
    // click and not two.
    CtlMsgSend85(b);
    EXPECT_EQ(NoteList{}, TakeNotes()) << "85 does nothing while pushed";
    Release(160, 110);
    EXPECT_EQ(NoteList{"1:7"}, TakeNotes());
    EXPECT_EQ(0u, CtlBtnGetPushed(b));

    // This style moves the click to the press, and the release must then add no second one.
    const FrameId early = Btn(2, CTLBTN_STYLE_CLICK_ON_PRESS, 300, 100);
    (void)early;
    Pump();
    Press(350, 120);
    EXPECT_EQ(NoteList{"2:7"}, TakeNotes()) << "clicks on the press";
    Release(350, 120);
    EXPECT_EQ(NoteList{}, TakeNotes());

    // Disabling blocks the click by message as well as the mouse.
    FrameEnable(b, 0);
    CtlMsgSend85(b);
    EXPECT_EQ(NoteList{}, TakeNotes()) << "disabled";
}

TEST_F(CtlBtnTest, RadioGroupsEndAtGroupStartsAndAtFramesThatAreNoButtons) {
    const u32 R = CTLBTN_STYLE_RADIO, G = CTLBTN_STYLE_GROUP;
    // Creation order forms the groups: a, b and c, then d and e because d starts a new one. The
    // plain frame ends that group, which leaves g alone.
    const FrameId a = Btn(1, R | G), b = Btn(2, R), c = Btn(3, R), d = Btn(4, R | G), e = Btn(5, R);
    const FrameId wall = Plain(parent, 6, {0, 0}, {10, 10});
    const FrameId g = Btn(7, R);
    (void)wall;
    // Everything but b is checked, several in one group, which works because setting the state by
    // call does not clear the others. The click on b then shows exactly how far clearing reaches.
    for (FrameId id : {a, c, d, e, g})
        CtlBtnSetChecked(id, 1);
    EXPECT_EQ(NoteList{}, TakeNotes()) << "86 does not notify";
    CtlMsgSend85(b);
    EXPECT_EQ((NoteList{"2:8", "2:7"}), TakeNotes());
    // In the order a, b, c, d, e, g: clicking b clears a and c, while d, e and g keep their marks.
    const u32 want1[] = {0, 1, 0, 1, 1, 1};
    const FrameId all[] = {a, b, c, d, e, g};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want1[i], CtlBtnGetChecked(all[i])) << "button " << i;

    CtlMsgSend85(b);
    EXPECT_EQ(NoteList{"2:7"}, TakeNotes()) << "a checked radio notifies 7 only";
    // Puts a second mark into b's group, to show that clicking a radio that is already checked
    // still clears the others.
    CtlBtnSetChecked(a, 1);
    CtlMsgSend85(b);
    EXPECT_EQ(0u, CtlBtnGetChecked(a)) << "and still clears its group";

    // Clicking e clears d, the start of its group, and stops there: b lies before that start and g
    // behind the plain frame.
    CtlMsgSend85(e);
    const u32 want2[] = {0, 1, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want2[i], CtlBtnGetChecked(all[i])) << "button " << i << " after e";
}

TEST_F(CtlBtnTest, ACheckBoxTogglesAndThePushLookDrawsNoMark) {
    const FrameId box = Btn(1, CTLBTN_STYLE_CHECKBOX);
    const FrameId look = Btn(2, CTLBTN_STYLE_CHECKBOX | CTLBTN_STYLE_PUSH_LOOK, 300, 100);
    for (FrameId id : {box, look}) {
        CtlMsgSend85(id);
        EXPECT_EQ(1u, CtlBtnGetChecked(id));
        CtlMsgSend85(id);
        EXPECT_EQ(0u, CtlBtnGetChecked(id));
    }
    // The state change is told before the click: 8 on checking and 9 on unchecking, each followed
    // by 7.
    EXPECT_EQ((NoteList{"1:8", "1:7", "1:9", "1:7", "2:8", "2:7", "2:9", "2:7"}), TakeNotes());
    Pump();
    EXPECT_EQ(1u, LayerCount(box, 4)) << "the mark element";
    EXPECT_EQ(0u, LayerCount(look, 4));
}

TEST_F(CtlBtnTest, TheBackgroundShowsCheckedPushedAndHoveredStates) {
    const FrameId b = Btn(1, CTLBTN_STYLE_CHECKBOX);
    Pump();
    ASSERT_EQ(1u, LayerCount(b, 0));
    EXPECT_PRED2(NearColour, 0xFF404040u, ColourOfLayer(b, 0));
    // The quad is in the frame's own coordinates, while the client and frame rectangles share
    // another origin. Subtracting r.x0 brings the client edges into the quad's space before the
    // inset of 1 is compared.
    const float4 q = QuadRect(LayerModel(b, 0, 0)), r = RectOf(b), c = FrameGet(b)->client;
    EXPECT_FLOAT_EQ(q.x0, c.x0 - r.x0 + 1) << "inset by 1";
    EXPECT_FLOAT_EQ(q.x1, c.x1 - r.x0 - 1) << "inset by 1";
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 120, 0);
    Pump();
    EXPECT_PRED2(NearColour, 0xFF808080u, ColourOfLayer(b, 0)) << "hovered";
    // The pointer is still over the button, so the checked colour has to win over the hovered one.
    CtlBtnSetChecked(b, 1);
    Pump();
    EXPECT_PRED2(NearColour, 0xFF8080FFu, ColourOfLayer(b, 0)) << "checked";
}

TEST_F(CtlBtnTest, MinimumWidthsFollowTheHeight) {
    // The font is 20 high and a character 5 wide, so the label "ab" measures 10 by 20.
    const TextLayoutFontForTest font{20, FiveWide, nullptr};
    TextLayoutSetFontForTest(&font);
    struct Row {
        u32   style;
        float factor;
    } rows[] = {{0, 1}, {CTLBTN_STYLE_WIDTH_3, 3}, {CTLBTN_STYLE_WIDTH_4_5, 4.5f}, {CTLBTN_STYLE_WIDTH_6, 6}};
    for (const Row& row : rows) {
        const FrameId b = Btn(1, row.style);
        CtlBtnSetLiteral(b, u"ab");
        float2 size;
        FrameMeasure(&size, b);
        // Takes off the 8 units that the button adds to its content on each axis. At height 20 the
        // factor 4.5 gives a width of 90, and factor 1 gives 20, still wider than the text's 10.
        const float height = size.y - 8;
        EXPECT_FLOAT_EQ(size.x - 8, std::max(10.0f, height * row.factor)) << row.style;
        EXPECT_FLOAT_EQ(height, 20) << row.style;
        // Destroyed in each round so that the next button can take code 1 again.
        FrameDestroy(b);
    }
    // The font is a local of this test, so it is withdrawn before it goes out of scope.
    TextLayoutSetFontForTest(nullptr);
}

// The key comes back as a capital, so "_save" gives S. Only the first underscore counts: "x_!_y"
// gives 0 although a letter follows the second. An underscore at the end and an accented letter
// give 0 too.
TEST(CtlMnemonic, TheCharacterAfterTheFirstUnderscoreWhenALetterOrDigit) {
    struct Row {
        const char16_t* label;
        u32             key;
    } rows[] = {{u"_save", 'S'}, {u"Sa_ve", 'V'}, {u"_7 days", '7'}, {u"_!x", 0}, {u"a_", 0}, {u"plain", 0},
                {u"x_!_y", 0}, {u"_\u00e9t\u00e9", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(r.key, CtlMnemonicKey(r.label)) << (int)r.label[1];
}

TEST_F(CtlBtnTest, AMnemonicClicksAndOtherKeysOnAFocusedButtonGoToTab) {
    const FrameId dialog = Dialog(parent, 9, {0, 300}, {600, 100});
    const FrameId save = Control(dialog, 1, CtlBtnProc, {10, 10}, {100, 40}, CTL_STYLE_TAB_STOP);
    const FrameId other = Control(dialog, 2, CtlBtnProc, {200, 10}, {100, 40}, CTL_STYLE_TAB_STOP);
    CtlBtnSetLiteral(save, u"_save");
    CtlBtnSetLiteral(other, u"_!x");
    Pump();
    Notes().clear();
    std::vector<std::string> heard;
    // The buttons are children of the dialog, so their notifications arrive there and not at the
    // common parent. This script gathers them in the same "code:notification" form.
    Scripts()[dialog] = [&heard](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY)
            heard.push_back(std::to_string(((const FrameMsgNotify*)p1)->childCode) + ":" +
                            std::to_string(((const FrameMsgNotify*)p1)->notifyId));
        return 0;
    };
    Key('S');
    Pump();
    EXPECT_EQ(NoteList{"1:7"}, heard);
    heard.clear();
    Key('X');
    Pump();
    EXPECT_EQ(NoteList{}, heard) << "no mnemonic after punctuation";

    // The mnemonic above worked without focus being set here; Tab needs a focused button to move
    // on from.
    ASSERT_EQ(1, FrameSetKeyFocus(save));
    Key(CTL_KEY_TAB);
    Pump();
    EXPECT_EQ(other, FrameGetKeyFocus());
    EXPECT_EQ(NoteList{}, heard) << "Tab moves on without a click";
    // Focus is now on the second button, which has no hotkey style, so focus alone does not make
    // Space click it.
    Key(CTL_KEY_SPACE);
    Pump();
    EXPECT_EQ(NoteList{}, heard) << "Space is no hotkey of a plain button";
}

TEST_F(CtlBtnTest, StyleHotkeysClick) {
    const FrameId ok = Btn(1, CTLBTN_STYLE_DEFAULT);
    const FrameId cancel = Btn(2, CTLBTN_STYLE_ESCAPE, 300, 100);
    (void)ok;
    (void)cancel;
    Pump();
    // No button is given focus, so the styles alone route the keys: Enter, keypad Enter and Space
    // click the default button, and Escape the other.
    for (u32 key : {CTL_KEY_ENTER, CTL_KEY_KEYPAD_ENTER, CTL_KEY_SPACE, CTL_KEY_ESCAPE})
        Key(key);
    Pump();
    EXPECT_EQ((NoteList{"1:7", "1:7", "1:7", "2:7"}), TakeNotes());
}

TEST_F(CtlBtnTest, BlinkingHidesTheLabelEveryOtherHalfPeriodAndStoppingShowsIt) {
    const FrameId b = Btn(1, 0);
    CtlBtnSetLiteral(b, u"blink");
    Pump();
    ASSERT_GT(LayerCount(b, 6), 0u);
    const float half = 0.2f;
    // The parameter is the address of the half period in seconds; a null pointer, as sent further
    // down, stops the blinking.
    FrameSendMessage(b, CTLBTN_MSG_BLINK, (void*)&half, nullptr);
    Pump();
    EXPECT_EQ(0u, LayerCount(b, 6)) << "hidden at once";
    std::vector<int> shown;
    for (int i = 0; i < 12; ++i) {
        Pump(50);
        shown.push_back(LayerCount(b, 6) > 0);
    }
    // Timer steps of 0.2 s seen at 50 ms steps: four pumps a phase.
    int changes = 0;
    for (size_t i = 1; i < shown.size(); ++i)
        changes += shown[i] != shown[i - 1];
    // Twelve pumps of 50 ms cover 600 ms, or three phases of 200 ms. Two or three changes are
    // accepted, depending on which side of a pump the phase ends fall.
    EXPECT_GE(changes, 2);
    EXPECT_LE(changes, 3);
    FrameSendMessage(b, CTLBTN_MSG_BLINK, nullptr, nullptr);
    Pump();
    EXPECT_GT(LayerCount(b, 6), 0u) << "stopping shows the label in either phase";
    // Runs 300 ms, longer than one half period, so a timer that was still going would have hidden
    // the label again.
    for (int i = 0; i < 6; ++i)
        Pump(50);
    EXPECT_GT(LayerCount(b, 6), 0u) << "no timer left";
}

TEST_F(CtlBtnTest, ALabelDecodedFromAStringFileBindsItsMnemonic) {
    UseStrings({{u"zero", u"_Load"}});
    const FrameId b = Btn(1, 0, 100, 100, TextEncodeId(1));
    ServeText();
    Pump();
    // String 1 is "_Load". Its mnemonic can be bound only once the text has been served, so the
    // key is sent after ServeText and a pump.
    Key('L');
    Pump();
    EXPECT_EQ(NoteList{"1:7"}, TakeNotes());
    TextRecycleBuffers();
    (void)b;
}

// A plain label set while the coded one was still being decoded stays, with its mnemonic.
TEST_F(CtlBtnTest, APlainLabelSetDuringADecodingStays) {
    UseStrings({{u"zero", u"_Load"}});
    // Holds the string back so that the plain label is certain to be set before the decoding ends.
    // ReleaseStrings then lets the outdated result arrive.
    HoldStrings();
    const FrameId b = Btn(1, 0, 100, 100, TextEncodeId(1));
    CtlBtnSetLiteral(b, u"_save");
    ReleaseStrings();
    ServeText();
    Pump();
    // Silence on L shows that the late text did not bind its mnemonic, and S below that the plain
    // label kept its own.
    Key('L');
    Pump();
    EXPECT_EQ(NoteList{}, TakeNotes());
    Key('S');
    Pump();
    EXPECT_EQ(NoteList{"1:7"}, TakeNotes());
    TextRecycleBuffers();
}

// The parent destroys the button from a notification: nothing of the button is touched after.
TEST_F(CtlBtnTest, AParentMayDestroyTheButtonFromItsNotifications) {
    // The rows pair each way to click with a notification to die in. CHECKED is sent before
    // CLICKED, so destroying on CHECKED also interrupts the click with a notification still to
    // come.
    struct Row {
        u32 style, destroyOn;
        int how;  // 0 message 85, 1 hotkey, 2 mouse release
    } rows[] = {
        {CTLBTN_STYLE_CHECKBOX | CTLBTN_STYLE_ENTER_SPACE, CTLBTN_NOTIFY_CHECKED, 0},
        {CTLBTN_STYLE_RADIO | CTLBTN_STYLE_ENTER_SPACE, CTLBTN_NOTIFY_CHECKED, 1},
        {CTLBTN_STYLE_ENTER_SPACE, CTLBTN_NOTIFY_CLICKED, 1},
        {CTLBTN_STYLE_CHECKBOX | CTLBTN_STYLE_ENTER_SPACE, CTLBTN_NOTIFY_CLICKED, 2},
        {CTLBTN_STYLE_RADIO | CTLBTN_STYLE_ENTER_SPACE | CTLBTN_STYLE_CLICK_ON_PRESS, CTLBTN_NOTIFY_CHECKED, 2},
    };
    for (const Row& row : rows) {
        const FrameId b = Btn(1, row.style);
        // A second radio in the same group, so that a radio row has a sibling whose mark it would
        // clear.
        Btn(2, CTLBTN_STYLE_RADIO, 300, 100);
        Pump();
        // The id and the row are captured by value, so the script does not depend on the loop's
        // variables.
        Scripts()[parent] = [b, row](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == row.destroyOn)
                FrameDestroy(b);
            return 0;
        };
        if (row.how == 0) {
            CtlMsgSend85(b);
        } else if (row.how == 1) {
            Key(CTL_KEY_ENTER);
            Pump();
        } else {
            Press(150, 120);
            // In the row that clicks on the press the button is already gone here, so the release
            // must cope with a pressed frame that no longer exists.
            Release(150, 120);
        }
        EXPECT_FALSE(FrameIsValid(b)) << row.style;
        // The script is removed before the rest is destroyed and pumped, so it cannot run again
        // with the id of a button that is gone.
        Scripts()[parent] = nullptr;
        FrameDestroyChildren(parent);
        Pump();
        Notes().clear();
    }
}

}  // namespace
