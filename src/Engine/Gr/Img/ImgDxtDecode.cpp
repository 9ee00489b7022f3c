// DXT block decoder: palettes and alpha values of the S3TC blocks, then the premultiplied and
// brightness-scaled colour modes undone.

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtKernel.h"
#include "Engine/Gr/Img/ImgTables.h"

#include "Base/Os/Err.h"

#include <cstring>

namespace {

// Decodes one 4x4 block into 16 A8R8G8B8 pixels. DxtDecodeBlockIsa builds a four-entry palette
// from the two end colours, spreads it over the pixels by their indices, puts in the block's alpha
// and finally undoes the colour mode, which needs that alpha. The alpha decoders also serve the
// encoder, which prepares colours against the alpha that will come out. Words are loaded by memcpy
// because blocks may be unaligned.
inline u32 DxtLoad32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Four palette words (A8R8G8B8) of a colour block; alpha as the 1-bit mode gives it when
// oneBitAlpha, else 0 (the alpha block fills it in).
void DxtDecodePalette(u32 palette[4], u16 color0, u16 color1, bool oneBitAlpha) {
    u32 r0 = EQ_UP(8, 5, color0 >> 11), g0 = EQ_UP(8, 6, (color0 >> 5) & 0x3F), b0 = EQ_UP(8, 5, color0 & 0x1F);
    u32 r1 = EQ_UP(8, 5, color1 >> 11), g1 = EQ_UP(8, 6, (color1 >> 5) & 0x3F), b1 = EQ_UP(8, 5, color1 & 0x1F);
    u32 opaque = oneBitAlpha ? 0xFF000000u : 0;
    palette[0] = opaque | (r0 << 16) | (g0 << 8) | b0;
    palette[1] = opaque | (r1 << 16) | (g1 << 8) | b1;
    // Both interpolations run on the three channels at once in 10-bit lanes; a lane never
    // exceeds 3 * 255 + 1, and x * 683 >> 11 is x / 3 for every such x.
    u32 lane0 = (r0 << 20) | (g0 << 10) | b0;
    u32 lane1 = (r1 << 20) | (g1 << 10) | b1;
    // Moves the lanes from bits 20, 10 and 0 to the byte positions 16, 8 and 0.
    auto pack = [](u32 lanes) { return ((lanes >> 4) & 0xFF0000u) | ((lanes >> 2) & 0xFF00u) | (lanes & 0xFFu); };
    if (color0 > color1) {
        // 1049601 is a 1 in each of the three lanes, which makes the division by 3 round to
        // nearest. Ends 255 and 0 give 511 / 3 = 170 here and 256 / 3 = 85 for the other entry.
        u32 s2 = 2 * lane0 + lane1 + 1049601u;
        u32 s3 = lane0 + 2 * lane1 + 1049601u;
        auto third = [](u32 s) {
            return ((((s >> 20) & 0x3FF) * 683 >> 11) << 20) | ((((s >> 10) & 0x3FF) * 683 >> 11) << 10) |
                   ((s & 0x3FF) * 683 >> 11);
        };
        palette[2] = opaque | pack(third(s2));
        palette[3] = opaque | pack(third(s3));
    } else {
        // After the shift each lane's lowest bit came from the lane above; the mask drops it.
        u32 s = ((lane0 + lane1 + 1049601u) >> 1) & ((0x1FFu << 20) | (0x1FFu << 10) | 0x1FFu);
        // The added 1 rounds halves up, so 255 and 0 average to 128.
        u32 average = pack(s);
        palette[2] = opaque | average;
        palette[3] = (oneBitAlpha ? 0 : opaque) | average;  // transparent in the 1-bit mode, colour kept
    }
}

}  // namespace

// The order of the ends picks the mode, and equal ends fall into the six-value one. The added 3
// and 2 round to nearest: ends 255 and 0 give values[2] = 1533 / 7 = 219.
void DxtAlpha8Values(u32 values[8], u32 a0, u32 a1) {
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (u32 k = 2; k < 8; ++k)
            values[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (u32 k = 2; k < 6; ++k)
            values[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

// The table's entries must already hold alpha in the top byte, as they are merged without a shift.
void DxtDecodeAlpha4(u32 pixels[16], const void* block) {
    const u8* p = static_cast<const u8*>(block);
    u64 bits = (u64)DxtLoad32(p) | ((u64)DxtLoad32(p + 4) << 32);
    for (u32 j = 0; j < 16; ++j)
        pixels[j] = (pixels[j] & 0x00FFFFFFu) | g_alphaExpandTable[(bits >> (4 * j)) & 0xF];
}

void DxtDecodeAlpha8(u32 pixels[16], const void* block) {
    const u8* p = static_cast<const u8*>(block);
    u32 values[8];
    DxtAlpha8Values(values, p[0], p[1]);
    // Drops the two end values and joins the 48 index bits into one number, since fields cross the
    // word boundary: pixel 5 uses bits 15 to 17.
    u64 bits = (u64)(DxtLoad32(p) >> 16) | ((u64)DxtLoad32(p + 4) << 16);
    for (u32 j = 0; j < 16; ++j)
        pixels[j] = (pixels[j] & 0x00FFFFFFu) | (values[(bits >> (3 * j)) & 7] << 24);
}

// Overwrites whole pixels, alpha included, so the alpha decoders must run after it.
void DxtDecodeColorGeneric(u32 pixels[16], const u32 palette[4], u32 indices) {
    for (u32 j = 0; j < 16; ++j)
        pixels[j] = palette[(indices >> (2 * j)) & 3];
}

void DxtDecodeBlockIsa(DxtIsa isa, u32 pixels[16], const void* block, u32 alphaEnc, u32 colorMode) {
    const u8* bytes = static_cast<const u8*>(block);
    const u8* color;
    switch (alphaEnc) {
    case DXT_ALPHA_ENC_1BIT:         color = bytes; break;
    case DXT_ALPHA_ENC_EXPLICIT:
    case DXT_ALPHA_ENC_INTERPOLATED: color = bytes + 8; break;
    default:                         ErrAssert("No valid case for switch variable 'alphaEnc'", __FILE__, __LINE__);
    }
    ASSERT(colorMode <= DXT_COLOR_NONE);

    u32 palette[4];
    u32 indices = 0;
    bool oneBit = alphaEnc == DXT_ALPHA_ENC_1BIT;
    // No colour words are read here, as the block may be only 8 bytes long; four equal entries
    // make the indices irrelevant.
    if (colorMode == DXT_COLOR_NONE) {
        palette[0] = palette[1] = palette[2] = palette[3] = oneBit ? 0xFF000000u : 0;
    } else {
        u32 endpoints = DxtLoad32(color);
        DxtDecodePalette(palette, (u16)endpoints, (u16)(endpoints >> 16), oneBit);
        indices = DxtLoad32(color + 4);
    }
    // The SSSE3 routine is given the block and alphaEnc as well, so the separate alpha calls
    // belong to the generic path alone.
    if (isa != DXT_ISA_GENERIC) {
        DxtDecodeColorSsse3(pixels, palette, indices, bytes, alphaEnc);
    } else {
        DxtDecodeColorGeneric(pixels, palette, indices);
        if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT)
            DxtDecodeAlpha4(pixels, bytes);
        else if (alphaEnc == DXT_ALPHA_ENC_INTERPOLATED)
            DxtDecodeAlpha8(pixels, bytes);
    }

    if (colorMode == DXT_COLOR_PREMULTIPLIED) {
        for (u32 j = 0; j < 16; ++j) {
            u32 p = pixels[j], a = p >> 24;
            // Colour cannot be divided by alpha 0 and stays as decoded.
            if (!a)
                continue;
            u32 out = p & 0xFF000000u;
            for (u32 shift = 0; shift < 24; shift += 8) {
                // Divides by alpha, rounded: 100 at alpha 128 becomes 25564 / 128 = 199. Lossy
                // coding can leave a colour above its alpha, so 140 would give 279 and is cut to
                // 255.
                u32 c = (((p >> shift) & 0xFF) * 255 + a / 2) / a;
                out |= (c > 255 ? 255 : c) << shift;
            }
            pixels[j] = out;
        }
    } else if (colorMode == DXT_COLOR_SCALED) {
        // Here alpha is the brightness: colour 200 at alpha 128 becomes 25728 / 255 = 100, and the
        // pixel ends opaque.
        for (u32 j = 0; j < 16; ++j) {
            u32 p = pixels[j], a = p >> 24;
            u32 out = 0xFF000000u;
            for (u32 shift = 0; shift < 24; shift += 8)
                out |= ((((p >> shift) & 0xFF) * a + 128) / 255) << shift;
            pixels[j] = out;
        }
    }
}

void ImgDxtDecodeBlock(u32 pixels[16], const void* block, u32 alphaEnc, u32 colorMode) {
    DxtDecodeBlockIsa(DxtIsaBest(), pixels, block, alphaEnc, colorMode);
}

void ImgDxtDecodeAlphaBlock(u32 pixels[16], const void* block) { DxtDecodeAlpha8(pixels, block); }
