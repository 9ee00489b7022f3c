// The core callbacks through which the back ends build and refresh their copies of 2-D textures,
// and the device formats a texture offers them.
#include "Base/Os/Err.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Answers the back ends' questions about a texture id and converts main-memory pixels into their
// buffers. A back end learns the size from the description and the possible device formats from
// the enumeration, then has levels converted whole or refreshes a rectangle across several levels
// at once. Description, formats, type and discarding go through the virtual methods of the data
// object and so serve cubes as well, while the two blits insist on a 2-D texture. Nothing is
// remembered between calls.
CIGrTextureData* DataOf(u32 textureId) {
    return static_cast<CIGrTextureData*>(IGrIdLookup(DDI_ID_TEXTURE, textureId));
}

CIGrTexture2dData* Data2dOf(u32 textureId) {
    CIGrTextureData* data = DataOf(textureId);
    // Cube textures have ids in the same space, so the type must be checked before the cast.
    ASSERT(data->GetType() == DDI_TEXTURE_2D);
    return static_cast<CIGrTexture2dData*>(data);
}

constexpr u32 A8R8G8B8 = GR_FORMAT_A8R8G8B8, X8R8G8B8 = GR_FORMAT_X8R8G8B8, A4R4G4B4 = GR_FORMAT_A4R4G4B4,
              A1R5G5B5 = GR_FORMAT_A1R5G5B5, R8G8B8 = GR_FORMAT_R8G8B8, R5G6B5 = GR_FORMAT_R5G6B5,
              X1R5G5B5 = GR_FORMAT_X1R5G5B5, A8L8 = GR_FORMAT_A8L8, A8B8G8R8 = GR_FORMAT_A8B8G8R8,
              B8G8R8 = GR_FORMAT_B8G8R8, DXT3 = GR_FORMAT_DXT3, DXT5 = GR_FORMAT_DXT5,
              RG8_SNORM = GR_FORMAT_RG8_SNORM;

// Candidates after the texture's own format, which always comes first.
struct Candidates {
    u32 count;
    // The list for GR_FORMAT_L8 fills all ten places; a longer list needs a larger array, as the
    // copying loop does not check.
    u32 formats[10];
};

Candidates TextureDdiCandidates(std::initializer_list<u32> formats) {
    Candidates out{};
    for (u32 format : formats)
        out.formats[out.count++] = format;
    return out;
}

// The order of a list is the order in which a back end sees it. Colour formats that carry alpha
// are offered only substitutes with alpha, so that transparency is not lost; opaque ones such as
// GR_FORMAT_R5G6B5 may fall back to either sort.
Candidates CandidatesOf(u32 format) {
    // The "anything" tail shared by the formats without a close relative.
    static const Candidates WIDE =
        TextureDdiCandidates({R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8, B8G8R8, A8B8G8R8});
    switch (format) {
    case GR_FORMAT_A8R8G8B8: return TextureDdiCandidates({A4R4G4B4, A8B8G8R8});
    case GR_FORMAT_X8R8G8B8:
        return TextureDdiCandidates({R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, A8R8G8B8, B8G8R8, A8B8G8R8});
    case GR_FORMAT_A4R4G4B4: return TextureDdiCandidates({A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_A1R5G5B5: return TextureDdiCandidates({A4R4G4B4, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_R8G8B8: return TextureDdiCandidates({A8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, B8G8R8, A8B8G8R8});
    case GR_FORMAT_R5G6B5: return TextureDdiCandidates({X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8, B8G8R8, A8B8G8R8});
    case GR_FORMAT_X1R5G5B5:
        return TextureDdiCandidates({A1R5G5B5, R5G6B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8, B8G8R8, A8B8G8R8});
    case GR_FORMAT_R32F:
    case GR_FORMAT_DEPTH:
    case GR_FORMAT_DXTL: return WIDE;
    case GR_FORMAT_A8L8:
    case GR_FORMAT_A4L4:
    case GR_FORMAT_AL8: return TextureDdiCandidates({A8L8, A4R4G4B4, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_L8:
        return TextureDdiCandidates({A8L8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8, B8G8R8, A8B8G8R8});
    case GR_FORMAT_A8: return TextureDdiCandidates({A4R4G4B4, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_P8: return TextureDdiCandidates({A1R5G5B5, A4R4G4B4, A8R8G8B8, A8B8G8R8});
    // Signed pairs have no colour format as a substitute, only the other signed one.
    case GR_FORMAT_V8U8: return TextureDdiCandidates({RG8_SNORM});
    case GR_FORMAT_RG8_SNORM: return TextureDdiCandidates({});
    // The placeholder is DXT1 too, so every entry here must be able to show transparent pixels.
    case GR_FORMAT_DXT1: return TextureDdiCandidates({DXT3, A1R5G5B5, A4R4G4B4, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3:
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5: return TextureDdiCandidates({A4R4G4B4, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_DXTA: return TextureDdiCandidates({DXT5, A4R4G4B4, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_DXTN: return TextureDdiCandidates({R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_A8B8G8R8: return TextureDdiCandidates({A4R4G4B4, A8R8G8B8, A8B8G8R8});
    case GR_FORMAT_B8G8R8:
        return TextureDdiCandidates({R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, X8R8G8B8, A8R8G8B8, B8G8R8, A8B8G8R8});
    // With an empty list the enumeration offers the texture's own format and nothing else.
    default: return TextureDdiCandidates({});
    }
}

void Report(const char* name, u32 passes, u32 destFormat, u32 sourceFormat) {
    if (passes == 2)
        GrPerfReportConversion(__FILE__, __LINE__, name, destFormat, sourceFormat, 0);
}

}  // namespace

void DdiTextureDiscardBits(u32 textureId) {
    // A cube ignores this and keeps its pixels for its whole life; a 2-D texture decides for
    // itself.
    DataOf(textureId)->DiscardBits();
}

void DdiTextureBlt(u32 textureId, void* destBits, u32 destFormat, u32 destPitch, u32 level) {
    CIGrTexture2dData* data = Data2dOf(textureId);
    void*              bits = nullptr;
    u32                format = GR_FORMATS, dims[2] = {};
    data->GetLevel(level, &bits, &format, dims);
    const void* source = bits;
    // GetLevel still supplies the level's size when it has no pixels. The size is then limited to
    // the single 4 x 4 block available: 16 x 2 becomes 4 x 2.
    if (!bits) {
        source  = IGR_TEXTURE_PLACEHOLDER_BLOCK;
        format  = GR_FORMAT_DXT1;
        dims[0] = std::min(dims[0], 4u);
        dims[1] = std::min(dims[1], 4u);
    }
    const Coord2u d      = {dims[0], dims[1]};
    void* const   dest[] = {destBits};
    u32           passes = 0;
    ImgBltImage(dest, nullptr, destFormat, &destPitch, &source, nullptr, format, nullptr, &d, 1, 0, &passes);
    Report("DdiTextureBlt()", passes, destFormat, format);
}

void DdiTextureBltRect(u32 textureId, void* destBits, u32 destFormat, const u32 destPos[2], const u32 destDims[2],
                       u32 destPitch, const u32 sourceRect[4], u32 levels) {
    // An id whose texture is gone is accepted here, unlike in the other blit, and leaves the
    // destination untouched.
    if (!IGrIdExists(DDI_ID_TEXTURE, textureId))
        return;
    CIGrTexture2dData* data = Data2dOf(textureId);
    ASSERT(!(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET));
    // Must stay ahead of the test for pixels, or a texture without them would return with no
    // reload queued.
    data->QueueReload();
    if (!data->HasBits())
        return;

    // The destination's levels lie one after another, each with rows of its own width.
    const Coord2u dims = {destDims[0], destDims[1]};
    // The smallest of three counts wins: 10 levels asked for, 7 in the texture and 5 in a 16 x 16
    // destination give 5. A chain of 32-bit sizes has at most 32 levels, which the arrays below
    // can hold.
    levels             = std::min({levels, data->m_levels, ImgCalcLevelCount(&dims)});
    if (!levels)
        return;
    u32     pitches[32] = {};
    void*   dest[32]    = {};
    Coord2u block;
    ImgFmtGetBlockSize(&block, destFormat);
    ImgBltCalcPitches(destFormat, dims.x, levels, pitches);
    // Only level 0 may have padded rows, so the back end's pitch replaces the calculated one, and
    // must do so after the calculation.
    pitches[0] = destPitch;
    u8* at     = (u8*)destBits;
    for (u32 level = 0; level < levels; ++level) {
        dest[level] = at;
        // Counts rows of blocks, rounded up. With blocks 4 high and a height of 16, level 0 has
        // (16 + 3) / 4 = 4 rows and level 3, 2 pixels high, has 1. A wide texture whose height has
        // shifted down to 0 still takes one row.
        const u32 rows = std::max(1u, ((dims.y >> level) + block.y - 1) / block.y);
        // Widened before multiplying, so that a large level does not overflow 32 bits.
        at += (size_t)pitches[level] * rows;
    }
    const Coord2u pos        = {destPos[0], destPos[1]};
    const Rect2u  rect       = {sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]};
    const Coord2u sourceDims = {data->m_dims[0], data->m_dims[1]};
    u32           passes     = 0;
    ImgBltRect(dest, nullptr, destFormat, &pos, &dims, pitches, data->m_bits, nullptr, data->m_format, &rect,
               &sourceDims, nullptr, levels, 0, &passes);
    Report("DdiTextureBltRect()", passes, destFormat, data->m_format);
}

void DdiTextureGetDesc(u32 textureId, u32 dims[2], u32* levels, u32* flags) {
    DataOf(textureId)->GetDesc(dims, levels, flags);
}

u32 DdiTextureEnumFormats(u32 textureId, u32 index, u32* format, u32* bitsPerPixel) {
    // A texture without pixels may answer with the placeholder's format, so the list can change
    // once pixels arrive.
    const u32        own        = DataOf(textureId)->GetFormat();
    const Candidates candidates = CandidatesOf(own);
    // Index 0 is the texture's own format and index n is candidate n - 1, so an index equal to the
    // count is still valid. GR_FORMAT_A8R8G8B8 has two candidates: indices 0 to 2 succeed and 3
    // ends the enumeration.
    if (index > candidates.count) {
        *format       = GR_FORMATS;
        *bitsPerPixel = 0;
        return false;
    }
    *format       = index ? candidates.formats[index - 1] : own;
    *bitsPerPixel = ImgFmtGetBitCount(*format);
    return true;
}

u32 DdiTextureGetType(u32 textureId) {
    return DataOf(textureId)->GetType();
}

u32 DdiTextureIsValid(u32 textureId) {
    // Tests the id without looking up the object, so it may be asked about a texture that no
    // longer exists.
    return IGrIdExists(DDI_ID_TEXTURE, textureId);
}
