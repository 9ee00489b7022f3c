#include "Engine/Services/GridWalker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Cell  = std::pair<u32, u32>;  // column, row
using Cells = std::vector<Cell>;

// A 10 x 8 grid of 10-unit cells over {0, 0, 100, 80}.
const float kWorld[4] = {0, 0, 100, 80};

Cells Walk(CGridWalker& walker, bool started) {
    Cells cells;
    if (!started)
        return cells;
    do {
        cells.push_back({walker.GetColumn(), walker.GetRow()});
        EXPECT_LT(cells.size(), 1000u) << "walk does not end";
        if (cells.size() >= 1000)
            break;
    } while (walker.Next());
    return cells;
}

Cells Segment(float x0, float y0, float x1, float y1) {
    CGridWalker walker;
    walker.Init(kWorld, 10, 8);
    return Walk(walker, walker.Begin({x0, y0}, {x1, y1}));
}

TEST(GridWalker, RowsOfSegments) {
    struct Row {
        const char* what;
        float       x0, y0, x1, y1;
        Cells       cells;
    };
    const Row rows[] = {
        {"one cell", 12, 75, 18, 71, {{1, 0}}},
        {"zero length inside", 55, 35, 55, 35, {{5, 4}}},
        {"zero length outside", 150, 35, 150, 35, {}},
        {"east along a row", 1, 75, 35, 75, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"west", 35, 75, 1, 75, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {"south down a column", 5, 79, 5, 49, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"north", 95, 5, 95, 25, {{9, 7}, {9, 6}, {9, 5}}},
        // On the grid line y = 70 the cell below the line owns the start (row 1); moving along
        // the line the bottom/top edges are parallel and never crossed: one row only.
        {"along a grid line", 5, 70, 35, 70, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        // Through the corners (10, 70) and (20, 60): the vertical step first, then sideways.
        {"diagonal through corners", 5, 75, 25, 55, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}},
        {"from outside into the grid", -20, 75, 15, 75, {{0, 0}, {1, 0}}},
        {"through the grid", -10, 45, 110, 45, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}}},
        {"missing the grid", -10, 90, 110, 95, {}},
        {"stopping short of the grid", -30, 45, -5, 45, {}},
        {"ending on an edge enters the next cell", 5, 75, 10, 75, {{0, 0}, {1, 0}}},
        // Ends so far apart that the square of the length leaves the float range.
        {"through the grid from far away", -1e30f, 45, 1e30f, 45, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}}},
        {"from inside to far away", 65, 45, 65, 1e30f, {{6, 3}, {6, 2}, {6, 1}, {6, 0}}},
        {"across the float range", -3e38f, 45, 3e38f, 45, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}}},
        {"between the float range's ends", 15, -3.4e38f, 15, 3.4e38f, {{1, 7}, {1, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 0}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Segment(r.x0, r.y0, r.x1, r.y1), r.cells) << r.what;
}

TEST(GridWalker, CellRectanglesFollowTheWalk) {
    CGridWalker walker;
    walker.Init(kWorld, 10, 8);
    ASSERT_TRUE(walker.Begin({5, 75}, {38, 42}));
    do {
        float rect[4];
        walker.GetCellRect(rect);
        const float x0 = 10.0f * (float)walker.GetColumn(), y1 = 80.0f - 10.0f * (float)walker.GetRow();
        EXPECT_FLOAT_EQ(rect[0], x0);
        EXPECT_FLOAT_EQ(rect[2], x0 + 10);
        EXPECT_FLOAT_EQ(rect[3], y1);
        EXPECT_FLOAT_EQ(rect[1], y1 - 10);
    } while (walker.Next());
}

TEST(GridWalker, RaysStayInsideTheClipWindow) {
    CGridWalker walker;
    walker.Init(kWorld, 10, 8);
    // Window: columns 2..5, rows 1..3 (clip {22, 42, 58, 77}).
    const float clip[4] = {22, 42, 58, 77};
    EXPECT_EQ(Walk(walker, walker.BeginRay({25, 65}, {1, 0}, clip)),
              (Cells{{2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    // Starting outside the window fails.
    EXPECT_FALSE(walker.BeginRay({5, 65}, {1, 0}, clip));
    // A ray from outside the world enters through its edge, then leaves the window at the top.
    EXPECT_EQ(Walk(walker, walker.BeginRay({35, -10}, {0, 1}, clip)), Cells{});
    const float tall[4] = {22, 0, 58, 77};
    EXPECT_EQ(Walk(walker, walker.BeginRay({35, -10}, {0, 1}, tall)),
              (Cells{{3, 7}, {3, 6}, {3, 5}, {3, 4}, {3, 3}, {3, 2}, {3, 1}, {3, 0}}));
    const float low[4] = {22, 0, 58, 48};  // rows 3..7
    EXPECT_EQ(Walk(walker, walker.BeginRay({35, -10}, {0, 1}, low)), (Cells{{3, 7}, {3, 6}, {3, 5}, {3, 4}, {3, 3}}));
    // A clip rectangle beside the world gives an empty window.
    const float beside[4] = {200, 200, 300, 300};
    EXPECT_FALSE(walker.BeginRay({25, 65}, {1, 0}, beside));
    // A later segment walk is not held to the old window.
    EXPECT_EQ(Walk(walker, walker.Begin({5, 65}, {15, 65})), (Cells{{0, 1}, {1, 1}}));
}

// Worlds whose cell size is no number: one far from the origin, whose far edge rounds onto its
// near one (cells of width 0), and one as wide as the float range (cells of infinite width). A
// walk entering at an edge divides 0 by 0 or infinity by infinity for its column; it walks cells
// of the grid and ends, like any walk.
TEST(GridWalker, WorldsWithoutACellSizeGiveCellsInTheGrid) {
    struct Row {
        const char* what;
        float       world[4];
        float2      from, to;
    };
    const Row rows[] = {
        {"zero width, entering at the left", {1e30f, 0, 1e30f + 1024, 80}, {0, 45}, {2e30f, 45}},
        {"zero height, entering at the top", {0, -1e30f - 1024, 100, -1e30f}, {45, 0}, {45, -2e30f}},
        {"infinite width, entering at the right", {-3e38f, 0, 3e38f, 80}, {3.3e38f, 45}, {0, 45}},
    };
    for (const Row& r : rows) {
        CGridWalker walker;
        walker.Init(r.world, 10, 8);
        const Cells segment = Walk(walker, walker.Begin(r.from, r.to));
        const float2 dir = {r.to.x - r.from.x, r.to.y - r.from.y};
        const float clip[4] = {-3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f};
        const Cells ray = Walk(walker, walker.BeginRay(r.from, dir, clip));
        EXPECT_FALSE(segment.empty()) << r.what;
        for (const Cells& cells : {segment, ray}) {
            for (const Cell& c : cells)
                EXPECT_TRUE(c.first < 10 && c.second < 8) << r.what << ": " << c.first << "," << c.second;
        }
    }
}

// Distance in double from the segment a-b to the closed cell rectangle (0 when they meet).
double SegmentRectDistance(double ax, double ay, double bx, double by, const double r[4]) {
    auto pointRect = [&](double x, double y) {
        const double dx = std::max({r[0] - x, 0.0, x - r[2]});
        const double dy = std::max({r[1] - y, 0.0, y - r[3]});
        return std::hypot(dx, dy);
    };
    // Sample-free: the minimum of a convex function along the segment, by ternary search.
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (pointRect(ax + (bx - ax) * m1, ay + (by - ay) * m1) <= pointRect(ax + (bx - ax) * m2, ay + (by - ay) * m2))
            hi = m2;
        else
            lo = m1;
    }
    return pointRect(ax + (bx - ax) * lo, ay + (by - ay) * lo);
}

// Oracle: the cells that dense sampling of the segment lands in must all be walked; every walked
// cell must touch the segment (within rounding), and consecutive cells share an edge.
TEST(GridWalker, RandomSegmentsAgreeWithDenseSampling) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-40.0f, 140.0f);
    const float world[4] = {-17.5f, 3.25f, 112.5f, 98.0f};
    const u32   columns = 13, rows = 7;
    const double w = (world[2] - world[0]) / columns, h = (world[3] - world[1]) / rows;
    for (int trial = 0; trial < 1500; ++trial) {
        const float2 a = {coord(rng), coord(rng)};
        const float2 b = trial % 10 == 0 ? a : float2{coord(rng), coord(rng)};
        CGridWalker walker;
        walker.Init(world, columns, rows);
        const Cells walked = Walk(walker, walker.Begin(a, b));
        const std::set<Cell> walkedSet(walked.begin(), walked.end());
        EXPECT_EQ(walkedSet.size(), walked.size()) << "a cell visited twice, trial " << trial;

        std::set<Cell> sampled;
        const int samples = 5000;
        for (int i = 0; i <= samples; ++i) {
            const double t = (double)i / samples;
            const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
            const double cx = (x - world[0]) / w, cy = (world[3] - y) / h;
            // Stay clear of grid lines, where rounding may put the point in either cell.
            const double ex = cx - std::floor(cx), ey = cy - std::floor(cy);
            if (ex < 1e-3 || ex > 1 - 1e-3 || ey < 1e-3 || ey > 1 - 1e-3)
                continue;
            if (cx < 0 || cy < 0 || cx >= columns || cy >= rows)
                continue;
            sampled.insert({(u32)cx, (u32)cy});
        }
        for (const Cell& c : sampled)
            EXPECT_TRUE(walkedSet.count(c)) << "trial " << trial << " misses " << c.first << "," << c.second;
        for (size_t i = 0; i < walked.size(); ++i) {
            const double r[4] = {world[0] + walked[i].first * w, world[3] - (walked[i].second + 1) * h,
                                 world[0] + (walked[i].first + 1) * w, world[3] - walked[i].second * h};
            EXPECT_LT(SegmentRectDistance(a.x, a.y, b.x, b.y, r), 1e-3) << "trial " << trial;
            if (i) {
                const int dc = std::abs((int)walked[i].first - (int)walked[i - 1].first);
                const int dr = std::abs((int)walked[i].second - (int)walked[i - 1].second);
                EXPECT_EQ(dc + dr, 1) << "trial " << trial << " step " << i;
            }
        }
        if (HasFailure())
            break;
    }
}

}  // namespace
