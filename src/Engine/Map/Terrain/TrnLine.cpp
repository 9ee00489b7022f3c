/*
 * Follows a ground segment across the terrain and records the height of the drawn triangles
 * wherever it crosses their edges. TrnQueryLine has TrnLineWalk write the raw polyline into s_line
 * and then appends a thinned copy to the caller's array. TrnLineWalk goes from chunk to chunk with
 * a grid walker, finds the starting box and triangle, and calls Step until the chunk is done.
 * TrnLineFindNode works in scratch stack 0, so it must be called between the allocation and the
 * release in TrnLineWalk.
 */
#include "Engine/Map/Terrain/TrnLine.h"

#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Services/GridWalker.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr u32   MAX_STEPS      = 1000;
// A squared length: a rest shorter than about 3.16 units ends the walk in the current chunk.
constexpr float END_LENGTH_SQ  = 10.0f;
constexpr float THIN_DISTANCE  = 0.1f;
constexpr float PARALLEL_SLACK = 0.0001f;

TArray<Vec3> s_line(256);

// The state of the walk inside one chunk. point + remaining stays the end of the line: Step takes
// from remaining whatever it adds to point. node and tri name the drawn triangle under point.
struct Walk {
    const TrnTerrain*   terrain;
    const CTrnChunk*    chunk;
    const CTrnChunkBox* box;
    float               x0, y0, x1, y1;  // the chunk's rectangle
    float2              point;
    float2              remaining;
    u32                 node;
    u32                 tri;
};

float2 LineLocal(const Walk& w, const float2& p) {
    // World y grows to the north but local y grows to the south, so y is measured down from the
    // chunk's north edge: y1 = 1000 and p.y = 900 give 100. The clamp keeps a point that rounding
    // put just outside the chunk within reach of the box search.
    float lx = p.x - w.x0, ly = w.y1 - p.y;
    const float side = (float)TRN_CHUNK_UNITS;
    lx = lx < 0 ? 0 : lx > side ? side : lx;
    ly = ly < 0 ? 0 : ly > side ? side : ly;
    return {lx, ly};
}

// The world vertex k of triangle tri of node in the walk's chunk.
Vec3 TriVertex(const Walk& w, u32 node, u32 tri, u32 k) {
    const TrnTableSet& t  = TrnTables();
    // The vertex table holds coordinates at one common scale; the shift brings them down to this
    // box's size before its corner is added.
    const u32          sh = TrnBoxShift(t.nodeSize[node]);
    const u32          v  = t.triVerts[tri][k];
    const u32          gx = t.nodeCorner[node][0] + (t.vertCoord[v][0] >> sh);
    const u32          gy = t.nodeCorner[node][1] + (t.vertCoord[v][1] >> sh);
    const TrnChunkCoord c = w.chunk->m_coord;
    return {w.x0 + (float)(XY_DIST * gx), w.y1 - (float)(XY_DIST * gy),
            w.terrain->mapMgr.Heights().At(CHUNK_SIZE * c.x + gx, CHUNK_SIZE * c.y + gy)};
}

// Handles one triangle and returns 1 while the chunk has more to walk. It cuts the remaining line
// with the three edges, adds the earliest crossing to out and moves point past the latest. When
// point starts inside the triangle the line meets just the edge it leaves by, and that one
// crossing serves as both entry and exit.
u32 Step(Walk* w, TArray<Vec3>* out) {
    Vec3 p[3];
    for (u32 k = 0; k < 3; ++k)
        p[k] = TriVertex(*w, w->node, w->tri, k);
    int   entry = -1, exit = -1;
    float entryLow = 0, exitHigh = 0, entryEdgeLow = 0, exitEdgeHigh = 0;
    for (int k = 2; k >= 0; --k) {
        const Vec3&  a  = p[k];
        const Vec3&  b  = p[(k + 1) % 3];
        const float2 da = {b.x - a.x, b.y - a.y};
        // ra holds positions along the edge, used to interpolate the crossing and its height; rb
        // holds positions along the line, used to order the crossings.
        float        ra[2], rb[2];
        if (!TrnSegIntersect2d({a.x, a.y}, da, w->point, w->remaining, ra, rb))
            continue;
        if (entry < 0 || rb[0] < entryLow) {
            entry        = k;
            entryLow     = rb[0];
            entryEdgeLow = ra[0];
        }
        if (exit < 0 || rb[1] > exitHigh) {
            exit         = k;
            exitHigh     = rb[1];
            exitEdgeHigh = ra[1];
        }
    }
    if (entry < 0) {
        // The line ends inside this triangle: its end on the triangle's plane.
        const Vec3 e0 = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
        const Vec3 e1 = {p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z};
        Vec3       n  = {e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / len, n.y / len, n.z / len};
        const float  D = n.x * p[0].x + n.y * p[0].y + n.z * p[0].z;
        const float2 E = {w->point.x + w->remaining.x, w->point.y + w->remaining.y};
        // Solves n . p = D for z at the line's end. n.z is nonzero as long as the triangle covers
        // some ground area.
        out->Add({E.x, E.y, (D - n.x * E.x - n.y * E.y) / n.z});
        w->remaining = {0, 0};
        return 0;
    }
    {
        const Vec3& a = p[entry];
        const Vec3& b = p[(entry + 1) % 3];
        out->Add({a.x + (b.x - a.x) * entryEdgeLow, a.y + (b.y - a.y) * entryEdgeLow,
                  a.z + (b.z - a.z) * entryEdgeLow});
    }
    {
        const Vec3& a = p[exit];
        const Vec3& b = p[(exit + 1) % 3];
        w->point      = {a.x + (b.x - a.x) * exitEdgeHigh, a.y + (b.y - a.y) * exitEdgeHigh};
    }
    // exitHigh is a fraction of the old remaining vector: (40, 0) left at 0.25 keeps (30, 0).
    w->remaining = {w->remaining.x * (1 - exitHigh), w->remaining.y * (1 - exitHigh)};
    float lenSq  = w->remaining.x * w->remaining.x + w->remaining.y * w->remaining.y;
    // Written as a negated test so that a NaN length stops here too, and so that no reciprocal
    // root of zero is taken below.
    if (!(lenSq > 1e-12f))
        return 0;  // the exit is the end of the line
    // One unit on, past the edge just crossed.
    float f = lenSq;
    MathRecipSqrt(&f);
    // A vector of length one. If less than one unit was left, point passes the end and remaining
    // turns round, but it is then shorter than one unit and the length test in TrnLineWalk ends
    // the chunk.
    const float2 push = {w->remaining.x * f, w->remaining.y * f};
    w->point          = {w->point.x + push.x, w->point.y + push.y};
    w->remaining      = {w->remaining.x - push.x, w->remaining.y - push.y};
    // Outside this chunk's rectangle its boxes no longer apply; the grid walker supplies the next
    // chunk.
    if (w->point.x < w->x0 || w->point.x > w->x1 || w->point.y < w->y0 || w->point.y > w->y1)
        return 0;
    const float2 local = LineLocal(*w, w->point);
    const u32    node  = TrnLineFindNode(*w->box, local);
    const u32    tri   = TrnLineFindTriangle(*w->box, local, node);
    if (exitHigh >= 0 && (node != w->node || tri != w->tri)) {
        w->node = node;
        w->tri  = tri;
        return 1;
    }
    // The search found the same triangle again. Jumping to the line's end with nothing remaining
    // makes the caller's length test stop, instead of repeating this triangle up to the step
    // limit.
    w->point     = {w->point.x + w->remaining.x, w->point.y + w->remaining.y};
    w->remaining = {0, 0};
    return 1;
}

}  // namespace

u32 TrnSegIntersect2d(const float2& a, const float2& da, const float2& b, const float2& db, float rangeA[2],
                      float rangeB[2]) {
    // Twice the signed area spanned by the directions; zero means parallel. For a = (0, 0), da =
    // (4, 0), b = (1, -1), db = (0, 2) it is 8, giving s = 2 / 8 = 0.25 and t = 4 / 8 = 0.5, which
    // both lead to (1, 0). The ranges are written even when the result is 0, so callers must test
    // the result first.
    const float den = da.x * db.y - da.y * db.x;
    if (den != 0) {
        const float s = ((a.y - b.y) * db.x - (a.x - b.x) * db.y) / den;
        const float t = ((a.y - b.y) * da.x - da.y * (a.x - b.x)) / den;
        rangeA[0] = rangeA[1] = s;
        rangeB[0] = rangeB[1] = t;
        return s >= 0 && s <= 1 && t >= 0 && t <= 1;
    }
    float dev;
    // Parallel segments are compared along an axis on which a has length, so that the divisions
    // below are defined. dev is how far b lies off the line through a, measured along the other
    // axis.
    if (da.x == 0) {
        if (da.y == 0 || db.y == 0)
            return 0;  // a point, or a segment of no length across: no common range
        dev       = std::fabs((b.y - a.y) / da.y * da.x + a.x - b.x);
        rangeA[0] = (b.y - a.y) / da.y;
        rangeA[1] = (db.y + b.y - a.y) / da.y;
        rangeB[0] = -(b.y - a.y) / db.y;
        rangeB[1] = (da.y - (b.y - a.y)) / db.y;
    } else {
        if (db.x == 0)
            return 0;
        dev       = std::fabs((b.x - a.x) / da.x * da.y + a.y - b.y);
        rangeA[0] = (b.x - a.x) / da.x;
        rangeA[1] = (db.x + b.x - a.x) / da.x;
        rangeB[0] = -(b.x - a.x) / db.x;
        rangeB[1] = (da.x - (b.x - a.x)) / db.x;
    }
    // The negated form also rejects a NaN deviation.
    if (!(dev <= PARALLEL_SLACK))
        return 0;
    // Segments running in opposite directions give their ends in falling order. With a = (0, 0),
    // da = (4, 0), b = (6, 0), db = (-4, 0), rangeA starts as 1.5, 0.5, is swapped to 0.5, 1.5 and
    // is then cut to 0.5, 1.
    for (float* r : {rangeA, rangeB}) {
        if (r[0] > r[1]) {
            const float x = r[0];
            r[0]          = r[1];
            r[1]          = x;
        }
        if (r[0] < 0)
            r[0] = 0;
        if (r[1] > 1)
            r[1] = 1;
    }
    return 1;
}

// Walks down the box quadtree, where the children of n are 4n + 1 to 4n + 4, to the unsplit box
// that holds the point. Scratch stack 0 must already be allocated.
u32 TrnLineFindNode(const CTrnChunkBox& box, const float2& local) {
    if (!box.IsSplit(0))
        return 0;
    const TrnTableSet& t     = TrnTables();
    u32*               stack = static_cast<u32*>(TrnChunkStackGet(0));
    u32                top   = 0;
    for (u32 n = 1; n <= 4; ++n)
        stack[top++] = n;
    while (top) {
        const u32   n  = stack[--top];
        const float dx = local.x - (float)(XY_DIST * t.nodeCorner[n][0]);
        const float dy = local.y - (float)(XY_DIST * t.nodeCorner[n][1]);
        const float s  = (float)(XY_DIST * t.nodeSize[n]);
        // Both borders count as inside, so points clamped to 0 or to the chunk's side are still
        // found. A point on a shared border goes to the box popped first, which is the sibling
        // with the highest number.
        if (!(dx >= 0 && dx <= s && dy >= 0 && dy <= s))
            continue;
        // Nodes from TRN_SPLIT_NODE_COUNT upward cannot be split, so the index is checked before
        // IsSplit is asked.
        if (n >= TRN_SPLIT_NODE_COUNT || !box.IsSplit(n))
            return n;
        top = 0;  // the point lies in this box: only its children remain
        for (u32 c = 4 * n + 1; c <= 4 * n + 4; ++c)
            stack[top++] = c;
    }
    ASSERT_MSG(false, "found");
    return 0;
}

u32 TrnPointInTreeTriangle(u32 node, u32 tri, const float2& local) {
    const TrnTableSet& t  = TrnTables();
    const u32          sh = TrnBoxShift(t.nodeSize[node]);
    float              x[3], y[3];
    for (u32 k = 0; k < 3; ++k) {
        const u32 v = t.triVerts[tri][k];
        x[k]        = (float)(XY_DIST * (t.nodeCorner[node][0] + (t.vertCoord[v][0] >> sh)));
        y[k]        = (float)(XY_DIST * (t.nodeCorner[node][1] + (t.vertCoord[v][1] >> sh)));
    }
    // The point is outside when it lies left of one edge and right of another. This works for
    // either winding and counts points on an edge as inside.
    bool neg = false, pos = false;
    for (u32 k = 0; k < 3; ++k) {
        const u32   j = (k + 1) % 3;
        const float c = (x[j] - x[k]) * (local.y - y[k]) - (y[j] - y[k]) * (local.x - x[k]);
        neg |= c < 0;
        pos |= c > 0;
    }
    return !(neg && pos);
}

u32 TrnLineFindTriangle(const CTrnChunkBox& box, const float2& local, u32 node) {
    const TrnTableSet&  t    = TrnTables();
    const u32           size = t.nodeSize[node];
    // A box of size tiles has two root triangles and halves them down to 2 * size * size leaves, 4
    // * size * size - 2 nodes in all: for size 2 that is 2 + 4 + 8 = 14.
    const TrnTriMapView view = {box.TriMapData(), t.nodeTriOffset[node], 4 * size * size - 2};
    u32                 stack[2 * TRN_TRI_LEVELS + 2];
    u32                 top = 0;
    stack[top++]            = 0;
    stack[top++]            = 1;
    while (top) {
        const u32 s = stack[--top];
        if (!TrnPointInTreeTriangle(node, s, local))
            continue;
        if (!TrnTriMapIsSplit(view, s))
            return s;
        // Once a triangle holds the point its sibling is dropped. The children of s are 2s + 2 and
        // 2s + 3, and the lower one is tested first.
        top          = 0;
        stack[top++] = 2 * s + 3;
        stack[top++] = 2 * s + 2;
    }
    // If rounding leaves the point in no triangle, the answer falls back to root triangle 0.
    return 0;
}

void TrnLineAppendThinned(const Vec3* p, u32 n, TArray<Vec3>* out) {
    if (n <= 2) {
        // Compared as addresses: an array without storage yet has a null pointer, and moving a
        // null pointer by the count would be undefined.
        const uintptr_t dest = (uintptr_t)(out->Ptr() + out->Count()), from = (uintptr_t)p;
        const uintptr_t size = (uintptr_t)n * sizeof(Vec3);
        ASSERT_MSG(dest + size <= from || from + size <= dest || !n, "(dest + count <= source) || (source + count <= dest)");
        out->Append(p, n);
        return;
    }
    // Each point is compared with its successor in the source, not with the last one kept, so a
    // tight run keeps its last point: x = 0, 0.05, 0.1, 5 comes out as 0.1, 5. The final point is
    // added after the loop whatever its distance.
    for (u32 i = 0; i + 1 < n; ++i) {
        const Vec3& a = p[i];
        const Vec3& b = p[i + 1];
        if (std::fabs(a.x - b.x) > THIN_DISTANCE || std::fabs(a.y - b.y) > THIN_DISTANCE ||
            std::fabs(a.z - b.z) > THIN_DISTANCE)
            out->Add(a);
    }
    out->Add(p[n - 1]);
}

void TrnLineReset() { s_line.Free(); }

u32 TrnLineWalk(TrnTerrain* terrain, const float2& from, const float2& to, TArray<Vec3>* out) {
    CGridWalker  walker;
    const float  world[4] = {terrain->rect.x0, terrain->rect.y0, terrain->rect.x1, terrain->rect.y1};
    walker.Init(world, terrain->chunks[0], terrain->chunks[1]);
    if (!walker.Begin(from, to))
        return 0;
    const float2 start = walker.GetPoint();
    // Stays 0 if the query sets no height.
    float        alt   = 0;
    TrnQueryRenderedAltitude(terrain, {start.x, start.y, 0}, &alt);
    out->Clear();
    out->Add({start.x, start.y, alt});

    float2      dir = {to.x - from.x, to.y - from.y};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    // A segment of no length gets a zero direction instead of a division by zero.
    dir             = len > 0 ? float2{dir.x / len, dir.y / len} : float2{0, 0};
    TrnChunkStackAlloc(0);
    do {
        CTrnChunk* chunk = terrain->chunkMgr.GetChunk({walker.GetColumn(), walker.GetRow()});
        // In this do-while, continue still evaluates walker.Next(), so a skipped chunk moves the
        // walk on and leaves the scratch stack to be released after the loop.
        if (!chunk)
            continue;
        terrain->update.WaitChunk(terrain, chunk, 3);
        if (!ChunkIsBuilt(chunk) || chunk->FlagTest(CHUNK_FLAG_NEW))
            continue;  // never triangulated: nothing drawn to follow
        Walk w;
        w.terrain   = terrain;
        w.chunk     = chunk;
        // m_boxes rather than m_currentBoxes: Predecimate points it at the previous boxes when it
        // queues a changed chunk, so it matches the mesh that is still drawn.
        w.box       = chunk->m_boxes;
        w.x0        = chunk->m_origin[0];
        w.x1        = w.x0 + (float)TRN_CHUNK_UNITS;
        w.y1        = chunk->m_origin[1];
        w.y0        = w.y1 - (float)TRN_CHUNK_UNITS;
        w.point     = walker.GetPoint();
        w.remaining = {dir.x * walker.GetRemaining(), dir.y * walker.GetRemaining()};
        const float2 local = LineLocal(w, w.point);
        w.node             = TrnLineFindNode(*w.box, local);
        w.tri              = TrnLineFindTriangle(*w.box, local, w.node);
        for (u32 loop = 0;; ++loop) {
            ASSERT_MSG(loop < MAX_STEPS, "loop < 1000");
            if (!Step(&w, out))
                break;
            if (w.remaining.x * w.remaining.x + w.remaining.y * w.remaining.y < END_LENGTH_SQ)
                break;
        }
    } while (walker.Next());
    TrnChunkStackFree(0);
    return 1;
}

u32 TrnQueryLine(TrnTerrain* terrainPtr, const float2& from, const float2& to, TArray<Vec3>* lineVertices) {
    TrnCheckTerrain(terrainPtr);
    ASSERT_MSG(lineVertices, "lineVertices");
    const u32 result = TrnLineWalk(terrainPtr, from, to, &s_line);
    if (result)
        TrnLineAppendThinned(s_line.Ptr(), s_line.Count(), lineVertices);
    // The count includes points the caller already had, so an array that held two or more is left
    // as it was when the terrain is missed. A walk that yields just its start point also gets the
    // two flat ends here, although the result is 1.
    if (lineVertices->Count() < 2) {
        lineVertices->Clear();
        lineVertices->Add({from.x, from.y, 0});
        lineVertices->Add({to.x, to.y, 0});
    }
    return result;
}
