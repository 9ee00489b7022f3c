// Colour adjustment: an affine colour matrix applied in place to every level of an image in
// its own pixel format (DXT blocks included), and the builders of such matrices.
//
//   ImgAdjMatrix, ImgAdjFixedMatrix       3 x 4 colour matrix as floats and in 16.16 fixed point
//   CImgAdjuster                          the kernel of one pixel format
//   ImgAdjust                             every level of an image
//   ImgAdjFindAdjuster                    the adjuster of a format, or null
//   ImgAdjMatrixIdentity, ImgAdjMatrixConcat
//   ImgAdjMatrixBrightnessContrast, ImgAdjMatrixBrightnessContrast3, ImgAdjMatrixScale,
//   ImgAdjMatrixHueSaturation             builders; each concatenates onto the matrix it is given
//
// A colour is the vector (c0, c1, c2, 1) of 8-bit channels, c0 the lowest byte of an A8R8G8B8
// word (blue), c1 green, c2 red; row k of the matrix gives the new ck, its fourth column an
// offset in the same 0..255 units. Channels narrower than 8 bits are widened by bit
// replication and narrowed again, so the identity leaves every format bit for bit; results are
// clamped to 0..255. Alpha never changes. DXT blocks have their endpoint colours transformed
// (DXTL blocks are decoded, transformed and encoded again). Adjusters come from a constant
// table: A8R8G8B8, X8R8G8B8, A4R4G4B4, A1R5G5B5, X1R5G5B5, R5G6B5, R8G8B8, A8L8, A4L4, AL8, L8,
// DXT1 to DXT5 and DXTL.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Img/ImgFormat.h"

struct ImgAdjMatrix {
    float m[3][4];
};

// The same values times 65536, truncated toward zero; beyond the i32 range they saturate and
// NaN gives 0.
struct ImgAdjFixedMatrix {
    i32 m[3][4];
};

// Adjusts one level: dims.x x dims.y packed pixels, or ceil(dims / 4) packed blocks.
using ImgAdjKernel = void (*)(void* levelBits, const Coord2u* dims, const ImgAdjFixedMatrix* matrix);

struct CImgAdjuster {
    u32 m_format;
    ImgAdjKernel m_kernel;

    void Apply(void* levelBits, const Coord2u* dims, const ImgAdjFixedMatrix* matrix) const {
        m_kernel(levelBits, dims, matrix);
    }
};

// Applies the matrix to `levels` levels of an image of level-0 size *dims (packed levels).
// Asserts a colour or luminance format that is not paletted, "levels", "matrix", and "adj"
// when the format has no adjuster.
void ImgAdjust(void* const levelBits[], u32 format, const Coord2u* dims, u32 levels, const ImgAdjMatrix* matrix);

const CImgAdjuster* ImgAdjFindAdjuster(u32 format);  // null when the format has none

void ImgAdjMatrixIdentity(ImgAdjMatrix* out);
// inOut becomes m x inOut: the result applies inOut first, then m.
void ImgAdjMatrixConcat(const ImgAdjMatrix* m, ImgAdjMatrix* inOut);
// c' = contrast (c - 128) + 128 + 256 brightness on every channel.
void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* inOut);
// The same with one brightness per channel (c0, c1, c2).
void ImgAdjMatrixBrightnessContrast3(float brightness0, float brightness1, float brightness2, float contrast,
                                     ImgAdjMatrix* inOut);
// ck' = scalek ck.
void ImgAdjMatrixScale(float scale0, float scale1, float scale2, ImgAdjMatrix* inOut);
// Rotates the hue by angle (radians) around the grey axis, scales the distance from it by
// saturation and the grey component by value.
void ImgAdjMatrixHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* inOut);
