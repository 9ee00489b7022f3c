// Mip-map generation in an image's own pixel format: each level from the one before it by a
// 2x2 (or 2x1, 1x2) filter; DXT levels are decoded, filtered and encoded again.
//
//   ImgMipGenerate          builds levels levelsProvided .. levelsRequested - 1
//   ImgMipShrinker          per-format kernel object with ShrinkXY, ShrinkX, ShrinkY
//   ImgMipFindShrinker      the kernel object of a format, or null
//   ImgMipAverage2/4        alpha-weighted average of two / four A8R8G8B8 pixels
//   ImgMipUnpremultiply     an A8R8G8B8 pixel's colour divided by its alpha
//
// Kernels exist for 21 formats: the packed colour, luminance and alpha formats and the DXT
// formats except DXTN. Filters: alpha-weighted (colour weighted by alpha unless every sample
// has the same alpha), one-bit alpha (transparent samples add no colour), and box. No
// allocation, no locks; calls may run on any thread at once.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/ImgFormat.h"

// A kernel object per pixel format. Each operation writes the next level (nextDims) into dest
// from the previous level at src; a pitch is the bytes from one row (of pixels, or of 4x4
// blocks for DXT formats) to the next, 0 for packed rows.
class ImgMipShrinker : public THashKeyVal<u32> {
public:
    // Adds the object to the library's table under format; only for static objects.
    explicit ImgMipShrinker(u32 format);
    ImgMipShrinker(const ImgMipShrinker&) = delete;
    ImgMipShrinker& operator=(const ImgMipShrinker&) = delete;

    // Width and height halve: each destination pixel filters a 2x2 square.
    virtual void ShrinkXY(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const = 0;
    // Width halves, the height is 1: each destination pixel filters two horizontal neighbours.
    virtual void ShrinkX(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const = 0;
    // Height halves, the width is 1: each destination pixel filters two vertical neighbours.
    virtual void ShrinkY(void* dest, u32 destPitch, const Coord2u& nextDims, const void* src, u32 srcPitch) const = 0;

    u32 GetFormat() const { return GetKey(); }

    THashLink<ImgMipShrinker> m_link;

protected:
    ~ImgMipShrinker() = default;
};

// Builds levels levelsProvided .. levelsRequested - 1 of an image of level-0 size dims
// ({width, height}) into the memory levelBits[level] points at, each from the one before.
// pitches (or null) holds one row pitch per level, 0 for packed. Asserts a non-paletted format
// with a kernel ("shrink"), levelsProvided >= 1 and <= levelsRequested, even sides (or 1) of
// every level shrunk, and that the chain does not run past 1x1.
void ImgMipGenerate(void* levelBits[], u32 format, const u32 dims[2], const u32* pitches, u32 levelsProvided,
                    u32 levelsRequested);

const ImgMipShrinker* ImgMipFindShrinker(u32 format);  // null when the format has no kernel

// Alpha-weighted averages of A8R8G8B8 pixels: equal alphas give rounded channel means; else
// colour = sum(c * A) / sum(A) and alpha = sum(A) / count (floors).
u32 ImgMipAverage2(u32 a, u32 b);
u32 ImgMipAverage4(u32 a, u32 b, u32 c, u32 d);
// min(c * 255 / A, 255) per colour channel (floor) for alpha A > 0; alpha 0 stays as is.
u32 ImgMipUnpremultiply(u32 pixel);
