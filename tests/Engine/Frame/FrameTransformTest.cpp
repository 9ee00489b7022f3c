// A frame's 3-D projection: the perspective covers the frame's clip rectangle with its shape, and
// the angle conventions agree where they must (a 4:3 frame sees the same view under all three).
#include "FrameTestUtil.h"

#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/GrTest.h"

#include <cmath>

using namespace frametest;

namespace {

class FrameTransformTest : public FrameTest {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        FrameTest::SetUp();
    }
    void TearDown() override {
        FrameTest::TearDown();
        GrTransformResetForTest();
    }

    // A viewport frame: its clip rectangle is its client rectangle within the screen.
    FrameId Placed(float x, float y, float w, float h) {
        FrameId f = Make(root, "View", FRAME_STYLE_VIEWPORT);
        float2  pos{x, y}, size{w, h};
        FramePlace(f, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameLayoutPass();
        return f;
    }

    // The far plane's top-right corner seen through the projection alone: (tan across, tan up,
    // far) times far.
    static Vec3 FarCorner() {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        Vec3 corner;
        GrTransformUnproject(&corner, 1, 1, true);
        return corner;
    }
};

TEST_F(FrameTransformTest, PerspectiveFollowsTheClipShapeAndTheAngleConvention) {
    const float fov = 1.2f, zFar = 250.0f;
    const float t   = std::tan(fov / 2);
    // A diagonal angle of a 4:3 view: a 3-4-5 triangle, so 0.8 t across and 0.6 t up.
    struct Row {
        float w, h;
        u32   flags;
        float tanX, tanY;
    } rows[] = {
        {400, 300, 0, 0.8f * t, 0.6f * t},
        {400, 300, 1, 0.8f * t, 0.6f * t},
        {400, 300, 2, 0.8f * t, 0.6f * t},
        {800, 450, 1, 0.8f * t, 0.8f * t * 450 / 800},        // keeps the 4:3 view's width
        {800, 450, 2, 0.6f * t * 800 / 450, 0.6f * t},        // keeps its height
        {450, 800, 2, 0.6f * t * 450 / 800, 0.6f * t},
        {800, 450, 0, t * 16 / std::sqrt(337.0f), t * 9 / std::sqrt(337.0f)},  // the 16:9 diagonal
    };
    for (const Row& row : rows) {
        FrameId f = Placed(100, 100, row.w, row.h);
        FrameSetProjection(f, fov, zFar, row.flags);
        const Vec3 corner = FarCorner();
        EXPECT_NEAR(corner.x, row.tanX * zFar, 1e-5f * zFar) << row.w << " x " << row.h << " flags " << row.flags;
        EXPECT_NEAR(corner.y, row.tanY * zFar, 1e-5f * zFar) << row.w << " x " << row.h << " flags " << row.flags;
        EXPECT_NEAR(corner.z, zFar, 1e-5f * zFar);
        FrameDestroy(f);
    }
}

TEST_F(FrameTransformTest, ClippedFrameGetsTheIdentity) {
    FrameId shown = Placed(100, 100, 400, 300);
    FrameSetProjection(shown, 1.0f, 100.0f, 2);
    EXPECT_NE(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->flags, 0u);

    FrameId outside = Placed(5000, 5000, 400, 300);  // beyond the screen: its clip is empty
    float4  clip;
    FrameGetClipRect(&clip, outside);
    ASSERT_FALSE(clip.x0 < clip.x1 && clip.y0 < clip.y1);
    FrameSetProjection(outside, 1.0f, 100.0f, 2);
    const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(top->m[r][c], r == c ? 1.0f : 0.0f);
    EXPECT_EQ(top->flags, 0u);
}

TEST_F(FrameTransformTest, AnglesAndFarPlaneMustBePositive) {
    FrameId f = Placed(100, 100, 400, 300);
    EXPECT_EXIT(FrameSetProjection(f, 0.0f, 100.0f, 0), testing::ExitedWithCode(1), Asserts("fov > 0.0f"));
    EXPECT_EXIT(FrameSetProjection(f, 1.0f, -1.0f, 0), testing::ExitedWithCode(1), Asserts("zFar > 0.0f"));
    EXPECT_EXIT(FrameSetProjection(f, 1.0f, 100.0f, 3), testing::ExitedWithCode(1),
                Asserts("No valid case for switch variable 'EGrPerspectiveType'"));  // no such angle type
}

}  // namespace
