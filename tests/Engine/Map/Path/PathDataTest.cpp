// The path data's assembly: start points rounded to seed points and refused outside the range,
// collision points turned into segments, portals and seeds, and the planes built in order, also
// from records whose planes arrive out of order, with the failures' Error lines.
#include "Engine/Map/Path/PathData.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Drives hand-made collision point records and start points through conversion, gathering and map
// building, and checks the values, bytes and log lines that come out. Point and square helpers
// supply the records, and a build helper chains conversion into assembly and returns the success
// flag with the output bytes. Those bytes begin with the plane count, which the tests read after
// failed builds too. A log capture is created before each call whose refusal line is looked up.
// The one debug-level line goes through a registered sink into a static list, which has to be
// cleared before use.
PathDataPoint Pt(float x, float y, u32 group, u32 flags = 0, u16 pair = 0, u16 other = 0) {
    return {x, y, 0.0f, group, flags, pair, other};
}

// A closed square of points with a seed point inside.
void Square(std::vector<PathDataPoint>* out, float x0, float y0, float size, u32 group) {
    // The fifth point repeats the first and carries the last mark, so the run yields exactly four
    // segments. The seed record goes in last, which lets a test drop it with one pop_back.
    out->push_back(Pt(x0, y0, group));
    out->push_back(Pt(x0 + size, y0, group));
    out->push_back(Pt(x0 + size, y0 + size, group));
    out->push_back(Pt(x0, y0 + size, group));
    out->push_back(Pt(x0, y0, group, PATH_POINT_LAST));
    out->push_back(Pt(x0 + size / 2, y0 + size / 2, group, PATH_POINT_SEED));
}

// Planes copies the first four bytes of the output as the plane count, so the output must hold at
// least that much, even when ok is false.
struct Assembled {
    bool       ok = false;
    TArray<u8> out;
    u32        Planes() const {
        u32 n = 0;
        std::memcpy(&n, out.Ptr(), 4);
        return n;
    }
};

// Expected acts as a lower bound on the planes built: 2 is met by an output of three planes, while
// 2 or 3 against a single plane fails. The conversion check is an EXPECT because an ASSERT cannot
// return from a function with a result.
Assembled Build(const std::vector<PathDataPoint>& points, u32 expected) {
    std::vector<PathBspSegment> segments;
    std::vector<PathDataPortal> portals;
    std::vector<PathSeedPoint>  seeds;
    Assembled                   a;
    EXPECT_TRUE(PathDataConvertPoints(points.data(), (u32)points.size(), &segments, &portals, &seeds));
    a.ok = PathDataBuildMaps(MAP_STAGE_BLOAT, expected, &segments, &portals, &seeds, nullptr, &a.out);
    return a;
}

// The sink is a plain function and cannot capture a test's locals, so its lines are kept in a
// static that outlives each test.
std::vector<std::string>& DebugLines() {
    static std::vector<std::string> s_lines;
    return s_lines;
}
// Other severities are dropped so that the test can count debug lines exactly. Each UTF-16 unit is
// cut to one char, which is right only for ASCII text.
void DebugSink(u32 severity, const char16_t* text) {
    if (severity != LOG_DEBUG)
        return;
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line += (char)*c;
    DebugLines().push_back(line);
}

}  // namespace

TEST(PathData, StartPointsBecomeSeeds) {
    struct Row {
        float2 start;
        bool   ok;
        double x, y;
    };
    // The accepted extreme follows the same steps: 131070 / 4 is 32767.5, truncated to 32767, and
    // times 4 gives 131068.
    const Row rows[] = {
        {{5.5f, -5.5f}, true, 4, -4},     // 6 and -6, then 1 and -1 times 4
        {{2.5f, 1.4f}, true, 0, 0},       // 3 and 1 truncate to 0
        {{7.5f, -9.5f}, true, 8, -8},     // 8; -10 / 4 truncates to -2
        {{131070.0f, -131070.0f}, true, 131068, -131068},
        {{131071.0f, 0.0f}, false, 0, 0},  // the limits are exclusive
        {{0.0f, -131071.0f}, false, 0, 0},
        {{200000.0f, 0.0f}, false, 0, 0},
        {{NAN, 0.0f}, false, 0, 0},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row keeps a line logged by an earlier row from satisfying this
        // one.
        MapLogCapture log;
        PathSeedPoint seed{};
        EXPECT_EQ(PathDataSeedFromStart(row.start, &seed), row.ok) << row.start.x << ", " << row.start.y;
        if (row.ok) {
            EXPECT_EQ(seed.x, row.x);
            EXPECT_EQ(seed.y, row.y);
            EXPECT_EQ(seed.plane, 0);
        } else {
            EXPECT_TRUE(log.Has("lies outside the map's range"));
        }
    }
}

TEST(PathData, PointsBecomeSegmentsPortalsAndSeeds) {
    // A run's segments join each point to the next until a point marked last, and the mark on a
    // segment's first point decides whether it is a portal. The seed record stands between runs
    // and joins nothing.
    std::vector<PathDataPoint> points = {
        Pt(0, 0, 0), Pt(0, 0, 0),  // one position twice: no segment
        Pt(100, 0, 0),             // horizontal: starts at the larger x
        Pt(100, 100, 0, PATH_POINT_LAST),
        Pt(30, 40, 0, PATH_POINT_SEED),
        // Plane 2, a portal going up (reversed) with side mark 8, then one going down with 0x10.
        Pt(0, 0, 2, PATH_POINT_PORTAL | PATH_POINT_SIDE_A, 7, 1),
        Pt(0, 50, 2, PATH_POINT_PORTAL | PATH_POINT_SIDE_B, 8, 3),
        Pt(10, 0, 2, PATH_POINT_LAST),
        // Plane 1 between, then plane 2 again: its portal numbers go on from the plane's count.
        Pt(0, 0, 1, PATH_POINT_PORTAL | PATH_POINT_SIDE_A | PATH_POINT_SIDE_B, 9, 2),
        Pt(5, -5, 1, PATH_POINT_LAST),
        Pt(0, 0, 2, PATH_POINT_PORTAL, 10, 4),
        Pt(-5, -5, 2, PATH_POINT_LAST),
    };
    std::vector<PathBspSegment> segments;
    std::vector<PathDataPortal> portals;
    std::vector<PathSeedPoint>  seeds;
    // The list is static, so lines left by an earlier use would upset the exact count below.
    DebugLines().clear();
    ASSERT_TRUE(LogSinkRegister(DebugSink));
    ASSERT_TRUE(PathDataConvertPoints(points.data(), (u32)points.size(), &segments, &portals, &seeds));
    LogSinkUnregister(DebugSink);
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_EQ(DebugLines()[0], "Degenerate pathing segment at (0, 0)");

    struct Expect {
        double sx, sy, ex, ey;
        i16    plane;
        u16    portal;
    };
    // Segments run from the larger y to the smaller, so (100, 0) to (100, 100) comes out starting
    // at (100, 100). Portal 0xFFFF marks a plain wall. Plane 2 uses portals 0 and 1, and its later
    // run gets 2 although plane 1 came between.
    const Expect expect[] = {
        {100, 0, 0, 0, 0, 0xFFFF}, {100, 100, 100, 0, 0, 0xFFFF}, {0, 50, 0, 0, 2, 0},
        {0, 50, 10, 0, 2, 1},      {0, 0, 5, -5, 1, 0},           {0, 0, -5, -5, 2, 2},
    };
    // Fatal on a mismatch, because the loop indexes the expected array by the segment count.
    ASSERT_EQ(segments.size(), std::size(expect));
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        const PathBspSegment& s = segments[i];
        EXPECT_EQ(s.start[0], expect[i].sx);
        EXPECT_EQ(s.start[1], expect[i].sy);
        EXPECT_EQ(s.end[0], expect[i].ex);
        EXPECT_EQ(s.end[1], expect[i].ey);
        EXPECT_EQ(s.vector[0], expect[i].ex - expect[i].sx);
        EXPECT_EQ(s.vector[1], expect[i].ey - expect[i].sy);
        EXPECT_EQ(s.map, expect[i].plane);
        EXPECT_EQ(s.portal, expect[i].portal);
    }
    ASSERT_EQ(portals.size(), 4u);
    // Side mark 8: 2 when reversed, else 1; side mark 0x10: 1 when reversed, else 2.
    const PathDataPortal expectPortals[] = {{2, 1, 7, 2}, {2, 3, 8, 2}, {1, 2, 9, 3}, {2, 4, 10, 0}};
    for (size_t i = 0; i < portals.size(); ++i) {
        EXPECT_EQ(portals[i].plane, expectPortals[i].plane) << i;
        EXPECT_EQ(portals[i].other, expectPortals[i].other) << i;
        EXPECT_EQ(portals[i].pair, expectPortals[i].pair) << i;
        EXPECT_EQ(portals[i].flags, expectPortals[i].flags) << i;
    }
    ASSERT_EQ(seeds.size(), 1u);
    // A seed from a point record keeps its exact position: 30 is not a multiple of 4, so the
    // rounding of start points is not applied here.
    EXPECT_EQ(seeds[0].x, 30.0);
    EXPECT_EQ(seeds[0].y, 40.0);
}

TEST(PathData, BrokenPointsAreRefused) {
    struct Row {
        std::vector<PathDataPoint> points;
        const char*                line;
    };
    // Point numbers in the messages count from zero. The second row shows that seed records are
    // checked for finite values too, and the third ends its run without a last mark.
    const Row rows[] = {
        {{Pt(0, 0, 0), Pt(NAN, 5, 0, PATH_POINT_LAST)}, "Path collision point 1 is not finite"},
        {{Pt(0, 0, 0), Pt(INFINITY, 5, 0, PATH_POINT_SEED)}, "Path collision point 1 is not finite"},
        {{Pt(0, 0, 0), Pt(0, 5, 0)}, "Path collision point 1 has no next point"},
    };
    for (const Row& row : rows) {
        MapLogCapture               log;
        std::vector<PathBspSegment> segments;
        std::vector<PathDataPortal> portals;
        std::vector<PathSeedPoint>  seeds;
        EXPECT_FALSE(PathDataConvertPoints(row.points.data(), (u32)row.points.size(), &segments, &portals, &seeds));
        EXPECT_TRUE(log.Has(row.line)) << row.line;
    }
}

// Planes are built in order; records whose planes come out of order build the same bytes.
TEST(PathData, PlanesBuildInOrder) {
    std::vector<PathDataPoint> ordered;
    Square(&ordered, 0, 0, 100, 0);
    Square(&ordered, 200, 200, 100, 1);
    Square(&ordered, 400, 0, 50, 1);
    Square(&ordered, 0, 400, 100, 2);
    const Assembled a = Build(ordered, 2);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.Planes(), 3u);

    // Plane 1's two squares are split by other planes but keep their order relative to each other,
    // so only the order of planes differs from the first list.
    std::vector<PathDataPoint> shuffled;
    Square(&shuffled, 200, 200, 100, 1);
    Square(&shuffled, 0, 400, 100, 2);
    Square(&shuffled, 0, 0, 100, 0);
    Square(&shuffled, 400, 0, 50, 1);
    const Assembled b = Build(shuffled, 2);
    ASSERT_TRUE(b.ok);
    // Equal sizes must hold first, or the memcmp could read past the shorter buffer.
    ASSERT_EQ(b.out.Count(), a.out.Count());
    EXPECT_EQ(std::memcmp(a.out.Ptr(), b.out.Ptr(), a.out.Count()), 0);
}

TEST(PathData, PlaneFailuresAndGaps) {
    const std::string longLine =
        "pathing maps were built. This can happen when there are props that have nothing but degenerate pathing "
        "segments. Check for props that have been placed in ways that would invalidate their pathing.  For example "
        "a horizontal walkable plane that has been rotated making it vertical would cause this error.Check "
        "VezArev.log for the locations of the degenerate pathing data.";
    {
        // Plane 1 holds only degenerate segments: plane 2 follows a gap.
        std::vector<PathDataPoint> points;
        Square(&points, 0, 0, 100, 0);
        // Two points at one position give no segment, yet conversion still succeeds; the missing
        // plane only shows up in the build.
        points.push_back(Pt(500, 500, 1));
        points.push_back(Pt(500, 500, 1, PATH_POINT_LAST));
        Square(&points, 0, 400, 100, 2);
        MapLogCapture   log;
        const Assembled a = Build(points, 2);
        EXPECT_FALSE(a.ok);
        // Plane 2 has a complete square and seed but is not counted, since building stops at the
        // gap and leaves just plane 0.
        EXPECT_EQ(a.Planes(), 1u);
        EXPECT_TRUE(log.Has("This map has 2 pathable props but only 1 " + longLine));
    }
    {
        // Fewer planes than the props ask for.
        std::vector<PathDataPoint> points;
        Square(&points, 0, 0, 100, 0);
        MapLogCapture   log;
        const Assembled a = Build(points, 3);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.Planes(), 1u);
        EXPECT_TRUE(log.Has("This map has 3 pathable props but only 1 " + longLine));
    }
    {
        // A plane without a seed fails to build.
        std::vector<PathDataPoint> points;
        Square(&points, 0, 0, 100, 0);
        Square(&points, 200, 200, 100, 1);
        // Removes the seed of plane 1, the last record pushed, and leaves its four walls in place.
        points.pop_back();
        MapLogCapture   log;
        const Assembled a = Build(points, 1);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.Planes(), 1u);
        EXPECT_TRUE(log.Has("Failed to build path map for map index 1"));
        // One plane was expected and plane 0 was built, so the count is met and only the plane's
        // own failure is reported.
        EXPECT_FALSE(log.Has("pathable props"));
    }
}

// The gathering over a flat terrain with a prop's plane: the ground's segments come first, then
// the points'; the start point's seed before the points'; the plane props copied; and the whole
// builds into both planes.
TEST(PathData, GatherTerrainAndProps) {
    const u32          w = 8, h = 8;
    std::vector<float> heights(w * h, -10.0f);
    std::vector<PathDataPoint> points;
    Square(&points, 1200, 1700, 200, 1);
    // The first record starts the square's bottom side, so that side becomes the portal, here
    // leading to plane 0.
    points[0].flags |= PATH_POINT_PORTAL | PATH_POINT_SIDE_A;
    points[0].other = 0;
    points[0].pair  = 1;
    const u16           groups[] = {0, 5};
    std::vector<float2> starts = {{1301.5f, 1797.5f}};
    // The input holds bare pointers into the local vectors, which must stay alive and unresized
    // until gathering is done.
    PathDataGatherInput in;
    in.rect[0] = 1000.0f;
    // Cells are 96 units wide, so 8 of them span 768 and the rectangle runs from (1000, 1232) to
    // (1768, 2000), with the prop's square inside it.
    in.rect[1] = 2000.0f - 96.0f * h;
    in.rect[2] = 1000.0f + 96.0f * w;
    in.rect[3] = 2000.0f;
    in.startCount = 1;
    in.starts     = starts.data();
    in.width      = w;
    in.height     = h;
    in.heights    = heights.data();
    in.pointCount = (u32)points.size();
    in.points     = points.data();
    in.groupCount = 2;
    in.groups     = groups;

    PathDataGathered out;
    ASSERT_TRUE(PathDataGather(in, &out));
    // More than four means the ground gave at least one segment, and it also keeps the subtraction
    // below from wrapping.
    ASSERT_GT(out.segments.size(), 4u);
    const size_t ground = out.segments.size() - 4;
    for (size_t i = 0; i < out.segments.size(); ++i)
        EXPECT_EQ(out.segments[i].map, i < ground ? 0 : 1) << i;
    // The first segment after the ground's is the square's bottom side, which holds portal 0 of
    // plane 1.
    EXPECT_EQ(out.segments[ground].portal, 0);
    ASSERT_EQ(out.portals.size(), 1u);
    ASSERT_EQ(out.seeds.size(), 2u);
    EXPECT_EQ(out.seeds[0].x, 1300.0);  // 1302 truncated to a multiple of 4
    EXPECT_EQ(out.seeds[0].y, 1796.0);  // 1798
    EXPECT_EQ(out.seeds[0].plane, 0);
    EXPECT_EQ(out.seeds[1].plane, 1);
    EXPECT_EQ(out.planeProps, std::vector<u16>(groups, groups + 2));

    TArray<u8> bytes;
    EXPECT_TRUE(PathDataBuildMaps(MAP_STAGE_BLOAT, 2, &out.segments, &out.portals, &out.seeds, nullptr, &bytes));
    u32 planes = 0;
    std::memcpy(&planes, bytes.Ptr(), 4);
    EXPECT_EQ(planes, 2u);

    // Refused: a start point in the border floods nothing; one beyond the range; broken points.
    struct Row {
        float2      start;
        bool        brokenPoint;
        const char* line;
    };
    const Row rows[] = {
        {{1000.0f - 50.0f, 1900.0f}, false, "Path flood of the terrain yields no segment"},
        {{200000.0f, 1900.0f}, false, "lies outside the map's range"},
        {{1301.5f, 1797.5f}, true, "Path collision point 1 is not finite"},
    };
    for (const Row& row : rows) {
        MapLogCapture              log;
        std::vector<float2>        rowStarts = {row.start, {1301.5f, 1797.5f}};
        // A copy for each row, so the NaN written for one row does not reach the shared points.
        std::vector<PathDataPoint> rowPoints = points;
        if (row.brokenPoint)
            rowPoints[1].y = NAN;
        PathDataGatherInput bad = in;
        // The border row passes only its own start point; the valid second one would flood the
        // ground and hide the refusal. In the out-of-range row both are passed, which shows that
        // one bad start refuses the whole gathering.
        bad.startCount          = row.start.x == 1000.0f - 50.0f ? 1 : 2;
        bad.starts              = rowStarts.data();
        bad.points              = rowPoints.data();
        PathDataGathered refused;
        EXPECT_FALSE(PathDataGather(bad, &refused)) << row.line;
        EXPECT_TRUE(log.Has(row.line)) << row.line;
    }
}
