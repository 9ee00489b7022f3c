/*
 * Converts between world coordinates and the terrain's tile and vertex indices, and looks up chunk
 * light maps. World y grows northward while rows count southward, so y conversions start from
 * rect.y1 and x conversions from rect.x0. The opacity query turns its point into a chunk and a
 * tile, fetches the light map through TrnGetLightMap, samples its alpha and closes the handle it
 * was given.
 */
#include "Engine/Map/Terrain/TrnBasic.h"

#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <cmath>

u32 TrnQueryVertexRect(const TrnTerrain* terrain, const float worldRect[4], u32 alignment, u32 vertexRect[4],
                       u32 centre[2], u32 count[2]) {
    ASSERT_MSG(terrain, "terrain");
    ASSERT_MSG(vertexRect, "vertexRect");
    ASSERT_MSG(worldRect[2] >= worldRect[0], "worldRect.x1 >= worldRect.x0");
    ASSERT_MSG(worldRect[3] >= worldRect[1], "worldRect.y1 >= worldRect.y0");
    ASSERT_MSG(MathBitCount(alignment) == 1, "MathBitCount(alignment) == 1");
    const TrnRect& rect = terrain->rect;
    const float    hw = (worldRect[2] - worldRect[0]) / 2, hh = (worldRect[3] - worldRect[1]) / 2;
    // Snapping the centre moves the whole rectangle without resizing it: x from 100 to 300 has
    // centre 200, which snaps to 192, so the span becomes 92 to 292.
    const float    cx = (float)MathRound((worldRect[0] + hw) / TRN_TILE_SIDE) * TRN_TILE_SIDE;
    const float    cy = (float)MathRound((worldRect[1] + hh) / TRN_TILE_SIDE) * TRN_TILE_SIDE;
    // Taken before clipping, so the count keeps its size at the terrain's edge: 92 to 292 rounds
    // to vertices 1 and 3, giving 3.
    if (count) {
        count[0] = (u32)(MathRound((cx + hw) / TRN_TILE_SIDE) + 1 - MathRound((cx - hw) / TRN_TILE_SIDE));
        count[1] = (u32)(MathRound((cy + hh) / TRN_TILE_SIDE) + 1 - MathRound((cy - hh) / TRN_TILE_SIDE));
    }
    const float x0 = std::fmax(rect.x0, cx - hw), x1 = std::fmin(rect.x1, cx + hw);
    const float y0 = std::fmax(rect.y0, cy - hh), y1 = std::fmin(rect.y1, cy + hh);
    vertexRect[0] = MathRoundU((x0 - rect.x0) / TRN_TILE_SIDE);
    vertexRect[1] = MathRoundU((rect.y1 - y1) / TRN_TILE_SIDE);
    vertexRect[2] = MathRoundU((x1 - rect.x0) / TRN_TILE_SIDE) + 1;
    vertexRect[3] = MathRoundU((rect.y1 - y0) / TRN_TILE_SIDE) + 1;
    // The start rounds down and the exclusive end rounds up: with alignment 8, 5 to 13 becomes 0
    // to 16. The end is then capped at dims, whereas the unaligned path can reach dims + 1.
    if (alignment > 1) {
        const u32 mask = ~(alignment - 1);
        vertexRect[0] &= mask;
        vertexRect[1] &= mask;
        vertexRect[2] = (vertexRect[2] - 1 + alignment) & mask;
        vertexRect[3] = (vertexRect[3] - 1 + alignment) & mask;
        vertexRect[2] = vertexRect[2] < terrain->dims.x ? vertexRect[2] : terrain->dims.x;
        vertexRect[3] = vertexRect[3] < terrain->dims.y ? vertexRect[3] : terrain->dims.y;
    }
    if (centre) {
        centre[0] = MathRoundU((cx - rect.x0) / TRN_TILE_SIDE);
        centre[1] = MathRoundU((rect.y1 - cy) / TRN_TILE_SIDE);
    }
    return vertexRect[0] < vertexRect[2] && vertexRect[1] < vertexRect[3];
}

u32 TrnQueryNearestVertex(const TrnTerrain* terrain, const float point[2], u32 coord[2]) {
    ASSERT_MSG(coord, "coord");
    const float dx = point[0] - terrain->rect.x0, dy = terrain->rect.y1 - point[1];
    // Offsets above minus half a tile round to 0 or more, which keeps the unsigned casts below
    // valid. The negated form also rejects NaN, and coord stays unwritten on failure.
    if (!(dx > -TRN_TILE_SIDE / 2 && dx < TRN_TILE_SIDE * (float)terrain->dims.x + TRN_TILE_SIDE / 2 &&
          dy > -TRN_TILE_SIDE / 2 && dy < TRN_TILE_SIDE * (float)terrain->dims.y + TRN_TILE_SIDE / 2))
        return 0;
    coord[0] = (u32)MathRound(dx / TRN_TILE_SIDE);
    coord[1] = (u32)MathRound(dy / TRN_TILE_SIDE);
    return 1;
}

void TrnQueryAllVertices(u32 rect[4], const TrnTerrain* terrain) {
    rect[0] = 0;
    rect[1] = 0;
    // N tiles have N + 1 vertices on a side, and the end is exclusive.
    rect[2] = terrain->dims.x + 1;
    rect[3] = terrain->dims.y + 1;
}

void TrnQueryElementSize(float size[2], u32 element) {
    switch (element) {
    case 0:
        size[0] = size[1] = TRN_TILE_SIDE * CHUNK_SIZE;
        break;
    case 1:
        size[0] = size[1] = TRN_TILE_SIDE;
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'element'");
    }
}

HGrTexture TrnGetLightMap(TrnTerrain* terrain, const u32 tile[2], u32* level) {
    ASSERT_MSG(tile[0] < terrain->dims.x && tile[1] < terrain->dims.y,
               "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    if (level)
        *level = 0;
    // Integer division finds the chunk: with 32 tiles a side, tile 70 lies in chunk 2.
    CTrnChunk* chunk = terrain->chunkMgr.GetChunk({tile[0] / CHUNK_SIZE, tile[1] / CHUNK_SIZE});
    if (!chunk || !chunk->m_texture)
        return nullptr;
    if (level)
        *level = chunk->m_builtTextureLevel;
    return (HGrTexture)HandleDuplicate(chunk->m_texture);
}

u32 TrnQueryTextureOpaque(TrnTerrain* terrain, const float point[2]) {
    const TrnRect& rect = terrain->rect;
    if (!(point[0] >= rect.x0 && point[0] < rect.x1 && point[1] >= rect.y0 && point[1] < rect.y1))
        return 0;
    // In chunk units the whole part selects the chunk and the fraction is the position inside its
    // light map.
    const float u = (point[0] - rect.x0) / (TRN_TILE_SIDE * CHUNK_SIZE);
    const float v = (rect.y1 - point[1]) / (TRN_TILE_SIDE * CHUNK_SIZE);
    const u32   cx = MathFloorU(u), cy = MathFloorU(v);
    const u32   tile[2] = {cx * CHUNK_SIZE < terrain->dims.x ? cx * CHUNK_SIZE : terrain->dims.x - 1,
                           cy * CHUNK_SIZE < terrain->dims.y ? cy * CHUNK_SIZE : terrain->dims.y - 1};
    u32         level   = 0;
    HGrTexture  texture = TrnGetLightMap(terrain, tile, &level);
    if (!texture)
        return 0;
    const float uv[2] = {u - (float)cx, v - (float)cy};
    // The mip level sampled falls as the built level rises: 0 gives 2, 1 gives 1, and 2 or more
    // gives 0.
    const u8    alpha = GrTextureSampleAlpha(texture, uv, level <= 1 ? 2 - level : 0);
    HandleClose(texture);
    return alpha == 255;
}
