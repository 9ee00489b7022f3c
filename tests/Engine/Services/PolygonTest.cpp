#include "Engine/Services/Polygon.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

namespace bg = boost::geometry;
using BgPoint   = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, false /*counter-clockwise*/, false /*open*/>;

double SegmentDistance(const float2& p, const float2& a, const float2& b) {
    const double abx = (double)b.x - a.x, aby = (double)b.y - a.y;
    const double apx = (double)p.x - a.x, apy = (double)p.y - a.y;
    const double len = abx * abx + aby * aby;
    const double t   = len > 0 ? std::clamp((apx * abx + apy * aby) / len, 0.0, 1.0) : 0.0;
    return std::hypot(apx - t * abx, apy - t * aby);
}

TEST(Polygon, ContainsPointAgreesWithBoostGeometry) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int checked = 0, inside = 0;
    for (int poly = 0; poly < 200; ++poly) {
        // A star-shaped (so simple) polygon around a random centre, counter-clockwise.
        const float2 centre = {unit(rng) * 1000 - 500, unit(rng) * 1000 - 500};
        const int    n      = 3 + (int)(unit(rng) * 20);
        std::vector<float> angles(n);
        for (float& a : angles)
            a = unit(rng) * 6.2831853f;
        std::sort(angles.begin(), angles.end());
        std::vector<float2> points;
        BgPolygon           oracle;
        for (float a : angles) {
            const float  r = 20 + unit(rng) * 300;
            const float2 p = {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
            points.push_back(p);
            bg::append(oracle.outer(), BgPoint(p.x, p.y));
        }
        std::vector<float2> reversed(points.rbegin(), points.rend());
        for (int i = 0; i < 50; ++i) {
            const float2 p = {centre.x + (unit(rng) * 2 - 1) * 350, centre.y + (unit(rng) * 2 - 1) * 350};
            double nearest = 1e30;
            for (int k = 0; k < n; ++k)
                nearest = std::min(nearest, SegmentDistance(p, points[k], points[(k + 1) % n]));
            if (nearest < 0.01)
                continue;  // on the boundary the two rules may differ
            const bool expected = bg::within(BgPoint(p.x, p.y), oracle);
            EXPECT_EQ(PolygonContainsPoint(p, points.data(), (u32)n), expected) << poly << " " << i;
            EXPECT_EQ(PolygonContainsPoint(p, reversed.data(), (u32)n), expected) << poly << " " << i;
            ++checked;
            inside += expected;
        }
    }
    EXPECT_GT(checked, 9000);
    EXPECT_GT(inside, 1000);
}

TEST(Polygon, ContainsPointEdgeRows) {
    const float2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Row {
        float2 p;
        bool   inside;
    } rows[] = {
        {{5, 5}, true},
        {{-1, 5}, false},
        {{11, 5}, false},
        {{5, 10}, false},        // top edge: the half-open rule leaves it out
        {{5, 0}, true},          // bottom edge: in
        // Within a unit of cross product an edge counts as passed by: the left edge (which
        // takes away) keeps points just outside, the right edge (which adds) drops points
        // just inside.
        {{0.05f, 5}, true},
        {{-0.05f, 5}, true},
        {{-0.2f, 5}, false},
        {{9.95f, 5}, false},
        {{9.8f, 5}, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(PolygonContainsPoint(r.p, square, 4), r.inside) << r.p.x << "," << r.p.y;
    EXPECT_FALSE(PolygonContainsPoint({0, 0}, square, 0));
    // A figure eight wound twice over the middle still contains it.
    const float2 twice[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(PolygonContainsPoint({5, 5}, twice, 8));
}

TEST(Polygon, BoundingCircle) {
    const float2 pts[] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
    float2 c;
    float  r2;
    PolygonBoundingCircle(pts, 4, &c, &r2);
    EXPECT_FLOAT_EQ(c.x, 2);
    EXPECT_FLOAT_EQ(c.y, 1);
    EXPECT_FLOAT_EQ(r2, 5);
    const float2 same[] = {{3, 3}, {3, 3}};
    PolygonBoundingCircle(same, 2, &c, &r2);
    EXPECT_FLOAT_EQ(c.x, 3);
    EXPECT_EQ(r2, 0);
    PolygonBoundingCircle(pts, 0, &c, &r2);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(r2, 0);
}

// Points near the ends of the float range (a map's polygon around everything): the centre is
// their mean although their sum leaves the range, and a radius beyond the range is infinite.
TEST(Polygon, BoundingCircleOfHugeCoordinates) {
    struct Row {
        const char*         what;
        std::vector<float2> points;
        float2              centre;
    };
    const Row rows[] = {
        {"corners at both ends", {{3e38f, 3e38f}, {3e38f, -3e38f}, {-3e38f, -3e38f}, {-3e38f, 3e38f}}, {0, 0}},
        {"all on one side", {{3e38f, -3e38f}, {3.2e38f, -3e38f}, {3.4e38f, -3e38f}}, {3.2e38f, -3e38f}},
    };
    for (const Row& row : rows) {
        float2 c;
        float  r2;
        PolygonBoundingCircle(row.points.data(), (u32)row.points.size(), &c, &r2);
        EXPECT_FLOAT_EQ(c.x, row.centre.x) << row.what;
        EXPECT_FLOAT_EQ(c.y, row.centre.y) << row.what;
        EXPECT_EQ(r2, std::numeric_limits<float>::infinity()) << row.what;
    }
}

}  // namespace
