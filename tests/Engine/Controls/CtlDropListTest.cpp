// The drop list: items and the selection, sorting as texts arrive with the selection following its
// item, an open popup refilled after a resort, type-ahead on the frame clock, the popup above the
// face near the bottom of the screen, disabled rows, mouse, touch and keys, the face's colours,
// parents that destroy it from its notifications; and the quicksort against std::sort.
#include "Support/CtlTestUtil.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPrivate.h"

#include <algorithm>
#include <random>

namespace {

using namespace ctltest;

int ByTextIgnoringCase(const char16_t* a, u32, const char16_t* b, u32) {
    return StrCmpI(a, b) > 0;
}

class CtlDropListTest : public CtlTest {
public:
    using CtlTest::Key;
    using CtlTest::Mouse;
    using CtlTest::Pump;

    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {1920, 1080});
    }
    // Language 0: 1 cherry, 2 Banana, 3 apple, 4 bat, 5 date; language 1 orders them otherwise.
    void Strings() {
        UseStrings({{u"zero", u"cherry", u"Banana", u"apple", u"bat", u"date"},
                    {u"nul", u"a-cherry", u"z-banana", u"m-apple", u"b-bat", u"c-date"}});
    }
    NoteList TakeNotes() {
        NoteList out;
        out.swap(Notes());
        return out;
    }
    // A drop list made with the coded texts of ids (their values are 0); codes kept alive.
    FrameId Make(const std::vector<u32>& ids, u32 style = 0, float2 pos = {100, 500}, float2 size = {200, 20}) {
        std::u16string all;
        for (u32 id : ids) {
            all += TextEncodeId(id);
            all += u'\0';
        }
        all += u'\0';
        createTexts = all;
        return Control(parent, 1, CtlDropListProc, pos, size, style, ids.empty() ? nullptr : (void*)createTexts.c_str());
    }
    // A drop list of the five texts (values 10 to 50) sorted by text ignoring case, texts served.
    FrameId MakeSortedFive() {
        Strings();
        const FrameId d = Make({});
        for (u32 id = 1; id <= 5; ++id)
            Add(d, id, id * 10);
        FrameSendMessage(d, CTL_DROPLIST_MSG_SET_SORT, (void*)&ByTextIgnoringCase, nullptr);
        ServeText();
        return d;
    }
    static void Add(FrameId d, u32 id, u32 value, bool enabled = true) {
        const std::u16string coded = TextEncodeId(id);
        if (enabled)
            CtlDropListAddItem(d, coded.c_str(), value);
        else
            CtlDropListAddDisabledItem(d, coded.c_str(), value);
    }
    static std::u16string ItemText(FrameId d, u32 index) {
        char16_t buffer[64] = u"x";
        CtlDropListTextRecord record{index, 64, buffer};
        FrameSendMessage(d, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &record, nullptr);
        return buffer;
    }
    static std::vector<std::u16string> Texts(FrameId d) {
        std::vector<std::u16string> out;
        for (u32 i = 0; i < CtlDropListGetCount(d); ++i)
            out.push_back(ItemText(d, i));
        return out;
    }
    static std::u16string RowText(FrameId popup, u32 row) {
        char16_t buffer[64] = u"x";
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row, item.textChars = 64, item.text = buffer;
        FrameSendMessage(popup, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        return buffer;
    }
    static FrameId Popup(FrameId d) { return FrameGetChild(d, CTL_LIST); }
    // The screen point of a popup row.
    float2 RowPoint(FrameId popup, u32 row) {
        const float4 r = RectOf(popup);
        for (float y = 0; y < r.y1 - r.y0; y += 0.5f) {
            CtlListHitTest hit{5, y, 0, 0};
            FrameSendMessage(popup, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (hit.row == row)
                return {r.x0 + 5, r.y0 + y + 0.25f};
        }
        ADD_FAILURE() << "row " << row << " not shown";
        return {0, 0};
    }
    void Click(float2 p) {
        Mouse(EVENT_MOUSE_MOVE, 0, p.x, p.y, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, p.x, p.y, 1);
        Pump();
        Mouse(EVENT_MOUSE_UP, 0, p.x, p.y, 0);
        Pump();
    }
    FrameId parent = 0;
    std::u16string createTexts;
};

TEST_F(CtlDropListTest, CreationAndTheSelectionRules) {
    Strings();
    const FrameId empty = Make({});
    EXPECT_EQ(CtlDropListGetSelection(empty), CTL_DROPLIST_INDEX_NULL) << "made without texts: no selection";
    CtlDropListSetSelection(empty, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetSelection(empty), CTL_DROPLIST_INDEX_NULL);
    const FrameId d = Make({1, 2, 3});
    EXPECT_EQ(CtlDropListGetCount(d), 3u);
    EXPECT_EQ(CtlDropListGetSelection(d), 0u) << "made with texts: the first";
    EXPECT_EQ(ItemText(d, 0), u"") << "undecoded";
    ServeText();
    EXPECT_EQ(Texts(d), (std::vector<std::u16string>{u"cherry", u"Banana", u"apple"}));
    CtlDropListSetSelection(d, CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(CtlDropListGetSelection(d), 2u) << "0xFFFFFFFF selects the last item, not none";
    CtlDropListSetItemValue(d, CTL_DROPLIST_INDEX_NULL, 33);
    CtlDropListSetItemValue(d, 0, 11);
    EXPECT_EQ(CtlDropListGetItemValue(d, 2), 33u);
    EXPECT_EQ(CtlDropListGetItemValue(d, 0), 11u);
    EXPECT_TRUE(TakeNotes().empty()) << "setters notify nothing";
    EXPECT_DEATH(CtlDropListGetItemValue(d, 3), Asserts("msg->index < prop->items.Count()"));
    EXPECT_DEATH(CtlDropListSetItemValue(d, 3, 0), Asserts("msg.index == (unsigned)-1 || msg.index < prop->items.Count()"));
    EXPECT_DEATH(CtlDropListSetSelection(d, 3), Asserts("selection == (unsigned)-1 || selection < prop->items.Count()"));
    EXPECT_DEATH(CtlDropListAddItem(d, nullptr, 0), Asserts("text"));
    FrameSendMessage(d, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(CtlDropListGetCount(d), 0u);
    EXPECT_EQ(CtlDropListGetSelection(d), CTL_DROPLIST_INDEX_NULL);
    TextRecycleBuffers();
}

// The items are sorted again as each text arrives and after a language change; the selection
// names the same item (its value) through every sort.
TEST_F(CtlDropListTest, TheSelectionFollowsItsItemThroughEverySort) {
    const FrameId d = MakeSortedFive();
    EXPECT_EQ(Texts(d), (std::vector<std::u16string>{u"apple", u"Banana", u"bat", u"cherry", u"date"}));
    CtlDropListSetSelection(d, 2);
    EXPECT_EQ(CtlDropListGetItemValue(d, CtlDropListGetSelection(d)), 40u);
    TextSetLanguage(1);
    FrameSetLanguage(1, 1 | 2);
    ServeText();
    EXPECT_EQ(Texts(d), (std::vector<std::u16string>{u"a-cherry", u"b-bat", u"c-date", u"m-apple", u"z-banana"}));
    EXPECT_EQ(CtlDropListGetSelection(d), 1u);
    EXPECT_EQ(CtlDropListGetItemValue(d, CtlDropListGetSelection(d)), 40u) << "still the same item";
    EXPECT_TRUE(TakeNotes().empty());
    TextRecycleBuffers();
}

// An open popup whose order changed gets its rows again: a pick names the item its row shows.
TEST_F(CtlDropListTest, APickInAnOpenPopupAfterAResortNamesTheItemShown) {
    const FrameId d = MakeSortedFive();
    CtlDropListOpen(d);
    ServeText();
    Pump();
    const FrameId popup = Popup(d);
    ASSERT_TRUE(popup);
    EXPECT_EQ(RowText(popup, 0), u"apple");
    TextSetLanguage(1);
    FrameSetLanguage(1, 1 | 2);
    ServeText();
    Pump();
    ASSERT_EQ(Popup(d), popup) << "still open";
    u32 rows = 0;
    FrameSendMessage(popup, CTL_LIST_MSG_GET_ROW_COUNT, &rows, nullptr);
    ASSERT_EQ(rows, 5u);
    for (u32 r = 0; r < 5; ++r)
        EXPECT_EQ(RowText(popup, r), ItemText(d, r)) << r;
    TakeNotes();
    Click(RowPoint(popup, 3));  // m-apple
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(ItemText(d, CtlDropListGetSelection(d)), u"m-apple");
    EXPECT_EQ(CtlDropListGetItemValue(d, CtlDropListGetSelection(d)), 30u);
    EXPECT_EQ(TakeNotes(), (NoteList{"1:7", "1:8"}));
    TextRecycleBuffers();
}

// "B", "A" within a second select the first item beginning with "ba" (ASCII case ignored); after
// a second without keys the search starts afresh.
TEST_F(CtlDropListTest, TypeAheadWithinOneSecondOnTheFrameClock) {
    Strings();
    const FrameId d = Make({1, 2, 3, 4, 5}, CTL_STYLE_TAB_STOP);
    ServeText();
    Pump();
    CtlDropListOpen(d);
    Pump();
    ASSERT_TRUE(FrameHasKeyFocus(d));
    TakeNotes();
    Key('B');
    Pump(100);
    EXPECT_EQ(CtlDropListGetSelection(d), 1u) << "b: Banana";
    Key('A');
    Pump(100);
    EXPECT_EQ(CtlDropListGetSelection(d), 1u) << "ba: Banana";
    Key('T');
    Pump(100);
    EXPECT_EQ(CtlDropListGetSelection(d), 3u) << "bat";
    EXPECT_EQ(TakeNotes(), (NoteList{"1:7", "1:7"}));
    Pump(600);
    Pump(600);  // more than a second without keys
    Key('D');
    Pump(100);
    EXPECT_EQ(CtlDropListGetSelection(d), 4u) << "d: date, afresh";
    Key('A');
    Pump(100);
    EXPECT_EQ(CtlDropListGetSelection(d), 4u) << "da";
    EXPECT_TRUE(CtlDropListIsOpen(d));
    Key(CTL_KEY_ENTER);
    Pump();
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(TakeNotes(), (NoteList{"1:7", "1:8"}));
    TextRecycleBuffers();
}

TEST_F(CtlDropListTest, KeysOpenMoveAndClose) {
    Strings();
    const FrameId d = Make({1, 2, 3}, CTL_STYLE_TAB_STOP);
    ServeText();
    FrameSetKeyFocus(d);
    Pump();
    TakeNotes();
    struct Row {
        u32 key;
        bool open;
        u32 sel;
        NoteList notes;
    } rows[] = {
        {CTL_KEY_UP, false, 0, {}},              // closed: not consumed
        {CTL_KEY_DOWN, true, 0, {"1:9"}},        // opens
        {CTL_KEY_DOWN, true, 1, {"1:7"}},
        {CTL_KEY_RIGHT, true, 2, {"1:7"}},
        {CTL_KEY_DOWN, true, 2, {}},             // stays at the last
        {CTL_KEY_LEFT, true, 1, {"1:7"}},
        {CTL_KEY_UP, true, 0, {"1:7"}},
        {CTL_KEY_UP, true, 0, {}},               // stays at the first
        {CTL_KEY_ESCAPE, false, 0, {"1:8"}},
    };
    for (const Row& row : rows) {
        Key(row.key);
        Pump();
        EXPECT_EQ(CtlDropListIsOpen(d) != 0, row.open) << row.key;
        EXPECT_EQ(CtlDropListGetSelection(d), row.sel) << row.key;
        EXPECT_EQ(TakeNotes(), row.notes) << row.key;
    }
    TextRecycleBuffers();
}

// An item added while the popup is open has no row in it: moving to that item by key or selecting
// it leaves no row highlighted, and moving back highlights the row again.
TEST_F(CtlDropListTest, AnItemAddedWhileOpenIsSelectedWithoutARow) {
    Strings();
    const FrameId d = Make({1, 2, 3}, CTL_STYLE_TAB_STOP);
    ServeText();
    FrameSetKeyFocus(d);
    Key(CTL_KEY_DOWN);
    Pump();
    ASSERT_TRUE(CtlDropListIsOpen(d));
    Add(d, 4, 40);
    ServeText();
    const auto highlighted = [&] {
        u32 row = 0;
        FrameSendMessage(Popup(d), CTL_LIST_MSG_GET_SELECTION, &row, nullptr);
        return row;
    };
    struct Step {
        u32 key;  // 0: the parent selects the last item
        u32 sel, row;
    } steps[] = {
        {CTL_KEY_DOWN, 1, 1}, {CTL_KEY_DOWN, 2, 2}, {CTL_KEY_DOWN, 3, CTL_LIST_INDEX_NULL},
        {CTL_KEY_UP, 2, 2},   {0, 3, CTL_LIST_INDEX_NULL},
    };
    for (const Step& step : steps) {
        if (step.key) {
            Key(step.key);
        } else {
            CtlDropListSetSelection(d, CTL_DROPLIST_INDEX_NULL);
        }
        Pump();
        ASSERT_TRUE(CtlDropListIsOpen(d));
        EXPECT_EQ(CtlDropListGetSelection(d), step.sel) << step.key;
        EXPECT_EQ(highlighted(), step.row) << step.key;
    }
    EXPECT_EQ(CtlDropListGetItemValue(d, 3), 40u);
    TextRecycleBuffers();
}

// The popup opens below the face, or above it where below would leave the screen; the face's
// button square shows whether it is open.
TEST_F(CtlDropListTest, ThePopupOpensAboveTheFaceNearTheBottomOfTheScreen) {
    Strings();
    struct Row {
        float y;
        bool above;
    } rows[] = {{500, false}, {5, true}};
    for (const Row& row : rows) {
        const FrameId d = Make({1, 2, 3, 4, 5}, 0, {100, row.y});
        ServeText();
        Pump();
        EXPECT_TRUE(NearColour(0xFF404040, ColourOfLayer(d, 0, 0)));
        EXPECT_TRUE(NearColour(0xFF202020, ColourOfLayer(d, 0, 1)));
        CtlDropListOpen(d);
        ServeText();
        Pump();
        Pump();
        const FrameId popup = Popup(d);
        ASSERT_TRUE(popup);
        const float4 face = RectOf(d), list = RectOf(popup);
        if (row.above) {
            EXPECT_GE(list.y0, face.y1 - 0.01f);
        } else {
            EXPECT_LE(list.y1, face.y0 + 0.01f);
        }
        EXPECT_GT(list.y1 - list.y0, 0);
        EXPECT_GE(list.y0, 0) << "on the screen";
        EXPECT_NEAR(list.x1 - list.x0, face.x1 - face.x0, 0.01f);
        EXPECT_TRUE(NearColour(0xFF8080FF, ColourOfLayer(d, 0, 0))) << "open";
        EXPECT_TRUE(NearColour(0xFF000000, ColourOfLayer(popup, 0, 0))) << "the popup's black background";
        FrameDestroy(d);
        Pump();
    }
    TextRecycleBuffers();
}

// A disabled item's row neither lights nor is picked in the popup; keys still select it.
TEST_F(CtlDropListTest, DisabledItemsShowButTheirRowsCannotBePicked) {
    Strings();
    const FrameId d = Make({}, CTL_STYLE_TAB_STOP);
    Add(d, 1, 10);
    Add(d, 2, 20, false);
    Add(d, 3, 30);
    ServeText();
    Pump();
    TakeNotes();
    Click({150, 510});  // press and release on the face: open
    ASSERT_TRUE(CtlDropListIsOpen(d));
    EXPECT_EQ(TakeNotes(), NoteList{"1:9"});
    ServeText();
    Pump();
    Pump();
    const FrameId popup = Popup(d);
    const float2 row1 = RowPoint(popup, 1);
    Mouse(EVENT_MOUSE_MOVE, 0, row1.x, row1.y, 0);
    Pump();
    u32 lit = 7;
    FrameSendMessage(popup, CTL_LIST_MSG_GET_SELECTION, &lit, nullptr);
    EXPECT_EQ(lit, CTL_LIST_INDEX_NULL) << "hovering a disabled row lights nothing";
    const float2 row2 = RowPoint(popup, 2);
    Mouse(EVENT_MOUSE_MOVE, 0, row2.x, row2.y, 0);
    Pump();
    FrameSendMessage(popup, CTL_LIST_MSG_GET_SELECTION, &lit, nullptr);
    EXPECT_EQ(lit, 2u);
    Click(row1);
    EXPECT_TRUE(CtlDropListIsOpen(d)) << "a click on a disabled row picks nothing";
    EXPECT_EQ(CtlDropListGetSelection(d), CTL_DROPLIST_INDEX_NULL);
    Key(CTL_KEY_DOWN);
    Key(CTL_KEY_DOWN);
    Pump();
    EXPECT_EQ(CtlDropListGetSelection(d), 1u) << "keys select the disabled item";
    // A press on the face dragged onto the disabled row and released there picks it too.
    CtlDropListSetSelection(d, 0);
    Key(CTL_KEY_ESCAPE);
    Pump();
    ASSERT_FALSE(CtlDropListIsOpen(d));
    TakeNotes();
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 510, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 150, 510, 1);
    Pump();
    ASSERT_TRUE(CtlDropListIsOpen(d));
    Pump();
    Pump();
    const float2 dragTo = RowPoint(Popup(d), 1);
    Mouse(EVENT_MOUSE_MOVE, 0, dragTo.x, dragTo.y, 1);
    Pump();
    Mouse(EVENT_MOUSE_UP, 0, dragTo.x, dragTo.y, 0);
    Pump();
    EXPECT_EQ(CtlDropListGetSelection(d), 1u);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(TakeNotes(), (NoteList{"1:9", "1:7", "1:8"}));
    TextRecycleBuffers();
}

// A popup that goes without the drop list closing it (Escape and a press elsewhere destroy the
// ephemeral popup themselves) takes the drop list's hold on typed characters with it: an edit
// focused afterwards gets what is typed.
TEST_F(CtlDropListTest, ThePopupsHoldOnTypedCharactersGoesWithThePopup) {
    Strings();
    for (const bool byEscape : {true, false}) {
        const FrameId d = Make({1, 2, 3}, CTL_STYLE_TAB_STOP);
        const FrameId e = Control(parent, 2, CtlEditProc, {100, 100}, {200, 24});
        ServeText();
        Pump();
        CtlDropListOpen(d);
        Pump();
        ASSERT_TRUE(CtlDropListIsOpen(d));
        if (byEscape) {
            Key(CTL_KEY_ESCAPE);
            Pump();
            FrameSetKeyFocus(e);
        } else {
            Click({150, 112});  // on the edit, outside the popup
        }
        Pump();
        ASSERT_FALSE(CtlDropListIsOpen(d)) << byEscape;
        ASSERT_TRUE(FrameHasKeyFocus(e)) << byEscape;
        const u32 down[3] = {'X', 0, 0}, ch[3] = {'x', 0, 0};
        Queue(EVENT_KEY_DOWN, down, sizeof(down));
        Queue(EVENT_CHAR, ch, sizeof(ch));
        Queue(EVENT_KEY_UP, down, sizeof(down));
        Pump();
        char16_t text[8] = u"?";
        CtlEditGetText(e, 8, text);
        EXPECT_EQ(std::u16string(text), u"x") << byEscape;
        FrameDestroy(d);
        FrameDestroy(e);
        Pump();
        TakeNotes();
    }
    TextRecycleBuffers();
}

// A touch press opens the popup only on its release over the face.
TEST_F(CtlDropListTest, ATouchPressOpensOnReleaseOverTheFace) {
    Strings();
    const FrameId d = Make({1, 2});
    Pump();
    struct Row {
        u32 over;
        bool opens;
    } rows[] = {{0, false}, {1, true}};
    for (const Row& row : rows) {
        FrameMsgMouse down{0, FRAME_MOUSE_FLAG_TOUCH, 10, 10, 1, 1, 0};
        FrameDispatch(FrameGet(d), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        EXPECT_FALSE(CtlDropListIsOpen(d));
        FrameMsgMouse up{0, FRAME_MOUSE_FLAG_TOUCH, 10, 10, row.over, 0, 0};
        FrameDispatch(FrameGet(d), FRAME_MSG_MOUSE_UP, &up, nullptr);
        EXPECT_EQ(CtlDropListIsOpen(d) != 0, row.opens);
    }
    TextRecycleBuffers();
}

TEST_F(CtlDropListTest, AParentMayDestroyTheDropListInEachNotification) {
    Strings();
    struct Row {
        u32 notifyId;
        std::function<void(CtlDropListTest*, FrameId)> act;
    };
    const Row rows[] = {
        {CTL_DROPLIST_NOTIFY_OPENED, [](CtlDropListTest* t, FrameId) { t->Key(CTL_KEY_DOWN); t->Pump(); }},
        {CTL_DROPLIST_NOTIFY_OPENED, [](CtlDropListTest* t, FrameId) { t->Click({150, 510}); }},
        {CTL_DROPLIST_NOTIFY_SELECT, [](CtlDropListTest* t, FrameId d) {
             CtlDropListOpen(d);
             t->Key(CTL_KEY_DOWN);
             t->Pump();
         }},
        {CTL_DROPLIST_NOTIFY_SELECT, [](CtlDropListTest* t, FrameId d) {
             CtlDropListOpen(d);
             t->Key('B');
             t->Pump();
         }},
        {CTL_DROPLIST_NOTIFY_SELECT, [](CtlDropListTest* t, FrameId d) {
             CtlDropListOpen(d);
             t->Pump();
             t->Pump();
             t->Click(t->RowPoint(Popup(d), 1));
         }},
        {CTL_DROPLIST_NOTIFY_CLOSED, [](CtlDropListTest* t, FrameId d) {
             CtlDropListOpen(d);
             t->Key(CTL_KEY_ESCAPE);
             t->Pump();
         }},
        {CTL_DROPLIST_NOTIFY_CLOSED, [](CtlDropListTest*, FrameId d) {
             CtlDropListOpen(d);
             FrameSendMessage(d, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
         }},
    };
    for (const Row& row : rows) {
        const FrameId d = Make({1, 2, 3}, CTL_STYLE_TAB_STOP);
        ServeText();
        FrameSetKeyFocus(d);
        Pump();
        const u32 wanted = row.notifyId;
        int heard = 0;
        Scripts()[parent] = [&heard, wanted](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == wanted &&
                ((const FrameMsgNotify*)p1)->childCode == 1 && !heard++)
                FrameDestroy(((const FrameMsgNotify*)p1)->frameId);
            return 0;
        };
        row.act(this, d);
        Pump();
        EXPECT_FALSE(FrameIsValid(d)) << wanted;
        EXPECT_GE(heard, 1) << wanted;
        Scripts().erase(parent);
        TakeNotes();
    }
    TextRecycleBuffers();
}

// The quicksort against std::sort over random arrays of distinct keys; predicates that are no
// strict order (always, never, at random) end in a permutation without leaving the array.
TEST(CtlQuickSort, SortsLikeStdSortAndEndsWithAnyPredicate) {
    std::mt19937 rng(45);
    auto byKey = [](const void* a, const void* b, void*) { return *(const int*)a > *(const int*)b ? 1 : 0; };
    auto always = [](const void*, const void*, void*) { return 1; };
    auto never = [](const void*, const void*, void*) { return 0; };
    auto coin = [](const void*, const void*, void* p) { return (int)((*(std::mt19937*)p)() & 1); };
    for (int round = 0; round < 1000; ++round) {
        const u32 count = std::uniform_int_distribution<u32>(0, 300)(rng);
        std::vector<int> keys(count);
        for (u32 i = 0; i < count; ++i)
            keys[i] = (int)i;
        std::shuffle(keys.begin(), keys.end(), rng);
        for (CtlFollowsProc follows : {(CtlFollowsProc)byKey, (CtlFollowsProc)always, (CtlFollowsProc)never,
                                       (CtlFollowsProc)coin}) {
            std::vector<void*> items(count);
            for (u32 i = 0; i < count; ++i)
                items[i] = &keys[i];
            CtlQuickSort(items.data(), count, follows, &rng);
            std::vector<int> got;
            for (void* p : items)
                got.push_back(*(int*)p);
            std::vector<int> want = keys;
            std::sort(want.begin(), want.end());
            if (follows == (CtlFollowsProc)byKey) {
                ASSERT_EQ(got, want) << count;
            } else {
                std::sort(got.begin(), got.end());
                ASSERT_EQ(got, want) << "a permutation";
            }
        }
    }
    // Equal keys: a sorted result all the same.
    std::vector<int> keys(500);
    for (int& k : keys)
        k = (int)(rng() % 4);
    std::vector<void*> items;
    for (int& k : keys)
        items.push_back(&k);
    CtlQuickSort(items.data(), (u32)items.size(), byKey, nullptr);
    for (size_t i = 1; i < items.size(); ++i)
        ASSERT_LE(*(int*)items[i - 1], *(int*)items[i]);
}

}  // namespace
