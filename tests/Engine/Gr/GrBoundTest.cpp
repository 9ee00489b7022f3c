// Bounds: construction, box, cone and ray tests and the frustum cull.
#include "Engine/Gr/GrBound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float TABLE = 0.004f;  // relative error of the table square root

TEST(GrBound, Construction) {
    GrBound    b;
    const Vec3 lo{0, 0, 0}, hi{2, 2, 2};
    GrBoundFromBox(&b, &lo, &hi);
    EXPECT_EQ(b.center.x, 1.0f);
    EXPECT_EQ(b.boxExtent.z, 1.0f);
    EXPECT_NEAR(b.sphereRadius, std::sqrt(3.0f), std::sqrt(3.0f) * TABLE);

    GrBoundFromPoints(&b, 0, nullptr, 12);
    EXPECT_EQ(b.sphereRadius, 0.0f);
    EXPECT_EQ(b.center.x, 0.0f);

    // Points with a stride: the box of the points and the farthest point from its centre.
    const float pts[3][4] = {{0, 0, 0, 99}, {4, 0, 0, 99}, {1, 1, 0, 99}};
    GrBoundFromPoints(&b, 3, pts, 16);
    EXPECT_EQ(b.center.x, 2.0f);
    EXPECT_EQ(b.center.y, 0.5f);
    EXPECT_EQ(b.boxExtent.x, 2.0f);
    const float far = std::sqrt(4.0f + 0.25f);
    EXPECT_NEAR(b.sphereRadius, far, far * TABLE);

    const float spheres[2][4] = {{0, 0, 0, 1}, {10, 0, 0, 2}};
    GrBoundFromSpheres(&b, 2, spheres);
    EXPECT_EQ(b.center.x, 5.5f);
    EXPECT_EQ(b.boxExtent.x, 6.5f);
    EXPECT_EQ(b.boxExtent.y, 2.0f);
}

TEST(GrBound, SpheresNeedACount) {
    GrBound b;
    EXPECT_EXIT(GrBoundFromSpheres(&b, 0, nullptr), testing::ExitedWithCode(1), "count");
}

TEST(GrBound, BoxOverlapIsStrict) {
    GrBound    b;
    const Vec3 lo{0, 0, 0}, hi{2, 2, 2};
    GrBoundFromBox(&b, &lo, &hi);
    struct Case {
        Vec3 min, max;
        bool hit;
    } const cases[] = {
        {{1, 1, 1}, {3, 3, 3}, true},
        {{2, 0, 0}, {3, 2, 2}, false},  // touching faces only
        {{-1, -1, -1}, {5, 5, 5}, true},
        {{0, 0, 3}, {2, 2, 4}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrBoundIntersectsBox(&b, &c.min, &c.max), c.hit);
}

TEST(GrBound, RaysAndCones) {
    GrBound b{{0, 0, 10}, 2.0f, {1, 1, 1}};
    const Vec3 forward{0, 0, 1};
    const Vec3 origin{0, 0, 0}, inside{0, 0, 9.5f}, beside{5, 0, 0}, behind{0, 0, 20};
    EXPECT_NEAR(GrBoundRayDistance(&b, &origin, &forward), 8.0f, 8.0f * TABLE);
    EXPECT_EQ(GrBoundRayDistance(&b, &inside, &forward), 0.0f);
    EXPECT_EQ(GrBoundRayDistance(&b, &beside, &forward), std::numeric_limits<float>::infinity());
    EXPECT_EQ(GrBoundRayDistance(&b, &behind, &forward), std::numeric_limits<float>::infinity());

    EXPECT_TRUE(GrBoundTouchesCone(&b, &origin, &forward, 0.0f));
    EXPECT_FALSE(GrBoundTouchesCone(&b, &beside, &forward, 0.0f));  // d = 5 > r
    EXPECT_TRUE(GrBoundTouchesCone(&b, &beside, &forward, 0.3f));   // 10 * 0.3 + 2 = 5
    EXPECT_FALSE(GrBoundTouchesCone(&b, &beside, &forward, 0.29f));
}

// A unit-sized view volume looking down +z: left x = -z, right x = z, bottom y = -z, top y = z,
// far z = 100 (planes n . p + d <= 0 inside).
struct Volume {
    float planes[5][4];
    float depth = 100.0f;
    Volume() {
        const float k = 1.0f / std::sqrt(2.0f);
        const float p[5][4] = {{-k, 0, -k, 0}, {0, -k, -k, 0}, {k, 0, -k, 0}, {0, k, -k, 0}, {0, 0, 1, -100}};
        std::copy(&p[0][0], &p[0][0] + 20, &planes[0][0]);
    }
};

TEST(GrBound, FrustumCull) {
    const Volume v;
    float        distance = -1.0f;
    struct Case {
        const char* name;
        GrBound     b;
        bool        visible;
    } const cases[] = {
        {"centre of view", {{0, 0, 50}, 1, {0.5f, 0.5f, 0.5f}}, true},
        {"beyond far", {{0, 0, 102}, 1, {0.5f, 0.5f, 0.5f}}, false},
        {"straddling far", {{0, 0, 100.5f}, 1, {0.5f, 0.5f, 0.5f}}, true},
        {"behind the eye", {{0, 0, -250}, 1, {0.5f, 0.5f, 0.5f}}, false},
        {"left of view", {{-60, 0, 50}, 1, {0.5f, 0.5f, 0.5f}}, false},
        {"right of view", {{60, 0, 50}, 1, {0.5f, 0.5f, 0.5f}}, false},
        {"above view", {{0, 60, 50}, 1, {0.5f, 0.5f, 0.5f}}, false},
        // The sphere reaches over the left plane but the box stays outside it.
        {"box refinement", {{-51.2f, 0, 50}, 1.0f, {0.15f, 0.15f, 0.15f}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrBoundCullFrustum(&c.b, v.planes, v.depth, 0, nullptr, &distance), c.visible) << c.name;
        if (!c.visible) {
            EXPECT_EQ(distance, 0.0f) << c.name;
        }
    }
    // Distance: (oE + depth - radius) * 1023 / 1024 / depth + 1 / 1024.
    const GrBound mid{{0, 0, 50}, 1, {0.5f, 0.5f, 0.5f}};
    ASSERT_TRUE(GrBoundCullFrustum(&mid, v.planes, v.depth, 0, nullptr, &distance));
    EXPECT_FLOAT_EQ(distance, (-50.0f + 100.0f - 1.0f) * 1023.0f / 1024.0f / 100.0f + 1.0f / 1024.0f);
}

TEST(GrBound, TouchingPlaneAIsNotCulled) {
    // The sphere's centre lies exactly one radius outside the left plane x = -10.
    const float planes[5][4] = {{-1, 0, 0, -10}, {0, -1, 0, -10}, {1, 0, 0, -10}, {0, 1, 0, -10}, {0, 0, 1, -100}};
    const GrBound b{{-12, 0, 50}, 2, {2, 2, 2}};
    float         distance;
    EXPECT_EQ(GrBoundPlaneDistance(&b, planes[0]), 2.0f);
    // oA = radius is not outside, and with oA = the box extent the box is not refined either.
    EXPECT_TRUE(GrBoundCullFrustum(&b, planes, 100, 0, nullptr, &distance));
}

TEST(GrBound, OccludersHideWhatLiesBehindAllFivePlanes) {
    const Volume v;
    // An occluder whose five planes all face away from a region around z = 60.
    const float occluder[5][4] = {{0, 0, -1, 40}, {-1, 0, 0, -10}, {1, 0, 0, -10}, {0, -1, 0, -10}, {0, 1, 0, -10}};
    const GrBound hidden{{0, 0, 60}, 1, {0.5f, 0.5f, 0.5f}}, poking{{9.5f, 0, 60}, 1, {0.5f, 0.5f, 0.5f}};
    float         distance;
    EXPECT_FALSE(GrBoundCullFrustum(&hidden, v.planes, v.depth, 5, occluder, &distance));
    EXPECT_TRUE(GrBoundCullFrustum(&poking, v.planes, v.depth, 5, occluder, &distance));
    EXPECT_TRUE(GrBoundCullFrustum(&hidden, v.planes, v.depth, 4, occluder, &distance));  // no whole occluder
}

}  // namespace
