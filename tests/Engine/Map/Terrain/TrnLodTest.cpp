// Chunk level of detail: roughness, detail classes and box splits as rows of the cases that
// decide them, and the triangulation as a property over random height fields and camera
// flights: no T-junction inside or between chunks, indices below the vertex limit, and every
// chunk's square covered exactly once.
#include "Engine/Map/Terrain/TrnLod.h"

#include "Engine/Map/Terrain/TrnSteps.h"

#include "TrnCoverCheck.h"
#include "TrnMeshKit.h"

#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>
#include <utility>

namespace {

// ---- Roughness ----

TEST(TrnRoughness, Rows) {
    LodGround g(2, 2);
    const CTrnMapArray<float>& h = g->mapMgr.Heights();
    // Flat and planar ground: 0 for every node of the chunk.
    for (int plane = 0; plane < 2; ++plane) {
        g.Fill([&](u32 x, u32 y) { return plane ? -3.0f * x + 7.5f * y - 20 : -100.0f; });
        for (u32 n = 0; n < TRN_SPLIT_NODE_COUNT; ++n) {
            const TrnTableSet& t = TrnTables();
            EXPECT_EQ(TrnNodeRoughness(h, t.nodeCorner[n][0], t.nodeCorner[n][1], t.nodeSize[n]), 0) << plane << " " << n;
        }
    }
    // A flat 2-tile node with its centre raised by 100: 4 x 100 / 9.
    g.Fill([](u32 x, u32 y) { return x == 5 && y == 7 ? -200.0f : -100.0f; });
    EXPECT_EQ(TrnNodeRoughness(h, 4, 6, 2), 44);
    // Very rough ground saturates.
    g.Fill([](u32 x, u32 y) { return (x + y) % 2 ? 5000.0f : -5000.0f; });
    EXPECT_EQ(TrnNodeRoughness(h, 0, 0, 32), 255);
    EXPECT_EQ(TrnNodeRoughness(h, 8, 8, 2), 255);
}

// ---- Detail classes ----

TEST(TrnClassify, Rows) {
    LodGround g(4, 4);
    g.Settle({100, 100, 0});  // makes the chunk records around the camera
    CTrnChunk* c = g.Chunk(1, 1);  // the square [3072, 6144] x [3072, 6144] (north edge 9216)
    ASSERT_TRUE(ChunkIsBuilt(c));
    c->FlagClear(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_ALL_SPLIT | CHUNK_FLAG_DETAIL_ENTERED);
    c->m_textureLevel = TRN_TEXTURE_LEVEL_NONE;
    const float north = g->rect.y1 - 3072;
    // Inside the square, quality 2: full detail, a geometry rebuild only the first time.
    EXPECT_EQ(TrnClassifyChunk(c, g.m_terrain, {4000, north - 100, -50}), TRN_CLASSIFY_GEOMETRY);
    EXPECT_EQ(c->m_textureLevel, 0u);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_FULL_DETAIL) && c->FlagTest(CHUNK_FLAG_ALL_SPLIT) &&
                c->FlagTest(CHUNK_FLAG_DETAIL_ENTERED));
    EXPECT_EQ(TrnClassifyChunk(c, g.m_terrain, {4100, north - 200, -50}), 0u);
    // Within the quality's offset (3071.69 units at quality 2) the level stays 0; beyond it the
    // chunk leaves full detail and asks for geometry again.
    EXPECT_EQ(TrnClassifyChunk(c, g.m_terrain, {4000, north + 3000, 0}), 0u);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    EXPECT_EQ(TrnClassifyChunk(c, g.m_terrain, {4000, north + 4000, 0}), TRN_CLASSIFY_GEOMETRY);
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_ALL_SPLIT | CHUNK_FLAG_DETAIL_ENTERED));

    struct Row {
        u32   quality;
        float north;    // camera distance north of the square
        u32   level;
        bool  allSplit;
        bool  full;
    };
    const Row rows[] = {
        {0, 2000, 1, false, false},  // ceil((2000 - 1535.69) / 3072)
        {0, 1535, 0, true, false},   // within the offset: level 0; below quality 2 every box splits
        {0, 0, 0, true, false},      // on the edge: q = 0
        {2, 3000, 0, true, true},
        {2, 3100, 1, false, false},
        {0, 20000, 3, false, false},  // never more than 3
        {4, 1e30f, 3, false, false},
    };
    for (const Row& r : rows) {
        g->texMgr.m_qualityLevel = r.quality;
        c->FlagClear(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_ALL_SPLIT);
        TrnClassifyChunk(c, g.m_terrain, {4000, north + r.north, 0});
        EXPECT_EQ(c->m_textureLevel, r.level) << r.north;
        EXPECT_EQ(c->FlagTest(CHUNK_FLAG_ALL_SPLIT), r.allSplit) << r.north;
        EXPECT_EQ(c->FlagTest(CHUNK_FLAG_FULL_DETAIL), r.full) << r.north;
    }
    // A smaller LOD scale acts like a larger distance; below 0.1 it is 0.1.
    g->texMgr.m_qualityLevel = 0;
    TrnSetLodScale(nullptr, 0.05f);
    TrnClassifyChunk(c, g.m_terrain, {4000, north + 300, 0});
    const float q005 = c->m_scaledDistance;
    TrnSetLodScale(g.m_terrain, 0.1f);
    EXPECT_TRUE(g->update.m_flags & TRN_UPDATE_REEVALUATE);
    TrnClassifyChunk(c, g.m_terrain, {4000, north + 300, 0});
    EXPECT_EQ(c->m_scaledDistance, q005);
    EXPECT_NEAR(q005, 3000, 10);
    EXPECT_EQ(TrnLodMeasure({0, 0, 0}, {0, 0, 0}), 0.0f);
    TrnSetLodScale(nullptr, 1);
    EXPECT_NEAR(TrnLodMeasure({0, 0, 0}, {5000, 0, 0}), 1 + 625e12f * 1e-13f / 5000, 0.01f);
}

// ---- Box splits ----

TEST(TrnEvaluateBoxes, FlatFarChunksStayOneBoxARoughRootSplitsOnce) {
    LodGround g(2, 2);
    g.Settle({100, 100, 0});
    CTrnChunk* c = g.Chunk(1, 1);
    ASSERT_TRUE(ChunkIsBuilt(c));
    c->FlagClear(CHUNK_FLAG_ALL_SPLIT | CHUNK_FLAG_FULL_DETAIL);
    std::memset(c->m_errorField, 0, TRN_SPLIT_NODE_COUNT);
    for (const float distance : {40000.0f, 9000.0f, 400000.0f}) {
        bool changed;
        c->m_previousBoxes.CopyFrom(&c->m_currentBoxes);
        c->EvaluateBoxes({-distance, 100, 0}, &changed);
        EXPECT_EQ(c->m_currentBoxes.LeafCount(), 1u) << distance;
        c->m_errorField[0] = 41;
        c->m_previousBoxes.CopyFrom(&c->m_currentBoxes);
        const u32 edges = c->EvaluateBoxes({-distance, 100, 0}, &changed);
        EXPECT_EQ(c->m_currentBoxes.LeafCount(), 4u) << distance;
        EXPECT_TRUE(c->m_currentBoxes.IsSplit(0));
        EXPECT_TRUE(changed);
        EXPECT_EQ(edges, 15u);
        c->m_errorField[0] = 0;
    }
    // Near the camera the boxes shrink to the measure, merged where the roughness allows.
    bool changed;
    c->m_previousBoxes.CopyFrom(&c->m_currentBoxes);
    c->EvaluateBoxes({3072 + 10, -1000, -10}, &changed);
    EXPECT_EQ(c->m_currentBoxes.LeafCount(), 1u);  // flat: all merged
    for (u32 n = 0; n < TRN_SPLIT_NODE_COUNT; ++n)
        c->m_errorField[n] = (u8)(200 - 40 * TrnNodeLevel(n));  // every child much smoother
    c->m_previousBoxes.CopyFrom(&c->m_currentBoxes);
    c->EvaluateBoxes({3072 + 10, -1000, -10}, &changed);
    EXPECT_TRUE(c->m_currentBoxes.IsSplit(0));
    EXPECT_GT(c->m_currentBoxes.LeafCount(), 100u);
    // Unchanged on a second evaluation: the chunk is not marked again.
    c->FlagClear(CHUNK_FLAG_NEW | CHUNK_FLAG_GEOSET_CHANGED | CHUNK_FLAG_AWAITING_TRIANGULATION);
    g->update.m_triangulationList.Clear();
    c->Predecimate(g.m_terrain, {3072 + 10, -1000, -10});
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    EXPECT_EQ(g->update.m_triangulationList.Count(), 0u);
    c->FlagSet(CHUNK_FLAG_GEOSET_CHANGED);
    c->Predecimate(g.m_terrain, {3072 + 10, -1000, -10});
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    EXPECT_EQ(g->update.m_triangulationList.Count(), 1u);  // the neighbours' edges are untouched
    g->update.m_triangulationList.Clear();
    c->FlagClear(CHUNK_FLAG_AWAITING_TRIANGULATION);
}

// ---- Triangulation ----

TEST(TrnTriangulate, IndexBuffersOfAnUnsplitAndAFullySplitChunk) {
    LodGround g(3, 3, 0);  // quality 0: the camera's chunk is fully split, not full detail
    g.Fill([](u32, u32) { return -100.0f; });
    g.Settle({-20000, 4600, 0});  // far west: every chunk flat, one box
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 3; ++x) {
            CTrnChunk* c = g.Chunk(x, y);
            ASSERT_TRUE(ChunkIsBuilt(c));
            EXPECT_EQ(c->m_currentBoxes.LeafCount(), 1u);
            EXPECT_EQ(ChunkTriangles(c).size(), 2u);
        }
    CTrnChunk* c = g.Chunk(1, 1);
    c->FlagSet(CHUNK_FLAG_AWAITING_MODELING);
    MemFree(c->m_indexBuffer.indices);
    c->m_indexBuffer.indices = nullptr;
    c->BuildIndexBuffer();
    EXPECT_EQ(c->m_indexCount, 6u);
    EXPECT_EQ(c->m_vertexLimit, 4u);
    // The camera inside the chunk at quality 0: every box of size 1.
    g.Settle({4000, 9216 - 4000, -10});
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_ALL_SPLIT));
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    EXPECT_EQ(c->m_indexCount, 6144u);
    EXPECT_EQ(c->m_vertexLimit, TRN_VERT_COUNT);
}

// A triangle edge with a vertex of the mesh strictly inside it is a T-junction.
struct Checker {
    std::vector<u8> vertices;  // by terrain grid point
    u32             side = 0;
    std::string     fault;

    void Check(const LodGround& g) {
        side = g->dims.x + 1;
        vertices.assign((size_t)side * (g->dims.y + 1), 0);
        fault.clear();
        std::vector<std::vector<GridTri>> all;
        const TrnChunkCoord grid = g->chunkMgr.GridDims();
        for (u32 cy = 0; cy < grid.y; ++cy)
            for (u32 cx = 0; cx < grid.x; ++cx) {
                const CTrnChunk* c = g.Chunk(cx, cy);
                if (!ChunkIsBuilt(c))
                    continue;
                all.push_back(ChunkTriangles(c));
                Cover(c, all.back());
                if (c->m_indexBuffer.indices && !c->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
                    for (u32 i = 0; i < c->m_indexCount; ++i)
                        if (c->m_indexBuffer.indices[i] >= c->m_vertexLimit)
                            Fail("index beyond the vertex limit", cx, cy);
                    if (c->m_indexCount != 3 * all.back().size())
                        Fail("pending indices differ from the box map", cx, cy);
                }
                for (const GridTri& t : all.back())
                    for (u32 k = 0; k < 3; ++k)
                        vertices[(size_t)t.y[k] * side + t.x[k]] = 1;
            }
        for (const auto& tris : all)
            for (const GridTri& t : tris)
                for (u32 k = 0; k < 3; ++k) {
                    const u32 j  = (k + 1) % 3;
                    const i32 dx = (i32)t.x[j] - (i32)t.x[k], dy = (i32)t.y[j] - (i32)t.y[k];
                    const i32 n  = std::max(std::abs(dx), std::abs(dy));
                    for (i32 s = 1; s < n; ++s) {
                        const u32 x = (u32)((i32)t.x[k] + dx / n * s), y = (u32)((i32)t.y[k] + dy / n * s);
                        if (vertices[(size_t)y * side + x])
                            Fail("T-junction at " + std::to_string(x) + "," + std::to_string(y), t.x[k] / 32,
                                 t.y[k] / 32);
                    }
                }
    }
    void Fail(const std::string& what, u32 cx, u32 cy) {
        if (fault.empty())
            fault = what + " in chunk " + std::to_string(cx) + "," + std::to_string(cy);
    }
    // Every triangle turned the same way, and the chunk's square covered once (TrnCoverCheck.cpp).
    void Cover(const CTrnChunk* c, const std::vector<GridTri>& tris) {
        static_assert(sizeof(GridTri) == 6 * sizeof(u32) && std::is_trivially_copyable_v<GridTri>);
        std::vector<u32> coords(6 * tris.size());
        if (!tris.empty())
            std::memcpy(coords.data(), tris.data(), tris.size() * sizeof(GridTri));
        const std::string what = TrnCoverFault(coords.data(), tris.size(), c->m_coord.x, c->m_coord.y);
        if (!what.empty())
            Fail(what, c->m_coord.x, c->m_coord.y);
    }
};

TEST(TrnTriangulate, NoCracksOverRandomGroundAndCameraFlights) {
    // Each settle also blends and lights the chunks' textures: under the sanitizers a quarter of
    // the fields keeps the test within seconds.
    const int    fields = kSanitizedBuild ? 50 : 200;
    std::mt19937 rng(90);
    Checker      check;
    u64          triangles = 0;
    for (int field = 0; field < fields; ++field) {
        std::uniform_real_distribution<float> u(0, 1);
        const u32 quality = field % 3 == 0 ? 0 : 2;
        LodGround g(3, 3, quality);
        // Waves of random size and direction, a few spikes and cliffs, and flat patches.
        const float amp[3] = {u(rng) * 800, u(rng) * 200, u(rng) * 60};
        const float fx[3] = {u(rng) * 0.2f, u(rng) * 0.5f, u(rng) * 1.5f}, fy[3] = {u(rng) * 0.2f, u(rng) * 0.5f,
                                                                                      u(rng) * 1.5f};
        const u32 spikes = (u32)(u(rng) * 20), flatFrom = (u32)(u(rng) * 96);
        std::vector<std::pair<u32, u32>> spikeAt;
        for (u32 i = 0; i < spikes; ++i)
            spikeAt.push_back({(u32)(u(rng) * 97), (u32)(u(rng) * 97)});
        const float spikeHeight = u(rng) * 3000;
        g.Fill([&](u32 x, u32 y) {
            if (x > flatFrom && y > flatFrom)
                return -100.0f;
            float h = 0;
            for (int k = 0; k < 3; ++k)
                h += amp[k] * std::sin(fx[k] * x + 1.3f * k) * std::cos(fy[k] * y);
            for (const auto& s : spikeAt)
                if (s.first == x && s.second == y)
                    h -= spikeHeight;
            if (x % 37 == 5)
                h += 300;
            return h;
        });
        TrnSetLodScale(nullptr, 0.2f + u(rng) * 3);
        for (int step = 0; step < 4; ++step) {
            const Vec3 camera = {-2000 + u(rng) * 13000, -2000 + u(rng) * 13000, -u(rng) * 6000};
            g.Settle(camera);
            check.Check(g);
            ASSERT_EQ(check.fault, "") << "field " << field << " step " << step << " camera " << camera.x << ", "
                                       << camera.y << ", " << camera.z;
            for (u32 i = 0; i < 9; ++i)
                triangles += ChunkTriangles(g.Chunk(i % 3, i / 3)).size();
        }
    }
    TrnSetLodScale(nullptr, 1);
    // The flights saw coarse and fine meshes alike.
    EXPECT_GT(triangles, (u64)fields * 4 * 9 * 8);
    EXPECT_LT(triangles, (u64)fields * 4 * 9 * 2048);
}

TEST(TrnTriangulate, AFinerNeighbourSplitsTheCoarseEdgeAndACoarserOneRetriangulatesIt) {
    LodGround g(2, 1, 0);
    // The west chunk is rough, the east one flat.
    g.Fill([](u32 x, u32 y) { return x < 32 ? 300.0f * (float)((x * 7 + y * 13) % 5) : -100.0f; });
    g.Settle({-2000, 1536, -100});  // west of the west chunk
    CTrnChunk* w = g.Chunk(0, 0);
    CTrnChunk* e = g.Chunk(1, 0);
    EXPECT_GT(w->m_currentBoxes.LeafCount(), 100u);
    EXPECT_EQ(e->m_currentBoxes.LeafCount(), 1u) << std::hex << e->m_flags << " " << e->m_textureLevel << " " << e->m_scaledDistance;
    Checker check;
    check.Check(g);
    EXPECT_EQ(check.fault, "");
    const size_t fine = ChunkTriangles(e).size();
    EXPECT_GT(fine, 2u);  // the flat chunk's west edge follows its neighbour's boxes
    // Far away the west chunk coarsens, and the east one with it in the same pass.
    g.Settle({-300000, 1536, -100});
    check.Check(g);
    EXPECT_EQ(check.fault, "");
    EXPECT_LT(ChunkTriangles(e).size(), fine);
}

TEST(TrnTriangulate, ANoticeForAReleasedChunkIsSkippedWithoutCost) {
    LodGround g(2, 1, 0);
    g.Fill([](u32 x, u32 y) { return 300.0f * (float)((x * 7 + y * 13) % 5); });
    g.Settle({1536, 1536, -100});
    CTrnUpdate& u = g->update;
    g->taskMgr.AddDecimateTask(TASK_DECIMATE, 1);
    ASSERT_EQ(g->taskMgr.GetActiveValue(), 1u);
    TrnTask* task = g->taskMgr.Head(TASK_DECIMATE);
    task->phase   = 1;
    g.Chunk(0, 0)->m_splitsToBeSent |= 1u << TRN_DIR_EAST;
    u.m_splitNotices.Add({0, 0, TRN_DIR_EAST});  // toward a live neighbour: cost 5
    u.m_splitNotices.Add({1, 0, TRN_DIR_EAST});  // off the terrain's east edge: no neighbour
    u.m_splitNotices.Add({0, 0, TRN_DIR_NORTH});
    i64 units = 5;
    EXPECT_TRUE(TrnDecimateStep(g.m_terrain, &units));
    EXPECT_EQ(units, 0);
    EXPECT_EQ(task->phase, 2u);
    EXPECT_EQ(g.Chunk(0, 0)->m_splitsToBeSent, 0);
    units = 1000000;
    EXPECT_TRUE(TrnDecimateStep(g.m_terrain, &units));
    EXPECT_EQ(g->taskMgr.TaskCount(), 0u);
}

}  // namespace
