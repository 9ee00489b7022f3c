// Terrain tile textures: one file per tile id that the terrain names, holding the tile at full
// resolution and a prepared low-resolution atlas of its 16 blend shapes with its average colour.
// A plain texture file is prepared the first time it is loaded and written back.
//
//   CTrnTileTex            a tile texture record (name, both images, atlas origin, average colour)
//   TrnTileTexLoad         a record from an open file (prepared first when it is not, and written
//                          back); a file that fails becomes the solid white substitute with an
//                          Error line. TrnTileTexLoadBytes: the same over bytes, without writing
//   TrnTileTexSolid        the solid white record "SolidWhite"
//   TrnTileTexPrepare      the prepared file of a DXT3 256 x 256 image held in memory
//   TRN_BLEND_SHAPES       the blend shape table by 4-bit corner mask (shared with the blending)
//
// File layout (little-endian): the tile as a "qttx" image (DXT3, 256 x 256, 9 levels); a chunk
// container of type 7 with chunk 1, a DDS file of the low-resolution atlas (DXT3, 128 x 128,
// 4 levels, blocks stored cell by cell: per level the 16 cells of the 4 x 4 grid in row order,
// each cell's blocks row by row), and chunk 2, the u16 5:6:5 average colour; a 12-byte trailer
// {u32 offset of the container, u32 0, u32 0x51545458}.
//
// Files are downloaded data: the container offset must lie in [0, size - 12], the container
// must open, chunk 1 must be a DXT3 128 x 128 image of at least 4 levels, chunk 2 exactly 2
// bytes and the leading image DXT3 256 x 256; anything else fails the load. A rewritten archive
// stream commits whole; a disk file is replaced whole (temporary file, sync, rename). Any thread.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/Gr.h"

#include <string>

constexpr u32 HTILE_TEXEL_CX          = 256;
constexpr u32 HTILE_TEXEL_CY          = 256;
constexpr u32 LTILE_TEXEL_CX          = 128;
constexpr u32 LTILE_TEXEL_CY          = 128;
constexpr u32 TRN_TILE_HI_LEVELS      = 9;
constexpr u32 TRN_TILE_LO_LEVELS      = 4;
constexpr u32 TRN_TILE_CELL_TEXELS    = 32;  // one blend shape at the atlas's first level
constexpr u32 TRN_TILE_RIFF_TYPE      = 7;
constexpr u32 TRN_TILE_CHUNK_ATLAS    = 1;
constexpr u32 TRN_TILE_CHUNK_AVERAGE  = 2;
constexpr u32 TRN_TILE_TRAILER_BYTES  = 12;
constexpr u32 TRN_TILE_TRAILER_MAGIC  = 0x51545458;  // the bytes X, T, T, Q
constexpr u16 TRN_BLEND_PIECE_ROTATED = 0x8000;
constexpr u16 TRN_BLEND_PIECE_NONE    = 0xFFFF;

// A piece: the quadrant q of the tile's 64 x 64 level (0 top left, 1 top right, 2 bottom left,
// 3 bottom right), with TRN_BLEND_PIECE_ROTATED for the copy turned by 180 degrees.
struct TrnBlendShape {
    u16 first;
    u16 second;  // TRN_BLEND_PIECE_NONE: none
};
extern const TrnBlendShape TRN_BLEND_SHAPES[16];

struct CTrnTileTex {
    CTrnTileTex() = default;
    CTrnTileTex(const CTrnTileTex&) = delete;
    CTrnTileTex& operator=(const CTrnTileTex&) = delete;
    ~CTrnTileTex();  // frees both images and closes the tile's texture

    std::u16string name;
    void*          loBits = nullptr;  // image block: DXT3 128 x 128, 4 levels in cell order
    void*          hiBits = nullptr;  // image block: DXT3 256 x 256, 9 levels; handed to the atlas
    // The full-resolution tile as a texture, made from hiBits when the record first goes into an
    // atlas and kept, so that a record shared by two tile ids, or placed again when the atlas is
    // rebuilt, is copied from it.
    HGrTexture     hiTexture = nullptr;
    float          atlasU = 0.0f, atlasV = 0.0f;
    u16            averageColor = 0xFFFF;
};

// Fills the record from the open file (read access) named name: loads it, preparing and writing
// it back first when it is not prepared. False, with the solid substitute and the Error line
// "Terrain texture '<name>' failed to load.Solid texture substituted.", when that fails.
bool TrnTileTexLoad(CTrnTileTex* record, const char16_t* name, HFile file);
// TrnTileTexLoad over the file's bytes: a file that had to be prepared leaves the bytes to write
// back in rewritten (emptied otherwise).
bool TrnTileTexLoadBytes(CTrnTileTex* record, const char16_t* name, u32 bytes, const void* data,
                         TArray<u8>* rewritten);
void TrnTileTexSolid(CTrnTileTex* record);
// The solid substitute for the file name that could not be opened, with the Error line of a
// failed load; the record keeps the name.
void TrnTileTexFailed(CTrnTileTex* record, const char16_t* name);
// Appends the prepared file (image, container, trailer) of an image file held in memory; false
// (nothing appended) when the data is not a DXT3 256 x 256 image.
bool TrnTileTexPrepare(u32 bytes, const void* data, TArray<u8>* out);
// Loads a record from prepared file bytes without writing anything; false when they do not hold
// a prepared file (the record is then left empty).
bool TrnTileTexLoadPrepared(CTrnTileTex* record, u32 bytes, const void* data);
