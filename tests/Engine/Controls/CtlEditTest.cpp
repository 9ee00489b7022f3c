// The edit control: the character filter, typing against the maximum, editing keys, the
// clipboard, mouse selection, compositions and candidate lists from the input method (clamped),
// horizontal scrolling, the multi-line lines with their page ranges (rows and a property over
// random texts and sizes) and parents that destroy the edit from its notifications.
#include "Support/CtlTestUtil.h"
#include "Support/FreedSecret.h"

#include "Engine/Controls/CtlTest.h"
#include "Base/Os/OsClipboard.h"
#include "Engine/Gr/Ddi.h"

#include <SDL2/SDL.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using namespace ctltest;

constexpr u32 KEY_BACKSPACE = 18, KEY_DELETE = 19, KEY_END = 23, KEY_HOME = 24;
constexpr u32 KEY_A = 65, KEY_C = 67, KEY_V = 86, KEY_X = 88, KEY_LETTER = 50;
constexpr u32 CTRL = FRAME_MODIFIER_CTRL, SHIFT = FRAME_MODIFIER_SHIFT, ALT = FRAME_MODIFIER_ALT;

class CtlEditTest : public CtlTest {
protected:
    static void SetUpTestSuite() {
        // The clipboard lives in SDL's video system; the dummy driver keeps it in this process.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    void SetUp() override {
        CtlTest::SetUp();
        font = TextLayoutFontForTest{16, TenWide, nullptr};
        TextLayoutSetFontForTest(&font);
        parent = Plain(root, 0, {0, 0}, {800, 600});
        OsClipboardSetText(u"");
    }
    void TearDown() override {
        TextLayoutSetFontForTest(nullptr);
        CtlTest::TearDown();
    }
    // An edit at (100, 100) with the keyboard focus; its client area is 8 smaller (margins 4).
    FrameId Edit(u32 style, float2 size = {200, 24}) {
        const FrameId id = Control(parent, 1, CtlEditProc, {100, 100}, size, style);
        Pump();
        FrameSetKeyFocus(id);
        Pump();
        TakeNotes();
        return id;
    }
    void Type(const std::u16string& text, u32 modifiers = 0) {
        for (char16_t c : text) {
            const u32 down[3] = {KEY_LETTER, 0, modifiers}, ch[3] = {c, 0, modifiers};
            Queue(EVENT_KEY_DOWN, down, sizeof(down));
            Queue(EVENT_CHAR, ch, sizeof(ch));
            Queue(EVENT_KEY_UP, down, sizeof(down));
        }
        Pump();
    }
    void Stroke(u32 key, u32 modifiers = 0) {
        Key(key, modifiers);
        Pump();
    }
    static std::u16string Text(FrameId id) {
        char16_t buffer[512];
        CtlEditGetText(id, 512, buffer);
        return buffer;
    }
    static CtlEditStateForTest State(FrameId id) {
        CtlEditStateForTest out{};
        for (u32 i = 0; i < FrameGet(id)->classCount; ++i)
            if (const FrameClassSlot* slot = &FrameClassAt(FrameGet(id), i); slot->proc == CtlEditProc)
                CtlEditGetStateForTest(slot->param, &out);
        return out;
    }
    static std::u16string Clipboard() {
        TArray<char16_t> text;
        OsClipboardGetText(256, &text);
        return text.Ptr();
    }
    static std::vector<std::array<u32, 3>> ImeCommands() {
        std::vector<std::array<u32, 3>> out;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block))
                if (cmd->type == DDI_CMD_IME) {
                    const auto* ime = DdiAs<DdiCmdIme>(cmd);
                    out.push_back({ime->subcommand, ime->a, ime->b});
                }
        return out;
    }
    // The input method's state (code 1: on) and a composition block as the input layer queues it.
    void ImeOn() {
        const u32 state[3] = {0, 1, 0};
        Queue(EVENT_IME_STATE, state, sizeof(state));
        Pump();
    }
    void Compose(const std::u16string& text, u32 start, u32 end, u32 caret, u32 composing,
                 const std::vector<std::array<u32, 3>>& clauses) {
        std::vector<u8> block(36);
        const u32 textBytes = (u32)text.size() * 2, clauseBytes = (u32)clauses.size() * 12;
        const u32 words[9] = {start, end, caret, composing, 0, (u32)clauses.size(), textBytes, clauseBytes,
                              textBytes + clauseBytes};
        std::memcpy(block.data(), words, 36);
        block.insert(block.end(), (const u8*)text.data(), (const u8*)text.data() + textBytes);
        for (const auto& c : clauses)
            block.insert(block.end(), (const u8*)c.data(), (const u8*)c.data() + 12);
        Queue(EVENT_IME_COMP_TEXT, block.data(), (u32)block.size());
        Pump();
    }

    TextLayoutFontForTest font{};
    FrameId parent = 0;
};

TEST(CtlEditFilter, Rows) {
    constexpr u32 CAPS = CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER;
    struct Row {
        u32      style;
        char16_t c, prev, next, want;
    } rows[] = {
        {0, 9, 0, 0, 32},  // control characters become spaces
        {0, 127, 'a', 0, 32},
        {0, 10, 'a', 0, 32},
        {CTL_EDIT_STYLE_MULTILINE, 10, 'a', 0, 10},
        {CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, 10, 'a', 0, 0},
        {CTL_EDIT_STYLE_LOWER, 'Q', 0, 0, 'q'},
        {CTL_EDIT_STYLE_UPPER, 'q', 0, 0, 'Q'},
        {CAPS, 'q', 0, 0, 'Q'},    // capitalised words: upper at the start
        {CAPS, 'q', ' ', 0, 'Q'},  // and after white space
        {CAPS, 'Q', 'a', 0, 'q'},  // lower elsewhere
        {CTL_EDIT_STYLE_NUMERIC, 'a', 0, 0, 0},
        {CTL_EDIT_STYLE_NUMERIC, '7', 0, 0, '7'},
        {CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, 'a', 0, 0, 'a'},
        {CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, '-', 0, 0, 0},
        {CTL_EDIT_STYLE_ALPHA, 0x65E5, 0, 0, 0x65E5},
        {CTL_EDIT_STYLE_NO_WHITESPACE, ' ', 'a', 0, 0},
        {CTL_EDIT_STYLE_NO_WHITESPACE, '-', 'a', 0, '-'},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, ' ', 0, 'a', 0},    // at the start
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, ' ', ' ', 'a', 0},  // after white space
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, ' ', 'a', ' ', 0},  // before white space
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, 9, 'a', 'b', ' '},  // a tab between words: a space
    };
    for (const Row& row : rows)
        EXPECT_EQ(CtlEditFilterChar(row.style, row.c, row.prev, row.next), row.want)
            << std::hex << row.style << " " << (u32)row.c;
}

TEST_F(CtlEditTest, TypingKeepsToTheMaximumAndTheStyles) {
    struct Row {
        u32             style, max;
        std::u16string  typed, want;
    } rows[] = {
        {0, 5, u"abcdef", u"abcd"},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, 0xFFFF, u"a  b", u"a b"},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, 0xFFFF, u" ab ", u"ab"},  // the trailing blank is not read
        {CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER, 0xFFFF, u"hELLO wORLD", u"Hello World"},
        {CTL_EDIT_STYLE_NUMERIC, 0xFFFF, u"a1b2", u"12"},
    };
    for (const Row& row : rows) {
        const FrameId e = Edit(row.style);
        CtlEditSetMaxChars(e, row.max);
        Type(row.typed);
        EXPECT_EQ(Text(e), row.want) << std::hex << row.style;
        FrameDestroy(e);
        Pump();
    }
}

TEST_F(CtlEditTest, PasteFiltersTheWholeTextAndKeepsTheMaximum) {
    const FrameId e = Edit(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA);
    OsClipboardSetText(u"  a\tb");
    Stroke(KEY_V, CTRL);
    EXPECT_EQ(Text(e), u"a b");
    EXPECT_EQ(TakeNotes(), NoteList{"1:7"});
    const FrameId full = Edit(0);
    CtlEditSetMaxChars(full, 5);
    Type(u"abcd");
    OsClipboardSetText(u"xyz");
    Stroke(KEY_V, CTRL);
    EXPECT_EQ(Text(full), u"abcd");
    CtlEditSetText(full, u"ab");
    Stroke(KEY_V, CTRL);
    EXPECT_EQ(Text(full), u"abxy");  // free space 2
    const FrameId noPaste = Edit(CTL_EDIT_STYLE_NO_PASTE);
    Stroke(KEY_V, CTRL);
    EXPECT_EQ(Text(noPaste), u"");
}

TEST_F(CtlEditTest, ACutToTheMaximumKeepsACharacterOutsideTheBasicPlaneWhole) {
    // U+1F600 is the pair D83D DE00: a cut between its halves drops the pair.
    enum How { TYPE, PASTE, SET_TEXT, SET_MAX };
    struct Row {
        How             how;
        u32             max;
        std::u16string  given, want;
    } rows[] = {
        {TYPE, 4, u"ab\U0001F600", u"ab"},
        {TYPE, 5, u"ab\U0001F600c", u"ab\U0001F600"},
        {TYPE, 3, u"a\xDE00" u"b", u"ab"},  // a second half with no first
        {PASTE, 4, u"ab\U0001F600", u"ab"},
        {PASTE, 5, u"ab\U0001F600c", u"ab\U0001F600"},
        {SET_TEXT, 3, u"a\U0001F600", u"a"},
        {SET_MAX, 4, u"ab\U0001F600c", u"ab"},
    };
    for (const Row& row : rows) {
        const FrameId e = Edit(0);
        if (row.how != SET_MAX)
            CtlEditSetMaxChars(e, row.max);
        if (row.how == TYPE) {
            Type(row.given);
        } else if (row.how == PASTE) {
            OsClipboardSetText(row.given.c_str());
            Stroke(KEY_V, CTRL);
        } else {
            CtlEditSetText(e, row.given.c_str());
            Pump();
        }
        if (row.how == SET_MAX)
            CtlEditSetMaxChars(e, row.max);
        EXPECT_EQ(Text(e), row.want) << row.how << " " << row.max;
        const CtlEditStateForTest state = State(e);
        EXPECT_EQ(state.cursor, (u32)row.want.size()) << row.how << " " << row.max;
        FrameDestroy(e);
        Pump();
    }
}

TEST_F(CtlEditTest, CopyAndCutRespectPasswordsAndHints) {
    const FrameId e = Edit(0);
    Type(u"hello world");
    Stroke(KEY_A, CTRL);
    Stroke(KEY_C, CTRL);
    EXPECT_EQ(Clipboard(), u"hello world");
    CtlEditSetSelection(e, 5, 0);
    Stroke(KEY_X, CTRL);
    EXPECT_EQ(Clipboard(), u"hello");
    EXPECT_EQ(Text(e), u" world");
    // A password copies and cuts nothing.
    const FrameId p = Edit(CTL_EDIT_STYLE_PASSWORD);
    Type(u"secret");
    OsClipboardSetText(u"before");
    Stroke(KEY_A, CTRL);
    Stroke(KEY_C, CTRL);
    Stroke(KEY_X, CTRL);
    EXPECT_EQ(Clipboard(), u"before");
    EXPECT_EQ(Text(p), u"secret");
    // An empty edit showing its hint copies the hint.
    const FrameId h = Edit(0);
    UseStrings({{u"zero", u"Search here"}});
    FrameSendMessage(h, CTL_EDIT_MSG_SET_HINT, (void*)TextEncodeId(1), nullptr);
    ServeText();
    Pump();
    Stroke(KEY_C, CTRL);
    EXPECT_EQ(Clipboard(), u"Search here");
}

// A password's text is a secret: no block the edit gives back to the heap holds it, whether it
// was typed, set, replaced, grew past the first block or went with the edit.
TEST_F(CtlEditTest, PasswordTextIsNotFreedInTheClear) {
    if (!vytest::FreedSecret::Available())
        GTEST_SKIP() << "needs the address sanitizer's free hook";
    const std::u16string password = u"Pw7qLx-secret";
    const std::u16string longer = password + std::u16string(300, u'k');
    struct Row {
        const char* name;
        bool        typed;   // else set
        bool        grow;    // a text longer than the first block follows
    } rows[] = {
        {"typed", true, false},
        {"set", false, false},
        {"typed, then longer", true, true},
        {"set, then longer", false, true},
    };
    for (const Row& row : rows) {
        const FrameId e = Edit(CTL_EDIT_STYLE_PASSWORD);
        vytest::FreedSecret freed({vytest::FreedSecret::Bytes(password.substr(0, 6))});
        if (row.typed)
            Type(password);
        else
            CtlEditSetText(e, password.c_str());
        Stroke(KEY_BACKSPACE);
        if (row.grow)
            CtlEditSetText(e, longer.c_str());
        FrameDestroy(e);
        Pump();
        freed.Disarm();
        EXPECT_EQ(freed.Count(0), 0u) << row.name;
    }
}

TEST_F(CtlEditTest, SelectionKeysAndAlt) {
    const FrameId e = Edit(0);
    Type(u"one two");
    EXPECT_EQ(State(e).cursor, 7u);
    Stroke(CTL_KEY_LEFT, SHIFT);
    EXPECT_EQ(State(e).cursor, 6u);
    EXPECT_EQ(State(e).anchor, 7u);
    Stroke(CTL_KEY_LEFT);
    EXPECT_EQ(State(e).cursor, 6u);  // collapses to the left end
    EXPECT_EQ(State(e).anchor, 6u);
    Stroke(CTL_KEY_LEFT, CTRL);
    EXPECT_EQ(State(e).cursor, 4u);
    Stroke(CTL_KEY_LEFT, CTRL);
    EXPECT_EQ(State(e).cursor, 0u);
    Stroke(CTL_KEY_RIGHT, CTRL | SHIFT);
    EXPECT_EQ(State(e).cursor, 4u);
    EXPECT_EQ(State(e).anchor, 0u);
    Stroke(KEY_END);
    EXPECT_EQ(State(e).cursor, 7u);
    EXPECT_EQ(State(e).anchor, 7u);
    // Alt with any key does nothing.
    Stroke(KEY_HOME, ALT);
    Stroke(KEY_BACKSPACE, ALT);
    Stroke(KEY_A, ALT | CTRL);
    EXPECT_EQ(State(e).cursor, 7u);
    EXPECT_EQ(Text(e), u"one two");
    Stroke(KEY_BACKSPACE);
    Stroke(KEY_HOME);
    Stroke(KEY_DELETE);
    EXPECT_EQ(Text(e), u"ne tw");
    TakeNotes();
    Stroke(KEY_HOME);
    Stroke(KEY_BACKSPACE);  // nothing to delete: still a change notification
    EXPECT_EQ(TakeNotes(), NoteList{"1:7"});
}

TEST_F(CtlEditTest, ClicksPlaceTheCaretAndADoubleClickSelectsTheWord) {
    const FrameId e = Edit(0);
    Type(u"alpha beta gamma");
    // The client area starts at x 104; characters are 10 wide.
    Press(104 + 73, 112);
    Release(104 + 73, 112);
    EXPECT_EQ(State(e).cursor, 7u);
    EXPECT_EQ(State(e).anchor, 7u);
    const float2 ui = FrameSys().uiSize;
    const EventMouse twice{0, 1, (104 + 73) / ui.x, 112 / ui.y, 1, 0};  // the system's double click
    Queue(EVENT_MOUSE_DOWN, &twice, sizeof(twice));
    Pump();
    Release(104 + 73, 112);
    // The second press is a double click: from the word's start to the next word's start.
    EXPECT_EQ(State(e).anchor, 6u);
    EXPECT_EQ(State(e).cursor, 11u);
    Press(104 + 20, 112);
    Drag(104 + 41, 112);
    Release(104 + 41, 112);
    EXPECT_EQ(State(e).anchor, 2u);
    EXPECT_EQ(State(e).cursor, 4u);
}

// A long single line scrolls in whole steps of 80 and never shows empty space at its right end.
TEST_F(CtlEditTest, LongTextScrollsInStepsOf80) {
    const FrameId e = Edit(0);  // client 192 wide
    Type(std::u16string(40, u'x'));
    EXPECT_FLOAT_EQ(State(e).scrollX, 192 - 400);
    Stroke(KEY_HOME);
    EXPECT_FLOAT_EQ(State(e).scrollX, 0);
    for (int i = 0; i < 25; ++i)
        Key(CTL_KEY_RIGHT);
    Pump();
    EXPECT_FLOAT_EQ(State(e).scrollX, -80);
    Type(std::u16string(40, u'y'));  // caret 65 of 80
    const float s = State(e).scrollX;
    EXPECT_EQ(std::fmod(s, 80.0f), 0.0f);
    EXPECT_GE(s, 192 - 800.0f);
    EXPECT_LE(650 + s, 192.0f);
}

TEST_F(CtlEditTest, EnterEscapeTabNotifyAndAParentMayDestroyTheEdit) {
    for (u32 key : {CTL_KEY_ENTER, CTL_KEY_ESCAPE, CTL_KEY_TAB, CTL_KEY_KEYPAD_ENTER}) {
        const FrameId dialog = Dialog(parent, 5, {0, 0}, {400, 300});
        const FrameId e = FrameCreate(dialog, 0, 1, CtlEditProc, nullptr, nullptr);
        const float2 pos{10, 10}, size{200, 24};
        FramePlace(e, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pump();
        FrameSetKeyFocus(e);
        Pump();
        Scripts()[dialog] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId >= CTL_EDIT_NOTIFY_ENTER)
                FrameDestroy(hdr->frameId);
            return 0;
        };
        TakeNotes();
        Stroke(key);
        EXPECT_FALSE(FrameIsValid(dialog)) << key;
        EXPECT_FALSE(FrameIsValid(e)) << key;
        Scripts().erase(dialog);
    }
}

// Compositions come from the input method: indices and clauses beyond the text are clamped and
// unknown clause attributes draw nothing.
TEST_F(CtlEditTest, CompositionsAreClampedToTheText) {
    const FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    ImeOn();
    Compose(u"abc", 1000000, 2, 3, 1, {{0, 2, 1}, {1, 99, 0}, {2, 3, 0xFFFFFFFD}, {3, 1, 5}});
    EXPECT_EQ(Text(e), u"abc");
    const CtlEditStateForTest s = State(e);
    EXPECT_EQ(s.cursor, 3u);
    EXPECT_EQ(s.anchor, 2u);
    EXPECT_EQ(s.composing, 1u);
    EXPECT_EQ(s.clauseCount, 4u);
    Pump();  // drawn: no assertion for the attribute, no read past the text
    // A press while composing cancels the composition (command 6) and nothing else.
    GrRecordClearBlocks();
    Press(150, 112);
    Release(150, 112);
    EXPECT_EQ(State(e).composing, 0u);
    const auto commands = ImeCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0][0], (u32)CTL_IME_CMD_COMPOSITION_CANCEL);
}

// A composition may hold more than the maximum; a character typed then finds no room instead of
// breaking the length's invariant.
TEST_F(CtlEditTest, ACharacterTypedWhileACompositionExceedsTheMaximumIsDropped) {
    const FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    CtlEditSetMaxChars(e, 5);
    ImeOn();
    Compose(u"abcdef", 4, 6, 6, 1, {});
    EXPECT_EQ(Text(e), u"abcdef");  // 7 with the terminator, less the selection of 2
    const u32 collapse[3] = {6, 6, 6};
    Queue(EVENT_IME_SET_SELECTION, collapse, sizeof(collapse));
    Pump();
    EXPECT_EQ(State(e).cursor, 6u);
    Type(u"x");
    EXPECT_EQ(Text(e), u"abcdef");
}

// The window's size comes from the system (or a replayed log): the input method's rectangle of an
// edit in a window taller than any 32-bit pixel count stays in range instead of overflowing.
TEST_F(CtlEditTest, TheInputMethodRectangleOfAHugeWindowStaysInRange) {
    Edit(CTL_EDIT_STYLE_ENABLE_IME);
    ImeOn();
    for (const std::array<u32, 2>& size : {std::array<u32, 2>{1920, 4157600000u}, {4157600000u, 1080}}) {
        Queue(EVENT_WINDOW_SIZE, size.data(), 8);
        Pump();  // laid out and drawn under the sanitizers: no conversion out of range
    }
}

TEST_F(CtlEditTest, CandidateListsReachTheCandidateWindow) {
    const FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    ImeOn();
    std::vector<u8> block(32);
    const std::u16string strings(u"ab\0cd\0", 6);
    const u32 header[8] = {0, 2, 1, 0, 0, 2, 2, (u32)strings.size() * 2};
    std::memcpy(block.data(), header, 32);
    block.insert(block.end(), (const u8*)strings.data(), (const u8*)strings.data() + strings.size() * 2);
    Queue(EVENT_IME_CAND_OPEN, block.data(), (u32)block.size());
    Pump();
    const FrameId cand = FrameGetChild(e, CTL_EDIT_CHILD_CANDIDATES);
    ASSERT_NE(cand, 0u);
    TArray<char16_t> text;
    CtlTextSelectableGetText(FrameGetChild(cand, CTL_IMECAND_CHILD_CANDIDATE_FIRST + 1), &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"cd");
    Queue(EVENT_IME_CAND_CLOSE, nullptr, 0);
    Pump();
    EXPECT_EQ(FrameGetChild(e, CTL_EDIT_CHILD_CANDIDATES), 0u);
    // Focus loss closes the input method.
    GrRecordClearBlocks();
    FrameSetKeyFocus(parent);
    Pump();
    bool disabled = false;
    for (const auto& c : ImeCommands())
        disabled |= c[0] == CTL_IME_CMD_DISABLE;
    EXPECT_TRUE(disabled);
}

// ---- Multi-line ----------------------------------------------------------------------------------------------
// Lines of the test font: 16 high, 18 apart.
TEST_F(CtlEditTest, MultiLineScrollRangeAndPageUp) {
    // A text rectangle 3.5 lines high over four lines: the bottom page starts at line 1.
    const float H = 3.5f * 18;
    const FrameId e = Edit(CTL_EDIT_STYLE_MULTILINE, {200, H + 8});
    CtlEditSetText(e, u"aaaa\nbbbb\ncccc\ndddd");
    Stroke(KEY_HOME, CTRL);
    Pump();
    const FrameId scroll = FrameGetChild(e, CTL_EDIT_CHILD_SCROLL);
    ASSERT_NE(scroll, 0u);
    CtlScrollRange range{};
    CtlScrollGetRange(&range, scroll);
    EXPECT_EQ(range.min, 0u);
    EXPECT_EQ(range.max, 1u);
    EXPECT_EQ(State(e).displayedMin, 0u);
    EXPECT_EQ(State(e).displayedMax, 15u);  // lines 0 to 2
    Stroke(CTL_KEY_PAGE_DOWN);
    Pump();
    EXPECT_EQ(State(e).displayedMin, 5u);  // line 1 first
    Stroke(CTL_KEY_PAGE_UP);
    Pump();
    EXPECT_EQ(State(e).displayedMin, 0u);
    EXPECT_EQ(State(e).cursor, 1u);
}

TEST_F(CtlEditTest, MultiLineThatFitsShowsEverything) {
    const FrameId e = Edit(CTL_EDIT_STYLE_MULTILINE, {200, 200});
    CtlEditSetText(e, u"one\ntwo\nthree");
    Pump();
    CtlScrollRange range{};
    CtlScrollGetRange(&range, FrameGetChild(e, CTL_EDIT_CHILD_SCROLL));
    EXPECT_EQ(range.max, 2u);
    EXPECT_EQ(State(e).displayedMax, 13u);
    // Page Down at the end does nothing; Up on the first line at 0 does nothing.
    Stroke(CTL_KEY_PAGE_DOWN);
    EXPECT_EQ(State(e).cursor, 13u);
    Stroke(KEY_HOME, CTRL);
    Stroke(CTL_KEY_UP);
    EXPECT_EQ(State(e).cursor, 0u);
    Stroke(CTL_KEY_DOWN);
    Pump();
    EXPECT_EQ(State(e).cursor, 4u);
    Type(u"X");
    EXPECT_EQ(Text(e), u"one\nXtwo\nthree");
    Stroke(CTL_KEY_ENTER);
    EXPECT_EQ(Text(e), u"one\nX\ntwo\nthree");
}

// Over random texts and sizes: Page Down from the top shows every line, no page is higher than
// the text rectangle, and Page Up returns to line 0.
TEST_F(CtlEditTest, MultiLinePagesCoverEveryLine) {
    std::mt19937 rng(46);
    for (int round = 0; round < 40; ++round) {
        const float width = (float)std::uniform_int_distribution<int>(60, 300)(rng);
        const int lines = std::uniform_int_distribution<int>(2, 9)(rng);
        const float H = (float)(lines * 18 - std::uniform_int_distribution<int>(0, 17)(rng) + 18);
        std::u16string text;
        const int words = std::uniform_int_distribution<int>(5, 80)(rng);
        for (int w = 0; w < words; ++w) {
            text += std::u16string((size_t)std::uniform_int_distribution<int>(1, 9)(rng), u'a' + (char16_t)(w % 26));
            text += std::uniform_int_distribution<int>(0, 4)(rng) ? u' ' : u'\n';
        }
        const FrameId e = Edit(CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_SCROLLBAR, {width + 8, H + 8});
        CtlEditSetText(e, text.c_str());
        Stroke(KEY_HOME, CTRL);
        Pump();
        const CtlEditStateForTest first = State(e);
        // The lines as the edit lays them out.
        TArray<TextLayoutLine> data;
        TextLayoutParams params{TEXT_PARAMS_LINE_DATA, nullptr, nullptr, &data, nullptr};
        const float4 rect{0, -100000, width, 0};
        FrameLayoutText(e, text.c_str(), (u32)text.size(), &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, &params,
                        nullptr);
        std::vector<u32> starts{0};
        for (const TextLayoutLine& l : data)
            starts.push_back(starts.back() + l.consumedChars);
        std::vector<bool> seen(data.Count(), false);
        auto mark = [&](const CtlEditStateForTest& s) {
            u32 top = 0xFFFFFFFF, bottom = 0;
            for (u32 i = 0; i < data.Count(); ++i)
                if (starts[i] >= s.displayedMin && starts[i + 1] <= s.displayedMax && starts[i] < starts[i + 1]) {
                    seen[i] = true;
                    top = std::min(top, i);
                    bottom = std::max(bottom, i);
                }
            if (top <= bottom) {
                EXPECT_LE(data[top].rect.y1 - data[bottom].rect.y0, s.textHeight) << "round " << round;
            }
        };
        mark(first);
        for (int step = 0; step < 200; ++step) {
            const CtlEditStateForTest before = State(e);
            Stroke(CTL_KEY_PAGE_DOWN);
            Pump();
            const CtlEditStateForTest after = State(e);
            mark(after);
            if (after.displayedMin == before.displayedMin && after.displayedMax == before.displayedMax)
                break;
        }
        for (u32 i = 0; i < data.Count(); ++i)
            EXPECT_TRUE(seen[i]) << "round " << round << " line " << i;
        for (int step = 0; step < 200 && State(e).displayedMin; ++step) {
            Stroke(CTL_KEY_PAGE_UP);
            Pump();
        }
        EXPECT_EQ(State(e).displayedMin, 0u) << "round " << round;
        FrameDestroy(e);
        Pump();
    }
}

}  // namespace
