// Alpha sampling: the alpha of one texel of a DXT5 level at a texture coordinate, without
// decoding the level (the graphics core's alpha queries on 2D textures).
//
//   ImgSampleAlpha     alpha 0..255 of the texel nearest below (width - 1, height - 1) * uv
//
// The texel's value is computed from its block's two alpha endpoints with the rounding term 3
// in both interpolation modes, so in the six-value mode a sampled value can exceed what the
// block decoder (rounding term 2) gives by one.
#pragma once

#include "Base/Os/Types.h"

// bits: one packed DXT5 level of dims[0] x dims[1]; uv in [0, 1] x [0, 1]; no filtering, no
// wrapping. Asserts "bits", "format == GR_FORMAT_DXT5", "dims.x && dims.y" and the range of uv.
u32 ImgSampleAlpha(const void* bits, u32 format, const u32 dims[2], const float uv[2]);
