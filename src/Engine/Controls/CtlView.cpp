// The scrolling view.
#include "Engine/Controls/CtlView.h"

#include "Base/Rtl/Math.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Implements a scrolling view whose content sits in a clipping page frame, with bars made and
// destroyed by layout. CtlViewProc dispatches messages to the helpers, and the state lives in a
// View kept in the frame's slot from creation to destruction. Positions live in the bars: wheel,
// touch and position messages change a bar, and OffsetPage turns the bar positions into the page's
// scroll offset. Creating, destroying or messaging frames can run handlers that destroy the view,
// so helpers test FrameIsValid before they go on. Y grows upward here, while the vertical bar
// counts down from the content's top.
constexpr u32 CHILD_PAGE = 0, CHILD_HEADER = 1, CHILD_HBAR = 2, CHILD_VBAR = 3;
constexpr u32 CHILD_STYLE = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
constexpr u32 HEADER_FLAGS = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_SHRINK_V;
// Space left between a bar and the page.
constexpr float BAR_GAP = 4;
// Slack against float rounding: with 300 units of room, content 300.05 high gets no bar and
// content 300.2 high gets one.
constexpr float NEEDED = 0.1f;

struct View {
    i32                lineStep = 32;
    FrameId            frameId = 0;
    u32                showBars = 1;
    // Set once at creation. PlaceBar then leaves out the shrink flag, and BAR_GAP is the one
    // amount it takes from the page explicitly.
    u32                compactBars = 0;
    CtlStepAccumulator wheel{};
    CtlDrag            drag{};
    // Index of the one touch being followed, -1 for none. Test it for >= 0 before comparing as
    // u32, since -1 would turn into 0xFFFFFFFF.
    i32                touchId = -1;
    // Size last reported with CTL_VIEW_NOTIFY_LAYOUT; ViewLayout compares against it to notify on
    // changes alone.
    float2             contentSize{0, 0};
};

// The page only passes its content's notifications up to the view.
u32 ViewPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = (const FrameMsgNotify*)p1;
        // Lower ids are left to the base proc. The rest climb from content to page to view, and
        // CtlViewProc passes them to the view's parent.
        if (n->notifyId >= FRAME_NOTIFY_EX)
            return FrameNotifyParent(hdr->frameId, n->notifyId, n->p1, n->p2);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

FrameId Page(FrameId id) {
    return FrameGetChild(id, CHILD_PAGE);
}
// The content is child 0 of the page, not of the view. Returns 0 when the page or the content does
// not exist, which callers must expect.
FrameId Content(FrameId id) {
    const FrameId page = Page(id);
    return page ? FrameGetChild(page, 0) : 0;
}

// Asks the bar for its three values; a missing bar gives zeros. The range goes from u32 to float,
// so limits above 16777216 can lose their last digits.
CtlViewScrollData ScrollData(FrameId bar) {
    CtlViewScrollData d{0, {0, 0}, 0};
    if (!bar)
        return d;
    CtlScrollRange range{0, 0};
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &d.page);
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &d.position);
    d.range = {(float)range.min, (float)range.max};
    return d;
}

// A missing bar reads as 0, so an axis without a bar counts as unscrolled.
u32 BarPos(FrameId bar) {
    u32 pos = 0;
    if (bar)
        FrameSendMessage(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    return pos;
}

// Copies the bar positions to the page. Scrolling right moves the content left, hence the minus;
// scrolling down moves it up, which is positive y. Positions 40 and 100 give the offset {-40,
// 100}. Call it after any change to a bar's position or existence, or the picture and the bars
// disagree.
void OffsetPage(FrameId id) {
    const FrameId page = Page(id);
    if (!page)
        return;
    const float2 offset{-(float)BarPos(FrameGetChild(id, CHILD_HBAR)), (float)BarPos(FrameGetChild(id, CHILD_VBAR))};
    FrameSetScrollOffset(page, &offset);
}

// Takes i64 so that callers can add and subtract freely: position 5 less a drag of 12 arrives as
// -7 and is clamped to 0 instead of wrapping to a huge u32. The upper limit that the range sets is
// not applied here.
void SetBarPos(FrameId id, FrameId bar, i64 pos) {
    if (!bar)
        return;
    CtlMsgSend93(bar, CtlArg((u32)std::clamp<i64>(pos, 0, 0xFFFFFFFF)));
    OffsetPage(id);
}

// Relative scrolling, with the amount clamped to what a signed 32-bit argument holds. It does not
// move the page: OnBarNotify does that when CTL_SCROLL_NOTIFY_POSITION arrives.
void ScrollBar(FrameId bar, i64 units) {
    if (bar && units)
        FrameSendMessage(bar, CTL_SCROLL_MSG_SCROLL_BY, CtlArg((unsigned_ptr)(i32)std::clamp<i64>(units, INT32_MIN, INT32_MAX)),
                         nullptr);
}

// Measures the content for the space in rect. Whether an axis scrolls depends on the style bits,
// not on whether its bar exists at the moment. The 0.01 floor keeps an axis without scrolling from
// reaching 0, which would mean unlimited.
float2 MeasureContent(FrameId content, const float4& rect, u32 style) {
    const bool hBar = (style & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP)) != 0;
    const bool vBar = (style & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT)) != 0;
    // 0 is unlimited: the axes that scroll offer the content all it wants.
    const float2 avail{hBar ? 0 : std::max(rect.x1 - rect.x0, 0.01f), vBar ? 0 : std::max(rect.y1 - rect.y0, 0.01f)};
    float2 size;
    FrameMeasureIn(&size, content, &avail);
    return size;
}

// Makes, shows and places a needed bar (taking its side from rect) or destroys one not needed.
void PlaceBar(FrameId id, View* v, bool needed, u32 code, u32 barStyle, u32 side, u32 fill, u32 stack, FrameProc cls,
              float4* rect) {
    // Looked up by child code each time, so an existing bar is reused across layouts and keeps its
    // position.
    FrameId bar = FrameGetChild(id, code);
    if (!needed) {
        if (bar)
            FrameDestroy(bar);
        return;
    }
    if (!bar) {
        bar = FrameCreate(id, barStyle, code, CtlScrollProc, nullptr, nullptr);
        if (cls)
            FrameAddClass(bar, cls, 0);
        // Creating the bar or adding the class can run code that destroys either frame. The caller
        // tests the view again after this return.
        if (!FrameIsValid(id) || !FrameIsValid(bar))
            return;
    }
    // Hidden bars are still created and placed, so positions and ranges work the same while
    // showBars is 0.
    FrameShow(bar, v->showBars ? 1 : 0);
    FrameMarginsPlace(bar, fill | side | (v->compactBars ? 0 : stack), rect, nullptr);
    FrameMarginsShrink(BAR_GAP, side, rect);
}

// Runs in a fixed order: header space, first measurement, vertical bar, horizontal bar, header
// placement, second measurement if the room changed, bar ranges, then page and content. Each step
// uses the rect that the earlier ones left. Without content nothing is placed.
void ViewLayout(FrameId id, View* v, const FrameMsgLayout* msg, u32 style) {
    const FrameId content = Content(id);
    if (!content)
        return;
    const FrameId header = FrameGetChild(id, CHILD_HEADER);
    const bool headerShown = header && FrameIsShown(header);
    float4 rect{0, 0, msg->clientSize.x, msg->clientSize.y};
    if (headerShown) {
        float2 occupied{0, 0};
        // Called for its effect on rect, from which it takes the header's height; occupied is not
        // used. The header is placed further down, once the bars have settled its width.
        FrameMarginsMeasure(header, HEADER_FLAGS, &rect, &occupied, nullptr);
    }
    float2 size = MeasureContent(content, rect, style);
    FrameProc cls = nullptr;
    // The view sends this to itself so that a class added on top can supply a class for the bars.
    // CtlViewProc's own answer writes nothing, so cls stays null by default.
    FrameSendMessage(id, CTL_VIEW_MSG_SCROLL_CLASS, nullptr, &cls);
    if (!FrameIsValid(id))
        return;
    // Remembers the room of the first measurement, to tell later whether the bars changed it.
    const float4 measuredIn = rect;
    const bool always = (style & CTL_VIEW_STYLE_ALWAYS_SHOW_SCROLL) != 0;

    const u32 vSide = (style & CTL_VIEW_STYLE_SCROLL_ON_LEFT)    ? FRAME_MARGINS_LEFT
                      : (style & CTL_VIEW_STYLE_SCROLL_ON_RIGHT) ? FRAME_MARGINS_RIGHT
                                                                 : 0;
    // The vertical bar comes first, so its width is already out of rect when the horizontal bar is
    // decided. If bar and gap take 20 of a 400 wide view, content 390 wide needs a horizontal bar
    // as well. Without a side in the style the bar is not needed, even with
    // CTL_VIEW_STYLE_ALWAYS_SHOW_SCROLL.
    PlaceBar(id, v, vSide && (always || size.y > rect.y1 - rect.y0 + NEEDED), CHILD_VBAR, 0x100, vSide,
             FRAME_MARGINS_FILL_HEIGHT, FRAME_MARGINS_SHRINK_H, cls, &rect);
    if (!FrameIsValid(id))
        return;
    const u32 hSide = (style & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) ? FRAME_MARGINS_BOTTOM
                      : (style & CTL_VIEW_STYLE_SCROLL_ON_TOP)  ? FRAME_MARGINS_TOP
                                                                : 0;
    PlaceBar(id, v, hSide && (always || size.x > rect.x1 - rect.x0 + NEEDED), CHILD_HBAR,
             0x100 | CTL_SCROLL_STYLE_HORIZONTAL, hSide, FRAME_MARGINS_FILL_WIDTH, FRAME_MARGINS_SHRINK_V, cls, &rect);
    if (!FrameIsValid(id))
        return;

    if (headerShown) {
        // Goes back to the full client top, because rect.y1 already excludes the header. The x
        // range is the one left by the bars, so the header ends where a vertical bar begins.
        float4 top{rect.x0, rect.y0, rect.x1, msg->clientSize.y};
        FrameMarginsPlace(header, HEADER_FLAGS, &top, nullptr);
    }
    // The bars took room, so the first size may be out of date: an axis that does not scroll now
    // offers the content less.
    if (rect.x0 != measuredIn.x0 || rect.x1 != measuredIn.x1 || rect.y0 != measuredIn.y0 || rect.y1 != measuredIn.y1)
        size = MeasureContent(content, rect, style);

    const float pageW = rect.x1 - rect.x0, pageH = rect.y1 - rect.y0;
    if (const FrameId vbar = FrameGetChild(id, CHILD_VBAR)) {
        // The bar gets the visible length first and then the range. The range end is rounded up so
        // that a fractional last unit stays reachable: content 500.2 high gives 0 to 501.
        CtlMsgSend92(vbar, CtlArg((u32)std::max(0, MathRound(pageH))));
        CtlScrollRange range{0, (u32)std::max(0, MathCeil(size.y))};
        CtlMsgSend94(vbar, &range);
    }
    if (const FrameId hbar = FrameGetChild(id, CHILD_HBAR)) {
        CtlMsgSend92(hbar, CtlArg((u32)std::max(0, MathRound(pageW))));
        CtlScrollRange range{0, (u32)std::max(0, MathCeil(size.x))};
        CtlMsgSend94(hbar, &range);
    }

    const FrameId page = Page(id);
    const float2 pagePos{rect.x0, rect.y0}, pageSize{pageW, pageH};
    FramePlace(page, &pagePos, &pageSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const float x = ((style & CTL_VIEW_STYLE_ALIGN_RIGHT) && size.x < pageW) ? pageW - size.x : 0;
    // Puts the content's top on the page's top. Content 500 high in a page of 300 gets y = -200
    // and hangs out below; a bar position of 200 then lifts its bottom edge to the page's bottom.
    // The alignment styles count only while the content is smaller than the page.
    const float y = ((style & CTL_VIEW_STYLE_ALIGN_BOTTOM) && size.y < pageH) ? 0 : pageH - size.y;
    const float2 contentPos{x, y};
    FramePlace(content, &contentPos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // Needed even if nobody scrolled: a bar destroyed above now reads as 0, which brings its axis
    // back to the start.
    OffsetPage(id);

    const bool barShown = (FrameGetChild(id, CHILD_VBAR) || FrameGetChild(id, CHILD_HBAR)) && v->showBars;
    // The view has the wheel flag just while a bar exists and bars are shown.
    FrameSetMouseFlags(id, barShown ? FRAME_MOUSE_WHEEL : 0, barShown ? 0 : FRAME_MOUSE_WHEEL);

    if (size.x != v->contentSize.x || size.y != v->contentSize.y) {
        // Stored before notifying, so a layout triggered by the handler finds the same size and
        // does not notify again. The notification comes last because its handler may destroy the
        // view.
        v->contentSize = size;
        CtlViewLayoutNote note{size, ScrollData(FrameGetChild(id, CHILD_HBAR)), ScrollData(FrameGetChild(id, CHILD_VBAR))};
        FrameNotifyParent(id, CTL_VIEW_NOTIFY_LAYOUT, &note, nullptr);
    }
}

// Replaces the content. All children of the page go first, since the new one takes code 0, where
// Content looks for it. The bars and their positions are left alone; the invalidated layout then
// sets the ranges for the new size.
void MakeContent(FrameId id, const CtlViewChild* child) {
    ASSERT(child);
    const FrameId page = Page(id);
    FrameDestroyChildren(page);
    if (!FrameIsValid(id) || !FrameIsValid(page))
        return;
    FrameCreate(page, child->style | CHILD_STYLE, 0, child->proc, child->createParam, nullptr);
    if (FrameIsValid(id))
        FrameInvalidateLayout(id);
}

// Replaces the header in the same way, but as a direct child of the view, so it does not scroll
// with the page and survives a change of content.
void MakeHeader(FrameId id, const CtlViewChild* child) {
    ASSERT(child);
    if (const FrameId old = FrameGetChild(id, CHILD_HEADER))
        FrameDestroy(old);
    if (!FrameIsValid(id))
        return;
    FrameCreate(id, child->style | CHILD_STYLE, CHILD_HEADER, child->proc, child->createParam, nullptr);
    if (FrameIsValid(id))
        FrameInvalidateLayout(id);
}

// Turns a bar's requests into movement. Line and page requests go back to the bar as relative
// amounts; a position report also moves the page.
void OnBarNotify(FrameId id, View* v, const FrameMsgNotify* n) {
    const FrameId bar = n->frameId;
    u32 page = 0;
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    switch (n->notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_FORWARD: ScrollBar(bar, v->lineStep); break;
    case CTL_SCROLL_NOTIFY_LINE_BACK: ScrollBar(bar, -(i64)v->lineStep); break;
    // A page step keeps one line of overlap: a page of 300 with a line step of 32 moves 268.
    // Widening to i64 first keeps the unsigned page from wrapping in the subtraction.
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: ScrollBar(bar, (i64)page - v->lineStep); break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: ScrollBar(bar, (i64)v->lineStep - (i64)page); break;
    case CTL_SCROLL_NOTIFY_POSITION: SetBarPos(id, bar, (i64)(u32)(unsigned_ptr)n->p1); break;
    default: break;
    }
}

void Wheel(FrameId id, View* v, const FrameMsgMouse* m) {
    float delta;
    // Wheel messages carry a float delta in the bits of the button field, so they are copied out
    // rather than converted.
    std::memcpy(&delta, &m->button, 4);
    // Small deltas add up until a step of 120 is full: two deltas of 60 give 0 and then 120, which
    // is one notch.
    const float steps = CtlStepAccumulatorAdd(&v->wheel, delta);
    if (steps == 0)
        return;
    // One bar takes the wheel: the vertical one, or the horizontal one if there is no vertical.
    // With neither, ScrollBar ignores the null id.
    FrameId bar = FrameGetChild(id, CHILD_VBAR);
    if (!bar)
        bar = FrameGetChild(id, CHILD_HBAR);
    const i64 notches = (i64)(steps / 120);
    // A positive delta scrolls back towards the start, so one notch with the default step sends
    // -32.
    ScrollBar(bar, -notches * v->lineStep);
}

// Narrows the bar ranges to the given rectangle, rounded outward to whole units. Layout sets the
// ranges from the content size again, so this holds until the next layout.
void SetScrollRect(FrameId id, const float4* data) {
    ASSERT_MSG(data && MathRectIsValid(data), "MathRectIsValid(data)");
    auto clampU32 = [](i64 x) { return (u32)std::clamp<i64>(x, 0, 0xFFFFFFFF); };
    if (const FrameId hbar = FrameGetChild(id, CHILD_HBAR)) {
        CtlScrollRange range{clampU32(MathFloor(data->x0)), clampU32(MathCeil(data->x1))};
        range.max = std::max(range.max, range.min);
        CtlMsgSend94(hbar, &range);
    }
    if (const FrameId vbar = FrameGetChild(id, CHILD_VBAR)) {
        CtlScrollRange current{0, 0};
        FrameSendMessage(vbar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &current);
        const i64 m = current.max;
        // The rectangle has y upward and the bar counts from the top, so the edges swap: with a
        // current max of 500, y from 100 to 300 becomes the range 200 to 400.
        CtlScrollRange range{clampU32(m - MathCeil(data->y1)), clampU32(m - MathFloor(data->y0))};
        range.max = std::max(range.max, range.min);
        CtlMsgSend94(vbar, &range);
    }
    OffsetPage(id);
}

// Follows the tracked touch. The first movement that counts as a drag decides whether the view
// takes the touch; later ones move the bars.
void TouchMove(FrameId id, View* v, const FrameMsgTouch* t) {
    const bool starts = CtlDragMove(&v->drag, CtlDragGetSettings(), {t->x, t->y}) != 0;
    const FrameId hbar = FrameGetChild(id, CHILD_HBAR), vbar = FrameGetChild(id, CHILD_VBAR);
    if (starts) {
        const float2 d = v->drag.dragDelta;
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        const float2 dir = len > 0 ? float2{d.x / len, d.y / len} : float2{0, 0};
        // 0.7 is a little under the cosine of 45 degrees, so a direction always counts for at
        // least one axis and an exact diagonal for both. The view takes the touch only if such an
        // axis has a bar.
        if ((std::fabs(dir.x) > 0.7f && hbar) || (std::fabs(dir.y) > 0.7f && vbar)) {
            FrameTouchTake(t->index);
        } else {
            // Gives the touch up for good: later moves no longer match touchId, and a new touch
            // down can be tracked.
            v->touchId = -1;
            v->drag.dragState = CTL_DRAG_IDLE;
            return;
        }
    }
    if (v->drag.dragState != CTL_DRAG_DRAGGING)
        return;
    // The content follows the finger: dragging 12 to the right lowers the horizontal position by
    // 12, and dragging 12 up raises the vertical one by 12. The view is tested in between because
    // moving the first bar can run handlers.
    if (hbar)
        SetBarPos(id, hbar, (i64)BarPos(hbar) - MathRound(v->drag.dragDelta.x));
    if (vbar && FrameIsValid(id))
        SetBarPos(id, vbar, (i64)BarPos(vbar) + MathRound(v->drag.dragDelta.y));
}

u32 Forward(FrameId id, u32 msgId, void* p1, void* p2) {
    const FrameId content = Content(id);
    return content ? FrameSendMessage(content, msgId, p1, p2) : 0;
}

}  // namespace

// Class messages, creation and destruction are handled first, because they run without a View. In
// the switch, a case that returns has answered in full, while a case that breaks also lets the
// base proc see the message.
u32 CtlViewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const u32 style = hdr->style;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_INIT) {
        // The settings are process-wide, so defaults go in only if nobody has chosen any. They are
        // a threshold of 1 and a scale from 0.1 at ratio 3 to 0.2 at ratio 6.
        if (!CtlDragGetSettings()) {
            const CtlDragSettings defaults{1.0f, 3.0f, 0.1f, 6.0f, 0.2f, 1};
            CtlDragSetSettings(&defaults);
        }
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
        // One bar per axis: both sides share one child code, so left and right, or top and bottom,
        // cannot be combined.
        ASSERT_MSG(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
                   "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && FrameTestStyles(m_frame, "
                   "CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
        ASSERT_MSG(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_TOP)),
                   "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && FrameTestStyles(m_frame, "
                   "CTL_VIEW_STYLE_SCROLL_ON_TOP))");
        // Made before the child frames: a message that reaches the view without a View goes
        // straight to the base proc.
        View* v = CtlSlotNew<View>(hdr);
        v->frameId = id;
        v->compactBars = hdr->flags & 1;
        CtlStepAccumulatorInit(&v->wheel, 120, CTL_STEP_RESET_ON_TURN);
        const FrameId page = FrameCreate(id, CHILD_STYLE, CHILD_PAGE, ViewPageProc, nullptr, nullptr);
        const float2 zero{0, 0};
        FrameSetScrollOffset(page, &zero);
        FrameSetMouseFlags(page, 0, 0xFFFFFFFF);
        FrameSetTouchFlags(id, FRAME_TOUCH_TAKE, 0);
        // p1 points to the createParam pointer. A null one leaves the page empty until
        // CTL_VIEW_MSG_CREATE_CONTENT.
        if (const auto* content = *(const CtlViewChild**)p1)
            MakeContent(id, content);
        return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlSlotDelete<View>(hdr);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    View* v = CtlSlot<View>(hdr);
    if (!v)
        return FrameCallBaseProc(hdr, p1, p2);
    u32 result = 0;
    switch (hdr->msgId) {
    case FRAME_MSG_LAYOUT:
        ViewLayout(id, v, (const FrameMsgLayout*)p1, style);
        break;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        if (const FrameId content = Content(id)) {
            const float2 avail{msg->availableWidth, msg->availableHeight};
            float2 size;
            // Offers the content the view's own space and caps the answer to it, so oversized
            // content does not make the view ask for more than is available.
            FrameMeasureIn(&size, content, &avail);
            *msg->size = {std::min(size.x, msg->availableWidth), std::min(size.y, msg->availableHeight)};
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->notifyId < FRAME_NOTIFY_EX)
            break;
        // Child codes are unique just among the children of one parent, so the sender's parent is
        // checked as well.
        if (n->childCode == CHILD_PAGE && FrameGetParent(n->frameId) == id)
            result = FrameNotifyParent(id, n->notifyId, n->p1, n->p2);
        else if ((n->childCode == CHILD_HBAR || n->childCode == CHILD_VBAR) && FrameGetParent(n->frameId) == id)
            OnBarNotify(id, v, n);
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL:
        Wheel(id, v, (const FrameMsgMouse*)p1);
        break;
    case FRAME_MSG_GAMEPAD_POINTER: {
        // Asked for a bar, the pointer goes to one (the vertical first); else to the content.
        auto* msg = (FrameMsgGamepadPointer*)p1;
        FrameId bar = 0;
        if (msg->flags & FRAME_GAMEPAD_POINTER_BARS)
            bar = FrameGetChild(id, CHILD_VBAR) ? FrameGetChild(id, CHILD_VBAR) : FrameGetChild(id, CHILD_HBAR);
        if (bar) {
            msg->result |= FRAME_GAMEPAD_POINTER_HANDLED;
            msg->frameId = bar;
        } else {
            msg->frameId = Content(id);
        }
        return 0;
    }
    case FRAME_MSG_KEY_FOCUS:
        if (p1 && Content(id))
            FrameSetKeyFocus(Content(id));
        break;
    case FRAME_MSG_TOUCH_DOWN: {
        const auto* t = (const FrameMsgTouch*)p1;
        // A second finger is ignored until the tracked touch ends or is given up.
        if (v->touchId < 0) {
            v->touchId = (i32)t->index;
            CtlDragBegin(&v->drag, {t->x, t->y});
            if (p2)
                *(int*)p2 = 1;
        }
        break;
    }
    case FRAME_MSG_TOUCH_MOVE: {
        const auto* t = (const FrameMsgTouch*)p1;
        if (v->touchId >= 0 && (u32)v->touchId == t->index)
            TouchMove(id, v, t);
        break;
    }
    case FRAME_MSG_TOUCH_UP:
    case FRAME_MSG_TOUCH_CANCEL:
        if (v->touchId >= 0 && (u32)v->touchId == ((const FrameMsgTouch*)p1)->index) {
            v->touchId = -1;
            v->drag.dragState = CTL_DRAG_IDLE;
        }
        break;
    case CTL_VIEW_MSG_GET_HEADER:
        ASSERT_MSG(p2, "headerId");
        *(u32*)p2 = FrameGetChild(id, CHILD_HEADER);
        return *(u32*)p2;
    case CTL_VIEW_MSG_GET_HSCROLL:
        ASSERT_MSG(p2, "scrollData");
        *(CtlViewScrollData*)p2 = ScrollData(FrameGetChild(id, CHILD_HBAR));
        return 0;
    case CTL_VIEW_MSG_GET_VSCROLL:
        ASSERT_MSG(p2, "scrollData");
        *(CtlViewScrollData*)p2 = ScrollData(FrameGetChild(id, CHILD_VBAR));
        return 0;
    // Leaves p2 as it is, which keeps the null that ViewLayout put there.
    case CTL_VIEW_MSG_SCROLL_CLASS:
        return 0;
    case CTL_VIEW_MSG_GET_CONTENT:
        ASSERT_MSG(p2, "pageId");
        *(u32*)p2 = Content(id);
        return *(u32*)p2;
    case CTL_VIEW_MSG_SHOW_BARS:
        v->showBars = p1 ? 1 : 0;
        for (u32 code : {CHILD_HBAR, CHILD_VBAR})
            if (const FrameId bar = FrameGetChild(id, code))
                FrameShow(bar, (int)v->showBars);
        // Layout also updates the wheel flag, which depends on showBars.
        FrameInvalidateLayout(id);
        return 0;
    case CTL_VIEW_MSG_SET_SCROLL_RECT:
        SetScrollRect(id, (const float4*)p1);
        return 0;
    case CTL_VIEW_MSG_CREATE_HEADER:
        MakeHeader(id, (const CtlViewChild*)p1);
        return 0;
    case CTL_VIEW_MSG_SET_HPOS:
    case CTL_VIEW_MSG_SET_VPOS: {
        const FrameId bar = FrameGetChild(id, hdr->msgId == CTL_VIEW_MSG_SET_HPOS ? CHILD_HBAR : CHILD_VBAR);
        const u32 pos = (u32)(unsigned_ptr)p1;
        // Bars are made by layout, so a position sent before the first layout, or while the
        // content fits, is dropped.
        if (bar && BarPos(bar) != pos)
            SetBarPos(id, bar, pos);
        return 0;
    }
    case CTL_VIEW_MSG_SET_LINE_STEP:
        v->lineStep = (i32)(unsigned_ptr)p1;
        return 0;
    case CTL_VIEW_MSG_CREATE_CONTENT:
        MakeContent(id, (const CtlViewChild*)p1);
        return 0;
    case CTL_VIEW_MSG_SHOW_HEADER: {
        const FrameId header = FrameGetChild(id, CHILD_HEADER);
        ASSERT_MSG(header, "headerId");
        FrameShow(header, p1 ? 1 : 0);
        FrameInvalidateLayout(id);
        return 0;
    }
    default:
        // Control messages that the view does not know go to the content, whose nonzero answer
        // wins over the base proc's below.
        if (hdr->msgId >= FRAME_MSG_EX)
            result = Forward(id, hdr->msgId, p1, p2);
        break;
    }
    // A handler above may have destroyed the view, and then the base proc must not run on it.
    if (!FrameIsValid(id))
        return result;
    const u32 base = FrameCallBaseProc(hdr, p1, p2);
    return result ? result : base;
}

// The zero start value means that a view without content, or a frame that does not answer, gives
// 0.
FrameId CtlViewGetContent(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 content = 0;
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_CONTENT, nullptr, &content);
    return content;
}

FrameId CtlViewGetHeader(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 header = 0;
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_HEADER, nullptr, &header);
    return header;
}

void CtlViewGetHScroll(FrameId frameId, CtlViewScrollData* data) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_HSCROLL, nullptr, data);
}

void CtlViewGetVScroll(FrameId frameId, CtlViewScrollData* data) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_VSCROLL, nullptr, data);
}

// child lives on the stack, which is enough because MakeContent reads it during the send. Any
// earlier content is destroyed.
void CtlViewCreateContent(FrameId frameId, u32 style, FrameProc proc, void* createParam) {
    ASSERT_MSG(frameId, "frameId");
    const CtlViewChild child{style, proc, createParam};
    FrameSendMessage(frameId, CTL_VIEW_MSG_CREATE_CONTENT, (void*)&child, nullptr);
}

void CtlViewCreateHeader(FrameId frameId, u32 style, FrameProc proc, void* createParam) {
    ASSERT_MSG(frameId, "frameId");
    const CtlViewChild child{style, proc, createParam};
    FrameSendMessage(frameId, CTL_VIEW_MSG_CREATE_HEADER, (void*)&child, nullptr);
}

// The header must exist already; the handler asserts it.
void CtlViewShowHeader(FrameId frameId, int show) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_SHOW_HEADER, CtlArg(show ? 1 : 0), nullptr);
}

void CtlViewShowScrollBars(FrameId frameId, int show) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_SHOW_BARS, CtlArg(show ? 1 : 0), nullptr);
}

void CtlViewSetScrollRect(FrameId frameId, const float4* data) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_SET_SCROLL_RECT, (void*)data, nullptr);
}

void CtlViewSetHScrollPos(FrameId frameId, u32 position) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_SET_HPOS, CtlArg(position), nullptr);
}

void CtlViewSetVScrollPos(FrameId frameId, u32 position) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_SET_VPOS, CtlArg(position), nullptr);
}

// Goes through u32 so that a negative step is not sign-extended in the pointer-sized argument; the
// handler casts it back to the same i32.
void CtlViewSetLineStep(FrameId frameId, i32 lineStep) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_VIEW_MSG_SET_LINE_STEP, CtlArg((unsigned_ptr)(u32)lineStep), nullptr);
}
