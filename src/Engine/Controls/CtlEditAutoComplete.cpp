// The auto-complete edit.
#include "Engine/Controls/CtlEditAutoComplete.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"

#include <algorithm>

namespace {

// Adds a popup list of candidate strings to the base edit. The edit's slot holds one state object
// with the candidate set and the text as the user last typed it. A change notification runs
// TextChanged, which opens, filters or closes the popup and may complete the text; Up, Down and
// the list's notifications work the other way and set the edit's text. Items are tied to
// candidates by id, used as the item's child code. Sending a message or setting text can destroy
// the edit, hence the repeated FrameIsValid tests.
struct Candidate {
    TArray<char16_t> text{128};
    u32              hash = 0;
    u32              generation = 0;
    u32              id = 0;
    virtual ~Candidate() { text.Free(); }
};

// Owns the candidates through raw pointers. typed is zero-terminated from creation on, and after a
// completion it holds what the user typed, without the added tail, so that AutoStep can bring it
// back.
struct AutoComplete {
    FrameId             m_frameId = 0;
    TArray<char16_t>    typed{128};
    u32                 nextId = 0;
    TArray<Candidate*>  candidates{8};
    u32                 generation = 0;

    ~AutoComplete() {
        for (Candidate* c : candidates)
            Destroy(c);
        candidates.Free();
        typed.Free();
    }
    // Undoes the MemAlloc and placement new of AutoSetCandidates, so plain delete must not be used
    // on a candidate.
    static void Destroy(Candidate* c) {
        c->~Candidate();
        MemFree(c);
    }
    // Ignores case: with "Anna" in the set, "anna" finds it, and the first spelling stays. The
    // hash must ignore case too, or equal strings would be passed over before StrCmpI sees them.
    Candidate* Find(const char16_t* text) const {
        const u32 hash = StrHashI(text);
        for (Candidate* c : candidates)
            if (c->hash == hash && !StrCmpI(c->text.Ptr(), text))
                return c;
        return nullptr;
    }
};

AutoComplete* Of(const FrameMsgHdr* hdr) {
    AutoComplete* ac = CtlSlot<AutoComplete>(hdr);
    ASSERT_MSG(ac, "ptr");
    return ac;
}

// Fills in defaults, then lets a subclass overwrite them by answering the message. Its code runs
// here, which is why AutoOpen and Place test the frames afterwards.
CtlEditAutoCompleteListInfo ListInfo(FrameId id) {
    CtlEditAutoCompleteListInfo info{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100.0f};
    FrameSendMessage(id, CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST_INFO, nullptr, &info);
    return info;
}

FrameId AutoPopup(FrameId id) {
    return FrameGetChild(id, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST);
}

FrameId AutoList(FrameId id) {
    const FrameId popup = AutoPopup(id);
    return popup ? CtlViewGetContent(popup) : 0;
}

void AutoAddItem(FrameId list, FrameProc itemProc, const Candidate* c) {
    const FrameId item = CtlFrameListAddItem(list, 0xE001, c->id, itemProc, (void*)c->text.Ptr());
    if (item)
        FrameSendMessage(item, CTL_TEXTSELECTABLE_MSG_SET_TEXT, (void*)c->text.Ptr(), nullptr);
}

// Needs the popup to be absent. The items are added unfiltered, so a caller runs Filter next, once
// it has seen that the edit survived.
void AutoOpen(FrameId id, AutoComplete* ac) {
    ASSERT_MSG(!FrameGetChild(id, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST), "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    const CtlEditAutoCompleteListInfo info = ListInfo(id);
    if (!FrameIsValid(id))
        return;
    CtlViewChild content{0, CtlFrameListSelProc, nullptr};
    const FrameId popup = FrameCreate(id, 0x20128, CTL_EDIT_AUTOCOMPLETE_CHILD_LIST, info.listProc, &content, nullptr);
    FrameSetDepth(popup, -1);
    const FrameId list = CtlViewGetContent(popup);
    if (!list)
        return;
    for (const Candidate* c : ac->candidates)
        AutoAddItem(list, info.itemProc, c);
    CtlFrameListSetSortHandler(list, CtlTextSelectableSortHandler);
}

void AutoClose(FrameId id) {
    if (const FrameId popup = AutoPopup(id))
        FrameDestroy(popup);
}

// n is the length of prefix. With n 0 every text passes, which lets an empty edit show the whole
// list.
bool Begins(const char16_t* text, const char16_t* prefix, u32 n) {
    return StrLen(text) >= n && !StrCmpI(text, prefix, n);
}

// Selects from cursor to anchor of a candidate just set as the text, within what the edit kept of
// it: a candidate longer than its maximum is cut, one with characters its filter refuses loses them.
void SelectKept(FrameId id, u32 cursor, u32 anchor) {
    // For a 12-character candidate cut to 10 after 3 typed characters, the call (12, 3) selects
    // from 10 to 3.
    const u32 kept = CtlEditGetTextLength(id);
    CtlEditSetSelection(id, std::min(cursor, kept), std::min(anchor, kept));
}

void EditText(FrameId id, TArray<char16_t>* out) {
    const u32 n = CtlEditGetTextLength(id);
    out->SetCount(n + 1);
    CtlEditGetText(id, n + 1, out->Ptr());
}

// Shows the items whose non-empty text begins with the text, hides the others.
void Filter(FrameId id, const char16_t* text) {
    const FrameId list = AutoList(id);
    if (!list)
        return;
    const u32 n = StrLen(text);
    TArray<char16_t> scratch(64);
    for (FrameId item = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); item;
         item = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, item)) {
        CtlTextSelectableGetText(item, &scratch);
        // An empty item text would pass Begins for an empty prefix, so it is ruled out first. An
        // item whose text comes later is shown by PopupNotify.
        CtlFrameListShowItem(list, FrameGetChildCode(item), scratch.Ptr()[0] && Begins(scratch.Ptr(), text, n));
    }
    scratch.Free();
}

// Brings the popup in line with the text, completes the text from the first shown item, then
// remembers what was typed. The popup is opened or filtered only while the edit has key focus.
void TextChanged(FrameId id, AutoComplete* ac, u32 style, bool composing) {
    TArray<char16_t> text(128);
    EditText(id, &text);
    const u32 n = StrLen(text.Ptr());
    if (!n && !(style & CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_EMPTY)) {
        AutoClose(id);
    } else if (FrameHasKeyFocus(id)) {
        if (AutoList(id)) {
            Filter(id, text.Ptr());
        } else if (!AutoPopup(id)) {
            AutoOpen(id, ac);
            if (!FrameIsValid(id)) {
                text.Free();
                return;
            }
            Filter(id, text.Ptr());
        }
    }
    // Completing only while the user adds characters and no composition runs.
    if (n > StrLen(ac->typed.Ptr()) && !composing) {
        // Requiring growth lets Backspace remove a completed tail. With "Anna" in the list, typing
        // "ann" after "an" gives "Anna" with the last letter selected; deleting that leaves 3
        // characters against 3 remembered, and no completion follows.
        const FrameId list = AutoList(id);
        FrameId first = 0;
        if (list)
            CtlFrameListGetShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
        TArray<char16_t> item(128);
        if (first)
            CtlTextSelectableGetText(first, &item);
        const u32 length = first ? StrLen(item.Ptr()) : 0;
        if (first && length >= n) {
            CtlEditSetText(id, item.Ptr());
            // Cursor at the candidate's end, anchor after the typed characters, so the next
            // character typed replaces the tail.
            if (FrameIsValid(id))
                SelectKept(id, length, n);
        } else if (list) {
            CtlFrameListClearSelection(list);
        }
        item.Free();
    } else if (const FrameId list = AutoList(id)) {
        CtlFrameListClearSelection(list);
    }
    if (FrameIsValid(id)) {
        ac->typed.Clear();
        ac->typed.Append(text.Ptr(), n);
        ac->typed.Add(0);
    }
    text.Free();
}

// Marks and sweeps: strings in the block get the new generation, whether found or added, and
// candidates left with the old one are removed. A null block therefore empties the set. Candidates
// that stay keep their id and list item.
void AutoSetCandidates(FrameId id, AutoComplete* ac, const TArray<char16_t>* block) {
    // Two values are enough, since after a call the remaining candidates all carry the current
    // one.
    const u32 fresh = ac->generation ^ 1;
    const FrameId list = AutoList(id);
    const CtlEditAutoCompleteListInfo info = list ? ListInfo(id) : CtlEditAutoCompleteListInfo{};
    if (block) {
        const char16_t* p = block->Ptr();
        const char16_t* end = p + block->Count();
        while (p < end) {
            const char16_t* s = p;
            // Splits at zeros: "ab", 0, 0, "cd" gives "ab" and "cd". The last string may lack its
            // zero, and empty ones are skipped.
            while (p < end && *p)
                ++p;
            const u32 length = (u32)(p - s);
            ++p;
            if (!length)
                continue;
            TArray<char16_t> text(128);
            text.Append(s, length);
            text.Add(0);
            if (Candidate* found = ac->Find(text.Ptr())) {
                found->generation = fresh;
            } else {
                auto* c = new (MemAlloc(sizeof(Candidate), 0, __FILE__, __LINE__)) Candidate();
                c->text.Append(text.Ptr(), text.Count());
                c->hash = StrHashI(c->text.Ptr());
                c->generation = fresh;
                c->id = ac->nextId++;
                ac->candidates.Add(c);
                if (list)
                    AutoAddItem(list, info.itemProc, c);
            }
            text.Free();
        }
    }
    // Backwards, so that removing an element does not move one still to be visited.
    for (u32 i = ac->candidates.Count(); i-- > 0;) {
        Candidate* c = ac->candidates[i];
        if (c->generation == fresh)
            continue;
        if (list)
            CtlFrameListRemoveItem(list, c->id);
        AutoComplete::Destroy(c);
        ac->candidates.DeleteOrdered(i);
    }
    ac->generation = fresh;
}

// Here y grows upwards. The popup hangs from the edit's lower edge and moves over the edit if it
// would cross the bottom of the root. With an edit from y 0 to 20, offsets 0 and a popup 100 high,
// y is first -100; if that maps below 0, it becomes 20.
void Place(FrameId id, const FrameMsgLayout* msg) {
    const FrameId popup = AutoPopup(id);
    if (!popup)
        return;
    const CtlEditAutoCompleteListInfo info = ListInfo(id);
    if (!FrameIsValid(id) || !FrameIsValid(popup))
        return;
    const float x = msg->frameRect.x0, y = msg->frameRect.y0;
    const float w = msg->frameRect.x1 - msg->frameRect.x0, h = msg->frameRect.y1 - msg->frameRect.y0;
    const float width = std::max(0.0f, w - info.left + info.right);
    const float2 available{width, info.maxHeight};
    float2 measured;
    FrameMeasureIn(&measured, popup, &available);
    const float height = std::min(measured.y, info.maxHeight);
    float2 pos{x + info.left, y + info.below - height};
    float2 onRoot;
    FrameMapPoint(&onRoot, id, &pos, 0);
    if (onRoot.y < 0)  // off the bottom of the screen: over the edit
        pos = {x + info.left, y + h + info.above};
    const float2 size{width, height};
    FramePlaceBottomLeft(popup, &pos, &size);
}

// Down (forward) or Up through the shown items.
void AutoStep(FrameId id, AutoComplete* ac, bool forward) {
    const FrameId list = AutoList(id);
    if (!list)
        return;
    u32 selected = 0;
    FrameId next = 0;
    if (CtlFrameListGetSelection(list, &selected)) {
        CtlFrameListGetShownItem(list, forward ? CTL_FRAMELIST_REL_NEXT : CTL_FRAMELIST_REL_PREV, selected, &next, nullptr);
        // Past either end the selection is dropped and the typed text returns; the next key then
        // enters the list from its first or last item.
        if (!next) {
            CtlFrameListClearSelection(list);
            CtlEditSetText(id, ac->typed.Ptr());
            return;
        }
    } else {
        CtlFrameListGetShownItem(list, forward ? CTL_FRAMELIST_REL_FIRST : CTL_FRAMELIST_REL_LAST, 0, &next, nullptr);
        if (!next)
            return;
    }
    CtlFrameListSelect(list, FrameGetChildCode(next));
    TArray<char16_t> text(128);
    CtlTextSelectableGetText(next, &text);
    CtlEditSetText(id, text.Ptr());
    text.Free();
    if (!FrameIsValid(id))
        return;
    // Keep the selected item in view.
    const FrameId popup = AutoPopup(id);
    // Setting the text may have run handlers, so popup and selection are looked up afresh; until
    // here selected held the item before the step.
    if (!popup || !CtlFrameListGetSelection(list, &selected))
        return;
    float4 rect;
    CtlFrameListGetItemRect(list, selected, &rect);
    float2 origin{0, 0};
    const float2 zero{0, 0};
    FrameMapPoint(&origin, list, &zero, 0);
    float4 margins{0, 0, 0, 0};
    FrameGetMargins(&margins, list);
    // Turns the item's rectangle into coordinates inside the list's margins: an edge at 130 with
    // the list's origin at 100 and a margin of 4 becomes 26.
    const float4 data{rect.x0 - origin.x - margins.x0, rect.y0 - origin.y - margins.y0, rect.x1 - origin.x - margins.x0,
                      rect.y1 - origin.y - margins.y0};
    if (data.x0 <= data.x1 && data.y0 <= data.y1)
        CtlViewSetScrollRect(popup, &data);
}

void PopupNotify(FrameId id, const FrameMsgNotify* outer) {
    if (outer->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !outer->p1)
        return;
    const FrameMsgNotify item = *(const FrameMsgNotify*)outer->p1;
    const FrameId list = AutoList(id);
    if (!list || !FrameIsValid(item.frameId))
        return;
    if (item.notifyId == CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE) {
        TArray<char16_t> text(128);
        CtlTextSelectableGetText(item.frameId, &text);
        const u32 length = StrLen(text.Ptr());
        CtlEditSetText(id, text.Ptr());
        text.Free();
        if (!FrameIsValid(id))
            return;
        SelectKept(id, length, 0);
        AutoClose(id);
        return;
    }
    if (item.notifyId == CTL_TEXTSELECTABLE_NOTIFY_TEXT_READY && (u32)(unsigned_ptr)item.p1 == 0) {
        // An item may have been sorted and filtered with an empty text, so both are done again
        // once its text is there.
        CtlFrameListResortItem(list, item.childCode);
        TArray<char16_t> edit(128), text(128);
        EditText(id, &edit);
        CtlTextSelectableGetText(item.frameId, &text);
        const u32 n = StrLen(edit.Ptr());
        CtlFrameListShowItem(list, item.childCode, Begins(text.Ptr(), edit.Ptr(), n));
        edit.Free();
        text.Free();
    }
}

}  // namespace

// Handles its own messages, the list's notifications and Up and Down itself, while focus and
// layout go to the base first. Without a state object, as after FRAME_MSG_DESTROY, other messages
// pass straight to the base.
u32 CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlEditProc;
        return 0;
    case FRAME_MSG_CREATE: {
        AutoComplete* ac = CtlSlotNew<AutoComplete>(hdr);
        ac->m_frameId = id;
        ac->typed.Add(0);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<AutoComplete>(hdr);
        return FrameCallBaseProc(hdr, p1, p2);
    default: break;
    }
    AutoComplete* ac = CtlSlot<AutoComplete>(hdr);
    if (!ac)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES:
        AutoSetCandidates(id, Of(hdr), (const TArray<char16_t>*)p1);
        return 0;
    case CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST_INFO:
        return 0;
    case FRAME_MSG_NOTIFY_SELF: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->frameId == id && n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            TextChanged(id, ac, hdr->style, n->p1 != nullptr);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify n = *(const FrameMsgNotify*)p1;
        if (n.childCode == CTL_EDIT_AUTOCOMPLETE_CHILD_LIST && n.frameId == AutoPopup(id)) {
            PopupNotify(id, &n);
            return 0;
        }
        break;
    }
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = ((const FrameMsgKey*)p1)->key;
        if (key == CTL_KEY_DOWN || key == CTL_KEY_UP) {
            AutoStep(id, ac, key == CTL_KEY_DOWN);
            return 1;
        }
        break;
    }
    case FRAME_MSG_KEY_FOCUS: {
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        if (!FrameIsValid(id))
            return result;
        if (!p1)
            AutoClose(id);
        else if ((hdr->style & CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_EMPTY) && !AutoPopup(id)) {
            // Open with the items the text matches (all of them for an empty text).
            AutoOpen(id, ac);
            if (!FrameIsValid(id))
                return result;
            TArray<char16_t> text(128);
            EditText(id, &text);
            Filter(id, text.Ptr());
            text.Free();
        }
        return result;
    }
    case FRAME_MSG_LAYOUT: {
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        if (FrameIsValid(id))
            Place(id, (const FrameMsgLayout*)p1);
        return result;
    }
    default: break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
