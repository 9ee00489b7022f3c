// The terrain's shader constants on a recording device: shininess and lighting.
#include "Engine/Map/Terrain/TrnBlend.h"
#include "Engine/Map/Terrain/TrnLightMap.h"
#include "Engine/Map/Terrain/TrnMaterial.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include "Support/GrTestDevice.h"

#include <gtest/gtest.h>

namespace {

class TrnMaterialTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        TrnTerrainInit(&m_terrain, TrnDims{32, 32}, TrnRect{0, 0, 3072, 3072}, 0);
    }
    void TearDown() override {
        TrnTerrainFree(&m_terrain);
        GrDeviceTest::TearDown();
    }
    // The device's value of a named constant.
    std::vector<float> Constant(const char* name) const {
        const u32               id = GrMatConstGetId(name);
        u32                     count  = 0;
        const float(*values)[4] = nullptr;
        GrRecordGetCallbacks(m_id)->DeviceGetConstants(m_id, &count, &values);
        if (id >= count)
            return {};
        return std::vector<float>(values[id], values[id] + 4);
    }
    TrnTerrain m_terrain;
};

TEST_F(TrnMaterialTest, ShininessConstants) {
    m_terrain.texMgr.SetShininess(&m_terrain, nullptr, 0.75f, 0.5f, 2.0f, 2.0f);
    EXPECT_EQ(Constant("trnShinyScale"), (std::vector<float>{2, 2, 2, 2}));
    EXPECT_EQ(Constant("trnShinyStrength"), (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f}));
    EXPECT_EQ(Constant("trnShinyHeight"), (std::vector<float>{-0.25f, 0, 0, 0}));
    EXPECT_EQ(Constant("trnNScale"), (std::vector<float>{2, 0, 0, 0}));
    EXPECT_EQ(Constant("trnConst0"), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(Constant("trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2, 3}));
    // Scale value 0: zeros.
    m_terrain.texMgr.SetShininess(&m_terrain, nullptr, 0.75f, 0.0f, 2.0f, 2.0f);
    EXPECT_EQ(Constant("trnShinyScale"), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(TrnMaterialTest, LightConstants) {
    // Ambient (255, 128, 0) x 0.5, plus light (255, 255, 51) x 0.8 at z = 0.5; then a sum past 1.
    CTrnTexMgr::SetLightConstants(0xFFFFFF33u, 0.8f, 0xFFFF8000u, 0.5f, Vec3{0.0f, 0.0f, 0.5f});
    const std::vector<float> ambient = Constant("lightAmbient");
    ASSERT_EQ(ambient.size(), 4u);
    EXPECT_FLOAT_EQ(ambient[0], 0.5f);
    EXPECT_FLOAT_EQ(ambient[1], 128.0f / 255.0f * 0.5f);
    EXPECT_FLOAT_EQ(ambient[2], 0.0f);
    EXPECT_FLOAT_EQ(ambient[3], 1.0f);
    const std::vector<float> diffuse = Constant("lightDiffusePlusAmbient");
    ASSERT_EQ(diffuse.size(), 4u);
    EXPECT_FLOAT_EQ(diffuse[0], 0.9f);
    EXPECT_FLOAT_EQ(diffuse[1], 128.0f / 255.0f * 0.5f + 0.4f);
    EXPECT_FLOAT_EQ(diffuse[2], 0.4f * 0.2f);
    EXPECT_FLOAT_EQ(diffuse[3], 1.0f);
    CTrnTexMgr::SetLightConstants(0xFFFFFFFFu, 2.0f, 0xFFFFFFFFu, 1.0f, Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_EQ(Constant("lightDiffusePlusAmbient"), (std::vector<float>{1, 1, 1, 1}));
}

u32 TextureId(HGrTexture texture) { return IGrTextureGetId(IGrTextureFromHandle(texture)); }

// The texture ids of a material's layers.
std::vector<u32> Layers(HGrMaterial material) {
    u32 shader = 0, shaderFlags = 0, set = 0, flags = 0, sort = 0;
    GrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &shader, &shaderFlags, &set, &flags, &sort);
    u32        count = 0;
    const u32* ids   = nullptr;
    DdiMaterialGetTextures(set, &count, &ids);
    return std::vector<u32>(ids, ids + count);
}

TEST_F(TrnMaterialTest, MaterialsByDisplayMode) {
    CTrnTexMgr& tex  = m_terrain.texMgr;
    const u8    type = 0;
    m_terrain.mapMgr.SetTileBytes(1, &type);
    tex.SetTileTextures(&m_terrain, 0, nullptr);
    m_terrain.update.SetCamera(&m_terrain, {1536, 1536, 0}, false);
    CTrnChunk* chunk = m_terrain.chunkMgr.GetChunk({0, 0});
    ASSERT_NE(chunk, nullptr);
    const u32  overlayColor = 0xFF00FF00u;
    HGrTexture overlay      = GrTextureCreateColor(&overlayColor);
    tex.SetOverlayTexture(&m_terrain, overlay);
    HandleClose(overlay);
    const u32 flat = TextureId(tex.FlatTexture()), atlas = TextureId(tex.m_atlas->m_texture);
    const u32 over = TextureId(tex.m_overlayTexture);

    // Runs the last phase at level L (full detail at 0 when full) in a display mode; the layers.
    auto run = [&](u32 mode, bool full) {
        tex.m_displayMode            = mode;
        chunk->m_builtTextureLevel   = full ? 0 : 2;
        full ? chunk->FlagSet(CHUNK_FLAG_FULL_DETAIL) : chunk->FlagClear(CHUNK_FLAG_FULL_DETAIL);
        tex.m_lightBuffer.assign(256 * 256, 200);
        TrnLightCompress(&m_terrain, chunk->m_builtTextureLevel);
        if (!full) {
            const u32 dims[2] = {256, 256};
            tex.m_loResBuffer.reset(GrImageAlloc(GR_FORMAT_DXT1, dims, 0, nullptr));
        }
        i64 units = 1000;
        EXPECT_TRUE(TrnMaterialStep(&m_terrain, chunk, &units));
        return Layers(chunk->m_pendingMaterial);
    };
    // Normal chunks: the blend texture (a texture of its own) under the light map; flat; the
    // blend texture under the overlay; the debug colour.
    // (Each run first: the chunk's light texture is the one that run made.)
    std::vector<u32> layers = run(0, false);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1], TextureId(chunk->m_texture));
    EXPECT_NE(layers[0], flat);
    layers = run(3, false);
    EXPECT_EQ(layers, (std::vector<u32>{flat, TextureId(chunk->m_texture)}));
    layers = run(1, false);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1], over);
    EXPECT_EQ(run(4, false).size(), 1u);
    // Full detail: the atlas three times under the light map; flat over the atlas; the overlay.
    layers = run(0, true);
    EXPECT_EQ(layers, (std::vector<u32>{atlas, atlas, atlas, TextureId(chunk->m_texture)}));
    EXPECT_EQ(run(3, true), (std::vector<u32>{atlas, atlas, atlas, flat}));
    EXPECT_EQ(run(1, true), (std::vector<u32>{atlas, atlas, atlas, over}));
    // Mode 2: plain while shininess does not apply (strength 0, or a height value below minus
    // the chunk's largest sample value), else flat.
    layers = run(2, true);
    EXPECT_EQ(layers[3], TextureId(chunk->m_texture));
    tex.m_shininess.strength = 0.5f;
    tex.m_shininess.height   = -1.0f - chunk->m_lowest;
    layers = run(2, true);
    EXPECT_EQ(layers[3], TextureId(chunk->m_texture));
    tex.m_shininess.height = -chunk->m_lowest;
    EXPECT_EQ(run(2, true)[3], flat);
    EXPECT_EQ(run(2, false)[0], flat);
}

}  // namespace
