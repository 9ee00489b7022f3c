// Debug layers: their single-colour textures and materials, the material selection and the
// forced clear.
#include "Engine/Gr/GrDebug.h"

#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Base/Os/Err.h"

namespace {

constexpr u32 LIT_DIFFUSE = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE;  // 0x22

// One mode's materials: every entry has the same layers; entry i samples textures
// [textureStart[i], textureStart[i] + layerCount) of the mode's texture list.
struct ModeRecipe {
    u32 textureCount;
    u32 colors[GR_DEBUG_MAX_ENTRIES];  // 0xRRGGBB
    u32 layerCount;
    u32 texOp[2];
    u32 texFlags[2];
    u32 entryCount;
    u32 textureOf[GR_DEBUG_MAX_ENTRIES][2];  // per entry and layer: index into colors
};

constexpr ModeRecipe RECIPES[] = {
    // Mode 2: one dark grey texture added.
    {1, {0x202020}, 1, {GR_TEXOP_ADD}, {0}, 2, {{0}, {0}}},
    // Mode 3: the same texture added twice, the second time as wireframe.
    {1, {0x202020}, 2, {GR_TEXOP_ADD, GR_TEXOP_ADD}, {0, GR_TEXFLAG_WIREFRAME}, 2, {{0, 0}, {0, 0}}},
    // Mode 4: light blue lit by the vertex colour, a dark grey wireframe over it.
    {2, {0xE0E0FF, 0x303030}, 2, {GR_TEXOP_LOAD, GR_TEXOP_LOAD}, {LIT_DIFFUSE, GR_TEXFLAG_WIREFRAME}, 2,
     {{0, 1}, {0, 1}}},
    // Mode 5: one lit colour per entry (opaque, translucent and sorted pairs).
    {6, {0xE0E0E0, 0x00A0FF, 0xFF0000, 0xFF0000, 0xE000E0, 0xE000E0}, 1, {GR_TEXOP_LOAD}, {LIT_DIFFUSE}, 6,
     {{0}, {1}, {2}, {3}, {4}, {5}}},
};

CIGrTexture* MakeSolidTexture(u32 rgb) {
    const Coord2u dims      = {4, 4};
    void**        levelBits = ImgMemAlloc(GR_FORMAT_DXT1, &dims, 1, nullptr);
    ImgDxtFillSolid(levelBits[0], rgb, 1);
    const u32 size[2] = {4, 4};
    return IGrTextureCreate(levelBits, GR_FORMAT_DXT1, size, 1, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_MIPS);
}

void QueuePerfHud(u32 enable) {
    const u32 deviceId = GrDeviceGetDefaultId();
    if (deviceId == DDI_INVALID_ID)
        return;
    auto* cmd     = QueueRecord<DdiCmdValue>(deviceId, GR_QUEUE_TEXTURE, DDI_CMD_PERF_HUD);
    cmd->value    = enable;
}

}  // namespace

CIGrDebugLayer::CIGrDebugLayer(u32 mode) : m_mode(mode) {
    ASSERT(mode > GR_DEBUG_PERF_HUD && mode < GR_DEBUGS);
    const ModeRecipe& recipe = RECIPES[mode - 2];
    m_forceClear             = mode <= 3 ? 1 : 0;

    CIGrTexture* textures[GR_DEBUG_MAX_ENTRIES];
    for (u32 i = 0; i < recipe.textureCount; ++i)
        textures[i] = MakeSolidTexture(recipe.colors[i]);

    const s32 zero[2] = {0, 0};
    m_entryCount      = recipe.entryCount;
    for (u32 e = 0; e < recipe.entryCount; ++e) {
        CIGrTexture* layers[2];
        for (u32 layer = 0; layer < recipe.layerCount; ++layer)
            layers[layer] = textures[recipe.textureOf[e][layer]];
        const u32     flags    = GR_DEBUG_ENTRY_FLAGS | ((e & 1) ? GR_MATERIAL_DISABLE_CULLING : 0);
        CIGrMaterial* material = GrMaterialCreateObject(recipe.layerCount, layers, recipe.texOp, recipe.texFlags,
                                                        zero, zero, flags, GR_SORT_DEFAULT);
        ASSERT(material);
        Entry& entry     = m_entries[e];
        entry.m_material = material;
        u32 sortOrder    = 0;
        GrMaterialGetRenderInfo(material, &entry.shaderId, &entry.shaderFlags, &entry.textureSetId,
                                &entry.materialFlags, &sortOrder);
    }
    // The materials hold the textures now.
    for (u32 i = 0; i < recipe.textureCount; ++i)
        IGrTextureRelease(textures[i]);
}

CIGrDebugLayer::~CIGrDebugLayer() {
    for (u32 e = 0; e < m_entryCount; ++e) {
        CIGrMaterial* m_material = m_entries[e].m_material;
        ASSERT(m_material);
        IGrMaterialRelease(m_material);
    }
}

void CIGrDebugLayer::SelectMaterial(u32* shaderId, u32* shaderFlags, u32* textureSetId, u32* materialFlags) {
    u32 pair = 0;
    if (m_mode == 5) {
        if (*materialFlags & GR_MATERIAL_SORT_MASK)
            pair = 2;
        else if (*shaderFlags & GR_SHADER_TRANSLUCENT)
            pair = 1;
    }
    const u32    index      = pair * 2 + ((*materialFlags & GR_MATERIAL_DISABLE_CULLING) ? 1 : 0);
    const Entry& entry      = m_entries[index];
    CIGrMaterial* m_material = entry.m_material;
    ASSERT(m_material);
    *shaderId      = entry.shaderId;
    *shaderFlags   = entry.shaderFlags;
    *textureSetId  = entry.textureSetId;
    *materialFlags = entry.materialFlags;
}

CIGrDebugLayer* GrDebugCreateLayer(u32 mode) {
    QueuePerfHud(mode == GR_DEBUG_PERF_HUD ? 1 : 0);
    if (mode <= GR_DEBUG_PERF_HUD)
        return nullptr;
    auto* layer = new CIGrDebugLayer(mode);
    layer->AddRef();
    return layer;
}

void GrDebugAdjustClear(const CIGrDebugLayer* layer, u32* clearFlags, u32* argbColor) {
    if (!layer || !layer->m_forceClear)
        return;
    *clearFlags |= GR_CLEAR_COLOR;
    *argbColor = GR_DEBUG_CLEAR_ARGB;
}
