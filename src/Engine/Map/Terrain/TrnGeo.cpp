/*
 * Gathers the terrain triangles under a circle or a quad, seen from above, and makes a
 * position-only overlay geoset of them. A query clips the shape's bounds to the terrain, and
 * Collect visits the active chunks within them, taking the drawn triangles of a built chunk and
 * whole tiles elsewhere. Both paths prune the quadtree through the Shape interface and append to
 * one shared vertex array, so queries must not overlap in time. The caller keeps the geoset and
 * hash between queries, which lets GeoUpdate leave an unchanged geoset alone.
 */
#include "Engine/Map/Terrain/TrnGeo.h"

#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"

#include <cmath>

namespace {

// Vertices of the running query, three a triangle. Collect clears the array before filling it, so
// nothing carries over from one query to the next.
TArray<Vec3> s_geo(256);

// Reports a change even when the handle was null already, so a shape that stays empty sets changed
// on each query.
void EmptyResult(HGrGeoset* geoset, u32* hash, u32* changed) {
    *hash = 0;
    HandleCloseSafe(*geoset);
    *geoset  = nullptr;
    *changed = 1;
}

void GeoUpdate(HGrGeoset* geoset, u32* hash, u32* changed) {
    const u32 n = s_geo.Count();
    ASSERT_MSG(n, "count");
    // Too large a shape gives no overlay at all instead of a cut-off one. The bound also matters
    // for the 16-bit indices below.
    if (n >= TRN_GEO_MAX_VERTICES) {
        LogMsg(LOG_ERROR, "Terrain: overlay shape covers %u vertices, the limit is %u", n, TRN_GEO_MAX_VERTICES);
        EmptyResult(geoset, hash, changed);
        return;
    }
    // Hashes the raw vertex bytes in collection order, so a new height or a different split under
    // the shape leads to a rebuild.
    const u32 h = BlockHash(s_geo.Ptr(), n * (u32)sizeof(Vec3)) ^ n;
    // The handle is tested too, because an empty result leaves hash 0 with a null geoset, and a
    // matching hash must not pass for a finished one.
    if (h == *hash && *geoset) {
        *changed = 0;
        return;
    }
    *hash = h;
    HandleCloseSafe(*geoset);
    // The count is rounded up to even, so 9 vertices take 10 indices, with the spare one zeroed.
    // The adopt flag hands the block to the geoset, so it is not freed here.
    u16* indices = (u16*)MemAlloc((n + (n & 1)) * sizeof(u16), MEM_FLAG_ZERO, __FILE__, __LINE__);
    for (u32 i = 0; i < n; ++i)
        indices[i] = (u16)i;
    *geoset  = GrGeosetCreate(n, GR_FVF_POSITION, s_geo.Ptr(), n, indices, GR_GEOSET_ADOPT_INDICES);
    *changed = 1;
}

// The chunks of a bounds rectangle, within the active rectangle; false when none.
bool GeoChunkRect(const TrnTerrain* t, const float b[4], TrnChunkRect* out) {
    const float  side = (float)TRN_CHUNK_UNITS;
    // Bounds are west, south, east, north, while chunk rows count down from the north edge. The
    // largest y therefore gives the first row and the smallest y the last.
    const float  fx0 = (b[0] - t->rect.x0) / side, fy0 = (t->rect.y1 - b[3]) / side;
    const float  fx1 = (b[2] - t->rect.x0) / side, fy1 = (t->rect.y1 - b[1]) / side;
    // The start is rounded down and the end up, giving a half-open range: with chunks of 3072
    // units, offsets 3000 to 3100 become 0 to 2, that is chunks 0 and 1. Negative values are
    // raised to 0 before the unsigned conversion.
    TrnChunkRect r = {MathFloorU(fx0 > 0 ? fx0 : 0), MathFloorU(fy0 > 0 ? fy0 : 0), MathCeilU(fx1 > 0 ? fx1 : 0),
                      MathCeilU(fy1 > 0 ? fy1 : 0)};
    const TrnChunkRect& a = t->update.m_activeRect;
    r.x0 = r.x0 > a.x0 ? r.x0 : a.x0;
    r.y0 = r.y0 > a.y0 ? r.y0 : a.y0;
    r.x1 = r.x1 < a.x1 ? r.x1 : a.x1;
    r.y1 = r.y1 < a.y1 ? r.y1 : a.y1;
    *out = r;
    return !r.Empty();
}

bool RightOf(const float2& a, const float2& b, const float2& c) {
    // The sign of the cross product with y pointing north. For a = (0, 0), b = (0, 1) and c = (1,
    // 0) it compares 0 < 1, so c is on the right. A point on the line itself gives false.
    return (b.x - a.x) * (c.y - a.y) < (b.y - a.y) * (c.x - a.x);
}

bool SegmentsCross(const float2& a, const float2& b, const float2& c, const float2& d) {
    const float2 da = {b.x - a.x, b.y - a.y}, dc = {d.x - c.x, d.y - c.y};
    const float  den = da.x * dc.y - da.y * dc.x;
    if (den == 0)
        return false;  // parallel segments never count
    // Solves a + s da = c + t dc. Both parameters must lie in 0..1, so segments that meet just at
    // an end count as crossing.
    const float s = ((c.x - a.x) * dc.y - (c.y - a.y) * dc.x) / den;
    const float t = ((c.x - a.x) * da.y - (c.y - a.y) * da.x) / den;
    return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

// A segment against a closed square (slab test, every boundary included).
bool SegmentMeetsSquare(const float2& a, const float2& b, float x0, float y0, float x1, float y1) {
    // The part of the segment, as parameters from 0 at a to 1 at b, that lies within the slabs
    // handled so far.
    float       lo = 0, hi = 1;
    const float d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y}, mn[2] = {x0, y0}, mx[2] = {x1, y1};
    for (u32 k = 0; k < 2; ++k) {
        // A segment along the other axis never enters or leaves this slab, so its position decides
        // and the division by zero is avoided.
        if (d[k] == 0) {
            if (p[k] < mn[k] || p[k] > mx[k])
                return false;
            continue;
        }
        float t0 = (mn[k] - p[k]) / d[k], t1 = (mx[k] - p[k]) / d[k];
        // A segment running towards smaller coordinates meets the far side first, so the two are
        // swapped to keep entry before exit.
        if (t0 > t1) {
            const float s = t0;
            t0            = t1;
            t1            = s;
        }
        lo = t0 > lo ? t0 : lo;
        hi = t1 < hi ? t1 : hi;
        // Entry after exit means that no point lies in both slabs. From (-1, 0) to (1, 0) against
        // the unit square the range is 0.5 to 1, a hit.
        if (lo > hi)
            return false;
    }
    return true;
}

// The shape a query collects under: a square overlap for nodes, a touch test for triangles.
struct Shape {
    virtual ~Shape() = default;
    // The node's world square: west x0, north y1, side s.
    virtual bool Node(float x0, float y1, float s) const = 0;
    // Corners are expected clockwise as seen from above, since the containment tests of both
    // shapes ask for points on the right of each edge.
    virtual bool Triangle(const Vec3 p[3]) const         = 0;
};

struct CircleShape final : Shape {
    TrnCircle c;
    bool Node(float x0, float y1, float s) const override {
        // Compares the square with the circle's bounding square, so a node near a corner can pass
        // without reaching the disc: radius 100 accepts a node starting at (80, 80). The
        // comparisons are strict, so a shared border is no overlap.
        const float l = x0 - c.x, t = y1 - c.y, r = l + s, b = t - s;
        return std::fmax(-c.radius, l) < std::fmin(c.radius, r) && std::fmax(-c.radius, b) < std::fmin(c.radius, t);
    }
    bool Triangle(const Vec3 w[3]) const override {
        Vec3 p[3];
        // Moves the circle's centre to the origin, so the tests below need just the corner
        // coordinates; z keeps the world height.
        for (u32 k = 0; k < 3; ++k)
            p[k] = {w[k].x - c.x, w[k].y - c.y, w[k].z};
        const float r2 = c.radius * c.radius;
        // Three tests in turn: a corner in the circle, the centre in the triangle, and the circle
        // reaching an edge. The last covers a circle that cuts a side while both its centre and
        // the corners are outside.
        for (const Vec3& v : p)
            if (v.x * v.x + v.y * v.y < r2)
                return true;
        bool inside = true;
        for (u32 k = 0; k < 3; ++k) {
            const Vec3& a = p[k];
            const Vec3& b = p[(k + 1) % 3];
            if ((b.x - a.x) * -a.y - (b.y - a.y) * -a.x > 0)
                inside = false;
        }
        if (inside)
            return true;
        for (u32 k = 0; k < 3; ++k) {
            const Vec3& a     = p[k];
            const Vec3& b     = p[(k + 1) % 3];
            // Starts from infinity again for each edge, so no distance found for one edge limits
            // the next; the value itself is not used afterwards.
            float       best  = INFINITY;
            const Vec3  delta = {b.x - a.x, b.y - a.y, b.z - a.z};
            if (TrnAltitudeEdge(a, delta, c.radius, &best))
                return true;
        }
        return false;
    }
};

// The corners must be clockwise and the quad convex, since a point counts as inside when it is
// right of all four edges.
struct QuadShape final : Shape {
    float2 q[4];
    bool Node(float x0, float y1, float s) const override {
        for (u32 k = 0; k < 4; ++k)
            if (SegmentMeetsSquare(q[k], q[(k + 1) % 4], x0, y1 - s, x0 + s, y1))
                return true;
        // No edge meets the square here, so it lies wholly inside or wholly outside the quad, and
        // one corner settles which. A quad within the square was caught above, as the slab test
        // covers the interior.
        const float2 ne = {x0 + s, y1};
        for (u32 k = 0; k < 4; ++k)
            if (!RightOf(q[k], q[(k + 1) % 4], ne))
                return false;
        return true;
    }
    bool Triangle(const Vec3 w[3]) const override {
        const float2 p[3] = {{w[0].x, w[0].y}, {w[1].x, w[1].y}, {w[2].x, w[2].y}};
        for (u32 i = 0; i < 4; ++i)
            for (u32 k = 0; k < 3; ++k)
                if (SegmentsCross(q[i], q[(i + 1) % 4], p[k], p[(k + 1) % 3]))
                    return true;
        // Without crossing edges, the shapes are apart or one contains the other, so one corner of
        // each tested against the other is enough.
        bool in = true;
        for (u32 k = 0; k < 3; ++k)
            in &= RightOf(p[k], p[(k + 1) % 3], q[0]);
        if (in)
            return true;
        in = true;
        for (u32 k = 0; k < 4; ++k)
            in &= RightOf(q[k], q[(k + 1) % 4], p[0]);
        return in;
    }
};

// A chunk without a drawn mesh: the tiles of the touching single-tile nodes.
void CollectFull(const TrnTerrain* t, u32 cx, u32 cy, const Shape& shape) {
    const TrnTableSet& tab = TrnTables();
    const float        ox = t->rect.x0 + (float)TRN_CHUNK_UNITS * (float)cx;
    const float        oy = t->rect.y1 - (float)TRN_CHUNK_UNITS * (float)cy;
    u16                stack[TRN_NODE_COUNT];
    u32                top = 0;
    // Pushed from 4 down to 1, so node 1 comes off first. The root is not tested because the chunk
    // was already picked by the bounds.
    for (u32 n = 4; n >= 1; --n)
        stack[top++] = (u16)n;
    while (top) {
        const u32   n  = stack[--top];
        const float x0 = ox + (float)(XY_DIST * tab.nodeCorner[n][0]);
        const float y1 = oy - (float)(XY_DIST * tab.nodeCorner[n][1]);
        if (!shape.Node(x0, y1, (float)(XY_DIST * tab.nodeSize[n])))
            continue;
        if (tab.nodeSize[n] > 1) {
            for (u32 c = 4 * n + 4; c >= 4 * n + 1; --c)
                stack[top++] = (u16)c;
            continue;
        }
        // Tile coordinates across the whole terrain, as the height lookup needs. The east and
        // south corners read one column or row further, which for the last tile is the edge row or
        // column.
        const u32  X = CHUNK_SIZE * cx + tab.nodeCorner[n][0], Y = CHUNK_SIZE * cy + tab.nodeCorner[n][1];
        const Vec3 A = {x0, y1, TrnHeightAt(t, X, Y)}, B = {x0 + XY_DIST, y1, TrnHeightAt(t, X + 1, Y)};
        const Vec3 C = {x0, y1 - XY_DIST, TrnHeightAt(t, X, Y + 1)};
        const Vec3 D = {x0 + XY_DIST, y1 - XY_DIST, TrnHeightAt(t, X + 1, Y + 1)};
        // Two triangles sharing the diagonal from north-east to south-west. The tile goes in whole
        // once its square passes Node; Triangle is not asked on this path.
        for (const Vec3& v : {A, B, C, D, B, C})
            s_geo.Add(v);
    }
}

// A chunk's drawn triangles under the shape.
void CollectDrawn(const TrnTerrain* t, const CTrnChunk* chunk, const Shape& shape) {
    const TrnTableSet&  tab   = TrnTables();
    const CTrnChunkBox& box   = *chunk->m_boxes;
    const float         ox = chunk->m_origin[0], oy = chunk->m_origin[1];
    const u32           bx = CHUNK_SIZE * chunk->m_coord.x, by = CHUNK_SIZE * chunk->m_coord.y;
    u16                 stack[TRN_NODE_COUNT], list[TRN_NODE_COUNT];
    u32                 top = 0, listed = 0;
    // An unsplit chunk is itself the one leaf box and goes on the list without a Node test.
    if (!box.IsSplit(0)) {
        list[listed++] = 0;
    } else {
        for (u32 n = 4; n >= 1; --n)
            stack[top++] = (u16)n;
    }
    while (top) {
        const u32 n = stack[--top];
        if (!shape.Node(ox + (float)(XY_DIST * tab.nodeCorner[n][0]), oy - (float)(XY_DIST * tab.nodeCorner[n][1]),
                        (float)(XY_DIST * tab.nodeSize[n])))
            continue;
        // A split node is replaced by its children, and a leaf box is listed for the triangle walk
        // below. Nodes that miss the shape were dropped with their whole subtree.
        if (n < TRN_SPLIT_NODE_COUNT && box.IsSplit(n)) {
            for (u32 c = 4 * n + 4; c >= 4 * n + 1; --c)
                stack[top++] = (u16)c;
        } else {
            list[listed++] = (u16)n;
        }
    }
    u16 tris[TRN_TRI_COUNT];
    for (u32 i = 0; i < listed; ++i) {
        const u32           n    = list[i];
        const u32           size = tab.nodeSize[n], sh = TrnBoxShift(size);
        // A one-tile box has 2 triangles and a 32-tile box 4094, both tree roots included.
        const TrnTriMapView view = {box.TriMapData(), tab.nodeTriOffset[n], 4 * size * size - 2};
        u32                 tt   = 0;
        // Triangles 0 and 1 are the roots, the two halves of the box; 0 comes off first.
        tris[tt++]               = 1;
        tris[tt++]               = 0;
        while (tt) {
            const u32 s = tris[--tt];
            Vec3      p[3];
            for (u32 k = 0; k < 3; ++k) {
                const u32 v  = tab.triVerts[s][k];
                // The vertex table is shared by boxes of all sizes; the shift scales its
                // coordinates down to this box before the corner is added.
                const u32 gx = tab.nodeCorner[n][0] + (tab.vertCoord[v][0] >> sh);
                const u32 gy = tab.nodeCorner[n][1] + (tab.vertCoord[v][1] >> sh);
                p[k] = {ox + (float)(XY_DIST * gx), oy - (float)(XY_DIST * gy), TrnHeightAt(t, bx + gx, by + gy)};
            }
            // Dropping a triangle drops its subtree too, which holds because children lie within
            // their parent as seen from above.
            if (!shape.Triangle(p))
                continue;
            // One child bit is enough to descend, and then both children are visited, so the
            // halves together still cover the parent.
            if (TrnTriMapIsSplit(view, s)) {
                tris[tt++] = (u16)(2 * s + 3);
                tris[tt++] = (u16)(2 * s + 2);
            } else {
                s_geo.Add(p[0]);
                s_geo.Add(p[1]);
                s_geo.Add(p[2]);
            }
        }
    }
}

void Collect(TrnTerrain* t, const float bounds[4], const Shape& shape, HGrGeoset* geoset, u32* hash, u32* changed) {
    TrnChunkRect chunks;
    if (!GeoChunkRect(t, bounds, &chunks)) {
        EmptyResult(geoset, hash, changed);
        return;
    }
    s_geo.Clear();
    for (u32 cy = chunks.y0; cy < chunks.y1; ++cy)
        for (u32 cx = chunks.x0; cx < chunks.x1; ++cx) {
            CTrnChunk* chunk = t->chunkMgr.GetChunk({cx, cy});
            // The chunk's pending work has to finish before its box map is read, or the walk could
            // see splits that are still changing.
            if (chunk)
                t->update.WaitChunk(t, chunk, 3);
            if (ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_NEW))
                CollectDrawn(t, chunk, shape);
            else
                CollectFull(t, cx, cy, shape);
        }
    // GeoUpdate asserts a nonzero count, so a shape that touched nothing takes the empty path.
    if (s_geo.Count())
        GeoUpdate(geoset, hash, changed);
    else
        EmptyResult(geoset, hash, changed);
}

}  // namespace

void TrnQueryGeoCircle(TrnTerrain* terrainPtr, const TrnCircle& circle, HGrGeoset* geoset, u32* hash, u32* changed) {
    TrnCheckTerrain(terrainPtr);
    const TrnRect& r = terrainPtr->rect;
    // The comparisons below are negated so that a NaN radius or centre fails them and ends as an
    // empty result as well.
    const float    c = circle.radius;
    // A radius that is 0, negative or not finite, or a circle off the terrain: nothing.
    if (!(c > 0) || !(circle.x - c < r.x1) || !(circle.x + c > r.x0) || !(circle.y - c < r.y1) ||
        !(circle.y + c > r.y0) || !std::isfinite(c)) {
        EmptyResult(geoset, hash, changed);
        return;
    }
    const float bounds[4] = {std::fmax(circle.x - c, r.x0), std::fmax(circle.y - c, r.y0), std::fmin(circle.x + c, r.x1),
                             std::fmin(circle.y + c, r.y1)};
    CircleShape shape;
    shape.c = circle;
    Collect(terrainPtr, bounds, shape, geoset, hash, changed);
}

void TrnQueryGeoQuad(TrnTerrain* terrainPtr, const float2 quad[4], HGrGeoset* geoset, u32* hash, u32* changed) {
    TrnCheckTerrain(terrainPtr);
    const TrnRect& r = terrainPtr->rect;
    // Starts inside out, so the first corner sets all four sides.
    float b[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (u32 k = 0; k < 4; ++k) {
        b[0] = std::fmin(b[0], quad[k].x);
        b[1] = std::fmin(b[1], quad[k].y);
        b[2] = std::fmax(b[2], quad[k].x);
        b[3] = std::fmax(b[3], quad[k].y);
    }
    b[0] = std::fmax(b[0], r.x0);
    b[1] = std::fmax(b[1], r.y0);
    b[2] = std::fmin(b[2], r.x1);
    b[3] = std::fmin(b[3], r.y1);
    // Clipping a quad that lies off the terrain leaves an end at or before its start. A quad
    // without width or height ends here too.
    if (!(b[2] > b[0]) || !(b[3] > b[1])) {
        EmptyResult(geoset, hash, changed);
        return;
    }
    QuadShape shape;
    for (u32 k = 0; k < 4; ++k)
        shape.q[k] = quad[k];
    Collect(terrainPtr, b, shape, geoset, hash, changed);
}

// Frees the shared array's memory; TrnDestroy calls this after freeing a terrain that had chunks.
void TrnGeoReset() { s_geo.Free(); }
