// The own compressed texture format: magic "QTEX" (textures) or "QTTX" (terrain textures),
// a DXT kind, the size, then every mip level largest first. Blocks that are cheap to describe
// (transparent colour halves, uniform alpha halves, solid colour halves) are coded in a short
// bit stream at the head of each level; the rest is stored raw, colour endpoints ahead of
// index words. Terrain levels leave their tile borders out and rebuild them by mirroring.
//
//   ImgQtexProbe    recognises a file and counts the levels it holds
//   ImgQtexRead     decodes the levels into image memory of the file's DXT format
//   ImgQtexEncode, ImgQtexWrite, ImgQtexWriteTerrain
//                   write DXT levels in this format (the writers of "qtex" and "qttx")
//   ImgQtexBloat    rebuilds the missing mip levels of a one-level file, at once or step by step
//   QTEX_*          header and level record layout, level flags, the size limit
//
// Texture files come from the archive and the network: both functions check every size
// against the bytes given and read nothing outside them.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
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

// The full chain of a texture file: levels are stored while the width or the height halved
// (rounding down) is not 0, so a larger side m of 2^k to 2^(k+1) - 1 gives k + 1 levels, the
// smallest 1 x 1. The probe counts at most these, the reader reads them and mip completion and
// the writers write no more (image memory may hold more: ImgCalcLevelCount rounds up from
// 1.5 x 2^k; the levels beyond these stay unused).
u32 ImgQtexCalcLevelCount(const Coord2u* dims);

// True when data is a texture file of this format: at least 20 bytes, a known magic and DXT
// kind, width and height from 1 to QTEX_MAX_DIM, and every level record found (up to the full
// chain, or until the data ends exactly after a level) lying inside the data with a size of at
// least 9 and flags below 32, and holding enough bytes for its blocks (a coded run of 3 bits
// covers at most 18 blocks, so a level of n bytes after its record has at most 48 x (n + 1)
// blocks; a larger claim is logged as an error). Stores the pixel format
// (GR_FORMAT_DXT1..GR_FORMAT_DXTN), the level-0 dims and the number of levels present.
bool ImgQtexProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels);

// Decodes levels 0 .. levels - 1 of a file that ImgQtexProbe accepted into levelBits[n]
// (image memory of format and dims, level n's blocks in row-major order). palette must be
// null (asserts "!palette"). False, with the levels before the bad one written, when a level
// record does not lie inside the data; damaged streams and missing raw words read as zeros.
bool ImgQtexRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                 const void* palette);

// Writes levels 0 .. levels - 1 of a DXT image (levelBits: image memory of format and dims) into
// *out with the magic "QTEX" or "QTTX" (levels beyond ImgQtexCalcLevelCount are left out, as
// no reader would count them); the choices of the coded passes are fixed, so equal
// images give equal files. False, writing nothing, for a format that is not DXT, a width or
// height of 0 or 65536 and above, or no levels. The terrain magic leaves out the border blocks
// of a 256 x 256 DXT2 or DXT3 level 0.
bool ImgQtexEncode(const void* const* levelBits, u32 format, const Coord2u* dims, u32 levels, const char* magic,
                   TArray<u8>* out);
// ImgQtexEncode with "QTEX" and "QTTX"; the palette is not used (the image file writer signature).
bool ImgQtexWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                  TArray<u8>* out);
bool ImgQtexWriteTerrain(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims,
                         u32 levels, TArray<u8>* out);

struct QtexBloatState;

// Completes the mip chain of a texture file that holds one level (or any levels of DXTN): reads
// it, scales each missing level from the one above through an A8R8G8B8 copy (sharpness 1.0),
// converts them back and writes the whole chain as "QTEX" into *out. With state null it does
// all of it in one call and returns 1 on success, 0 on failure. With a state it does one step a
// call, keeping its work in *state (null on the first call): 1 while steps remain; the last step
// returns 1 or 0 and sets *state back to null. Every failure returns 0 with the work freed and
// *state null; a file that is not a readable texture, or holds several levels of a format other
// than DXTN, fails, and so does (with a logged error) one whose A8R8G8B8 chain would pass
// IMG_FILE_MAX_IMAGE_BYTES (ImgFile.h).
int ImgQtexBloat(u32 bytes, const void* data, TArray<u8>* out, QtexBloatState** state);
// Frees the work of an unfinished stepped call and sets *state to null (a caller giving up).
void ImgQtexBloatCancel(QtexBloatState** state);
