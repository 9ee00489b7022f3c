/*
 * Blends the tile textures that meet at each terrain cell, by two routes. For low detail,
 * TrnBlendStep composes a chunk's DXT1 image over several budgeted calls, and TrnBlendMipStep then
 * filters the remaining small levels from it. For full detail, TrnTexBlendHi packs the tiles into
 * one atlas, and TrnBlendFullVertices writes coordinates into it for each cell's four vertices.
 * Both routes share the corner orders cached in the texture manager and seed their generators
 * alike, so they choose the same base variants. The atlas needs Setup before AddTile.
 */
#include "Engine/Map/Terrain/TrnBlend.h"

#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnGeometry.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <cstring>

// Sorts the four corners by type with five compare-and-swap steps and packs their indices two bits
// each, lowest type first. Types {5, 2, 5, 2} give the order 1, 3, 2, 0, hence 0x2D. Ties are not
// kept in corner order, as 2 before 0 shows; since the first corner of a type supplies its tile
// id, changing the tie-break can change the tile drawn.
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
    // The chunk coordinate is the cache's whole key: asking again for the same chunk returns the
    // stored codes, even if its tile ids have changed since.
    if (tex.m_cornerChunk.x == chunk.x && tex.m_cornerChunk.y == chunk.y)
        return;
    const CTrnMapMgr& map   = terrain->mapMgr;
    const u32         count = map.GetTileCount();
    ASSERT_MSG(count, "tileTypes");
    auto type = [&](u32 x, u32 y) {
        const u32 id = map.TileIds().At(x, y);
        // Ids past the tile table count as type 0 instead of reading beyond it. The blend
        // functions below use the same rule, which keeps their types in line with these codes.
        return id < count ? map.TileBytes()[id] : (u8)0;
    };
    tex.m_cornerCodes.resize(TRN_CELLS);
    for (u32 y = 0; y < CHUNK_SIZE; ++y)
        for (u32 x = 0; x < CHUNK_SIZE; ++x) {
            // A cell's corners are its own tile and the ones to the east, south and south-east, so
            // the last row and column read one tile beyond the chunk.
            const u32 gx = chunk.x * CHUNK_SIZE + x, gy = chunk.y * CHUNK_SIZE + y;
            const u8  t[4] = {type(gx, gy), type(gx + 1, gy), type(gx, gy + 1), type(gx + 1, gy + 1)};
            tex.m_cornerCodes[y * CHUNK_SIZE + x] = TrnCornerOrder(t);
        }
    tex.m_cornerChunk = chunk;
}

// ---- The low-detail blend texture ---------------------------------------------------------------

namespace {

// These tables are indexed by tile mip level b. A cell is 8 >> b blocks wide, so a row of 32 cells
// has 32 * 8 * 8 = 2048 blocks at level 0 and 32 at level 3.
constexpr u32 ROWS_PER_STEP[4]   = {1, 4, 16, 32};
constexpr u32 BLOCKS_PER_ROW[4]  = {2048, 512, 128, 32};
constexpr u32 COST_PER_BLOCK[4]  = {700, 748, 983, 1147};
constexpr u32 BASE_CELL[4]       = {12, 2, 5, 8};  // the plain quadrants 0..3 of a tile's atlas
constexpr u32 MIP_COST           = 265;
constexpr u8  TRANSPARENT[16]    = {};

// The first 8 bytes of a DXT3 block hold sixteen 4-bit alphas, so comparing whole bytes with 0 or
// 0xFF tests all sixteen texels at once.
bool AlphaIs(const u8* block, u8 value) {
    for (u32 i = 0; i < 8; ++i)
        if (block[i] != value)
            return false;
    return true;
}

// Depends on the coordinate alone, so rebuilding a chunk repeats its random choices. Chunk (3, 5)
// gives 0x30005.
u32 Seed(TrnChunkCoord chunk) { return chunk.x << 16 ^ chunk.y; }

}  // namespace

// Composes one DXT1 block from three DXT3 blocks, lowest layer first. Where a single layer decides
// the result, its 8 colour bytes are copied, which avoids the loss and cost of decoding and
// encoding again. The base layer's alpha is never consulted.
void TrnBlendBlock(const u8* const layers[TRN_LAYERS], u8 out[8]) {
    const u8* base = layers[0];
    const u8* mid  = layers[1];
    const u8* top  = layers[2];
    if (AlphaIs(top, 0xFF)) {
        std::memcpy(out, top + 8, 8);
        return;
    }
    if (AlphaIs(top, 0)) {
        if (AlphaIs(mid, 0xFF)) {
            std::memcpy(out, mid + 8, 8);
            return;
        }
        if (AlphaIs(mid, 0)) {
            std::memcpy(out, base + 8, 8);
            return;
        }
    }
    // An opaque middle layer hides the base completely, so blending can start from it and go
    // straight to the top layer.
    const bool  midOpaque = AlphaIs(mid, 0xFF);
    TrnDxtColor texels[16];
    TrnDxtDecodeColors(midOpaque ? mid + 8 : base + 8, texels);
    for (u32 l = midOpaque ? 2 : 1; l < TRN_LAYERS; ++l) {
        const u8* layer = layers[l];
        if (AlphaIs(layer, 0))
            continue;
        TrnDxtColor over[16];
        TrnDxtDecodeColors(layer + 8, over);
        for (u32 i = 0; i < 16; ++i) {
            // DXT3 stores the even texel in the low nibble. Multiplying by 17 spreads 0..15 over
            // 0..255, so 15 becomes fully opaque.
            const u32 a8 = 17u * (layer[i / 2] >> (4 * (i & 1)) & 15);
            // Multiplying by 258 and shifting by 16 stands in for a division by 255 and fits in 32
            // bits. With alpha 136, 200 over 100 gives 39100, hence 153; 255 over 255 stays 255.
            auto      mix = [a8](u32 above, u32 below) { return (u8)(((a8 * above + (255 - a8) * below) * 258) >> 16); };
            texels[i] = {mix(over[i].r, texels[i].r), mix(over[i].g, texels[i].g), mix(over[i].b, texels[i].b)};
        }
    }
    TrnDxtEncodeColors(texels, out);
}

void TrnBlendCell(TrnTerrain* terrain, u32 b, const u32 tileIds[4], const u8 types[4], u8 code, u32 variant,
                  u32 pitch, u8* out) {
    ASSERT(b < 4);
    CTrnTexMgr& tex    = terrain->texMgr;
    // Drawn even when variant fixes the choice, so each cell uses up exactly one number and the
    // later cells do not shift. TileLayers does the same, which keeps the two routes in step.
    const u32   random = tex.m_random.Next() & 3;
    const u32   side   = 8 >> b;
    // Each layer: its tile and atlas cell.
    u32       ids[TRN_LAYERS], cells[TRN_LAYERS];
    u32       count = 0;
    const u32 low   = code & 3;
    ids[count]      = tileIds[low];
    // A variant of 0 means a random quadrant; other values use their low two bits, so 4 forces
    // quadrant 0.
    cells[count++]  = BASE_CELL[variant ? variant & 3 : random];
    // Sorted corners put equal types next to each other, so each pass takes one run and gathers
    // its corners into a mask that serves as the atlas cell. With types {5, 2, 5, 2} and code
    // 0x2D, the base is corner 1, corner 3 is skipped as the same type, and corners 2 and 0 form
    // mask 5.
    for (u32 i = 1; i < 4;) {
        const u32 corner = code >> (2 * i) & 3;
        if (types[corner] == types[low]) {
            ++i;
            continue;
        }
        u32 mask = 0, j = i;
        for (; j < 4 && types[code >> (2 * j) & 3] == types[corner]; ++j)
            mask |= 1u << (code >> (2 * j) & 3);
        if (count < TRN_LAYERS) {  // a fourth type is left out
            ids[count]     = tileIds[corner];
            cells[count++] = mask;
        }
        i = j;
    }
    const u8* start[TRN_LAYERS];
    for (u32 l = 0; l < TRN_LAYERS; ++l) {
        const CTrnTileTex* tile = l < count ? tex.Tile(ids[l]) : nullptr;
        // A cell's side * side blocks lie together in the tile's level, so the cell index scales
        // by that amount. Unused layers and tiles without low-detail bits stay null and read the
        // all-zero block, whose zero alpha lets the layers beneath show.
        start[l] = tile && tile->loBits
                       ? TrnMipLevel(tile->loBits, b) + (size_t)cells[l] * side * side * TRN_DXT3_BLOCK_BYTES
                       : nullptr;
    }
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            const u8* blocks[TRN_LAYERS];
            for (u32 l = 0; l < TRN_LAYERS; ++l)
                blocks[l] = start[l] ? start[l] + (size_t)(y * side + x) * TRN_DXT3_BLOCK_BYTES : TRANSPARENT;
            TrnBlendBlock(blocks, out + ((size_t)y * pitch + x) * TRN_DXT1_BLOCK_BYTES);
        }
}

// Does one slice of a chunk's low-detail texture. The step word holds the next cell row in its low
// 16 bits and the output mip level above them; tile level b is that level plus the built level L.
// Returns false, with nothing changed, when the budget refuses the charge, so the caller can
// repeat the call later. From L = 0 the levels take 32, 8, 2 and 1 calls, 43 in all.
bool TrnBlendStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units) {
    ASSERT_MSG(chunk, "chunk");
    const u32 L      = chunk->m_builtTextureLevel;
    const u32 row    = *step & 0xFFFF;
    const u32 offset = *step >> TRN_BLEND_STEP_LEVEL_SHIFT;
    const u32 b      = L + offset;
    ASSERT(L < 4 && b < 4 && row < CHUNK_SIZE);
    // The table values come to 1400, 1496, 1966 and 1147 for levels 0 to 3, so the cap applies to
    // each and a step costs 1000.
    const u32 cost = (ROWS_PER_STEP[b] * BLOCKS_PER_ROW[b] * COST_PER_BLOCK[b]) >> 10;
    if (!TrnCharge(units, cost < 1000 ? cost : 1000))
        return false;
    CTrnTexMgr& tex = terrain->texMgr;
    // Repeated on each step because a vertex build for another chunk may have replaced the cached
    // codes since the last one.
    TrnComputeCornerOrders(terrain, chunk->m_coord);
    // Step 0 is the first row of the first level, reached once per build. The buffer must be empty
    // here, so one chunk's texture is built at a time.
    if (!*step) {
        tex.m_random.Seed(Seed(chunk->m_coord));
        ASSERT_MSG(!tex.m_loResBuffer, "!m_loResBuffer");
        const u32 dims[2] = {1024u >> L, 1024u >> L};
        tex.m_loResBuffer.reset(GrImageAlloc(GR_FORMAT_DXT1, dims, 0, nullptr));
    }
    const CTrnMapMgr& map       = terrain->mapMgr;
    const u32         tileCount = map.GetTileCount();
    auto              type      = [&](u32 id) { return id < tileCount ? map.TileBytes()[id] : (u8)0; };
    const u32         side      = 8 >> b;
    const u32         pitch     = CHUNK_SIZE * side;  // blocks a row of level b - L
    u8*               out       = TrnMipLevel(tex.m_loResBuffer.get(), b - L);
    const u32         end       = row + ROWS_PER_STEP[b] < CHUNK_SIZE ? row + ROWS_PER_STEP[b] : CHUNK_SIZE;
    for (u32 y = row; y < end; ++y)
        for (u32 x = 0; x < CHUNK_SIZE; ++x) {
            const u32 gx = chunk->m_coord.x * CHUNK_SIZE + x, gy = chunk->m_coord.y * CHUNK_SIZE + y;
            const u32 ids[4]   = {map.TileIds().At(gx, gy), map.TileIds().At(gx + 1, gy), map.TileIds().At(gx, gy + 1),
                                  map.TileIds().At(gx + 1, gy + 1)};
            const u8  types[4] = {type(ids[0]), type(ids[1]), type(ids[2]), type(ids[3])};
            TrnBlendCell(terrain, b, ids, types, tex.m_cornerCodes[y * CHUNK_SIZE + x], map.GetTileBits(gx, gy), pitch,
                         out + ((size_t)y * side * pitch + x * side) * TRN_DXT1_BLOCK_BYTES);
        }
    if (end < CHUNK_SIZE) {
        *step = end | offset << TRN_BLEND_STEP_LEVEL_SHIFT;
        return true;
    }
    // Every level starts from the same seed and visits the cells in the same order, so a cell
    // keeps its base variant from one mip level to the next.
    tex.m_random.Seed(Seed(chunk->m_coord));
    // At level 3 a cell is a single block, the smallest that can be copied from the tiles; smaller
    // levels are left to TrnBlendMipStep.
    if (b == 3) {
        *step  = 0;
        *phase = 4;
    } else {
        *step = (offset + 1) << TRN_BLEND_STEP_LEVEL_SHIFT;
    }
    return true;
}

// Fills the levels that TrnBlendStep leaves, in a single call with one charge. Each level is
// averaged from the one above it, so they must run from large to small. It relies on the buffer
// with levels 0 to 3 - L complete, and leaves the buffer in place.
bool TrnBlendMipStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units) {
    ASSERT_MSG(chunk, "chunk");
    const u32 L = chunk->m_builtTextureLevel;
    ASSERT(L < 4);
    if (!TrnCharge(units, MIP_COST))
        return false;
    CTrnTexMgr& tex = terrain->texMgr;
    ASSERT_MSG(tex.m_loResBuffer, "m_loResBuffer");
    const u32 dims[2] = {1024u >> L, 1024u >> L};
    const u32 levels  = GrImageCalcLevelCount(dims);
    // L is below 4, so the first level here is at least 1 and a level above it exists.
    for (u32 level = 4 - L; level < levels; ++level) {
        // Levels narrower than 4 texels still occupy one whole block.
        const u32 above  = (dims[0] >> (level - 1)) / 4 ? (dims[0] >> (level - 1)) / 4 : 1;  // blocks a row
        const u32 blocks = (dims[0] >> level) / 4 ? (dims[0] >> level) / 4 : 1;
        const u8* src    = TrnMipLevel(tex.m_loResBuffer.get(), level - 1);
        u8*       dst    = TrnMipLevel(tex.m_loResBuffer.get(), level);
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                TrnDxtColor square[4][16];  // the 2 x 2 source blocks, row-major
                for (u32 q = 0; q < 4; ++q) {
                    // When the level above is a single block, the clamp makes all four source
                    // quarters read that block instead of running past it.
                    const u32 sx = 2 * bx + (q & 1) < above ? 2 * bx + (q & 1) : above - 1;
                    const u32 sy = 2 * by + (q >> 1) < above ? 2 * by + (q >> 1) : above - 1;
                    TrnDxtDecodeColors(src + ((size_t)sy * above + sx) * TRN_DXT1_BLOCK_BYTES, square[q]);
                }
                TrnDxtColor texels[16];
                for (u32 y = 0; y < 4; ++y)
                    for (u32 x = 0; x < 4; ++x) {
                        u32 r = 0, g = 0, bl = 0;
                        for (u32 j = 0; j < 2; ++j)
                            for (u32 i = 0; i < 2; ++i) {
                                const u32          px = 2 * x + i, py = 2 * y + j;
                                // The upper part of px and py picks one of the four blocks and the
                                // rest the texel in it: px 5, py 2 is block 1, texel 9.
                                const TrnDxtColor& c  = square[(py / 4) * 2 + px / 4][(py % 4) * 4 + px % 4];
                                r += c.r, g += c.g, bl += c.b;
                            }
                        texels[4 * y + x] = {(u8)(r / 4), (u8)(g / 4), (u8)(bl / 4)};
                    }
                TrnDxtEncodeColors(texels, dst + ((size_t)by * blocks + bx) * TRN_DXT1_BLOCK_BYTES);
            }
    }
    *phase = 5;
    *step  = 0;
    return true;
}

// ---- The full-detail atlas ------------------------------------------------------------------------

TrnTexBlendHi::~TrnTexBlendHi() {
    HandleCloseSafe(m_texture);
}

// Sizes the atlas for count tiles plus the default one, rounded up to a power of two and split
// into a grid whose width equals its height or is twice it. 12 tiles need 16 slots, 4 x 4; 16
// tiles need 32, 8 x 4. Calling it again closes the old texture and restarts at slot 0, so the
// tiles must then be added anew.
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
    // A quadrant is 128 texels wide and is sampled from 8.5 to 119.5, 111 texels. The 8.5 left on
    // each side is a margin for filtering against the neighbouring quadrants.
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
    // Recorded before Advance moves the origin on; TileLayers points its unused layers at this
    // centre.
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

// Copies a tile into the next free slot and records its origin for later texture coordinates. Call
// it after Setup, at most count times. The first call turns hiBits into a texture that takes
// ownership of them, hence the pointer is cleared; a later call, after another Setup, copies from
// the kept hiTexture.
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

// Moves to the next slot, left to right and then down. The checks come before the step, so filling
// the last slot is allowed and advancing once more is not. Slot sizes are powers of two, so the
// repeated additions stay exact.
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

// Full-detail counterpart of TrnBlendCell: chooses up to three layers for a cell and gives each of
// its four corners a coordinate per layer. A layer word holds the tile id in its low 16 bits, the
// quadrant above them and a turn flag, so tile 7 with quadrant 2 is 0x20007.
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
        // The atlas has no quadrant for some corner masks, so a shape can take two pieces, each
        // using up a layer. Pieces that no longer fit are dropped, and the higher types lose out
        // because they come last.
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
            // An unused layer samples a one-texel patch in the middle of the default tile, whose
            // transparency leaves the other layers unchanged.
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
            // Reversing the corner order turns the quadrant by 180 degrees: corner 0 takes the
            // coordinate of corner 3, and corner 1 that of corner 2.
            const u32 from = turned ? 3 - k : k;
            uv[k][l][0]    = corners[from][0];
            uv[k][l][1]    = corners[from][1];
        }
    }
}

// Writes the blend coordinates of a chunk's full-detail vertices, four per cell with cells in row
// order, so vertices must have room for 4 * CHUNK_SIZE * CHUNK_SIZE entries. Other vertex fields
// are left alone.
void TrnBlendFullVertices(TrnTerrain* terrain, TrnChunkCoord chunk, TrnFullVertex* vertices) {
    CTrnTexMgr& tex = terrain->texMgr;
    if (tex.m_tiles.empty())
        return;  // no tile textures in this context: the words stay 0
    TrnComputeCornerOrders(terrain, chunk);
    // A generator of its own: a vertex build between two steps of a chunk's blend texture must
    // not shift the variants that texture draws.
    tex.m_vertexRandom.Seed(Seed(chunk));
    float origins[256][2] = {};  // the default slot's origin (0, 0) past the tile textures
    // The local table has 256 entries, so m_tileOrigins must not be longer.
    for (u32 id = 0; id < tex.m_tileOrigins.size(); ++id)
        origins[id][0] = tex.m_tileOrigins[id][0], origins[id][1] = tex.m_tileOrigins[id][1];
    const CTrnMapMgr& map       = terrain->mapMgr;
    const u32         tileCount = map.GetTileCount();
    auto              type      = [&](u32 id) { return id < tileCount ? map.TileBytes()[id] : (u8)0; };
    for (u32 y = 0; y < CHUNK_SIZE; ++y)
        for (u32 x = 0; x < CHUNK_SIZE; ++x) {
            const u32 gx = chunk.x * CHUNK_SIZE + x, gy = chunk.y * CHUNK_SIZE + y;
            const u32 ids[4]   = {map.TileIds().At(gx, gy), map.TileIds().At(gx + 1, gy), map.TileIds().At(gx, gy + 1),
                                  map.TileIds().At(gx + 1, gy + 1)};
            const u8  types[4] = {type(ids[0]), type(ids[1]), type(ids[2]), type(ids[3])};
            u32       layers[TRN_LAYERS];
            float     uv[4][TRN_LAYERS][2];
            // The layer words are not kept; the coordinates already contain tile, quadrant and
            // turn. They are grouped by vertex first, so each vertex's share can be copied in one
            // piece below.
            tex.m_atlas->TileLayers(ids, types, tex.m_cornerCodes[y * CHUNK_SIZE + x], map.GetTileBits(gx, gy),
                                    &tex.m_vertexRandom, origins, layers, uv);
            TrnFullVertex* q = vertices + 4 * (CHUNK_SIZE * y + x);
            for (u32 k = 0; k < 4; ++k)
                std::memcpy(q[k].blend, uv[k], sizeof(q[k].blend));
        }
}
