// The layout builder: nodes from one shared pool, measuring and arranging rows and columns.
#include "Engine/Controls/CtlLayout.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Spare.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>
#include <new>

using Ui::CLayout;

namespace {

constexpr float UNLIMITED = 100000.0f;

// One mode bit at a time, with two exceptions: FRACTION is set together with FIXED, so every test
// for FIXED also catches a fraction, and RESERVE is independent of the mode.
constexpr u8 DIMS_FLAG_MAX = 0x1;
constexpr u8 DIMS_FLAG_MIN = 0x2;
constexpr u8 DIMS_FLAG_FIXED = 0x4;
constexpr u8 DIMS_FLAG_FRACTION = 0x8;
constexpr u8 DIMS_FLAG_RESERVE = 0x10;

// One pool serves every layout. It is built at the first call, so it does not depend on the
// start-up order of other static objects.
CSpare& NodePool() {
    static CSpare s_pool;
    return s_pool;
}

// CENTER is a single bit shared by both axes, so an axis is centred only when it has no edge or
// fill flag of its own. LEFT | CENTER is therefore docked left horizontally and centred
// vertically: false here, true in CentredV.
bool CentredH(u32 f) {
    return (f & CLayout::CENTER) && !(f & (CLayout::LEFT | CLayout::RIGHT | CLayout::FILL_H));
}
bool CentredV(u32 f) {
    return (f & CLayout::CENTER) && !(f & (CLayout::BOTTOM | CLayout::TOP | CLayout::FILL_V));
}

// Each axis needs a placement, and an edge excludes the opposite edge and the fill of its axis.
// CENTER satisfies both masks and may stand beside LEFT or TOP, because it then speaks for the
// other axis.
void CheckFlags(u32 f) {
    ASSERT_MSG(f & CLayout::HORIZONTAL_MASK, "marginFlags & HORIZONTAL_MASK");
    ASSERT_MSG(f & CLayout::VERTICAL_MASK, "marginFlags & VERTICAL_MASK");
    ASSERT_MSG(!((f & CLayout::LEFT) && (f & CLayout::RIGHT)), "!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT)))");
    ASSERT_MSG(!((f & CLayout::BOTTOM) && (f & CLayout::TOP)), "!(((marginFlags) & (BOTTOM)) && ((marginFlags) & (TOP)))");
    ASSERT_MSG(!((f & CLayout::FILL_H) && (f & (CLayout::LEFT | CLayout::RIGHT))),
               "!(((marginFlags) & (FILL_H)) && ((marginFlags) & (LEFT | RIGHT)))");
    ASSERT_MSG(!((f & CLayout::FILL_V) && (f & (CLayout::BOTTOM | CLayout::TOP))),
               "!(((marginFlags) & (FILL_V)) && ((marginFlags) & (BOTTOM | TOP)))");
}

// A rectangle whose margins exceed it collapses to its middle instead of turning inside out.
void Settle(float4* r) {
    if (r->x1 < r->x0)
        r->x0 = r->x1 = (r->x0 + r->x1) / 2;
    if (r->y1 < r->y0)
        r->y0 = r->y1 = (r->y0 + r->y1) / 2;
}

// Takes a placed item's extent (w, h) out of the rectangle along the stacking axes.
void Take(u32 f, float4* r, float w, float h) {
    // A centred item matches none of the branches and so takes nothing. The clamps keep the
    // rectangle from turning over: from 0..100 a LEFT item of 30 leaves 30..100, one of 120 leaves
    // 100..100.
    if (f & CLayout::STACK_H) {
        // A filling item uses up the axis, so what remains is a zero-width strip in the middle and
        // later stacked items get no room.
        if (f & CLayout::FILL_H)
            r->x0 = r->x1 = (r->x0 + r->x1) / 2;
        else if (f & CLayout::LEFT)
            r->x0 = std::min(r->x0 + w, r->x1);
        else if (f & CLayout::RIGHT)
            r->x1 = std::max(r->x1 - w, r->x0);
    }
    if (f & CLayout::STACK_V) {
        if (f & CLayout::FILL_V)
            r->y0 = r->y1 = (r->y0 + r->y1) / 2;
        else if (f & CLayout::BOTTOM)
            r->y0 = std::min(r->y0 + h, r->y1);
        else if (f & CLayout::TOP)
            r->y1 = std::max(r->y1 - h, r->y0);
    }
}

}  // namespace

// Turns one placement code per axis into flags. Vertical code 0 is TOP although y grows upwards.
// With stack set, (0, 1) gives LEFT | CENTER | STACK_H: the centred axis gets no stacking flag,
// since there is no edge to stack from.
u32 CtlLayoutMarginFlags(u32 hPlace, u32 vPlace, bool stack) {
    u32 f = 0;
    switch (hPlace) {
    case 0: f |= CLayout::LEFT; break;
    case 1: f |= CLayout::CENTER; break;
    case 2: f |= CLayout::RIGHT; break;
    case 3: f |= CLayout::FILL_H; break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'hPlace'");
    }
    switch (vPlace) {
    case 0: f |= CLayout::TOP; break;
    case 1: f |= CLayout::CENTER; break;
    case 2: f |= CLayout::BOTTOM; break;
    case 3: f |= CLayout::FILL_V; break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'vPlace'");
    }
    if (stack) {
        if (hPlace != 1)
            f |= CLayout::STACK_H;
        if (vPlace != 1)
            f |= CLayout::STACK_V;
    }
    return f;
}

// ---- Nodes -----------------------------------------------------------------------------------------
void CLayout::SizeNode::SetDims(const float2& dims, u32 dimsType) {
    // The mode is replaced as a whole while RESERVE is carried over, so SetDims and
    // SetReserveWhenHidden can be called in either order.
    u8 flags = 0;
    switch (dimsType) {
    case DIMS_MAXIMUM: flags = DIMS_FLAG_MAX; break;
    case DIMS_MINIMUM: flags = DIMS_FLAG_MIN; break;
    case DIMS_FIXED: flags = DIMS_FLAG_FIXED; break;
    case DIMS_FRACTION: flags = DIMS_FLAG_FIXED | DIMS_FLAG_FRACTION; break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'dimsType'");
    }
    m_dims = dims;
    m_dimsFlags = (u8)((m_dimsFlags & DIMS_FLAG_RESERVE) | flags);
}

// The order maps to x0, y0, x1, y1, so x0 and x1 pad the width and y0 and y1 the height.
void CLayout::SizeNode::SetMargins(float left, float bottom, float right, float top) {
    m_margins = {left, bottom, right, top};
}

void CLayout::SizeNode::SetReserveWhenHidden(bool reserve) {
    m_dimsFlags = (u8)(reserve ? (m_dimsFlags | DIMS_FLAG_RESERVE) : (m_dimsFlags & ~DIMS_FLAG_RESERVE));
}

// ---- Building --------------------------------------------------------------------------------------
CLayout::~CLayout() {
    // Has to come before the array is freed: the array holds bare pointers, and only Clear hands
    // the nodes back to the pool.
    Clear();
    m_nodes.Free();
}

// Null entries are the closing marks and own nothing. Node pointers that the builders returned
// must not be used after this; the frame id is kept.
void CLayout::Clear() {
    for (SizeNode* node : m_nodes)
        if (node)
            NodePool().Delete(node);
    m_nodes.Clear();
}

CLayout::SizeNode* CLayout::Add(u32 nodeType, u32 code, u32 marginFlags) {
    // Only the first node may have no flags at all; ArrangeNode then lets it fill both axes.
    if (m_nodes.Count() || marginFlags)
        CheckFlags(marginFlags);
    // The initialiser follows the field order of SizeNode, so reordering the fields means changing
    // it too. A new node is a maximum of (0, 0), which means no limit.
    auto* node = new (NodePool().New(sizeof(SizeNode), "CLayout")) SizeNode{
        code, {0, 0}, DIMS_FLAG_MAX, {0, 0, 0, 0}, marginFlags, nodeType};
    m_nodes.Add(node);
    return node;
}

CLayout::SizeNode* CLayout::BeginRow(u32 hPlace, u32 vPlace, bool stack) {
    return Add(CODE_ROW, 0, CtlLayoutMarginFlags(hPlace, vPlace, stack));
}

CLayout::SizeNode* CLayout::BeginColumn(u32 hPlace, u32 vPlace, bool stack) {
    return Add(CODE_COLUMN, 0, CtlLayoutMarginFlags(hPlace, vPlace, stack));
}

CLayout::SizeNode* CLayout::AddFrame(u32 childCode, u32 hPlace, u32 vPlace, bool stack) {
    // A frame cannot be the root, because the walk over the list needs an outer row or column with
    // a closing null.
    ASSERT_MSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    return Add(CODE_FRAME, childCode, CtlLayoutMarginFlags(hPlace, vPlace, stack));
}

// The gap is stored in m_code as a whole number, so fractions of a unit are lost. A gap may dock
// on both axes; the axis of the parent decides later which of the two counts.
CLayout::SizeNode* CLayout::AddSpace(float size, u32 hPlace, u32 vPlace) {
    ASSERT(size >= 0.0f);
    u32 f = CtlLayoutMarginFlags(hPlace, vPlace, true);
    if (f & (LEFT | RIGHT))
        f |= STACK_H;
    if (f & (BOTTOM | TOP))
        f |= STACK_V;
    ASSERT_MSG(f, "marginFlags");
    ASSERT_MSG(!(f & (FILL_H | FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    return Add(CODE_SPACE, (u32)MathRound(size), f);
}

// Balance is not checked here. A missing or surplus End shows up in CheckRoot, at the next Measure
// or Arrange.
void CLayout::End() {
    ASSERT_MSG(m_nodes.Count(), "m_nodes.Count()");
    m_nodes.Add(nullptr);
}

// ---- Shared rules ----------------------------------------------------------------------------------
// Only the parent's stacking flag stays; a gap also loses the placement flags of the axis it does
// not stack on (centring stays).
u32 CLayout::FilterFlags(const SizeNode* node, u32 parentAxis) const {
    // Inside a row (parentAxis STACK_H) the inner mask leaves STACK_V, which is then cleared. A
    // gap with LEFT and TOP in a row thus ends up with LEFT | STACK_H.
    u32 f = node->m_marginFlags & ~((STACK_H | STACK_V) & ~parentAxis);
    if (node->m_nodeType == CODE_SPACE) {
        if (!(f & STACK_H))
            f &= ~(LEFT | RIGHT | FILL_H);
        if (!(f & STACK_V))
            f &= ~(BOTTOM | TOP | FILL_V);
    }
    return f;
}

// Decides whether a node takes part in the layout. Rows, columns and gaps do, even when nothing in
// them is shown. A frame node whose child does not exist is left out even with RESERVE; a hidden
// child stays in only with it.
bool CLayout::Counts(const SizeNode* node) const {
    if (node->m_nodeType != CODE_FRAME)
        return true;
    const FrameId child = FrameGetChild(m_frameId, node->m_code);
    if (!child)
        return false;
    return FrameIsShown(child) || (node->m_dimsFlags & DIMS_FLAG_RESERVE);
}

// Returns the index just past a node and everything nested in it. For the list row, frame, null,
// SkipNode(0) returns 3.
u32 CLayout::SkipNode(u32 index) const {
    const SizeNode* node = m_nodes[index];
    ASSERT(node);
    if (node->m_nodeType != CODE_ROW && node->m_nodeType != CODE_COLUMN)
        return index + 1;
    u32 i = index + 1;
    // A nested row or column consumes its own closing null in the recursive call, so the null that
    // stops this loop belongs to this node.
    while (i < m_nodes.Count() && m_nodes[i])
        i = SkipNode(i);
    ASSERT_MSG(i < m_nodes.Count(), "node == NULL");
    return i + 1;
}

void CLayout::CheckRoot() const {
    ASSERT_MSG(m_frameId, "m_frameId");
    // The root must end exactly at the last entry: for row, frame, null this is 3 - 1 = 2, the
    // last index of three entries. A second root or an unclosed row fails here.
    const u32 index = SkipNode(0) - 1;
    ASSERT_MSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERT_MSG(*m_nodes.Top() == nullptr, "*m_nodes.Top() == NULL");
}

// ---- Measuring -------------------------------------------------------------------------------------
u32 CLayout::MeasureNode(u32 index, float2 a, u32 parentAxis, float2* out) const {
    const SizeNode* node = m_nodes[index];
    ASSERT(node);
    const u32 f = FilterFlags(node, parentAxis);
    const u8 df = node->m_dimsFlags;
    float2 dims = node->m_dims;
    // A fraction becomes a fixed size here: 0.5 of 200 is 100 from now on. A component of 0 later
    // reads as "not set", not as an empty size.
    if (df & DIMS_FLAG_FRACTION) {
        ASSERT_MSG(dims.x >= 0.0f && dims.y >= 0.0f, "dims.x >= 0.0f && dims.y >= 0.0f");
        dims = {dims.x * a.x, dims.y * a.y};
    }
    float2 limit = a;
    // A maximum limits the outer size, so margins come out of it. Minimum and fixed sizes describe
    // the content, and the margins are added around them at the end.
    if (df & DIMS_FLAG_MAX) {
        limit.x = std::min(limit.x, dims.x != 0 ? dims.x : UNLIMITED);
        limit.y = std::min(limit.y, dims.y != 0 ? dims.y : UNLIMITED);
    }
    const bool fixed = (df & DIMS_FLAG_FIXED) != 0;
    if (fixed) {
        if (dims.x != 0)
            limit.x = dims.x;
        if (dims.y != 0)
            limit.y = dims.y;
    }
    const bool counts = Counts(node);
    const float4& m = node->m_margins;
    const float2 inner{std::max(limit.x - m.x0 - m.x1, 0.0f), std::max(limit.y - m.y0 - m.y1, 0.0f)};
    float2 size{0, 0};
    u32 next = index + 1;
    if (node->m_nodeType == CODE_ROW || node->m_nodeType == CODE_COLUMN) {
        const bool row = node->m_nodeType == CODE_ROW;
        // With both components fixed the children cannot change the result, so they are skipped
        // unmeasured.
        if (fixed && dims.x != 0 && dims.y != 0) {
            next = SkipNode(index);
        } else {
            const u32 axis = row ? STACK_H : STACK_V;
            float2 space = inner;
            while (next < m_nodes.Count() && m_nodes[next]) {
                const SizeNode* child = m_nodes[next];
                ASSERT(child->m_marginFlags & (row ? HORIZONTAL_MASK : VERTICAL_MASK));
                float2 c;
                next = MeasureNode(next, space, axis, &c);
                const bool stacks = (child->m_marginFlags & (STACK_H | STACK_V)) != 0;
                const bool fraction = (child->m_dimsFlags & DIMS_FLAG_FRACTION) != 0;
                if (row) {
                    if (stacks) {
                        size.x += c.x;
                        // A fraction does not shrink the space offered to later children, so two
                        // children of 0.5 in a row of 200 measure 100 each instead of 100 and 50.
                        if (!fraction)
                            space.x = std::max(space.x - c.x, 0.0f);
                    }
                    // Across the stacking direction the largest child decides. A child without a
                    // stacking flag adds nothing along the row.
                    size.y = std::max(size.y, c.y);
                } else {
                    if (stacks) {
                        size.y += c.y;
                        if (!fraction)
                            space.y = std::max(space.y - c.y, 0.0f);
                    }
                    size.x = std::max(size.x, c.x);
                }
            }
            ASSERT_MSG(next < m_nodes.Count(), "node == NULL");
            ++next;
        }
    } else if (node->m_nodeType == CODE_FRAME) {
        // Counts has already made sure that the child exists, so the lookup gives a valid frame. A
        // frame left out is not measured and reports (0, 0) without margins.
        if (counts) {
            const FrameId child = FrameGetChild(m_frameId, node->m_code);
            FrameMeasureIn(&size, child, &inner);
        }
    } else {
        // FilterFlags has left placement flags only on the axis the gap stacks on, so at most one
        // component is set, and a gap centred on that axis measures 0.
        if (f & (LEFT | RIGHT))
            size.x = (float)node->m_code;
        else if (f & (BOTTOM | TOP))
            size.y = (float)node->m_code;
    }
    if (counts) {
        if (fixed) {
            if (dims.x != 0)
                size.x = dims.x;
            if (dims.y != 0)
                size.y = dims.y;
        } else if (df & DIMS_FLAG_MIN) {
            size.x = std::max(size.x, dims.x);
            size.y = std::max(size.y, dims.y);
        }
        size = {std::max(size.x, 0.0f) + m.x0 + m.x1, std::max(size.y, 0.0f) + m.y0 + m.y1};
    } else {
        size = {0, 0};
    }
    // The frame system reads an available size of 0 as unlimited; the layout means none.
    if (limit.x == 0)
        size.x = a.x;
    if (limit.y == 0)
        size.y = a.y;
    *out = size;
    return next;
}

float2* CLayout::Measure(float2* size, const float2& maxDims) {
    ASSERT(size);
    *size = {0, 0};
    if (!m_nodes.Count())
        return size;
    CheckRoot();
    const float2 a{maxDims.x > 0 ? maxDims.x : UNLIMITED, maxDims.y > 0 ? maxDims.y : UNLIMITED};
    // The root is treated as the child of a column: its own STACK_H is dropped and STACK_V may
    // stay.
    MeasureNode(0, a, STACK_V, size);
    return size;
}

// ---- Arranging -------------------------------------------------------------------------------------
u32 CLayout::ArrangeNode(u32 index, float4* remaining, float2 container, u32 parentAxis) {
    // Places one node in the remaining rectangle, shrinks that rectangle for the nodes after it
    // and returns the index behind the subtree. The container argument is the full size of the
    // parent, so a fraction does not depend on how much earlier children have used up.
    const SizeNode* node = m_nodes[index];
    ASSERT(node);
    u32 f = FilterFlags(node, parentAxis);
    // A root without flags takes the whole rectangle.
    if (!f && index == 0)
        f = FILL_H | FILL_V;
    if (node->m_nodeType == CODE_SPACE) {
        const float gap = (float)node->m_code;
        if (f & LEFT)
            remaining->x0 = std::min(remaining->x0 + gap, remaining->x1);
        else if (f & RIGHT)
            remaining->x1 = std::max(remaining->x1 - gap, remaining->x0);
        if (f & BOTTOM)
            remaining->y0 = std::min(remaining->y0 + gap, remaining->y1);
        else if (f & TOP)
            remaining->y1 = std::max(remaining->y1 - gap, remaining->y0);
        return index + 1;
    }
    // Nothing is taken from the remaining rectangle, so the following items close up over a hidden
    // frame.
    if (!Counts(node))
        return SkipNode(index);

    const float4& m = node->m_margins;
    float4 work = *remaining;
    // A docked item gets only the margin on its own edge now; the far margin is taken after
    // placing, if the item stacks. With margins 4 left and 6 right, a column 30 wide docked left
    // in 0..100 covers 4..34 and leaves 40..100.
    if (f & LEFT)
        work.x0 += m.x0;
    else if (f & RIGHT)
        work.x1 -= m.x1;
    else if (CentredH(f) || (f & FILL_H))
        work.x0 += m.x0, work.x1 -= m.x1;
    if (f & BOTTOM)
        work.y0 += m.y0;
    else if (f & TOP)
        work.y1 -= m.y1;
    else if (CentredV(f) || (f & FILL_V))
        work.y0 += m.y0, work.y1 -= m.y1;
    Settle(&work);

    const u8 df = node->m_dimsFlags;
    float2 dims = node->m_dims;
    if (df & DIMS_FLAG_FRACTION) {
        ASSERT_MSG(dims.x >= 0.0f && dims.y >= 0.0f, "dims.x >= 0.0f && dims.y >= 0.0f");
        dims = {dims.x * container.x, dims.y * container.y};
    }
    u32 next;
    if (node->m_nodeType == CODE_FRAME) {
        FrameMarginsParams p{};
        if (dims.x != 0) {
            // FILL_H wins over a fixed width, which then sets nothing. For a maximum the margins
            // are taken off first, as in MeasureNode: 100 with margins of 5 and 5 lets the frame
            // be 90 wide.
            if ((df & DIMS_FLAG_FIXED) && !(f & FILL_H))
                p.inputMask |= FrameMarginsParams::INPUT_WIDTH, p.width = dims.x;
            else if (df & DIMS_FLAG_MIN)
                p.inputMask |= FrameMarginsParams::INPUT_WIDTH_MIN, p.width = dims.x;
            else if (df & DIMS_FLAG_MAX)
                p.inputMask |= FrameMarginsParams::INPUT_WIDTH_MAX, p.width = std::max(dims.x - m.x0 - m.x1, 0.0f);
        }
        if (dims.y != 0) {
            if ((df & DIMS_FLAG_FIXED) && !(f & FILL_V))
                p.inputMask |= FrameMarginsParams::INPUT_HEIGHT, p.height = dims.y;
            else if (df & DIMS_FLAG_MIN)
                p.inputMask |= FrameMarginsParams::INPUT_HEIGHT_MIN, p.height = dims.y;
            else if (df & DIMS_FLAG_MAX)
                p.inputMask |= FrameMarginsParams::INPUT_HEIGHT_MAX, p.height = std::max(dims.y - m.y0 - m.y1, 0.0f);
        }
        p.width = std::max(p.width, 0.0f);
        p.height = std::max(p.height, 0.0f);
        FrameMarginsPlace(FrameGetChild(m_frameId, node->m_code), f, &work, &p);
        next = index + 1;
    } else {
        float2 measured;
        // Measured against the remaining space and not the work rectangle, because MeasureNode
        // subtracts the margins itself. They are taken off the result below.
        MeasureNode(index, {remaining->x1 - remaining->x0, remaining->y1 - remaining->y0}, parentAxis, &measured);
        const float ww = work.x1 - work.x0, wh = work.y1 - work.y0;
        const float w = (f & FILL_H) ? ww : std::min(std::max(measured.x - m.x0 - m.x1, 0.0f), ww);
        const float h = (f & FILL_V) ? wh : std::min(std::max(measured.y - m.y0 - m.y1, 0.0f), wh);
        float x = work.x0, y = work.y0;
        // y grows upwards, so TOP is placed down from y1. Centring splits the rest: a width of 40
        // in 100 starts 30 in.
        if (f & RIGHT)
            x = work.x1 - w;
        else if (CentredH(f))
            x = work.x0 + (ww - w) / 2;
        if (f & TOP)
            y = work.y1 - h;
        else if (CentredV(f))
            y = work.y0 + (wh - h) / 2;
        // The children eat into this copy, while w and h stay constant as the base for their
        // fractions. The work rectangle is reduced only by the node's own extent, in Take.
        float4 inner{x, y, x + w, y + h};
        const u32 axis = node->m_nodeType == CODE_ROW ? STACK_H : STACK_V;
        next = index + 1;
        while (next < m_nodes.Count() && m_nodes[next])
            next = ArrangeNode(next, &inner, {w, h}, axis);
        ASSERT_MSG(next < m_nodes.Count(), "node == NULL");
        ++next;
        Take(f, &work, w, h);
    }

    // Only a stacking axis is written back. An item that does not stack leaves the remaining
    // rectangle as it was, and the next item may be placed over it.
    if (f & STACK_H) {
        remaining->x0 = work.x0;
        remaining->x1 = work.x1;
        if (f & LEFT)
            remaining->x0 = std::min(remaining->x0 + m.x1, remaining->x1);
        else if (f & RIGHT)
            remaining->x1 = std::max(remaining->x1 - m.x0, remaining->x0);
    }
    if (f & STACK_V) {
        remaining->y0 = work.y0;
        remaining->y1 = work.y1;
        if (f & BOTTOM)
            remaining->y0 = std::min(remaining->y0 + m.y1, remaining->y1);
        else if (f & TOP)
            remaining->y1 = std::max(remaining->y1 - m.y0, remaining->y0);
    }
    return next;
}

void CLayout::Arrange(const float4& rect) {
    if (!m_nodes.Count())
        return;
    CheckRoot();
    ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    float4 remaining = rect;
    ArrangeNode(0, &remaining, {rect.x1 - rect.x0, rect.y1 - rect.y0}, STACK_V);
}
