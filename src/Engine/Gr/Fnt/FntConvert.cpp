// Effect converters: a band of 8-bit coverage written as packed pixels through a colour ramp,
// some looking at neighbouring coverage. One routine per effect and pixel size, found in an
// explicit table by (bytes per pixel, effects).
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>

namespace {

// One level of a band, with rows packed at w bytes.
struct Src {
    const u8* bits;
    u32       w, h;
    u32 At(i32 x, i32 y) const {  // a missing neighbour counts as 0
        return (x < 0 || y < 0 || (u32)x >= w || (u32)y >= h) ? 0 : bits[(size_t)y * w + (u32)x];
    }
};

using Convert = void (*)(void* dest, u32 pitch, const Src& src, const u32* ramp);

// Skips the 256 plain entries to one of the 16 blended rows. Row must be 0 to 15: row 15 with k
// 255 is entry 4351, the last of the ramp.
u32 Blended(const u32* ramp, u32 row, u32 k) {
    return ramp[FONT_RAMP_BLENDED_BLACK + 256 * row + k];
}

// Every routine picks one ramp entry a pixel; Pick(src, x, y, k, ramp) says which.
template <class P, class Pick>
void Walk(void* dest, u32 pitch, const Src& src, const u32* ramp, Pick pick) {
    // Pitch counts pixels of type P, not bytes. Coverage is only read, so neighbours seen by pick
    // are still the unmodified ones.
    for (u32 y = 0; y < src.h; ++y) {
        P*        out = static_cast<P*>(dest) + (size_t)y * pitch;
        const u8* in  = src.bits + (size_t)y * src.w;
        for (u32 x = 0; x < src.w; ++x)
            out[x] = (P)pick(src, (i32)x, (i32)y, in[x], ramp);
    }
}

// Overwrites each destination pixel, blank ones included, with the ramp entry of its coverage.
template <class P>
void Plain(void* dest, u32 pitch, const Src& src, const u32* ramp) {
    for (u32 y = 0; y < src.h; ++y) {
        P*        out = static_cast<P*>(dest) + (size_t)y * pitch;
        const u8* in  = src.bits + (size_t)y * src.w;
        for (u32 x = 0; x < src.w; ++x)
            out[x] = (P)ramp[in[x]];
    }
}

// Takes the larger of the pixel and its left neighbour, widening strokes one texel to the right:
// 0, 200, 80, 0 becomes 0, 200, 200, 80.
template <class P>
void Spread(void* dest, u32 pitch, const Src& src, const u32* ramp) {
    Walk<P>(dest, pitch, src, ramp, [](const Src& s, i32 x, i32 y, u32 k, const u32* r) {
        const u32 left = s.At(x - 1, y);
        return r[left && left >= k ? left : k];
    });
}

// Blank texels take entry 255, so the whole band area is filled, margins included.
template <class P>
void Invert(void* dest, u32 pitch, const Src& src, const u32* ramp) {
    Walk<P>(dest, pitch, src, ramp, [](const Src&, i32, i32, u32 k, const u32* r) { return r[255 - k]; });
}

// Sums the 3 x 3 block around the pixel, itself included, to choose the blended row, while the
// pixel's own coverage picks the entry within it.
template <class P>
void Outline(void* dest, u32 pitch, const Src& src, const u32* ramp) {
    Walk<P>(dest, pitch, src, ramp, [](const Src& s, i32 x, i32 y, u32 k, const u32* r) {
        u32 sum = 0;
        for (i32 dy = -1; dy <= 1; ++dy)
            for (i32 dx = -1; dx <= 1; ++dx)
                sum += s.At(x + dx, y + dy);
        // From 512 on, sum / 32 would pass row 15. Below that it fits: 300 gives row 9 and 511
        // gives row 15.
        if (sum >= 512)
            return Blended(r, 15, k);
        if (sum >= 2)
            return Blended(r, sum / 32, k);
        return r[k];
    });
}

// D is the diagonal step to the neighbour that casts the shadow: -1 reads the upper left, 1 the
// lower right. Its coverage / 16 is the row, so 200 gives row 12; with no coverage there the plain
// entry is used.
template <class P, i32 D>
void Shadow(void* dest, u32 pitch, const Src& src, const u32* ramp) {
    Walk<P>(dest, pitch, src, ramp, [](const Src& s, i32 x, i32 y, u32 k, const u32* r) {
        const u32 b = s.At(x + D, y + D);
        return b ? Blended(r, b / 16, k) : r[k];
    });
}

// Like Outline over a 5 x 5 block, whose sum can reach 6375. Sums below 12 stay plain, 1200 gives
// row 6, and 3072 or more is held at row 15.
template <class P>
void Glow(void* dest, u32 pitch, const Src& src, const u32* ramp) {
    Walk<P>(dest, pitch, src, ramp, [](const Src& s, i32 x, i32 y, u32 k, const u32* r) {
        u32 sum = 0;
        for (i32 dy = -2; dy <= 2; ++dy)
            for (i32 dx = -2; dx <= 2; ++dx)
                sum += s.At(x + dx, y + dy);
        if (sum / 12 >= 256)
            return Blended(r, 15, k);
        if (sum / 12 >= 1)
            return Blended(r, sum / 192, k);
        return r[k];
    });
}

struct FntConverter {
    Convert convert;
    u32     bytesPerPixel;
    u32     effects;
};

// The converters, in the order of the table of effects; the first match is used.
constexpr FntConverter s_converters[] = {
    {Plain<u8>, 1, 0},
    {Plain<u16>, 2, 0},
    {Plain<u32>, 4, 0},
    {Spread<u16>, 2, GR_FONT_BOLD},
    {Invert<u8>, 1, GR_FONT_INVERT},
    {Invert<u16>, 2, GR_FONT_INVERT},
    {Invert<u32>, 4, GR_FONT_INVERT},
    {Outline<u16>, 2, GR_FONT_OUTLINE},
    {Shadow<u8, -1>, 1, GR_FONT_SHADOW},
    {Shadow<u16, -1>, 2, GR_FONT_SHADOW},
    {Shadow<u32, -1>, 4, GR_FONT_SHADOW},
    {Shadow<u16, 1>, 2, GR_FONT_SHADOW_REVERSE},
    {Glow<u16>, 2, GR_FONT_GLOW},
};

// Effects must match exactly, so a combination such as bold with outline finds nothing, nor does
// an effect the table lacks at that pixel size.
const FntConverter* Find(u32 bytesPerPixel, u32 effects) {
    for (const FntConverter& conv : s_converters)
        if (conv.bytesPerPixel == bytesPerPixel && conv.effects == effects)
            return &conv;
    return nullptr;
}

}  // namespace

// Offset and destWidth are in level 0 pixels. Each destination level must have unpadded rows, half
// as wide as the level before and at least 1.
void FontConvert(void* const* destLevels, const u32 offset[2], u32 destWidth, const u8* const* srcLevels,
                 const u32 bandDims[2], u32 levelCount, u32 effects, const FntRamp* ramp, u32 bytesPerPixel) {
    ASSERT_MSG(destWidth >= bandDims[0], "destWidth >= bandDims.x");
    // Drops the bits that choose no converter, such as underline, which would otherwise defeat the
    // exact match.
    effects &= GR_FONT_EFFECTS;
    const FntConverter* conv = Find(bytesPerPixel, effects);
    if (!conv) {
        LogMsg(LOG_ERROR, "FontConvert(): No converter available for effects 0x%x", effects);
        // Falls back to plain text, which exists for 1, 2 and 4 bytes a pixel; other sizes end at
        // the assert.
        conv = Find(bytesPerPixel, 0);
    }
    ASSERT_MSG(conv, "conv");
    for (u32 i = 0; i < levelCount; ++i) {
        const u32 pitch = std::max(1u, destWidth >> i);
        // At level 2 of a 256-wide page, offset (0, 32) becomes row 8 with a pitch of 64, which is
        // byte 1024 at 2 bytes a pixel.
        u8* dest = static_cast<u8*>(destLevels[i]) +
                   (size_t)bytesPerPixel * ((size_t)(offset[1] >> i) * pitch + (offset[0] >> i));
        const Src src{srcLevels[i], std::max(1u, bandDims[0] >> i), std::max(1u, bandDims[1] >> i)};
        conv->convert(dest, pitch, src, ramp->m_ramp);
    }
}
