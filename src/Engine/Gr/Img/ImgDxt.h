// DXT block codec: one 4x4 block of A8R8G8B8 pixels to and from the S3TC block layouts, and
// this library's own uses of them (alpha only, brightness-scaled colour, normal maps).
//
//   DXT_ALPHA_ENC_*           how a block codes alpha (the codec's alphaEnc argument)
//   DXT_COLOR_*               what the colour block holds (the codec's colorMode argument)
//   DxtColorBlock             8 bytes: two R5G6B5 endpoints and sixteen 2-bit indices
//   DxtExplicitAlphaBlock     8 bytes: sixteen 4-bit alphas
//   DxtInterpAlphaBlock       8 bytes: two alpha endpoints and sixteen 3-bit indices
//   ImgDxtEncodeBlock         16 pixels to an alpha and/or colour block
//   ImgDxtDecodeBlock         a block to 16 pixels
//   ImgDxtEncodeAlphaBlock    the interpolated alpha coder alone
//   ImgDxtDecodeAlphaBlock    the interpolated alpha decoder alone
//   ImgDxtSolidAlphaBlock     an interpolated alpha block of one value
//   ImgDxtSolidColorBlock     a colour block of one colour
//   ImgDxtFillSolid           DXT1 blocks that all hold one colour, without interpolation
//   ImgDxtBlockBytes          bytes of one block for a pair of modes
//   ImgDxtGetModes            alphaEnc and colorMode of a DXT pixel format
//
// Pixels are u32 A8R8G8B8 in row-major order: pixel j lies in column j % 4, row j / 4, which
// is also the order of the index fields (pixel 0 in the lowest bits). All functions work on
// the caller's memory and constant tables only and may run on any thread at once.
#pragma once

#include "Base/Os/Types.h"

// alphaEnc: how a block codes alpha.
constexpr u32 DXT_ALPHA_ENC_NONE         = 0;  // colour block only, every pixel opaque (encoder only)
constexpr u32 DXT_ALPHA_ENC_1BIT         = 1;  // colour block only, alpha below 128 -> transparent
constexpr u32 DXT_ALPHA_ENC_EXPLICIT     = 2;  // explicit 4-bit alpha block, then colour block
constexpr u32 DXT_ALPHA_ENC_INTERPOLATED = 3;  // interpolated alpha block, then colour block

// colorMode: what the colour block holds.
constexpr u32 DXT_COLOR_STRAIGHT      = 0;  // colour as is
constexpr u32 DXT_COLOR_PREMULTIPLIED = 1;  // colour multiplied by the stored alpha
constexpr u32 DXT_COLOR_SCALED        = 2;  // alpha holds max(R, G, B); colour normalised to it; decodes opaque
constexpr u32 DXT_COLOR_NONE          = 3;  // no colour block (alpha block alone); decodes to colour 0

constexpr u32 DXT_BLOCK_PIXELS = 16;  // pixels of one 4x4 block

// Colour block: colour 0 and colour 1 as R5G6B5 (red bits 11-15, green 5-10, blue 0-4), then
// two index bits per pixel. colour0 > colour1 selects four colours, otherwise three plus
// the transparent (DXT1) or repeated average (other formats) entry 3.
struct DxtColorBlock {
    u16 color0;
    u16 color1;
    u32 indices;
};
static_assert(sizeof(DxtColorBlock) == 8, "colour block is 8 bytes");
static_assert(alignof(DxtColorBlock) == 4, "colour block is read as words");

// Explicit alpha block: one nibble per pixel, pixel 0 in bits 0-3 of words[0]; a nibble
// widens to nibble * 17.
struct DxtExplicitAlphaBlock {
    u32 words[2];
};
static_assert(sizeof(DxtExplicitAlphaBlock) == 8, "explicit alpha block is 8 bytes");

// Interpolated alpha block: alpha 0, alpha 1, then sixteen 3-bit indices over 48 bits,
// pixel 0 in the lowest bits of indices[0]. alpha0 > alpha1 selects eight interpolated
// values, otherwise six plus 0 (index 6) and 255 (index 7).
struct DxtInterpAlphaBlock {
    u8 alpha0;
    u8 alpha1;
    u8 indices[6];
};
static_assert(sizeof(DxtInterpAlphaBlock) == 8, "interpolated alpha block is 8 bytes");

// A 16-byte block: the alpha block first, the colour block second.
struct DxtExplicitBlock {
    DxtExplicitAlphaBlock alpha;
    DxtColorBlock         color;
};
static_assert(sizeof(DxtExplicitBlock) == 16, "explicit alpha + colour block is 16 bytes");

struct DxtInterpBlock {
    DxtInterpAlphaBlock alpha;
    DxtColorBlock       color;
};
static_assert(sizeof(DxtInterpBlock) == 16, "interpolated alpha + colour block is 16 bytes");

// Encodes one block: the alpha block (2 words) when alphaEnc is 2 or 3, then the colour block
// (2 words: colour 0 in the low half of the first word, colour 1 in the high half; then the
// index word) unless colorMode is 3. *outWordCount receives the words written (0, 2 or 4).
// pixels is working storage and is changed. outWords needs room for 4 words.
void ImgDxtEncodeBlock(u32* outWords, u32* outWordCount, u32 pixels[16], u32 alphaEnc, u32 colorMode);

// Decodes one block into 16 pixels. alphaEnc must be 1, 2 or 3; block is 8 bytes for
// alphaEnc 1 and for colorMode 3, else 16 bytes. No alignment needed.
void ImgDxtDecodeBlock(u32 pixels[16], const void* block, u32 alphaEnc, u32 colorMode);

// Writes the 8-byte interpolated alpha block for the alpha bytes of 16 pixels.
void ImgDxtEncodeAlphaBlock(void* block, const u32 pixels[16]);

// Replaces the alpha bytes of 16 pixels by the values of an interpolated alpha block; red,
// green and blue stay.
void ImgDxtDecodeAlphaBlock(u32 pixels[16], const void* block);

// An interpolated alpha block whose 16 pixels all decode to alpha; alpha must be <= 255.
void ImgDxtSolidAlphaBlock(u32 out[2], u32 alpha);

// A colour block whose 16 pixels all use the palette entry closest to argb's colour (its top
// byte is ignored). threeColorAllowed lets the block use the three-colour mode (DXT1 blocks).
void ImgDxtSolidColorBlock(u32 out[2], u32 argb, bool threeColorAllowed);

// Fills blockCount 8-byte DXT1 blocks with argb's colour (its top byte is ignored): both end
// colours are the nearest R5G6B5 colour and every index is 0, so every decoder gives that colour
// widened exactly, opaque. Asserts "blocks || !blockCount".
void ImgDxtFillSolid(void* blocks, u32 argb, u32 blockCount);

// Bytes of one encoded block: 8 for alphaEnc 0/1 or colorMode 3, else 16.
constexpr u32 ImgDxtBlockBytes(u32 alphaEnc, u32 colorMode) {
    return (alphaEnc <= DXT_ALPHA_ENC_1BIT || colorMode == DXT_COLOR_NONE) ? 8u : 16u;
}

// alphaEnc and colorMode with which blocks of a DXT pixel format (GR_FORMAT_DXT1 to
// GR_FORMAT_DXTN) are coded; false (outputs untouched) for any other format. DXTN is coded
// as DXT5: its red-in-alpha swizzle belongs to the pixel converters.
bool ImgDxtGetModes(u32 format, u32* alphaEnc, u32* colorMode);
