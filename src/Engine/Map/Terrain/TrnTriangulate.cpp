/*
 * Triangulates the leaf boxes of terrain chunks so that neighbouring boxes and chunks share their
 * border vertices, then turns the result into index buffers. Each box has a bit map of triangles
 * forming two binary trees, and refinement only sets bits in it. A required grid point is queued,
 * popped, and forces splits in the leaf boxes it borders, which may queue further points. Splits
 * on a chunk's border are recorded for the neighbour and carried over by notices. The decimate
 * task runs this in three resumable phases: triangulation, split notices, index buffers. All of it
 * shares one scratch area, so only one chunk can be worked on at a time.
 */
#include "Engine/Map/Terrain/TrnTriangulate.h"

#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <cstring>

namespace {

// ---- Module-wide scratch: one chunk at a time ----

TArray<u32> s_splitArray(64);  // grid points (33 y + x) still to be made vertices
// One bit per grid point, set when the point is first queued, so each is handled once per scratch
// use: point 71 (x = 5, y = 2) is bit 7 of word 2.
u32         s_done[(TRN_VERT_COUNT + 31) / 32];
u16         s_indexScratch[TRN_QUAD_INDEX_COUNT];
bool        s_busy;

// Claims the shared scratch for one scope and starts it with an empty queue and no points done. A
// second use inside a live one would wipe the first one's queue, hence the assert.
class ScratchUse {
public:
    ScratchUse() {
        ASSERT_MSG(!s_busy, "the decimate scratch serves one chunk at a time");
        s_busy = true;
        s_splitArray.Clear();
        std::memset(s_done, 0, sizeof s_done);
    }
    ~ScratchUse() { s_busy = false; }
    ScratchUse(const ScratchUse&)            = delete;
    ScratchUse& operator=(const ScratchUse&) = delete;
};

// Indexed by direction as west, east, north, south. Opposite directions differ only in the lowest
// bit, and the d ^ 1 used throughout relies on this order.
constexpr i32 STEP[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr u32 TRIANGULATE_DIM     = TRN_TEMPLATE_DIM;

// ---- Tri map bits of a leaf box ----

bool TriBit(const u8* tri, u32 bit) { return (tri[bit >> 3] >> (bit & 7)) & 1; }
void SetBit(u8* tri, u32 bit) { tri[bit >> 3] |= (u8)(1u << (bit & 7)); }
void ClearBit(u8* tri, u32 bit) { tri[bit >> 3] &= (u8) ~(1u << (bit & 7)); }

// Size of the two triangle trees of a box, down to two triangles per unit square: size 1 has only
// the 2 roots, size 2 has 2 + 4 + 8 = 14.
u32 TriCount(u32 size) { return 4 * size * size - 2; }
// The roots are 0 and 1, and the children of s are 2s + 2 and 2s + 3, so 4 and 5 both lead back to
// 1. Not meant for the roots themselves, where s - 2 would wrap.
u32 Parent(u32 s) { return (s - 2) / 2; }

// The chunk being refined: its box map and its grid.
class Refiner {
public:
    // Works directly on the chunk's current tri map, without a copy. A ScratchUse must be alive
    // while points are required and run.
    Refiner(TrnTerrain* terrain, CTrnChunk* chunk)
        : m_t(TrnTables()), m_terrain(terrain), m_chunk(chunk), m_box(&chunk->m_currentBoxes),
          m_tri(chunk->m_currentBoxes.TriMap()) {}

    // Requires grid point p (33 y + x) of every leaf box whose border passes through it.
    void Require(u32 p) {
        if ((s_done[p >> 5] >> (p & 31)) & 1)
            return;
        s_done[p >> 5] |= 1u << (p & 31);
        s_splitArray.Add(p);
    }

    // Carries out every required point, including those that the splits add.
    void Run() {
        // Takes the newest point first. The point is removed before it is handled because the
        // splits it causes push onto the same array. The done bits guarantee an end, as no point
        // enters twice.
        while (s_splitArray.Count()) {
            const u32 p = s_splitArray[s_splitArray.Count() - 1];
            s_splitArray.SetCount(s_splitArray.Count() - 1);
            const u32 x = p % TRIANGULATE_DIM, y = p / TRIANGULATE_DIM;
            u32       seen[4];
            u32       count = 0;
            for (u32 k = 0; k < 4; ++k) {
                // The up to four tiles that touch the point. At (8, 0) the two above fall outside
                // the chunk, leaving tiles (7, 0) and (8, 0).
                const i32 tx = (i32)x - 1 + (i32)(k & 1), ty = (i32)y - 1 + (i32)(k >> 1);
                if (tx < 0 || ty < 0 || tx >= (i32)CHUNK_SIZE || ty >= (i32)CHUNK_SIZE)
                    continue;
                const u32 leaf = m_box->LeafOf(TrnNodeAt(5, (u32)tx, (u32)ty));
                bool      dup  = false;
                // A large leaf box can cover several of these tiles and needs the point only once.
                for (u32 i = 0; i < count; ++i)
                    dup |= seen[i] == leaf;
                if (dup)
                    continue;
                seen[count++] = leaf;
                RequireInBox(leaf, x, y);
            }
        }
    }

    // A fresh triangulation of a leaf box: its two roots only.
    void ResetBox(u32 node) {
        const u32 base = m_t.nodeTriOffset[node], n = TriCount(m_t.nodeSize[node]);
        // The bits of earlier refinement must go, because splitting only ever adds bits.
        for (u32 s = 0; s < n; ++s)
            ClearBit(m_tri, base + s);
        SetBit(m_tri, base);
        SetBit(m_tri, base + 1);
    }

private:
    bool Present(u32 node, u32 s) const { return TriBit(m_tri, m_t.nodeTriOffset[node] + s); }
    // Both children must be present. The range test comes first, since triangles of the last level
    // have no child bits and the next bits belong outside this box's part of the map.
    bool IsSplit(u32 node, u32 s) const {
        const u32 n = TriCount(m_t.nodeSize[node]);
        return 2 * s + 3 < n && Present(node, 2 * s + 2) && Present(node, 2 * s + 3);
    }
    void SetChildren(u32 node, u32 s) {
        SetBit(m_tri, m_t.nodeTriOffset[node] + 2 * s + 2);
        SetBit(m_tri, m_t.nodeTriOffset[node] + 2 * s + 3);
    }

    // Grid point of template vertex v in box node.
    void Grid(u32 node, u32 v, u32* x, u32* y) const {
        // The tables describe one template that serves every box size, and the shift scales it
        // down. With a shift of 2 and a box corner at (16, 8), template point (32, 0) is grid
        // point (24, 8).
        const u32 shift = TrnBoxShift(m_t.nodeSize[node]);
        *x              = m_t.nodeCorner[node][0] + (m_t.vertCoord[v][0] >> shift);
        *y              = m_t.nodeCorner[node][1] + (m_t.vertCoord[v][1] >> shift);
    }

    // Splits triangle s of the box, with its base neighbour; an absent triangle first has its
    // ancestors split.
    void SplitTriangle(u32 node, u32 s) {
        // Also ends the recursion when an earlier split has already done the work.
        if (IsSplit(node, s))
            return;
        ASSERT_MSG(2 * s + 3 < TriCount(m_t.nodeSize[node]), "success");
        // Splitting the parent makes s present, and the call climbs as many levels as are missing.
        if (!Present(node, s))
            SplitTriangle(node, Parent(s));
        // Both triangles on a shared hypotenuse are split together. Splitting one alone would put
        // a vertex in the middle of the other's side and open a crack.
        const u32 bn = m_t.triBaseNeighbour[s];
        if (bn != TRN_NONE) {
            if (!Present(node, bn))
                SplitTriangle(node, Parent(bn));
            SetChildren(node, bn);
        }
        SetChildren(node, s);
        if (bn == TRN_NONE) {
            // The hypotenuse lies on the box border: its midpoint is required across it.
            u32 x, y;
            // The first vertex of the first child is the midpoint that the split has added.
            Grid(node, m_t.triVerts[2 * s + 2][0], &x, &y);
            Require(TRIANGULATE_DIM * y + x);
            RecordEdgeSplit(x, y);
        }
    }

    // A new vertex on the chunk border is required of the neighbour chunk there.
    void RecordEdgeSplit(u32 x, u32 y) {
        u32 d;
        if (x == 0)
            d = TRN_DIR_WEST;
        else if (x == CHUNK_SIZE)
            d = TRN_DIR_EAST;
        else if (y == 0)
            d = TRN_DIR_NORTH;
        else if (y == CHUNK_SIZE)
            d = TRN_DIR_SOUTH;
        else
            return;
        const TrnChunkCoord grid = m_terrain->chunkMgr.GridDims();
        // Signed 64-bit, so that a step west or north from coordinate 0 gives -1 instead of
        // wrapping.
        const i64 nx = (i64)m_chunk->m_coord.x + STEP[d][0], ny = (i64)m_chunk->m_coord.y + STEP[d][1];
        if (nx < 0 || ny < 0 || nx >= grid.x || ny >= grid.y)
            return;  // the terrain's border
        // The point is stored in the neighbour's own grid: (0, 8) on the west border becomes (32,
        // 8) there, value 33 * 8 + 32 = 296. The receiver can then require it without converting.
        const u32 vx = d == TRN_DIR_WEST ? CHUNK_SIZE : d == TRN_DIR_EAST ? 0 : x;
        const u32 vy = d == TRN_DIR_NORTH ? CHUNK_SIZE : d == TRN_DIR_SOUTH ? 0 : y;
        const u32 value = TRIANGULATE_DIM * vy + vx;
        if (TrnSplitListContains(m_chunk->m_splits[d], value))
            return;
        // Recorded even when the neighbour is not built yet, because its own Triangulate reads
        // this list later.
        TrnSplitListPush(&m_chunk->m_splits[d], value);
        CTrnChunk* n = m_chunk->m_neighbours[d];
        if (!ChunkIsBuilt(n))
            return;
        n->m_neighbourSplitBits |= (u8)(1u << (d ^ 1));
        // The bit marks a pending notice, so many splits on one border queue a single one.
        if (!(m_chunk->m_splitsToBeSent & (1u << d))) {
            m_chunk->m_splitsToBeSent |= (u8)(1u << d);
            m_terrain->update.m_splitNotices.Add({m_chunk->m_coord.x, m_chunk->m_coord.y, d});
        }
    }

    // Splits the box's triangles until grid point (x, y) on its border is one of their vertices.
    void RequireInBox(u32 node, u32 x, u32 y) {
        const u32 size = m_t.nodeSize[node], cx = m_t.nodeCorner[node][0], cy = m_t.nodeCorner[node][1];
        if (x < cx || y < cy || x > cx + size || y > cy + size)
            return;
        const bool onX = x == cx || x == cx + size, onY = y == cy || y == cy + size;
        if (!(onX || onY) || (onX && onY))
            return;  // inside the box, or one of its corners
        // Scales the border point up to template units, the reverse of Grid.
        const u32 shift = TrnBoxShift(size);
        const i32 px = (i32)((x - cx) << shift), py = (i32)((y - cy) << shift);
        // Each pass halves one triangle that has the point inside a side, until the point is a
        // vertex and the search finds nothing. On a border of length 32, x = 8 is reached only
        // after the midpoint 16 exists.
        for (;;) {
            const u32 s = LeafWithPointOnSide(node, px, py);
            if (s == TRN_NONE)
                return;
            SplitTriangle(node, s);
        }
    }

    // The drawn triangle of the box that has template point (px, py) inside one of its sides.
    u32 LeafWithPointOnSide(u32 node, i32 px, i32 py) const {
        // A depth-first walk leaves at most one waiting sibling per level besides the current
        // triangle, which bounds the stack.
        u32 stack[2 * TRN_TRI_LEVELS + 2];
        u32 top      = 0;
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            const u32  s = stack[--top];
            const u32* v = m_t.triVerts[s];
            i32        vx[3], vy[3];
            for (u32 k = 0; k < 3; ++k) {
                vx[k] = (i32)m_t.vertCoord[v[k]][0];
                vy[k] = (i32)m_t.vertCoord[v[k]][1];
            }
            i64  c[3];
            bool neg = false, pos = false;
            for (u32 k = 0; k < 3; ++k) {
                const u32 j = (k + 1) % 3;
                // The sign tells on which side of edge k the point lies. Mixed signs mean outside
                // for either winding, and zero means on the edge's line, so points on a border are
                // kept.
                c[k]        = (i64)(vx[j] - vx[k]) * (py - vy[k]) - (i64)(vy[j] - vy[k]) * (px - vx[k]);
                neg |= c[k] < 0;
                pos |= c[k] > 0;
            }
            if (neg && pos)
                continue;  // outside
            if (IsSplit(node, s)) {
                stack[top++] = 2 * s + 3;
                stack[top++] = 2 * s + 2;
                continue;
            }
            for (u32 k = 0; k < 3; ++k) {
                const u32 j = (k + 1) % 3;
                // The point is already known not to be outside, so a zero here puts it on the side
                // itself. Side ends are excluded because the point is then a vertex of this
                // triangle already.
                if (c[k] != 0)
                    continue;
                const bool atEnd = (px == vx[k] && py == vy[k]) || (px == vx[j] && py == vy[j]);
                if (!atEnd)
                    return s;
            }
        }
        return TRN_NONE;
    }

    const TrnTableSet& m_t;
    TrnTerrain*        m_terrain;
    CTrnChunk*         m_chunk;
    CTrnChunkBox*      m_box;
    u8*                m_tri;
};

// The corners of the neighbour's leaf boxes on the border it shares with chunk c (direction d
// from c), as grid points of c.
void RequireNeighbourCorners(Refiner* r, const CTrnChunk* n, u32 d) {
    const TrnTableSet&  t   = TrnTables();
    const CTrnChunkBox& box = n->m_currentBoxes;
    // Goes from leaf box to leaf box along the border. A leaf at 8 with size 8 requires 8 and 16
    // and sets k to 15, so the loop goes on at 16. Without these points the neighbour's box
    // corners could meet the middle of a triangle side here.
    for (u32 k = 0; k < CHUNK_SIZE; ++k) {
        // The neighbour's tile along the shared border.
        const u32 tx = d == TRN_DIR_WEST ? CHUNK_SIZE - 1 : d == TRN_DIR_EAST ? 0 : k;
        const u32 ty = d == TRN_DIR_NORTH ? CHUNK_SIZE - 1 : d == TRN_DIR_SOUTH ? 0 : k;
        const u32 leaf = box.LeafOf(TrnNodeAt(5, tx, ty));
        const u32 size = t.nodeSize[leaf];
        const u32 along = d <= TRN_DIR_EAST ? t.nodeCorner[leaf][1] : t.nodeCorner[leaf][0];
        for (u32 e = along; e <= along + size; e += size) {
            const u32 x = d == TRN_DIR_WEST ? 0 : d == TRN_DIR_EAST ? CHUNK_SIZE : e;
            const u32 y = d == TRN_DIR_NORTH ? 0 : d == TRN_DIR_SOUTH ? CHUNK_SIZE : e;
            r->Require(TRIANGULATE_DIM * y + x);
        }
        k = along + size - 1;
    }
}

// True when no point of old is missing from list; additional points in list do not matter.
bool ListCovers(const TrnSplitList& list, const TrnSplitList& old) {
    bool all = true;
    TrnSplitListForEach(old, [&](u32 v) { all &= TrnSplitListContains(list, v); });
    return all;
}

// The flag keeps a chunk from entering the list twice. It may be appended while phase 0 of the
// decimate task is walking that list.
void MarkForTriangulation(TrnTerrain* terrain, CTrnChunk* chunk) {
    if (ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
        terrain->update.m_triangulationList.Add(chunk->m_coord);
    }
}

void MarkForModeling(TrnTerrain* terrain, CTrnChunk* chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_MODELING);
        terrain->update.m_modelingList.Add(chunk->m_coord);
    }
    // Outside the test on purpose: the install mark is requested even when the chunk already waits
    // for modeling.
    terrain->update.MarkForInstall(chunk);
}

}  // namespace

// ---- Triangulation ----

void CTrnChunk::Triangulate(TrnTerrain* terrain) {
    ASSERT_MSG(FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION), "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    ScratchUse use;
    // Comes first, as the leaf chain it collects is what the loops below walk.
    m_currentBoxes.CollectLeaves();

    // The old forced splits wait in the scratch record while the new ones are found.
    TrnSplitList* scratch = TrnSplitScratch();
    // Each list starts anew, and the neighbour's bit for this chunk is withdrawn. RecordEdgeSplit
    // sets it again if a split on that border is still found.
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        ASSERT_MSG(!scratch[d].count, "!m_count");
        TrnSplitListMove(&scratch[d], &m_splits[d]);
        if (ChunkIsBuilt(m_neighbours[d]))
            m_neighbours[d]->m_neighbourSplitBits &= (u8) ~(1u << (d ^ 1));
    }

    if (!FlagTest(CHUNK_FLAG_ALL_SPLIT)) {
        Refiner r(terrain, this);
        const TrnTableSet& t = TrnTables();
        // All boxes are reset before any point is carried out, since a split in one box can reach
        // into the next and a later reset would erase it.
        m_currentBoxes.Chain().ForEach([&](u16 leaf) { r.ResetBox(leaf); });
        // A small box's corner can fall in the middle of a larger box's side. Requiring all four
        // corners makes it a vertex of every box that touches it.
        m_currentBoxes.Chain().ForEach([&](u16 leaf) {
            const u32 x = t.nodeCorner[leaf][0], y = t.nodeCorner[leaf][1], s = t.nodeSize[leaf];
            r.Require(TRIANGULATE_DIM * y + x);
            r.Require(TRIANGULATE_DIM * y + x + s);
            r.Require(TRIANGULATE_DIM * (y + s) + x);
            r.Require(TRIANGULATE_DIM * (y + s) + x + s);
        });
        for (u32 d = 0; d < DIRECTIONS; ++d) {
            const CTrnChunk* n = m_neighbours[d];
            if (!ChunkIsBuilt(n))
                continue;
            RequireNeighbourCorners(&r, n, d);
            // The neighbour keeps this list in the grid points of this chunk, so they are required
            // as they stand.
            TrnSplitListForEach(n->m_splits[d ^ 1], [&](u32 p) { r.Require(p); });
        }
        r.Run();
    }

    // A neighbour that lost a forced split from this chunk is triangulated again.
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        CTrnChunk* n = m_neighbours[d];
        // Only lost points matter here: if 296 was in the old list and is not in the new one, the
        // neighbour is redone. Points gained reach it through split notices instead.
        if (ChunkIsBuilt(n) && !n->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION) && !ListCovers(m_splits[d], scratch[d]))
            MarkForTriangulation(terrain, n);
        TrnSplitListClear(&scratch[d]);
    }
    FlagClear(CHUNK_FLAG_NEW | CHUNK_FLAG_AWAITING_TRIANGULATION);
    m_boxes = &m_currentBoxes;
    m_previousBoxes.ClearChain();
}

// Asks built neighbours that hold splits for this chunk to send them, after its triangles were
// made anew. The notice names the sender, so it carries the neighbour's coordinates and the
// direction back to this chunk.
void CTrnChunk::QueueSplitNotices(TrnTerrain* terrain) {
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        CTrnChunk* n = m_neighbours[d];
        if (!(m_neighbourSplitBits & (1u << d)) || !ChunkIsBuilt(n) || (n->m_splitsToBeSent & (1u << (d ^ 1))))
            continue;
        n->m_splitsToBeSent |= (u8)(1u << (d ^ 1));
        terrain->update.m_splitNotices.Add({n->m_coord.x, n->m_coord.y, d ^ 1});
    }
}

// Adds this chunk's border splits to the neighbour's existing triangles without resetting them.
// New border splits found there may queue further notices, which the running phase 1 loop picks
// up.
void CTrnChunk::SendSplits(TrnTerrain* terrain, CTrnChunk* neighbour, u32 direction) {
    ASSERT_MSG(direction < DIRECTIONS, "direction < DIRECTIONS");
    // Cleared before the work, so that splits recorded from now on can queue a new notice.
    m_splitsToBeSent &= (u8) ~(1u << direction);
    if (neighbour->FlagTest(CHUNK_FLAG_ALL_SPLIT))
        return;  // every border point is a vertex already
    ScratchUse use;
    Refiner    r(terrain, neighbour);
    TrnSplitListForEach(m_splits[direction], [&](u32 p) { r.Require(p); });
    r.Run();
}

// ---- Index buffers ----

void TrnQuadIndices(u16* indices) {
    // Two triangles for each of 1024 four-vertex quads; indices must have room for 6144 entries.
    // Quad 1 gives 4, 5, 6 and 6, 5, 7.
    for (u32 q = 0; q < 1024; ++q) {
        const u16 b    = (u16)(4 * q);
        u16*      out  = indices + 6 * q;
        out[0]         = b;
        out[1]         = (u16)(b + 1);
        out[2]         = (u16)(b + 2);
        out[3]         = (u16)(b + 2);
        out[4]         = (u16)(b + 1);
        out[5]         = (u16)(b + 3);
    }
}

// Writes the unsplit triangles of one leaf box and advances the cursor by three per triangle. The
// caller must provide the room, at most 6 * size * size indices.
void TrnEmitBoxTriangles(const CTrnChunkBox& box, u32 node, u16** cursor) {
    const TrnTableSet& t     = TrnTables();
    const u32          size  = t.nodeSize[node];
    const u32          shift = TrnBoxShift(size);
    const TrnTriMapView view = {box.TriMapData(), t.nodeTriOffset[node], TriCount(size)};
    u32 stack[2 * TRN_TRI_LEVELS + 2];
    u32 top      = 0;
    stack[top++] = 1;
    stack[top++] = 0;
    while (top) {
        const u32 s = stack[--top];
        // A result of 3 means both children are present, so they are drawn in place of s.
        if (TrnTriMapIsSplit(view, s) == 3) {
            stack[top++] = 2 * s + 3;
            stack[top++] = 2 * s + 2;
            continue;
        }
        u16* out = *cursor;
        for (u32 k = 0; k < 3; ++k) {
            const u32 v = t.triVerts[s][k];
            const u32 x = t.nodeCorner[node][0] + (t.vertCoord[v][0] >> shift);
            const u32 y = t.nodeCorner[node][1] + (t.vertCoord[v][1] >> shift);
            // Grid points are translated to vertex numbers here, so corners shared between boxes
            // refer to the same vertex.
            out[k]      = (u16)t.vertexMap[TRIANGULATE_DIM * y + x];
        }
        *cursor = out + 3;
    }
}

void CTrnChunk::BuildIndexBuffer() {
    ASSERT_MSG(FlagTest(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    ASSERT_MSG(!m_indexBuffer.indices, "!m_indexBuffer.indices");
    FlagClear(CHUNK_FLAG_AWAITING_MODELING);
    // A full-detail chunk gets only its index count; its own buffer stays null.
    if (FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        m_indexCount = TRN_FULL_INDEX_COUNT;
        return;
    }
    ScratchUse use;
    u16*       cursor = s_indexScratch;
    m_currentBoxes.Chain().ForEach([&](u16 leaf) {
        ASSERT(cursor + 6 * TrnTables().nodeSize[leaf] * TrnTables().nodeSize[leaf] <= s_indexScratch + TRN_QUAD_INDEX_COUNT);
        TrnEmitBoxTriangles(m_currentBoxes, leaf, &cursor);
    });
    const u32 count = (u32)(cursor - s_indexScratch);
    // One more than the highest index used, so the vertices needed are 0 to limit - 1.
    u32       limit = 0;
    for (u32 i = 0; i < count; ++i)
        if (s_indexScratch[i] + 1u > limit)
            limit = s_indexScratch[i] + 1u;
    m_indexCount          = count;
    m_vertexLimit         = limit ? limit : 1;
    // At least one element is allocated, so the pointer does not depend on a zero-size request.
    // The chunk holds the block until it is freed with MemFree.
    m_indexBuffer.indices = (u16*)MemAlloc((count ? count : 1) * sizeof(u16), 0, __FILE__, __LINE__);
    std::memcpy(m_indexBuffer.indices, s_indexScratch, count * sizeof(u16));
}

// ---- The decimate task ----

bool TrnDecimateStep(TrnTerrain* terrain, i64* units) {
    CTrnUpdate& u    = terrain->update;
    TrnTask*    task = terrain->taskMgr.Head(TASK_DECIMATE);
    ASSERT_MSG(task, "task");
    CTrnChunkMgr& mgr = terrain->chunkMgr;
    switch (task->phase) {
    case 0:
        // The list grows while it runs: neighbours that lost forced splits join it.
        for (; u.m_triangulationCursor < u.m_triangulationList.Count(); ++u.m_triangulationCursor) {
            CTrnChunk* chunk = mgr.GetChunk(u.m_triangulationList[u.m_triangulationCursor]);
            if (!ChunkIsBuilt(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                continue;
            // About 200 units plus 1.4 per leaf: 100 leaves cost 339. The cap means that a budget
            // of 1000 is enough for any chunk.
            i64 cost = ((i64)chunk->m_currentBoxes.LeafCount() * 1433 + 204800) >> 10;
            if (cost > 1000)
                cost = 1000;
            if (*units < cost)
                return false;
            *units -= cost;
            chunk->Triangulate(terrain);
            chunk->QueueSplitNotices(terrain);
            MarkForModeling(terrain, chunk);
        }
        // Notices wait until all triangulation is done, because Triangulate resets the boxes that
        // SendSplits refines.
        task->phase = u.m_splitNotices.Count() ? 1 : 2;
        return true;
    case 1:
        for (; u.m_splitCursor < u.m_splitNotices.Count(); ++u.m_splitCursor) {
            // Copied, not referenced, because SendSplits may append to this list and move its
            // storage.
            const TrnSplitNotice notice = u.m_splitNotices[u.m_splitCursor];
            CTrnChunk*           chunk  = mgr.GetChunkOrNull(notice.x, notice.y);
            CTrnChunk*           n      = chunk ? chunk->m_neighbours[notice.direction] : nullptr;
            if (!ChunkIsBuilt(chunk) || !ChunkIsBuilt(n)) {
                // Released meanwhile: nothing to carry, and nothing stays pending.
                if (chunk)
                    chunk->m_splitsToBeSent &= (u8) ~(1u << notice.direction);
                continue;
            }
            if (*units < 5)
                return false;
            *units -= 5;
            chunk->SendSplits(terrain, n, notice.direction);
            MarkForModeling(terrain, n);
        }
        task->phase = 2;
        return true;
    case 2:
        // Runs last, when no more splits can change the triangles, so each listed chunk is modeled
        // from its final state.
        for (; u.m_modelingCursor < u.m_modelingList.Count(); ++u.m_modelingCursor) {
            CTrnChunk* chunk = mgr.GetChunk(u.m_modelingList[u.m_modelingCursor]);
            if (!ChunkIsBuilt(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
                continue;
            i64 cost = (i64)chunk->m_currentBoxes.LeafCount() + 100;
            if (cost > 1000)
                cost = 1000;
            if (*units < cost)
                return false;
            *units -= cost;
            // An index buffer not yet installed is replaced by the newer one.
            MemFree(chunk->m_indexBuffer.indices);
            chunk->m_indexBuffer.indices = nullptr;
            chunk->BuildIndexBuffer();
        }
        terrain->taskMgr.PopTask(TASK_DECIMATE);
        // The lists and their cursors are reset together, since a cursor left behind would skip
        // entries of the next task.
        u.m_splitNotices.Clear();
        u.m_triangulationList.Clear();
        u.m_modelingList.Clear();
        u.m_modelingCursor = u.m_splitCursor = u.m_triangulationCursor = 0;
        return true;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'phase'");
        return false;
    }
}
