// Point location: the exact search down a plane's structure, the tolerant search that accepts
// trapezoids within 50 units, and the nearest walkable spot.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include <algorithm>
#include <limits>

namespace {

// Both searches follow child links taken from the imported data, where a link may lead back to an
// earlier node. The limit makes sure that such a walk ends; null entries count as pops too.
constexpr u32 POP_LIMIT      = 49999;
constexpr f32 BUFFER_SQ      = PATH_BUFFER_DISTANCE * PATH_BUFFER_DISTANCE;
constexpr f32 CORNER_INSET   = 0.01f;

void Push(PathState* path, const PathNode* node) {
    path->stack.push_back(node);
}

// The plane number may be out of range; null then makes both searches report that nothing was
// found.
const PathPlane* PlaneOf(const PathState* path, u32 plane) {
    const std::vector<PathPlane>& planes = path->staticData->map;
    return plane < planes.size() ? &planes[plane] : nullptr;
}

// Squared distance from p to the segment a-b, with the table reciprocal of its squared length.
f32 SegmentDistSq(const float2& p, const float2& a, const float2& b) {
    const float2 ab = {b.x - a.x, b.y - a.y};
    float2       nearest = a;
    // A segment of no length keeps a as its nearest point, which also avoids the reciprocal of
    // zero. For a = (0, 0), b = (10, 0) and p = (4, 3), t is about 0.4, the nearest point (4, 0)
    // and the result about 9.
    f32          len2 = ab.x * ab.x + ab.y * ab.y;
    if (len2 > 0.0f) {
        const f32 t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) * MathRecip(&len2);
        if (t > 1.0f)
            nearest = b;
        else if (t >= 0.0f)
            nearest = {a.x + t * ab.x, a.y + t * ab.y};
    }
    const f32 dx = p.x - nearest.x, dy = p.y - nearest.y;
    return dx * dx + dy * dy;
}

// The nearest point of a horizontal edge from left to right at height y.
void NearestOnLine(const float2& p, f32 left, f32 right, f32 y, f32* best, float2* out) {
    ASSERT_MSG(right >= left, "right.x >= left.x");
    float2    candidate = {left, y};
    const f32 w         = right - left;
    if (w != 0.0f) {
        const f32 t = std::clamp((p.x - left) / w, 0.0f, 1.0f);
        // Clamped again after the multiplication, since rounding could carry left + t * w slightly
        // past right.
        candidate.x = std::clamp(left + t * w, left, right);
    }
    const f32 dx = p.x - candidate.x, dy = p.y - candidate.y, d = dx * dx + dy * dy;
    // best and out are shared by a series of calls, so the nearest of several edges remains at the
    // end. The strict comparison lets the earlier edge win a tie.
    if (d < *best) {
        *best = d;
        *out  = candidate;
    }
}

// The nearest point of a side from its upper end a to its lower end b.
void NearestOnSide(const float2& p, const float2& a, const float2& b, f32* best, float2* out) {
    const float2 ab        = {b.x - a.x, b.y - a.y};
    const f32    len2      = ab.x * ab.x + ab.y * ab.y;
    float2       candidate = a;
    if (len2 != 0.0f) {
        const f32 t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0f, 1.0f);
        // The clamp of y needs a to be the upper end, as its bounds are b.y and a.y in that order.
        candidate   = {a.x + t * ab.x, std::clamp(a.y + t * ab.y, b.y, a.y)};
    }
    const f32 dx = p.x - candidate.x, dy = p.y - candidate.y, d = dx * dx + dy * dy;
    if (d < *best) {
        *best = d;
        *out  = candidate;
    }
}

}  // namespace

// The bottom and top lines are outside, the two sides inside. The sides are tested by cross
// products without a division: for a square from 0 to 10 and p = (3, 5), left is 30 and right is
// -70, so p is inside; at x = 12 right becomes 20 and p is out.
u32 PathPointInTrapezoid(const float2* p, const PathTrapezoid* t) {
    if (!(p->y > t->yBottom && p->y < t->yTop))
        return 0;
    const f32 left  = (p->y - t->yTop) * (t->xLeftBottom - t->xLeftTop) - (t->yBottom - t->yTop) * (p->x - t->xLeftTop);
    const f32 right = (p->y - t->yTop) * (t->xRightBottom - t->xRightTop) - (t->yBottom - t->yTop) * (p->x - t->xRightTop);
    return left >= 0.0f && right <= 0.0f ? 1 : 0;
}

// Exactly 0 for a point inside, which FindBufferTrapezoid takes as its signal to stop; otherwise
// the smallest squared distance to the four edges.
f32 PathTrapezoidDistSq(const float2* p, const PathTrapezoid* t) {
    if (PathPointInTrapezoid(p, t))
        return 0.0f;
    const float2 tl = {t->xLeftTop, t->yTop}, tr = {t->xRightTop, t->yTop};
    const float2 br = {t->xRightBottom, t->yBottom}, bl = {t->xLeftBottom, t->yBottom};
    return std::min({SegmentDistSq(*p, tl, tr), SegmentDistSq(*p, tr, br), SegmentDistSq(*p, br, bl),
                     SegmentDistSq(*p, bl, tl)});
}

// Walks down from the plane's root and returns the trapezoid of the first sink reached. The stack
// belongs to the path and is reused by each search, so searches on one path must not overlap.
const PathTrapezoid* FindTrapezoid(PathState* path, const AgentPoint* point) {
    const PathPlane* plane = PlaneOf(path, point->plane);
    if (!plane)
        return nullptr;
    const f32 x = point->position.x, y = point->position.y;
    path->stack.clear();
    Push(path, plane->root);
    for (u32 pops = 0; !path->stack.empty(); ++pops) {
        if (pops == POP_LIMIT) {
            LogMsgW(LOG_PERF, u"Path: FindTrapezoid loop count exceeded");
            path->stack.clear();
            return nullptr;
        }
        const PathNode* node = path->stack.back();
        path->stack.pop_back();
        if (!node)
            continue;
        switch (node->type) {
        case PATH_SINK_NODE: path->stack.clear(); return static_cast<const PathSinkNode*>(node)->trapezoid;
        case PATH_Y_NODE: {
            const auto* n = static_cast<const PathYNode*>(node);
            const f32   d = y - n->point.y;
            // At equal height the larger x counts as above. For a node point (100, 200), (150,
            // 200) goes to child[0] and (50, 200) to child[1].
            if (d > 0.0f || (d == 0.0f && x > n->point.x)) {
                Push(path, n->child[0]);
            } else if (d < 0.0f || x < n->point.x) {
                Push(path, n->child[1]);
            } else {  // on the point: above first
                // The child pushed last is popped first. The other one stays on the stack as a
                // fallback in case the first leads only to null children.
                Push(path, n->child[1]);
                Push(path, n->child[0]);
            }
            break;
        }
        default: {
            ASSERT_MSG(node->type == PATH_X_NODE, "curr->type == X_NODE");
            const auto* n = static_cast<const PathXNode*>(node);
            // The sign tells the side of the segment. With start (0, 10) and dir (0, -10), the
            // point (3, 5) gives 30 and goes to child[1], the side of larger x; (-3, 5) gives -30
            // and goes to child[0].
            const f32   c = (y - n->start.y) * n->dir.x - (x - n->start.x) * n->dir.y;
            if (c > 0.0f) {
                Push(path, n->child[1]);
            } else if (c < 0.0f) {
                Push(path, n->child[0]);
            } else {  // on the segment: right first
                Push(path, n->child[0]);
                Push(path, n->child[1]);
            }
            break;
        }
        }
    }
    return nullptr;
}

const PathTrapezoid* FindBufferTrapezoid(PathState* path, const AgentPoint* point) {
    const PathPlane* plane = PlaneOf(path, point->plane);
    if (!plane)
        return nullptr;
    // The cache holds the ids of the nodes visited in this search. It must be empty at the start,
    // or nodes would be skipped wrongly, which is why every way out from here on clears it.
    ASSERT_MSG(path->nodeCache.m_count == 0, "nodeCache.IsEmpty()");
    const float2         p = point->position;
    f32                  best = PATH_INF;
    const PathTrapezoid* result = nullptr;
    path->stack.clear();
    Push(path, plane->root);
    for (u32 pops = 0; !path->stack.empty(); ++pops) {
        if (pops == POP_LIMIT) {
            LogMsgW(LOG_PERF, u"Path: FindBufferTrapezoid loop count exceeded");
            path->stack.clear();
            IdCacheClear(&path->nodeCache);
            return nullptr;
        }
        const PathNode* node = path->stack.back();
        path->stack.pop_back();
        // Several parents can share a node, and here both children are often pushed. Without this
        // test a shared part would be walked again for each way that leads to it.
        if (!node || IdCacheContains(&path->nodeCache, node->id))
            continue;
        IdCacheAddMany(&path->nodeCache, 1, &node->id);
        switch (node->type) {
        case PATH_Y_NODE: {
            const auto* n = static_cast<const PathYNode*>(node);
            const f32   d = p.y - n->point.y;
            if (d > PATH_BUFFER_DISTANCE) {
                Push(path, n->child[0]);
            } else {
                // Within the buffer distance of the node's height both sides can hold a trapezoid
                // near enough, so both are explored, the upper one first. Further below, only
                // child[1] is left.
                Push(path, n->child[1]);
                if (d >= -PATH_BUFFER_DISTANCE)
                    Push(path, n->child[0]);
            }
            break;
        }
        case PATH_X_NODE: {
            const auto* n    = static_cast<const PathXNode*>(node);
            f32         len2 = n->dir.x * n->dir.x + n->dir.y * n->dir.y;
            // A segment of no length has no side: both children are explored.
            const f32 s = len2 > 0.0f ? ((p.y - n->start.y) * n->dir.x - (p.x - n->start.x) * n->dir.y) * MathRecipSqrt(&len2)
                                      : 0.0f;
            // s is the signed distance from the segment's line in world units, so it can be
            // compared with the buffer distance directly; the plain cross product would grow with
            // the segment's length.
            if (s > PATH_BUFFER_DISTANCE) {
                Push(path, n->child[1]);
            } else {
                Push(path, n->child[0]);
                if (s >= -PATH_BUFFER_DISTANCE)
                    Push(path, n->child[1]);
            }
            break;
        }
        default: {
            ASSERT_MSG(node->type == PATH_SINK_NODE, "curr->type == SINK_NODE");
            const PathTrapezoid* t = static_cast<const PathSinkNode*>(node)->trapezoid;
            const f32            q = PathTrapezoidDistSq(&p, t);
            if (q == 0.0f) {
                path->stack.clear();
                IdCacheClear(&path->nodeCache);
                return t;
            }
            // A trapezoid at exactly the buffer distance is not accepted, and of two equally near
            // ones the first visited stays.
            if (q < best && q < BUFFER_SQ) {
                best   = q;
                result = t;
            }
            break;
        }
        }
    }
    IdCacheClear(&path->nodeCache);
    return result;
}

// Tries the exact search first, which leaves the position as it is. Otherwise the point moves to
// the nearest spot on the edge of a trapezoid within the buffer distance; PathIsPointClear relies
// on that change to tell the two cases apart. *out is filled on failure too, with the old position
// and no trapezoid.
const PathTrapezoid* PathLocatePoint(PathState* path, const AgentPoint* point, AgentPoint* out) {
    if (const PathTrapezoid* t = FindTrapezoid(path, point)) {
        *out = {point->position, point->plane, t};
        return t;
    }
    const PathTrapezoid* t = FindBufferTrapezoid(path, point);
    if (!t) {
        *out = {point->position, point->plane, nullptr};
        return nullptr;
    }
    const float2 p    = point->position;
    f32          best = PATH_INF;
    float2       nearest = p;
    NearestOnLine(p, t->xLeftTop, t->xRightTop, t->yTop, &best, &nearest);
    NearestOnLine(p, t->xLeftBottom, t->xRightBottom, t->yBottom, &best, &nearest);
    // The sides' ends are pulled inward, so that the point lands inside the trapezoid.
    float2 tl = {t->xLeftTop, t->yTop}, tr = {t->xRightTop, t->yTop};
    float2 bl = {t->xLeftBottom, t->yBottom}, br = {t->xRightBottom, t->yBottom};
    // Narrow edges are left alone, because pulling both ends in would make them cross. An edge
    // from 0 to 10 becomes 0.01 to 9.99, while one 0.015 wide stays unchanged.
    if (tr.x - tl.x >= 2 * CORNER_INSET) {
        tl.x += CORNER_INSET;
        tr.x -= CORNER_INSET;
    }
    if (br.x - bl.x >= 2 * CORNER_INSET) {
        bl.x += CORNER_INSET;
        br.x -= CORNER_INSET;
    }
    NearestOnSide(p, tr, br, &best, &nearest);
    NearestOnSide(p, tl, bl, &best, &nearest);
    *out = {nearest, point->plane, t};
    return t;
}
