// Painting components into composite textures.
#include "Composite/CompositePaint.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Composite/CompositeCache.h"
#include "Composite/CompositeComponent.h"
#include "Composite/CompositePriv.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstEmblem.h"
#include "Const/Programmer/ConstColor.h"
#include "Const/ConstComposite.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <bit>

// Copies component textures into blit textures rectangle by rectangle, and layers team emblems and
// guild tabards. A component texture covers only the bounding box of its position, so CopyRects
// subtracts the origin found by GetBlitBounds on the source side and uses full blit coordinates on
// the target side. BlitTexture copies directly, while DyedBlitTexture first tints a work texture
// that carries the dye mask in its alpha. PaintTeamEmblem works on whole textures instead:
// background, overlay, pattern, then emblem.
static_assert(COMPOSITE_BLITS == MODEL_NUM_TEX_BLITIDS, "the composite texture tables cover every blit slot of a model");

namespace {

// Divisor for each resolution index: sizes and coordinates are divided by 1 at index 0 and by 2 at
// index 1.
constexpr u32 s_scaleR[Composite::COMPOSITE_RESOLUTIONS] = {1, 2};
constexpr u32 HALF_RESOLUTION_FLAG = 8;

// The values index constant tables and s_scaleR, so they are checked before any lookup.
void CheckArgs(u32 profession, u32 blit, u32 position, u32 resolution) {
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_MSG(blit < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERT_MSG(position < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    ASSERT_MSG(resolution < Composite::COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
}

// Copies every rectangle of the position from source (which holds the bounding box) to target.
void CopyRects(HGrTexture target, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position, u32 resolution,
               u32 bltFlags) {
    const u32 s = s_scaleR[resolution];
    u32       bounds[4];
    Composite::GetBlitBounds(profession, sex, blit, position, bounds);
    // Origin and corners are each divided before subtracting, so source and target round the same
    // way. At half size, bounds starting at x 128 and a rectangle from 128 to 256 give origin 64,
    // source 0 to 64 and target 64. The unsigned differences cannot wrap, since the bounds hold
    // the smallest corner.
    const u32                 origin[2] = {bounds[0] / s, bounds[1] / s};
    u32                       count     = 0;
    const ConstCompositeRect* rects     = ConstCompositeGetBlits(profession, sex, blit, position, &count);
    for (u32 i = 0; i < count; ++i) {
        const ConstCompositeRect& r        = rects[i];
        const u32                 from[4]  = {r.x0 / s - origin[0], r.y0 / s - origin[1], r.x1 / s - origin[0],
                                              r.y1 / s - origin[1]};
        const u32                 to[2]    = {r.x0 / s, r.y0 / s};
        GrTextureBlt(target, to, source, from, 0, bltFlags);
    }
}

constexpr u32 COPY_BLEND_KEEP_COLOUR = 5;  // blend keeping the destination's colour
constexpr u32 EMBLEM_BLIT            = 2;
constexpr u32 PATTERNS               = 13;

// Brightness, contrast, hue, saturation, value of the tabard patterns 1..13.
constexpr float s_patternRows[PATTERNS][5] = {
    {0.15f, 0.6f, 0, 0, 1.0f},     {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f}, {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f}, {0.15f, 1.0f, 0.5f, 0.8f, 0.7f}, {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1.0f},      {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0, 0, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

void Tint(HGrTexture texture, const ConstColorAdjust& c) {
    GrTextureAdjust(texture, c.brightness, c.contrast, c.hue, c.saturation, c.value);
}

// A packed guild colour of a tabard: one byte of colour index and shade.
ConstColorAdjust TabardColour(u32 packed) {
    if (packed >= 256) {
        LogMsg(LOG_ERROR, "Composite: tabard colour %u is not a packed guild colour; 0 is used", packed);
        packed = 0;
    }
    ConstColorAdjust c{};
    ConstColorGetTeamColorInfo(packed, &c);
    return c;
}

}  // namespace

// Types past the table yield COMPOSITE_NO_COMPONENT, which callers must test before using the
// result as an array index or shift count.
u32 ICompositeComponentOf(u32 type) {
    return type < COMPOSITE_PART_TYPES ? ConstCompositeGetComponent(type) : COMPOSITE_NO_COMPONENT;
}

namespace Composite {

HGrTexture CreateBlitTexture(u32 blit, u32 resolution, u32 flags) {
    ASSERT_MSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    const u32* full    = ConstCompositeGetDims(blit);
    const u32  dims[2] = {full[0] / s_scaleR[resolution], full[1] / s_scaleR[resolution]};
    return GrTextureCreateEmpty(ConstCompositeGetFormat(blit), dims, 0,
                                flags | (resolution == 1 ? HALF_RESOLUTION_FLAG : 0));
}

void GetBlitBounds(u32 profession, u32 sex, u32 blit, u32 position, u32 bounds[4]) {
    const u32* dims = ConstCompositeGetDims(blit);
    // Starts as an inverted box that min and max pull onto the rectangles. Without rectangles it
    // stays inverted, which is how DyedBlitTexture recognises an absent position.
    bounds[0] = dims[0], bounds[1] = dims[1], bounds[2] = 0, bounds[3] = 0;
    u32                       count = 0;
    const ConstCompositeRect* rects = ConstCompositeGetBlits(profession, sex, blit, position, &count);
    for (u32 i = 0; i < count; ++i) {
        bounds[0] = std::min(bounds[0], rects[i].x0);
        bounds[1] = std::min(bounds[1], rects[i].y0);
        bounds[2] = std::max(bounds[2], rects[i].x1);
        bounds[3] = std::max(bounds[3], rects[i].y1);
    }
}

void BlitTexture(HGrTexture target, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position,
                 u32 resolution, u32 bltFlags) {
    CheckArgs(profession, blit, position, resolution);
    CopyRects(target, source, profession, sex, blit, position, resolution, bltFlags);
}

void DyedBlitTexture(HGrTexture target, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position,
                     u32 resolution, u32 bltFlags, const CompositeColor* colour, HGrTexture mask) {
    CheckArgs(profession, blit, position, resolution);
    HGrTexture work = nullptr;
    if (mask) {
        const u32 s = s_scaleR[resolution];
        u32       bounds[4];
        GetBlitBounds(profession, sex, blit, position, bounds);
        // Tested before the work texture exists, so this return has no handle to close; the
        // subtractions below also rely on an upright box.
        if (bounds[0] >= bounds[2] || bounds[1] >= bounds[3]) {
            // The data file gave a dye-masked texture to a position that has no place in this
            // blit for the profession and sex (a face's armour texture of sex 1).
            LogMsg(LOG_ERROR, "Composite: position %u has no rectangles in blit %u (profession %u, sex %u); its dyed "
                   "texture is not painted", position, blit, profession, sex);
            return;
        }
        // Each side is rounded up to a power of two and the width is raised to at least the
        // height. A scaled box of 100 by 300 gives 128 and 512, so the texture is 512 by 512; 200
        // by 60 gives 256 by 64.
        const u32 w       = std::bit_ceil(bounds[2] / s - bounds[0] / s);
        const u32 h       = std::bit_ceil(bounds[3] / s - bounds[1] / s);
        const u32 dims[2] = {std::max(w, h), h};
        const u32 at[2]   = {0, 0};
        work              = GrTextureCreateEmpty(GR_FORMAT_DXT5, dims, 0, 0);
        // Colour goes in first, then the mask into alpha, where the final copy uses it to limit
        // the tint.
        GrTextureCopy(work, at, source, 0);
        GrTextureCopy(work, at, mask, COMPOSITE_COPY_MASK_TO_ALPHA);
    } else {
        // Without a mask the whole texture is tinted. The duplicate keeps the component's own
        // texture unchanged for later paints.
        work = GrTextureDuplicate(source);
    }
    if (colour)
        colour->Apply(work);
    // The untinted source goes down first with the caller's flags, so areas the mask leaves out
    // still show the original under the tinted layer.
    if (mask)
        CopyRects(target, source, profession, sex, blit, position, resolution, bltFlags);
    CopyRects(target, work, profession, sex, blit, position, resolution, mask ? COMPOSITE_BLT_OVER_KEEP_ALPHA : bltFlags);
    // Only the work texture is closed; target, source and mask remain the caller's.
    HandleClose(work);
}

void PaintTeamEmblem(HGrTexture target, u32 resolution, u32 teamColorId, const GuildTabard* tabard) {
    ASSERT_MSG(teamColorId || tabard, "teamColorId || tabard");
    ASSERT_MSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    const u32                    mode   = resolution == 1 ? COMPOSITE_LOAD_HALF | COMPOSITE_LOAD_PLACEHOLDER : 0;
    const u32                    at[2]  = {0, 0};
    const ConstEmblemBackground* pair   = ConstEmblemGetBackground(tabard ? tabard->backgroundStyle : 0);
    // A style whose files the tables do not name leaves the target as it is, tinted.
    HGrTexture ground = pair->fileId ? CompositeTextureLoad(pair->fileId, mode, nullptr) : nullptr;
    if (ground)
        GrTextureCopy(target, at, ground, 0);
    const ConstColorAdjust* team = teamColorId ? ConstColorGetGuildColorInfo(teamColorId) : nullptr;
    // Tints the target itself, so the background must already be copied in. A team colour wins
    // over the tabard's, and with teamColorId 0 the assert above guarantees a tabard to read.
    Tint(target, team ? *team : TabardColour(tabard->backgroundColor));
    if (!tabard) {
        if (ground)
            HandleClose(ground);
        return;
    }
    const u32 overlayFile = *ConstEmblemGetOverlay(tabard->overlayId);
    // The layer is a second copy of the background with the overlay file in its alpha. Tinting it
    // and copying it over the target recolours the background in the overlay's shape.
    if (overlayFile && ground) {
        HGrTexture layer   = GrTextureDuplicate(ground);
        HGrTexture overlay = CompositeTextureLoad(overlayFile, mode, nullptr);
        GrTextureCopy(layer, at, overlay, COMPOSITE_COPY_MASK_TO_ALPHA);
        ConstColorAdjust c = team ? *team : TabardColour(tabard->overlayColor);
        // Overlay and background would otherwise share one team colour; the lower brightness sets
        // them apart, for example 0.5 becomes 0.25.
        if (team)
            c.brightness -= 0.25f;
        Tint(layer, c);
        GrTextureCopy(target, at, layer, COMPOSITE_BLT_OVER_KEEP_ALPHA);
        HandleClose(overlay);
        HandleClose(layer);
    }
    // Patterns 1 to 13 use rows 0 to 12 and 0 means none; this test keeps the row index inside the
    // table.
    if (tabard->pattern > PATTERNS) {
        LogMsg(LOG_ERROR, "Composite: tabard pattern %u is past the %u patterns; none is painted", tabard->pattern,
               PATTERNS);
    } else if (tabard->pattern && pair->secondFileId) {
        HGrTexture source  = CompositeTextureLoad(pair->secondFileId, mode, nullptr);
        HGrTexture pattern = GrTextureDuplicate(source);
        // The pattern is copied twice: untinted with the colour-keeping blend, then tinted. This
        // copy has to precede GrTextureAdjust, which changes the same duplicate in place.
        GrTextureCopy(target, at, pattern, COPY_BLEND_KEEP_COLOUR);
        const float* row = s_patternRows[tabard->pattern - 1];
        GrTextureAdjust(pattern, row[0], row[1], row[2], row[3], row[4]);
        GrTextureConvertAlpha(pattern, true);
        GrTextureCopy(target, at, pattern, COMPOSITE_BLT_OVER_KEEP_ALPHA);
        HandleClose(pattern);
        HandleClose(source);
    }
    if (const u32 emblemFile = *ConstEmblemGetFileId(tabard->emblemId)) {
        const u32  width = ConstCompositeGetDims(EMBLEM_BLIT)[0];
        // Two thirds of the width, rounded down to a multiple of 4, less 64, then scaled. Width
        // 512 gives 341, 340, 276, and 138 at half size. The blit must be at least 96 wide, or the
        // unsigned subtraction wraps.
        const u32  place[2] = {((2 * width / 3) / 4 * 4 - 64) / s_scaleR[resolution], 0};
        HGrTexture source   = CompositeTextureLoad(emblemFile, mode, nullptr);
        // Tinting happens on a duplicate, so the loaded emblem texture itself stays unaltered; the
        // two copies follow the same order as the pattern.
        HGrTexture emblem   = GrTextureDuplicate(source);
        GrTextureCopy(target, place, emblem, COPY_BLEND_KEEP_COLOUR);
        Tint(emblem, TabardColour(tabard->emblemColor));
        GrTextureConvertAlpha(emblem, true);
        GrTextureCopy(target, place, emblem, COMPOSITE_BLT_OVER_KEEP_ALPHA);
        HandleClose(emblem);
        HandleClose(source);
    }
    if (ground)
        HandleClose(ground);
}

}  // namespace Composite
