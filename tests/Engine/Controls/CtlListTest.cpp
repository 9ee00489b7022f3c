// The list control: row operations and the selection they move, find, decoding and language
// changes, layout and the scroll bar, paging in both directions, the bottom origin, images, keys,
// mouse and hover, owner drawing, and parents that destroy the list from its notifications.
#include "Support/CtlTestUtil.h"

#include "Engine/Frame/FrameFont.h"

#include <algorithm>
#include <set>

namespace {

using namespace ctltest;

constexpr u32 DISABLED = CtlListItem::FLAG_DISABLED;

class CtlListTest : public CtlTest {
public:
    using CtlTest::Key;
    using CtlTest::Mouse;
    using CtlTest::Pump;

    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    NoteList TakeNotes() {
        NoteList out;
        out.swap(Notes());
        return out;
    }
    FrameId MakeList(float2 size, u32 style = 0, const CtlListCreate* create = nullptr, float2 pos = {100, 100}) {
        return Control(parent, 1, CtlListProc, pos, size, style, (void*)create);
    }
    // One-column row with a value, flags and optionally a coded text.
    static void Insert(FrameId list, u32 value, u32 flags = 0, const char16_t* coded = nullptr, u32 index = CTL_LIST_INDEX_NULL) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_FLAGS | (coded ? CtlListItem::FIELD_TEXT : 0) |
                         (index != CTL_LIST_INDEX_NULL ? CtlListItem::FIELD_INDEX : 0);
        item.value = value;
        item.flags = flags;
        item.text = (char16_t*)coded;
        item.index = index;
        FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }
    static u32 Get(FrameId list, u32 msg) {
        u32 out = 12345;
        FrameSendMessage(list, msg, &out, nullptr);
        return out;
    }
    static u32 Rows(FrameId list) { return Get(list, CTL_LIST_MSG_GET_ROW_COUNT); }
    static u32 Sel(FrameId list) { return Get(list, CTL_LIST_MSG_GET_SELECTION); }
    static u32 Top(FrameId list) { return Get(list, CTL_LIST_MSG_GET_TOP); }
    static u32 ValueAt(FrameId list, u32 row) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_VALUE;
        item.index = row;
        FrameSendMessage(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        return item.index == CTL_LIST_INDEX_NULL ? 0xDEAD : item.value;
    }
    static std::u16string TextAt(FrameId list, u32 row, u32 column = 0) {
        char16_t buffer[64] = u"x";
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row;
        item.column = column;
        item.textChars = 64;
        item.text = buffer;
        FrameSendMessage(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        return buffer;
    }
    static void Select(FrameId list, u32 row) { FrameSendMessage(list, CTL_LIST_MSG_SELECT, CtlArg(row), nullptr); }
    static std::vector<u32> Values(FrameId list) {
        std::vector<u32> out;
        for (u32 r = 0; r < Rows(list); ++r)
            out.push_back(ValueAt(list, r));
        return out;
    }
    static FrameId Bar(FrameId list) { return FrameGetChild(list, 0); }
    // The screen point of a row's first cell (middle of its first 10 units).
    float2 RowPoint(FrameId list, u32 row) {
        CtlListHitTest hit{};
        const float4 r = RectOf(list);
        for (float y = 0; y < r.y1 - r.y0; y += 0.5f) {
            hit = {5, y, 0, 0};
            FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (hit.row == row)
                return {r.x0 + 5, r.y0 + y + 0.25f};
        }
        ADD_FAILURE() << "row " << row << " not shown";
        return {0, 0};
    }
    void Click(float2 p, u32 button = 0) {
        Mouse(EVENT_MOUSE_MOVE, 0, p.x, p.y, 0);
        Mouse(EVENT_MOUSE_DOWN, button, p.x, p.y, 1u << button);
        Pump();
        Mouse(EVENT_MOUSE_UP, button, p.x, p.y, 0);
        Pump();
    }
    static NoteList Only(const NoteList& notes, std::set<std::string> keep) {
        NoteList out;
        for (const std::string& n : notes)
            if (keep.count(n))
                out.push_back(n);
        return out;
    }
    FrameId parent = 0;
};

TEST_F(CtlListTest, InsertingBeyondTheEndAppendsAndShiftsTheSelection) {
    const FrameId list = MakeList({200, 100});
    for (u32 v = 10; v < 13; ++v)
        Insert(list, v);
    Select(list, 2);
    Insert(list, 99, 0, nullptr, 57);  // beyond the end: appended
    EXPECT_EQ(Values(list), (std::vector<u32>{10, 11, 12, 99}));
    Insert(list, 5, 0, nullptr, 1);
    EXPECT_EQ(Values(list), (std::vector<u32>{10, 5, 11, 12, 99}));
    EXPECT_EQ(Sel(list), 3u) << "the selected row moved down with its row";
    EXPECT_EQ(ValueAt(list, CTL_LIST_INDEX_NULL), 12u) << "row 0xFFFFFFFF is the selection";
    EXPECT_TRUE(TakeNotes().empty()) << "inserting notifies nothing";
    Select(list, CTL_LIST_INDEX_NULL);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_VALUE;
    item.index = CTL_LIST_INDEX_NULL;
    FrameSendMessage(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
    EXPECT_EQ(item.index, CTL_LIST_INDEX_NULL) << "no selection answers 0xFFFFFFFF";
}

// Deleting the selected row: the nearest enabled row before it (from the row before when it was
// the last), else after it, else none; always notified. Rows: flags of the rows, row deleted.
TEST_F(CtlListTest, DeletingTheSelectedRowSelectsTheNearestEnabledRowAndNotifies) {
    struct Row {
        std::vector<u32> flags;
        u32 deleted, expectSel;
        std::vector<u32> values;
    } rows[] = {
        {{0, 0, 0, 0}, 3, 2, {0, 1, 2}},                          // the last row: the one before it
        {{0, 0, DISABLED, 0}, 3, 1, {0, 1, 2}},                   // a disabled row is passed
        {{0, 0, 0, 0}, 1, 1, {0, 2, 3}},                          // the row now at the position
        {{DISABLED, 0, DISABLED, 0}, 1, 2, {0, 2, 3}},            // nothing enabled from it backwards: after it
        {{DISABLED, 0}, 1, CTL_LIST_INDEX_NULL, {0}},            // none at all
        {{0}, 0, CTL_LIST_INDEX_NULL, {}},                        // the only row
    };
    for (const Row& row : rows) {
        const FrameId list = MakeList({200, 100});
        for (u32 i = 0; i < row.flags.size(); ++i)
            Insert(list, i, row.flags[i]);
        Select(list, row.deleted);
        ASSERT_EQ(Sel(list), row.deleted);
        TakeNotes();
        FrameSendMessage(list, CTL_LIST_MSG_DELETE_ROW, CtlArg(CTL_LIST_INDEX_NULL), nullptr);
        EXPECT_EQ(Values(list), row.values) << row.deleted;
        EXPECT_EQ(Sel(list), row.expectSel) << row.deleted;
        EXPECT_EQ(TakeNotes(), (NoteList{"1:8", "1:18"})) << row.deleted;
        FrameDestroy(list);
        TakeNotes();
    }
    // A selection after the deleted row moves up without a notification.
    const FrameId list = MakeList({200, 100});
    for (u32 i = 0; i < 4; ++i)
        Insert(list, i);
    Select(list, 3);
    TakeNotes();
    FrameSendMessage(list, CTL_LIST_MSG_DELETE_ROW, CtlArg(0), nullptr);
    EXPECT_EQ(Sel(list), 2u);
    EXPECT_EQ(TakeNotes(), NoteList{"1:8"});
    FrameSendMessage(list, CTL_LIST_MSG_DELETE_ROW, CtlArg(7), nullptr);  // no such row
    EXPECT_EQ(Rows(list), 3u);
    EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(CtlListTest, MovingRowsKeepsTheSelectionOnItsRow) {
    struct Row {
        u32 src, dst, selBefore, selAfter;
    } rows[] = {{0, 3, 0, 3}, {0, 3, 2, 1}, {3, 0, 1, 2}, {1, 2, 0, 0}, {2, 2, 2, 2}, {3, 1, 3, 1}, {1, 3, 3, 2}};
    for (const Row& row : rows) {
        const FrameId list = MakeList({200, 100});
        for (u32 i = 0; i < 4; ++i)
            Insert(list, i);
        Select(list, row.selBefore);
        const u32 selectedValue = ValueAt(list, row.selBefore);
        CtlListMove move{row.src, row.dst};
        FrameSendMessage(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr);
        EXPECT_EQ(ValueAt(list, row.dst), row.src);
        EXPECT_EQ(Sel(list), row.selAfter) << row.src << "->" << row.dst;
        EXPECT_EQ(ValueAt(list, Sel(list)), selectedValue);
        FrameDestroy(list);
    }
}

// Find compares the text as inserted, only once decoded, never the header; the other fields
// exactly.
TEST_F(CtlListTest, FindMatchesInsertedTextOnlyWhenDecodedAndNeverTheHeader) {
    UseStrings({{u"zero", u"Name", u"apple", u"banana"}});
    const std::u16string name = TextEncodeId(1), apple = TextEncodeId(2), banana = TextEncodeId(3);
    CtlListItem header{};
    header.fieldMask = CtlListItem::FIELD_TEXT;
    header.text = (char16_t*)apple.c_str();  // the header carries the same text as a row
    const CtlListCreate create{1, nullptr, &header};
    HoldStrings();
    const FrameId list = MakeList({200, 100}, CTL_LIST_STYLE_HEADER, &create);
    const u32 data[2] = {7, 8}, images[3] = {1, 2, 3};
    CtlListItem row{};
    row.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE | CtlListItem::FIELD_DATA | CtlListItem::FIELD_IMAGES;
    row.text = (char16_t*)banana.c_str();
    row.value = 4;
    row.data = data, row.dataBytes = sizeof(data);
    row.images = images, row.imageCount = 3;
    FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, &row, nullptr);
    row.text = (char16_t*)apple.c_str();
    row.value = 5;
    FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, &row, nullptr);
    auto find = [&](u32 mask, const std::u16string* text, u32 value, const void* d, u32 bytes) {
        CtlListItem q{};
        q.fieldMask = mask;
        q.text = text ? (char16_t*)text->c_str() : nullptr;
        q.value = value;
        q.data = d, q.dataBytes = bytes;
        q.images = images, q.imageCount = 3;
        q.index = 77;
        FrameSendMessage(list, CTL_LIST_MSG_FIND, &q, nullptr);
        return q.index;
    };
    const u32 T = CtlListItem::FIELD_TEXT, V = CtlListItem::FIELD_VALUE, D = CtlListItem::FIELD_DATA;
    EXPECT_EQ(find(T, &apple, 0, nullptr, 0), CTL_LIST_INDEX_NULL) << "undecoded texts never match";
    ReleaseStrings();
    ServeText();
    EXPECT_EQ(TextAt(list, 0), u"apple");
    EXPECT_EQ(TextAt(list, 1), u"banana");
    struct Q {
        u32 mask;
        const std::u16string* text;
        u32 value;
        u32 bytes;
        u32 expect;
    } rows[] = {
        {T, &apple, 0, 0, 2},             // the row, not the header with the same text
        {T, &banana, 0, 0, 1},
        {T, &name, 0, 0, CTL_LIST_INDEX_NULL},
        {V, nullptr, 5, 0, 2},
        {V | T, &banana, 5, 0, CTL_LIST_INDEX_NULL},
        {D, nullptr, 0, 8, 1},            // first match after the header
        {D, nullptr, 0, 4, CTL_LIST_INDEX_NULL},  // a shorter block is not equal
        {CtlListItem::FIELD_IMAGES, nullptr, 0, 0, 1},
    };
    for (const Q& q : rows)
        EXPECT_EQ(find(q.mask, q.text, q.value, data, q.bytes), q.expect) << q.mask;
    // The decoded text is not what find compares.
    const std::u16string decoded = u"apple";
    EXPECT_EQ(find(T, &decoded, 0, nullptr, 0), CTL_LIST_INDEX_NULL);
    // The header is never selected, moved or deleted; clearing keeps it.
    Select(list, 0);
    EXPECT_EQ(Sel(list), CTL_LIST_INDEX_NULL);
    FrameSendMessage(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(Rows(list), 1u);
    EXPECT_EQ(TextAt(list, 0), u"apple");
    EXPECT_EQ(TakeNotes(), (NoteList{"1:8", "1:8"})) << "each cleared row, from the last";
    TextRecycleBuffers();
}

TEST_F(CtlListTest, TextsDecodeAndAreAskedAgainAfterALanguageChange) {
    UseStrings({{u"zero", u"one", u"two"}, {u"nul", u"un", u"deux"}});
    const FrameId list = MakeList({200, 100});
    HoldStrings();
    Insert(list, 1, 0, TextEncodeId(1));
    Insert(list, 2, 0, TextEncodeId(2));
    EXPECT_EQ(TextAt(list, 0), u"");
    Pump();
    Pump();
    ASSERT_EQ(LayerCount(list, 6), 2u) << "a bar for each text on its way";
    EXPECT_TRUE(NearColour(0xFF000000, ColourOfLayer(list, 6, 0)));
    const float4 bar = QuadRect(LayerModel(list, 6, 0));
    EXPECT_FLOAT_EQ(bar.y1 - bar.y0, 1);
    EXPECT_FLOAT_EQ(bar.x1 - bar.x0, 200);
    ReleaseStrings();
    ServeText();
    EXPECT_EQ(TextAt(list, 0), u"one");
    Pump();
    EXPECT_GT(LayerCount(list, 6), 0u);
    TextSetLanguage(1);
    FrameSetLanguage(1, 1 | 2);
    // The old language's text is gone at once; the new one may already have been served (the
    // decoding runs beside the test), or be on its way.
    const std::u16string during = TextAt(list, 1);
    EXPECT_TRUE(during.empty() || during == u"deux") << std::string(during.begin(), during.end());
    ServeText();
    EXPECT_EQ(TextAt(list, 0), u"un");
    EXPECT_EQ(TextAt(list, 1), u"deux");
    // set item: a new text is asked for, the value changes.
    CtlListItem set{};
    set.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE;
    set.index = 0;
    set.value = 42;
    set.text = (char16_t*)TextEncodeId(2);
    FrameSendMessage(list, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
    ServeText();
    EXPECT_EQ(TextAt(list, 0), u"deux");
    EXPECT_EQ(ValueAt(list, 0), 42u);
    char16_t small[3];
    CtlListItem get{};
    get.fieldMask = CtlListItem::FIELD_TEXT;
    get.index = 1, get.textChars = 3, get.text = small;
    FrameSendMessage(list, CTL_LIST_MSG_GET_ITEM, &get, nullptr);
    EXPECT_EQ(std::u16string(small), u"de");
    TextRecycleBuffers();
}

// Rows of undecoded cells are 3 units high: the bar shows only when the rows do not fit, or
// always with CTL_LIST_STYLE_SCROLL_ALWAYS.
TEST_F(CtlListTest, TheScrollBarShowsWhenTheRowsDoNotFitOrAlways) {
    struct Row {
        u32 rows, style;
        bool shown;
    } rows[] = {{5, 0, false}, {10, 0, true}, {5, CTL_LIST_STYLE_SCROLL_ALWAYS, true}, {0, 0, false}};
    for (const Row& row : rows) {
        const FrameId list = MakeList({200, 22}, row.style);
        for (u32 i = 0; i < row.rows; ++i)
            Insert(list, i);  // a coded text that never decodes here
        Pump();
        Pump();
        EXPECT_EQ(FrameIsShown(Bar(list)) != 0, row.shown) << row.rows << " " << row.style;
        CtlScrollRange range{9, 9};
        CtlScrollGetRange(&range, Bar(list));
        EXPECT_EQ(range.max, row.rows ? row.rows - 1 : 0);
        FrameDestroy(list);
    }
}

// Paging a 7-row window over 100 rows: both directions move max(1, shownRows - 1) rows, so every
// row is shown on the way down and on the way back up; a one-row window moves one row.
TEST_F(CtlListTest, PagingShowsEveryRowInBothDirections) {
    struct Row {
        float height;
        u32 shown;
    } rows[] = {{22, 7}, {4, 1}, {2, 0}};
    for (const Row& row : rows) {
        const FrameId list = MakeList({200, row.height});
        for (u32 i = 0; i < 100; ++i)
            Insert(list, i);
        Pump();
        Pump();
        std::set<u32> seenDown, seenUp;
        auto shownRange = [&](std::set<u32>* seen) {
            const u32 top = Top(list);
            for (u32 r = top; r < top + row.shown; ++r)
                seen->insert(r);
            return top;
        };
        const u32 step = std::max<u32>(1, row.shown ? row.shown - 1 : 0);
        const u32 maxTop = 100 - std::max<u32>(row.shown, 1);
        u32 last = shownRange(&seenDown);
        for (int i = 0; i < 200 && last < maxTop; ++i) {
            FrameNotifyParent(Bar(list), CTL_SCROLL_NOTIFY_PAGE_FORWARD, nullptr, nullptr);
            Pump();
            const u32 top = shownRange(&seenDown);
            EXPECT_EQ(top - last, std::min(step, maxTop - last)) << row.height;
            last = top;
        }
        EXPECT_EQ(last, maxTop);
        shownRange(&seenUp);
        for (int i = 0; i < 200 && last > 0; ++i) {
            FrameNotifyParent(Bar(list), CTL_SCROLL_NOTIFY_PAGE_BACK, nullptr, nullptr);
            Pump();
            const u32 top = shownRange(&seenUp);
            EXPECT_EQ(last - top, std::min(step, last)) << row.height;
            last = top;
        }
        if (row.shown) {
            EXPECT_EQ(seenDown.size(), 100u) << row.height;
            EXPECT_EQ(seenUp.size(), 100u) << row.height;
        }
        EXPECT_EQ(Top(list), 0u);
        // The shown rows agree with the hit test: the last shown row is hit, the next one not.
        if (row.shown) {
            CtlListHitTest hit{5, row.height - 3.0f * (float)row.shown + 0.5f, 0, 0};
            FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            EXPECT_EQ(hit.row, row.shown - 1) << "the bottom row of the window";
            hit = {5, row.height - 3.0f * (float)row.shown - 0.5f, 0, 0};
            FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            EXPECT_EQ(hit.row, CTL_LIST_INDEX_NULL) << "below the window";
        }
        FrameDestroy(list);
    }
}

// With the bottom origin the first row sits at the bottom and the wheel turned up (away from the
// user) shows later rows; the scroll bar's position runs the other way.
TEST_F(CtlListTest, BottomOriginStacksUpwardsAndTheWheelUpShowsLaterRows) {
    const FrameId list = MakeList({200, 22}, CTL_LIST_STYLE_ORIGIN_BOTTOM);
    for (u32 i = 0; i < 20; ++i)
        Insert(list, i);
    Pump();
    Pump();
    CtlListHitTest hit{5, 0.5f, 0, 0};
    FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 0u) << "row 0 at the bottom";
    EXPECT_EQ(Top(list), 0u);
    Wheel(120, 150, 110);
    Pump();
    EXPECT_EQ(Top(list), 1u);
    FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 1u);
    u32 pos = 0;
    FrameSendMessage(Bar(list), CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    EXPECT_EQ(pos, 20u - 1 - 7);
    Wheel(-120, 150, 110);
    Wheel(-120, 150, 110);
    Pump();
    EXPECT_EQ(Top(list), 0u) << "clamped at the first row";
    // A position from the bar maps back: position 0 is the last window.
    FrameNotifyParent(Bar(list), CTL_SCROLL_NOTIFY_POSITION, CtlArg(0), nullptr);
    EXPECT_EQ(Top(list), 20u - 7);
}

// Images go along the top edge while they fit: three images in a 40-unit cell at a 16-unit font
// show two.
TEST_F(CtlListTest, ImagesShowWhileTheyFitTheCellWidth) {
    const u32 extents[2] = {8, 16};
    FrameFontRegister(0, 0, 0, 0, extents, 0, nullptr, nullptr, 0);
    u32 dims[2] = {16, 16};
    HFrameImageList images = FrameImageListCreate(GR_FORMAT_A8R8G8B8, 7, 0, dims);
    for (int i = 0; i < 3; ++i)
        FrameImageListAlloc(images);
    struct Row {
        float width;
        u32 shown;
    } rows[] = {{40, 2}, {32, 2}, {31.5f, 1}, {100, 3}, {15, 0}};
    for (const Row& row : rows) {
        const FrameId list = MakeList({row.width, 100});
        ASSERT_FLOAT_EQ(FrameGetFontHeight(list), 16);
        FrameSendMessage(list, CTL_LIST_MSG_SET_IMAGE_LIST, images, nullptr);
        const u32 ids[3] = {0, 1, 2};
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_IMAGES;
        item.images = ids, item.imageCount = 3;
        FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
        Pump();
        Pump();
        EXPECT_EQ(LayerCount(list, 6), row.shown) << row.width;
        FrameDestroy(list);
    }
    HandleClose(images);  // the lists kept their own handles
}

TEST_F(CtlListTest, KeysSkipDisabledRowsAndEveryKeyNotifiesTheSelection) {
    const FrameId list = MakeList({200, 100}, CTL_STYLE_TAB_STOP);
    const u32 flags[5] = {DISABLED, 0, DISABLED, 0, 0};
    for (u32 i = 0; i < 5; ++i)
        Insert(list, i, flags[i]);
    Pump();
    FrameSetKeyFocus(list);
    struct Row {
        u32 key, expect;
    } rows[] = {
        {CTL_KEY_DOWN, 1},   // from none: the first enabled row
        {CTL_KEY_DOWN, 3},   // row 2 is disabled
        {CTL_KEY_RIGHT, 4},
        {CTL_KEY_DOWN, 4},   // at the end: unchanged
        {CTL_KEY_ENTER, 4},  // not an arrow: still notified
        {CTL_KEY_UP, 3},
        {CTL_KEY_LEFT, 1},
        {CTL_KEY_UP, 1},     // nothing enabled before: unchanged
    };
    TakeNotes();
    for (const Row& row : rows) {
        Key(row.key);
        Pump();
        EXPECT_EQ(Sel(list), row.expect) << row.key;
        EXPECT_EQ(TakeNotes(), NoteList{"1:18"}) << row.key;
    }
    Select(list, CTL_LIST_INDEX_NULL);
    Key(CTL_KEY_UP);
    Pump();
    EXPECT_EQ(Sel(list), 4u) << "from none Up starts after the last row";
}

TEST_F(CtlListTest, ClicksSelectPressAndActivateAndDisabledRowsIgnoreThem) {
    const FrameId list = MakeList({200, 100});
    for (u32 i = 0; i < 4; ++i)
        Insert(list, i, i == 2 ? DISABLED : 0);
    Pump();
    Pump();
    const float2 row1 = RowPoint(list, 1), row2 = RowPoint(list, 2);
    TakeNotes();
    Click(row1);
    EXPECT_EQ(Sel(list), 1u);
    EXPECT_EQ(Only(TakeNotes(), {"1:18", "1:9", "1:11", "1:7", "1:17"}), (NoteList{"1:18", "1:9", "1:11"}));
    Click(row2);
    EXPECT_EQ(Sel(list), 1u) << "a disabled row ignores the click";
    EXPECT_EQ(Only(TakeNotes(), {"1:18", "1:9", "1:7"}), NoteList{});
    Click(row1, 2);
    EXPECT_EQ(Only(TakeNotes(), {"1:18", "1:9", "1:17"}), (NoteList{"1:18", "1:17"})) << "right: select, context";
    // Hover: entering a cell, moving to another, leaving the list.
    Mouse(EVENT_MOUSE_MOVE, 0, row1.x, row1.y, 0);
    Pump();
    TakeNotes();
    const float2 row3 = RowPoint(list, 3);
    Mouse(EVENT_MOUSE_MOVE, 0, row3.x, row3.y, 0);
    Pump();
    EXPECT_EQ(Only(TakeNotes(), {"1:19", "1:20"}), (NoteList{"1:20", "1:19"}));
    Mouse(EVENT_MOUSE_MOVE, 0, 700, 500, 0);
    Pump();
    EXPECT_EQ(Only(TakeNotes(), {"1:19", "1:20"}), NoteList{"1:20"});
}

TEST_F(CtlListTest, OwnerDrawnListsAskTheParentToMeasureAndDraw) {
    std::vector<u32> measured, drawn;
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return 0;
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
            auto* m = (CtlListNotifyMeasureCell*)n->p1;
            EXPECT_EQ(m->size->x, 0);
            *m->size = {50, 10};
            measured.push_back(m->row);
        } else if (n->notifyId == CTL_LIST_NOTIFY_DRAW_CELL) {
            const auto* d = (const CtlListNotifyDrawCell*)n->p1;
            EXPECT_FLOAT_EQ(d->rect.y1, 10);
            drawn.push_back(d->row);
        }
        return 0;
    };
    const FrameId list = MakeList({200, 25}, CTL_LIST_STYLE_OWNER_DRAW);
    for (u32 i = 0; i < 5; ++i)
        Insert(list, i);
    Pump();
    Pump();
    EXPECT_EQ(drawn, (std::vector<u32>{0, 1})) << "two 10-unit rows in 25";
    EXPECT_FALSE(measured.empty());
    EXPECT_TRUE(FrameIsShown(Bar(list)));
}

// A parent that destroys the list from a notification: nothing touches the list afterwards
// (clean under the address sanitizer).
TEST_F(CtlListTest, AParentMayDestroyTheListInEachNotification) {
    struct Row {
        u32 notifyId;
        std::function<void(CtlListTest*, FrameId)> act;
        u32 style = 0;
    };
    const Row rows[] = {
        {CTL_LIST_NOTIFY_SELECT, [](CtlListTest* t, FrameId) { t->Key(CTL_KEY_DOWN); t->Pump(); }},
        {CTL_LIST_NOTIFY_DELETE_ROW, [](CtlListTest*, FrameId l) { FrameSendMessage(l, CTL_LIST_MSG_DELETE_ROW, CtlArg(1), nullptr); }},
        {CTL_LIST_NOTIFY_DELETE_ROW, [](CtlListTest*, FrameId l) { FrameSendMessage(l, CTL_LIST_MSG_CLEAR, nullptr, nullptr); }},
        {CTL_LIST_NOTIFY_SELECT, [](CtlListTest*, FrameId l) {
             Select(l, 2);
             FrameSendMessage(l, CTL_LIST_MSG_DELETE_ROW, CtlArg(2), nullptr);
         }},
        {CTL_LIST_NOTIFY_SELECT, [](CtlListTest* t, FrameId l) { t->Click(t->RowPoint(l, 1)); }},
        {CTL_LIST_NOTIFY_PRESS, [](CtlListTest* t, FrameId l) { t->Click(t->RowPoint(l, 1)); }},
        {CTL_LIST_NOTIFY_ACTIVATE, [](CtlListTest* t, FrameId l) { t->Click(t->RowPoint(l, 1)); }},
        {CTL_LIST_NOTIFY_CONTEXT, [](CtlListTest* t, FrameId l) { t->Click(t->RowPoint(l, 1), 2); }},
        {CTL_LIST_NOTIFY_HOVER_ENTER, [](CtlListTest* t, FrameId l) {
             const float2 p = t->RowPoint(l, 1);
             t->Mouse(EVENT_MOUSE_MOVE, 0, 700, 500, 0);
             t->Pump();
             t->Mouse(EVENT_MOUSE_MOVE, 0, p.x, p.y, 0);
             t->Pump();
         }},
        {CTL_LIST_NOTIFY_DOUBLE_CLICK, [](CtlListTest* t, FrameId l) {
             const float2 p = t->RowPoint(l, 1);
             FrameMsgMouse m{0, FRAME_MOUSE_FLAG_DOUBLE, p.x - 100, p.y - 100, 1, 1, 0};
             FrameDispatch(FrameGet(l), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
             (void)t;
         }},
        {CTL_LIST_NOTIFY_DROP, [](CtlListTest*, FrameId l) {
             FrameMsgDrag d{5, 5, 1, nullptr, nullptr, 0, 0, 0};
             FrameDispatch(FrameGet(l), FRAME_MSG_DROP, &d, nullptr);
         }},
        // The size notification of each change that resizes the list.
        {FRAME_NOTIFY_SIZE, [](CtlListTest*, FrameId l) { Insert(l, 9); }},
        {FRAME_NOTIFY_SIZE, [](CtlListTest*, FrameId l) { FrameSendMessage(l, CTL_LIST_MSG_DELETE_ROW, CtlArg(1), nullptr); }},
        {FRAME_NOTIFY_SIZE, [](CtlListTest*, FrameId l) { FrameSendMessage(l, CTL_LIST_MSG_CLEAR, nullptr, nullptr); }},
        {FRAME_NOTIFY_SIZE, [](CtlListTest*, FrameId l) {
             CtlListItem set{};
             set.fieldMask = CtlListItem::FIELD_TEXT;
             set.index = 1;
             set.text = (char16_t*)TextEncodeId(1);
             FrameSendMessage(l, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
         }},
        {FRAME_NOTIFY_SIZE, [](CtlListTest* t, FrameId l) {
             const Script script = Scripts()[t->parent];
             Scripts()[t->parent] = nullptr;
             CtlListItem set{};
             set.fieldMask = CtlListItem::FIELD_TEXT;
             set.index = 1;
             set.text = (char16_t*)TextEncodeId(1);
             FrameSendMessage(l, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
             Scripts()[t->parent] = script;
             FrameSetLanguage(0, 1 | 2);  // the coded text is asked for again
         }},
        // An owner-drawn list's parent measures a new row's cell in the layout or the measure.
        {CTL_LIST_NOTIFY_MEASURE_CELL, [](CtlListTest* t, FrameId l) { Insert(l, 9); t->Pump(); }, CTL_LIST_STYLE_OWNER_DRAW},
        {CTL_LIST_NOTIFY_MEASURE_CELL, [](CtlListTest*, FrameId l) {
             float2 size;
             const float2 available{200, 100};
             FrameMeasureIn(&size, l, &available);
         }, CTL_LIST_STYLE_OWNER_DRAW},
        {CTL_LIST_NOTIFY_DRAW_CELL, [](CtlListTest* t, FrameId l) { FrameContentInvalidate(l); t->Pump(); }, CTL_LIST_STYLE_OWNER_DRAW},
    };
    for (const Row& row : rows) {
        const FrameId list = MakeList({200, 100}, CTL_STYLE_TAB_STOP | row.style);
        for (u32 i = 0; i < 4; ++i)
            Insert(list, i);
        Pump();
        Pump();
        FrameSetKeyFocus(list);
        const u32 wanted = row.notifyId;
        int heard = 0;
        Scripts()[parent] = [&heard, wanted](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == wanted && !heard++)
                FrameDestroy(((const FrameMsgNotify*)p1)->frameId);
            return 0;
        };
        row.act(this, list);
        Pump();
        EXPECT_FALSE(FrameIsValid(list)) << wanted;
        EXPECT_GE(heard, 1) << wanted;
        Scripts().erase(parent);
        TakeNotes();
    }
}

// A parent that deletes rows while measuring an owner-drawn cell (in the layout, the content update
// or a measure): the list stops that measure and shows the rows left (clean under the address
// sanitizer).
TEST_F(CtlListTest, AParentMayDeleteRowsWhileMeasuringACell) {
    struct Case {
        const char* when;
        std::function<void(CtlListTest*, FrameId)> act;
    };
    const Case cases[] = {
        {"layout", [](CtlListTest* t, FrameId l) {
             const float2 pos{100, 100}, size{220, 100};
             FramePlace(l, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
             t->Pump();
         }},
        {"content update", [](CtlListTest* t, FrameId l) {
             CtlListItem set{};  // a new value: the row is measured again in the next content update
             set.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_FLAGS;
             set.index = 1;
             set.value = 7;
             FrameSendMessage(l, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
             t->Pump();
         }},
        {"measure", [](CtlListTest*, FrameId l) {
             float2 size;
             const float2 available{200, 100};
             FrameMeasureIn(&size, l, &available);
         }},
    };
    for (const Case& c : cases)
        for (const bool clear : {false, true}) {
            const FrameId list = MakeList({200, 100}, CTL_LIST_STYLE_OWNER_DRAW);
            for (u32 i = 0; i < 4; ++i)
                Insert(list, i);
            bool armed = false;
            Scripts()[parent] = [&armed, clear](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
                const auto* n = (const FrameMsgNotify*)p1;
                if (hdr->msgId != FRAME_MSG_NOTIFY || n->notifyId != CTL_LIST_NOTIFY_MEASURE_CELL)
                    return 0;
                const auto* m = (const CtlListNotifyMeasureCell*)n->p1;
                *m->size = {50, 10};
                if (armed) {
                    armed = false;
                    FrameSendMessage(n->frameId, clear ? CTL_LIST_MSG_CLEAR : CTL_LIST_MSG_DELETE_ROW,
                                     clear ? nullptr : CtlArg(m->row), nullptr);
                }
                return 0;
            };
            Pump();
            Pump();
            armed = true;
            c.act(this, list);
            Pump();
            Pump();
            EXPECT_FALSE(armed) << c.when;
            ASSERT_TRUE(FrameIsValid(list)) << c.when;
            ASSERT_EQ(Rows(list), clear ? 0u : 3u) << c.when;
            for (u32 r = 0; r < Rows(list); ++r)
                RowPoint(list, r);  // each row left shows
            Scripts().erase(parent);
            FrameDestroy(list);
            TakeNotes();
        }
}

// A parent that deletes rows while drawing an owner-drawn cell: the list leaves the deleted row's
// cells alone and draws a row put in its place only once the row is measured, in the update the
// change asks for (clean under the address sanitizer; where the allocator gives the new row the
// deleted row's address, as the release build's does, no longer drawn unmeasured in the old row's
// place).
TEST_F(CtlListTest, AParentMayDeleteRowsWhileDrawingACell) {
    enum Act { DELETE, CLEAR, REPLACE };
    const std::pair<Act, std::vector<u32>> cases[] = {{DELETE, {0, 2, 3}}, {CLEAR, {}}, {REPLACE, {0, 9, 2, 3}}};
    const auto insert = [](FrameId list, u32 value, u32 index) {
        CtlListItem items[2]{};
        for (CtlListItem& item : items) {
            item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_INDEX;
            item.value = value;
            item.index = index;
        }
        FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
    };
    for (const auto& [what, left] : cases) {
        const Act act = what;
        const float widths[1] = {0.5f};
        const CtlListCreate two{2, widths, nullptr};
        const FrameId list = MakeList({200, 100}, CTL_LIST_STYLE_OWNER_DRAW, &two);
        for (u32 i = 0; i < 4; ++i)
            insert(list, i, CTL_LIST_INDEX_NULL);
        bool armed = false;
        std::set<u32> measured;  // values of the cells measured since the change
        std::vector<u32> unmeasured;
        Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            const auto* n = (const FrameMsgNotify*)p1;
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
                const auto* m = (const CtlListNotifyMeasureCell*)n->p1;
                *m->size = {50, 10};
                measured.insert(ValueAt(n->frameId, m->row));
                return 0;
            }
            if (n->notifyId != CTL_LIST_NOTIFY_DRAW_CELL)
                return 0;
            const auto* d = (const CtlListNotifyDrawCell*)n->p1;
            if (!measured.count(ValueAt(n->frameId, d->row)))
                unmeasured.push_back(ValueAt(n->frameId, d->row));
            if (!armed || d->row != 1 || d->column != 0)
                return 0;
            armed = false;
            measured.clear();
            if (act == CLEAR) {
                FrameSendMessage(n->frameId, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
                return 0;
            }
            FrameSendMessage(n->frameId, CTL_LIST_MSG_DELETE_ROW, CtlArg(1), nullptr);
            if (act == REPLACE)
                insert(n->frameId, 9, 1);
            return 0;
        };
        Pump();
        Pump();
        unmeasured.clear();
        armed = true;
        FrameContentInvalidate(list);
        Pump();
        Pump();
        EXPECT_FALSE(armed) << act;
        ASSERT_TRUE(FrameIsValid(list)) << act;
        EXPECT_EQ(Values(list), left) << act;
        EXPECT_EQ(std::count(unmeasured.begin(), unmeasured.end(), 9u), 0) << act;
        for (u32 r = 0; r < Rows(list); ++r)
            RowPoint(list, r);  // each row left shows
        Scripts().erase(parent);
        FrameDestroy(list);
        TakeNotes();
    }
}

TEST_F(CtlListTest, BrokenInvariantsAssert) {
    const FrameId list = MakeList({200, 100});
    Insert(list, 0);
    EXPECT_DEATH(Select(list, 5), Asserts("index == (unsigned)-1 || index < m_rowArray.Count()"));
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_SET_TOP, CtlArg(3), nullptr), Asserts("index < m_rowArray.Count()"));
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, nullptr, nullptr), Asserts("msg"));
    CtlListMove move{0, 4};
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr), Asserts("IsItem(msg.dstIndex)"));
    CtlListItem header{};
    const CtlListCreate create{1, nullptr, &header};
    const FrameId withHeader = MakeList({200, 100}, CTL_LIST_STYLE_HEADER, &create);
    EXPECT_DEATH(Insert(withHeader, 1, 0, nullptr, 0),
                 Asserts("!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()"));
    EXPECT_DEATH(FrameSendMessage(withHeader, CTL_LIST_MSG_DELETE_ROW, CtlArg(0), nullptr),
                 Asserts("index != CTL_LIST_INDEX_HEADER"));
    const float widths[1] = {1.5f};
    const CtlListCreate wide{2, widths, nullptr};
    EXPECT_DEATH(MakeList({200, 100}, 0, &wide), Asserts("colWidth <= remainingWidth"));
}

}  // namespace
