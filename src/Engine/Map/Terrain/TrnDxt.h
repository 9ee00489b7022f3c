// The terrain's own block encoders: the DXT1 colour blocks of the low-detail blend textures and
// the DXT5 blocks of the light maps, both multiplication-only through the quantiser tables of
// TrnQuantTables.h.
//
//   TrnDxtColor             a colour in 5:6:5 units (red and blue 0..31, green 0..63)
//   TrnDxtUnpack565, TrnDxtPack565
//   TrnDxtDecodePalette     the four-colour palette of a colour half (c0, c1, (2 c0 + c1 + 1) / 3,
//                           (c0 + 2 c1 + 1) / 3 per channel), whatever the order of c0 and c1
//   TrnDxtDecodeColors      the 16 texels of a colour half, row-major
//   TrnDxtEncodeColors      16 texels (row-major) into a DXT1 block
//   TrnDxtEncodeLight       16 light values (row-major) into a DXT5 block of the shade colour
//
// The colour encoder ranks texels by the key 3 red + 5 green + blue (0..439). The texel of the
// smallest key (the first among equal keys when texels are counted column by column, n = 4 x
// column + row) and the texel of the largest key (the last such) are the end colours A and B;
// colour0 is the larger of the two as a 16-bit value (four-colour mode; equal values make A
// colour0). Each texel gets the step q = ((key - smallest + H) x S) >> 16 (0 at A, 3 at B) with
// S and H of the key range r from s_blendScale and s_blendRound, and the index [0, 2, 3, 1][q]
// when colour0 is A, [1, 3, 2, 0][q] when it is B. Texels of the largest key take step 3: for
// r = 1, 2, 3 and 5 the tables' S and H would leave them short of it, so that B would not decode
// to its own colour.
//
// The light encoder stores 255 - v: alpha0 = 255 - min, alpha1 = 255 - max of the 16 values; a
// value p gets q = ((p - min) x R + 32768) >> 16 with R = s_shadowScale[max - min] and the index
// [0, 2, 3, 4, 5, 6, 7, 1][q]; the colour half holds the shade colour twice with indices 0.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 TRN_DXT1_BLOCK_BYTES = 8;
constexpr u32 TRN_DXT3_BLOCK_BYTES = 16;
constexpr u32 TRN_DXT5_BLOCK_BYTES = 16;

struct TrnDxtColor {
    u8 r, g, b;
};

inline TrnDxtColor TrnDxtUnpack565(u16 c) {
    return {(u8)(c >> 11), (u8)((c >> 5) & 63), (u8)(c & 31)};
}

inline u16 TrnDxtPack565(TrnDxtColor c) {
    return (u16)(c.r << 11 | c.g << 5 | c.b);
}

// Reads a little-endian u16 or u32 of a block.
inline u16 TrnDxtGet16(const u8* p) {
    return (u16)(p[0] | p[1] << 8);
}

inline u32 TrnDxtGet32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

void TrnDxtDecodePalette(u16 c0, u16 c1, TrnDxtColor palette[4]);
// colorHalf: the 8 bytes {c0, c1, indices} of a DXT1 block or of the colour half of DXT3/DXT5.
void TrnDxtDecodeColors(const u8* colorHalf, TrnDxtColor texels[16]);
void TrnDxtEncodeColors(const TrnDxtColor texels[16], u8 block[TRN_DXT1_BLOCK_BYTES]);
// shade: the 5:6:5 shade colour.
void TrnDxtEncodeLight(const u8 values[16], u16 shade, u8 block[TRN_DXT5_BLOCK_BYTES]);
