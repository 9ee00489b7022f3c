// The frame list and the selectable frame list.
#include "Engine/Controls/CtlFrameList.h"

#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlTest.h"

#include <algorithm>

namespace {

// Keeps child frames as an ordered list, lays them out and measures them, and adds an optional
// single selection on top. The child order of the frame is itself the item order, so no separate
// array of items is stored; sorting moves the frames among their siblings. The Ctl functions at
// the end pack their arguments into messages, CtlFrameListProc answers them, and
// CtlFrameListSelProc sits in front of it as a derived class, handling selection and passing the
// rest down. Item procs and the parent can destroy the list during a call, so the selection code
// checks the list's frame id again after messages and notifications.
struct FrameListData {
    FrameId                    frameId = 0;
    // Null means the built-in stacking in FrameListLayout; a handler replaces it completely. The
    // measure handler works the same way for FrameListMeasure.
    CtlFrameListLayoutHandler  layoutHandler = nullptr;
    CtlFrameListMeasureHandler measureHandler = nullptr;
    // Returns true when its first argument belongs after its second. It must return false for
    // equal items, or the sort would swap them and lose their order.
    CtlFrameListSortHandler    sortHandler = nullptr;
};

// Selection state of a selectable list, kept apart from FrameListData. The item is remembered by
// its code, so its frame is looked up again at each use.
struct SelList {
    FrameId frameId = 0;
    u32     hasSelection = 0;
    // Meaningful only while hasSelection is set; clearing the selection leaves the old code here.
    u32     selectedCode = 0;
};

// Every move of an item goes through here (tests count them).
void (*s_setOrder)(FrameId, int, FrameId) = FrameSetOrder;

FrameId First(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0);
}
FrameId Last(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_LAST_CHILD, 0);
}
// Gives 0 past the last item, which is what ends the walks over the list.
FrameId Next(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, item);
}
FrameId Prev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_PREV_CHILD, item);
}
// With sibling 0 the item goes to the front, and MoveBefore with sibling 0 puts it at the end;
// MoveItem uses both for FIRST and LAST.
void MoveAfter(FrameId item, FrameId sibling) {
    s_setOrder(item, 0, sibling);
}
void MoveBefore(FrameId item, FrameId sibling) {
    s_setOrder(item, 1, sibling);
}

// Gives 0 for a code that no child has. RequireItem and RequireSibling are for callers where that
// would be an error.
FrameId ItemOf(FrameId list, u32 code) {
    return FrameGetChild(list, code);
}
FrameId RequireItem(FrameId list, u32 code) {
    const FrameId item = ItemOf(list, code);
    ASSERT_MSG(item, "itemFrameId");
    return item;
}
FrameId RequireSibling(FrameId list, u32 code) {
    const FrameId sibling = ItemOf(list, code);
    ASSERT_MSG(sibling, "siblingFrameId");
    return sibling;
}

// The items in child order; hidden ones only with KEEP_HIDDEN.
void Collect(FrameId list, u32 style, TArray<FrameId>* items) {
    items->Resize(50, 0);
    const bool keepHidden = (style & CTL_FRAMELIST_STYLE_KEEP_HIDDEN) != 0;
    for (FrameId item = First(list); item; item = Next(list, item))
        if (keepHidden || FrameIsShown(item))
            items->Add(item);
}

// Stacks the items from the top down, each as wide as the client area and as high as it measures
// at that width. A layout handler gets the same collected items instead and must place them all.
void FrameListLayout(const FrameListData& list, u32 style, const FrameMsgLayout* msg) {
    TArray<FrameId> items(64);
    Collect(list.frameId, style, &items);
    if (list.layoutHandler) {
        list.layoutHandler(&items, msg);
        return;
    }
    const float width = msg->clientSize.x;
    // Positions are bottom-left corners with y growing upwards, so y starts at the top edge and
    // drops by each height before placing. In a client height of 100, items 20 and 30 high land at
    // y 80 and 50. Items that do not fit get a negative y.
    float y = msg->clientSize.y;
    const float2 available{width, 0};
    for (FrameId item : items) {
        float2 size;
        FrameMeasureIn(&size, item, &available);
        y -= size.y;
        const float2 pos{0, y}, placed{width, size.y};
        FramePlaceBottomLeft(item, &pos, &placed);
    }
}

// Must count the same items as FrameListLayout, hence the shared Collect, or the reported height
// would not match the stack. Heights add up and the widest item gives the width.
void FrameListMeasure(const FrameListData& list, u32 style, FrameMsgMeasure* msg) {
    TArray<FrameId> items(64);
    Collect(list.frameId, style, &items);
    if (list.measureHandler) {
        list.measureHandler(&items, msg);
        return;
    }
    float2 total{0, 0};
    const float2 available{msg->availableWidth, 0};
    for (FrameId item : items) {
        float2 size;
        FrameMeasureIn(&size, item, &available);
        total.x = std::max(total.x, size.x);
        total.y += size.y;
    }
    // Without FIT_WIDTH the list claims the whole offered width. Items of 80x20 and 120x30 in 200
    // give 200x50, and with FIT_WIDTH 120x50.
    if (!(style & CTL_FRAMELIST_STYLE_FIT_WIDTH))
        total.x = msg->availableWidth;
    *msg->size = total;
}

// Moves one item to its place among sorted neighbours.
void ResortItem(const FrameListData& list, FrameId item) {
    ASSERT_MSG(item, "itemFrameId");
    ASSERT_MSG(list.sortHandler, "m_sortHandler");
    const FrameId id = list.frameId;
    const CtlFrameListSortHandler sort = list.sortHandler;
    // Relies on the other items already being in order, so the item has to travel in one direction
    // only. It walks past each neighbour that sorts wrongly against it, then moves once. With 1,
    // 9, 3, 5 and item 9, the walk passes 3 and 5 and puts 9 after 5.
    FrameId next = Next(id, item);
    if (next && sort(item, next)) {
        FrameId passed = next;
        while ((next = Next(id, passed)) && sort(item, next))
            passed = next;
        MoveAfter(item, passed);
        FrameInvalidateLayout(id);
        return;
    }
    // Reached only when the item need not go forward. An item that is already in place causes no
    // move and no new layout.
    FrameId prev = Prev(id, item);
    if (prev && sort(prev, item)) {
        FrameId passed = prev;
        while ((prev = Prev(id, passed)) && sort(prev, item))
            passed = prev;
        MoveBefore(item, passed);
        FrameInvalidateLayout(id);
    }
}

// Bottom-up merge sort over the child order, in place; equal items keep their order.
void Resort(const FrameListData& list) {
    ASSERT_MSG(list.sortHandler, "m_sortHandler");
    const FrameId id = list.frameId;
    const CtlFrameListSortHandler sort = list.sortHandler;
    bool moved = false;
    // Each pass merges neighbouring runs of width items into runs twice as long. For 3, 1, 2 the
    // first pass gives 1, 3, 2 and the second, with width 2, gives 1, 2, 3.
    for (u32 width = 1;; width *= 2) {
        u32 pairs = 0;
        for (FrameId c = First(id); c;) {
            // The first run goes from c up to d and the second from d up to e. Either end may be 0
            // at the end of the list; the second run is then short or empty.
            FrameId d = c;
            for (u32 i = 0; i < width && d; ++i)
                d = Next(id, d);
            FrameId e = d;
            for (u32 i = 0; i < width && e; ++i)
                e = Next(id, e);
            ++pairs;
            // The first run is used up when c reaches d, the second when d reaches e. What remains
            // is already in its right place, because the merge moves frames within the list
            // itself.
            while (c != d && d != e) {
                if (sort(c, d)) {
                    // Must be read before the move, since afterwards the frame following d is c.
                    const FrameId following = Next(id, d);
                    MoveBefore(d, c);
                    d = following;
                    moved = true;
                } else {
                    // Equal items come here too: c stays ahead of d, which keeps the sort stable.
                    c = Next(id, c);
                }
            }
            c = e;
        }
        // A pass that found a single pair has merged the whole list; an empty list stops at once
        // with none. The width test stops before doubling would overflow to 0.
        if (pairs <= 1 || width > 0x7FFFFFFFu)
            break;
    }
    if (moved)
        FrameInvalidateLayout(id);
}

// Creates the item and, when a sort handler is set, puts it in its sorted place. The two ends are
// tried first, so adding at either end costs one or two comparisons instead of a walk.
FrameId FrameListAddItem(const FrameListData& list, const CtlFrameListAdd* add) {
    ASSERT_MSG(add, "add");
    const FrameId id = list.frameId;
    const FrameId item = FrameCreate(id, add->style | 0x100 | 0x200, add->itemCode, add->proc, add->createParam, nullptr);
    if (!list.sortHandler || !FrameIsValid(id))
        return item;
    ASSERT_MSG(item, "itemFrameId");
    const CtlFrameListSortHandler sort = list.sortHandler;
    const FrameId first = First(id);
    // The item goes in front when it does not belong after the first one, so one equal to the
    // first lands before it. At the other end, one equal to the last lands behind it.
    if (first && first != item && !sort(item, first)) {
        MoveBefore(item, first);
        FrameInvalidateLayout(id);
        return item;
    }
    const FrameId last = Last(id);
    if (last && last != item && !sort(last, item)) {
        MoveAfter(item, last);
        FrameInvalidateLayout(id);
        return item;
    }
    // Neither end fits, so the place is somewhere between them and is searched from wherever the
    // new frame now stands.
    ResortItem(list, item);
    return item;
}

// The item in the relation; for get-shown, stepping on until an item is shown.
FrameId FrameListGetItem(FrameId list, const CtlFrameListGet* get, bool shownOnly) {
    ASSERT_MSG(get, "get");
    FrameId sibling = 0;
    // Only NEXT and PREV start from a sibling; for FIRST and LAST siblingCode is not read.
    if (get->relation == CTL_FRAMELIST_REL_NEXT || get->relation == CTL_FRAMELIST_REL_PREV) {
        sibling = ItemOf(list, get->siblingCode);
        ASSERT_MSG(sibling, "siblingFrameId");
    }
    FrameId item = 0;
    bool forward = true;
    switch (get->relation) {
    case CTL_FRAMELIST_REL_NEXT:
        item = Next(list, sibling);
        break;
    case CTL_FRAMELIST_REL_PREV:
        item = Prev(list, sibling);
        forward = false;
        break;
    case CTL_FRAMELIST_REL_FIRST:
        item = First(list);
        break;
    case CTL_FRAMELIST_REL_LAST:
        item = Last(list);
        forward = false;
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'msg.relation'");
        return 0;
    }
    // Hidden items are skipped in the direction of the request: FIRST searches forward, LAST and
    // PREV backward. With the first item hidden and the second shown, FIRST gives the second. If
    // no item qualifies the result is 0.
    if (shownOnly)
        while (item && !FrameIsShown(item))
            item = forward ? Next(list, item) : Prev(list, item);
    return item;
}

// The caller may pass null for either output. When there is no item both are written as 0.
void WriteItem(const CtlFrameListGet* get, FrameId item) {
    if (get->outFrameId)
        *get->outFrameId = item;
    if (get->outCode)
        *get->outCode = item ? FrameGetChildCode(item) : 0;
}

// NEXT puts the item right after the sibling and PREV right before it. The sort handler is not
// consulted, so a later resort can undo the move.
void MoveItem(FrameId list, const CtlFrameListMove* move) {
    ASSERT_MSG(move, "move");
    const FrameId item = RequireItem(list, move->itemCode);
    switch (move->relation) {
    case CTL_FRAMELIST_REL_NEXT:
    case CTL_FRAMELIST_REL_PREV: {
        const FrameId sibling = RequireSibling(list, move->siblingCode);
        // An item cannot be ordered against itself, so naming it as its own sibling leaves the
        // order alone.
        if (sibling != item)
            s_setOrder(item, move->relation == CTL_FRAMELIST_REL_PREV, sibling);
        break;
    }
    case CTL_FRAMELIST_REL_FIRST:
        MoveAfter(item, 0);
        break;
    case CTL_FRAMELIST_REL_LAST:
        MoveBefore(item, 0);
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'msg.relation'");
        return;
    }
    FrameInvalidateLayout(list);
}

}  // namespace

// The message handler of the plain list. Messages it does not know return 0 and change nothing,
// including the selection messages when no selectable list is in front of it.
u32 CtlFrameListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlSlotNew<FrameListData>(hdr)->frameId = id;
        return 0;
    }
    FrameListData* list = CtlSlot<FrameListData>(hdr);
    // No data exists before FRAME_MSG_CREATE, so such messages are ignored and the caller's
    // outputs stay as they were.
    if (!list)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<FrameListData>(hdr);
        break;
    // Directs the pointer to the first item; with no items the message is left unchanged.
    case FRAME_MSG_GAMEPAD_POINTER:
        if (const FrameId first = First(id))
            ((FrameMsgGamepadPointer*)p1)->frameId = first;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = (const FrameMsgNotify*)p1;
        // Extended item notifications go up to the parent wrapped in a single notification id,
        // with the original record as its argument. Lower ids stop here.
        if (notify->notifyId >= FRAME_NOTIFY_EX) {
            FrameMsgNotify copy = *notify;
            return FrameNotifyParent(id, CTL_FRAMELIST_NOTIFY_ITEM, &copy, nullptr);
        }
        break;
    }
    case FRAME_MSG_LAYOUT:
        FrameListLayout(*list, hdr->style, (const FrameMsgLayout*)p1);
        break;
    case FRAME_MSG_MEASURE:
        FrameListMeasure(*list, hdr->style, (FrameMsgMeasure*)p1);
        break;
    case CTL_FRAMELIST_MSG_CLEAR:
        FrameDestroyChildren(id);
        break;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        const FrameId item = FrameListAddItem(*list, (const CtlFrameListAdd*)p1);
        if (p2)
            *(FrameId*)p2 = item;
        break;
    }
    // The item must exist. Its code travels in the pointer argument itself, as in the other
    // messages that take just a code.
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
        FrameDestroy(RequireItem(id, (u32)(unsigned_ptr)p1));
        break;
    case CTL_FRAMELIST_MSG_GET_ITEM:
    case CTL_FRAMELIST_MSG_GET_SHOWN_ITEM: {
        const auto* get = (const CtlFrameListGet*)p1;
        WriteItem(get, FrameListGetItem(id, get, hdr->msgId == CTL_FRAMELIST_MSG_GET_SHOWN_ITEM));
        break;
    }
    case CTL_FRAMELIST_MSG_GET_ITEM_FRAME:
        ASSERT_MSG(p2, "itemFrameId");
        *(FrameId*)p2 = ItemOf(id, (u32)(unsigned_ptr)p1);
        break;
    case CTL_FRAMELIST_MSG_GET_ITEM_RECT: {
        ASSERT_MSG(p2, "itemRect");
        const FrameId item = RequireItem(id, (u32)(unsigned_ptr)p1);
        float2 pos, size;
        FrameGetGeometry(item, &pos, &size, nullptr, nullptr);
        // The item's position is relative to the list, so it is mapped through the list unless the
        // list has no parent. The result holds two corners: a mapped position of 10, 50 and a size
        // of 200, 20 give 10, 50, 210, 70.
        float2 mapped = pos;
        if (FrameGetParent(id))
            FrameMapPoint(&mapped, id, &pos, 0);
        *(float4*)p2 = {mapped.x, mapped.y, mapped.x + size.x, mapped.y + size.y};
        break;
    }
    case CTL_FRAMELIST_MSG_IS_EMPTY:
        ASSERT_MSG(p2, "isEmpty");
        *(int*)p2 = First(id) ? 0 : 1;
        break;
    case CTL_FRAMELIST_MSG_IS_ITEM_SHOWN: {
        ASSERT_MSG(p2, "isShown");
        // An unknown code counts as not shown instead of raising an assertion.
        const FrameId item = ItemOf(id, (u32)(unsigned_ptr)p1);
        *(int*)p2 = item ? FrameIsShown(item) : 0;
        break;
    }
    case CTL_FRAMELIST_MSG_MOVE_ITEM:
        MoveItem(id, (const CtlFrameListMove*)p1);
        break;
    case CTL_FRAMELIST_MSG_RESORT:
        Resort(*list);
        break;
    // Does nothing without a sort handler, whereas CTL_FRAMELIST_MSG_RESORT asserts that one is
    // set.
    case CTL_FRAMELIST_MSG_RESORT_ITEM:
        if (list->sortHandler)
            ResortItem(*list, ItemOf(id, (u32)(unsigned_ptr)p1));
        break;
    case CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER: {
        const auto handler = (CtlFrameListLayoutHandler)p1;
        if (handler != list->layoutHandler) {
            list->layoutHandler = handler;
            FrameInvalidateLayout(id);
        }
        break;
    }
    case CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER: {
        const auto handler = (CtlFrameListMeasureHandler)p1;
        if (handler != list->measureHandler) {
            list->measureHandler = handler;
            FrameInvalidateSize(id);
        }
        break;
    }
    // Setting a handler sorts at once, even if it is the same one as before. Setting null keeps
    // the current order and ends sorting on add.
    case CTL_FRAMELIST_MSG_SET_SORT_HANDLER:
        list->sortHandler = (CtlFrameListSortHandler)p1;
        if (list->sortHandler)
            Resort(*list);
        break;
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        const auto* show = (const CtlFrameListShow*)p1;
        ASSERT_MSG(show, "show");
        const FrameId item = RequireItem(id, show->itemCode);
        // Read before FrameShow so that a call that changes nothing does not trigger new
        // measuring.
        const bool was = FrameIsShown(item) != 0;
        FrameShow(item, show->show);
        if (!FrameIsValid(id))
            return 0;
        // With KEEP_HIDDEN a hidden item keeps its space, so neither size nor layout changes.
        if (!(hdr->style & CTL_FRAMELIST_STYLE_KEEP_HIDDEN) && was != (show->show != 0)) {
            FrameInvalidateSize(id);  // the parent may destroy the list from the size notification
            if (!FrameIsValid(id))
                return 0;
            FrameInvalidateLayout(id);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

namespace {

// Each returns false when the list went away meanwhile (a handler destroyed it).
bool ClearSelection(FrameId id, SelList* sel) {
    if (!sel->hasSelection)
        return true;
    // Cleared before anyone is told, so a handler that asks for the selection or clears it again
    // finds none. The code is copied because sel must not be touched once the list is gone.
    sel->hasSelection = 0;
    const u32 code = sel->selectedCode;
    // The item hears first, then the parent. The item must still exist here, which is why callers
    // deselect before they remove it.
    FrameSendMessage(RequireItem(id, code), CTL_FRAMELIST_ITEM_MSG_DESELECTED, nullptr, nullptr);
    if (!FrameIsValid(id))
        return false;
    FrameNotifyParent(id, CTL_FRAMELIST_NOTIFY_DESELECTED, CtlArg(code), nullptr);
    return FrameIsValid(id) != 0;
}

bool FrameListSelect(FrameId id, SelList* sel, u32 code) {
    // Selecting the selected item again sends no messages.
    if (sel->hasSelection && sel->selectedCode == code)
        return true;
    ASSERT_MSG(FrameIsShown(RequireItem(id, code)), "FrameIsShown(itemFrameId)");
    if (!ClearSelection(id, sel))
        return false;
    // The parent may remove or hide the item while it hears of the deselection (the neighbour
    // chosen for a removed item, or the item asked for): nothing is selected then, as it heard.
    const FrameId item = ItemOf(id, code);
    if (!item || !FrameIsShown(item))
        return true;
    // Set before the messages, so that the item and the parent see the new selection when they
    // query it.
    sel->hasSelection = 1;
    sel->selectedCode = code;
    FrameSendMessage(item, CTL_FRAMELIST_ITEM_MSG_SELECTED, nullptr, nullptr);
    if (!FrameIsValid(id))
        return false;
    FrameNotifyParent(id, CTL_FRAMELIST_NOTIFY_SELECTED, CtlArg(code), nullptr);
    return FrameIsValid(id) != 0;
}

// The selected item goes (removed, hidden or released): to a shown neighbour, or none.
bool MoveSelectionAway(FrameId id, SelList* sel, u32 style) {
    if (!sel->hasSelection)
        return true;
    if (style & CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR) {
        const FrameId selected = RequireItem(id, sel->selectedCode);
        // Later items are tried first, then earlier ones. With 1 and 2 shown, 3 hidden and 2
        // selected, the search passes 3, finds nothing and goes back to 1.
        FrameId other = Next(id, selected);
        while (other && !FrameIsShown(other))
            other = Next(id, other);
        if (!other) {
            other = Prev(id, selected);
            while (other && !FrameIsShown(other))
                other = Prev(id, other);
        }
        // FrameListSelect deselects the old item itself, so ClearSelection below is only for when
        // no neighbour was found or wanted.
        if (other)
            return FrameListSelect(id, sel, FrameGetChildCode(other));
    }
    return ClearSelection(id, sel);
}

}  // namespace

// Handles selection in front of CtlFrameListProc. Where an item is about to go, the selection
// moves first and the base acts afterwards; if the list died meanwhile, the base is not called.
u32 CtlFrameListSelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlFrameListProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlSlotNew<SelList>(hdr)->frameId = id;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    SelList* sel = CtlSlot<SelList>(hdr);
    if (!sel)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<SelList>(hdr);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = (const FrameMsgNotify*)p1;
        // Items ask for selection through notifications, identified by their child code. A release
        // from an item that is not selected is ignored, and neither request reaches the parent as
        // an item notification.
        if (notify->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_RELEASE) {
            if (sel->hasSelection && sel->selectedCode == notify->childCode)
                MoveSelectionAway(id, sel, hdr->style);
            return 0;
        }
        if (notify->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_SELECT) {
            FrameListSelect(id, sel, notify->childCode);
            return 0;
        }
        break;
    }
    // The selected item has to be told while it still exists, so this comes before the base
    // destroys the children.
    case CTL_FRAMELIST_MSG_CLEAR:
        if (!ClearSelection(id, sel))
            return 0;
        break;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        // The base goes first, since the new item must exist before it can be selected.
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        if (!FrameIsValid(id))
            return result;
        // First and last being the same frame means the list holds exactly one item, so
        // SELECT_FIRST also applies when a list was emptied and is filled again.
        const FrameId first = First(id);
        if ((hdr->style & CTL_FRAMELIST_STYLE_SELECT_FIRST) && first && first == Last(id))
            FrameListSelect(id, sel, FrameGetChildCode(first));
        return result;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
        if (sel->hasSelection && sel->selectedCode == (u32)(unsigned_ptr)p1 && !MoveSelectionAway(id, sel, hdr->style))
            return 0;
        break;
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        const auto* show = (const CtlFrameListShow*)p1;
        ASSERT_MSG(show, "show");
        // Only hiding the selected item matters here; showing one goes straight to the base.
        if (!show->show && sel->hasSelection && sel->selectedCode == show->itemCode &&
            !MoveSelectionAway(id, sel, hdr->style))
            return 0;
        break;
    }
    case CTL_FRAMELIST_MSG_CLEAR_SELECTION:
        ClearSelection(id, sel);
        return 0;
    case CTL_FRAMELIST_MSG_GET_SELECTION:
        ASSERT_MSG(p2, "selection");
        *(CtlFrameListSelection*)p2 = {sel->hasSelection, sel->hasSelection ? sel->selectedCode : 0};
        return 0;
    case CTL_FRAMELIST_MSG_SELECT:
        FrameListSelect(id, sel, (u32)(unsigned_ptr)p1);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---- Senders ----------------------------------------------------------------------------------------
namespace {

// The argument records and results of the functions below live on their stacks, which works
// because the message is handled before FrameSendMessage returns.
u32 Send(FrameId list, u32 msgId, void* p1, void* p2) {
    ASSERT_MSG(list, "frameId");
    return FrameSendMessage(list, msgId, p1, p2);
}

}  // namespace

void CtlFrameListClear(FrameId listFrameId) {
    Send(listFrameId, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
}

FrameId CtlFrameListAddItem(FrameId listFrameId, u32 style, u32 itemCode, FrameProc proc, void* createParam) {
    CtlFrameListAdd add{style, itemCode, proc, createParam};
    FrameId item = 0;
    Send(listFrameId, CTL_FRAMELIST_MSG_ADD_ITEM, &add, &item);
    return item;
}

void CtlFrameListRemoveItem(FrameId listFrameId, u32 itemCode) {
    Send(listFrameId, CTL_FRAMELIST_MSG_REMOVE_ITEM, CtlArg(itemCode), nullptr);
}

void CtlFrameListGetItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId* outFrameId, u32* outCode) {
    CtlFrameListGet get{relation, siblingCode, outFrameId, outCode};
    Send(listFrameId, CTL_FRAMELIST_MSG_GET_ITEM, &get, nullptr);
}

void CtlFrameListGetShownItem(FrameId listFrameId, u32 relation, u32 siblingCode, FrameId* outFrameId,
                              u32* outCode) {
    CtlFrameListGet get{relation, siblingCode, outFrameId, outCode};
    Send(listFrameId, CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, &get, nullptr);
}

FrameId CtlFrameListGetItemFrameId(FrameId listFrameId, u32 itemCode) {
    FrameId item = 0;
    Send(listFrameId, CTL_FRAMELIST_MSG_GET_ITEM_FRAME, CtlArg(itemCode), &item);
    return item;
}

void CtlFrameListGetItemRect(FrameId listFrameId, u32 itemCode, float4* rect) {
    // Zeroed first, so the caller gets an empty rectangle if the list does not answer.
    ASSERT_MSG(rect, "itemRect");
    *rect = {0, 0, 0, 0};
    Send(listFrameId, CTL_FRAMELIST_MSG_GET_ITEM_RECT, CtlArg(itemCode), rect);
}

int CtlFrameListIsEmpty(FrameId listFrameId) {
    // Stays 0, meaning not empty, if the frame does not answer.
    int empty = 0;
    Send(listFrameId, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
    return empty;
}

int CtlFrameListIsItemShown(FrameId listFrameId, u32 itemCode) {
    int shown = 0;
    Send(listFrameId, CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, CtlArg(itemCode), &shown);
    return shown;
}

void CtlFrameListMoveItem(FrameId listFrameId, u32 itemCode, u32 relation, u32 siblingCode) {
    CtlFrameListMove move{itemCode, relation, siblingCode};
    Send(listFrameId, CTL_FRAMELIST_MSG_MOVE_ITEM, &move, nullptr);
}

void CtlFrameListResort(FrameId listFrameId) {
    Send(listFrameId, CTL_FRAMELIST_MSG_RESORT, nullptr, nullptr);
}

void CtlFrameListResortItem(FrameId listFrameId, u32 itemCode) {
    Send(listFrameId, CTL_FRAMELIST_MSG_RESORT_ITEM, CtlArg(itemCode), nullptr);
}

void CtlFrameListSetLayoutHandler(FrameId listFrameId, CtlFrameListLayoutHandler handler) {
    Send(listFrameId, CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER, (void*)handler, nullptr);
}

void CtlFrameListSetMeasureHandler(FrameId listFrameId, CtlFrameListMeasureHandler handler) {
    Send(listFrameId, CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER, (void*)handler, nullptr);
}

void CtlFrameListSetSortHandler(FrameId listFrameId, CtlFrameListSortHandler predicate) {
    Send(listFrameId, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, (void*)predicate, nullptr);
}

void CtlFrameListShowItem(FrameId listFrameId, u32 itemCode, int show) {
    CtlFrameListShow record{itemCode, show};
    Send(listFrameId, CTL_FRAMELIST_MSG_SHOW_ITEM, &record, nullptr);
}

void CtlFrameListClearSelection(FrameId listFrameId) {
    Send(listFrameId, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
}

// Returns whether something is selected. Without a selection, or on a plain list, the result and
// the code are both 0, so test the result and not the code.
u32 CtlFrameListGetSelection(FrameId listFrameId, u32* outCode) {
    ASSERT_MSG(outCode, "selectedCode");
    CtlFrameListSelection selection{0, 0};
    Send(listFrameId, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    *outCode = selection.selectedCode;
    return selection.hasSelection;
}

void CtlFrameListSelect(FrameId listFrameId, u32 itemCode) {
    Send(listFrameId, CTL_FRAMELIST_MSG_SELECT, CtlArg(itemCode), nullptr);
}

// Null restores FrameSetOrder. The replacement is shared by all lists and stays until it is set
// again.
void CtlFrameListSetOrderProcForTest(void (*proc)(FrameId frameId, int before, FrameId siblingId)) {
    s_setOrder = proc ? proc : FrameSetOrder;
}
