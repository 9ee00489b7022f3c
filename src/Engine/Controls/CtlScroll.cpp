// The scroll bar.
#include "Engine/Controls/CtlScroll.h"

#include "Base/Rtl/Math.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Controls/CtlTest.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws two arrows, a track and a thumb, and turns mouse, key and timer input into notifications
// to the parent. Input never changes the position itself: pos changes only through the set
// messages, so the parent has to answer a notification with a new position. ScrollMeasure derives
// the geometry from the Scroll object, and drawing, hit testing and dragging all use it, so they
// agree on where each part lies. Distances run along an axis object that hides the orientation.
// Since a notification may destroy the frame, the helpers report whether it survived, and the
// procedure stops when it did not.
constexpr u32 LAYER_TRACK = 4, LAYER_THUMB = 5;
constexpr u32 LAYER_TRACK_BIT = 1u << LAYER_TRACK, LAYER_THUMB_BIT = 1u << LAYER_THUMB;
constexpr u32 TIMER_REPEAT = 0;
// A held arrow or track first repeats after REPEAT_FIRST, then after each REPEAT_NEXT.
constexpr float REPEAT_FIRST = 0.5f, REPEAT_NEXT = 0.1f;
constexpr float MIN_THUMB = 32;

// The orientation: distances along the axis measured from the back end (the top of a vertical
// bar, the left of a horizontal one) towards growing positions.
class CtlScrollAxis {
public:
    virtual ~CtlScrollAxis() = default;
    virtual float Length(const float2& size) const = 0;
    virtual float Thickness(const float2& size) const = 0;
    virtual float Along(const float2& point, const float2& size) const = 0;
    // The rectangle of the bar over [a, b] along the axis, across its full thickness.
    virtual float4 Rect(float a, float b, const float2& size) const = 0;
    virtual float2 Size(float along, float across) const = 0;
};

class CtlScrollVertical final : public CtlScrollAxis {
public:
    float Length(const float2& size) const override { return size.y; }
    float Thickness(const float2& size) const override { return size.x; }
    // Frame y grows upwards, while the axis starts at the top: in a bar 100 high, y = 90 is 10
    // along the axis, and Rect(0, 16) covers y from 84 to 100.
    float Along(const float2& point, const float2& size) const override { return size.y - point.y; }
    float4 Rect(float a, float b, const float2& size) const override { return {0, size.y - b, size.x, size.y - a}; }
    float2 Size(float along, float across) const override { return {across, along}; }
};

class CtlScrollHorizontal final : public CtlScrollAxis {
public:
    float Length(const float2& size) const override { return size.x; }
    float Thickness(const float2& size) const override { return size.y; }
    float Along(const float2& point, const float2&) const override { return point.x; }
    float4 Rect(float a, float b, const float2& size) const override { return {a, 0, b, size.y}; }
    float2 Size(float along, float across) const override { return {along, across}; }
};

// The axes hold no state, so all bars share these two and a Scroll never frees its axis.
const CtlScrollVertical   s_vertical;
const CtlScrollHorizontal s_horizontal;

// A running smooth scroll, in positions. It exists only while one is under way and is owned by
// Scroll.
struct Smooth {
    float smoothTime = 0.08f;
    float current = 0;
    float target = 0;
    float velocity = 0;
};

struct Scroll {
    // The part being pressed, or CTL_SCROLL_ELEMENT_NONE without a press. While it is the thumb,
    // ScrollMeasure places the thumb by the pointer instead of by pos.
    u32                  element = CTL_SCROLL_ELEMENT_NONE;
    FrameId              frameId = 0;
    float2               drawSize{0, 0};
    float2               layoutSize{0, 0};
    // The pointer's distance along the axis; it follows the pointer for as long as the press
    // lasts.
    float                pressPoint = 0;
    u32                  page = 0;
    u32                  pos = 0;
    u32                  min = 0, max = 0;
    const CtlScrollAxis* axis = &s_vertical;
    Smooth*              smooth = nullptr;
    // How far from its start the thumb was grabbed, so that it does not jump under the pointer.
    float                grabOffset = 0;

    ~Scroll() { StopSmooth(); }
    // Leaves the update subscription alone; the next Update finds no object and unregisters.
    void StopSmooth() {
        if (smooth) {
            smooth->~Smooth();
            MemFree(smooth);
            smooth = nullptr;
        }
    }
    // Both ends count, so 0 to 99 is 100. In 64 bits the full range 0 to 0xFFFFFFFF gives
    // 4294967296 instead of wrapping to 0.
    i64 Range() const { return (i64)max - (i64)min + 1; }
    // pos clamped as every setter does: within [min, max - page + 1] while the page is shorter
    // than the range, else min.
    u32 Clamp(i64 p) const {
        // With 0 to 99 and a page of 25 the last position is 75. The argument is signed 64 bits so
        // that requests below 0 or past 32 bits clamp correctly.
        if ((i64)page < Range())
            return (u32)std::clamp(p, (i64)min, (i64)max - (i64)page + 1);
        return min;
    }
};

// All lengths run along the axis; step is the distance the thumb moves for one position.
struct Geometry {
    float length, backEnd, forwardEnd, thumbStart, thumbLength, step;
};

// Takes the size asked for, or the other one while that is still zero, as before the first layout
// or drawing.
float2 SizeFor(const Scroll& s, bool drawing) {
    const float2 a = drawing ? s.drawSize : s.layoutSize, b = drawing ? s.layoutSize : s.drawSize;
    return (a.x > 0 || a.y > 0) ? a : b;
}

// For a length of 232, arrows of 16, a range of 0 to 99, a page of 25 and pos 10, the track runs
// from 16 to 216, the thumb is 200 * 25 / 100 = 50 long, step is 150 / 75 = 2 and the thumb starts
// at 16 + 20 = 36.
Geometry ScrollMeasure(const Scroll& s, const float2& size, u32 style, const float2& metrics) {
    Geometry g{};
    g.length = s.axis->Length(size);
    float arrow = metrics.y;
    // A negative metric means no arrows; 0 makes them square, from the thickness metric or else
    // from the bar's real thickness.
    if (arrow < 0)
        arrow = 0;
    else if (arrow == 0)
        arrow = metrics.x > 0 ? metrics.x : s.axis->Thickness(size);
    // In a short bar each arrow gets at most half, so the two never overlap.
    arrow = std::min(arrow, g.length / 2);
    g.backEnd = arrow;
    g.forwardEnd = std::max(g.length - arrow, g.length / 2);
    const float track = std::fabs(g.forwardEnd - g.backEnd);
    const i64 range = s.Range();
    if ((i64)s.page < range) {
        g.thumbLength = track * (float)s.page / (float)range;
        // A thumb of 20 on a track of 200 grows to 32; on a track of 40 it gets only 20, so that
        // there is room left to move.
        if (g.thumbLength < MIN_THUMB)
            g.thumbLength = std::min(track * 0.5f, MIN_THUMB);
        // The divisor is at least 1 here. At the last position the thumb ends exactly at the
        // forward arrow.
        g.step = (track - g.thumbLength) / (float)(range - (i64)s.page);
    } else {
        g.thumbLength = track;
        g.step = 0;
    }
    // A reversed bar counts from the last position: with 0 to 99, a page of 25 and pos 10 the
    // offset is 65.
    const i64 offset = (style & CTL_SCROLL_STYLE_REVERSE) ? (i64)s.max - (i64)s.page + 1 - (i64)s.pos
                                                          : (i64)s.pos - (i64)s.min;
    g.thumbStart = g.backEnd + g.step * (float)std::max<i64>(offset, 0);
    // A dragged thumb follows the pointer smoothly, without snapping to whole positions or waiting
    // for the parent to set pos.
    if (s.element == CTL_SCROLL_ELEMENT_THUMB)
        g.thumbStart = s.pressPoint - s.grabOffset;
    // The upper bound is kept from falling below the lower one, which std::clamp requires.
    g.thumbStart = std::clamp(g.thumbStart, g.backEnd, std::max(g.backEnd, g.forwardEnd - g.thumbLength));
    return g;
}

// Asked anew each time: x is the thickness and y the arrow length, and zeros select the defaults.
// The send runs message code, so callers that go on using the frame test it afterwards.
float2 ScrollMetrics(FrameId id) {
    float2 m{0, 0};
    FrameSendMessage(id, CTL_SCROLL_MSG_GET_METRICS, &m, nullptr);
    return m;
}

// Points exactly on the thumb's edges belong to the thumb. grabOffset is written only for a thumb
// hit.
u32 ScrollHitTest(const Geometry& g, float x, float* grabOffset) {
    if (x < 0 || x > g.length)
        return CTL_SCROLL_ELEMENT_NONE;
    if (x < g.backEnd)
        return CTL_SCROLL_ELEMENT_LINE_BACK;
    if (x > g.forwardEnd)
        return CTL_SCROLL_ELEMENT_LINE_FORWARD;
    if (x < g.thumbStart)
        return CTL_SCROLL_ELEMENT_PAGE_BACK;
    if (x > g.thumbStart + g.thumbLength)
        return CTL_SCROLL_ELEMENT_PAGE_FORWARD;
    *grabOffset = std::fabs(g.thumbStart - x);
    return CTL_SCROLL_ELEMENT_THUMB;
}

// The position the thumb asks for with the pointer at pressPoint, in signed 64 bits.
u32 DragPosition(const Scroll& s, const Geometry& g, float pressPoint, u32 style) {
    const float dist = pressPoint - g.backEnd;
    // The reverse of the thumb's placing: with backEnd 16, step 2 and a grab offset of 5, the
    // pointer at 45 gives (29 - 5) / 2 = 12. A step of 0 means there is nowhere to move. The clamp
    // keeps the value within what llround can return.
    i64 d = g.step > 0 ? (i64)std::llround(std::clamp((dist - s.grabOffset) / g.step, -4.0e18f, 4.0e18f)) : 0;
    d = (style & CTL_SCROLL_STYLE_REVERSE) ? (i64)s.max - (i64)s.page + 1 - d : (i64)s.min + d;
    return s.Clamp(d);
}

bool ScrollNotify(FrameId id, u32 notifyId, u32 value = 0) {
    FrameNotifyParent(id, notifyId, CtlArg(value), nullptr);
    return FrameIsValid(id) != 0;
}

// The element's notification while the pointer is still over the pressed element.
bool Action(FrameId id, Scroll* s, u32 style) {
    // A scratch value, so that this test leaves the offset of the real grab alone.
    float grab = 0;
    const Geometry g = ScrollMeasure(*s, SizeFor(*s, false), style, ScrollMetrics(id));
    if (!FrameIsValid(id))
        return false;
    const u32 element = s->element;
    const u32 under = ScrollHitTest(g, s->pressPoint, &grab);
    // Off the pressed part nothing is sent, yet the result is true, so the timer goes on and the
    // repeat resumes if the pointer returns. It also ends paging once the thumb has reached the
    // pointer.
    if (under != element)
        return true;
    // In a reversed bar the forward end holds the smaller positions, so the ids swap in pairs and
    // keep naming the direction in which the position should go.
    const bool rev = (style & CTL_SCROLL_STYLE_REVERSE) != 0;
    u32 notifyId = 0;
    switch (element) {
    case CTL_SCROLL_ELEMENT_LINE_FORWARD: notifyId = rev ? 8 : 7; break;
    case CTL_SCROLL_ELEMENT_LINE_BACK: notifyId = rev ? 7 : 8; break;
    case CTL_SCROLL_ELEMENT_PAGE_FORWARD: notifyId = rev ? 10 : 9; break;
    case CTL_SCROLL_ELEMENT_PAGE_BACK: notifyId = rev ? 9 : 10; break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'm_element'");
    }
    return ScrollNotify(id, notifyId);
}

// The parent is not notified of a position changed here.
void SetClamped(FrameId id, Scroll* s) {
    s->pos = s->Clamp(s->pos);
    FrameContentInvalidateLayers(id, LAYER_THUMB_BIT);
}

void ScrollBy(FrameId id, Scroll* s, i32 lines) {
    if (!s->smooth) {
        s->smooth = new (MemAlloc(sizeof(Smooth), 0, __FILE__, __LINE__)) Smooth();
        s->smooth->current = (float)s->pos;
        s->smooth->target = (float)s->Clamp((i64)s->pos + lines);
    } else {
        // The position was set to something else than the scroll last reported, so the motion goes
        // on from the real one.
        if ((i64)std::llround(s->smooth->current) != (i64)s->pos)
            s->smooth->current = (float)s->pos;
        // Adds to the target, not to the current position: two calls of 3 from pos 10 aim at 16,
        // however far the motion has come.
        s->smooth->target = (float)s->Clamp((i64)std::llround(s->smooth->target) + lines);
    }
    FrameRegisterMessage(id, FRAME_MSG_UPDATE);
}

void Update(FrameId id, Scroll* s, float dt) {
    Smooth* m = s->smooth;
    if (!m) {
        FrameUnregisterMessage(id, FRAME_MSG_UPDATE);
        return;
    }
    // A critically damped spring, with k approximating exp(-x). With a smoothTime of 0.08 omega is
    // 25; a dt of 0.016 gives x = 0.4 and k of about 0.671, so a scroll from 0 to 10 starting at
    // rest reaches about 0.61 in its first update.
    const float omega = 2 / m->smoothTime;
    const float x = omega * dt;
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = m->current - m->target;
    const float temp = (m->velocity + omega * change) * dt;
    m->velocity = (m->velocity - omega * temp) * k;
    m->current = m->target + (change + temp) * k;
    // Rounded before StopSmooth frees the object that m points to.
    const i64 now = std::llround(m->current), target = std::llround(m->target);
    // Ends as soon as both round to the same position. The cleanup precedes the notification
    // because the parent may start another scroll or destroy the frame in it.
    if (now == target) {
        s->StopSmooth();
        FrameUnregisterMessage(id, FRAME_MSG_UPDATE);
    }
    ScrollNotify(id, CTL_SCROLL_NOTIFY_POSITION, s->Clamp(now));
}

void EnsureVisible(FrameId id, Scroll* s, const CtlScrollRange* span) {
    ASSERT_MSG(span && span->max >= span->min, "range.max >= range.min");
    const i64 first = span->min, last = span->max, pos = s->pos, page = s->page;
    const i64 viewEnd = pos + page;
    // Here the view is pos to pos + page, and the span's max is measured against that end.
    if (first >= pos && last <= viewEnd)
        return;
    // The span already fills the whole view, so moving could not show more of it.
    if (first <= pos && last >= viewEnd)
        return;
    // A span that fits moves the view as little as possible: with pos 20 and page 10, 12 to 15
    // asks for 12 and 35 to 40 asks for 30. A span longer than the page is aligned at the end
    // nearer to the present view, so 35 to 60 asks for 35.
    const i64 request = ((first < pos) == (page >= last - first)) ? first : last - page;
    ScrollNotify(id, CTL_SCROLL_NOTIFY_POSITION, s->Clamp(request));
}

void AddElement(FrameId id, u32 element, float a, float b, const float2& size, const CtlScrollAxis* axis, u32 layer) {
    // Written as a negation so that NaN is dropped too, along with empty parts such as arrows of
    // length 0.
    if (!(b > a))
        return;
    const float4 rect = axis->Rect(a, b, size);
    if (!(rect.x1 > rect.x0) || !(rect.y1 > rect.y0))
        return;
    FrameContentAddElement(id, element, 0, &rect, layer, nullptr);
}

void ScrollContentUpdate(FrameId id, Scroll* s, const FrameMsgContentUpdate* msg, u32 style) {
    // Stored first, since later measuring may fall back on it.
    s->drawSize = {msg->width, msg->height};
    const float2 metrics = ScrollMetrics(id);
    if (!FrameIsValid(id))
        return;
    const Geometry g = ScrollMeasure(*s, s->drawSize, style, metrics);
    const bool arrowsOnly = (style & CTL_SCROLL_STYLE_ARROWS_ONLY) != 0;
    if ((msg->dirtyLayers & LAYER_THUMB_BIT) && !arrowsOnly)
        AddElement(id, CTL_SCROLL_ELEMENT_THUMB, g.thumbStart, g.thumbStart + g.thumbLength, s->drawSize, s->axis,
                   LAYER_THUMB);
    if (msg->dirtyLayers & LAYER_TRACK_BIT) {
        if (!arrowsOnly)
            AddElement(id, 3, g.backEnd, g.forwardEnd, s->drawSize, s->axis, LAYER_TRACK);
        AddElement(id, 2, 0, g.backEnd, s->drawSize, s->axis, LAYER_TRACK);
        AddElement(id, 1, g.forwardEnd, g.length, s->drawSize, s->axis, LAYER_TRACK);
    }
}

// The plain look of the parts, as flat quads in one colour each. False hands an unknown element on
// to the base procedure.
bool ScrollDrawElement(FrameId id, const FrameMsgContentAdd* add) {
    u32 colour;
    switch (add->element) {
    case 1:
    case 2: colour = 0xFF606060; break;
    case 3: colour = 0xFFC8C8C8; break;
    case 4: colour = 0xFF808080; break;
    default: return false;
    }
    HGrMaterial material = GrMaterialCreateColor(&colour, 0x20003E0, 0);
    const float2 size{1, 1}, pos{0, 0};
    FrameContentAddQuad(id, &add->rect, material, &size, &pos, add->layer, add->modelOut);
    HandleClose(material);
    return true;
}

// Asks for the thickness metric (or 12) and two arrows (or 24). Unless it shows arrows only, the
// bar also takes all the length available along its axis.
void MeasureBar(FrameId id, const Scroll& s, FrameMsgMeasure* msg, u32 style) {
    const float2 m = ScrollMetrics(id);
    const float across = m.x > 0 ? m.x : 12;
    float along = m.y > 0 ? 2 * m.y : 24;
    if (!(style & CTL_SCROLL_STYLE_ARROWS_ONLY)) {
        const float available = s.axis == &s_vertical ? msg->availableHeight : msg->availableWidth;
        along = std::max(along, available);
    }
    *msg->size = s.axis->Size(along, across);
}

bool ScrollMouseDown(FrameId id, Scroll* s, const FrameMsgMouse* m, u32 style) {
    if (m->buttonState != 1)
        return true;
    // A press takes over from a running smooth scroll, which would otherwise go on asking for
    // positions.
    s->StopSmooth();
    const float2 size = SizeFor(*s, false);
    const float2 metrics = ScrollMetrics(id);
    if (!FrameIsValid(id))
        return false;
    // Must come before measuring: with a thumb press still recorded, the thumb would be placed at
    // the old press point.
    s->element = CTL_SCROLL_ELEMENT_NONE;
    const Geometry g = ScrollMeasure(*s, size, style, metrics);
    s->pressPoint = s->axis->Along({m->x, m->y}, size);
    s->element = ScrollHitTest(g, s->pressPoint, &s->grabOffset);
    FrameContentInvalidate(id);
    // The comparison relies on the two arrows and the two track parts having neighbouring values,
    // with the thumb outside them.
    if (s->element >= CTL_SCROLL_ELEMENT_LINE_FORWARD && s->element <= CTL_SCROLL_ELEMENT_PAGE_BACK) {
        // The first step is sent at once; the timer only serves the repeats, and is not set for a
        // frame that is gone.
        if (!Action(id, s, style))
            return false;
        FrameSetTimer(id, TIMER_REPEAT, REPEAT_FIRST);
    }
    return true;
}

bool MouseMove(FrameId id, Scroll* s, const FrameMsgMouse* m, u32 style) {
    if (!(m->buttonState & 1) || s->element == CTL_SCROLL_ELEMENT_NONE)
        return true;
    const float2 size = SizeFor(*s, false);
    const float point = s->axis->Along({m->x, m->y}, size);
    if (s->element != CTL_SCROLL_ELEMENT_THUMB) {
        // Nothing is sent here; Action compares the new point with the pressed part at the next
        // timer.
        s->pressPoint = point;
        return true;
    }
    const float2 metrics = ScrollMetrics(id);
    if (!FrameIsValid(id))
        return false;
    const Geometry g = ScrollMeasure(*s, size, style, metrics);
    // Both positions come from the same geometry, so they differ only through the pointer's
    // movement, and small moves within one position send nothing.
    const u32 before = DragPosition(*s, g, s->pressPoint, style);
    s->pressPoint = point;
    const u32 after = DragPosition(*s, g, point, style);
    // Redrawn even when the position stays the same, because the thumb follows the pointer itself.
    FrameContentInvalidateLayers(id, LAYER_THUMB_BIT);
    if (after != before)
        return ScrollNotify(id, CTL_SCROLL_NOTIFY_POSITION, after);
    return true;
}

// Keys of both directions work in either orientation. An unknown key leaves handled false and goes
// on to the base procedure.
bool ScrollKey(FrameId id, u32 key, u32 style, bool* handled) {
    const bool rev = (style & CTL_SCROLL_STYLE_REVERSE) != 0;
    u32 notifyId = 0;
    switch (key) {
    case CTL_KEY_DOWN:
    case CTL_KEY_RIGHT: notifyId = rev ? 8 : 7; break;
    case CTL_KEY_UP:
    case CTL_KEY_LEFT: notifyId = rev ? 7 : 8; break;
    case CTL_KEY_PAGE_DOWN: notifyId = rev ? 10 : 9; break;
    case CTL_KEY_PAGE_UP: notifyId = rev ? 9 : 10; break;
    default: *handled = false; return true;
    }
    *handled = true;
    return ScrollNotify(id, notifyId);
}

}  // namespace

u32 CtlScrollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const u32 style = hdr->style;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Scroll* s = CtlSlotNew<Scroll>(hdr);
        s->frameId = id;
        s->axis = (style & CTL_SCROLL_STYLE_HORIZONTAL) ? (const CtlScrollAxis*)&s_horizontal : &s_vertical;
        FrameSetTouchFlags(id, FRAME_TOUCH_TAKE, 0);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlSlotDelete<Scroll>(hdr);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    Scroll* s = CtlSlot<Scroll>(hdr);
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    // Cleared once a handler finds the frame destroyed; s is freed then and the base procedure
    // must not be called.
    bool alive = true;
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_ADD:
        if (ScrollDrawElement(id, (const FrameMsgContentAdd*)p1))
            return 0;
        break;
    case FRAME_MSG_CONTENT_UPDATE:
        ScrollContentUpdate(id, s, (const FrameMsgContentUpdate*)p1, style);
        alive = FrameIsValid(id) != 0;
        break;
    case FRAME_MSG_LAYOUT:
        s->layoutSize = ((const FrameMsgLayout*)p1)->clientSize;
        break;
    case FRAME_MSG_GAMEPAD_POINTER: {
        // The pointer rests on the centre of the forward arrow.
        const float2 metrics = ScrollMetrics(id);
        if (!FrameIsValid(id))
            return 0;
        const float2 size = SizeFor(*s, false);
        const Geometry g = ScrollMeasure(*s, size, style, metrics);
        const float4 r = s->axis->Rect(g.forwardEnd, g.length, size);
        auto* msg = (FrameMsgGamepadPointer*)p1;
        msg->point = {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
        msg->result |= FRAME_GAMEPAD_POINTER_HANDLED;
        return 0;
    }
    case FRAME_MSG_MEASURE:
        MeasureBar(id, *s, (FrameMsgMeasure*)p1, style);
        alive = FrameIsValid(id) != 0;
        break;
    case FRAME_MSG_MOUSE_DOWN:
        alive = ScrollMouseDown(id, s, (const FrameMsgMouse*)p1, style);
        break;
    case FRAME_MSG_MOUSE_MOVE:
        alive = MouseMove(id, s, (const FrameMsgMouse*)p1, style);
        break;
    case FRAME_MSG_MOUSE_UP:
        if (((const FrameMsgMouse*)p1)->button == 0) {
            // Without a pressed part the thumb is placed by pos again, so it has to be redrawn.
            s->element = CTL_SCROLL_ELEMENT_NONE;
            FrameContentInvalidate(id);
            FrameKillTimer(id, TIMER_REPEAT);
        }
        break;
    case FRAME_MSG_TIMER:
        // The element test ignores a timer that fires without an arrow or track part being
        // pressed.
        if (((const FrameMsgTimer*)p1)->code == TIMER_REPEAT && s->element >= CTL_SCROLL_ELEMENT_LINE_FORWARD &&
            s->element <= CTL_SCROLL_ELEMENT_PAGE_BACK) {
            alive = Action(id, s, style);
            // Set again only after Action, so each repeat waits for the one before and none is set
            // for a destroyed frame.
            if (alive)
                FrameSetTimer(id, TIMER_REPEAT, REPEAT_NEXT);
        }
        break;
    case FRAME_MSG_KEY_DOWN: {
        bool handled = false;
        alive = ScrollKey(id, ((const FrameMsgKey*)p1)->key, style, &handled);
        if (handled || !alive)
            return 0;
        break;
    }
    case FRAME_MSG_UPDATE:
        Update(id, s, ((const float*)p1)[1]);
        alive = FrameIsValid(id) != 0;
        break;
    case CTL_SCROLL_MSG_GET_ELEMENT:
        ASSERT_MSG(p2, "element");
        *(u32*)p2 = s->element;
        return *(u32*)p2;
    case CTL_SCROLL_MSG_GET_PAGE:
        ASSERT_MSG(p2, "size");
        *(u32*)p2 = s->page;
        return *(u32*)p2;
    case CTL_SCROLL_MSG_GET_POS:
        ASSERT_MSG(p2, "pos");
        *(u32*)p2 = s->pos;
        return *(u32*)p2;
    case CTL_SCROLL_MSG_GET_RANGE:
        ASSERT_MSG(p2, "range");
        *(CtlScrollRange*)p2 = {s->min, s->max};
        return 0;
    case CTL_SCROLL_MSG_SCROLL_BY:
        ScrollBy(id, s, (i32)(unsigned_ptr)p1);
        break;
    case CTL_SCROLL_MSG_ENSURE_VISIBLE:
        EnsureVisible(id, s, (const CtlScrollRange*)p1);
        alive = FrameIsValid(id) != 0;
        break;
    case CTL_SCROLL_MSG_SET_PAGE:
        // A page of 0 becomes 1. The page also decides the last position, so pos is clamped again.
        s->page = std::max<u32>(1, (u32)(unsigned_ptr)p1);
        SetClamped(id, s);
        break;
    case CTL_SCROLL_MSG_SET_POS:
        s->pos = (u32)(unsigned_ptr)p1;
        SetClamped(id, s);
        break;
    case CTL_SCROLL_MSG_SET_RANGE: {
        const auto* range = (const CtlScrollRange*)p1;
        ASSERT_MSG(range && range->max >= range->min, "range.max >= range.min");
        // Both ends are stored before clamping, since Clamp needs the pair to be consistent.
        s->min = range->min;
        s->max = range->max;
        SetClamped(id, s);
        break;
    }
    default:
        break;
    }
    return alive ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

int CtlScrollIsNeeded(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 page = 0;
    CtlScrollRange range{0, 0};
    FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    // In 64 bits, as the full 32-bit range has one position more than u32 can count. A page of 10
    // over 0 to 9 needs no bar; over 0 to 10 it does.
    return (i64)page < (i64)range.max - (i64)range.min + 1;
}

CtlScrollRange* CtlScrollGetRange(CtlScrollRange* out, FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT(out);
    *out = {0, 0};
    FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, out);
    return out;
}

u32 CtlScrollGetElement(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 value = 0;
    FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &value);
    return value;
}

// slotObject must be the class slot's object of a scroll bar. Returns 0 and leaves out untouched
// when no smooth scroll is running.
int CtlScrollGetSmoothForTest(const void* slotObject, float out[4]) {
    const Scroll* s = (const Scroll*)slotObject;
    if (!s || !s->smooth)
        return 0;
    out[0] = s->smooth->smoothTime;
    out[1] = s->smooth->current;
    out[2] = s->smooth->target;
    out[3] = s->smooth->velocity;
    return 1;
}
