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
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Shader/GrShader.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"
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
    // The overlay layer reads its share through the model's texture transform 0.
    EXPECT_EQ(GrMaterialGetTexTransformRange(IGrMaterialFromHandle(chunk->m_pendingMaterial)), 1u);
    // The debug views: the built-in blocks over the same textures.
    layers = run(4, false);
    EXPECT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1], TextureId(chunk->m_texture));
    // Full detail: the atlas three times under the light map; flat over the atlas; the overlay.
    layers = run(0, true);
    EXPECT_EQ(layers, (std::vector<u32>{atlas, atlas, atlas, TextureId(chunk->m_texture)}));
    EXPECT_EQ(run(3, true), (std::vector<u32>{atlas, atlas, atlas, flat}));
    EXPECT_EQ(run(1, true), (std::vector<u32>{atlas, atlas, atlas, over}));
    EXPECT_EQ(GrMaterialGetTexTransformRange(IGrMaterialFromHandle(chunk->m_pendingMaterial)), 1u);
    EXPECT_EQ(run(3, true).size(), 4u);
    EXPECT_EQ(GrMaterialGetTexTransformRange(IGrMaterialFromHandle(chunk->m_pendingMaterial)), 0u);
    layers = run(4, true);
    EXPECT_EQ(layers, (std::vector<u32>{atlas, atlas, atlas, TextureId(chunk->m_texture)}));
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

// The material's shader and its kind (GR_SHADER_KIND_*).
struct ShaderOf {
    u32 id, kind;
};
ShaderOf Shader(HGrMaterial material) {
    u32 shader = 0, shaderFlags = 0, set = 0, flags = 0, sort = 0;
    GrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &shader, &shaderFlags, &set, &flags, &sort);
    return {shader, IGrShaderFromId(shader)->m_kind};
}

// Whether the material is the built-in block of that name over the textures (equal creations
// share one material object).
bool IsBlock(HGrMaterial material, const char* name, std::vector<HGrTexture> textures) {
    const PostProcShaderMaterial* block = PostProcShaderFindMaterial(name);
    if (!block)
        return false;
    HGrMaterial same =
        GrMaterialCreateFromData(block->bytes, block->data, (u32)textures.size(), textures.data(), 0, nullptr, 0);
    const bool is = IGrMaterialFromHandle(same) == IGrMaterialFromHandle(material);
    HandleClose(same);
    return is;
}

u32 s_prepares = 0;
void CountPrepares(u32, const DdiCmd* record) {
    if (record->type == DDI_CMD_PREPARE_MATERIAL)
        ++s_prepares;
}

// The forms of the ground by the device's capability word (metric 19), the forms tried once, the
// material variant's blocks and the shiny ground.
class TrnMaterialForms : public TrnMaterialTest {
protected:
    void SetUp() override {
        TrnMaterialTest::SetUp();
        if (GrDeviceGetMode(nullptr) >= GR_MODES)
            GrDeviceSetMode(nullptr, 0);
        const u8 type = 0;
        m_terrain.mapMgr.SetTileBytes(1, &type);
        m_terrain.texMgr.SetTileTextures(&m_terrain, 0, nullptr);
        m_terrain.update.SetCamera(&m_terrain, {1536, 1536, 0}, false);
        m_chunk = m_terrain.chunkMgr.GetChunk({0, 0});
        ASSERT_NE(m_chunk, nullptr);
        s_prepares = 0;
        GrRecordSetObserver(CountPrepares);
    }
    void TearDown() override {
        GrRecordSetObserver(nullptr);
        GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_OK);
        TrnMaterialTest::TearDown();
    }
    void SetCaps(u32 caps) { GrDeviceSetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_CAPS, caps); }
    // The last phase for the chunk (full detail or level 2); its pending material.
    HGrMaterial Run(bool full) {
        CTrnTexMgr& tex              = m_terrain.texMgr;
        m_chunk->m_builtTextureLevel = full ? 0 : 2;
        full ? m_chunk->FlagSet(CHUNK_FLAG_FULL_DETAIL) : m_chunk->FlagClear(CHUNK_FLAG_FULL_DETAIL);
        tex.m_lightBuffer.assign(256 * 256, 200);
        TrnLightCompress(&m_terrain, m_chunk->m_builtTextureLevel);
        if (!full) {
            const u32 dims[2] = {256, 256};
            tex.m_loResBuffer.reset(GrImageAlloc(GR_FORMAT_DXT1, dims, 0, nullptr));
        }
        i64 units = 1000;
        EXPECT_TRUE(TrnMaterialStep(&m_terrain, m_chunk, &units));
        return m_chunk->m_pendingMaterial;
    }
    CTrnChunk* m_chunk = nullptr;
};

// The capability word of the OpenGL ES 3 back end: no pixel programs.
constexpr u32 CAPS_GLES3 = 0x07b3c1f1;

TEST_F(TrnMaterialForms, WithoutPixelProgramsTheBuiltInBlocksDraw) {
    CTrnTexMgr& tex = m_terrain.texMgr;
    SetCaps(CAPS_GLES3);
    const u32 atlas = TextureId(tex.m_atlas->m_texture);
    // Both variants and both chunk kinds: the block of the pair, over the atlas three times and
    // the light map, or the colour texture and the light map; nothing is prepared.
    for (u32 variant = 0; variant < 2; ++variant) {
        tex.m_materialVariant = variant;
        HGrMaterial      material = Run(true);
        const HGrTexture atlasTex = tex.m_atlas->m_texture, light = m_chunk->m_texture;
        EXPECT_EQ(Shader(material).kind, GR_SHADER_KIND_BINARY);
        EXPECT_TRUE(IsBlock(material, variant ? "TerrainFullV1" : "TerrainFull", {atlasTex, atlasTex, atlasTex, light}));
        EXPECT_FALSE(IsBlock(material, variant ? "TerrainFull" : "TerrainFullV1", {atlasTex, atlasTex, atlasTex, light}));
        material = Run(false);
        EXPECT_EQ(Shader(material).kind, GR_SHADER_KIND_BINARY);
        std::vector<u32> layers = Layers(material);
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_EQ(layers[1], TextureId(m_chunk->m_texture));
        EXPECT_NE(layers[0], atlas);
    }
    tex.m_displayMode = 4;
    HGrMaterial debug = Run(true);
    EXPECT_TRUE(IsBlock(debug, "TerrainDebugFull",
                        {tex.m_atlas->m_texture, tex.m_atlas->m_texture, tex.m_atlas->m_texture, m_chunk->m_texture}));
    EXPECT_EQ(s_prepares, 0u);
    // The blocks hold their techniques and the textures the forms hand them.
    for (const char* name : {"TerrainFull", "TerrainFullV1", "TerrainNormal", "TerrainNormalV1", "TerrainDebugFull",
                             "TerrainDebugNormal", "TerrainShiny", "TerrainShinyV1"})
        EXPECT_NE(PostProcShaderFindMaterial(name), nullptr) << name;
}

TEST_F(TrnMaterialForms, ProgramAndPassFormsAreTriedOnce) {
    CTrnTexMgr& tex = m_terrain.texMgr;
    // Every capability: the one-pass program, prepared once; later chunks take it unasked.
    SetCaps(0xFFFFFFFF);
    EXPECT_EQ(Shader(Run(true)).kind, GR_SHADER_KIND_PROGRAM);
    EXPECT_EQ(s_prepares, 1u);
    EXPECT_EQ(tex.m_programState[TRN_FORM_PROGRAM], TRN_FORM_WORKED);
    EXPECT_EQ(Shader(Run(false)).kind, GR_SHADER_KIND_PROGRAM);
    EXPECT_EQ(Layers(m_chunk->m_pendingMaterial).size(), 2u);
    EXPECT_EQ(s_prepares, 1u);

    // Pixel programs without 0x8000 or 0x1000000: the four-stage pass form.
    for (u32 off : {0x8000u, 0x1000000u}) {
        TrnMaterialForms::TearDown();
        TrnMaterialForms::SetUp();
        SetCaps(~off);
        EXPECT_EQ(Shader(Run(true)).kind, GR_SHADER_KIND_PASSES) << std::hex << off;
        EXPECT_EQ(Layers(m_chunk->m_pendingMaterial).size(), 4u);
        EXPECT_EQ(s_prepares, 1u);
        EXPECT_EQ(m_terrain.texMgr.m_programState[TRN_FORM_PROGRAM], TRN_FORM_UNTRIED);
    }

    // A device that refuses both: each is asked once, then the three atlas layers (the last lit
    // by the diffuse colour); later chunks ask nothing, also once the device would take them.
    TrnMaterialForms::TearDown();
    TrnMaterialForms::SetUp();
    SetCaps(0xFFFFFFFF);
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_NO_DEVICE);
    HGrMaterial material = Run(true);
    EXPECT_EQ(Shader(material).kind, GR_SHADER_KIND_LAYERS);
    const u32 atlas = TextureId(m_terrain.texMgr.m_atlas->m_texture);
    EXPECT_EQ(Layers(material), (std::vector<u32>{atlas, atlas, atlas}));
    EXPECT_EQ(s_prepares, 2u);
    EXPECT_EQ(m_terrain.texMgr.m_programState[TRN_FORM_PROGRAM], 0u);
    EXPECT_EQ(m_terrain.texMgr.m_programState[TRN_FORM_PASSES], 0u);
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_OK);
    EXPECT_EQ(Shader(Run(true)).kind, GR_SHADER_KIND_LAYERS);
    EXPECT_EQ(Shader(Run(false)).kind, GR_SHADER_KIND_LAYERS);
    EXPECT_EQ(s_prepares, 2u);
}

TEST_F(TrnMaterialForms, TheShinyGround) {
    CTrnTexMgr& tex          = m_terrain.texMgr;
    tex.m_shininess.strength = 0.5f;
    tex.m_shininess.height   = -m_chunk->m_lowest;
    const u32 atlas          = TextureId(tex.m_atlas->m_texture);
    // Without pixel programs and cube maps: the shiny block over the default shiny texture
    // (0xFF0000FF), a grey cube, the atlas and the light map; away from full detail the plain block.
    SetCaps(CAPS_GLES3);
    tex.m_qualityLevel = 3;
    HGrMaterial      material = Run(true);
    std::vector<u32> layers   = Layers(material);
    EXPECT_EQ(Shader(material).kind, GR_SHADER_KIND_BINARY);
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0], TextureId(tex.ShinyTexture(0xFF0000FFu)));
    EXPECT_EQ(layers[1], TextureId(tex.NearestCube(Vec3{0, 0, 0})));
    EXPECT_EQ(layers[2], atlas);
    EXPECT_EQ(layers[3], TextureId(m_chunk->m_texture));
    const HGrTexture atlasTex = tex.m_atlas->m_texture;
    EXPECT_TRUE(IsBlock(material, "TerrainShiny",
                        {tex.ShinyTexture(0xFF0000FFu), tex.NearestCube(Vec3{0, 0, 0}), atlasTex, m_chunk->m_texture}));
    tex.m_materialVariant = 1;
    material = Run(true);  // before the chunk's texture is read
    EXPECT_TRUE(IsBlock(material, "TerrainShinyV1",
                        {tex.ShinyTexture(0xFF0000FFu), tex.NearestCube(Vec3{0, 0, 0}), atlasTex, m_chunk->m_texture}));
    tex.m_materialVariant = 0;
    EXPECT_EQ(Layers(Run(false)).size(), 2u);
    // Quality 2 and below, or a device without 0x2000000: the plain ground.
    tex.m_qualityLevel = 2;
    material = Run(true);
    EXPECT_TRUE(IsBlock(material, "TerrainFull", {atlasTex, atlasTex, atlasTex, m_chunk->m_texture}));
    EXPECT_EQ(Layers(m_chunk->m_pendingMaterial)[0], atlas);
    tex.m_qualityLevel = 4;
    SetCaps(CAPS_GLES3 & ~0x2000000u);
    EXPECT_EQ(Layers(Run(true))[0], atlas);
    // Display mode 2 takes the flat material where the shine would apply.
    tex.m_displayMode = 2;
    EXPECT_EQ(Layers(Run(true))[3], TextureId(tex.FlatTexture()));
    tex.m_displayMode = 0;

    // The map's cube maps: the nearest cube of the chunk's point (here the map's grey cube, not
    // the manager's own).
    const u32 ownGrey = TextureId(tex.NearestCube(Vec3{0, 0, 0}));
    CubeMap*  cubes   = CubeMapCreate();
    tex.SetCubeMap(cubes);
    SetCaps(CAPS_GLES3);
    const Vec3 point = {m_chunk->m_origin[0], m_chunk->m_origin[1], m_chunk->m_lowest};
    EXPECT_EQ(Layers(Run(true))[1], TextureId((HGrTexture)CubeMapGetNearest(cubes, &point)));
    EXPECT_NE(Layers(m_chunk->m_pendingMaterial)[1], ownGrey);
    tex.SetCubeMap(nullptr);
    CubeMapDestroy(cubes);

    // Every capability: the two-pass program (the ground, then the shine over the shiny
    // texture and the cube), tried once; away from full detail the same over the colour texture
    // with the shiny texture 0xFF8080FF.
    SetCaps(0xFFFFFFFF);
    material = Run(true);
    EXPECT_EQ(Shader(material).kind, GR_SHADER_KIND_PROGRAM);
    layers = Layers(material);
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(layers[4], TextureId(tex.ShinyTexture(0xFF0000FFu)));
    EXPECT_EQ(tex.m_programState[TRN_FORM_SHINY_PROGRAM], TRN_FORM_WORKED);
    layers = Layers(Run(false));
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[2], TextureId(tex.ShinyTexture(0xFF8080FFu)));
    EXPECT_NE(layers[2], TextureId(tex.ShinyTexture(0xFF0000FFu)));
    EXPECT_EQ(s_prepares, 1u);
    // A refused shine program falls to the plain ground and is not asked again.
    tex.m_programState[TRN_FORM_SHINY_PROGRAM] = TRN_FORM_UNTRIED;
    tex.m_programState[TRN_FORM_PROGRAM]       = TRN_FORM_WORKED;
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(Layers(Run(true)).size(), 4u);
    EXPECT_EQ(tex.m_programState[TRN_FORM_SHINY_PROGRAM], 0u);
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_OK);
    s_prepares = 0;
    EXPECT_EQ(Layers(Run(true)).size(), 4u);
    EXPECT_EQ(s_prepares, 0u);
}

}  // namespace
