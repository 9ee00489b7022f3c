// The text button and the selectable text: clicks, selection requests, decoding and stale
// decodings, language changes, drawing, parents that destroy them from their notifications; and
// the natural text order (rows and properties over random strings).
#include "Support/CtlTestUtil.h"

#include "Engine/Frame/FrameText.h"

#include <random>

namespace {

using namespace ctltest;

// The expected results are exactly -1, 0 or 1. 0 means equal in order, not equal in text: "x7" and
// "x07" are different strings that compare as 0.
TEST(CtlTextNaturalCompare, Rows) {
    struct Row {
        const char16_t *a, *b;
        int expect;
    } rows[] = {
        {u"Item9", u"Item10", -1},   // digit runs compare as numbers
        {u"a10b", u"a9c", -1},       // the letters after the numbers decide first
        {u"a10", u"a9", 1},          // at the common end the numbers decide
        {u"x7", u"x07", 0},          // 07 reads as octal 7
        {u"08", u"8", 1},            // a leading 0 is octal: "0" then "8" against the end
        {u"0x1g", u"1g", 0},         // 0x is hexadecimal: 0x1 = 1
        {u"0x10", u"9", 1},          // 16 > 9
        {u"0xg", u"0g", 1},          // "0xg" reads 0, then 'x' > 'g'
        {u"abc", u"abd", -1},
        {u"", u"a", -1},
        {u"same", u"same", 0},
        {u"\xD83D\xDE00", u"\xFFFF", -1},  // unsigned 16-bit units
        {u"4294967296", u"4294967295", 0},  // both clamp to all bits set
    };
    // Swapping the two strings must turn the sign round, so a row checks both directions.
    for (const Row& row : rows) {
        EXPECT_EQ(CtlTextNaturalCompare(row.a, row.b), row.expect) << std::string(row.a, row.a + 4);
        EXPECT_EQ(CtlTextNaturalCompare(row.b, row.a), -row.expect);
    }
    EXPECT_DEATH(CtlTextNaturalCompare(nullptr, u""), Asserts("str1"));
    EXPECT_DEATH(CtlTextNaturalCompare(u"", nullptr), Asserts("str2"));
}

// Over 100,000 random strings of digits, letters, "0x" and surrogates the comparison ends, is
// antisymmetric and compares every string equal to itself.
TEST(CtlTextNaturalCompare, RandomStringsEndAreAntisymmetricAndReflexive) {
    // A fixed seed, so a failure comes back with the same strings on the next run with the same
    // standard library.
    std::mt19937 rng(127);
    // The pieces sit at the borders of the number rules: 7 and 8 for octal, f and g for
    // hexadecimal, both spellings of the 0x prefix, and surrogates, paired and alone. Joined at
    // random they also form prefixes across two pieces, such as "0" followed by "x".
    const std::u16string pieces[] = {u"0", u"1", u"7", u"8", u"9", u"00", u"0x", u"0X", u"a", u"b", u"f", u"g",
                                     u"x", u"Z", u" ", u"\xD800", u"\xDC00", u"\xD83D\xDE00", u"\xFFFF"};
    auto make = [&]() {
        std::u16string s;
        // Zero pieces is allowed, so empty strings take part as well.
        const int count = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int i = 0; i < count; ++i)
            s += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
        return s;
    };
    std::u16string previous = make();
    for (int i = 0; i < 100000; ++i) {
        const std::u16string a = make();
        const std::u16string b = (i % 4 == 0) ? previous : make();
        // ASSERT rather than EXPECT: the first failure ends the test instead of being repeated up
        // to 100,000 times.
        ASSERT_EQ(CtlTextNaturalCompare(a.c_str(), a.c_str()), 0);
        const int ab = CtlTextNaturalCompare(a.c_str(), b.c_str());
        // The result has to be one of these three and not just any negative or positive number;
        // otherwise the exact comparison with -ab below would be too strict.
        ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1);
        ASSERT_EQ(CtlTextNaturalCompare(b.c_str(), a.c_str()), -ab);
        previous = a;
    }
}

// Fixture for the two text controls. It needs no recording script of its own: the tests read the
// base fixture's notes, which have the form "<control id>:<notification id>", so "1:7" is
// notification 7 from control 1.
class CtlTextBtnTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    // The 64 includes the terminating zero, so a text of up to 63 units comes back whole.
    static std::u16string BtnText(FrameId id) {
        char16_t buffer[64];
        CtlTextBtnGetText(id, buffer, 64);
        return buffer;
    }
    // The selectable text fills an array that grows as needed, so there is no length limit as in
    // BtnText.
    static std::u16string SelText(FrameId id) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(id, &text);
        return text.Ptr();
    }
    // Plays the part of the decoder: the code says which request the answer belongs to, and the
    // control must decide whether to accept it. The tests use it to send answers at moments when
    // none is expected.
    static void Deliver(FrameId id, u32 code, const char16_t* text) {
        FrameMsgTextReady ready{code, text};
        FrameDispatch(FrameGet(id), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    FrameId parent = 0;
};

TEST_F(CtlTextBtnTest, ClicksOnReleaseOrOncePerPressAndNotAfterADragOff) {
    // The lists hold the clicks expected after a press, after its release, and after a press that
    // is dragged off the button before the release.
    struct Row {
        u32   style;
        NoteList afterPress, afterRelease, dragOff;
    } rows[] = {
        {0, {}, {"1:7"}, {}},
        {CTL_TEXTBTN_STYLE_CLICK_ON_PRESS, {"1:7"}, {}, {"1:7"}},
    };
    // Keeps the clicks alone. The pointer also enters and leaves the button here, which is noted
    // as "1:8".
    auto clicks = [this]() {
        NoteList out;
        for (const std::string& note : TakeNotes())
            if (note == "1:7")
                out.push_back(note);
        return out;
    };
    for (const Row& row : rows) {
        const FrameId b = Control(parent, 1, CtlTextBtnProc, {100, 100}, {100, 40}, row.style);
        Pump();
        // Drops what the creation and the first pump noted, so that the row starts from nothing.
        TakeNotes();
        Press(150, 120);
        EXPECT_EQ(clicks(), row.afterPress) << row.style;
        Release(150, 120);
        EXPECT_EQ(clicks(), row.afterRelease) << row.style;
        // (400, 400) is outside the button. With the click on release it is lost there; with the
        // click on press it has already happened, so that row expects one.
        Press(150, 120);
        Drag(400, 400);
        Release(400, 400);
        EXPECT_EQ(clicks(), row.dragOff) << row.style;
        CtlMsgSend85(b);
        EXPECT_EQ(clicks(), NoteList{"1:7"}) << "85 clicks while not pressed";
        // The next row creates its button under the same id 1, so this one has to be gone first.
        FrameDestroy(b);
        Pump();
        TakeNotes();
    }
}

TEST_F(CtlTextBtnTest, EnterClicksOnKeyUpAndHoverIsNotified) {
    // The tab stop style matters here: the click below must give the button the key focus, and
    // Enter goes to the focused frame.
    const FrameId b = Control(parent, 1, CtlTextBtnProc, {100, 100}, {100, 40}, CTL_STYLE_TAB_STOP);
    Pump();
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 120, 0);
    Pump();
    // Hover is notified with the same number 8 on entering and on leaving; the second one is
    // checked further down.
    EXPECT_EQ(TakeNotes(), NoteList{"1:8"});
    Press(150, 120);
    Release(150, 120);
    // No further "1:8": pressing and releasing inside the button does not change the hover.
    EXPECT_EQ(TakeNotes(), NoteList{"1:7"});
    ASSERT_TRUE(FrameHasKeyFocus(b));
    Key(CTL_KEY_ENTER);
    Pump();
    EXPECT_EQ(TakeNotes(), NoteList{"1:7"});
    Mouse(EVENT_MOUSE_MOVE, 0, 500, 500, 0);
    Pump();
    EXPECT_EQ(TakeNotes(), NoteList{"1:8"});
    // Nothing has set the colours, so these are the defaults. Both can be asked for whether or not
    // the pointer is over the button.
    u32 colour = 0;
    FrameSendMessage(b, CTL_TEXTBTN_MSG_GET_COLOR, &colour, nullptr);
    EXPECT_EQ(colour, 0xFF64BEEBu);
    FrameSendMessage(b, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, &colour, nullptr);
    EXPECT_EQ(colour, 0xFF78D2FFu);
}

TEST_F(CtlTextBtnTest, EnterHeldWhileTheButtonIsDisabledOrDestroyedDoesNotClick) {
    for (const bool destroy : {false, true}) {
        const FrameId b = Control(parent, 1, CtlTextBtnProc, {100, 100}, {100, 40}, CTL_STYLE_TAB_STOP);
        Pump();
        FrameSetKeyFocus(b);
        // The two halves of the key are queued one by one, because the button has to be disabled
        // or destroyed between them.
        const u32 down[3] = {CTL_KEY_ENTER, 0, 0}, up[3] = {CTL_KEY_ENTER, 0, 0};
        Queue(EVENT_KEY_DOWN, down, sizeof(down));
        Pump();
        // Removes the notes made so far, so that a click would be the one thing left to find.
        TakeNotes();
        if (destroy)
            FrameDestroy(b);
        else
            FrameEnable(b, 0);
        Pump();
        // The key goes up while the button that saw it go down is disabled or no longer there. The
        // half-finished click must be forgotten, not carried out.
        Queue(EVENT_KEY_UP, up, sizeof(up));
        Pump();
        EXPECT_EQ(TakeNotes(), NoteList{}) << destroy;
        // The disabled button still exists and would stand in the way of the next round's control
        // with id 1.
        if (!destroy) {
            FrameDestroy(b);
            Pump();
            TakeNotes();
        }
    }
}

TEST_F(CtlTextBtnTest, PlainTextIsCutToItsMaximumAndCodedTextShowsAfterDecoding) {
    // Id 1 is the second entry of a list: "Hello" in language 0 and "Bonjour" in language 1.
    UseStrings({{u"zero", u"Hello"}, {u"nul", u"Bonjour"}});
    const std::u16string coded = TextEncodeId(1);
    // The strings are held before the button exists. The decoding can then not finish early, and
    // the state while waiting can be checked without a race.
    HoldStrings();
    const FrameId b = Control(parent, 1, CtlTextBtnProc, {100, 100}, {100, 40}, 0, (void*)coded.c_str());
    // Until the answer comes, the button reports an empty text and not the coded characters.
    EXPECT_EQ(BtnText(b), u"");
    // Starts at 99 so that a message that writes nothing would be noticed; 0 would look like the
    // right answer.
    u32 length = 99;
    FrameSendMessage(b, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &length, nullptr);
    EXPECT_EQ(length, 0u);
    ReleaseStrings();
    ServeText();
    EXPECT_EQ(BtnText(b), u"Hello");
    // One notification 9 tells the parent that the decoded text has arrived.
    EXPECT_EQ(TakeNotes(), NoteList{"1:9"});
    Pump();
    EXPECT_GT(LayerCount(b, 6), 0u);
    // The text system changes its language first; the frames are told afterwards and then ask for
    // their texts again, so the answers are in the new language.
    TextSetLanguage(1);
    FrameSetLanguage(1, 1 | 2);
    // The old language's text is gone at once; the new one may already have been served (the
    // decoding runs beside the test), or be on its way.
    const std::u16string during = BtnText(b);
    EXPECT_TRUE(during.empty() || during == u"Bonjour") << std::string(during.begin(), during.end());
    ServeText();
    EXPECT_EQ(BtnText(b), u"Bonjour");
    // The change of language brings exactly one more notification 9, although no text was set
    // again.
    EXPECT_EQ(TakeNotes(), NoteList{"1:9"});
    // The last argument is the greatest number of characters to take, so "abcdef" is cut to "abc".
    // It also ends the coded text: the button no longer has a code to decode.
    CtlTextBtnSetText(b, u"abcdef", 3);
    EXPECT_EQ(BtnText(b), u"abc");
    FrameSetLanguage(1, 1 | 2);  // a plain text stays
    EXPECT_EQ(BtnText(b), u"abc");
    // Room for three units means two characters and the terminating zero, so the copy is cut to
    // "ab" and still ends properly.
    char16_t small[3];
    CtlTextBtnGetText(b, small, 3);
    EXPECT_EQ(std::u16string(small), u"ab");
    TextRecycleBuffers();
}

// A decoding counts only when it answers the latest request and the text still waits: a second
// answer, an answer after a plain text and an older code after a language change change nothing.
TEST_F(CtlTextBtnTest, StaleDecodingsAreDropped) {
    UseStrings({{u"zero", u"Hello"}, {u"nul", u"Bonjour"}});
    const std::u16string coded = TextEncodeId(1);
    // Both controls follow the same rules for decodings, so they go through the same steps; the
    // lambdas below hide their different messages.
    for (FrameProc proc : {CtlTextBtnProc, CtlTextSelectableProc}) {
        const bool btn = proc == CtlTextBtnProc;
        auto setCoded = [&](FrameId id) {
            if (btn)
                CtlTextBtnSetCodedText(id, coded.c_str());
            else
                FrameSendMessage(id, CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT, (void*)coded.c_str(), nullptr);
        };
        auto shown = [&](FrameId id) { return btn ? BtnText(id) : SelText(id); };
        const FrameId c = Control(parent, 1, proc, {100, 100}, {100, 40});
        setCoded(c);
        ServeText();
        EXPECT_EQ(shown(c), u"Hello") << btn;
        // The code 0 is that of the request, so the answer is refused for the other reason: the
        // text no longer waits.
        Deliver(c, 0, u"second");
        EXPECT_EQ(shown(c), u"Hello") << btn << ": a second answer";
        if (btn)
            CtlTextBtnSetText(c, u"plain", 100);
        else
            FrameSendMessage(c, CTL_TEXTSELECTABLE_MSG_SET_TEXT, (void*)u"plain", nullptr);
        // Setting a plain text must withdraw the request, or a late answer would overwrite
        // "plain".
        Deliver(c, 0, u"old answer");
        EXPECT_EQ(shown(c), u"plain") << btn << ": an answer after a plain text";
        setCoded(c);
        ServeText();
        // Tells this one control of a language change with the new code 5, while the text system
        // keeps its language. The control asks again and gets the same "Hello", but from now on
        // its request carries code 5.
        const u32 change[2] = {1, 5};
        FrameDispatch(FrameGet(c), FRAME_MSG_SCALE_SETTING, (void*)change, nullptr);
        ServeText();
        EXPECT_EQ(shown(c), u"Hello") << btn;
        // The first answer has the right shape but the old code 0; the second has the current code
        // 5 but comes after the request was answered. Either test alone would let one of them
        // through.
        Deliver(c, 0, u"older code");
        Deliver(c, 5, u"again");
        EXPECT_EQ(shown(c), u"Hello") << btn << ": an older code and a second answer";
        Notes().clear();
        FrameDestroy(c);
    }
    TextRecycleBuffers();
}

TEST_F(CtlTextBtnTest, SelectableTextAsksItsOwnerToSelectDeselectAndActivate) {
    // Notification 8 asks for the selection, 9 is the activation and 7 asks to deselect. With the
    // second style the activation waits for the release.
    struct Row {
        u32   style;
        NoteList press, release;
    } rows[] = {
        {0, {"1:8", "1:9"}, {}},
        {CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE, {"1:8"}, {"1:9"}},
    };
    for (const Row& row : rows) {
        const FrameId s = Control(parent, 1, CtlTextSelectableProc, {100, 100}, {100, 40}, row.style);
        FrameSendMessage(s, CTL_TEXTSELECTABLE_MSG_SET_TEXT, (void*)u"row", nullptr);
        Pump();
        TakeNotes();
        Press(150, 120);
        EXPECT_EQ(TakeNotes(), row.press);
        Release(150, 120);
        EXPECT_EQ(TakeNotes(), row.release);
        // The press above merely asked. The text becomes selected when its owner answers with this
        // message, which the test sends in the owner's place.
        FrameSendMessage(s, CTL_TEXTSELECTABLE_MSG_SELECT, nullptr, nullptr);
        EXPECT_EQ(CtlTextSelectableIsSelected(s), 1u);
        // Already selected, so there is no new request 8. Whether the activation comes with the
        // press or with the release, the pair yields one.
        Press(150, 120);  // selected: only the activation
        Release(150, 120);
        EXPECT_EQ(TakeNotes(), NoteList{"1:9"});
        // A null argument means 0, not selectable.
        FrameSendMessage(s, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, nullptr, nullptr);
        EXPECT_EQ(TakeNotes(), NoteList{"1:7"}) << "unselectable while selected";
        Press(150, 120);
        Release(150, 120);
        EXPECT_EQ(TakeNotes(), NoteList{}) << "unselectable: no input";
        // Nobody answered the request to deselect, so the text is still selected. That is why
        // disabling it now asks a second time.
        FrameSendMessage(s, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, CtlArg(1), nullptr);
        FrameEnable(s, 0);
        EXPECT_EQ(TakeNotes(), NoteList{"1:7"}) << "disabled while selected";
        FrameDestroy(s);
        Pump();
    }
    // With this style the pointer alone is enough: no button is pressed below, and the request to
    // select still comes.
    const FrameId hover = Control(parent, 2, CtlTextSelectableProc, {100, 100}, {100, 40},
                                  CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER);
    Pump();
    TakeNotes();
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 120, 0);
    Pump();
    EXPECT_EQ(TakeNotes(), NoteList{"2:8"});
    // The request of the hover was not answered, so the text is not selected, and deselecting it
    // is an error of the caller.
    EXPECT_DEATH(FrameSendMessage(hover, CTL_TEXTSELECTABLE_MSG_DESELECT, nullptr, nullptr), Asserts("m_selected"));
}

TEST_F(CtlTextBtnTest, SelectableTextDrawsNumberTextAndBackgroundAndMeasuresTheNumber) {
    // No text is set until after the measuring, so the sizes below consist of margins, one line's
    // height and later the number.
    const FrameId s = Control(parent, 1, CtlTextSelectableProc, {100, 100}, {200, 40}, CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE);
    float2 size;
    const float2 available{150, 100};
    FrameMeasureIn(&size, s, &available);
    EXPECT_EQ(size.x, 2.0f) << "the side margins";
    EXPECT_EQ(size.y, std::min(FrameGetFontHeight(s), 100.0f) + 2.0f) << "one line and the bottom margin";
    CtlTextSelectableSetNumber(s, 12, 30);
    // Filled with zeros so that the values checked next must have come from the control. The
    // answer comes through p2.
    CtlTextNumber number{0, 0};
    FrameSendMessage(s, CTL_TEXTSELECTABLE_MSG_GET_NUMBER, nullptr, &number);
    EXPECT_EQ(number.number, 12);
    EXPECT_EQ(number.numberWidth, 30.0f);
    // 30 for the number and 2 for the side margins. The 12 itself does not matter: the width is
    // the one given, not that of the digits.
    FrameMeasureIn(&size, s, &available);
    EXPECT_EQ(size.x, 32.0f) << "the number's width and the side margins";
    FrameSendMessage(s, CTL_TEXTSELECTABLE_MSG_SET_TEXT, (void*)u"words", nullptr);
    Pump();
    // The number and the text are two separate models in layer 6, while layer 0 holds the
    // background and stays empty until there is a reason to draw one.
    EXPECT_EQ(LayerCount(s, 6), 2u) << "number and text";
    EXPECT_EQ(LayerCount(s, 0), 0u) << "not selected, no hover: no background";
    FrameSendMessage(s, CTL_TEXTSELECTABLE_MSG_SELECT, nullptr, nullptr);
    Pump();
    ASSERT_EQ(LayerCount(s, 0), 1u);
    EXPECT_TRUE(NearColour(0xFF808080, ColourOfLayer(s, 0)));
    // The pointer enters the selected text: still a single background, now in a brighter colour.
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 120, 0);
    Pump();
    ASSERT_EQ(LayerCount(s, 0), 1u);
    EXPECT_TRUE(NearColour(0xFF969696, ColourOfLayer(s, 0)));
}

TEST_F(CtlTextBtnTest, SortHandlerOrdersAFrameListOfSelectableTexts) {
    const FrameId list = Control(parent, 1, CtlFrameListProc, {0, 0}, {200, 300});
    const char16_t* texts[] = {u"Item10", u"Item9", u"a10b", u"a9c", u"Item09"};
    for (u32 i = 0; i < 5; ++i) {
        const FrameId item = CtlFrameListAddItem(list, 0, i + 1, CtlTextSelectableProc, nullptr);
        FrameSendMessage(item, CTL_TEXTSELECTABLE_MSG_SET_TEXT, (void*)texts[i], nullptr);
    }
    // The handler is set after the items and their texts, and the order is read without a pump in
    // between: setting it sorts the children that are already there.
    CtlFrameListSetSortHandler(list, CtlTextSelectableSortHandler);
    std::vector<std::u16string> order;
    // Starts from the first child and goes on to the next until there is none, which gives the
    // order the list keeps.
    for (FrameId f = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); f;
         f = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, f))
        order.push_back(SelText(f));
    // "09" reads as octal: 0, and then the '9' is against the end of the other text: Item09 last.
    EXPECT_EQ(order, (std::vector<std::u16string>{u"Item9", u"Item10", u"Item09", u"a10b", u"a9c"}));
}

TEST_F(CtlTextBtnTest, AParentMayDestroyTheControlsFromTheirNotifications) {
    UseStrings({{u"zero", u"Hello"}});
    const std::u16string coded = TextEncodeId(1);
    // A row names the control, the notification at which the parent destroys it, and the action
    // that provokes it. nth tells apart equal notifications of one action: setting a coded text
    // sends a size notification, and its decoding sends a second.
    struct Row {
        FrameProc proc;
        u32       style, destroyOn;
        int       how;  // 0 press, 1 release, 2 hover, 3 85, 4 text, 5 unselectable, 6 disable, 7 language
        int       nth = 1;  // the notification that destroys
    } rows[] = {
        {CtlTextBtnProc, 0, CTL_TEXTBTN_NOTIFY_CLICK, 1},
        {CtlTextBtnProc, CTL_TEXTBTN_STYLE_CLICK_ON_PRESS, CTL_TEXTBTN_NOTIFY_CLICK, 0},
        {CtlTextBtnProc, 0, CTL_TEXTBTN_NOTIFY_HOVER, 2},
        {CtlTextBtnProc, 0, CTL_TEXTBTN_NOTIFY_CLICK, 3},
        {CtlTextBtnProc, 0, CTL_TEXTBTN_NOTIFY_TEXT_READY, 4},
        {CtlTextSelectableProc, 0, CTL_TEXTSELECTABLE_NOTIFY_SELECT, 0},
        {CtlTextSelectableProc, 0, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, 0},
        {CtlTextSelectableProc, CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, 1},
        {CtlTextSelectableProc, CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER, CTL_TEXTSELECTABLE_NOTIFY_SELECT, 2},
        {CtlTextSelectableProc, 0, CTL_TEXTSELECTABLE_NOTIFY_TEXT_READY, 4},
        {CtlTextSelectableProc, 0, CTL_TEXTSELECTABLE_NOTIFY_DESELECT, 5},
        {CtlTextSelectableProc, 0, CTL_TEXTSELECTABLE_NOTIFY_DESELECT, 6},
        // The size notification of a new text, of its decoding and of a language change.
        {CtlTextBtnProc, 0, FRAME_NOTIFY_SIZE, 4},
        {CtlTextBtnProc, 0, FRAME_NOTIFY_SIZE, 4, 2},
        {CtlTextBtnProc, 0, FRAME_NOTIFY_SIZE, 7},
        {CtlTextSelectableProc, 0, FRAME_NOTIFY_SIZE, 4},
        {CtlTextSelectableProc, 0, FRAME_NOTIFY_SIZE, 4, 2},
        {CtlTextSelectableProc, 0, FRAME_NOTIFY_SIZE, 7},
    };
    for (const Row& row : rows) {
        const FrameId c = Control(parent, 1, row.proc, {100, 100}, {100, 40}, row.style);
        const bool btn = row.proc == CtlTextBtnProc;
        // For a language change the text has to be decoded beforehand. This happens before the
        // script is installed, so the size notifications of this preparation do not destroy the
        // control.
        if (row.how == 7) {
            FrameSendMessage(c, btn ? CTL_TEXTBTN_MSG_SET_CODED_TEXT : CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT,
                             (void*)coded.c_str(), nullptr);
            ServeText();
        }
        Pump();
        int heard = 0;
        // The counter goes up just for the chosen notification, because the condition is tested
        // from left to right. The control is destroyed while it is still inside its own call to
        // the parent, and must not touch its state afterwards.
        Scripts()[parent] = [c, row, &heard](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == row.destroyOn &&
                ++heard == row.nth)
                FrameDestroy(c);
            return 0;
        };
        switch (row.how) {
        case 0:
            Press(150, 120);
            break;
        case 1:
            Press(150, 120);
            // The release is sent only to a control that has survived the press, so the
            // destruction is really tested at the release.
            if (FrameIsValid(c))
                Release(150, 120);
            break;
        case 2:
            // The pointer was left at (500, 500) by the previous row, so this move enters the
            // control and is a change of hover.
            Mouse(EVENT_MOUSE_MOVE, 0, 150, 120, 0);
            Pump();
            break;
        case 3:
            CtlMsgSend85(c);
            break;
        case 4:
            FrameSendMessage(c, btn ? CTL_TEXTBTN_MSG_SET_CODED_TEXT : CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT,
                             (void*)coded.c_str(), nullptr);
            ServeText();
            break;
        case 7:
            // The language is 0 as before, but the control decodes its text again all the same,
            // and that already notifies a size.
            FrameSetLanguage(0, 1 | 2);
            break;
        default:
            // Cases 5 and 6: an unselected text would have nothing to deselect, so it is selected
            // first, by message and not by a click that would need an answering owner.
            FrameSendMessage(c, CTL_TEXTSELECTABLE_MSG_SELECT, nullptr, nullptr);
            if (row.how == 5)
                FrameSendMessage(c, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, nullptr, nullptr);
            else
                FrameEnable(c, 0);
            break;
        }
        EXPECT_FALSE(FrameIsValid(c)) << row.destroyOn << " " << row.how << " " << row.nth;
        // The script refers to the local counter of this round, so it has to go before the round
        // ends.
        Scripts()[parent] = nullptr;
        FrameDestroyChildren(parent);
        // The button is released and the pointer moved away after the control is gone, so the next
        // row begins neither pressed nor hovered, and the notes of this clearing up are thrown
        // away.
        Mouse(EVENT_MOUSE_UP, 0, 500, 500, 0);
        Mouse(EVENT_MOUSE_MOVE, 0, 500, 500, 0);
        Pump();
        Notes().clear();
    }
}

}  // namespace
