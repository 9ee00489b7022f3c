// The extent of models around a point, from their placed group spheres, against values worked out
// with the library's square root.
#include "Engine/Gr/GrBound.h"

#include "GrModelKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A triangle of size s at (x, y, z) has the sphere of centre (x + s/2, y + s/2, z) and radius
// s / sqrt(2) (the corners' distance from the centre of their box).
TEST_F(GrModelTest, ModelsExtentIsTheFarthestSphereEdgeInXAndYAndTheZRangeOfTheSpheres) {
    const float    inf = std::numeric_limits<float>::infinity(), r2 = std::sqrt(2.0f);
    const HGrModel a   = Model({Triangle(0, 0, 5, 2)}, {Material(0, 2)});
    Place(a, 0, 10, 0, 0);  // sphere (11, 1, 5), radius sqrt 2
    const HGrModel b = Model({Triangle(0, 0, -3, 4), Triangle(1, 1, 1, 0)}, {Material(0, 2), Material(0, 2)});
    Place(b, 0, 0, -20, 0);  // spheres (2, -18, -3) of radius 2 sqrt 2, and (1, -19, 1) of radius 0
    const HGrModel point = Model({Triangle(50, 50, 50, 0)}, {Material(0, 2)});  // radius 0 only
    struct Case {
        const char*           what;
        std::vector<HGrModel> models;
        float                 x, y;
        float                 radius, zMin, zMax;
    };
    const Case cases[] = {
        {"no models", {}, 0, 0, 0, inf, -inf},
        {"one model", {a}, 0, 0, std::sqrt(122.0f) + r2, 5 - r2, 5 + r2},
        {"the point inside the sphere", {a}, 11, 2, 1 + r2, 5 - r2, 5 + r2},
        {"two models, the farther wins", {a, b}, 0, 0, std::sqrt(328.0f) + 2 * r2, -3 - 2 * r2, 5 + r2},
        {"spheres of radius 0 are left out", {point}, 0, 0, 0, inf, -inf},
        {"with another model", {point, a}, 0, 0, std::sqrt(122.0f) + r2, 5 - r2, 5 + r2},
    };
    for (const Case& c : cases) {
        float       radius = -1, z[2] = {0, 0};
        const float at[2] = {c.x, c.y};
        GrBoundModelsExtent((u32)c.models.size(), c.models.data(), at, &radius, z);
        EXPECT_NEAR(radius, c.radius, 0.005f * c.radius) << c.what;  // the table square root: 0.4 %
        if (std::isinf(c.zMin)) {
            EXPECT_EQ(z[0], c.zMin) << c.what;
            EXPECT_EQ(z[1], c.zMax) << c.what;
        } else {
            EXPECT_NEAR(z[0], c.zMin, 0.02f) << c.what;
            EXPECT_NEAR(z[1], c.zMax, 0.02f) << c.what;
        }
    }
}
