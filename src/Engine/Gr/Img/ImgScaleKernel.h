// Private to the scaler and its tests: the per-pixel kernel of ImgScale.cpp in its plain form
// and its SSE2 twin, which computes the same floats lane by lane in the same order and so
// gives bit-identical results.
#pragma once

#include "Base/Os/Types.h"

// One destination pixel from 4 x 4 taps: rows[i][columns[j]] weighted by
// rowWeights[i] * columnWeights[j].
u32 ImgScalePixelGeneric(const u32* const rows[4], const u32 columns[4], const float rowWeights[4],
                         const float columnWeights[4]);
#if defined(__SSE2__)
#define IMG_SCALE_HAS_SSE2 1
u32 ImgScalePixelSse2(const u32* const rows[4], const u32 columns[4], const float rowWeights[4],
                      const float columnWeights[4]);
#endif
