// The water's Fresnel techniques drawn on Mesa's OpenGL ES 3 (llvmpipe) through the graphics core:
// the disc seen obliquely from above, its reflection texture filled white, the frame cleared
// black. Toward the horizon the view grazes the surface and the reflection takes over from the
// water's dark colour, so the water brightens row by row from the bottom of the picture up.
// With VY_WATER_FRAMES set to a folder, each frame is written there as a PNG picture.
#include "Engine/Map/MapWater.h"

#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class MapWaterGl : public GrGlDeviceTest {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        GrGlDeviceTest::SetUp();
        MapWaterResetClocks();
    }
    void TearDown() override {
        GrGlDeviceTest::TearDown();
        GrTransformResetForTest();
    }

    // A white quad over the whole target, drawn with identity transforms.
    HGrModel WhiteQuad() {
        f32 vertices[12] = {-1, -1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f, -1, 1, 0.5f};
        u16 indices[6]   = {0, 2, 1, 0, 3, 2};
        HGrGeoset   geoset   = GrGeosetCreate(4, GR_FVF_POSITION, vertices, 6, indices, 0);
        const u32   white    = 0xFFFFFFFF;
        HGrMaterial material = GrMaterialCreateColor(&white);
        HGrModel    model    = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleClose(geoset);
        HandleClose(material);
        return model;
    }

    // One frame: the camera 600 units above the water looking 3000 units ahead (the bottom row
    // sees the surface at about 32 degrees, the far edge of the disc at about one), the
    // reflection of a white sky, the water over black. Returns the frame, top row first.
    std::vector<u32> Frame(MapWater* water, const MapWaterParams& params, const std::string& name) {
        const Vec3  eye = {0, 0, -600}, target = {0, 3000, 0}, up = {0, 0, -1};
        const float depth   = 60000;
        const float rect[4] = {-0.5f * depth, -0.375f * depth, 0.5f * depth, 0.375f * depth};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, depth);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const Vec3 sun       = {0, -0.6f, 0.8f};
        const u8   colour[3] = {255, 255, 255};
        u32        reflects  = 0;
        MapWaterUpdate(water, 0.016f, &target, &sun, colour, &params, &reflects);
        EXPECT_EQ(reflects, 1u) << name;

        HGrModel sky = WhiteQuad();
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrModelSetTransform(sky, 0);
        GrModelSetFrustum(sky);
        MapWaterRenderReflection(water, 1, &sky);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);

        TArray<HGrModel> models(1);
        MapWaterCollect(water, &models);
        EXPECT_EQ(models.Count(), 1u) << name;
        GrModelSetFrustumArray(models.Count(), models.Ptr());
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, models.Count(), models.Ptr(), 0);
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        HandleClose(sky);
        if (const char* dir = std::getenv("VY_WATER_FRAMES")) {
            std::vector<unsigned char> rgb;
            for (u32 p : pixels)
                rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
            const std::string path = std::string(dir) + "/" + name + ".png";
            EXPECT_TRUE(stbi_write_png(path.c_str(), (int)m_width, (int)m_height, 3, rgb.data(), (int)(3 * m_width)))
                << path;
        }
        return pixels;
    }

    // The mean of red, green and blue over the middle half of a row, in 0..255.
    double RowLevel(const std::vector<u32>& pixels, u32 row) const {
        double sum = 0;
        u32    n   = 0;
        for (u32 x = m_width / 4; x < 3 * m_width / 4; ++x, ++n) {
            const u32 p = pixels[(size_t)row * m_width + x];
            sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        }
        return sum / (3.0 * n);
    }
};

TEST_F(MapWaterGl, FresnelTechniquesBrightenTowardGrazingAngles) {
    for (const f32 specular : {0.0f, 1.0f}) {
        MapWater*      water = MapWaterCreate();
        MapWaterParams p     = MapWaterGetDefaultParams();
        p.amplitude          = 0;  // the surface stays at height 0
        p.fresnel            = 0.5f;
        p.specular           = specular;
        p.waterColour        = 0xC0102030;
        p.patternColour      = 0x60808080;
        const std::string name = specular ? "technique4" : "technique3";
        const std::vector<u32> pixels = Frame(water, p, name);
        EXPECT_EQ(MapWaterGetTechnique(water), specular ? 4u : 3u);

        // The horizon: rows above it stay black (the sky is not drawn), rows below are water.
        u32 horizon = 0;
        while (horizon < m_height && RowLevel(pixels, horizon) < 1.0)
            ++horizon;
        ASSERT_GT(horizon, 2u) << name;
        ASSERT_LT(horizon, m_height / 2) << name;
        // Down from the horizon the view steepens: the water darkens row by row (one level of
        // slack between neighbours), from mostly reflection to nearly its own colour.
        for (u32 row = horizon + 1; row + 1 < m_height; ++row)
            EXPECT_LE(RowLevel(pixels, row + 1), RowLevel(pixels, row) + 1.0) << name << " row " << row;
        const double top = RowLevel(pixels, horizon + 1), bottom = RowLevel(pixels, m_height - 1);
        EXPECT_GT(top, 110.0) << name;
        EXPECT_LT(bottom, 50.0) << name;
        EXPECT_GT(top, bottom + 80.0) << name;
        // The bottom row: the water's colour (0x10, 0x20, 0x30 at alpha 0xC0 over black) with a
        // little reflection; blue stays above red.
        const u32 p0 = pixels[(size_t)(m_height - 1) * m_width + m_width / 2];
        EXPECT_GT(p0 & 0xFF, (p0 >> 16) & 0xFF) << name << std::hex << " 0x" << p0;
        MapWaterFree(water);
    }
}

}  // namespace
