// Straight walks over the trapezoid maps: from trapezoid to trapezoid through shared lines and
// portals, stopping at the first wall or sliding along the walls until they turn away.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Map.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Edges are numbered clockwise with y growing upward, so opposite edges differ by 2 and neighbours
// by 1 modulo 4. Opposite, NextEdge and the tie mask in ExitAndMove compute with these values, so
// they can't be renumbered freely.
constexpr u32 EDGE_TOP     = 0;
constexpr u32 EDGE_RIGHT   = 1;
constexpr u32 EDGE_BOTTOM  = 2;
constexpr u32 EDGE_LEFT    = 3;
constexpr u32 EDGES        = 4;
// Stands for no edge and doubles as the first value past the array indexes. It must be tested for
// before it reaches Opposite, which would turn 4 into 6.
constexpr u32 EDGE_NONE    = 4;
constexpr u32 NEXT_TRIES   = 20;
constexpr f32 ALMOST_ONE   = std::bit_cast<f32>(0x3F7FFFEFu);  // 0.999999
constexpr f32 MAP_GROWTH   = 1024.0f;  // a walk may end this far outside the map rectangle

u32 Opposite(u32 edge) {
    return edge ^ 2;
}

// The edge that follows e when a wall is followed on side 0 (toward B) or 1 (toward A).
u32 NextEdge(u32 side, u32 e) {
    // Adding 3 modulo 4 steps back by one. Following the top line rightward (side 0) into an
    // opening gives (0 + 3) & 3 = 3, the left side of the trapezoid above; side 1 gives 1, its
    // right side.
    return side ? (e + 1) & 3 : (e + 3) & 3;
}

f32 Length(float2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

float2 UnitFast(float2 v) {
    f32 len2 = v.x * v.x + v.y * v.y;
    // The negated test also catches NaN, so a zero or broken vector yields zero instead of a
    // division by zero.
    if (!(len2 > 0.0f))
        return {0.0f, 0.0f};
    const f32 r = MathRecipSqrt(&len2);
    return {v.x * r, v.y * r};
}

// An x interval on a shared line. When the two lines don't overlap, start comes out greater than
// end.
struct Range {
    f32 start, end;
};

// A wall segment being followed. It runs from a to b in the clockwise order of the edges, which
// puts the inside of the trapezoid on its right; the turn test in Slide depends on that. The
// trapezoid stays null until a walk has hit a wall.
struct Barrier {
    u32                  side = 0;  // 0: moving toward B, 1: toward A
    float2               a{}, b{}, vec{};
    u32                  edge  = EDGE_NONE;
    u32                  plane = 0;
    const PathTrapezoid* trapezoid = nullptr;
};

struct Edge {
    float2 start, vec;
};

// Shared by all walks, so the limit message appears once, whichever walk reaches a limit first.
bool s_limitLogged;

class Walker {
public:
    Walker(PathState* path, const AgentPoint* start, float2 dir, f32 distance, u32 maxCount, AgentPoint* out)
        : m_path(path), m_start(*start), m_dir(dir), m_remaining(distance), m_begin(out), m_cursor(out),
          m_limit(out + maxCount) {}

    // The walk begins at the located position and plane rather than at the caller's. m_start is
    // kept unchanged for the log lines.
    bool Locate() {
        AgentPoint located;
        m_trapezoid = PathLocatePoint(m_path, &m_start, &located);
        m_position  = located.position;
        m_plane     = located.plane;
        return m_trapezoid != nullptr;
    }
    u32  Written() const { return (u32)(m_cursor - m_begin); }
    bool WalkOnce();
    bool Slide();
    f32  Remaining() const { return m_remaining; }
    const PathTrapezoid* Trapezoid() const { return m_trapezoid; }
    void LoadEdges();

    void LogLimit(u32 limit) {
        if (s_limitLogged || PathPlayingBack())
            return;
        s_limitLogged = true;
        // Floats are logged as bit patterns, which keeps the exact values needed to repeat the
        // walk.
        LogMsgW(LOG_PERF, u"PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", MapGetMissionId(),
                std::bit_cast<u32>(m_start.position.x), std::bit_cast<u32>(m_start.position.y), m_start.plane,
                std::bit_cast<u32>(m_dir.x), std::bit_cast<u32>(m_dir.y), limit);
    }

private:
    void LogWalk() {
        if (PathPlayingBack())
            return;
        LogMsgW(LOG_PERF, u"PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", MapGetMissionId(),
                std::bit_cast<u32>(m_start.position.x), std::bit_cast<u32>(m_start.position.y), m_start.plane,
                std::bit_cast<u32>(m_dir.x), std::bit_cast<u32>(m_dir.y));
    }
    const PathPlane& Plane(u32 index) const { return m_path->staticData->map[index]; }
    bool PlaneUsable(u32 index) const { return !(m_path->planeFlags[index] & PATH_PLANE_DISABLED); }

    bool ExitAndMove(u32* exitEdge);
    bool Cross(u32 edge, bool* moved);
    void CrossLine(bool top, bool* moved);
    void CrossSide(bool right, bool* moved);
    void SetWall(float2 a, float2 b, u32 edge);
    Range Overlap(const PathTrapezoid* t, const PathTrapezoid* n, bool top);
    void Push();

    void MoveAlong();
    bool NextBarrier(Barrier* c);
    bool LineHandler(Barrier* c, bool top);
    bool SideHandler(Barrier* c, bool right);

    PathState*           m_path;
    AgentPoint           m_start;
    float2               m_dir;
    // Distance still to go. Code that uses it up stores an exact 0.0f or subtracts an equal
    // amount, because callers test for the end of the walk with == 0.0f.
    f32                  m_remaining;
    AgentPoint*          m_begin;
    AgentPoint*          m_cursor;
    AgentPoint*          m_limit;
    float2               m_position{};
    u32                  m_plane = 0;
    // Belongs together with m_plane. Changing it outdates m_edges, which must be reloaded before
    // the next ExitAndMove.
    const PathTrapezoid* m_trapezoid = nullptr;
    Edge                 m_edges[EDGES]{};
    // The edge the last step left by. Its opposite is the edge through which the current trapezoid
    // was entered.
    u32                  m_previousExit = EDGE_NONE;
    Barrier              m_barrier;
};

// Stores the four edges as start and vector, each starting where the one before ends: top to the
// right, right side down, bottom to the left, left side up. The corner test in ExitAndMove relies
// on this chain.
void Walker::LoadEdges() {
    const PathTrapezoid* t = m_trapezoid;
    m_edges[EDGE_TOP]    = {{t->xLeftTop, t->yTop}, {t->xRightTop - t->xLeftTop, 0.0f}};
    m_edges[EDGE_RIGHT]  = {{t->xRightTop, t->yTop}, {t->xRightBottom - t->xRightTop, t->yBottom - t->yTop}};
    m_edges[EDGE_BOTTOM] = {{t->xRightBottom, t->yBottom}, {t->xLeftBottom - t->xRightBottom, 0.0f}};
    m_edges[EDGE_LEFT]   = {{t->xLeftBottom, t->yBottom}, {t->xLeftTop - t->xLeftBottom, t->yTop - t->yBottom}};
}

void Walker::Push() {
    // Points beyond maxCount are dropped without an error. Testing this first also keeps maxCount
    // 0 from reaching m_cursor[-1].
    if (m_cursor == m_limit)
        return;
    if (m_cursor != m_begin) {
        AgentPoint& last = m_cursor[-1];
        if (last.position.x == m_position.x && last.position.y == m_position.y) {
            // Equal positions in a row are stored once. If the plane changed, as at a portal right
            // where the last point lies, the entry takes over the new plane and trapezoid;
            // otherwise the older entry stays.
            if (last.plane != m_plane)
                last = {m_position, m_plane, m_trapezoid};
            return;
        }
    }
    *m_cursor++ = {m_position, m_plane, m_trapezoid};
}

// ---- The straight walk --------------------------------------------------------------------------
bool Walker::ExitAndMove(u32* exitEdge) {
    // Of the two horizontal lines just the one ahead can be the exit, so the other is not tried.
    const u32 order[3] = {m_dir.y > 0.0f ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
    // The edge just entered lies at distance about 0 and could be picked again through rounding,
    // sending the walk back. After leaving by the top, the bottom of the next trapezoid is
    // skipped.
    const u32 excluded = m_previousExit == EDGE_NONE ? EDGE_NONE : Opposite(m_previousExit);
    f32       best = -PATH_INF, bestT[EDGES] = {};
    u32       chosen = EDGE_NONE, ties = 0, tieMask = 0;
    for (u32 e : order) {
        if (e == excluded)
            continue;
        f32 t, s;
        if (!MathIntersectLines2d(&m_position, &m_dir, &m_edges[e].start, &m_edges[e].vec, &t, &s))
            continue;
        // s is the position along the edge, 0 at its start and 1 at its end. The small margin
        // keeps a line through a corner from slipping between two edges.
        if (s < -0.001f || s > 1.001f)
            continue;
        bestT[e] = t;
        // The largest t wins: the line crosses the edges behind the position at smaller or
        // negative t, and the exit is the farthest crossing ahead. Values within 0.01 count as
        // ties, so 5.0 and 5.005 tie while 3.0 loses to 5.0.
        if (t < best - 0.01f)
            continue;
        if (t > best + 0.01f) {
            best    = t;
            chosen  = e;
            ties    = 1;
            tieMask = 1u << e;
        } else {
            ++ties;
            tieMask |= 1u << e;
        }
    }
    if (chosen == EDGE_NONE) {
        // No crossing within an edge: the one whose crossing lies least outside it.
        f32 least = PATH_INF;
        for (u32 e : order) {
            if (e == excluded)
                continue;
            f32 t, s;
            if (!MathIntersectLines2d(&m_position, &m_dir, &m_edges[e].start, &m_edges[e].vec, &t, &s))
                continue;
            // With s = 1.2 on one edge and s = -0.05 on another, the misses are 0.2 and 0.05, so
            // the second edge is taken. The exit point is clamped to the trapezoid further down.
            const f32 outside = s < -0.001f ? -s : s > 1.001f ? s - 1.0f : 0.0f;
            if (outside < least) {
                least  = outside;
                chosen = e;
                best   = t;
            }
        }
    } else if (ties >= 2) {
        // A corner: the tied edge that leads away from the nearest corner most along dir.
        const PathTrapezoid* t = m_trapezoid;
        const bool  top    = std::fabs(m_position.y - t->yBottom) > std::fabs(t->yTop - m_position.y);
        const f32   cy     = top ? t->yTop : t->yBottom;
        const f32   left   = top ? t->xLeftTop : t->xLeftBottom;
        const f32   right  = top ? t->xRightTop : t->xRightBottom;
        const float2 corner = {std::fabs(m_position.x - right) > std::fabs(m_position.x - left) ? left : right, cy};
        f32 bestDot = -PATH_INF;
        u32 winner  = EDGE_NONE;
        for (u32 e : order) {
            if (!(tieMask & (1u << e)))
                continue;
            // A trapezoid of zero height has left and right sides without a usable direction.
            if (t->yTop == t->yBottom && (e == EDGE_LEFT || e == EDGE_RIGHT))
                continue;
            const Edge& edge = m_edges[e];
            float2      away = edge.vec;
            // Of the two edges at a corner one starts there and the other ends there. The latter
            // is reversed so that both vectors point away from the corner and their dot products
            // with dir compare fairly.
            if (!(std::fabs(edge.start.x - corner.x) <= 0.01f && std::fabs(edge.start.y - corner.y) <= 0.01f))
                away = {-away.x, -away.y};
            away          = UnitFast(away);
            const f32 dot = away.x * m_dir.x + away.y * m_dir.y;
            if (dot > bestDot) {
                bestDot = dot;
                winner  = e;
            }
        }
        if (winner != EDGE_NONE) {
            chosen = winner;
            best   = bestT[winner];
        }
    }
    if (chosen == EDGE_NONE)
        return false;
    m_previousExit = chosen;
    *exitEdge      = chosen;

    // The exit point, clamped to the edge.
    const PathTrapezoid* t       = m_trapezoid;
    bool                 clamped = false;
    float2               exit;
    if (chosen == EDGE_TOP || chosen == EDGE_BOTTOM) {
        const f32 left  = chosen == EDGE_TOP ? t->xLeftTop : t->xLeftBottom;
        const f32 right = chosen == EDGE_TOP ? t->xRightTop : t->xRightBottom;
        // y comes from the line itself, not from dir * best, so that rounding can't leave the
        // position slightly above or below the line.
        exit            = {m_position.x + m_dir.x * best, chosen == EDGE_TOP ? t->yTop : t->yBottom};
        if (exit.x < left) {
            exit.x  = left;
            clamped = true;
        } else if (exit.x > right) {
            exit.x  = right;
            clamped = true;
        }
    } else {
        exit = {m_position.x + m_dir.x * best, m_position.y + m_dir.y * best};
        const bool isRight = chosen == EDGE_RIGHT;
        if (exit.y > t->yTop) {
            exit    = {isRight ? t->xRightTop : t->xLeftTop, t->yTop};
            clamped = true;
        } else if (exit.y < t->yBottom) {
            exit    = {isRight ? t->xRightBottom : t->xLeftBottom, t->yBottom};
            clamped = true;
        }
    }
    // best is a distance because dir has unit length. After clamping, the real distance is
    // measured instead, and a negative best counts as 0 so that the walk never gains distance.
    const f32 distance = clamped ? Length({exit.x - m_position.x, exit.y - m_position.y}) : std::max(best, 0.0f);
    // An exit exactly at the remaining distance takes the other branch: the position lands on the
    // edge and m_remaining still becomes 0.
    if (distance > m_remaining) {
        m_position.x += m_dir.x * m_remaining;
        m_position.y += m_dir.y * m_remaining;
        m_remaining = 0.0f;
    } else {
        m_position = exit;
        m_remaining -= distance;
    }
    return true;
}

void Walker::SetWall(float2 a, float2 b, u32 edge) {
    m_barrier.a         = a;
    m_barrier.b         = b;
    m_barrier.vec       = {b.x - a.x, b.y - a.y};
    m_barrier.edge      = edge;
    m_barrier.plane     = m_plane;
    m_barrier.trapezoid = m_trapezoid;
    const float2 unit   = UnitFast(m_barrier.vec);
    // The side is the way along the wall that agrees with dir. On a top wall from left to right,
    // dir (0.6, 0.8) gives 0.6 and side 0; dir (-0.6, 0.8) gives side 1. A dot product of 0, as
    // for a wall of no length, gives side 1.
    m_barrier.side      = unit.x * m_dir.x + unit.y * m_dir.y > 0.0f ? 0 : 1;
}

// The stretch of t's top (or bottom) line that n's bottom (or top) line shares.
Range Walker::Overlap(const PathTrapezoid* t, const PathTrapezoid* n, bool top) {
    const f32 y = top ? t->yTop : t->yBottom, ny = top ? n->yBottom : n->yTop;
    // A mismatch between the two lines is just logged; the result is computed from the x values
    // all the same.
    if (std::fabs(y - ny) >= 0.01f)
        LogWalk();
    const f32 left  = top ? t->xLeftTop : t->xLeftBottom, right = top ? t->xRightTop : t->xRightBottom;
    const f32 nleft = top ? n->xLeftBottom : n->xLeftTop, nright = top ? n->xRightBottom : n->xRightTop;
    // A line from 0 to 10 against a neighbour from 4 to 15 shares 4 to 10.
    return {std::max(left, nleft), std::min(right, nright)};
}

// Passes through the top or bottom line into the neighbour that covers the position, or records
// the blocked stretch as the barrier. The plane stays the same and the walk stays straight, so no
// point is pushed.
void Walker::CrossLine(bool top, bool* moved) {
    const PathTrapezoid* t    = m_trapezoid;
    const PathTrapezoid* n0   = top ? t->above[0] : t->below[0];
    const PathTrapezoid* n1   = top ? t->above[1] : t->below[1];
    const f32            y    = top ? t->yTop : t->yBottom;
    const float2         left = {top ? t->xLeftTop : t->xLeftBottom, y};
    const float2         right = {top ? t->xRightTop : t->xRightBottom, y};
    const u32            edge  = top ? EDGE_TOP : EDGE_BOTTOM;
    // Walls of the top line run left to right, of the bottom line right to left.
    auto wall = [&](float2 l, float2 r) { top ? SetWall(l, r, edge) : SetWall(r, l, edge); };
    auto enter = [&](const PathTrapezoid* next) {
        m_trapezoid = next;
        *moved      = true;
    };
    *moved = false;
    // The first slot decides: when it is empty the whole line is a wall and the second one is not
    // looked at.
    if (!n0) {
        wall(left, right);
        return;
    }
    const f32   x  = m_position.x;
    const Range r0 = Overlap(t, n0, top);
    if (!n1) {
        if (x < r0.start)
            wall(left, {r0.start, y});
        else if (x > r0.end)
            wall({r0.end, y}, right);
        else
            enter(n0);
        return;
    }
    // The first neighbour is taken to lie left of the second. With a line from 0 to 10 and
    // openings 0 to 4 and 6 to 10, x = 3 enters the first, x = 8 the second, and x = 5 hits the
    // wall from 4 to 6.
    const Range r1 = Overlap(t, n1, top);
    if (x < r0.start)
        wall(left, {r0.start, y});
    else if (x > r1.end)
        wall({r1.end, y}, right);
    else if (x == r0.end && x == r1.start)
        enter(m_dir.x > 0.0f ? n1 : n0);
    else if (x <= r0.end)
        enter(n0);
    else if (x >= r1.start)
        enter(n1);
    else
        wall({r0.end, y}, {r1.start, y});
}

// Passes through the portal on a side into a trapezoid of the paired plane, or makes the whole
// side the barrier. Unlike CrossLine it pushes a point, since the plane changes here.
void Walker::CrossSide(bool right, bool* moved) {
    const PathTrapezoid* t      = m_trapezoid;
    const u16            index  = right ? t->portalRight : t->portalLeft;
    const PathPlane&     plane  = Plane(m_plane);
    *moved = false;
    if (index != PATH_PORTAL_NONE) {
        ASSERT_MSG(index < plane.portals.size(), right ? "m_trapezoid->portalRight < pathMap.portalCount"
                                                       : "m_trapezoid->portalLeft < pathMap.portalCount");
        const PathPortal& portal = plane.portals[index];
        // A portal whose partner the data lacks is a wall.
        if (PlaneUsable(portal.pairMap) && portal.pair) {
            const PathPortal* pair = portal.pair;
            for (u32 i = 0; i < pair->trapezoidCount; ++i) {
                const PathTrapezoid* n = pair->trapezoids[i];
                // Entering through n's side that faces this one: its left side for a right portal.
                const float2 a = right ? float2{n->xLeftBottom, n->yBottom} : float2{n->xRightTop, n->yTop};
                const float2 b = right ? float2{n->xLeftTop, n->yTop} : float2{n->xRightBottom, n->yBottom};
                const float2 ab = {b.x - a.x, b.y - a.y};
                const f32    len2 = ab.x * ab.x + ab.y * ab.y;
                if (!(len2 > 0.0f))
                    continue;
                // Projects the position onto the partner's side. On a side from y = 0 to y = 10, a
                // position at y = 4 gives s = 0.4 and enters. The margin accepts positions at the
                // joint of two trapezoids, where the first in the run wins.
                const f32 s = ((m_position.x - a.x) * ab.x + (m_position.y - a.y) * ab.y) / len2;
                if (s >= -0.01f && s <= 1.01f) {
                    // Plane and trapezoid must be set before Push, so that the crossing point is
                    // stored with the plane being entered.
                    m_plane     = pair->map;
                    m_trapezoid = n;
                    Push();
                    *moved = true;
                    return;
                }
            }
        }
    }
    if (right)
        SetWall({t->xRightTop, t->yTop}, {t->xRightBottom, t->yBottom}, EDGE_RIGHT);
    else
        SetWall({t->xLeftBottom, t->yBottom}, {t->xLeftTop, t->yTop}, EDGE_LEFT);
}

bool Walker::Cross(u32 edge, bool* moved) {
    if (!m_trapezoid) {
        LogWalk();
        ASSERT_MSG(m_trapezoid, "trapezoid");
    }
    switch (edge) {
    case EDGE_TOP: CrossLine(true, moved); break;
    case EDGE_BOTTOM: CrossLine(false, moved); break;
    case EDGE_RIGHT: CrossSide(true, moved); break;
    default: CrossSide(false, moved); break;
    }
    return true;
}

// Walks straight until the distance is used up or a wall stops it. Both cases return true; the
// caller tells them apart by Remaining, and after a wall m_barrier is ready for Slide. False means
// no exit was found or too many trapezoids were crossed.
bool Walker::WalkOnce() {
    // After a slide no edge counts as entered, so all exits must be open again.
    m_previousExit = EDGE_NONE;
    float4 rect;
    MapGetRect(&rect.x0);
    for (u32 changes = 0;;) {
        u32 edge = EDGE_NONE;
        if (!ExitAndMove(&edge))
            return false;
        // Tested before Cross, so a walk that ends exactly on an edge stays in the current
        // trapezoid. An end point outside the widened map rectangle is not stored, yet the walk
        // still succeeds.
        if (m_remaining == 0.0f) {
            if (m_position.x >= rect.x0 - MAP_GROWTH && m_position.x < rect.x1 + MAP_GROWTH &&
                m_position.y >= rect.y0 - MAP_GROWTH && m_position.y < rect.y1 + MAP_GROWTH)
                Push();
            return true;
        }
        ASSERT_MSG(edge != EDGE_NONE, "edge != EDGE_NONE");
        bool moved = false;
        Cross(edge, &moved);
        if (!moved) {
            Push();  // at the wall
            return true;
        }
        if (++changes > PATH_WALK_LIMIT) {
            LogLimit(PATH_WALK_LIMIT);
            return false;
        }
        // ExitAndMove reads m_edges, which still describe the trapezoid just left.
        LoadEdges();
    }
}

// ---- Wall sliding ------------------------------------------------------------------------------------
void Walker::MoveAlong() {
    const Barrier& bar = m_barrier;
    if (!bar.trapezoid)
        return;
    const float2 target = bar.side ? bar.a : bar.b;
    if (bar.edge == EDGE_LEFT || bar.edge == EDGE_RIGHT) {
        const float2 to = {target.x - m_position.x, target.y - m_position.y};
        const f32    d  = Length(to);
        // Being below d also means d is above 0, so the division is defined. With 3 left and 5 to
        // go, k is 0.6 and the distance is used up.
        if (m_remaining < d) {
            const f32 k = m_remaining / d;
            m_position  = {m_position.x + to.x * k, m_position.y + to.y * k};
            m_remaining = 0.0f;
        } else {
            m_position = target;
            m_remaining -= d;
        }
    } else {
        // Top and bottom walls are horizontal, so x alone changes and y keeps its exact value.
        const f32 d = std::fabs(target.x - m_position.x);
        if (m_remaining < d) {
            m_position.x += target.x > m_position.x ? m_remaining : -m_remaining;
            m_remaining = 0.0f;
        } else {
            m_position.x = target.x;
            m_remaining -= d;
        }
    }
}

// Looks at the position on a horizontal line. Returns true with a and b set when a wall continues
// there, or false after moving c into the neighbour behind an opening, for NextBarrier to try
// again.
bool Walker::LineHandler(Barrier* c, bool top) {
    const PathTrapezoid* t  = c->trapezoid;
    const PathTrapezoid* n0 = top ? t->above[0] : t->below[0];
    const PathTrapezoid* n1 = top ? t->above[1] : t->below[1];
    const f32            y  = top ? t->yTop : t->yBottom;
    const f32            lx = top ? t->xLeftTop : t->xLeftBottom;
    const f32            rx = top ? t->xRightTop : t->xRightBottom;
    // The top line's segments run from left (A) to right (B); the bottom line's from right to left.
    auto segment = [&](f32 l, f32 r) {
        c->a = top ? float2{l, y} : float2{r, y};
        c->b = top ? float2{r, y} : float2{l, y};
        return true;
    };
    auto move = [&](const PathTrapezoid* next) {
        c->trapezoid = next;
        c->edge      = NextEdge(c->side, top ? EDGE_TOP : EDGE_BOTTOM);
        return false;
    };
    if (!n0)
        return segment(lx, rx);
    // Ties at an end go the way the wall is followed: toward the left end on the top line with
    // side 1 and on the bottom line with side 0.
    const u32   leftward = top ? 1 : 0;
    const f32   x        = m_position.x;
    const Range r0       = Overlap(t, n0, top);
    // The last condition keeps a tie from yielding a wall of no length when the opening begins
    // right at the end of the line.
    const bool  beforeR0 = r0.start > x || (r0.start == x && c->side == leftward && r0.start > lx);
    if (!n1) {
        if (beforeR0)
            return segment(lx, r0.start);
        if (r0.end < x || (r0.end == x && c->side != leftward && r0.end < rx))
            return segment(r0.end, rx);
        return move(n0);
    }
    const Range r1 = Overlap(t, n1, top);
    if (beforeR0)
        return segment(lx, r0.start);
    if (r1.end < x || (r1.end == x && c->side != leftward && r1.end < rx))
        return segment(r1.end, rx);
    // With openings 0 to 4 and 6 to 10 on a top line and x = 4, side 1 goes up into the first
    // neighbour, while side 0 falls through to the wall from 4 to 6.
    if (x < r0.end || (x == r0.end && c->side == leftward))
        return move(n0);
    if (x < r1.start || (x == r1.start && c->side == leftward))
        return segment(r0.end, r1.start);
    return move(n1);
}

// Looks at a side when the position is at one of its corners. Returns true with the whole side as
// the wall, or false after passing on to another edge or through a portal.
bool Walker::SideHandler(Barrier* c, bool right) {
    const PathTrapezoid* t   = c->trapezoid;
    const float2         top = right ? float2{t->xRightTop, t->yTop} : float2{t->xLeftTop, t->yTop};
    const float2         bot = right ? float2{t->xRightBottom, t->yBottom} : float2{t->xLeftBottom, t->yBottom};
    auto near = [&](float2 corner) {
        return std::fabs(m_position.x - corner.x) <= 0.01f && std::fabs(m_position.y - corner.y) <= 0.01f;
    };
    // A side that doesn't touch the position can't continue the wall, so the search turns to the
    // next edge of the same trapezoid.
    if (!near(top) && !near(bot)) {
        c->edge = NextEdge(c->side, right ? EDGE_RIGHT : EDGE_LEFT);
        return false;
    }
    auto segment = [&]() {
        c->a = right ? top : bot;
        c->b = right ? bot : top;
        return true;
    };
    const u16 index = right ? t->portalRight : t->portalLeft;
    if (index == PATH_PORTAL_NONE)
        return segment();
    ASSERT_MSG(c->plane < m_path->staticData->map.size(), "barrier->map < m_path.staticData->map.Count()");
    const PathPlane& plane = Plane(c->plane);
    ASSERT(index < plane.portals.size());
    const PathPortal& portal = plane.portals[index];
    // A portal whose partner the data lacks is a wall.
    if (!PlaneUsable(portal.pairMap) || !portal.pair)
        return segment();
    // The first trapezoid of the partner's run at or below the position; with the side that
    // follows the wall downward one strictly below is preferred.
    const u32            strictSide = right ? 1 : 0;
    const PathTrapezoid* found = nullptr;
    const PathPortal*    pair  = portal.pair;
    for (u32 i = 0; i < pair->trapezoidCount; ++i) {
        const PathTrapezoid* n = pair->trapezoids[i];
        if (n->yBottom > m_position.y)
            continue;
        // A bottom level with the position is kept as a fallback while the search goes on. At y =
        // 5 with bottoms 8, 5 and 2, this side takes the last and the other side takes the one at
        // 5.
        if (c->side == strictSide && n->yBottom == m_position.y) {
            if (!found)
                found = n;
            continue;
        }
        found = n;
        break;
    }
    if (!found)
        return segment();
    // The edge stays as it is. The next try looks at the same side of the new trapezoid and, if
    // that is not at the position, moves on from there.
    c->trapezoid = found;
    c->plane     = pair->map;
    return false;
}

// Finds the wall that continues from the end of c, which m_position must already have reached. It
// changes c even when it fails, so Slide passes a copy.
bool Walker::NextBarrier(Barrier* c) {
    const PathTrapezoid* t = c->trapezoid;
    if (!t) {
        LogWalk();
        ASSERT_MSG(t, "trapezoid");
    }
    // A top or bottom of zero width without a neighbour is just a point, so the switch below goes
    // straight to the opposite side.
    const bool noBelow = !t->below[0] && t->xRightBottom == t->xLeftBottom;
    const bool noAbove = !t->above[0] && t->xRightTop == t->xLeftTop;
    switch (c->edge) {
    // Inside one trapezoid the wall goes on round the corner: rightward along the top leads to the
    // right side. This is the reverse of NextEdge, which serves the turn into an opening.
    case EDGE_TOP: c->edge = c->side ? EDGE_LEFT : EDGE_RIGHT; break;
    case EDGE_RIGHT: c->edge = c->side ? (noAbove ? EDGE_LEFT : EDGE_TOP) : (noBelow ? EDGE_LEFT : EDGE_BOTTOM); break;
    case EDGE_BOTTOM: c->edge = c->side ? EDGE_RIGHT : EDGE_LEFT; break;
    case EDGE_LEFT: c->edge = c->side ? (noBelow ? EDGE_RIGHT : EDGE_BOTTOM) : (noAbove ? EDGE_RIGHT : EDGE_TOP); break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'nextBarrier->edge'");
    }
    // Each handler that returns false has changed the trapezoid or the edge. The limit ends the
    // search if these changes go round in circles.
    for (u32 tries = 0; tries < NEXT_TRIES; ++tries) {
        bool found = false;
        switch (c->edge) {
        case EDGE_TOP: found = LineHandler(c, true); break;
        case EDGE_BOTTOM: found = LineHandler(c, false); break;
        case EDGE_RIGHT: found = SideHandler(c, true); break;
        case EDGE_LEFT: found = SideHandler(c, false); break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'nextBarrier->edge'");
        }
        if (found) {
            c->vec = {c->b.x - c->a.x, c->b.y - c->a.y};
            return true;
        }
    }
    LogLimit(NEXT_TRIES);
    return false;
}

// Follows walls from m_barrier until one turns away from dir, the distance is used up or a corner
// blocks the way. Must come after a WalkOnce that ended at a wall. False means that a limit was
// reached.
bool Walker::Slide() {
    MoveAlong();
    if (m_remaining == 0.0f) {
        Push();
        return true;
    }
    u32 zeroRun = 0, segments = 0;
    for (;;) {
        const float2 previous = m_barrier.vec;
        Barrier      next     = m_barrier;
        if (!NextBarrier(&next))
            return false;
        if (next.vec.x == 0.0f && next.vec.y == 0.0f) {
            if (!next.trapezoid) {
                Push();
                m_remaining = 0.0f;
                return true;
            }
            // A wall of no length has no direction to judge, so it is taken over without moving
            // and the search continues behind it. The counter stops an endless run of them.
            m_barrier = next;
            if (++zeroRun > PATH_WALK_LIMIT) {
                LogLimit(PATH_WALK_LIMIT);
                return false;
            }
            continue;
        }
        zeroRun = 0;
        bool      leave = false;
        const f32 len2  = next.vec.x * next.vec.x + next.vec.y * next.vec.y;
        // Walls shorter than 0.01 are followed without a turn test, as their direction says too
        // little.
        if (len2 >= 0.0001f) {
            const f32    len = std::sqrt(len2);
            const float2 n   = {next.vec.x / len, next.vec.y / len};
            // The inside lies to the right of the wall, and a negative cross product means that
            // dir points there. For a top wall n = (1, 0), dir (0, -1) gives -1 and the walk
            // leaves; dir (0.6, 0.8) gives 0.8 and it stays.
            if (m_dir.y * n.x - n.y * m_dir.x < 0.0f) {
                leave = true;  // the wall turns away from the direction
            } else {
                const f32 s = (m_dir.x * n.x + m_dir.y * n.y) * (next.side ? -1.0f : 1.0f);
                if (s < 0.0f) {  // the wall turns back against the direction: stop here
                    m_plane     = next.plane;
                    m_trapezoid = next.trapezoid;
                    Push();
                    // Dropping the rest of the distance ends the whole walk, since PathWalkDir
                    // stops at 0.
                    m_remaining = 0.0f;
                    return true;
                }
                // A wall on another plane also ends the slide, so that the point is stored with
                // the new plane and WalkOnce starts again from there.
                leave = next.plane != m_plane;
            }
        }
        if (leave) {
            m_plane     = next.plane;
            m_trapezoid = next.trapezoid;
            Push();
            // WalkOnce reloads the edges after a crossing but not at its start, so they must match
            // the new trapezoid here.
            LoadEdges();
            return true;
        }
        // The cross product is 0 for walls in line, such as (3, 0) and (5, 0), which need no point
        // between them. Otherwise the corner is stored before MoveAlong leaves it.
        if (next.vec.x * previous.y - next.vec.y * previous.x != 0.0f) {  // a bend
            m_plane     = next.plane;
            m_trapezoid = next.trapezoid;
            Push();
        }
        m_barrier = next;
        if (++segments > PATH_WALK_LIMIT) {
            LogLimit(PATH_WALK_LIMIT);
            return false;
        }
        MoveAlong();
        if (m_remaining == 0.0f) {
            Push();
            return true;
        }
    }
}

}  // namespace

// Writes the points where the walk crosses portals, meets or leaves walls, bends and ends; the
// start is not added as such. Returns 0 when the walk fails and 1 otherwise, including a start
// that lies in no trapezoid, which gives a count of 0.
u32 PathWalkDir(PathState* path, const AgentPoint* start, const float2* dir, f32 distance, u32 mode, u32 maxCount,
                u32* pathCount, AgentPoint* pathArray) {
    ASSERT_MSG(pathCount, "pathCount");
    ASSERT_MSG(pathArray, "pathArray");
    float2 d = *dir;
    // Keeps dir from running parallel to the horizontal lines or to upright sides, where no
    // crossing could be computed. (1, 0) becomes about (0.999999, 0.001), still nearly of unit
    // length. The small part becomes positive whatever its sign was.
    if (std::fabs(d.y) < 0.001f)
        d = {d.x > 0.0f ? ALMOST_ONE : -ALMOST_ONE, 0.001f};
    else if (std::fabs(d.x) < 0.001f)
        d = {0.001f, d.y > 0.0f ? ALMOST_ONE : -ALMOST_ONE};
    *pathCount = 0;
    // The walker writes straight into pathArray, so after a failure the array may hold points
    // although the count stays 0.
    Walker walker(path, start, d, distance, maxCount, pathArray);
    if (!walker.Locate())
        return 1;
    walker.LoadEdges();
    if (!walker.WalkOnce())
        return 0;
    if (mode != PATH_WALK_SINGLE) {
        const PathTrapezoid* previous = nullptr;
        for (u32 rounds = 0;; ++rounds) {
            // Ending in the same trapezoid as a round before means that sliding and walking make
            // no headway, so the walk ends there with distance left over and still succeeds.
            if (walker.Remaining() == 0.0f || walker.Trapezoid() == previous)
                break;
            previous = walker.Trapezoid();
            if (!walker.Slide())
                return 0;
            if (walker.Remaining() == 0.0f)
                break;
            if (rounds == PATH_WALK_LIMIT) {
                walker.LogLimit(PATH_WALK_LIMIT);
                return 0;
            }
            if (!walker.WalkOnce())
                return 0;
        }
    }
    *pathCount = walker.Written();
    return 1;
}
