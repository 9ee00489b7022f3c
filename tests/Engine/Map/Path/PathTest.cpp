// Path data on maps laid out by the independent writer tests/Support/peers/path_writer.py: the
// import and its refusals, point location against a brute-force scan, the obstacle grid against
// the writer's own bucketing, and straight walks with portals and wall sliding.
#include "Engine/Map/Path/Path.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapPath.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace {

MapFileSet PathFiles(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "path_writer", body);
}

std::vector<u8> Write(const std::string& body) {
    MapFileSet files = PathFiles(body);
    EXPECT_EQ(files.count("path"), 1u);
    return files["path"];
}

// The room map: plane 0 is a room (0..3000 x 0..1000) with two corridors up (0..1000 and
// 2000..3000, 1000..2000) into a hall (0..3000 x 2000..2500); its left side is a portal to
// plane 1, a bridge (-1000..0 x 0..1000), whose right side is the other half.
const char ROOM[] = R"PY(
room = w.Plane([(0, 1000, [(0, 0, 3000, 3000)]),
                (1000, 2000, [(0, 0, 1000, 1000), (2000, 2000, 3000, 3000)]),
                (2000, 2500, [(0, 0, 3000, 3000)])])
bridge = w.Plane([(0, 1000, [(-1000, -1000, 0, 0)])])
room.add_portal('L', [0], 1, 5)
bridge.add_portal('R', [0], 0, 5)
)PY";

class PathTest : public testing::Test {
protected:
    void SetUp() override {
        m_map.params.x0 = -2000;
        m_map.params.y0 = -1000;
        m_map.params.x1 = 4000;
        m_map.params.y1 = 3000;
        m_map.mapId     = 77;
        PropSetSlot(PROP_SLOT_MAP, &m_map);
    }
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
        PropSetSlot(PROP_SLOT_MAP, nullptr);
    }
    PathState* Import(const std::vector<u8>& bytes) {
        static const u32 guid[4] = {1, 2, 3, 4};
        return PathImport(guid, bytes.data(), (u32)bytes.size(), nullptr);
    }
    void Load(const std::string& body) {
        m_bytes = Write(body);
        m_path  = Import(m_bytes);
        ASSERT_NE(m_path, nullptr);
    }
    const PathPlane& Plane(u32 i) { return m_path->staticData->map[i]; }

    MapContext      m_map;
    std::vector<u8> m_bytes;
    PathState*      m_path = nullptr;
};

// ---- Import ---------------------------------------------------------------------------------------
TEST_F(PathTest, ImportLinksPlanesPortalsPropsAndObstacles) {
    Load(std::string(ROOM) + R"PY(
sink = w.Plane([(0, 10, [(0, 0, 10, 10)])], single_sink=True)
lone = w.Plane([(0, 10, [(0, 0, 10, 10)])], single_sink=True)
lone.add_portal('L', [0], 0, 99)   # no partner on plane 0
planes = [room, bridge, sink, w.Plane([(0, 10, [(0, 0, 10, 10)])], single_sink=True), lone, sink]
grid = w.obstacle_grid((-2000, -1000, 4000, 3000), [(100, 100, 20), (1020, 1980, 30)])
files['path'] = w.path_data(planes, props=[0, 7, 7, 7, 9, 7], obstacles=grid, checksum=(0x1234, 1),
                            start_points=[(1, 2)])
)PY");
    const PathStaticData& data = *m_path->staticData;
    ASSERT_EQ(data.map.size(), 6u);
    EXPECT_EQ(data.trapezoidTotal, 4u + 5u);
    EXPECT_EQ(m_path->planeFlags.size(), 6u);
    EXPECT_EQ(PathIsChecksumValid(m_path), 0u);

    // Ids run on over the planes; neighbours across the lines, left one first.
    const PathPlane& room = Plane(0);
    EXPECT_EQ(Plane(1).trapezoids[0].id, 4u);
    EXPECT_EQ(Plane(2).trapezoids[0].id, 5u);
    EXPECT_EQ(room.trapezoids[0].above[0], &room.trapezoids[1]);
    EXPECT_EQ(room.trapezoids[0].above[1], &room.trapezoids[2]);
    EXPECT_EQ(room.trapezoids[3].below[0], &room.trapezoids[1]);
    EXPECT_EQ(room.trapezoids[3].below[1], &room.trapezoids[2]);
    EXPECT_EQ(room.root, (const PathNode*)&room.yNodes[0]);
    EXPECT_EQ(room.xNodes[0].id, 1u);
    EXPECT_EQ(room.yNodes[0].id, room.xNodes.size() + 1);
    EXPECT_EQ(room.sinkNodes[0].id, room.xNodes.size() + room.yNodes.size() + 1);
    EXPECT_EQ(Plane(2).root->type, (u32)PATH_SINK_NODE);

    // The portal pair, and one without a partner.
    ASSERT_EQ(room.portals.size(), 1u);
    EXPECT_EQ(room.portals[0].pair, &Plane(1).portals[0]);
    EXPECT_EQ(Plane(1).portals[0].pair, &room.portals[0]);
    EXPECT_EQ(room.portals[0].pairMap, 1u);
    EXPECT_EQ(room.trapezoids[0].portalLeft, 0u);
    EXPECT_EQ(Plane(4).portals[0].pair, nullptr);

    // Props: the ground has none; one prop's planes take layers 0, 1, 2 and start again after another.
    const u32 expected[6][2] = {{0xFFFFFFFF, 0xFFFFFFFF}, {7, 0}, {7, 1}, {7, 2}, {9, 0}, {7, 0}};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(Plane(i).propIndex, expected[i][0]) << i;
        EXPECT_EQ(Plane(i).propLayer, expected[i][1]) << i;
    }
    EXPECT_EQ(data.propTable.at((7u << 16) | 2), 3u);
    EXPECT_EQ(data.propTable.at((7u << 16) | 0), 5u);  // the later plane of the same key

    // The obstacle record's cell pointers are rebuilt from the stored indices.
    const PathObstacleGrid& grid = data.obstacles;
    EXPECT_EQ(grid.cellsAcross, 6u);
    EXPECT_EQ(grid.cellsDown, 4u);
    u32 next = 0;
    for (const PathObstacleCell& cell : grid.cells) {
        EXPECT_EQ(cell.first - grid.circles.data(), (ptrdiff_t)next);
        next += cell.count;
    }
    EXPECT_EQ(next, grid.circles.size());
}

TEST_F(PathTest, PropsCountOfOneLeavesEveryOtherPlaneWithoutProp) {
    Load(std::string(ROOM) + "files['path'] = w.path_data([room, bridge], props=[3])\n");
    EXPECT_EQ(Plane(0).propIndex, 0xFFFFFFFFu);
    EXPECT_EQ(Plane(1).propIndex, 0u);
    EXPECT_EQ(Plane(1).propLayer, 0u);
    EXPECT_TRUE(m_path->staticData->propTable.empty());
    EXPECT_EQ(PathIsChecksumValid(m_path), 1u);
}

// Damaged data fails the import with one Error line and never reaches an assertion.
TEST_F(PathTest, DamagedDataFailsTheImport) {
    struct Row {
        const char* name;
        const char* python;  // changes room and bridge, or sets files['path'] itself
    };
    const Row rows[] = {
        {"magic", "files['path'] = w.path_data([room, bridge], magic=0x1234)"},
        {"version", "files['path'] = w.path_data([room, bridge], version=11)"},
        {"fast-save sequence", "files['path'] = w.path_data([room, bridge], sequence=0xFFFFFFFF)"},
        {"no plane", "files['path'] = w.path_data([], props=[])"},
        {"root kind", "room.root_type = 3"},
        {"root of an empty kind", "room.root_type = 0; room.x_nodes = []"},
        {"neighbour", "room.traps[0]['above'][0] = 99"},
        {"sink trapezoid", "room.sinks[0] = 99"},
        {"list entry", "room.lists[0] = 99"},
        {"X child", "room.x_nodes[0][3] = 999"},
        {"Y child", "room.y_nodes[0][1] = w.FIRST_Y + 999"},
        {"sink child", "room.x_nodes[1][2] = w.FIRST_SINK + 999"},
        {"vertex", "room.x_nodes[0][0] = 9999"},
        {"portal run", "room.portals[0][1] = 5"},
        {"portal count", "room.portals[0][0] = 1024; room.lists = [0] * 1100"},
        {"portal plane", "room.portals[0][2] = 2"},
        {"portal index", "room.traps[1]['portal_right'] = 1"},
        {"portal paired twice", "bridge.add_portal('R', [0], 0, 5)"},
        {"props count", "files['path'] = w.path_data([room, bridge], props=[0, 1, 2])"},
        {"NaN bound", "room.traps[2]['y_top'] = float('nan')"},
        {"NaN vertex", "room.vertices[0] = (float('inf'), 0)"},
        {"crossed sides", "room.traps[0]['x_right_top'] = -5"},
        {"huge count", "room.seeds = [(0, 0)] * 3\norig = room.records\n"
                       "room.records = lambda: orig()[:5] + struct.pack('<I', 0xFFFFFFFF) + orig()[9:]"},
        {"obstacle cell past the circles", "files['path'] = w.path_data([room, bridge], obstacles=w.grid_body(1, 1, [[]])[:6] + bytes([3, 0, 0]))"},
        {"negative obstacle radius", "files['path'] = w.path_data([room, bridge], obstacles=w.grid_body(1, 1, [[(1, 1, -2)]]))"},
    };
    for (const Row& row : rows) {
        std::string body = std::string(ROOM) + row.python + "\n";
        if (!strstr(row.python, "files['path']"))
            body += "files['path'] = w.path_data([room, bridge])\n";
        const std::vector<u8> bytes = Write(body);
        MapLogCapture         log;
        EXPECT_EQ(Import(bytes), nullptr) << row.name;
        const std::vector<std::string> lines = log.Take();
        EXPECT_EQ(lines.size(), 1u) << row.name;
        if (!lines.empty()) {
            EXPECT_NE(lines[0].find("Path: import failed"), std::string::npos) << row.name << ": " << lines[0];
        }
    }
}

TEST_F(PathTest, EveryTruncationFailsCleanly) {
    const std::vector<u8> bytes = Write(std::string(ROOM) + "files['path'] = w.path_data([room, bridge])\n");
    PathState* whole = Import(bytes);
    ASSERT_NE(whole, nullptr);
    PathDestroy(whole);
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<u8> cut(bytes.begin(), bytes.begin() + (ptrdiff_t)n);
        PathState*            path = PathImport(nullptr, cut.data(), (u32)cut.size(), nullptr);
        EXPECT_EQ(path, nullptr) << n;
        if (path)
            PathDestroy(path);
    }
}

TEST_F(PathTest, ImportReportsItsWeightedProgress) {
    const std::vector<u8> bytes = Write(std::string(ROOM) + "files['path'] = w.path_data([room, bridge])\n");
    std::vector<float>    reported;
    MsProgress progress([](u32, void* user, float value) { static_cast<std::vector<float>*>(user)->push_back(value); },
                        &reported);
    PathState* path = PathImport(nullptr, bytes.data(), (u32)bytes.size(), &progress);
    ASSERT_NE(path, nullptr);
    PathDestroy(path);
    ASSERT_FALSE(reported.empty());
    EXPECT_FLOAT_EQ(reported.back(), 1.0f);
    EXPECT_NE(std::find(reported.begin(), reported.end(), 0.9f), reported.end());
}

TEST_F(PathTest, CreateKeepsTheStartPointsAndHasNoPlanes) {
    const float2 start = {0, 0};
    PathState*   path  = PathCreate(nullptr, 1, &start);
    EXPECT_TRUE(path->staticData->map.empty());
    ASSERT_EQ(path->staticData->startPoints.size(), 1u);
    const AgentPoint p = AgentPointMake(0, 0);
    EXPECT_EQ(FindTrapezoid(path, &p), nullptr);
    PathDestroy(path);
}

// ---- Point location ---------------------------------------------------------------------------------
TEST_F(PathTest, ExactSearchAgreesWithAScanOfEveryTrapezoid) {
    Load(std::string(ROOM) + R"PY(
# A jagged plane: slabs of slanted trapezoids with gaps between them.
import random
rnd = random.Random(5)
slabs = []
for s in range(12):
    row, x = [], 0.0
    for i in range(rnd.randint(1, 5)):
        xlb, xlt = x + rnd.uniform(0, 80), x + rnd.uniform(0, 80)
        xrb, xrt = xlb + rnd.uniform(20, 300), xlt + rnd.uniform(20, 300)
        row.append((xlb, xlt, xrb, xrt))
        x = max(xrb, xrt) + 1
    slabs.append((s * 100.0, s * 100.0 + 90.0, row))  # apart: no links
files['path'] = w.path_data([w.Plane(slabs), room])
)PY");
    std::mt19937                          rnd(11);
    std::uniform_real_distribution<float> x(-100, 2000), y(-100, 1300);
    const PathPlane&                      plane = Plane(0);
    for (int i = 0; i < 100000; ++i) {
        const AgentPoint     p     = AgentPointMake(x(rnd), y(rnd), 0);
        const PathTrapezoid* found = FindTrapezoid(m_path, &p);
        const PathTrapezoid* scan  = nullptr;
        for (const PathTrapezoid& t : plane.trapezoids)
            if (PathPointInTrapezoid(&p.position, &t))
                scan = &t;
        ASSERT_EQ(found, scan) << p.position.x << ", " << p.position.y;
    }
}

TEST_F(PathTest, SearchTiesAndTheTolerantSearch) {
    Load(std::string(ROOM) + "files['path'] = w.path_data([room, bridge])\n");
    const PathPlane& room = Plane(0);
    struct Row {
        float x, y;
        int   exact;  // trapezoid index in plane 0, -1 none
    };
    // On the line y = 1000 the Y node's point is x = 0: exactly on it both sides are explored,
    // the one above first; beside it only one side is.
    const Row rows[] = {{0, 1000, 1}, {500, 1000, 1}, {-1, 1000, -1}, {500, 999, 0}, {1500, 1500, -1}};
    for (const Row& row : rows) {
        const AgentPoint p = AgentPointMake(row.x, row.y);
        EXPECT_EQ(FindTrapezoid(m_path, &p), row.exact < 0 ? nullptr : &room.trapezoids[row.exact])
            << row.x << ", " << row.y;
    }
    // A point on the top line is outside the trapezoid below it, at no distance but the table
    // reciprocal's error along the line.
    const float2 onTop = {500, 1000};
    EXPECT_EQ(PathPointInTrapezoid(&onTop, &room.trapezoids[0]), 0u);
    EXPECT_LT(PathTrapezoidDistSq(&onTop, &room.trapezoids[0]), 0.1f);

    // 30 units beside the room's right wall: found only by the tolerant search and moved inside.
    AgentPoint       out;
    const AgentPoint near = AgentPointMake(3030, 500);
    EXPECT_EQ(FindTrapezoid(m_path, &near), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(m_path, &near), &room.trapezoids[0]);
    EXPECT_EQ(PathLocatePoint(m_path, &near, &out), &room.trapezoids[0]);
    EXPECT_NEAR(out.position.x, 2999.99f, 1e-3);
    EXPECT_EQ(out.position.y, 500.0f);
    EXPECT_TRUE(PathPointInTrapezoid(&out.position, &room.trapezoids[0]));
    // Beyond a corner: onto the corner pulled 0.01 inward along the line.
    const AgentPoint corner = AgentPointMake(3020, 1020);
    EXPECT_EQ(PathLocatePoint(m_path, &corner, &out), &room.trapezoids[2]);
    EXPECT_LE(out.position.x, 3000.0f);
    EXPECT_EQ(m_path->nodeCache.m_count, 0u);

    // 60 units away, or a plane past the last: nothing.
    const AgentPoint far = AgentPointMake(3060, 500);
    EXPECT_EQ(FindBufferTrapezoid(m_path, &far), nullptr);
    EXPECT_EQ(PathLocatePoint(m_path, &far, &out), nullptr);
    EXPECT_EQ(out.location, nullptr);
    EXPECT_EQ(out.position.x, 3060.0f);
    const AgentPoint noPlane = AgentPointMake(500, 500, 2);
    EXPECT_EQ(FindTrapezoid(m_path, &noPlane), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(m_path, &noPlane), nullptr);
}

// ---- Obstacles ------------------------------------------------------------------------------------
ZnPlacement At(float x, float y, float radius) {
    return {u"tree", {x, y, 0}, {0, 1, 0}, {0, 0, -1}, radius, 1.0f};
}

TEST_F(PathTest, ObstacleGridMatchesTheWritersBucketingAndReadsBack) {
    const float rect[4] = {0, 0, 4096, 3000};
    // Near a cell corner (four cells), at an edge, a radius 0 (ignored), one outside the map.
    const ZnPlacement placements[] = {At(1000, 1950, 20), At(10, 10, 5), At(3000, 500, 0), At(2500, 1500, 300),
                                      At(9000, 9000, 10)};
    PathObstacleGrid grid;
    ASSERT_TRUE(PathBuildObstacles(rect, placements, 5, &grid));
    std::vector<u8> written;
    PathWriteObstacles(&grid, &written);
    const MapFileSet files = PathFiles(
        "files['grid'] = w.obstacle_grid((0, 0, 4096, 3000), [(1000, 1950, 20), (10, 10, 5), "
                       "(3000, 500, 0), (2500, 1500, 300), (9000, 9000, 10)])\n");
    EXPECT_EQ(written, files.at("grid"));
    u32 corner = 0;
    for (const PathObstacleCircle& c : grid.circles)
        corner += c.x == 1000;
    EXPECT_EQ(corner, 4u);

    PathObstacleGrid read;
    const u8*        cursor = written.data();
    ASSERT_TRUE(PathReadObstacles(&read, &cursor, written.data() + written.size()));
    EXPECT_EQ(cursor, written.data() + written.size());
    EXPECT_EQ(read.circles.size(), grid.circles.size());
    // Strictly inside only; outside the map rectangle nothing.
    const float2 inside = {1000, 1960}, onEdge = {1020, 1950}, outside = {-5, 10};
    EXPECT_EQ(PathPointInObstacle(&read, rect, &inside), 1u);
    EXPECT_EQ(PathPointInObstacle(&read, rect, &onEdge), 0u);
    EXPECT_EQ(PathPointInObstacle(&read, rect, &outside), 0u);

    // Negative and non-finite radii are skipped with an Error line each.
    MapLogCapture     log;
    const ZnPlacement bad[] = {At(100, 100, -3), At(200, 200, NAN)};
    ASSERT_TRUE(PathBuildObstacles(rect, bad, 2, &grid));
    EXPECT_TRUE(grid.circles.empty());
    EXPECT_EQ(log.Take().size(), 2u);
}

TEST_F(PathTest, ObstacleGridBeyondTheStoredFormIsRefused) {
    const float              rect[4] = {0, 0, 2048, 2048};
    std::vector<ZnPlacement> many;
    for (int i = 0; i < 256; ++i)
        many.push_back(At(300 + (float)i, 300, 1));
    PathObstacleGrid grid;
    MapLogCapture    log;
    ASSERT_TRUE(PathBuildObstacles(rect, many.data(), 255, &grid));
    EXPECT_EQ(grid.circles.size(), 255u);
    EXPECT_FALSE(PathBuildObstacles(rect, many.data(), 256, &grid));
    EXPECT_TRUE(grid.cells.empty());
    EXPECT_EQ(log.Take().size(), 1u);
    const float huge[4] = {0, 0, 1e9f, 10};
    EXPECT_FALSE(PathBuildObstacles(huge, many.data(), 1, &grid));
}

TEST_F(PathTest, MovingCircleFindsTheFirstObstacle) {
    Load(std::string(ROOM) + R"PY(
grid = w.obstacle_grid((-2000, -1000, 4000, 3000), [(500, 500, 50), (800, 500, 50), (700, 505, 10), (1500, 500, 20)])
files['path'] = w.path_data([room, bridge], obstacles=grid)
)PY");
    const float rect[4] = {-2000, -1000, 4000, 3000};
    float2      centre;
    f32         radius;
    const float2 right = {1, 0}, left = {-1, 0}, none = {0, 0};
    // From 300 moving right with radius 10: touches (500, 500, 50) at 300 + t = 440.
    const float2 start = {300, 500};
    EXPECT_NEAR(PathFindObstacle(m_path, rect, &start, &right, 10, rect, &centre, &radius), 140.0f, 1e-3);
    EXPECT_EQ(centre.x, 500.0f);
    EXPECT_EQ(radius, 50.0f);
    // Starting inside: heading toward the centre gives 0, heading away ignores that circle.
    const float2 inside = {470, 500};
    EXPECT_EQ(PathFindObstacle(m_path, rect, &inside, &right, 0, rect, &centre, &radius), 0.0f);
    EXPECT_EQ(PathFindObstacle(m_path, rect, &inside, &left, 0, rect, &centre, &radius), INFINITY);
    EXPECT_EQ(centre.x, INFINITY);
    // Within one cell the nearest contact wins: (700, 505, 10) before (800, 500, 50).
    const float2 between = {600, 500};
    EXPECT_NEAR(PathFindObstacle(m_path, rect, &between, &right, 0, rect, &centre, &radius), 100 - std::sqrt(75.0f), 1e-3);
    EXPECT_EQ(centre.x, 700.0f);
    EXPECT_EQ(PathFindObstacle(m_path, rect, &start, &none, 10, rect, &centre, &radius), INFINITY);
}

// ---- Straight walks ---------------------------------------------------------------------------------
struct Waypoints {
    u32        count = 0;
    AgentPoint points[16];
};

Waypoints Walk(PathState* path, float x, float y, float dx, float dy, float distance, u32 mode, u32 plane = 0,
               u32* result = nullptr) {
    Waypoints        out;
    const AgentPoint start = AgentPointMake(x, y, plane);
    const float2     dir   = {dx, dy};
    const u32        ok    = PathWalkDir(path, &start, &dir, distance, mode, 16, &out.count, out.points);
    if (result)
        *result = ok;
    else
        EXPECT_EQ(ok, 1u);
    return out;
}

TEST_F(PathTest, SingleWalksCrossLinesAndPortalsAndStopAtWalls) {
    Load(std::string(ROOM) + "files['path'] = w.path_data([room, bridge])\n");
    const PathPlane& room = Plane(0);
    // (1, 0) is walked as (0.999999, 0.001).
    Waypoints w = Walk(m_path, 100, 500, 1, 0, 1000, PATH_WALK_SINGLE);
    ASSERT_EQ(w.count, 1u);
    EXPECT_EQ(w.points[0].position.x, 100 + std::bit_cast<float>(0x3F7FFFEFu) * 1000);
    EXPECT_FLOAT_EQ(w.points[0].position.y, 501.0f);
    EXPECT_EQ(w.points[0].location, &room.trapezoids[0]);

    // Up the left corridor into the hall: the end lies in the hall.
    w = Walk(m_path, 500, 500, 0, 1, 1800, PATH_WALK_SINGLE);
    ASSERT_EQ(w.count, 1u);
    EXPECT_EQ(w.points[0].location, &room.trapezoids[3]);

    // Into the wall between the corridors: one waypoint at the wall.
    w = Walk(m_path, 1500, 500, 0, 1, 5000, PATH_WALK_SINGLE);
    ASSERT_EQ(w.count, 1u);
    EXPECT_NEAR(w.points[0].position.y, 1000.0f, 1e-3);
    EXPECT_EQ(w.points[0].location, &room.trapezoids[0]);

    // Through the portal onto the bridge: a waypoint at the crossing with the new plane.
    w = Walk(m_path, 500, 500, -1, 0, 1000, PATH_WALK_SINGLE);
    ASSERT_EQ(w.count, 2u);
    EXPECT_NEAR(w.points[0].position.x, 0.0f, 1e-3);
    EXPECT_EQ(w.points[0].plane, 1u);
    EXPECT_EQ(w.points[1].plane, 1u);
    EXPECT_NEAR(w.points[1].position.x, -500.0f, 1e-2);
    EXPECT_EQ(w.points[1].location, &Plane(1).trapezoids[0]);
    // A disabled plane is not entered: the portal is a wall.
    m_path->planeFlags[1] = PATH_PLANE_DISABLED;
    w = Walk(m_path, 500, 500, -1, 0, 1000, PATH_WALK_SINGLE);
    ASSERT_EQ(w.count, 1u);
    EXPECT_EQ(w.points[0].plane, 0u);
    EXPECT_NEAR(w.points[0].position.x, 0.0f, 1e-3);

    // A start off the path gives no waypoint; so does an end far outside the map rectangle.
    EXPECT_EQ(Walk(m_path, 1500, 1500, 1, 0, 100, PATH_WALK_SINGLE).count, 0u);
    m_map.params.x1 = 100;
    EXPECT_EQ(Walk(m_path, 100, 500, 1, 0, 2800, PATH_WALK_SINGLE).count, 0u);
    EXPECT_EQ(Walk(m_path, 100, 500, 1, 0, 900, PATH_WALK_SINGLE).count, 1u);
}

TEST_F(PathTest, SlidingFollowsWallsAndResumesOrStops) {
    Load(std::string(ROOM) + "files['path'] = w.path_data([room, bridge])\n");
    const PathPlane& room = Plane(0);
    // Diagonally into the wall between the corridors: along it to the corner, then on up the
    // right corridor, with waypoints at the contact, the corner and the end.
    Waypoints w = Walk(m_path, 1200, 900, 0.6f, 0.8f, 1000, PATH_WALK_SLIDE);
    ASSERT_EQ(w.count, 3u);
    EXPECT_NEAR(w.points[0].position.x, 1275.0f, 1e-2);
    EXPECT_NEAR(w.points[0].position.y, 1000.0f, 1e-3);
    EXPECT_NEAR(w.points[1].position.x, 2000.0f, 1e-3);
    EXPECT_NEAR(w.points[1].position.y, 1000.0f, 1e-3);
    EXPECT_EQ(w.points[1].location, &room.trapezoids[2]);
    EXPECT_NEAR(w.points[2].position.x, 2090.0f, 1e-2);
    EXPECT_NEAR(w.points[2].position.y, 1120.0f, 1e-2);
    // The single walk stops at the contact.
    EXPECT_EQ(Walk(m_path, 1200, 900, 0.6f, 0.8f, 1000, PATH_WALK_SINGLE).count, 1u);

    // Head-on: the direction's fix leans it right, so it slides right.
    w = Walk(m_path, 1500, 900, 0, 1, 400, PATH_WALK_SLIDE);
    ASSERT_EQ(w.count, 2u);
    EXPECT_NEAR(w.points[1].position.x, 1800.1f, 1e-2);
    EXPECT_NEAR(w.points[1].position.y, 1000.0f, 1e-3);

    // Into the bottom-right corner: the next wall faces back, so the walk stops there.
    w = Walk(m_path, 2500, 500, 0.8f, -0.6f, 5000, PATH_WALK_SLIDE);
    ASSERT_EQ(w.count, 2u);
    EXPECT_NEAR(w.points[0].position.x, 3000.0f, 1e-3);
    EXPECT_NEAR(w.points[0].position.y, 125.0f, 1e-2);
    EXPECT_NEAR(w.points[1].position.x, 3000.0f, 1e-3);
    EXPECT_NEAR(w.points[1].position.y, 0.0f, 1e-3);
}

// A wall that goes on along a bridge: the room's right side is a portal to plane 1, whose top
// line continues the room's.
TEST_F(PathTest, SlidingFollowsAWallThroughAPortalOntoAnEnabledPlane) {
    Load(R"PY(
room = w.Plane([(0, 1000, [(0, 0, 1000, 1000)])])
bridge = w.Plane([(0, 1000, [(1000, 1000, 2000, 2000)])])
room.add_portal('R', [0], 1, 3)
bridge.add_portal('L', [0], 0, 3)
files['path'] = w.path_data([room, bridge])
)PY");
    Waypoints w = Walk(m_path, 500, 900, 0.6f, 0.8f, 600, PATH_WALK_SLIDE);
    ASSERT_EQ(w.count, 3u);
    EXPECT_NEAR(w.points[0].position.x, 575.0f, 1e-2);
    EXPECT_EQ(w.points[0].plane, 0u);
    EXPECT_NEAR(w.points[1].position.x, 1000.0f, 1e-3);
    EXPECT_EQ(w.points[1].plane, 1u);
    EXPECT_NEAR(w.points[2].position.x, 1050.0f, 1e-2);
    EXPECT_NEAR(w.points[2].position.y, 1000.0f, 1e-3);
    EXPECT_EQ(w.points[2].plane, 1u);
    EXPECT_EQ(w.points[2].location, &Plane(1).trapezoids[0]);
    // The bridge disabled: its portal is the room's right wall, which faces back; the walk stops.
    m_path->planeFlags[1] = PATH_PLANE_DISABLED;
    w = Walk(m_path, 500, 900, 0.6f, 0.8f, 600, PATH_WALK_SLIDE);
    ASSERT_EQ(w.count, 2u);
    EXPECT_NEAR(w.points[1].position.x, 1000.0f, 1e-3);
    EXPECT_EQ(w.points[1].plane, 0u);
}

TEST_F(PathTest, WalkLimitEndsTheWalkAndIsLoggedOnce) {
    Load(R"PY(
ladder = w.Plane([(k, k + 1, [(0, 0, 10, 10)]) for k in range(600)])
files['path'] = w.path_data([ladder])
)PY");
    MapLogCapture log;
    u32           result = 9;
    Waypoints     w      = Walk(m_path, 5, 0.5f, 0, 1, 1000, PATH_WALK_SINGLE, 0, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(w.count, 0u);
    Walk(m_path, 5, 0.5f, 0, 1, 1000, PATH_WALK_SLIDE, 0, &result);
    EXPECT_EQ(result, 0u);
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("PathDir: map=77 (0x40a00000,0x3f000000,0) (0x3a83126f,0x3f7fffef)  value < 500"),
              std::string::npos)
        << lines[0];
    // Fewer lines than the limit: the walk goes through.
    Walk(m_path, 5, 0.5f, 0, 1, 400, PATH_WALK_SINGLE, 0, &result);
    EXPECT_EQ(result, 1u);
}

}  // namespace

// ---- Routes ---------------------------------------------------------------------------------------------
namespace {

Waypoints Route(PathState* path, float x0, float y0, u32 p0, float x1, float y1, u32 p1, float maxCost = 1e6f,
                u32 maxCount = 16) {
    Waypoints        out;
    const AgentPoint a = AgentPointMake(x0, y0, p0), b = AgentPointMake(x1, y1, p1);
    PathFindPath(path, &a, &b, maxCost, maxCount, &out.count, out.points);
    // The search hands its scratch back empty.
    EXPECT_EQ(path->open.Count(), 0u);
    EXPECT_TRUE(path->nodeList.empty());
    for (PathSearchNode* slot : path->nodeSlots)
        EXPECT_EQ(slot, nullptr);
    return out;
}

std::vector<std::array<float, 3>> Points(const Waypoints& w) {
    std::vector<std::array<float, 3>> out;
    for (u32 i = 0; i < w.count; ++i)
        out.push_back({std::round(w.points[i].position.x * 100) / 100, std::round(w.points[i].position.y * 100) / 100,
                       (float)w.points[i].plane});
    return out;
}

using P3 = std::vector<std::array<float, 3>>;

}  // namespace

TEST_F(PathTest, RoutesBendAtCornersAndCrossPortals) {
    Load(std::string(ROOM) + R"PY(
loft = w.Plane([(200, 400, [(1000, 1000, 2000, 2000)])])   # above the room, no way up
files['path'] = w.path_data([room, bridge, loft])
)PY");
    // One trapezoid: the goal alone, moved onto the floor when it lay 40 units outside.
    EXPECT_EQ(Points(Route(m_path, 100, 100, 0, 2900, 900, 0)), (P3{{2900, 900, 0}}));
    EXPECT_EQ(Points(Route(m_path, 100, 100, 0, 3040, 500, 0)), (P3{{2999.99f, 500, 0}}));
    // Straight up a corridor: only the end. Round the wall between the corridors: its corner first.
    EXPECT_EQ(Points(Route(m_path, 500, 500, 0, 500, 2300, 0)), (P3{{500, 2300, 0}}));
    EXPECT_EQ(Points(Route(m_path, 500, 500, 0, 2500, 1900, 0)), (P3{{2000, 1000, 0}, {2500, 1900, 0}}));
    EXPECT_EQ(Points(Route(m_path, 500, 500, 0, 2500, 1900, 0, 1e6f, 1)), (P3{{2000, 1000, 0}}));
    // Over the hall from one corridor to the other (shorter than through the room): the two
    // corners the hall's floor makes with the corridors.
    EXPECT_EQ(Points(Route(m_path, 500, 1800, 0, 2500, 1800, 0)),
              (P3{{1000, 2000, 0}, {2000, 2000, 0}, {2500, 1800, 0}}));
    // Onto the bridge: the portal crossing with the bridge's plane, then the end.
    EXPECT_EQ(Points(Route(m_path, 500, 500, 0, -500, 500, 1)), (P3{{0, 500, 1}, {-500, 500, 1}}));
    // The bridge disabled: no route across, a straight walk to the wall instead (its direction
    // fixed off the axis); enabled again, the route.
    PathSetPlaneEnabled(m_path, 1, false);
    EXPECT_EQ(Points(Route(m_path, 500, 500, 0, -500, 500, 1)), (P3{{0, 500.5f, 0}}));
    PathSetPlaneEnabled(m_path, 1, true);
    EXPECT_EQ(Route(m_path, 500, 500, 0, -500, 500, 1).count, 2u);
    // A goal on the loft above the room, which no portal reaches: the route ends under it.
    EXPECT_EQ(Points(Route(m_path, 500, 500, 0, 1500, 300, 2)), (P3{{1500, 300, 0}}));
    // A cost limit short of every neighbour: a straight walk toward the goal for that distance.
    const Waypoints limited = Route(m_path, 500, 500, 0, 2500, 2300, 0, 600);
    ASSERT_EQ(limited.count, 1u);
    EXPECT_NEAR(std::hypot(limited.points[0].position.x - 500, limited.points[0].position.y - 500), 600, 3);
    // No start on the path: nothing.
    EXPECT_EQ(Route(m_path, 1500, 1500, 0, 500, 500, 0).count, 0u);
}

// The room's portal names plane 3 (a loft without portals) as its far side, while the bridge's
// side, which names the room, is the one it pairs with: the route enters the planes the portals'
// pairs lie on, and leaves the bridge for the far plane through the bridge's own portals (the
// route had taken plane 3 for the bridge and looked for the bridge's portal among the loft's).
TEST_F(PathTest, RoutesFollowThePlaneOfThePortalsPair) {
    Load(std::string(ROOM) + R"PY(
room.portals[0][2] = 3
far = w.Plane([(0, 1000, [(-2000, -2000, -1000, -1000)])])
bridge.add_portal('L', [0], 2, 6)
far.add_portal('R', [0], 1, 6)
loft = w.Plane([(200, 400, [(1000, 1000, 2000, 2000)])])
files['path'] = w.path_data([room, bridge, far, loft])
)PY");
    ASSERT_EQ(Plane(0).portals[0].pair, &Plane(1).portals[0]);
    EXPECT_EQ(Points(Route(m_path, 500, 500, 0, -1500, 500, 2)), (P3{{0, 500, 1}, {-1000, 500, 2}, {-1500, 500, 2}}));
}

// A funnel that closes with both its sides moved makes the nearer old side its corner and keeps
// its cursor. Here the corner lies on the ground before the portal to the deck while the cursor
// is on the deck: the legs on from the corner cross that portal (its waypoint with the deck's
// plane) and lie on the deck (the route had dropped the crossing and given the deck's point the
// ground's plane; a portal of the deck met next was looked for among the ground's portals).
TEST_F(PathTest, RoutesPastACornerBeforeAPortalKeepItsCrossing) {
    Load(R"PY(
ground = w.Plane([(0, 650, [(770, 1290, 2520, 2310)]), (650, 970, [(1290, 850, 2310, 2560)]),
                  (970, 1640, [(850, 1080, 2560, 2100)])])
deck = w.Plane([(0, 440, [(930, 320, 2450, 1910)]), (440, 670, [(320, 1360, 1910, 2420)]),
                (670, 1220, [(1360, 1280, 2420, 2370)])])
ground.add_portal('R', [0], 1, 1)
deck.add_portal('L', [1], 0, 1)
deck.add_portal('R', [0], 0, 2)
ground.add_portal('L', [0], 1, 2)
files['path'] = w.path_data([ground, deck])
)PY");
    const Waypoints w = Route(m_path, 1916, 1393, 0, 1623, 929, 1);
    EXPECT_EQ(Points(w), (P3{{1290, 650, 0}, {692.63f, 479.32f, 1}, {1360, 670, 1}, {1623, 929, 1}}));
    for (u32 k = 0; k < w.count; ++k) {
        const std::vector<PathTrapezoid>& on = Plane(w.points[k].plane).trapezoids;
        const auto*                       t  = (const PathTrapezoid*)w.points[k].location;
        EXPECT_TRUE(t >= on.data() && t < on.data() + on.size()) << k;
    }
}

TEST_F(PathTest, InterfaceAnswersPropPlanesPointsAndTiles) {
    Load(std::string(ROOM) + R"PY(
one = w.Plane([(0, 10, [(0, 0, 10, 10)])], single_sink=True)
grid = w.obstacle_grid((-2000, -1000, 4000, 3000), [(1500, 500, 50)])
files['path'] = w.path_data([room, bridge, one, one], props=[0, 4, 7, 7], obstacles=grid)
)PY");
    EXPECT_EQ(PathGetPropPlane(m_path, 7, 0), 2u);
    EXPECT_EQ(PathGetPropPlane(m_path, 7, 1), 3u);
    EXPECT_EQ(PathGetPropPlane(m_path, 7, 2), 0u);
    u32 index = 0, layer = 0;
    PathGetProp(m_path, 3, &index, &layer);
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(layer, 1u);
    {
        MapLogCapture log;
        PathGetProp(m_path, 4, &index, &layer);  // a plane from a server message, past the last
        EXPECT_EQ(index, 0xFFFFFFFFu);
        EXPECT_EQ(layer, 0xFFFFFFFFu);
        EXPECT_EQ(log.Take().size(), 2u);
    }
    const float      rect[4] = {-2000, -1000, 4000, 3000};
    const AgentPoint outside = AgentPointMake(3010, 500), inside = AgentPointMake(500, 500),
                     inObstacle = AgentPointMake(1510, 500);
    EXPECT_EQ(PathIsPointClear(m_path, rect, &outside), 0u);
    EXPECT_EQ(PathIsPointOnMap(m_path, &outside), 1u);
    EXPECT_EQ(PathIsPointClear(m_path, rect, &inside), 1u);
    EXPECT_EQ(PathIsPointClear(m_path, rect, &inObstacle), 0u);

    // Tiles of 96 units from the map's top-left corner: the room's are walkable (0).
    u32             dims[2];
    std::vector<u8> tiles;
    PathFloodTiles(m_path, dims, &tiles);
    EXPECT_EQ(dims[0], 63u);  // 6000 / 96 = 62.5, rounded
    EXPECT_EQ(dims[1], 42u);
    ASSERT_EQ(tiles.size(), 63u * 42u);
    auto tile = [&](float x, float y) { return tiles[(size_t)((3000 - y) / 96) * 63 + (size_t)((x + 2000) / 96)]; };
    EXPECT_EQ(tile(500, 500), 0);
    EXPECT_EQ(tile(1500, 1500), 1);  // between the corridors
    EXPECT_EQ(tile(-1500, -500), 1);
    EXPECT_EQ(tile(-500, 500), 1);   // the bridge is not the ground
    // A map rectangle smaller than the path data: the fill stays inside the tile map.
    m_map.params = {};
    m_map.params.x0 = 200;
    m_map.params.y0 = 200;
    m_map.params.x1 = 800;
    m_map.params.y1 = 800;
    PathFloodTiles(m_path, dims, &tiles);
    ASSERT_EQ(tiles.size(), 6u * 6u);
    EXPECT_EQ(std::count(tiles.begin(), tiles.end(), 0), 36);
}

// The map core answers the agents' path questions from the path data once the layer is installed.
TEST_F(PathTest, MapCoreAnswersFromThePathData) {
    const std::vector<u8> bytes = Write(std::string(ROOM) + R"PY(
grid = w.obstacle_grid((-2000, -1000, 4000, 3000), [(1500, 500, 50)])
files['path'] = w.path_data([room, bridge], obstacles=grid)
)PY");
    PathInstall();
    const MapChunkInfo& row = MapChunkInfoGet(MAP_CHUNK_PATH);
    ASSERT_EQ(row.load(MAP_STAGE_BLOAT, u"map", 0, 0, (u32)bytes.size(), bytes.data(), nullptr, nullptr, &m_map), 1u);
    ASSERT_NE(m_map.path, nullptr);
    const AgentPoint a = AgentPointMake(500, 500), b = AgentPointMake(2500, 1900), wall = AgentPointMake(1500, 1500);
    EXPECT_TRUE(MapIsPointOnPath(&a));
    EXPECT_FALSE(MapIsPointOnPath(&wall));
    AgentPoint points[8];
    u32        count = 0;
    MapFindPath(&a, &b, 10000, 8, &count, points);
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(points[0].position.x, 2000, 1e-2);
    const float distance = MapGetPathDistance(&a, &b, 10000, false);
    EXPECT_NEAR(distance, std::hypot(1500.0f, 500.0f) + std::hypot(500.0f, 900.0f), 1.0f);
    // Toward the obstacle: it is touched after 1500 - 500 - 50 - 10 units.
    float2       centre;
    float        radius = 0;
    const float2 velocity = {1, 0};
    const float4 search   = {-2000, -1000, 4000, 3000};
    EXPECT_NEAR(MapQueryObstacleTime(&a, &velocity, 10, &search, &centre, &radius), 940.0f, 1e-2);
    EXPECT_EQ(centre.x, 1500.0f);
    // A trace into the wall between the corridors stops there.
    const float2 up = {0, 2000};
    const AgentPoint below = AgentPointMake(1500, 500);
    MapTraceLine(&below, &up, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].position.y, 1000, 1e-2);
    row.destroy(MAP_STAGE_BLOAT, &m_map);
    EXPECT_EQ(m_map.path, nullptr);
    // Another stage has no importer: the load fails, nothing is made.
    EXPECT_EQ(row.load(MAP_STAGE_RAW, u"map", 0, 0, (u32)bytes.size(), bytes.data(), nullptr, nullptr, &m_map), 0u);
    EXPECT_EQ(m_map.path, nullptr);
    MapSetChunkInfo(MAP_CHUNK_PATH, nullptr);
    MapSetFeatureProcs(nullptr);
}

// Random routes over a branching floor of slanted trapezoids (each parent's top carries at most
// two children): every route reaches its goal, and every point of every leg lies on the floor
// by a scan of all trapezoids with exact distances.
TEST_F(PathTest, RandomRoutesStayOnTheFloorAndReachTheGoal) {
    Load(R"PY(
import random
rnd = random.Random(23)
slabs, row, y = [], [(0.0, 300.0, 4000.0, 3700.0)], 0.0
for s in range(9):
    if not row:
        break
    h = rnd.uniform(150, 400)
    slabs.append((y, y + h, row))
    nxt = []
    for (xlb, xlt, xrb, xrt) in row:
        lo, hi = xlt, xrt
        span = hi - lo
        if span < 80:
            continue
        if rnd.random() < 0.5:
            parts = [(lo + rnd.uniform(0, 0.3) * span, hi - rnd.uniform(0, 0.3) * span)]
        else:
            parts = [(lo + rnd.uniform(0, 0.1) * span, lo + rnd.uniform(0.35, 0.45) * span),
                     (lo + rnd.uniform(0.55, 0.65) * span, hi - rnd.uniform(0, 0.1) * span)]
        for (a, b) in parts:
            cw = b - a
            nxt.append((a, a + rnd.uniform(0, 0.3) * cw, b, b - rnd.uniform(0, 0.3) * cw))
    row = nxt
    y += h
files['path'] = w.path_data([w.Plane(slabs)])
)PY");
    const std::vector<PathTrapezoid>& floor = Plane(0).trapezoids;
    auto segmentDist = [](float2 p, float2 a, float2 b) {
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
    };
    auto onFloor = [&](float2 p) {
        for (const PathTrapezoid& t : floor) {
            if (PathPointInTrapezoid(&p, &t))
                return true;
            const float2 tl = {t.xLeftTop, t.yTop}, tr = {t.xRightTop, t.yTop};
            const float2 br = {t.xRightBottom, t.yBottom}, bl = {t.xLeftBottom, t.yBottom};
            if (std::min({segmentDist(p, tl, tr), segmentDist(p, tr, br), segmentDist(p, br, bl), segmentDist(p, bl, tl)}) <
                0.05)
                return true;
        }
        return false;
    };
    std::mt19937                          rnd(7);
    std::uniform_real_distribution<float> unit(0.02f, 0.98f);
    auto inside = [&]() {
        const PathTrapezoid& t = floor[rnd() % floor.size()];
        const float          k = unit(rnd), y = t.yBottom + k * (t.yTop - t.yBottom);
        const float          l = t.xLeftBottom + k * (t.xLeftTop - t.xLeftBottom);
        const float          r = t.xRightBottom + k * (t.xRightTop - t.xRightBottom);
        return float2{l + unit(rnd) * (r - l), y};
    };
    for (int i = 0; i < 2000; ++i) {
        const float2    a = inside(), b = inside();
        const Waypoints w = Route(m_path, a.x, a.y, 0, b.x, b.y, 0);
        ASSERT_GE(w.count, 1u);
        ASSERT_LT(w.count, 16u) << "a route that fills the array may have been cut";
        EXPECT_EQ(w.points[w.count - 1].position.x, b.x) << i;
        EXPECT_EQ(w.points[w.count - 1].position.y, b.y) << i;
        float2 from = a;
        for (u32 k = 0; k < w.count; ++k) {
            const float2 to = w.points[k].position;
            EXPECT_EQ(w.points[k].plane, 0u);
            for (int s = 0; s <= 40; ++s) {
                const float2 p = {from.x + (to.x - from.x) * (float)s / 40, from.y + (to.y - from.y) * (float)s / 40};
                ASSERT_TRUE(onFloor(p)) << "route " << i << " leg " << k << " at " << p.x << ", " << p.y;
            }
            from = to;
        }
    }
}
