// The drop list and its popup.
#include "Engine/Controls/CtlDropList.h"

#include "Base/Rtl/Math.h"
#include "Engine/Controls/CtlPrivate.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr u32 DROP_NONE = CTL_DROPLIST_INDEX_NULL;
constexpr u32 POPUP_STYLE = 0x128;  // FRAME_STYLE_POPUP with 0x100 and 0x8
constexpr u32 TIMER_TYPED = 0;
constexpr u32 TYPED_MAX = 32;
constexpr u32 FACE_CLOSED = 0xFF404040, FACE_OPEN = 0xFF8080FF, FACE_FIELD = 0xFF202020;

// Counted up before use, so each request gets a fresh code and TEXT_READY can find the item it
// belongs to.
u32 s_dropTextCode = 0;  // one counter for every drop list

// One entry. The text array holds the coded text with its terminating zero and, once answered, the
// decoded text with its own zero behind it. A coded text of 3 characters fills 4 elements, so
// resolvedOffset becomes 4.
struct Item {
    u32              textCode = 0;
    u32              resolvedOffset = CTL_NOT_DECODED;
    u32              value = 0;
    TArray<char16_t> text{128};
    u32              enabled = 1;
    bool             ask = false;  // its text is still to be requested

    bool Decoded() const { return resolvedOffset != CTL_NOT_DECODED && resolvedOffset < text.Count(); }
    // Empty until the answer has arrived, so measuring, drawing and type-ahead need no separate
    // null case.
    const char16_t* Shown() const { return Decoded() ? text.Ptr() + resolvedOffset : u""; }
};

// The state kept in the frame's slot from CREATE to DESTROY. Any call that runs foreign code may
// destroy the frame and this with it; that is why the helpers return whether the drop list still
// exists, and d must not be touched after a false.
struct DropList {
    TArray<Item*>       items{8};
    // Not zero-terminated; typedCount gives the length.
    char16_t            typed[TYPED_MAX] = {};
    u32                 typedCount = 0;
    float               maxHeight = 2000.0f;
    u32                 selection = DROP_NONE;
    CtlDropListSortFunc sortFunc = nullptr;
    // Set by a touch press and consumed by the next release of button 0.
    u32                 openOnRelease = 0;
    bool                filling = false;  // the popup's rows are being made
    bool                refill = false;   // the order changed meanwhile

    ~DropList() {
        for (Item* item : items)
            FreeItem(item);
    }
    // Items are built with placement new in MemAlloc memory, so they need the explicit destructor
    // call and MemFree, not delete.
    static void FreeItem(Item* item) {
        item->~Item();
        MemFree(item);
    }
};

// The popup is the child with code CTL_LIST; whether that child exists is the only record of the
// list being open.
FrameId DropPopup(FrameId id) {
    return FrameGetChild(id, CTL_LIST);
}

// Appends an item and asks for its text (which may arrive inside the request).
void DropAddItem(FrameId id, DropList* d, const char16_t* text, u32 value, u32 enabled) {
    Item* item = new (MemAlloc(sizeof(Item), 0, __FILE__, __LINE__)) Item();
    CtlTextAssign(&item->text, text);
    item->value = value;
    item->enabled = enabled;
    item->textCode = ++s_dropTextCode;
    // The item must be in the list with its code before the request, or an answer arriving inside
    // it would find no match. The selection stays as it is, so a cleared list has none until one
    // is set.
    d->items.Add(item);
    FrameRequestText(id, item->text.Ptr(), item->textCode);
}

// Requests every text still asked for, in passes until none is left: an answer may arrive inside
// a request and sort the items. False when the drop list is gone.
bool DropRequestAsked(FrameId id, DropList* d) {
    for (bool again = true; again;) {
        again = false;
        for (u32 i = 0; i < d->items.Count(); ++i) {
            Item* item = d->items[i];
            if (!item->ask)
                continue;
            // Cleared before the request, so no item is asked twice. If the answer to A turns A,
            // B, C into B, A, C, index 1 is A again and B is passed over; the next pass picks it
            // up.
            item->ask = false;
            again = true;
            FrameRequestText(id, item->text.Ptr(), item->textCode);
            if (!FrameIsValid(id))
                return false;
        }
    }
    return true;
}

// ---- The popup's rows ----------------------------------------------------------------------------------
void FillPopup(const DropList& d, FrameId popup, u32 style) {
    // Rows are made in item order, because Pick and MouseUp use a popup row number directly as an
    // item index.
    for (u32 i = 0; i < d.items.Count() && FrameIsValid(popup); ++i) {
        const Item& item = *d.items[i];
        CtlListItem row{};
        row.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_FLAGS;
        // The row gets the coded text, not the decoded one, so the popup obtains its own decoding.
        row.text = (char16_t*)item.text.Ptr();
        row.flags = (item.enabled ? 0 : CtlListItem::FLAG_DISABLED) |
                    ((style & CTL_DROPLIST_STYLE_ROW_TEXT_FLAG) ? CtlListItem::FLAG_TEXT_FLAGS : 0);
        FrameSendMessage(popup, CTL_LIST_MSG_INSERT_ROW, &row, nullptr);
    }
}

// The popup's rows are the items it opened with (or was refilled with): an item added while it is
// open has no row there, so selecting that item leaves no row highlighted.
void HighlightRow(FrameId popup, u32 row) {
    if (!popup || !FrameIsValid(popup))
        return;
    u32 rows = 0;
    FrameSendMessage(popup, CTL_LIST_MSG_GET_ROW_COUNT, &rows, nullptr);
    if (!FrameIsValid(popup))
        return;
    // A row the popup does not have becomes NONE, which clears the highlight.
    FrameSendMessage(popup, CTL_LIST_MSG_SELECT, CtlArg(row < rows ? row : DROP_NONE), nullptr);
}

// The popup's rows made again (clear, insert, select). A sort while the rows are being made (an
// answer arriving inside a row's request) makes them once more afterwards. False when the drop
// list is gone.
bool Refill(FrameId id, DropList* d, u32 style) {
    // A nested call only leaves a mark; the outer loop is still inserting and would otherwise mix
    // old and new rows.
    if (d->filling) {
        d->refill = true;
        return true;
    }
    d->filling = true;
    do {
        d->refill = false;
        const FrameId popup = FrameGetChild(id, CTL_LIST);
        if (!popup)
            break;
        FrameSendMessage(popup, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
        // The early returns leave the filling flag set on purpose: d was freed with the frame.
        if (!FrameIsValid(id))
            return false;
        FillPopup(*d, popup, style);
        if (!FrameIsValid(id))
            return false;
    } while (d->refill);
    // Reset before the highlight, so a sort triggered from there can refill again.
    d->filling = false;
    if (d->selection != DROP_NONE)
        HighlightRow(FrameGetChild(id, CTL_LIST), d->selection);
    return FrameIsValid(id) != 0;
}

// ---- Sorting -------------------------------------------------------------------------------------------
struct SortParam {
    CtlDropListSortFunc func;
};

// The predicate for CtlQuickSort: nonzero when a belongs after b. Pairs with an undecoded item
// compare as equal, so the order is provisional until every text has arrived; each answer sorts
// again.
int ItemFollows(const void* a, const void* b, void* param) {
    const Item* x = (const Item*)a;
    const Item* y = (const Item*)b;
    if (!x->Decoded() || !y->Decoded())
        return 0;  // an item without its text takes no part
    return ((SortParam*)param)->func(x->Shown(), x->value, y->Shown(), y->value) != 0;
}

// Sorts with the sort function; the selection follows its item, and an open popup whose order
// changed gets its rows again. False when the drop list is gone.
bool Sort(FrameId id, DropList* d, u32 style) {
    if (!d->sortFunc || d->items.Count() < 2)
        return true;
    // The selection is an index, so the selected item's pointer is remembered and looked up again
    // after the sort.
    const Item* selected = d->selection < d->items.Count() ? d->items[d->selection] : nullptr;
    TArray<Item*> before{8};
    before.Append(d->items.Ptr(), d->items.Count());
    SortParam param{d->sortFunc};
    CtlQuickSort((void**)d->items.Ptr(), d->items.Count(), ItemFollows, &param);
    if (selected)
        for (u32 i = 0; i < d->items.Count(); ++i)
            if (d->items[i] == selected)
                d->selection = i;
    // Comparing the pointers before and after spares an open popup a rebuild when nothing moved.
    if (std::memcmp(before.Ptr(), d->items.Ptr(), before.Bytes()) == 0)
        return true;
    return !DropPopup(id) || Refill(id, d, style);
}

// ---- Opening and closing ---------------------------------------------------------------------------------
CtlDropListPopupInfo PopupInfo(FrameId id) {
    CtlDropListPopupInfo info{};
    FrameSendMessage(id, CTL_DROPLIST_MSG_GET_POPUP_INFO, nullptr, &info);
    return info;
}

// Opens when closed; byUser notifies CTL_DROPLIST_NOTIFY_OPENED. False when the drop list is gone.
bool DropOpen(FrameId id, DropList* d, u32 style, bool byUser) {
    if (DropPopup(id))
        return true;
    const CtlDropListPopupInfo info = PopupInfo(id);
    if (!FrameIsValid(id))
        return false;
    // The query ran foreign code; it must not have opened the popup itself.
    ASSERT_MSG(!DropPopup(id), "!FrameGetChild(frameId, CTL_LIST)");
    const FrameId popup = FrameCreate(id, POPUP_STYLE, CTL_LIST, info.popupProc ? info.popupProc : CtlDropListPopupProc,
                                      nullptr, nullptr);
    if (!FrameIsValid(id))
        return false;
    // The popup may be gone while the drop list lives on; that is not a failure for the caller.
    if (!FrameIsValid(popup))
        return true;
    FrameAddClass(popup, CtlDropListHoverProc, 0);
    FrameGamepadSetFlags(popup, 0x30, 0);
    if (!Refill(id, d, style))
        return false;
    // Only a tab stop takes characters and focus. DropClose and the popup's destroyed notification
    // release the characters again.
    if (style & CTL_STYLE_TAB_STOP) {
        FrameCaptureChars(id, 1);
        FrameSetKeyFocus(id);
    }
    if (!FrameIsValid(id))
        return false;
    // CTL_DROPLIST_MSG_OPEN passes false, so opening from code sends no notification.
    if (byUser) {
        FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
        return FrameIsValid(id) != 0;
    }
    return true;
}

// Destroys the popup (which notifies CTL_DROPLIST_NOTIFY_CLOSED). False when the drop list is gone.
bool DropClose(FrameId id, u32 style) {
    const FrameId popup = DropPopup(id);
    if (!popup)
        return true;
    FrameDestroy(popup);
    if (!FrameIsValid(id))
        return false;
    if (style & CTL_STYLE_TAB_STOP)
        FrameReleaseChars(id);
    return true;
}

// The user picked an item: store it and notify when it changed. False when the drop list is gone.
bool Pick(FrameId id, DropList* d, u32 index) {
    // Picking the current item is no change and sends nothing. The range check guards against a
    // row number with no item behind it.
    if (index == d->selection || index >= d->items.Count())
        return true;
    // Stored before the notification, so a parent that asks for the selection from its handler
    // gets the new one.
    d->selection = index;
    FrameContentInvalidate(id);
    FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_SELECT, CtlArg(index), nullptr);
    return FrameIsValid(id) != 0;
}

// The popup row under a point of the drop list's own coordinates, or NONE.
u32 PopupRowAt(FrameId id, float2 point) {
    const FrameId popup = DropPopup(id);
    if (!popup)
        return DROP_NONE;
    // The hit test works in the popup's coordinates. The row starts as NONE and stays so when the
    // popup does not answer.
    float2 in;
    FrameMapPoint(&in, id, &point, popup);
    CtlListHitTest hit{in.x, in.y, DROP_NONE, DROP_NONE};
    FrameSendMessage(popup, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    return hit.row;
}

// Puts the popup below the face, or above it when there is no room. y grows upward, so rect.y0 is
// the bottom edge of the face.
void PlacePopup(FrameId id, const DropList& d, const float4& rect) {
    const FrameId popup = DropPopup(id);
    if (!popup)
        return;
    ASSERT_MSG(MathRectIsValid(&rect), "MathRectIsValid(rect)");
    const CtlDropListPopupInfo info = PopupInfo(id);
    if (!FrameIsValid(id) || !FrameIsValid(popup))
        return;
    const float w = rect.x1 - rect.x0;
    const float2 available{w, d.maxHeight};
    float2 measured;
    // The face's width and maxHeight bound the measurement; only the measured height is used.
    FrameMeasureIn(&measured, popup, &available);
    // With rect x 10 to 110, y 100 to 120, a measured height of 60, left 4, right 2 and below 0,
    // the popup's lower left corner is (14, 40) and its width 98, so it ends 2 beyond the face at
    // 112.
    float2 pos{rect.x0 + info.left, rect.y0 - measured.y + info.below};
    const float2 size{w - info.left + info.right, measured.y};
    float2 onRoot;
    // Mapped to the root because only there does 0 mean the lower edge of the screen.
    FrameMapPoint(&onRoot, id, &pos, 0);
    if (onRoot.y < 0)  // it would leave the screen at the bottom: above the face
        pos = {rect.x0 + info.left, rect.y1 + info.above};
    FramePlaceBottomLeft(popup, &pos, &size);
}

// ---- Keys ------------------------------------------------------------------------------------------------
// After a key changed the selection. False when the drop list is gone.
bool KeySelect(FrameId id, DropList* d, u32 index) {
    // Holding an arrow key at either end of the list ends here, without repeated notifications.
    if (index == d->selection)
        return true;
    d->selection = index;
    FrameContentInvalidate(id);
    FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_SELECT, CtlArg(index), nullptr);
    if (!FrameIsValid(id))
        return false;
    // Unlike Pick, a key leaves the popup open, so its highlight has to follow.
    HighlightRow(DropPopup(id), index);
    return FrameIsValid(id) != 0;
}

// Selects the first item whose text begins with the keys typed so far, ignoring case. With items
// Red and Rose, R finds index 0, and O soon after makes "RO" and finds index 1. The search starts
// at the top each time, so it does not cycle through items with the same letter.
bool TypeAhead(FrameId id, DropList* d, u32 key) {
    // When 32 characters are held, further keys are not added but still search and restart the
    // timer.
    if (d->typedCount < TYPED_MAX)
        d->typed[d->typedCount++] = key == CTL_KEY_SPACE ? u' ' : (char16_t)key;
    u32 found = DROP_NONE;
    for (u32 i = 0; i < d->items.Count() && found == DROP_NONE; ++i) {
        char16_t buffer[TYPED_MAX + 1];
        // Asked by message, so a subclass can supply the text. The buffer holds TYPED_MAX
        // characters and the zero, enough to compare a full typed array.
        CtlDropListTextRecord record{i, TYPED_MAX + 1, buffer};
        FrameSendMessage(id, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &record, nullptr);
        // The length test comes first: an undecoded item gives an empty text, which must not
        // match.
        if (StrLen(buffer) >= d->typedCount && StrCmpI(buffer, d->typed, d->typedCount) == 0)
            found = i;
    }
    // Each key restarts the timer; when it runs out, the TIMER case empties the typed text.
    FrameKillTimer(id, TIMER_TYPED);
    FrameSetTimer(id, TIMER_TYPED, 1.0f);
    return found == DROP_NONE || KeySelect(id, d, found);
}

// 1 consumed, 0 not consumed, -1 the drop list is gone.
int DropKeyDown(FrameId id, DropList* d, u32 key, u32 style) {
    const bool open = DropPopup(id) != 0;
    const u32 count = d->items.Count();
    switch (key) {
    case CTL_KEY_ESCAPE:
    case CTL_KEY_ENTER:
    case CTL_KEY_KEYPAD_ENTER:
        // On a closed list these keys go on to the base, so a dialog can still use Enter and
        // Escape.
        if (!open)
            return 0;
        // The arrow keys have stored and notified the selection already, so Enter has nothing to
        // commit, and Escape does not bring the earlier selection back.
        return DropClose(id, style) ? 1 : -1;
    case CTL_KEY_DOWN:
    case CTL_KEY_RIGHT:
        // The first press only opens the list; the selection moves from the next one.
        if (!open)
            return DropOpen(id, d, style, true) ? 1 : -1;
        if (!count)
            return 1;
        // Stops at the end: with 3 items and selection 2, min(3, 2) stays 2. Without a selection,
        // down starts at the first item.
        return KeySelect(id, d, d->selection == DROP_NONE ? 0 : std::min(d->selection + 1, count - 1)) ? 1 : -1;
    case CTL_KEY_UP:
    case CTL_KEY_LEFT:
        if (!open)
            return 0;
        if (!count)
            return 1;
        // The mirror case: without a selection, up starts at the last item, and at 0 it stays
        // there.
        return KeySelect(id, d, d->selection == DROP_NONE ? count - 1 : (d->selection ? d->selection - 1 : 0)) ? 1 : -1;
    default:
        // With the popup open, every other key is taken as typed text and consumed, whether or not
        // an item matches.
        if (!open || !(style & CTL_STYLE_TAB_STOP))
            return 0;
        return TypeAhead(id, d, key) ? 1 : -1;
    }
}

// ---- Mouse -----------------------------------------------------------------------------------------------
bool DropMouseDown(FrameId id, DropList* d, const FrameMsgMouse* m, u32 style) {
    // The bool results tell whether the drop list still exists, not whether the press was used.
    if (m->button != 0)
        return true;
    // A press reaching the drop list while it is open closes it, so a second click on the face
    // toggles.
    if (DropPopup(id))
        return DropClose(id, style);
    // Touch waits for the release, and MouseUp opens only if the pointer is still over the face. A
    // mouse opens at once, so one press can be dragged onto a row and released there.
    if (m->flags & FRAME_MOUSE_FLAG_TOUCH) {
        d->openOnRelease = 1;
        return true;
    }
    return DropOpen(id, d, style, true);
}

bool MouseUp(FrameId id, DropList* d, const FrameMsgMouse* m, u32 style) {
    if (m->button != 0)
        return true;
    // Taken and cleared first, so a touch released elsewhere cannot open the list on a later
    // release.
    const u32 openOnRelease = d->openOnRelease;
    d->openOnRelease = 0;
    // Ends a drag that began on the face. The release after a simple click is over no row and
    // leaves the popup open for a second click.
    if (DropPopup(id)) {
        const u32 row = PopupRowAt(id, {m->x, m->y});
        if (row == DROP_NONE || row >= d->items.Count())
            return true;  // outside the rows: it stays open
        if (!Pick(id, d, row))
            return false;
        return DropClose(id, style);
    }
    if (openOnRelease && m->over)
        return DropOpen(id, d, style, true);
    return true;
}

// ---- Drawing ---------------------------------------------------------------------------------------------
void AddSolid(FrameId id, const float4& rect, u32 colour, u32 layer) {
    HGrMaterial material = GrMaterialCreateColor(&colour, 0x20003E0, 0);
    const float2 texSize{1, 1}, texPos{0, 0};
    FrameContentAddQuad(id, &rect, material, &texSize, &texPos, layer, nullptr);
    HandleClose(material);
}

// As wide as the widest decoded text and one font height tall. The width is at least one font
// height too, so an empty or undecoded list still has a size.
void DropMeasure(FrameId id, const DropList& d, FrameMsgMeasure* msg) {
    const float fontHeight = FrameGetFontHeight(id);
    float2 size{fontHeight, fontHeight};
    const float4 rect{0, 0, msg->availableWidth, msg->availableHeight};
    for (const Item* item : d.items) {
        if (!item->Decoded())
            continue;
        float2 text;
        FrameMeasureText(&text, id, item->Shown(), 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        size.x = std::max(size.x, text.x);
    }
    *msg->size = size;
}

void DropRelanguage(FrameId id, DropList* d) {
    // Every text cut back first: answers may arrive inside the requests.
    for (Item* item : d->items) {
        if (!item->text.Count() || !item->text[0])
            continue;
        // Drops the decoded text and keeps the coded one with its zero, which is the form a
        // request needs.
        item->text.Trim(StrLen(item->text.Ptr()) + 1);
        item->resolvedOffset = CTL_NOT_DECODED;
        // A new code makes a late answer to the old request match no item.
        item->textCode = ++s_dropTextCode;
        item->ask = true;
    }
    FrameContentInvalidate(id);
    FrameInvalidateSize(id);  // the parent may destroy the list from the size notification
    // The items may only be touched again if the size notification left the frame alive.
    if (FrameIsValid(id))
        DropRequestAsked(id, d);
}

}  // namespace

// ---- Sorting helper --------------------------------------------------------------------------------------
void CtlQuickSort(void** items, u32 count, CtlFollowsProc follows, void* param) {
    ASSERT_MSG(follows, "follows");
    if (count < 2)
        return;
    struct Range {
        // Signed, because hi can drop one below lo, which with a u32 would wrap at 0.
        i64 lo, hi;
    };
    Range stack[32];
    u32 depth = 0;
    Range r{0, (i64)count - 1};
    for (;;) {
        if (r.lo < r.hi) {
            void* pivot = items[r.lo + (r.hi - r.lo) / 2];
            i64 i = r.lo, j = r.hi;
            while (i <= j) {
                // The bounds keep both scans inside the range even if the predicate never says
                // stop.
                while (i <= r.hi && follows(pivot, items[i], param))
                    ++i;
                while (j >= r.lo && follows(items[j], pivot, param))
                    --j;
                if (i <= j) {
                    // Equal items are swapped as well, which keeps i and j moving and splits runs
                    // of equal items evenly.
                    std::swap(items[i], items[j]);
                    ++i;
                    --j;
                }
            }
            // A partition that split nothing (a predicate that is no strict order) ends the range.
            if (j < r.hi && i > r.lo) {
                Range left{r.lo, j}, right{i, r.hi};
                // Working on the smaller part first at least halves the current range with every
                // entry stored, so 32 entries are enough for any u32 count.
                if (left.hi - left.lo < right.hi - right.lo)
                    std::swap(left, right);
                // left is the larger: kept for later; the smaller goes on at once.
                if (left.lo < left.hi) {
                    ASSERT_MSG(depth < 32, "depth < 32");
                    stack[depth++] = left;
                }
                r = right;
                continue;
            }
        }
        if (!depth)
            return;
        r = stack[--depth];
    }
}

// ---- The classes -----------------------------------------------------------------------------------------
u32 CtlDropListPopupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlListProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CONTENT_ADD) {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->element == 0) {
            const u32 black = 0xFF000000;
            HGrMaterial material = GrMaterialCreateColor(&black, 0x20003E0, 0);
            const float2 texSize{1, 1}, texPos{0, 0};
            FrameContentAddQuad(hdr->frameId, &add->rect, material, &texSize, &texPos, add->layer, add->modelOut);
            HandleClose(material);
            // Element 0 is answered here, so the base draws no background of its own.
            return 1;
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// An extra class that DropOpen adds to the popup, whatever its procedure. It moves the highlight
// with the pointer; the drop list's selection changes only when a row is picked.
u32 CtlDropListHoverProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return 0;
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        const auto* m = (const FrameMsgMouse*)p1;
        // Moves with a button held are left to the drop list, which highlights rows itself while
        // dragging.
        if (!m->buttonState) {
            CtlListHitTest hit{m->x, m->y, DROP_NONE, DROP_NONE};
            FrameSendMessage(id, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (hit.row != DROP_NONE && FrameIsValid(id))
                FrameSendMessage(id, CTL_LIST_MSG_SELECT, CtlArg(hit.row), nullptr);
            if (!FrameIsValid(id))
                return 0;
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The drop list's procedure. Cases that can run foreign code set alive; when it is false the frame
// and d are gone, and neither the case nor the base may use them.
u32 CtlDropListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    const u32 style = hdr->style;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        DropList* d = CtlSlotNew<DropList>(hdr);
        const char16_t* texts = *(const char16_t**)p1;
        // Items first, then their requests: answers may arrive inside them.
        for (const char16_t* t = texts; t && *t; t += StrLen(t) + 1) {
            Item* item = new (MemAlloc(sizeof(Item), 0, __FILE__, __LINE__)) Item();
            CtlTextAssign(&item->text, t);
            item->textCode = ++s_dropTextCode;
            item->ask = true;
            d->items.Add(item);
        }
        // Set before the requests, since answers arriving inside them already use the selection.
        d->selection = d->items.Count() ? 0 : DROP_NONE;
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        FrameGamepadSetFlags(id, 0x30, 0);
        DropRequestAsked(id, d);
        return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
    }
    DropList* d = CtlSlot<DropList>(hdr);
    // There is no state before CREATE has made it, so such messages go straight to the base.
    if (!d)
        return FrameCallBaseProc(hdr, p1, p2);
    bool alive = true;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // From here d is invalid; only the base call follows.
        CtlSlotDelete<DropList>(hdr);
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        for (Item* item : d->items) {
            // An item that already has its text ignores a repeated answer, which would otherwise
            // append a second decoding.
            if (item->textCode != ready->code || item->Decoded())
                continue;
            ASSERT_MSG(item->resolvedOffset == CTL_NOT_DECODED, "ptr->offset == (unsigned)-1");
            // The offset is taken before the append, so it points at the first decoded character;
            // the zero is copied too.
            item->resolvedOffset = item->text.Count();
            item->text.Append(ready->text, StrLen(ready->text) + 1);
            break;
        }
        // The new text can change the order. Sort returns true straight away without a sort
        // function or with fewer than two items.
        alive = Sort(id, d, style);
        if (alive) {
            FrameContentInvalidate(id);
            FrameInvalidateSize(id);
        }
        break;
    }
    case FRAME_MSG_SCALE_SETTING:
        DropRelanguage(id, d);
        alive = FrameIsValid(id) != 0;
        break;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->element != 0)
            break;
        const float4& r = add->rect;
        const float h = r.y1 - r.y0;
        // A square as wide as the face is high sits at the right end, the field fills the rest: a
        // face of 100 by 20 gives the square x 80 to 100 and the field 0 to 80. The square's
        // colour shows whether the popup is open.
        AddSolid(id, {r.x1 - h, r.y0, r.x1, r.y1}, DropPopup(id) ? FACE_OPEN : FACE_CLOSED, add->layer);
        AddSolid(id, {r.x0, r.y0, r.x1 - h, r.y1}, FACE_FIELD, add->layer);
        return 1;
    }
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (d->selection < d->items.Count() && d->items[d->selection]->Decoded()) {
            const float4 rect{0, 0, msg->width, msg->height};
            // Sent to the frame itself, so a subclass can draw the text its own way; the ADD_TEXT
            // case below is the default. Without a selection or its decoded text nothing is drawn.
            FrameSendTextMessage(id, CTL_DROPLIST_MSG_ADD_TEXT, d->items[d->selection]->Shown(), 0xFFFFFFFF, &rect, 0, 0,
                                 0, nullptr, nullptr);
            alive = FrameIsValid(id) != 0;
        }
        break;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {0, 0, 16, 0};
        return 1;
    case FRAME_MSG_MEASURE:
        DropMeasure(id, *d, (FrameMsgMeasure*)p1);
        return 1;
    case FRAME_MSG_TEXT_STYLE:
        FrameContentInvalidate(id);
        FrameInvalidateSize(id);
        break;
    case FRAME_MSG_LAYOUT:
        // The popup is placed only here, so opening it or changing the maximum height has to
        // invalidate the layout.
        if (DropPopup(id)) {
            PlacePopup(id, *d, ((const FrameMsgLayout*)p1)->frameRect);
            alive = FrameIsValid(id) != 0;
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        alive = DropMouseDown(id, d, (const FrameMsgMouse*)p1, style);
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = (const FrameMsgMouse*)p1;
        // Dragging with button 0 held moves only the highlight; outside the rows the last one
        // stays lit.
        if ((m->buttonState & 1) && DropPopup(id)) {
            const u32 row = PopupRowAt(id, {m->x, m->y});
            if (row != DROP_NONE)
                HighlightRow(DropPopup(id), row);
            alive = FrameIsValid(id) != 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP:
        alive = MouseUp(id, d, (const FrameMsgMouse*)p1, style);
        break;
    case FRAME_MSG_KEY_DOWN: {
        const int result = DropKeyDown(id, d, ((const FrameMsgKey*)p1)->key, style);
        // Negative means the drop list is gone, so not even the base may see the key.
        if (result < 0)
            return 0;
        if (result > 0)
            return 1;
        break;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)p1)->code == TIMER_TYPED)
            d->typedCount = 0;
        break;
    case FRAME_MSG_KEY_FOCUS:
        // Losing the focus closes the list, which also gives up the hold on typed characters.
        if (!p1) {
            FrameContentInvalidate(id);
            alive = DropClose(id, style);
        }
        break;
    case FRAME_MSG_SHOW:
        if (!p1)
            alive = DropClose(id, style);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode != CTL_LIST)  // the popup is the only child
            break;
        switch (n->notifyId) {
        case FRAME_NOTIFY_CREATED:
            // The square's colour depends on the popup, so the face is drawn again, and the layout
            // pass then places the new popup.
            FrameContentInvalidate(id);
            FrameInvalidateLayout(id);
            break;
        case FRAME_NOTIFY_DESTROYED:
            // Escape and a press elsewhere destroy the ephemeral popup without DropClose: the
            // hold on typed characters goes with it, or no focus would get a character again.
            if (style & CTL_STYLE_TAB_STOP)
                FrameReleaseChars(id);
            FrameContentInvalidate(id);
            FrameInvalidateLayout(id);
            FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_CLOSED, nullptr, nullptr);
            alive = FrameIsValid(id) != 0;
            break;
        case CTL_LIST_NOTIFY_ACTIVATE:
        case CTL_LIST_NOTIFY_CONTEXT: {
            const u32 row = ((const CtlListNotifyRow*)n->p1)->row;
            // Pick comes first, so the parent hears of the selection before the closing. If its
            // handler destroys the drop list, DropClose is not called.
            alive = Pick(id, d, row) && DropClose(id, style);
            break;
        }
        default:
            break;
        }
        break;
    }
    case CTL_DROPLIST_MSG_ADD_ITEM:
    case CTL_DROPLIST_MSG_ADD_DISABLED_ITEM: {
        const auto* add = (const CtlDropListAddRecord*)p1;
        ASSERT_MSG(add && add->text, "text");
        DropAddItem(id, d, add->text, add->value, hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM ? 1 : 0);
        return 0;
    }
    case CTL_DROPLIST_MSG_CLEAR:
        // Closed before the items are freed, so no popup rows outlast them. The closed
        // notification may destroy the drop list, and then d is not touched.
        if (!DropClose(id, style))
            return 0;
        for (Item* item : d->items)
            DropList::FreeItem(item);
        d->items.Clear();
        d->selection = DROP_NONE;
        FrameContentInvalidate(id);
        FrameInvalidateSize(id);
        return 0;
    case CTL_DROPLIST_MSG_CLOSE:
        DropClose(id, style);
        return 0;
    case CTL_DROPLIST_MSG_GET_COUNT:
        *(u32*)p1 = d->items.Count();
        return 0;
    case CTL_DROPLIST_MSG_GET_SELECTION:
        *(u32*)p1 = d->selection;
        return 0;
    case CTL_DROPLIST_MSG_GET_ITEM_TEXT: {
        const auto* msg = (const CtlDropListTextRecord*)p1;
        ASSERT_MSG(msg && msg->buffer, "buffer");
        // With no room nothing is written; bufferChars - 1 would wrap to a huge length.
        if (!msg->bufferChars)
            return 0;
        const char16_t* shown = msg->index < d->items.Count() ? d->items[msg->index]->Shown() : u"";
        // Cuts to fit and leaves space for the zero: "Green" into 4 characters gives "Gre". An
        // index out of range or an undecoded item gives an empty text.
        const u32 n = std::min(StrLen(shown), msg->bufferChars - 1);
        std::memcpy(msg->buffer, shown, n * sizeof(char16_t));
        msg->buffer[n] = 0;
        return 0;
    }
    case CTL_DROPLIST_MSG_GET_ITEM_VALUE: {
        auto* msg = (CtlDropListValueRecord*)p1;
        ASSERT_MSG(msg && msg->index < d->items.Count(), "msg->index < prop->items.Count()");
        msg->value = d->items[msg->index]->value;
        return 0;
    }
    case CTL_DROPLIST_MSG_OPEN:
        DropOpen(id, d, style, false);
        return 0;
    case CTL_DROPLIST_MSG_SET_MAX_HEIGHT:
        ASSERT_MSG(p1, "height");
        d->maxHeight = *(const float*)p1;
        if (DropPopup(id))
            FrameInvalidateLayout(id);
        return 0;
    case CTL_DROPLIST_MSG_SET_SELECTION: {
        u32 index = (u32)(unsigned_ptr)p1;
        if (index == DROP_NONE)
            index = d->items.Count() ? d->items.Count() - 1 : DROP_NONE;
        ASSERT_MSG(index == DROP_NONE || index < d->items.Count(), "selection == (unsigned)-1 || selection < prop->items.Count()");
        // Setting the selection from code does not notify the parent, unlike a pick or a key.
        if (index != d->selection) {
            d->selection = index;
            FrameContentInvalidate(id);
            HighlightRow(DropPopup(id), index);
        }
        return 0;
    }
    case CTL_DROPLIST_MSG_SET_SORT: {
        const auto func = (CtlDropListSortFunc)p1;
        // Setting the same function again does not sort, and null only stops later sorting; the
        // present order stays.
        const bool sortNow = func && func != d->sortFunc;
        d->sortFunc = func;
        if (sortNow && Sort(id, d, style))
            FrameContentInvalidate(id);
        return 0;
    }
    case CTL_DROPLIST_MSG_SET_ITEM_VALUE: {
        const auto* msg = (const CtlDropListValueRecord*)p1;
        ASSERT_MSG(msg, "msg");
        ASSERT_MSG(msg->index == DROP_NONE || msg->index < d->items.Count(),
                   "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
        // NONE means the last item, so a value can be set right after adding one. On an empty list
        // the subtraction wraps to 0xFFFFFFFF, which the next check catches.
        const u32 index = msg->index == DROP_NONE ? d->items.Count() - 1 : msg->index;
        ASSERT_MSG(index < d->items.Count(), "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
        d->items[index]->value = msg->value;
        return 0;
    }
    case CTL_DROPLIST_MSG_ADD_TEXT:
        FrameContentAddTextMsg(id, (const FrameMsgText*)p1);
        return 0;
    default:
        break;
    }
    return alive ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// ---- Senders ----------------------------------------------------------------------------------------------
void CtlDropListAddItem(FrameId frameId, const char16_t* text, u32 value) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(text, "text");
    CtlDropListAddRecord record{text, value};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_ADD_ITEM, &record, nullptr);
}

void CtlDropListAddDisabledItem(FrameId frameId, const char16_t* text, u32 value) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(text, "text");
    CtlDropListAddRecord record{text, value};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_ADD_DISABLED_ITEM, &record, nullptr);
}

u32 CtlDropListGetCount(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    // Starts at 0, the answer for a frame that does not handle the message.
    u32 count = 0;
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
    return count;
}

u32 CtlDropListGetSelection(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 selection = DROP_NONE;
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    return selection;
}

u32 CtlDropListGetItemValue(FrameId frameId, u32 index) {
    ASSERT_MSG(frameId, "frameId");
    CtlDropListValueRecord record{index, 0};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_ITEM_VALUE, &record, nullptr);
    return record.value;
}

void CtlDropListOpen(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
}

int CtlDropListIsOpen(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    // Looks for the popup child directly, so no message is sent and no handler runs.
    return DropPopup(frameId) ? 1 : 0;
}

void CtlDropListSetMaxHeight(FrameId frameId, float height) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_MAX_HEIGHT, &height, nullptr);
}

void CtlDropListSetSelection(FrameId frameId, u32 index) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_SELECTION, CtlArg(index), nullptr);
}

void CtlDropListSetItemValue(FrameId frameId, u32 index, u32 value) {
    ASSERT_MSG(frameId, "frameId");
    CtlDropListValueRecord record{index, value};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_ITEM_VALUE, &record, nullptr);
}
