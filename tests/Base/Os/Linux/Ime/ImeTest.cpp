// The input-method layer: SDL's editing and text events pushed into SDL's own queue come back
// from the OS input layer as composition blocks over the mirror of the edit control's text while
// the layer is enabled, and as the input method's characters while it is not.
#include "Base/Os/Ime.h"

#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Log.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Block {
    u32            start, end, caret, composing, korean, clauses, textBytes, clauseBytes;
    std::u16string text;  // without the terminator
};

Block ImeParseBlock(const void* data) {
    Block b;
    u32   header[8];
    std::memcpy(header, data, sizeof(header));
    b.start = header[0], b.end = header[1], b.caret = header[2], b.composing = header[3];
    b.korean = header[4], b.clauses = header[5], b.textBytes = header[6], b.clauseBytes = header[7];
    const char16_t* text = (const char16_t*)((const u8*)data + 32);
    EXPECT_GE(b.textBytes, 2u);
    EXPECT_EQ(text[b.textBytes / 2 - 1], 0);
    b.text.assign(text, b.textBytes / 2 - 1);
    return b;
}

class ImeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        m_window = SDL_CreateWindow("ime", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        m_id = SDL_GetWindowID(m_window);
        Restart(true);
    }
    // The layer started afresh on the window, enabled or not, with nothing left to read.
    void Restart(bool enabled) {
        ImeResetForTest();
        ImeInit();
        ImeAttachWindow(m_id);
        if (enabled)
            ImeEnable(m_id);
        Read();
    }
    void TearDown() override {
        ImeShutdown(m_id);
        ImeResetForTest();
        OsInputResetForTest();
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::vector<OsMsg> Read() {
        int quit = 0;
        while (!quit && OsInputPumpMessage(&quit)) {
        }
        std::vector<OsMsg> out;
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            out.push_back(msg);
        return out;
    }
    // The blocks of what was read, the characters of the OS_MSG_CHAR records appended to chars.
    std::vector<Block> Blocks(std::u16string* chars = nullptr) {
        std::vector<Block> blocks;
        for (const OsMsg& msg : Read()) {
            if (msg.type == OS_MSG_IME_COMPOSITION) {
                blocks.push_back(ImeParseBlock(msg.data));
            } else if (msg.type == OS_MSG_CHAR) {
                if (chars)
                    chars->push_back((char16_t)msg.code);
            } else {
                ADD_FAILURE() << "record " << msg.type;
            }
            MemFree(msg.data);
        }
        return blocks;
    }

    void Editing(const char* text, i32 cursor) {
        SDL_Event e = {};
        if (std::strlen(text) < sizeof(e.edit.text)) {
            e.edit.type     = SDL_TEXTEDITING;
            e.edit.windowID = m_id;
            std::strcpy(e.edit.text, text);
            e.edit.start  = cursor;
            e.edit.length = 0;
        } else {
            e.editExt.type     = SDL_TEXTEDITING_EXT;
            e.editExt.windowID = m_id;
            e.editExt.text     = SDL_strdup(text);  // the layer frees it
            e.editExt.start    = cursor;
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Text(const char* text) {
        SDL_Event e     = {};
        e.text.type     = SDL_TEXTINPUT;
        e.text.windowID = m_id;
        std::strcpy(e.text.text, text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Mirror(const char16_t* text, u32 caret) {
        ImeSetText(text, (u32)std::char_traits<char16_t>::length(text));
        ImeSetSelection(caret, caret, caret);
    }

    SDL_Window* m_window = nullptr;
    u32         m_id     = 0;
};

TEST_F(ImeTest, CompositionThenResultReplaceTheTextAtTheCaret) {
    Mirror(u"ab", 1);
    Editing("\u306b\u307b\u3093\u3054", 2);  // four kana, the cursor after the second
    std::vector<Block> got = Blocks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, 1u);
    EXPECT_EQ(got[0].end, 5u);
    EXPECT_EQ(got[0].caret, 3u);
    EXPECT_EQ(got[0].composing, 1u);
    EXPECT_EQ(got[0].korean, 0u);
    EXPECT_EQ(got[0].clauses, 0u);
    EXPECT_EQ(got[0].textBytes, 14u);
    EXPECT_EQ(got[0].clauseBytes, 0u);
    EXPECT_EQ(got[0].text, u"a\u306b\u307b\u3093\u3054b");

    // The result: no characters, the result block then the end.
    Text("\u65e5\u672c\u8a9e");
    std::u16string chars;
    got = Blocks(&chars);
    EXPECT_TRUE(chars.empty());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].composing, 0u);
    EXPECT_EQ(got[0].start, 4u);
    EXPECT_EQ(got[0].end, 4u);
    EXPECT_EQ(got[0].text, u"a\u65e5\u672c\u8a9eb");
    EXPECT_EQ(got[1].start, 4u);
    EXPECT_EQ(got[1].end, 4u);
    EXPECT_EQ(got[1].composing, 0u);
    EXPECT_EQ(got[1].text, u"a\u65e5\u672c\u8a9eb");

    // Without a composition, text is characters; an empty editing event is nothing.
    Editing("", 0);
    Text("x");
    got = Blocks(&chars);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(chars, u"x");
}

// The input method may end its composition with an empty editing event before the result
// arrives, or after it: the edit control ends with the same text either way.
TEST_F(ImeTest, BothOrdersOfResultAndEmptyEditingGiveTheSameText) {
    Mirror(u"ab", 1);
    Editing("\u306b\u307b", 2);
    Text("\u65e5\u672c");
    Editing("", 0);
    std::u16string chars;
    std::vector<Block> first = Blocks(&chars);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(chars.empty());
    const std::u16string want = u"a\u65e5\u672cb";
    EXPECT_EQ(first.back().text, want);

    Restart(true);
    Mirror(u"ab", 1);
    Editing("\u306b\u307b", 2);
    Editing("", 0);
    Text("\u65e5\u672c");
    std::vector<Block> second = Blocks(&chars);
    ASSERT_EQ(second.size(), 2u);
    // The end removed the composition; the result comes as characters at the end's position.
    const Block& end = second.back();
    EXPECT_EQ(end.composing, 0u);
    EXPECT_EQ(end.text, u"ab");
    EXPECT_EQ(end.start, 1u);
    EXPECT_EQ(end.end, 1u);
    std::u16string typed = end.text;
    typed.insert(end.start, chars);
    EXPECT_EQ(typed, want);
}

TEST_F(ImeTest, LongCompositionsArriveWholeAndTheCursorCountsCharacters) {
    Mirror(u"", 0);
    // 40 characters of 3 bytes and one of 4 (two UTF-16 units): beyond SDL's 32-byte event.
    std::string utf8;
    std::u16string want;
    for (int i = 0; i < 40; ++i) {
        utf8 += "\u3042";
        want += u'\u3042';
    }
    utf8 += "\U0001F600";
    want += u"\U0001F600";
    utf8 += "z";
    want += u"z";
    struct Row {
        i32 cursor;
        u32 caret;
    } rows[] = {{0, 0}, {40, 40}, {41, 42}, {42, 43}, {99, 43}, {-5, 0}};
    for (const Row& r : rows) {
        Restart(true);
        Editing(utf8.c_str(), r.cursor);
        std::vector<Block> got = Blocks();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, want);
        EXPECT_EQ(got[0].end, 43u);
        EXPECT_EQ(got[0].caret, r.caret) << r.cursor;
    }
}

// Off (no edit asked for the input method), as on the game window of the OpenGL ES 3 back end:
// the input method's own compositions change nothing, and the text it commits, which no key-down
// came with, reaches the focus as the input method's characters; text typed by a key, and text
// for another window, stays ordinary characters.
TEST_F(ImeTest, WhileOffTheCommittedTextComesAsInputMethodCharacters) {
    Restart(false);
    Mirror(u"ab", 1);
    auto key = [this](SDL_Scancode scancode) {
        SDL_Event e            = {};
        e.key.type             = SDL_KEYDOWN;
        e.key.windowID         = m_id;
        e.key.keysym.scancode  = scancode;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    Editing("\u306b", 1);
    Editing(std::string(20, 'k').append("\u306b\u307b\u3093\u3054").c_str(), 3);  // an extended event
    Text("\u65e5\U0001F600");
    key(SDL_SCANCODE_A);
    Text("a");
    key(SDL_SCANCODE_LSHIFT);  // held for the input method's key, which gives no key-down
    Text("\u3143");
    Editing("", 0);
    Text("\u00e9");
    SDL_Event other     = {};
    other.text.type     = SDL_TEXTINPUT;
    other.text.windowID = m_id + 1;
    std::strcpy(other.text.text, "z");
    ASSERT_EQ(SDL_PushEvent(&other), 1);
    std::vector<std::pair<u32, u32>> got;
    for (const OsMsg& msg : Read()) {
        got.push_back({msg.type, msg.code});
        EXPECT_EQ(msg.flags, 0u);
        MemFree(msg.data);
    }
    const std::vector<std::pair<u32, u32>> want = {
        {OS_MSG_IME_CHAR, 0x65E5},  {OS_MSG_IME_CHAR, 0xD83D}, {OS_MSG_IME_CHAR, 0xDE00},
        {OS_MSG_KEY_DOWN, 65},      {OS_MSG_CHAR, 'a'},        {OS_MSG_KEY_DOWN, OS_KEY_SHIFT},
        {OS_MSG_IME_CHAR, 0x3143},  {OS_MSG_IME_CHAR, 0xE9},   {OS_MSG_CHAR, 'z'}};
    EXPECT_EQ(got, want);

    // The mirror is as the edit control left it: enabled, a composition goes in at its caret.
    ImeEnable(m_id);
    Read();
    Editing("x", 1);
    std::vector<Block> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, u"axb");
}

std::mutex               s_imeLogLock;
std::vector<std::string> s_imeErrors;
void Sink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::lock_guard<std::mutex> lock(s_imeLogLock);
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back((char)*p);
    s_imeErrors.push_back(narrow);
}

TEST_F(ImeTest, TheMirrorIsCappedAndABlockThatWouldNotFitIsDropped) {
    std::u16string huge(40000, u'q');
    ImeSetText(huge.c_str(), (u32)huge.size());
    ImeSetSelection(16000, 16000, 16000);
    Editing("k", 1);
    std::vector<Block> got = Blocks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text.size(), 16001u);

    // A composition of 17,000 characters on top cannot travel in an event record.
    std::string utf8(17000, 'w');
    s_imeErrors.clear();
    ASSERT_TRUE(LogSinkRegister(Sink));
    Editing(utf8.c_str(), 0);
    EXPECT_TRUE(Blocks().empty());
    LogSinkUnregister(Sink);
    std::lock_guard<std::mutex> lock(s_imeLogLock);
    ASSERT_EQ(s_imeErrors.size(), 1u);
    EXPECT_NE(s_imeErrors[0].find("does not fit"), std::string::npos) << s_imeErrors[0];
}

TEST_F(ImeTest, StateRecordsAtEnableDisableAndFocusWithTheLocalesLanguage) {
    struct Row {
        const char* locale;
        u32         language;
    } rows[] = {{"ko_KR.UTF-8", 1}, {"zh_TW.UTF-8", 2}, {"zh_HK", 2}, {"zh_CN.UTF-8", 3}, {"zh_SG", 3},
                {"ja_JP.UTF-8", 4}, {"zh", 0},          {"en_US.UTF-8", 0}, {"C", 0}, {"", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(ImeLanguageFromLocale(r.locale), r.language) << r.locale;
    EXPECT_EQ(ImeLanguageFromLocale(nullptr), 0u);

    const std::string saved = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    ImeResetForTest();
    ImeEnable(m_id);
    EXPECT_EQ(ImeIsEnabled(), 1);
    EXPECT_TRUE(SDL_IsTextInputActive());
    ImeOnSetFocus(m_id);
    ImeDisable(m_id);
    EXPECT_FALSE(SDL_IsTextInputActive());
    std::vector<OsMsg> got = Read();
    ASSERT_EQ(got.size(), 3u);
    const u32 codes[] = {1, 1, 0};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].type, OS_MSG_IME_STATE);
        EXPECT_EQ(got[i].code, codes[i]) << i;
        EXPECT_EQ(got[i].flags, IME_LANG_KOR);
    }
    // A Korean composition marks the whole character.
    ImeEnable(m_id);
    Read();
    Mirror(u"", 0);
    Editing("\ud55c", 1);
    std::vector<Block> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].korean, 1u);
    EXPECT_EQ(blocks[0].caret, 1u);
    if (saved.empty())
        unsetenv("LC_ALL");
    else
        setenv("LC_ALL", saved.c_str(), 1);
    ImeResetForTest();
}

// The steps alone, with a selection the edit control left out of range.
TEST(ImeSteps, StaleSelectionsAreKeptInsideTheText) {
    ImeComposition comp{};
    comp.text  = u"abc";
    comp.start = 7;
    comp.end   = 2;
    ImeCompose(&comp, "xy", 2, 1, IME_LANG_NONE);
    EXPECT_EQ(comp.text, u"abcxy");
    EXPECT_EQ(comp.start, 3u);
    EXPECT_EQ(comp.end, 5u);
    EXPECT_EQ(comp.caret, 4u);
    ImeResult(&comp, "\xff" "q", 2);  // a stray byte becomes U+FFFD
    EXPECT_EQ(comp.text, u"abc\ufffdq");
    EXPECT_EQ(comp.start, 5u);
    ImeEndComposition(&comp);
    EXPECT_EQ(comp.composing, 0u);
    EXPECT_EQ(comp.start, comp.end);
}

}  // namespace
