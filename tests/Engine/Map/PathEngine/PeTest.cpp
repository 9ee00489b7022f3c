#include "Engine/Map/PathEngine/PathEngine.h"
#include "Engine/Map/PathEngine/PeTest.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/Path/Path.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A path engine of the tests: a square mesh (0..1000 on both axes) with walls, straight moves
// blocked by the first wall they cross, paths given by the test. It keeps what it was asked.
struct FakePath final : IPePath {
    std::vector<PePosition> points;
    int*                    releases;
    u32               Size() override { return (u32)points.size(); }
    const PePosition* Positions() override { return points.data(); }
    void              Release() override {
        ++*releases;
        delete this;
    }
};

struct FakeCollision final : IPeCollision {
    i32  edge[4];
    int* releases;
    void GetBlockingEdge(i32 out[4]) override { std::copy(edge, edge + 4, out); }
    void Release() override {
        ++*releases;
        delete this;
    }
};

struct FakeShape final : IPeShape {
    std::vector<i32> coordinates;
};

struct FakeEngine;

struct FakeMesh final : IPeMesh {
    FakeEngine*                        engine;
    std::vector<std::array<i32, 4>>    walls;
    f32                                height = 12.5f;
    std::vector<PePoint>               asked;      // every PositionFor
    std::vector<std::array<i32, 4>>    moves;      // every FirstCollision: start x, y, target x, y
    std::vector<std::string>           prepared;   // the preparation steps in order
    std::vector<PePosition>            route;      // what ShortestPath gives (null when empty)
    std::vector<PePosition>            smoothed;   // what SmoothPath gives (null when empty)
    std::vector<PeSmoothing>           smoothings;
    int                                releases = 0, created = 0;

    PePosition PositionFor(const PePoint& p) override {
        asked.push_back(p);
        const bool on = p.x >= 0 && p.x <= 1000 && p.y >= 0 && p.y <= 1000;
        return {p.x, p.y, on ? 1 : PE_CELL_NONE};
    }
    f32  HeightAt(const PePosition&) override { return height; }
    void PrepareCollision(IPeShape*, const char* const*) override { prepared.push_back("collision"); }
    void PreparePathfinding(IPeShape*, const char* const*) override { prepared.push_back("pathfinding"); }
    IPeCollision* FirstCollision(IPeShape*, void* context, const PePosition& s, i32 tx, i32 ty, i32* cell) override {
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(*cell, PE_CELL_NONE) << "the cell is preset";
        moves.push_back({s.x, s.y, tx, ty});
        // The wall crossed first, by the fraction along the move; moves along a wall are free.
        double best = 2;
        const std::array<i32, 4>* hit = nullptr;
        for (const auto& w : walls) {
            const double rx = tx - s.x, ry = ty - s.y, ex = w[2] - w[0], ey = w[3] - w[1];
            const double den = rx * ey - ry * ex;
            if (den == 0)
                continue;
            const double t = ((w[0] - s.x) * ey - (w[1] - s.y) * ex) / den;
            const double u = ((w[0] - s.x) * ry - (w[1] - s.y) * rx) / den;
            if (t > 1e-9 && t <= 1 && u >= 0 && u <= 1 && t < best) {
                best = t;
                hit  = &w;
            }
        }
        *cell = 1;
        if (!hit)
            return nullptr;
        ++created;
        auto* c = new FakeCollision;
        std::copy(hit->begin(), hit->end(), c->edge);
        c->releases = &releases;
        return c;
    }
    IPePath* Make(const std::vector<PePosition>& points) {
        if (points.empty())
            return nullptr;
        ++created;
        auto* p     = new FakePath;
        p->points   = points;
        p->releases = &releases;
        return p;
    }
    IPePath* ShortestPath(IPeShape*, void* context, const PePosition&, const PePosition&) override {
        EXPECT_EQ(context, nullptr);
        return Make(route);
    }
    IPePath* SmoothPath(IPeShape*, IPePath*, const PeSmoothing& smoothing) override {
        smoothings.push_back(smoothing);
        return Make(smoothed);
    }
};

struct FakeEngine final : IPeEngine {
    IPeErrorHandler*        handler = nullptr;
    FakeShape               shape;
    int                     shapes = 0, releaseAll = 0;
    bool                    refuse = false;
    std::string             format;
    std::vector<u8>         meshBytes;
    std::unique_ptr<FakeMesh> mesh;

    IPeShape* MakeShape(u32 count, const i32* coordinates) override {
        ++shapes;
        shape.coordinates.assign(coordinates, coordinates + 2 * count);
        return &shape;
    }
    IPeMesh* LoadMesh(const char* name, u32 bytes, const void* data, const char* const* options) override {
        EXPECT_EQ(options, nullptr);
        format = name;
        meshBytes.assign((const u8*)data, (const u8*)data + bytes);
        if (refuse)
            return nullptr;
        mesh         = std::make_unique<FakeMesh>();
        mesh->engine = this;
        return mesh.get();
    }
    void ReleaseAll() override { ++releaseAll; }
};

FakeEngine* g_engine = nullptr;

IPeEngine* FakeEntry(IPeErrorHandler* handler) {
    g_engine->handler = handler;
    return g_engine;
}

class PeWrapper : public testing::Test {
protected:
    void SetUp() override {
        g_engine = &m_engine;
        PeTestSetEntry(FakeEntry);
    }
    void TearDown() override {
        if (m_object)
            PeDestroy(m_object);
        PeTestSetEntry(nullptr);
        g_engine = nullptr;
    }
    FakeMesh* Load(std::vector<std::array<i32, 4>> walls = {}) {
        static const u8 bytes[] = {1, 2, 3};
        m_object = PeCreateFromMesh(bytes, sizeof(bytes));
        EXPECT_NE(m_object, nullptr);
        m_engine.mesh->walls = std::move(walls);
        return m_engine.mesh.get();
    }
    struct Walk {
        u32                     count = 99;
        std::vector<AgentPoint> points = std::vector<AgentPoint>(8);
    };
    Walk WalkFrom(float x, float y, float dx, float dy, u32 single, u32 maxCount = 8) {
        Walk         w;
        const auto   start = AgentPointMake(x, y);
        const float2 d     = {dx, dy};
        PeWalk(m_object, &start, &d, single, maxCount, &w.count, w.points.data());
        return w;
    }
    FakeEngine m_engine;
    PeObject*  m_object = nullptr;
};

}  // namespace

TEST(PeNear, HalvesGoAwayFromZero) {
    const struct {
        f32 in;
        i32 out;
    } rows[] = {{2.5f, 3}, {-2.5f, -3}, {2.49f, 2}, {-2.51f, -3}, {0.5f, 1}, {-0.5f, -1}, {7.0f, 7}, {-0.2f, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(PeNear(row.in), row.out) << row.in;
}

// The product's library layer has no engine: the object has none, a mesh loads as nothing and
// the map keeps its trapezoid data.
TEST(PeNoEngine, MeshesLoadAsNothing) {
    PeObject* object = PeCreate();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->engine, nullptr);
    EXPECT_EQ(object->module, nullptr);
    static const u8 bytes[] = {9, 9};
    EXPECT_TRUE(PeLoadMesh(object, bytes, sizeof(bytes)));
    EXPECT_FALSE(PeIsLoaded(object));
    PeDestroy(object);
    object = PeCreateFromMesh(bytes, sizeof(bytes));
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(PeIsLoaded(object));
    PeDestroy(object);
}

TEST_F(PeWrapper, CreationHandsTheEngineTheShapeAndTheMesh) {
    FakeMesh* mesh = Load();
    EXPECT_NE(m_engine.handler, nullptr);
    EXPECT_EQ(m_engine.shapes, 1);
    EXPECT_EQ(m_engine.shape.coordinates, (std::vector<i32>{0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
    EXPECT_EQ(m_engine.format, "tok");
    EXPECT_EQ(m_engine.meshBytes, (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(mesh->prepared, (std::vector<std::string>{"collision", "pathfinding"}));
    EXPECT_TRUE(PeIsLoaded(m_object));
    // A second mesh: the engine releases everything first.
    static const u8 other[] = {4};
    EXPECT_TRUE(PeLoadMesh(m_object, other, 1));
    EXPECT_EQ(m_engine.releaseAll, 1);
    EXPECT_EQ(m_engine.meshBytes, (std::vector<u8>{4}));
    // No data: the mesh is forgotten.
    EXPECT_TRUE(PeLoadMesh(m_object, nullptr, 0));
    EXPECT_FALSE(PeIsLoaded(m_object));
    EXPECT_EQ(m_engine.releaseAll, 2);
    PeDestroy(m_object);
    m_object = nullptr;
    EXPECT_EQ(m_engine.releaseAll, 3);
}

TEST_F(PeWrapper, ARefusedMeshFailsTheCreation) {
    m_engine.refuse = true;
    static const u8 bytes[] = {1};
    EXPECT_EQ(PeCreateFromMesh(bytes, 1), nullptr);  // the object and its handler are freed (leak check)
    EXPECT_EQ(m_engine.releaseAll, 1);
}

TEST_F(PeWrapper, EngineErrorsAreLogged) {
    Load();
    MapLogCapture log;
    EXPECT_EQ(m_engine.handler->HandleError("Mesh", "cell 4 is broken", nullptr), 0);
    EXPECT_TRUE(log.Has("Path error (Mesh): cell 4 is broken"));
}

TEST_F(PeWrapper, AltitudeIsTheNegatedHeightOnTheMesh) {
    FakeMesh*  mesh   = Load();
    f32        height = 99;
    AgentPoint p      = AgentPointMake(10.5f, -0.5f);  // off the mesh: y rounds to -1
    EXPECT_FALSE(PeQueryAltitude(m_object, &p, &height));
    EXPECT_EQ(height, 0.0f);
    ASSERT_FALSE(mesh->asked.empty());
    EXPECT_EQ(mesh->asked.back().x, 11);
    EXPECT_EQ(mesh->asked.back().y, -1);
    EXPECT_EQ(mesh->asked.back().height, 50000);
    p = AgentPointMake(500, 500);
    EXPECT_TRUE(PeQueryAltitude(m_object, &p, &height));
    EXPECT_EQ(height, -12.5f);
}

TEST_F(PeWrapper, StraightWalks) {
    const struct Row {
        const char*                     what;
        std::vector<std::array<i32, 4>> walls;
        float                           x, y, dx, dy;
        u32                             single, maxCount;
        std::vector<std::array<f32, 2>> expected;
    } rows[] = {
        // Free: the target taken to integers, from the start taken to integers.
        {"free", {}, 100.4f, 100.6f, 10.5f, -20.5f, 0, 8, {{111, 81}}},
        // A wall at x 200: the hit point, then one slide along the wall.
        {"slide", {{200, 0, 200, 1000}}, 100, 100, 200, 100, 0, 8, {{200, 150}, {200, 250}}},
        {"single step", {{200, 0, 200, 1000}}, 100, 100, 200, 100, 1, 8, {{200, 150}}},
        {"max count 1", {{200, 0, 200, 1000}}, 100, 100, 200, 100, 0, 1, {{200, 150}}},
        // The slide runs into a second wall: its hit point ends the walk.
        {"slide blocked", {{200, 0, 200, 1000}, {0, 200, 1000, 200}}, 100, 100, 200, 100, 0, 8, {{200, 150}, {200, 200}}},
        // A slanted wall whose truncated hit point lies beyond it: nudged one unit in x.
        {"nudge", {{300, 1000, 200, 0}}, 100, 100, 300, 7, 1, 8, {{211, 102}}},
        {"off the mesh", {}, -5, 100, 10, 0, 0, 8, {}},
    };
    for (const Row& row : rows) {
        FakeMesh* mesh = Load(row.walls);
        const Walk w   = WalkFrom(row.x, row.y, row.dx, row.dy, row.single, row.maxCount);
        ASSERT_EQ(w.count, row.expected.size()) << row.what;
        for (u32 i = 0; i < w.count; ++i) {
            EXPECT_EQ(w.points[i].position.x, row.expected[i][0]) << row.what << " " << i;
            EXPECT_EQ(w.points[i].position.y, row.expected[i][1]) << row.what << " " << i;
            EXPECT_EQ(w.points[i].plane, 0u);
            EXPECT_EQ(w.points[i].location, nullptr);
        }
        EXPECT_EQ(mesh->releases, mesh->created) << row.what << ": every collision released";
        EXPECT_LE(mesh->moves.size(), 2u) << row.what;
        PeDestroy(m_object);
        m_object = nullptr;
    }
}

TEST_F(PeWrapper, Paths) {
    FakeMesh* mesh = Load();
    mesh->route    = {{10, 10, 1}, {500, 20, 1}, {900, 900, 1}};
    AgentPoint points[8];
    u32        count = 99;
    const auto a = AgentPointMake(10, 10), b = AgentPointMake(900, 900), off = AgentPointMake(900, 1200);
    PeFindPath(m_object, &a, &b, 0, 8, &count, points);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(points[1].position.x, 500.0f);
    EXPECT_EQ(points[1].position.y, 20.0f);
    EXPECT_TRUE(mesh->smoothings.empty());
    // Either end off the mesh: nothing.
    PeFindPath(m_object, &a, &off, 0, 8, &count, points);
    EXPECT_EQ(count, 0u);
    PeFindPath(m_object, &off, &a, 0, 8, &count, points);
    EXPECT_EQ(count, 0u);
    // Max count 1: the first waypoint only.
    PeFindPath(m_object, &a, &b, 0, 1, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].position.x, 10.0f);
    // Smoothing: the request as the wrapper makes it, the smoothed path replaces the first.
    mesh->smoothed = {{10, 10, 1}, {900, 900, 1}};
    PeFindPath(m_object, &a, &b, 1, 8, &count, points);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(mesh->smoothings.size(), 1u);
    const PeSmoothing& s = mesh->smoothings[0];
    EXPECT_EQ(s.context, nullptr);
    EXPECT_EQ(s.mode + s.option + (u32)s.reserved, 0u);
    EXPECT_EQ(s.steps, 20u);
    EXPECT_EQ(s.tolerance, 0.3f);
    EXPECT_EQ(s.weight, 0.4f);
    // No smoothed path: the shortest one stands.
    mesh->smoothed.clear();
    PeFindPath(m_object, &a, &b, 1, 8, &count, points);
    EXPECT_EQ(count, 3u);
    // No path at all.
    mesh->route.clear();
    PeFindPath(m_object, &a, &b, 1, 8, &count, points);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mesh->releases, mesh->created) << "every path released";
}

// Through the map core with the product's library layer: a map carrying a path-engine mesh
// loads, no engine is loaded, and the map's altitude, walk and path queries answer as without
// the mesh; with an engine the same map answers from it.
TEST(PeMap, AMapWithAMeshKeepsThePathData) {
    PathInstall();
    PeInstall();
    const MapFileSet files = MapFilesMake(R"PY(
import path_writer as pw
room = pw.Plane([(0, 1000, [(0, 0, 3000, 3000)]), (1000, 2000, [(0, 0, 1000, 1000)])])
path = pw.path_data([room])
files['map'] = w.client_map(extra=[(8, path), (22, b'mesh bytes of another engine')])
)PY");
    const std::vector<u8>& bytes = files.at("map");
    MsProgress             progress(nullptr, nullptr);
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/pe.map", 0, (u32)bytes.size(), bytes.data(), &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->pathEngine, nullptr);
    EXPECT_FALSE(PeIsLoaded(static_cast<PeObject*>(map->pathEngine)));
    PropSetSlot(PROP_SLOT_MAP, map);
    // The altitude comes from the terrain's procedure.
    MapFeatureProcs procs = MapGetFeatureProcs();
    procs.terrain.queryAltitude = [](void*, const float[3], float* altitude, Vec3*) -> u32 {
        *altitude = 33.0f;
        return 1;
    };
    MapSetFeatureProcs(&procs);
    const AgentPoint a = AgentPointMake(500, 500), b = AgentPointMake(500, 1500), wall = AgentPointMake(2000, 1500);
    float            altitude = 0;
    EXPECT_TRUE(MapQueryAltitude(&a, 0, &altitude, nullptr));
    EXPECT_EQ(altitude, 33.0f);
    AgentPoint points[8];
    u32        count = 0;
    MapFindPath(&a, &b, 10000, 8, &count, points);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(points[count - 1].position.x, 500.0f);
    EXPECT_EQ(points[count - 1].position.y, 1500.0f);
    EXPECT_FALSE(MapIsPointOnPath(&wall));
    // A walk into the room's upper wall stops at it (y 2000 is the top of the corridor).
    const float2 up = {0, 3000};
    MapWalkPath(&a, &up, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].position.y, 2000.0f, 1e-2);
    // No library of a path engine is mapped into the process.
    std::ifstream maps("/proc/self/maps");
    std::string   line;
    while (std::getline(maps, line)) {
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return (char)std::tolower(c); });
        const bool library = line.find(".so") != std::string::npos || line.find(".dll") != std::string::npos;
        EXPECT_FALSE(library && line.find("pathengine") != std::string::npos) << line;
    }
    PropSetSlot(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);

    // With an engine the mesh loads and the path question goes to it.
    FakeEngine engine;
    g_engine = &engine;
    PeTestSetEntry(FakeEntry);
    map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/pe.map", 0, (u32)bytes.size(), bytes.data(), &progress);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(PeIsLoaded(static_cast<PeObject*>(map->pathEngine)));
    EXPECT_EQ(std::string(engine.meshBytes.begin(), engine.meshBytes.end()), "mesh bytes of another engine");
    engine.mesh->route = {{500, 500, 1}, {600, 600, 1}, {900, 900, 1}};
    PropSetSlot(PROP_SLOT_MAP, map);
    const AgentPoint onMesh = AgentPointMake(900, 900);
    MapFindPath(&a, &onMesh, 10000, 8, &count, points);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(engine.mesh->smoothings.size(), 1u);
    EXPECT_TRUE(MapQueryAltitude(&a, 0, &altitude, nullptr));
    EXPECT_EQ(altitude, -12.5f);
    PropSetSlot(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
    // A mesh the engine refuses fails the map load.
    engine.refuse = true;
    MapLogCapture log;
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"maps/pe.map", 0, (u32)bytes.size(), bytes.data(), &progress), nullptr);
    EXPECT_TRUE(log.Has("PathEngine"));
    PeTestSetEntry(nullptr);
    g_engine = nullptr;
    MapSetChunkInfo(MAP_CHUNK_PATHENGINE, nullptr);
    MapSetChunkInfo(MAP_CHUNK_PATH, nullptr);
    MapSetFeatureProcs(nullptr);
}
