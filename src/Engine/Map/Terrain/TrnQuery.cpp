/*
 * Answers questions about the terrain's ground: the altitude and normal under a circle, and where
 * a segment or ray meets it. Circle queries clip the circle to a tile and chunk range, then feed
 * each chunk's triangles to TrnAltitudeTriangle, with vertices taken relative to the circle's
 * centre so that distance tests are made against the origin. The rendered query takes its
 * triangles from a chunk's drawn mesh where that chunk exists and from the height grid otherwise,
 * while the other queries read the height grid alone. Both altitude queries end in FinishAltitude,
 * which applies the terrain's floor. Intersections walk chunks and then tiles along the segment
 * and stop at the first triangle hit.
 */
#include "Engine/Map/Terrain/TrnQuery.h"

#include "Engine/Map/Terrain/TrnChunkBox.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Gr/Transform/GrPlane.h"
#include "Engine/Services/GridWalker.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <limits>

namespace {

constexpr float CHUNK = (float)(XY_DIST * CHUNK_SIZE);
constexpr float INF   = std::numeric_limits<float>::infinity();
// Up is negative z, so a higher point has a smaller z. That is why the highest ground is sought
// with std::min all through the altitude code.
constexpr Vec3  UP    = {0.0f, 0.0f, -1.0f};

float Height(const TrnTerrain* terrain, u32 x, u32 y) {
    return terrain->mapMgr.Heights().At(x, y);
}

float RecipSqrt(float v) {
    return MathRecipSqrt(&v);
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// z of (b - a) x (p - a): not above 0 for p on the inner side of every edge of a clockwise
// triangle. The test takes either winding, so a triangle listed the other way round is no hole.
bool Inside(const Vec3& p0, const Vec3& p1, const Vec3& p2, float px, float py) {
    const Vec3* v[3] = {&p0, &p1, &p2};
    bool        neg = false, pos = false;
    for (u32 i = 0; i < 3; ++i) {
        const Vec3& a = *v[i];
        const Vec3& b = *v[(i + 1) % 3];
        const float z = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        neg |= z < 0;
        pos |= z > 0;
    }
    // A point on an edge gives z == 0 and sets neither flag, so borders count as inside and
    // neighbouring triangles leave no gap between them.
    return !(neg && pos);
}

// The local vertex of grid point (gx, gy) for a circle centre.
Vec3 QueryLocal(const TrnTerrain* terrain, u32 gx, u32 gy, float cx, float cy) {
    // Grid rows run down from rect.y1, so y falls as gy grows.
    return {terrain->rect.x0 + TRN_TILE_SIDE * gx - cx, terrain->rect.y1 - TRN_TILE_SIDE * gy - cy,
            Height(terrain, gx, gy)};
}

bool Finite(const TrnCircle& c) {
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.radius);
}

// Tests the two triangles of each tile that lies both in the tile range and in chunk (cx, cy). The
// caller must pass a chunk that overlaps the range, or the unsigned subtractions wrap. With
// 32-tile chunks and tile columns 30 to 40, chunk 0 handles its columns 30 and 31, and chunk 1 its
// columns 0 to 7.
u32 AltitudeChunk(const TrnTerrain* terrain, u32 cx, u32 cy, const TrnChunkRect& tiles, const TrnCircle& circle,
                  u32 flags, float* altitude, Vec3* normal) {
    const u32 bx = CHUNK_SIZE * cx, by = CHUNK_SIZE * cy;
    const u32 c0 = std::max(tiles.x0, bx) - bx, c1 = std::min(tiles.x1 - bx, CHUNK_SIZE);
    const u32 r0 = std::max(tiles.y0, by) - by, r1 = std::min(tiles.y1 - by, CHUNK_SIZE);
    u32       found = 0;
    for (u32 r = r0; r < r1; ++r)
        for (u32 c = c0; c < c1; ++c) {
            const u32  X = bx + c, Y = by + r;
            const Vec3 A = QueryLocal(terrain, X, Y, circle.x, circle.y);
            const Vec3 B = QueryLocal(terrain, X + 1, Y, circle.x, circle.y);
            const Vec3 C = QueryLocal(terrain, X, Y + 1, circle.x, circle.y);
            const Vec3 D = QueryLocal(terrain, X + 1, Y + 1, circle.x, circle.y);
            // Each tile is cut along the diagonal from B (top right) to C (bottom left). The point
            // normal and the segment test use the same cut, so the queries agree on the surface.
            found |= TrnAltitudeTriangle(A, B, C, circle.radius, flags, altitude, normal);
            found |= TrnAltitudeTriangle(B, D, C, circle.radius, flags, altitude, normal);
        }
    return found;
}

}  // namespace

// Gives the half-open tile and chunk ranges under the circle's bounding square, clipped to the
// terrain. Returns 0 and leaves both ranges unwritten when the circle is not finite or has no
// overlap with the terrain. The radius must not be zero.
u32 TrnCircleTileRect(const TrnTerrain* terrain, const TrnCircle& circle, TrnChunkRect* tiles, TrnChunkRect* chunks) {
    ASSERT_MSG(circle.radius, "circle.radius");
    const TrnRect& rect = terrain->rect;
    if (!Finite(circle))
        return 0;
    const float r  = circle.radius;
    const float X0 = std::max(circle.x - r, rect.x0), X1 = std::min(circle.x + r, rect.x1);
    const float Y0 = std::max(circle.y - r, rect.y0), Y1 = std::min(circle.y + r, rect.y1);
    if (!(X0 < X1) || !(Y0 < Y1))
        return 0;
    const TrnDims dims = terrain->dims;
    // Rounding outward keeps partly covered tiles: a span from 1.5 to 3.2 tiles gives x0 = 1 and
    // x1 = 4. The first row comes from the largest y because rows count down from rect.y1.
    tiles->x0 = std::min(MathFloorU((X0 - rect.x0) / TRN_TILE_SIDE), dims.x);
    tiles->y0 = std::min(MathFloorU((rect.y1 - Y1) / TRN_TILE_SIDE), dims.y);
    tiles->x1 = std::min(MathCeilU((X1 - rect.x0) / TRN_TILE_SIDE), dims.x);
    tiles->y1 = std::min(MathCeilU((rect.y1 - Y0) / TRN_TILE_SIDE), dims.y);
    *chunks   = {tiles->x0 >> CHUNK_SIZE_LOG2, tiles->y0 >> CHUNK_SIZE_LOG2, (tiles->x1 + 31) >> CHUNK_SIZE_LOG2,
                 (tiles->y1 + 31) >> CHUNK_SIZE_LOG2};
    return 1;
}

// The rim crossings are solved in double precision: the quadratic's terms cancel, and float
// would move a crossing on a steep edge by more than the height's own precision.
u32 TrnAltitudeEdge(const Vec3& a, const Vec3& e, float r, float* best) {
    const Vec3 b = {a.x + e.x, a.y + e.y, a.z + e.z};
    // A disc is convex, so an edge with both ends inside never meets the rim, and its highest
    // point is one of its ends.
    if (a.x * a.x + a.y * a.y < r * r && b.x * b.x + b.y * b.y < r * r) {
        *best = std::min({*best, a.z, b.z});
        return 1;
    }
    // The crossings are the roots t of |a + t * e|^2 = r^2 in the plane. For a = (-2, 0), e = (4,
    // 0) and r = 1, the terms are 16, -16 and 3, disc is 64, and t is 0.75 and 0.25.
    const double qa = (double)e.x * e.x + (double)e.y * e.y, qb = 2 * ((double)a.x * e.x + (double)a.y * e.y);
    const double qc   = (double)a.x * a.x + (double)a.y * a.y - (double)r * r;
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0)
        return 0;
    double w = std::sqrt(disc), t1, t2;
    // An edge with no length in plan makes qb zero too, so t1 comes out infinite or not a number
    // and fails the range test below, as the -1 in t2 does.
    if (qa == 0) {
        if (qb > 0)
            w = -w;
        t1 = 2 * qc / (w - qb);
        t2 = -1;
    } else {
        t1 = (w - qb) / (2 * qa);
        t2 = (-qb - w) / (2 * qa);
    }
    u32 result = 0;
    // A root outside 0..1 is a crossing of the endless line beyond the edge's ends.
    for (const double t : {t1, t2})
        if (t >= 0 && t <= 1) {
            *best  = std::min(*best, (float)(a.z + t * e.z));
            result = 1;
        }
    // An end inside the circle is ground under it too: a peak whose edges all leave the circle
    // would otherwise be passed over for the lower points where they cross the rim.
    if (result) {
        if (a.x * a.x + a.y * a.y < r * r)
            *best = std::min(*best, a.z);
        if (b.x * b.x + b.y * b.y < r * r)
            *best = std::min(*best, b.z);
    }
    return result;
}

namespace {

// The peak of the plane {n, d} in double precision.
void PlaneCirclePeak(const double plane[4], double r, Vec3* out) {
    // Finds the point on the circle's rim where the plane is highest. The plane's z at the centre
    // is -d / nz, and m is how far it changes over one radius along the slope. For the plane (0.6,
    // 0, -0.8, 0) and r = 4, m is -3, so z = -3 and x = -4. nz must not be zero.
    const double nx = plane[0], ny = plane[1], nz = plane[2], d = plane[3];
    double       x, y, z;
    if (nx == 0) {
        // A level plane has no single peak, so callers must deal with it before coming here.
        ASSERT_MSG(ny != 0, "plane.y");
        const double k = nx / ny, s = ny + nx * k;
        const double m = (r * s / nz) / std::sqrt(1 + k * k);
        // The sign of m depends on the signs of the normal's parts, so both ends of the slope are
        // tried and the smaller z is kept.
        z              = std::min(-m - d / nz, m - d / nz);
        y              = -(nz * z + d) / s;
        x              = y * k;
    } else {
        const double k = ny / nx, s = nx + ny * k;
        const double m = (r * s / nz) / std::sqrt(1 + k * k);
        z              = std::min(-m - d / nz, m - d / nz);
        x              = -(nz * z + d) / s;
        y              = x * k;
    }
    *out = {(float)x, (float)y, (float)z};
}

}  // namespace

void TrnPlaneCirclePeak(const float plane[4], float radius, Vec3* out) {
    const double p[4] = {plane[0], plane[1], plane[2], plane[3]};
    PlaneCirclePeak(p, radius, out);
}

// With the corners in the order the tiles use (A, B, C or B, D, C) the normal points up: flat
// ground gives (0, 0, -1). Reversing the order flips it. The triangle must have an area.
void TrnTriangleNormal(Vec3* out, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const Vec3 a = Sub(p2, p1), b = Sub(p0, p1);
    Vec3       n;
    MathCross(&n, &a, &b);
    const float scale = RecipSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    *out              = {n.x * scale, n.y * scale, n.z * scale};
}

// Returns whether the disc of radius r round the origin touches the triangle in plan, and lowers
// *altitude to the highest ground they share. That point is a corner inside the disc, a rim
// crossing on an edge, or the plane's own rim peak. With no flags it is only the touch test, and
// both output pointers may be null.
u32 TrnAltitudeTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, float r, u32 flags, float* altitude,
                        Vec3* normal) {
    float best    = INF;
    u32   touched = TrnAltitudeEdge(p0, Sub(p1, p0), r, &best);
    touched |= TrnAltitudeEdge(p1, Sub(p2, p1), r, &best);
    touched |= TrnAltitudeEdge(p2, Sub(p0, p2), r, &best);
    bool vertexInside = false;
    if (!touched) {
        // An edge with just one end inside should have reported a crossing, so a corner found here
        // means rounding lost it. The corners' heights then stand in for the missing crossing.
        for (const Vec3* p : {&p0, &p1, &p2})
            vertexInside |= p->x * p->x + p->y * p->y < r * r;
        if (vertexInside) {
            // With no edge touched and no corner inside, the disc lies either wholly in the
            // triangle or wholly outside it. The centre decides which.
            if (flags & TRN_ALTITUDE_WANTED)
                *altitude = std::min({*altitude, p0.z, p1.z, p2.z});
        } else if (!Inside(p0, p1, p2, 0, 0)) {
            return 0;
        }
    }
    if ((flags & TRN_ALTITUDE_WANTED) && !vertexInside) {
        *altitude = std::min(*altitude, best);
        // The plane in double precision: its rim peak lies up to a disc's radius from the vertices.
        const double ax = (double)p2.x - p1.x, ay = (double)p2.y - p1.y, az = (double)p2.z - p1.z;
        const double bx = (double)p0.x - p1.x, by = (double)p0.y - p1.y, bz = (double)p0.z - p1.z;
        double       n[3]   = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& c : n)
            c /= length;
        const double plane[4] = {n[0], n[1], n[2], -(n[0] * p0.x + n[1] * p0.y + n[2] * p0.z)};
        // On a slope the highest point may lie on the rim away from the edges; on level ground any
        // corner's z will do.
        if (n[0] != 0 || n[1] != 0) {
            Vec3 peak;
            PlaneCirclePeak(plane, r, &peak);
            // The rim peak counts only where the triangle really covers it. An untouched triangle
            // contains the whole disc, so its peak needs no test.
            if (!touched || Inside(p0, p1, p2, peak.x, peak.y))
                *altitude = std::min(*altitude, peak.z);
        } else {
            *altitude = std::min(*altitude, p0.z);
        }
    }
    // Unit normals are added up, so each touched triangle weighs the same however much of it lies
    // under the disc. The caller normalises the sum.
    if (flags & TRN_NORMAL_WANTED) {
        Vec3 n;
        TrnTriangleNormal(&n, p0, p1, p2);
        normal->x += n.x;
        normal->y += n.y;
        normal->z += n.z;
    }
    return 1;
}

namespace {

// The floor and the not-found answer shared by both altitude queries.
u32 FinishAltitude(const TrnTerrain* terrain, u32 found, float* altitude, Vec3* normal) {
    if (altitude) {
        // Ground with z above 0 lies below the floor, so the floor answers instead: 50 becomes 0,
        // while -50 stays. An altitude still at INF also passes this test, so the floor answers
        // where no ground was found.
        if (*altitude > 0 && (terrain->flags & TRN_CREATE_FLOOR)) {
            *altitude = 0;
            if (normal)
                *normal = UP;
            return 1;
        }
        // Without a floor, the starting INF must not reach the caller.
        if (!found)
            *altitude = 0;
    }
    return found;
}

}  // namespace

u32 TrnQueryAltitude(const TrnTerrain* terrain, const TrnCircle& query, float* altitude, Vec3* normal) {
    ASSERT(terrain);
    // Written as a negation so that a radius that is not a number passes; TrnCircleTileRect then
    // refuses it through Finite.
    ASSERT_MSG(!(query.radius < 0), "circle.radius >= 0");
    // A radius of at least 1 lets a point query, with radius 0, run through the same disc code and
    // meet TrnCircleTileRect's assertion.
    const TrnCircle circle = {query.x, query.y, std::max(query.radius, 1.0f)};
    TrnChunkRect    tiles, chunks;
    if (!TrnCircleTileRect(terrain, circle, &tiles, &chunks)) {
        if (altitude)
            *altitude = 0;
        if (normal)
            *normal = UP;  // what a point off the terrain stands on
        return 0;
    }
    u32 flags = 0;
    // Either output may be null. The altitude starts at INF and the normal at zero because the
    // triangles take minima and add sums into them.
    if (altitude) {
        flags |= TRN_ALTITUDE_WANTED;
        *altitude = INF;
    }
    if (normal) {
        flags |= TRN_NORMAL_WANTED;
        *normal = {0, 0, 0};
    }
    u32 found = 0;
    for (u32 cy = chunks.y0; cy < chunks.y1; ++cy)
        for (u32 cx = chunks.x0; cx < chunks.x1; ++cx)
            found |= AltitudeChunk(terrain, cx, cy, tiles, circle, flags, altitude, normal);
    if (normal && found) {
        const float scale = RecipSqrt(normal->x * normal->x + normal->y * normal->y + normal->z * normal->z);
        *normal           = {normal->x * scale, normal->y * scale, normal->z * scale};
    }
    return FinishAltitude(terrain, found, altitude, normal);
}

// ---- The drawn mesh ----

namespace {

// Works in two passes over the drawn mesh of one chunk: first down the tree of boxes to those the
// circle may cut, then down each listed box's tree of triangles to the ones in use. Both scratch
// stacks must already be allocated by the caller.
u32 AltitudeChunkLod(TrnTerrain* terrain, u32 cx, u32 cy, const TrnChunkRect& tiles, const TrnCircle& circle,
                     float* altitude) {
    CTrnChunk* chunk = terrain->chunkMgr.GetChunk({cx, cy});
    // A chunk that has no object has no mesh to follow, so the full height grid answers for it.
    if (!chunk)
        return AltitudeChunk(terrain, cx, cy, tiles, circle, TRN_ALTITUDE_WANTED, altitude, nullptr);
    // The wait must come before the boxes, peaks and triangle map are read, as the chunk's tasks
    // may still be pending.
    terrain->update.WaitChunk(terrain, chunk, 3);

    const TrnTableSet&  t     = TrnTables();
    CTrnChunkBox*       boxes = chunk->m_boxes;
    u32*                stack = static_cast<u32*>(TrnChunkStackGet(0));
    u32*                list  = static_cast<u32*>(TrnChunkStackGet(1));
    u32                 top = 0, listed = 0;
    const float         r = circle.radius, r2 = r * r;
    const float         ox = chunk->m_origin[0], oy = chunk->m_origin[1];
    const u32           bx = CHUNK_SIZE * cx, by = CHUNK_SIZE * cy;
    u32                 found = 0;

    // Node 0 is the whole chunk. Children are pushed from last to first so that they are popped in
    // ascending order.
    if (!boxes->IsSplit(0)) {
        list[listed++] = 0;
    } else {
        for (u32 n = 4; n >= 1; --n)
            stack[top++] = n;
    }
    while (top) {
        const u32   n = stack[--top];
        const u32   size = t.nodeSize[n], nx = t.nodeCorner[n][0], ny = t.nodeCorner[n][1];
        const float left = ox + TRN_TILE_SIDE * nx - circle.x, topY = oy - TRN_TILE_SIDE * ny - circle.y;
        const float right = left + TRN_TILE_SIDE * size, bottom = topY - TRN_TILE_SIDE * size;
        u32         inside = 0;
        for (const float x : {left, right})
            for (const float y : {topY, bottom})
                inside += x * x + y * y < r2;
        // Four corners inside the convex disc mean the whole box is inside, so no triangle of it
        // needs testing.
        if (inside == 4) {
            // Wholly inside: its highest sample answers for it.
            if (size == 1) {
                const u32 X = bx + nx, Y = by + ny;
                *altitude   = std::min({*altitude, Height(terrain, X, Y), Height(terrain, X + 1, Y),
                                        Height(terrain, X, Y + 1), Height(terrain, X + 1, Y + 1)});
            } else {
                // The peak entry's remainder by TRN_VERT_COUNT is a vertex number of the chunk,
                // and vertCoord turns it into grid coordinates.
                const u32 vertex = chunk->m_peakField[n] % TRN_VERT_COUNT;
                *altitude = std::min(*altitude, Height(terrain, bx + t.vertCoord[vertex][0], by + t.vertCoord[vertex][1]));
            }
            continue;
        }
        // A box with no corner inside may still hold the circle or be cut through one side, so it
        // is dropped only when the circle's bounding square misses it. A box kept needlessly costs
        // time only, as the triangle test rejects it.
        if (!inside && !(std::max(-r, left) < std::min(r, right) && std::max(-r, bottom) < std::min(r, topY)))
            continue;
        // Nodes from TRN_SPLIT_NODE_COUNT up must not be asked for a split. The children of n are
        // 4n + 1 to 4n + 4, so node 2 leads to 9 to 12.
        if (n < TRN_SPLIT_NODE_COUNT && boxes->IsSplit(n)) {
            for (u32 c = 4; c >= 1; --c)
                stack[top++] = 4 * n + c;
        } else {
            list[listed++] = n;
        }
    }

    for (u32 i = 0; i < listed; ++i) {
        const u32 n = list[i], size = t.nodeSize[n], nx = t.nodeCorner[n][0], ny = t.nodeCorner[n][1];
        // The triangle template spans a whole chunk, and the shift shrinks it to the box. In a
        // 32-tile chunk a box of 8 tiles has shift 2, so template coordinate 16 becomes 4.
        const u32 shift = CHUNK_SIZE_LOG2 - (u32)std::countr_zero(size);
        // The triangles form two binary trees with roots 0 and 1, where t has the children 2t + 2
        // and 2t + 3. A box of 4 tiles has 62 triangles: 30 that can split and 32 at the finest
        // level, two to a tile.
        const TrnTriMapView view = {boxes->TriMap(), t.nodeTriOffset[n], 4 * size * size - 2};
        const u32 inner = 2 * size * size - 2;
        // The triangle stack lies above the node list's entries in stack 0, now free.
        top            = 0;
        stack[top++]   = 1;
        stack[top++]   = 0;
        while (top) {
            const u32 tri = stack[--top];
            Vec3      p[3];
            for (u32 k = 0; k < 3; ++k) {
                const u32 v = t.triVerts[tri][k];
                const u32 X = bx + nx + (t.vertCoord[v][0] >> shift), Y = by + ny + (t.vertCoord[v][1] >> shift);
                p[k]        = QueryLocal(terrain, X, Y, circle.x, circle.y);
            }
            // The bound comes first because the finest triangles have no children to split into.
            const bool split = tri < inner && TrnTriMapIsSplit(view, tri);
            // A split triangle is not drawn itself, so it is tested without the altitude flag and
            // its heights do not count. A miss drops its whole subtree, since the children cover
            // the same area in plan.
            if (!TrnAltitudeTriangle(p[0], p[1], p[2], r, split ? 0 : TRN_ALTITUDE_WANTED, altitude, nullptr))
                continue;
            if (split) {
                stack[top++] = 2 * tri + 3;
                stack[top++] = 2 * tri + 2;
            } else {
                found = 1;
            }
        }
    }
    return found;
}

}  // namespace

// Needs a client terrain, and may block while chunk tasks finish, which is why the terrain is not
// const here.
u32 TrnQueryRenderedAltitude(TrnTerrain* terrainPtr, const TrnCircle& query, float* altitude) {
    ASSERT_MSG(terrainPtr, "terrainPtr");
    ASSERT_MSG(terrainPtr->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERT_MSG(!(query.radius < 0), "circle.radius >= 0");
    ASSERT(altitude);
    const TrnCircle circle = {query.x, query.y, std::max(query.radius, 1.0f)};
    TrnChunkRect    tiles, chunks;
    if (!TrnCircleTileRect(terrainPtr, circle, &tiles, &chunks)) {
        *altitude = 0;
        return 0;
    }
    // Allocated once for all chunks of the query, and only after the early return, so that each
    // exit leaves the stacks balanced.
    TrnChunkStackAlloc(0);
    TrnChunkStackAlloc(1);
    *altitude = INF;
    u32 found = 0;
    for (u32 cy = chunks.y0; cy < chunks.y1; ++cy)
        for (u32 cx = chunks.x0; cx < chunks.x1; ++cx)
            found |= AltitudeChunkLod(terrainPtr, cx, cy, tiles, circle, altitude);
    TrnChunkStackFree(0);
    TrnChunkStackFree(1);
    return FinishAltitude(terrainPtr, found, altitude, nullptr);
}

// ---- Normals ----

void TrnQueryPointNormal(const TrnTerrain* terrainPtr, const float2& p, Vec3* normal) {
    ASSERT_MSG(terrainPtr, "terrainPtr");
    ASSERT_MSG(terrainPtr->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERT(normal);
    const TrnRect& rect = terrainPtr->rect;
    // Off the terrain (or not a number): the answer of flat ground.
    if (!(p.x >= rect.x0 && p.x < rect.x1 && p.y > rect.y0 && p.y <= rect.y1)) {
        *normal = UP;
        return;
    }
    // A point just short of the far border can round up to the chunk count, so the index is held
    // to the last chunk, as col and row are to the last tile.
    const u32   cx = std::min(MathFloorU((p.x - rect.x0) / CHUNK), terrainPtr->chunks[0] - 1);
    const u32   cy = std::min(MathFloorU((rect.y1 - p.y) / CHUNK), terrainPtr->chunks[1] - 1);
    const float ox = rect.x0 + CHUNK * cx, oy = rect.y1 - CHUNK * cy;
    const u32   col = std::min(MathFloorU(std::max(p.x - ox, 0.0f) / TRN_TILE_SIDE), CHUNK_SIZE - 1);
    const u32   row = std::min(MathFloorU(std::max(oy - p.y, 0.0f) / TRN_TILE_SIDE), CHUNK_SIZE - 1);
    // Offsets from the tile's top left corner, with fy growing downward like the rows.
    const float fx = p.x - (ox + TRN_TILE_SIDE * col), fy = (oy - TRN_TILE_SIDE * row) - p.y;
    const u32   X = CHUNK_SIZE * cx + col, Y = CHUNK_SIZE * cy + row;
    const float hA = Height(terrainPtr, X, Y), hB = Height(terrainPtr, X + 1, Y);
    const float hC = Height(terrainPtr, X, Y + 1), hD = Height(terrainPtr, X + 1, Y + 1);
    const float s  = TRN_TILE_SIDE;
    // fx + fy <= s is the half on A's side of the B-C diagonal. Each vector is the triangle's
    // (dz/dx, dz/dy, -1) times s squared. With hA = hC = 0 and hB = -s, ground rising to the
    // right, it is (-s * s, 0, -s * s), which leans left and up.
    const Vec3  n  = fx + fy <= s ? Vec3{s * (hB - hA), s * (hA - hC), -s * s}
                                  : Vec3{s * (hD - hC), s * (hB - hD), -s * s};
    MathNormalizeFast(normal, &n);
}

void TrnQueryNormal(const TrnTerrain* terrainPtr, const TrnCircle& circle, Vec3* normal) {
    ASSERT_MSG(terrainPtr, "terrainPtr");
    ASSERT_MSG(terrainPtr->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERT_MSG(!(circle.radius < 0), "circle.radius >= 0");
    ASSERT(normal);
    const float r = circle.radius;
    // Below one tile the disc may hold no grid point at all, so the single triangle under the
    // centre answers.
    if (!(r >= TRN_TILE_SIDE)) {
        TrnQueryPointNormal(terrainPtr, {circle.x, circle.y}, normal);
        return;
    }
    const TrnRect& rect = terrainPtr->rect;
    const float    x0 = std::max(rect.x0, circle.x - r), x1 = std::min(rect.x1, circle.x + r);
    const float    y0 = std::max(rect.y0, circle.y - r), y1 = std::min(rect.y1, circle.y + r);
    if (!Finite(circle) || !(x0 < x1) || !(y0 < y1)) {
        *normal = UP;  // a circle off the terrain
        return;
    }
    const TrnDims dims = terrainPtr->dims;
    // Samples read their neighbours on all four sides, so the border points are left out at both
    // ends to keep col - 1, col + 1 and the row neighbours on the grid.
    u32           c0 = std::max(MathFloorU((x0 - rect.x0) / TRN_TILE_SIDE), 1u);
    u32           c1 = std::min(MathCeilU((x1 - rect.x0) / TRN_TILE_SIDE), dims.x);
    u32           r0 = std::max(MathFloorU((rect.y1 - y1) / TRN_TILE_SIDE), 1u);
    u32           r1 = std::min(MathCeilU((rect.y1 - y0) / TRN_TILE_SIDE), dims.y);
    if (c1 == dims.x)
        --c1;
    if (r1 == dims.y)
        --r1;
    // A circle that covers only a strip along the border may have no samples left.
    if (c0 >= c1 || r0 >= r1) {
        TrnQueryPointNormal(terrainPtr, {circle.x, circle.y}, normal);
        return;
    }
    Vec3 sum = {0, 0, 0};
    for (u32 row = r0; row < r1; ++row)
        for (u32 col = c0; col < c1; ++col) {
            const float dx = rect.x0 + TRN_TILE_SIDE * col - circle.x, dy = rect.y1 - TRN_TILE_SIDE * row - circle.y;
            // The weight falls from 1 at the centre through 0.75 at half the radius to 0 at the
            // rim. Samples in the corners of the bounding square come out negative and are
            // skipped.
            const float w  = 1 - (dx * dx + dy * dy) / (r * r);
            if (w < 0)
                continue;
            // A central difference over the two neighbours, scaled by their distance of 192; 36864
            // is 192 squared. Both constants must stay in step with twice TRN_TILE_SIDE.
            const Vec3 n = {192 * (Height(terrainPtr, col + 1, row) - Height(terrainPtr, col - 1, row)),
                            192 * (Height(terrainPtr, col, row - 1) - Height(terrainPtr, col, row + 1)), -36864.0f};
            const float scale = w * RecipSqrt(n.x * n.x + n.y * n.y + 36864.0f * 36864.0f);
            sum               = {sum.x + n.x * scale, sum.y + n.y * scale, sum.z + n.z * scale};
        }
    const float length2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
    // Samples that all lie on the rim weigh nothing, and a zero sum cannot be normalised.
    if (length2 > 0) {
        const float scale = RecipSqrt(length2);
        sum               = {sum.x * scale, sum.y * scale, sum.z * scale};
    }
    *normal = sum;
}

// ---- Intersections ----

u32 TrnSegPlane(const float plane[4], const Vec3& p0, const Vec3& p1, const Vec3& dir, float minimum, float* fraction) {
    // Hits are one-sided. For the floor (0, 0, -1, 0) an upward direction has negative z and a
    // positive product, so a segment leaving the ground from below does not hit.
    if (plane[0] * dir.x + plane[1] * dir.y + plane[2] * dir.z > 0)
        return 0;  // heading the way the plane faces
    const float s0 = plane[0] * p0.x + plane[1] * p0.y + plane[2] * p0.z + plane[3];
    const float s1 = plane[0] * p1.x + plane[1] * p1.y + plane[2] * p1.z + plane[3];
    // The ends must lie on opposite sides of the plane or touch it. A distance that is not a
    // number fails too.
    if (!((s0 <= 0 || s1 <= 0) && (s0 >= 0 || s1 >= 0)))
        return 0;
    // Distances 3 and -1 give t = 0.75. Equal distances can only both be zero here, so a segment
    // lying in the plane hits at its start.
    const float t = s0 == s1 ? 0.0f : s0 / (s0 - s1);
    if (!(t >= minimum))
        return 0;
    *fraction = t;
    return 1;
}

namespace {

u32 IntersectChunk(const TrnTerrain* terrain, u32 cx, u32 cy, const Vec3& p0, const Vec3& p1, const Vec3& delta,
                   const Vec3& dir, float minimum, float* fraction) {
    const TrnChunkBox box = TrnGetChunkBox(terrain->mapMgr, cx, cy, terrain->rect);
    // lowest and highest are the numeric ends of z, so lowest is the top of the ground. This cheap
    // test spares the tile walk for segments passing over the chunk.
    if (std::max(p0.x, p1.x) < box.x0 || std::min(p0.x, p1.x) > box.x1 || std::max(p0.y, p1.y) < box.y0 ||
        std::min(p0.y, p1.y) > box.y1 || std::max(p0.z, p1.z) < box.lowest || std::min(p0.z, p1.z) > box.highest)
        return 0;
    CGridWalker walker;
    const float world[4] = {box.x0, box.y0, box.x1, box.y1};
    walker.Init(world, CHUNK_SIZE, CHUNK_SIZE);
    if (!walker.Begin({p0.x, p0.y}, {p1.x, p1.y}))
        return 0;
    // The first hit ends the search, so it is the nearest one only while the walker yields tiles
    // in order from p0.
    do {
        float cell[4];
        walker.GetCellRect(cell);
        const u32  X = CHUNK_SIZE * cx + walker.GetColumn(), Y = CHUNK_SIZE * cy + walker.GetRow();
        const Vec3 A = {cell[0], cell[3], Height(terrain, X, Y)}, B = {cell[2], cell[3], Height(terrain, X + 1, Y)};
        const Vec3 C = {cell[0], cell[1], Height(terrain, X, Y + 1)};
        const Vec3 D = {cell[2], cell[1], Height(terrain, X + 1, Y + 1)};
        float      plane[4], t;
        GrPlaneFromPoints(plane, A, B, C);
        if (TrnSegPlane(plane, p0, p1, dir, minimum, &t)) {
            const float px = p0.x + t * delta.x, py = p0.y + t * delta.y;
            // The plane is endless, so the hit must also lie in the triangle: right of A, below A,
            // and on A's side of the diagonal. The second triangle mirrors this, and both include
            // the diagonal, so no hit slips between them.
            if (A.x <= px && py <= A.y && px - B.x <= py - B.y) {
                *fraction = t;
                return 1;
            }
        }
        GrPlaneFromPoints(plane, B, D, C);
        if (TrnSegPlane(plane, p0, p1, dir, minimum, &t)) {
            const float px = p0.x + t * delta.x, py = p0.y + t * delta.y;
            if (px <= B.x && D.y <= py && py - C.y <= px - C.x) {
                *fraction = t;
                return 1;
            }
        }
    } while (walker.Next());
    return 0;
}

u32 IntersectSegment(const TrnTerrain* terrain, const Vec3& p0, const Vec3& p1, float minimum, float* fraction) {
    const TrnRect& rect     = terrain->rect;
    const float    world[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p0.z) || !std::isfinite(p1.x) ||
        !std::isfinite(p1.y) || !std::isfinite(p1.z))
        return 0;
    CGridWalker walker;
    walker.Init(world, terrain->chunks[0], terrain->chunks[1]);
    if (!walker.Begin({p0.x, p0.y}, {p1.x, p1.y}))
        return 0;
    const Vec3  delta   = Sub(p1, p0);
    const float length2 = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
    // A segment of no length gets a zero direction, which passes the facing test and can hit only
    // when the point lies on a plane.
    const float scale   = length2 > 0 ? RecipSqrt(length2) : 0.0f;
    const Vec3  dir     = {delta.x * scale, delta.y * scale, delta.z * scale};

    float floorT = 0;
    bool  floor  = false;
    // The floor is a plane at z = 0, but it counts only within the terrain's rectangle. It is
    // worked out before the walk so that a ground hit can be compared with it.
    if (terrain->flags & TRN_CREATE_FLOOR) {
        static constexpr float s_floor[4] = {0, 0, -1, 0};
        if (TrnSegPlane(s_floor, p0, p1, dir, minimum, &floorT)) {
            const float x = p0.x + floorT * delta.x, y = p0.y + floorT * delta.y;
            floor         = rect.x0 <= x && x < rect.x1 && rect.y0 <= y && y < rect.y1;
        }
    }
    do {
        float t;
        // Whichever of ground and floor comes first along the segment wins.
        if (IntersectChunk(terrain, walker.GetColumn(), walker.GetRow(), p0, p1, delta, dir, minimum, &t)) {
            *fraction = floor ? std::min(t, floorT) : t;
            return 1;
        }
    } while (walker.Next());
    *fraction = floor ? floorT : 0.0f;
    return floor ? 1 : 0;
}

}  // namespace

// The fraction runs from 0 at p0 to 1 at p1.
u32 TrnQueryIntersectSegment(const TrnTerrain* terrain, const Vec3& p0, const Vec3& p1, float* fraction) {
    ASSERT(terrain);
    ASSERT(fraction);
    return IntersectSegment(terrain, p0, p1, 0.0f, fraction);
}

u32 TrnQueryIntersectRay(const TrnTerrain* terrain, const Vec3& origin, const Vec3& direction, float* distance) {
    ASSERT_MSG(terrain, "terrain");
    ASSERT(distance);
    // *distance is the search limit on entry and the hit's distance on success; a miss leaves it
    // unchanged. It counts in lengths of direction, so a limit of 1000 that is not capped and a
    // hit at t = 0.25 give 250.
    const float d   = std::min(*distance, TRN_MAX_RAY);
    const Vec3  end = {origin.x + direction.x * d, origin.y + direction.y * d, origin.z + direction.z * d};
    float       t;
    if (!IntersectSegment(terrain, origin, end, 0.0f, &t))
        return 0;
    *distance = t * d;
    return 1;
}
