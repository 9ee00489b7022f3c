// The model impostors' picture material of the built-in shader data ("ModelImpostor") drawn by
// the OpenGL ES 3 back end on Mesa: a picture of random colours and alphas through the quad's
// texture transform 0 (flipping it left to right), without haze, over a black target. Every pixel
// must be the picture's colour weighted by its alpha (premultiplied over black) within 2/255.
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"
#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

class ModelImpostorMaterialGlTest : public GrGlSceneTest {
protected:
    ModelImpostorMaterialGlTest() {
        m_width  = 64;
        m_height = 64;
    }
};

}  // namespace

TEST_F(ModelImpostorMaterialGlTest, DrawsThePicturePremultipliedThroughItsTransform) {
    const PostProcShaderMaterial* block = PostProcShaderFindMaterial("ModelImpostor");
    ASSERT_NE(block, nullptr);
    std::mt19937     random(23);
    std::vector<u32> texels(64 * 64);
    for (u32& t : texels)
        t = random();
    void*       levels[1] = {texels.data()};
    const u32   dims[2]   = {64, 64};
    HGrTexture  texture   = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
    const u32   transform = 0;
    HGrMaterial material  = GrMaterialCreateFromData(block->bytes, block->data, 1, &texture, 1, &transform, 64);
    const float whole[4]  = {-1, -1, 1, 1};
    HGrGeoset   quad      = Quad(whole, 5, 0xFFFFFFFF);
    HGrModel    model     = GrModelCreate(1, &quad, &material, nullptr, nullptr);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const Vec3 offset{1, 0, 0}, flip{-1, 1, 1};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    GrTransformScale(GR_TRANSFORM_TEXTURE, &flip);
    GrModelSetTexTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

    const u32 black = 0xFF000000;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(m_device, 1, &model, 0);
    GrDeviceFlush(m_device);
    const std::vector<u32> pixels = ReadBack();
    double                 worst  = 0;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            const u32    t = texels[(size_t)y * 64 + (63 - x)];
            const double a = (double)(t >> 24) / 255;
            for (int c = 0; c < 3; ++c) {
                const double want = (double)((t >> (16 - 8 * c)) & 0xFF) / 255 * a;
                const double got  = (double)((pixels[(size_t)y * 64 + x] >> (16 - 8 * c)) & 0xFF) / 255;
                worst             = std::max(worst, std::fabs(got - want));
            }
        }
    EXPECT_LE(worst, 2.0 / 255);
    GrDeviceEndFrame(m_device);
    HandleClose(model);
    HandleClose(quad);
    HandleClose(material);
    HandleClose(texture);
}
