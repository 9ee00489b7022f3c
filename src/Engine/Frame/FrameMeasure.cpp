// Measuring, margin placement, coordinate conversions and the pixel grid: the geometry services
// that controls use from their measure and layout handlers.
#include "Engine/Frame/FramePrivate.h"

#include <algorithm>
#include <cmath>

namespace {

// Replaces an open axis in FrameMeasureIn. It is finite, so subtracting margins from it and taking
// a minimum against it still give ordinary numbers.
constexpr float UNLIMITED = 100000.0f;

float Width(const float4& r) {
    return r.x1 - r.x0;
}
float Height(const float4& r) {
    return r.y1 - r.y0;
}

// The grid step. The snapping functions divide by it, so it must not be zero.
float UiGrid() {
    return FrameSys().uiScale;
}

// The slot of a child in the margins; fills *x, *y, *w, *h.
void MarginsSlot(FrameId frameId, u32 f, const float4* m, const FrameMarginsParams& p, float* x, float* y,
                 float* w, float* h) {
    ASSERT(m);
    ASSERT_MSG(MathRectIsValid(m), "MathRectIsValid(*margins)");
    ASSERT_MSG(p.inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
               "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    // Only an exact input size replaces the margins here. A MAX or MIN input does not narrow what
    // the frame is offered; it bounds the measured result afterwards.
    float2 avail{(p.inputMask & FrameMarginsParams::INPUT_WIDTH) ? p.width : Width(*m),
                 (p.inputMask & FrameMarginsParams::INPUT_HEIGHT) ? p.height : Height(*m)};
    // Measuring sends messages to the frame, so it is skipped when neither axis needs the answer.
    // If one axis is open, both are passed on, and a height can then depend on the fixed width.
    bool widthFixed = (f & FRAME_MARGINS_FILL_WIDTH) || (p.inputMask & FrameMarginsParams::INPUT_WIDTH);
    bool heightFixed = (f & FRAME_MARGINS_FILL_HEIGHT) || (p.inputMask & FrameMarginsParams::INPUT_HEIGHT);
    float2 measured{0, 0};
    if (!(widthFixed && heightFixed))
        FrameMeasureIn(&measured, frameId, &avail);

    // Fill wins over every input, then exact, MAX and MIN in that order. The same p.width serves
    // as the size, the cap or the floor: with p.width 80 and a measured 120, MAX gives 80 and MIN
    // gives 120.
    if (f & FRAME_MARGINS_FILL_WIDTH)
        *w = Width(*m);
    else if (p.inputMask & FrameMarginsParams::INPUT_WIDTH)
        *w = p.width;
    else if (p.inputMask & FrameMarginsParams::INPUT_WIDTH_MAX)
        *w = std::min(p.width, measured.x);
    else if (p.inputMask & FrameMarginsParams::INPUT_WIDTH_MIN)
        *w = std::max(p.width, measured.x);
    else
        *w = measured.x;
    if (f & FRAME_MARGINS_FILL_HEIGHT)
        *h = Height(*m);
    else if (p.inputMask & FrameMarginsParams::INPUT_HEIGHT)
        *h = p.height;
    else if (p.inputMask & FrameMarginsParams::INPUT_HEIGHT_MAX)
        *h = std::min(p.height, measured.y);
    else if (p.inputMask & FrameMarginsParams::INPUT_HEIGHT_MIN)
        *h = std::max(p.height, measured.y);
    else
        *h = measured.y;

    // In margins from 10 to 110, a width of 40 lands at 10 for left, 70 for right and 40 for
    // center. Nothing clamps x, so a wider frame sticks out of the margins. One of these flags is
    // required, since nothing else assigns *x.
    if (f & (FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_LEFT))
        *x = m->x0;
    else if (f & FRAME_MARGINS_RIGHT)
        *x = m->x1 - *w;
    else if (f & FRAME_MARGINS_CENTER)
        *x = m->x0 + (Width(*m) - *w) / 2;
    else
        ASSERT_MSG(false, "No horizontal placement flags were specified.");
    // Y grows upwards, so bottom is y0. FRAME_MARGINS_CENTER is shared by both axes: together with
    // FILL_WIDTH it centers only vertically.
    if (f & (FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_BOTTOM))
        *y = m->y0;
    else if (f & FRAME_MARGINS_TOP)
        *y = m->y1 - *h;
    else if (f & FRAME_MARGINS_CENTER)
        *y = m->y0 + (Height(*m) - *h) / 2;
    else
        ASSERT_MSG(false, "No vertical placement flags were specified.");
}

// Removes the slot from the margins so that the next child gets what is left. Without a shrink
// flag the margins stay whole and the next child shares the same space.
void MarginsTake(u32 f, float4* m, float w, float h) {
    if (f & FRAME_MARGINS_SHRINK_H) {
        // A filling child leaves nothing, so both edges meet in the middle: 0 to 100 becomes 50 to
        // 50. Otherwise LEFT or RIGHT must be set, because FrameMarginsShrink asserts on an empty
        // edge mask.
        if (f & FRAME_MARGINS_FILL_WIDTH)
            m->x0 = m->x1 = (m->x0 + m->x1) / 2;
        else
            FrameMarginsShrink(w, f & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), m);
    }
    if (f & FRAME_MARGINS_SHRINK_V) {
        if (f & FRAME_MARGINS_FILL_HEIGHT)
            m->y0 = m->y1 = (m->y0 + m->y1) / 2;
        else
            FrameMarginsShrink(h, f & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), m);
    }
}

}  // namespace

// ---- Measuring --------------------------------------------------------------------------------------------
float4* FrameGetMargins(float4* out, FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    ASSERT(out);
    *out = {0, 0, 0, 0};
    // The result was zeroed before the dispatch, so a class that leaves the message unanswered has
    // no margins.
    FrameDispatch(frame, FRAME_MSG_GET_MARGINS, nullptr, out);
    return out;
}

float2* FrameMeasure(float2* out, FrameId frameId) {
    const float2 unlimited{0, 0};
    return FrameMeasureIn(out, frameId, &unlimited);
}

// Returns the outer size, margins included. Each axis is settled by the first source that gives a
// nonzero value: the class's measure handler, the form's default size, then the layout items.
float2* FrameMeasureIn(float2* out, FrameId frameId, const float2* available) {
    Frame* frame = FrameGet(frameId);
    ASSERT(out && available);
    float2 avail = *available;
    const int2 least = FrameLeastSize(frame);
    // Zero or less means unlimited. Any other value is raised to the frame's least size: 50
    // offered to a frame with a least width of 80 becomes 80.
    avail.x = avail.x <= 0 ? UNLIMITED : std::max(avail.x, (float)least.x);
    avail.y = avail.y <= 0 ? UNLIMITED : std::max(avail.y, (float)least.y);
    float4 m;
    FrameGetMargins(&m, frameId);
    *out = {0, 0};
    // A handler may destroy the frame, so its life is checked after each step that can run one.
    // Until the end *out stays {0, 0}, which is what these early returns report.
    if (!FrameAlive(frame, frameId))
        return out;
    // Here m holds a thickness per side, not a rectangle as in the margins functions, hence the
    // sums. Margins of 15 and 15 in 20 available leave 0, not -10.
    float2 content{std::max(avail.x - m.x0 - m.x1, 0.0f), std::max(avail.y - m.y1 - m.y0, 0.0f)};
    float2 size{0, 0};
    FrameMsgMeasure msg{content.x, content.y, &size};
    FrameDispatch(frame, FRAME_MSG_MEASURE, &msg, nullptr);
    if (!FrameAlive(frame, frameId))
        return out;
    // What the class left open comes from the default size of the frame's form, within the content.
    const FrameFormSize def = FormGetDefSize(frame);
    // Zero marks an axis the handler left open. Only the default is capped by the content, 200 in
    // 150 becoming 150; a size the handler chose is kept even if larger.
    if (size.x == 0)
        size.x = std::min(content.x, (float)def.x);
    if (size.y == 0)
        size.y = std::min(content.y, (float)def.y);
    // What is still open comes from the layout items.
    float2 items;
    if (size.x == 0 || size.y == 0) {
        const bool measured = FrameLayoutItemsMeasure(frame, content, &items);
        if (!FrameAlive(frame, frameId))
            return out;
        if (!measured)
            items = {0, 0};
        // The items fill only the open axis: a class width of 120 with items of 90 by 30 gives 120
        // by 30.
        if (size.x == 0)
            size.x = items.x;
        if (size.y == 0)
            size.y = items.y;
    }
    *out = {size.x + m.x0 + m.x1, size.y + m.y0 + m.y1};
    return out;
}

// ---- Margins ----------------------------------------------------------------------------------------------
void FrameMarginsPlace(FrameId frameId, u32 marginsFlags, float4* margins, FrameMarginsParams* params) {
    FrameMarginsParams local{};
    FrameMarginsParams& p = params ? *params : local;
    ASSERT_MSG(margins, "margins");
    float x, y, w, h;
    MarginsSlot(frameId, marginsFlags, margins, p, &x, &y, &w, &h);
    // Measuring may have destroyed the frame, so the id is checked again. The margins are still
    // taken and the outputs still filled.
    if (FrameIsValid(frameId)) {
        float2 pos{x, y}, size{w, h};
        FramePlace(frameId, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    MarginsTake(marginsFlags, margins, w, h);
    p.outX = x;
    p.outY = y;
    p.outWidth = w;
    p.outHeight = h;
}

// The dry run of FrameMarginsPlace: it takes the margins in the same way but moves no frame. The
// caller initializes occupiedDims and passes it through the calls for all children.
void FrameMarginsMeasure(FrameId frameId, u32 marginsFlags, float4* margins, float2* occupiedDims,
                         FrameMarginsParams* params) {
    FrameMarginsParams local{};
    FrameMarginsParams& p = params ? *params : local;
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(occupiedDims, "occupiedDims");
    float x, y, w, h;
    MarginsSlot(frameId, marginsFlags, margins, p, &x, &y, &w, &h);
    MarginsTake(marginsFlags, margins, w, h);
    // Children that shrink an axis stack along it and add up; others overlap and the largest
    // counts. Widths of 30 and 50 occupy 80 with SHRINK_H on both, and 50 without it.
    occupiedDims->x = (marginsFlags & FRAME_MARGINS_SHRINK_H) ? occupiedDims->x + w : std::max(occupiedDims->x, w);
    occupiedDims->y = (marginsFlags & FRAME_MARGINS_SHRINK_V) ? occupiedDims->y + h : std::max(occupiedDims->y, h);
    p.outX = x;
    p.outY = y;
    p.outWidth = w;
    p.outHeight = h;
}

// Each edge moves inwards by amount and stops at the opposite one, so ordered margins never
// invert. With LEFT and RIGHT both set, 0 to 100 shrunk by 20 becomes 20 to 80; shrunk by 60 it
// closes at 60, because the left edge moves first.
void FrameMarginsShrink(float amount, u32 marginsFlags, float4* margins) {
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(marginsFlags & EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    float4& m = *margins;
    if (marginsFlags & FRAME_MARGINS_BOTTOM)
        m.y0 = std::min(m.y0 + amount, m.y1);
    if (marginsFlags & FRAME_MARGINS_LEFT)
        m.x0 = std::min(m.x0 + amount, m.x1);
    if (marginsFlags & FRAME_MARGINS_RIGHT)
        m.x1 = std::max(m.x1 - amount, m.x0);
    if (marginsFlags & FRAME_MARGINS_TOP)
        m.y1 = std::max(m.y1 - amount, m.y0);
}

// Reserves empty space without a frame. It adds what the margins really lost, so asking for 30
// when 10 are left adds 10.
void FrameMarginsPlaceShrink(float amount, u32 marginsFlags, float4* margins, float2* occupiedDims) {
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(occupiedDims, "occupiedDims");
    float4 before = *margins;
    FrameMarginsShrink(amount, marginsFlags, margins);
    occupiedDims->x += Width(before) - Width(*margins);
    occupiedDims->y += Height(before) - Height(*margins);
}

// ---- Coordinates ------------------------------------------------------------------------------------------
float2* FrameMapPoint(float2* out, FrameId srcFrameId, const float2* point, FrameId dstFrameId) {
    // Goes through the space both client rectangles are given in: x 5 in a source starting at 100
    // is 25 in a target starting at 80.
    Frame* src = FrameGetOrRoot(srcFrameId);
    Frame* dst = FrameGetOrRoot(dstFrameId);
    ASSERT(out && point);
    if (src == dst) {
        ASSERT_MSG(false, "srcFrameId != dstFrameId");
        *out = {0, 0};
        return out;
    }
    *out = {point->x + src->client.x0 - dst->client.x0, point->y + src->client.y0 - dst->client.y0};
    return out;
}

// Maps -1..1 onto the client area, with 0 at its middle: 0.5 in a width of 200 gives 150.
float2* FrameNormalizedToLocal(float2* out, FrameId frameId, const float2* point) {
    Frame* frame = FrameGet(frameId);
    ASSERT(out && point);
    *out = {(point->x + 1) / 2 * Width(frame->client), (point->y + 1) / 2 * Height(frame->client)};
    return out;
}

// The inverse of FrameNormalizedToLocal. It divides by the client size, which must therefore not
// be zero on either axis.
float2* FrameLocalToNormalized(float2* out, FrameId frameId, const float2* point) {
    Frame* frame = FrameGet(frameId);
    ASSERT(out && point);
    *out = {point->x / Width(frame->client) * 2 - 1, point->y / Height(frame->client) * 2 - 1};
    return out;
}

float2* FrameScreenToUnit(float2* out, const float2* point) {
    FRAME_THREAD();
    ASSERT(out && point);
    const float2 screen = FrameSys().uiSize;
    *out = {point->x / screen.x, point->y / screen.y};
    return out;
}

// Rounds up, but forgives an excess of a hundredth of a step so that float noise does not cost a
// whole one. With a step of 2, 4.01 stays at 4 while 4.1 becomes 6.
float FrameSnapToUiScale(float x) {
    FRAME_THREAD();
    float s = UiGrid();
    return std::ceil(x / s - 0.01f) * s;
}

// Unlike the other two, this rounds to the nearest step, with halves going away from zero: at a
// step of 2, 3 becomes 4 and -3 becomes -4.
float2* FrameSnapPointToUiScale(float2* out, const float2* point) {
    FRAME_THREAD();
    ASSERT(out && point);
    float s = UiGrid();
    *out = {std::round(point->x / s) * s, std::round(point->y / s) * s};
    return out;
}

// Snaps every edge on its own by the rule of FrameSnapToUiScale, so rectangles sharing an edge
// still share it. The size may change: at a step of 2, 1 to 4 becomes 2 to 4.
float4* FrameSnapRectToUiScale(float4* out, const float4* rect) {
    FRAME_THREAD();
    ASSERT(out && rect);
    float s = UiGrid();
    *out = {std::ceil(rect->x0 / s - 0.01f) * s, std::ceil(rect->y0 / s - 0.01f) * s,
            std::ceil(rect->x1 / s - 0.01f) * s, std::ceil(rect->y1 / s - 0.01f) * s};
    return out;
}
