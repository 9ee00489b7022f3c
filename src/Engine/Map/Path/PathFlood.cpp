// The ground's walkable outline from the terrain's heights.
#include "Engine/Map/Path/PathFlood.h"

#include "Engine/Map/Path/PathData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Services/GridWalker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Angles in radians from the horizontal. Above blocked a triangle stops the flood; above steep it
// is entered only from a triangle whose angle differs by less than step.
struct Limits {
    float steep, blocked, step;
};
// In degrees these are 30, 35 and 15, and for the steep set 40, 45 and 10: steeper ground is
// allowed there, but with a smaller change of slope.
constexpr Limits LIMITS_GENTLE = {0.5235988f, 0.6108653f, 0.2617994f};
constexpr Limits LIMITS_STEEP  = {0.69813174f, 0.7853982f, 0.17453294f};

constexpr float BLOCKED_DEPTH   = 40.0f;
// Limits for a simplified line in Simplify: the squared distance of one skipped vertex from it,
// and the sum of the distances of all skipped vertices.
constexpr float CORRIDOR_SQ     = 18496.0f;  // 136 squared
constexpr float CORRIDOR_SUM    = 300.0f;
// Simplify gives up lengthening a line after this many failed end points in a row.
constexpr u32   FAILURE_STOP    = 7;
// Zero marks an empty slot, so the slots hold an edge's index plus one.
constexpr u32   NO_EDGE         = 0;

struct P3 {
    float x, y, z;
};

// The angle is that between the triangle's normal and the z axis. The callers pass the corners in
// an order that gives the normal a positive z, so flat ground has angle 0; the reverse order would
// give pi and block it.
PathFloodTri Classify(const P3& a, const P3& b, const P3& c, bool terrainFlag, const Limits& limits) {
    const P3    u = {a.x - b.x, a.y - b.y, a.z - b.z};
    const P3    v = {c.x - b.x, c.y - b.y, c.z - b.z};
    const P3    n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    float       recip = n.x * n.x + n.y * n.y + n.z * n.z;
    MathRecipSqrt(&recip);
    // The table reciprocal can make the cosine of a nearly flat triangle exceed 1: the angle is
    // then NaN, which no limit exceeds, so the triangle stays walkable.
    const float angle = std::acos(n.z * recip);
    u32         flags = 0;
    // With the flag set, the first corner alone decides: at z 0 or more the triangle is walkable
    // whatever its slope, and below that the usual tests apply.
    if (terrainFlag && a.z >= 0.0f)
        flags = 0;
    else if ((a.z > BLOCKED_DEPTH && b.z > BLOCKED_DEPTH && c.z > BLOCKED_DEPTH) || angle > limits.blocked)
        flags = PATH_FLOOD_BLOCKED;
    else if (angle > limits.steep)
        flags = PATH_FLOOD_STEEP;
    return {angle, flags};
}

// Candidate edges after an edge of kind F: triangle offsets (the candidate's triangle is
// G + OFF[F][i], and it applies when G + OFF[F][i + 1] is not flooded), its kind and the lattice
// step to its end. Offsets in units of a row (A) plus a constant.
struct Off {
    i32 rows, delta;
};
// Each row turns about the end of the edge through the six triangles that meet there. Kind 0 is
// the top edge of an upper-left triangle, from (c, r) to (c + 1, r). If the other half of its
// cell, G + 1, is not flooded, candidate 0 applies: the same triangle, kind 5, step (-1, 1), which
// is the cell's diagonal.
constexpr Off OFF[6][6] = {
    {{0, 0}, {0, 1}, {0, 2}, {-1, 3}, {-1, 2}, {-1, 1}},
    {{0, 0}, {0, -1}, {0, -2}, {1, -3}, {1, -2}, {1, -1}},
    {{0, 0}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -2}, {0, -1}},
    {{0, 0}, {1, -1}, {1, 0}, {1, 1}, {0, 2}, {0, 1}},
    {{0, 0}, {0, 1}, {-1, 2}, {-1, 1}, {-1, 0}, {0, -1}},
    {{0, 0}, {0, -1}, {1, -2}, {1, -1}, {1, 0}, {0, 1}},
};
constexpr u32 NEXT_KIND[6][5] = {{5, 3, 0, 4, 2}, {4, 2, 1, 5, 3}, {0, 4, 2, 1, 5},
                                 {1, 5, 3, 0, 4}, {3, 0, 4, 2, 1}, {2, 1, 5, 3, 0}};
constexpr i32 STEP_X[6][5] = {{-1, 0, 1, 1, 0}, {1, 0, -1, -1, 0}, {1, 1, 0, -1, -1},
                              {-1, -1, 0, 1, 1}, {0, 1, 1, 0, -1}, {0, -1, -1, 0, 1}};
constexpr i32 STEP_Y[6][5] = {{1, 1, 0, -1, -1}, {-1, -1, 0, 1, 1}, {0, -1, -1, 0, 1},
                              {0, 1, 1, 0, -1}, {1, 0, -1, -1, 0}, {-1, 0, 1, 1, 0}};

// The six lattice directions an edge can take.
u32 Direction(i64 dx, i64 dy) {
    // Rows grow downwards here, unlike world y. The numbers are not the edge kinds: a kind 2 edge
    // runs up and has direction 3, a kind 3 edge runs down and has direction 2.
    if (dy == 0)
        return dx > 0 ? 0 : 1;
    if (dx == 0)
        return dy > 0 ? 2 : 3;
    return dx > 0 ? 4 : 5;  // (1, -1) or (-1, 1)
}

// The flags are left out, so two vertices at one place count as equal even when they come from
// different triangles.
bool SamePos(const PathFloodVertex& a, const PathFloodVertex& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// Has to run before any other method. The portal points are checked before the grid is touched.
// The input is kept for Classed, which reads the heights during the flood, so the caller's height
// array must live as long as the flooding goes on.
bool PathFloodGrid::Prepare(const PathFloodInput& in) {
    if (in.portalPointCount % 2 != 0) {
        LogMsg(LOG_ERROR, "Path flood: odd portal point count %u", in.portalPointCount);
        return false;
    }
    for (u32 i = 0; i < in.portalPointCount; ++i) {
        if (!std::isfinite(in.portalPoints[i].x) || !std::isfinite(in.portalPoints[i].y)) {
            LogMsg(LOG_ERROR, "Path flood: portal point %u is not finite", i);
            return false;
        }
    }
    const u32 w = in.width, h = in.height;
    // One border cell goes on each side. m_world holds left, bottom, right and top in that order;
    // a 4 by 4 height grid gives 6 by 6 cells starting one cell left of and above the origin.
    m_columns = w + 2;
    m_rows    = h + 2;
    m_world[0] = in.originX - PATH_FLOOD_CELL;
    m_world[3] = in.originY + PATH_FLOOD_CELL;
    m_world[2] = m_world[0] + PATH_FLOOD_CELL * (float)m_columns;
    m_world[1] = m_world[3] - PATH_FLOOD_CELL * (float)m_rows;
    const Limits& limits = in.mapType < 2 ? LIMITS_GENTLE : LIMITS_STEEP;
    m_steep   = limits.steep;
    m_blocked = limits.blocked;
    m_step    = limits.step;
    m_tris.assign((size_t)m_columns * m_rows * 2, PathFloodTri{0.0f, 0});

    // Triangles are classed when the flood first looks at them (Classed): the class depends
    // only on the corners, so the result is that of classing them all first.
    m_in = in;

    // Portal lines and start points: walkable, and marked for the simplification.
    for (u32 i = 0; i < in.portalPointCount; i += 2)
        MarkLine(in.portalPoints[i], in.portalPoints[i + 1]);
    for (u32 i = 0; i < in.seedCount; ++i) {
        const float2& s = in.seeds[i];
        if (!std::isfinite(s.x) || !std::isfinite(s.y))
            continue;  // refused with its Error line when the flood reaches it
        // A point outside is pulled to the edge and still marks cells. On the right edge the
        // column comes out as m_columns, one past the last, so Mark tags only the last two columns
        // as near.
        const float x = std::clamp(s.x, m_world[0], m_world[2]);
        const float y = std::clamp(s.y, m_world[1], m_world[3]);
        Mark((i64)std::floor((x - m_world[0]) / PATH_FLOOD_CELL), (i64)std::floor((m_world[3] - y) / PATH_FLOOD_CELL));
    }

    // The border is blocked.
    const PathFloodTri border = {(float)(std::numbers::pi / 2), PATH_FLOOD_BLOCKED | PATH_FLOOD_CLASSED};
    // This has to follow the marking, because it overwrites the flags and so removes marks from
    // border cells. With the classed bit set, Classed returns these triangles as they are and does
    // not look up heights for them.
    for (u32 c = 0; c < m_columns; ++c) {
        for (u32 k = 0; k < 2; ++k) {
            m_tris[Index(c, 0, k)]          = border;
            m_tris[Index(c, m_rows - 1, k)] = border;
        }
    }
    for (u32 r = 0; r < m_rows; ++r) {
        for (u32 k = 0; k < 2; ++k) {
            m_tris[Index(0, r, k)]             = border;
            m_tris[Index(m_columns - 1, r, k)] = border;
        }
    }
    m_edges.clear();
    // Six slots for each lattice point, one per direction. There is one more point than cells
    // along each axis.
    m_edgeSlots.assign((size_t)(m_columns + 1) * (m_rows + 1) * 6, NO_EDGE);
    m_edgeHead = 0;
    m_edgeLive = 0;
    return true;
}

// Tags the 5 by 5 cells around the given one as near, so column 10 covers 8 to 12, and marks the
// cell itself. The signed 64-bit arguments let the lower bound drop below zero before it is
// clamped.
void PathFloodGrid::Mark(i64 column, i64 row) {
    const i64 c0 = std::max<i64>(column - 2, 0), c1 = std::min<i64>(column + 3, m_columns);
    const i64 r0 = std::max<i64>(row - 2, 0), r1 = std::min<i64>(row + 3, m_rows);
    for (i64 r = r0; r < r1; ++r) {
        for (i64 c = c0; c < c1; ++c) {
            m_tris[Index((u32)c, (u32)r, 0)].flags |= PATH_FLOOD_NEAR;
            m_tris[Index((u32)c, (u32)r, 1)].flags |= PATH_FLOOD_NEAR;
        }
    }
    if (column >= 0 && row >= 0 && column < m_columns && row < m_rows) {
        // A plain assignment, which would wipe the classed and flooded bits, so marking belongs
        // before the first call of Classed. Later marks nearby only add the near bit and keep this
        // one.
        m_tris[Index((u32)column, (u32)row, 0)].flags = PATH_FLOOD_MARKED | PATH_FLOOD_NEAR;
        m_tris[Index((u32)column, (u32)row, 1)].flags = PATH_FLOOD_MARKED | PATH_FLOOD_NEAR;
    }
}

void PathFloodGrid::MarkLine(const float2& from, const float2& to) {
    CGridWalker walker;
    walker.Init(m_world, m_columns, m_rows);
    if (!walker.Begin(from, to))
        return;
    do
        Mark(walker.GetColumn(), walker.GetRow());
    while (walker.Next());
}

bool PathFloodGrid::SeedTriangle(const float2& seed, u32* triangle) const {
    const float qx = (seed.x - m_world[0]) / PATH_FLOOD_CELL;
    const float qy = (m_world[3] - seed.y) / PATH_FLOOD_CELL;
    // Written as a negated range test so that a NaN coordinate is refused too.
    if (!(qx >= 0.0f && qx < (float)m_columns && qy >= 0.0f && qy < (float)m_rows)) {
        LogMsg(LOG_ERROR, "Path start point (%g, %g) lies outside the terrain", (double)seed.x, (double)seed.y);
        return false;
    }
    const float fc = std::floor(qx), fr = std::floor(qy);
    const u32   c = std::min((u32)fc, m_columns - 1), r = std::min((u32)fr, m_rows - 1);
    *triangle     = Index(c, r, (qx - fc) + (qy - fr) > 1.0f ? 1 : 0);
    return true;
}

// Computes the class on first use and keeps it in the triangle. Until then the blocked and steep
// bits are not filled in, so the flood has to ask here instead of reading m_tris.
const PathFloodTri& PathFloodGrid::Classed(u32 triangle) {
    PathFloodTri& tri = m_tris[triangle];
    if (tri.flags & PATH_FLOOD_CLASSED)
        return tri;
    // Flood cell (c, r) is height cell (c - 1, r - 1); the cells after the last column and row
    // copy them; a grid too small for a cell leaves its triangles flat and walkable.
    const u32 cell = triangle / 2, c = cell % m_columns, r = cell / m_columns;
    const u32 w = m_in.width, h = m_in.height;
    PathFloodTri classed = {0.0f, 0};
    if (w >= 2 && h >= 2) {
        // Column and row are at least 1 here, since border triangles returned above; otherwise the
        // subtraction would wrap. With a width of 4, column 3 reads samples 2 and 3, and column 4
        // is clamped to the same pair.
        const u32    x = std::min(c, w - 1) - 1, y = std::min(r, h - 1) - 1;
        const float* hs = m_in.heights;
        const P3     p0 = {0.0f, 0.0f, hs[(size_t)y * w + x]};
        const P3     p1 = {PATH_FLOOD_CELL, 0.0f, hs[(size_t)y * w + x + 1]};
        const P3     p2 = {0.0f, -PATH_FLOOD_CELL, hs[(size_t)(y + 1) * w + x]};
        const P3     p3 = {PATH_FLOOD_CELL, -PATH_FLOOD_CELL, hs[(size_t)(y + 1) * w + x + 1]};
        const Limits limits = {m_steep, m_blocked, m_step};
        classed = (triangle & 1) ? Classify(p1, p3, p2, m_in.terrainFlag, limits)
                                 : Classify(p0, p1, p2, m_in.terrainFlag, limits);
    }
    tri.angle = classed.angle;
    // A marked cell (portal line or start point) is walkable whatever its slope.
    if (!(tri.flags & PATH_FLOOD_MARKED))
        tri.flags |= classed.flags;
    tri.flags |= PATH_FLOOD_CLASSED;
    return tri;
}

// Spreads breadth first from one triangle over the sides it shares with others. The flooded bits
// stay set between calls, so a start in ground already flooded adds nothing.
void PathFloodGrid::Flood(u32 triangle) {
    if (Classed(triangle).flags & PATH_FLOOD_BLOCKED)
        return;
    const i64 a = 2 * (i64)m_columns;
    m_fifo.clear();
    m_fifo.push_back(triangle);
    for (size_t head = 0; head < m_fifo.size(); ++head) {
        const u32 t = m_fifo[head];
        // Several neighbours can queue a triangle before its turn comes; the repeats end here.
        if (m_tris[t].flags & PATH_FLOOD_FLOODED)
            continue;
        m_tris[t].flags |= PATH_FLOOD_FLOODED;
        // The neighbours at -1 and +1 are the other half of the cell and the adjoining half beside
        // it. The third lies a row away: below for a lower-right triangle, above for an upper-left
        // one. With 6 columns, triangle 30 has 29, 31 and 19.
        const i64 across = (t & 1) ? (i64)t + a - 1 : (i64)t - a + 1;
        for (const i64 n : {(i64)t - 1, (i64)t + 1, across}) {
            // Inner triangles only are ever flooded, and the border around them is blocked.
            ASSERT(n >= 0 && n < (i64)m_tris.size());
            const PathFloodTri& next = Classed((u32)n);
            if (next.flags & (PATH_FLOOD_BLOCKED | PATH_FLOOD_FLOODED))
                continue;
            // Whether a steep triangle is entered depends on where the flood comes from. With the
            // gentle limits, 0.55 is reached from 0.40 but not from 0.20, and another neighbour
            // may still let it in later. The negated test also refuses entry from a triangle whose
            // angle is NaN.
            if ((next.flags & PATH_FLOOD_STEEP) && !(std::fabs(next.angle - m_tris[t].angle) < m_step))
                continue;
            m_fifo.push_back((u32)n);
        }
    }
}

// The slot depends on the start point and the direction. With 6 columns a row has 7 points, so the
// edge from (2, 1) to (3, 1) gets (1 * 7 + 2) * 6 + 0 = 54.
u32 PathFloodGrid::Slot(u32 x0, u32 y0, u32 x1, u32 y1) const {
    return (y0 * (m_columns + 1) + x0) * 6 + Direction((i64)x1 - x0, (i64)y1 - y0);
}

void PathFloodGrid::AddEdge(u32 kind, u32 triangle, u32 x0, u32 y0, u32 x1, u32 y1) {
    const u32 slot = Slot(x0, y0, x1, y1);
    ASSERT(m_edgeSlots[slot] == NO_EDGE);
    m_edges.push_back({x0, y0, x1, y1, kind, triangle, true});
    m_edgeSlots[slot] = (u32)m_edges.size();
    ++m_edgeLive;
}

// Collects the directed edges between flooded and other triangles, then follows them into closed
// outlines. Each edge runs with the flooded ground on its right as seen in the world, and
// Simplify's side test relies on that. The first and last vertex of an outline are the same point.
void PathFloodGrid::Trace(std::vector<std::vector<PathFloodVertex>>* outlines) {
    outlines->clear();
    // The slots need no clearing: the walk below runs until no edge is live and empties each slot
    // it takes.
    m_edges.clear();
    m_edgeHead = 0;
    m_edgeLive = 0;
    // Every boundary edge of a flooded inner triangle, the upper-left triangles first.
    for (u32 r = 1; r + 1 < m_rows; ++r) {
        for (u32 c = 1; c + 1 < m_columns; ++c) {
            const u32 g = Index(c, r, 0);
            if (!Flooded(g))
                continue;
            if (!Flooded(Index(c, r, 1)))
                AddEdge(5, g, c + 1, r, c, r + 1);
            if (!Flooded(Index(c - 1, r, 1)))
                AddEdge(2, g, c, r + 1, c, r);
            if (!Flooded(Index(c, r - 1, 1)))
                AddEdge(0, g, c, r, c + 1, r);
        }
    }
    for (u32 r = 1; r + 1 < m_rows; ++r) {
        for (u32 c = 1; c + 1 < m_columns; ++c) {
            const u32 g = Index(c, r, 1);
            if (!Flooded(g))
                continue;
            if (!Flooded(Index(c + 1, r, 0)))
                AddEdge(3, g, c + 1, r, c + 1, r + 1);
            if (!Flooded(Index(c, r, 0)))
                AddEdge(4, g, c, r + 1, c + 1, r);
            if (!Flooded(Index(c, r + 1, 0)))
                AddEdge(1, g, c + 1, r + 1, c, r + 1);
        }
    }

    const i64 a = 2 * (i64)m_columns;
    std::vector<std::pair<u32, u32>> lattice;
    std::vector<u32>                 flags;
    while (m_edgeLive) {
        // The head only moves forward, because an edge that has been used does not become live
        // again.
        while (!m_edges[m_edgeHead].live)
            ++m_edgeHead;
        Edge e0 = m_edges[m_edgeHead];
        m_edges[m_edgeHead].live = false;
        m_edgeSlots[Slot(e0.x0, e0.y0, e0.x1, e0.y1)] = NO_EDGE;
        --m_edgeLive;
        lattice.clear();
        flags.clear();
        lattice.push_back({e0.x0, e0.y0});
        flags.push_back(m_tris[e0.triangle].flags);
        Edge cur = e0;
        for (;;) {
            lattice.push_back({cur.x1, cur.y1});
            flags.push_back(m_tris[cur.triangle].flags);
            const u32 f = cur.kind;
            i32       found = -1;
            // Turns about the end point until a triangle is not flooded; the boundary goes on
            // along the side before it. The last probe is the triangle across the current edge,
            // which is not flooded, so one of the five has to match.
            for (u32 i = 0; i < 5; ++i) {
                const i64 probe = (i64)cur.triangle + OFF[f][i + 1].rows * a + OFF[f][i + 1].delta;
                if (!Flooded((u32)probe)) {
                    found = (i32)i;
                    break;
                }
            }
            ASSERT_MSG(found >= 0, "No adjacent edge");
            const u32 nx = (u32)((i64)cur.x1 + STEP_X[f][found]);
            const u32 ny = (u32)((i64)cur.y1 + STEP_Y[f][found]);
            // Coming back to the start point is not enough: an outline can touch itself at a
            // corner and pass that point before it is complete. It ends only when the next edge
            // would be the first one again.
            if (cur.x1 == e0.x0 && cur.y1 == e0.y0 && nx == e0.x1 && ny == e0.y1)
                break;
            const u32 slot  = Slot(cur.x1, cur.y1, nx, ny);
            const u32 index = m_edgeSlots[slot];
            ASSERT_MSG(index != NO_EDGE, "tableEdge");
            Edge& next = m_edges[index - 1];
            // Checks that the tables agree: the edge found through the step must have the kind and
            // triangle that the candidate predicts.
            ASSERT(next.kind == NEXT_KIND[f][found] &&
                   (i64)next.triangle == (i64)cur.triangle + OFF[f][found].rows * a + OFF[f][found].delta);
            next.live          = false;
            m_edgeSlots[slot] = NO_EDGE;
            --m_edgeLive;
            cur = next;
        }
        std::vector<PathFloodVertex>& outline = outlines->emplace_back();
        outline.reserve(lattice.size());
        for (size_t i = 0; i < lattice.size(); ++i)
            outline.push_back({m_world[0] + PATH_FLOOD_CELL * (float)lattice[i].first,
                               m_world[3] - PATH_FLOOD_CELL * (float)lattice[i].second, flags[i]});
    }
}

// Tests whole cells: a mark on either triangle counts, even if the line passes only through the
// other half.
bool PathFloodGrid::CrossesMark(const float2& from, const float2& to) const {
    CGridWalker walker;
    walker.Init(m_world, m_columns, m_rows);
    if (!walker.Begin(from, to))
        return false;
    do {
        const u32 c = walker.GetColumn(), r = walker.GetRow();
        if ((m_tris[Index(c, r, 0)].flags | m_tris[Index(c, r, 1)].flags) & PATH_FLOOD_MARKED)
            return true;
    } while (walker.Next());
    return false;
}

// From each anchor vertex it takes the farthest vertex that a straight line can reach within the
// limits, and goes on from there. Then it cuts sharp corners and drops repeats. The input has to
// be closed, and the result is closed as well, or empty when too little is left.
void PathFloodGrid::Simplify(const std::vector<PathFloodVertex>& w, std::vector<PathFloodVertex>* out) const {
    out->clear();
    const size_t n = w.size();
    if (n < 3)
        return;
    std::vector<PathFloodVertex>& o = *out;
    o.push_back(w[0]);
    size_t anchor = 0;
    while (anchor + 1 < n) {
        const PathFloodVertex& a = w[anchor];
        // The next vertex is accepted untested, so the anchor moves on even if every longer line
        // fails.
        size_t                 best = anchor + 1;
        u32                    failures = 0;
        for (size_t e = anchor + 2; e < n; ++e) {
            const float dx = w[e].x - a.x, dy = w[e].y - a.y;
            float       recip = dx * dx + dy * dy;
            MathRecip(&recip);
            float sum = 0.0f;
            bool  ok  = true;
            i32   crosses = -1;  // whether the line A to E crosses a marked cell, once asked
            for (size_t m = anchor + 1; m < e && ok; ++m) {
                const float mx = w[m].x - a.x, my = w[m].y - a.y;
                // Each skipped vertex must lie on the line or to its left. Flooded ground is on
                // the right, so the line may cut off flooded ground but does not take in ground
                // beyond the outline.
                if (!(my * dx - mx * dy >= 0.0f)) {
                    ok = false;
                    break;
                }
                // Clamping measures the distance to the segment, not to the endless line through
                // it; otherwise a vertex behind either end could look close.
                float t = (mx * dx + my * dy) * recip;
                if (t < 0.0f)
                    t = 0.0f;
                else if (t > 1.0f)
                    t = 1.0f;
                const float qx = mx - t * dx, qy = my - t * dy;
                const float q2 = qx * qx + qy * qy;
                if (!(q2 <= CORRIDOR_SQ)) {
                    ok = false;
                    break;
                }
                // Two skipped vertices at distance 130 pass with 260; a third at 50 brings the sum
                // to 310 and fails, though each is within 136.
                sum += std::sqrt(q2);
                if (!(sum <= CORRIDOR_SUM)) {
                    ok = false;
                    break;
                }
                // A line is only walked through the grid if it skips a vertex near a mark, and
                // once per end point. This keeps a shortcut from running through a portal line or
                // start point.
                if (w[m].flags & PATH_FLOOD_NEAR) {
                    if (crosses < 0)
                        crosses = CrossesMark({a.x, a.y}, {w[e].x, w[e].y}) ? 1 : 0;
                    ok = crosses == 0;
                }
            }
            // A failure does not end the search, as a later end point can pass again and reset the
            // count. If vertex 5 was the last to pass, the search stops once 6 to 12 have failed.
            if (ok) {
                best     = e;
                failures = 0;
            } else if (++failures == FAILURE_STOP) {
                break;
            }
        }
        const PathFloodVertex& b = w[best];
        if (!SamePos(b, o.back())) {
            const size_t k = o.size();
            // The cross product is exactly zero when the new vertex continues the line of the last
            // two. The last one is then moved instead of leaving a vertex in the middle of a
            // straight run.
            if (k >= 2 && (o[k - 1].x - o[k - 2].x) * (b.y - o[k - 2].y) -
                                  (o[k - 1].y - o[k - 2].y) * (b.x - o[k - 2].x) ==
                              0.0f) {
                o[k - 1] = b;
                // Back along the same line onto the vertex before: the spike collapses.
                if (SamePos(o[k - 1], o[k - 2]))
                    o.pop_back();
            } else {
                o.push_back(b);
            }
        }
        anchor = best;
    }

    // Cut sharp corners.
    if (o.size() > 3) {
        // The first and last vertices are not moved, so the outline stays closed.
        for (size_t k = 1; k + 1 < o.size(); ++k) {
            const PathFloodVertex& p = o[k - 1];
            const PathFloodVertex& nx = (k + 2 == o.size()) ? o[0] : o[k + 1];
            PathFloodVertex&       c = o[k];
            const float            ax = p.x - c.x, ay = p.y - c.y, bx = nx.x - c.x, by = nx.y - c.y;
            const float            ab = ax * bx + ay * by;
            if (!(ab > 0.0f))
                continue;
            const float a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
            // This is the squared cosine of the corner. Corners under 30 degrees are cut, and
            // those up to about 45 degrees if one of the sides is at most 136 long.
            const float cs = ab * ab / (a2 * b2);
            if (!(cs > 0.75f || (cs > 0.49999997f && (a2 <= CORRIDOR_SQ || b2 <= CORRIDOR_SQ))))
                continue;
            // The corner moves to the foot of the perpendicular from the nearer neighbour onto the
            // longer side. With the corner at (0, 0) and neighbours (100, 10) and (200, 0), s is
            // 20000 / 40000 and the corner becomes (100, 0).
            if (a2 <= b2) {
                const float s = ab / b2;
                c.x += bx * s;
                c.y += by * s;
            } else {
                const float s = ab / a2;
                c.x += ax * s;
                c.y += ay * s;
            }
            c.x = (float)MathRound(c.x);
            c.y = (float)MathRound(c.y);
        }
    }

    // Drop repeated positions.
    size_t kept = 1;
    // Rounding can put a moved corner on its neighbour. Such a pair would become a zero-length
    // segment, which PathFlood asserts against.
    for (size_t k = 1; k < o.size(); ++k)
        if (!SamePos(o[k], o[kept - 1]))
            o[kept++] = o[k];
    o.resize(kept);
    // As the first point is repeated at the end, fewer than four entries cannot enclose an area.
    if (o.size() < 4)
        o.clear();
}

// The seed is fixed, so equal input gives the same order each time. Only the order changes, not
// the segments themselves.
void PathFloodShuffle(std::vector<PathBspSegment>* segments) {
    const u32 n = (u32)segments->size();
    if (!n)
        return;
    CRandom random;
    random.Seed(0);
    for (u32 i = n; i-- > 0;)
        std::swap((*segments)[i], (*segments)[random.Next() % n]);
}

// For each start point the ground is flooded, traced, simplified and cut into plane 0 segments. It
// returns false only when Prepare refuses the input. A start point outside the grid is logged and
// skipped, so true can come with no segments added. The shuffle covers the whole vector, including
// what the caller had in it.
bool PathFlood(const PathFloodInput& in, std::vector<PathBspSegment>* segments) {
    PathFloodGrid grid;
    if (!grid.Prepare(in))
        return false;
    std::vector<std::vector<PathFloodVertex>> outlines;
    std::vector<PathFloodVertex>              simple;
    for (u32 i = 0; i < in.seedCount; ++i) {
        u32 triangle = 0;
        if (!grid.SeedTriangle(in.seeds[i], &triangle))
            continue;
        grid.Flood(triangle);
        grid.Trace(&outlines);
        for (const std::vector<PathFloodVertex>& outline : outlines) {
            grid.Simplify(outline, &simple);
            // Simplified outlines repeat their first point at the end, so neighbouring pairs cover
            // the closing side too; an emptied outline gives no pairs.
            for (size_t k = 0; k + 1 < simple.size(); ++k) {
                const PathFloodVertex& p = simple[k];
                const PathFloodVertex& q = simple[k + 1];
                PathBspSegment         seg;
                PathDataSegment(p.x, p.y, q.x, q.y, 0, &seg);
                ASSERT_MSG(seg.vector[0] != 0.0 || seg.vector[1] != 0.0, "segment->vector.x || segment->vector.y");
                segments->push_back(seg);
            }
        }
    }
    PathFloodShuffle(segments);
    return true;
}
