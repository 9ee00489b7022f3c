#include "Engine/Map/Terrain/TrnMaterial.h"

#include "Engine/Map/Terrain/TrnBlend.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"

namespace {

constexpr u32 NORMAL_COST[4] = {1300, 900, 90, 50};
constexpr u32 FULL_COST      = 500;
constexpr u32 DEBUG_COLOR    = 0xFFFF00FFu;

bool Charge(i64* units, u32 cost) {
    if (cost > 1000)
        cost = 1000;
    if (*units < (i64)cost)
        return false;
    *units -= cost;
    return true;
}

// Layers bottom first; texture coordinate sets by layer.
HGrMaterial Layers(u32 count, const HGrTexture* textures, const u32* ops, const s32* sets, u32 flagWord) {
    u32 flags[4];
    for (u32 i = 0; i < count; ++i)
        flags[i] = flagWord;
    return GrMaterialCreate(count, textures, ops, flags, sets, nullptr, 0, GR_SORT_DEFAULT);
}

// The shiny material applies: a shininess strength, and a height value not below minus the
// chunk's largest sample value.
bool Shiny(const CTrnTexMgr& tex, const CTrnChunk* chunk) {
    return tex.m_shininess.strength != 0.0f && !(tex.m_shininess.height < -chunk->m_lowest);
}

HGrMaterial Debug() {
    const u32 color = DEBUG_COLOR;
    return GrMaterialCreateColor(&color);
}

// A full-detail chunk: the atlas through the three layer sets, the light map through set 3.
HGrMaterial FullDetailMaterial(CTrnTexMgr& tex, const CTrnChunk* chunk, HGrTexture light) {
    const u32  flagWord = TrnTexOpFlags(tex.m_qualityLevel);
    HGrTexture atlas    = tex.m_atlas->m_texture;
    switch (tex.m_displayMode) {
    case 0:
    case 2:
        if (tex.m_displayMode == 0 || !Shiny(tex, chunk)) {
            const HGrTexture textures[4] = {atlas, atlas, atlas, light};
            const u32        ops[4]      = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
            const s32        sets[4]     = {0, 1, 2, 3};
            return Layers(4, textures, ops, sets, flagWord);
        }
        [[fallthrough]];
    case 3: {
        const HGrTexture textures[4] = {atlas, atlas, atlas, tex.FlatTexture()};
        const u32        ops[4]      = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
        const s32        sets[4]     = {0, 1, 2, 3};
        return Layers(4, textures, ops, sets, flagWord);
    }
    case 1: {
        ASSERT_MSG(tex.m_overlayTexture, "m_overlayTexture");
        const HGrTexture textures[4] = {atlas, atlas, atlas, tex.m_overlayTexture};
        const u32        ops[4]      = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
        const s32        sets[4]     = {0, 1, 2, 3};
        return Layers(4, textures, ops, sets, flagWord);
    }
    case 4:
        return Debug();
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
    case 2:
        if (tex.m_displayMode == 0 || !Shiny(tex, chunk)) {
            const HGrTexture textures[2] = {color, light};
            return Layers(2, textures, ops, nullptr, flagWord);
        }
        [[fallthrough]];
    case 3: {
        const HGrTexture textures[2] = {tex.FlatTexture(), light};
        return Layers(2, textures, ops, nullptr, flagWord);
    }
    case 1: {
        ASSERT_MSG(tex.m_overlayTexture, "m_overlayTexture");
        const HGrTexture textures[2] = {color, tex.m_overlayTexture};
        return Layers(2, textures, ops, nullptr, flagWord);
    }
    case 4:
        return Debug();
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
    if (!Charge(units, full ? FULL_COST : NORMAL_COST[L]))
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
