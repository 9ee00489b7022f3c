// The skill image's module functions.
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstSkill.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>

namespace Controls {
namespace SkillImage {

// Supplies the parts skill icons are drawn from: a reference-counted texture cache, quad geometry,
// materials, and lookups from the skill table to frame cells, colours and requirement indices. A
// holder acquires the cache before preloading, trimming or choosing a format, which assert that it
// exists, and releases it when done. The cell from GetFrameCell is what CreateIconGeoset turns
// into texture coordinates. The lookups keep no state and answer skill 0 without reading the
// table.
TextureCache* s_iconTextureCache               = nullptr;
u32           s_iconTextureCacheReferenceCount = 0;

namespace {

constexpr u32 PROFESSION_TYPE_6_OWN = 10;  // type 6 skills of this profession take their own frame
// Two triangles of the same winding share the edge 1-2. Both quad builders must list their
// vertices as (x0, y0), (x1, y0), (x0, y1), (x1, y1) for this to hold.
constexpr u16 QUAD_INDICES[6] = {0, 2, 1, 1, 2, 3};

}  // namespace

void AcquireIconCache() {
    if (!s_iconTextureCacheReferenceCount) {
        // Pointer and count move together: the cache exists exactly while the count is nonzero.
        // Each acquire needs one release.
        ASSERT_MSG(!s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
        s_iconTextureCache = new TextureCache;
    }
    ++s_iconTextureCacheReferenceCount;
}

void ReleaseIconCache() {
    // Checked before the decrement, because an unsigned 0 would wrap to 0xFFFFFFFF and the cache
    // would look held.
    ASSERT_MSG(s_iconTextureCacheReferenceCount, "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    if (--s_iconTextureCacheReferenceCount)
        return;
    delete s_iconTextureCache;  // clears it: every record must be unreferenced by now
    // Cleared so that the next acquire passes its assertion and makes a fresh cache.
    s_iconTextureCache = nullptr;
}

void PreloadIcons(u32 count, const u32* iconFileIds) {
    ASSERT_MSG(iconFileIds || !count, "iconFileIdFirst");
    ASSERT_MSG(s_iconTextureCache, "s_iconTextureCache");
    for (u32 i = 0; i < count; ++i)
        s_iconTextureCache->Ensure(iconFileIds[i]);
}

void TrimIconCache() {
    ASSERT_MSG(s_iconTextureCache, "s_iconTextureCache");
    s_iconTextureCache->Trim(GM_CTL_SKILL_IMAGE_TRIM_COUNT);
}

void ChooseIconFormat(u32 deviceCaps) {
    ASSERT_MSG(s_iconTextureCache, "s_iconTextureCache");
    // Caps of 0x8000 leave the format as it is; 0x8200 and 0 both go on to set the uniform one.
    if ((deviceCaps & 0x8000) && !(deviceCaps & 0x200))
        return;
    const TextureCache::UniformFormat format{GR_FORMAT_DXT1, 64, 64};
    s_iconTextureCache->SetUniformFormat(&format);
}

HGrModel CreateQuadModel(const float4* rect, HGrMaterial material, const float2* texPos, const float2* texDims) {
    ASSERT_MSG(material, "material");
    struct Vertex {
        float x, y, z, u, v;
    };
    // The v range is used upside down: texPos.y 0.5 with texDims.y 0.25 gives v 0.75 along y0 and
    // 0.5 along y1.
    const float u0 = texPos->x, u1 = texPos->x + texDims->x, v0 = texPos->y, v1 = texPos->y + texDims->y;
    Vertex      vertices[4] = {
        {rect->x0, rect->y0, 0, u0, v1},
        {rect->x1, rect->y0, 0, u1, v1},
        {rect->x0, rect->y1, 0, u0, v0},
        {rect->x1, rect->y1, 0, u1, v0},
    };
    u16 indices[6];
    std::copy(QUAD_INDICES, QUAD_INDICES + 6, indices);
    HGrGeoset geoset = GrGeosetCreate(4, GM_CTL_SKILL_IMAGE_QUAD_FVF, vertices, 6, indices, 0);
    HGrModel  model  = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetCategory(model, GM_CTL_SKILL_IMAGE_CATEGORY);
    // Only the geoset made here is closed. The material handle stays the caller's, and the
    // returned model is the caller's to close.
    HandleClose(geoset);
    return model;
}

HGrMaterial CreateIconMaterial(HGrTexture iconTexture, HGrTexture framesTexture, HGrTexture fallbackTexture,
                               bool desaturated) {
    ASSERT_MSG(iconTexture, "iconTexture");
    ASSERT_MSG(framesTexture, "framesTexture");
    ASSERT_MSG(!desaturated || fallbackTexture, "fallbackTexture");
    // The block and the texture count have to match: the grey block takes three textures, the
    // plain one two, so a null fallback is never handed on for the plain form.
    const PostProcShaderMaterial* block = PostProcShaderFindMaterial(desaturated ? "SkillIconGrey" : "SkillIcon");
    ASSERT_MSG(block, "SkillIcon");
    const HGrTexture textures[3] = {iconTexture, framesTexture, fallbackTexture};
    return GrMaterialCreateFromData(block->bytes, block->data, desaturated ? 3 : 2, textures, 0, nullptr,
                                    GM_CTL_SKILL_IMAGE_MATERIAL_FLAGS);
}

// Cells come in pairs, the even one plain and the odd one elite. An elite skill of type 6 and
// profession 10 gets 10 + 1 = 11, the last cell; without the type-frame style the answer is just 0
// or 1.
u32 GetFrameCell(u32 skillId, u32 style) {
    if (!skillId)
        return 0;
    const SkillData* skill = ConstSkillGetData(skillId);
    const u32        elite = (skill->flags & SKILLFLAG_ELITE) ? 1 : 0;
    if (!(style & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return elite;
    switch (skill->type) {
        case 8: return 4 + elite;
        case 6: return (skill->profession == PROFESSION_TYPE_6_OWN ? 10 : 6) + elite;
        case 4: return 8 + elite;
        default: return 2 + elite;
    }
}

// Tells the same types and the same profession apart as GetFrameCell, so a new case there needs
// one here for frame and colour to agree.
u32 GetTintColor(u32 skillId, u32 style) {
    if (!skillId)
        return 0xFFFFFFFF;
    if (!(style & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return 0xFFC3C1BB;
    const SkillData* skill = ConstSkillGetData(skillId);
    switch (skill->type) {
        case 4: return 0xFFE93DB5;
        case 6: return skill->profession == PROFESSION_TYPE_6_OWN ? 0xFFBE9F49 : 0xFFA8D438;
        case 8: return 0xFFDFB13E;
        default: return 0xFF4E9C49;
    }
}

HGrGeoset CreateIconGeoset(u32 cell) {
    ASSERT(cell < GM_CTL_SKILL_IMAGE_FRAME_CELLS);
    const float column = (float)(cell % 4), row = (float)(cell / 4);
    // Cell 6 is column 2, row 1: u runs from 112/256 to 168/256 and v from 56/256 to 112/256, each
    // end drawn in by half a texel so that filtering does not pick up the neighbouring cell.
    const float left = 56 * column / 256 + 1.0f / 512, right = (56 * column + 56) / 256 - 1.0f / 512;
    const float top = 56 * row / 256 + 1.0f / 512, bottom = (56 * row + 56) / 256 - 1.0f / 512;
    struct Vertex {
        float x, y, z, iconU, iconV, frameU, frameV;
    };
    // Cuts the outer sixteenth off each side of the icon, 4 texels of a 64-texel one.
    constexpr float LO = 1.0f / 16, HI = 15.0f / 16;
    Vertex vertices[4] = {
        {0, 0, 0, LO, HI, left, bottom},
        {1, 0, 0, HI, HI, right, bottom},
        {0, 1, 0, LO, LO, left, top},
        {1, 1, 0, HI, LO, right, top},
    };
    u16 indices[6];
    std::copy(QUAD_INDICES, QUAD_INDICES + 6, indices);
    return GrGeosetCreate(4, GM_CTL_SKILL_IMAGE_ICON_FVF, vertices, 6, indices, 0);
}

// The combo state is tried first and the skill's type only when the state is none of 1, 2 or 3.
// States 3, 1 and 2 map to 0, 1 and 2, the same numbering GetComboRequirement returns.
u32 GetProvidedComboIndex(u32 skillId) {
    if (!skillId)
        return 6;
    const SkillData* skill = ConstSkillGetData(skillId);
    switch (skill->comboState) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 0;
        default: break;
    }
    switch (skill->type) {
        case 4: return 4;
        case 6: return 3;
        case 25: return 5;
        default: return 6;
    }
}

u32 GetComboRequirement(u32 skillId, const TargetState* target, bool* failed) {
    *failed = false;
    const u32 required = skillId ? ConstSkillGetData(skillId)->targetRequirement & 0x1F : 0;
    if (!required)
        return 6;
    // Stays 0 without a valid target of allegiance 2 or 3, so every requirement then fails.
    u32 satisfied = 0;
    if (target && target->valid && (target->allegiance == 2 || target->allegiance == 3)) {
        if (target->comboState == 3)
            satisfied |= 0x1;
        if (target->comboState == 1)
            satisfied |= 0x2;
        if (target->comboState == 2)
            satisfied |= 0x4;
        if (target->status & 0x80)
            satisfied |= 0x8;
        if (target->status & 0x800)
            satisfied |= 0x10;
    }
    *failed = (required & ~satisfied) != 0;
    // Failure looks at all required bits, but a single index is returned, in the order 0x2, 0x4,
    // 0x1, 0x8, 0x10. Required 0x3 against a target in combo state 1 lacks bit 0x1, so it fails
    // and returns 1.
    if (required & 0x2)
        return 1;
    if (required & 0x4)
        return 2;
    if (required & 0x1)
        return 0;
    if (required & 0x8)
        return 3;
    return 4;
}

// Types 22 and 26 share a bit. An unlisted type, like the 0 of an empty hand, gives 0 and so
// matches no mask.
u32 GetWeaponBit(u32 itemType) {
    switch (itemType) {
        case 2: return 0x01;
        case 5: return 0x02;
        case 15: return 0x10;
        case 22:
        case 26: return 0x04;
        case 27: return 0x80;
        case 32: return 0x08;
        case 35: return 0x20;
        case 36: return 0x40;
        default: return 0;
    }
}

u32 GetWeaponRequirement(u32 skillId, bool observer, u32 itemType, bool* failed) {
    *failed = false;
    const u32 mask = skillId ? ConstSkillGetData(skillId)->attackCompat : 0;
    if (!mask)
        return 9;
    u32 index = 9;
    // The two group masks are tested before single bits, since the loop below would report just
    // one member of the group. A mask with all eight bits takes index 4.
    if ((mask & 0xB9) == 0xB9) {
        index = 4;
    } else if ((mask & 0x46) == 0x46) {
        index = 5;
    } else {
        static constexpr u32 s_bits[7] = {0x01, 0x02, 0x08, 0x10, 0x20, 0x40, 0x80};
        static constexpr u32 s_index[7] = {0, 1, 2, 3, 6, 7, 8};
        // The first listed bit wins: a mask of 0x30 gives index 3.
        for (u32 i = 0; i < 7 && index == 9; ++i)
            if (mask & s_bits[i])
                index = s_index[i];
    }
    // The held weapon is compared with the whole mask, not with the index shown: mask 0x30 shows
    // index 3, yet item type 35 (bit 0x20) also passes.
    if (index != 9 && !observer)
        *failed = !(mask & GetWeaponBit(itemType));
    return index;
}

}  // namespace SkillImage
}  // namespace Controls
