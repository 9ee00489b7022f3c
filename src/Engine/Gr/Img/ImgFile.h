// Image files: BMP, PCX and DCX, DDS, PSD and raw, TGA (read and written) and JPEG (written).
// The own compressed texture format has its own header (ImgQtex.h).
//
//   IMG_FILE_MAX_DIM     widths and heights above this are refused by every probe
//   ImgFileWriter        the signature every writer shares
//   ImgBmp*              Windows bitmaps: 8 (paletted), 16, 24, 32 bits, masks, RLE8
//   ImgPcx*, ImgDcx*     PCX (one or three 8-bit planes, run-length coded); DCX pages as mip levels
//   ImgDds*              DDS: the DXT formats by FourCC, bump maps, packed formats by masks, cubes
//   ImgPsd*, ImgRawWrite PSD composite images (greyscale, indexed, RGB; raw or PackBits); bare pixels
//   ImgTga*              TGA: colour-mapped, true-colour and greyscale, raw or run-length coded
//   ImgJpegWrite         JPEG of an X8R8G8B8 level at quality 95
//
// Probes look at a whole file in memory and answer false for anything they do not accept: they
// check every size in 64 bits, refuse a width or height of 0 or above IMG_FILE_MAX_DIM, refuse
// (with a logged error) an image beyond IMG_FILE_MAX_IMAGE_BYTES or more pixels than its
// run-length data can describe (each packet covers at most its run), refuse bit masks that name
// a format the converters do not read (B8G8R8, written for the GL back end only), and
// establish everything the matching reader reads, so a reader given what its probe returned
// stays inside the file and inside image memory (Img.h) of the probed format, dims and levels.
// Readers return false only when called with data their probe would refuse; given no level
// table (levelBits null) the readers of paletted formats read the palette alone, decoding no
// pixels, for a read that asks only what an image is. Palettes are 256
// A8R8G8B8 entries. Writers take the levels to write and an empty byte array, set its count to
// the bytes of the file and return true; they return false, leaving the array empty, for formats
// and level counts they do not take. Nothing here keeps state between calls; every function may
// run on any thread.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgFormat.h"

constexpr u32 IMG_FILE_MAX_DIM = 16384;
// The most memory one image read from a file may take: every level of its full chain in the
// format it is read into (a paletted image counts as A8R8G8B8, which it may be expanded to).
constexpr u64 IMG_FILE_MAX_IMAGE_BYTES = 512ull << 20;

// Bytes of every level of the full chain (ImgCalcLevelCount) of format and dims, without the
// level table and palette; dims nonzero.
u64 ImgFileChainBytes(u32 format, const Coord2u* dims);
// True when an image of format and dims read from a file stays within IMG_FILE_MAX_IMAGE_BYTES;
// otherwise logs an error naming `kind` (the file format) and answers false.
bool ImgFileBudgetOk(const char* kind, u32 format, const Coord2u* dims);

// Writes levels 0 .. levels - 1 of levelBits (image memory of format and dims; palette with a
// paletted format) into *out.
using ImgFileWriter = bool (*)(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims,
                               u32 levels, TArray<u8>* out);

// ---- BMP ---------------------------------------------------------------------------------------
// Bottom-up files only (a negative height is refused). One level; 8-bit files are GR_FORMAT_P8.
bool ImgBmpProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels);
bool ImgBmpRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette);
// X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, P8 and B8G8R8, one level; ImgBmpWriteRle codes P8 images
// with RLE8 when that is smaller.
bool ImgBmpWritePlain(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                      TArray<u8>* out);
bool ImgBmpWriteRle(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                    TArray<u8>* out);
bool ImgBmpWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 bool allowRle, TArray<u8>* out);

// ---- PCX and DCX -------------------------------------------------------------------------------
// PCX: one level of GR_FORMAT_R8G8B8 (3 planes), GR_FORMAT_P8 or GR_FORMAT_L8 (1 plane);
// truncated run-length data reads as zeros.
bool ImgPcxProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels);
bool ImgPcxRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette);
bool ImgPcxWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out);
// DCX: page n is mip level n (1 to 1024 pages, never more than the full chain).
bool ImgDcxProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels);
bool ImgDcxRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette);
bool ImgDcxWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out);

// ---- DDS ---------------------------------------------------------------------------------------
constexpr u32 IMG_DDS_PLAIN  = 0;
constexpr u32 IMG_DDS_VOLUME = 1;  // read like a plain image
constexpr u32 IMG_DDS_CUBE   = 2;  // six faces, each with the same levels, all present in the data

// Levels: the stored count (1 without a count), at most the full chain; a plain image keeps the
// levels that fit, a cube map must hold every level of all six faces.
bool ImgDdsProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels, u32* kind);
bool ImgDdsRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette);
// cubeBits: the six face tables of a cube block (Img.h).
bool ImgDdsReadCube(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* cubeBits);
// Any format but GR_FORMAT_P8, any number of levels.
bool ImgDdsWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out);

// ---- PSD and raw -------------------------------------------------------------------------------
// Greyscale (one channel), indexed (one channel, 768 palette bytes) and RGB (3 or more channels,
// the fourth is alpha); PackBits rows must each decode to exactly the width.
bool ImgPsdProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels);
bool ImgPsdRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette);
// A8R8G8B8, R8G8B8, L8 and P8, one level, uncompressed.
bool ImgPsdWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out);
// The bytes of level 0 alone (width x height x bits / 8); one level of a format without palette.
bool ImgRawWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out);

// ---- TGA ---------------------------------------------------------------------------------------
// Run-length data that ends early reads as zeros.
bool ImgTgaProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels);
bool ImgTgaRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette);
// A8R8G8B8, A1R5G5B5, R8G8B8, X1R5G5B5, L8, A8 and P8, one level; run-length coded when smaller;
// always with the version 2 footer.
bool ImgTgaWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out);
// Run-length codes the pixels from the image's last row upward into [out, outEnd); output that
// would pass outEnd is dropped. Returns the bytes written. Exposed for tests.
u32 ImgTgaEncodeRle(u8* out, const u8* outEnd, const u8* image, u32 bytesPerPixel, const Coord2u* dims);

// ---- JPEG --------------------------------------------------------------------------------------
// One level of GR_FORMAT_X8R8G8B8 (the top byte ignored) at quality 95; the whole file is appended
// to *out, which stays as it was when encoding fails.
bool ImgJpegWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                  TArray<u8>* out);
