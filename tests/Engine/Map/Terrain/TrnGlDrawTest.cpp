// The terrain drawn on Mesa's OpenGL ES 3 (llvmpipe) through the graphics core: rough ground seen
// from above and obliquely while the camera moves, cleared in magenta. Every view lies wholly
// over the terrain, so a magenta pixel is a crack between drawn triangles or a missing chunk.
// With VY_TERRAIN_FRAMES set to a folder, each frame is written there as a PNG picture.
#include "Engine/Map/Terrain/TrnGeometry.h"
#include "Engine/Map/Terrain/TrnLod.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/TempDir.h"
#include "TrnMeshKit.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

// Two tile textures on five chunks seen from above the middle one: the middle chunk drawn in
// full detail over the atlas, the outer ones (4608 units off) from their blend textures; each
// chunk red in its west half, blue in its east half, with the north half lit at 255 and the
// south half at 100. The light map darkens toward the shade colour (black): the four quadrants
// of each chunk show red and blue at full and at 100 / 255 brightness.
class TrnGlTextured : public TrnGlDraw {
protected:
    TrnGlTextured() {
        m_width  = 320;
        m_height = 240;
    }
};

// A DDS file of one opaque colour: a 256 x 256 DXT3 tile.
void WriteTile(const std::filesystem::path& path, u16 color) {
    const u32 dims[2] = {256, 256};
    void*     bits    = GrImageAlloc(GR_FORMAT_DXT3, dims, 1, nullptr);
    u8*       p       = static_cast<u8*>(static_cast<void**>(bits)[0]);
    for (u32 b = 0; b < 64 * 64; ++b, p += 16) {
        std::fill(p, p + 8, (u8)0xFF);
        p[8] = p[10] = (u8)color, p[9] = p[11] = (u8)(color >> 8);
        std::fill(p + 12, p + 16, (u8)0);
    }
    TArray<u8> out(65536);
    ASSERT_TRUE(GrImageWriteMemory(&out, u"dds", bits, nullptr, GR_FORMAT_DXT3, dims, 1));
    GrImageFree(bits);
    std::ofstream(path, std::ios::binary).write((const char*)out.Ptr(), (std::streamsize)out.Count());
}

TEST_F(TrnGlTextured, TwoTileTypesAndShadeFarAndNear) {
    std::string dirName = (std::filesystem::temp_directory_path() / "vy-trntex-XXXXXX").string();
    ASSERT_NE(mkdtemp(dirName.data()), nullptr);
    const std::filesystem::path dir = dirName;
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove_all(path); }
    } removeDir{dir};
    WriteTile(dir / "red.dds", 0xF800);
    WriteTile(dir / "blue.dds", 0x001F);
    {
        LodGround g(5, 1, 2);
        const std::u16string  red = vytest::Wide(dir / "red.dds"), blue = vytest::Wide(dir / "blue.dds");
        const char16_t* const names[2] = {red.c_str(), blue.c_str()};
        const u8              types[2] = {0, 1};
        g->mapMgr.SetTileBytes(2, types);
        g->texMgr.SetTileTextures(g.m_terrain, 2, names);
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 160; ++x) {
                g->mapMgr.TileIds().At(x, y)   = x % 32 < 16 ? 0 : 1;
                g->mapMgr.Intensity().At(x, y) = y < 16 ? 255 : 100;
            }
        const float     depth = 30000, half = 0.35f * depth;
        const Vec3      eye   = {3072 * 2.5f, 1536, -depth};
        std::vector<u32> frame;
        Draw(g, eye, {eye.x, eye.y, 0}, 0.35f, "textured", &frame);
        ASSERT_TRUE(g.Chunk(2, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        ASSERT_FALSE(g.Chunk(0, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        ASSERT_FALSE(g.Chunk(4, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        EXPECT_GT(g.Chunk(0, 0)->m_builtTextureLevel, 0u);

        // The reference: red or blue (the tiles decode to 255), times 255 or 100 over 255.
        const u32 dark = 255 * 100 / 255;
        std::vector<u32> want = {0xFF0000, dark << 16, 0x0000FF, dark};
        std::sort(want.begin(), want.end());
        for (u32 c : {0u, 2u, 4u}) {
            std::vector<u32> seen;
            for (u32 q = 0; q < 4; ++q) {
                const float wx = 3072.0f * c + (q & 1 ? 2304.0f : 768.0f), wy = q & 2 ? 768.0f : 2304.0f;
                const u32   sx = (u32)((wx - eye.x) / half * m_width / 2 + m_width / 2.0f);
                const u32   sy = (u32)((eye.y - wy) / (half * m_height / m_width) * m_height / 2 + m_height / 2.0f);
                ASSERT_LT(sx, m_width);
                ASSERT_LT(sy, m_height);
                seen.push_back(frame[sy * m_width + sx] & 0xFFFFFF);
            }
            std::sort(seen.begin(), seen.end());
            for (u32 i = 0; i < 4; ++i)
                for (u32 shift : {0u, 8u, 16u}) {
                    const int got = (int)(seen[i] >> shift & 0xFF), expected = (int)(want[i] >> shift & 0xFF);
                    EXPECT_NEAR(got, expected, 16) << "chunk " << c << " sample " << i << std::hex << " 0x" << seen[i];
                }
        }
    }
}

}  // namespace
