// Chunk geometry: the LOD vertex cache and normals, the peak field, the install of pending
// geometry, materials and indices across the switch to full detail, and the models handed to the
// renderer with the visibility rows and the border fences.
#include "Engine/Map/Terrain/TrnGeometry.h"

#include "Engine/Map/Terrain/TrnLod.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Model/GrModel.h"
#include "TrnMeshKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const TrnLodVertex* LodVertex(const LodGround& g, u32 i, u32 j) {
    return reinterpret_cast<const TrnLodVertex*>(g->update.m_lodVertices) + TrnTables().vertexMap[33 * j + i];
}

TEST(TrnGeometry, LodVerticesAreBuiltOncePerOwnerAndEdgeNormalsUseTheirOwnHeight) {
    LodGround g(2, 1);
    g.Fill([](u32 x, u32 y) { return 3.0f * x - 2.0f * y; });
    CTrnUpdate& u = g->update;
    u.BuildLodVertices(g.m_terrain, {0, 0});
    const TrnLodVertex* v = LodVertex(g, 32, 32);
    EXPECT_EQ(v->pos[0], 3072.0f);
    EXPECT_EQ(v->pos[1], 0.0f);
    EXPECT_EQ(v->pos[2], 96.0f - 64.0f);
    EXPECT_EQ(v->uv[0], 0.99951171875f);
    EXPECT_EQ(LodVertex(g, 0, 0)->uv[1], 0.00048828125f);
    // The same chunk again: the buffer is kept (a changed height is not read).
    g->mapMgr.Heights().At(32, 32) = 500;
    u.BuildLodVertices(g.m_terrain, {0, 0});
    EXPECT_EQ(LodVertex(g, 32, 32)->pos[2], 32.0f);
    // Another chunk, then the first again: both built.
    u.BuildLodVertices(g.m_terrain, {1, 0});
    EXPECT_EQ(LodVertex(g, 0, 32)->pos[2], 500.0f);
    EXPECT_EQ(LodVertex(g, 0, 32)->pos[0], 3072.0f);
    u.BuildLodVertices(g.m_terrain, {0, 0});
    EXPECT_EQ(LodVertex(g, 32, 32)->pos[2], 500.0f);
    // Normals: central differences; off the terrain a sample's own height stands in.
    g->mapMgr.Heights().At(32, 32) = 32;
    const Vec3 inner = TrnGridNormal(g.m_terrain, 10, 10);
    EXPECT_FLOAT_EQ(inner.x, 6.0f / 96);
    EXPECT_FLOAT_EQ(inner.y, 4.0f / 96);
    EXPECT_EQ(inner.z, -2.0f);
    const Vec3 east = TrnGridNormal(g.m_terrain, 64, 10);  // the terrain's east edge
    EXPECT_FLOAT_EQ(east.x, 3.0f / 96);
    const Vec3 corner = TrnGridNormal(g.m_terrain, 0, 0);
    EXPECT_FLOAT_EQ(corner.x, 3.0f / 96);
    EXPECT_FLOAT_EQ(corner.y, 2.0f / 96);
}

TEST(TrnGeometry, PeaksAreTheHighestSamplesOfEachNode) {
    LodGround    g(1, 1);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> h(-1000, 1000);
    g.Fill([&](u32, u32) { return h(rng); });
    g.Settle({1536, 1536, -5000});
    CTrnChunk* c = g.Chunk(0, 0);
    ASSERT_TRUE(ChunkIsBuilt(c));
    const TrnTableSet& t = TrnTables();
    float lo = -INFINITY, hi = INFINITY;
    for (u32 n = 0; n < TRN_SPLIT_NODE_COUNT; ++n) {
        const u32 x = t.nodeCorner[n][0], y = t.nodeCorner[n][1], s = t.nodeSize[n];
        float     best = INFINITY;
        for (u32 j = y; j <= y + s; ++j)
            for (u32 i = x; i <= x + s; ++i) {
                best = std::min(best, g->mapMgr.Heights().At(i, j));
                lo   = std::max(lo, g->mapMgr.Heights().At(i, j));
                hi   = std::min(hi, g->mapMgr.Heights().At(i, j));
            }
        const u32* p = t.vertCoord[c->m_peakField[n]];
        EXPECT_EQ(g->mapMgr.Heights().At(p[0], p[1]), best) << n;
    }
    EXPECT_EQ(c->m_lowest, lo);
    EXPECT_EQ(c->m_highest, hi);
}

TEST(TrnGeometry, AChunkKeepsItsModelUntilFullDetailGeometryAndMaterialArePending) {
    LodGround g(2, 2);
    g.Settle({-20000, 3072, -100});  // far: adaptive chunks
    CTrnChunk* c = g.Chunk(0, 0);
    ASSERT_NE(c->m_model, nullptr);
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_MODEL_FULL));
    const HGrModel   old         = c->m_model;
    const HGrGeoset  oldGeoset   = c->m_installedGeoset;
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetFromHandle(oldGeoset)), c->m_indexCount);
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(oldGeoset)), c->m_vertexLimit);

    // Full detail: a full geoset is pending, its material not yet.
    c->FlagSet(CHUNK_FLAG_FULL_DETAIL);
    g->update.BuildFullVertices(g.m_terrain, c->m_coord);
    TrnMakeGeoset(g.m_terrain, c);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_GEOSET_FULL));
    c->m_indexBuffer.indices = (u16*)MemAlloc(6 * sizeof(u16), 0, __FILE__, __LINE__);
    c->m_indexCount          = 6;
    c->Install(g.m_terrain);
    EXPECT_EQ(c->m_model, old);
    EXPECT_EQ(c->m_installedGeoset, oldGeoset);
    EXPECT_NE(c->m_pendingGeoset, nullptr);
    EXPECT_EQ(c->m_indexBuffer.indices, nullptr);  // freed, never attached
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetFromHandle(oldGeoset)), c->m_triangleCount * 3);
    // With the full material the pair replaces the model in one install.
    HGrMaterial m = TrnMakeFlatMaterial();
    c->SetPendingMaterial(m);
    HandleClose(m);
    c->Install(g.m_terrain);
    EXPECT_NE(c->m_model, nullptr);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_MODEL_FULL));
    EXPECT_EQ(c->m_pendingGeoset, nullptr);
    EXPECT_EQ(c->m_pendingMaterial, nullptr);
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetFromHandle(c->m_installedGeoset)), 6144u);
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(c->m_installedGeoset)), 4096u);
    EXPECT_EQ((void*)IGrModelGetSubmodelGeometry(IGrModelFromHandle(c->m_model), 0),
              (void*)IGrGeosetFromHandle(c->m_installedGeoset));

    // A chunk that turns full detail between the build phases, while another chunk's full-detail
    // vertices wait from a cancelled build: its geoset holds its own square.
    CTrnChunk* d = g.Chunk(1, 1);
    g->update.BuildFullVertices(g.m_terrain, {0, 1});
    d->FlagSet(CHUNK_FLAG_FULL_DETAIL);
    TrnMakeGeoset(g.m_terrain, d);
    ASSERT_NE(d->m_pendingGeoset, nullptr);
    u32         count, fvf;
    const void* vertices;
    DdiGeosetGetVertices(IGrGeosetGetId(IGrGeosetFromHandle(d->m_pendingGeoset)), &count, &vertices, &fvf);
    ASSERT_EQ(count, 4096u);
    const TrnFullVertex* first = static_cast<const TrnFullVertex*>(vertices);
    EXPECT_EQ(first->pos[0], 3072.0f);
    EXPECT_EQ(first->pos[1], 3072.0f);
}

u32 s_visRows[25];
const u32* OnlyCameraChunk(u32, u32 level, const u32** end) {
    EXPECT_EQ(level, 4u);
    if (end)
        *end = s_visRows + 25;
    return s_visRows;
}

TEST(TrnGeometry, VisibleChunksAreDrawnWithTheirFences) {
    LodGround g(4, 4);
    g.Settle({3072 + 1536, 9216 - 1536, -300});  // in chunk (1, 1)
    TArray<HGrModel> models;
    TrnGetRenderModels(g.m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 16u);
    // The visibility rows: only the camera's chunk (row 12, bit 12) and its east neighbour.
    s_visRows[12] = (1u << 12) | (1u << 13);
    TrnSetVisBitsProc(OnlyCameraChunk);
    models.Clear();
    TrnGetRenderModels(g.m_terrain, 0, &models);
    ASSERT_EQ(models.Count(), 2u);
    EXPECT_EQ(models[0], g.Chunk(1, 1)->m_model);
    EXPECT_EQ(models[1], g.Chunk(2, 1)->m_model);
    // Fences: a model after each chunk's, walls in row 1 and column 2 (chunksX - 2).
    g->showBorders = 1;
    models.Clear();
    TrnGetRenderModels(g.m_terrain, 0, &models);
    ASSERT_EQ(models.Count(), 4u);
    EXPECT_EQ(models[1], g.Chunk(1, 1)->m_debugModel);
    EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(models[1])), 3u);  // row 1 and column 1
    EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(models[3])), 3u);  // row 1 and column 2
    g->showBorders = 0;
    models.Clear();
    TrnGetRenderModels(g.m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 2u);
    EXPECT_EQ(g.Chunk(1, 1)->m_debugModel, nullptr);
    TrnSetVisBitsProc(nullptr);
}

}  // namespace
