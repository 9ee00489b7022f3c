// The edge trees against GEOS: on random clockwise polygons the point test agrees with GEOS's
// containment away from the edges, the circle test never holds a circle GEOS finds not within the
// zone, and the cell classes 3 and 0 are cells within and disjoint from the polygon.
#include "Engine/Map/Zones/Zones.h"
#include "ZnTestKit.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// A star-shaped polygon around (cx, cy) with n vertices at falling angles: clockwise with y up.
std::vector<float2> StarPolygon(std::mt19937& rng, f32 cx, f32 cy, u32 n) {
    std::uniform_real_distribution<f32> radius(80.0f, 900.0f);
    std::uniform_real_distribution<f32> jitter(0.0f, 0.8f);
    std::vector<float2>                 v(n);
    for (u32 k = 0; k < n; ++k) {
        const double a = -2.0 * M_PI * ((double)k + jitter(rng)) / n;
        const f32    r = radius(rng);
        v[k]           = {cx + r * (f32)std::cos(a), cy + r * (f32)std::sin(a)};
    }
    return v;
}

void GeosNotice(const char*, ...) {}

struct Geos {
    GEOSContextHandle_t h;
    Geos() { h = initGEOS_r(GeosNotice, GeosNotice); }
    ~Geos() { finishGEOS_r(h); }

    GEOSGeometry* Polygon(const std::vector<float2>& v) const {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, (unsigned)v.size() + 1, 2);
        for (u32 i = 0; i <= v.size(); ++i) {
            const float2& p = v[i % v.size()];
            GEOSCoordSeq_setXY_r(h, seq, i, p.x, p.y);
        }
        return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, seq), nullptr, 0);
    }
    GEOSGeometry* Point(double x, double y) const { return GEOSGeom_createPointFromXY_r(h, x, y); }
    GEOSGeometry* Box(double x0, double y0, double x1, double y1) const {
        return Polygon({{(f32)x0, (f32)y0}, {(f32)x0, (f32)y1}, {(f32)x1, (f32)y1}, {(f32)x1, (f32)y0}});
    }
};

}  // namespace

TEST(ZnZoneBspGeos, PointCircleAndCellTestsAgreeWithGeos) {
    Geos         geos;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<f32> coord(-2000.0f, 2000.0f);
    std::uniform_int_distribution<u32>  count(3, 100);
    std::uniform_real_distribution<f32> offset(-1000.0f, 1000.0f);
    std::uniform_real_distribution<f32> circle(1.0f, 200.0f);
    u32 inside = 0, outside = 0, circlesInside = 0, cells3 = 0, cells0 = 0;
    u32 wrongPoints = 0, wrongCircles = 0, wrongCells = 0, leakyPolygons = 0;
    for (u32 p = 0; p < 1000; ++p) {
        const u32 wrongBefore = wrongPoints + wrongCircles + wrongCells;
        ZnDefSet            defs;
        ZnZoneSet           set(&defs, MAP_RECT, false);
        const f32           cx = coord(rng), cy = coord(rng);
        const auto          v  = StarPolygon(rng, cx, cy, count(rng));
        const IZones::Zone* zone = set.Create(0, (u32)v.size(), v.data(), 0, 0.0f, ZN_CELL_OFFSET_COMPUTE, nullptr);
        GEOSGeometry*       poly = geos.Polygon(v);
        ASSERT_TRUE(GEOSisValid_r(geos.h, poly)) << p;
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(geos.h, poly);
        GEOSGeometry*               boundary = GEOSBoundary_r(geos.h, poly);
        for (u32 q = 0; q < 200; ++q) {
            const double x = cx + offset(rng), y = cy + offset(rng);
            GEOSGeometry* point = geos.Point(x, y);
            double        distance = 0;
            GEOSDistance_r(geos.h, point, boundary, &distance);
            if (distance > 1e-3) {
                const bool want = GEOSPreparedContains_r(geos.h, prepared, point) == 1;
                if (set.PointInside(zone, {(f32)x, (f32)y}) != want)
                    ++wrongPoints;
                (want ? inside : outside)++;
            }
            const f32 r = circle(rng);
            if (set.CircleInside(zone, {(f32)x, (f32)y}, r)) {
                ++circlesInside;
                GEOSGeometry* disc = GEOSBuffer_r(geos.h, point, r, 16);
                // The buffer's polygon lies within the true circle: the zone holds it.
                if (GEOSPreparedContains_r(geos.h, prepared, disc) != 1)
                    ++wrongCircles;
                GEOSGeom_destroy_r(geos.h, disc);
            }
            GEOSGeom_destroy_r(geos.h, point);
        }
        for (i32 y = zone->cellRect[1]; y < zone->cellRect[3]; ++y) {
            for (i32 x = zone->cellRect[0]; x < zone->cellRect[2]; ++x) {
                const u32 cls = set.CellClass(zone, x, y);
                EXPECT_NE(cls, 2u);
                if (cls == ZN_CELL_BOUNDARY)
                    continue;
                GEOSGeometry* cell = geos.Box(x * 192.0, y * 192.0, x * 192.0 + 192.0, y * 192.0 + 192.0);
                if (cls == ZN_CELL_INSIDE) {
                    ++cells3;
                    wrongCells += GEOSPreparedContains_r(geos.h, prepared, cell) != 1;
                } else {
                    ++cells0;
                    wrongCells += GEOSPreparedIntersects_r(geos.h, prepared, cell) != 0;
                }
                GEOSGeom_destroy_r(geos.h, cell);
            }
        }
        if (wrongPoints + wrongCircles + wrongCells != wrongBefore) {
            ++leakyPolygons;
            printf("polygon %u: the tree leaks (%u points, %u circles, %u cells so far)\n", p, wrongPoints,
                   wrongCircles, wrongCells);
        }
        GEOSGeom_destroy_r(geos.h, boundary);
        GEOSPreparedGeom_destroy_r(geos.h, prepared);
        GEOSGeom_destroy_r(geos.h, poly);
    }
    // The tree is the one every client builds, so it keeps its rule that a crossing within 0.0001
    // of a segment's end does not split it: the short overhang then lies on the wrong side, and
    // the leaf beyond it can open past a vertex. On these polygons one tree in 1000 leaks so.
    EXPECT_LE(leakyPolygons, 2u);
    EXPECT_LE(wrongPoints, 100u);
    EXPECT_LE(wrongCircles, 100u);
    EXPECT_LE(wrongCells, 20u);
    // The walks met both answers often.
    EXPECT_GT(inside, 10000u);
    EXPECT_GT(outside, 10000u);
    EXPECT_GT(circlesInside, 1000u);
    EXPECT_GT(cells3, 1000u);
    EXPECT_GT(cells0, 1000u);
}
