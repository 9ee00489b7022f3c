// Image scaling: resamples one A8R8G8B8 level to any size with a separable cubic filter
// (Keys' kernel with a = -sharpness; 0.5 is Catmull-Rom, 1.0 is sharper), wrapping around the
// edges as tiling textures do.
//
//   ImgScaleLevel     picks the halving path when it applies, else the general one
//   ImgScaleGeneral   any size to any size
//   ImgScaleHalf      exact halving to power-of-two sizes; the same result as the general path
//
// Pixels are u32 0xAARRGGBB, rows of exactly width pixels. Colour is weighted by alpha where
// the result is partly transparent, so transparent neighbours do not darken soft edges. All
// dims must be non-zero; source and destination must not overlap.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Img/ImgFormat.h"

// ImgScaleHalf when both destination dims are powers of two and the source is exactly twice
// them, else ImgScaleGeneral. Cost: 16 taps per destination pixel.
void ImgScaleLevel(u32* dest, const Coord2u* destDims, const u32* source, const Coord2u* sourceDims,
                   float sharpness);
// Destination pixel x samples the source at (x + 0.5) * sourceWidth / destWidth - 0.5 (rows
// alike) with the four cubic taps around it, wrapped into the source.
void ImgScaleGeneral(u32* dest, const Coord2u* destDims, const u32* source, const Coord2u* sourceDims,
                     float sharpness);
// Source dims exactly twice destDims, which are powers of two (asserted); taps 2x - 1 .. 2x + 2
// with the weights -s/8, 0.5 + s/8, 0.5 + s/8, -s/8.
void ImgScaleHalf(u32* dest, const Coord2u* destDims, const u32* source, const Coord2u* sourceDims,
                  float sharpness);
