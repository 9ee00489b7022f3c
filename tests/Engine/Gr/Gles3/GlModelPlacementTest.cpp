// Models drawn through a core device on the OpenGL ES 3 back end land where the core's transforms
// place them: a small quad in one quarter of the view, moved and turned by the model's transform,
// shows in the quarter where the core's own point transform puts its centre, and nowhere else.
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/Gl/GlTestScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

}  // namespace
