// Pixel formats: the 27 format ids every image, texture and surface names its layout by, and
// the answers about a format that come from constant tables.
//
//   GR_FORMAT_*, GR_FORMATS     format ids 0..26; GR_FORMATS (27) stands for "no format"
//   IMG_FMT_*                   class bits of a format (ImgFmtClassify)
//   DXT_BLOCK_CX/CY/SIZE        the 4 x 4 pixel blocks of the compressed formats
//   Coord2u                     dimensions, positions and block sizes
//   ImgFmtInfo, ImgFmtMasks     per-format bit counts; bit masks of the packed fields
//   ImgFmtClassify, ImgFmtGetBitCount, ImgFmtGetAlphaBits, ImgFmtGetLuminanceBits,
//   ImgFmtGetInfo, ImgFmtGetChannelBits, ImgFmtGetBlockSize, ImgFmtGetName
//                               table look-ups
//   ImgFmtGetMasks, ImgFmtFindByMasks   field masks of a format, and the format of given masks
//   ImgFmtConvertPixel          one packed pixel value from one packed format to another
//   ImgCalcLevelCount           levels of a full mip chain
//   ImgCalcLevelSize, ImgCalcFormatLevelSize, ImgCalcLevelSize64
//                               bytes of one mip level
//
// Packed fields lie from bit 0 upward in the order blue, green, red, alpha (red, green, blue,
// alpha for IMG_FMT_REVERSED formats); luminance formats keep the luminance in the red field.
// Every function asserts "format < GR_FORMATS" (or the dest/source variant) on a bad id.
#pragma once

#include "Base/Os/Types.h"

// ---- Format ids ----------------------------------------------------------------------------

constexpr u32 GR_FORMAT_A8R8G8B8   = 0;   // u32 0xAARRGGBB
constexpr u32 GR_FORMAT_X8R8G8B8   = 1;   // u32 0xXXRRGGBB, top byte ignored
constexpr u32 GR_FORMAT_A4R4G4B4   = 2;   // u16, alpha in bits 12-15
constexpr u32 GR_FORMAT_A1R5G5B5   = 3;   // u16, alpha in bit 15
constexpr u32 GR_FORMAT_R8G8B8     = 4;   // bytes blue, green, red
constexpr u32 GR_FORMAT_R5G6B5     = 5;   // u16
constexpr u32 GR_FORMAT_X1R5G5B5   = 6;   // u16, bit 15 ignored
constexpr u32 GR_FORMAT_R32F       = 7;   // one float intensity, 1.0 is full
constexpr u32 GR_FORMAT_A8L8       = 8;   // luminance low byte, alpha high byte
constexpr u32 GR_FORMAT_A4L4       = 9;   // luminance low nibble, alpha high nibble
constexpr u32 GR_FORMAT_AL8        = 10;  // one byte that is both luminance and alpha
constexpr u32 GR_FORMAT_L8         = 11;  // luminance byte
constexpr u32 GR_FORMAT_A8         = 12;  // alpha byte
constexpr u32 GR_FORMAT_P8         = 13;  // index into 256 A8R8G8B8 palette entries
constexpr u32 GR_FORMAT_V8U8       = 14;  // signed U low byte, signed V high byte
constexpr u32 GR_FORMAT_DXT1       = 15;  // 8-byte blocks, one-bit alpha
constexpr u32 GR_FORMAT_DXT2       = 16;  // 16-byte blocks, explicit alpha, premultiplied colour
constexpr u32 GR_FORMAT_DXT3       = 17;  // 16-byte blocks, explicit alpha
constexpr u32 GR_FORMAT_DXT4       = 18;  // 16-byte blocks, interpolated alpha, premultiplied colour
constexpr u32 GR_FORMAT_DXT5       = 19;  // 16-byte blocks, interpolated alpha
constexpr u32 GR_FORMAT_DXTA       = 20;  // 8-byte interpolated alpha blocks only
constexpr u32 GR_FORMAT_DXTL       = 21;  // DXT5 layout, alpha block scales the brightness
constexpr u32 GR_FORMAT_DXTN       = 22;  // DXT5 layout, normal map
constexpr u32 GR_FORMAT_DEPTH      = 23;  // 24-bit depth, 8-bit stencil
constexpr u32 GR_FORMAT_A8B8G8R8   = 24;  // u32 0xAABBGGRR
constexpr u32 GR_FORMAT_B8G8R8     = 25;  // bytes red, green, blue
constexpr u32 GR_FORMAT_RG8_SNORM  = 26;  // V low byte, U high byte, signed
constexpr u32 GR_FORMATS           = 27;  // number of formats; "no format"

// ---- Class bits ----------------------------------------------------------------------------

constexpr u32 IMG_FMT_COMPRESSED        = 0x1;    // stored as 4 x 4 DXT blocks
constexpr u32 IMG_FMT_PACKED_COLOR      = 0x2;    // one packed word of colour and/or alpha fields
constexpr u32 IMG_FMT_PACKED_LUMINANCE  = 0x4;    // one packed word of luminance and/or alpha fields
constexpr u32 IMG_FMT_PALETTED          = 0x8;    // 8-bit indices into 256 A8R8G8B8 entries
constexpr u32 IMG_FMT_COLOR             = 0x10;   // carries colour
constexpr u32 IMG_FMT_ALPHA             = 0x20;   // carries alpha
constexpr u32 IMG_FMT_ALPHA_1BIT        = 0x40;   // alpha is on or off
constexpr u32 IMG_FMT_ALPHA_GRADED      = 0x80;   // alpha has four or more bits
constexpr u32 IMG_FMT_LUMINANCE         = 0x100;  // a single intensity value
constexpr u32 IMG_FMT_NORMAL_MAP        = 0x200;  // two-component normal map in DXT blocks
constexpr u32 IMG_FMT_SIGNED            = 0x400;  // two signed 8-bit components
constexpr u32 IMG_FMT_REVERSED          = 0x800;  // fields run red, green, blue, alpha from bit 0

// ---- Blocks and coordinates ----------------------------------------------------------------

constexpr u32 DXT_BLOCK_CX   = 4;  // pixels across one compressed block
constexpr u32 DXT_BLOCK_CY   = 4;  // pixels down one compressed block
constexpr u32 DXT_BLOCK_SIZE = 4;

struct Coord2u {
    u32 x;
    u32 y;
};

struct ImgFmtInfo {
    u32 bitCount;       // bits per pixel; for block formats the block's bits / 16
    u32 alphaBits;
    u32 luminanceBits;
};

struct ImgFmtMasks {
    u32 blue;
    u32 green;
    u32 red;
    u32 alpha;
};

// ---- Look-ups ------------------------------------------------------------------------------

u32 ImgFmtClassify(u32 format);                        // class bits IMG_FMT_*
u32 ImgFmtGetBitCount(u32 format);                     // bits per pixel (block bits / 16 for DXT)
u32 ImgFmtGetAlphaBits(u32 format);                    // alpha bits (X8R8G8B8 counts 8, P8 counts 1)
u32 ImgFmtGetLuminanceBits(u32 format);                // luminance bits, 0 for colour formats
const ImgFmtInfo* ImgFmtGetInfo(u32 format);           // the whole info record
const u8* ImgFmtGetChannelBits(u32 format);            // 4 field widths: blue, green, red, alpha
Coord2u* ImgFmtGetBlockSize(Coord2u* out, u32 format); // {4, 4} for compressed formats, else {1, 1}; returns out
const char16_t* ImgFmtGetName(u32 format);             // display name, e.g. u"ARGB 8888"

// Field masks of a format; non-packed formats get masks from their widths (zero for DXT,
// R32F, P8). Returns out.
ImgFmtMasks* ImgFmtGetMasks(ImgFmtMasks* out, u32 format);
// First format in id order with IMG_FMT_PACKED_LUMINANCE (luminance) or IMG_FMT_PACKED_COLOR
// (otherwise) whose four masks equal *masks; GR_FORMATS when none does. Safe on file data.
u32 ImgFmtFindByMasks(const ImgFmtMasks* masks, bool luminance);
// value (a source pixel) as a destination pixel; both formats must be packed (colour or
// luminance), else asserts. Missing fields widen to 255.
u32 ImgFmtConvertPixel(u32 destFormat, u32 sourceFormat, u32 value);

// ---- Mip levels ----------------------------------------------------------------------------

// Levels of a full mip chain; a size at least 1.5 times the power of two below it counts one
// level more. Asserts "dims.x" and "dims.y" (non-zero).
u32 ImgCalcLevelCount(const Coord2u* dims);
// Bytes of level `level` of an image with level-0 size *dims, rows and columns rounded up to
// whole blocks. Block sizes must be non-zero powers of two ("multiple", "MathIsPow2(multiple)");
// the result must fit 32 bits ("levelBytes <= 0xFFFFFFFF"): check outside dims first.
u32 ImgCalcLevelSize(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 level);
// ImgCalcLevelSize with the format's bit count and block size.
u32 ImgCalcFormatLevelSize(u32 format, const Coord2u* dims, u32 level);
// The same size in 64 bits, saturated at 0xFFFFFFFFFFFFFFFF; never overflows, so it suits
// dims read from files. Block sizes as for ImgCalcLevelSize.
u64 ImgCalcLevelSize64(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 level);
