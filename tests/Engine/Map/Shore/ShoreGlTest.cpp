// Shores drawn on Mesa's OpenGL ES 3 (llvmpipe) through the graphics core: a square loop of coast
// seen from above over a black frame, its wave texture a white band on a faint ground, once with
// the waves standing (rate 0: both at phase 0.5) and once at time 0 of a moving wave (phases 0 and
// 0.5). The strips light up the frame along the coast only; inside and outside the loop it stays
// black. With VY_SHORE_FRAMES set to a folder, each frame is written there as a PNG picture.
#include "Engine/Map/Shore/Shore.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 BLACK = 0xFF000000;

class ShoreGl : public GrGlDeviceTest {
protected:
    ShoreGl() {
        m_width  = 160;
        m_height = 120;
    }
    void SetUp() override {
        GrTransformResetForTest();
        GrGlDeviceTest::SetUp();
        MapVisClearLevels();
    }
    void TearDown() override {
        GrGlDeviceTest::TearDown();
        GrTransformResetForTest();
    }

    // 128 x 128: white, opaque in the rows 32..95 (a band across the strip), faint elsewhere.
    static std::u16string WriteTexture() {
        const u32   dims[2] = {128, 128};
        void*       bits    = GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
        u32*        level   = (u32*)((u8* const*)bits)[0];
        for (u32 y = 0; y < dims[1]; ++y)
            for (u32 x = 0; x < dims[0]; ++x)
                level[y * dims[0] + x] = (y >= 32 && y < 96 ? 0xFF000000u : 0x40000000u) | 0xFFFFFF;
        const std::string path = testing::TempDir() + "shore_foam.tga";
        std::u16string    wide(path.begin(), path.end());
        EXPECT_TRUE(GrImageWriteFile(wide.c_str(), bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1));
        GrImageFree(bits);
        return wide;
    }

    // One frame of a shore with a 1000-unit square loop around (1500, 1500), seen from 4000
    // units above; the texture is loaded (and kept) before the strips are built.
    std::vector<u32> Frame(const std::u16string& texture, f32 rate, const std::string& name, u32* materialState) {
        const f32      rect[4] = {0, 0, 2 * SHR_CELL_DIMS, 2 * SHR_CELL_DIMS};
        Shore*         shore   = ShrCreate(rect);
        const float2   loop[4] = {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
        ShrChain*      chain   = ShrChainCreate(4, loop, 0.0f, 1, 1.0f, rate);
        chain->textureName     = texture;
        ShrAddChain(shore, chain);

        const Vec3  eye = {1500, 1500, -4000}, target = {1500, 1500, 0}, up = {0, 1, 0};
        const float depth   = 10000;
        const float view[4] = {-0.5f * depth, -0.375f * depth, 0.5f * depth, 0.375f * depth};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, view, depth);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        ShrUpdate(shore, 0.0f, 0.0f, &eye);
        *materialState = shore->map.materialState;

        TArray<HGrModel> models(4);
        ShrRender(shore, &models);
        EXPECT_EQ(models.Count(), 2u) << name;
        GrModelSetFrustumArray(models.Count(), models.Ptr());
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &BLACK);
        GrDeviceRenderModels(m_device, models.Count(), models.Ptr(), 0);
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        ShrDestroy(shore);
        if (const char* dir = std::getenv("VY_SHORE_FRAMES")) {
            std::vector<unsigned char> rgb;
            for (u32 p : pixels)
                rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
            const std::string path = std::string(dir) + "/" + name + ".png";
            EXPECT_TRUE(stbi_write_png(path.c_str(), (int)m_width, (int)m_height, 3, rgb.data(), (int)(3 * m_width)))
                << path;
        }
        return pixels;
    }

    static u32 Level(u32 p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); }

    // The brightest pixel of a box of the frame (columns x0..x1, rows y0..y1, inclusive).
    u32 Brightest(const std::vector<u32>& pixels, u32 x0, u32 y0, u32 x1, u32 y1) const {
        u32 best = 0;
        for (u32 y = y0; y <= y1; ++y)
            for (u32 x = x0; x <= x1; ++x)
                best = std::max(best, Level(pixels[(size_t)y * m_width + x]));
        return best;
    }
};

TEST_F(ShoreGl, WavesAlongALoop) {
    MapLogCapture        log;
    const std::u16string texture = WriteTexture();
    // Decoded in the background: frames pass until it is ready.
    HGrTexture held = GrTextureLoad(texture.c_str(), 0);
    for (u32 frame = 0; frame < 5000 && !IGrTextureIsReady(IGrTextureFromHandle(held)); ++frame) {
        GrDeviceClear(m_device, GR_CLEAR_COLOR, &BLACK);
        GrDeviceEndFrame(m_device);
    }
    ASSERT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(held)));

    // The square spans the middle of the frame: 1000 units are 40 of 160 columns at this
    // distance, so its sides lie about 20 pixels from the centre.
    for (const f32 rate : {0.0f, 1.0f}) {
        const std::string name  = rate == 0 ? "standing" : "phase0";
        u32               state = 0;
        const std::vector<u32> pixels = Frame(texture, rate, name, &state);
        EXPECT_NE(state & SHR_MATERIAL_TWO_PASS, 0u) << name;
        const u32 cx = m_width / 2, cy = m_height / 2;
        // The strips along the four sides light the frame.
        EXPECT_GT(Brightest(pixels, cx - 24, cy - 4, cx - 16, cy + 4), 60u) << name;  // west side
        EXPECT_GT(Brightest(pixels, cx + 16, cy - 4, cx + 24, cy + 4), 60u) << name;  // east side
        EXPECT_GT(Brightest(pixels, cx - 4, cy - 24, cx + 4, cy - 16), 60u) << name;  // one of north, south
        EXPECT_GT(Brightest(pixels, cx - 4, cy + 16, cx + 4, cy + 24), 60u) << name;
        // Inside the loop (the strips run outward from the shore line) and far outside: black.
        EXPECT_EQ(Brightest(pixels, cx - 10, cy - 10, cx + 10, cy + 10), 0u) << name;
        EXPECT_EQ(Brightest(pixels, 0, 0, 10, 10), 0u) << name;
        EXPECT_EQ(Brightest(pixels, m_width - 11, m_height - 11, m_width - 1, m_height - 1), 0u) << name;
    }
    HandleClose(held);
    // The texture's size came from its file, and the back end built the materials without a
    // shader error.
    const auto lines = log.Take();
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("shore texture"), std::string::npos) << line;
        EXPECT_EQ(line.find("hader"), std::string::npos) << line;
    }
}

}  // namespace
