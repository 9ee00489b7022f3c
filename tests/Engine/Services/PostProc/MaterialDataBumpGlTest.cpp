// A material of material data whose passes read bump matrices (the built-in water block) while
// its file does not say so (flag 0x1 of its "GRMT" chunk cleared, as a damaged or hostile file
// may have it), drawn by the OpenGL ES 3 back end on Mesa: the model keeps zero bump matrices for
// it, so it draws exactly as the flagged block does on a model whose bump matrices were never set.
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Material/GrMaterialData.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"
#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

class MaterialDataBumpGlTest : public GrGlSceneTest {};

}  // namespace

TEST_F(MaterialDataBumpGlTest, PassesReadingBumpMatricesTheFileDoesNotFlagReadZeros) {
    const PostProcShaderMaterial* block = PostProcShaderFindMaterial("Water");
    ASSERT_NE(block, nullptr);
    std::vector<u8> flagged((const u8*)block->data, (const u8*)block->data + block->bytes);
    std::vector<u8> unflagged = flagged;
    u8* props = const_cast<u8*>(IGrMaterialDataFindChunk(unflagged.data(), (u32)unflagged.size(), QMAT_DATA_CHUNK_MATERIAL));
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(props[12] & 1, 1) << "the block flags bump";
    props[12] &= ~1;

    std::mt19937 random(5);
    std::vector<u32> texels[4];
    HGrTexture       textures[4];
    for (u32 i = 0; i < 4; ++i) {
        texels[i].resize(16);
        for (u32& t : texels[i])
            t = random();
        void*     levels[1] = {texels[i].data()};
        const u32 dims[2]   = {4, 4};
        textures[i]         = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
    }
    const float whole[4]      = {-1, -1, 1, 1};
    HGrGeoset   quad          = Quad(whole, 5, 0xFFFFFFFF);
    const u32   transforms[4] = {0, 1, 2, 3};
    // The water's own colour: absorption alpha 1/2, the pattern doubling the base texture.
    const float absorption[4] = {0.1f, 0.2f, 0.3f, 0.5f}, pattern[4] = {1, 1, 1, 1};
    GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("waterAbsorption"), absorption);
    GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("waterPattern"), pattern);
    std::vector<u32> pictures[2];
    for (u32 k = 0; k < 2; ++k) {
        const std::vector<u8>& bytes = k ? unflagged : flagged;
        HGrMaterial material =
            GrMaterialCreateFromData((u32)bytes.size(), bytes.data(), 4, textures, 4, transforms, 0);
        ASSERT_NE(material, nullptr);
        HGrModel model = GrModelCreate(1, &quad, &material, nullptr, nullptr);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        for (u32 t = 0; t < 4; ++t)
            GrModelSetTexTransform(model, t);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        GrDeviceFlush(m_device);
        pictures[k] = ReadBack();
        GrDeviceEndFrame(m_device);
        HandleClose(model);
        HandleClose(material);
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_NE(std::count(pictures[0].begin(), pictures[0].end(), 0xFF000000u), (long)pictures[0].size())
        << "the water is drawn";
    HandleClose(quad);
    for (HGrTexture texture : textures)
        HandleClose(texture);
}
