// The auto-complete edit: filtering and completing while typing, deleting without completing,
// stepping through the candidates, candidate updates that keep their items, the popup's place,
// a pick, and compositions that only filter.
#include "Support/CtlTestUtil.h"

#include "Engine/Controls/CtlTest.h"

#include <cmath>

namespace {

using namespace ctltest;

// Every typed character uses the one letter key code; the text itself comes from the character
// event, so the key only has to be one that edits nothing.
constexpr u32 AC_KEY_BACKSPACE = 18, AC_KEY_LETTER = 50;

// Fixture for an edit driven by queued input events. Input takes effect when the queue is pumped,
// so the helpers that type pump before they return. The readers then look at the edit's text, its
// cursor and anchor, and the items in its popup list.
class CtlEditAutoCompleteTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        font = TextLayoutFontForTest{16, TenWide, nullptr};
        // The layout code is given the address of a member, so TearDown resets it to null while
        // the fixture still exists.
        TextLayoutSetFontForTest(&font);
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    void TearDown() override {
        TextLayoutSetFontForTest(nullptr);
        CtlTest::TearDown();
    }
    // The candidates go in before the focus, so a popup that opens on focus already has them.
    // Notes from this setup are taken and dropped.
    FrameId Edit(float2 pos, u32 style, const std::u16string& candidates) {
        const FrameId id = Control(parent, 1, CtlEditAutoCompleteProc, pos, {200, 24}, style);
        SetCandidates(id, candidates);
        Pump();
        FrameSetKeyFocus(id);
        Pump();
        TakeNotes();
        return id;
    }
    // The block is a run of strings, each ended by a zero. It is appended by its size, because
    // reading it as a C string would stop at the first zero.
    static void SetCandidates(FrameId id, const std::u16string& block) {
        TArray<char16_t> strings;
        strings.Append(block.data(), (u32)block.size());
        FrameSendMessage(id, CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES, &strings, nullptr);
    }
    // All the characters are queued before the single pump, each as key down, character and key
    // up. A test therefore sees only the state after the last one.
    void Type(const std::u16string& text) {
        for (char16_t c : text) {
            const u32 down[3] = {AC_KEY_LETTER, 0, 0}, ch[3] = {c, 0, 0};
            Queue(EVENT_KEY_DOWN, down, sizeof(down));
            Queue(EVENT_CHAR, ch, sizeof(ch));
            Queue(EVENT_KEY_UP, down, sizeof(down));
        }
        Pump();
    }
    void Stroke(u32 key) {
        Key(key);
        Pump();
    }
    static std::u16string Text(FrameId id) {
        char16_t buffer[256];
        CtlEditGetText(id, 256, buffer);
        return buffer;
    }
    // The frame has a slot per class, and the edit's state belongs to the slot whose proc is
    // CtlEditProc, not to the auto-complete's own. Without such a slot the result stays zeroed.
    static CtlEditStateForTest State(FrameId id) {
        CtlEditStateForTest out{};
        for (u32 i = 0; i < FrameGet(id)->classCount; ++i)
            if (const FrameClassSlot* slot = &FrameClassAt(FrameGet(id), i); slot->proc == CtlEditProc)
                CtlEditGetStateForTest(slot->param, &out);
        return out;
    }
    // Returns 0 while the popup is closed; otherwise the list, which is the content of the popup's
    // view.
    static FrameId List(FrameId id) {
        const FrameId popup = FrameGetChild(id, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST);
        return popup ? CtlViewGetContent(popup) : 0;
    }
    // The shown items' texts in list order.
    static std::vector<std::u16string> Shown(FrameId id) {
        std::vector<std::u16string> out;
        const FrameId list = List(id);
        if (!list)
            return out;
        for (FrameId item = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); item;
             item = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, item)) {
            // Filtering hides items but leaves them as children of the list, so the walk has to
            // skip them.
            if (!FrameIsShown(item))
                continue;
            TArray<char16_t> text;
            CtlTextSelectableGetText(item, &text);
            out.push_back(text.Ptr());
        }
        return out;
    }

    TextLayoutFontForTest font{};
    FrameId parent = 0;
};

// The length is explicit because of the inner zeros: 5 + 7 + 6 = 18 with each terminator. Alpha
// comes last here, yet the list is expected to show it before alpine.
const std::u16string ABC(u"Beta\0alpine\0Alpha\0", 18);

TEST_F(CtlEditAutoCompleteTest, TypingFiltersAndCompletesWithTheTailSelected) {
    const FrameId e = Edit({100, 300}, 0, ABC);
    Type(u"al");
    EXPECT_EQ(Shown(e), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
    EXPECT_EQ(Text(e), u"Alpha");
    EXPECT_EQ(State(e).cursor, 5u);
    // The anchor stays after the two typed characters and the cursor goes to the end, so "pha" is
    // selected and the next character typed replaces it.
    EXPECT_EQ(State(e).anchor, 2u);
    // Deleting does not complete again and clears the list's selection.
    Stroke(AC_KEY_BACKSPACE);
    // Backspace removes only the selected "pha". The capital stays because completing replaced the
    // typed "al" with the candidate's spelling.
    EXPECT_EQ(Text(e), u"Al");
    u32 selected = 0;
    EXPECT_EQ(CtlFrameListGetSelection(List(e), &selected), 0u);
    // Down walks the shown candidates; past the last the typed text comes back.
    Stroke(CTL_KEY_DOWN);
    EXPECT_EQ(Text(e), u"Alpha");
    Stroke(CTL_KEY_DOWN);
    EXPECT_EQ(Text(e), u"alpine");
    Stroke(CTL_KEY_DOWN);
    EXPECT_EQ(Text(e), u"Al");
    EXPECT_EQ(CtlFrameListGetSelection(List(e), &selected), 0u);
    Stroke(CTL_KEY_UP);
    // With nothing selected, Up starts from the last shown candidate.
    EXPECT_EQ(Text(e), u"alpine");
    // A pick takes the item's text and closes the popup.
    const FrameId list = List(e);
    FrameId item = 0;
    CtlFrameListGetShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, nullptr);
    // The pick is simulated by sending the notification an activated item gives its parent. The
    // first item is used while the text is "alpine", so the change to "Alpha" is visible.
    FrameNotifyParent(item, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, nullptr, nullptr);
    Pump();
    EXPECT_EQ(Text(e), u"Alpha");
    EXPECT_EQ(FrameGetChild(e, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST), 0u);
    EXPECT_EQ(State(e).cursor, 5u);
    // Unlike a completion, a pick selects the whole text.
    EXPECT_EQ(State(e).anchor, 0u);
}

TEST_F(CtlEditAutoCompleteTest, ACandidateTheEditCannotHoldWholeCompletesAndIsPickedAsFarAsItIsKept) {
    // A candidate (a name from elsewhere) longer than the edit's maximum, or with characters its
    // filter refuses: the edit keeps less of it than the candidate's length.
    const struct {
        // The maximum counts the terminator, so 5 leaves room for four characters.
        u32         style, maxChars;
        const char16_t* candidate;
        const char16_t* kept;
    } rows[] = {
        {0, 5, u"abcdefgh", u"abcd"},
        {CTL_EDIT_STYLE_NO_WHITESPACE, 0xFFFF, u"a b c d", u"abcd"},
    };
    for (const auto& row : rows) {
        const std::u16string block = std::u16string(row.candidate) + u'\0';
        const FrameId e = Edit({100, 300}, row.style, block);
        CtlEditSetMaxChars(e, row.maxChars);
        Type(u"a");
        EXPECT_EQ(Text(e), row.kept) << (int)row.maxChars;
        // The cursor must come from the kept text: the candidates are 8 and 7 characters long, but
        // both leave "abcd".
        EXPECT_EQ(State(e).cursor, 4u) << "the completed tail selected as far as it is kept";
        EXPECT_EQ(State(e).anchor, 1u);
        FrameId item = 0;
        CtlFrameListGetShownItem(List(e), CTL_FRAMELIST_REL_FIRST, 0, &item, nullptr);
        ASSERT_NE(item, 0u);
        FrameNotifyParent(item, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, nullptr, nullptr);
        Pump();
        EXPECT_EQ(Text(e), row.kept);
        EXPECT_EQ(State(e).cursor, 4u);
        EXPECT_EQ(State(e).anchor, 0u);
        FrameDestroy(e);
        Pump();
    }
}

TEST_F(CtlEditAutoCompleteTest, TheSameSetKeepsItsItemsAndADroppedOneGoes) {
    const FrameId e = Edit({100, 300}, CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_EMPTY, ABC);
    const FrameId list = List(e);
    ASSERT_NE(list, 0u);  // open on focus
    std::vector<FrameId> before;
    // This walk includes hidden items, unlike Shown.
    for (FrameId item = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); item;
         item = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, item))
        before.push_back(item);
    ASSERT_EQ(before.size(), 3u);
    SetCandidates(e, ABC);
    for (FrameId item : before)
        EXPECT_TRUE(FrameIsValid(item));
    // 6 + 7 = 13 with the terminators. The list still shows "Alpha", not "ALPHA", since the
    // matching item stays with its old text.
    SetCandidates(e, std::u16string(u"ALPHA\0alpine\0", 13));  // the same entries ignoring case, no Beta
    Pump();
    EXPECT_EQ(Shown(e), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
}

TEST_F(CtlEditAutoCompleteTest, ThePopupOpensUnderTheEditOrOverItAtTheBottom) {
    // y grows upwards: at 300 there is room below the edit, at 5 there is almost none.
    for (float y : {300.0f, 5.0f}) {
        const FrameId e = Edit({100, y}, CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_EMPTY, ABC);
        const FrameId popup = FrameGetChild(e, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST);
        ASSERT_NE(popup, 0u);
        float2 pos{0, 0}, size{0, 0};
        // The popup's position is relative to the edit, so a top edge below 0 means it lies wholly
        // underneath.
        FrameGetGeometry(popup, &pos, &size, nullptr, nullptr);
        EXPECT_GT(size.y, 0.0f);
        EXPECT_LE(size.y, 100.0f);
        if (y > 100)
            EXPECT_LT(pos.y + size.y, 0.0f) << "under the edit";
        else
            EXPECT_GT(pos.y, 0.0f) << "over the edit";
        FrameDestroy(e);
        Pump();
    }
}

// While an input method composes, a text change filters the list but does not complete: setting
// the text would end the composition.
TEST_F(CtlEditAutoCompleteTest, ACompositionOnlyFilters) {
    const FrameId e = Edit({100, 300}, CTL_EDIT_STYLE_ENABLE_IME, ABC);
    const u32 state[3] = {0, 1, 0};
    Queue(EVENT_IME_STATE, state, sizeof(state));
    Pump();
    std::vector<u8> block(36);
    const std::u16string text = u"al";
    // Header of the composition block: selection 0 to 2, caret 2, composing 1, no clauses, 4 bytes
    // of text, no clause bytes, 4 bytes in all after the header.
    const u32 words[9] = {0, 2, 2, 1, 0, 0, 4, 0, 4};
    std::memcpy(block.data(), words, 36);
    block.insert(block.end(), (const u8*)text.data(), (const u8*)text.data() + 4);
    Queue(EVENT_IME_COMP_TEXT, block.data(), (u32)block.size());
    Pump();
    // Typing the same letters would have given "Alpha"; here the list is filtered and the text
    // stays as composed.
    EXPECT_EQ(Text(e), u"al");
    EXPECT_EQ(State(e).composing, 1u);
    EXPECT_EQ(Shown(e), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
}

}  // namespace
