// Grid culling against a brute-force footprint: points sampled densely inside the view volume
// (on its edges, where the outline comes from, and through its inside) and projected onto the
// ground must all fall into cells the answer lists.
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "GrGlm.h"
#include "Support/GrTestDevice.h"
#include "Support/TestData.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct View {
    glm::vec3          eye, target, up;
    float              fov, depth, aspect;
    EGrPerspectiveType type;
};

class GrCullTest : public GrTransformDeviceTest {
protected:
    static void Look(const View& v) {
        const Vec3 e{v.eye.x, v.eye.y, v.eye.z}, t{v.target.x, v.target.y, v.target.z}, u{v.up.x, v.up.y, v.up.z};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &e, &t, &u);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, v.fov, v.depth, v.aspect, v.type);
    }

    // The eye and the four far corners of the current view, from its own state.
    static std::vector<glm::vec3> Corners() {
        const float(*planes)[4];
        const Vec3* points;
        GrTransformStateGetCull(GrTransformGetState(), &planes, &points);
        std::vector<glm::vec3> out;
        for (u32 i = 0; i < GR_TRANSFORM_STATE_POINTS; ++i)
            out.push_back({points[i].x, points[i].y, points[i].z});
        return out;
    }

    // Ground positions of points of the volume: along its eight edges and on a lattice inside.
    static std::vector<glm::vec2> Samples(const std::vector<glm::vec3>& c) {
        std::vector<glm::vec2> out;
        const auto at = [&](float t, float u, float v) {
            const glm::vec3 far = glm::mix(glm::mix(c[1], c[2], u), glm::mix(c[4], c[3], u), v);
            const glm::vec3 p   = glm::mix(c[0], far, t);
            out.push_back({p.x, p.y});
        };
        constexpr int EDGE = 600, INSIDE = 12;
        for (int i = 0; i <= EDGE; ++i) {
            const float s = static_cast<float>(i) / EDGE;
            for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)})
                at(s, corner.x, corner.y);
            at(1, s, 0);
            at(1, s, 1);
            at(1, 0, s);
            at(1, 1, s);
        }
        for (int i = 1; i <= INSIDE; ++i)
            for (int j = 0; j <= INSIDE; ++j)
                for (int k = 0; k <= INSIDE; ++k)
                    at(static_cast<float>(i) / INSIDE, static_cast<float>(j) / INSIDE, static_cast<float>(k) / INSIDE);
        return out;
    }

    // The cell of a coordinate; false within rounding of a grid line, where the sample's own
    // arithmetic decides the side.
    static bool Cell(float v, float step, s32* cell) {
        const float eps = 1e-5f * std::max(std::fabs(v), 1.0f);
        const float lo = std::floor((v - eps) / step), hi = std::floor((v + eps) / step);
        *cell = static_cast<s32>(lo);
        return lo == hi;
    }

    // Culls the current view and checks every sample's cell; returns the listed cells.
    static ::testing::AssertionResult Covers(const float step[2], i64* listedCells = nullptr, i64* boxCells = nullptr) {
        s32 bounds[4];
        const s32 none[2] = {0, 0};
        GrCullGrid(step, none, nullptr, bounds);
        const s32 range[2] = {bounds[1] - 2, bounds[3] + 2};
        std::vector<s32> spans(2 * static_cast<size_t>(range[1] - range[0]), -7);
        s32 again[4];
        GrCullGrid(step, range, reinterpret_cast<s32(*)[2]>(spans.data()), again);
        if (!std::equal(bounds, bounds + 4, again))
            return ::testing::AssertionFailure() << "bounds differ between the two calls";

        i64 listed = 0;
        for (s32 row = range[0]; row < range[1]; ++row) {
            const s32* span = &spans[2 * static_cast<size_t>(row - range[0])];
            if ((row < bounds[1] || row >= bounds[3]) && (span[0] != 0 || span[1] != 0))
                return ::testing::AssertionFailure() << "row " << row << " outside the bounds is not {0, 0}";
            if (row >= bounds[1] && row < bounds[3])
                listed += std::max(0, span[1] - span[0]);
        }
        for (const glm::vec2 p : Samples(Corners())) {
            s32 col, row;
            if (!Cell(p.x, step[0], &col) || !Cell(p.y, step[1], &row))
                continue;
            if (col < bounds[0] || col >= bounds[2] || row < bounds[1] || row >= bounds[3])
                return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ") in cell " << col << ", " << row
                                                     << " lies outside the bounds";
            const s32* span = &spans[2 * static_cast<size_t>(row - range[0])];
            if (col < span[0] || col >= span[1])
                return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ") in cell " << col << ", " << row
                                                     << " missing from the row's span " << span[0] << ".." << span[1];
        }
        if (listedCells)
            *listedCells = listed;
        if (boxCells)
            *boxCells = static_cast<i64>(bounds[2] - bounds[0]) * (bounds[3] - bounds[1]);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(GrCullTest, RandomViewsCoverEverySampledCell) {
    // Each view samples its whole footprint: under the sanitizers a quarter of the views (the
    // same first ones, every perspective type alike).
    const int views = kSanitizedBuild ? 250 : 1000;
    GrRandom  random;
    for (int i = 0; i < views; ++i) {
        View v;
        v.eye = {random.Uniform(-1000, 1000), random.Uniform(-1000, 1000), random.Uniform(2, 400)};
        const glm::vec3 dir = random.UnitVector();
        v.target            = v.eye + dir * random.Uniform(1, 100);
        do
            v.up = random.UnitVector();
        while (std::fabs(glm::dot(v.up, dir)) > 0.99f);
        v.fov    = random.Uniform(0.2f, 2.5f);
        v.depth  = random.Uniform(20, 4000);
        v.aspect = random.Uniform(0.4f, 3.0f);
        v.type   = static_cast<EGrPerspectiveType>(i % 3);
        Look(v);
        const float step[2] = {random.Uniform(0.5f, 100), random.Uniform(0.5f, 100)};
        ASSERT_TRUE(Covers(step)) << "view " << i;
    }
}

// Views where planes stand exactly vertical or edges project onto points and shared lines: the
// outline then comes from the special rules for vertical planes and repeated lines.
TEST_F(GrCullTest, VerticalPlanesAndDegenerateEdges) {
    const glm::vec3 zUp{0, 0, 1}, yUp{0, 1, 0};
    const float     pitch = std::atan(1.0f);  // with fov pi / 2 the bottom plane is vertical
    const View      views[] = {
        {{0, 0, 50}, {0, 100, 50}, zUp, 1.0f, 500, 1.5f, GR_PERSPECTIVE_VERTICAL},        // level: far plane vertical
        {{10, 20, 50}, {10, 20, 0}, yUp, 1.0f, 500, 1.5f, GR_PERSPECTIVE_VERTICAL},       // straight down
        {{0, 0, 80}, {0, 1, 80 - std::tan(pitch)}, zUp, 1.5707964f, 300, 1.0f, GR_PERSPECTIVE_VERTICAL},
        {{5, 5, 30}, {105, 5, 30}, {0, 0.6f, 0.8f}, 0.8f, 200, 2.0f, GR_PERSPECTIVE_HORIZONTAL},  // rolled
        {{0, 0, 30}, {100, 100, 0}, zUp, 0.5f, 1000, 1.0f, GR_PERSPECTIVE_DIAGONAL},
    };
    for (const View& v : views) {
        Look(v);
        for (const float step : {1.0f, 7.5f, 64.0f}) {
            const float steps[2] = {step, step};
            EXPECT_TRUE(Covers(steps)) << "view towards " << v.target.x << ", " << v.target.y << ", " << v.target.z
                                       << " step " << step;
        }
    }
}

// A view turned 45 degrees over the ground casts a slanted footprint: the rows list far fewer
// cells than its bounding box holds.
TEST_F(GrCullTest, RowsFollowASlantedFootprint) {
    Look({{0, 0, 100}, {100, 100, 0}, {0, 0, 1}, 0.6f, 800, 1.0f, GR_PERSPECTIVE_VERTICAL});
    const float step[2] = {4, 4};
    i64         listed = 0, box = 0;
    ASSERT_TRUE(Covers(step, &listed, &box));
    EXPECT_LT(listed, box * 6 / 10) << listed << " of " << box;
}

TEST_F(GrCullTest, RowRangesOutsideTheFootprintAndBoundsOnly) {
    Look({{0, 0, 50}, {0, 100, 50}, {0, 0, 1}, 1.0f, 500, 1.5f, GR_PERSPECTIVE_VERTICAL});
    const float step[2] = {10, 10};
    s32         bounds[4];
    const s32   empty[2] = {3, 3};
    GrCullGrid(step, empty, nullptr, bounds);
    EXPECT_GT(bounds[2], bounds[0]);
    EXPECT_GT(bounds[3], bounds[1]);
    EXPECT_EQ(bounds[1], 0);  // the eye stands on row 0's lower edge and the view looks along +y

    // Every row below y0 and from y1 on; no bounds asked for.
    for (const s32 below : {bounds[1] - 5, bounds[3]}) {
        const s32 range[2] = {below, below + 5};
        s32       spans[5][2];
        std::fill(&spans[0][0], &spans[0][0] + 10, -1);
        GrCullGrid(step, range, spans, nullptr);
        for (const auto& span : spans)
            EXPECT_EQ(span[0] | span[1], 0);
    }
}

}  // namespace
