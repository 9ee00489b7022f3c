// The sky drawn on Mesa's OpenGL ES 3 (llvmpipe) through the graphics core and its built-in
// material blocks: a blue ramp with white cloud bands for the global record and an orange ramp
// with a dark overlay for a zone, seen from the dome's centre looking 30 degrees up toward the sun.
// Once outside the zone (the global sky alone) and once where the zone has half the weight (the
// two cross-faded). With VY_SKY_FRAMES set to a folder, each frame is written there as a PNG
// picture.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr u32   BLACK        = 0xFF000000;
const MapParams kSkyGlParams = {-12288.0f, -12288.0f, 12288.0f, 12288.0f, 0x03000000, {}};

class SkyGl : public GrGlDeviceTest {
protected:
    SkyGl() {
        m_width  = 160;
        m_height = 120;
    }
    void SetUp() override {
        GrTransformResetForTest();
        GrGlDeviceTest::SetUp();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        for (HGrTexture t : m_held)
            HandleClose(t);
        GrGlDeviceTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GrTransformResetForTest();
    }

    // A picture file of 64 x 64 texels from a colour function of (x, y), loaded and kept until it
    // is ready (decoded in the background, frames pass until then).
    std::u16string Texture(const char* name, const std::function<u32(u32, u32)>& colour) {
        const u32 dims[2] = {64, 64};
        void*     bits    = GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
        u32*      level   = (u32*)((u8* const*)bits)[0];
        for (u32 y = 0; y < dims[1]; ++y)
            for (u32 x = 0; x < dims[0]; ++x)
                level[y * dims[0] + x] = colour(x, y);
        const std::string path = testing::TempDir() + name + ".tga";
        std::u16string    wide(path.begin(), path.end());
        EXPECT_TRUE(GrImageWriteFile(wide.c_str(), bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1));
        GrImageFree(bits);
        HGrTexture held = GrTextureLoad(wide.c_str(), 0);
        for (u32 frame = 0; frame < 5000 && !IGrTextureIsReady(IGrTextureFromHandle(held)); ++frame) {
            GrDeviceClear(m_device, GR_CLEAR_COLOR, &BLACK);
            GrDeviceEndFrame(m_device);
        }
        EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(held)));
        m_held.push_back(held);
        return wide;
    }

    // One frame of the environment's sky with the camera's target at (x, 0).
    std::vector<u32> Frame(EnvContext* env, f32 x, const std::string& name, u32 modelCount) {
        const Vec3 target = {x, 0, 0}, view = {-1, 0, 0};
        EnvUpdate(env, nullptr, 0.016f, &target, &view);
        const Vec3  eye = {0, 0, 0}, look = {-1000, 0, -577}, up = {0, 0, -1};
        const float depth   = 100000;
        const float rect[4] = {-0.5f * depth, -0.375f * depth, 0.5f * depth, 0.375f * depth};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &look, &up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, depth);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        TArray<HGrModel> models(4);
        EnvCollectModels(env, &eye, &models);
        EXPECT_EQ(models.Count(), modelCount) << name;
        GrModelSetFrustumArray(models.Count(), models.Ptr());
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &BLACK);
        GrDeviceRenderModels(m_device, models.Count(), models.Ptr(), 0);
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        if (const char* dir = std::getenv("VY_SKY_FRAMES")) {
            std::vector<unsigned char> rgb;
            for (u32 p : pixels)
                rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
            const std::string path = std::string(dir) + "/" + name + ".png";
            EXPECT_TRUE(stbi_write_png(path.c_str(), (int)m_width, (int)m_height, 3, rgb.data(), (int)(3 * m_width)))
                << path;
        }
        return pixels;
    }

    // The mean of one channel (shift 16 red, 0 blue) over the frame.
    static double Mean(const std::vector<u32>& pixels, u32 shift) {
        double sum = 0;
        for (u32 p : pixels)
            sum += (p >> shift) & 0xFF;
        return sum / (double)pixels.size();
    }

    PropContext*            m_context = nullptr;
    std::vector<HGrTexture> m_held;
};

TEST_F(SkyGl, TwoEnvironmentsCrossFadeUnderTheSun) {
    MapLogCapture log;
    ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & (ENV_SKY_CAPS_SHADER | ENV_SKY_CAPS_PROGRAMS),
              ENV_SKY_CAPS_SHADER);
    // Ramps: top of the sky at v = 0, the horizon at v = 1.
    const std::u16string blue = Texture("sky_blue", [](u32, u32 y) { return 0xFF000000u | (y * 3) << 16 | (y * 3) << 8 | 0xFF; });
    const std::u16string orange = Texture("sky_orange", [](u32, u32 y) { return 0xFFFF8000u | y; });
    const std::u16string clouds = Texture("sky_clouds", [](u32 x, u32) { return (x / 2) % 2 ? 0xB0FFFFFFu : 0x00FFFFFFu; });
    const std::u16string overlay = Texture("sky_overlay", [](u32, u32 y) { return y > 56 ? 0xFF202020u : 0x00000000u; });
    const std::u16string sun = Texture("sky_sun", [](u32 x, u32 y) {
        const int dx = (int)x - 32, dy = (int)y - 32;
        return dx * dx + dy * dy < 28 * 28 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    });

    EnvSettings global;
    global.fogStart       = 50000;
    global.fogEnd         = 100000;
    global.sunAngle       = 0.3926991f;  // 22.5 degrees above the horizon, toward -x
    global.skyTextures[0] = blue.c_str();
    global.skyTextures[1] = clouds.c_str();
    global.sky[2]         = 0.5f;  // haze distance
    global.sky2[0]        = 0.5f;  // cloud scroll
    global.sky2[2]        = 0.1f;  // sun size
    global.skyName        = sun.c_str();
    EnvZoneDesc zone;
    zone.settings                = global;
    zone.settings.flags          = ENV_FLAG_SKY;
    zone.settings.outer          = 1000.0f * 1000.0f;
    zone.settings.inner          = 0.0f;
    zone.settings.skyTextures[0] = orange.c_str();
    zone.settings.skyTextures[1] = nullptr;
    zone.settings.skyTextures[2] = overlay.c_str();
    EnvContext* env = EnvCreateFromRecords(&kSkyGlParams, global, {zone}, {}, nullptr, nullptr);

    const std::vector<u32> alone = Frame(env, 5000.0f, "global", 2);  // dome, sun
    EXPECT_EQ(env->sky->layers.size(), 1u);
    EXPECT_EQ(env->sky->skyForm, ENV_SKY_FORM_BLOCK);
    EXPECT_EQ(env->sky->overlayForm, ENV_SKY_FORM_BLOCK);
    // At distance sqrt(500000) from the zone's centre its weight is one half.
    const std::vector<u32> faded = Frame(env, 707.1068f, "crossfade", 3);  // dome, the zone's overlay, sun
    ASSERT_EQ(env->sky->layers.size(), 2u);
    EXPECT_NEAR(env->sky->layers[0].weight, 0.5f, 0.01f);
    EnvFree(env);

    // The dome covers the whole frame: nothing stays at the clear colour.
    for (const std::vector<u32>* frame : {&alone, &faded}) {
        u32 cleared = 0;
        for (u32 p : *frame)
            cleared += (p & 0xFFFFFF) == 0;
        EXPECT_EQ(cleared, 0u);
    }
    // The global sky is blue; the cross-fade brings the orange in: blue falls against red.
    const double blueAlone = Mean(alone, 0) - Mean(alone, 16), blueFaded = Mean(faded, 0) - Mean(faded, 16);
    EXPECT_GT(blueAlone, 40.0);
    EXPECT_LT(blueFaded, blueAlone - 30.0);
    // The sun: white below the middle of the frame (7.5 degrees under the view's centre).
    const u32 sunPixel = alone[(size_t)81 * m_width + m_width / 2];
    EXPECT_GT(sunPixel & 0xFF, 230u) << std::hex << sunPixel;
    EXPECT_GT((sunPixel >> 16) & 0xFF, 230u) << std::hex << sunPixel;
    EXPECT_TRUE(log.Take().empty());
}

}  // namespace
