/*
 * Checks the tables returned by TrnTables(), which describe a 32 x 32 tile box as a bisected
 * triangle tree and as a quadtree of square nodes. The triangles are compared with a separate
 * Python bisection, and the node tables with geometry worked out again from their own corners and
 * sizes. Short hand-written rows pin down the numbering that both trees depend on. The last tests
 * walk random quadtree splits in visiting order and call TrnTables() from several threads at once.
 */
#include "Engine/Map/Terrain/TrnTable.h"

#include "Support/TrnHeightStreams.h"  // TrnPythonInterpreter

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// An independent bisection written from the rule alone: triangle 0 = (1, 2, 0) and 1 = (3, 0, 2)
// over (0, 32), (0, 0), (32, 0), (32, 32); (a, b, c) splits at the midpoint m of b-c into
// (m, c, a) and (m, a, b); a new midpoint takes the next id, level by level. It prints the
// coordinates, the vertex map, the triangles and each triangle's hypotenuse partner.
const char* const s_bisection = R"PY(
coords = [(0, 32), (0, 0), (32, 0), (32, 32)]
ids = {p: i for i, p in enumerate(coords)}
tris = [(1, 2, 0), (3, 0, 2)]
start = 0
for level in range(10):
    end = len(tris)
    for s in range(start, end):
        a, b, c = tris[s]
        (bx, by), (cx, cy) = coords[b], coords[c]
        p = ((bx + cx) // 2, (by + cy) // 2)
        if p not in ids:
            ids[p] = len(coords)
            coords.append(p)
        m = ids[p]
        assert len(tris) == 2 * s + 2
        tris.append((m, c, a))
        tris.append((m, a, b))
    start = end
partner = [-1] * len(tris)
first = 0
for level in range(11):
    last = first + (2 << level)
    seen = {}
    for s in range(first, last):
        key = frozenset(tris[s][1:])
        if key in seen:
            partner[s] = seen[key]
            partner[seen[key]] = s
        else:
            seen[key] = s
    first = last
vmap = [ids[(x, y)] for y in range(33) for x in range(33)]
print(len(coords), len(tris))
print(' '.join('%d %d' % p for p in coords))
print(' '.join(str(v) for v in vmap))
print(' '.join('%d %d %d' % t for t in tris))
print(' '.join(str(p) for p in partner))
)PY";

// The script's output as flat arrays: two values per vertex in coords, three per triangle in tris.
// partner is signed because the script prints -1 for a triangle that has no partner.
struct Oracle {
    std::vector<u32> coords, vertexMap, tris;
    std::vector<long long> partner;
};

// Writes the script to a temporary file, runs it and parses its output in the order of the
// script's print calls, so a change in one needs the same change in the other.
bool RunOracle(Oracle* out) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    const std::string stem = std::string("/tmp/trn_table_") + std::to_string(getpid());
    {
        // The inner scope closes the stream, so the script is completely on disk before the
        // interpreter opens it.
        std::ofstream file(stem + ".py");
        file << s_bisection;
    }
    // -I makes Python ignore its environment variables and the user's site directory. Error output
    // goes to the same file, where a traceback fails to parse as numbers.
    const std::string command = TrnPythonInterpreter() + " -I '" + stem + ".py' >'" + stem + ".out' 2>&1";
    const int         status  = std::system(command.c_str());
    std::ifstream     in(stem + ".out");
    // If the first line cannot be read, both counts are zero, nothing is resized to a garbage
    // length and the failed stream makes the result false.
    u32               verts = 0, tris = 0;
    in >> verts >> tris;
    out->coords.resize(2 * verts);
    // One entry per vertex is enough: ten levels of splitting reach all 33 x 33 = 1089 grid
    // points, so the map is as long as the vertex list.
    out->vertexMap.resize(verts);
    out->tris.resize(3 * tris);
    out->partner.resize(tris);
    for (u32& v : out->coords)
        in >> v;
    for (u32& v : out->vertexMap)
        in >> v;
    for (u32& v : out->tris)
        in >> v;
    for (long long& v : out->partner)
        in >> v;
    // The stream turns false once a single extraction fails, so short output is caught here even
    // when the exit status is 0.
    const bool ok = status == 0 && bool(in);
    std::remove((stem + ".py").c_str());
    std::remove((stem + ".out").c_str());
    return ok;
}

TEST(TrnTable, TheBisectionMatchesAnIndependentScript) {
    Oracle oracle;
    ASSERT_TRUE(RunOracle(&oracle));
    // The sizes are asserted first because the loops below index the oracle's arrays by the table
    // counts.
    ASSERT_EQ(oracle.coords.size(), 2u * TRN_VERT_COUNT);
    ASSERT_EQ(oracle.tris.size(), 3u * TRN_TRI_COUNT);
    const TrnTableSet& t = TrnTables();
    for (u32 v = 0; v < TRN_VERT_COUNT; ++v) {
        ASSERT_EQ(t.vertCoord[v][0], oracle.coords[2 * v]) << v;
        ASSERT_EQ(t.vertCoord[v][1], oracle.coords[2 * v + 1]) << v;
        ASSERT_EQ(t.vertexMap[v], oracle.vertexMap[v]) << v;
    }
    for (u32 s = 0; s < TRN_TRI_COUNT; ++s) {
        for (u32 k = 0; k < 3; ++k)
            ASSERT_EQ(t.triVerts[s][k], oracle.tris[3 * s + k]) << s;
        // The script's -1, a hypotenuse that no other triangle of the same level shares,
        // corresponds to TRN_NONE in the table.
        const u32 partner = oracle.partner[s] < 0 ? TRN_NONE : (u32)oracle.partner[s];
        ASSERT_EQ(t.triBaseNeighbour[s], partner) << s;
    }
}

TEST(TrnTable, RowsOfTheTemplate) {
    const TrnTableSet& t = TrnTables();
    const u32 triRows[][3] = {{1, 2, 0}, {3, 0, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}};
    for (u32 s = 0; s < 5; ++s)
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(t.triVerts[s][k], triRows[s][k]) << s;
    // Expects corner k of a triangle to lie at (x, y), going through the vertex id as users of the
    // tables must.
    auto at = [&](u32 tri, u32 k, u32 x, u32 y) {
        EXPECT_EQ(t.vertCoord[t.triVerts[tri][k]][0], x) << tri << " " << k;
        EXPECT_EQ(t.vertCoord[t.triVerts[tri][k]][1], y) << tri << " " << k;
    };
    // Triangle s has children 2s + 2 and 2s + 3. Triangle 2 = (4, 0, 1) splits at (0, 16), the
    // midpoint of vertices 0 and 1, so its second child 7 is (0, 16), (16, 16), (0, 32).
    at(7, 0, 0, 16), at(7, 1, 16, 16), at(7, 2, 0, 32);
    at(8, 0, 16, 0), at(8, 1, 32, 0), at(8, 2, 16, 16);
    // Rows are x, y, vertex id. The map is stored row by row, 33 entries to a row, so (32, 32) is
    // entry 33 * 32 + 32 = 1088.
    const u32 mapRows[][3] = {{0, 32, 0}, {0, 0, 1}, {32, 0, 2}, {32, 32, 3}, {16, 16, 4}};
    for (const auto& r : mapRows)
        EXPECT_EQ(t.vertexMap[33 * r[1] + r[0]], r[2]);
    EXPECT_EQ(t.triBaseNeighbour[0], 1u);
    EXPECT_EQ(t.triBaseNeighbour[2], TRN_NONE);  // hypotenuse on the west border
    // The size halves every second level, because two bisections halve a leg. Levels 0 and 1 are
    // triangles 0 to 5 with size 32, levels 2 and 3 are 6 to 29 with size 16, and level 10 starts
    // at 2046 with size 1.
    const u32 sizeRows[][2] = {{0, 32}, {5, 32}, {6, 16}, {29, 16}, {30, 8}, {2045, 2}, {2046, 1}, {4093, 1}};
    for (const auto& r : sizeRows)
        EXPECT_EQ(t.triSize[r[0]], r[1]) << r[0];
    // A box of t tiles uses the triangles below 4 t^2 - 2, whose vertices are multiples of 32 / t.
    for (u32 size = 1; size <= 32; size *= 2)
        for (u32 s = 0; s < 4 * size * size - 2; ++s)
            for (u32 k = 0; k < 3; ++k)
                for (u32 c = 0; c < 2; ++c)
                    ASSERT_EQ(t.vertCoord[t.triVerts[s][k]][c] % (32 / size), 0u) << size << " " << s;
    // These are 1/2048 and 2047/2048, both exact in a float, so they can be compared without a
    // tolerance.
    EXPECT_EQ(t.lodTexCoord[0], 0.00048828125f);
    EXPECT_EQ(t.lodTexCoord[32], 0.99951171875f);
    // Entry 0 is defined as 0 instead of a division by zero. The others are truncated quotients:
    // 256 / 3 = 85.3 gives 85 and 65536 / 7 = 9362.3 gives 9362.
    EXPECT_EQ(t.recip256[0], 0u);
    EXPECT_EQ(t.recip256[3], 85u);
    EXPECT_EQ(t.recip65536[255], 257u);
    EXPECT_EQ(t.recip65536[7], 9362u);
}

TEST(TrnTable, NodeRows) {
    const TrnTableSet& t = TrnTables();
    // Nodes are numbered level by level, and level L starts at (4^L - 1) / 3. Level 5 therefore
    // starts at 341, which makes 340 the last 2-tile node and 1364 the last single tile.
    EXPECT_EQ(t.nodeSize[340], 2u);
    EXPECT_EQ(t.nodeCorner[340][0], 30u);
    EXPECT_EQ(t.nodeCorner[340][1], 30u);
    EXPECT_EQ(t.nodeSize[1364], 1u);
    EXPECT_EQ(t.nodeCorner[1364][0], 31u);
    EXPECT_EQ(t.nodeCorner[1364][1], 31u);
    // Bits 0 to 3 stand for the west, east, north and south border. Node 1 is the north-west
    // quarter, 1 + 4 = 5, and node 4 the south-east one, 2 + 8 = 10.
    const u32 masks[] = {15, 5, 6, 9, 10};
    // The root's run of 4096 bits is divided equally among its four children, 1024 bits for each.
    const u32 offsets[] = {0, 0, 1024, 2048, 3072};
    const u32 edgeTris[][2] = {{0, 1}, {7, 8}, {9, 10}, {6, 13}, {12, 11}};
    for (u32 n = 0; n < 5; ++n) {
        EXPECT_EQ(t.nodeEdgeMask[n], masks[n]) << n;
        EXPECT_EQ(t.nodeTriOffset[n], offsets[n]) << n;
        EXPECT_EQ(t.nodeEdgeTris[n][0], edgeTris[n][0]) << n;
        EXPECT_EQ(t.nodeEdgeTris[n][1], edgeTris[n][1]) << n;
    }
    // The cycle is 1, 2, 4, 3: north-west, north-east, south-east, south-west. Going round the
    // square makes each step cross a shared edge, where plain numeric order would jump diagonally
    // from 2 to 3.
    EXPECT_EQ(t.nodeSuccessor[1], 2u);
    EXPECT_EQ(t.nodeSuccessor[2], 4u);
    EXPECT_EQ(t.nodeSuccessor[4], 3u);
    EXPECT_EQ(t.nodeSuccessor[3], 1u);
    EXPECT_EQ(t.nodeStartChild[0], 0u);
    EXPECT_EQ(TrnNodeAt(5, 31, 31), 1364u);
    // A tile other than the node's corner finds the node too: (31, 30) lies in the 2-tile box that
    // starts at (30, 30).
    EXPECT_EQ(TrnNodeAt(4, 31, 30), 340u);
    EXPECT_EQ(TrnNodeLevel(340), 4u);
    EXPECT_EQ(TrnNodeLevel(341), 5u);
    EXPECT_EQ(TrnTriLevel(4093), 10u);
}

// Properties that every node must have, checked from the coordinates.
TEST(TrnTable, NodeTablesAgreeWithTheBoxes) {
    const TrnTableSet& t = TrnTables();
    // The owner of each bit by node number, -1 while unclaimed, so that two tiles claiming the
    // same bit are detected.
    std::vector<int> bits(4096, -1);
    for (u32 n = 0; n < TRN_NODE_COUNT; ++n) {
        const u32 x = t.nodeCorner[n][0], y = t.nodeCorner[n][1], s = t.nodeSize[n];
        ASSERT_EQ(s, 32u >> TrnNodeLevel(n));
        ASSERT_EQ(TrnNodeAt(TrnNodeLevel(n), x, y), n);
        if (n > 0) {
            ASSERT_EQ(TrnNodeLevel((n - 1) / 4) + 1, TrnNodeLevel(n));
        }
        const bool touches[4] = {x == 0, x + s == 32, y == 0, y + s == 32};
        for (u32 d = 0; d < TRN_DIRECTIONS; ++d) {
            ASSERT_EQ(t.nodeBorder[d][n] != 0, touches[d]) << n;
            ASSERT_EQ((t.nodeEdgeMask[n] >> d) & 1, touches[d] ? 1u : 0u) << n;
            const u32 a = t.nodeAdjacent[d][n];
            // Opposite directions differ in their lowest bit alone, so d ^ 1 is the way back and
            // adjacency must be symmetric.
            ASSERT_EQ(t.nodeAdjacent[d ^ 1][a], n) << n << " " << d;
            ASSERT_EQ(t.nodeSize[a], s);
            const int dx = d == TRN_DIR_WEST ? -1 : d == TRN_DIR_EAST ? 1 : 0;
            const int dy = d == TRN_DIR_NORTH ? -1 : d == TRN_DIR_SOUTH ? 1 : 0;
            // Adjacency wraps round to the opposite side of the box: the single tile at x = 0 has
            // its western neighbour at (0 + 32 - 1) % 32 = 31. Adding 32 first keeps the sum from
            // falling below zero.
            ASSERT_EQ(t.nodeCorner[a][0], (x + 32 + dx * (int)s) % 32) << n;
            ASSERT_EQ(t.nodeCorner[a][1], (y + 32 + dy * (int)s) % 32) << n;
        }
        // The single-tile boxes own disjoint 2-bit runs starting at multiples of 4.
        if (s == 1) {
            ASSERT_EQ(t.nodeTriOffset[n] % 4, 0u);
            for (u32 b = 0; b < 2; ++b) {
                ASSERT_LT(t.nodeTriOffset[n] + b, 4096u);
                ASSERT_EQ(bits[t.nodeTriOffset[n] + b], -1);
                bits[t.nodeTriOffset[n] + b] = (int)n;
            }
        }
        // A box's run holds its children's runs.
        if (n > 0) {
            const u32 p = (n - 1) / 4;
            ASSERT_GE(t.nodeTriOffset[n], t.nodeTriOffset[p]);
            // A box of s tiles uses 4 s^2 - 2 bits. For node 4 that is 3072 + 1024 - 2 = 4094,
            // within the root's 4096.
            ASSERT_LE(t.nodeTriOffset[n] + 4 * s * s - 2, t.nodeTriOffset[p] + 4 * t.nodeSize[p] * t.nodeSize[p]);
        }
    }
}

// Each edge triangle has a leg on one of the node's inner edges, lies outside the node, and is of
// the level whose legs are the node's size.
TEST(TrnTable, EdgeTrianglesLieAcrossTheInnerEdges) {
    const TrnTableSet& t = TrnTables();
    for (u32 n = 1; n < TRN_NODE_COUNT; ++n) {
        const u32 x = t.nodeCorner[n][0], y = t.nodeCorner[n][1], s = t.nodeSize[n];
        // The node's place among its siblings: bit 0 set means the eastern column, bit 1 the
        // southern row. The inner edges are those facing the siblings.
        const u32 q = (n - 1) & 3;
        for (u32 k = 0; k < 2; ++k) {
            const u32 tri = t.nodeEdgeTris[n][k];
            ASSERT_EQ(TrnTriLevel(tri), 2 * TrnNodeLevel(n)) << n;
            // Corner 0 is where the two legs meet, so it has to lie on the line of the inner edge.
            const u32* a  = t.vertCoord[t.triVerts[tri][0]];
            u32 cx = 0, cy = 0;
            // The sums are three times the centroid, which keeps the tests below in whole numbers.
            // Triangle 7 beside node 1 has cy = 16 + 16 + 32 = 64, more than 3 * 16, so it lies
            // south of the edge.
            for (u32 v = 0; v < 3; ++v)
                cx += t.vertCoord[t.triVerts[tri][v]][0], cy += t.vertCoord[t.triVerts[tri][v]][1];
            // The sibling in the western column comes first.
            const bool crossesVertical = (q & 1) ? k == 0 : k == 1;
            if (crossesVertical) {
                const u32 ex = (q & 1) ? x : x + s;
                ASSERT_EQ(a[0], ex) << n;
                ASSERT_TRUE((q & 1) ? cx < 3 * ex : cx > 3 * ex) << n;
                ASSERT_TRUE(cy > 3 * y && cy < 3 * (y + s)) << n;
            } else {
                const u32 ey = (q & 2) ? y : y + s;
                ASSERT_EQ(a[1], ey) << n;
                ASSERT_TRUE((q & 2) ? cy < 3 * ey : cy > 3 * ey) << n;
                ASSERT_TRUE(cx > 3 * x && cx < 3 * (x + s)) << n;
            }
        }
    }
}

// The box-edge flags mark exactly the children with a side on the box border.
TEST(TrnTable, BoxEdgeFlags) {
    const TrnTableSet& t = TrnTables();
    // A side is on the border when both its ends share the coordinate 0 or 32; a single corner
    // touching the border does not count.
    auto onBorder = [&](u32 tri) {
        for (u32 k = 0; k < 3; ++k) {
            const u32* p = t.vertCoord[t.triVerts[tri][k]];
            const u32* q = t.vertCoord[t.triVerts[tri][(k + 1) % 3]];
            for (u32 c = 0; c < 2; ++c)
                if (p[c] == q[c] && (p[c] == 0 || p[c] == 32))
                    return true;
        }
        return false;
    };
    for (u32 s = 0; s < TRN_TRI_COUNT; ++s) {
        u8 expected = 0;
        // Triangles of the last level have no children in the table, so their flags must be 0.
        if (2 * s + 3 < TRN_TRI_COUNT)
            expected = (onBorder(2 * s + 2) ? TRN_TRI_FIRST_CHILD_ON_EDGE : 0) | (onBorder(2 * s + 3) ? TRN_TRI_SECOND_CHILD_ON_EDGE : 0);
        ASSERT_EQ(t.triBoxEdge[s], expected) << s;
        if (expected) {
            // A child's sides are half the parent's hypotenuse, one parent leg and the new inner
            // cut. A child on the border therefore implies a parent on it, and a walk may stop at
            // a triangle whose flags are 0.
            ASSERT_TRUE(onBorder(s)) << s;
        }
    }
    EXPECT_EQ(t.triBoxEdge[0], 3);  // child 2 on the west edge, child 3 on the north edge
    EXPECT_EQ(t.triBoxEdge[1], 3);
    EXPECT_EQ(t.triBoxEdge[2], 3);  // the hypotenuse lies on the west edge
}

// Leaves collected along the visiting order, for random split sets: every tile once, and
// consecutive leaves share a stretch of edge.
TEST(TrnTable, TheVisitingOrderWalksAdjacentLeaves) {
    const TrnTableSet& t = TrnTables();
    // The fixed seed makes a failing round repeatable.
    std::mt19937       rng(86);
    for (int round = 0; round < 200; ++round) {
        std::vector<bool> split(TRN_SPLIT_NODE_COUNT, false);
        // The chance is in tenths: round 0 splits the root alone and gives four leaves, round 9
        // splits nine nodes in ten.
        const int         chance = round % 10;
        split[0]                 = true;
        // A parent has a smaller number than its children, so its flag is already settled here and
        // no node is split below an unsplit one.
        for (u32 n = 1; n < TRN_SPLIT_NODE_COUNT; ++n)
            split[n] = split[(n - 1) / 4] && (int)(rng() % 10) < chance;
        std::vector<u32> leaves;
        // Depth-first, children from the start child along the successor cycle.
        struct Walk {
            const TrnTableSet& t;
            const std::vector<bool>& split;
            std::vector<u32>& leaves;
            void operator()(u32 n) const {
                // Nodes from TRN_SPLIT_NODE_COUNT on have no entry in split, so the bound must be
                // tested before the lookup.
                if (n >= TRN_SPLIT_NODE_COUNT || !split[n]) {
                    leaves.push_back(n);
                    return;
                }
                // nodeStartChild is an offset from 0 to 3 within the children, while nodeSuccessor
                // takes and gives full node numbers.
                u32 c = 4 * n + 1 + t.nodeStartChild[n];
                for (int i = 0; i < 4; ++i, c = t.nodeSuccessor[c])
                    (*this)(c);
            }
        };
        Walk{t, split, leaves}(0);
        std::vector<int> cover(1024, 0);
        for (u32 leaf : leaves)
            for (u32 y = 0; y < t.nodeSize[leaf]; ++y)
                for (u32 x = 0; x < t.nodeSize[leaf]; ++x)
                    ++cover[32 * (t.nodeCorner[leaf][1] + y) + t.nodeCorner[leaf][0] + x];
        for (int c : cover)
            ASSERT_EQ(c, 1);
        for (size_t i = 1; i < leaves.size(); ++i) {
            const u32 a = leaves[i - 1], b = leaves[i];
            const int ax0 = t.nodeCorner[a][0], ay0 = t.nodeCorner[a][1], ax1 = ax0 + t.nodeSize[a], ay1 = ay0 + t.nodeSize[a];
            const int bx0 = t.nodeCorner[b][0], by0 = t.nodeCorner[b][1], bx1 = bx0 + t.nodeSize[b], by1 = by0 + t.nodeSize[b];
            // The comparison is strict, so boxes that meet at just a corner have no overlap and
            // fail.
            const bool sideBySide = (ax1 == bx0 || bx1 == ax0) && std::min(ay1, by1) > std::max(ay0, by0);
            const bool stacked    = (ay1 == by0 || by1 == ay0) && std::min(ax1, bx1) > std::max(ax0, bx0);
            ASSERT_TRUE(sideBySide || stacked) << "round " << round << " leaves " << a << " " << b;
        }
    }
}

TEST(TrnTable, ConcurrentFirstUseBuildsOnce) {
    // The slots exist before the threads start and each thread writes its own, so no lock is
    // needed; the joins come before the pointers are read.
    std::vector<const TrnTableSet*> seen(4);
    std::vector<std::thread>        threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &TrnTables(); });
    for (auto& th : threads)
        th.join();
    for (const TrnTableSet* p : seen)
        EXPECT_EQ(p, seen[0]);
}

}  // namespace
