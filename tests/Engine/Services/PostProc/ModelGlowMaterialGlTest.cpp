// The model glow materials of the built-in shader data drawn by the OpenGL ES 3 back end on Mesa
// against their formulas: random 64 x 64 layers (texel for pixel), a vertex colour, and the
// model's colour for the blended ones, over a black target. With g = saturate(2 x t0.a - 1) and
// k = 1 in material mode 0, 2 in mode 1:
//   opaque (405):        colour = k x t0 x v + t1 x g
//   blended (446):       the same colour, alpha = saturate(2 x t0.a) x model alpha
//   three layers (514):  colour = 2 x t2 x (2 x t0 x v + t1 x g), alpha as 446
// Every pixel must match within 2/255.
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"
#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

class ModelGlowMaterialGlTest : public GrGlSceneTest {
protected:
    ModelGlowMaterialGlTest() {
        m_width  = 64;
        m_height = 64;
    }
};

double Channel(u32 argb, int c) {  // c: 0 red, 1 green, 2 blue, 3 alpha
    return (double)((argb >> (c == 3 ? 24 : 16 - 8 * c)) & 0xFF) / 255;
}

}  // namespace

TEST_F(ModelGlowMaterialGlTest, GlowLayersMatchTheirFormulas) {
    struct Case {
        const char* name;
        u32         layers;
        double      k;
        bool        blended;
    };
    const Case cases[] = {{"ModelGlow405Mode0", 2, 1, false},
                          {"ModelGlow405Mode1", 2, 2, false},
                          {"ModelGlow446Mode0", 2, 1, true},
                          {"ModelGlow446Mode1", 2, 2, true},
                          {"ModelGlow514Mode1", 3, 2, true}};
    std::mt19937           random(31);
    std::vector<u32>       texels[3], mips[3];
    HGrTexture             textures[3];
    for (u32 i = 0; i < 3; ++i) {
        texels[i].resize(64 * 64);
        for (u32& t : texels[i])
            t = random();
        // Mip levels as models' textures have them (the samplers filter between levels); the
        // pixels read level 0 texel for pixel.
        mips[i].assign(64 * 64, 0xFF808080);
        void*     levels[7];
        const u32 dims[2] = {64, 64};
        levels[0]         = texels[i].data();
        for (u32 level = 1; level < 7; ++level)
            levels[level] = mips[i].data();
        textures[i] = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 7, 0);
    }
    const u32   vertexColour = 0xFF80C040, modelColour = 0xC0FFFFFF;
    const float whole[4]     = {-1, -1, 1, 1};
    HGrGeoset   quad         = Quad(whole, 5, vertexColour);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PostProcShaderMaterial* block = PostProcShaderFindMaterial(c.name);
        ASSERT_NE(block, nullptr);
        HGrMaterial material =
            GrMaterialCreateFromData(block->bytes, block->data, c.layers, textures, 0, nullptr, 0);
        ASSERT_NE(material, nullptr);
        HGrModel model = GrModelCreate(1, &quad, &material, nullptr, nullptr);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        GrModelSetColor(model, &modelColour);
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        GrDeviceFlush(m_device);
        const std::vector<u32> pixels = ReadBack();
        double                 worst  = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const u32    t0 = texels[0][i], t1 = texels[1][i], t2 = texels[2][i];
            const double g  = std::clamp(2 * Channel(t0, 3) - 1, 0.0, 1.0);
            const double alpha =
                c.blended ? std::clamp(2 * Channel(t0, 3), 0.0, 1.0) * Channel(modelColour, 3) : 1.0;
            for (int ch = 0; ch < 3; ++ch) {
                double colour = c.k * Channel(t0, ch) * Channel(vertexColour, ch) + Channel(t1, ch) * g;
                if (c.layers == 3)
                    colour *= 2 * Channel(t2, ch);
                const double want = std::clamp(colour, 0.0, 1.0) * alpha;
                worst             = std::max(worst, std::fabs(Channel(pixels[i], ch) - want));
            }
        }
        EXPECT_LE(worst, 2.0 / 255);
        GrDeviceEndFrame(m_device);
        HandleClose(model);
        HandleClose(material);
    }
    HandleClose(quad);
    for (HGrTexture texture : textures)
        HandleClose(texture);
}
