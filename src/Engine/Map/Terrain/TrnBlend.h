// Terrain blending by tile type: the corner order of each cell (the square between four tile
// corners), and the full-detail atlas that holds every tile texture at full resolution with the
// three blend layers a tile draws from it.
//
//   TrnCornerOrder          the corner order code of four tile types: four 2-bit corner numbers,
//                           lowest type first, by a fixed network of six compare-and-exchange
//                           steps (ties follow the network)
//   TrnComputeCornerOrders  the 1024 codes of a chunk's cells into the texture manager's cache
//                           (nothing when they are this chunk's already)
//   TrnBlendStep            texture phase 3: a chunk's low-detail DXT1 texture (side 1024 >> L at
//                           texture level L), cell rows at a time, composed in the compressed
//                           domain from the corner tiles' low-resolution atlases (TrnTileTex.h)
//   TrnBlendMipStep         texture phase 4: the remaining mip levels by 2 x 2 averages
//   TrnBlendCell            one cell's blocks from its layers
//   TrnBlendBlock           one DXT1 block from three DXT3 layer blocks
//   TrnBlendFullVertices    the six blend words of a full-detail chunk's vertices: each tile's
//                           three layers' atlas coordinates (u, v as floats, layer by layer)
//   TrnTexBlendHi           the atlas: slots of 256 x 256 texels (slot 0 the transparent default
//                           tile, tile i slot i + 1), its texture (DXT3, 6 levels) and the
//                           texture coordinates of a tile's layers
//
// Blending a cell: its base layer is the lowest corner's tile at the plain quadrant of the cell's
// variant (0: drawn from the texture manager's generator, which every chunk seeds with
// (x << 16) ^ y and every atlas level seeds again, so the image does not depend on how the work
// is cut); each further group of corners of one higher type lays that tile's atlas cell of the
// group's corner mask on top. A block is copied where the top layer is opaque (or transparent
// over an opaque one), else decoded, blended by the 4-bit alphas and encoded again
// (TrnDxtEncodeColors).
//
// Layer codes: bits 0-15 the tile id, bits 16-30 the quadrant (0..3) of the tile's slot, bit 31 a
// quadrant turned by 180 degrees; TRN_LAYER_NONE for none. A tile's first layer is the tile of its
// lowest corner at the quadrant of its variant (or a random one); each further group of corners of
// one higher type adds the pieces of the blend shape of its corner mask. At most three layers are
// drawn: tile types from a map file can ask for more (two groups whose shapes have two pieces),
// and those beyond the third are left out.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/TrnChunk.h"

struct TrnTerrain;
struct CTrnTileTex;

constexpr u32 TRN_LAYER_NONE    = 0xFFFF0000u;
constexpr u32 TRN_LAYER_TURNED  = 0x80000000u;
constexpr u32 TRN_LAYERS        = 3;
constexpr u32 TRN_CELLS         = 1024;  // 32 x 32 cells a chunk
constexpr u32 MAP_TILE_MAX_COUNT = 63;

constexpr u32 TRN_BLEND_STEP_LEVEL_SHIFT = 16;  // a blend step word: row | level offset << 16

u8   TrnCornerOrder(const u8 types[4]);
void TrnComputeCornerOrders(TrnTerrain* terrain, TrnChunkCoord chunk);

bool TrnBlendStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units);
bool TrnBlendMipStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units);
// The cell of corner tile ids and types with order code and variant at atlas level b (0..3) into
// out, whose rows of blocks are pitch blocks apart; the cell is 8 >> b blocks square.
void TrnBlendCell(TrnTerrain* terrain, u32 b, const u32 tileIds[4], const u8 types[4], u8 code, u32 variant,
                  u32 pitch, u8* out);
// The DXT1 block of three DXT3 layer blocks, base first.
void TrnBlendBlock(const u8* const layers[TRN_LAYERS], u8 out[8]);

struct TrnFullVertex;
// Seeds the generator with the chunk and writes the blend words of the chunk's 4 vertices a tile
// (tiles in row order, vertices north-west, north-east, south-west, south-east). Tile ids
// without a tile texture take the default slot's origin.
void TrnBlendFullVertices(TrnTerrain* terrain, TrnChunkCoord chunk, TrnFullVertex* vertices);

class TrnTexBlendHi {
public:
    TrnTexBlendHi() = default;
    TrnTexBlendHi(const TrnTexBlendHi&) = delete;
    TrnTexBlendHi& operator=(const TrnTexBlendHi&) = delete;
    ~TrnTexBlendHi();

    // Closes the old atlas and lays out one for count tiles (at most MAP_TILE_MAX_COUNT) with the
    // default tile in slot 0.
    void Setup(u32 count);
    // The tile's bits go to the next slot (the record's bits are handed over and cleared); the
    // slot's origin becomes the record's atlas origin.
    void AddTile(CTrnTileTex* tile);
    // The layer codes of a tile from its corners' tile ids, its corner order code and variant
    // (0: random from rng), with the texture coordinates of each layer at the tile's four corners
    // (0 north-west, 1 north-east, 2 south-west, 3 south-east). origins: each tile id's atlas origin.
    void TileLayers(const u32 tileIds[4], const u8 types[4], u8 code, u32 variant, CRandom* rng,
                    const float (*origins)[2], u32 layers[TRN_LAYERS], float uv[4][TRN_LAYERS][2]) const;

    HGrTexture m_texture = nullptr;
    float      m_origin[2]  = {};  // the current slot's origin
    u32        m_advTilePos[2] = {};
    u32        m_tileDims[2]   = {};
    float      m_slot[2]  = {};  // 1 / columns, 1 / rows
    float      m_texel[2] = {};  // 1 / width, 1 / height
    float      m_extent[2] = {};  // the quadrant's inner extent du, dv
    float      m_quadrant[4][2] = {};
    float      m_defaultOrigin[2] = {};
    float      m_defaultCentre[2] = {};

private:
    void Advance();
};
