// Walking routes: a best-first search over trapezoids entered at crossing points, with its two
// fallbacks, and the funnel that turns the chain of trapezoids into the corners of the route.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Finds a walking route in two stages. PathFindPath searches over trapezoids with Search, which
// keeps one node per trapezoid; Reverse then links the found chain forward, and Funnel pulls it
// tight into corners and portal crossings. If the goal is not reached, the route ends on a reached
// trapezoid that covers the goal's spot, or else PathWalkDir walks straight toward it. The nodes,
// slots, queue and crossings all live in PathState, so one state serves one search at a time.
// Funnel looks nodes up through the slots, so Cleanup must wait until it has finished.
f32 TableSqrt(f32 v) {
    return v > 0.0f ? MathSqrt(&v) : 0.0f;
}

f32 DistSqrt(float2 a, float2 b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y;
    return TableSqrt(dx * dx + dy * dy);
}

// ---- Search ---------------------------------------------------------------------------------------
class Search {
public:
    Search(PathState* path, const AgentPoint* goal, f32 maxCost) : m_path(path), m_goal(*goal), m_maxCost(maxCost) {}

    // Gives the slot by reference, so callers can set and clear it. A null slot means that this
    // search has not entered the trapezoid.
    PathSearchNode*& Slot(const PathTrapezoid* t) { return m_path->nodeSlots[t->id]; }

    // Enters a trapezoid at point, or replaces its earlier entry when the new one is no worse. The
    // caller has to skip closed trapezoids, because this method would open them again.
    void Open(PathSearchNode* parent, const AgentPoint& point, f32 g, f32 f) {
        const PathTrapezoid* t    = (const PathTrapezoid*)point.location;
        PathSearchNode*&     slot = Slot(t);
        PathSearchNode*      node = slot;
        if (node) {
            // Priorities are negated costs, so the cheapest entry has the largest one. With a
            // stored f of 10, a new f of 12 fails since -12 < -10, while 10 or less goes through.
            if (!(-f >= node->priority.Get()))
                return;  // an equal f replaces the earlier entry
            // The node leaves the queue before its priority changes, so the queue never orders a
            // linked node by a stale key.
            if (node->priority.IsLinked())
                m_path->open.Unlink(node);
        } else {
            // nodeStore owns the nodes and nodePool lists the free ones. Searches reuse them, and
            // the heap allocation keeps a node's address fixed while nodeStore grows.
            if (m_path->nodePool.empty()) {
                m_path->nodeStore.push_back(std::make_unique<PathSearchNode>());
                m_path->nodePool.push_back(m_path->nodeStore.back().get());
            }
            node = m_path->nodePool.back();
            m_path->nodePool.pop_back();
            node->priority.Set(0.0f);
            slot = node;
            // Cleanup finds the slots it has to clear through this list.
            m_path->nodeList.push_back(node);
        }
        node->closed = 0;
        node->g      = g;
        node->priority.Set(-f);
        node->parent = parent;
        node->next   = nullptr;
        node->point  = point;
        m_path->open.Add(node);
    }

    // Prices the step to crossing point c and opens its trapezoid. The cost so far grows by the
    // straight distance between crossing points; the estimate is the distance from the goal to the
    // nearer of the trapezoid's top and bottom edges.
    void Relax(PathSearchNode* from, const AgentPoint& c) {
        const PathTrapezoid* t  = (const PathTrapezoid*)c.location;
        const f32            g  = from->g + DistSqrt(c.position, from->point.position);
        const float2         gp = m_goal.position;
        const f32 xb = std::max(std::min(gp.x, t->xRightBottom), t->xLeftBottom);
        const f32 xt = std::max(std::min(gp.x, t->xRightTop), t->xLeftTop);
        // With a top edge from (0, 10) to (10, 10), a bottom edge from (0, 0) to (10, 0) and a
        // goal at (14, 13), the nearest points are (10, 10) and (10, 0), and h is 5.
        f32 h = std::min(DistSqrt(gp, {xt, t->yTop}), DistSqrt(gp, {xb, t->yBottom}));
        // A small bonus prefers trapezoids level with the goal when the costs are otherwise about
        // equal.
        if (t->yBottom <= gp.y && gp.y <= t->yTop)
            h -= 0.01f;
        // Only the cost already walked counts against the budget, not the estimate. A step that
        // reaches m_maxCost exactly is dropped.
        if (m_maxCost > g)
            Open(from, c, g, g + h);
    }

    // Steps to a neighbour across a horizontal edge. The crossing point must lie on the stretch
    // from lo to hi that both trapezoids share.
    void RelaxLine(PathSearchNode* node, const PathTrapezoid* n, bool above) {
        if (!n)
            return;
        const PathSearchNode* existing = Slot(n);
        if (existing && existing->closed)
            return;
        const PathTrapezoid* cur = (const PathTrapezoid*)node->point.location;
        const f32 lo = above ? std::max(cur->xLeftTop, n->xLeftBottom) : std::max(cur->xLeftBottom, n->xLeftTop);
        const f32 hi = above ? std::min(cur->xRightTop, n->xRightBottom) : std::min(cur->xRightBottom, n->xRightTop);
        const f32 y  = above ? n->yBottom : n->yTop;
        const float2 from = node->point.position, goal = m_goal.position;
        f32 s = -1.0f;
        if (from.y != goal.y) {
            f32 dy = goal.y - from.y;
            // s tells how far along the straight line to the goal the edge lies. From (0, 0) to
            // (10, 20) with the edge at y 5, s is 0.25 and x is 2.5. On level ground s stays -1.
            s      = (y - from.y) * MathRecip(&dy);
        }
        auto clamp = [&](f32 x) { return std::min(std::max(x, lo), hi); };
        // If the edge lies away from the goal, the point stays near the present x and leans a
        // tenth toward the goal. With the stretch from 0 to 10, from.x 4 and goal.x 20, it is 3.6
        // + 1 = 4.6.
        const f32 x = s >= 0.0f ? clamp(from.x + s * (goal.x - from.x)) : 0.9f * clamp(from.x) + 0.1f * clamp(goal.x);
        Relax(node, {{x, y}, node->point.plane, n});
    }

    // Steps through a side portal to the trapezoids of its pair. A closed portal, one without a
    // pair, or one leading to a disabled plane is passed over.
    void RelaxPortal(PathSearchNode* node, u16 index, bool right) {
        if (index == PATH_PORTAL_NONE)
            return;
        const PathPlane& plane = m_path->staticData->map[node->point.plane];
        ASSERT(index < plane.portals.size());
        const PathPortal& portal = plane.portals[index];
        if ((portal.flags & PATH_PORTAL_CLOSED) || !portal.pair ||
            (m_path->planeFlags[portal.pairMap] & PATH_PLANE_DISABLED))
            return;
        const PathTrapezoid* cur  = (const PathTrapezoid*)node->point.location;
        const PathPortal*    pair = portal.pair;
        const float2         from = node->point.position, goal = m_goal.position;
        for (u32 i = 0; i < pair->trapezoidCount; ++i) {
            const PathTrapezoid*  t        = pair->trapezoids[i];
            const PathSearchNode* existing = Slot(t);
            if (existing && existing->closed)
                continue;
            // The shared stretch of the two sides, from its top A down to its bottom B.
            const f32    tx0 = right ? t->xLeftTop : t->xRightTop, tx1 = right ? t->xLeftBottom : t->xRightBottom;
            const f32    cx0 = right ? cur->xRightTop : cur->xLeftTop, cx1 = right ? cur->xRightBottom : cur->xLeftBottom;
            // The stretch runs from the lower of the two tops to the higher of the two bottoms. If
            // cur spans y 0 to 10 and t spans 6 to 20, A is at 10 and B at 6. When B comes out
            // above A, the sides do not meet.
            const float2 a = t->yTop <= cur->yTop ? float2{tx0, t->yTop} : float2{cx0, cur->yTop};
            const float2 b = t->yBottom >= cur->yBottom ? float2{tx1, t->yBottom} : float2{cx1, cur->yBottom};
            if (b.y > a.y)
                continue;
            const float2 d = {b.x - a.x, b.y - a.y}, toGoal = {goal.x - from.x, goal.y - from.y};
            f32          tRay = 0, u = 0;
            float2       c;
            if (MathIntersectLines2d(&from, &toGoal, &a, &d, &tRay, &u) && u >= 0.0f) {
                // A crossing beyond B is pulled back to B. One before A, or none at all, is
                // handled by the weighted projection below.
                const f32 k = std::min(u, 1.0f);
                c           = {a.x + k * d.x, a.y + k * d.y};
            } else {
                f32       len2 = d.x * d.x + d.y * d.y;
                // When the stretch is a single point, r is 0 and the crossing falls on A instead
                // of dividing by zero.
                const f32 r    = len2 > 0.0f ? MathRecip(&len2) : 0.0f;
                auto      at   = [&](float2 p) { return std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) * r, 0.0f, 1.0f); };
                const f32 v    = 0.9f * at(from) + 0.1f * at(goal);
                c              = {a.x + v * d.x, a.y + v * d.y};
            }
            // The route now goes on in the pair's plane, whereas RelaxLine keeps the plane it had.
            Relax(node, {c, pair->map, t});
        }
    }

    // Returns the search's nodes to the pool and clears their slots. The queue is emptied first,
    // so no node goes back to the pool while still linked. A second call finds nothing to do.
    void Cleanup() {
        while (m_path->open.Dequeue()) {
        }
        for (PathSearchNode* node : m_path->nodeList) {
            Slot((const PathTrapezoid*)node->point.location) = nullptr;
            node->parent = node->next = nullptr;
            m_path->nodePool.push_back(node);
        }
        m_path->nodeList.clear();
    }

private:
    PathState* m_path;
    AgentPoint m_goal;
    f32        m_maxCost;
};

// Links the chain from the start to node forward.
void Reverse(PathSearchNode* node) {
    PathSearchNode* next = nullptr;
    // The search sets only parent links, and the funnel follows next. The last node gets a null
    // next, which Funnel::Run takes as the end of the chain.
    for (PathSearchNode* n = node; n; n = n->parent) {
        n->next = next;
        next    = n;
    }
}

// ---- Waypoints --------------------------------------------------------------------------------------
// The side test with its tolerance: 0 for nearly parallel vectors.
f32 Cross(float2 u, float2 v) {
    // A zero vector counts as parallel to everything. The funnel relies on this after a new apex,
    // when both side directions are zero and any first portal must be accepted.
    if ((u.x == 0.0f && u.y == 0.0f) || (v.x == 0.0f && v.y == 0.0f))
        return 0.0f;
    const f32 value = u.x * v.y - v.x * u.y;
    if (std::fabs(value) < 0.01f)
        return 0.0f;
    // Small values are tested again by angle. For (10, 0) and (10, 0.05) the product is 0.5, but
    // at unit length it is about 0.005, so the result is 0.
    if (std::fabs(value) < 1.0f) {
        const f32 lu = std::sqrt(u.x * u.x + u.y * u.y), lv = std::sqrt(v.x * v.x + v.y * v.y);
        const f32 unit = (u.x / lu) * (v.y / lv) - (v.x / lv) * (u.y / lu);
        if (std::fabs(unit) < 0.01f)
            return 0.0f;
    }
    return value;
}

float2 Sub(float2 a, float2 b) {
    return {a.x - b.x, a.y - b.y};
}

bool SamePosition(const AgentPoint& a, const AgentPoint& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y;
}

// A possible corner, with the number of portal crossings recorded between the apex and it. Emit
// uses that number to place the crossings on the leg before the corner.
struct FunnelSide {
    AgentPoint point;
    u32        crossings;
};

// Pulls the chain of trapezoids tight. From the apex it keeps the innermost left and right limits
// seen so far, m_left and m_right, with their directions m_dL and m_dR. When the two cross over, a
// limit becomes a waypoint and the new apex.
class Funnel {
public:
    Funnel(PathState* path, const AgentPoint* start, const AgentPoint* end, u32 maxCount, AgentPoint* out)
        : m_path(path), m_start(*start), m_end(*end), m_begin(out), m_cursor(out), m_limit(out + maxCount) {}

    u32 Run();

private:
    PathSearchNode* NodeOf(const AgentPoint& p) {
        return m_path->nodeSlots[((const PathTrapezoid*)p.location)->id];
    }
    void Update(float2 first, float2 second, const PathTrapezoid* n);
    void Corner(const FunnelSide& corner, size_t ahead = 0);
    bool Final();
    void Emit(const AgentPoint& p, size_t crossings);
    void EmitOne(const AgentPoint& p);
    bool Full() const { return m_cursor == m_limit; }

    PathState*      m_path;
    AgentPoint      m_start, m_end;
    FunnelSide            m_left{}, m_right{};
    float2          m_dL{0, 0}, m_dR{0, 0};
    AgentPoint      m_apex{};
    u32             m_plane = 0;
    u32             m_stepPlane = 0;      // the plane of the cursor's trapezoid
    size_t          m_stepCrossings = 0;  // the crossings passed up to the cursor's trapezoid
    AgentPoint      m_last{{PATH_INF, PATH_INF}, 0xFFFFFFFF, nullptr};
    AgentPoint*     m_begin;
    AgentPoint*     m_cursor;
    AgentPoint*     m_limit;
    PathSearchNode* m_node = nullptr;
};

void Funnel::EmitOne(const AgentPoint& p) {
    // A point equal to the last one on the same plane adds nothing. m_last starts at infinity, so
    // the first finite point is kept.
    if (p.position.x == m_last.position.x && p.position.y == m_last.position.y && p.plane == m_last.plane)
        return;
    m_last = p;
    if (Full())
        return;
    // At the same position but on another plane, the new point replaces the old one, so a spot
    // shared by two planes takes one entry with the later plane.
    if (m_cursor != m_begin && SamePosition(m_cursor[-1], p))
        m_cursor[-1] = p;
    else
        *m_cursor++ = p;
}

// Emits the first count crossings and p, and forgets those crossings.
void Funnel::Emit(const AgentPoint& p, size_t count) {
    const float2 dir = Sub(p.position, m_apex.position);
    std::vector<PathCrossing>& list = m_path->crossings;
    for (size_t i = 0; i < count; ++i) {
        const PathCrossing& c = list[i];
        if (Full())
            break;
        f32 t = 0, s = 0;
        // The leg from the apex to p is cut with the portal's line. Where there is no cut or the
        // portal has no length, its top is used.
        if ((c.delta.x == 0.0f && c.delta.y == 0.0f) ||
            !MathIntersectLines2d(&c.top, &c.delta, &m_apex.position, &dir, &t, &s))
            t = 0;
        // Cuts outside the portal go to its nearer end, with a slack of 0.01: t = 0.5 gives the
        // middle, t = 1.5 the bottom end.
        const float2 at = t < -0.01f  ? c.top
                          : t > 1.01f ? float2{c.top.x + c.delta.x, c.top.y + c.delta.y}
                                      : float2{c.top.x + t * c.delta.x, c.top.y + t * c.delta.y};
        EmitOne({at, c.plane, c.trapezoid});
    }
    EmitOne(p);
    list.erase(list.begin(), list.begin() + (ptrdiff_t)count);
}

// The corner becomes the apex. ahead: the crossings passed up to the cursor, which stays where
// it is; those past the corner stay remembered for the legs from it.
void Funnel::Corner(const FunnelSide& corner, size_t ahead) {
    std::vector<PathCrossing>& list = m_path->crossings;
    const size_t               upTo = std::min<size_t>(corner.crossings, list.size());
    // With 5 crossings, a corner after 2 and ahead at 4, the list is cut to 4 and Emit removes 2,
    // leaving 2 for the next leg. With ahead at 0 none remain, since the walk returns to the
    // corner and records them again.
    list.resize(std::max(upTo, std::min(ahead, list.size())));
    Emit(corner.point, upTo);
    m_apex  = corner.point;
    m_dL    = m_dR = {0, 0};
    m_plane = corner.point.plane;
}

// Narrows the funnel by the opening from first, on the left in the direction of travel, to second
// on the right. It works on copies, so the old limits are still there to serve as the corner if
// the funnel closes.
void Funnel::Update(float2 first, float2 second, const PathTrapezoid* n) {
    const float2 a = Sub(first, m_apex.position), b = Sub(second, m_apex.position);
    const u32    count = (u32)m_path->crossings.size();
    FunnelSide         left = m_left, right = m_right;
    float2       dL = m_dL, dR = m_dR;
    // A limit moves only inward or stays in line: the left one must not turn further left, nor the
    // right one further right.
    if (Cross(a, m_dL) >= 0.0f) {
        left = {{first, m_plane, n}, count};
        dL   = a;
    }
    if (Cross(b, m_dR) <= 0.0f) {
        right = {{second, m_plane, n}, count};
        dR    = b;
    }
    // With zero directions the apex is new and there is no funnel to close yet.
    if ((m_dL.x != 0.0f || m_dL.y != 0.0f) && Cross(dL, dR) > 0.0f) {
        // The funnel closed: the side that did not move is the corner, else the nearer one.
        if (SamePosition(left.point, m_left.point)) {
            const FunnelSide corner = m_left;
            m_right           = corner;
            // The walk goes back to the corner's trapezoid, and the ones after it are examined
            // again from the new apex.
            m_node            = NodeOf(corner.point);
            Corner(corner);
        } else if (SamePosition(right.point, m_right.point)) {
            const FunnelSide corner = m_right;
            m_left            = corner;
            m_node            = NodeOf(corner.point);
            Corner(corner);
        } else {
            const float2 rl = Sub(right.point.position, m_apex.position), ll = Sub(left.point.position, m_apex.position);
            const FunnelSide   corner = rl.x * rl.x + rl.y * rl.y <= ll.x * ll.x + ll.y * ll.y ? m_right : m_left;
            // The cursor stays: the route goes on from the cursor's trapezoid, on its plane, past
            // the portals crossed between the corner and it.
            Corner(corner, m_stepCrossings);
            m_plane = m_stepPlane;
        }
        return;
    }
    m_left  = left;
    m_right = right;
    m_dL    = dL;
    m_dR    = dR;
    // The walk moves on only when the funnel stayed open.
    m_node  = m_node->next;
}

// Tests the straight line from the apex to the end. If it leaves the funnel, the limit on that
// side becomes the next corner, and false tells Run to go on from there; otherwise the route is
// completed.
bool Funnel::Final() {
    const float2 d = Sub(m_end.position, m_apex.position);
    FunnelSide*        corner = nullptr;
    if (Cross(d, m_dL) < 0.0f)
        corner = &m_left;
    else if (Cross(d, m_dR) > 0.0f)
        corner = &m_right;
    if (!corner) {
        // The portals still remembered lie on this last leg, so they are emitted before the end
        // point.
        Emit(m_end, m_path->crossings.size());
        return true;
    }
    const FunnelSide side = *corner;
    m_left = m_right = side;
    m_node           = NodeOf(side.point);
    Corner(side);
    return false;
}

u32 Funnel::Run() {
    m_apex = m_start;
    m_left = m_right = {m_start, 0};
    m_plane          = m_start.plane;
    m_path->crossings.clear();
    m_node                      = NodeOf(m_start);
    const PathSearchNode* endNode = NodeOf(m_end);
    for (u32 steps = 0;; ++steps) {
        // Corners send the walk back, so the chain's length does not bound the number of steps;
        // this limit does. The waypoints emitted so far are kept.
        if (steps == PATH_WAYPOINT_STEPS) {
            if (!PathPlayingBack())
                LogMsgW(LOG_PERF, u"PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", MapGetMissionId(),
                        std::bit_cast<u32>(m_start.position.x), std::bit_cast<u32>(m_start.position.y), m_start.plane,
                        std::bit_cast<u32>(m_end.position.x), std::bit_cast<u32>(m_end.position.y), m_end.plane);
            break;
        }
        if (m_node == endNode || !m_node->next) {
            if (Final())
                break;
            continue;
        }
        const PathTrapezoid* c = (const PathTrapezoid*)m_node->point.location;
        const PathTrapezoid* n = (const PathTrapezoid*)m_node->next->point.location;
        float2               first, second;
        // Both values are saved before the step, because the portal branch changes the plane and
        // adds a crossing.
        m_stepPlane     = m_plane;
        m_stepCrossings = m_path->crossings.size();
        // Going up, the left limit is the one with the smaller x; going down it is the one with
        // the larger x.
        if (n == c->above[0] || n == c->above[1]) {
            first  = {std::max(c->xLeftTop, n->xLeftBottom), c->yTop};
            second = {std::min(c->xRightTop, n->xRightBottom), c->yTop};
        } else if (n == c->below[0] || n == c->below[1]) {
            first  = {std::min(c->xRightBottom, n->xRightTop), c->yBottom};
            second = {std::max(c->xLeftBottom, n->xLeftTop), c->yBottom};
        } else {
            // Through a portal: the right one first, then the left.
            ASSERT_MSG(m_plane < m_path->staticData->map.size(), "m_map < m_path.staticData->map.Count()");
            const PathPlane&  plane = m_path->staticData->map[m_plane];
            const PathPortal* via   = nullptr;
            bool              right = false;
            for (bool tryRight : {true, false}) {
                const u16 index = tryRight ? c->portalRight : c->portalLeft;
                if (index == PATH_PORTAL_NONE)
                    continue;
                ASSERT_MSG(index < plane.portals.size(), "index < pathMap.portalCount");
                const PathPortal& portal = plane.portals[index];
                if (!portal.pair)
                    continue;
                for (u32 i = 0; i < portal.pair->trapezoidCount && !via; ++i)
                    if (portal.pair->trapezoids[i] == n)
                        via = &portal;
                if (via) {
                    right = tryRight;
                    break;
                }
            }
            if (!via) {
                if (!PathPlayingBack())
                    LogMsgW(LOG_PERF, u"Next pathing trapezoid not found");
                break;
            }
            const f32    nx0 = right ? n->xLeftTop : n->xRightTop, nx1 = right ? n->xLeftBottom : n->xRightBottom;
            const f32    cx0 = right ? c->xRightTop : c->xLeftTop, cx1 = right ? c->xRightBottom : c->xLeftBottom;
            const float2 a = n->yTop <= c->yTop ? float2{nx0, n->yTop} : float2{cx0, c->yTop};
            const float2 b = n->yBottom >= c->yBottom ? float2{nx1, n->yBottom} : float2{cx1, c->yBottom};
            // The plane n lies on, where the search went: its pair's (the data may name another).
            m_plane        = via->pair->map;
            // The crossing is recorded before Update, so a corner at this portal's end counts as
            // past the portal and carries the new plane.
            m_path->crossings.push_back({a, Sub(b, a), m_plane, n});
            // Travelling right, the left hand is at the top of the portal; travelling left, it is
            // at the bottom.
            first  = right ? a : b;
            second = right ? b : a;
        }
        Update(first, second, n);
    }
    return (u32)(m_cursor - m_begin);
}

}  // namespace

// Needs the nodes of a search still in their slots, with the chain to end's trapezoid already
// linked by Reverse.
void PathBuildWaypoints(PathState* path, const AgentPoint* start, const AgentPoint* end, u32 maxCount,
                        u32* pathCount, AgentPoint* pathArray) {
    Funnel funnel(path, start, end, maxCount, pathArray);
    *pathCount = funnel.Run();
    path->crossings.clear();
}

// Writes at most maxCount waypoints, with the start not added as one. The count stays 0 when no
// trapezoid is found for the start.
void PathFindPath(PathState* path, const AgentPoint* start, const AgentPoint* goal, f32 maxCost, u32 maxCount,
                  u32* pathCount, AgentPoint* pathArray) {
    ASSERT_MSG(maxCount, "maxCount");
    ASSERT_MSG(pathCount, "pathCount");
    ASSERT_MSG(pathArray, "pathArray");
    *pathCount = 0;
    const PathTrapezoid* startTrapezoid = FindBufferTrapezoid(path, start);
    if (!startTrapezoid)
        return;
    const AgentPoint startPoint = {start->position, start->plane, startTrapezoid};
    AgentPoint       goalPoint;
    const PathTrapezoid* goalTrapezoid = PathLocatePoint(path, goal, &goalPoint);
    // Trapezoids are convex, so within one of them the straight line is the route and the goal
    // alone is enough. A null goal trapezoid matches no node, and the search then runs until the
    // queue is empty.
    if (startTrapezoid == goalTrapezoid) {
        pathArray[0] = goalPoint;
        *pathCount   = 1;
        return;
    }
    Search               search(path, &goalPoint, maxCost);
    f32                  bestDistance = PATH_INF;
    const PathTrapezoid* best = nullptr;
    u32                  bestPlane = 0;
    search.Open(nullptr, startPoint, 0.0f, 0.0f);
    bool done = false;
    while (PathSearchNode* node = path->open.Dequeue()) {
        node->closed           = 1;
        const PathTrapezoid* t = (const PathTrapezoid*)node->point.location;
        if (t == goalTrapezoid) {
            Reverse(node);
            PathBuildWaypoints(path, &startPoint, &goalPoint, maxCount, pathCount, pathArray);
            done = true;
            break;
        }
        const f32 q = PathTrapezoidDistSq(&goalPoint.position, t);
        // Remembers the reached trapezoid nearest to the goal for the fallback; on a tie the
        // earlier one stays.
        if (q < bestDistance) {
            bestDistance = q;
            best         = t;
            bestPlane    = node->point.plane;
        }
        search.RelaxLine(node, t->above[0], true);
        search.RelaxLine(node, t->above[1], true);
        search.RelaxLine(node, t->below[0], false);
        search.RelaxLine(node, t->below[1], false);
        search.RelaxPortal(node, t->portalLeft, false);
        search.RelaxPortal(node, t->portalRight, true);
    }
    if (!done) {
        if (best && PathPointInTrapezoid(&goalPoint.position, best)) {
            // The goal's spot on another plane that the search reached.
            PathSearchNode* node = search.Slot(best);
            ASSERT_MSG(node, "ptr");
            Reverse(node);
            const AgentPoint end = {goalPoint.position, bestPlane, best};
            PathBuildWaypoints(path, &startPoint, &end, maxCount, pathCount, pathArray);
        } else {
            // Straight toward the goal as far as the walls and the budget allow.
            float2 dir  = Sub(goal->position, start->position);
            f32    len2 = dir.x * dir.x + dir.y * dir.y;
            // When start and goal share a position, dir stays zero instead of being divided by a
            // zero length.
            if (len2 > 0.0f) {
                const f32 r = MathRecipSqrt(&len2);
                dir         = {dir.x * r, dir.y * r};
            }
            // The return below skips the common cleanup at the end, so the nodes are given back
            // here.
            search.Cleanup();
            PathWalkDir(path, start, &dir, maxCost, PATH_WALK_SINGLE, maxCount, pathCount, pathArray);
            return;
        }
    }
    search.Cleanup();
}
