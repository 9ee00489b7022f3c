// Cube textures: the data object, the creators, DDS cube files and the back ends' face blits.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTextureCubePriv.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <algorithm>
#include <cstring>

// Holds the pixels of six-faced textures in main memory and converts them for the back ends one
// face level at a time. Pixels given by a caller, or built from one colour, go straight into
// SetBits; those of a file arrive later, when the shared loader calls back through s_kindCube. An
// unusable file ends in SetBits too, with the placeholder block on each face. SetBits fills an
// object once, marks it ready and invalidates it, after which a back end asks for the description
// again and fetches the levels through DdiTextureCubeBlt.
u32 CIGrTextureCubeData::s_textureCubeCount = 0;

namespace {

HGrTextureCube TextureCubeMakeHandle(CIGrTexture* texture) {
    return (HGrTextureCube)HandleCreate(texture, "HGrTextureCube", GR_HANDLE_KEY_TEXTURE, nullptr, nullptr);
}

bool DecodeCube(u32 bytes, const void* data, void** bits, u32* format, u32 dims[2], u32* levels) {
    return GrImageReadCubeMemory(bytes, data, bits, format, dims, levels);
}

void SetBitsCube(CIGrTextureData* data, void* bits, u32 format, const u32 dims[2], u32 levels) {
    // A file that reports 0 levels still counts as having its first one, and a count beyond the
    // full chain is cut, because LevelCount asserts on it when GR_TEXTURE_FORCE_MIP_LEVELS is set.
    levels = std::clamp(levels, 1u, GrImageCalcLevelCount(dims));
    // A block of another level count than the texture keeps is copied and freed.
    static_cast<CIGrTextureCubeData*>(data)->SetBits((void* const*)bits, format, dims, levels, levels, true);
}

// Answers by the same LevelCount that SetBits applies later, so the loader and the data object
// agree on how many levels stay.
u32 LevelsKeptCube(const CIGrTextureData* data, const u32 dims[2], u32 levels) {
    return static_cast<const CIGrTextureCubeData*>(data)->LevelCount(dims, levels);
}

void FailCube(CIGrTextureData* data) {
    static_cast<CIGrTextureCubeData*>(data)->FailFile();
}

const IGrTextureFileKind s_kindCube = {
    u"Cube texture '%s' file not found",
    u"Cube texture '%s' format unrecognized",
    u"Cube texture '%s' dimensions too small",
    u"Cube texture '%s' dimensions not a power of two",
    u"Cube texture '%s' dimensions too large to build its mip levels",
    DecodeCube,
    GrImageFree,
    LevelsKeptCube,
    SetBitsCube,
    FailCube,
};

}  // namespace

// ---- Data --------------------------------------------------------------------------------------

CIGrTextureCubeData::CIGrTextureCubeData(u32 flags) : m_flags(CIGrTexture2dData::NormaliseFlags(flags)) {
    ++s_textureCubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    // The face tables, level tables and pixels form one block, so a single free releases them all,
    // whether the block was adopted or allocated in SetBits.
    MemFree(m_bits);
    delete m_file;
    ASSERT(s_textureCubeCount);
    --s_textureCubeCount;
}

void CIGrTextureCubeData::GetDesc(u32 dims[2], u32* levels, u32* flags) {
    // This has to come before the fields are read: pixels that arrive during the call change the
    // size, level count and flags reported below.
    if (!m_ready && m_file && m_file->IsReading())
        m_file->Load(true, nullptr);
    // The back end is now up to date, so the next Invalidate must reach it again.
    m_stale = false;
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        dims[0] = m_dims[0];
        dims[1] = m_dims[1];
        *levels = m_levels;
    } else {
        dims[0] = dims[1] = 4;
        *levels = 1;
    }
    *flags = m_flags;
}

u32 CIGrTextureCubeData::GetFormat() {
    return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET) ? m_format : GR_FORMAT_DXT1;
}

u32 CIGrTextureCubeData::LevelCount(const u32 dims[2], u32 levels) const {
    const u32 full = GrImageCalcLevelCount(dims);
    // A forced count wins even over GR_TEXTURE_NO_MIPS, but 0 forces nothing. With a full chain of
    // 7 and 3 levels given, the result is 3 when forced, 1 with GR_TEXTURE_NO_MIPS alone and 7
    // with neither.
    if (levels && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS)) {
        ASSERT(levels <= full);
        return levels;
    }
    return (m_flags & GR_TEXTURE_NO_MIPS) ? 1 : full;
}

void CIGrTextureCubeData::SetBits(void* const* faceBits, u32 format, const u32 dims[2], u32 provided, u32 levels,
                                  bool takeOwnership) {
    // A second fill would lose the block already held, since nothing here frees it.
    ASSERT(!m_bits);
    const u32     count   = LevelCount(dims, levels);
    const Coord2u d       = {dims[0], dims[1]};
    // The block is checked against the levels to be kept, not the levels provided, because later
    // code indexes it by m_levels.
    const bool    adopted = faceBits && takeOwnership && ImgMemCheckCube((void**)faceBits, format, &d, count);
    m_format              = format;
    m_dims[0]             = dims[0];
    m_dims[1]             = dims[1];
    m_levels              = count;
    if (adopted) {
        m_bits = (void**)faceBits;
    } else if (faceBits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits           = ImgMemAllocCube(format, &d, count);
        // If 7 levels are kept and 3 provided, levels 0 to 2 are copied and 3 to 6 are generated
        // below; if 1 is kept and 7 provided, only level 0 is copied.
        const u32 copies = std::min(count, provided);
        for (u32 face = 0; face < GR_TEXTURE_CUBE_FACES; ++face) {
            void** dest   = (void**)m_bits[face];
            void** source = (void**)faceBits[face];
            for (u32 level = 0; level < copies; ++level)
                std::memcpy(dest[level], source[level], ImgCalcFormatLevelSize(format, &d, level));
        }
    }
    // Freed only after the copy has read it. Ownership passed to this call either way, so a render
    // target, which copies nothing, must release the block as well.
    if (faceBits && takeOwnership && !adopted)
        MemFree((void*)faceBits);
    if (m_bits && provided && provided < count)
        for (u32 face = 0; face < GR_TEXTURE_CUBE_FACES; ++face)
            GrImageGenerateMips(m_bits[face], nullptr, format, dims, provided, count, 1.0f);
    // Set even when no pixels were given; from here on GetDesc no longer turns to the file.
    m_ready = true;
    Invalidate();
}

// Stores real pixels instead of leaving m_bits null. The table has one level, so 1 is provided; a
// level count of 0 forces nothing, and the rest of the 4 x 4 chain is generated from the block
// unless GR_TEXTURE_NO_MIPS is set. The tables live on the stack, hence no ownership.
void CIGrTextureCubeData::FailFile() {
    m_valid = false;
    ASSERT(!m_bits);
    const void* level[1]                      = {IGR_TEXTURE_PLACEHOLDER_BLOCK};
    const void* faces[GR_TEXTURE_CUBE_FACES]  = {level, level, level, level, level, level};
    const u32   dims[2]                       = {4, 4};
    SetBits((void* const*)faces, GR_FORMAT_DXT1, dims, 1, 0, false);
}

// Several changes in a row release the back ends' copy once: m_stale stays set until GetDesc is
// called again.
void CIGrTextureCubeData::Invalidate() {
    if (m_stale)
        return;
    m_stale = true;
    GrIdRelease(DDI_ID_TEXTURE, m_id);
}

CIGrTextureCubeData* IGrTextureCubeData(const CIGrTexture* texture) {
    CIGrTextureData* data = texture->m_data;
    // Cube and 2-D handles share one key, so this check is what protects the cast.
    ASSERT(data->GetType() == DDI_TEXTURE_CUBE);
    return static_cast<CIGrTextureCubeData*>(data);
}

// ---- Handles -----------------------------------------------------------------------------------

HGrTextureCube GrTextureCubeCreate(const void* const* const faceLevelBits[GR_TEXTURE_CUBE_FACES], u32 format,
                                   const u32 dims[2], u32 levels, u32 flags) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(faceLevelBits, "bits");
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTextureCubeData::CheckDimsError(dims));
    ASSERT(levels);
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    auto* data = new CIGrTextureCubeData(flags);
    // Ownership is read from the caller's flags because it is never stored with the texture. When
    // it is given, the caller must not touch the block afterwards, adopted or not.
    data->SetBits((void* const*)faceLevelBits, format, dims, levels, levels,
                  (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0);
    return TextureCubeMakeHandle(IGrTextureNew(data, true));
}

HGrTextureCube GrTextureCubeCreateColor(const u32* argbColor, u32 flags) {
    ASSERT(argbColor);
    alignas(8) u32 block[4] = {};
    const u32   format                       = GrTextureBuildColorBlock(*argbColor, block);
    // A compressed level of 4 x 4, 2 x 2 or 1 x 1 takes exactly one block, so one block can stand
    // for all three levels and one table for all six faces. Colour 0x80FF0000 has alpha 128 and
    // gives a 16-byte DXT5 block.
    const void* levels[3]                    = {block, block, block};
    const void* const* faces[GR_TEXTURE_CUBE_FACES] = {levels, levels, levels, levels, levels, levels};
    const u32   dims[2]                      = {4, 4};
    // The block lives here: the texture copies it whatever the caller's flags say.
    return GrTextureCubeCreate(faces, format, dims, 3, flags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTextureCube GrTextureCubeLoad(const char16_t* fileName, u32 flags) {
    ASSERT_MSG(fileName, "filename");
    ASSERT(!(flags & GR_TEXTURE_CURSOR));
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    CIGrTextureFileCache& cache   = IGrTextureFilesCube();
    const u32             mipKey  = CIGrTextureFileCache::MipKey(flags);
    CIGrTextureFile*      file    = cache.Find(fileName, mipKey);
    const bool            created = !file;
    CIGrTextureCubeData*  data;
    if (file) {
        data = static_cast<CIGrTextureCubeData*>(file->m_data);
        // Flags of later loads are only ever added to the shared object, so one caller's hints
        // apply to every texture that uses the data.
        data->m_flags |= flags;
    } else {
        data = new CIGrTextureCubeData(flags);
        file = cache.Add(fileName, mipKey, data);
    }
    CIGrTexture* texture = data->m_readOnlyTexture ? data->m_readOnlyTexture : IGrTextureNew(data, true);
    ASSERT(PropIsInteractive());
    HGrTextureCube handle = TextureCubeMakeHandle(texture);
    if (created) {
        // True leaves the file object with the data, whose destructor deletes it. Otherwise it
        // ends here and m_file stays null, so GetDesc has no read to follow up.
        if (file->Load(false, nullptr)) {
            ASSERT(!data->m_file);
            data->m_file = file;
        } else {
            delete file;
        }
    }
    return handle;
}

// ---- Objects -----------------------------------------------------------------------------------

CIGrTexture* IGrTextureCubeFromHandle(HGrTextureCube texture) {
    auto* texturePtr = static_cast<CIGrTexture*>(HandleGetObject(texture, GR_HANDLE_KEY_TEXTURE));
    ASSERT(texturePtr);
    return texturePtr;
}

CIGrTextureFileCache& IGrTextureFilesCube() {
    // Never destroyed: data objects that outlive the program's static objects still leave it.
    static CIGrTextureFileCache* cache = new CIGrTextureFileCache(&s_kindCube);
    return *cache;
}

void IGrTextureCubeEndFrame() {
    IGrTextureFilesCube().EndFrame();
}

u32 IGrTextureCubeGetLiveCount() {
    return CIGrTextureCubeData::LiveCount();
}

// ---- Callbacks ---------------------------------------------------------------------------------

void DdiTextureCubeBlt(u32 textureId, u32 face, void* destBits, u32 destFormat, u32 destPitch, u32 level) {
    auto* base = static_cast<CIGrTextureData*>(IGrIdLookup(DDI_ID_TEXTURE, textureId));
    ASSERT(base->GetType() == DDI_TEXTURE_CUBE);
    auto* data = static_cast<CIGrTextureCubeData*>(base);
    // Render targets get no copied pixels in main memory, so there is nothing to convert.
    ASSERT(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET));
    ASSERT(face < GR_TEXTURE_CUBE_FACES);
    const void* source = nullptr;
    u32         format = GR_FORMAT_DXT1;
    Coord2u     dims;
    if (data->m_bits) {
        ASSERT(level < data->m_levels);
        source = ((void**)data->m_bits[face])[level];
        format = data->m_format;
        // Each side stops at 1: level 5 of a 64 x 16 face is 2 x 1, as 16 >> 5 would be 0.
        dims   = {std::max(1u, data->m_dims[0] >> level), std::max(1u, data->m_dims[1] >> level)};
        // A single level may be absent although the texture has pixels. The placeholder is one 4 x
        // 4 block, so no more than that may be read from it.
        if (!source) {
            format = GR_FORMAT_DXT1;
            dims   = {std::min(dims.x, 4u), std::min(dims.y, 4u)};
        }
    } else {
        // Levels 0, 1 and 2 give sides of 4, 2 and 1, and later ones stay at 1. The test also
        // keeps a large level number from becoming an invalid shift.
        const u32 side = level < 3 ? 4u >> level : 0u;
        dims           = {std::max(1u, side), std::max(1u, side)};
    }
    if (!source)
        source = IGR_TEXTURE_PLACEHOLDER_BLOCK;
    void* const dest[] = {destBits};
    u32         passes = 0;
    ImgBltImage(dest, nullptr, destFormat, &destPitch, &source, nullptr, format, nullptr, &dims, 1, 0, &passes);
    if (passes == 2)
        GrPerfReportConversion(__FILE__, __LINE__, "DdiTextureCubeBlt()", destFormat, format, 0);
}
