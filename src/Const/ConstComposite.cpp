/*
 * Holds the fixed layout of composite textures and finds a component's rectangles in a blit. Blits
 * 0 and 1 are looked up in the data set by profession and sex; the others use lists built here
 * that ignore both.
 */
#include "Const/ConstComposite.h"
#include "Const/ConstAttrib.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFormat.h"

namespace {

// The value 8 means no component and fails the assertion in ConstCompositeGetBlits, so callers
// must filter it out first.
const u32 s_components[COMPOSITE_PART_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
const u32 s_dims[COMPOSITE_BLITS][2] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
const u32 s_format[COMPOSITE_BLITS] = {GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_FORMAT_DXT5,
                                       GR_FORMATS,     GR_FORMATS,     GR_FORMATS};

// Blit 2 is one rectangle of component 7 over the whole texture; blits 3..5 one empty rectangle.
ConstCompositeRect       s_wholeBlit2 = {0, 0, 0, 0};
const ConstCompositeRect s_empty = {0, 0, 0, 0};
// This variable exists for its initialiser, which sizes the blit 2 rectangle from s_dims, giving
// 256 by 128.
[[maybe_unused]] const bool s_wholeBlit2Made = [] {
    s_wholeBlit2.x1 = s_dims[2][0];
    s_wholeBlit2.y1 = s_dims[2][1];
    return true;
}();
// Only the last offset is 1, so components 0 to 6 get 0 rectangles and component 7 gets one.
const ConstCompositeBlitList s_blit2 = {&s_wholeBlit2, {0, 0, 0, 0, 0, 0, 0, 0, 1}};
const ConstCompositeBlitList s_blitEmpty = {&s_empty, {0, 0, 0, 0, 0, 0, 0, 0, 1}};

}  // namespace

u32 ConstCompositeGetComponent(u32 type) {
    ASSERT_MSG(type < COMPOSITE_PART_TYPES, "type < arrsize(s_components)");
    return s_components[type];
}

const u32* ConstCompositeGetDims(u32 blitId) {
    ASSERT_MSG(blitId < COMPOSITE_BLITS, "blitId < arrsize(s_dims)");
    return s_dims[blitId];
}

u32 ConstCompositeGetFormat(u32 blitId) {
    ASSERT_MSG(blitId < COMPOSITE_BLITS, "blitId < arrsize(s_format)");
    return s_format[blitId];
}

const ConstCompositeRect* ConstCompositeGetBlits(u32 profession, u32 sex, u32 blitId, u32 component, u32* count) {
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT_MSG(blitId < COMPOSITE_BLITS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERT(component < COMPOSITE_COMPONENTS);
    ASSERT(count);
    const ConstCompositeBlitList* list;
    // Profession 3, sex 1, blit 0 reads entry (3 * 2 + 1) * 2 + 0 = 14.
    if (blitId < COMPOSITE_DATA_BLITS)
        list = &constdata::g_compositeBlits[(profession * CHAR_APPEARANCE_SEXES + sex) * COMPOSITE_DATA_BLITS + blitId];
    else
        list = blitId == 2 ? &s_blit2 : &s_blitEmpty;
    *count = list->offsets[component + 1] - list->offsets[component];
    return list->rects + list->offsets[component];
}
