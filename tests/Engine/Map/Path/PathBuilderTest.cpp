// The path map builder's trapezoidal decomposition: the Part's small cases, and random segment
// sets whose every point is located in a live trapezoid that holds it, with neighbour links that
// agree both ways.
#include "Engine/Map/Path/PathBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

// A segment from its upper end (larger y, or equal y and larger x).
PathBspSegment Seg(double x0, double y0, double x1, double y1) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return {{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, 0, 0xFFFF};
}

std::vector<const PathBuildTrap*> Live(const PathBuilder& b) {
    std::vector<const PathBuildTrap*> out;
    for (const PathBuildTrap* t = b.FirstLive(); t; t = t->next)
        out.push_back(t);
    return out;
}

void Nodes(const PathBuildNode* n, std::set<const PathBuildNode*>* seen) {
    if (!n || !seen->insert(n).second)
        return;
    if (n->type == PATH_BUILD_Y_NODE) {
        Nodes(n->above, seen);
        Nodes(n->below, seen);
    } else if (n->type == PATH_BUILD_X_NODE) {
        Nodes(n->left, seen);
        Nodes(n->right, seen);
    }
}

u32 YNodesAt(const PathBuilder& b, double x, double y) {
    std::set<const PathBuildNode*> seen;
    Nodes(b.Root(), &seen);
    u32 count = 0;
    for (const PathBuildNode* n : seen)
        count += n->type == PATH_BUILD_Y_NODE && n->point[0] == x && n->point[1] == y;
    return count;
}

double SideOf(const PathBspSegment& s, double x, double y) {
    return (y - s.start[1]) * s.vector[0] - (x - s.start[0]) * s.vector[1];
}

bool Holds(const PathBuildTrap* t, double x, double y) {
    if (y < t->bottom[1] || y > t->top[1])
        return false;
    if (t->leftSegment && SideOf(*t->leftSegment, x, y) < -1e-6)
        return false;
    return !(t->rightSegment && SideOf(*t->rightSegment, x, y) > 1e-6);
}

TEST(PathBuilderTest, OneSegmentMakesFourTrapezoidsUnderAYNodeAtItsStart) {
    PathBuilder b(0);
    b.Insert(Seg(0, 10, 2, 0));
    EXPECT_EQ(b.LiveTrapezoids(), 4u);
    ASSERT_EQ(b.Root()->type, PATH_BUILD_Y_NODE);
    EXPECT_EQ(b.Root()->point[0], 0.0);
    EXPECT_EQ(b.Root()->point[1], 10.0);
    EXPECT_EQ(b.Vertices().size(), 2u);
    const double left[2] = {-5, 5}, right[2] = {5, 5}, above[2] = {0, 20}, below[2] = {0, -20};
    const PathBuildTrap* l = b.Locate(left);
    const PathBuildTrap* r = b.Locate(right);
    EXPECT_NE(l, r);
    EXPECT_EQ(l->leftSegment, nullptr);
    ASSERT_NE(l->rightSegment, nullptr);
    EXPECT_EQ(r->leftSegment, l->rightSegment);
    EXPECT_NE(b.Locate(above), b.Locate(below));
    // Above the start and below the end: both parts are neighbours of each.
    EXPECT_EQ(l->above[0], b.Locate(above));
    EXPECT_EQ(r->above[0], b.Locate(above));
    EXPECT_EQ(b.Locate(above)->below[0], l);
    EXPECT_EQ(b.Locate(above)->below[1], r);

    // A second segment from the same start does not split there again.
    b.Insert(Seg(0, 10, -3, 2));
    EXPECT_EQ(YNodesAt(b, 0, 10), 1u);
    // One lying wholly on the first inserts nothing.
    const u32 live = b.LiveTrapezoids();
    b.Insert(Seg(0.5, 7.5, 1.5, 2.5));
    EXPECT_EQ(b.LiveTrapezoids(), live);
}

TEST(PathBuilderTest, PartsOnTheFarSideOfAVertexLineMerge) {
    PathBuilder b(0);
    b.Insert(Seg(10, 6, 10, 4));  // its end lines cut the plane at y = 6 and y = 4
    b.Insert(Seg(0, 10, 0, 0));
    // Left of the long segment one trapezoid from 10 down to 0; right of it three, split at 6 and 4.
    u32 left = 0, right = 0;
    for (const PathBuildTrap* t : Live(b)) {
        if (t->rightSegment && t->rightSegment->start[0] == 0 && t->rightSegment->end[0] == 0)
            ++left;
        if (t->leftSegment && t->leftSegment->start[0] == 0 && t->leftSegment->end[0] == 0)
            ++right;
    }
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(right, 3u);
}

TEST(PathBuilderTest, HorizontalSegmentIsAnXNodeOnly) {
    PathBuilder b(0);
    b.Insert(Seg(0, 5, 10, 5));
    const double up[2] = {5, 6}, down[2] = {5, 4};
    EXPECT_NE(b.Locate(up), b.Locate(down));
    std::set<const PathBuildNode*> seen;
    Nodes(b.Root(), &seen);
    u32 x = 0;
    for (const PathBuildNode* n : seen)
        x += n->type == PATH_BUILD_X_NODE;
    EXPECT_EQ(x, 1u);
}

// Segments on a grid of whole units (as map outlines snapped to it), crossing and overlapping at
// random; their crossings make vertices off the grid.
TEST(PathBuilderTest, RandomSegmentsLocateEveryPointInATrapezoidThatHoldsIt) {
    std::mt19937                       rnd(3);
    std::uniform_int_distribution<int> grid(0, 40);
    std::uniform_real_distribution<double> at(0, 40);
    for (int round = 0; round < 300; ++round) {
        PathBuilder b(0);
        const int   count = 2 + round % 12;
        for (int i = 0; i < count; ++i)
            b.Insert(Seg(grid(rnd), grid(rnd), grid(rnd), grid(rnd)));
        const std::vector<const PathBuildTrap*> live = Live(b);
        ASSERT_EQ(live.size(), b.LiveTrapezoids());
        for (const PathBuildTrap* t : live) {
            // Slivers whose lines match within the tolerance may come out inverted by less than
            // it; the finishing pass removes them.
            EXPECT_GE(t->top[1], t->bottom[1] - PATH_BUILD_EPS);
            for (const PathBuildTrap* a : t->above)
                if (a) {
                    EXPECT_TRUE(a->live);
                    EXPECT_TRUE(a->below[0] == t || a->below[1] == t) << "round " << round;
                }
            for (const PathBuildTrap* d : t->below)
                if (d) {
                    EXPECT_TRUE(d->live);
                    EXPECT_TRUE(d->above[0] == t || d->above[1] == t) << "round " << round;
                }
        }
        for (int i = 0; i < 500; ++i) {
            const double         q[2] = {at(rnd) * 1.2 - 4, at(rnd) * 1.2 - 4};
            const PathBuildTrap* t    = b.Locate(q);
            ASSERT_NE(t, nullptr);
            ASSERT_TRUE(t->live);
            EXPECT_TRUE(Holds(t, q[0], q[1])) << "round " << round << " point " << q[0] << ", " << q[1];
        }
    }
}

}  // namespace
