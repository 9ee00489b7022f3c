// The input-method candidate window.
#include "Engine/Controls/CtlImeCand.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"

#include <algorithm>
#include <cstdio>

namespace {

// Shows an input method's candidate list on a fixed set of child frames made once: candidates,
// page buttons, a scroll bar and a page counter. A set-candidates message fills and shows or hides
// those children, then records page start, highlight and orientation in the window's slot, which
// layout, measuring and notifications read later. Clicks and scrolling do not change that record;
// they are passed on to the input method, and the page shown changes when a new list is set.
// Procedures, gaps and widths are asked for by message at each use, over built-in defaults.
constexpr u32 PAGE_MAX = CTL_IMECAND_CHILD_CANDIDATE_TERM - CTL_IMECAND_CHILD_CANDIDATE_FIRST;

struct CandWindow {
    FrameId frameId = 0;
    // Position of the page's first candidate in the whole list. OnNotify adds it to a child's
    // offset to get the index it sends.
    u32     pageStart = 0;
    // Kept so that select and deselect messages are sent just when the highlight moves.
    i32     highlight = -1;  // index on the page
    u32     vertical = 0;
};

CtlImeCandInfo DefaultInfo();

// The defaults are filled in before the message is sent, so fields that no handler writes keep
// them. The message runs frame procedures, which is why Create and CandSetCandidates check the
// frame afterwards.
CtlImeCandInfo Info(FrameId id) {
    CtlImeCandInfo info = DefaultInfo();
    FrameSendMessage(id, CTL_IMECAND_MSG_GET_INFO, nullptr, &info);
    return info;
}

// The page buttons: buttons that label themselves.
u32 NextBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlBtnProc;
        return 0;
    }
    const u32 result = FrameCallBaseProc(hdr, p1, p2);
    // The label is set after the base procedure has handled the message, and just if the frame
    // survived that.
    if (hdr->msgId == FRAME_MSG_POST_CREATE && FrameIsValid(hdr->frameId))
        CtlBtnSetLiteral(hdr->frameId, u">");
    return result;
}

u32 PrevBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlBtnProc;
        return 0;
    }
    const u32 result = FrameCallBaseProc(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_POST_CREATE && FrameIsValid(hdr->frameId))
        CtlBtnSetLiteral(hdr->frameId, u"<");
    return result;
}

// A candidate: a selectable text whose number is centred in its column.
u32 CandidateProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlTextSelectableProc;
        return 0;
    }
    if (hdr->msgId == CTL_TEXTSELECTABLE_MSG_NUMBER_TEXT && p1) {
        // The message is const, so the flag is added to a copy and the base procedure gets the
        // copy.
        FrameMsgText text = *(const FrameMsgText*)p1;
        text.layoutFlags |= TEXT_LAYOUT_CENTER;
        return FrameCallBaseProc(hdr, &text, p2);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

CtlImeCandInfo DefaultInfo() {
    // Positional: five frame procedures, then six floats. The order must follow the struct's
    // fields.
    return CtlImeCandInfo{NextBtnProc, PrevBtnProc, CandidateProc, CtlScrollProc, CtlTextProc, 2.0f, 0.0f, 6.0f,
                          16.0f,       60.0f,       24.0f};
}

void Create(FrameId id) {
    const CtlImeCandInfo info = Info(id);
    if (!FrameIsValid(id))
        return;
    FrameCreate(id, 0x40000, CTL_IMECAND_CHILD_NEXT, info.nextProc, nullptr, nullptr);
    FrameCreate(id, 0x40000, CTL_IMECAND_CHILD_PREV, info.prevProc, nullptr, nullptr);
    // All the candidate frames are made up front, and CandSetCandidates shows as many as the page
    // needs.
    for (u32 c = CTL_IMECAND_CHILD_CANDIDATE_FIRST; c < CTL_IMECAND_CHILD_CANDIDATE_TERM; ++c)
        FrameCreate(id, 0x4300, c, info.candidateProc, nullptr, nullptr);
    FrameCreate(id, 0, CTL_IMECAND_CHILD_SCROLL, info.scrollProc, nullptr, nullptr);
    FrameCreate(id, 0x90000, CTL_IMECAND_CHILD_PAGE_TEXT, info.pageTextProc, nullptr, nullptr);
}

// Widens byte by byte, which is right for ASCII such as the page counter's digits and slash.
// Longer text is cut at 31 characters to leave room for the terminator.
void SetLiteral(FrameId child, const char* text) {
    char16_t wide[32];
    u32 n = 0;
    for (; text[n] && n < 31; ++n)
        wide[n] = (char16_t)text[n];
    wide[n] = 0;
    CtlTextSetLiteral(child, wide);
}

void CandSetCandidates(FrameId id, CandWindow* w, const CtlImeCandidates* in) {
    // Works on a copy, so the limits applied below do not alter the caller's list.
    CtlImeCandidates list = *in;
    // The lists come from the input method: a page holds at most ten.
    if (list.curPageSize > PAGE_MAX || list.pageSize > PAGE_MAX) {
        LogMsg(LOG_ERROR, "CtlImeCand: a page of %u (of %u) candidates cut to %u", list.curPageSize, list.pageSize,
               PAGE_MAX);
        list.curPageSize = std::min(list.curPageSize, PAGE_MAX);
        // The highlight is later bounded by pageSize, so this limit also keeps it on an existing
        // candidate code.
        list.pageSize = std::min(list.pageSize, PAGE_MAX);
    }
    const CtlImeCandInfo info = Info(id);
    if (!FrameIsValid(id))
        return;
    const float numberWidth = list.vertical ? info.verticalNumberWidth : info.numberWidth;
    // The strings lie one after another, each ended by a zero, and pos carries on from child to
    // child. For "ab", 0, "c", 0 with stringChars 5, the first child reads from 0, the second from
    // 3, and a third finds pos at 5 and gets no text.
    u32 pos = 0;  // in the string block
    for (u32 k = 0; k < PAGE_MAX; ++k) {
        const FrameId child = FrameGetChild(id, CTL_IMECAND_CHILD_CANDIDATE_FIRST + k);
        if (!child)
            continue;
        // pageSize decides what is shown and curPageSize what is enabled. With sizes 5 and 3, five
        // rows show and the last two are blank and disabled, so a short last page keeps its row
        // count.
        const bool shown = k < list.pageSize;
        FrameShow(child, shown);
        if (!shown)
            continue;
        const bool enabled = k < list.curPageSize;
        FrameEnable(child, enabled);
        FrameSendMessage(child, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, CtlArg(list.selection != -1), nullptr);
        // Numbers wrap after 9: with firstNumber 1, the tenth candidate is labelled 0.
        CtlTextSelectableSetNumber(child, (i32)((list.firstNumber + k) % 10), numberWidth);
        if (enabled && list.strings && pos < list.stringChars) {
            // One string, cut at the block's end when its terminator is missing.
            TArray<char16_t> text(64);
            while (pos < list.stringChars && list.strings[pos])
                text.Add(list.strings[pos++]);
            // Steps over the terminator. If the block ended without one, pos lands one past the
            // end, and the test above gives the remaining children no text.
            ++pos;
            text.Add(0);
            FrameSendMessage(child, CTL_TEXTSELECTABLE_MSG_SET_TEXT, (void*)text.Ptr(), nullptr);
            text.Free();
        } else {
            FrameSendMessage(child, CTL_TEXTSELECTABLE_MSG_SET_TEXT, nullptr, nullptr);
        }
        // The messages to the child may have destroyed the window, and w with it.
        if (!FrameIsValid(id))
            return;
    }
    const FrameId next = FrameGetChild(id, CTL_IMECAND_CHILD_NEXT), prev = FrameGetChild(id, CTL_IMECAND_CHILD_PREV);
    const FrameId scroll = FrameGetChild(id, CTL_IMECAND_CHILD_SCROLL);
    // Without a selection there is nothing to page through, so the page controls are hidden.
    if (list.selection == -1) {
        FrameShowOptional(next, 0);
        FrameShowOptional(prev, 0);
        FrameShowOptional(scroll, 0);
    } else if (list.vertical) {
        if (scroll) {
            FrameShow(scroll, 1);
            // The range ends at the last index; the test for an empty list keeps count - 1 from
            // wrapping.
            const CtlScrollRange range{0, list.count ? list.count - 1 : 0};
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_PAGE, CtlArg(std::max(list.pageSize, 1u)), nullptr);
            // Set after the range and page, so that the position is applied to the new list's
            // range and not the old one.
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_POS, CtlArg(list.pageStart), nullptr);
        }
        FrameShowOptional(next, 0);
        FrameShowOptional(prev, 0);
    } else {
        if (next) {
            FrameShow(next, 1);
            // Enabled while candidates follow this page: start 5 with 5 on the page of 12 gives 10
            // < 12. The sum is 64-bit so that it cannot wrap.
            FrameEnable(next, (u64)list.pageStart + list.curPageSize < list.count);
        }
        if (prev) {
            FrameShow(prev, 1);
            FrameEnable(prev, list.pageStart != 0);
        }
        FrameShowOptional(scroll, 0);
    }
    const FrameId pageText = FrameGetChild(id, CTL_IMECAND_CHILD_PAGE_TEXT);
    FrameShowOptional(pageText, !list.vertical);
    if (!list.vertical && pageText) {
        char counter[32];
        const u32 pageSize = std::max(list.pageSize, 1u);
        // Without a selection the counter shows pages, otherwise the selected candidate. Start 10,
        // page size 5 and count 12 give "3/3"; with selection 10 it reads "11/12".
        if (list.selection == -1)
            std::snprintf(counter, sizeof(counter), "%u/%u", list.pageStart / pageSize + 1,
                          (u32)(((u64)list.count + pageSize - 1) / pageSize));
        else
            std::snprintf(counter, sizeof(counter), "%u/%u", (u32)list.selection + 1, list.count);
        SetLiteral(pageText, counter);
    }
    i32 highlight = -1;
    // A selection off this page, or -1, leaves no highlight. Selection 11 on a page starting at 10
    // gives 1.
    if (list.selection >= 0 && (u32)list.selection >= list.pageStart &&
        (u64)(u32)list.selection < (u64)list.pageStart + list.pageSize)
        highlight = (i32)((u32)list.selection - list.pageStart);
    if (highlight != w->highlight) {
        // The old candidate is deselected before the new one is selected, so two are not marked at
        // once.
        if (w->highlight >= 0)
            if (const FrameId old = FrameGetChild(id, CTL_IMECAND_CHILD_CANDIDATE_FIRST + (u32)w->highlight))
                FrameSendMessage(old, CTL_TEXTSELECTABLE_MSG_DESELECT, nullptr, nullptr);
        if (highlight >= 0)
            if (const FrameId now = FrameGetChild(id, CTL_IMECAND_CHILD_CANDIDATE_FIRST + (u32)highlight))
                FrameSendMessage(now, CTL_TEXTSELECTABLE_MSG_SELECT, nullptr, nullptr);
        if (!FrameIsValid(id))
            return;
        w->highlight = highlight;
    }
    // Compared before w->vertical is overwritten below. A change of direction moves the children
    // even if the window's size stays the same.
    if ((list.vertical != 0) != (w->vertical != 0))
        FrameInvalidateLayout(id);
    w->pageStart = list.pageStart;
    w->vertical = list.vertical ? 1 : 0;
    FrameInvalidateSize(id);
}

// Also accepts 0, which FrameGetChild gives for a child that does not exist.
bool Shown(FrameId child) {
    return child && FrameIsShown(child);
}

float2 MeasureChild(FrameId child, float2 available) {
    float2 size{0, 0};
    FrameMeasureIn(&size, child, &available);
    return size;
}

// Places the page controls from the right edge inwards, then gives the candidates what is left. y
// grows upwards, so vertical rows start at the client height and go down.
void CandLayout(FrameId id, const CandWindow& w, const FrameMsgLayout* msg) {
    const CtlImeCandInfo info = Info(id);
    const float h = msg->clientSize.y;
    float right = msg->clientSize.x;
    const struct {
        u32   code;
        float gap;
    } fixed[] = {{CTL_IMECAND_CHILD_PAGE_TEXT, info.pageTextGap},
                 {CTL_IMECAND_CHILD_NEXT, 0},
                 {CTL_IMECAND_CHILD_PREV, info.prevGap},
                 {CTL_IMECAND_CHILD_SCROLL, info.scrollGap}};
    // The order of the table is the order from the right. In a width of 300, a page text 40 wide
    // with a gap of 6 sits at 260 and leaves 254. Hidden children take neither width nor gap.
    for (const auto& f : fixed) {
        const FrameId child = FrameGetChild(id, f.code);
        if (!Shown(child))
            continue;
        const float width = MeasureChild(child, {right, h}).x;
        const float2 pos{right - width, 0}, size{width, h};
        FramePlace(child, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        right = std::max(0.0f, right - width - f.gap);
    }
    float x = 0, top = h;
    for (u32 c = CTL_IMECAND_CHILD_CANDIDATE_FIRST; c < CTL_IMECAND_CHILD_CANDIDATE_TERM; ++c) {
        const FrameId child = FrameGetChild(id, c);
        if (!Shown(child))
            continue;
        const float2 size = MeasureChild(child, {right, h});
        if (w.vertical) {
            // Each row spans the remaining width. With a height of 100 and rows of 20, the rows
            // sit at y 80, 60 and so on.
            const float2 pos{0, top - size.y}, place{right, size.y};
            FramePlace(child, &pos, &place, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            top -= size.y;
        } else {
            // A candidate that does not fit is cut to the space left, and those after it get zero
            // width. With 200 available and x at 180, one of 50 gets 20.
            const float width = std::max(0.0f, std::min(size.x, right - x));
            const float2 pos{x, 0}, place{width, h};
            FramePlace(child, &pos, &place, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            x += width;
        }
    }
}

// Mirrors CandLayout: candidates add up along the list's direction and take the maximum across it.
// The gap table must match the one there, or the measured width will not hold the children.
void CandMeasure(FrameId id, const CandWindow& w, FrameMsgMeasure* msg) {
    const CtlImeCandInfo info = Info(id);
    const float2 available{msg->availableWidth, msg->availableHeight};
    float width = 0, height = 0;
    for (u32 c = CTL_IMECAND_CHILD_CANDIDATE_FIRST; c < CTL_IMECAND_CHILD_CANDIDATE_TERM; ++c) {
        const FrameId child = FrameGetChild(id, c);
        if (!Shown(child))
            continue;
        const float2 size = MeasureChild(child, available);
        if (w.vertical) {
            width = std::max(width, size.x);
            height += size.y;
        } else {
            width += size.x;
            height = std::max(height, size.y);
        }
    }
    // The minimum applies to the candidate column alone; the page controls are added on top of it.
    if (w.vertical)
        width = std::max(width, info.minVerticalWidth);
    const struct {
        u32   code;
        float gap;
    } fixed[] = {{CTL_IMECAND_CHILD_PAGE_TEXT, info.pageTextGap},
                 {CTL_IMECAND_CHILD_NEXT, 0},
                 {CTL_IMECAND_CHILD_PREV, info.prevGap},
                 {CTL_IMECAND_CHILD_SCROLL, info.scrollGap}};
    for (const auto& f : fixed) {
        const FrameId child = FrameGetChild(id, f.code);
        // Page controls add width but no height, since CandLayout stretches them to the window's
        // height.
        if (Shown(child))
            width += f.gap + MeasureChild(child, available).x;
    }
    *msg->size = {width, height};
}

void ScrollTo(FrameId id, i64 pageStart) {
    const FrameId scroll = FrameGetChild(id, CTL_IMECAND_CHILD_SCROLL);
    if (!scroll)
        return;
    // The clamp catches a step back from 0, which arrives as -1; the signed 64-bit parameter lets
    // it be told apart from a huge position.
    FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_POS, CtlArg((u32)std::clamp<i64>(pageStart, 0, 0xFFFFFFFF)), nullptr);
    u32 pos = 0;
    // The position is read back because the scroll bar may settle on another one than was asked
    // for, and the input method must get the one it shows.
    FrameSendMessage(scroll, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    GrDeviceImeCommand(nullptr, CTL_IME_CMD_CANDIDATE_PAGE, 0, pos);
}

void OnNotify(FrameId id, const CandWindow& w, const FrameMsgNotify* n) {
    const u32 c = n->childCode;
    if (c >= CTL_IMECAND_CHILD_CANDIDATE_FIRST && c < CTL_IMECAND_CHILD_CANDIDATE_TERM) {
        if (n->notifyId == CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE) {
            // Sends the index in the whole list: the third candidate on a page starting at 10 is
            // 12. The select command goes first, then the close.
            GrDeviceImeCommand(nullptr, CTL_IME_CMD_CANDIDATE_SELECT, 0, w.pageStart + c - CTL_IMECAND_CHILD_CANDIDATE_FIRST);
            GrDeviceImeCommand(nullptr, CTL_IME_CMD_CANDIDATE_CLOSE, 0, 0);
        }
        return;
    }
    // The page buttons ask the input method itself to turn the page, where the scroll bar sends it
    // a start position.
    if (c == CTL_IMECAND_CHILD_NEXT && n->notifyId == CTLBTN_NOTIFY_CLICKED) {
        OsInputImePageDown();
        return;
    }
    if (c == CTL_IMECAND_CHILD_PREV && n->notifyId == CTLBTN_NOTIFY_CLICKED) {
        OsInputImePageUp();
        return;
    }
    if (c != CTL_IMECAND_CHILD_SCROLL)
        return;
    // Starts at 1 in case the scroll bar does not fill it in.
    u32 page = 1;
    FrameSendMessage(n->frameId, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    const i64 start = w.pageStart;
    switch (n->notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_FORWARD: ScrollTo(id, start + 1); break;
    case CTL_SCROLL_NOTIFY_LINE_BACK: ScrollTo(id, start - 1); break;
    // Paging moves one less than a page, so one candidate stays in view: start 10 with page 5 goes
    // to 14, and back goes to 6.
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: ScrollTo(id, start + page - 1); break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: ScrollTo(id, start - page + 1); break;
    case CTL_SCROLL_NOTIFY_POSITION: ScrollTo(id, (i64)(u32)(unsigned_ptr)n->p1); break;
    default: break;
    }
}

}  // namespace

u32 CtlImeCandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_POST_CREATE: {
        // The slot is made before the children because Create sends the info request back through
        // this procedure.
        CandWindow* w = CtlSlotNew<CandWindow>(hdr);
        w->frameId = id;
        Create(id);
        if (!FrameIsValid(id))
            return 0;
        break;
    }
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<CandWindow>(hdr);
        break;
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (msg->dirtyLayers & 1)
            CtlAddColorQuad(id, msg->frameRect, 0x80000000, 0);
        break;
    }
    default: break;
    }
    // Read after the switch above, so that it reflects a slot just made or deleted there.
    CandWindow* w = CtlSlot<CandWindow>(hdr);
    if (w) {
        switch (hdr->msgId) {
        case CTL_IMECAND_MSG_SET_CANDIDATES:
            ASSERT_MSG(p1, "candidates");
            CandSetCandidates(id, w, (const CtlImeCandidates*)p1);
            return 0;
        case CTL_IMECAND_MSG_GET_INFO:
            // Writes nothing, which leaves the defaults from Info in place. A procedure layered
            // over this one can fill in its own values instead.
            return 0;
        case FRAME_MSG_LAYOUT:
            CandLayout(id, *w, (const FrameMsgLayout*)p1);
            break;
        case FRAME_MSG_MEASURE:
            CandMeasure(id, *w, (FrameMsgMeasure*)p1);
            break;
        case FRAME_MSG_NOTIFY: {
            // Copied first, so OnNotify does not depend on the sender's message while it calls
            // out.
            const FrameMsgNotify n = *(const FrameMsgNotify*)p1;
            OnNotify(id, *w, &n);
            if (!FrameIsValid(id))
                return 0;
            break;
        }
        default: break;
        }
    }
    // Layout or measuring may also have ended with the frame gone, so it is checked once more
    // before the base procedure runs.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
