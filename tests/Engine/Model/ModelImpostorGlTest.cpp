// An impostor captured by the OpenGL ES 3 back end on Mesa: the sheet rectangle of the angle seen
// holds the model's colours where it stands and nothing (alpha 0) around it, and the quad drawn
// for the model far away shows the upright picture where the model stands. The sheet is drawn
// texel for pixel over a black back buffer through the picture material (its colour weighted by
// its alpha), sampled with v counted from the other side as the quad samples it; with
// VY_IMPOSTOR_IMAGES set to a folder both results are written there ("impostor-sheet.png",
// "impostor-quad.png") for a person to look at.
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexBuild.h"

#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/StubModel.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ModelImpostorGlTest : public GrGlSceneTest {
protected:
    ModelImpostorGlTest() {
        m_width  = 256;
        m_height = 256;
    }
    void TearDown() override {
        if (m_model)
            HandleClose(m_model);
        MdlImpostorShutdown();
        ModelShutdown();
        ModelDefCacheClear();
        GrGlSceneTest::TearDown();
    }
    HModel m_model = nullptr;
};

}  // namespace

TEST_F(ModelImpostorGlTest, CaptureHoldsTheModelInItsRectangle) {
    ModelSetKeepUnused(1);
    // A triangle 40 units wide on the ground and 60 high with its apex up, facing +y (the model's
    // forward), drawn in the white material with the model's colour.
    const StubModel stub = MakeStubModel(u"impostor-wall", {-20, 0, 0, 20, 0, 0, 0, 0, -60}, {0, 2, 1, 0, 1, 2});
    ModelGeometry*  geom = stub.geom;
    ModelSkeleton*  skel = stub.skel;
    ModelSequence seq;
    seq.key = 7, seq.end = 30000;
    skel->sequences.push_back(seq);
    skel->m_seqCount = 1;
    skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    skel->impostorDistance = 1000;
    skel->bounds[0][0] = 30, skel->bounds[0][1] = 70, skel->bounds[0][2] = 0;
    ModelDefCacheAdd(geom);
    ModelDefCacheAdd(skel);

    MdlImpostorInit();
    ASSERT_EQ(ModelImpostorsAvailable(), 1u);
    const Vec3 origin{0, 0, 0};
    m_model = ModelCreate(ModelDesc{u"impostor-wall", &origin, MODEL_CREATE_IMMEDIATE, nullptr});
    const u32 impostor = MdlFromHandle(m_model)->m_impostor;
    ASSERT_NE(impostor, 0u);
    // Seen from far in front; the angle is the octant of the direction from the eye to the model.
    const float eye[3] = {0, 3000, -76};
    u32         inUse  = 0;
    ASSERT_EQ(MdlImpostorUpdate(impostor, eye, 1000.0f * 1000.0f, (i32)ModelGetTime(), 0, &inUse), 1u);
    const u32   angle = MdlImpostorOctant(0 - eye[0], 0 - eye[1]);
    float       rect[4];
    HGrMaterial picture = nullptr;
    ASSERT_EQ(MdlImpostorTargetForTest(impostor, angle, rect, &picture), 1u);
    ASSERT_NE(picture, nullptr);

    // The whole sheet over the back buffer, texel for pixel.
    OrthoCamera();
    const float whole[4] = {-1, -1, 1, 1};
    HGrGeoset   quad     = Quad(whole, 5, 0xFFFFFFFF);
    HGrModel    sheet    = GrModelCreate(1, &quad, &picture, nullptr, nullptr);
    GrModelSetTransform(sheet, 0);
    GrModelSetFrustum(sheet);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // Sampled as the quad samples it: v counted from the other side.
    const Vec3 down{0, 1, 0}, flip{1, -1, 1};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &down);
    GrTransformScale(GR_TRANSFORM_TEXTURE, &flip);
    GrModelSetTexTransform(sheet, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    const u32 black = 0xFF000000;
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(m_device, 1, &sheet, 0);
    GrDeviceFlush(m_device);
    const std::vector<u32> pixels = ReadBack();
    if (const char* dir = std::getenv("VY_IMPOSTOR_IMAGES")) {
        std::vector<unsigned char> rgb;
        for (u32 p : pixels)
            rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
        const std::string path = std::string(dir) + "/impostor-sheet.png";
        EXPECT_TRUE(stbi_write_png(path.c_str(), 256, 256, 3, rgb.data(), 256 * 3)) << path;
    }
    GrDeviceEndFrame(m_device);
    HandleClose(sheet);
    HandleClose(quad);

    // Inside the rectangle: the triangle's pixels lit, the corners around it empty.
    const u32 x0 = (u32)std::lround(rect[0] * 256), y0 = (u32)std::lround(rect[1] * 256);
    const u32 x1 = (u32)std::lround(rect[2] * 256), y1 = (u32)std::lround(rect[3] * 256);
    ASSERT_EQ(x1 - x0, 32u);
    ASSERT_EQ(y1 - y0, 32u);
    u32 lit = 0;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x)
            lit += (pixels[(size_t)y * 256 + x] & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 32u * 32u / 16);
    EXPECT_LT(lit, 32u * 32u);
    EXPECT_EQ(pixels[(size_t)y0 * 256 + x0] & 0xFFFFFF, 0u);
    EXPECT_EQ(pixels[(size_t)y0 * 256 + x1 - 1] & 0xFFFFFF, 0u);

    // The model seen from 3000 units away through a perspective camera: the quad stands for it
    // and shows the upright picture around the middle of the view.
    const float wide[4] = {-200, -200, 200, 200};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, wide, 6000);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const Vec3 at{eye[0], eye[1], eye[2]}, target{0, 0, -76}, up{0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &at, &target, &up);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    ModelViewSet(eye[0], eye[1], eye[2], 0, -1, 0);
    TArray<HGrModel> list(4);
    ModelRender(m_model, 0.0f, &list, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], MdlImpostorGetModel(impostor));
    GrModelSetFrustumArray(list.Count(), list.Ptr());
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(m_device, list.Count(), list.Ptr(), 0);
    GrDeviceFlush(m_device);
    const std::vector<u32> view = ReadBack();
    if (const char* dir = std::getenv("VY_IMPOSTOR_IMAGES")) {
        std::vector<unsigned char> rgb;
        for (u32 p : view)
            rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
        const std::string path = std::string(dir) + "/impostor-quad.png";
        EXPECT_TRUE(stbi_write_png(path.c_str(), 256, 256, 3, rgb.data(), 256 * 3)) << path;
    }
    GrDeviceEndFrame(m_device);
    std::vector<u32> rowWidth(256, 0);
    u32              top = 256, bottom = 0, seen = 0;
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x)
            if (view[(size_t)y * 256 + x] & 0xFFFFFF) {
                ++rowWidth[y];
                ++seen;
                top    = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(seen, 100u);
    ASSERT_LT(top, bottom);
    EXPECT_LT(rowWidth[top] + 2, rowWidth[bottom]) << "the apex is up";
}
