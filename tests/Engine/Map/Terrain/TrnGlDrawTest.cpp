// The terrain drawn on Mesa's OpenGL ES 3 (llvmpipe) through the graphics core: rough ground seen
// from above and obliquely while the camera moves, cleared in magenta. Every view lies wholly
// over the terrain, so a magenta pixel is a crack between drawn triangles or a missing chunk.
// With VY_TERRAIN_FRAMES set to a folder, each frame is written there as a PNG picture.
#include "Engine/Map/Terrain/TrnGeometry.h"
#include "Engine/Map/Terrain/TrnLod.h"

#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Support/Gl/GlTestScene.h"
#include "TrnMeshKit.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr u32 MAGENTA = 0xFFFF00FF;

class TrnGlDraw : public GrGlDeviceTest {
protected:
    TrnGlDraw() {
        m_width  = 160;
        m_height = 120;
    }
    void SetUp() override {
        GrTransformResetForTest();
        GrGlDeviceTest::SetUp();
    }
    void TearDown() override {
        GrGlDeviceTest::TearDown();
        GrTransformResetForTest();
    }

    // One frame of the terrain's models from eye toward target; returns the magenta pixels.
    u32 Draw(LodGround& g, const Vec3& eye, const Vec3& target, float halfWidth, const std::string& name) {
        std::vector<u32> pixels;
        return Draw(g, eye, target, halfWidth, name, &pixels);
    }
    u32 Draw(LodGround& g, const Vec3& eye, const Vec3& target, float halfWidth, const std::string& name,
             std::vector<u32>* frame) {
        g.Settle(eye);
        TArray<HGrModel> models;
        TrnGetRenderModels(g.m_terrain, 0, &models);
        EXPECT_EQ(models.Count(), (g->showBorders ? 2 : 1) * g->chunks[0] * g->chunks[1]) << name;
        const Vec3  up      = {0, 1, 0};
        const Vec3  down    = {0, 0, 1};
        const bool  above   = std::fabs(eye.x - target.x) < 1 && std::fabs(eye.y - target.y) < 1;
        const float aspect  = (float)m_height / (float)m_width;
        const float depth   = 60000;
        const float rect[4] = {-halfWidth * depth, -halfWidth * aspect * depth, halfWidth * depth,
                               halfWidth * aspect * depth};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, above ? &up : &down);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, depth);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetFrustumArray(models.Count(), models.Ptr());
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &MAGENTA);
        GrDeviceRenderModels(m_device, models.Count(), models.Ptr(), 0);
        const std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        *frame = pixels;
        if (const char* dir = std::getenv("VY_TERRAIN_FRAMES")) {
            std::vector<unsigned char> rgb;
            for (u32 p : pixels)
                rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
            const std::string path = std::string(dir) + "/" + name + ".png";
            EXPECT_TRUE(stbi_write_png(path.c_str(), (int)m_width, (int)m_height, 3, rgb.data(), (int)(3 * m_width)))
                << path;
        }
        u32 magenta = 0;
        for (u32 p : pixels)
            magenta += (p & 0xFFFFFF) == (MAGENTA & 0xFFFFFF);
        return magenta;
    }
};

TEST_F(TrnGlDraw, RoughGroundShowsNoGapFromAboveOrObliquely) {
    LodGround g(6, 6, 2);
    g.Fill([](u32 x, u32 y) {
        return 600 * std::sin(x / 9.0f) * std::cos(y / 13.0f) + 150 * std::sin((x + 2.0f * y) / 4.0f) +
               (x % 29 == 3 ? -250.0f : 0.0f);
    });
    const float mid = 3072 * 3;
    // From above, flying east: full-detail chunks under the camera, adaptive ones around.
    for (int i = 0; i < 4; ++i) {
        const Vec3 eye = {mid - 3000 + 2000.0f * i, mid + 500, -9000};
        EXPECT_EQ(Draw(g, eye, {eye.x, eye.y, 0}, 0.35f, "above" + std::to_string(i)), 0u) << i;
    }
    // Obliquely from a lower camera toward the middle, circling it.
    for (int i = 0; i < 4; ++i) {
        const float a   = 1.2f * i;
        const Vec3  eye = {mid + 5000 * std::cos(a), mid + 5000 * std::sin(a), -4500};
        EXPECT_EQ(Draw(g, eye, {mid, mid, 0}, 0.25f, "oblique" + std::to_string(i)), 0u) << i;
    }
    // The whole terrain from high above, with its chunk fences: magenta outside its outline only.
    // At 40,000 units the view spans 24,000 units across; heights of up to 1,000 move the
    // outline by under 3 % of the terrain's half width.
    g->showBorders = 1;
    std::vector<u32> frame;
    const u32        magenta = Draw(g, {mid, mid, -40000}, {mid, mid, 0}, 0.3f, "whole", &frame);
    EXPECT_GT(magenta, 0u);
    const float half = 0.3f * 40000, terrainHalf = mid;
    u32         inside = 0, outside = 0;
    for (u32 y = 0; y < m_height; ++y)
        for (u32 x = 0; x < m_width; ++x) {
            const float gx = ((x + 0.5f) / m_width * 2 - 1) * half;
            const float gy = ((y + 0.5f) / m_height * 2 - 1) * half * m_height / m_width;
            const float d  = std::max(std::fabs(gx), std::fabs(gy));
            const bool  m  = (frame[y * m_width + x] & 0xFFFFFF) == (MAGENTA & 0xFFFFFF);
            if (d < terrainHalf * 0.97f) {
                ++inside;
                EXPECT_FALSE(m) << "pixel " << x << ", " << y;
            } else if (d > terrainHalf * 1.03f) {
                ++outside;
                EXPECT_TRUE(m) << "pixel " << x << ", " << y;
            }
        }
    EXPECT_GT(inside, 5000u);
    EXPECT_GT(outside, 2000u);
    g->showBorders = 0;
}

}  // namespace
