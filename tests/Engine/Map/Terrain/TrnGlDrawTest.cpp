// The terrain drawn on Mesa's OpenGL ES 3 (llvmpipe) through the graphics core: rough ground seen
// from above and obliquely while the camera moves, cleared in magenta. Every view lies wholly
// over the terrain, so a magenta pixel is a crack between drawn triangles or a missing chunk.
// With VY_TERRAIN_FRAMES set to a folder, each frame is written there as a PNG picture.
#include "Engine/Map/Terrain/TrnGeometry.h"
#include "Engine/Map/Terrain/TrnLod.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShader.h"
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
// of each chunk show red and blue at full and at 100 / 255 brightness, drawn by the built-in
// material blocks of both variants.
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
    // The first material variant over full-strength tiles; the second, which doubles the tile
    // colour before the shade, over tiles of half strength (15 of 31: 123 doubled to 246).
    struct Case {
        u32 variant;
        u16 red, blue;
        u32 full;  // the lit channel
    } cases[] = {{0, 0xF800, 0x001F, 255}, {1, 0x7800, 0x000F, 246}};
    for (const Case& k : cases) {
        WriteTile(dir / "red.dds", k.red);
        WriteTile(dir / "blue.dds", k.blue);
        LodGround g(5, 1, 2);
        const std::u16string  red = vytest::Wide(dir / "red.dds"), blue = vytest::Wide(dir / "blue.dds");
        const char16_t* const names[2] = {red.c_str(), blue.c_str()};
        const u8              types[2] = {0, 1};
        g->mapMgr.SetTileBytes(2, types);
        g->texMgr.SetTileTextures(g.m_terrain, 2, names);
        g->texMgr.SetMaterialVariant(g.m_terrain, k.variant);
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 160; ++x) {
                g->mapMgr.TileIds().At(x, y)   = x % 32 < 16 ? 0 : 1;
                g->mapMgr.Intensity().At(x, y) = y < 16 ? 255 : 100;
            }
        const float     depth = 30000, half = 0.35f * depth;
        const Vec3      eye   = {3072 * 2.5f, 1536, -depth};
        std::vector<u32> frame;
        Draw(g, eye, {eye.x, eye.y, 0}, 0.35f, k.variant ? "textured-variant" : "textured", &frame);
        ASSERT_TRUE(g.Chunk(2, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        ASSERT_FALSE(g.Chunk(0, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        ASSERT_FALSE(g.Chunk(4, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        EXPECT_GT(g.Chunk(0, 0)->m_builtTextureLevel, 0u);
        // The back end takes no pixel programs: every chunk draws with a built-in material block.
        for (u32 c : {0u, 2u, 4u}) {
            u32 shader = 0, shaderFlags = 0, set = 0, flags = 0, sort = 0;
            GrMaterialGetRenderInfo(IGrMaterialFromHandle(g.Chunk(c, 0)->m_installedMaterial), &shader,
                                    &shaderFlags, &set, &flags, &sort);
            EXPECT_EQ(IGrShaderFromId(shader)->m_kind, GR_SHADER_KIND_BINARY) << c;
        }

        // The reference: red or blue at the lit strength, times 255 or 100 over 255.
        const u32 lit = k.full, dark = k.full * 100 / 255;
        std::vector<u32> want = {lit << 16, dark << 16, lit, dark};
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
                    EXPECT_NEAR(got, expected, 16) << "variant " << k.variant << " chunk " << c << " sample " << i
                                                   << std::hex << " 0x" << seen[i];
                }
        }
    }
}

// Display mode 1: one overlay texture over the whole terrain of five chunks, its columns of five
// colours; each chunk (the middle one at full detail) shows the column of its place, the overlay
// laid over it through the model's texture transform 0 that install sets.
TEST_F(TrnGlTextured, TheOverlaySpansTheWholeTerrain) {
    const u32 colours[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu};
    const u32 dims[2]    = {64, 4};
    std::vector<u32> texels(64 * 4);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 64; ++x)
            texels[y * 64 + x] = colours[x * 5 / 64];
    void*      levels[1] = {texels.data()};
    HGrTexture overlay   = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, 0);

    LodGround g(5, 1, 2);
    const u8 type = 0;
    g->mapMgr.SetTileBytes(1, &type);
    g->texMgr.SetTileTextures(g.m_terrain, 0, nullptr);
    g->texMgr.SetOverlayTexture(g.m_terrain, overlay);
    g->texMgr.SetDisplayMode(g.m_terrain, 1);
    HandleClose(overlay);
    const float      depth = 30000, half = 0.35f * depth;
    const Vec3       eye   = {3072 * 2.5f, 1536, -depth};
    std::vector<u32> frame;
    Draw(g, eye, {eye.x, eye.y, 0}, 0.35f, "overlay", &frame);
    ASSERT_TRUE(g.Chunk(2, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    ASSERT_FALSE(g.Chunk(0, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    // Each chunk's middle, and a point a quarter of a chunk to either side of it: the chunk's column.
    for (u32 c = 0; c < 5; ++c)
        for (float dx : {-768.0f, 0.0f, 768.0f}) {
            const float wx = 3072.0f * c + 1536.0f + dx, wy = 1536.0f;
            const u32   sx = (u32)((wx - eye.x) / half * m_width / 2 + m_width / 2.0f);
            const u32   sy = (u32)((eye.y - wy) / (half * m_height / m_width) * m_height / 2 + m_height / 2.0f);
            ASSERT_LT(sx, m_width);
            ASSERT_LT(sy, m_height);
            const u32 seen = frame[sy * m_width + sx] & 0xFFFFFF, want = colours[c] & 0xFFFFFF;
            for (u32 shift : {0u, 8u, 16u})
                EXPECT_NEAR((int)(seen >> shift & 0xFF), (int)(want >> shift & 0xFF), 16)
                    << "chunk " << c << " at " << dx << std::hex << " 0x" << seen;
        }
}

// The shiny ground and the debug views on Mesa, over the two tiles of the picture above (west
// half red, east half blue, north half lit 255, south half 100), seen from above the middle chunk
// (full detail) with the outer chunks away from full detail.
TEST_F(TrnGlTextured, ShineAndDebugViews) {
    std::string dirName = (std::filesystem::temp_directory_path() / "vy-trnshine-XXXXXX").string();
    ASSERT_NE(mkdtemp(dirName.data()), nullptr);
    const std::filesystem::path dir = dirName;
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove_all(path); }
    } removeDir{dir};
    WriteTile(dir / "red.dds", 0xF800);
    WriteTile(dir / "blue.dds", 0x001F);
    const std::u16string  red = vytest::Wide(dir / "red.dds"), blue = vytest::Wide(dir / "blue.dds");
    const char16_t* const names[2] = {red.c_str(), blue.c_str()};
    const float           depth = 30000, half = 0.35f * depth;
    const Vec3            eye   = {3072 * 2.5f, 1536, -depth};

    // The colours at the middles of the four quadrants of chunk c (north-west, north-east,
    // south-west, south-east).
    auto quadrants = [&](const std::vector<u32>& frame, u32 c) {
        std::vector<u32> seen;
        for (u32 q = 0; q < 4; ++q) {
            const float wx = 3072.0f * c + (q & 1 ? 2304.0f : 768.0f), wy = q & 2 ? 768.0f : 2304.0f;
            const u32   sx = (u32)((wx - eye.x) / half * m_width / 2 + m_width / 2.0f);
            const u32   sy = (u32)((eye.y - wy) / (half * m_height / m_width) * m_height / 2 + m_height / 2.0f);
            seen.push_back(sx < m_width && sy < m_height ? frame[sy * m_width + sx] & 0xFFFFFF : 0xFFFFFFFF);
        }
        return seen;
    };
    auto expectNear = [](const std::vector<u32>& seen, const std::vector<u32>& want, const char* what, u32 c) {
        for (u32 q = 0; q < 4; ++q)
            for (u32 shift : {0u, 8u, 16u})
                EXPECT_NEAR((int)(seen[q] >> shift & 0xFF), (int)(want[q] >> shift & 0xFF), 16)
                    << what << " chunk " << c << " quadrant " << q << std::hex << " 0x" << seen[q];
    };
    auto prepare = [&](LodGround& g) {
        const u8 types[2] = {0, 1};
        g->mapMgr.SetTileBytes(2, types);
        g->texMgr.SetTileTextures(g.m_terrain, 2, names);
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 160; ++x) {
                g->mapMgr.TileIds().At(x, y)   = x % 32 < 16 ? 0 : 1;
                g->mapMgr.Intensity().At(x, y) = y < 16 ? 255 : 100;
            }
    };

    // Shine (quality 3; the device has 0x2008000 without pixel programs: the shiny block). The
    // north half of the ground stands 2000 high, the south half at 0; the shininess height 1000
    // puts the north half fully in the shine (the map's grey cube, 0x80, without cube maps) and
    // leaves the south half plain. Away from full detail the plain block draws.
    {
        LodGround g(5, 1, 3);
        g.Fill([](u32, u32 y) { return y < 16 ? -2000.0f : 0.0f; });
        prepare(g);
        g->texMgr.SetShininess(g.m_terrain, nullptr, 1.0f, 0.0f, 0.0f, 1000.0f);
        std::vector<u32> frame;
        Draw(g, eye, {eye.x, eye.y, 0}, 0.35f, "shine", &frame);
        ASSERT_TRUE(g.Chunk(2, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        const u32 dark = 100;
        expectNear(quadrants(frame, 2), {0x808080, 0x808080, dark << 16, dark}, "shine", 2);
        for (u32 c : {0u, 4u})
            expectNear(quadrants(frame, c), {0xFF0000, 0x0000FF, dark << 16, dark}, "shine", c);
    }
    // Debug views: at full detail red is the darkness (155 of 255 in the south), green and blue
    // the second and third layers' coverage (none inside one tile type); away from it red is the
    // darkness, green and blue the colour's luminance (red 76, blue 29).
    {
        LodGround g(5, 1, 2);
        prepare(g);
        g->texMgr.SetDisplayMode(g.m_terrain, 4);
        std::vector<u32> frame;
        Draw(g, eye, {eye.x, eye.y, 0}, 0.35f, "debug", &frame);
        ASSERT_TRUE(g.Chunk(2, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
        expectNear(quadrants(frame, 2), {0, 0, 155u << 16, 155u << 16}, "debug", 2);
        for (u32 c : {0u, 4u})
            expectNear(quadrants(frame, c), {0x004C4C, 0x001D1D, 0x9B4C4C, 0x9B1D1D}, "debug", c);
    }
}

}  // namespace
