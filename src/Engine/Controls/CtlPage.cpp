// The page control.
#include "Engine/Controls/CtlPage.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPrivate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Keeps pages and their tab buttons in step through one message procedure; beyond the child frames
// themselves the only state is the current page code, -1 until a page is selected. Adding a page
// creates the pair, gives both a skin class and selects the first page, while tab clicks and
// select messages share the same selection routine. Layout places the tabs and gives the space
// below to the pages, and measuring reads those tab positions back to count wrapped rows. Many
// frame calls can run other code that destroys the control, so the id is checked again before work
// goes on; the state object is freed with the frame.
struct Pages {
    FrameId frameId = 0;
    i32     current = -1;
};

// The sign alone separates the two kinds of child: page 0 pairs with button -1, page 3 with button
// -4.
bool IsBtnCode(i32 code) {
    return code < 0;
}

// The skin class when the metrics name none: every message goes on down.
u32 PassThroughProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

FrameId PageOf(FrameId id, i32 code) {
    return FrameGetChild(id, (u32)code);
}
FrameId ButtonOf(FrameId id, i32 code) {
    // The complement undoes itself, so the same operator turns a clicked button's code back into
    // its page code.
    return FrameGetChild(id, ~(u32)code);
}

u32 PageCount(FrameId id) {
    u32 count = 0;
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c))
        if (!IsBtnCode((i32)FrameGetChildCode(c)))
            ++count;
    return count;
}

bool TabRowHidden(FrameId id, u32 style) {
    // An empty control counts as hidden too, not only one with a single page.
    return (style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) && PageCount(id) <= 1;
}

CtlPageMetrics PageMetrics(FrameId id, bool single) {
    // Without an answer these stand: no skin classes, indent 0, spacing 1, gap 0, row height 20,
    // minimum width 0. The control's own handler leaves the record alone, so only a class that
    // handles the message itself changes them.
    CtlPageMetrics m{nullptr, nullptr, 0, 1.0f, 0, 20.0f, 0};
    FrameSendMessage(id, CTL_PAGE_MSG_GET_METRICS, CtlArg(single ? 1 : 0), &m);
    return m;
}

// The shown tab buttons in child order.
std::vector<FrameId> ShownTabs(FrameId id) {
    std::vector<FrameId> tabs;
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c))
        if (IsBtnCode((i32)FrameGetChildCode(c)) && FrameIsShown(c))
            tabs.push_back(c);
    return tabs;
}

void AddSkin(FrameId frame, FrameProc proc) {
    // A class goes in even when proc is null, so that the stored index names a slot ReplaceSkin
    // can later fill with a real skin.
    const u32 index = FrameAddClass(frame, proc ? proc : PassThroughProc, 0);
    if (FrameIsValid(frame))
        FrameSetUserData(frame, index);
}

void ReplaceSkin(FrameId frame, FrameProc proc) {
    FrameSetClass(frame, FrameGetUserData(frame), proc ? proc : PassThroughProc, 0);
}

// False when the control went away meanwhile.
bool PageSelect(FrameId id, Pages* pages, i32 code, bool notify, u32 style) {
    // Choosing the shown page again does nothing: no notification and no new activation.
    if (code == pages->current)
        return true;
    // Before the first selection current is -1, and there is no old page or tab to put back.
    if (pages->current >= 0) {
        if (const FrameId old = PageOf(id, pages->current))
            FrameShow(old, 0);
        if (const FrameId oldBtn = ButtonOf(id, pages->current)) {
            CtlBtnSetChecked(oldBtn, 0);
            FrameSetDepth(oldBtn, -1);
        }
        if (!FrameIsValid(id))
            return false;
    }
    const FrameId page = PageOf(id, code);
    ASSERT_MSG(page, "itemFrame");
    FrameShow(page, 1);
    if (const FrameId btn = ButtonOf(id, code)) {
        CtlBtnSetChecked(btn, 1);
        FrameSetDepth(btn, 1);
    }
    if (!FrameIsValid(id))
        return false;
    FrameContentInvalidate(id);
    FrameInvalidateLayout(id);
    if (style & (CTL_PAGE_STYLE_HEIGHT_FROM_PAGE | CTL_PAGE_STYLE_WIDTH_FROM_PAGE)) {
        FrameInvalidateSize(id);  // the parent may destroy the pages from the size notification
        if (!FrameIsValid(id))
            return false;
    }
    // Written only after the validity check, because the state object dies with the control, and
    // before FrameActivate, so code run by the activation already reads the new page code.
    pages->current = code;
    FrameActivate(page);
    if (!FrameIsValid(id))
        return false;
    // Only a tab click passes true; select messages and the automatic selection of the first page
    // stay silent.
    if (notify) {
        FrameNotifyParent(id, CTL_PAGE_NOTIFY_SELECT, CtlArg((unsigned_ptr)(u32)code), nullptr);
        return FrameIsValid(id) != 0;
    }
    return true;
}

FrameId AddPage(FrameId id, Pages* pages, const CtlPageItem* item, u32 style) {
    ASSERT_MSG(item, "item");
    ASSERT_MSG(!IsBtnCode(item->pageCode), "!IsBtnCode(item.code)");
    // Counted before the new page exists: 0 means this is the first page, 1 that a tab row hidden
    // for a single page is about to appear.
    const u32 before = PageCount(id);
    const bool hideSingle = (style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) != 0;
    const FrameId page = FrameCreate(id, item->style | 0x200, (u32)item->pageCode, item->proc, item->createParam, nullptr);
    if (!FrameIsValid(id))
        return 0;
    // A new page starts hidden; PageSelect shows it below if it is the first.
    FrameShow(page, 0);
    const FrameId btn = FrameCreate(id, 0x20100, ~(u32)item->pageCode, CtlBtnProc, (void*)item->codedTitle, nullptr);
    if (!FrameIsValid(id))
        return 0;
    FrameSetDepth(btn, -1);
    const CtlPageMetrics m = PageMetrics(id, hideSingle && before == 0);
    if (!FrameIsValid(id))
        return 0;
    AddSkin(btn, m.buttonClass);
    AddSkin(page, m.pageClass);
    if (!FrameIsValid(id))
        return 0;
    if (before == 0) {
        if (hideSingle)
            FrameShow(btn, 0);
        if (!PageSelect(id, pages, item->pageCode, false, style))
            return 0;
    } else if (hideSingle && before == 1) {
        // The tab row has just appeared: the older page and button take the row's classes.
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c)) {
            // The new pair already got its classes from the same metrics.
            if (c == page || c == btn)
                continue;
            const bool isBtn = IsBtnCode((i32)FrameGetChildCode(c));
            ReplaceSkin(c, isBtn ? m.buttonClass : m.pageClass);
            if (!FrameIsValid(id))
                return 0;
            // Only buttons are shown here. Showing the older page as well would override the
            // selection.
            if (isBtn)
                FrameShow(c, 1);
        }
    }
    FrameContentInvalidate(id);
    FrameInvalidateLayout(id);
    return page;
}

void PageLayout(FrameId id, u32 style, const FrameMsgLayout* msg) {
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    const bool hidden = TabRowHidden(id, style);
    const CtlPageMetrics m = PageMetrics(id, hidden);
    if (!FrameIsValid(id))
        return;
    float pageHeight = h;
    if (!hidden) {
        const std::vector<FrameId> tabs = ShownTabs(id);
        std::vector<float> widths;
        for (FrameId tab : tabs) {
            float2 size;
            FrameMeasure(&size, tab);
            widths.push_back(size.x);
        }
        const bool wrap = (style & CTL_PAGE_STYLE_WRAP_TABS) != 0;
        // Wrapping tabs keep their measured widths and break into rows; a single row shrinks its
        // widest tabs to a common cap instead.
        const float cap = wrap ? std::numeric_limits<float>::infinity()
                               : CtlPageTabCap(widths.data(), (u32)widths.size(), std::max(0.0f, w - m.left), m.spacing);
        // Coordinates run upwards, so y is the bottom edge of the row: height 300 with rows of 20
        // starts at 280.
        float x = m.left, y = h - m.rowHeight;
        for (size_t i = 0; i < tabs.size(); ++i) {
            // The minimum is applied last and wins over the cap.
            const float width = std::max(m.minTabWidth, std::min(widths[i], cap));
            // With width 100, indent 0, spacing 1 and tabs of 40, the third would start at 82 and
            // need 123, so it moves to the next row. The test on x keeps a tab wider than the
            // whole row from leaving an empty row before it.
            if (wrap && x + width + m.spacing > w && x > m.left) {
                x = m.left;
                y -= m.rowHeight;
            }
            const float2 pos{x, y}, size{width, m.rowHeight};
            FramePlaceBottomLeft(tabs[i], &pos, &size);
            x += width + m.spacing;
        }
        pageHeight = std::max(0.0f, y - m.gap);
        // The number of rows may have changed, and PageMeasure takes it from the positions just
        // set, so the size has to be asked for again.
        if (wrap) {
            FrameInvalidateSize(id);
            if (!FrameIsValid(id))
                return;
        }
    }
    const float2 origin{0, 0}, size{w, pageHeight};
    // Hidden pages get the same rectangle as the shown one.
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c))
        if (!IsBtnCode((i32)FrameGetChildCode(c)))
            FramePlaceBottomLeft(c, &origin, &size);
}

void PageMeasure(FrameId id, const Pages& pages, u32 style, FrameMsgMeasure* msg) {
    const float2 available{msg->availableWidth, msg->availableHeight};
    float2 total{0, 0}, current{0, 0};
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c)) {
        const i32 code = (i32)FrameGetChildCode(c);
        if (IsBtnCode(code))
            continue;
        float2 size;
        FrameMeasureIn(&size, c, &available);
        // The largest extents over all pages are the default, so the size does not depend on which
        // page is selected; the two style bits below replace an axis with the current page's size.
        total.x = std::max(total.x, size.x);
        total.y = std::max(total.y, size.y);
        if (code == pages.current)
            current = size;
    }
    if (style & CTL_PAGE_STYLE_HEIGHT_FROM_PAGE)
        total.y = current.y;
    if (style & CTL_PAGE_STYLE_WIDTH_FROM_PAGE)
        total.x = current.x;
    const bool hidden = TabRowHidden(id, style);
    const CtlPageMetrics m = PageMetrics(id, hidden);
    if (style & CTL_PAGE_STYLE_WRAP_TABS) {
        std::vector<float> rows;
        for (FrameId tab : ShownTabs(id)) {
            float2 pos;
            FrameGetGeometry(tab, &pos, nullptr, nullptr, nullptr);
            // Tabs of one row were placed with the identical y value, so exact comparison finds
            // one entry per row.
            if (std::find(rows.begin(), rows.end(), pos.y) == rows.end())
                rows.push_back(pos.y);
        }
        // Only the extra rows are added here and the first one below: three rows of 20 give 40 now
        // and 20 later.
        if (rows.size() > 1)
            total.y += m.rowHeight * (float)(rows.size() - 1);
    }
    if (!hidden)
        total.y += m.rowHeight;
    *msg->size = total;
}

}  // namespace

float CtlPageTabCap(const float* widths, u32 count, float room, float spacing) {
    // With no limit at first, the first pass sums the full widths and returns infinity if they
    // fit.
    float cap = std::numeric_limits<float>::infinity();
    if (!count)
        return cap;
    // An equal part of the room, and the lowest cap ever returned. The count test above keeps this
    // from dividing by zero.
    const float share = room / (float)count;
    for (;;) {
        float sum = 0, widest = 0;
        for (u32 i = 0; i < count; ++i) {
            const float v = std::min(widths[i], cap);
            sum += spacing + v;
            // Finds the widest tab not yet cut, which is the next cap to try. Widths 100, 60 and
            // 20 in room 150 without spacing try infinity, 100 and then 60, where the sum of 140
            // fits.
            if (v < cap)
                widest = std::max(widest, v);
        }
        if (sum <= room)
            return cap;
        // Going down to the next width would cut below the equal share. In room 120 the same
        // widths still need 140 at cap 60, the widest uncut tab is 20, and the answer is the share
        // of 40.
        if (widest < share)
            return share;
        // Ends the loop when a pass brings no progress, for example with room 0, where cap and
        // widest both reach 0.
        if (!(widest < cap))
            return share;  // no narrower cap is left: the share it is
        cap = widest;
    }
}

u32 CtlPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(hdr->param && !*hdr->param, "!obj");
        CtlSlotNew<Pages>(hdr)->frameId = id;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    Pages* pages = CtlSlot<Pages>(hdr);
    // Messages that arrive while no state object exists go straight to the base class.
    if (!pages)
        return FrameCallBaseProc(hdr, p1, p2);
    const u32 style = hdr->style;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Pages>(hdr);
        // The base class still has to see the destroy message; pages must not be used from here
        // on.
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        const i32 code = (i32)n->childCode;
        if (!IsBtnCode(code)) {
            // The parent sees only the control as sender, so the record adds which page spoke. It
            // lives on the stack and is valid only during the call, whose result goes back to the
            // page.
            CtlPageNotify record{code, n->notifyId, n->p1};
            return FrameNotifyParent(id, CTL_PAGE_NOTIFY_PAGE, &record, nullptr);
        }
        if (n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            PageSelect(id, pages, ~code, true, style);
            return 0;
        }
        // Other button notifications stop here and do not reach the parent.
        return 0;
    }
    case FRAME_MSG_LAYOUT:
        PageLayout(id, style, (const FrameMsgLayout*)p1);
        return 0;
    case FRAME_MSG_MEASURE:
        PageMeasure(id, *pages, style, (FrameMsgMeasure*)p1);
        return 0;
    case CTL_PAGE_MSG_ADD_PAGE: {
        const FrameId page = AddPage(id, pages, (const CtlPageItem*)p1, style);
        if (p2)
            *(FrameId*)p2 = page;
        return 0;
    }
    case CTL_PAGE_MSG_DISABLE_PAGE:
    case CTL_PAGE_MSG_ENABLE_PAGE: {
        const FrameId btn = ButtonOf(id, (i32)(intptr_t)p1);
        ASSERT_MSG(btn, "btnFrame");
        FrameEnable(btn, hdr->msgId == CTL_PAGE_MSG_ENABLE_PAGE);
        return 0;
    }
    case CTL_PAGE_MSG_GET_CURRENT:
        ASSERT_MSG(p2, "code");
        *(i32*)p2 = pages->current;
        return 0;
    case CTL_PAGE_MSG_GET_PAGE: {
        const i32 code = (i32)(intptr_t)p1;
        ASSERT_MSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
        ASSERT_MSG(p2, "itemFrame");
        *(FrameId*)p2 = PageOf(id, code);
        return 0;
    }
    case CTL_PAGE_MSG_PAGE_FROM_BUTTON: {
        const i32 code = (i32)(intptr_t)p1;
        ASSERT_MSG(IsBtnCode(code), "IsBtnCode(btnCode)");
        ASSERT_MSG(p2, "pageCode");
        *(i32*)p2 = ~code;
        return 0;
    }
    case CTL_PAGE_MSG_IS_PAGE_ENABLED: {
        ASSERT_MSG(p2, "isEnabled");
        const FrameId btn = ButtonOf(id, (i32)(intptr_t)p1);
        ASSERT_MSG(btn, "btnFrame");
        *(u32*)p2 = FrameIsEnabled(btn) ? 1 : 0;
        return 0;
    }
    case CTL_PAGE_MSG_SELECT: {
        const i32 code = (i32)(intptr_t)p1;
        ASSERT_MSG(!IsBtnCode(code), "!IsBtnCode(code)");
        // The result can be ignored because nothing touches the control or its state afterwards.
        PageSelect(id, pages, code, false, style);
        return 0;
    }
    case CTL_PAGE_MSG_GET_METRICS:
        return 0;  // the defaults the asker filled in
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

FrameId CtlPageAddPage(const CtlPageAddPageParams* params) {
    ASSERT_MSG(params && params->pageControlFrameId, "frameId");
    CtlPageItem item{params->codedTitle, params->style, params->pageCode, params->proc, params->createParam};
    // Stays 0 if the page could not be added or the control went away meanwhile.
    FrameId page = 0;
    FrameSendMessage(params->pageControlFrameId, CTL_PAGE_MSG_ADD_PAGE, &item, &page);
    return page;
}

FrameId CtlPageGetPage(FrameId frameId, i32 pageCode) {
    ASSERT_MSG(frameId, "frameId");
    FrameId page = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_GET_PAGE, CtlArg((unsigned_ptr)(intptr_t)pageCode), &page);
    return page;
}

i32 CtlPageCodeFromButton(FrameId frameId, u32 buttonCode) {
    ASSERT_MSG(frameId, "frameId");
    i32 code = -1;
    // The cast through i32 keeps the sign, so button code 0xFFFFFFFD arrives as -3 and comes back
    // as page 2.
    FrameSendMessage(frameId, CTL_PAGE_MSG_PAGE_FROM_BUTTON, CtlArg((unsigned_ptr)(intptr_t)(i32)buttonCode), &code);
    return code;
}

u32 CtlPageIsPageEnabled(FrameId frameId, i32 pageCode) {
    ASSERT_MSG(frameId, "frameId");
    u32 enabled = 0;
    // The answer is the enabled state of the page's tab button, so a page with that code must
    // exist.
    FrameSendMessage(frameId, CTL_PAGE_MSG_IS_PAGE_ENABLED, CtlArg((unsigned_ptr)(intptr_t)pageCode), &enabled);
    return enabled;
}
