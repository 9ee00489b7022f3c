// A skill list group: header, entries list, copies of skills, the grid of the icon views and the
// notifications its header and entries pass up.
#include "Ui/Game/Controls/GmCtlSkListGroup.h"

#include "Ui/Controls/UiCtlGroupHeader.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gmctl_sklistgroup {

constexpr u32 HEADER_STYLE = 0x300, ENTRIES_STYLE = 0x8300;
constexpr u32 ENTRY_GAMEPAD_FLAGS = 0x30;
constexpr u32 PLACE_HEADER = 0x130, PLACE_FILL = 0x60;

struct Group {
    FrameId          m_frameId = 0;
    u32              agentId = 0;
    TArray<char16_t> title{128};  // coded
    u32              m_entryCount = 0;
    u32              expanded = 0;
    u32              sortCode = 0xFFFFFFFF;
    u32              viewMode = SKILL_LIST_VIEW_MODES;
    // The entries in the entries list's child order, kept as the group adds, removes and re-sorts
    // them, each with a copy of its name as it last arrived: a decoded name finds its place by
    // binary search over these copies instead of asking every entry it passes. The copies stand
    // back to back in m_orderText (a place keeps its copy's offset; copies that were replaced
    // stay until the text is compacted), and a place also keeps its copy's first units as a key
    // that orders as the units do, so that most steps of the search compare two numbers of one
    // array rather than two strings anywhere in memory.
    TArray<FrameId>         m_orderIds{64};
    TArray<u64>             m_orderKeys{64};
    TArray<u32>             m_orderNames{64};
    TArray<char16_t>        m_orderText{1024};
    u32                     m_orderTextLive = 0;  // units of m_orderText the places' copies hold
    CtlFrameListSortHandler m_compare = nullptr;
    FrameId                 m_removing = 0;  // the entry a removal is taking out, while it runs
};

Group* Ptr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (Group*)*hdr->param;
}

FrameId Entries(FrameId id) {
    return FrameGetChild(id, SKILL_LIST_GROUP_CHILD_ENTRIES);
}

bool HasTitle(const Group* group) {
    return group->title.Count() > 1;
}

u32 CountCopies(FrameId id, u32 skillId) {
    const FrameId list = Entries(id);
    u32 count = 0;
    while (list && count < 0x10000 && CtlFrameListGetItemFrameId(list, SkillListEntryCode(skillId, count)))
        ++count;
    return count;
}

void UpdateHeaderText(const Group* group) {
    const FrameId header = FrameGetChild(group->m_frameId, SKILL_LIST_GROUP_CHILD_HEADER);
    if (!header)
        return;
    const char16_t* text = TextEncodeIdParams(SKILL_LIST_GROUP_TITLE_TEXT, {{TEXT_PARAM_CODED_1, group->title.Ptr()},
                                                                            {TEXT_PARAM_VALUE_1, group->m_entryCount}});
    FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, (void*)text, nullptr);
}

// The entry's decoded name as it stands (empty before it arrives); it stays until the entry's
// next name.
const char16_t* PeekName(FrameId entry) {
    const char16_t* name = u"";
    FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_PEEK_NAME, nullptr, &name);
    return name;
}

// The first four units of a name (zeros after its end) as one number, the first unit highest:
// two keys order as StrCmp orders those units, and equal keys leave the rest to StrCmp.
u64 NameKey(const char16_t* name) {
    u64 key = 0;
    bool ended = false;
    for (u32 i = 0; i < 4; ++i) {
        const char16_t unit = ended ? u'\0' : name[i];
        ended = unit == u'\0';
        key = key << 16 | unit;
    }
    return key;
}

const char16_t* OrderName(const Group* group, u32 place) {
    return group->m_orderText.Ptr() + group->m_orderNames[place];
}

// Copies that were replaced or removed are dropped once they outweigh the kept ones.
void CompactOrderText(Group* group) {
    constexpr u32 SLACK = 4096;  // units of dropped copies that may wait
    if (group->m_orderText.Count() <= 2 * group->m_orderTextLive + SLACK)
        return;
    TArray<char16_t> text(group->m_orderText.Chunk());
    text.Resize(group->m_orderTextLive, 0);
    for (u32 place = 0; place < group->m_orderNames.Count(); ++place) {
        const char16_t* name = OrderName(group, place);
        group->m_orderNames[place] = text.Append(name, StrLen(name) + 1);
    }
    group->m_orderText = std::move(text);
}

// The place's copy becomes name (which must not lie in the kept text); hadCopy: the place held
// one before.
void SetOrderName(Group* group, u32 place, const char16_t* name, bool hadCopy) {
    if (hadCopy)
        group->m_orderTextLive -= StrLen(OrderName(group, place)) + 1;
    const u32 units = StrLen(name) + 1;
    TArray<char16_t>& text = group->m_orderText;
    if (text.Count() + units > text.Alloc())  // at least doubles: names arriving one by one move it a few times only
        text.Resize(text.Count() + units + text.Count(), text.Count());
    group->m_orderNames[place] = text.Append(name, units);
    group->m_orderTextLive += units;
    group->m_orderKeys[place] = NameKey(name);
    CompactOrderText(group);
}

void FreeOrder(Group* group) {
    group->m_orderIds.Free();
    group->m_orderKeys.Free();
    group->m_orderNames.Free();
    group->m_orderText.Free();
    group->m_orderTextLive = 0;
}

// Whether the entries' compare is the name order the kept names answer without the entries.
bool SortsByName(const Group* group) {
    return group->m_compare == Controls::SkillList::CompareEntriesByName;
}

// The entries' compare of a place of the order with the entry that has the given name and key:
// true when the place sorts after the entry.
bool SortsAfter(const Group* group, u32 place, FrameId entry, u64 key, const char16_t* name) {
    if (!SortsByName(group))
        return group->m_compare(group->m_orderIds[place], entry) != 0;
    const u64 placeKey = group->m_orderKeys[place];
    if (placeKey != key)
        return placeKey > key;
    return StrCmp(OrderName(group, place), name) > 0;
}

// The entry's place in the order, or the count when it has none; 16 ids a step.
u32 OrderIndex(const Group* group, FrameId entry) {
    const FrameId* ids = group->m_orderIds.Ptr();
    const u32 count = group->m_orderIds.Count();
    u32 i = 0;
#if defined(__SSE2__)
    static_assert(sizeof(FrameId) == 4);
    const __m128i wanted = _mm_set1_epi32((int)entry);
    for (; i + 16 <= count; i += 16) {
        const __m128i* at = (const __m128i*)(ids + i);
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(at), wanted);
        const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), wanted);
        const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(at + 2), wanted);
        const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(at + 3), wanted);
        const u32 hits = (u32)_mm_movemask_ps(_mm_castsi128_ps(a)) | (u32)_mm_movemask_ps(_mm_castsi128_ps(b)) << 4 |
                         (u32)_mm_movemask_ps(_mm_castsi128_ps(c)) << 8 | (u32)_mm_movemask_ps(_mm_castsi128_ps(d)) << 12;
        if (hits)
            return i + (u32)std::countr_zero(hits);
    }
#endif
    for (; i < count; ++i)
        if (ids[i] == entry)
            return i;
    return count;
}

// A new entry where the entries list put it: after its previous sibling.
void OrderAdded(Group* group, FrameId list, FrameId entry) {
    const u32 count = group->m_orderIds.Count();
    if (OrderIndex(group, entry) < count)
        return;
    u32 at = 0;
    for (FrameId prev = FrameGetRelative(list, FRAME_RELATION_PREV_CHILD, entry); prev;
         prev = FrameGetRelative(list, FRAME_RELATION_PREV_CHILD, prev)) {
        const u32 index = OrderIndex(group, prev);
        if (index < count) {
            at = index + 1;
            break;
        }
    }
    group->m_orderIds.Insert(at, entry);
    group->m_orderKeys.Insert(at, 0);
    group->m_orderNames.Insert(at, 0);
    SetOrderName(group, at, PeekName(entry), false);
}

void OrderRemoved(Group* group, FrameId entry) {
    const u32 index = OrderIndex(group, entry);
    if (index == group->m_orderIds.Count())
        return;
    group->m_orderTextLive -= StrLen(OrderName(group, index)) + 1;
    group->m_orderNames.DeleteOrdered(index);
    group->m_orderKeys.DeleteOrdered(index);
    group->m_orderIds.DeleteOrdered(index);
}

// Moves the element at from to to, shifting those between by one place.
template <class T>
void OrderMove(TArray<T>* order, u32 from, u32 to) {
    T* data = order->Ptr();
    const T moved = data[from];
    if (to < from)
        std::memmove((void*)(data + to + 1), (const void*)(data + to), (size_t)(from - to) * sizeof(T));
    else if (to > from)
        std::memmove((void*)(data + from), (const void*)(data + from + 1), (size_t)(to - from) * sizeof(T));
    data[to] = moved;
}

// An entry's name changed: it moves after the last entry that does not sort after it, the rest
// being in order. An entry the order does not hold yet (its name came while it was being added)
// is left to the entries list's own single-item re-sort.
void ResortEntry(Group* group, FrameId entry, u32 itemCode) {
    const FrameId list = Entries(group->m_frameId);
    const u32 index = OrderIndex(group, entry);
    if (!list || !group->m_compare || index == group->m_orderIds.Count()) {
        if (list)
            CtlFrameListResortItem(list, itemCode);
        return;
    }
    SetOrderName(group, index, PeekName(entry), true);
    const u64 key = group->m_orderKeys[index];
    const char16_t* name = OrderName(group, index);
    // Binary search among the others: the first that sorts after the entry.
    u32 lo = 0, hi = group->m_orderIds.Count() - 1;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (SortsAfter(group, mid < index ? mid : mid + 1, entry, key, name))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == index)
        return;  // already in its place: the list's order stands
    OrderMove(&group->m_orderIds, index, lo);
    OrderMove(&group->m_orderKeys, index, lo);
    OrderMove(&group->m_orderNames, index, lo);
    const FrameId* ids = group->m_orderIds.Ptr();
    if (lo)
        FrameSetOrder(entry, 0, ids[lo - 1]);
    else
        FrameSetOrder(entry, 1, ids[1]);
    FrameInvalidateLayout(list);
}

// The entry frames in list order.
template <class F>
void ForEachEntry(FrameId id, F&& f) {
    const FrameId list = Entries(id);
    if (!list)
        return;
    for (FrameId entry = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); entry;) {
        const FrameId next = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, entry);
        f(entry);
        entry = next;
    }
}

// ---- The grid of the icon views ----------------------------------------------------------------------
void GridLayout(const TArray<FrameId>* items, const FrameMsgLayout* msg) {
    if (!items->Count())
        return;
    float2 item{0, 0};
    FrameMeasure(&item, (*items)[0]);
    if (item.x <= 0 || item.y <= 0)
        return;
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    const u32 perRow = std::max(1u, (u32)std::floor(w / item.x));
    const float left = (w - (float)perRow * item.x) / 2;
    for (u32 i = 0; i < items->Count(); ++i) {
        const float2 pos{left + (float)(i % perRow) * item.x, h - (float)(i / perRow + 1) * item.y};
        FramePlace((*items)[i], &pos, &item, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
}

void GridMeasure(const TArray<FrameId>* items, FrameMsgMeasure* msg) {
    float2 size{0, 0};
    if (items->Count()) {
        float2 item{0, 0};
        FrameMeasure(&item, (*items)[0]);
        if (item.x > 0 && item.y > 0) {
            const u32 perRow = std::max(1u, (u32)std::floor(msg->availableWidth / item.x));
            const u32 rows = (items->Count() + perRow - 1) / perRow;
            size = {(float)perRow * item.x, (float)rows * item.y};
        }
    }
    if (msg->size)
        *msg->size = size;
}

// ---- Creation and messages ------------------------------------------------------------------------------
void Create(const FrameMsgHdr* hdr, const SkillListGroupCreate* param) {
    ASSERT_MSG(param, "msg.createParam");
    const FrameId id    = hdr->frameId;
    Group*        group = CtlSlotNew<Group>(hdr);
    group->m_frameId    = id;
    const char16_t* title = param->title ? param->title : u"";
    group->title.Append(title, StrLen(title) + 1);
    group->sortCode = param->sortCode;
    if (HasTitle(group)) {
        const FrameId header = FrameCreate(id, HEADER_STYLE, SKILL_LIST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                           (void*)group->title.Ptr(), nullptr);
        FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, CtlArg(group->expanded), nullptr);
    }
    const FrameId list = FrameCreate(id, ENTRIES_STYLE, SKILL_LIST_GROUP_CHILD_ENTRIES, CtlFrameListSelProc, nullptr, nullptr);
    CtlFrameListSetSortHandler(list, param->compare);
    group->m_compare = param->compare;
    FrameShow(list, group->expanded ? 1 : 0);
    UpdateHeaderText(group);
}

void OnEntrySelected(const Group* group, u32 itemCode) {
    const FrameId id = group->m_frameId;
    FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_SELECT, nullptr, nullptr);
    if (!FrameIsValid(id))
        return;
    // The answer to the selection leaving another group may have removed this entry or selected
    // another one, which was announced in its turn.
    const FrameId list = Entries(id);
    u32 selected = 0;
    if (!list || !CtlFrameListGetSelection(list, &selected) || selected != itemCode)
        return;
    const FrameId entry = CtlFrameListGetItemFrameId(list, itemCode);
    ASSERT_MSG(entry, "itemFrameId");
    SkillListItem item{0, 0};
    FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_GET_ITEM, nullptr, &item);
    ASSERT_MSG(item.skillId, "selection.skillId");
    FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_ENTRY_SELECTED, &item, nullptr);
}

void OnNotify(Group* group, const FrameMsgNotify* notify) {
    const FrameId id = group->m_frameId;
    if (notify->childCode == SKILL_LIST_GROUP_CHILD_HEADER) {
        if (notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_TOGGLED)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_TOGGLE, nullptr, nullptr);
        else if (notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_NAME_READY && !notify->p1)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_RESORT, nullptr, nullptr);
        return;
    }
    if (notify->childCode != SKILL_LIST_GROUP_CHILD_ENTRIES)
        return;
    switch (notify->notifyId) {
    case CTL_FRAMELIST_NOTIFY_ITEM: {
        const auto* inner = (const FrameMsgNotify*)notify->p1;
        if (!inner)
            return;
        if (inner->notifyId == SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE, inner->p1, inner->p2);
        else if (inner->notifyId == SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED)
            FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED, inner->p1, inner->p2);
        else if (inner->notifyId == SKILL_LIST_ENTRY_NOTIFY_NAME_READY)
            ResortEntry(group, inner->frameId, inner->childCode);
        return;
    }
    case CTL_FRAMELIST_NOTIFY_DESELECTED:
        FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_SELECTION_CLEARED, nullptr, nullptr);
        return;
    case CTL_FRAMELIST_NOTIFY_SELECTED:
        OnEntrySelected(group, (u32)(unsigned_ptr)notify->p1);
        return;
    default:
        return;
    }
}

void Layout(const Group* group, const FrameMsgLayout* msg) {
    if (msg->clientSize.x <= 0 || msg->clientSize.y <= 0)
        return;
    const FrameId id = group->m_frameId;
    float4 m{0, 0, msg->clientSize.x, msg->clientSize.y};
    const FrameId header = FrameGetChild(id, SKILL_LIST_GROUP_CHILD_HEADER);
    if (header)
        FrameMarginsPlace(header, PLACE_HEADER, &m, nullptr);
    const FrameId list = Entries(id);
    if (list && FrameIsShown(list)) {
        if (header)
            FrameMarginsShrink(SKILL_LIST_GROUP_INDENT, FRAME_MARGINS_LEFT, &m);
        FrameMarginsPlace(list, PLACE_FILL, &m, nullptr);
    }
}

void Measure(const Group* group, FrameMsgMeasure* msg) {
    const FrameId id = group->m_frameId;
    float4 m{0, 0, msg->availableWidth, msg->availableHeight > 0 ? msg->availableHeight : 1e6f};
    float2 occupied{0, 0};
    const FrameId header = FrameGetChild(id, SKILL_LIST_GROUP_CHILD_HEADER);
    if (header)
        FrameMarginsMeasure(header, PLACE_HEADER, &m, &occupied, nullptr);
    const FrameId list = Entries(id);
    if (list && FrameIsShown(list)) {
        if (header)
            FrameMarginsPlaceShrink(SKILL_LIST_GROUP_INDENT, FRAME_MARGINS_LEFT, &m, &occupied);
        FrameMarginsMeasure(list, FRAME_MARGINS_TOP | FRAME_MARGINS_SHRINK_V | FRAME_MARGINS_FILL_WIDTH, &m, &occupied, nullptr);
    }
    if (msg->size)
        *msg->size = {msg->availableWidth, occupied.y};
}

}  // namespace gmctl_sklistgroup

u32 SkillListEntryCode(u32 skillId, u32 copyIndex) {
    ASSERT_MSG(skillId < (1u << 16), "skillId < (1 << 16)");
    ASSERT_MSG(copyIndex < (1u << 16), "copyIndex < (1 << 16)");
    return (copyIndex << 16) + skillId;
}

namespace Controls {
namespace SkillListGroup {

u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_sklistgroup;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN:
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr, (const SkillListGroupCreate*)(p1 ? *(void* const*)p1 : nullptr));
        return 0;
    case FRAME_MSG_DESTROY:
        if (Group* group = CtlSlot<Group>(hdr))
            FreeOrder(group);
        CtlSlotDelete<Group>(hdr);
        return 0;
    default:
        break;
    }
    Group* group = Ptr(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        OnNotify(group, (const FrameMsgNotify*)p1);
        return 0;
    case FRAME_MSG_LAYOUT:
        Layout(group, (const FrameMsgLayout*)p1);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(group, (FrameMsgMeasure*)p1);
        return 0;
    case SKILL_LIST_GROUP_MSG_CLEAR_SELECTION:
        if (const FrameId list = Entries(id))
            CtlFrameListClearSelection(list);
        return 0;
    case SKILL_LIST_GROUP_MSG_SELECTED: {
        const FrameId list = Entries(id);
        if (!list || CtlFrameListIsEmpty(list))
            return 0;
        u32 code = 0;
        if (CtlFrameListGetSelection(list, &code))
            return 0;
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, nullptr, &code);
        CtlFrameListSelect(list, code);
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_ADD: {
        const auto* item = (const SkillListItem*)p1;
        ASSERT_MSG(item, "entry");
        const FrameId list = Entries(id);
        const u32 code = SkillListEntryCode(item->skillId, CountCopies(id, item->skillId));
        const u32 style = FrameTestStyles(id, SKILL_LIST_GROUP_STYLE_NO_SELECT) ? SKILL_LIST_ENTRY_STYLE_NO_SELECT : 0;
        const FrameId entry = CtlFrameListAddItem(list, style, code, Controls::SkillListEntry::FrameProc, (void*)item);
        if (!FrameIsValid(id))
            return 0;
        if (entry && FrameIsValid(entry)) {
            OrderAdded(group, list, entry);
            FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_SET_AGENT, CtlArg(group->agentId), nullptr);
            if (group->viewMode < SKILL_LIST_VIEW_MODES)
                FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE, CtlArg(group->viewMode), nullptr);
            if (FrameIsValid(entry))
                FrameGamepadSetFlags(entry, ENTRY_GAMEPAD_FLAGS, 0);
        }
        ++group->m_entryCount;
        UpdateHeaderText(group);
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_REMOVE: {
        const u32 skillId = (u32)(unsigned_ptr)p1;
        const u32 skillCopyCount = CountCopies(id, skillId);
        ASSERT_MSG(skillCopyCount, "skillCopyCount");
        u32 code = SkillListEntryCode(skillId, skillCopyCount - 1);
        // A removal asked for while the last copy is being taken out (by the owner, as it hears the
        // selection move off that copy) takes the copy before it.
        if (group->m_removing && skillCopyCount > 1 &&
            CtlFrameListGetItemFrameId(Entries(id), code) == group->m_removing)
            code = SkillListEntryCode(skillId, skillCopyCount - 2);
        const FrameId entry = CtlFrameListGetItemFrameId(Entries(id), code);
        if (entry)
            OrderRemoved(group, entry);
        const FrameId outer = group->m_removing;
        group->m_removing = entry;
        CtlFrameListRemoveItem(Entries(id), code);
        if (!FrameIsValid(id))
            return 0;
        group->m_removing = outer;
        ASSERT_MSG(group->m_entryCount, "m_entryCount");
        --group->m_entryCount;
        UpdateHeaderText(group);
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_IS_EMPTY: {
        auto* isEmpty = (int*)p2;
        ASSERT_MSG(isEmpty, "isEmpty");
        const FrameId list = Entries(id);
        *isEmpty = !list || CtlFrameListIsEmpty(list) ? 1 : 0;
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_GET_TITLE: {
        auto* decodedText = (TArray<char16_t>*)p2;
        ASSERT_MSG(decodedText, "decodedText");
        decodedText->Clear();
        if (const FrameId header = FrameGetChild(id, SKILL_LIST_GROUP_CHILD_HEADER))
            FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, nullptr, decodedText);
        if (!decodedText->Count())
            decodedText->Add(0);
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_GET_SELECTION: {
        auto* selection = (SkillListItem*)p2;
        ASSERT_MSG(selection, "selection");
        *selection = {0, 0};
        const FrameId list = Entries(id);
        u32 code = 0;
        if (list && CtlFrameListGetSelection(list, &code)) {
            if (const FrameId entry = CtlFrameListGetItemFrameId(list, code))
                FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_GET_ITEM, nullptr, selection);
        }
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_GET_COPY_COUNT: {
        auto* copyCount = (u32*)p2;
        ASSERT_MSG(copyCount, "copyCount");
        *copyCount = CountCopies(id, (u32)(unsigned_ptr)p1);
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_GET_ENTRIES: {
        auto* skillEntries = (TArray<SkillListItem>*)p2;
        ASSERT_MSG(skillEntries, "skillEntries");
        ForEachEntry(id, [&](FrameId entry) {
            SkillListItem item{0, 0};
            FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_GET_ITEM, nullptr, &item);
            skillEntries->Add(item);
        });
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_GET_SORT_CODE: {
        auto* sortCode = (u32*)p2;
        ASSERT_MSG(sortCode, "sortCode");
        *sortCode = group->sortCode;
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_SELECT: {
        const u32 code = SkillListEntryCode((u32)(unsigned_ptr)p1, 0);
        const FrameId list = Entries(id);
        if (list && CtlFrameListGetItemFrameId(list, code)) {
            CtlFrameListSelect(list, code);
            if (FrameIsValid(id))
                FrameNotifyParent(id, SKILL_LIST_GROUP_NOTIFY_SELECT, nullptr, nullptr);
        }
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_SET_AGENT: {
        const u32 agentId = (u32)(unsigned_ptr)p1;
        if (agentId == group->agentId)
            return 0;
        group->agentId = agentId;
        ForEachEntry(id, [&](FrameId entry) { FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_SET_AGENT, p1, nullptr); });
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_SET_VIEW_MODE: {
        const u32 viewMode = (u32)(unsigned_ptr)p1;
        if (viewMode == group->viewMode)
            return 0;
        ASSERT_MSG(viewMode < SKILL_LIST_VIEW_MODES, "viewMode < SKILL_LIST_VIEW_MODES");
        group->viewMode = viewMode;
        ForEachEntry(id, [&](FrameId entry) { FrameSendMessage(entry, SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE, p1, nullptr); });
        if (const FrameId list = Entries(id)) {
            const bool grid = viewMode != SKILL_LIST_VIEW_DETAILED;
            CtlFrameListSetLayoutHandler(list, grid ? GridLayout : nullptr);
            CtlFrameListSetMeasureHandler(list, grid ? GridMeasure : nullptr);
            FrameInvalidateSize(list);
            FrameInvalidateLayout(list);
        }
        return 0;
    }
    case SKILL_LIST_GROUP_MSG_SET_EXPANDED: {
        const u32 expanded = p1 ? 1 : 0;
        if (expanded == group->expanded)
            return 0;
        group->expanded = expanded;
        if (const FrameId header = FrameGetChild(id, SKILL_LIST_GROUP_CHILD_HEADER))
            FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, CtlArg(expanded), nullptr);
        if (const FrameId list = Entries(id))
            FrameShow(list, (int)expanded);
        FrameInvalidateSize(id);
        FrameInvalidateLayout(id);
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace SkillListGroup
}  // namespace Controls
