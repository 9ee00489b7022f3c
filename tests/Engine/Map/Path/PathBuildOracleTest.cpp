// The built path maps against CGAL's arrangement of the same segments: random sets of room
// outlines (rotated rectangles crossing each other at will, some nearly on the axes) with seeds in
// some rooms. A point away from every wall is located in a trapezoid exactly when the arrangement
// puts it in a face that holds a seed, and the trapezoids cover the seeded faces' area.
#include "Engine/Map/Path/PathBuildMap.h"
#include "PathBuildKit.h"

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"

#include "Support/TestData.h"

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_walk_along_line_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using Kernel      = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits      = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using Locator     = CGAL::Arr_walk_along_line_point_location<Arrangement>;

double CcbArea(Arrangement::Ccb_halfedge_const_circulator first) {
    Kernel::FT                                 sum = 0;
    Arrangement::Ccb_halfedge_const_circulator c   = first;
    do {
        const auto& a = c->source()->point();
        const auto& b = c->target()->point();
        sum += a.x() * b.y() - b.x() * a.y();
    } while (++c != first);
    return CGAL::to_double(sum) / 2;
}

double FaceArea(Arrangement::Face_const_handle f) {
    double area = std::fabs(CcbArea(f->outer_ccb()));
    for (auto hole = f->inner_ccbs_begin(); hole != f->inner_ccbs_end(); ++hole)
        area -= std::fabs(CcbArea(*hole));
    return area;
}

double DistanceToSegment(double px, double py, const PathBspSegment& s) {
    const double vx = s.vector[0], vy = s.vector[1];
    double       t  = ((px - s.start[0]) * vx + (py - s.start[1]) * vy) / (vx * vx + vy * vy);
    t               = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (s.start[0] + t * vx), py - (s.start[1] + t * vy));
}

TEST(PathBuildOracleTest, RoomsLocateAndCoverAsTheArrangementSays) {
    std::mt19937 rnd(23);
    auto         unit = [&rnd] { return rnd() / 4294967296.0; };
    // Rounds from 40 on turn their rooms by less than 1e-4 from the axes: walls rising less than
    // the builder's tolerance over their length, whose ends the tolerance must not order by x
    // against the search structure (that once left the seeded room open to the unbounded space).
    for (int round = 0; round < 80; ++round) {
        std::vector<PathBspSegment> segments;
        std::vector<PathSeedPoint>  seeds;
        Arrangement                 arrangement;
        const int                   rooms = 1 + round % 6;
        for (int r = 0; r < rooms; ++r) {
            const double cx = 100 + unit() * 300, cy = 100 + unit() * 300;
            const double hx = 20 + unit() * 120, hy = 20 + unit() * 120, a = round < 40 ? unit() * 3.14159 : (unit() - 0.5) * 2e-4 + (unit() < 0.5 ? 0 : 1.5707963);
            std::vector<std::pair<double, double>> corners;
            for (auto [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                const double u = su * hx, v = sv * hy;
                corners.push_back({(float)(cx + u * std::cos(a) - v * std::sin(a)),
                                   (float)(cy + u * std::sin(a) + v * std::cos(a))});
            }
            for (int k = 0; k < 4; ++k) {
                double x0 = corners[k].first, y0 = corners[k].second;
                double x1 = corners[(k + 1) % 4].first, y1 = corners[(k + 1) % 4].second;
                CGAL::insert(arrangement, Traits::Segment_2(Kernel::Point_2(x0, y0), Kernel::Point_2(x1, y1)));
                if (y1 > y0 || (y1 == y0 && x1 > x0)) {
                    std::swap(x0, x1);
                    std::swap(y0, y1);
                }
                segments.push_back({{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, 0, 0xFFFF});
            }
            // A seed near the room's centre, turned with the room (a room turned by a quarter turn
            // is hy wide: unturned, the seed could lie beyond its wall, outside every room).
            if (r == 0 || unit() < 0.5) {
                const double u = (unit() - 0.5) * hx * 0.4, v = (unit() - 0.5) * hy * 0.4;
                seeds.push_back({cx + u * std::cos(a) - v * std::sin(a), cy + u * std::sin(a) + v * std::cos(a), 0});
            }
        }
        PathPortalLinks links;
        TArray<u8>      out;
        ASSERT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, segments.data(), (u32)segments.size(), nullptr, 0, seeds.data(),
                                 (u32)seeds.size(), nullptr, &links, &out))
            << round;
        const std::vector<u8> bytes = PathKitWrap(1, out);
        PathState*            path  = PathImport(nullptr, bytes.data(), (u32)bytes.size(), nullptr);
        ASSERT_NE(path, nullptr) << round;

        Locator                                     locator(arrangement);
        std::set<Arrangement::Face_const_handle>    seeded;
        auto face = [&](double x, double y, Arrangement::Face_const_handle* f) {
            const auto found = locator.locate(Kernel::Point_2(x, y));
            const auto* handle = boost::get<Arrangement::Face_const_handle>(&found);
            if (!handle)
                return false;  // on an edge or a vertex
            *f = *handle;
            return true;
        };
        for (const PathSeedPoint& s : seeds) {
            Arrangement::Face_const_handle f;
            ASSERT_TRUE(face(s.x, s.y, &f));
            seeded.insert(f);
        }
        double seededArea = 0;
        for (Arrangement::Face_const_handle f : seeded) {
            ASSERT_FALSE(f->is_unbounded());
            seededArea += FaceArea(f);
        }
        double trapezoidArea = 0;
        for (const PathTrapezoid& t : path->staticData->map[0].trapezoids)
            trapezoidArea += ((double)t.yTop - t.yBottom) *
                             (((double)t.xRightTop - t.xLeftTop) + ((double)t.xRightBottom - t.xLeftBottom)) / 2;
        EXPECT_NEAR(trapezoidArea, seededArea, seededArea * 1e-6) << round;

        // The exact arrangement's point location, unoptimised under the sanitizers, is most of the
        // test's time there: a third of the random points a round (all are drawn, so that every
        // round has the same rooms in both builds).
        const int points = kSanitizedBuild ? 1000 : 3000;
        for (int i = 0; i < 3000; ++i) {
            const double x = -50 + unit() * 600, y = -50 + unit() * 600;
            if (i >= points)
                continue;
            bool         near = false;
            for (const PathBspSegment& s : segments)
                near = near || DistanceToSegment(x, y, s) < 0.02;
            Arrangement::Face_const_handle f;
            if (near || !face(x, y, &f))
                continue;
            AgentPoint point{};
            point.position = {(float)x, (float)y};
            const bool located = FindTrapezoid(path, &point) != nullptr;
            EXPECT_EQ(located, seeded.count(f) != 0) << round << " at " << x << ", " << y;
        }
        PathDestroy(path);
    }
}

}  // namespace
