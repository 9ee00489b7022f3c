/*
 * Turns stored item and monster colours into the float adjustments that drawing uses. An item's
 * colour field takes one of two paths, chosen by its dyed flag: the packed 16-bit form is decoded
 * field by field, while the dyed form is looked up or mixed per material. A mix ends in the same
 * five-byte form the material table holds, so both dyed cases finish in ConstColorUnpack5.
 */
#include "Const/ConstItemColor.h"
#include "Const/ConstItem.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Color.h"
#include "Base/Rtl/Math.h"

namespace {

constexpr float PI = 3.1415927f;

// The fields of the packed 16-bit colour: raw = (packed >> shift) & (2^bits - 1) stands for
// raw x (max - min) / (2^bits - 1) + min.
struct PackedField {
    u32   bits;
    u32   shift;
    float min;
    float max;
};
const PackedField s_packedField[5] = {
    {2, 14, -0.25f, 0.0f},   // brightness
    {2, 12, 0.5f, 1.25f},    // contrast
    {5, 7, 0.0f, 6.2832f},   // hue
    {5, 2, 0.0f, 2.214f},    // saturation
    {2, 0, 1.0f, 1.3f},      // value
};

struct PackedScale {
    float scale[5];    // (2^bits - 1) / (max - min): packing
    float inverse[5];  // its inverse: unpacking
};
// Derived from s_packedField so that the two cannot drift apart. Brightness has 2 bits, hence 3
// steps over a span of 0.25: scale 12, inverse 1/12.
const PackedScale s_packedScale = [] {
    PackedScale s = {};
    for (u32 f = 0; f < 5; ++f) {
        const PackedField& field = s_packedField[f];
        const float steps = (float)((1u << field.bits) - 1);
        s.scale[f] = steps / (field.max - field.min);
        s.inverse[f] = 1.0f / s.scale[f];
    }
    return s;
}();

// Traced for ITEM_COLOR_PACKED_IDENTITY, 57400: the raw fields are 3, 2, 0, 14, 0, which give
// brightness 0, contrast 1, hue 0, saturation about 0.9999 and value 1.
void UnpackPacked(u32 packed, ConstColorAdjust* out) {
    float x[5];
    for (u32 f = 0; f < 5; ++f) {
        const PackedField& field = s_packedField[f];
        const u32 raw = (packed >> field.shift) & ((1u << field.bits) - 1);
        x[f] = (float)raw * s_packedScale.inverse[f] + field.min;
    }
    *out = {x[0], x[1], x[2], x[3], x[4]};
}

u8 ClampByte(int value) {
    return (u8)(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The list position is not the dye number: position 0 offers dye 9, and dye 1 is not offered.
const u32 s_creationDye[] = {9, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

// The bytes 128, 64, 0, 64, 128 give exactly CONST_COLOR_ADJUST_NONE.
void ConstColorUnpack5(const u8 bytes[5], ConstColorAdjust* out) {
    out->brightness = ((float)bytes[0] - 128.0f) / 255.0f;
    out->contrast = (float)bytes[1] * 4.0f / 256.0f;
    out->hue = (float)bytes[2] * 2.0f * PI / 256.0f;
    out->saturation = (float)bytes[3] * 4.0f / 256.0f;
    out->value = (float)bytes[4] * 2.0f / 256.0f;
}

void ConstColorBytesToRgb(const u8 bytes[5], u8 bgr[3]) {
    const float h = (float)bytes[2] / 255.0f;
    float       s = (float)bytes[3] / 64.0f;
    if (s > 1.0f)
        s = 1.0f;
    // Keeps lightness between 0.25 (byte 0) and 0.75 (byte 255), so a dye never comes out as pure
    // black or white.
    const float l = (float)bytes[4] / 510.0f + 0.25f;
    float r, g, b;
    ColorHslToRgb(h, s, l, &r, &g, &b);
    bgr[0] = ClampByte(MathRound(b * 255.0f));
    bgr[1] = ClampByte(MathRound(g * 255.0f));
    bgr[2] = ClampByte(MathRound(r * 255.0f));
}

void ConstItemColorUnpack(u32 packed, u32 flags, u32 material, ConstColorAdjust* out) {
    if (flags & ITEM_COLOR_FLAG_DYED) {
        // The field comes from the server: no dye is no adjustment rather than a broken call.
        if (packed == ITEM_COLOR_IDENTITY)
            *out = CONST_COLOR_ADJUST_NONE;
        else
            ConstItemColorMix(packed, material, out);
        return;
    }
    // The mask drops bits above the 16 that hold the five fields.
    UnpackPacked(packed & 0xFFFF, out);
}

// The flag must be tested first because zero means different things: no dye in the dyed form, but
// brightness -0.25, contrast 0.5 and saturation 0 in the packed form.
u32 ConstItemColorIsIdentity(u32 packed, u32 flags) {
    if (flags & ITEM_COLOR_FLAG_DYED)
        return packed == ITEM_COLOR_IDENTITY;
    return packed == ITEM_COLOR_PACKED_IDENTITY;
}

void ConstItemColorMix(u32 packed, u32 material, ConstColorAdjust* shift) {
    ASSERT_MSG(packed != ITEM_COLOR_IDENTITY, "packed != ITEM_COLOR_IDENTITY");
    ASSERT(shift);
    // Must come before the table lookups, whose assert rejects a material of 50 or more.
    if (material >= ITEM_MATERIALS)
        material = 1;
    // A value of 1 to 13 is a single dye in the lowest nibble, so the table's bytes are used as
    // they are, without the mix's changes to contrast and saturation.
    if (packed < ITEM_COLORS) {
        ConstColorUnpack5(ConstItemGetMaterialColor(packed, material), shift);
        return;
    }

    u8  colors[ITEM_COLOR_DYES_MAX][3];
    u32 colorCount = 0;
    u32 sum0 = 0;
    u32 sum1 = 0;
    for (u32 nibble = 0; nibble < ITEM_COLOR_DYES_MAX; ++nibble) {
        const u32 dye = (packed >> (4 * nibble)) & 0xF;
        // Skipped nibbles do not count towards the averages: 0x0E32 mixes dyes 2 and 3 and divides
        // by 2.
        if (!dye || dye >= ITEM_COLORS)
            continue;
        ASSERT_MSG(colorCount < ITEM_COLOR_DYES_MAX, "colorCount < arrsize(colors)");
        const u8* bytes = ConstItemGetMaterialColor(dye, material);
        ConstColorBytesToRgb(bytes, colors[colorCount]);
        sum0 += bytes[0];
        sum1 += bytes[1];
        ++colorCount;
    }
    // A field of skipped nibbles only (14, 15) names no dye: the server's value shows undyed.
    if (!colorCount) {
        *shift = CONST_COLOR_ADJUST_NONE;
        return;
    }

    u8 average[3];
    ColorAverageRgb(colorCount, colors, average);
    float hue, saturation, lightness;
    // The average is stored blue, green, red, so it is read backwards to pass red first.
    ColorRgbToHsl((float)average[2] / 255.0f, (float)average[1] / 255.0f, (float)average[0] / 255.0f, &hue,
                  &saturation, &lightness);
    // Brightness and contrast are plain integer averages of the table bytes, with 10 added to
    // contrast; the rest comes from the averaged colour. Saturation gains 0.1 and is scaled by a
    // quarter because byte 64 stands for 1.0: 0.5 becomes 0.6 x 63.75, rounded to 38.
    const u8 mixed[5] = {
        (u8)(sum0 / colorCount),
        (u8)(MathRound(9.6f) + sum1 / colorCount),
        ClampByte(MathRound(hue * 255.0f)),
        ClampByte(MathRound((saturation + 0.1f) * 255.0f * 0.25f)),
        ClampByte(MathRound(lightness * 255.0f)),
    };
    ConstColorUnpack5(mixed, shift);
}

// Hue is in hundredths of a turn, with negative values moved up one turn: -25 becomes 75, about
// 4.71 radians. Saturation and value are percentages around 1, so 20 gives 1.2.
void ConstColorUnpackHsvShift(i8 h, i8 s, i8 v, ConstHsvShift* out) {
    const i8 hue = h < 0 ? (i8)(h + 100) : h;
    out->hue = (float)hue * 0.06283186f;
    out->saturation = 1.0f + (float)s * 0.01f;
    out->value = 1.0f + (float)v * 0.01f;
}

u32 ConstItemColorGetCreationDye(u32 index) {
    return index < sizeof(s_creationDye) / sizeof(s_creationDye[0]) ? s_creationDye[index] : 0;
}
