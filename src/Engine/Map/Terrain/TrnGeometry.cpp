/*
 * Turns a terrain chunk's heights into drawable geometry, swaps finished parts into the chunk's
 * model and lists the models a view shows. The vertex builders fill buffers held by the terrain's
 * CTrnUpdate; TrnMakeGeoset wraps the one that fits the chunk's detail and leaves the set pending
 * on the chunk. Install then moves the pending geometry, material and indices over, with the
 * chunk's detail flags deciding which parts may be joined. It also drops the fence model, which
 * TrnGetRenderModelsForView builds again for a visible chunk while borders are shown. A smaller z
 * is higher ground throughout.
 */
#include "Engine/Map/Terrain/TrnGeometry.h"

#include "Engine/Map/Terrain/TrnBlend.h"

#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Grid points along a chunk side. The full-detail normals are read up to point CHUNK_SIZE, so this
// must be at least CHUNK_SIZE + 1.
constexpr u32 GEOMETRY_DIM = TRN_TEMPLATE_DIM;
constexpr u32 FLAT_COLOR   = 0xFF8C8A6Eu;  // the ground's colour until its textures are made
constexpr u32 VIS_LEVEL    = 4;            // one bit a terrain chunk
constexpr u32 VIS_CENTRE   = 12;           // the camera's chunk in a row of 25

// While this is null, TrnGetRenderModelsForView makes no visibility test and lists the built
// chunks of the whole active rectangle.
TrnVisBitsProc s_visBits;

}  // namespace

void TrnSetVisBitsProc(TrnVisBitsProc proc) { s_visBits = proc; }

// Central differences over two tiles: the slope along x is (he - hw) / 192, and the vector {slope
// x, slope y, -1} is doubled, which gives the division by 96 and the -2. With he - hw = 96 and no
// slope along y the result is {1, 0, -2}. At the terrain's edge the point's own height stands in
// for the missing neighbour, so the slope across the edge counts half.
Vec3 TrnGridNormal(const TrnTerrain* t, u32 x, u32 y) {
    const float h  = TrnHeightAt(t, x, y);
    const float hw = x > 0 ? TrnHeightAt(t, x - 1, y) : h;
    // dims counts tiles, so the grid has one more point each way and x == dims.x is still a valid
    // point.
    const float he = x + 1 <= t->dims.x ? TrnHeightAt(t, x + 1, y) : h;
    const float hn = y > 0 ? TrnHeightAt(t, x, y - 1) : h;
    const float hs = y + 1 <= t->dims.y ? TrnHeightAt(t, x, y + 1) : h;
    // World y falls as grid y grows, hence north minus south here but east minus west for x.
    return {(he - hw) / (float)XY_DIST, (hn - hs) / (float)XY_DIST, -2.0f};
}

// ---- Vertices ----

void CTrnUpdate::BuildLodVertices(TrnTerrain* terrain, TrnChunkCoord coord) {
    // The key is the chunk's coordinates alone: a second call for the same chunk keeps the old
    // vertices even if heights have changed in between.
    if (m_lodVertexChunk.x == coord.x && m_lodVertexChunk.y == coord.y)
        return;
    const TrnTableSet& t  = TrnTables();
    TrnLodVertex*      v  = reinterpret_cast<TrnLodVertex*>(m_lodVertices);
    const float        x0 = terrain->rect.x0 + (float)TRN_CHUNK_UNITS * (float)coord.x;
    const float        y1 = terrain->rect.y1 - (float)TRN_CHUNK_UNITS * (float)coord.y;
    for (u32 j = 0; j < GEOMETRY_DIM; ++j)
        for (u32 i = 0; i < GEOMETRY_DIM; ++i) {
            const u32     gx = CHUNK_SIZE * coord.x + i, gy = CHUNK_SIZE * coord.y + j;
            // Vertices are written in the order given by vertexMap. ComputePeaks stores its peaks
            // as indices in that same order, so both must use the one table.
            TrnLodVertex& out = v[t.vertexMap[GEOMETRY_DIM * j + i]];
            const Vec3    n   = TrnGridNormal(terrain, gx, gy);
            out               = {{x0 + (float)(XY_DIST * i), y1 - (float)(XY_DIST * j), TrnHeightAt(terrain, gx, gy)},
                                 {n.x, n.y, n.z},
                                 {t.lodTexCoord[i], t.lodTexCoord[j]}};
        }
    m_lodVertexChunk = coord;
}

void CTrnUpdate::BuildFullVertices(TrnTerrain* terrain, TrnChunkCoord coord) {
    // A buffer still held here was never adopted by a geoset, since TrnMakeGeoset clears the
    // pointer when one takes it.
    MemFree(m_fullVertices);
    m_fullVertices    = (u8*)MemAlloc(TRN_FULL_VERTEX_COUNT * TRN_FULL_VERTEX_BYTES, MEM_FLAG_ZERO, __FILE__, __LINE__);
    m_fullVertexChunk = coord;
    TrnFullVertex* v  = reinterpret_cast<TrnFullVertex*>(m_fullVertices);
    const float    x0 = terrain->rect.x0 + (float)TRN_CHUNK_UNITS * (float)coord.x;
    const float    y1 = terrain->rect.y1 - (float)TRN_CHUNK_UNITS * (float)coord.y;
    const u32      bx = CHUNK_SIZE * coord.x, by = CHUNK_SIZE * coord.y;
    for (u32 j = 0; j < CHUNK_SIZE; ++j)
        for (u32 i = 0; i < CHUNK_SIZE; ++i) {
            // Tiles share no vertices: tile (i, j) owns the four from 4 * (32 * j + i), so the
            // last tile (31, 31) ends at vertex 4095.
            TrnFullVertex* q = v + 4 * (CHUNK_SIZE * j + i);
            const float    x = x0 + (float)(XY_DIST * i), y = y1 - (float)(XY_DIST * j);
            for (u32 k = 0; k < 4; ++k) {
                // Bit 0 of k steps one tile along x and bit 1 one grid row down. For tile (31, 0),
                // k = 1 is the chunk's corner with uv {1, 0}.
                const u32 di = k & 1, dj = k >> 1;
                q[k].pos[0]  = x + (float)(XY_DIST * di);
                q[k].pos[1]  = y - (float)(XY_DIST * dj);
                q[k].pos[2]  = TrnHeightAt(terrain, bx + i + di, by + j + dj);
                q[k].uv[0]   = (float)(i + di) / (float)CHUNK_SIZE;
                q[k].uv[1]   = (float)(j + dj) / (float)CHUNK_SIZE;
            }
        }
    TrnBlendFullVertices(terrain, coord, v);
    // Normals are worked out once a grid point and then copied, as an inner point is a corner of
    // four tiles. Points on the chunk's border read heights of the neighbouring chunk, so the
    // shading meets without a seam.
    std::vector<Vec3> normals(GEOMETRY_DIM * GEOMETRY_DIM);
    for (u32 j = 0; j < GEOMETRY_DIM; ++j)
        for (u32 i = 0; i < GEOMETRY_DIM; ++i)
            normals[GEOMETRY_DIM * j + i] = TrnGridNormal(terrain, bx + i, by + j);
    for (u32 j = 0; j < CHUNK_SIZE; ++j)
        for (u32 i = 0; i < CHUNK_SIZE; ++i)
            for (u32 k = 0; k < 4; ++k) {
                const Vec3& n   = normals[GEOMETRY_DIM * (j + (k >> 1)) + i + (k & 1)];
                float*      out = v[4 * (CHUNK_SIZE * j + i) + k].normal;
                out[0]          = n.x;
                out[1]          = n.y;
                out[2]          = n.z;
            }
}

// Finds, for each node of a tree with four children a node, the LOD vertex of the highest ground
// under it, and the chunk's height range on the way. Nodes 0 to 84 are the inner levels (1 + 4 +
// 16 + 64) and the leaves start at 85. The chunk must exist and have its peak field allocated.
void CTrnUpdate::ComputePeaks(TrnTerrain* terrain, TrnChunkCoord coord) {
    const TrnTableSet& t     = TrnTables();
    CTrnChunk*         chunk = terrain->chunkMgr.GetChunk(coord);
    ASSERT(chunk && chunk->m_peakField);
    float     height[TRN_SPLIT_NODE_COUNT];
    // Named for the ground, not the number: the lowest ground has the largest sample, so each
    // starts at the opposite infinity.
    float     lowest = -INFINITY, highest = INFINITY;  // largest and smallest sample value
    const u32 bx = CHUNK_SIZE * coord.x, by = CHUNK_SIZE * coord.y;
    for (u32 n = 85; n < TRN_SPLIT_NODE_COUNT; ++n) {
        const u32 u = t.nodeCorner[n][0], v = t.nodeCorner[n][1];
        float     best = INFINITY;
        u32       peak = t.vertexMap[GEOMETRY_DIM * v + u];
        // A leaf spans two tiles each way, so it tests 3 x 3 points, and its border points are
        // tested by the neighbouring leaves too.
        for (u32 j = v; j <= v + 2; ++j)
            for (u32 i = u; i <= u + 2; ++i) {
                const float h = TrnHeightAt(terrain, bx + i, by + j);
                // The strict test keeps the first of equal heights in row order, so flat ground
                // gives the leaf's own corner.
                if (h < best) {
                    best = h;
                    peak = t.vertexMap[GEOMETRY_DIM * j + i];
                }
                if (h > lowest)
                    lowest = h;
                if (h < highest)
                    highest = h;
            }
        chunk->m_peakField[n] = (u16)peak;
        height[n]             = best;
    }
    // Runs from 84 down to 0 because a node's children have higher numbers and must be done first:
    // node 84 reads 337 to 340, node 0 reads 1 to 4.
    for (u32 n = 85; n-- > 0;) {
        u32 best = 4 * n + 1;
        for (u32 c = 4 * n + 2; c <= 4 * n + 4; ++c)
            if (height[c] < height[best])
                best = c;
        chunk->m_peakField[n] = chunk->m_peakField[best];
        height[n]             = height[best];
    }
    chunk->m_lowest  = lowest;
    chunk->m_highest = highest;
}

// ---- Geosets ----

void TrnMakeGeoset(TrnTerrain* terrain, CTrnChunk* chunk) {
    CTrnUpdate& u = terrain->update;
    HGrGeoset   geoset;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        // The buffer of the first phase, unless the chunk turned full detail after it (or a
        // cancelled build of another chunk left its buffer).
        if (!u.m_fullVertices || u.m_fullVertexChunk.x != chunk->m_coord.x || u.m_fullVertexChunk.y != chunk->m_coord.y)
            u.BuildFullVertices(terrain, chunk->m_coord);
        u16* indices = (u16*)MemAlloc(TRN_QUAD_INDEX_COUNT * sizeof(u16), 0, __FILE__, __LINE__);
        TrnQuadIndices(indices);
        geoset = GrGeosetCreate(TRN_FULL_VERTEX_COUNT, TRN_FVF_FULL, u.m_fullVertices, TRN_QUAD_INDEX_COUNT, indices,
                                GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
        // The geoset owns the buffer now. A pointer left here would be freed by the next
        // BuildFullVertices while the geoset still uses it.
        u.m_fullVertices = nullptr;
    } else {
        u.BuildLodVertices(terrain, chunk->m_coord);
        // No adopt flags, so the LOD buffer stays with the update for the next chunk. The set
        // starts without indices; Install supplies them.
        geoset = GrGeosetCreate(TRN_VERT_COUNT, TRN_FVF_LOD, u.m_lodVertices, 0, nullptr, 0);
    }
    chunk->SetPendingGeoset(geoset);
    // Closes only the local handle, so the chunk must hold a reference of its own by now.
    HandleClose(geoset);
}

HGrMaterial TrnMakeFlatMaterial() {
    const u32 color = FLAT_COLOR;
    return GrMaterialCreateColor(&color);
}

// ---- Install ----

void CTrnChunk::Install(TrnTerrain* terrain) {
    // 1. Geometry, unless the model's detail differs: then the pair waits for a new model.
    bool waited = false;
    if (m_pendingGeoset) {
        // The fences follow the old heights. With the pointer cleared, UpdateFence makes new ones
        // when they are next wanted.
        HandleCloseSafe(m_debugModel);
        m_debugModel = nullptr;
        // A model takes new geometry in place only at its own detail. If an LOD model gets a
        // full-detail set, the set stays pending and the old model goes on drawing until a
        // full-detail material is there as well.
        if (!m_model || FlagTest(CHUNK_FLAG_MODEL_FULL) != FlagTest(CHUNK_FLAG_GEOSET_FULL)) {
            waited = true;
        } else {
            HandleCloseSafe(m_installedGeoset);
            // The chunk's reference moves from pending to installed, so the pending pointer is
            // cleared and not closed.
            m_installedGeoset = m_pendingGeoset;
            m_pendingGeoset   = nullptr;
            GrModelSetSubmodelGeometry(m_model, 0, m_installedGeoset);
        }
    }
    // 2. Material.
    bool swapped = false;
    // Tested apart from the geometry, so a material that fits the current model goes in even while
    // a geoset of the other detail waits.
    if (m_pendingMaterial && m_model && FlagTest(CHUNK_FLAG_MODEL_FULL) == FlagTest(CHUNK_FLAG_MATERIAL_FULL)) {
        HandleCloseSafe(m_installedMaterial);
        m_installedMaterial = m_pendingMaterial;
        m_pendingMaterial   = nullptr;
        GrModelSetSubmodelMaterial(m_model, 0, m_installedMaterial);
        swapped = true;
    }
    // 3. A new model for a matching pair.
    if ((waited || !swapped) && m_pendingGeoset && m_pendingMaterial &&
        FlagTest(CHUNK_FLAG_GEOSET_FULL) == FlagTest(CHUNK_FLAG_MATERIAL_FULL)) {
        // Reached for a chunk's first model and for a change of detail. Both parts must be pending
        // and agree in detail, so a model never mixes full-detail geometry with an LOD material or
        // the reverse.
        HandleCloseSafe(m_installedGeoset);
        HandleCloseSafe(m_installedMaterial);
        HandleCloseSafe(m_model);
        m_installedGeoset   = m_pendingGeoset;
        m_installedMaterial = m_pendingMaterial;
        m_pendingGeoset     = nullptr;
        m_pendingMaterial   = nullptr;
        m_model             = GrModelCreate(1, &m_installedGeoset, &m_installedMaterial, nullptr, nullptr);
        // The vertices already hold world positions, so the model needs no placement of its own.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(m_model, 0);
        GrModelSetCategory(m_model, TRN_RENDER_CATEGORY);
        if (FlagTest(CHUNK_FLAG_GEOSET_FULL))
            FlagSet(CHUNK_FLAG_MODEL_FULL);
        else
            FlagClear(CHUNK_FLAG_MODEL_FULL);
    }
    // 4. Indices: never onto full-detail geometry.
    if (m_indexBuffer.indices) {
        // Comes after the geometry steps so that the indices reach the set just installed. Without
        // an installed set they are freed, and the triangle count keeps its old value.
        if (FlagTest(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_MODEL_FULL) || !m_installedGeoset) {
            MemFree(m_indexBuffer.indices);
        } else {
            GrGeosetSetIndices(m_installedGeoset, m_indexCount, m_indexBuffer.indices, m_vertexLimit,
                               GR_GEOSET_ADOPT_INDICES);
            m_triangleCount = m_indexCount / 3;
        }
        // The buffer has been either freed or adopted by this point, so the chunk must not hold on
        // to it.
        m_indexBuffer.indices = nullptr;
    }
    // 5.
    FlagClear(CHUNK_FLAG_DETAIL_ENTERED | CHUNK_FLAG_AWAITING_INSTALL);
    // 6. One overlay texture over the whole terrain: the chunk samples its share.
    if (m_model && terrain->texMgr.m_displayMode == 1) {
        const float sx = 1.0f / (float)terrain->chunks[0], sy = 1.0f / (float)terrain->chunks[1];
        // The share starts half a tile early: sx covers 32 tiles, so sx / 64 is half of one. With
        // 16 chunks along x, chunk 4 has sx = 0.0625 and an offset of 0.25 - 0.0009765625 =
        // 0.2490234375.
        const Vec3  offset = {(float)m_coord.x * sx - sx / 64, (float)m_coord.y * sy - sy / 64, 0};
        const Vec3  scale  = {sx, sy, 0};
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrTransformScale(GR_TRANSFORM_TEXTURE, &scale);
        GrModelSetTexTransform(m_model, 0);
    }
}

// ---- Drawing ----

namespace {

// The fence of one grid line of a chunk: six vertices a segment, four triangles.
void AddFence(const TrnTerrain* t, u32 x0, u32 y0, bool alongX, std::vector<float>* verts, std::vector<u16>* idx) {
    // Each segment is a V seen end on: vertices 4 and 5 lie on the ground line, and 0 to 3 are 50
    // units above it and 12 to either side. The ends follow the terrain's height, so the fence
    // bends with the ground at each grid point.
    for (u32 k = 0; k < CHUNK_SIZE; ++k) {
        const u32   ax = alongX ? x0 + k : x0, ay = alongX ? y0 : y0 + k;
        const u32   bx = alongX ? ax + 1 : ax, by = alongX ? ay : ay + 1;
        const float wa[2] = {t->rect.x0 + (float)(XY_DIST * ax), t->rect.y1 - (float)(XY_DIST * ay)};
        const float wb[2] = {t->rect.x0 + (float)(XY_DIST * bx), t->rect.y1 - (float)(XY_DIST * by)};
        const float ha = TrnHeightAt(t, ax, ay), hb = TrnHeightAt(t, bx, by);
        const float side[2] = {alongX ? 0 : TRN_FENCE_HALF_WIDTH, alongX ? TRN_FENCE_HALF_WIDTH : 0};
        // Taken before the insert, so several fences can share one pair of arrays. Two fences make
        // 2 * 32 * 6 = 384 vertices, well inside a u16.
        const u16   base    = (u16)(verts->size() / 3);
        const float v[6][3] = {
            {wa[0] + side[0], wa[1] + side[1], ha - TRN_FENCE_HEIGHT}, {wa[0] - side[0], wa[1] - side[1], ha - TRN_FENCE_HEIGHT},
            {wb[0] - side[0], wb[1] - side[1], hb - TRN_FENCE_HEIGHT}, {wb[0] + side[0], wb[1] + side[1], hb - TRN_FENCE_HEIGHT},
            {wa[0], wa[1], ha},                                        {wb[0], wb[1], hb},
        };
        for (const auto& p : v)
            verts->insert(verts->end(), p, p + 3);
        // The first two triangles are the wall on the minus side (vertices 1 and 2), the last two
        // the wall on the plus side (0 and 3).
        const u16 tri[12] = {4, 2, 1, 4, 5, 2, 4, 3, 5, 4, 0, 3};
        for (u16 i : tri)
            idx->push_back((u16)(base + i));
    }
}

HGrMaterial FenceMaterial(u32 color) {
    HGrTexture  tex    = GrTextureCreateColor(&color);
    const u32   op     = 7;
    HGrMaterial result = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0xC0, 0);
    HandleClose(tex);
    return result;
}

HGrGeoset FenceGeoset(const std::vector<float>& verts, const std::vector<u16>& idx) {
    // The geoset adopts its buffers, and a vector cannot give its storage away, so the data is
    // copied into blocks from MemAlloc.
    void* v = MemAlloc(verts.size() * sizeof(float), 0, __FILE__, __LINE__);
    u16*  i = (u16*)MemAlloc(idx.size() * sizeof(u16), 0, __FILE__, __LINE__);
    std::memcpy(v, verts.data(), verts.size() * sizeof(float));
    std::memcpy(i, idx.data(), idx.size() * sizeof(u16));
    return GrGeosetCreate((u32)(verts.size() / 3), GR_FVF_POSITION, v, (u32)idx.size(), i,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

void UpdateFence(const TrnTerrain* t, CTrnChunk* c) {
    if (!t->showBorders) {
        HandleCloseSafe(c->m_debugModel);
        c->m_debugModel = nullptr;
        return;
    }
    // An existing fence model is kept from frame to frame; Install drops it when new geometry
    // arrives.
    if (c->m_debugModel)
        return;
    const u32 cx = c->m_coord.x, cy = c->m_coord.y, bx = CHUNK_SIZE * cx, by = CHUNK_SIZE * cy;
    const u32 nx = t->chunks[0], ny = t->chunks[1];
    std::vector<HGrGeoset>   geosets;
    std::vector<HGrMaterial> materials;
    std::vector<float>       verts;
    std::vector<u16>         idx;
    // Only the chunk's first row line and first column line are drawn; the other two sides come
    // from its neighbours' fences.
    AddFence(t, bx, by, true, &verts, &idx);
    AddFence(t, bx, by, false, &verts, &idx);
    geosets.push_back(FenceGeoset(verts, idx));
    materials.push_back(FenceMaterial(TRN_FENCE_COLOR));
    // The wall line runs through the middle of the second chunk row from either edge, leaving out
    // the outermost columns. With 16 x 16 chunks that is cy 1 or 14 with cx 1 to 14; wallCol is
    // the same with the axes swapped. Chunk (1, 1) gets both.
    const bool wallRow = (cy == 1 || cy + 2 == ny) && cx > 0 && cx + 1 < nx;
    const bool wallCol = (cx == 1 || cx + 2 == nx) && cy > 0 && cy + 1 < ny;
    for (u32 w = 0; w < 2; ++w) {
        if (!(w == 0 ? wallRow : wallCol))
            continue;
        verts.clear();
        idx.clear();
        if (w == 0)
            AddFence(t, bx, by + CHUNK_SIZE / 2, true, &verts, &idx);
        else
            AddFence(t, bx + CHUNK_SIZE / 2, by, false, &verts, &idx);
        geosets.push_back(FenceGeoset(verts, idx));
        materials.push_back(FenceMaterial(TRN_WALL_COLOR));
    }
    c->m_debugModel = GrModelCreate((u32)geosets.size(), geosets.data(), materials.data(), nullptr, nullptr);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(c->m_debugModel, 0);
    // The model must keep references of its own, as the chunk stores only the model and these
    // handles end here.
    for (HGrGeoset g : geosets)
        HandleClose(g);
    for (HGrMaterial m : materials)
        HandleClose(m);
}

}  // namespace

void TrnGetRenderModelsForView(TrnTerrain* terrain, u32 view, TArray<HGrModel>* models) {
    const TrnChunkRect& active = terrain->update.m_activeRect;
    if (active.Empty())
        return;
    // A chunk adds two models at the most, its own and its fences.
    models->Resize(models->Count() + 2 * (active.x1 - active.x0) * (active.y1 - active.y0), models->Count());
    const u32* rows = nullptr;
    if (s_visBits)
        rows = s_visBits(view, VIS_LEVEL, nullptr);
    const i32 camX = terrain->update.m_cameraCell[0], camY = terrain->update.m_cameraCell[1];
    TrnForEachEntry(&terrain->chunkMgr, active, [&](CTrnChunkIter& iter) {
        CTrnChunk* c = iter.Chunk();
        if (!ChunkIsBuilt(c))
            return;
        if (rows) {
            // The rows are a 25 x 25 window with the camera's chunk in the middle. With the camera
            // at (40, 40), chunk (43, 38) is bit 15 of rows[10]. Chunks outside the window are
            // skipped before rows is read; the signed type lets those before it come out negative.
            const i64 r = (i64)iter.Y() - camY + VIS_CENTRE, b = (i64)iter.X() - camX + VIS_CENTRE;
            if (r < 0 || b < 0 || r > 2 * VIS_CENTRE || b > 2 * VIS_CENTRE || !((rows[r] >> b) & 1))
                return;
        }
        // Done after the visibility test, so fences are built only for chunks that are about to be
        // drawn.
        UpdateFence(terrain, c);
        if (c->m_model)
            models->Add(c->m_model);
        if (c->m_debugModel)
            models->Add(c->m_debugModel);
    });
}
