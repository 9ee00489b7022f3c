// Models drawn through a core device on the OpenGL ES 3 back end land where the core's transforms
// place them: a small quad in one quarter of the view, moved and turned by the model's transform,
// shows in the quarter where the core's own point transform puts its centre, and nowhere else;
// an instanced model draws the same pixels as single models placed by the same rows.
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace {

using GlModelPlacement = GrGlSceneTest;

TEST_F(GlModelPlacement, AModelDrawsWhereItsTransformPlacesIt) {
    constexpr u32   COLOUR = 0xFF20C040, FRAME = 0xFF000000;
    constexpr float PI     = 3.14159265f;
    const Vec3      zAxis{0, 0, 1};
    struct Row {
        const char*           name;
        std::function<void()> place;  // on the world stack
    };
    const Row rows[] = {
        {"unmoved", [] {}},
        {"moved right", [] { const Vec3 by{1, 0, 0}; GrTransformTranslate(GR_TRANSFORM_WORLD, &by); }},
        {"moved up", [] { const Vec3 by{0, 1, 0}; GrTransformTranslate(GR_TRANSFORM_WORLD, &by); }},
        {"turned a quarter", [&] { GrTransformRotate(GR_TRANSFORM_WORLD, PI / 2, &zAxis); }},
        {"turned three quarters", [&] { GrTransformRotate(GR_TRANSFORM_WORLD, 3 * PI / 2, &zAxis); }},
        {"moved and turned",
         [&] {
             const Vec3 by{-1, 0, 0};
             GrTransformTranslate(GR_TRANSFORM_WORLD, &by);
             GrTransformRotate(GR_TRANSFORM_WORLD, PI, &zAxis);
         }},
    };
    HGrTexture  texture  = SolidTexture(COLOUR);
    const u32   op       = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                            GR_SORT_DEFAULT);
    const float lowerLeft[4] = {-0.9f, -0.9f, -0.1f, -0.1f};
    HGrGeoset   quad         = Quad(lowerLeft, 5, 0xFFFFFFFF);
    HGrModel    model        = GrModelCreate(1, &quad, &material, nullptr, nullptr);

    for (const Row& row : rows) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        row.place();
        Vec3 centre{-0.5f, -0.5f, 5};
        GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &centre);
        // Whole inside one quarter of the view.
        ASSERT_TRUE(std::fabs(centre.x) > 0.25f && std::fabs(centre.x) < 0.75f) << row.name;
        ASSERT_TRUE(std::fabs(centre.y) > 0.25f && std::fabs(centre.y) < 0.75f) << row.name;
        GrModelSetTransform(model, 0);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetFrustum(model);

        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &FRAME);
        GrDeviceRenderModels(m_device, 1, &model, 0);
        const std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        ASSERT_EQ(pixels.size(), 32u * 32u);
        // The centre of each quarter of the window (rows top first, y up in the view).
        for (int sx : {-1, 1}) {
            for (int sy : {-1, 1}) {
                const bool covered = (sx < 0) == (centre.x < 0) && (sy < 0) == (centre.y < 0);
                const u32  pixel   = pixels[(size_t)(16 - 8 * sy) * 32 + (size_t)(16 + 8 * sx)] & 0xFFFFFF;
                EXPECT_EQ(pixel, (covered ? COLOUR : FRAME) & 0xFFFFFF)
                    << row.name << ": the quarter at x " << sx << ", y " << sy;
            }
        }
    }
    GrDeviceFlush(m_device);
    HandleClose(model);
    HandleClose(quad);
    HandleClose(material);
    HandleClose(texture);
}

// 64 quads turned by quarter turns on an 8 x 8 grid, each showing one quadrant of a four-colour
// texture through its texture rows: one instanced model against 64 single models that the core
// places by the same world rows and whose corners carry the texture coordinates the rows give.
// Edges fall on pixel borders, so rounding moves no pixel.
TEST_F(GlModelPlacement, AnInstancedModelDrawsAsItsSingleModels) {
    constexpr u32   FRAME     = 0xFF000000;
    constexpr u32   COLOURS[4] = {0xFFE03020, 0xFF20C040, 0xFF3050F0, 0xFFF0F0F0};
    constexpr u32   N         = 64;
    constexpr float HALF      = 1.0f / 16;  // two pixels wide
    std::vector<u32> texels(64);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = COLOURS[(x >= 4) + 2 * (y >= 4)];
    void*       levels[12] = {texels.data()};
    const u32   dims[2]    = {8, 8};
    HGrTexture  texture    = GrTextureCreate(levels, GR_FORMAT_A8R8G8B8, dims, 1, 0);
    const u32   op         = GR_TEXOP_LOAD;
    HGrMaterial material   = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                              GR_SORT_DEFAULT);

    struct Vertex {
        float x, y, z;
        u32   argb;
        float u, v;
    };
    const float corners[4][4] = {{-HALF, -HALF, 0, 1}, {-HALF, HALF, 0, 0}, {HALF, -HALF, 1, 1}, {HALF, HALF, 1, 0}};
    u16         index[6]      = {0, 1, 2, 2, 1, 3};
    auto        quad          = [&](const float* x = nullptr, const float* y = nullptr) {
        Vertex v[4];
        for (u32 i = 0; i < 4; ++i) {
            const float u = corners[i][2], t = corners[i][3];
            v[i] = {corners[i][0], corners[i][1], 0, 0xFFFFFFFF, x ? x[0] * u + x[1] * t + x[2] : u,
                    y ? y[0] * u + y[1] * t + y[2] : t};
        }
        return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, v, 6, index, 0);
    };

    float                   xw[N][4], yw[N][4], zw[N][4], xt[N][3], yt[N][3];
    std::vector<HGrGeoset>  shared(N);
    std::vector<HGrModel>   singles(N);
    HGrGeoset               base = quad();
    for (u32 i = 0; i < N; ++i) {
        const float c = (float[]){1, 0, -1, 0}[i % 4], s = (float[]){0, 1, 0, -1}[i % 4];
        const float tx = -1 + 0.25f * (float)(i % 8) + 0.125f, ty = -1 + 0.25f * (float)(i / 8) + 0.125f;
        const u32   q  = (i / 3) % 4;
        const float rows[3][4] = {{c, -s, 0, tx}, {s, c, 0, ty}, {0, 0, 1, 5}};
        std::memcpy(xw[i], rows[0], sizeof xw[i]);
        std::memcpy(yw[i], rows[1], sizeof yw[i]);
        std::memcpy(zw[i], rows[2], sizeof zw[i]);
        const float x[3] = {0.5f, 0, 0.5f * (float)(q & 1)}, y[3] = {0, 0.5f, 0.5f * (float)(q >> 1)};
        std::memcpy(xt[i], x, sizeof x);
        std::memcpy(yt[i], y, sizeof y);
        shared[i] = base;
        HGrGeoset own = quad(x, y);
        singles[i]    = GrModelCreate(1, &own, &material, nullptr, nullptr);
        HandleClose(own);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
        GrModelSetTransform(singles[i], 0);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetFrustum(singles[i]);
    }
    HGrModel instanced = GrModelCreateInstanced(N, shared.data(), material, xw, yw, zw, xt, yt, 0);
    ASSERT_NE(instanced, nullptr);
    GrModelSetTransform(instanced, 0);
    GrModelSetFrustum(instanced);

    auto draw = [&](u32 count, const HGrModel* models) {
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &FRAME);
        GrDeviceRenderModels(m_device, count, models, 0);
        std::vector<u32> pixels = ReadBack();
        GrDeviceEndFrame(m_device);
        return pixels;
    };
    const std::vector<u32> one  = draw(N, singles.data());
    const std::vector<u32> many = draw(1, &instanced);
    ASSERT_EQ(one.size(), 32u * 32u);
    // Every quad shows (2 x 2 pixels each), in four distinct colours (as the device's colour
    // pipeline gives them).
    u32           covered = 0;
    std::set<u32> colours;
    for (u32 pixel : one)
        if ((pixel & 0xFFFFFF) != (FRAME & 0xFFFFFF)) {
            ++covered;
            colours.insert(pixel & 0xFFFFFF);
        }
    EXPECT_EQ(covered, 4 * N);
    EXPECT_EQ(colours.size(), 4u);
    for (size_t p = 0; p < one.size(); ++p)
        ASSERT_EQ(many[p] & 0xFFFFFF, one[p] & 0xFFFFFF) << "pixel " << p % 32 << ", " << p / 32;

    GrDeviceFlush(m_device);
    HandleClose(instanced);
    for (HGrModel model : singles)
        HandleClose(model);
    HandleClose(base);
    HandleClose(material);
    HandleClose(texture);
}

}  // namespace
