// The lit footprint material drawn by the OpenGL ES 3 back end on Mesa over a grey ground, lit by
// one directional light: a print whose relief faces the light doubles the ground's brightness, one
// facing away takes it to black, and where the print's alpha is 0, or its relief is flat, or the
// surface's tangent scale is 0, the ground stays as it is.
#include "AgentView/AvFootprint.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"
#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class AvFootprintLitGlTest : public GrGlSceneTest {};

}  // namespace

TEST_F(AvFootprintLitGlTest, ReliefFacingTheLightBrightensAndAwayDarkens) {
    const PostProcShaderMaterial* block = PostProcShaderFindMaterial("FootprintLit");
    ASSERT_NE(block, nullptr);
    // One texture of four columns (A8R8G8B8; relief x in red, y in green, 128 flat): relief +x,
    // relief +y, relief +x with alpha 0, flat.
    const u32        columns[4] = {0xFFFF80FF, 0xFF80FFFF, 0x00FF80FF, 0xFF8080FF};
    std::vector<u32> texels(16);
    for (u32 i = 0; i < 16; ++i)
        texels[i] = columns[i % 4];
    void*       levels[1] = {texels.data()};
    const u32   dims[2]   = {4, 4};
    HGrTexture  texture   = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_NO_MIPS);
    HGrMaterial material  = GrMaterialCreateFromData(block->bytes, block->data, 1, &texture, 0, nullptr, 0);
    // Five strips across the view, each one print sampling one column: {column, tangent scale}.
    // The frame: side 8 along x, back 8 along y (an eighth of each reaches the pixel program).
    const struct {
        u32   column;
        float tangentScale;
    } strips[5] = {{0, 1}, {0, 0}, {2, 1}, {3, 1}, {1, 1}};
    std::vector<AvFootprintLitVertex> v;
    std::vector<u16>                  index;
    for (u32 i = 0; i < 5; ++i) {
        const float x0 = -1 + 0.4f * (float)i, x1 = x0 + 0.4f, k = 8 * strips[i].tangentScale;
        const float u = (0.5f + (float)strips[i].column) / 4;
        const u16   base = (u16)v.size();
        const float corners[4][2] = {{x0, -1}, {x0, 1}, {x1, -1}, {x1, 1}};
        for (const auto& corner : corners)
            v.push_back({corner[0], corner[1], 5, {0, 0, -1}, {k, 0, 0}, {0, k, 0}, u, 0.5f});
        for (u16 j : {0, 1, 2, 2, 1, 3})
            index.push_back((u16)(base + j));
    }
    static_assert(sizeof(AvFootprintLitVertex) == GrFvfGetStride(AV_FOOTPRINT_FVF_LIT));
    HGrGeoset geoset = GrGeosetCreate((u32)v.size(), AV_FOOTPRINT_FVF_LIT, v.data(), (u32)index.size(), index.data(), 0);
    const u8  sun[3] = {255, 255, 255};
    HGrLight  light  = GrLightCreate(GR_LIGHT_DIRECTIONAL, sun, 1.0f);
    HGrModel  model  = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);

    // Per light: the grey level each strip leaves of the ground's 0x40.
    const struct {
        Vec3 shinesTo;
        u32  expected[5];
    } frames[] = {
        {{-1, 0, 0}, {0x80, 0x40, 0x40, 0x40, 0x40}},  // from +x: relief +x twice as bright; scale 0,
                                                       // alpha 0, flat and relief +y unchanged
        {{1, 0, 0}, {0x00, 0x40, 0x40, 0x40, 0x40}},   // from -x: relief +x dark
        {{0, -1, 0}, {0x40, 0x40, 0x40, 0x40, 0x80}},  // from +y: relief +y (the back vector) bright
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "light to " << f.shinesTo.x << "," << f.shinesTo.y);
        GrLightSetDirection(light, &f.shinesTo, true);
        const u32 ground = 0xFF404040;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &ground);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        GrDeviceFlush(m_device);
        const std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        for (u32 i = 0; i < 5; ++i) {
            const u32 x = (u32)((0.2f + 0.4f * (float)i) / 2 * (float)m_width);
            const u32 p = pixels[(size_t)(m_height / 2) * m_width + x];
            for (u32 shift : {0u, 8u, 16u})
                EXPECT_NEAR((double)((p >> shift) & 0xFF), (double)f.expected[i], 3.0) << "strip " << i << " "
                                                                                         << std::hex << p;
        }
    }
    HandleClose(model);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(light);
}
