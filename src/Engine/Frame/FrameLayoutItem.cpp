// Layout items: a frame's list of items, each of which places one child in the frame's client
// area, aligned to the client area or beside the child of an earlier item, and the two passes
// over the list: measuring the client area the children need, and placing them.
//
// Both passes run every item in order: the item's child is sized (its explicit size, else what
// it measures within the space left), positioned, and its rectangle merged into one of nine
// alignment cells (bottom, middle and top rows; centre, left and right columns). The cells give
// the measured size: the rows side by side, the columns stacked, a centre cell reserving room
// on both sides so that it stays centred.
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr u32 BESIDE_X = FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF;
constexpr u32 BESIDE_Y = FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_BELOW;
constexpr u32 CELLS = 9;

struct Placed {
    u32    childCode;
    u32    flags;  // the item's
    u32    cell;   // the cell its rectangle was merged into
    float4 rect;   // in the client area
};

struct LayoutPass {
    bool           measuring;
    float          w, h;  // the client area
    float          gap;   // one line of text style 0
    float4         cells[CELLS];
    bool           filled[CELLS];
    TArray<Placed> placed{16};
    float2         grow{0, 0};  // what client items beside a sibling need
};

u32 CellOf(u32 flags) {
    const u32 row = (flags & FRAME_LAYOUT_BOTTOM) ? 0 : (flags & FRAME_LAYOUT_TOP) ? 2 : 1;
    const u32 column = (flags & FRAME_LAYOUT_LEFT) ? 1 : (flags & FRAME_LAYOUT_RIGHT) ? 2 : 0;
    return row * 3 + column;
}

float AlignX(u32 flags, float w, float childW) {
    return (flags & FRAME_LAYOUT_LEFT) ? 0 : (flags & FRAME_LAYOUT_RIGHT) ? w - childW : (w - childW) / 2;
}

float AlignY(u32 flags, float h, float childH) {
    return (flags & FRAME_LAYOUT_BOTTOM) ? 0 : (flags & FRAME_LAYOUT_TOP) ? h - childH : (h - childH) / 2;
}

const Placed* FindPlaced(const LayoutPass& pass, u32 childCode) {
    for (u32 i = pass.placed.Count(); i-- > 0;)
        if (pass.placed[i].childCode == childCode)
            return &pass.placed[i];
    return nullptr;
}

void Merge(LayoutPass& pass, u32 cell, const float4& r) {
    float4& box = pass.cells[cell];
    if (!pass.filled[cell]) {
        box = r;
        pass.filled[cell] = true;
        return;
    }
    box = {std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
}

// Runs every item; false when the frame went away meanwhile.
bool Run(Frame* frame, LayoutPass& pass) {
    const FrameId frameId = frame->id;
    for (bool& filled : pass.filled)
        filled = false;
    i32 previous = -1;  // the rectangle of the previous item, when it placed one
    for (u32 i = 0; i < frame->layout.Count(); ++i) {
        const FrameLayoutItem item = frame->layout[i];  // measuring may add items
        const u32 flags = item.flags;
        const i32 previousPlaced = previous;
        previous = -1;
        Frame* child = FrameFindByCode(frame, item.childCode);
        if (!child)
            continue;
        if ((flags & FRAME_LAYOUT_SKIP_HIDDEN) && (child->state & FRAME_STATE_HIDDEN))
            continue;
        if (pass.measuring && (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
            continue;
        const FrameId childId = child->id;

        const Placed* found = item.siblingCode != FRAME_LAYOUT_PREVIOUS ? FindPlaced(pass, item.siblingCode)
                              : previousPlaced >= 0                     ? &pass.placed[(u32)previousPlaced]
                                                                        : nullptr;
        const bool    hasSibling = found != nullptr;
        const Placed  sib = found ? *found : Placed{};
        // Without a sibling placed, the item stands in the client area as the first one does.
        const bool  client = (flags & FRAME_LAYOUT_CLIENT) || !hasSibling;
        const float gap = (flags & FRAME_LAYOUT_GAP) ? pass.gap : 0;
        float4      s = sib.rect;  // the edges the child goes beside
        if (hasSibling && (flags & FRAME_LAYOUT_CELL_EDGE)) {
            const float4& cell = pass.cells[sib.cell];
            if (flags & FRAME_LAYOUT_RIGHT_OF)
                s.x1 = cell.x1;
            if (flags & FRAME_LAYOUT_LEFT_OF)
                s.x0 = cell.x0;
            if (flags & FRAME_LAYOUT_ABOVE)
                s.y1 = cell.y1;
            if (flags & FRAME_LAYOUT_BELOW)
                s.y0 = cell.y0;
        }

        // ---- size
        float2 space{pass.w, pass.h};
        if (!client) {
            if (flags & FRAME_LAYOUT_RIGHT_OF)
                space.x = pass.w - s.x1 - gap;
            else if (flags & FRAME_LAYOUT_LEFT_OF)
                space.x = s.x0 - gap;
            if (flags & FRAME_LAYOUT_ABOVE)
                space.y = pass.h - s.y1 - gap;
            else if (flags & FRAME_LAYOUT_BELOW)
                space.y = s.y0 - gap;
        }
        const float2 itemSize = (flags & FRAME_LAYOUT_OFFSET) ? item.second : item.value;
        if (flags & FRAME_LAYOUT_LIMIT_SPACE) {
            if (itemSize.x > 0)
                space.x = std::min(space.x, itemSize.x);
            if (itemSize.y > 0)
                space.y = std::min(space.y, itemSize.y);
        }
        space = {std::max(space.x, 0.0f), std::max(space.y, 0.0f)};
        const u32 notExplicit = FRAME_LAYOUT_LIMIT_SPACE | FRAME_LAYOUT_MIN_SIZE | FRAME_LAYOUT_OFFSET;
        float2    size = (flags & notExplicit) ? float2{0, 0} : item.value;
        if (size.x <= 0 || size.y <= 0) {
            // A space of 0 is offered as the least positive size: 0 would mean unlimited.
            const float2 avail{std::max(space.x, FLT_MIN), std::max(space.y, FLT_MIN)};
            float2       measured;
            FrameMeasureIn(&measured, childId, &avail);
            if (!FrameAlive(frame, frameId))
                return false;
            if (!FrameAlive(child, childId))
                continue;
            if (size.x <= 0)
                size.x = measured.x;
            if (size.y <= 0)
                size.y = measured.y;
            // The child's own size changes reach this frame.
            child->style |= FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
        }
        if (flags & FRAME_LAYOUT_MIN_SIZE)
            size = {std::max(size.x, itemSize.x), std::max(size.y, itemSize.y)};
        if (hasSibling) {
            // The axis along the sibling: the height beside it, the width above or below it.
            const bool  besideX = (flags & BESIDE_X) != 0;
            float&      along = besideX ? size.y : size.x;
            const float sibAlong = besideX ? sib.rect.y1 - sib.rect.y0 : sib.rect.x1 - sib.rect.x0;
            if (flags & FRAME_LAYOUT_SIBLING_SIZE)
                along = sibAlong;
            if (flags & FRAME_LAYOUT_MAX_SIBLING)
                along = std::min(along, sibAlong);
            if (flags & FRAME_LAYOUT_MIN_SIBLING)
                along = std::max(along, sibAlong);
        }
        if (pass.measuring) {
            if (flags & FRAME_LAYOUT_NO_WIDTH)
                size.x = 0;
            if (flags & FRAME_LAYOUT_NO_HEIGHT)
                size.y = 0;
        } else {
            if (flags & FRAME_LAYOUT_STRETCH_WIDTH)
                size.x = space.x;
            if (flags & FRAME_LAYOUT_STRETCH_HEIGHT)
                size.y = space.y;
        }
        size = {std::max(size.x, 0.0f), std::max(size.y, 0.0f)};

        // ---- position
        float x, y;
        if (client) {
            x = AlignX(flags, pass.w, size.x);
            y = AlignY(flags, pass.h, size.y);
        } else {
            if (flags & FRAME_LAYOUT_RIGHT_OF)
                x = s.x1 + gap;
            else if (flags & FRAME_LAYOUT_LEFT_OF)
                x = s.x0 - size.x - gap;
            else if (flags & FRAME_LAYOUT_LEFT)
                x = s.x0;
            else if (flags & FRAME_LAYOUT_RIGHT)
                x = s.x1 - size.x;
            else if (flags & FRAME_LAYOUT_CENTER)
                x = (s.x0 + s.x1 - size.x) / 2;
            else
                x = AlignX(sib.flags, pass.w, size.x);
            if (flags & FRAME_LAYOUT_ABOVE)
                y = s.y1 + gap;
            else if (flags & FRAME_LAYOUT_BELOW)
                y = s.y0 - size.y - gap;
            else if (flags & FRAME_LAYOUT_BOTTOM)
                y = s.y0;
            else if (flags & FRAME_LAYOUT_TOP)
                y = s.y1 - size.y;
            else if (flags & FRAME_LAYOUT_CENTER)
                y = (s.y0 + s.y1 - size.y) / 2;
            else
                y = AlignY(sib.flags, pass.h, size.y);
        }
        if (flags & FRAME_LAYOUT_OFFSET) {
            x += item.value.x;
            y += item.value.y;
        }
        if (!pass.measuring) {  // the child stays inside the client area
            x = std::max(std::min(x, pass.w - size.x), 0.0f);
            y = std::max(std::min(y, pass.h - size.y), 0.0f);
        }

        // A client item beside a sibling makes the measured size hold both.
        if (pass.measuring && client && hasSibling) {
            if (flags & BESIDE_X)
                pass.grow.x = std::max(pass.grow.x, sib.rect.x1 - sib.rect.x0 + gap + size.x);
            if (flags & BESIDE_Y)
                pass.grow.y = std::max(pass.grow.y, sib.rect.y1 - sib.rect.y0 + gap + size.y);
        }

        const Placed placed{item.childCode, flags, client ? CellOf(flags) : sib.cell, {x, y, x + size.x, y + size.y}};
        Merge(pass, placed.cell, placed.rect);
        previous = (i32)pass.placed.Add(placed);

        if (!pass.measuring) {
            FramePlacement now;
            FrameGetPlacement(childId, &now);
            const FramePlacement want{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, x, y, x + size.x, y + size.y};
            if (now.anchorFlags != want.anchorFlags || now.x0 != want.x0 || now.y0 != want.y0 || now.x1 != want.x1 ||
                now.y1 != want.y1) {
                const float2 pos{x, y};
                FrameMoveTo(childId, &pos);
                FrameSetSize(childId, &size);
            }
        }
    }
    return true;
}

void StartPass(LayoutPass& pass, bool measuring, float w, float h) {
    pass.measuring = measuring;
    pass.w = w;
    pass.h = h;
    pass.gap = FrameGetTextStyleHeight(0);
}

// Widths of a cell: its box's, or for the centre column twice its reach from the middle.
float CellWidth(const LayoutPass& pass, u32 cell) {
    if (!pass.filled[cell])
        return 0;
    const float4& b = pass.cells[cell];
    if (cell % 3 == 0)
        return 2 * std::max(b.x1 - pass.w / 2, pass.w / 2 - b.x0);
    return b.x1 - b.x0;
}

float CellHeight(const LayoutPass& pass, u32 cell) {
    if (!pass.filled[cell])
        return 0;
    const float4& b = pass.cells[cell];
    if (cell / 3 == 1)
        return 2 * std::max(b.y1 - pass.h / 2, pass.h / 2 - b.y0);
    return b.y1 - b.y0;
}

// One row or column: with its middle cell filled, the middle and twice the larger side (so that
// the middle stays centred), else the two sides; and a gap between neighbouring filled cells.
float LayoutLine(const LayoutPass& pass, float (*extent)(const LayoutPass&, u32), u32 middle, u32 sideA, u32 sideB) {
    const u32 filled = (u32)pass.filled[middle] + pass.filled[sideA] + pass.filled[sideB];
    if (!filled)
        return 0;
    const float a = extent(pass, sideA), b = extent(pass, sideB);
    const float size = pass.filled[middle] ? extent(pass, middle) + 2 * std::max(a, b) : a + b;
    return size + pass.gap * (float)(filled - 1);
}

}  // namespace

bool FrameLayoutItemsMeasure(Frame* frame, float2 space, float2* out) {
    if (!frame->layout.Count())
        return false;
    LayoutPass pass;
    StartPass(pass, true, space.x, space.y);
    if (!Run(frame, pass))
        return false;
    float2 size{0, 0};
    for (u32 k = 0; k < 3; ++k) {
        // Row k: its centre, left and right cells; column k: its middle, bottom and top cells.
        size.x = std::max(size.x, LayoutLine(pass, CellWidth, k * 3, k * 3 + 1, k * 3 + 2));
        size.y = std::max(size.y, LayoutLine(pass, CellHeight, 3 + k, k, 6 + k));
    }
    *out = {std::max(size.x, pass.grow.x), std::max(size.y, pass.grow.y)};
    return true;
}

void FrameLayoutItemsPlace(Frame* frame) {
    if (!frame->layout.Count())
        return;
    const float2 client = FrameClientSize(frame);
    LayoutPass pass;
    StartPass(pass, false, client.x, client.y);
    Run(frame, pass);
}

void FrameLayoutAdd(FrameId frameId, u32 childCode, u32 flags, u32 siblingCode) {
    FRAME_THREAD();
    Frame* frame = FrameGet(frameId);
    if (!frame->layout.Count())
        flags |= FRAME_LAYOUT_CLIENT;
    frame->layout.Add({childCode, flags, siblingCode, {0, 0}, {0, 0}});
    FrameInvalidateLayout(frameId);
}

void FrameLayoutSetValuesForTest(FrameId frameId, u32 index, float2 value, float2 second) {
    Frame* frame = FrameGet(frameId);
    ASSERT(index < frame->layout.Count());
    frame->layout[index].value = value;
    frame->layout[index].second = second;
}
