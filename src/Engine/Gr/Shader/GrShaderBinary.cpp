// Binary shaders: the shaders of materials made from material data, their lazy setup of the
// material, the two entry points that make such materials and the core callback that hands the
// back ends a chunk of the data.
#include "Engine/Gr/Material/GrMaterialData.h"
#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Engine/Gr/Shader/GrShader.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"

#include <algorithm>
#include <vector>

namespace {

class CIGrShaderBinary : public CIGrShader {
public:
    CIGrShaderBinary() : CIGrShader(GR_SHADER_KIND_BINARY) {}
    ~CIGrShaderBinary() override { m_data->Release(); }

    bool GetPassState(u32 pass, u32* stageCounts, DdiShaderStage* stages, bool* lastPass) override {
        return IGrMaterialDataPassState(m_data, (u32)m_transforms.size(), m_transforms.data(), pass, stageCounts,
                                        stages, lastPass);
    }
    u32  GetQualityValue(u32 index) override { return IGrMaterialDataQuality(m_data, index); }
    bool IsBinary() const override { return true; }
    void SetupMaterial(CIGrMaterial* material) override;

    CIGrMaterialData* m_data = nullptr;  // one reference
    std::vector<u32>  m_transforms;      // the caller's texture transform list
};

// The kept binary shader of (flags, holder, render-target mask, transforms), or a new one; one
// reference for the caller.
CIGrShaderBinary* CreateBinary(CIGrMaterialData* data, u32 shaderFlags, u32 renderTargetMask, u32 transformCount,
                               const u32* transforms) {
    std::vector<u32> key = {shaderFlags, renderTargetMask, (u32)(uintptr_t)data, (u32)((uintptr_t)data >> 32),
                            transformCount};
    key.insert(key.end(), transforms, transforms + transformCount);
    if (CIGrShader* kept = IGrShaderFind(GR_SHADER_KIND_BINARY, key.data(), (u32)key.size()))
        return static_cast<CIGrShaderBinary*>(kept);
    auto* shader               = new CIGrShaderBinary;
    shader->m_shaderFlags      = shaderFlags;
    shader->m_renderTargetMask = renderTargetMask;
    shader->m_data             = data;
    data->AddRef();
    shader->m_transforms.assign(transforms, transforms + transformCount);
    shader->m_texTransformRange = transformCount ? 1 + *std::max_element(transforms, transforms + transformCount) : 0;
    shader->m_key               = std::move(key);
    shader->AddRef();
    IGrShaderKeep(shader);
    return shader;
}

void CIGrShaderBinary::SetupMaterial(CIGrMaterial* material) {
    const IGrMaterialSetup setup = IGrMaterialDataSetup(
        m_data, material->m_textureSet->m_count, material->m_textureSet->m_cubeMask,
        (u32)m_transforms.size());
    material->m_ready = true;
    if (!setup.valid) {
        material->m_valid = false;
        return;
    }
    m_texArrayRange       = setup.texArrayRange;
    material->m_sortOrder = setup.sortOrder;
    const u32 flags       = GrMaterialFlagsToBinaryShaderFlags(material->m_flags) | setup.shaderFlags;
    if (flags == m_shaderFlags)
        return;
    // The file's flags make another shader of the same data; the material lets go of this one,
    // which may end it: nothing of this object is used after the swap.
    CIGrShaderBinary* other =
        CreateBinary(m_data, flags, m_renderTargetMask, (u32)m_transforms.size(), m_transforms.data());
    other->m_texArrayRange = setup.texArrayRange;
    IGrMaterialSetShader(material, other);
    other->Release();
}

HGrMaterial ShaderBinaryCreate(CIGrMaterialData* data, u32 textureCount, const HGrTexture* texture, u32 texTransformCount,
                   const u32* texTransform, u32 flags) {
    std::vector<CIGrTexture*> textures(textureCount);
    u32                       renderTargetMask = 0;
    for (u32 i = 0; i < textureCount; ++i) {
        textures[i] = HandleGetObjectAs<CIGrTexture>(texture[i], GR_HANDLE_KEY_TEXTURE);
        ASSERT_MSG(textures[i], "tex");
        if ((textures[i]->m_data->GetFlags() & DDI_TEXTURE_RENDER_TARGET) && i < 32)
            renderTargetMask |= 1u << i;
    }
    flags &= 0xFFFFFF;
    const u32 shaderFlags = GrMaterialFlagsToBinaryShaderFlags(flags);

    // An equal call made the material before: found in one lookup, also after its setup put
    // another shader in. The first word sets these creations apart from the layer creations.
    std::vector<u32> key = {QMAT_SIGNATURE, (u32)(uintptr_t)data, (u32)((u64)(uintptr_t)data >> 32), flags,
                            textureCount, texTransformCount};
    for (CIGrTexture* tex : textures) {
        key.push_back((u32)(uintptr_t)tex);
        key.push_back((u32)((u64)(uintptr_t)tex >> 32));
    }
    key.insert(key.end(), texTransform, texTransform + texTransformCount);
    const u32 hash = IGrMaterialCreationHash(key.data(), (u32)key.size());
    if (CIGrMaterial* made = IGrMaterialFindCreation(key.data(), (u32)key.size(), hash)) {
        data->Release();
        HGrMaterial handle = IGrMaterialMakeHandle(made);
        made->Release();
        return handle;
    }

    CIGrTextureSet*   set         = IGrTextureSetCreate(textureCount, textures.data());
    CIGrShaderBinary* shader      = CreateBinary(data, shaderFlags, renderTargetMask, texTransformCount, texTransform);
    // A material of material data starts with sort order 2, not ready; its data decides the rest.
    CIGrMaterial* material = IGrMaterialFindOrCreate(set, shader, flags, GR_SORT_DEFAULT);
    set->Release();
    shader->Release();
    IGrMaterialKeepCreation(material, key.data(), (u32)key.size(), hash);
    if (data->HasData())
        material->Prepare();
    data->Release();
    HGrMaterial handle = IGrMaterialMakeHandle(material);
    material->Release();
    return handle;
}

}  // namespace

HGrMaterial GrMaterialCreateFromData(u32 bytes, const void* data, u32 textureCount, const HGrTexture* texture,
                                     u32 texTransformCount, const u32* texTransform, u32 flags) {
    ASSERT_MSG(bytes && data, "bytes && data");
    ASSERT_MSG(!textureCount || texture, "!textureCount || texture");
    ASSERT_MSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    ASSERT(PropIsInteractive());
    return ShaderBinaryCreate(IGrMaterialDataFromMemory(bytes, data), textureCount, texture, texTransformCount, texTransform, flags);
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* fileName, u32 textureCount, const HGrTexture* texture,
                                     u32 texTransformCount, const u32* texTransform, u32 flags) {
    ASSERT_MSG(fileName, "filename");
    ASSERT_MSG(!textureCount || texture, "!textureCount || texture");
    ASSERT_MSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    ASSERT(PropIsInteractive());
    return ShaderBinaryCreate(IGrMaterialDataFromFile(fileName), textureCount, texture, texTransformCount, texTransform, flags);
}

const void* DdiShaderGetBinaryChunk(u32 shaderId, u32 chunkId, u32* shaderFlags, u32* renderTargetMask,
                                    u32* texTransformCount, const u32** texTransforms) {
    CIGrShader* shader = IGrShaderFromId(shaderId);
    ASSERT_MSG(shader->IsBinary(), "shader->IsBinary()");
    auto* binary       = static_cast<CIGrShaderBinary*>(shader);
    *shaderFlags       = binary->m_shaderFlags;
    *renderTargetMask  = binary->m_renderTargetMask;
    *texTransformCount = (u32)binary->m_transforms.size();
    *texTransforms     = binary->m_transforms.data();
    return IGrMaterialDataChunk(binary->m_data, chunkId);
}
