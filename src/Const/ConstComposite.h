// Composite texture tables: which component each part type paints, the composite textures'
// sizes and formats, and the rectangles each component occupies in them.
//
//   ConstCompositeGetComponent   a part type's component (COMPOSITE_COMPONENTS = none)
//   ConstCompositeGetDims, ConstCompositeGetFormat   a texture blit's size and pixel format
//   ConstCompositeGetBlits       a component's rectangles in one blit of a profession and sex
#pragma once

#include "Base/Os/Types.h"

constexpr u32 COMPOSITE_PART_TYPES   = 20;
constexpr u32 COMPOSITE_COMPONENTS   = 8;
constexpr u32 COMPOSITE_BLITS        = 6;  // a model's blit slots (MODEL_NUM_TEX_BLITIDS of the models)
constexpr u32 CHAR_APPEARANCE_SEXES  = 2;
constexpr u32 COMPOSITE_BLIT_OFFSETS = COMPOSITE_COMPONENTS + 1;
constexpr u32 COMPOSITE_DATA_BLITS   = 2;  // blits 0 and 1 come from the data set; 2..5 are fixed

struct ConstCompositeRect {
    u32 x0;
    u32 y0;
    u32 x1;
    u32 y1;
};
// One blit's rectangles: component c owns rects[offsets[c]] up to rects[offsets[c + 1]].
struct ConstCompositeBlitList {
    const ConstCompositeRect* rects;
    u32                       offsets[COMPOSITE_BLIT_OFFSETS];
};

u32        ConstCompositeGetComponent(u32 type);  // asserts "type < arrsize(s_components)"
const u32* ConstCompositeGetDims(u32 blitId);     // {width, height}; asserts "blitId < arrsize(s_dims)"
u32        ConstCompositeGetFormat(u32 blitId);   // GR_FORMAT_*; asserts "blitId < arrsize(s_format)"
// Asserts "profession < CHAR_PROFESSIONS", "sex < CHAR_APPEARANCE_SEXES", "blitId <
// MODEL_NUM_TEX_BLITIDS" (COMPOSITE_BLITS), "component < COMPOSITE_COMPONENTS" and "count".
const ConstCompositeRect* ConstCompositeGetBlits(u32 profession, u32 sex, u32 blitId, u32 component, u32* count);

namespace constdata {
// [profession][sex][blit 0 or 1], flattened.
extern const ConstCompositeBlitList g_compositeBlits[11 * CHAR_APPEARANCE_SEXES * COMPOSITE_DATA_BLITS];
}  // namespace constdata
