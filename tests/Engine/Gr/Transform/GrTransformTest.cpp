// The transform stacks: slot and push limits, the hidden inverse of the projection, the
// projections and their 4x4 exports against glm.
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/GrTest.h"

#include "GrGlm.h"
#include "Support/GrTestDevice.h"

#include <cstring>
#include <string>

namespace {

// Drives the transform stacks through fixed and random steps and compares what they hold, export
// and refuse with glm or with saved copies. Random input comes from GrRandom, G and TransformV
// carry it between the engine's vectors and glm's, and HiddenIsInverse checks the projection's top
// against the inverse kept beside it. The stacks are shared by the whole process and a
// multiplication builds on the current top, so the tests reset a stack or set an identity before
// they measure a new matrix. Refusals go through EXPECT_EXIT, which runs the failing call in a
// child process and leaves the test's own stacks as they were.
class GrTransformTest : public testing::Test {
protected:
    // The stacks outlive a test, so slots and levels used by one would otherwise count against the
    // limits the next one measures.
    void SetUp() override { GrTransformResetForTest(); }
    void TearDown() override { GrTransformResetForTest(); }
};

// Copies an engine vector into glm's type; G below is the way back, so random points can be drawn
// in glm and passed to the engine by address.
glm::vec3 TransformV(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3      G(const glm::vec3& v) { return {v.x, v.y, v.z}; }

// The projection stack's top times its hidden inverse is the identity.
::testing::AssertionResult HiddenIsInverse(GrRandom& rnd) {
    const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    const GrMatrix* inv = IGrTransformGetInverseProjection();
    // Four points that do not share a plane fix a 3x4 matrix completely, so four random ones are
    // enough to tell the identity from a near miss.
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 p = rnd.Point(5.0f);
        auto result = Near(Apply(*inv, Apply(*top, p)), p, 2e-3f);  // float error grows along the chain
        if (!result)
            return result;
    }
    return ::testing::AssertionSuccess();
}

// A uniform scale takes a new slot even when its factor is 1, which makes it a plain counter: the
// index rises by one a call, from 0 to 95, the last of 96 slots.
TEST_F(GrTransformTest, SlotLimit) {
    // From start-up the top is in slot 0: 95 multiplications fit.
    for (int i = 0; i < 95; ++i)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, 1.0f);
    EXPECT_EQ(GrTransformGetMatrixIndexForTest(GR_TRANSFORM_WORLD), 95u);
    // The exit happens in the child process, so here the index is still 95 when the identity below
    // is set.
    EXPECT_EXIT(GrTransformScaleUniform(GR_TRANSFORM_WORLD, 1.0f), testing::ExitedWithCode(1),
                "m_matrixIndex != MATRIX_COUNT");
    // After an identity at level 0 the top is in slot 1: 94 fit.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Identity moves the top to the slot just above the one the level started from, whatever the
    // index was: the level started at 0, so 95 drops to 1.
    EXPECT_EQ(GrTransformGetMatrixIndexForTest(GR_TRANSFORM_WORLD), 1u);
    for (int i = 0; i < 94; ++i)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, 1.0f);
    // 1 + 94 = 95, so the stack is full again and one more multiplication must end the program.
    EXPECT_EXIT(GrTransformScaleUniform(GR_TRANSFORM_WORLD, 1.0f), testing::ExitedWithCode(1),
                "m_matrixIndex != MATRIX_COUNT");
}

// Counts levels rather than slots: 29 pushes fit and the 30th is refused. Popping all 29 returns
// to level 0, where one more pop has nothing to take.
TEST_F(GrTransformTest, PushLimitAndPops) {
    for (int i = 0; i < 29; ++i)
        GrTransformPush(GR_TRANSFORM_TEXTURE);
    EXPECT_EXIT(GrTransformPush(GR_TRANSFORM_TEXTURE), testing::ExitedWithCode(1), "m_pushIndex != PUSH_COUNT");
    GrTransformPop(GR_TRANSFORM_TEXTURE, 29);
    EXPECT_EXIT(GrTransformPop(GR_TRANSFORM_TEXTURE, 1), testing::ExitedWithCode(1), "m_pushIndex >= popCount");
    // A pop of no levels is refused too, and is not treated as a call that does nothing.
    EXPECT_EXIT(GrTransformPop(GR_TRANSFORM_TEXTURE, 0), testing::ExitedWithCode(1), "popCount");
    // GR_TRANSFORMS is the bound of the stack numbers, so it is the first value that must be
    // refused.
    EXPECT_EXIT(GrTransformPush(GR_TRANSFORMS), testing::ExitedWithCode(1), "transform < GR_TRANSFORMS");
}

TEST_F(GrTransformTest, IdentityAndPopRestore) {
    const Vec3 axis{0, 0, 1}, offset{3, 4, 5};
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, &axis);
    // A copy, not the pointer: GetTop points into the stack's own slots, which later calls move
    // past or rewrite.
    const GrMatrix atPush = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_WORLD);
    const u32 pushedSlot = GrTransformGetMatrixIndexForTest(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);  // the top is the pushed one: a new slot
    // The slot under the top is the pushed matrix. It must be unchanged byte for byte, since a pop
    // returns to that slot.
    EXPECT_EQ(std::memcmp(&atPush, GrTransformGetTop(GR_TRANSFORM_WORLD) - 1, sizeof(atPush)), 0);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);  // now in place
    // The first translation after the push took one slot and the second changed that same slot, so
    // two translations cost one. A scale differs: SlotLimit shows it taking a slot each time.
    EXPECT_EQ(GrTransformGetMatrixIndexForTest(GR_TRANSFORM_WORLD), pushedSlot + 1);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 2.0f);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Identity falls back to the first slot above the pushed one, giving up what the scale used,
    // and does not go below it, so the pushed matrix survives.
    EXPECT_EQ(GrTransformGetMatrixIndexForTest(GR_TRANSFORM_WORLD), pushedSlot + 1);
    // Flags of 0 mark the identity: the translation and scale flags gathered on this level must
    // not linger on it.
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_WORLD)->flags, 0u);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(std::memcmp(&atPush, GrTransformGetTop(GR_TRANSFORM_WORLD), sizeof(atPush)), 0);

    // PopPush(1) returns to the pushed matrix and keeps the level.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 3.0f);
    // Drops the scaled matrix and opens the level again in one call. The single pop below then
    // succeeds and a second is refused, which shows the level was exactly one.
    GrTransformPopPush(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(std::memcmp(&atPush, GrTransformGetTop(GR_TRANSFORM_WORLD), sizeof(atPush)), 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EXIT(GrTransformPop(GR_TRANSFORM_WORLD, 1), testing::ExitedWithCode(1), "m_pushIndex >= popCount");
}

TEST_F(GrTransformTest, ScaleChecks) {
    const Vec3 negative{-1, 2, 1};
    GrTransformScale(GR_TRANSFORM_TEXTURE, &negative);  // texture stacks take any scale
    GrTransformScale(GR_TRANSFORM_TEXARRAY, &negative);
    // A negative factor sets no flag of its own: (-1, 2, 1) is recorded as a scale with unequal
    // factors.
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_TEXTURE)->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    EXPECT_EXIT(GrTransformScale(GR_TRANSFORM_WORLD, &negative), testing::ExitedWithCode(1), "scale.x > 0");
    const Vec3 uniform{2, 2, 2};
    // The view stack refuses a scale even when it is positive and uniform, so the stack is what
    // trips the check here, not the factors.
    EXPECT_EXIT(GrTransformScale(GR_TRANSFORM_VIEW, &uniform), testing::ExitedWithCode(1),
                "transform != GR_TRANSFORM_VIEW");
    // The upper bound is exclusive, so 10000 itself is already refused.
    EXPECT_EXIT(GrTransformScaleUniform(GR_TRANSFORM_WORLD, 10000.0f), testing::ExitedWithCode(1),
                "scale < 10000.0f");
    const float rect[4] = {-1, -1, 1, 1};
    EXPECT_EXIT(GrTransformFrustum(GR_TRANSFORM_VIEW, rect, 10), testing::ExitedWithCode(1),
                "transform != GR_TRANSFORM_VIEW");
    // The squared length is 1.1 * 1.1 = 1.21, which is 0.21 away from 1 and well past the 0.02
    // allowed.
    const Vec3 axis{0, 0, 1.1f};
    // The expected message is a regular expression, so the parentheses of the checked condition
    // are escaped.
    EXPECT_EXIT(GrTransformRotate(GR_TRANSFORM_WORLD, 1, &axis), testing::ExitedWithCode(1),
                "fabs\\(magSq - 1.0f\\) < 0.02f");
}

// Runs random chains of the projection operations and checks the hidden inverse after each step,
// so a failure names the step at which the two stacks parted.
TEST_F(GrTransformTest, HiddenStackStaysTheInverse) {
    GrRandom   rnd;
    const auto P = GR_TRANSFORM_PROJECTION;
    for (int round = 0; round < 200; ++round) {
        // Set at level 0, this returns the stack to slot 1 each round; without it 200 rounds of
        // multiplications would run out of the 96 slots.
        GrTransformIdentity(P);
        GrTransformPush(P);
        for (int step = 0; step < 6; ++step) {
            const Vec3  o = G(rnd.Point(3.0f));
            // Factors from 0.5 to 2 stay positive, as the scale check demands, and away from 0, so
            // the matrix keeps an inverse that floats can hold.
            const Vec3  s = {rnd.Uniform(0.5f, 2), rnd.Uniform(0.5f, 2), rnd.Uniform(0.5f, 2)};
            const Vec3  axis = G(rnd.UnitVector());
            // The low edges lie in -3 to -1 and the high ones in 1 to 3, so the rectangle is at
            // least 2 wide and high and never empty.
            const float rect[4] = {rnd.Uniform(-3, -1), rnd.Uniform(-3, -1), rnd.Uniform(1, 3), rnd.Uniform(1, 3)};
            // The remainder runs from 0 to 8; 8 has no case of its own and falls to the default,
            // the general multiplication.
            switch (rnd.rng() % 9) {
                case 0: GrTransformTranslate(P, &o); break;
                case 1: GrTransformRotate(P, rnd.Uniform(-3, 3), &axis); break;
                case 2: GrTransformScale(P, &s); break;
                case 3: GrTransformScaleUniform(P, s.x); break;
                case 4: GrTransformScaleTranslate(P, &s, &o); break;
                case 5: GrTransformFrustum(P, rect, rnd.Uniform(1, 10)); break;
                case 6: GrTransformOrtho(P, rect, rnd.Uniform(1, 10)); break;
                case 7: {
                    const float from[4] = {-1, -1, 1, 1}, off[2] = {0.1f, -0.2f}, sc[2] = {1.5f, 0.5f};
                    GrTransformRemapRect(P, from, rect, off, sc, rnd.rng() % 2);
                    break;
                }
                default: {
                    const GrMatrix r = rnd.Rigid(1.0f);
                    GrTransformMultiply(P, r.m[0], r.m[1], r.m[2]);
                }
            }
            ASSERT_TRUE(HiddenIsInverse(rnd)) << "round " << round << " step " << step;
            if (step == 3) {
                GrTransformPush(P);
                GrTransformTranslate(P, &o);
                // Takes back the level pushed two lines up, so the chain is at level 1 again; the
                // push that follows raises it to 2 for the remaining steps.
                GrTransformPopInverse(P);  // the restored top times the inverse of the popped one
                ASSERT_TRUE(HiddenIsInverse(rnd)) << "pop inverse, round " << round;
                GrTransformPush(P);
            }
        }
        // Two levels are open here, the one from before the loop and the one from step 3. Popping
        // both must move the hidden stack back together with the visible one.
        GrTransformPop(P, 2);
        ASSERT_TRUE(HiddenIsInverse(rnd));
    }
}

// Checks points and vectors sent through the world stack's top and its inverse, using a look-at
// matrix with a uniform scale on it so the inverse has to undo a scale as well.
TEST_F(GrTransformTest, PointsAndInversesMatchGlm) {
    GrRandom rnd;
    for (int i = 0; i < 1000; ++i) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const glm::vec3 eye = rnd.Point(100), target = rnd.Point(100);
        const Vec3      e = G(eye), t = G(target), up{0, 0, 1};
        // The cross product's length is the sine of the angle between the view direction and the
        // up axis. Below 0.1, about 6 degrees from parallel in either sense, the side axis is
        // poorly defined, so the pair is skipped.
        if (glm::length(glm::cross(glm::normalize(target - eye), glm::vec3(0, 0, 1))) < 0.1f)
            continue;
        GrTransformLookAt(GR_TRANSFORM_WORLD, &e, &t, &up);
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, rnd.Uniform(0.5f, 4.0f));
        const glm::mat4 world = ToGlm(*GrTransformGetTop(GR_TRANSFORM_WORLD));
        Vec3            pts[2] = {G(rnd.Point(50)), G(rnd.Point(50))};
        // Saved first because the calls below overwrite pts in place.
        const glm::vec3 p0 = TransformV(pts[0]), p1 = TransformV(pts[1]);
        // With true the points go through the inverse of the top. The later call with false takes
        // those results forward again and must land on p0.
        GrTransformPoints(GR_TRANSFORM_WORLD, true, 2, pts);
        ASSERT_TRUE(Near(TransformV(pts[0]), glm::vec3(glm::inverse(world) * glm::vec4(p0, 1)), 1e-4f)) << i;
        ASSERT_TRUE(Near(TransformV(pts[1]), glm::vec3(glm::inverse(world) * glm::vec4(p1, 1)), 1e-4f)) << i;
        GrTransformPoints(GR_TRANSFORM_WORLD, false, 2, pts);
        ASSERT_TRUE(Near(TransformV(pts[0]), p0, 1e-4f)) << i;
        Vec3 vec = G(p1);
        GrTransformVectors(GR_TRANSFORM_WORLD, true, 1, &vec);
        // A vector is compared with w = 0, so the matrix's translation must not reach it, unlike
        // the points above with w = 1.
        ASSERT_TRUE(Near(TransformV(vec), glm::vec3(glm::inverse(world) * glm::vec4(p1, 0)), 1e-4f)) << i;
    }
}

TEST_F(GrTransformTest, LookAtMatchesGlm) {
    GrRandom rnd;
    for (int i = 0; i < 10000; ++i) {
        const glm::vec3 eye = rnd.Point(1000), target = rnd.Point(1000), up = rnd.UnitVector();
        if (glm::length(glm::cross(glm::normalize(target - eye), up)) < 0.1f)
            continue;
        const Vec3 e = G(eye), t = G(target), u = G(up);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &e, &t, &u);
        float view[16], proj[16];
        GrTransformGetMatrices4x4(view, proj);
        const glm::mat4 g = glm::lookAtLH(eye, target, up);
        const glm::vec3 p = rnd.Point(1000);
        // The exported view is applied to a row vector and glm's matrix to a column vector.
        // Comparing transformed points avoids comparing two layouts cell by cell.
        ASSERT_TRUE(Near(RowTimes(view, glm::vec4(p, 1)), g * glm::vec4(p, 1), 1e-5f)) << i;
    }
}

// Our frustum (rect at the far distance) as glm's: near = depth / 1024; glm's right-handed form
// with z negated gives the left-handed off-centre frustum.
glm::mat4 GlmFrustum(const float rect[4], float depth) {
    // k is always 1/1024: the rectangle is given at the far distance and glm wants it at the near
    // one. With depth 1024 the near distance is 1 and an edge at 50 becomes about 0.049.
    const float n = depth / 1024.0f, k = n / depth;
    return glm::frustumRH_ZO(rect[0] * k, rect[2] * k, rect[1] * k, rect[3] * k, n, depth) *
           glm::scale(glm::mat4(1), glm::vec3(1, 1, -1));
}

TEST_F(GrTransformTest, FrustumAndOrthoExportsMatchGlm) {
    GrRandom rnd;
    for (int i = 0; i < 10000; ++i) {
        const float rect[4] = {rnd.Uniform(-50, -1), rnd.Uniform(-50, -1), rnd.Uniform(1, 50), rnd.Uniform(1, 50)};
        const float depth   = rnd.Uniform(10, 50000);
        const bool  ortho   = i % 2;
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        if (ortho)
            GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, depth);
        else
            GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, depth);
        float view[16], proj[16];
        GrTransformGetMatrices4x4(view, proj);
        // For row vectors this cell feeds z into the clip-space w: 1 makes w grow with distance,
        // which the perspective divide needs, and 0 keeps an orthographic w free of z.
        ASSERT_EQ(proj[11], ortho ? 0.0f : 1.0f);
        const glm::mat4 g = ortho ? glm::orthoLH_ZO(rect[0], rect[2], rect[1], rect[3], 0.0f, depth)
                                  : GlmFrustum(rect, depth);
        // z is drawn between the near distance, depth / 1024, and the far one, so the point lies
        // within the depth range.
        const glm::vec4 p(rnd.Point(depth).x, rnd.Point(depth).y, rnd.Uniform(depth / 1024, depth), 1.0f);
        // All four components are compared before the divide by w, so a matrix that differs by a
        // common factor would fail even though it draws the same picture.
        ASSERT_TRUE(Near(RowTimes(proj, p), g * p, 1e-5f)) << i << (ortho ? " ortho" : " frustum");
    }
}

TEST_F(GrTransformTest, PerspectivesMatchGlm) {
    GrRandom rnd;
    for (int i = 0; i < 10000; ++i) {
        const float fov    = rnd.Uniform(0.2f, 2.5f);
        const float aspect = rnd.Uniform(0.5f, 3.0f);
        const float depth  = rnd.Uniform(100, 48000);
        const auto  type   = (EGrPerspectiveType)(i % 3);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, depth, aspect, type);
        // glm's vertical angle of the same view.
        float vertical = fov;
        // The half-angle tangent across is the aspect times the one upward. At an aspect of 2, a
        // 90 degree horizontal angle has tangent 1, the vertical one 0.5, which gives about 53
        // degrees.
        if (type == GR_PERSPECTIVE_HORIZONTAL)
            vertical = 2 * std::atan(std::tan(fov / 2) / aspect);
        else if (type == GR_PERSPECTIVE_DIAGONAL) {
            // The diagonal of a view 1 high and a wide is sqrt(a * a + 1). At 4:3 that is 5/3, so
            // the vertical tangent is 0.6 of the diagonal one. Past 16:9 the aspect stops counting
            // here.
            const float a = std::fmin(aspect, 1.777778f);
            vertical      = 2 * std::atan(std::tan(fov / 2) / std::sqrt(a * a + 1));
        }
        const glm::mat4 g = glm::perspectiveLH_ZO(vertical, aspect, depth / 1024.0f, depth);
        float view[16], proj[16];
        GrTransformGetMatrices4x4(view, proj);
        const glm::vec4 p(rnd.Point(depth).x, rnd.Point(depth).y, rnd.Uniform(depth / 1024, depth), 1.0f);
        ASSERT_TRUE(Near(RowTimes(proj, p), g * p, 1e-4f)) << i << " type " << type;
        // ToClip is the same export applied to row vectors.
        float v[1][4] = {{p.x, p.y, p.z, 1}};
        // Works in place: the row holds the point before the call and its clip-space position
        // after it.
        GrTransformToClip(1, v);
        ASSERT_TRUE(Near(glm::vec4(v[0][0], v[0][1], v[0][2], v[0][3]), RowTimes(proj, p), 1e-6f));
    }
}

// Compares a diagonal angle at 16:9 with the same angle at 2:1. By the formula above both divide
// tan(0.5) by about 2.04, so the vertical tangent stays near 0.268 while the horizontal one grows
// with the aspect.
TEST_F(GrTransformTest, DiagonalKeepsTheWidestHeight) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000, 1.777778f, GR_PERSPECTIVE_DIAGONAL);
    float at169[2];
    GrTransformGetFovTangents(at169);
    // Perspective multiplies onto the top, so the first projection has to be cleared before the
    // second is measured.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000, 2.0f, GR_PERSPECTIVE_DIAGONAL);
    float at2[2];
    GrTransformGetFovTangents(at2);
    EXPECT_FLOAT_EQ(at2[1], at169[1]);
    EXPECT_GT(at2[0], at169[0]);
    // The three types are 0 to 2; 3 is the first value outside them and must end the program
    // rather than pick some projection.
    EXPECT_EXIT(GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1, 1, 1, (EGrPerspectiveType)3),
                testing::ExitedWithCode(1), "No valid case for switch variable 'EGrPerspectiveType'");
}

// Uses no fixture, so it resets the stacks itself, in each round and once more at the end for
// whichever test runs next.
TEST(GrTransformFov, ConversionsRoundTrip) {
    GrRandom rnd;
    for (int i = 0; i < 1000; ++i) {
        const float fov = rnd.Uniform(0.1f, 2.8f), aspect = rnd.Uniform(0.3f, 4.0f);
        for (u32 from = 0; from < 3; ++from) {
            const auto f = (EGrPerspectiveType)from;
            // Converting to the same type must return the angle exactly, with no trip through the
            // tangent that could round it.
            EXPECT_EQ(GrTransformConvertFov(fov, aspect, f, f), fov);
            for (u32 to = 0; to < 3; ++to) {
                const auto  t    = (EGrPerspectiveType)to;
                const float back = GrTransformConvertFov(GrTransformConvertFov(fov, aspect, f, t), aspect, t, f);
                // The allowance grows with the angle: about 1.4e-6 at 0.1 and 1.2e-5 at 2.8.
                // Aspects reach 4, so the part beyond the diagonal's 16:9 limit is covered in both
                // directions.
                ASSERT_NEAR(back, fov, 4e-6f * fov + 1e-6f) << from << "->" << to;
            }
        }
        // The converted angle gives the same projection.
        GrTransformResetForTest();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, 100, aspect, GR_PERSPECTIVE_HORIZONTAL);
        float a[2];
        GrTransformGetFovTangents(a);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION,
                               GrTransformConvertFov(fov, aspect, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL),
                               100, aspect, GR_PERSPECTIVE_VERTICAL);
        float b[2];
        GrTransformGetFovTangents(b);
        ASSERT_NEAR(a[0], b[0], 1e-4f * a[0]);
        ASSERT_NEAR(a[1], b[1], 1e-4f * a[1]);
    }
    GrTransformResetForTest();
}

// Sends a screen position out to the far and near distances and projects it back, then compares
// the ray through it with the line from the eye to the far point.
TEST_F(GrTransformTest, ScreenRoundTrips) {
    GrRandom rnd;
    for (int i = 0; i < 500; ++i) {
        GrTransformResetForTest();
        const glm::vec3 eye = rnd.Point(100), target = rnd.Point(100);
        if (glm::length(glm::cross(glm::normalize(target - eye), glm::vec3(0, 1, 0))) < 0.1f)
            continue;
        const Vec3 e = G(eye), t = G(target), up{0, 1, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &e, &t, &up);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1.5f, GR_PERSPECTIVE_VERTICAL);
        // Screen positions run from -1 to 1 on both axes, with 0 at the centre.
        const float x = rnd.Uniform(-1, 1), y = rnd.Uniform(-1, 1);
        Vec3        farPoint, nearPoint, ray;
        GrTransformUnproject(&farPoint, x, y, true);
        GrTransformUnproject(&nearPoint, x, y, false);
        GrTransformGetRay(&ray, x, y);
        float screen[2];
        GrTransformProject(screen, &farPoint);
        ASSERT_NEAR(screen[0], x, 1e-4f);
        ASSERT_NEAR(screen[1], y, 1e-4f);
        GrTransformProject(screen, &nearPoint);
        // The near point is about 1 unit from the eye against 1000 for the far one, so the same
        // rounding in its coordinates shifts it much more on the screen; hence the wider
        // allowance.
        ASSERT_NEAR(screen[0], x, 1e-3f);
        const glm::vec3 dir = glm::normalize(TransformV(farPoint) - eye);
        ASSERT_TRUE(Near(TransformV(ray), dir, 0.005f)) << i;  // table reciprocal square root
    }
}

}  // namespace

namespace {

// A stack's top times the rigid inverse of the view's top, for the world stack and for the
// projection (whose hidden inverse then takes the view on its other side).
TEST_F(GrTransformTest, MultiplyInverseViewPlacesInCameraSpace) {
    GrRandom rnd;
    for (const u32 stack : {GR_TRANSFORM_WORLD, GR_TRANSFORM_PROJECTION}) {
        for (int i = 0; i < 200; ++i) {
            const GrMatrix view  = rnd.Rigid(i % 2 ? 1.0f : rnd.Uniform(0.5f, 3.0f));
            const GrMatrix other = rnd.Rigid(1.0f);
            GrTransformLoad(GR_TRANSFORM_VIEW, &view);
            GrTransformIdentity(stack);
            GrTransformMultiply(stack, other.m[0], other.m[1], other.m[2]);
            // Copied, because the multiplication that follows changes the top this would otherwise
            // refer to.
            const GrMatrix before = *GrTransformGetTop(stack);
            GrTransformMultiplyInverseView(stack);
            const GrMatrix& after = *GrTransformGetTop(stack);
            // A point meets the inverse view first and the stack's earlier matrix second; the
            // other order would give a different result as soon as either one rotates.
            const glm::mat4 want  = ToGlm(before) * glm::inverse(ToGlm(view));
            for (int k = 0; k < 3; ++k) {
                const glm::vec3 p = rnd.Point(20.0f);
                ASSERT_TRUE(Near(Apply(after, p), glm::vec3(want * glm::vec4(p, 1)), 2e-3f)) << stack << ", " << i;
            }
            // The result carries the flags of both factors: the view's inverse is as rotated or
            // scaled as the view itself.
            EXPECT_EQ(after.flags, before.flags | view.flags) << stack << ", " << i;
            if (stack == GR_TRANSFORM_PROJECTION) {
                ASSERT_TRUE(HiddenIsInverse(rnd)) << i;
            }
            // Placing the view itself in camera space gives the identity.
            GrTransformLoad(stack, &view);
            GrTransformMultiplyInverseView(stack);
            ASSERT_TRUE(Near(Apply(*GrTransformGetTop(stack), glm::vec3(1, 2, 3)), glm::vec3(1, 2, 3), 1e-3f)) << i;
        }
    }
    // The inverse is the rigid one: a view it cannot invert (scaled unevenly or sheared) ends the
    // program.
    const GrMatrix uneven = {{{2, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE};
    // The check reads the flags, not the cells, so both matrices carry flags that match their
    // numbers. This one adds half of y to x: (0, 1, 0) goes to (0.5, 1, 0).
    const GrMatrix sheared = {{{1, 0.5f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATE | GR_MATRIX_SHEAR};
    for (const GrMatrix& view : {uneven, sheared}) {
        GrTransformLoad(GR_TRANSFORM_VIEW, &view);
        EXPECT_EXIT(GrTransformMultiplyInverseView(GR_TRANSFORM_WORLD), testing::ExitedWithCode(1),
                    "!\\(flags & \\(GR_MATRIX_NON_UNIFORM_SCALE \\| GR_MATRIX_SHEAR\\)\\)")
            << view.flags;
    }
}

}  // namespace

// The default device's width over its height is the aspect; with a size of 0 (a device before
// its first mode) it is 1.
TEST_F(GrTransformDeviceTest, PerspectiveDeviceTakesTheDefaultDevicesAspect) {
    // Builds the projection once with the aspect spelled out and once from the device, then
    // compares the bytes, so the device's aspect has to be the very same float and not just a
    // close one.
    auto expectAspect = [](float aspect, const std::string& what) {
        for (const auto type : {GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_DIAGONAL}) {
            GrTransformIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.1f, 2000, aspect, type);
            const GrMatrix want = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
            GrTransformIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspectiveDevice(GR_TRANSFORM_PROJECTION, 1.1f, 2000, type);
            EXPECT_EQ(std::memcmp(GrTransformGetTop(GR_TRANSFORM_PROJECTION), &want, sizeof want), 0)
                << what << ", type " << type;
        }
    };
    // Runs when the device still reports a width or height of 0, so it has to come before the loop
    // below gives it a size.
    if (GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH) == 0 || GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT) == 0)
        expectAspect(1.0f, "no size");
    struct Case {
        u32   width, height;
        float aspect;
    } cases[] = {{640, 480, 640.0f / 480}, {300, 600, 0.5f}, {1920, 1080, 1920.0f / 1080}};
    for (const Case& c : cases) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, c.width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
        // The sizes are set for the windowed mode first, then that mode is chosen and applied; the
        // width is read back before any projection relies on it.
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceApplySettings(m_device));
        ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), c.width);
        expectAspect(c.aspect, std::to_string(c.width) + " x " + std::to_string(c.height));
    }
}
