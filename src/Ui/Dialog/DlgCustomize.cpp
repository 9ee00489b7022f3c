// The Customize page: the game view's customisable windows with a box each for their visibility,
// a placement preview over each while the page is selected, and buttons that reset every window
// to its default placement or restore the placements the page opened with.
#include "Ui/Dialog/DlgOptions.h"

#include "Base/Os/Err.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPlace.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr u32 CUSTOMIZE_CHILD_RESET = 0, CUSTOMIZE_CHILD_RESTORE = 1, CUSTOMIZE_CHILD_TEXT_A = 2, CUSTOMIZE_CHILD_TEXT_B = 3, CUSTOMIZE_CHILD_HEADER = 4, CUSTOMIZE_CHILD_VIEW = 5;
constexpr u32 BUTTON_STYLE = 0x40100;
constexpr u32 TEXT_STYLE = 0x100;
constexpr u32 VIEW_STYLE = 0x20000;
constexpr u32 CUSTOMIZE_BOX_STYLE = 0x10300;
constexpr u32 PREVIEW_STYLE = 1;
constexpr u32 TEXT_LITERAL = 8;  // a text id that shows its literal parameter
constexpr float RIGHT_COLUMN = 210, CUSTOMIZE_BUTTON_WIDTH = 140;

// One window the page can reset and restore. The opening placement is a copy, so later changes to
// the preference don't affect it.
struct Entry {
    u32        code;     // the window's child code
    u32        pref;     // its window preference
    PrefWindow opening;  // its placement when the page opened
};

// The page's state, owned by the frame's slot from creation to destruction. The index of an entry
// also fixes the child code of its preview, firstPreviewCode + index.
struct Customize {
    u32                firstPreviewCode;
    std::vector<Entry> entries;
    FrameId            frameId;
};

Customize* Obj(const FrameMsgHdr* hdr) {
    return hdr->param ? (Customize*)*hdr->param : nullptr;
}

// Change messages arrive for any window preference; this picks out those the page manages.
bool Owns(const Customize* c, u32 pref) {
    for (const Entry& e : c->entries)
        if (e.pref == pref)
            return true;
    return false;
}

// The buttons compare against different things: Reset against the defaults, Restore against the
// opening placements. A window that was already away from its default and has not been touched
// enables Reset but not Restore.
void UpdateButtons(const Customize* c) {
    bool changed = false, moved = false;
    for (const Entry& e : c->entries) {
        if (!PrefWindowIsDefault(e.pref))
            changed = true;
        PrefWindow now;
        PrefGetWindow(e.pref, &now);
        if (!PrefWindowEqual(&now, &e.opening))
            moved = true;
    }
    FrameEnable(FrameGetChild(c->frameId, CUSTOMIZE_CHILD_RESET), changed ? 1 : 0);
    FrameEnable(FrameGetChild(c->frameId, CUSTOMIZE_CHILD_RESTORE), moved ? 1 : 0);
}

void Build(FrameId id, Customize* c) {
    // Filled by whoever answers the broadcast. It starts zeroed, so with no answer the count is 0
    // and the page has no boxes or previews.
    WindowListQuery query{};
    FrameBroadcast(UI_MSG_CUSTOMIZE_QUERY_WINDOWS, nullptr, &query);
    FrameCreate(id, BUTTON_STYLE, CUSTOMIZE_CHILD_RESET, UiCtlBtnProc, (void*)TextEncodeId(41930), nullptr);
    const FrameId restore = FrameCreate(id, BUTTON_STYLE, CUSTOMIZE_CHILD_RESTORE, UiCtlBtnProc, (void*)TextEncodeId(41982), nullptr);
    // Nothing can differ from the opening placements yet.
    FrameEnable(restore, 0);
    FrameCreate(id, TEXT_STYLE, CUSTOMIZE_CHILD_TEXT_A, CtlTextProc, (void*)TextEncodeId(758), nullptr);
    FrameCreate(id, TEXT_STYLE, CUSTOMIZE_CHILD_TEXT_B, CtlTextProc, (void*)TextEncodeId(760), nullptr);
    const FrameId header = FrameCreate(id, TEXT_STYLE, CUSTOMIZE_CHILD_HEADER, CtlTextProc, (void*)TextEncodeId(38704), nullptr);
    FrameSetTextStyle(header, 8);
    const FrameId view = FrameCreate(id, VIEW_STYLE, CUSTOMIZE_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr);
    FrameAddClass(view, UiCtlPanelProc, 0);
    // The list gets a pointer to the local query, so it may read it only while it is being created
    // and must not keep it.
    CtlViewCreateContent(view, 0, DlgCustomizeListProc, &query);
    // If creating the children ended the page, its destroy handler has already deleted c, so c
    // must not be touched before this check.
    if (!FrameIsValid(id))
        return;

    c->firstPreviewCode = query.firstPreviewCode;
    for (u32 i = 0; i < query.count; ++i) {
        // Such windows get no entry, hence no preview and no reset or restore. The list tests a
        // different flag, so one of them may still have a box.
        if (query.flags[i] & WINDOW_LIST_LEAVE_OUT)
            continue;
        Entry e{query.codes[i], query.windowPrefs[i], {}};
        // Read before the previews exist, so nothing done through them can alter the opening
        // placement.
        PrefGetWindow(e.pref, &e.opening);
        c->entries.push_back(e);
    }
    if (query.parent) {
        for (u32 i = 0; i < (u32)c->entries.size(); ++i) {
            const UiCtlPlaceCreate create{c->entries[i].code, c->entries[i].pref};
            // The previews are children of the windows' parent and not of the page. Codes follow
            // the entry index: if the second of three windows is left out, the other two get
            // firstPreviewCode and firstPreviewCode + 1.
            FrameCreate(query.parent, PREVIEW_STYLE, c->firstPreviewCode + i, UiCtlPlaceProc, (void*)&create, nullptr);
        }
    }
    // With no entries this stays true, so Reset is disabled when there is nothing to reset.
    bool allDefault = true;
    for (const Entry& e : c->entries)
        allDefault = allDefault && PrefWindowIsDefault(e.pref);
    if (allDefault)
        FrameEnable(FrameGetChild(id, CUSTOMIZE_CHILD_RESET), 0);
    // Subscribed after the entries are filled, because the handler goes through them.
    FrameRegisterMessage(id, UI_MSG_PREF_WINDOW_CHANGED);
}

// Puts the header across the top, the box list on the left and the texts and buttons in a column
// on the right. Vertical positions count up from the bottom edge, so the layout starts at h and
// works down.
void LayoutCustomize(FrameId id, const FrameMsgLayout* msg) {
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    const float line = FrameGetFontHeight(id), gap = line / 2;
    auto place = [](FrameId child, float x, float top, float width, float height) {
        if (!child)
            return;
        // Callers pass the top edge, while the frame is placed by its bottom: top 300 and height
        // 20 give position 280. Negative sizes in a small window become 0.
        const float2 pos{x, top - height}, size{std::max(width, 0.0f), std::max(height, 0.0f)};
        FramePlace(child, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    };
    auto heightOf = [](FrameId child, float width) {
        float2 size{0, 0};
        const float2 avail{width, 0};
        if (child)
            FrameMeasureIn(&size, child, &avail);
        return size.y;
    };
    const FrameId header = FrameGetChild(id, CUSTOMIZE_CHILD_HEADER);
    const float headerHeight = heightOf(header, w);
    place(header, 0, h, w, headerHeight);
    const float top = h - headerHeight - gap;
    // With w 600 and gap 8, right is 390, the column starts at 398 and is 202 wide, and the list
    // gets 382. Below 210 the list's width falls to 0.
    const float right = std::max(w - RIGHT_COLUMN, 0.0f);
    const float x = right + gap, columnWidth = std::max(w - x, 0.0f);
    float y = top;
    // The order of this array is the order from top to bottom. Each child starts one text line
    // below the previous one.
    for (u32 code : {CUSTOMIZE_CHILD_TEXT_A, CUSTOMIZE_CHILD_TEXT_B, CUSTOMIZE_CHILD_RESET, CUSTOMIZE_CHILD_RESTORE}) {
        const FrameId child = FrameGetChild(id, code);
        const bool button = code == CUSTOMIZE_CHILD_RESET || code == CUSTOMIZE_CHILD_RESTORE;
        const float width = button ? CUSTOMIZE_BUTTON_WIDTH : columnWidth;
        const float height = heightOf(child, width);
        place(child, x, y, width, height);
        y -= height + line;
    }
    // Its height equals top, so the list reaches from below the header down to the bottom edge.
    place(FrameGetChild(id, CUSTOMIZE_CHILD_VIEW), 0, top, std::max(right - gap, 0.0f), std::max(top, 0.0f));
}

// ---- The list of boxes ----------------------------------------------------------------------------
u32 ListLayoutOrMeasure(FrameId id, float availableWidth, float top, float2* measured) {
    // One walk serves both messages, so measuring and layout agree: with measured null the boxes
    // are stacked downward from top, otherwise nothing is placed and the widest box and the summed
    // heights are returned.
    float y = top, widest = 0, total = 0;
    for (FrameId box = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); box;
         box = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, box)) {
        float2 size{0, 0};
        const float2 avail{availableWidth, 0};
        FrameMeasureIn(&size, box, &avail);
        widest = std::max(widest, size.x);
        total += size.y;
        if (!measured) {
            const float2 pos{0, y - size.y}, placed{size.x, size.y};
            FramePlace(box, &pos, &placed, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        }
        y -= size.y;
    }
    if (measured)
        *measured = {widest, total};
    return 0;
}

}  // namespace

// The list inside the scrolling view. Each box uses its window preference as child code, so a
// click and a preference change both find their counterpart without a table.
u32 DlgCustomizeListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // p1 points to the create parameter, which is itself the pointer to the page's query.
        const auto* query = p1 ? *(const WindowListQuery* const*)p1 : nullptr;
        ASSERT_MSG(query, "data.createParam");
        for (u32 i = 0; i < query->count; ++i) {
            // A window that does not exist right now gets no box, since the label is taken from
            // its title.
            const FrameId window = query->parent ? FrameGetChild(query->parent, query->codes[i]) : 0;
            if (!window || (query->flags[i] & WINDOW_LIST_NO_BOX))
                continue;
            const u32 pref = query->windowPrefs[i];
            // Two windows sharing a preference would claim the same child code.
            ASSERT_MSG(!FrameGetChild(id, pref), "!FrameGetChild(frameId, childCode)");
            const char16_t* title = FrameGetTitle(window);
            // The title is already readable text, so it goes in as a literal parameter. A missing
            // or empty title gives a box without text.
            const char16_t* text =
                title && *title ? TextEncodeIdParams(TEXT_LITERAL, {{TEXT_PARAM_LITERAL_1, title}}) : nullptr;
            const FrameId box = FrameCreate(id, CUSTOMIZE_BOX_STYLE, pref, UiCtlBtnProc, (void*)text, nullptr);
            CtlBtnSetChecked(box, PrefGetWindowVisible(pref) ? 1 : 0);
        }
        FrameRegisterMessage(id, UI_MSG_PREF_WINDOW_CHANGED);
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->notifyId == CTLBTN_NOTIFY_CHECKED || n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
            PrefSetWindowVisible(n->childCode, n->notifyId == CTLBTN_NOTIFY_CHECKED);
        return 0;
    }
    // Keeps the boxes right when visibility changes elsewhere, for example through the page's
    // Reset or Restore. Preferences without a box are ignored.
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const auto* change = (const PrefChange*)p1;
        if (change) {
            const auto* window = (const PrefWindow*)change->second;
            if (const FrameId box = FrameGetChild(id, change->pref); box && window)
                CtlBtnSetChecked(box, (window->flags & PREF_WINDOW_VISIBLE) ? 1 : 0);
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        return ListLayoutOrMeasure(id, msg->clientSize.x, msg->clientSize.y, nullptr);
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        float2 size{0, 0};
        // The top of 0 has no effect here, because only sizes are returned.
        ListLayoutOrMeasure(id, msg->availableWidth, 0, &size);
        if (msg->size)
            *msg->size = size;
        return 0;
    }
    default:
        return 0;
    }
}

u32 DlgCustomizeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
        auto* c = new Customize{};
        c->frameId = id;
        *hdr->param = c;
        // The slot is filled before Build, since the layout handler asserts that the object is
        // there and messages can arrive while children are created.
        Build(id, c);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        // The previews hang on the windows' parent, so they would outlive the page if they were
        // not told to close.
        FrameBroadcast(UI_MSG_PLACEMENT_PREVIEW_CLOSE, nullptr, nullptr);
        delete Obj(hdr);
        *hdr->param = nullptr;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    case FRAME_MSG_NOTIFY: {
        Customize* c = Obj(hdr);
        ASSERT_MSG(c, "ptr");
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->notifyId != CTLBTN_NOTIFY_CLICKED)
            return 0;
        if (n->childCode == CUSTOMIZE_CHILD_RESET) {
            // Testing i before lowering it lets the unsigned index stop at 0; with no entries the
            // loop does not run.
            for (size_t i = c->entries.size(); i-- > 0;)
                PrefWindowReset(c->entries[i].pref);
            // Disabled directly, so the button's state does not depend on a change message
            // arriving; Restore below does the same.
            FrameEnable(FrameGetChild(id, CUSTOMIZE_CHILD_RESET), 0);
        } else if (n->childCode == CUSTOMIZE_CHILD_RESTORE) {
            // Writes back the whole saved placement, flags included, so the visibility a window
            // had when the page opened returns too.
            for (const Entry& e : c->entries)
                PrefSetWindow(e.pref, &e.opening);
            FrameEnable(FrameGetChild(id, CUSTOMIZE_CHILD_RESTORE), 0);
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT:
        ASSERT_MSG(Obj(hdr), "ptr");
        LayoutCustomize(id, (const FrameMsgLayout*)p1);
        return 0;
    case UI_MSG_PREF_WINDOW_CHANGED: {
        Customize* c = Obj(hdr);
        ASSERT_MSG(c, "ptr");
        const auto* change = (const PrefChange*)p1;
        // Covers changes made through the previews, the boxes or elsewhere; those for other
        // windows can't affect either button.
        if (change && Owns(c, change->pref))
            UpdateButtons(c);
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}
