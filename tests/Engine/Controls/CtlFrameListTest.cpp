// The frame list: layout and measure, sorting against std::stable_sort (moves counted), getting,
// moving and showing items, item notifications, and the selectable list's selection, also when
// the parent destroys the list from its notifications.
#include "Support/CtlTestUtil.h"

#include "Engine/Controls/CtlTest.h"

#include <algorithm>
#include <random>

namespace {

using namespace ctltest;

// Items measure {30 + code, 20}; they log the selection messages they get.
std::vector<std::string>& ItemLog() {
    // The log lives for the whole process, so entries carry over from one test to the next until
    // SetUp or a test clears it.
    static std::vector<std::string> s_log;
    return s_log;
}

// Stands in for the content of each list item. The selection cases write to ItemLog in the order
// the messages arrive, which lets tests check that the old item is told of its deselection before
// the new one hears of its selection.
u32 ItemProc(const FrameMsgHdr* hdr, void* p1, void*) {
    switch (hdr->msgId) {
    // The width depends on the child code so that the widest item can be told apart: codes 1, 2
    // and 3 ask for 31, 32 and 33, while the height stays 20 for easy stacking sums.
    case FRAME_MSG_MEASURE:
        *((FrameMsgMeasure*)p1)->size = {30.0f + (float)FrameGetChildCode(hdr->frameId), 20};
        return 1;
    case CTL_FRAMELIST_ITEM_MSG_DESELECTED:
        ItemLog().push_back(std::to_string(FrameGetChildCode(hdr->frameId)) + ":deselected");
        return 0;
    case CTL_FRAMELIST_ITEM_MSG_SELECTED:
        ItemLog().push_back(std::to_string(FrameGetChildCode(hdr->frameId)) + ":selected");
        return 0;
    default:
        return 0;
    }
}

// Sort keys by item frame; the predicate: a after b when a's key is greater.
std::map<FrameId, int>& Keys() {
    static std::map<FrameId, int> s_keys;
    return s_keys;
}
// Strict comparison: equal keys give 0 in both directions, so neither item has to move past the
// other. Every item compared needs an entry in Keys first, because at() throws for an unknown
// frame.
int ByKey(FrameId a, FrameId b) {
    return Keys().at(a) > Keys().at(b) ? 1 : 0;
}

u32 s_moves = 0;
// Counts the call and then performs the real reordering, so a test can check both the resulting
// order and the number of moves it took.
void CountingSetOrder(FrameId frameId, int before, FrameId siblingId) {
    ++s_moves;
    FrameSetOrder(frameId, before, siblingId);
}

// Fixture for all list tests. It installs the counting order function for the length of a test and
// offers helpers that read back child order, positions and recorded notifications.
class CtlFrameListTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The item log, the keys and the move count are statics that outlive the fixture object,
        // so each test has to start by emptying them.
        ItemLog().clear();
        Keys().clear();
        s_moves = 0;
        CtlFrameListSetOrderProcForTest(CountingSetOrder);
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    void TearDown() override {
        // Takes the counting function out again, so that it is not left installed once this
        // fixture is done.
        CtlFrameListSetOrderProcForTest(nullptr);
        CtlTest::TearDown();
    }
    // Every list made here has child code 1 under the parent, which is why its notifications
    // appear as "1:..." in the recorded notes. At y 100 and 100 high, it places a 20 high first
    // item at y 80 inside itself.
    FrameId List(u32 style = 0, FrameProc proc = CtlFrameListProc) {
        return Control(parent, 1, proc, {100, 100}, {200, 100}, style);
    }
    // Walks the children from first to last. This sibling order is what the list sorts, and also
    // the order in which items are stacked from the top.
    static std::vector<FrameId> Order(FrameId list) {
        std::vector<FrameId> out;
        for (FrameId f = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); f;
             f = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, f))
            out.push_back(f);
        return out;
    }
    static std::vector<u32> Codes(FrameId list) {
        std::vector<u32> out;
        for (FrameId f : Order(list))
            out.push_back(FrameGetChildCode(f));
        return out;
    }
    // The position is relative to the list, not to the root, and y grows upwards: the top item has
    // the largest y.
    static float2 PosOf(FrameId item) {
        float2 pos, size;
        FrameGetGeometry(item, &pos, &size, nullptr, nullptr);
        return pos;
    }
    // Swapping with an empty vector hands over the notes and resets the record in one step, so
    // each check covers only what was notified since the previous call.
    std::vector<std::string> TakeNotes() {
        std::vector<std::string> out;
        out.swap(Notes());
        return out;
    }
    FrameId parent = 0;
};

using Strings = std::vector<std::string>;

TEST_F(CtlFrameListTest, ResortEndsInTheOrderOfStableSortAndMovesOnlyThroughTheSeam) {
    // A fixed seed makes each run produce the same lists, so a failing round can be repeated.
    std::mt19937 rng(45);
    u32 totalMoves = 0;
    for (int round = 0; round < 1000; ++round) {
        const FrameId list = List();
        // Both bounds are included, so empty and single-item lists come up as possible cases along
        // with lists of up to 200 items.
        const u32 count = std::uniform_int_distribution<u32>(0, 200)(rng);
        // At most 41 different keys are spread over up to 200 items, so duplicates are frequent
        // and the stable order of equal keys is really put to the test.
        const int keyRange = std::uniform_int_distribution<int>(1, 40)(rng);
        for (u32 i = 0; i < count; ++i) {
            const FrameId item = CtlFrameListAddItem(list, 0, 1000 + i, ItemProc, nullptr);
            Keys()[item] = std::uniform_int_distribution<int>(0, keyRange)(rng);
        }
        // Taken before the sort handler is set, so equal keys stand in the order the items were
        // added, which is the order stable_sort then preserves.
        std::vector<FrameId> expect = Order(list);
        ASSERT_EQ(expect.size(), count);
        // stable_sort asks whether a goes before b, while ByKey tells whether its first argument
        // goes after its second. Swapping the arguments turns one question into the other and
        // stays strict for equal keys.
        std::stable_sort(expect.begin(), expect.end(), [](FrameId a, FrameId b) { return ByKey(b, a) != 0; });
        // Anything counted while the items were being added is dropped, so that the bound below
        // applies to this one sort.
        s_moves = 0;
        CtlFrameListSetSortHandler(list, ByKey);  // a new predicate sorts the whole list
        ASSERT_EQ(Order(list), expect) << "round " << round << ", " << count << " items";
        // At most one move per item and merge level.
        u32 levels = 0;
        // Finds the smallest number of levels with 2^levels >= count: 200 items give 8 levels and
        // so at most 1600 moves, 5 items give 3 and at most 15. For 0 or 1 items it stays 0, which
        // means no move is allowed at all.
        while ((1u << levels) < count)
            ++levels;
        EXPECT_LE(s_moves, count * levels);
        totalMoves += s_moves;
        // Counting starts afresh to measure the second sort alone; a sort that moved equal items
        // around would show up here even if the final order came out right.
        s_moves = 0;
        CtlFrameListResort(list);  // sorted already: nothing moves
        EXPECT_EQ(s_moves, 0u);
        FrameDestroy(list);
        // The keys belong to frames that are now gone; the next round fills the map for its own
        // items.
        Keys().clear();
    }
    // Guards the test itself: if the random keys hardly ever needed sorting, the upper bound on
    // moves would hold without proving anything.
    EXPECT_GT(totalMoves, 10000u);  // the lists were really out of order
}

TEST_F(CtlFrameListTest, AddingToASortedListKeepsEveryNeighbourPairInOrder) {
    std::mt19937 rng(4121);
    for (int round = 0; round < 100; ++round) {
        const FrameId list = List();
        // The handler is set while the list is still empty, so from the first item on the order
        // can come only from how each add places its item.
        CtlFrameListSetSortHandler(list, ByKey);
        const u32 count = std::uniform_int_distribution<u32>(1, 60)(rng);
        for (u32 i = 0; i < count; ++i) {
            // The key must be known before the item is placed: the next frame id gets it.
            const int key = std::uniform_int_distribution<int>(0, 15)(rng);
            // Receives the new item's frame id as the result of the add message.
            FrameId item = 0;
            // The procedure is a lambda without captures, since it has to convert to a plain
            // function pointer. The key therefore travels as the item's creation argument and is
            // read back through p1 in the create message.
            CtlFrameListAdd add{0, 1 + i, [](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
                                    // The create message is the first point at which the frame id
                                    // is known, and it comes before the list compares the item
                                    // with its neighbours. Without the entry made here, ByKey
                                    // would throw from at() during placement.
                                    if (hdr->msgId == FRAME_MSG_CREATE)
                                        Keys()[hdr->frameId] = (int)(unsigned_ptr) * (void**)p1;
                                    return ItemProc(hdr, p1, p2);
                                },
                                CtlArg((unsigned_ptr)key)};
            // The message is sent directly, with the whole add structure, in place of the
            // CtlFrameListAddItem helper used elsewhere.
            FrameSendMessage(list, CTL_FRAMELIST_MSG_ADD_ITEM, &add, &item);
            ASSERT_EQ(Keys().at(item), key);
            // Checking neighbours is enough: the keys are integers, so if no item must come after
            // its successor, the whole list is in order. Equal neighbours pass, and their relative
            // order is not checked here.
            const std::vector<FrameId> order = Order(list);
            for (size_t k = 1; k < order.size(); ++k)
                ASSERT_EQ(ByKey(order[k - 1], order[k]), 0) << "round " << round << " add " << i;
        }
        FrameDestroy(list);
        Keys().clear();
    }
}

// The first item at the top edge, each further one below it, all as wide as the list; hiding
// closes the gap at the next layout unless the list keeps hidden items' places.
TEST_F(CtlFrameListTest, ItemsStackFromTheTopAndAHiddenItemsGapClosesOrStays) {
    // One style with its expected results, both numbers taken after item 2 has been hidden.
    struct Row {
        u32                 style;
        std::vector<float>  yAfterHide;  // items 1, 3 after item 2 is hidden
        float2              measured;    // available 150 wide
    };
    // Before hiding, the items sit at y 80, 60 and 40. Normally item 3 rises to 60 and two rows
    // measure 40; with kept places it remains at 40 and the measured height is still 60. Fitting
    // the width gives 33, the 30 + 3 of the widest item, instead of the 150 on offer.
    const Row rows[] = {
        {0, {80, 60}, {150, 40}},
        {CTL_FRAMELIST_STYLE_KEEP_HIDDEN, {80, 40}, {150, 60}},
        {CTL_FRAMELIST_STYLE_FIT_WIDTH, {80, 60}, {33, 40}},
    };
    for (const Row& row : rows) {
        const FrameId list = List(row.style);
        FrameId items[3];
        for (u32 i = 0; i < 3; ++i)
            items[i] = CtlFrameListAddItem(list, 0, i + 1, ItemProc, nullptr);
        FrameLayoutPass();
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(PosOf(items[i]).y, 80.0f - 20.0f * (float)i);
            EXPECT_EQ(PosOf(items[i]).x, 0.0f);
            float2 size;
            FrameGetGeometry(items[i], nullptr, &size, nullptr, nullptr);
            // All items fill the 200 of the list, whatever they measured themselves. This holds
            // for the fit-width style too, since that style changes what the list measures and not
            // the size it was created with.
            EXPECT_EQ(size.x, 200.0f);
            EXPECT_TRUE(FrameTestStyles(items[i], 0x300) == 0x300u);
        }
        // A last argument of 0 hides the item. The positions change only with the layout pass that
        // follows, so that pass must come before they are read again.
        CtlFrameListShowItem(list, 2, 0);
        EXPECT_EQ(CtlFrameListIsItemShown(list, 2), 0);
        FrameLayoutPass();
        EXPECT_EQ(PosOf(items[0]).y, row.yAfterHide[0]) << row.style;
        EXPECT_EQ(PosOf(items[2]).y, row.yAfterHide[1]) << row.style;
        float2 size{0, 0};
        // The available height of 0 does not cap the result: the list still reports the height its
        // rows need.
        const float2 available{150, 0};
        FrameMeasureIn(&size, list, &available);
        EXPECT_EQ(size.x, row.measured.x) << row.style;
        EXPECT_EQ(size.y, row.measured.y) << row.style;
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, AnEmptyListMeasuresTheWidthOrNothingAndHasNoItems) {
    for (u32 style : {0u, CTL_FRAMELIST_STYLE_FIT_WIDTH}) {
        const FrameId list = List(style);
        float2 size;
        const float2 available{150, 90};
        FrameMeasureIn(&size, list, &available);
        // With no items the fit-width style has nothing to fit and gives 0, while the plain list
        // still takes the full 150 offered. The 90 of available height is not used in either case.
        EXPECT_EQ(size.x, style ? 0.0f : 150.0f);
        EXPECT_EQ(size.y, 0.0f);
        EXPECT_EQ(CtlFrameListIsEmpty(list), 1);
        for (u32 rel : {CTL_FRAMELIST_REL_FIRST, CTL_FRAMELIST_REL_LAST}) {
            // Both outputs start at 99 so that reading 0 afterwards proves the call wrote them,
            // rather than leaving them alone when there is no item.
            FrameId frame = 99;
            u32 code = 99;
            CtlFrameListGetItem(list, rel, 0, &frame, &code);
            EXPECT_EQ(frame, 0u);
            EXPECT_EQ(code, 0u);
            // The frame output may be null when only the code is wanted.
            CtlFrameListGetShownItem(list, rel, 0, nullptr, &code);
            EXPECT_EQ(code, 0u);
        }
        CtlFrameListAddItem(list, 0, 5, ItemProc, nullptr);
        EXPECT_EQ(CtlFrameListIsEmpty(list), 0);
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, GetMoveAndShownRelations) {
    const FrameId list = List();
    for (u32 code = 1; code <= 5; ++code)
        CtlFrameListAddItem(list, 0, code, ItemProc, nullptr);
    // Only 2 and 4 remain shown, so each relation below has a different answer depending on
    // whether hidden items count.
    CtlFrameListShowItem(list, 1, 0);
    CtlFrameListShowItem(list, 3, 0);
    CtlFrameListShowItem(list, 5, 0);
    struct Row {
        u32 relation, sibling, item, shownItem;
    };
    // Each row is relation, sibling code, expected item and expected shown item. After 2 comes 3,
    // but the next shown one is 4; after 4 comes 5, but no shown item follows, which gives 0.
    // First and last need no sibling and pass 0.
    const Row rows[] = {
        {CTL_FRAMELIST_REL_NEXT, 2, 3, 4}, {CTL_FRAMELIST_REL_PREV, 4, 3, 2}, {CTL_FRAMELIST_REL_FIRST, 0, 1, 2},
        {CTL_FRAMELIST_REL_LAST, 0, 5, 4}, {CTL_FRAMELIST_REL_NEXT, 4, 5, 0}, {CTL_FRAMELIST_REL_PREV, 2, 1, 0},
    };
    for (const Row& row : rows) {
        FrameId frame = 0;
        u32 code = 99;
        CtlFrameListGetItem(list, row.relation, row.sibling, &frame, &code);
        EXPECT_EQ(code, row.item) << row.relation << " " << row.sibling;
        EXPECT_EQ(frame, CtlFrameListGetItemFrameId(list, row.item));
        CtlFrameListGetShownItem(list, row.relation, row.sibling, &frame, &code);
        EXPECT_EQ(code, row.shownItem) << row.relation << " " << row.sibling;
        EXPECT_EQ(frame, row.shownItem ? CtlFrameListGetItemFrameId(list, row.shownItem) : 0u);
    }
    // Looking up an unknown code is allowed and gives 0, unlike moving, removing or naming it as a
    // sibling, which assert further down.
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 77), 0u);
    // The moves build on each other, so each expected order starts from the one before. Hidden
    // items take part like shown ones: 1, 3 and 5 are still hidden here.
    CtlFrameListMoveItem(list, 1, CTL_FRAMELIST_REL_LAST, 0);
    EXPECT_EQ(Codes(list), (std::vector<u32>{2, 3, 4, 5, 1}));
    CtlFrameListMoveItem(list, 5, CTL_FRAMELIST_REL_FIRST, 0);
    EXPECT_EQ(Codes(list), (std::vector<u32>{5, 2, 3, 4, 1}));
    // NEXT puts the item directly after the sibling: 2 leaves its place behind 5 and lands between
    // 4 and 1. PREV in the following call puts 1 directly before 3.
    CtlFrameListMoveItem(list, 2, CTL_FRAMELIST_REL_NEXT, 4);
    EXPECT_EQ(Codes(list), (std::vector<u32>{5, 3, 4, 2, 1}));
    CtlFrameListMoveItem(list, 1, CTL_FRAMELIST_REL_PREV, 3);
    EXPECT_EQ(Codes(list), (std::vector<u32>{5, 1, 3, 4, 2}));
    CtlFrameListMoveItem(list, 4, CTL_FRAMELIST_REL_NEXT, 4);  // beside itself: stays
    EXPECT_EQ(Codes(list), (std::vector<u32>{5, 1, 3, 4, 2}));
    // A death test runs its statement in a child process, so the failing calls leave this process
    // and its list as they were.
    EXPECT_DEATH(CtlFrameListMoveItem(list, 9, CTL_FRAMELIST_REL_FIRST, 0), Asserts("itemFrameId"));
    EXPECT_DEATH(CtlFrameListGetItem(list, CTL_FRAMELIST_REL_NEXT, 9, nullptr, nullptr), Asserts("siblingFrameId"));
    EXPECT_DEATH(CtlFrameListGetItem(list, 4, 0, nullptr, nullptr),
                 Asserts("No valid case for switch variable 'msg.relation'"));
    EXPECT_DEATH(CtlFrameListRemoveItem(list, 9), Asserts("itemFrameId"));
}

TEST_F(CtlFrameListTest, SingleItemResortMovesTheItemPastEveryItemThatMustComeFirst) {
    const FrameId list = List();
    std::vector<FrameId> items;
    for (u32 code = 1; code <= 5; ++code) {
        items.push_back(CtlFrameListAddItem(list, 0, code, ItemProc, nullptr));
        Keys()[items.back()] = (int)code * 10;
    }
    // The keys 10 to 50 already follow the order of the items, so the list starts sorted before
    // single keys are changed.
    CtlFrameListSetSortHandler(list, ByKey);
    s_moves = 0;
    // The keys are now 45, 20, 30, 40, 50 in list order. Changing the map alone moves nothing; the
    // list has to be told to place the item again.
    Keys()[items[0]] = 45;  // 1 belongs between 4 and 5
    CtlFrameListResortItem(list, 1);
    EXPECT_EQ(Codes(list), (std::vector<u32>{2, 3, 4, 1, 5}));
    Keys()[items[4]] = 5;  // 5 belongs at the head
    CtlFrameListResortItem(list, 5);
    EXPECT_EQ(Codes(list), (std::vector<u32>{5, 2, 3, 4, 1}));
    // One move for each of the two items, however many neighbours they passed: item 1 went past
    // three, item 5 past four.
    EXPECT_EQ(s_moves, 2u);
    CtlFrameListResortItem(list, 3);  // in place already
    EXPECT_EQ(s_moves, 2u);
    // Equal keys keep their order through a whole resort.
    for (FrameId item : items)
        Keys()[item] = 1;
    // With all keys at 1 no item must come after another, so the order left by the earlier moves
    // has to survive, not the order of the codes.
    CtlFrameListResort(list);
    EXPECT_EQ(Codes(list), (std::vector<u32>{5, 2, 3, 4, 1}));
}

TEST_F(CtlFrameListTest, TheItemRectangleIsInRootCoordinates) {
    const FrameId list = List();
    CtlFrameListAddItem(list, 0, 1, ItemProc, nullptr);
    CtlFrameListAddItem(list, 0, 2, ItemProc, nullptr);
    // The rectangle comes from the laid-out position, so the items must be placed first.
    FrameLayoutPass();
    float4 rect;
    CtlFrameListGetItemRect(list, 2, &rect);
    // Item 2 lies at y 60 inside the list, and the list itself at (100, 100): that gives 160 for
    // the bottom edge and 180 for the top, with x running from 100 over the full width of 200 to
    // 300.
    EXPECT_EQ(rect.x0, 100.0f);
    EXPECT_EQ(rect.y0, 160.0f);
    EXPECT_EQ(rect.x1, 300.0f);
    EXPECT_EQ(rect.y1, 180.0f);
}

TEST_F(CtlFrameListTest, ItemNotificationsReachTheParentAsCopies) {
    const FrameId plain = List();
    // The second list uses child code 2, so the notes tell the two lists apart.
    const FrameId sel = Control(parent, 2, CtlFrameListSelProc, {0, 0}, {100, 100}, 0);
    const FrameId a = CtlFrameListAddItem(plain, 0, 11, ItemProc, nullptr);
    const FrameId b = CtlFrameListAddItem(sel, 0, 12, ItemProc, nullptr);
    // Holds the notifications by value. The message is reached only through a pointer while the
    // parent is being notified, so the test copies it out and looks at it afterwards.
    std::vector<FrameMsgNotify> heard;
    // The list wraps what the item sent: the outer message carries the list's own notification id,
    // and its p1 points to a message with the item's frame, code, id and arguments.
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        const auto* n = (const FrameMsgNotify*)p1;
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM)
            heard.push_back(*(const FrameMsgNotify*)n->p1);
        return 0;
    };
    FrameNotifyParent(a, 9, CtlArg(5), CtlArg(6));
    // An item may use 7, the number the list itself uses for forwarding. It stays distinguishable
    // because the item's id travels in the inner message.
    FrameNotifyParent(a, 7, nullptr, nullptr);
    FrameNotifyParent(b, 10, nullptr, nullptr);
    FrameNotifyParent(b, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);  // kept by the selectable list
    FrameNotifyParent(b, CTL_FRAMELIST_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
    // Five notifications were sent but only three forwarded: the select and release requests
    // change the selection instead.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].frameId, a);
    EXPECT_EQ(heard[0].childCode, 11u);
    EXPECT_EQ(heard[0].notifyId, 9u);
    EXPECT_EQ(heard[0].p1, CtlArg(5));
    EXPECT_EQ(heard[0].p2, CtlArg(6));
    EXPECT_EQ(heard[1].notifyId, 7u);
    EXPECT_EQ(heard[2].childCode, 12u);
    EXPECT_EQ(heard[2].notifyId, 10u);
    // The first three notes are forwards under id 7. The select and release requests then appear
    // as the list's own selected (9) and deselected (8) notifications.
    EXPECT_EQ(TakeNotes(), (Strings{"1:7", "1:7", "2:7", "2:9", "2:8"}));
    EXPECT_EQ(ItemLog(), (Strings{"12:selected", "12:deselected"}));
}

TEST_F(CtlFrameListTest, SelectionRows) {
    u32 code = 0;
    {  // SELECT_FIRST selects the first item added, only into an empty list
        const FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_FIRST, CtlFrameListSelProc);
        CtlFrameListAddItem(list, 0, 4, ItemProc, nullptr);
        CtlFrameListAddItem(list, 0, 5, ItemProc, nullptr);
        // The result tells whether there is a selection, and the code is delivered through the
        // pointer.
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 1u);
        EXPECT_EQ(code, 4u);
        CtlFrameListClearSelection(list);
        // The list has no selection at this point but still holds 4 and 5, so the new item is not
        // a first item and stays unselected.
        CtlFrameListAddItem(list, 0, 6, ItemProc, nullptr);
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 0u);
        EXPECT_EQ(TakeNotes(), (Strings{"1:9", "1:8"}));
        FrameDestroy(list);
    }
    {  // removing the selected last item selects the previous shown one; the only item clears
        const FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR, CtlFrameListSelProc);
        for (u32 c = 1; c <= 3; ++c)
            CtlFrameListAddItem(list, 0, c, ItemProc, nullptr);
        CtlFrameListShowItem(list, 2, 0);
        CtlFrameListSelect(list, 3);
        ItemLog().clear();
        TakeNotes();
        // There is no item after 3, and 2 is hidden, so the search goes back to 1. Item 3 is still
        // able to receive its deselection message, which shows that this is sent before its frame
        // goes away.
        CtlFrameListRemoveItem(list, 3);
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 1u);
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(ItemLog(), (Strings{"3:deselected", "1:selected"}));
        EXPECT_EQ(TakeNotes(), (Strings{"1:8", "1:9"}));
        // Item 2 is not selected, so removing it notifies nobody. The single "1:8" below belongs
        // to item 1, which has no neighbour left to take over.
        CtlFrameListRemoveItem(list, 2);
        CtlFrameListRemoveItem(list, 1);
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 0u);
        EXPECT_EQ(TakeNotes(), (Strings{"1:8"}));
        FrameDestroy(list);
    }
    {  // the next shown item comes first; hiding the selected item moves the selection
        const FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR, CtlFrameListSelProc);
        for (u32 c = 1; c <= 3; ++c)
            CtlFrameListAddItem(list, 0, c, ItemProc, nullptr);
        CtlFrameListSelect(list, 2);
        // Item 2 has a shown neighbour on both sides, so this shows that the following one is
        // preferred to the preceding one.
        CtlFrameListShowItem(list, 2, 0);
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 1u);
        EXPECT_EQ(code, 3u);
        FrameDestroy(list);
    }
    {  // without SELECT_NEIGHBOR a release clears; selecting the selected code sends nothing
        const FrameId list = List(0, CtlFrameListSelProc);
        const FrameId one = CtlFrameListAddItem(list, 0, 1, ItemProc, nullptr);
        CtlFrameListAddItem(list, 0, 2, ItemProc, nullptr);
        CtlFrameListSelect(list, 1);
        // Both records are emptied so that the repeated selection below can be seen to send
        // nothing to the item or to the parent.
        ItemLog().clear();
        TakeNotes();
        CtlFrameListSelect(list, 1);
        EXPECT_TRUE(ItemLog().empty());
        EXPECT_TRUE(TakeNotes().empty());
        FrameNotifyParent(one, CTL_FRAMELIST_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 0u);
        EXPECT_EQ(TakeNotes(), (Strings{"1:8"}));
        CtlFrameListSelect(list, 2);
        // Clearing the list also ends the selection properly: item 2 still gets its deselection
        // message before it is gone, as the last log entry shows.
        CtlFrameListClear(list);
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 0u);
        EXPECT_EQ(ItemLog(), (Strings{"1:deselected", "2:selected", "2:deselected"}));
        EXPECT_EQ(CtlFrameListIsEmpty(list), 1);
        EXPECT_DEATH(CtlFrameListGetSelection(list, nullptr), Asserts("selectedCode"));
        FrameDestroy(list);
    }
}

// The parent removes or hides, as it hears of a deselection, the item about to be selected: the
// neighbour chosen for a removed or hidden item, or the item asked for. Nothing is selected then
// (the parent heard the deselection last), instead of selecting an item that is gone or hidden.
TEST_F(CtlFrameListTest, AParentRemovingOrHidingTheItemToBeSelectedLeavesNoSelection) {
    // Change 0 removes item 3 from within the notification and change 1 hides it. Each is combined
    // with three ways of making item 3 the next selection.
    for (int change = 0; change < 2; ++change) {
        for (int action = 0; action < 3; ++action) {
            SCOPED_TRACE(testing::Message() << "change " << change << ", action " << action);
            const FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR, CtlFrameListSelProc);
            for (u32 c = 1; c <= 3; ++c)
                CtlFrameListAddItem(list, 0, c, ItemProc, nullptr);
            CtlFrameListSelect(list, 2);
            ItemLog().clear();
            Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
                // Reacts only to the deselection, which falls between giving up item 2 and
                // selecting item 3, the moment at which the list has already chosen its target.
                if (hdr->msgId != FRAME_MSG_NOTIFY || ((const FrameMsgNotify*)p1)->notifyId != CTL_FRAMELIST_NOTIFY_DESELECTED)
                    return 0;
                Scripts().erase(parent);
                if (change == 0)
                    CtlFrameListRemoveItem(list, 3);
                else
                    CtlFrameListShowItem(list, 3, 0);
                return 0;
            };
            // Removing or hiding item 2 picks item 3 as its next neighbour; the last case asks for
            // item 3 directly.
            switch (action) {
            case 0: CtlFrameListRemoveItem(list, 2); break;
            case 1: CtlFrameListShowItem(list, 2, 0); break;
            default: CtlFrameListSelect(list, 3); break;
            }
            u32 code = 0;
            // Item 1 is still there and shown, yet it is not taken as a substitute: the list does
            // not look for another neighbour once its first choice has dropped out.
            EXPECT_EQ(CtlFrameListGetSelection(list, &code), 0u) << code;
            EXPECT_EQ(ItemLog(), (Strings{"2:deselected"}));
            Scripts().erase(parent);
            FrameDestroy(list);
        }
    }
}

// The parent destroys the list from each of its notifications; nothing touches it afterwards
// (the address sanitizer would see it).
TEST_F(CtlFrameListTest, AParentMayDestroyTheListFromItsNotifications) {
    for (u32 notifyId : {CTL_FRAMELIST_NOTIFY_ITEM, CTL_FRAMELIST_NOTIFY_DESELECTED, CTL_FRAMELIST_NOTIFY_SELECTED}) {
        for (int action = 0; action < 5; ++action) {
            // SELECT_FIRST makes item 1 selected as soon as it is added, so every action below
            // starts with a selection to give up.
            const FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR | CTL_FRAMELIST_STYLE_SELECT_FIRST,
                                      CtlFrameListSelProc);
            const FrameId one = CtlFrameListAddItem(list, 0, 1, ItemProc, nullptr);
            const FrameId two = CtlFrameListAddItem(list, 0, 2, ItemProc, nullptr);
            // Installed only after both items are added, since the automatic selection of item 1
            // would otherwise destroy the list during the setup.
            Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
                if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == notifyId)
                    FrameDestroy(list);
                return 0;
            };
            switch (action) {
            case 0:
                // Item 2 asks to be selected, so the parent hears first that item 1 is deselected
                // and then that item 2 is selected.
                FrameNotifyParent(two, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
                break;
            case 1:
                CtlFrameListRemoveItem(list, 1);
                break;
            case 2:
                CtlFrameListShowItem(list, 1, 0);
                break;
            case 3:
                // With SELECT_NEIGHBOR a release passes the selection on to item 2 instead of just
                // clearing it, so the selected notification is reached here as well.
                FrameNotifyParent(one, CTL_FRAMELIST_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
                break;
            default:
                FrameNotifyParent(one, 12, nullptr, nullptr);
                // The forwarded notification may already have destroyed the list, and then it must
                // not be used again. Otherwise clearing it brings on the deselection, with no new
                // selection after it.
                if (FrameIsValid(list))
                    CtlFrameListClear(list);
                break;
            }
            const bool destroyed = !FrameIsValid(list);
            // Every action reaches the notification, but for the forwarded one only the last
            // and for a new selection the plain clear do not.
            const bool reached = notifyId == CTL_FRAMELIST_NOTIFY_ITEM ? action == 4
                                 : notifyId == CTL_FRAMELIST_NOTIFY_SELECTED ? action != 4 : true;
            // Destroying on the forwarded notification happens in action 4 alone, on deselection
            // in all five actions, and on selection in actions 0 to 3.
            EXPECT_EQ(destroyed, reached) << notifyId << " " << action;
            Scripts().erase(parent);
            // The script is removed first, so clearing a surviving list can no longer destroy it
            // from within and it is still valid for the final destroy.
            if (!destroyed) {
                CtlFrameListClear(list);
                FrameDestroy(list);
            }
        }
    }
}

}  // namespace
