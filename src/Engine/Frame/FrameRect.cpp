// Placement and rectangles: where frames want to be (their placements), where they are (frame,
// client and clip rectangles in screen units) and the layout pass that turns the one into the
// other once per drawn frame, for the frames on the dirty list only.
#include "Engine/Frame/FramePrivate.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns placements into rectangles in screen units, with y growing upwards. Setters change a
// frame's placement, sizes or scroll offset and mark the affected frames in the dirty queue.
// FrameLayoutPass empties that queue: FrameComputeRect works out the new frame rectangle, then
// LayoutOne stores the frame, client and clip rectangles, sends the layout and position messages
// and marks the children when the area they depend on has changed. A parent has to be positioned
// before its children. Messages and measuring can destroy a frame, so its id is kept and
// FrameAlive asked before the pointer is used again.
constexpr float SAME = 0.1f;  // rounding noise below this never reaches children or messages

bool RectNear(float a, float b) {
    return std::fabs(a - b) < SAME;
}

bool RectNear(const float4& a, const float4& b) {
    return RectNear(a.x0, b.x0) && RectNear(a.y0, b.y0) && RectNear(a.x1, b.x1) && RectNear(a.y1, b.y1);
}

float4 Intersect(const float4& a, const float4& b) {
    float4 out;
    MathRectIntersect(&out, &a, &b);
    return out;
}

// The placement for pos..pos + size in a parent client area of w x h.
FramePlacement PlacementFor(const float2& pos, const float2& size, u32 flags, float w, float h) {
    // The inverse of FramePlacementRect for the same w and h. Right and top anchors store
    // distances from the far edge, and no anchor stores distances from the middle. With w = 100, x
    // 40 and width 20, a right anchor gives x0 = 60 and x1 = 40, while no anchor gives 10 and 10;
    // both lead back to 40..60.
    FramePlacement p{flags, 0, 0, 0, 0};
    bool left = flags & FRAME_ANCHOR_LEFT, right = flags & FRAME_ANCHOR_RIGHT;
    bool bottom = flags & FRAME_ANCHOR_BOTTOM, top = flags & FRAME_ANCHOR_TOP;
    if (left && right) {
        p.x0 = pos.x;
        p.x1 = w - pos.x - size.x;
    } else if (left) {
        p.x0 = pos.x;
        p.x1 = pos.x + size.x;
    } else if (right) {
        p.x0 = w - pos.x;
        p.x1 = w - pos.x - size.x;
    } else {
        p.x0 = w / 2 - pos.x;
        p.x1 = pos.x + size.x - w / 2;
    }
    if (bottom && top) {
        p.y0 = pos.y;
        p.y1 = h - pos.y - size.y;
    } else if (bottom) {
        p.y0 = pos.y;
        p.y1 = pos.y + size.y;
    } else if (top) {
        p.y0 = h - pos.y;
        p.y1 = h - pos.y - size.y;
    } else {
        p.y0 = h / 2 - pos.y;
        p.y1 = pos.y + size.y - h / 2;
    }
    return p;
}

float2 ParentClientSize(const Frame* frame) {
    // The root has no parent, so the screen takes the parent's place.
    if (!frame->parent) {
        float2 screen;
        return *FrameGetScreenSize(&screen);
    }
    return FrameClientSize(frame->parent);
}

FrameFormSize RoundedSize(float2 size) {
    // Negative sizes are raised to 0 before the cast, because as u32 they would wrap to huge
    // values.
    return {(u32)std::max(0L, std::lround(size.x)), (u32)std::max(0L, std::lround(size.y))};
}

// The design size with each 0 component taken from the frame's form.
int2 DesignSizeOf(const Frame* frame) {
    const FrameFormSize min = FormGetMinSize(frame);
    return {frame->designSize[0] ? frame->designSize[0] : (i32)min.x, frame->designSize[1] ? frame->designSize[1] : (i32)min.y};
}

}  // namespace

// The lower bound FrameComputeRect applies, chosen for each component by itself: design size, then
// the form's minimum, then the form's default. A design size of {0, 30} with a form minimum of {0,
// 10} and a default of {80, 20} gives {80, 30}.
int2 FrameLeastSize(const Frame* frame) {
    const int2 design = DesignSizeOf(frame);
    const FrameFormSize def = FormGetDefSize(frame);
    return {design.x ? design.x : (i32)def.x, design.y ? design.y : (i32)def.y};
}

namespace {

// The size by the placement alone, without form, measuring or least size. A 0 component therefore
// means that the size is still to be derived.
float2 PlacedSize(const Frame* frame) {
    float2 parent = ParentClientSize(frame);
    float4 rel = FramePlacementRect(frame->placement, parent.x, parent.y);
    return {rel.x1 - rel.x0, rel.y1 - rel.y0};
}

// Layout of one frame with its new frame rectangle r (the pass checks the frame before).
void LayoutOne(Frame* frame, float4 r) {
    const FrameId id = frame->id;
    ASSERT_MSG(MathRectIsValid(r), "MathRectIsValid(rect)");
    const float4 screen = FrameScreenRect();
    // A popup is first shifted back onto the screen at its full size and cut only if it is still
    // too large. On a screen 800 wide, 750..850 moves to 700..800, while -10..900 moves to 0..910
    // and is cut to 0..800.
    if (frame->style & FRAME_STYLE_POPUP) {
        float dx = r.x0 < 0 ? -r.x0 : r.x1 > screen.x1 ? screen.x1 - r.x1 : 0;
        float dy = r.y0 < 0 ? -r.y0 : r.y1 > screen.y1 ? screen.y1 - r.y1 : 0;
        r = {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
        r = Intersect(r, screen);
        r.x1 = std::max(r.x1, r.x0);
        r.y1 = std::max(r.y1, r.y0);
    }
    // The comparison is with the stored rectangle, which is replaced only on a real change, so
    // small steps add up instead of drifting by unseen: two moves of 0.06 make 0.12 and count.
    bool frameSame = RectNear(r, frame->rect);
    bool sizeSame = true;
    if (!frameSame) {
        sizeSame = RectNear(r.x1 - r.x0, frame->rect.x1 - frame->rect.x0) &&
                   RectNear(r.y1 - r.y0, frame->rect.y1 - frame->rect.y0);
        frame->rect = r;
    }
    // The code passed on is 1 for a frame that only moved and 0 for one whose size changed.
    if (!frameSame)
        FrameContentOnChange(frame, sizeSame ? 1 : 0, 0);

    float4 parentClip = FrameParentClip(frame);
    float4 both = Intersect(parentClip, r);
    // A frame that merely touches the clip edge has an overlap of zero width or height and counts
    // as clipped too.
    bool clipped = !(both.x0 < both.x1) || !(both.y0 < both.y1);
    // The last argument toggles the flag, so the call is made only when the wanted value differs
    // from the present one.
    if (clipped != ((frame->state & FRAME_STATE_CLIPPED) != 0))
        FrameStateChange(frame, 0, 0, FRAME_STATE_CLIPPED);

    float4 margins;
    FrameGetMargins(&margins, id);
    if (!FrameAlive(frame, id))
        return;
    // The margins are insets from each edge: x0 and y0 at the left and bottom, x1 and y1 at the
    // right and top.
    float4 client{r.x0 + margins.x0, r.y0 + margins.y0, r.x1 - margins.x1, r.y1 - margins.y1};
    // Margins larger than the frame would turn the client area inside out. It collapses to zero
    // size instead: a frame 0..10 with margins 8 and 6 gives 8..4, which becomes 4..4.
    if (client.x0 > client.x1)
        client.x0 = client.x1;
    if (client.y0 > client.y1)
        client.y0 = client.y1;
    bool clientSame = RectNear(client, frame->client);
    bool clientResized = false;
    if (!clientSame) {
        // Moving and resizing are told apart because only a resize needs a new layout message; a
        // plain move still reaches the children below.
        clientResized = std::fabs((client.x1 - client.x0) - (frame->client.x1 - frame->client.x0)) >= SAME ||
                        std::fabs((client.y1 - client.y0) - (frame->client.y1 - frame->client.y0)) >= SAME;
        frame->client = client;
        FrameContentOnChange(frame, clientResized ? 2 : 3, 0);
    }

    float4 clip;
    // This clip is what the children receive through FrameParentClip. Viewports and scrolled
    // frames narrow it to their own client area; any other frame passes its parent's clip on, so
    // its children may show outside its rectangle.
    if (!frame->parent)
        clip = screen;
    else if ((frame->style & FRAME_STYLE_VIEWPORT) || (frame->state & FRAME_STATE_SCROLLED))
        clip = Intersect(client, parentClip);
    else
        clip = parentClip;
    // Without an overlap the edges can come out reversed; the clip then becomes an empty
    // rectangle, not an inverted one.
    if (clip.x0 > clip.x1)
        clip.x0 = clip.x1;
    if (clip.y0 > clip.y1)
        clip.y0 = clip.y1;
    bool clipSame = RectNear(clip, frame->clip);
    if (!clipSame)
        frame->clip = clip;

    // Children take their position from the client area and their clip from this one, so a change
    // in either means they must be computed again.
    if (!clientSame || !clipSame)
        FrameDirtyChildren(frame);

    if (clientResized || (frame->state & FRAME_STATE_LAYOUT)) {
        // The flag is cleared before the message goes out. A handler that asks for another layout
        // sets it again, and that request survives.
        FrameStateChange(frame, 0, FRAME_STATE_LAYOUT, 0);
        // Both rectangles are measured from the client origin, so with margins the frame's corner
        // is negative: a left margin of 4 gives x0 = -4.
        FrameMsgLayout layout{{client.x1 - client.x0, client.y1 - client.y0},
                              {r.x0 - client.x0, r.y0 - client.y0, r.x1 - client.x0, r.y1 - client.y0}};
        FrameDispatch(frame, FRAME_MSG_LAYOUT, &layout, nullptr);
        if (!FrameAlive(frame, id))
            return;
    }
    // A frame not yet positioned gets the message even if its rectangle did not change, so the
    // first layout is reported as well. The root has no parent to be relative to and gets none.
    if ((frameSame && (frame->state & FRAME_STATE_POSITIONED)) || !frame->parent)
        return;
    const Frame* parent = frame->parent;
    FrameMsgPosition position{{r.x0 - parent->client.x0, r.y0 - parent->client.y0},
                              {r.x1 - r.x0, r.y1 - r.y0},
                              FrameClientSize(parent)};
    FrameDispatch(frame, FRAME_MSG_POSITION, &position, nullptr);
}

// Zeroing the rectangles makes the comparisons in LayoutOne see the old sizes and positions as
// changed. Clearing the positioned flag makes position messages go out again and holds the
// children back until their parent has been laid out.
void RelayoutTree(Frame* frame) {
    frame->client = frame->clip = frame->rect = float4{0, 0, 0, 0};
    FrameStateChange(frame, 0, FRAME_STATE_POSITIONED, 0);
    FrameDirty(frame);
    for (Frame* child = frame->childList.Head(); child; child = frame->childList.Next(child))
        RelayoutTree(child);
}

// Keeps the anchored edge in place and moves the other. A negative width becomes 1, while 0 stays
// 0 and leaves the width to be derived by FrameComputeRect.
void SetWidthOf(FramePlacement& p, float w) {
    if (w < 0)
        w = 1;
    u32 flags = p.anchorFlags;
    // With both edges anchored the width follows from the parent, so there is nothing to set.
    if ((flags & FRAME_ANCHOR_LEFT) && (flags & FRAME_ANCHOR_RIGHT))
        return;
    if (flags & FRAME_ANCHOR_LEFT) {
        p.x1 = p.x0 + w;
    } else if (flags & FRAME_ANCHOR_RIGHT) {
        // Both values are distances from the right edge, the left side having the larger one: x1 =
        // 5 and w = 20 give x0 = 25.
        p.x0 = p.x1 + w;
    } else {
        // The frame's middle stays where it was relative to the parent's middle. With x0 = 10 and
        // x1 = 30 it spans -10..30 around c = 10; a width of 20 gives x0 = 0 and x1 = 20, again
        // around 10.
        float c = (p.x1 - p.x0) / 2;
        p.x0 = w / 2 - c;
        p.x1 = w / 2 + c;
    }
}

void SetHeightOf(FramePlacement& p, float h) {
    if (h < 0)
        h = 1;
    u32 flags = p.anchorFlags;
    if ((flags & FRAME_ANCHOR_BOTTOM) && (flags & FRAME_ANCHOR_TOP))
        return;
    if (flags & FRAME_ANCHOR_BOTTOM) {
        p.y1 = p.y0 + h;
    } else if (flags & FRAME_ANCHOR_TOP) {
        p.y0 = p.y1 + h;
    } else {
        float c = (p.y1 - p.y0) / 2;
        p.y0 = h / 2 - c;
        p.y1 = h / 2 + c;
    }
}

// Keeps the low 16 bits and does not clamp: 40000 becomes -25536.
i16 Cut16(i32 v) {
    return (i16)(u16)(u32)v;
}

}  // namespace

// ---- Helpers of the other parts ---------------------------------------------------------------------------
float2 FrameClientSize(const Frame* frame) {
    return {frame->client.x1 - frame->client.x0, frame->client.y1 - frame->client.y0};
}

float4 FrameScreenRect() {
    const float2 size = FrameSys().uiSize;
    return {0, 0, size.x, size.y};
}

// Popups and overlays are cut by the screen only, so they may reach beyond their parent. For other
// frames the result is as recent as the parent's last layout.
float4 FrameParentClip(const Frame* frame) {
    if (!frame->parent || (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
        return FrameScreenRect();
    return frame->parent->clip;
}

// What x0..y1 mean depends on the anchors of each axis: insets when both edges are anchored,
// distances from the one anchored edge, or distances from the middle when none is.
float4 FramePlacementRect(const FramePlacement& p, float w, float h) {
    u32 flags = p.anchorFlags;
    bool left = flags & FRAME_ANCHOR_LEFT, right = flags & FRAME_ANCHOR_RIGHT;
    bool bottom = flags & FRAME_ANCHOR_BOTTOM, top = flags & FRAME_ANCHOR_TOP;
    float l, r, b, t;
    if (left && right) {
        l = p.x0;
        // A stretched frame in too small a parent shrinks to zero, not below: with x0 = 10 and x1
        // = 20, w = 100 gives 10..80, but w = 25 gives 10..10.
        r = std::max(p.x0, w - p.x1);
    } else if (left) {
        l = p.x0;
        r = p.x1;
    } else if (right) {
        l = w - p.x0;
        r = w - p.x1;
    } else {
        l = w / 2 - p.x0;
        r = w / 2 + p.x1;
    }
    if (bottom && top) {
        b = p.y0;
        t = std::max(p.y0, h - p.y1);
    } else if (top) {
        b = h - p.y0;
        t = h - p.y1;
    } else if (bottom) {
        b = p.y0;
        t = p.y1;
    } else {
        b = h / 2 - p.y0;
        t = h / 2 + p.y1;
    }
    // Reversed edges end as a zero size, which FrameComputeRect then treats as a size to be
    // derived.
    return {std::min(l, r), std::min(b, t), r, t};
}

void FrameDirty(Frame* frame) {
    FrameSys().dirtyQueue.Mark(frame);
}

void FrameDirtyChildren(Frame* frame) {
    for (Frame* child = frame->childList.Head(); child; child = frame->childList.Next(child))
        FrameDirty(child);
}

// Fills each size component from the first source that gives one: placement, form, then measuring;
// the least size is applied last. Returns an empty rectangle if the frame is destroyed while it is
// measured, so callers must check FrameAlive before using the result.
float4 FrameComputeRect(Frame* frame) {
    if (!frame->parent)
        return FrameScreenRect();
    const Frame* parent = frame->parent;
    // Such a frame takes the client area as it is; placement, least size and the parent's scroll
    // offset play no part.
    if (frame->style & FRAME_STYLE_FILL_PARENT)
        return parent->client;
    const FrameId id = frame->id;
    const float2 parentSize = FrameClientSize(parent);
    const float4 rel = FramePlacementRect(frame->placement, parentSize.x, parentSize.y);
    float2 size{rel.x1 - rel.x0, rel.y1 - rel.y0};
    // Noted before the height is filled in, because the top anchor below needs to know whether the
    // placement itself gave one.
    const bool heightPlaced = size.y != 0;
    const FrameFormSize container = RoundedSize(parentSize);
    if ((size.x == 0 || size.y == 0) && frame->ctlSpec >= 0) {
        const FrameFormSize formSize = FormGetControlSize(frame, container);
        if (size.x == 0)
            size.x = (float)formSize.x;
        if (size.y == 0)
            size.y = (float)formSize.y;
    }
    if (size.x == 0 || size.y == 0) {
        float2 screen, available, measured;
        FrameGetScreenSize(&screen);
        // A known component limits the measuring, an unknown one gets the whole screen: a frame
        // 200 wide without a height is measured in 200 by the screen height.
        available = {size.x != 0 ? size.x : screen.x, size.y != 0 ? size.y : screen.y};
        FrameMeasureIn(&measured, id, &available);
        if (!FrameAlive(frame, id))
            return float4{0, 0, 0, 0};
        if (size.x == 0)
            size.x = measured.x;
        if (size.y == 0)
            size.y = measured.y;
    }
    const int2 least = FrameLeastSize(frame);
    size.x = std::max(size.x, (float)least.x);
    size.y = std::max(size.y, (float)least.y);

    float2 offset{0, 0};
    if (!(frame->placement.anchorFlags & FRAME_ANCHOR_FORM)) {
        offset = {rel.x0, rel.y0};
        // Without a placed height, rel.y0 is the line the frame hangs from, not its bottom. In a
        // parent 100 high with y0 = y1 = 10 that line is at 90, so a derived height of 30 must
        // start at 60.
        if ((frame->placement.anchorFlags & FRAME_ANCHOR_TOP) && !heightPlaced)
            offset.y = rel.y0 - size.y;
    } else if (frame->ctlSpec >= 0) {
        // The form measures from the parent's client top-left corner downwards.
        float2 screen;
        FrameGetScreenSize(&screen);
        const int2 parentScreenPos{(i32)std::lround(parent->client.x0), (i32)std::lround(screen.y - parent->client.y1)};
        const int2 pos = FormGetControlPos(frame, parentScreenPos, container, RoundedSize(size));
        // Flips the form's downward y into the upward one: in a parent 300 high, y = 20 with a
        // height of 50 gives 230, so the top lies at 280, 20 below the parent's.
        offset = {(float)pos.x, parentSize.y - (float)pos.y - size.y};
    }
    float2 corner;
    // A modal popup is centred on the screen and its offset is ignored.
    if ((frame->style & FRAME_STYLE_POPUP) && (frame->style & FRAME_STYLE_MODAL)) {
        float2 screen;
        FrameGetScreenSize(&screen);
        corner = {screen.x / 2 - size.x / 2, screen.y / 2 - size.y / 2};
    } else {
        // The scroll offset belongs to the parent and shifts its children, not the parent itself.
        corner = {parent->client.x0 + parent->scroll[0] + offset.x, parent->client.y0 + parent->scroll[1] + offset.y};
    }
    return {corner.x, corner.y, corner.x + size.x, corner.y + size.y};
}

void FrameInvalidateSizeRecord(Frame* frame, bool notify) {
    const FrameId id = frame->id;
    if (Frame* parent = frame->parent) {
        // The recursion runs before this frame's own notification, so the outermost affected
        // ancestor is told first. Ancestors are notified whatever the caller passed for this
        // frame.
        if (frame->style & FRAME_STYLE_PARENT_RESIZE)
            FrameInvalidateSizeRecord(parent, true);
        if (!FrameAlive(frame, id))
            return;
        if (frame->style & FRAME_STYLE_PARENT_RELAYOUT) {
            // The flag makes LayoutOne send the layout message even if the parent's client size
            // stays the same.
            FrameStateChange(frame->parent, FRAME_STATE_LAYOUT, 0, 0);
            FrameDirty(frame->parent);
        }
    }
    if (notify) {
        FrameNotify(frame, FRAME_NOTIFY_SIZE, nullptr, nullptr);
        if (!FrameAlive(frame, id))
            return;
    }
    // A zero placed size is derived again, unless the form fixes it.
    const float2 placed = PlacedSize(frame);
    FrameFormSize fixed{0, 0};
    if (frame->ctlSpec >= 0 && frame->parent)
        fixed = FormGetControlSize(frame, RoundedSize(FrameClientSize(frame->parent)));
    // Only a component that neither placement nor form supplies can change with the content. A
    // frame placed as 120 x 0 whose form gives a height of 24 is not marked.
    if ((placed.x == 0 && !fixed.x) || (placed.y == 0 && !fixed.y))
        FrameDirty(frame);
}

// ---- Placement --------------------------------------------------------------------------------------------
void FramePlace(FrameId frameId, const float2* pos, const float2* size, u32 anchorFlags) {
    Frame* frame = FrameGet(frameId);
    ASSERT(pos && size);
    if (!frame->parent)
        return;
    // The distances are taken from the parent's client size as last laid out. Left and bottom
    // anchors alone do not depend on it; the others need the parent to have its size already.
    float2 parent = FrameClientSize(frame->parent);
    frame->placement = PlacementFor(*pos, *size, anchorFlags, parent.x, parent.y);
    FrameDirty(frame);
}

void FramePlaceBottomLeft(FrameId frameId, const float2* pos, const float2* size) {
    FramePlace(frameId, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FrameMoveTo(FrameId frameId, const float2* pos) {
    Frame* frame = FrameGet(frameId);
    ASSERT(pos);
    // Read before the placement is replaced. The former anchors are dropped, but a zero component
    // stays zero and is still derived.
    float2 size = PlacedSize(frame);
    frame->placement = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, pos->x, pos->y, pos->x + size.x, pos->y + size.y};
    FrameDirty(frame);
}

void FrameSetPlacement(FrameId frameId, const FramePlacement* placement) {
    Frame* frame = FrameGet(frameId);
    ASSERT(placement);
    frame->placement = *placement;
    FrameDirty(frame);
}

void FrameGetPlacement(FrameId frameId, FramePlacement* position) {
    Frame* frame = FrameGet(frameId);
    ASSERT(position);
    *position = frame->placement;
}

void FrameSetSize(FrameId frameId, const float2* size) {
    Frame* frame = FrameGet(frameId);
    ASSERT(size);
    SetWidthOf(frame->placement, size->x);
    SetHeightOf(frame->placement, size->y);
    FrameDirty(frame);
}

void FrameSetWidth(FrameId frameId, float width) {
    Frame* frame = FrameGet(frameId);
    SetWidthOf(frame->placement, width);
    FrameDirty(frame);
}

void FrameSetHeight(FrameId frameId, float height) {
    Frame* frame = FrameGet(frameId);
    SetHeightOf(frame->placement, height);
    FrameDirty(frame);
}

void FrameSetDesignSize(FrameId frameId, const int2* size) {
    Frame* frame = FrameGet(frameId);
    ASSERT(size);
    // Cut before comparing, so the values compared are the ones that would be stored.
    i16 w = Cut16(size->x), h = Cut16(size->y);
    if (w == frame->designSize[0] && h == frame->designSize[1])
        return;
    frame->designSize[0] = w;
    frame->designSize[1] = h;
    FrameDirty(frame);
}

int2* FrameGetDesignSize(int2* out, FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    ASSERT(out);
    *out = DesignSizeOf(frame);
    return out;
}

void FrameSetMaxSize(FrameId frameId, const int2* size) {
    Frame* frame = FrameGet(frameId);
    ASSERT(size);
    i16 w = Cut16(size->x), h = Cut16(size->y);
    if (w == frame->maxSize[0] && h == frame->maxSize[1])
        return;
    frame->maxSize[0] = w;
    frame->maxSize[1] = h;
    FrameDirty(frame);
}

void FrameSetScrollOffset(FrameId frameId, const float2* offset) {
    Frame* frame = FrameGet(frameId);
    ASSERT(offset);
    i16 x = Cut16((i32)std::lround(offset->x)), y = Cut16((i32)std::lround(offset->y));
    // The first call counts even with a zero offset: being scrolled changes the frame's own clip,
    // so the frame itself must be laid out. Later calls only move the children.
    bool first = !(frame->state & FRAME_STATE_SCROLLED);
    bool changed = x != frame->scroll[0] || y != frame->scroll[1];
    frame->scroll[0] = x;
    frame->scroll[1] = y;
    if (first) {
        FrameStateChange(frame, FRAME_STATE_SCROLLED, 0, 0);
        FrameDirty(frame);
    }
    if (first || changed)
        FrameDirtyChildren(frame);
}

void FrameInvalidateLayout(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    // Both steps are needed: the flag forces the layout message, and the queue brings the frame
    // into the pass.
    FrameStateChange(frame, FRAME_STATE_LAYOUT, 0, 0);
    FrameDirty(frame);
}

void FrameInvalidateSize(FrameId frameId) {
    FrameInvalidateSizeRecord(FrameGet(frameId), true);
}

// Each output may be null. Position and sizes come from the last layout, so a placement set since
// then shows only in the anchor flags until the pass has run.
void FrameGetGeometry(FrameId frameId, float2* pos, float2* size, float2* parentSize, u32* anchorFlags) {
    Frame* frame = FrameGetOrRoot(frameId);
    if (pos)
        *pos = frame->parent ? float2{frame->rect.x0 - frame->parent->client.x0, frame->rect.y0 - frame->parent->client.y0}
                             : float2{0, 0};
    if (size)
        *size = {frame->rect.x1 - frame->rect.x0, frame->rect.y1 - frame->rect.y0};
    if (parentSize)
        *parentSize = ParentClientSize(frame);
    if (anchorFlags)
        *anchorFlags = frame->placement.anchorFlags;
}

float4* FrameGetClipRect(float4* out, FrameId frameId) {
    Frame* frame = FrameGetOrRoot(frameId);
    ASSERT(out);
    *out = frame->clip;
    return out;
}

float2* FrameGetScreenSize(float2* out) {
    FRAME_THREAD();
    ASSERT(out);
    *out = FrameSys().uiSize;
    return out;
}

// ---- The pass ---------------------------------------------------------------------------------------------
void FrameLayoutPass() {
    FRAME_THREAD();
    FrameSystem& sys = FrameSys();
    // Runs until the queue is empty, so children marked by LayoutOne are handled in the same pass.
    while (Frame* frame = sys.dirtyQueue.Take()) {
        if (frame->parent && !(frame->parent->state & FRAME_STATE_POSITIONED))
            continue;  // the parent's layout dirties it again
        const FrameId id = frame->id;
        float4 rect = FrameComputeRect(frame);
        if (!FrameAlive(frame, id))
            continue;
        LayoutOne(frame, rect);
        if (!FrameAlive(frame, id))
            continue;
        FrameLayoutItemsPlace(frame);
        if (!FrameAlive(frame, id))
            continue;
        // Set last, because LayoutOne reads the flag to recognise a frame that has not been
        // positioned before.
        FrameStateChange(frame, FRAME_STATE_POSITIONED, 0, 0);
    }
}

// Only resets and marks the tree. Until the next FrameLayoutPass the rectangles read as zero.
void FrameRelayoutAll() {
    FRAME_THREAD();
    if (Frame* root = FrameSys().root)
        RelayoutTree(root);
}
