#include "Engine/Map/Terrain/TrnMaterial.h"

#include "Engine/Map/Terrain/TrnBlend.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

namespace {

constexpr u32 NORMAL_COST[4] = {1300, 900, 90, 50};
constexpr u32 FULL_COST      = 500;

// Capability bits of the device's metric 19.
constexpr u32 CAPS_PIXEL_PROGRAMS = 0x200;
constexpr u32 CAPS_PROGRAM_FORM   = 0x8000 | 0x1000000;  // the one-pass program form
constexpr u32 CAPS_SHINY          = 0x2008000;
constexpr u32 SHINY_QUALITY_ABOVE = 2;
constexpr u32 SHINY_DEFAULT_FULL   = 0xFF0000FFu;
constexpr u32 SHINY_DEFAULT_NORMAL = 0xFF8080FFu;
constexpr u32 FLAT_LAST_FLAGS      = 0x400180;
constexpr u32 THREE_LAYER_FLAGS    = 0x62;

bool MaterialCharge(i64* units, u32 cost) {
    if (cost > 1000)
        cost = 1000;
    if (*units < (i64)cost)
        return false;
    *units -= cost;
    return true;
}

// The device's capability word; 0 without a device (the material data then serves).
u32 Caps() {
    return GrDeviceGetDefaultId() != DDI_INVALID_ID ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

// Layers bottom first with their flags, coordinate sets and transforms (null: none).
HGrMaterial Layers(u32 count, const HGrTexture* textures, const u32* ops, const u32* flags, const s32* sets,
                   const s32* transforms = nullptr) {
    return GrMaterialCreate(count, textures, ops, flags, sets, transforms, 0, GR_SORT_DEFAULT);
}

// The built-in material block of that name over the textures.
HGrMaterial FromData(const char* name, u32 count, const HGrTexture* textures) {
    const PostProcShaderMaterial* block = PostProcShaderFindMaterial(name);
    ASSERT_MSG(block, "block");
    return GrMaterialCreateFromData(block->bytes, block->data, count, textures, 0, nullptr, 0);
}

// A form the device is asked to take once: null when it refused it before (or refuses it now,
// when the material is closed), else the material. A form it took is not asked again.
template <class Make>
HGrMaterial TryForm(u32* state, Make make) {
    if (!(*state & (TRN_FORM_UNTRIED | TRN_FORM_WORKED)))
        return nullptr;
    HGrMaterial material = make();
    if (*state & TRN_FORM_WORKED)
        return material;
    if (material && GrDevicePrepareMaterial(nullptr, material)) {
        *state = TRN_FORM_WORKED;
        return material;
    }
    HandleCloseSafe(material);
    *state = 0;
    return nullptr;
}

// The shiny material applies: a shininess strength, and a height value not below minus the
// chunk's largest sample value.
bool Shiny(const CTrnTexMgr& tex, const CTrnChunk* chunk) {
    return tex.m_shininess.strength != 0.0f && !(tex.m_shininess.height < -chunk->m_lowest);
}

// The ground: at full detail the atlas through the three layer sets and the light map through set
// 3 (textures atlas, atlas, atlas, light); else the colour texture and the light map over the
// chunk's one set (textures color, light). By the device: the one-pass program, the pass form,
// or the layers with the diffuse colour; without pixel programs the built-in block.
HGrMaterial Plain(CTrnTexMgr& tex, bool full, HGrTexture ground, HGrTexture light) {
    const u32        caps     = Caps();
    const u32        flagWord = TrnTexOpFlags(tex.m_qualityLevel);
    const u32        count    = full ? 4 : 2;
    const HGrTexture textures[4] = {ground, full ? ground : light, ground, light};
    const bool       v1 = tex.m_materialVariant != 0;
    if (!(caps & CAPS_PIXEL_PROGRAMS))
        return FromData(full ? (v1 ? "TerrainFullV1" : "TerrainFull") : (v1 ? "TerrainNormalV1" : "TerrainNormal"),
                        count, textures);
    HGrMaterial material = nullptr;
    if ((caps & CAPS_PROGRAM_FORM) == CAPS_PROGRAM_FORM)
        material = TryForm(&tex.m_programState[TRN_FORM_PROGRAM], [&] {
            const HGrMaterialProgram pixel =
                tex.Program(full ? (v1 ? "TerrainFullV1Pixel" : "TerrainFullPixel")
                                 : (v1 ? "TerrainNormalV1Pixel" : "TerrainNormalPixel"));
            const u32 flags[4] = {flagWord, flagWord, flagWord, flagWord};
            const s32 sets[4]  = {0, full ? 1 : 0, 2, 3};
            const u32 blend    = GR_TEXOP_LOAD;
            return GrMaterialCreateProgram(1, &pixel, nullptr, &count, textures, flags, sets, nullptr, &blend, 0,
                                           GR_SORT_DEFAULT);
        });
    if (!material)
        material = TryForm(&tex.m_programState[TRN_FORM_PASSES], [&] {
            const u32 bufferOp = GR_TEXOP_LOAD;
            const u32 colorOp[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
            const u32 alphaOp[4] = {GR_TEXOP_LOAD, GR_TEXOP_KEEP, GR_TEXOP_KEEP, GR_TEXOP_KEEP};
            const u32 flags[4]   = {flagWord, flagWord, flagWord, flagWord};
            const s32 sets[4]    = {0, full ? 1 : 0, 2, 3};
            const u32 args[4]    = {GR_STAGE_ARG_A_COLOR_TEXTURE, GR_STAGE_ARG_A_COLOR_TEXTURE,
                                    GR_STAGE_ARG_A_COLOR_TEXTURE, GR_STAGE_ARG_A_COLOR_TEXTURE};
            const HGrTexture stages[4] = {ground, full ? ground : light, ground, light};
            return GrMaterialCreatePasses(1, &bufferOp, &count, count, args, stages, colorOp, alphaOp, flags, sets,
                                          nullptr, 0, GR_SORT_DEFAULT);
        });
    if (material)
        return material;
    // The layers the device draws without programs: the tile colour lit by the diffuse colour.
    if (full) {
        const u32 ops[3]   = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
        const u32 flags[3] = {flagWord, flagWord, flagWord | THREE_LAYER_FLAGS};
        const s32 sets[3]  = {0, 1, 2};
        return Layers(3, textures, ops, flags, sets);
    }
    const u32 ops[2]   = {GR_TEXOP_LOAD, GR_TEXOP_BLEND};
    const u32 flags[2] = {flagWord, flagWord};
    return Layers(2, textures, ops, flags, nullptr);
}

// The shiny ground (quality above 2, capability bits 0x2008000): the shiny texture, the cube
// nearest to the chunk's origin at its largest sample value, then the ground's textures (the
// atlas and the light map; away from full detail the colour texture and the light map). As the
// two-pass program (the shiny texture made as 0xFF0000FF at full detail, 0xFF8080FF away from
// it); without pixel programs the built-in block at full detail and the plain block away from
// it. Else, or when the device refuses the program, the plain ground.
HGrMaterial ShinyGround(CTrnTexMgr& tex, const CTrnChunk* chunk, bool full, HGrTexture ground, HGrTexture light) {
    const u32 caps = Caps();
    if (tex.m_qualityLevel > SHINY_QUALITY_ABOVE && (caps & CAPS_SHINY) == CAPS_SHINY &&
        (full || (caps & CAPS_PIXEL_PROGRAMS))) {
        const Vec3       point = {chunk->m_origin[0], chunk->m_origin[1], chunk->m_lowest};
        const HGrTexture cube  = tex.NearestCube(point);
        const HGrTexture shiny = tex.ShinyTexture(full ? SHINY_DEFAULT_FULL : SHINY_DEFAULT_NORMAL);
        const bool       v1    = tex.m_materialVariant != 0;
        if (!(caps & CAPS_PIXEL_PROGRAMS)) {
            const HGrTexture textures[4] = {shiny, cube, ground, light};
            return FromData(v1 ? "TerrainShinyV1" : "TerrainShiny", 4, textures);
        }
        HGrMaterial material = TryForm(&tex.m_programState[TRN_FORM_SHINY_PROGRAM], [&] {
            const u32                flagWord = TrnTexOpFlags(tex.m_qualityLevel);
            const char*              first    = full ? (v1 ? "TerrainFullV1Pixel" : "TerrainFullPixel")
                                                     : (v1 ? "TerrainNormalV1Pixel" : "TerrainNormalPixel");
            const HGrMaterialProgram pixel[2]  = {tex.Program(first), tex.Program("TerrainShinyPixel")};
            const HGrMaterialProgram vertex[2] = {nullptr, tex.Program("TerrainShinyVertex")};
            const u32                counts[2] = {full ? 4u : 2u, 2};
            const u32                repeat    = flagWord & ~(u32)(GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V);
            const HGrTexture         fullTextures[6] = {ground, ground, ground, light, shiny, cube};
            const u32                fullFlags[6]    = {flagWord, flagWord, flagWord, flagWord, repeat, flagWord};
            const s32                fullSets[6]     = {0, 1, 2, 3, 0, 1};
            const HGrTexture         textures[4]     = {ground, light, shiny, cube};
            const u32                flags[4]        = {flagWord, flagWord, repeat, flagWord};
            const s32                sets[4]         = {0, 0, 0, 1};
            const u32                blend[2]        = {GR_TEXOP_LOAD, GR_TEXOP_BLEND};
            return GrMaterialCreateProgram(2, pixel, vertex, counts, full ? fullTextures : textures,
                                           full ? fullFlags : flags, full ? fullSets : sets, nullptr, blend, 0,
                                           GR_SORT_DEFAULT);
        });
        if (material)
            return material;
    }
    return Plain(tex, full, ground, light);
}

// The debug views: the built-in blocks over the ground's textures.
HGrMaterial Debug(bool full, HGrTexture ground, HGrTexture light) {
    const HGrTexture textures[4] = {ground, full ? ground : light, ground, light};
    return FromData(full ? "TerrainDebugFull" : "TerrainDebugNormal", full ? 4 : 2, textures);
}

// A full-detail chunk: the atlas through the three layer sets, the light map through set 3.
HGrMaterial FullDetailMaterial(CTrnTexMgr& tex, const CTrnChunk* chunk, HGrTexture light) {
    const u32  flagWord = TrnTexOpFlags(tex.m_qualityLevel);
    HGrTexture atlas    = tex.m_atlas->m_texture;
    const u32  ops[4]   = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
    const s32  sets[4]  = {0, 1, 2, 3};
    switch (tex.m_displayMode) {
    case 0:
        return Shiny(tex, chunk) ? ShinyGround(tex, chunk, true, atlas, light) : Plain(tex, true, atlas, light);
    case 2:
        if (!Shiny(tex, chunk))
            return Plain(tex, true, atlas, light);
        [[fallthrough]];
    case 3: {
        const HGrTexture textures[4] = {atlas, atlas, atlas, tex.FlatTexture()};
        const u32        flags[4]    = {flagWord, flagWord, flagWord, FLAT_LAST_FLAGS};
        return Layers(4, textures, ops, flags, sets);
    }
    case 1: {
        // The overlay's share of the chunk: its coordinates through the model's texture
        // transform 0 (set at install).
        ASSERT_MSG(tex.m_overlayTexture, "m_overlayTexture");
        const HGrTexture textures[4]   = {atlas, atlas, atlas, tex.m_overlayTexture};
        const u32        flags[4]      = {flagWord, flagWord, flagWord, flagWord | GR_TEXFLAG_TRANSFORM};
        const s32        transforms[4] = {-1, -1, -1, 0};
        return Layers(4, textures, ops, flags, sets, transforms);
    }
    case 4:
        return Debug(true, atlas, light);
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'm_displayMode'");
        return nullptr;
    }
}

// Another chunk: its blend texture, then the light map, both over the chunk's one set.
HGrMaterial NormalMaterial(CTrnTexMgr& tex, const CTrnChunk* chunk, HGrTexture color, HGrTexture light) {
    const u32 flagWord = TrnTexOpFlags(tex.m_qualityLevel);
    const u32 ops[2]   = {GR_TEXOP_LOAD, GR_TEXOP_BLEND};
    switch (tex.m_displayMode) {
    case 0:
        return Shiny(tex, chunk) ? ShinyGround(tex, chunk, false, color, light) : Plain(tex, false, color, light);
    case 2:
        if (!Shiny(tex, chunk))
            return Plain(tex, false, color, light);
        [[fallthrough]];
    case 3: {
        const HGrTexture textures[2] = {tex.FlatTexture(), light};
        const u32        flags[2]    = {flagWord, FLAT_LAST_FLAGS};
        return Layers(2, textures, ops, flags, nullptr);
    }
    case 1: {
        ASSERT_MSG(tex.m_overlayTexture, "m_overlayTexture");
        const HGrTexture textures[2]   = {color, tex.m_overlayTexture};
        const u32        flags[2]      = {flagWord, flagWord | GR_TEXFLAG_TRANSFORM};
        const s32        transforms[2] = {-1, 0};
        return Layers(2, textures, ops, flags, nullptr, transforms);
    }
    case 4:
        return Debug(false, color, light);
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'm_displayMode'");
        return nullptr;
    }
}

}  // namespace

u32 TrnTexOpFlags(u32 qualityLevel) { return qualityLevel < 3 ? TRN_TEXOP_FLAGS_LOW : TRN_TEXOP_FLAGS_HIGH; }

bool TrnMaterialStep(TrnTerrain* terrain, CTrnChunk* chunk, i64* units) {
    ASSERT_MSG(chunk, "chunk");
    CTrnTexMgr& tex  = terrain->texMgr;
    const bool  full = chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL);
    const u32   L    = chunk->m_builtTextureLevel;
    ASSERT(L < 4);
    if (!MaterialCharge(units, full ? FULL_COST : NORMAL_COST[L]))
        return false;
    ASSERT_MSG(tex.m_lightMap, "m_lightMap");
    HGrMaterial material = nullptr;
    HGrTexture  light    = nullptr;
    if (full) {
        ASSERT_MSG(L == 0, "level == 0");
        const u32 dims[2] = {256, 256};
        light = GrTextureCreate(tex.m_lightMap.release(), GR_FORMAT_DXT5, dims, 9, GR_TEXTURE_TRANSFER_OWNERSHIP);
        material = FullDetailMaterial(tex, chunk, light);
    } else {
        ASSERT_MSG(tex.m_loResBuffer, "m_loResBuffer");
        const u32  colorDims[2] = {1024u >> L, 1024u >> L}, lightDims[2] = {256u >> L, 256u >> L};
        const u32  levels       = GrImageCalcLevelCount(colorDims);
        HGrTexture color        = GrTextureCreate(tex.m_loResBuffer.release(), GR_FORMAT_DXT1, colorDims, levels,
                                                  GR_TEXTURE_TRANSFER_OWNERSHIP);
        light    = GrTextureCreate(tex.m_lightMap.release(), GR_FORMAT_DXT5, lightDims, levels - 2,
                                   GR_TEXTURE_TRANSFER_OWNERSHIP);
        material = NormalMaterial(tex, chunk, color, light);
        HandleClose(color);
    }
    chunk->SetTexture(light);
    chunk->SetPendingMaterial(material);
    HandleClose(light);
    HandleClose(material);
    return true;
}
