// Terrain shadow codec: run lengths of the bit planes that hold a chunk's precomputed shadow.
//
//   TrnShadowEncode   rows of a bit plane into run bytes
//   TrnShadowDecode   run bytes into rows of a bit plane
//
// A plane is rowCount rows of width bits, most significant bit of each byte first, each row
// starting rowStride bytes after the previous one and taking (width + 7) / 8 bytes; bits past
// width are 0. The code has no header and no separator: every row starts with the value 0; a
// byte v of 0 to 254 is v bits of the current value, after which the value flips; a byte 255 is
// 254 bits without a flip; a row ends when its runs add up to width. The terrain's planes are
// TRN_SHADOW_WIDTH bits square.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 TRN_SHADOW_WIDTH      = 272;  // a chunk's 256 texels and 8 on every side
constexpr u32 TRN_SHADOW_ROW_BYTES  = TRN_SHADOW_WIDTH / 8;
constexpr u32 TRN_SHADOW_PLANE_BYTES = TRN_SHADOW_ROW_BYTES * TRN_SHADOW_WIDTH;
// The longest code of a terrain plane (alternating bits and a leading 0 in every row).
constexpr u32 TRN_SHADOW_MAX_CODE_BYTES = TRN_SHADOW_WIDTH * TRN_SHADOW_WIDTH + TRN_SHADOW_WIDTH;

// Encodes the plane's rows into output; bytes beyond capacity are dropped (the code is then
// cut short), and *written receives the bytes stored. width at least 1. Returns true.
bool TrnShadowEncode(const u8* plane, u32 width, u32 rowStride, u32 rowCount, u32 capacity, u8* output, u32* written);

// Decodes rowCount rows from the inputSize bytes of input into plane. False when a row's runs
// overshoot width or the input ends before they reach it; each row ends at the byte that
// completes it, and the next row starts at the following byte.
bool TrnShadowDecode(u32 inputSize, const u8* input, u8* plane, u32 width, u32 rowStride, u32 rowCount);
