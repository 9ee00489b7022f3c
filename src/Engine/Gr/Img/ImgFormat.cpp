/*
 * Answers questions about pixel formats from constant tables indexed by format id, and derives
 * field masks, converted pixels and mip level sizes from them. The tables run in parallel, so a
 * row's position is its format id and a new format needs a row at the same place in each. Masks
 * and pixel conversion both walk the fields from bit 0 upward, adding up widths to find each
 * shift. The public functions assert the id before indexing; the helpers rely on that. Nothing
 * here writes shared state, so calls need no order.
 */
#include "Engine/Gr/Img/ImgFormat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgTables.h"

#include <span>

namespace {

constexpr ImgFmtInfo s_formatInfo[GR_FORMATS] = {
    {32, 8, 0},  // A8R8G8B8
    {32, 8, 0},  // X8R8G8B8: its ignored top byte counts as alpha bits
    {16, 4, 0},  // A4R4G4B4
    {16, 1, 0},  // A1R5G5B5
    {24, 0, 0},  // R8G8B8
    {16, 0, 0},  // R5G6B5
    {16, 0, 0},  // X1R5G5B5
    {32, 0, 0},  // R32F
    {16, 8, 8},  // A8L8
    {8, 4, 4},   // A4L4
    {8, 8, 8},   // AL8
    {8, 0, 8},   // L8
    {8, 8, 0},   // A8
    {8, 1, 0},   // P8: palette entries may make pixels transparent
    {16, 0, 0},  // V8U8
    {4, 1, 0},   // DXT1
    {8, 4, 0},   // DXT2
    {8, 4, 0},   // DXT3
    {8, 4, 0},   // DXT4
    {8, 4, 0},   // DXT5
    {4, 4, 0},   // DXTA
    {8, 0, 0},   // DXTL
    {8, 0, 0},   // DXTN
    {32, 0, 0},  // DEPTH
    {32, 8, 0},  // A8B8G8R8
    {24, 0, 0},  // B8G8R8
    {16, 0, 0},  // RG8_SNORM
};

// Class bits by format id: 0xB2 is graded alpha, alpha, colour and packed colour (0x80 + 0x20 +
// 0x10 + 0x2). Entries without 0x2 or 0x4 are skipped by the mask search and refused by pixel
// conversion.
constexpr u32 s_flags[GR_FORMATS] = {
    0xB2, 0x12, 0xB2, 0x72, 0x12, 0x12, 0x12, 0x100, 0x1A4, 0x1A4, 0x1A4, 0x104, 0xA2, 0x78,
    0x400, 0x71, 0xB1, 0xB1, 0xB1, 0xB1, 0xA1, 0x11, 0x201, 0x100, 0x8B2, 0x812, 0x400,
};

// Field widths in the order blue, green, red, alpha.
constexpr u8 s_channelBits[GR_FORMATS][4] = {
    {8, 8, 8, 8},  {8, 8, 8, 0}, {4, 4, 4, 4}, {5, 5, 5, 1}, {8, 8, 8, 0}, {5, 6, 5, 0}, {5, 5, 5, 0},
    {0, 0, 32, 0}, {0, 0, 8, 8}, {0, 0, 4, 4}, {0, 0, 8, 0}, {0, 0, 8, 0}, {0, 0, 0, 8}, {0, 0, 0, 0},
    {0, 0, 0, 0},  {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0},  {0, 0, 0, 0}, {24, 8, 0, 0}, {8, 8, 8, 8}, {8, 8, 8, 0}, {8, 8, 0, 0},
};

constexpr const char16_t* s_formatNames[GR_FORMATS] = {
    u"ARGB 8888", u"XRGB 8888", u"ARGB 4444", u"ARGB 1555", u"RGB 888", u"RGB 565", u"RGB 555",
    u"R 32F",     u"AL 88",     u"AL 44",     u"AL 8",      u"L 8",     u"A 8",     u"P 8",
    u"VU 88",     u"DXT1",      u"DXT2",      u"DXT3",      u"DXT4",    u"DXT5",    u"DXTA",
    u"DXTL",      u"DXTN",      u"INTZ",      u"ABGR 8888", u"BGR 888", u"UV 88",
};

// These values index the columns of s_channelBits, so the two orders must stay in step.
constexpr u32 CHANNEL_BLUE  = 0;
constexpr u32 CHANNEL_GREEN = 1;
constexpr u32 CHANNEL_RED   = 2;
constexpr u32 CHANNEL_ALPHA = 3;

// Channels in the order their fields are stored from bit 0 upward.
constexpr u32 s_orderNormal[4]   = {CHANNEL_BLUE, CHANNEL_GREEN, CHANNEL_RED, CHANNEL_ALPHA};
constexpr u32 s_orderReversed[4] = {CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALPHA};

const u32* FieldOrder(u32 format) {
    return (s_flags[format] & IMG_FMT_REVERSED) ? s_orderReversed : s_orderNormal;
}

// A field of width 32 or more has no mask of its own (the float and depth layouts).
u32 FieldMask(u32 width) {
    // Shifting a u32 by 32 is undefined, so full-width fields are caught first. Width 5 gives 0x1F
    // and width 0 gives 0.
    return width >= 32 ? 0u : (1u << width) - 1u;
}

// Expands a field already masked to its width. Width 0 yields 255, so a format without alpha reads
// as opaque.
u32 Widen(u32 width, u32 value) {
    switch (width) {
    case 0: return 255;
    case 1: return value ? 255u : 0u;
    case 4: return g_imgPrecTable[IMG_PREC_UP_8_4 + value];
    case 5: return g_imgPrecTable[IMG_PREC_UP_8_5 + value];
    case 6: return g_imgPrecTable[IMG_PREC_UP_8_6 + value];
    default: return value;  // 8 bits
    }
}

// Reduces an 8-bit channel to its field width; one bit keeps the top bit, so 127 gives 0 and 128
// gives 1. Width 0 would return the value unreduced, so callers must skip absent fields.
u32 Narrow(u32 width, u32 value) {
    switch (width) {
    case 1: return value >> 7;
    case 4: return g_imgPrecTable[IMG_PREC_DN_4_8 + value];
    case 5: return g_imgPrecTable[IMG_PREC_DN_5_8 + value];
    case 6: return g_imgPrecTable[IMG_PREC_DN_6_8 + value];
    default: return value;  // 8 bits
    }
}

// Rounds v up to whole blocks of a power-of-two size without wrapping.
u64 RoundUpBlock(u64 v, u32 multiple) {
    ASSERT_MSG(multiple, "multiple");
    ASSERT_MSG(MathIsPow2(multiple), "MathIsPow2(multiple)");
    // The cast comes before the inversion so that the mask keeps the upper 32 bits: 0xFFFFFFFF
    // rounded to 4 gives 0x100000000, not 0. Likewise 5 gives 8.
    return (v + multiple - 1) & ~(u64)(multiple - 1);
}

}  // namespace

u32 ImgFmtClassify(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_flags[format];
}

u32 ImgFmtGetBitCount(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_formatInfo[format].bitCount;
}

u32 ImgFmtGetAlphaBits(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_formatInfo[format].alphaBits;
}

u32 ImgFmtGetLuminanceBits(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_formatInfo[format].luminanceBits;
}

const ImgFmtInfo* ImgFmtGetInfo(u32 format) {
    ASSERT(format < GR_FORMATS);
    return &s_formatInfo[format];
}

const u8* ImgFmtGetChannelBits(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_channelBits[format];
}

Coord2u* ImgFmtGetBlockSize(Coord2u* out, u32 format) {
    ASSERT(format < GR_FORMATS);
    const bool compressed = (s_flags[format] & IMG_FMT_COMPRESSED) != 0;
    // A 1 x 1 block makes the rounding in the level size calculation leave uncompressed sizes
    // unchanged.
    out->x = compressed ? DXT_BLOCK_CX : 1;
    out->y = compressed ? DXT_BLOCK_CY : 1;
    return out;
}

const char16_t* ImgFmtGetName(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_formatNames[format];
}

ImgFmtMasks* ImgFmtGetMasks(ImgFmtMasks* out, u32 format) {
    ASSERT(format < GR_FORMATS);
    // One byte serves as both luminance and alpha, which the walk over adjacent fields cannot
    // express. The alpha mask is also what tells this format from L8 in the mask search.
    if (format == GR_FORMAT_AL8) {
        *out = {0, 0, 0xFF, 0xFF};
        return out;
    }
    if (format == GR_FORMAT_V8U8) {
        *out = {0, 0xFF00, 0xFF, 0};
        return out;
    }
    u32 masks[4] = {};
    u32 shift = 0;
    for (u32 channel : std::span(FieldOrder(format), 4)) {
        const u32 width = s_channelBits[format][channel];
        // The R32F and DEPTH widths reach 32 before the last channel, where a further shift would
        // be undefined. For R5G6B5 the walk gives blue 0x1F, green 0x7E0, red 0xF800 and alpha 0.
        masks[channel] = shift >= 32 ? 0u : FieldMask(width) << shift;
        shift += width;
    }
    out->blue = masks[CHANNEL_BLUE];
    out->green = masks[CHANNEL_GREEN];
    out->red = masks[CHANNEL_RED];
    out->alpha = masks[CHANNEL_ALPHA];
    return out;
}

u32 ImgFmtFindByMasks(const ImgFmtMasks* masks, bool luminance) {
    const u32 wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (u32 format = 0; format < GR_FORMATS; ++format) {
        // Without this filter, four zero masks would match DXT1 or P8, whose fields have no
        // widths.
        if (!(s_flags[format] & wanted))
            continue;
        ImgFmtMasks candidate;
        ImgFmtGetMasks(&candidate, format);
        if (candidate.blue == masks->blue && candidate.green == masks->green && candidate.red == masks->red &&
            candidate.alpha == masks->alpha)
            return format;
    }
    return GR_FORMATS;
}

u32 ImgFmtConvertPixel(u32 destFormat, u32 sourceFormat, u32 value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
    ASSERT(s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));

    // Unpack into 8-bit channels.
    u32 channels[4];
    u32 shift = 0;
    for (u32 channel : std::span(FieldOrder(sourceFormat), 4)) {
        const u32 width = s_channelBits[sourceFormat][channel];
        // No shift guard is needed here: the asserts admit only packed formats, whose widths total
        // 32 at most and reach that only after the last field.
        channels[channel] = Widen(width, (value >> shift) & FieldMask(width));
        shift += width;
    }
    // The width table gives AL8 no alpha field, so Widen has just set alpha to 255; the shared
    // byte replaces it.
    if (sourceFormat == GR_FORMAT_AL8)
        channels[CHANNEL_ALPHA] = channels[CHANNEL_RED];

    const bool sourceLuminance = (s_flags[sourceFormat] & IMG_FMT_PACKED_LUMINANCE) != 0;
    const bool destLuminance = (s_flags[destFormat] & IMG_FMT_PACKED_LUMINANCE) != 0;
    // A luminance source has only its red channel filled from the pixel; green and blue hold the
    // 255 of absent fields and must be overwritten to give grey. The other way, the three colours
    // are averaged without weights, rounding down: A8R8G8B8 0x80FF0000 becomes 255 / 3 = 85 (0x55)
    // with alpha 0x80, so A8L8 receives 0x8055.
    if (sourceLuminance && !destLuminance) {
        channels[CHANNEL_GREEN] = channels[CHANNEL_RED];
        channels[CHANNEL_BLUE] = channels[CHANNEL_RED];
    } else if (destLuminance && !sourceLuminance) {
        const u32 average = (channels[CHANNEL_RED] + channels[CHANNEL_GREEN] + channels[CHANNEL_BLUE]) / 3;
        channels[CHANNEL_RED] = channels[CHANNEL_GREEN] = channels[CHANNEL_BLUE] = average;
    }

    u32 result = 0;
    shift = 0;
    for (u32 channel : std::span(FieldOrder(destFormat), 4)) {
        const u32 width = s_channelBits[destFormat][channel];
        // An absent field must write nothing: for A8, the unused colour channels would otherwise
        // land on bits 0-7, where alpha belongs.
        if (width) {
            result |= Narrow(width, channels[channel]) << shift;
            shift += width;
        }
    }
    return result;
}

u32 ImgCalcLevelCount(const Coord2u* dims) {
    ASSERT_MSG(dims->x, "dims.x");
    ASSERT_MSG(dims->y, "dims.y");
    const u32 m = dims->x > dims->y ? dims->x : dims->y;
    const u32 k = MathHighBitPos(m);
    // Only the larger side counts. The bit below the highest one decides the extra level: 5
    // (binary 101) gives 3 levels, 6 (binary 110) gives 4. Testing k first keeps a size of 1 from
    // shifting by a wrapped k - 1.
    if (k > 0 && !MathIsPow2(m) && (m >> (k - 1)) & 1u)
        return k + 2;
    return k + 1;
}

u64 ImgCalcLevelSize64(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 level) {
    // Shifting by 32 or more is undefined, so such levels become 0 here and are raised to one
    // pixel below, as is a side that runs out first.
    u64 w = level >= 32 ? 0 : dims->x >> level;
    u64 h = level >= 32 ? 0 : dims->y >> level;
    w = RoundUpBlock(w ? w : 1, blockSize->x);
    h = RoundUpBlock(h ? h : 1, blockSize->y);
    // Each factor is at most 2^32, so the bit product fits 128 bits.
    const unsigned __int128 bits = (unsigned __int128)w * h * bitCount;
    // Dividing last keeps formats under 8 bits per pixel exact: a 1 x 1 DXT1 level rounds to 4 x
    // 4, and 16 * 4 / 8 gives its 8-byte block.
    const unsigned __int128 bytes = bits / 8;
    return bytes > (unsigned __int128)~0ull ? ~0ull : (u64)bytes;
}

u32 ImgCalcLevelSize(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 level) {
    const u64 levelBytes = ImgCalcLevelSize64(bitCount, blockSize, dims, level);
    // The cast would drop the high bits: 32768 x 32768 at 32 bits is 2^32 bytes and would come
    // back as 0. A saturated size fails here too.
    ASSERT(levelBytes <= 0xFFFFFFFF);
    return (u32)levelBytes;
}

u32 ImgCalcFormatLevelSize(u32 format, const Coord2u* dims, u32 level) {
    ASSERT(format < GR_FORMATS);
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    return ImgCalcLevelSize(s_formatInfo[format].bitCount, &blockSize, dims, level);
}
