// The list control.
#include "Engine/Controls/CtlList.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlUtils.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr u32 LAYER_MARK = 4;
// Means "no row" or "no column" in results and state. In requests it can stand for the current
// selection, or for every row or column.
constexpr u32 NONE = CTL_LIST_INDEX_NULL;
constexpr u32 CHILD_SCROLL = 0;
constexpr u32 CACHE_MODELS = 1;
// While this bit is set RowHeight reuses the stored height without measuring, so a change to text,
// width or font has to clear it through DropCache.
constexpr u32 CACHE_SIZE = 2;

// Each request takes a new code, so an answer to an earlier request of the same cell no longer
// matches in TextReady and is ignored.
u32 s_listTextCode = 0;  // one counter for every list

// One cell with its own copies of what the caller passed in. The text array holds the text as
// given with its terminator, and after that the decoded text once it has arrived; both live in one
// buffer.
struct Cell {
    float2           pos{0, 0};
    // After RowHeight the y component is the height of the whole row, not of this cell alone.
    float2           size{0, 0};
    // Height plus the spacing of the row, used by the hit test so that the gap between two rows
    // belongs to one of them. Row 0 has no spacing.
    float            rowExtent = 0;
    u32              cache = 0;
    TArray<HGrModel> models{64};
    u32              flags = 0;
    u32              value = 0;
    u32              color = 0, color2 = 0;
    u32              fieldMask = 0;
    u32              textCode = 0;
    TArray<char16_t> text{128};
    // Start of the decoded text, kept as an index because appending may move the buffer.
    u32              offsetResolved = CTL_NOT_DECODED;
    TArray<u8>       data{16};
    // The byte count given at insertion. SetItem asserts that later data is no longer than this;
    // imageCapacity does the same for images.
    u32              dataCapacity = 0;
    TArray<u32>      images{4};
    u32              imageCapacity = 0;
    bool             ask = false;  // its text is still to be requested

    // The model handles belong to the cell. FreeRow has to run this destructor by hand, or the
    // handles would stay open.
    ~Cell() { CloseModels(); }
    void CloseModels() {
        for (HGrModel m : models)
            HandleClose(m);
        models.Clear();
        cache &= ~CACHE_MODELS;
    }
    // The second test also rejects an offset that points past the end of the buffer.
    bool Decoded() const { return offsetResolved != CTL_NOT_DECODED && offsetResolved < text.Count(); }
    const char16_t* Shown() const { return Decoded() ? text.Ptr() + offsetResolved : u""; }
    bool HasText() const { return text.Count() != 0; }
    // Offset and code must be set before the call, because TextReady may run inside it and looks
    // for exactly this state. The cell may no longer exist when the call returns, so nothing here
    // touches it afterwards.
    void Request(FrameId id) {
        offsetResolved = CTL_NOT_DECODED;
        textCode = ++s_listTextCode;
        FrameRequestText(id, text.Ptr(), textCode);  // may answer at once
    }
};

using Row = TArray<Cell*>;

// The state of one list control, kept in the frame's slot. Row indexes count the header as row 0,
// whereas top counts only the rows below it. The two virtual methods are the points where an
// owner-drawn list hands over to its parent.
class List {
public:
    explicit List(FrameId frame) : m_frame(frame) {}
    virtual void   DrawCell(CtlListCell cell, const float4& rect, float2 pos, TArray<HGrModel>* models);
    virtual float2 MeasureCell(CtlListCell cell, float2 available);
    virtual ~List();

    float2             clientSize{0, 0};
    // The area for cells: the client size less borders, column spacing and scroll bar. Column
    // widths are shares of its x.
    float2             m_dims{0, 0};
    // A duplicated handle owned by the list, closed in the destructor or when it is replaced.
    HFrameImageList    imageList = nullptr;
    // How many rows fit on the last page, counted from the end of the list. It limits top and is
    // the page size of the scroll bar.
    u32                pageRows = 1;
    // Rows scrolled past. The first visible row has the index header + top.
    u32                top = 0;
    TArray<Row*>       m_rowArray{16};
    float              scrollWidth = 0;
    u32                m_selection = NONE;
    CtlListCell        hover{NONE, NONE};
    // Rows drawn by the last content update. It is 0 while the window is out of date, and users
    // fall back on pageRows or hit nothing but the header.
    u32                shownRows = 0;
    CtlStepAccumulator wheel{};
    // One share per column, adding up to 1. Its count is the number of columns.
    TArray<float>      m_widths{64};
    FrameId            m_frame;
    u32                generation = 0;  // counts row deletions: a held row pointer is stale after one
};

// Keeps the same rows and cells but lets the parent measure and draw them through notifications.
// Either call can run parent code that deletes rows or destroys the list, which is why callers
// check both afterwards.
class OwnerDrawList : public List {
public:
    using List::List;
    void   DrawCell(CtlListCell cell, const float4& rect, float2 pos, TArray<HGrModel>* models) override;
    float2 MeasureCell(CtlListCell cell, float2 available) override;
};

// ---- Helpers ------------------------------------------------------------------------------------------
u32 HeaderOf(u32 style) {
    return (style & CTL_LIST_STYLE_HEADER) ? 1 : 0;
}
// The sign of a scroll step: with the origin at the bottom, scrolling forward lowers top.
i64 DirOf(u32 style) {
    return (style & CTL_LIST_STYLE_ORIGIN_BOTTOM) ? -1 : 1;
}

// Asked by a message each time rather than stored. It starts zeroed, so an unanswered message
// means no borders or spacing. The answering code is not the list's own, so callers check the
// frame after it.
CtlListMetrics ListMetrics(FrameId id) {
    CtlListMetrics m{};
    FrameSendMessage(id, CTL_LIST_MSG_GET_METRICS, nullptr, &m);
    return m;
}

bool IsItem(const List& l, u32 row) {
    return row < l.m_rowArray.Count();
}

// The first cell speaks for the whole row, and a row without cells counts as enabled. The index
// must be valid.
bool RowDisabled(const List& l, u32 row) {
    const Row& r = *l.m_rowArray[row];
    return r.Count() && ((*r[0]).flags & CtlListItem::FLAG_DISABLED);
}

// Closes the models and forgets the height, so the next update measures and draws the cell again.
void DropCache(Cell* c) {
    c->CloseModels();
    c->cache = 0;
}

// Accepts NONE or an index out of range and does nothing, so callers can pass the old selection
// unchecked.
void DropRowCache(List* l, u32 row) {
    if (!IsItem(*l, row))
        return;
    for (Cell* c : *l->m_rowArray[row])
        DropCache(c);
}

void DropAllCaches(List* l) {
    for (Row* r : l->m_rowArray)
        for (Cell* c : *r)
            DropCache(c);
}

// Rows and cells were built by placement new in MemAlloc memory, so each needs its destructor and
// then MemFree. The row must already be out of m_rowArray.
void FreeRow(Row* r) {
    for (Cell* c : *r) {
        c->~Cell();
        MemFree(c);
    }
    r->~Row();
    MemFree(r);
}

// The row height: its cells measured (cached), the largest height stored in each. False when the
// list is gone or rows were deleted meanwhile (the row may be freed, the caller's row indexes are
// stale): an owner-drawn list's parent, which measures the cells, may do either.
bool RowHeight(FrameId id, List* l, u32 row, float rowSpacing, float* out) {
    Row& r = *l->m_rowArray[row];
    const u32 generation = l->generation;
    float height = 0;
    for (u32 col = 0; col < r.Count(); ++col) {
        Cell* c = r[col];
        if (!(c->cache & CACHE_SIZE)) {
            const float2 size = l->MeasureCell({row, col}, {l->m_widths[col] * l->m_dims.x, l->m_dims.y});
            // Must come before the cell or the row is touched again: measuring may have freed
            // both.
            if (!FrameIsValid(id) || l->generation != generation)
                return false;
            c->size = size;
            c->cache |= CACHE_SIZE;
        }
        height = std::max(height, c->size.y);
    }
    // Each cell gets the common height, so a later call finds the same maximum in the cache. Cells
    // of 10 and 14 both end up with 14; the returned height leaves out the spacing, which only
    // rowExtent includes.
    for (Cell* c : r) {
        c->size.y = height;
        c->rowExtent = height + (row ? rowSpacing : 0);
    }
    *out = height;
    return true;
}

void SetScrollRange(FrameId id, const List& l, u32 style) {
    const FrameId bar = FrameGetChild(id, CHILD_SCROLL);
    if (!bar)
        return;
    // The largest position, counted from 0 and without the header: 10 rows including a header give
    // 8. An empty list would go negative, hence the clamp.
    const i64 max = std::max<i64>(0, (i64)l.m_rowArray.Count() - 1 - HeaderOf(style));
    const CtlScrollRange range{0, (u32)max};
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
}

// False when the list is gone. Rows deleted while measuring stop the count and leave the page rows
// as they were.
bool ComputePageRows(FrameId id, List* l, const CtlListMetrics& m, u32 style) {
    const u32 header = HeaderOf(style);
    const u32 rows = l->m_rowArray.Count();
    // The small allowance keeps rounding in the sum from rejecting a row that fits exactly.
    const float limit = l->m_dims.y + 0.00001f;
    float sum = 0;
    // The header stays in view on each page, so its height is used up before the first row is
    // counted.
    if (header && rows && !RowHeight(id, l, 0, m.rowSpacing, &sum))
        return FrameIsValid(id) != 0;
    u32 count = 0;
    for (u32 r = rows; r-- > header;) {
        float h;
        if (!RowHeight(id, l, r, m.rowSpacing, &h))
            return FrameIsValid(id) != 0;
        h += r != header + l->top ? m.rowSpacing : 0;
        if (sum + h > limit)
            break;
        sum += h;
        ++count;
    }
    // At least 1, so a row taller than the list can still be scrolled to.
    const u32 pageRows = std::max<u32>(1, count);
    // The bar hears only of changes. The starting value is 1 as well, which is why creation sends
    // the page size once by itself.
    if (pageRows != l->pageRows) {
        l->pageRows = pageRows;
        if (const FrameId bar = FrameGetChild(id, CHILD_SCROLL))
            FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, CtlArg(pageRows), nullptr);
    }
    return true;
}

// The scroll bar's position for the top: the top, or the rows after the window from the bottom.
u32 ScrollPosOf(const List& l, u32 style) {
    if (!(style & CTL_LIST_STYLE_ORIGIN_BOTTOM))
        return l.top;
    // With 20 rows, top 3 and a page of 5 the position is 12. The position notification in
    // CtlListProc does the reverse: 20 - 5 - 12 = 3.
    return (u32)std::max<i64>(0, (i64)l.m_rowArray.Count() - (i64)l.top - (i64)l.pageRows);
}

// t clamped to [0, rows - pageRows - header] in 64 bits; a change resets the window.
void SetTop(FrameId id, List* l, i64 t, u32 style, bool sendAlways) {
    // With 20 rows, a page of 5 and a header, top goes no further than 14. Signed 64 bits let
    // callers pass values such as top - 1 at 0 and leave the limit to this method.
    const i64 last = (i64)l->m_rowArray.Count() - (i64)l->pageRows - (i64)HeaderOf(style);
    t = std::clamp<i64>(t, 0, std::max<i64>(0, last));
    const bool changed = (u32)t != l->top;
    if (changed) {
        l->top = (u32)t;
        // The stored cell positions no longer match the window, so hit tests find no ordinary row
        // until the next content update.
        l->shownRows = 0;
        FrameContentInvalidate(id);
    }
    // With the origin at the bottom the position depends on the number of rows too, so the bar may
    // need an update although top stayed the same. Callers ask for that with sendAlways.
    if (changed || sendAlways) {
        if (const FrameId bar = FrameGetChild(id, CHILD_SCROLL))
            FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, CtlArg(ScrollPosOf(*l, style)), nullptr);
    }
}

// The size comes last because that notification may end with the list destroyed; a caller that
// goes on using the list has to check the frame first.
void InvalidateAll(FrameId id) {
    FrameContentInvalidate(id);
    FrameInvalidateSize(id);
}

// ---- Cells ------------------------------------------------------------------------------------------
Cell* MakeCell(const CtlListItem& msg) {
    ASSERT_MSG(!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || !msg.imageCount || msg.images, "!imageCount || images");
    ASSERT_MSG(!(msg.fieldMask & CtlListItem::FIELD_DATA) || !msg.dataBytes || msg.data, "!dataBytes || data");
    Cell* c = new (MemAlloc(sizeof(Cell), 0, __FILE__, __LINE__)) Cell();
    c->fieldMask = msg.fieldMask;
    if (msg.fieldMask & CtlListItem::FIELD_IMAGES) {
        c->images.Append(msg.images, msg.imageCount);
        // SetItem can never store more images than were given here, so a cell made without images
        // cannot get any later.
        c->imageCapacity = msg.imageCount;
    }
    if (msg.fieldMask & CtlListItem::FIELD_DATA) {
        c->data.Append((const u8*)msg.data, msg.dataBytes);
        c->dataCapacity = msg.dataBytes;
    }
    if (msg.fieldMask & CtlListItem::FIELD_FLAGS)
        c->flags = msg.flags;
    if (msg.fieldMask & CtlListItem::FIELD_VALUE)
        c->value = msg.value;
    if (msg.fieldMask & CtlListItem::FIELD_COLOR)
        c->color = msg.color, c->color2 = msg.color2;
    if ((msg.fieldMask & CtlListItem::FIELD_TEXT) && msg.text)
        CtlTextAssign(&c->text, msg.text);
    return c;
}

// ---- Selection ----------------------------------------------------------------------------------------
// Selects without notification; false when the style forbids selecting.
bool ListSelect(FrameId id, List* l, u32 index, u32 style) {
    if (style & CTL_LIST_STYLE_NO_SELECT)
        return false;
    ASSERT_MSG(index == NONE || IsItem(*l, index), "index == (unsigned)-1 || index < m_rowArray.Count()");
    // A disabled row or the header clears the selection instead of leaving the old one in place.
    if (index != NONE && (RowDisabled(*l, index) || (HeaderOf(style) && index == CTL_LIST_INDEX_HEADER)))
        index = NONE;
    // The selected row is drawn with a different text message, so the old row must be redrawn as
    // well as the new one.
    DropRowCache(l, l->m_selection);
    l->m_selection = index;
    if (index != NONE) {
        const u32 header = HeaderOf(style);
        // A row above the window becomes its first row, one below becomes its last. With a header,
        // top 0 and 5 rows shown, index 8 gives 8 - 1 - 5 + 1 = 3, and the window then covers rows
        // 4 to 8.
        if (index < l->top + header) {
            SetTop(id, l, (i64)index - header, style, false);
        } else {
            // Before the first drawing, or after a change, the number of shown rows is 0 and the
            // page size has to do.
            const u32 shown = l->shownRows ? l->shownRows : l->pageRows;
            if (index >= (u64)l->top + header + shown)
                SetTop(id, l, (i64)index - header - (i64)shown + 1, style, false);
        }
        DropRowCache(l, index);
    }
    FrameContentInvalidate(id);
    return true;
}

// The user-action rule: select, then tell the parent the selection. False when the list is gone.
bool SelectByUser(FrameId id, List* l, u32 index, u32 style) {
    ListSelect(id, l, index, style);
    FrameNotifyParent(id, CTL_LIST_NOTIFY_SELECT, CtlArg(l->m_selection), nullptr);
    return FrameIsValid(id) != 0;
}

// Requests every text still asked for, in passes until none is left: an answer may arrive
// inside a request and change the rows. False when the list is gone.
bool ListRequestAsked(FrameId id, List* l) {
    for (bool again = true; again;) {
        again = false;
        for (u32 r = 0; r < l->m_rowArray.Count(); ++r) {
            // The row count is tested again for each cell, because the request below can remove
            // rows and make r invalid.
            for (u32 col = 0; r < l->m_rowArray.Count() && col < l->m_rowArray[r]->Count(); ++col) {
                Cell* c = (*l->m_rowArray[r])[col];
                if (!c->ask)
                    continue;
                // Cleared before the request, so neither a nested call nor the next pass asks for
                // the same text again. Since each pass uses up marks, the loop ends with a pass
                // that finds none.
                c->ask = false;
                again = true;
                FrameRequestText(id, c->text.Ptr(), c->textCode);
                if (!FrameIsValid(id))
                    return false;
            }
        }
    }
    return true;
}

// ---- Row operations ------------------------------------------------------------------------------------
void InsertRow(FrameId id, List* l, const CtlListItem* items, u32 style) {
    ASSERT_MSG(items, "msg");
    const u32 header = HeaderOf(style);
    const u32 count = l->m_rowArray.Count();
    u32 insert = count;
    if ((items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index < count)
        insert = items[0].index;
    // With a header nothing may go in front of it, so index 0 is accepted only while the list is
    // empty, which is how the header itself gets in.
    ASSERT_MSG(!(header && insert == CTL_LIST_INDEX_HEADER) || !count,
               "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    Row* row = new (MemAlloc(sizeof(Row), 0, __FILE__, __LINE__)) Row(64);
    l->m_rowArray.Insert(insert, row);
    for (u32 col = 0; col < l->m_widths.Count(); ++col) {
        ASSERT_MSG(row->Count() < l->m_widths.Count(), "m_rowArray[msg->index].Count() < m_widths.Count()");
        row->Add(MakeCell(items[col]));
    }
    // Rows behind the new one have shifted, so the remembered hover cell could name a different
    // row.
    l->hover = {NONE, NONE};
    // Keeps the same row selected: selection 5 becomes 6 when a row is inserted at 3.
    if (l->m_selection != NONE && l->m_selection >= insert)
        ++l->m_selection;
    InvalidateAll(id);  // the parent may destroy the list from the size notification
    if (!FrameIsValid(id))
        return;
    SetScrollRange(id, *l, style);
    // One more row changes the bar position of a bottom origin list even when top stays put.
    if (style & CTL_LIST_STYLE_ORIGIN_BOTTOM)
        SetTop(id, l, l->top, style, true);
    // Decoding last: an answer may arrive inside a request (also other controls' answers, which
    // may act on this list).
    for (Cell* c : *row)
        if (c->HasText()) {
            // All codes and marks are set before the first request. If an answer then deletes
            // rows, the texts still open can be found by their marks without this row pointer.
            c->textCode = ++s_listTextCode;
            c->ask = true;
        }
    const u32 generation = l->generation;
    for (u32 col = 0; col < l->m_widths.Count(); ++col) {
        if (!FrameIsValid(id))
            return;
        // The new row itself may have been freed. The rest is requested by walking the rows that
        // are still there.
        if (l->generation != generation) {
            ListRequestAsked(id, l);
            return;
        }
        Cell* c = (*row)[col];
        // The mark may be gone already if a nested call has asked for this text.
        if (c->ask) {
            c->ask = false;
            FrameRequestText(id, c->text.Ptr(), c->textCode);
        }
    }
}

// Deletes a row whose index is valid; false when the list is gone.
bool DeleteRow(FrameId id, List* l, u32 index, u32 style) {
    if (index == NONE)
        index = l->m_selection;
    if (!IsItem(*l, index))
        return true;
    ASSERT_MSG(!(HeaderOf(style) && index == CTL_LIST_INDEX_HEADER), "index != CTL_LIST_INDEX_HEADER");
    Row* row = l->m_rowArray[index];
    if (row->Count()) {
        // Sent while the row is still in place, so the parent can read its contents. A row without
        // cells is removed without a word.
        FrameNotifyParent(id, CTL_LIST_NOTIFY_DELETE_ROW, CtlArg(index), nullptr);
        if (!FrameIsValid(id))
            return false;
        // The parent may have changed the rows meanwhile: find the row again.
        index = NONE;
        // Found by address, as the index may have shifted. If the parent has removed the row
        // itself, there is nothing left to do.
        for (u32 i = 0; i < l->m_rowArray.Count(); ++i)
            if (l->m_rowArray[i] == row)
                index = i;
        if (index == NONE)
            return true;
    }
    // Taken out of the array, counted, then freed. Code further up the call stack that holds row
    // pointers compares the counter and stops using them.
    l->m_rowArray.DeleteOrdered(index);
    ++l->generation;
    FreeRow(row);
    const u32 count = l->m_rowArray.Count();
    l->hover = {NONE, NONE};
    l->shownRows = 0;
    // Fewer rows may put top beyond the last page; passing the old value lets SetTop clamp it.
    SetTop(id, l, l->top, style, false);
    bool notify = false;
    if (l->m_selection != NONE && l->m_selection > index) {
        --l->m_selection;
    } else if (l->m_selection == index) {
        const u32 header = HeaderOf(style);
        u32 found = NONE;
        if (count > header) {
            // Starts with the row that moved into the gap, goes up to the header and only then
            // down, taking the first enabled row. If row 2 of 5 was selected and deleted, the
            // order is 2, 1, 0 and then 2, 3.
            const u32 from = std::min(index, count - 1);
            for (u32 r = from + 1; r-- > header;)
                if (!RowDisabled(*l, r)) {
                    found = r;
                    break;
                }
            if (found == NONE)
                for (u32 r = std::max(from, header); r < count; ++r)
                    if (!RowDisabled(*l, r)) {
                        found = r;
                        break;
                    }
        }
        // Reset first, so ListSelect does not take the old index for the row that now has that
        // number.
        l->m_selection = NONE;
        if (found != NONE)
            ListSelect(id, l, found, style);
        // The parent is told even if the number is the same, because it now means a different row,
        // or none.
        notify = true;
    }
    ASSERT_MSG(l->m_selection == NONE || l->m_selection <= count, "m_selection <= count");
    InvalidateAll(id);  // the parent may destroy the list from the size notification
    if (!FrameIsValid(id))
        return false;
    SetScrollRange(id, *l, style);
    if (notify) {
        FrameNotifyParent(id, CTL_LIST_NOTIFY_SELECT, CtlArg(l->m_selection), nullptr);
        return FrameIsValid(id) != 0;
    }
    return true;
}

// Removes rows from the end down to the header, announcing each one first. No select notification
// follows, although the selection is cleared.
bool Clear(FrameId id, List* l, u32 style) {
    const u32 header = HeaderOf(style);
    while (l->m_rowArray.Count() > header) {
        const u32 last = l->m_rowArray.Count() - 1;
        Row* row = l->m_rowArray[last];
        FrameNotifyParent(id, CTL_LIST_NOTIFY_DELETE_ROW, CtlArg(last), nullptr);
        if (!FrameIsValid(id))
            return false;
        // The parent may have added or removed rows during the notification. Then nothing is
        // deleted in this round, and the loop starts over with the row that is now last.
        if (l->m_rowArray.Count() == last + 1 && l->m_rowArray[last] == row) {
            l->m_rowArray.DeleteLast();
            ++l->generation;
            FreeRow(row);
        }
    }
    l->m_selection = NONE;
    l->shownRows = 0;
    l->hover = {NONE, NONE};
    l->top = 0;
    DropAllCaches(l);
    FrameInvalidateLayout(id);
    InvalidateAll(id);  // the parent may destroy the list from the size notification
    if (!FrameIsValid(id))
        return false;
    // The bar is reset directly because top was set without SetTop, which would have told it.
    if (const FrameId bar = FrameGetChild(id, CHILD_SCROLL)) {
        const CtlScrollRange range{0, 0};
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, CtlArg(0), nullptr);
    }
    const CtlListMetrics m = ListMetrics(id);
    return FrameIsValid(id) && ComputePageRows(id, l, m, style);
}

void MoveRow(FrameId id, List* l, const CtlListMove& msg, u32 style) {
    ASSERT_MSG(IsItem(*l, msg.srcIndex), "IsItem(msg.srcIndex)");
    ASSERT_MSG(IsItem(*l, msg.dstIndex), "IsItem(msg.dstIndex)");
    if (HeaderOf(style)) {
        ASSERT_MSG(msg.srcIndex != CTL_LIST_INDEX_HEADER, "msg.srcIndex != CTL_LIST_INDEX_HEADER");
        ASSERT_MSG(msg.dstIndex != CTL_LIST_INDEX_HEADER, "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    }
    // The target is the index after the removal: moving 0 to 2 in A B C D gives B C A D.
    Row* row = l->m_rowArray[msg.srcIndex];
    l->m_rowArray.DeleteOrdered(msg.srcIndex);
    l->m_rowArray.Insert(msg.dstIndex, row);
    u32& sel = l->m_selection;
    // The selection stays with its row. Rows between source and target shift by one: after moving
    // 0 to 2, selection 2 becomes 1, and after moving 2 to 0, selection 0 becomes 1.
    if (sel == msg.srcIndex)
        sel = msg.dstIndex;
    else if (sel != NONE && msg.srcIndex < msg.dstIndex && sel > msg.srcIndex && sel <= msg.dstIndex)
        --sel;
    else if (sel != NONE && msg.dstIndex < msg.srcIndex && sel >= msg.dstIndex && sel < msg.srcIndex)
        ++sel;
    l->hover = {NONE, NONE};
    FrameContentInvalidate(id);
}

// Fills the fields named in the mask from one cell. NONE asks for the selected row, and an index
// of NONE on return means that there was no such cell and nothing else was written.
void ListGetItem(List* l, CtlListItem* msg) {
    ASSERT_MSG(msg, "msg");
    ASSERT_MSG(!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images, "!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images");
    ASSERT_MSG(!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data, "!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data");
    if (msg->index == NONE)
        msg->index = l->m_selection;
    // With a single column the column of the message is ignored, so callers need not set it.
    const u32 column = l->m_widths.Count() == 1 ? 0 : msg->column;
    if (!IsItem(*l, msg->index) || column >= l->m_rowArray[msg->index]->Count()) {
        msg->index = NONE;
        return;
    }
    const Cell* c = (*l->m_rowArray[msg->index])[column];
    if ((msg->fieldMask & CtlListItem::FIELD_TEXT) && msg->text && msg->textChars) {
        const char16_t* shown = c->Shown();
        // One character is kept for the terminator: a buffer of 4 receives at most 3 characters.
        // Text not yet decoded comes back as an empty string.
        const u32 n = std::min(StrLen(shown), msg->textChars - 1);
        std::memcpy(msg->text, shown, n * sizeof(char16_t));
        msg->text[n] = 0;
    }
    if (msg->fieldMask & CtlListItem::FIELD_FLAGS)
        msg->flags = c->flags;
    if (msg->fieldMask & CtlListItem::FIELD_IMAGES) {
        // The count is the room in the caller's buffer on entry and the number copied on return.
        // The buffer is written to even though the field is declared const. Data bytes work the
        // same way.
        const u32 n = std::min(msg->imageCount, c->images.Count());
        std::memcpy((u32*)msg->images, c->images.Ptr(), n * sizeof(u32));
        msg->imageCount = n;
    }
    if (msg->fieldMask & CtlListItem::FIELD_DATA) {
        const u32 n = std::min(msg->dataBytes, c->data.Count());
        std::memcpy((void*)msg->data, c->data.Ptr(), n);
        msg->dataBytes = n;
    }
    if (msg->fieldMask & CtlListItem::FIELD_VALUE)
        msg->value = c->value;
    if (msg->fieldMask & CtlListItem::FIELD_COLOR)
        msg->color = c->color, msg->color2 = c->color2;
}

void SetItem(FrameId id, List* l, const CtlListItem& msg) {
    ASSERT_MSG(msg.index < l->m_rowArray.Count(), "msg.index < m_rowArray.Count()");
    const u32 column = l->m_widths.Count() == 1 ? 0 : msg.column;
    ASSERT_MSG(column < l->m_widths.Count(), "column < m_widths.Count()");
    Cell* c = (*l->m_rowArray[msg.index])[column];
    ASSERT_MSG(!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.images, "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.images");
    // Neither images nor data may outgrow the counts given at insertion.
    ASSERT_MSG(!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= c->imageCapacity,
               "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
    ASSERT_MSG(!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.data, "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.data");
    ASSERT_MSG(!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= c->dataCapacity,
               "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
    // Replaced, not merged with the old mask. DrawCell looks at the colour bit here, so an update
    // without FIELD_COLOR turns the cell's own colours off.
    c->fieldMask = msg.fieldMask;
    // A null text leaves the old one alone even when the mask names the field.
    const bool newText = (msg.fieldMask & CtlListItem::FIELD_TEXT) && msg.text;
    if (newText)
        CtlTextAssign(&c->text, msg.text);
    if (msg.fieldMask & CtlListItem::FIELD_FLAGS)
        c->flags = msg.flags;
    if (msg.fieldMask & CtlListItem::FIELD_IMAGES) {
        c->images.Clear();
        c->images.Append(msg.images, msg.imageCount);
    }
    if (msg.fieldMask & CtlListItem::FIELD_DATA) {
        c->data.Clear();
        c->data.Append((const u8*)msg.data, msg.dataBytes);
    }
    if (msg.fieldMask & CtlListItem::FIELD_VALUE)
        c->value = msg.value;
    if (msg.fieldMask & CtlListItem::FIELD_COLOR)
        c->color = msg.color, c->color2 = msg.color2;
    DropCache(c);
    if (newText) {
        // Only a new text makes the list ask for a new size. The other fields just cause a redraw.
        FrameInvalidateSize(id);  // the parent may destroy the list from the size notification
        if (!FrameIsValid(id))
            return;
    }
    FrameContentInvalidate(id);
    if (newText)
        c->Request(id);  // last: may answer at once
}

void Find(const List& l, CtlListItem* msg, u32 style) {
    ASSERT_MSG(msg, "msg");
    const u32 column = l.m_widths.Count() == 1 ? 0 : msg->column;
    ASSERT_MSG(column < l.m_widths.Count(), "column < m_widths.Count()");
    // Set before the search, so it is also the answer when no row matches.
    msg->index = NONE;
    // Each field in the mask must match within the one column. An empty mask therefore finds the
    // first row below the header.
    const u32 f = msg->fieldMask;
    for (u32 r = HeaderOf(style); r < l.m_rowArray.Count(); ++r) {
        const Cell* c = (*l.m_rowArray[r])[column];
        // Compares the text as it was given, not the decoded one, but a cell still waiting for its
        // decoded text does not match.
        if ((f & CtlListItem::FIELD_TEXT) && (!msg->text || !c->Decoded() || StrCmp(c->text.Ptr(), msg->text) != 0))
            continue;
        if ((f & CtlListItem::FIELD_FLAGS) && c->flags != msg->flags)
            continue;
        // Counts are compared first, so memcmp stays within both arrays, and two empty arrays
        // match without a pointer being read.
        if ((f & CtlListItem::FIELD_IMAGES) &&
            (c->images.Count() != msg->imageCount ||
             (msg->imageCount && std::memcmp(c->images.Ptr(), msg->images, msg->imageCount * sizeof(u32)) != 0)))
            continue;
        if ((f & CtlListItem::FIELD_DATA) &&
            (c->data.Count() != msg->dataBytes || (msg->dataBytes && std::memcmp(c->data.Ptr(), msg->data, msg->dataBytes) != 0)))
            continue;
        if ((f & CtlListItem::FIELD_VALUE) && c->value != msg->value)
            continue;
        if ((f & CtlListItem::FIELD_COLOR) && (c->color2 != msg->color2 || c->color != msg->color))
            continue;
        msg->index = r;
        return;
    }
}

// ---- Layout and drawing -----------------------------------------------------------------------------
void ListLayout(FrameId id, List* l, const FrameMsgLayout* msg, u32 style) {
    // Text is measured against the column width, so cached heights do not survive a new client
    // size.
    if (msg->clientSize.x != l->clientSize.x || msg->clientSize.y != l->clientSize.y) {
        DropAllCaches(l);
        l->clientSize = msg->clientSize;
    }
    const CtlListMetrics m = ListMetrics(id);
    if (!FrameIsValid(id))
        return;
    const float2 oldDims = l->m_dims;
    const u32 columns = l->m_widths.Count();
    // One spacing per column is taken off, the last column included, since LayoutRow adds it after
    // each cell.
    l->m_dims = {msg->clientSize.x - m.leftBorder - m.rightBorder - m.columnSpacing * (float)columns,
                 msg->clientSize.y - m.topBorder - m.bottomBorder};
    // First pass without the bar: the page count has to be current before the bar is asked whether
    // it is needed.
    if (!ComputePageRows(id, l, m, style))
        return;
    const FrameId bar = FrameGetChild(id, CHILD_SCROLL);
    if (bar && ((style & CTL_LIST_STYLE_SCROLL_ALWAYS) || CtlScrollIsNeeded(bar))) {
        FrameShow(bar, 1);
        float2 size;
        FrameMeasureIn(&size, bar, &msg->clientSize);
        l->scrollWidth = size.x + FrameGetFontHeight(id) * 0.25f;
        l->m_dims.x -= l->scrollWidth;
        // Second pass with the bar in place. The narrower columns can wrap text onto more lines,
        // so heights and page count are worked out again.
        if (l->m_dims.x != oldDims.x || l->m_dims.y != oldDims.y)
            DropAllCaches(l);
        if (!ComputePageRows(id, l, m, style))
            return;
    } else {
        if (bar)
            FrameShow(bar, 0);
        l->scrollWidth = 0;
    }
    if (l->m_dims.x != oldDims.x || l->m_dims.y != oldDims.y)
        FrameContentInvalidate(id);
    // Clamps top to the new page count and brings the bar position up to date even if top did not
    // change.
    SetTop(id, l, l->top, style, true);
}

// Measures each cell anew instead of using the cache, because the widths on offer here need not be
// those of the current layout. If the list is gone, the caller's size stays untouched.
void ListMeasure(FrameId id, List* l, FrameMsgMeasure* msg, const CtlListMetrics& m, u32 style) {
    const u32 columns = l->m_widths.Count();
    const float availW = msg->availableWidth - m.leftBorder - m.rightBorder - m.columnSpacing * (float)(columns - 1);
    const float availH = msg->availableHeight - m.topBorder - m.bottomBorder;
    const u32 first = HeaderOf(style) + l->top;
    const u32 generation = l->generation;
    float widest = 0, total = 0;
    for (u32 r = 0; r < l->m_rowArray.Count(); ++r) {
        const Row& row = *l->m_rowArray[r];
        float w = 0, h = 0;
        for (u32 col = 0; col < row.Count(); ++col) {
            const float2 s = l->MeasureCell({r, col}, {l->m_widths[col] * availW, availH});
            if (!FrameIsValid(id))
                return;
            // Leaves only the column loop; the same test below ends the row loop.
            if (l->generation != generation)
                break;
            w += s.x;
            h = std::max(h, s.y);
        }
        // Rows deleted meanwhile (the row may be freed): the size covers the rows before this one,
        // and the deletion invalidated it.
        if (l->generation != generation)
            break;
        h += (r != first && r) ? m.rowSpacing : 0;
        // Stops at the first row that does not fit, so the wanted height covers whole rows. An
        // available height of 0 or less means no limit, and every row is counted.
        if (total + h > availH + 0.00001f && msg->availableHeight > 0)
            break;
        total += h;
        widest = std::max(widest, w);
    }
    *msg->size = {widest + m.columnSpacing * (float)(columns - 1) + m.leftBorder + m.rightBorder,
                  total + m.topBorder + m.bottomBorder};
}

// The models are built around (0, 0) in cell coordinates. A temporary world transform holding only
// the cell position is applied to each of them, then popped so later drawing is not moved.
void SetCellTransform(const Cell& c) {
    const Vec3 move{c.pos.x, c.pos.y, 0};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &move);
    for (HGrModel model : c.models)
        GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Lays a row out at offset; false when the list is gone. Stops at a row the parent changed while
// drawing: one deleted (its cells freed; a row made in its place may have its address), moved or
// shifted by an insertion.
bool LayoutRow(FrameId id, List* l, u32 row, float offset, float height, const CtlListMetrics& m, u32 style) {
    // y grows upwards, so rows from the top are counted down from the upper edge: in a height of
    // 100 the first row of 20 starts at 80, plus the bottom border. With the origin at the bottom
    // the offset is used as it is.
    float2 at{m.leftBorder + ((style & CTL_LIST_STYLE_SCROLL_LEFT) ? l->scrollWidth : 0),
              ((style & CTL_LIST_STYLE_ORIGIN_BOTTOM) ? offset : l->m_dims.y - offset - height) + m.bottomBorder};
    FrameSnapPointToUiScale(&at, &at);
    Row* r = l->m_rowArray[row];
    const u32 generation = l->generation;
    for (u32 col = 0; col < r->Count(); ++col) {
        Cell* c = (*r)[col];
        c->pos = at;
        const float width = l->m_widths[col] * l->m_dims.x;
        at.x += width + m.columnSpacing;
        // The old models go first, so DrawCell starts with an empty array and builds them anew.
        c->CloseModels();
        l->DrawCell({row, col}, {0, 0, width, height}, c->pos, &c->models);
        if (!FrameIsValid(id))
            return false;
        // Must be tested before the cell is used again, since it may be freed. True tells the
        // caller that the list lives and it can go on with the next row.
        if (l->generation != generation || !IsItem(*l, row) || l->m_rowArray[row] != r)
            return true;
        c->cache |= CACHE_MODELS;
        SetCellTransform(*c);
    }
    return true;
}

// Works in three steps: count the rows that fit, close the models of the rows outside, then draw
// header and window and mark the selection. Each step that may run parent code is followed by a
// check.
void ListContentUpdate(FrameId id, List* l, const FrameMsgContentUpdate* msg, u32 style) {
    const CtlListMetrics m = ListMetrics(id);
    if (!FrameIsValid(id))
        return;
    const float clientH = msg->clientRect.y1 - msg->clientRect.y0;
    ASSERT_MSG(std::fabs(clientH - l->m_dims.y - m.bottomBorder - m.topBorder) < 0.001f,
               "fabs(msg.dims.y - m_dims.y - metrics.bottomBorder - metrics.topBorder) < 0.001f");
    const u32 header = HeaderOf(style);
    const u32 rows = l->m_rowArray.Count();
    // A row may overhang by up to a quarter of a unit before it is left out.
    const float limit = l->m_dims.y + 0.25f;
    float sum = 0;
    u32 shown = 0;
    bool room = true;
    // A false RowHeight while the list stays: rows were deleted, which reset the shown rows and
    // invalidated the content, so another update follows.
    if (header && rows) {
        if (!RowHeight(id, l, 0, m.rowSpacing, &sum))
            return;
        // If not even the header fits, nothing is drawn.
        room = sum <= limit;
    }
    if (room) {
        for (u32 r = header + l->top; r < rows; ++r) {
            float h;
            if (!RowHeight(id, l, r, m.rowSpacing, &h))
                return;
            h += shown ? m.rowSpacing : 0;
            if (sum + h > limit)
                break;
            sum += h;
            ++shown;
        }
    }
    // Set before the cells are drawn, because code run by the drawing can send the list messages
    // that depend on it.
    l->shownRows = shown;
    // Rows outside the window give up their models but keep their cached heights, so scrolling
    // back needs drawing but no measuring.
    for (u32 r = header; r < rows; ++r)
        if (r < header + l->top || r >= header + l->top + shown)
            for (Cell* c : *l->m_rowArray[r])
                c->CloseModels();
    float offset = 0;
    if (header && rows && room) {
        float h;
        if (!RowHeight(id, l, 0, m.rowSpacing, &h) || !LayoutRow(id, l, 0, 0, h, m, style))
            return;
        offset = h + m.rowSpacing;
    }
    // The row count is read again in each round, because drawing a cell may have removed rows.
    for (u32 r = header + l->top; r < header + l->top + shown && r < l->m_rowArray.Count(); ++r) {
        float h;
        if (!RowHeight(id, l, r, m.rowSpacing, &h) || !LayoutRow(id, l, r, offset, h, m, style))
            return;
        offset += h + m.rowSpacing;
    }
    const u32 sel = l->m_selection;
    // Uses the stored number of shown rows, not the local one: if drawing changed the rows it is 0
    // again and no mark is placed.
    if (sel != NONE && IsItem(*l, sel) && sel >= header + l->top && sel < header + l->top + l->shownRows) {
        const Cell* c = (*l->m_rowArray[sel])[0];
        // Starts at the first cell and spans the whole cell area. The height is the one RowHeight
        // stored for the row.
        const float4 rect{c->pos.x, c->pos.y, c->pos.x + l->m_dims.x, c->pos.y + c->size.y};
        FrameContentAddElement(id, 1, 0, &rect, LAYER_MARK, nullptr);
    }
}

// ---- Hit tests and input ------------------------------------------------------------------------------
CtlListCell ListHitTest(FrameId id, List* l, float2 p, u32 style) {
    const u32 header = HeaderOf(style);
    const u32 rows = l->m_rowArray.Count();
    // The window must lie within the rows, otherwise the loop below would read past the array. The
    // log line lists the child codes from this frame up to the outermost parent, which identifies
    // the list.
    if ((u64)rows < (u64)l->top + header + l->shownRows) {
        std::string codes;
        // Appended in two steps: g++ 12 at -O3 reads `"," + std::string` as an overlapping copy
        // (-Wrestrict) and the optimised build fails on the warning.
        for (FrameId f = id; f; f = FrameGetParent(f)) {
            codes += ',';
            codes += std::to_string(FrameGetChildCode(f));
        }
        LogMsg(LOG_ERROR, "Field out of bounds %s", codes.c_str());
        ASSERT_MSG(false, "Field out of bounds");
    }
    // Lower edges are included and upper ones are not, so a point on a shared edge hits one cell.
    // The height includes the row spacing, but the gap between columns belongs to no cell.
    auto test = [&](u32 r) -> u32 {
        const Row& row = *l->m_rowArray[r];
        for (u32 col = 0; col < row.Count(); ++col) {
            const Cell* c = row[col];
            const float w = l->m_widths[col] * l->m_dims.x;
            if (c->pos.x <= p.x && p.x < c->pos.x + w && c->pos.y <= p.y && p.y < c->pos.y + c->rowExtent)
                return col;
        }
        return NONE;
    };
    if (!l->shownRows && !header)
        return {NONE, NONE};
    // The header is tested apart from the window because it stays in place at any scroll position.
    if (header && rows) {
        if (const u32 col = test(0); col != NONE)
            return {0, col};
    }
    for (u32 r = header + l->top; r < header + l->top + l->shownRows; ++r)
        if (const u32 col = test(r); col != NONE)
            return {r, col};
    return {NONE, NONE};
}

// Notifications carry points in the parent's coordinates, as the parent is the one who reads them.
float2 ToParent(FrameId id, float2 p) {
    float2 out;
    FrameMapPoint(&out, id, &p, FrameGetParent(id));
    return out;
}

// Returns null for NONE or an index that no longer exists, so it also serves to look a cell up
// again after parent code has run.
const Cell* CellAt(const List& l, CtlListCell c) {
    if (c.row == NONE || !IsItem(l, c.row) || c.column >= l.m_rowArray[c.row]->Count())
        return nullptr;
    return (*l.m_rowArray[c.row])[c.column];
}

// Hover leave/enter for the cell under p; false when the list is gone.
bool Hover(FrameId id, List* l, CtlListCell now, float2 p) {
    if (now.row == l->hover.row && now.column == l->hover.column)
        return true;
    const CtlListCell old = l->hover;
    // Stored before the notifications, so a call that comes back in from the parent sees the new
    // state and does not repeat them.
    l->hover = now;
    if (const Cell* c = CellAt(*l, old)) {
        CtlListNotifyHover n{old.row, old.column, c->value, ToParent(id, p), {p.x - c->pos.x, p.y - c->pos.y}};
        FrameNotifyParent(id, CTL_LIST_NOTIFY_HOVER_LEAVE, &n, nullptr);
        if (!FrameIsValid(id))
            return false;
    }
    // Looked up only after the leave notification, which may have changed the rows. If the cell is
    // gone, the enter is dropped.
    if (const Cell* c = CellAt(*l, now)) {
        CtlListNotifyHover n{now.row, now.column, c->value, ToParent(id, p), {p.x - c->pos.x, p.y - c->pos.y}};
        FrameNotifyParent(id, CTL_LIST_NOTIFY_HOVER_ENTER, &n, nullptr);
        if (!FrameIsValid(id))
            return false;
    }
    return true;
}

// Selects the row under the pointer and then reports either a double click or a press. Returning
// true without doing anything means an empty spot or a disabled row.
bool ListMouseDown(FrameId id, List* l, const FrameMsgMouse* m, u32 style) {
    const float2 p{m->x, m->y};
    const CtlListCell hit = ListHitTest(id, l, p, style);
    const Cell* c = CellAt(*l, hit);
    if (!c || RowDisabled(*l, hit.row))
        return true;
    if (!SelectByUser(id, l, hit.row, style))
        return false;
    // The select notification may have deleted or moved rows, so the earlier cell pointer cannot
    // be used any more.
    c = CellAt(*l, hit);
    if (!c)
        return true;
    // A double click replaces the press notification; the parent does not get both.
    if (m->button == 0 && (m->flags & FRAME_MOUSE_FLAG_DOUBLE)) {
        CtlListNotifyCell n{hit.row, hit.column, ToParent(id, p)};
        FrameNotifyParent(id, CTL_LIST_NOTIFY_DOUBLE_CLICK, &n, nullptr);
    } else if (m->buttonState == 1) {
        CtlListNotifyPress n{hit.row, hit.column, c->value, ToParent(id, p), {p.x - c->pos.x, p.y - c->pos.y},
                             {l->m_widths[hit.column] * l->m_dims.x, c->size.y}, m->buttonState, m->modifiers};
        FrameNotifyParent(id, CTL_LIST_NOTIFY_PRESS, &n, nullptr);
    }
    return FrameIsValid(id) != 0;
}

// Moves to the next enabled row in the direction of the key, without wrapping round. At the end,
// or for any other key, the selection stays, but SelectByUser still notifies the parent.
bool ListKey(FrameId id, List* l, u32 key, u32 style) {
    const u32 rows = l->m_rowArray.Count();
    const u32 header = HeaderOf(style);
    u32 sel = l->m_selection;
    if (key == CTL_KEY_DOWN || key == CTL_KEY_RIGHT) {
        // Without a selection, down starts at the first row below the header and up starts at the
        // last row.
        for (u32 r = (sel == NONE ? header : sel + 1); r < rows; ++r)
            if (!RowDisabled(*l, r)) {
                sel = r;
                break;
            }
    } else if (key == CTL_KEY_UP || key == CTL_KEY_LEFT) {
        const u32 from = (sel == NONE || sel > rows) ? rows : sel;
        for (u32 r = from; r-- > header;)
            if (!RowDisabled(*l, r)) {
                sel = r;
                break;
            }
    }
    return SelectByUser(id, l, sel, style);
}

bool Drag(FrameId id, List* l, u32 notifyId, const FrameMsgDrag* d, u32 style) {
    const float2 p{d->x, d->y};
    // Without drawn rows or a header there is nothing to hit, so the test is skipped.
    const CtlListCell hit = (l->shownRows || HeaderOf(style)) ? ListHitTest(id, l, p, style) : CtlListCell{NONE, NONE};
    const Cell* c = CellAt(*l, hit);
    // The notification reports the value of the row's first cell, whichever column is under the
    // pointer, while the offset refers to the cell actually hit. Over empty space the parent is
    // still told, with NONE and zeros.
    const Cell* first = hit.row != NONE ? CellAt(*l, {hit.row, 0}) : nullptr;
    CtlListDrag n{hit.row, first ? first->value : 0, ToParent(id, p), c ? float2{p.x - c->pos.x, p.y - c->pos.y} : float2{0, 0}, d};
    FrameNotifyParent(id, notifyId, &n, nullptr);
    return FrameIsValid(id) != 0;
}

bool ActivateOrContext(FrameId id, List* l, const CtlListActivate* a, u32 notifyId) {
    ASSERT_MSG(a, "msg");
    // NONE stands for the selected row. If that does not exist either, nothing is sent and the
    // list counts as alive.
    const u32 row = a->row == NONE ? l->m_selection : a->row;
    if (!IsItem(*l, row))
        return true;
    CtlListNotifyRow n{row, ToParent(id, {a->x, a->y})};
    FrameNotifyParent(id, notifyId, &n, nullptr);
    return FrameIsValid(id) != 0;
}

void TextReady(FrameId id, List* l, const FrameMsgTextReady* ready) {
    for (Row* r : l->m_rowArray)
        for (Cell* c : *r) {
            // The code picks the cell. An answer to a request that has since been replaced finds
            // no match and has no effect.
            if (c->textCode != ready->code || !c->HasText())
                continue;
            ASSERT_MSG(c->offsetResolved == CTL_NOT_DECODED, "item->offsetResolved == (unsigned)-1");
            // The offset is taken before appending, so it points at the first decoded character.
            // The terminator is copied as well, which makes Shown a complete string.
            c->offsetResolved = c->text.Count();
            c->text.Append(ready->text, StrLen(ready->text) + 1);
            DropCache(c);
            InvalidateAll(id);
            // Codes are unique, so no other cell can match; besides, the list may be gone after
            // the invalidation, and the loop must not continue.
            return;
        }
}

void ListRelanguage(FrameId id, List* l) {
    // Every text cut back first, then asked for again.
    for (Row* r : l->m_rowArray)
        for (Cell* c : *r)
            if (c->HasText()) {
                // Keeps the given text and its terminator and cuts off the decoded part: for "ab"
                // 3 characters stay. The new code makes answers still under way for the old
                // request count for nothing.
                c->text.Trim(StrLen(c->text.Ptr()) + 1);
                c->offsetResolved = CTL_NOT_DECODED;
                c->textCode = ++s_listTextCode;
                c->ask = true;
                DropCache(c);
            }
    InvalidateAll(id);  // the parent may destroy the list from the size notification
    if (FrameIsValid(id))
        ListRequestAsked(id, l);
}

}  // namespace

// ---- Cell drawing ----------------------------------------------------------------------------------------
void List::DrawCell(CtlListCell cell, const float4& rect, float2 pos, TArray<HGrModel>* models) {
    (void)pos;
    Cell* c = (*m_rowArray[cell.row])[cell.column];
    if (models->Count()) {
        FrameContentAddModels(m_frame, models->Count(), models->Ptr(), CTL_LAYER_TEXT);
        return;
    }
    const float width = rect.x1 - rect.x0;
    // Without decoded text there is nothing to draw yet; TextReady drops the cache later, and the
    // real text follows.
    if (!c->Decoded()) {
        // A text on its way shows as a one-unit black bar; a cell without text shows only images.
        if (c->HasText()) {
            const u32 black = 0xFF000000;
            HGrMaterial material = GrMaterialCreateColor(&black, 0x20003E0, 0);
            const float4 bar{0, 1, width, 2};
            HGrModel model = nullptr;
            const float2 texSize{1, 1}, texPos{0, 0};
            FrameContentAddQuad(m_frame, &bar, material, &texSize, &texPos, CTL_LAYER_TEXT, &model);
            HandleClose(material);
            if (model)
                models->Add(model);
        }
    } else {
        const float fontHeight = FrameGetFontHeight(m_frame);
        // This flag keeps the text on one line; MeasureCell has to use the same rule, or the
        // height would not match the drawing.
        const u32 flags = (c->flags & CtlListItem::FLAG_TEXT_FLAGS) ? TEXT_LAYOUT_ONE_LINE : 0;
        // The first line starts to the right of the images, each a square of the font height: two
        // images at a height of 16 move it by 32.
        float2 flow{fontHeight * (float)c->images.Count(), 0};
        TextLayoutParams params{TEXT_PARAMS_FLOW, nullptr, nullptr, nullptr, &flow};
        // Own colours are drawn directly. Otherwise the text goes out as a message to the list's
        // own frame, so a class added to it can style it; CtlListProc supplies the plain drawing.
        if (c->fieldMask & CtlListItem::FIELD_COLOR) {
            const u32 colours[2] = {c->color2, c->color};
            FrameContentAddText(m_frame, c->Shown(), 0xFFFFFFFF, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, colours,
                                &params, models, CTL_LAYER_TEXT);
        } else {
            u32 msg = CTL_LIST_MSG_TEXT;
            // Selected takes precedence over disabled.
            if (cell.row == m_selection)
                msg = CTL_LIST_MSG_TEXT_SELECTED;
            else if (c->flags & CtlListItem::FLAG_DISABLED)
                msg = CTL_LIST_MSG_TEXT_DISABLED;
            FrameSendTextMessage(m_frame, msg, c->Shown(), 0xFFFFFFFF, &rect, flags, 0, 0, &params, models);
            // The message may have destroyed the list, and then this object must not be touched
            // again, not even for the images.
            if (!FrameIsValid(m_frame))
                return;
        }
    }
    if (imageList) {
        const float fontHeight = FrameGetFontHeight(m_frame);
        float x = 0;
        for (u32 image : c->images) {
            // An image that would not fit completely is left out, along with those after it.
            if (x + fontHeight > width)
                break;
            // Hung from the upper edge, next to the first line of text, since y1 is the top.
            const float4 square{x, rect.y1 - fontHeight, x + fontHeight, rect.y1};
            HGrModel model = nullptr;
            FrameContentAddImage(m_frame, &square, imageList, image, CTL_LAYER_TEXT, &model);
            if (model)
                models->Add(model);
            x += fontHeight;
        }
    }
}

// The size for a given width, with the same image indent and line flag as DrawCell. Until the text
// is decoded a small fixed height stands in, and TextReady later has the cell measured again.
float2 List::MeasureCell(CtlListCell cell, float2 available) {
    const Cell* c = (*m_rowArray[cell.row])[cell.column];
    if (!c->Decoded())
        return {0, 3};
    const float fontHeight = FrameGetFontHeight(m_frame);
    float2 flow{fontHeight * (float)c->images.Count(), 0};
    TextLayoutParams params{TEXT_PARAMS_FLOW, nullptr, nullptr, nullptr, &flow};
    const float4 rect{0, 0, available.x, available.y};
    float2 size;
    FrameMeasureText(&size, m_frame, c->Shown(), 0xFFFFFFFF, &rect,
                     (c->flags & CtlListItem::FLAG_TEXT_FLAGS) ? TEXT_LAYOUT_ONE_LINE : 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                     &params);
    // At least one font height, so the images fit even beside an empty text.
    size.y = std::max(size.y, fontHeight);
    return size;
}

// Each row is announced while it still exists, then freed, from the last to the first and
// including the header. The frame's slot is already empty at this point, so messages the parent
// sends back do not reach this half-dismantled object.
List::~List() {
    if (imageList)
        HandleClose(imageList);
    while (m_rowArray.Count()) {
        Row* r = *m_rowArray.Top();
        FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_DELETE_ROW, CtlArg(m_rowArray.Count() - 1), nullptr);
        m_rowArray.DeleteLast();
        ++generation;
        FreeRow(r);
    }
}

void OwnerDrawList::DrawCell(CtlListCell cell, const float4& rect, float2 pos, TArray<HGrModel>* models) {
    CtlListNotifyDrawCell n{cell.row, cell.column, rect, pos, models};
    // Frame and counter are copied to the stack, because the object itself may be gone after the
    // notification.
    const FrameId frame = m_frame;
    const u32 before = generation;
    FrameNotifyParent(frame, CTL_LIST_NOTIFY_DRAW_CELL, &n, nullptr);
    // The parent may have destroyed the list (this is freed), or deleted rows, which may have freed
    // the cell and its models with it.
    if (FrameIsValid(frame) && generation == before && models->Count())
        FrameContentAddModels(m_frame, models->Count(), models->Ptr(), CTL_LAYER_TEXT);
}

// The parent writes into a local variable, and nothing of the object is used after the call, so a
// list destroyed meanwhile does no harm here. Without an answer the size is (0, 0).
float2 OwnerDrawList::MeasureCell(CtlListCell cell, float2 available) {
    float2 size{0, 0};
    CtlListNotifyMeasureCell n{cell.row, cell.column, available, &size};
    FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_MEASURE_CELL, &n, nullptr);
    return size;
}

// ---- The class --------------------------------------------------------------------------------------------
u32 CtlListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    const u32 style = hdr->style;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(hdr->param && !*hdr->param, "!obj");
        // The style decides once, at creation, which class is built; the block must be large
        // enough for that class.
        void* block = MemAlloc((style & CTL_LIST_STYLE_OWNER_DRAW) ? sizeof(OwnerDrawList) : sizeof(List), 0, __FILE__, __LINE__);
        List* l = (style & CTL_LIST_STYLE_OWNER_DRAW) ? new (block) OwnerDrawList(id) : new (block) List(id);
        *hdr->param = l;
        CtlStepAccumulatorInit(&l->wheel, 120, CTL_STEP_RESET_ON_TURN);
        FrameSetMouseFlags(id, 0x24, 0);
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        // The slot is filled before this call, because creating the bar can already send messages
        // that look for the list.
        FrameCreate(id, 0, CHILD_SCROLL, CtlScrollProc, nullptr, nullptr);
        if (!FrameIsValid(id))
            return 0;
        FrameLayoutAdd(id, CHILD_SCROLL, (style & CTL_LIST_STYLE_SCROLL_LEFT) ? 0x900 : 0xA00, FRAME_LAYOUT_PREVIOUS);
        const auto* create = *(const CtlListCreate**)p1;
        if (!create) {
            // Without creation data there is one column over the full width.
            l->m_widths.Add(1.0f);
        } else {
            ASSERT_MSG(create->columns, "create->columns");
            ASSERT_MSG(!l->m_widths.Count(), "!m_widths.Count()");
            // The last column takes what is left, and its width in the array is not read. Three
            // columns with 0.25 and 0.25 get 0.5 for the third, so the shares add up to 1.
            float remaining = 1.0f;
            for (u32 i = 0; i + 1 < create->columns; ++i) {
                const float colWidth = create->widths[i];
                ASSERT_MSG(colWidth > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
                ASSERT_MSG(colWidth <= remaining, "colWidth <= remainingWidth");
                l->m_widths.Add(colWidth);
                remaining -= colWidth;
            }
            l->m_widths.Add(remaining);
        }
        if (style & CTL_LIST_STYLE_HEADER) {
            ASSERT_MSG(!(style & CTL_LIST_STYLE_ORIGIN_BOTTOM), "!(style & CTL_LIST_STYLE_ORIGIN_BOTTOM)");
            ASSERT_MSG(create, "create");
            ASSERT_MSG(create->headerItems, "create->headerItems");
            // Works on a copy, because the caller's items must not be changed. The header is
            // forced to index 0 and disabled, which keeps it from being selected.
            TArray<CtlListItem> items{8};
            items.Append(create->headerItems, create->columns);
            for (CtlListItem& item : items) {
                item.index = 0;
                item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.flags = (item.fieldMask & CtlListItem::FIELD_FLAGS) ? (item.flags | CtlListItem::FLAG_DISABLED)
                                                                         : CtlListItem::FLAG_DISABLED;
                item.fieldMask |= CtlListItem::FIELD_FLAGS;
            }
            InsertRow(id, l, items.Ptr(), style);
            if (!FrameIsValid(id))
                return 0;
        }
        // The real metrics are not asked for yet; defaults do, since the first layout counts the
        // page again.
        if (!ComputePageRows(id, l, CtlListMetrics{}, style))
            return 0;
        // Sent explicitly, because ComputePageRows says nothing when the count equals the starting
        // value of 1.
        if (const FrameId bar = FrameGetChild(id, CHILD_SCROLL))
            FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, CtlArg(l->pageRows), nullptr);
        return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
    }
    // Empty before creation and once destruction has begun. The message then goes to the base
    // class alone.
    List* l = CtlSlot<List>(hdr);
    if (!l)
        return FrameCallBaseProc(hdr, p1, p2);
    const i64 dir = DirOf(style);
    // Cleared when a helper reports the list gone, so the base class is not called for a frame
    // that no longer exists.
    bool alive = true;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY: {
        *hdr->param = nullptr;  // messages sent while the rows go see no list
        l->~List();
        MemFree(l);
        break;
    }
    case FRAME_MSG_POST_CREATE: {
        const CtlListMetrics m = ListMetrics(id);
        const FrameId bar = FrameGetChild(id, CHILD_SCROLL);
        // The metrics can name a class for the scroll bar, which is added to the bar already
        // created.
        if (m.scrollProc && bar)
            FrameAddClass(bar, m.scrollProc, 0);
        alive = FrameIsValid(id) != 0;
        break;
    }
    case FRAME_MSG_LAYOUT:
        ListLayout(id, l, (const FrameMsgLayout*)p1, style);
        alive = FrameIsValid(id) != 0;
        break;
    case FRAME_MSG_MEASURE: {
        const CtlListMetrics m = ListMetrics(id);
        if (!FrameIsValid(id))
            return 0;
        ListMeasure(id, l, (FrameMsgMeasure*)p1, m, style);
        return FrameIsValid(id) ? 1 : 0;
    }
    case FRAME_MSG_CONTENT_UPDATE:
        ListContentUpdate(id, l, (const FrameMsgContentUpdate*)p1, style);
        alive = FrameIsValid(id) != 0;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        // Notifications from other children are none of the list's business and pass on to the
        // base class.
        if (n->frameId != FrameGetChild(id, CHILD_SCROLL))
            break;
        const i64 top = l->top;
        // One row less than shown, so a row stays in view as a link between pages: 8 shown rows
        // move by 7. At least 1, as nothing may have been drawn yet.
        const i64 page = std::max<i64>(1, (i64)l->shownRows - 1);
        switch (n->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD: SetTop(id, l, top + dir, style, false); break;
        case CTL_SCROLL_NOTIFY_LINE_BACK: SetTop(id, l, top - dir, style, false); break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD: SetTop(id, l, top + dir * page, style, false); break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK: SetTop(id, l, top - dir * page, style, false); break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            const i64 pos = (i64)(u32)(unsigned_ptr)n->p1;
            // Turns a bar position back into top, the reverse of ScrollPosOf. The position is sent
            // back even without a change, so the bar settles on the clamped value.
            SetTop(id, l, (style & CTL_LIST_STYLE_ORIGIN_BOTTOM) ? (i64)l->m_rowArray.Count() - (i64)l->pageRows - pos : pos,
                   style, true);
            break;
        }
        default: break;
        }
        alive = FrameIsValid(id) != 0;
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL: {
        float delta;
        // The wheel message carries a float in the storage of the button field, so its bits are
        // copied instead of converting the integer.
        std::memcpy(&delta, &((const FrameMsgMouse*)p1)->button, 4);
        // Small movements add up until a step is complete. Only the sign is used, so one message
        // scrolls by at most one row.
        const float steps = CtlStepAccumulatorAdd(&l->wheel, delta);
        if (steps > 0)
            SetTop(id, l, (i64)l->top - dir, style, false);
        else if (steps < 0)
            SetTop(id, l, (i64)l->top + dir, style, false);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        alive = ListMouseDown(id, l, (const FrameMsgMouse*)p1, style);
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = (const FrameMsgMouse*)p1;
        // Hover stays frozen while a button is held.
        if (!m->buttonState)
            alive = Hover(id, l, ListHitTest(id, l, {m->x, m->y}, style), {m->x, m->y});
        break;
    }
    case FRAME_MSG_MOUSE_FOCUS:
        // Without a p1 the hover ends: the cell last entered gets its leave notification.
        if (!p1)
            alive = Hover(id, l, {NONE, NONE}, {0, 0});
        break;
    case FRAME_MSG_MOUSE_UP: {
        const auto* m = (const FrameMsgMouse*)p1;
        if (l->m_selection != NONE && (m->button == 0 || m->button == 2)) {
            CtlListActivate a{l->m_selection, m->x, m->y};
            // Sent as a message to the list itself and not straight to the parent, so a class
            // added to the frame can step in. It concerns the selected row, wherever the pointer
            // is.
            FrameSendMessage(id, m->button == 0 ? CTL_LIST_MSG_ACTIVATE : CTL_LIST_MSG_CONTEXT, &a, nullptr);
            alive = FrameIsValid(id) != 0;
        }
        break;
    }
    case FRAME_MSG_DRAG_END: alive = Drag(id, l, CTL_LIST_NOTIFY_DRAG_END, (const FrameMsgDrag*)p1, style); break;
    case FRAME_MSG_DRAG_SOURCE_MOVE: alive = Drag(id, l, CTL_LIST_NOTIFY_DRAG_SOURCE_MOVE, (const FrameMsgDrag*)p1, style); break;
    case FRAME_MSG_DROP: alive = Drag(id, l, CTL_LIST_NOTIFY_DROP, (const FrameMsgDrag*)p1, style); break;
    case FRAME_MSG_DRAG_OVER: alive = Drag(id, l, CTL_LIST_NOTIFY_DRAG_OVER, (const FrameMsgDrag*)p1, style); break;
    case FRAME_MSG_KEY_DOWN:
        alive = ListKey(id, l, ((const FrameMsgKey*)p1)->key, style);
        break;
    case FRAME_MSG_TEXT_READY:
        TextReady(id, l, (const FrameMsgTextReady*)p1);
        break;
    case FRAME_MSG_SCALE_SETTING:
        ListRelanguage(id, l);
        alive = FrameIsValid(id) != 0;
        break;
    case FRAME_MSG_TEXT_STYLE:
        // Another text style can change both height and look, so neither sizes nor models can be
        // kept.
        DropAllCaches(l);
        FrameInvalidateLayout(id);
        InvalidateAll(id);
        break;
    case CTL_LIST_MSG_INSERT_ROW:
        InsertRow(id, l, (const CtlListItem*)p1, style);
        return 0;
    case CTL_LIST_MSG_CLEAR:
        Clear(id, l, style);
        return 0;
    case CTL_LIST_MSG_DELETE_ROW:
        DeleteRow(id, l, (u32)(unsigned_ptr)p1, style);
        return 0;
    case CTL_LIST_MSG_INVALIDATE: {
        const auto* c = (const CtlListCell*)p1;
        ASSERT_MSG(c, "msg");
        for (u32 r = 0; r < l->m_rowArray.Count(); ++r) {
            // NONE works as a wildcard for the row and for the column, so both together drop every
            // cell.
            if (c->row != NONE && r != c->row)
                continue;
            Row& row = *l->m_rowArray[r];
            for (u32 col = 0; col < row.Count(); ++col)
                if (c->column == NONE || col == c->column)
                    DropCache(row[col]);
        }
        InvalidateAll(id);
        return 0;
    }
    case CTL_LIST_MSG_FIND:
        Find(*l, (CtlListItem*)p1, style);
        return 0;
    case CTL_LIST_MSG_HIT_TEST: {
        auto* h = (CtlListHitTest*)p1;
        ASSERT_MSG(h, "msg");
        const CtlListCell c = ListHitTest(id, l, {h->x, h->y}, style);
        h->row = c.row;
        h->column = c.column;
        return 0;
    }
    case CTL_LIST_MSG_GET_ITEM:
        ListGetItem(l, (CtlListItem*)p1);
        return 0;
    case CTL_LIST_MSG_GET_ROW_COUNT:
        *(u32*)p1 = l->m_rowArray.Count();
        return 0;
    case CTL_LIST_MSG_GET_TOP:
        *(u32*)p1 = l->top;
        return 0;
    case CTL_LIST_MSG_GET_SELECTION:
        *(u32*)p1 = l->m_selection;
        return 0;
    case CTL_LIST_MSG_ACTIVATE:
        ActivateOrContext(id, l, (const CtlListActivate*)p1, CTL_LIST_NOTIFY_ACTIVATE);
        return 0;
    case CTL_LIST_MSG_CONTEXT:
        ActivateOrContext(id, l, (const CtlListActivate*)p1, CTL_LIST_NOTIFY_CONTEXT);
        return 0;
    case CTL_LIST_MSG_MOVE_ROW:
        ASSERT_MSG(p1, "msg");
        MoveRow(id, l, *(const CtlListMove*)p1, style);
        return 0;
    case CTL_LIST_MSG_SET_IMAGE_LIST: {
        HFrameImageList list = (HFrameImageList)p1;
        // Duplicated before the old handle is closed, so passing the list already in use works.
        // Null removes the images.
        if (list)
            list = (HFrameImageList)HandleDuplicate(list);
        if (l->imageList)
            HandleClose(l->imageList);
        l->imageList = list;
        DropAllCaches(l);
        FrameContentInvalidate(id);
        return 0;
    }
    case CTL_LIST_MSG_SET_ITEM:
        ASSERT_MSG(p1, "msg");
        SetItem(id, l, *(const CtlListItem*)p1);
        return 0;
    case CTL_LIST_MSG_SET_TOP: {
        const u32 row = (u32)(unsigned_ptr)p1;
        ASSERT_MSG(row < l->m_rowArray.Count(), "index < m_rowArray.Count()");
        // The value counts rows below the header, as top does, and is clamped to the last page.
        // The bar is told even without a change.
        SetTop(id, l, row, style, true);
        return 0;
    }
    case CTL_LIST_MSG_ADD_SCROLL_CLASS: {
        const FrameId bar = FrameGetChild(id, CHILD_SCROLL);
        ASSERT_MSG(bar, "scroll");
        FrameAddClass(bar, (FrameProc)p1, 0);
        return 0;
    }
    case CTL_LIST_MSG_SELECT: {
        const u32 row = (u32)(unsigned_ptr)p1;
        // Selecting the current row again changes nothing and does not scroll. The parent is not
        // notified, because the change did not come from the user.
        if (row != l->m_selection)
            ListSelect(id, l, row, style);
        return 0;
    }
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DISABLED:
    case CTL_LIST_MSG_TEXT_SELECTED:
        // The plain drawing for the messages DrawCell sends. The three cases look the same here; a
        // class that wants them to differ answers them first.
        FrameContentAddTextMsg(id, (const FrameMsgText*)p1);
        return 0;
    default:
        break;
    }
    return alive ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
