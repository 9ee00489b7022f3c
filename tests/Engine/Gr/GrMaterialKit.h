// The material tests' fixture: the texture fixture with the materials and textures a test makes,
// closed at its end with the check that every material, texture set and shader left its cache
// with its last reference; what a back end learns of a material.
#pragma once

#include "GrTextureKit.h"

#include "Engine/Gr/Material/GrMaterialPriv.h"

#include <vector>

struct GrMaterialRenderInfo {
    u32 shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
};

class GrMaterialKitTest : public GrTextureTest {
protected:
    using RenderInfo = GrMaterialRenderInfo;

    void SetUp() override {
        GrTextureTest::SetUp();
        m_materialsBefore = IGrMaterialGetLiveCount();
        m_setsBefore      = IGrTextureSetGetLiveCount();
        for (u32 k = 0; k < GR_SHADER_KINDS; ++k)
            m_shadersBefore[k] = IGrShaderGetKeptCount(k);
    }
    void TearDown() override {
        for (HGrMaterial material : m_materials)
            HandleClose(material);
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        EXPECT_EQ(IGrMaterialGetLiveCount(), m_materialsBefore);
        EXPECT_EQ(IGrTextureSetGetLiveCount(), m_setsBefore);
        for (u32 k = 0; k < GR_SHADER_KINDS; ++k)
            EXPECT_EQ(IGrShaderGetKeptCount(k), m_shadersBefore[k]) << k;
        GrTextureTest::TearDown();
    }

    // A 1 x 1 texture of the colour, closed at the end.
    HGrTexture Texture(u32 argb = 0xFF808080) {
        m_textures.push_back(GrTextureCreateColor(&argb));
        return m_textures.back();
    }
    HGrMaterial Keep(HGrMaterial material) {
        m_materials.push_back(material);
        return material;
    }
    static RenderInfo Info(HGrMaterial material) {
        RenderInfo info{};
        GrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &info.shaderId, &info.shaderFlags,
                                &info.textureSetId, &info.materialFlags, &info.sortOrder);
        return info;
    }

    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture>  m_textures;
    u32                      m_materialsBefore = 0, m_setsBefore = 0, m_shadersBefore[GR_SHADER_KINDS] = {};
};
