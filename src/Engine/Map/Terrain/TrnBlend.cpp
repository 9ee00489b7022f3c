#include "Engine/Map/Terrain/TrnBlend.h"

#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <cstring>

u8 TrnCornerOrder(const u8 t[4]) {
    u32 a = 0, b = 1;
    if (t[0] > t[1])
        a = 1, b = 0;
    u32 c = 2;
    if (t[a] > t[2])
        c = a, a = 2;
    u32 lowest = a, d = 3;
    if (t[a] > t[3])
        lowest = 3, d = a;
    if (t[b] > t[c]) {
        const u32 s = b;
        b = c, c = s;
    }
    u32 second = b;
    if (t[b] > t[d])
        second = d, d = b;
    u32 third = c, fourth = d;
    if (t[c] > t[d])
        third = d, fourth = c;
    return (u8)(lowest | second << 2 | third << 4 | fourth << 6);
}

void TrnComputeCornerOrders(TrnTerrain* terrain, TrnChunkCoord chunk) {
    CTrnTexMgr& tex = terrain->texMgr;
    if (tex.m_cornerChunk.x == chunk.x && tex.m_cornerChunk.y == chunk.y)
        return;
    const CTrnMapMgr& map   = terrain->mapMgr;
    const u32         count = map.GetTileCount();
    ASSERT_MSG(count, "tileTypes");
    auto type = [&](u32 x, u32 y) {
        const u32 id = map.TileIds().At(x, y);
        return id < count ? map.TileBytes()[id] : (u8)0;
    };
    tex.m_cornerCodes.resize(TRN_CELLS);
    for (u32 y = 0; y < CHUNK_SIZE; ++y)
        for (u32 x = 0; x < CHUNK_SIZE; ++x) {
            const u32 gx = chunk.x * CHUNK_SIZE + x, gy = chunk.y * CHUNK_SIZE + y;
            const u8  t[4] = {type(gx, gy), type(gx + 1, gy), type(gx, gy + 1), type(gx + 1, gy + 1)};
            tex.m_cornerCodes[y * CHUNK_SIZE + x] = TrnCornerOrder(t);
        }
    tex.m_cornerChunk = chunk;
}

// ---- The full-detail atlas ------------------------------------------------------------------------

TrnTexBlendHi::~TrnTexBlendHi() {
    HandleCloseSafe(m_texture);
}

void TrnTexBlendHi::Setup(u32 count) {
    ASSERT_MSG(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
    HandleCloseSafe(m_texture);
    m_texture       = nullptr;
    m_origin[0]     = m_origin[1] = 0.0f;
    m_advTilePos[0] = m_advTilePos[1] = 0;
    u32 slots = 1;
    while (slots < count + 1)
        slots <<= 1;
    u32 h = 0;
    while ((1u << h) < slots)
        ++h;
    m_tileDims[0]       = 1u << (h - h / 2);
    m_tileDims[1]       = 1u << (h / 2);
    const u32 dims[2]   = {256 * m_tileDims[0], 256 * m_tileDims[1]};
    m_slot[0]           = 1.0f / (float)m_tileDims[0];
    m_slot[1]           = 1.0f / (float)m_tileDims[1];
    m_texel[0]          = 1.0f / (float)dims[0];
    m_texel[1]          = 1.0f / (float)dims[1];
    m_extent[0]         = m_slot[0] / 2 - 17 * m_texel[0];
    m_extent[1]         = m_slot[1] / 2 - 17 * m_texel[1];
    for (u32 q = 0; q < 4; ++q) {
        m_quadrant[q][0] = (q & 1 ? m_slot[0] / 2 : 0.0f) + 8.5f * m_texel[0];
        m_quadrant[q][1] = (q & 2 ? m_slot[1] / 2 : 0.0f) + 8.5f * m_texel[1];
    }
    m_texture = GrTextureCreateEmpty(GR_FORMAT_DXT3, dims, 6, 0x350);

    // Slot 0: the transparent mid-grey default tile.
    const u32 tileDims[2] = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
    void*     bits        = GrImageAlloc(GR_FORMAT_DXT3, tileDims, TRN_TILE_HI_LEVELS, nullptr);
    static constexpr u8 DEFAULT_BLOCK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    for (u32 level = 0; level < TRN_TILE_HI_LEVELS; ++level) {
        const u32 side = (HTILE_TEXEL_CX >> level) >= 4 ? (HTILE_TEXEL_CX >> level) / 4 : 1;
        u8*       p    = static_cast<u8*>(static_cast<void**>(bits)[level]);
        for (u32 b = 0; b < side * side; ++b)
            std::memcpy(p + 16 * b, DEFAULT_BLOCK, 16);
    }
    m_defaultOrigin[0] = m_origin[0];
    m_defaultOrigin[1] = m_origin[1];
    m_defaultCentre[0] = m_origin[0] + m_slot[0] / 2;
    m_defaultCentre[1] = m_origin[1] + m_slot[1] / 2;
    HGrTexture tile = GrTextureCreate(bits, GR_FORMAT_DXT3, tileDims, TRN_TILE_HI_LEVELS, GR_TEXTURE_TRANSFER_OWNERSHIP);
    const u32  pos[2] = {0, 0};
    GrTextureCopy(m_texture, pos, tile, 0);
    HandleClose(tile);
    Advance();
}

void TrnTexBlendHi::AddTile(CTrnTileTex* record) {
    ASSERT(record && (record->hiBits || record->hiTexture));
    record->atlasU = m_origin[0];
    record->atlasV = m_origin[1];
    if (record->hiBits) {
        const u32 dims[2] = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
        HandleCloseSafe(record->hiTexture);
        record->hiTexture = GrTextureCreate(record->hiBits, GR_FORMAT_DXT3, dims, TRN_TILE_HI_LEVELS,
                                            GR_TEXTURE_TRANSFER_OWNERSHIP);
        record->hiBits = nullptr;
    }
    const u32 pos[2] = {256 * m_advTilePos[0], 256 * m_advTilePos[1]};
    GrTextureCopy(m_texture, pos, record->hiTexture, 0);
    Advance();
}

void TrnTexBlendHi::Advance() {
    ASSERT_MSG(m_advTilePos[0] < m_tileDims[0], "m_advTilePos.x < m_tileDims.x");
    ASSERT_MSG(m_advTilePos[1] < m_tileDims[1], "m_advTilePos.y < m_tileDims.y");
    m_origin[0] += m_slot[0];
    if (++m_advTilePos[0] == m_tileDims[0]) {
        m_advTilePos[0] = 0;
        m_origin[0]     = 0.0f;
        ++m_advTilePos[1];
        m_origin[1] += m_slot[1];
    }
}

void TrnTexBlendHi::TileLayers(const u32 tileIds[4], const u8 types[4], u8 code, u32 variant, CRandom* rng,
                               const float (*origins)[2], u32 layers[TRN_LAYERS],
                               float uv[4][TRN_LAYERS][2]) const {
    const u32 random = rng->Next() & 3;
    u32       count  = 0;
    const u32 low    = code & 3;
    layers[count++]  = tileIds[low] | (variant ? variant & 3 : random) << 16;
    layers[1] = layers[2] = TRN_LAYER_NONE;
    for (u32 i = 1; i < 4;) {
        const u32 corner = code >> (2 * i) & 3;
        if (types[corner] == types[low]) {
            ++i;
            continue;
        }
        u32 mask = 0, j = i;
        for (; j < 4 && types[code >> (2 * j) & 3] == types[corner]; ++j)
            mask |= 1u << (code >> (2 * j) & 3);
        const TrnBlendShape shape     = TRN_BLEND_SHAPES[mask];
        const u16           pieces[2] = {shape.first, shape.second};
        for (u16 piece : pieces)
            if (piece != TRN_BLEND_PIECE_NONE && count < TRN_LAYERS)
                layers[count++] = tileIds[corner] | (u32)(piece & 3) << 16 |
                                  (piece & TRN_BLEND_PIECE_ROTATED ? TRN_LAYER_TURNED : 0);
        i = j;
    }
    for (u32 l = 0; l < TRN_LAYERS; ++l) {
        if (layers[l] == TRN_LAYER_NONE) {
            const float c = m_defaultCentre[0], d = m_defaultCentre[1];
            const float patch[4][2] = {{c, d}, {c + m_texel[0], d}, {c, d + m_texel[1]}, {c + m_texel[0], d + m_texel[1]}};
            for (u32 k = 0; k < 4; ++k)
                uv[k][l][0] = patch[k][0], uv[k][l][1] = patch[k][1];
            continue;
        }
        const u32   id = layers[l] & 0xFFFF, q = (layers[l] >> 16) & 0x7FFF;
        const float a = origins[id][0] + m_quadrant[q][0], b = origins[id][1] + m_quadrant[q][1];
        const float du = m_extent[0], dv = m_extent[1];
        const bool  turned = layers[l] & TRN_LAYER_TURNED;
        const float corners[4][2] = {{a, b}, {a + du, b}, {a, b + dv}, {a + du, b + dv}};
        for (u32 k = 0; k < 4; ++k) {
            const u32 from = turned ? 3 - k : k;
            uv[k][l][0]    = corners[from][0];
            uv[k][l][1]    = corners[from][1];
        }
    }
}
