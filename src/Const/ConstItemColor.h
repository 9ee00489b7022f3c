// Colour forms of items and appearances, and the dye mix.
//
//   ConstColorAdjust           five floats for GrTextureAdjust; no change is CONST_COLOR_ADJUST_NONE
//   ConstColorUnpack5          the five-byte stored form to an adjustment
//   ConstColorBytesToRgb       the five-byte form to the colour it shows (B, G, R bytes)
//   ConstItemColorUnpack       an item's colour field: packed 16-bit form, or dyes with ITEM_COLOR_FLAG_DYED
//   ConstItemColorIsIdentity   whether a colour field means no adjustment
//   ConstItemColorMix          up to four dyes mixed on a material
//   ConstColorUnpackHsvShift   a monster's three-byte colour shift
//   ConstItemColorGetCreationDye   the dyes character creation offers
#pragma once

#include "Base/Os/Types.h"

struct ConstColorAdjust {
    float brightness;
    float contrast;
    float hue;  // radians
    float saturation;
    float value;
};
constexpr ConstColorAdjust CONST_COLOR_ADJUST_NONE = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f};

constexpr u32 ITEM_COLOR_FLAG_DYED        = 0x20000000;  // item flag: the colour field holds dyes
constexpr u32 ITEM_COLOR_IDENTITY         = 0;           // dyed form: no dye
constexpr u32 ITEM_COLOR_PACKED_IDENTITY  = 57400;       // packed form: no adjustment
constexpr u32 ITEM_COLOR_DYES_MAX         = 4;           // dye nibbles of a dyed colour

struct ConstHsvShift {
    float hue;
    float saturation;
    float value;
};

// brightness (b0 - 128) / 255, contrast b1 x 4 / 256, hue b2 x 2π / 256, saturation b3 x 4 / 256,
// value b4 x 2 / 256.
void ConstColorUnpack5(const u8 bytes[5], ConstColorAdjust* out);
// Hue b2 / 255, saturation min(b3 / 64, 1), lightness b4 / 510 + 0.25 through ColorHslToRgb;
// bgr receives blue, green, red.
void ConstColorBytesToRgb(const u8 bytes[5], u8 bgr[3]);

// With ITEM_COLOR_FLAG_DYED in flags the dyed form on the material (no dye, 0, gives
// CONST_COLOR_ADJUST_NONE), otherwise the packed 16-bit form.
void ConstItemColorUnpack(u32 packed, u32 flags, u32 material, ConstColorAdjust* out);
u32  ConstItemColorIsIdentity(u32 packed, u32 flags);
// Dyes 1..13 in the low four nibbles (0 empty, 14 and 15 skipped) on material 0..49 (50 and
// above count as material 1). A field that names no dye gives CONST_COLOR_ADJUST_NONE. Asserts
// "packed != ITEM_COLOR_IDENTITY" and "shift".
void ConstItemColorMix(u32 packed, u32 material, ConstColorAdjust* shift);

void ConstColorUnpackHsvShift(i8 h, i8 s, i8 v, ConstHsvShift* out);

// 9, 2, 3, 4, 5, 6, 7, 8 for indexes 0..7, 0 (none) from 8 on.
u32 ConstItemColorGetCreationDye(u32 index);
