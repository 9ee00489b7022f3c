// A terrain for the level-of-detail tests and the triangles its chunks draw.
//
//   LodGround        a terrain of cx x cy chunks whose north-west corner is (0, 3072 cy); Fill
//                    sets every height sample; Settle runs the update for a camera until no task
//                    is left
//   ChunkTriangles   the triangles a chunk draws, in grid points of the terrain (33 x 33 per
//                    chunk, sharing their borders): its quads at full detail, else the leaf
//                    boxes' triangles of the box map it draws from
#pragma once

#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"

#include "Engine/Gr/Geoset/GrGeoset.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

struct GridTri {
    std::array<u32, 3> x, y;  // terrain grid points
};

class LodGround {
public:
    LodGround(u32 cx, u32 cy, u32 quality = 2) {
        m_terrain = TrnCreate({0, 0, 3072.0f * cx, 3072.0f * cy}, 0);
        m_terrain->texMgr.m_qualityLevel = quality;
        m_terrain->update.m_detailRadius = 12;
    }
    ~LodGround() { TrnDestroy(m_terrain); }
    LodGround(const LodGround&)            = delete;
    LodGround& operator=(const LodGround&) = delete;

    template <typename F>
    void Fill(F&& height) {
        for (u32 y = 0; y <= m_terrain->dims.y; ++y)
            for (u32 x = 0; x <= m_terrain->dims.x; ++x)
                m_terrain->mapMgr.Heights().At(x, y) = height(x, y);
        m_terrain->mapMgr.UpdateAllBounds();
    }
    // The world point of grid point (X, Y) moved by fx east and fy south.
    float2 At(float X, float Y, float fx = 0, float fy = 0) const {
        return {96.0f * X + fx, m_terrain->rect.y1 - 96.0f * Y - fy};
    }
    void Settle(const Vec3& camera) {
        TrnUpdate(m_terrain, camera, nullptr, 0);
        // The first run re-evaluates the chunks for the camera; further ones finish the tasks.
        for (int i = 0; i < 100 && (i == 0 || m_terrain->taskMgr.TaskCount()); ++i)
            m_terrain->update.Run(m_terrain, 5000000);
        ASSERT_EQ(m_terrain->taskMgr.TaskCount(), 0u);
        // One more run installs the last generation.
        m_terrain->update.Run(m_terrain, 5000000);
    }
    CTrnChunk*  Chunk(u32 x, u32 y) const { return m_terrain->chunkMgr.GetChunkOrNull(x, y); }
    TrnTerrain* operator->() const { return m_terrain; }

    TrnTerrain* m_terrain;
};

inline std::vector<GridTri> ChunkTriangles(const CTrnChunk* c) {
    const TrnTableSet&   t = TrnTables();
    std::vector<GridTri> out;
    const u32            ox = 32 * c->m_coord.x, oy = 32 * c->m_coord.y;
    if (c->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        for (u32 j = 0; j < 32; ++j)
            for (u32 i = 0; i < 32; ++i) {
                const u32 x = ox + i, y = oy + j;
                out.push_back({{x, x + 1, x}, {y, y, y + 1}});
                out.push_back({{x, x + 1, x + 1}, {y + 1, y, y + 1}});
            }
        return out;
    }
    std::vector<u16> indices(TRN_QUAD_INDEX_COUNT);
    u16*             cursor = indices.data();
    c->m_boxes->Chain().ForEach([&](u16 leaf) { TrnEmitBoxTriangles(*c->m_boxes, leaf, &cursor); });
    for (u16* p = indices.data(); p < cursor; p += 3) {
        GridTri tri;
        for (u32 k = 0; k < 3; ++k) {
            tri.x[k] = ox + t.vertCoord[p[k]][0];
            tri.y[k] = oy + t.vertCoord[p[k]][1];
        }
        out.push_back(tri);
    }
    return out;
}

// The triangles the installed geometry sets draw, in world coordinates.
struct DrawnMesh {
    std::vector<Vec3> verts;
    std::vector<u32>  tris;  // three vertex indices a triangle
};

inline void AppendDrawn(const CTrnChunk* c, DrawnMesh* m) {
    if (!c || !c->m_installedGeoset)
        return;
    const u32   id = IGrGeosetGetId(IGrGeosetFromHandle(c->m_installedGeoset));
    u32         indexCount, used, vertexCount, fvf;
    const u16*  indices;
    const void* vertices;
    DdiGeosetGetIndices(id, &indexCount, &indices, &used);
    DdiGeosetGetVertices(id, &vertexCount, &vertices, &fvf);
    const u32 stride = fvf == 261 ? 32 : 56;
    const u32 base   = (u32)m->verts.size();
    for (u32 i = 0; i < vertexCount; ++i) {
        const float* p = reinterpret_cast<const float*>(static_cast<const u8*>(vertices) + (size_t)stride * i);
        m->verts.push_back({p[0], p[1], p[2]});
    }
    for (u32 i = 0; i < indexCount; ++i)
        m->tris.push_back(base + indices[i]);
}

inline DrawnMesh DrawnTerrain(const LodGround& g) {
    DrawnMesh           m;
    const TrnChunkCoord grid = g->chunkMgr.GridDims();
    for (u32 y = 0; y < grid.y; ++y)
        for (u32 x = 0; x < grid.x; ++x)
            AppendDrawn(g.Chunk(x, y), &m);
    return m;
}
