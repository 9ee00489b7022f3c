// Palettes of 256 A8R8G8B8 entries (GR_FORMAT_P8): the alpha test, and the inverse table that
// maps any colour to its nearest palette entry for conversions into paletted images.
//
//   IMG_PAL_*              palette and inverse-table sizes
//   ImgPalHasAlpha         does any entry have an alpha other than 255?
//   ImgPalCreateInverse    builds the inverse table (65537 bytes, caller owns it)
//   ImgPalFreeInverse      frees it
//
// Inverse table: byte c (c < 65536) is the index chosen for the R5G6B5 colour c (red in bits
// 11-15, green 5-10, blue 0-4): the nearest entry with alpha >= 128 by the sum of squared
// red, green and blue differences, searched among the candidates of the colour's cell in a
// 15 x 15 x 15 grid. Byte IMG_PAL_TRANSPARENT_INDEX is the index of the most transparent entry.
// A palette without any entry of alpha >= 128 leaves every colour byte 0.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 IMG_PAL_ENTRIES           = 256;
constexpr u32 IMG_PAL_INVERSE_COLORS    = 65536;  // one byte per R5G6B5 colour
constexpr u32 IMG_PAL_TRANSPARENT_INDEX = 65536;  // the byte holding the most transparent entry
constexpr u32 IMG_PAL_INVERSE_BYTES     = 65537;

bool ImgPalHasAlpha(const u32* palette);    // palette: 256 entries 0xAARRGGBB
u8*  ImgPalCreateInverse(const u32* palette); // 65537-byte table from MemAlloc; a few milliseconds
void ImgPalFreeInverse(u8* inverse);        // asserts "inverse" (non-null)
