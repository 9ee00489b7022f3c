// The path map builder's trapezoidal decomposition: the Part's small cases, and random segment
// sets whose every point is located in a live trapezoid that holds it, with neighbour links that
// agree both ways.
#include "Engine/Map/Path/PathBuilder.h"
#include "PathBuildKit.h"

#include "Base/Rtl/HashKey.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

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

// Within the tolerance: its distance beyond a side or line is at most PATH_BUILD_EPS.
bool Holds(const PathBuildTrap* t, double x, double y) {
    const double tol = PATH_BUILD_EPS * 1.01;
    if (y < t->bottom[1] - tol || y > t->top[1] + tol)
        return false;
    auto distance = [x, y](const PathBspSegment& s) {
        return SideOf(s, x, y) / std::hypot(s.vector[0], s.vector[1]);
    };
    if (t->leftSegment && distance(*t->leftSegment) < -tol)
        return false;
    return !(t->rightSegment && distance(*t->rightSegment) > tol);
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

// Points whose x snaps to -0 and to 0 make two vertices: the doubles compare equal, but their
// bytes hash apart. The y is picked so that both hash to one slot of the first table (the second
// point's lookup meets the first) and to different slots after the table grows.
TEST(PathBuilderTest, VerticesAtMinusZeroAndZeroStayApart) {
    auto hashOf = [](double x, double y) {
        const double snapped[2] = {PathBuilder::Snap(x), PathBuilder::Snap(y)};
        return HashKey128(snapped);
    };
    double y = 0;
    for (int k = 1; k < 100000 && y == 0; ++k) {
        const u32 minus = hashOf(-0.004, k), plus = hashOf(0.004, k);
        if ((minus & 63) == (plus & 63) && (minus & 255) != (plus & 255))
            y = k;
    }
    ASSERT_NE(y, 0);
    PathBuilder  b(0);
    const double minus[2] = {-0.004, y}, plus[2] = {0.004, y};
    const u32    first = b.AddVertex(minus), second = b.AddVertex(plus);
    EXPECT_NE(first, second);
    for (int i = 0; i < 40; ++i) {  // the table grows
        const double other[2] = {1000.0 + i, 1000};
        b.AddVertex(other);
    }
    EXPECT_EQ(b.Vertices().size(), 42u);
    EXPECT_EQ(b.FindVertex(minus), first);
    EXPECT_EQ(b.FindVertex(plus), second);
    EXPECT_TRUE(std::signbit(b.Vertices()[first].first));
    EXPECT_FALSE(std::signbit(b.Vertices()[second].first));
}

// A side under the tolerance's height that is not level bounds a trapezoid where its line runs:
// the part above a wall rising 0.005 over 100, cut by the line of an end at 60 along it, spans
// from that end to the wall's point on the line, not to the line's own point.
TEST(PathBuilderTest, FlatSideGivesItsOwnXAtALine) {
    PathBuilder b(0);
    b.Insert(Seg(100, 0.005, 0, 0));
    b.Insert(Seg(40, 10, 40, 0.003));  // ends above the wall, at y = 0.003
    const double         q[2] = {70, 0.0036};  // right of the end, above the wall
    const PathBuildTrap* t    = b.Locate(q);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->rightSegment, nullptr);  // the wall (its left is above it)
    EXPECT_NEAR(t->bottom[1], 0.003, 1e-12);
    EXPECT_NEAR(t->rightXBottom, 60, 1e-9);
    EXPECT_EQ(t->leftXBottom, 40);
    // A level side still gives each line's point: the sliver above a level wall spans it from
    // its start at the top line to its end at the bottom line.
    PathBuilder level(0);
    level.Insert(Seg(100, 5, 0, 5));
    const double         r[2] = {50, 5};
    const PathBuildTrap* u    = level.Locate(r);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->rightSegment, nullptr);
    EXPECT_EQ(u->top[0], 100);
    EXPECT_EQ(u->bottom[0], 0);
    EXPECT_EQ(u->rightXTop, 100);
    EXPECT_EQ(u->rightXBottom, 0);
}

// Every live trapezoid's neighbours link back to it, and every point of the box is located in a
// live trapezoid that holds it (within the tolerance: slivers the tolerance orders upside down
// hold nothing).
void ExpectSound(const PathBuilder& b, std::mt19937* rnd, const std::string& label) {
    const std::vector<const PathBuildTrap*> live = Live(b);
    ASSERT_EQ(live.size(), b.LiveTrapezoids()) << label;
    for (const PathBuildTrap* t : live) {
        // The bottom point lies below the top point in the order of the Y nodes: a split beyond a
        // trapezoid's lines leaves a part upside down, which no point reaches and whose links
        // lead a walk in circles.
        const bool upright = t->bottom[1] < t->top[1] || (t->bottom[1] == t->top[1] && t->bottom[0] < t->top[0]);
        EXPECT_TRUE(upright) << label << " trapezoid " << t->id;
        for (const PathBuildTrap* a : t->above)
            if (a) {
                EXPECT_TRUE(a->live) << label;
                EXPECT_TRUE(a->below[0] == t || a->below[1] == t) << label;
            }
        for (const PathBuildTrap* d : t->below)
            if (d) {
                EXPECT_TRUE(d->live) << label;
                EXPECT_TRUE(d->above[0] == t || d->above[1] == t) << label;
            }
    }
    // The writer names each node's points by their vertices: every Y node's point and both ends
    // of every X node's segment have one.
    std::set<const PathBuildNode*> nodes;
    Nodes(b.Root(), &nodes);
    for (const PathBuildNode* n : nodes) {
        if (n->type == PATH_BUILD_Y_NODE) {
            EXPECT_NE(b.FindVertex(n->point), 0xFFFFFFFFu) << label << " Y node at " << n->point[0] << ", " << n->point[1];
        } else if (n->type == PATH_BUILD_X_NODE) {
            EXPECT_NE(b.FindVertex(n->segment.start), 0xFFFFFFFFu) << label << " X node " << n->id;
            EXPECT_NE(b.FindVertex(n->segment.end), 0xFFFFFFFFu) << label << " X node " << n->id;
        }
    }
    std::uniform_real_distribution<double> at(-4, 44);
    for (int i = 0; i < 500; ++i) {
        const double         q[2] = {at(*rnd), at(*rnd)};
        const PathBuildTrap* t    = b.Locate(q);
        ASSERT_NE(t, nullptr) << label;
        ASSERT_TRUE(t->live) << label;
        EXPECT_TRUE(Holds(t, q[0], q[1])) << label << " point " << q[0] << ", " << q[1];
    }
}

// Vertices whose lines lie within the tolerance of each other: the tolerance orders them by x
// where the exact order (the search structure's) goes by y. Each case once ended in a broken
// structure (neighbour links that do not agree, a wall with a gap) or a failed assertion of the
// thread walk.
TEST(PathBuilderTest, VerticesWithinTheToleranceOfALineBuildASoundMap) {
    struct Case {
        const char*                 name;
        std::vector<PathBspSegment> segments;
        bool                        first = false;  // built the first time, without welded cut points
    };
    const Case cases[] = {
        // The third crosses the first 0.005 above the first's end line, left of that end: the
        // descent for its upper piece went one trapezoid too far and the thread then took the
        // wrong side of the first segment.
        {"crossing above an end line", {Seg(24, 35, 37, 34), Seg(36, 35, 4, 3), Seg(37, 36, 36, 6)}},
        // The same on whole units: the crossing lies 0.0077 above the first's end line.
        {"crossing above an end line on the grid", {Seg(10, 20, 31, 17), Seg(30, 23, 33, 4), Seg(26, 22, 31, 4)}},
        // The second passes 0.004 right of the first's end: the thread's crossing test took the
        // trapezoid left of the first.
        {"passing an end within the tolerance",
         {Seg(3.45047665, 37.047184, 14.467905, 17.6055603), Seg(10.3979883, 24.9392014, 23.6788006, 1.03081322)}},
        // Crossings near the ends of a segment under the tolerance's height.
        {"crossings near a flat segment",
         {Seg(6.99394464, 1.62862515, 31.6105003, 1.56824422), Seg(19.3085842, 28.3155079, 39.5886497, 24.2748089),
          Seg(39.7027588, 34.4521065, 38.821312, 25.280302), Seg(4.9256072, 28.2191448, 29.3543949, 1.54413044),
          Seg(2, 38, 39, 2)}},
        // The second and third cross the flat first one within the tolerance above their own
        // ends, leaving pieces under the tolerance's height: the tolerance puts the third's end on
        // the line of the second's crossing, and the thread has to go up the only way there is.
        {"pieces under the tolerance below a flat segment",
         {Seg(2048, 0.125, 0.125, 0), Seg(2079.875, 37.75, 32, 0), Seg(28, 2591.875, 100, 0)}},
        // The climb takes the left one of two neighbours the tolerance lets the segment cross:
        // the second segment ends 0.2 below the first, and the third, starting on the first,
        // passes 0.0075 right of that end. The start was split into the trapezoid left of the
        // spur, where no thread from the end can reach it; it belongs right of the spur.
        {"a start the climb puts beside a spur",
         {Seg(2.833299160003662, 24.622220993041992, 18.829750061035156, 19.293170928955078),
          Seg(19.681665420532227, 35.45016860961914, 15.527562141418457, 20.18366241455078),
          Seg(36.111473083496094, 37.071678161621094, 13.872493743896484, 18.8192195892334)}},
        // The second starts 0.007 above the line of the first (a flat one): a walk that stops at
        // the first trapezoid whose top lies within the tolerance of the start leaves the sliver
        // between the two lines whole, and both sides of the segment joined through it.
        {"a start within the tolerance above a flat segment's line",
         {Seg(32.917076110839844, 25.90657615661621, 16.745773315429688, 25.901626586914062),
          Seg(16.245479583740234, 25.91375732421875, 24.239994049072266, 25.902122497558594)}},
        // Crossings of segments of single precision whose neighbour links once disagreed.
        {"a start within the tolerance above a crossing's line",
         {Seg(19.94557762145996, 19.84261703491211, 3.2725369930267334, 0.8582795858383179),
          Seg(13.318460464477539, 15.73349666595459, 28.190006256103516, 13.698610305786133),
          Seg(5.3816423416137695, 31.712772369384766, 23.405622482299805, 3.8660686016082764),
          Seg(0.0751100480556488, 19.13292694091797, 29.110292434692383, 12.261786460876465)}},
        // The third passes 0.004 right of the first's start on its way to the end both others
        // share: the way down into the wedge between the first two, which the tolerance allows,
        // ends above the end; the way down right of the first is the one.
        {"an end the descent takes into a wedge",
         {Seg(0.0, 0.0, -220.0, -0.125),
          Seg(0.0, 256.0, -0.125, -0.125),
          Seg(1055.875, 1024.375, -0.125, -0.125)}},
        // The first cuts the nearly flat second 0.0003 above its end, leaving a piece under the
        // tolerance's height; the fourth passes right of that piece across the line of the
        // third's end. The trapezoid between the piece and the third once took the piece's x at
        // that line from the line's point (200 instead of 0), lost its neighbour below, and the
        // fourth could not be threaded up through it.
        {"a flat piece beside an end's line",
         {Seg(1051.875, 1024.375, -1, -0.125), Seg(-959.875, 0.375, 0, 0), Seg(2079.875, 0.375, 200, 0),
          Seg(100, 100, 0, -128.125)}},
        {"two flat pieces crowding an end's line",
         {Seg(0, 1439.875, 40, 0), Seg(1087.875, 0.375, 27.25, 0), Seg(2079.875, 0.375, 0, 0),
          Seg(30, 70, 70, -480.125), Seg(30, 70, 70, -1760.125)}},
        // Steep segments crossing within 0.005 of a vertex they share: the tolerance closes the
        // gaps of 0.002 between their parts (no neighbour links across), and the last segment
        // runs down through such a gap to the shared vertex; its thread crosses the closed
        // stretch through the search structure.
        {"a segment through a closed gap at a shared vertex",
         {Seg(0, 40, 0, 0), Seg(31.875, 36, 0, 0), Seg(0, 3, 2, -3040.125), Seg(1024, 2592.125, 0, 0)}},
        {"a closed gap beside a steep segment's end",
         {Seg(40, 40, -963.875, -963.875), Seg(128, 2080, 0, 0), Seg(0.375, 2784, 0, -32),
          Seg(1024, 1824.375, 0, 0)}},
        {"steep segments crowding a shared end",
         {Seg(1.5, 3130, 0, 16.375), Seg(0.25, 32.875, -32, 16.375), Seg(0, 32, 0.375, 0), Seg(0.125, 2060, 0, 0)}},
        // Steep segments and a vertical one crowding the shared vertex (0, 0): a trapezoid whose
        // two parts are both no wider than the tolerance at its top line had two neighbours
        // above, which kept their links down to it after it was split and freed; a later
        // segment's descent then reached the freed trapezoid.
        {"a narrow split under two neighbours",
         {Seg(0, 16.375, 3116, 0), Seg(2.25, 256, 0.375, 0), Seg(0.75, 32.875, -32, 16.375), Seg(0, 32, 0, 0.375),
          Seg(607.125, 0, 0, -3904), Seg(-91, 4081.75, 0, 0), Seg(32, 3072, 0, 0), Seg(992, 2912, -3584, 0),
          Seg(0, 28.25, 0, 0), Seg(2055.625, 0, 0.375, 0), Seg(-3583.875, 0.125, 2591.875, -3584),
          Seg(-4095.875, -3583.75, -3014, -3584), Seg(0, 66, -3552.125, -3583.875), Seg(20, 4052, 0, 0),
          Seg(100, 1248, 0, 0)}},
        // Three segments end at the origin, and a steep one passing 0.006 from it crosses each
        // within 0.005 of its line: their pieces between the crossings and the origin are no
        // higher than the tolerance, cross no edge, and span the lines of the other crossings.
        // The descent for the end stopped above such a line and split the end below it; the
        // part upside down led the walks of later segments round in circles. Mirrored, the
        // climb stopped likewise below the start.
        {"pieces under the tolerance spanning the lines at a shared vertex",
         {Seg(0, 0.625, 32, -3315.125), Seg(2080, 33.125, 0, 0), Seg(40, 32, 0, 0), Seg(704, 20, 0, 0)}},
        {"pieces under the tolerance spanning the lines at a shared vertex, mirrored",
         {Seg(0, -0.625, 32, 3315.125), Seg(2080, -33.125, 0, 0), Seg(40, -32, 0, 0), Seg(704, -20, 0, 0)}},
        // The second crosses the first 0.0023 above the first's end: its piece from there ends
        // at (0, 0), on the line of that end and left of it, so below it in the order of the Y
        // nodes, where no point of the piece lies between the two; the way down is found by the
        // piece's direction. On a level wall likewise, a steep segment crossing it and a flat one
        // within the tolerance of their shared vertex.
        {"an end on a line left of its point", {Seg(0, 32, 0.375, 0), Seg(2915.875, 18, 0, 0)}},
        {"an end on a level wall beside a shared vertex",
         {Seg(40, 0, -31.875, 0), Seg(2080, 33.125, 0, 0), Seg(0.125, 2048, 0, -32)}},
        // Steep segments crowding the vertex (0, 34): the last one's lower piece ends on the second
        // 0.5 below that vertex, right of it, where the tolerance closed the stretch of the
        // vertex's line; the link down leads into the wedge left of the second, from which no way
        // goes on, and the descent goes back and down through the search structure.
        {"an end below a closed stretch after a wrong way down",
         {Seg(1.5, 3130, 0, 16.375), Seg(0, 34, 0.375, 0), Seg(0.125, 2060, 0, 0), Seg(0.25, 1577.75, 0, 0)}},
        // The last crosses the level wall at y = 0 near x = 5.92, where the position along it
        // gives a point 2e-13 below the wall: the piece above ended beyond the wall, below every
        // trapezoid it could end in. The crossing takes the wall's y.
        {"a crossing of a level wall",
         {Seg(2912.125, 0, 0, 0), Seg(-3904, 1280.125, 2.25, 0), Seg(4095.625, 0, 0, 0), Seg(8.375, 1472, 0, -3552.125)}},
        // The second passes 0.008 right of the top of the first, a vertical one: the way down
        // left of the first qualifies within the tolerance and comes first in the order of
        // preference, though the second lies right of the first.
        {"a segment passing beside the top of another",
         {Seg(0, 40, 0, 0), Seg(0.125, 607.125, 0, 0), Seg(-2304, 0.5, 5.5, 0), Seg(0.125, 2060, 0, 0)}},
        {"a segment passing beside the top of another, mirrored",
         {Seg(0, -40, 0, 0), Seg(0.125, -607.125, 0, 0), Seg(-2304, -0.5, 5.5, 0), Seg(0.125, -2060, 0, 0)}},
        // Flat segments crowd the lines just above y = 0 between two steep ones; the last one's
        // piece between its crossings of the fourth and the fifth is 0.006 high and crosses no
        // edge, and its end lies below a sliver 0.0001 high under the trapezoid the descent stops
        // in: the way down through the search structure lands below the sliver.
        {"an end below a sliver under the last trapezoid",
         {Seg(40, 31.875, 40, 0), Seg(20.25, 3407.375, 52.375, 0), Seg(1087.875, 0.375, 27.25, 0),
          Seg(1055.875, 0.375, 0, 0), Seg(-959.875, 0.375, 64, 0), Seg(2048.125, 32.75, 40, 0)}},
        // The fourth starts on the level wall at (25, 40); the last crosses the wall 0.006 right
        // of that vertex and then the fourth 0.003 lower: its piece between the two crossings is
        // under the tolerance's height and starts on the wall's line right of the vertex.
        {"a piece under the tolerance from a level wall beside a vertex on it",
         {Seg(40, 40, 0, 40), Seg(0, 40, 0, 0), Seg(3469.5, 3469.5, 23, 38), Seg(25, 40, 9, -480.125),
          Seg(28, 2079.875, 25, 36)}},
        // The third runs along the first and past both its ends: the piece between the ends of
        // the overlap lies on the first and is not inserted again.
        {"collinear overlap past both ends", {Seg(34, 32, 20, 18), Seg(31, 27, 5, 18), Seg(38, 36, 19, 17)}},
        // The third runs along the level first one and past both its ends, through the end of the
        // second at (40, 0). Its cut there, computed along it, lies 4.5e-13 left of the vertex, so
        // its piece from the right ran through the vertex and on along the first segment, where
        // no thread reaches.
        {"a level overlap through a wall's end", {Seg(40, 0, 0, 0), Seg(40, 40, 40, 0), Seg(3100.125, 0, -2975.75, 0)}},
        {"a level overlap through a vertex two walls share",
         {Seg(0, 40, 0, 0), Seg(0, 0, -256, 0), Seg(1023.875, 0, -3069.25, 0)}},
        // The third starts on the first, which passes through the second's start: the level one
        // crosses the first there and meets the third's start, and the two cuts, each computed
        // along it, lie apart by a rounding error.
        {"a level segment through a diagonal where another starts",
         {Seg(477.375, 477.375, 23.25, 23.25), Seg(40, 40, 33.25, 32.375), Seg(2079.875, 40, -909.5, 40)}},
        // Three segments of whole units through one point, (115/7, 144/7): the third's crossing,
        // computed along it, lies 4e-15 above the second's, where the pieces of the first two
        // meet; the sliver between the two points has no way through. Likewise where a level
        // segment runs through the crossing of a vertical and a diagonal one.
        {"three segments through one point", {Seg(7, 30, 29, 8), Seg(30, 32, 11, 16), Seg(22, 27, 9, 12)}},
        {"a level segment through a crossing",
         {Seg(0, 15.5, 0, -4096), Seg(20, 20, -651, -651), Seg(4095.875, 0, -3584, 0)}},
        // The second passes 0.0008 right of (0, 0), where the first ends, and crosses the first
        // 0.0017 above it; below the crossing it runs right of the first, but its way up from
        // below took the trapezoid left of the first, whose bottom it crosses within the
        // tolerance. The level third and the fourth, ending at (0, 0) too, then had no thread.
        // Likewise with the steep one passing 0.004 right of the vertex.
        {"a steep segment beside a vertex three others share",
         {Seg(16.375, 36, 0, 0), Seg(0, 2.25, 1, -2975.625), Seg(0.5, 0, 0, 0), Seg(16, 7.625, 0, 0)}},
        {"a steep segment further beside a vertex three others share",
         {Seg(512, 410, 0, 0), Seg(0.375, 3040, 0, -32), Seg(100, 0, 0, 0), Seg(30, 16, 0, 0)}},
        // The flat tenth crosses the steep seventh 0.00005 left of x = 0 and the vertical eighth
        // on it, both near y = 1.0066: the first crossing snaps to (-0, 1), the second to (0, 1).
        // The second was once taken for the first, which lay on its way through the vertex table,
        // and got no vertex of its own; once the table grew, the lookup of its point missed, and
        // the writer stopped on it.
        {"crossings that snap to -0 and 0",
         {Seg(0, 100, 1024, -31.625), Seg(100, 31.875, 1024, 0.375), Seg(3456, 0, -32, -0.125),
          Seg(-0.125, 31.875, -0.125, -4.125), Seg(31.875, 2688, 0, -32), Seg(-0.125, -0.125, -512.125, -0.125),
          Seg(-0.125, 2719.875, 0, 0), Seg(0, 32, 0, 0), Seg(-4096, 0.125, 288.125, -3552.125),
          Seg(-1534, 1.5, 3130, 0), Seg(128, 2.25, 1024, 0.375), Seg(256.125, 0, 0, 0)}},
        // The second and third cross the level first one 0.0098 apart, and the last starts on it
        // between the two and runs down between them. Its piece down to the second is under the
        // tolerance's height and crosses the closed top of the wedge below the wall; the way up
        // across it met the start in the zero-height part above the wall, which shares its bottom
        // point with the one below, and no thread leads from there down the wedge.
        {"a start on a level wall between two crossings within the tolerance",
         {Seg(0.375, 0, -32, 0), Seg(107.875, 100, -0.125, -0.125), Seg(1024, 1024.375, -0.125, -0.125),
          Seg(0, 0, 100, -4064.125)}},
        // The steep second passes 0.0073 right of (0, 0), where the vertical first ends: its way
        // up from below crosses the bottom of the part left of the first within the tolerance and
        // that of the part right of it exactly, and the left one, tried first, threaded it on the
        // wrong side of the first. The flat last one, crossing the second 1.3e-6 above the level
        // third, then had no way to (0, 0). Mirrored, the way up is the first one tried.
        {"a steep segment threaded beside a wall's end",
         {Seg(0, 27.25, 0, 0), Seg(0, 244.375, 0.125, -3968.125), Seg(100, 0, 0, 0), Seg(2079.875, 0.375, 0, 0)}},
        {"a steep segment threaded beside a wall's end, mirrored",
         {Seg(0, 27.25, 0, 0), Seg(0, 244.375, -0.125, -3968.125), Seg(-100, 0, 0, 0), Seg(-2079.875, 0.375, 0, 0)}},
        // The short third starts 0.0005 right of the diagonal first and meets it at (-0.125,
        // -0.125): the wedge between the two has its top closed. The steep last one crosses the
        // first 0.00035 above the third's start and ends on the third; its piece between the two
        // crosses that closed top. The way up across it met the trapezoid above the line, which
        // ends on it at the second's end (31.5, 0), and missed the part of no height along the
        // line between that point and the third's start.
        {"a piece across a closed top under a part of no height",
         {Seg(1051.875, 1055.875, -0.125, -0.125), Seg(1024, 1863.25, 31.5, 0), Seg(0, 0, -0.125, -0.125),
          Seg(-0.125, 127.875, 0, -0.125)}},
        // Two steep segments start on the vertical first at (0, 0.125) and cross the level third
        // 0.0045 apart; the flat last one crosses both just above the third and ends at (0, 0).
        // Its last piece crosses two parts of no height along the line in a row, both with their
        // links closed: the trapezoid found above them is the way up.
        {"a piece across two closed parts of no height",
         {Seg(0, 40, 0, 0), Seg(0, 0.125, 1.25, -31.875), Seg(100, 0, -31.625, 0), Seg(0, 0.125, 0.125, -31.875),
          Seg(2054, 31.5, 0, 0)}},
        // The vertical last one meets the level second's end (0, 40), where the first starts 0.25
        // to the right and the third passes 0.84 to the left; its crossing there, computed along it,
        // lies one step of the doubles below the line. The part of no height between the third and
        // (0, 40) has no link down, and the way down below it, located halfway between the end and
        // the line, was located on the line: in the part of no height the descent had come down
        // through, and the walk went round the two for ever. The way down is the part below the
        // line that holds the end.
        {"an end a rounding below a level wall's end",
         {Seg(31.875, 2048, 0.25, 40), Seg(0, 40, -32, 40), Seg(-50, 2079.875, 0.125, 0), Seg(0, 100, 0, 0.125)},
         true},
        // The long second passes 1.6e-6 from (0, 0), where the others end; the level fourth
        // crosses it 3.1e-6 right of that point, and the steep third 0.002 right. The flat last one
        // crosses the third 1.2e-7 above the fourth and runs down onto the fourth's crossing with
        // the second. Its piece there ends on the closed bottom line of the part it comes down
        // through, left of that line's point; the end, so near the second, was located left of
        // it, and the way down, the part of no height above the fourth, was not found.
        {"an end on a closed line beside a segment through it",
         {Seg(40, 40, 0, 0), Seg(-2505.875, 2505.75, 2505.75, -2505.625), Seg(0, 3, 2, -3067.5), Seg(31.875, 0, 0, 0),
          Seg(2079.875, 0.125, 0, 0)}},
        // The last one passes 0.002 left of the second's start (0.125, 2048), within the tolerance
        // of the first, so the part below that point has no link up. The third and fourth start on
        // the same line further right: two parts of no height lie along it in a row, and the way up
        // is the lower one, under the part found above the line.
        {"a piece up through a chain of parts of no height",
         {Seg(0.375, 4095.625, 0, 1056), Seg(0.125, 2048, 2079.875, -1631.875), Seg(31.875, 2048, 0.125, 0),
          Seg(63.875, 2048, 0, 40), Seg(0.125, 2060, 0, 0)}},
        // The level third is cut on y = 0 by the second, the fourth and the first, at x = -0.0015,
        // -0.001 and 0.002, a stretch narrower than the tolerance, so the parts of no height along
        // it have no links. The last one starts on the third between the fourth and the first; the
        // part below the line that its first piece runs down into has no link up, and the part
        // holding its start ends at the fourth's crossing. The way up is the part of no height
        // from there to the second's crossing, the part's top point.
        {"a piece from a level wall up through unlinked parts of no height",
         {Seg(0, 3, 2, -3071.875), Seg(0, 0.125, -16.125, -1369.75), Seg(2784, 0, -32, 0),
          Seg(-0.125, 4063.875, 0, -31.875), Seg(0, 0, 1184, -256)}},
        // The first two pass less than 0.005 apart at y = 0, and the level third starts between
        // them at (0, -0.125) and is cut by the second 0.0012 to its left: the stretch of that line
        // between the first two is narrower than the tolerance, and no part above, along or below
        // it has a link across it. The last one runs down between the first two and crosses the
        // line 0.004 right of the third's start. Its way up from the part below the line is the
        // part of no height right of the third, under the part above the line that holds the
        // crossing.
        {"a piece down past a level wall's end in a closed stretch",
         {Seg(0.375, 2784, 0, -32), Seg(0, 0, -32, -3314), Seg(0, -0.125, -0.125, -0.125), Seg(0, 0, 1, -32)}},
        // The level last one runs through the second's end (0, 0) and crosses the first 7.5e-6
        // left of it, where the second crosses the first 9.7e-10 above the line. Welded to that
        // point, the piece from (0, 0) would run upward, which no thread follows: the cut keeps
        // its own point on the line.
        {"a level piece whose weld would lie above its start",
         {Seg(-0.125, 2079.875, 0, -0.125), Seg(-963.875, 0.125, 0, 0), Seg(0, 10.875, 1024, 0),
          Seg(1406, 0, 64, -480.125), Seg(2784, 0, 4, 0), Seg(2016, 592.125, 1024, 0), Seg(4, 0, -31.625, 0)}},
        // The level third is cut, along it, 3.6e-15 right of (0.125, 0), where the first ends and
        // the fourth starts, and as far right of the vertical second. The fifth crosses the first
        // and ends at (0, 0), on the second left of that cut: its last piece leaves the trapezoid
        // above the line at the left corner of the bottom line, and only the right part is wide
        // there. The part of no height below dropped its link up instead of taking that part, whose
        // link down it kept; the last one, ending at (0, 0) too, then stopped the program on the
        // links that disagree.
        {"a piece leaving a trapezoid at the left corner of its bottom line",
         {Seg(0, 0.5, 0.125, 0), Seg(0, 100, 0, -32), Seg(32, 0, -3583.875, 0), Seg(0.125, 0, 0, -1760.125),
          Seg(40, 40, 0, 0), Seg(15, 5, 0, 0)},
         true},
        // The fifth one's piece that ends at (0.375, 0), on the level second, comes down across a
        // closed stretch into a trapezoid whose bottom line it ends on inside, not at its point:
        // both parts are wide there and both took the one neighbour below, which already had two
        // above. The links disagreed and the program stopped on them; the segment fails there and
        // the plane builds with welded points.
        {"an end inside a bottom line reached across a closed stretch",
         {Seg(-272.25, 1, 0.125, 0), Seg(32, 0, -3583.875, 0), Seg(0, 0.5, 0.125, 0), Seg(-3392, 2180, 32, 0),
          Seg(0.375, 0, -3578.875, 32), Seg(32, 0, -3456, 8.5)}},
        // Without the last one, no segment meets those links again: the first build ended
        // without a failure, its map with a link down that the neighbour below did not answer.
        // The piece fails where it splits the trapezoid, and the plane builds with welded points.
        {"an end inside a bottom line reached across a closed stretch, first five",
         {Seg(-272.25, 1, 0.125, 0), Seg(32, 0, -3583.875, 0), Seg(0, 0.5, 0.125, 0), Seg(-3392, 2180, 32, 0),
          Seg(0.375, 0, -3578.875, 32)}},
        // The fifth one starts at (0.125, 0) on the level third and splits the trapezoid below
        // it, both parts wide at the line, whose one neighbour above already has two below: that
        // neighbour can name only one of them. The last one then stopped the program on the links
        // that disagree; the piece fails where it splits, and the plane builds with welded points.
        {"a split below a trapezoid that already has two neighbours below",
         {Seg(0, 40, 0, -2240.125), Seg(0.125, 2048, 0.125, 0), Seg(100.125, 0, -252, 0), Seg(100, 1024, 0, 0),
          Seg(0.125, 0, 8.625, -25.875), Seg(1024, 0.375, 0, 0)}},
    };
    std::mt19937 rnd(11);
    for (const Case& c : cases) {
        PathBuilder b(0);
        b.InsertAll(c.segments.data(), (u32)c.segments.size(), nullptr);
        EXPECT_FALSE(b.Failed()) << c.name;
        if (c.first) {
            EXPECT_FALSE(b.Welded()) << c.name;
        }
        ExpectSound(b, &rnd, c.name);
    }
}

// A descent that comes back to a trapezoid it is on the way down from would go round the same
// circle for ever: it stops, and the segment fails with the Error line. (Here a trapezoid is
// made its own neighbour below.)
TEST(PathBuilderTest, DescentThatComesBackFailsTheSegment) {
    PathBuilder b(0);
    b.Insert(Seg(0, 10, 0, 0));
    ASSERT_FALSE(b.Failed());
    const double   under[2] = {5, -1};
    PathBuildTrap* t        = b.Locate(under);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->below[0], nullptr);
    t->below[0] = t;
    MapLogCapture log;
    b.Insert(Seg(5, 20, 5, -5));
    EXPECT_TRUE(b.Failed());
    EXPECT_TRUE(log.Has("Failure: Segment (5.000000, 20.000000) - (5.000000, -5.000000) not threaded in path map 0"));
}

// Long segments crossing each other at every angle (a fuzzed soup of 37) take the segment
// partition, which keeps a segment whole at every empty slot it reaches, to 1.5 million nodes and
// half a gigabyte when unbounded; the plane is refused at the node limit, at once, as no second
// build would fare better.
TEST(PathBuilderTest, SoupPastThePartitionsNodeLimitFails) {
    const std::vector<PathBspSegment> soup = {
        Seg(100, -0.125, 22.75, -32), Seg(-4095.875, 0, -65, -255), Seg(-32, 100, 100, 22.75),
        Seg(-0.125, 31.875, 0, 0), Seg(-4000, 0.375, 0, 0), Seg(0, 4, 0, 0.125),
        Seg(0, 100, 3106.25, 32), Seg(-3647.625, 4095.625, 0, 0), Seg(-64, 1152, 0, 0),
        Seg(0, 0.125, 0, -64), Seg(8, 3.875, 100, 0), Seg(0, 0, -3572.625, 0),
        Seg(64, 12, 0, 0), Seg(0, 7.625, 0, 0), Seg(0, 96, 0, 0),
        Seg(0, 0, 1024, -31.625), Seg(0, 0, 0, -96), Seg(0, 0, -0.125, 0),
        Seg(0, 100, 0, 0), Seg(4, 0, 0, 0), Seg(4, 1952, 0, 0),
        Seg(0.375, 1024, 0, 0), Seg(31.875, 0, 0, 0), Seg(-31.875, 50, 0.375, -3584),
        Seg(0, 1055.875, 1035.375, -2367.625), Seg(0, 0, -0.125, -0.125), Seg(0, 112.375, 0, 0),
        Seg(0, 1024, 0, 32), Seg(0.125, 1024, 607.125, 12.125), Seg(100, 49.75, 3136, 10),
        Seg(0, 31.75, -1679, 0), Seg(0, 32, 0, 0), Seg(2060, 992, 1024, 0.375),
        Seg(2943.875, 18, 0, 0), Seg(0, 3072.25, 0, 0), Seg(0, 1952, 0, 0),
        Seg(0, 100, 31.875, 0)};
    MapLogCapture log;
    PathBuilder   b(2);
    b.InsertAll(soup.data(), (u32)soup.size(), nullptr);
    EXPECT_TRUE(b.Failed());
    EXPECT_FALSE(b.Welded());
    EXPECT_TRUE(log.Has("Failure: Segment partition of path map 2 passes"));
}

// A plane that builds with cut points computed along each segment keeps that build (its bytes
// are compared with the server's); only a plane where a subsegment cannot be threaded is built
// again with welded cut points.
TEST(PathBuilderTest, OnlyAPlaneThatFailsIsBuiltAgainWelded) {
    const std::vector<PathBspSegment> builds = {Seg(7, 30, 29, 8), Seg(30, 32, 11, 16), Seg(22, 27, 9, 13)};
    const std::vector<PathBspSegment> fails  = {Seg(7, 30, 29, 8), Seg(30, 32, 11, 16), Seg(22, 27, 9, 12)};
    PathBuilder                       first(0);
    first.InsertAll(builds.data(), (u32)builds.size(), nullptr);
    EXPECT_FALSE(first.Failed());
    EXPECT_FALSE(first.Welded());
    PathBuilder one(0);
    for (const PathBspSegment& s : fails)
        one.Insert(s);
    EXPECT_TRUE(one.Failed());  // one segment at a time, there is no second build
    PathBuilder second(0);
    second.InsertAll(fails.data(), (u32)fails.size(), nullptr);
    EXPECT_FALSE(second.Failed());
    EXPECT_TRUE(second.Welded());
    std::mt19937 rnd(5);
    ExpectSound(second, &rnd, "welded");
    // The third's crossing, computed along it, takes the point where the second's pieces meet: the
    // structure's Y nodes are there, none at the point computed.
    EXPECT_GE(YNodesAt(second, 16.428571428571431, 20.571428571428569), 1u);
    EXPECT_EQ(YNodesAt(second, 16.428571428571431, 20.571428571428573), 0u);
    EXPECT_EQ(YNodesAt(one, 16.428571428571431, 20.571428571428573), 1u);
}

// Random soups crossing and overlapping: segments on a grid of whole units (as map outlines
// snapped to it), and segments of single-precision coordinates (as the map data gives them),
// whose crossings fall anywhere, also within the tolerance of other vertices' lines.
TEST(PathBuilderTest, RandomSegmentsBuildASoundMap) {
    std::mt19937                           rnd(3);
    std::uniform_int_distribution<int>     grid(0, 40);
    std::uniform_real_distribution<double> real(0, 40);
    for (int round = 0; round < 600; ++round) {
        const int                   count = 2 + round % 14;
        std::vector<PathBspSegment> segments;
        for (int i = 0; i < count; ++i) {
            if (round % 2)
                segments.push_back(Seg((float)real(rnd), (float)real(rnd), (float)real(rnd), (float)real(rnd)));
            else
                segments.push_back(Seg(grid(rnd), grid(rnd), grid(rnd), grid(rnd)));
        }
        PathBuilder b(0);
        b.InsertAll(segments.data(), (u32)segments.size(), nullptr);
        EXPECT_FALSE(b.Failed()) << round;
        ExpectSound(b, &rnd, "round " + std::to_string(round));
    }
}

}  // namespace
