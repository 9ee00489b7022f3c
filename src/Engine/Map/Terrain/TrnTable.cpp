#include "Engine/Map/Terrain/TrnTable.h"

#include "Base/Os/Err.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

std::unique_ptr<TrnTableSet> s_tables;
std::once_flag               s_tablesOnce;

u32 LevelFirstNode(u32 level) { return ((1u << (2 * level)) - 1) / 3; }

// A side of a triangle lies on the box border when both ends are on the same border line.
bool SideOnBorder(const TrnTableSet& t, u32 v0, u32 v1) {
    const u32* a = t.vertCoord[v0];
    const u32* b = t.vertCoord[v1];
    return (a[0] == b[0] && (a[0] == 0 || a[0] == 32)) || (a[1] == b[1] && (a[1] == 0 || a[1] == 32));
}

// Triangle vertices and template coordinates, level by level; returns the vertex count.
u32 TrnTableBuildTriangles(TrnTableSet& t) {
    for (u32& id : t.vertexMap)
        id = TRN_NONE;
    u32 count = 0;
    auto addVertex = [&](u32 x, u32 y) {
        u32& id = t.vertexMap[TRN_TEMPLATE_DIM * y + x];
        if (id == TRN_NONE) {
            id              = count++;
            t.vertCoord[id][0] = x;
            t.vertCoord[id][1] = y;
        }
        return id;
    };
    addVertex(0, 32);
    addVertex(0, 0);
    addVertex(32, 0);
    addVertex(32, 32);
    const u32 first[2][3] = {{1, 2, 0}, {3, 0, 2}};
    for (u32 s = 0; s < 2; ++s)
        for (u32 k = 0; k < 3; ++k)
            t.triVerts[s][k] = first[s][k];
    for (u32 level = 0; level + 1 < TRN_TRI_LEVELS; ++level) {
        for (u32 s = TrnTriLevelFirst(level); s < TrnTriLevelFirst(level + 1); ++s) {
            const u32  a = t.triVerts[s][0], b = t.triVerts[s][1], c = t.triVerts[s][2];
            const u32* pb = t.vertCoord[b];
            const u32* pc = t.vertCoord[c];
            // The hypotenuse must have a grid midpoint.
            ASSERT_MSG(((pb[0] + pc[0]) % 2) == 0 && ((pb[1] + pc[1]) % 2) == 0, "No hypotenuse found\n");
            const u32 m = addVertex((pb[0] + pc[0]) / 2, (pb[1] + pc[1]) / 2);
            const u32 c0[3] = {m, c, a};
            const u32 c1[3] = {m, a, b};
            for (u32 k = 0; k < 3; ++k) {
                t.triVerts[2 * s + 2][k] = c0[k];
                t.triVerts[2 * s + 3][k] = c1[k];
            }
        }
    }
    return count;
}

// Base neighbours, sizes and box-edge flags (read the vertices).
void TrnTableBuildTriangleLinks(TrnTableSet& t) {
    for (u32 level = 0; level < TRN_TRI_LEVELS; ++level) {
        std::map<std::pair<u32, u32>, u32> byHypotenuse;
        for (u32 s = TrnTriLevelFirst(level); s < TrnTriLevelFirst(level + 1); ++s) {
            t.triSize[s]          = 32u >> (level / 2);
            t.triBaseNeighbour[s] = TRN_NONE;
            const u32 b = t.triVerts[s][1], c = t.triVerts[s][2];
            const auto key = std::make_pair(b < c ? b : c, b < c ? c : b);
            const auto it  = byHypotenuse.find(key);
            if (it == byHypotenuse.end()) {
                byHypotenuse.emplace(key, s);
            } else {
                ASSERT(t.triBaseNeighbour[it->second] == TRN_NONE);
                t.triBaseNeighbour[it->second] = s;
                t.triBaseNeighbour[s]          = it->second;
            }
        }
    }
    for (u32 s = 0; s < TRN_TRI_COUNT; ++s) {
        u8 flags = 0;
        if (2 * s + 3 < TRN_TRI_COUNT) {
            const u32* c0 = t.triVerts[2 * s + 2];
            const u32* c1 = t.triVerts[2 * s + 3];
            // Child (m, c, a) has the side c-a of its parent, (m, a, b) the side a-b; the halves of
            // the hypotenuse are m-c and m-b.
            if (SideOnBorder(t, c0[0], c0[1]) || SideOnBorder(t, c0[1], c0[2]))
                flags |= TRN_TRI_FIRST_CHILD_ON_EDGE;
            if (SideOnBorder(t, c1[0], c1[2]) || SideOnBorder(t, c1[1], c1[2]))
                flags |= TRN_TRI_SECOND_CHILD_ON_EDGE;
        }
        t.triBoxEdge[s] = flags;
    }
}

// The triangle of the given level, outside box (x, y, size), with a leg from p to q.
u32 TriAcrossSegment(const TrnTableSet& t, u32 level, u32 p, u32 q, u32 x, u32 y, u32 size) {
    for (u32 s = TrnTriLevelFirst(level); s < TrnTriLevelFirst(level + 1); ++s) {
        const u32* v = t.triVerts[s];
        const bool leg = (v[0] == p && (v[1] == q || v[2] == q)) || (v[0] == q && (v[1] == p || v[2] == p));
        if (!leg)
            continue;
        // Three times the centroid, against three times the box.
        const u32 cx = t.vertCoord[v[0]][0] + t.vertCoord[v[1]][0] + t.vertCoord[v[2]][0];
        const u32 cy = t.vertCoord[v[0]][1] + t.vertCoord[v[1]][1] + t.vertCoord[v[2]][1];
        const bool inside = cx > 3 * x && cx < 3 * (x + size) && cy > 3 * y && cy < 3 * (y + size);
        if (!inside)
            return s;
    }
    ASSERT_MSG(false, "No edge triangle found");
    return TRN_NONE;
}

void TrnTableBuildNodes(TrnTableSet& t) {
    t.nodeSize[0]      = 32;
    t.nodeCorner[0][0] = 0;
    t.nodeCorner[0][1] = 0;
    t.nodeTriOffset[0] = 0;
    for (u32 n = 0; n < TRN_SPLIT_NODE_COUNT; ++n) {
        const u32 s = t.nodeSize[n] / 2;
        for (u32 k = 0; k < 4; ++k) {
            const u32 c      = 4 * n + 1 + k;
            t.nodeSize[c]      = s;
            t.nodeCorner[c][0] = t.nodeCorner[n][0] + (k & 1) * s;
            t.nodeCorner[c][1] = t.nodeCorner[n][1] + (k >> 1) * s;
            t.nodeTriOffset[c] = t.nodeTriOffset[n] + 4 * s * s * k;
        }
    }
    for (u32 n = 0; n < TRN_NODE_COUNT; ++n) {
        const u32 x = t.nodeCorner[n][0], y = t.nodeCorner[n][1], s = t.nodeSize[n];
        u32 mask = 0;
        if (x == 0)
            mask |= TRN_EDGE_WEST;
        if (x + s == 32)
            mask |= TRN_EDGE_EAST;
        if (y == 0)
            mask |= TRN_EDGE_NORTH;
        if (y + s == 32)
            mask |= TRN_EDGE_SOUTH;
        t.nodeEdgeMask[n] = mask;
        const u32 level   = TrnNodeLevel(n);
        const int step[TRN_DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (u32 d = 0; d < TRN_DIRECTIONS; ++d) {
            t.nodeBorder[d][n] = mask & (1u << d);
            // Across a chunk edge the box lands at the matching place of the neighbouring chunk.
            const u32 ax        = (x + (u32)(step[d][0] * (int)s)) & 31;
            const u32 ay        = (y + (u32)(step[d][1] * (int)s)) & 31;
            t.nodeAdjacent[d][n] = TrnNodeAt(level, ax, ay);
        }
        // Edge triangles: the triangles of the level whose legs are the node's size, lying in the
        // siblings across the two inner edges; the sibling in the western column first.
        if (n == 0) {
            t.nodeEdgeTris[0][0] = 0;
            t.nodeEdgeTris[0][1] = 1;
            continue;
        }
        const u32  triLevel = 2 * level;
        const u32  q        = (n - 1) & 3;
        const bool east     = q & 1, south = q & 2;
        auto id = [&](u32 px, u32 py) { return t.vertexMap[TRN_TEMPLATE_DIM * py + px]; };
        const u32 vx      = east ? x : x + s;  // the inner vertical edge
        const u32 hy      = south ? y : y + s; // the inner horizontal edge
        const u32 acrossV = TriAcrossSegment(t, triLevel, id(vx, y), id(vx, y + s), x, y, s);
        const u32 acrossH = TriAcrossSegment(t, triLevel, id(x, hy), id(x + s, hy), x, y, s);
        t.nodeEdgeTris[n][0] = east ? acrossV : acrossH;
        t.nodeEdgeTris[n][1] = east ? acrossH : acrossV;
    }
}

// Child visiting order: a Hilbert walk. A node is walked from the child at its entry corner to
// the child at its exit corner (corners numbered as children: 0 NW, 1 NE, 2 SW, 3 SE), so
// consecutive leaves always share an edge. The root enters north-west and leaves south-west.
void BuildOrder(TrnTableSet& t, u32 n, u32 entry, u32 exit) {
    if (n >= TRN_SPLIT_NODE_COUNT)
        return;
    const u32 q[4] = {entry, entry ^ 3 ^ (entry ^ exit), entry ^ 3, exit};
    t.nodeStartChild[n] = entry;
    for (u32 i = 0; i < 4; ++i)
        t.nodeSuccessor[4 * n + 1 + q[i]] = 4 * n + 1 + q[(i + 1) & 3];
    BuildOrder(t, 4 * n + 1 + q[0], entry, q[1]);
    BuildOrder(t, 4 * n + 1 + q[1], entry, exit);
    BuildOrder(t, 4 * n + 1 + q[2], entry, exit);
    BuildOrder(t, 4 * n + 1 + q[3], q[2], exit);
}

void TrnTableBuildOrder(TrnTableSet& t) {
    for (u32 n = 0; n < TRN_NODE_COUNT; ++n)
        t.nodeStartChild[n] = 0;
    t.nodeSuccessor[0] = TRN_NONE;
    BuildOrder(t, 0, 0, 2);
}

void Build() {
    auto t = std::make_unique<TrnTableSet>();
    const u32 count = TrnTableBuildTriangles(*t);
    ASSERT(count == TRN_VERT_COUNT);
    for (u32 id : t->vertexMap)
        ASSERT(id < TRN_VERT_COUNT);
    TrnTableBuildTriangleLinks(*t);
    TrnTableBuildNodes(*t);
    TrnTableBuildOrder(*t);
    for (u32 i = 0; i < TRN_TEMPLATE_DIM; ++i)
        t->lodTexCoord[i] = (float)((1.0 + i * (2046.0 / 32.0)) / 2048.0);
    t->recip256[0] = t->recip65536[0] = 0;
    for (u32 i = 1; i < 256; ++i) {
        t->recip256[i]   = 256 / i;
        t->recip65536[i] = 65536 / i;
    }
    s_tables = std::move(t);
}

}  // namespace

void TrnTablesInit() { std::call_once(s_tablesOnce, Build); }

const TrnTableSet& TrnTables() {
    TrnTablesInit();
    return *s_tables;
}

u32 TrnNodeLevel(u32 node) {
    ASSERT(node < TRN_NODE_COUNT);
    u32 level = 0;
    while (level < 5 && node >= LevelFirstNode(level + 1))
        ++level;
    return level;
}

u32 TrnNodeAt(u32 level, u32 x, u32 y) {
    ASSERT(level <= 5 && x < 32 && y < 32);
    u32 node = 0;
    for (u32 j = 1; j <= level; ++j) {
        const u32 shift = 5 - j;
        node            = 4 * node + 1 + (((x >> shift) & 1) | (((y >> shift) & 1) << 1));
    }
    return node;
}

u32 TrnTriLevel(u32 tri) {
    ASSERT(tri < TRN_TRI_COUNT);
    u32 level = 0;
    while (tri >= TrnTriLevelFirst(level + 1))
        ++level;
    return level;
}
