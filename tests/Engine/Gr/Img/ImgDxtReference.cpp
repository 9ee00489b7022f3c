// The independent DXT decoder of the codec's tests (ImgDxtReference.h), written from the block
// layouts with floating-point rounding; compiled with optimisation and without contraction of
// the floating-point steps, so that it rounds as written.
#include "ImgDxtReference.h"

#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>
#include <cmath>

namespace dxt_ref {

static u32 DxtArgb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// The layouts widen endpoint fields by repeating their top bits below them.
static RefRgb RefWiden(u32 c) {
    u32 r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return {(int)((r << 3) | (r >> 2)), (int)((g << 2) | (g >> 4)), (int)((b << 3) | (b >> 2))};
}

// Palette colours and whether entry 3 is the block's "transparent" entry (three-colour mode).
void RefColorPalette(RefRgb pal[4], bool* threeColor, const u8* block) {
    u32 c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    RefRgb e0 = RefWiden(c0), e1 = RefWiden(c1);
    pal[0] = e0;
    pal[1] = e1;
    *threeColor = c0 <= c1;
    auto mix = [](int a, int b, double wa) { return (int)std::floor(a * wa + b * (1 - wa) + 0.5); };
    if (!*threeColor) {
        pal[2] = {mix(e0.r, e1.r, 2 / 3.0), mix(e0.g, e1.g, 2 / 3.0), mix(e0.b, e1.b, 2 / 3.0)};
        pal[3] = {mix(e0.r, e1.r, 1 / 3.0), mix(e0.g, e1.g, 1 / 3.0), mix(e0.b, e1.b, 1 / 3.0)};
    } else {
        pal[2] = pal[3] = {mix(e0.r, e1.r, 0.5), mix(e0.g, e1.g, 0.5), mix(e0.b, e1.b, 0.5)};
    }
}

static void RefAlpha8(u32 values[8], u32 a0, u32 a1) {
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k)
            values[k + 1] = (u32)std::lround(((7 - k) * a0 + k * a1) / 7.0);
    } else {
        for (int k = 1; k <= 4; ++k)
            values[k + 1] = (u32)std::lround(((5 - k) * a0 + k * a1) / 5.0);
        values[6] = 0;
        values[7] = 255;
    }
}

// Decodes a block of a DXT format as the codec defines it (DXTN as DXT5: the swizzle belongs
// to the pixel converters).
void RefDecode(u32 out[16], const u8* block, u32 format) {
    bool alphaBlock = format != GR_FORMAT_DXT1;
    const u8* color = alphaBlock ? block + 8 : block;
    RefRgb pal[4];
    bool three = false;
    if (format == GR_FORMAT_DXTA) {
        for (RefRgb& e : pal)
            e = {0, 0, 0};
    } else {
        RefColorPalette(pal, &three, color);
    }
    u32 values[8];
    RefAlpha8(values, block[0], block[1]);
    for (u32 j = 0; j < 16; ++j) {
        u32 ci = format == GR_FORMAT_DXTA ? 0 : (color[4 + j / 4] >> (2 * (j % 4))) & 3;
        RefRgb c = pal[ci];
        int a = 255;
        if (format == GR_FORMAT_DXT1) {
            a = (three && ci == 3) ? 0 : 255;
        } else if (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) {
            a = ((block[j / 2] >> (4 * (j % 2))) & 15) * 17;
        } else {
            u64 bits = 0;
            for (int i = 0; i < 6; ++i)
                bits |= (u64)block[2 + i] << (8 * i);
            a = (int)values[(bits >> (3 * j)) & 7];
        }
        if ((format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT4) && a > 0) {
            auto straight = [a](int v) { return std::min(255, (int)std::lround(v * 255.0 / a)); };
            c = {straight(c.r), straight(c.g), straight(c.b)};
        } else if (format == GR_FORMAT_DXTL) {
            // This system's own format: brightness applied with the bias 128 / 255 (not quite
            // round-to-nearest).
            auto scale = [a](int v) { return (int)std::floor((v * a + 128) / 255.0); };
            c = {scale(c.r), scale(c.g), scale(c.b)};
            a = 255;
        }
        out[j] = DxtArgb((u32)a, (u32)c.r, (u32)c.g, (u32)c.b);
    }
}

}  // namespace dxt_ref
