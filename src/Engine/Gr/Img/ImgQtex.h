// The own compressed texture format: magic "QTEX" (textures) or "QTTX" (terrain textures),
// a DXT kind, the size, then every mip level largest first. Blocks that are cheap to describe
// (transparent colour halves, uniform alpha halves, solid colour halves) are coded in a short
// bit stream at the head of each level; the rest is stored raw, colour endpoints ahead of
// index words. Terrain levels leave their tile borders out and rebuild them by mirroring.
//
//   ImgQtexProbe    recognises a file and counts the levels it holds
//   ImgQtexRead     decodes the levels into image memory of the file's DXT format
//   QTEX_*          header and level record layout, level flags, the size limit
//
// Texture files come from the archive and the network: both functions check every size
// against the bytes given and read nothing outside them.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Img/ImgFormat.h"

constexpr u32 QTEX_HEADER_BYTES      = 12;     // magic, DXT kind, u16 width, u16 height
constexpr u32 QTEX_MAX_DIM           = 16384;  // widths and heights above this are rejected
constexpr u32 QTEX_LEVEL_TRANSPARENT = 0x1;    // stream holds the transparent-block pass (DXT1)
constexpr u32 QTEX_LEVEL_ALPHA4      = 0x2;    // stream holds the uniform explicit-alpha pass
constexpr u32 QTEX_LEVEL_ALPHA8      = 0x4;    // stream holds the uniform interpolated-alpha pass
constexpr u32 QTEX_LEVEL_COLOR       = 0x8;    // stream holds the solid-colour pass
constexpr u32 QTEX_LEVEL_TERRAIN     = 0x10;   // border blocks of a 256 x 256 DXT2/DXT3 level are mirrored
constexpr u32 QTEX_LEVEL_FLAGS_LIMIT = 0x20;   // flags at or above this are invalid

// Level record at the head of every level.
struct QtexLevel {
    u32 bytes;  // the whole level including this record; at least 9
    u32 flags;  // QTEX_LEVEL_*
};
static_assert(sizeof(QtexLevel) == 8, "level record is 8 bytes");

// True when data is a texture file of this format: at least 20 bytes, a known magic and DXT
// kind, width and height from 1 to QTEX_MAX_DIM, and every level record found (up to the full
// chain, or until the data ends exactly after a level) lying inside the data with a size of at
// least 9 and flags below 32. Stores the pixel format (GR_FORMAT_DXT1..GR_FORMAT_DXTN), the
// level-0 dims and the number of levels present.
bool ImgQtexProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels);

// Decodes levels 0 .. levels - 1 of a file that ImgQtexProbe accepted into levelBits[n]
// (image memory of format and dims, level n's blocks in row-major order). palette must be
// null (asserts "!palette"). False, with the levels before the bad one written, when a level
// record does not lie inside the data; damaged streams and missing raw words read as zeros.
bool ImgQtexRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                 const void* palette);
