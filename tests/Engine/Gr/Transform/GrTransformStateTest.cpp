// Transform states on a device of the recording back end: reuse, ids, planes, occluders and the
// back ends' view of them (core callback slot 38).
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "GrGlm.h"
#include "Support/GrTestDevice.h"

namespace {

// The helpers set the view on the current transform stacks, pick one value out of a state's many
// outputs, and test a point against a state's planes.
class GrTransformStateTest : public GrTransformDeviceTest {
protected:
    // The view starts from identity so that it depends on the arguments alone, not on what an
    // earlier step left there. Up is fixed at +y, so a line of sight parallel to y has no valid
    // result and callers must avoid it.
    static void Camera(const glm::vec3& eye, const glm::vec3& target) {
        const Vec3 e{eye.x, eye.y, eye.z}, t{target.x, target.y, target.z}, up{0, 1, 0};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &e, &t, &up);
    }
    // The query fills all its outputs in one call, so the unused ones still need somewhere to go.
    static u32 IdOf(CIGrTransformState* state) {
        u32                id, occluders;
        const float(*planes)[4];
        const float(*occluderPlanes)[4];
        float depth;
        GrTransformStateGetInfo(state, &id, &planes, &depth, &occluders, &occluderPlanes);
        return id;
    }
    // The planes face outward: a positive result on one of them puts the point outside. A point
    // exactly on a plane gives 0 and counts as inside.
    static bool Inside(const float (*planes)[4], const glm::vec3& p) {
        for (u32 i = 0; i < GR_TRANSFORM_STATE_PLANES; ++i)
            if (planes[i][0] * p.x + planes[i][1] * p.y + planes[i][2] * p.z + planes[i][3] > 0)
                return false;
        return true;
    }
};

// Follows one state through its life: shared while the view stands still, kept by a reference
// after the view moves, given up on release, and at last handed out again as a new state.
TEST_F(GrTransformStateTest, ReusedUntilTheViewChanges) {
    Camera({0, 0, 0}, {0, 0, 1});
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000, 1.5f, GR_PERSPECTIVE_VERTICAL);
    CIGrTransformState* first = GrTransformGetState();
    const u32           id    = IdOf(first);
    EXPECT_NE(id, DDI_INVALID_ID);
    EXPECT_EQ(GrTransformGetState(), first);
    EXPECT_EQ(IdOf(GrTransformGetState()), id);
    GrTransformLoad(GR_TRANSFORM_VIEW, GrTransformGetTop(GR_TRANSFORM_VIEW));  // loads keep the state
    EXPECT_EQ(GrTransformGetState(), first);

    // A model holds the state across a view change; the next state is a new object.
    GrTransformStateAddRef(first);
    // The request makes the back end a holder of the id, so there is someone to tell when the id
    // is given up.
    DdiIdRequest(m_id, DDI_ID_FRUSTUM, id);  // the back end keeps a copy of it
    Camera({1, 0, 0}, {0, 0, 1});
    CIGrTransformState* second = GrTransformGetState();
    EXPECT_NE(second, first);
    // The view has moved on, but the model's reference still keeps the old id alive.
    EXPECT_TRUE(IGrIdExists(DDI_ID_FRUSTUM, id));

    // The model's release gives the id up: the back end is told, the object waits for reuse.
    GrRecordClearBlocks();
    GrTransformStateRelease(first);
    EXPECT_FALSE(IGrIdExists(DDI_ID_FRUSTUM, id));
    ASSERT_TRUE(GrDeviceFlush(m_device));
    bool released = false;
    for (const Rec& rec : Records())
        if (rec.type == DDI_CMD_RELEASE) {
            const auto cmd = Payload<DdiCmdRelease>(rec);
            // Ids are counted per kind, so the number alone could belong to another object; kind
            // and id must both match. Or-ing keeps an earlier match when more releases follow.
            released |= cmd.kind == DDI_ID_FRUSTUM && cmd.id == id;
        }
    EXPECT_TRUE(released);

    const Vec3 axis{0, 1, 0};
    GrTransformRotate(GR_TRANSFORM_VIEW, 0.2f, &axis);  // second goes spare behind first
    CIGrTransformState* third = GrTransformGetState();
    // Spare states are reused in the order they were given up: first was released before the
    // rotation freed second, so it comes back first. Its address is the same, but it now stands
    // for a new view.
    EXPECT_EQ(third, first);
    EXPECT_TRUE(IGrIdExists(DDI_ID_FRUSTUM, IdOf(third)));
    EXPECT_EQ(IdOf(second), DDI_INVALID_ID);  // spare
}

// Compares the states' planes with an independent projection built by glm, for random cameras and
// points. Odd rounds are orthographic and even ones perspective.
TEST_F(GrTransformStateTest, PlanesBoundTheVisibleVolume) {
    GrRandom rnd;
    for (int i = 0; i < 200; ++i) {
        const glm::vec3 eye = rnd.Point(100), target = rnd.Point(100);
        // The length of the cross product of two unit vectors is the sine of their angle, so this
        // skips views within about 11.5 degrees of the up axis, where the look-at becomes
        // unstable.
        if (glm::length(glm::cross(glm::normalize(target - eye), glm::vec3(0, 1, 0))) < 0.2f)
            continue;
        Camera(eye, target);
        const bool  ortho   = i % 2;
        // The order is left, bottom, right, top. The first two are negative and the last two
        // positive, so the view axis lies inside the rectangle.
        const float rect[4] = {rnd.Uniform(-40, -5), rnd.Uniform(-40, -5), rnd.Uniform(5, 40), rnd.Uniform(5, 40)};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        ortho ? GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 200) : GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 200);
        const float(*planes)[4];
        const Vec3* points;
        GrTransformStateGetCull(GrTransformGetState(), &planes, &points);

        // glm decides which points are visible: clip coordinates within the volume.
        const glm::mat4 view = glm::lookAtLH(eye, target, glm::vec3(0, 1, 0));
        // In perspective the rectangle lies on the far plane at depth 200 and the near plane is at
        // 200 / 1024. Dividing the edges by 1024 keeps the slopes: an edge of -40 is x / z = -0.2
        // at both depths. The z flip turns glm's right-handed frustum into a left-handed one.
        const glm::mat4 proj = ortho ? glm::orthoLH_ZO(rect[0], rect[2], rect[1], rect[3], 0.0f, 200.0f)
                                     : glm::frustumRH_ZO(rect[0] / 1024, rect[2] / 1024, rect[1] / 1024,
                                                         rect[3] / 1024, 200.0f / 1024, 200.0f) *
                                           glm::scale(glm::mat4(1), glm::vec3(1, 1, -1));
        for (int k = 0; k < 50; ++k) {
            const glm::vec3 p    = eye + rnd.Point(250);
            glm::vec4       clip = proj * view * glm::vec4(p, 1);
            // Points behind the eye would be mirrored into the volume by the division by w.
            if (clip.w <= 0)
                continue;
            const glm::vec3 ndc = glm::vec3(clip) / clip.w;
            // The margin is 1 on a face and less inside. Depth runs from 0 to 1, so it is first
            // stretched to the range of x and y: (0.5, -0.25, 0.9) gives 0.5, 0.25 and 0.8, so
            // 0.8, which is inside.
            const float     margin = std::fmax(std::fabs(ndc.x), std::fmax(std::fabs(ndc.y), std::fabs(ndc.z - 0.5f) * 2));
            if (std::fabs(margin - 1.0f) < 0.02f || ndc.z < 0)
                continue;  // too near a face, or before the near plane (the states have no near plane)
            ASSERT_EQ(Inside(planes, p), margin < 1.0f) << i << " point " << k << (ortho ? " ortho" : " perspective");
        }
        if (ortho) {  // the apex is the centre of the near plane; side planes come in parallel pairs
            const glm::vec4 apex(0.5f * (rect[0] + rect[2]), 0.5f * (rect[1] + rect[3]), 0, 1);
            EXPECT_TRUE(Near(glm::vec3(points[0].x, points[0].y, points[0].z), glm::vec3(glm::inverse(view) * apex), 1e-4f));
            for (int a = 0; a < 3; ++a) {
                // Planes 0 and 2 face each other, as do 1 and 3, so their normals are opposite.
                EXPECT_NEAR(planes[0][a], -planes[2][a], 0.01f);
                EXPECT_NEAR(planes[1][a], -planes[3][a], 0.01f);
            }
        } else {
            EXPECT_TRUE(Near(glm::vec3(points[0].x, points[0].y, points[0].z), eye, 1e-4f));
        }
    }
}

TEST_F(GrTransformStateTest, FrustumDataForTheBackEnds) {
    Camera({3, 4, 5}, {0, 0, 20});
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 48000, 1.6f, GR_PERSPECTIVE_DIAGONAL);
    CIGrTransformState* state = GrTransformGetState();
    float               view[16], proj[16], wantView[16], wantProj[16];
    Vec3                eye;
    g_grCoreCallbacks.FrustumGetData(IdOf(state), view, proj, &eye);
    GrTransformGetMatrices4x4(wantView, wantProj);
    // The comparison is bit for bit: the callback must hand out the very matrices of the transform
    // stacks, not ones that were computed again and differ by rounding.
    EXPECT_EQ(std::memcmp(view, wantView, sizeof(view)), 0);
    EXPECT_EQ(std::memcmp(proj, wantProj, sizeof(proj)), 0);
    EXPECT_TRUE(Near(glm::vec3(eye.x, eye.y, eye.z), glm::vec3(3, 4, 5), 1e-5f));
    float          depth;
    u32            id, occluders;
    const float(*planes)[4];
    const float(*occluderPlanes)[4];
    GrTransformStateGetInfo(state, &id, &planes, &depth, &occluders, &occluderPlanes);
    // The depth runs from the near plane to the far plane, with near at far / 1024: 48000 - 46.875
    // = 47953.125.
    EXPECT_NEAR(depth, 48000.0f * 1023 / 1024, 1.0f);
    EXPECT_EQ(occluders, 0u);
}

TEST_F(GrTransformStateTest, Occluders) {
    Camera({0, 0, 0}, {0, 0, 1});
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000, 1.0f, GR_PERSPECTIVE_VERTICAL);
    const Vec3 front[4] = {{-1, -1, 10}, {1, -1, 10}, {1, 1, 10}, {-1, 1, 10}};
    const Vec3 back[4]  = {{-1, -1, 10}, {-1, 1, 10}, {1, 1, 10}, {1, -1, 10}};  // the other winding
    u32        id, count;
    float      depth;
    const float(*planes)[4];
    const float(*occ)[4];
    // Both windings of the same square must give the same result, so the planes cannot take their
    // direction from the corner order alone.
    for (const Vec3* quad : {front, back}) {
        GrTransformSetOccluders(1, quad);
        GrTransformStateGetInfo(GrTransformGetState(), &id, &planes, &depth, &count, &occ);
        // One quad gives five planes: its own and one for each of its four edges.
        ASSERT_EQ(count, 5u);
        // The eye lies on the positive side of the quad plane; what hides behind it is negative.
        EXPECT_GT(occ[0][3], 0.0f);
        // Seen from the origin, the line to (0, 0, 20) crosses z = 10 at the middle of the square.
        // The line to (3, 0, 20) crosses it at x = 1.5, past the edge at 1, so that point stays
        // visible.
        const glm::vec3 hidden(0, 0, 20), visible(3, 0, 20);
        auto            behindAll = [&](const glm::vec3& p) {
            for (int i = 0; i < 5; ++i)
                if (occ[i][0] * p.x + occ[i][1] * p.y + occ[i][2] * p.z + occ[i][3] > 0)
                    return false;
            return true;
        };
        EXPECT_TRUE(behindAll(hidden));
        EXPECT_FALSE(behindAll(visible));
    }
    // Occluders stay set until they are replaced, so passing none has to bring the count back to
    // 0.
    GrTransformSetOccluders(0, nullptr);
    GrTransformStateGetInfo(GrTransformGetState(), &id, &planes, &depth, &count, &occ);
    EXPECT_EQ(count, 0u);
}

TEST_F(GrTransformStateTest, NeedsADevice) {
    HandleClose(m_device);
    // The handle is closed, so the fixture must not keep it.
    m_device = nullptr;
    // The call runs in a child process, which must exit with code 1. The pattern is a regular
    // expression, hence the escaped parentheses around nothing.
    EXPECT_EXIT(GrTransformGetState(), testing::ExitedWithCode(1), "IGrDeviceGetCount\\(\\)");
}

}  // namespace
