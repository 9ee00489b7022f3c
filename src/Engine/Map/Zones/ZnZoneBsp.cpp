// Edge trees: a partition of the plane by a zone polygon's edges, and the point, circle and
// segment tests that walk it. The interior lies on the front side (s > 0) of the edges, so zone
// polygons are clockwise with x to the right and y upward. The same polygon always gives the same
// tree: the edge order is shuffled by a generator seeded with 0, and every client places its zone
// models by these trees.
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"

namespace {

// Limits on the split parameter. A crossing this close to an end would leave a sliver, so the
// segment is kept whole and goes to the side of its midpoint.
constexpr f32 SPLIT_MIN = 0.0001f;
constexpr f32 SPLIT_MAX = 0.9999f;

// In single precision, as every client computes it.
inline f32 Side(const ZnBspNode& node, float2 p) {
    // Cross product with the edge vector, positive to the right of the edge's direction. For an
    // edge from (0, 0) to (0, 1), the point (1, 0) gives 1. The value grows with the edge's
    // length, so only its sign can be compared between nodes.
    return (p.x - node.x) * node.dy - (p.y - node.y) * node.dx;
}

// The two pieces of a segment split at t: from its origin, and from the split point on.
void Split(const ZnSegment& segment, f32 t, ZnSegment* first, ZnSegment* second) {
    // Both pieces share the same computed split point, and the second vector is measured from it
    // to the end, so rounding opens no gap between them.
    const float2 at  = {segment.origin.x + t * segment.vector.x, segment.origin.y + t * segment.vector.y};
    const float2 end = {segment.origin.x + segment.vector.x, segment.origin.y + segment.vector.y};
    first->origin    = segment.origin;
    first->vector    = {at.x - segment.origin.x, at.y - segment.origin.y};
    second->origin   = at;
    second->vector   = {end.x - at.x, end.y - at.y};
}

}  // namespace

// A child index of -1 marks a leaf. Adding may move the array, so callers keep indices, not
// references, across this call.
i32 ZnZoneSet::NewNode(const ZnSegment& segment) {
    const i32 index = (i32)m_nodes.Count();
    m_nodes.Add({segment.origin.x, segment.origin.y, segment.vector.x, segment.vector.y, -1, -1});
    return index;
}

// Pushes the segment down the tree, splitting it at the lines it crosses, until each piece becomes
// a new leaf node. The pieces still to be placed wait on m_workStack, which is empty again on
// return.
void ZnZoneSet::InsertSegment(i32 root, const ZnSegment& segment) {
    m_workStack.Add({root, segment});
    while (m_workStack.Count()) {
        WorkItem item = *m_workStack.Top();
        m_workStack.DeleteLast();
        i32 at = item.node;
        for (;;) {
            // Copied, because NewNode below may reallocate m_nodes while the values are still in
            // use.
            const ZnBspNode node  = m_nodes[(u32)at];
            const float2    point = {node.x, node.y};
            const float2    edge  = {node.dx, node.dy};
            f32             t = 0, tNode = 0;
            // The crossing is with the node edge's whole line, not just the edge: only t along the
            // inserted segment is limited, and tNode is ignored.
            if (MathIntersectLines2d(&item.segment.origin, &item.segment.vector, &point, &edge, &t, &tNode) &&
                t > SPLIT_MIN && t < SPLIT_MAX) {
                ZnSegment first, second;
                Split(item.segment, t, &first, &second);
                // The piece holding the origin goes back when the origin lies behind the edge.
                const bool      firstBack = Side(node, item.segment.origin) < 0;
                const ZnSegment back      = firstBack ? first : second;
                const ZnSegment front     = firstBack ? second : first;
                if (node.back < 0) {
                    // The index is held in a local first, so that m_nodes is indexed only after
                    // the array has finished growing.
                    const i32 child          = NewNode(back);
                    m_nodes[(u32)at].back = child;
                } else {
                    m_workStack.Add({node.back, back});
                }
                if (node.front < 0) {
                    const i32 child           = NewNode(front);
                    m_nodes[(u32)at].front = child;
                } else {
                    m_workStack.Add({node.front, front});
                }
                break;
            }
            // An unsplit segment may touch the line at an end, where the sign would be unreliable.
            // Its midpoint is the steadier test, and a segment lying on the line goes back.
            const float2 middle = {item.segment.origin.x + item.segment.vector.x * 0.5f,
                                   item.segment.origin.y + item.segment.vector.y * 0.5f};
            const bool   back   = Side(node, middle) <= 0;
            const i32    child  = back ? node.back : node.front;
            if (child < 0) {
                const i32 made = NewNode(item.segment);
                if (back)
                    m_nodes[(u32)at].back = made;
                else
                    m_nodes[(u32)at].front = made;
                break;
            }
            at = child;
        }
    }
}

// Inserts the polygon's n - 1 consecutive edges in shuffled order, then the closing edge from the
// last vertex to the first. Returns the root's index in the node array shared by the zones' trees.
i32 ZnZoneSet::BuildTree(const float2* v, u32 n) {
    ASSERT_MSG(n > 2, "zone->vertexCount > 2");
    CRandom random;
    random.Seed(0);
    const u32 edges = n - 1;
    m_walkStack.Clear();
    for (u32 i = 0; i < edges; ++i)
        m_walkStack.Add((i32)i);
    // m_walkStack serves as the order array here. InsertSegment uses only m_workStack, so the
    // order survives the insertions.
    i32* order = m_walkStack.Ptr();
    for (u32 j = 0; j < edges; ++j) {
        // Swaps with any position, not only the remaining ones. A different shuffle would build
        // other trees from the same polygons.
        const u32 k  = random.Next() % edges;
        const i32 t  = order[j];
        order[j]     = order[k];
        order[k]     = t;
    }
    auto edgeOf = [v](u32 i) {
        return ZnSegment{v[i], {v[i + 1].x - v[i].x, v[i + 1].y - v[i].y}};
    };
    const i32 root = NewNode(edgeOf((u32)order[0]));
    for (u32 j = 1; j < edges; ++j)
        InsertSegment(root, edgeOf((u32)m_walkStack[j]));
    // Kept out of the shuffle because edgeOf reads v[i + 1], which does not exist for the last
    // vertex.
    InsertSegment(root, {v[n - 1], {v[0].x - v[n - 1].x, v[0].y - v[n - 1].y}});
    m_walkStack.Clear();
    m_workStack.Free();
    return root;
}

// Descends by the sign of Side to a missing child: a missing front means inside, a missing back
// outside. A point exactly on an edge's line goes to the back.
bool ZnZoneSet::PointInside(const IZones::Zone* zone, float2 p) const {
    ASSERT_MSG(zone, "zone");
    const ZnBspNode* nodes = m_nodes.Ptr();
    i32              at    = zone->treeRoot;
    for (;;) {
        const ZnBspNode& node = nodes[at];
        if (Side(node, p) <= 0) {
            if (node.back < 0)
                return false;
            at = node.back;
        } else {
            if (node.front < 0)
                return true;
            at = node.front;
        }
    }
}

// Walks like PointInside, but follows both sides wherever the circle reaches across a line. It
// works on the shared m_walkStack, so it must not run while BuildTree holds its edge order there.
bool ZnZoneSet::CircleInside(const IZones::Zone* zone, float2 p, f32 r) {
    ASSERT_MSG(zone, "zone");
    const f32 rSq = r * r;
    m_walkStack.Clear();
    m_walkStack.Add(zone->treeRoot);
    while (m_walkStack.Count()) {
        i32 at = *m_walkStack.Top();
        m_walkStack.DeleteLast();
        while (at >= 0) {
            const ZnBspNode& node = m_nodes[(u32)at];
            const f32        dX   = p.x - node.x;
            const f32        dY   = p.y - node.y;
            f32              w    = node.dx * node.dx + node.dy * node.dy;
            MathRecip(&w);
            // The centre's projection onto the edge's line as a fraction of the edge, which leaves
            // (oX, oY) as the perpendicular offset. The distance is to the whole line, beyond the
            // edge's ends too.
            const f32 u  = (dY * node.dy + dX * node.dx) * w;
            const f32 oX = dX - node.dx * u;
            const f32 oY = dY - node.dy * u;
            if (oX * oX + oY * oY < rSq) {
                // The circle straddles the edge's line: both sides must hold it.
                if (node.front < 0 || node.back < 0) {
                    m_walkStack.Clear();
                    return false;
                }
                m_walkStack.Add(node.front);
                m_walkStack.Add(node.back);
                break;
            }
            if (dX * node.dy - dY * node.dx <= 0) {
                if (node.back < 0) {
                    m_walkStack.Clear();
                    return false;
                }
                at = node.back;
            } else {
                at = node.front;  // -1: this path ends inside
            }
        }
    }
    // Reached only when no path failed, so each one ended at a missing front child.
    return true;
}

// Cuts the segment along the tree and notes where the pieces end. A piece at a missing front child
// sets touches, one at a missing back child clears inside. Touching but not wholly inside means
// the segment crosses the outline; neither means it lies outside.
void ZnZoneSet::ClassifySegment(const IZones::Zone* zone, const ZnSegment& segment, bool* touchesInside,
                                bool* whollyInside) {
    ASSERT_MSG(zone, "zone");
    bool touches = false, inside = true;
    m_workStack.Add({zone->treeRoot, segment});
    while (m_workStack.Count()) {
        WorkItem item = *m_workStack.Top();
        m_workStack.DeleteLast();
        i32 at = item.node;
        for (;;) {
            const ZnBspNode node = m_nodes[(u32)at];
            const float2    end  = {item.segment.origin.x + item.segment.vector.x,
                                    item.segment.origin.y + item.segment.vector.y};
            const f32       b    = Side(node, item.segment.origin);
            const f32       e    = Side(node, end);
            const float2    point = {node.x, node.y};
            const float2    edge  = {node.dx, node.dy};
            f32             t = 0, tNode = 0;
            // Splits only when the ends lie strictly on opposite sides. A segment with an end on
            // the line is passed on whole by the side of its origin.
            if (((b > 0 && e < 0) || (b < 0 && e > 0)) &&
                MathIntersectLines2d(&item.segment.origin, &item.segment.vector, &point, &edge, &t, &tNode)) {
                ZnSegment first, second;
                Split(item.segment, t, &first, &second);
                // The first piece holds the origin, so it is the front one exactly when the origin
                // lies in front.
                const ZnSegment& front = b > 0 ? first : second;
                const ZnSegment& back  = b > 0 ? second : first;
                if (node.front < 0)
                    touches = true;
                else
                    m_workStack.Add({node.front, front});
                if (node.back < 0)
                    inside = false;
                else
                    m_workStack.Add({node.back, back});
                // Both pieces are now recorded or stacked, so the walk resumes with the next
                // stacked item.
                break;
            }
            if (b <= 0) {
                if (node.back < 0) {
                    inside = false;
                    break;
                }
                at = node.back;
            } else {
                if (node.front < 0) {
                    touches = true;
                    break;
                }
                at = node.front;
            }
        }
    }
    *touchesInside = touches;
    *whollyInside  = inside;
}
