// The map's queries over fake features: what the map core decides itself (orders, limits,
// choices between props and terrain, merging, pictures) and what it hands each feature.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Model/Model.h"

#include "Support/GrTestDevice.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the fake features were asked and what they answer.
struct QueryFake {
    // Names of the feature calls in order, some with arguments. Not every fake notes itself here:
    // the clearness test, the mesh-loaded test, the terrain altitude and the terrain ray stay
    // silent, so an empty list doesn't rule those out.
    std::vector<std::string> calls;
    // Path data
    std::vector<AgentPoint> route;         // the search's answer
    // Handed out by the walkDir fake up to the caller's limit, whatever direction and distance
    // were asked for.
    std::vector<AgentPoint> walk;          // the straight walk's answer
    bool                    goalClear = true;
    AgentPoint              searchStart{}, searchGoal{};
    float                   searchCost = 0, walkDistance = 0;
    float2                  walkDir{};
    // The mode starts at 9, which no test expects, so a walk that never reached the fake can't
    // pass for mode 0 or 1.
    u32                     searchMax = 0, walkMode = 9;
    u32                     propPlane = 0;  // getPropPlane's answer
    u32                     planeProp = 0, planeLayer = 0;  // getProp's answer
    // Path engine
    bool peLoaded = false;
    // Props
    i32                propKey = -1;  // the index findByKey gives
    // Whether the line test finds a prop, with the distance, index and layer it then reports. The
    // hit counts only if it is nearer than the distance passed in.
    bool               propLine = false;
    float              propLineT = 0;
    u32                lineIndex = 0, lineLayer = 0;
    bool               modelFlagsKnown = true;
    u32                modelFlags = 0;
    bool               propAltFound = false;
    float              propAlt = 0;
    Vec3               propAltPoint{};
    // One entry per prop. The length of boundsHit is also the number of props reported to the map
    // core, so modelsHit needs at least as many entries as the props whose bounds are hit.
    std::vector<bool>  boundsHit, modelsHit;
    // The distances the bounds test was given, in call order, noted before the fake overwrites its
    // copy.
    std::vector<float> boundsDist;
    // Terrain
    bool  terrainFound = true;
    // Heights grow towards negative z in these tests: -20 lies above -5.
    float terrainAlt = -5.0f;
    float circle[3] = {};
    bool  rayHit = false;
    float rayT = 0;
    bool  segHit = false;
    float segT = 0;
    u32   tileValue = 0;
    // Starts outside the values the tests expect, so a tile that was never asked for is noticed.
    u32   tileCoord[2] = {99, 99};
    // Sight
    bool  sightHit = false;
    float sightT = 1;
    u32   sightMask = 0;
    // Path overlay
    std::vector<u8> mask;
    // Kept apart from the mask itself, so that a test can claim more tiles than it supplies.
    u32             maskDims[2] = {};
    // The handle is the test's own duplicate, and the test has to close it.
    HGrTexture      overlay = nullptr;
    u32             overlayDims[2] = {};
    std::vector<bool> shown;
};
// The feature callbacks capture nothing and find the running test's fake through this pointer. It
// has to be set before a callback can run and stay set until the callbacks are uninstalled.
QueryFake* s_queryFake;

void Call(const std::string& text) { s_queryFake->calls.push_back(text); }

// The braces zero the table, so a callback not assigned here stays empty. The assigned ones read
// the fake when they are called, not when the table is made, so a test can change the answers
// after the table is installed.
MapFeatureProcs QueryFakeProcs() {
    MapFeatureProcs p{};
    p.path.findPath = [](void*, const AgentPoint* start, const AgentPoint* goal, f32 maxCost, u32 maxCount, u32* count,
                         AgentPoint* points) {
        Call("findPath");
        s_queryFake->searchStart = *start;
        s_queryFake->searchGoal  = *goal;
        s_queryFake->searchCost  = maxCost;
        s_queryFake->searchMax   = maxCount;
        *count = 0;
        // Copies no more than maxCount points, so a long route can't run past the caller's array.
        for (const AgentPoint& w : s_queryFake->route)
            if (*count < maxCount)
                points[(*count)++] = w;
    };
    p.path.walkDir = [](void*, const AgentPoint*, const float2* dir, f32 distance, u32 mode, u32 maxCount, u32* count,
                        AgentPoint* points) -> u32 {
        Call("walkDir");
        s_queryFake->walkDir      = *dir;
        s_queryFake->walkDistance = distance;
        s_queryFake->walkMode     = mode;
        *count = 0;
        for (const AgentPoint& w : s_queryFake->walk)
            if (*count < maxCount)
                points[(*count)++] = w;
        return 1;
    };
    // Makes no note in calls, which is why the expected lists of the path tests go from walkDir
    // straight to findPath.
    p.path.isPointClear = [](void*, const float*, const AgentPoint*) -> u32 { return s_queryFake->goalClear; };
    p.path.getProp = [](void*, u32 plane, u32* index, u32* layer) {
        Call("getProp " + std::to_string(plane));
        *index = s_queryFake->planeProp;
        *layer = s_queryFake->planeLayer;
    };
    p.path.getPropPlane = [](void*, u32 index, u32 layer) -> u32 {
        Call("getPropPlane " + std::to_string(index) + " " + std::to_string(layer));
        return s_queryFake->propPlane;
    };
    p.path.setPlaneEnabled = [](void*, u32 plane, bool enabled) {
        Call("setPlaneEnabled " + std::to_string(plane) + " " + std::to_string(enabled));
    };
    p.path.floodTiles = [](void*, u32 dims[2], TArray<u8>* map) {
        dims[0] = s_queryFake->maskDims[0];
        dims[1] = s_queryFake->maskDims[1];
        map->SetCount(0);
        // Appends the mask at its real length, independent of the dimensions above; the overlay
        // test uses this to supply too few bytes.
        map->Append(s_queryFake->mask.data(), (u32)s_queryFake->mask.size());
    };
    p.pathEngine.isLoaded      = [](void*) { return s_queryFake->peLoaded; };
    // -33 is an answer that no other fake gives, so a result with this height must come from here.
    p.pathEngine.queryAltitude = [](void*, const AgentPoint*, f32* height) {
        *height = -33.0f;
        return true;
    };
    p.pathEngine.walk = [](void*, const AgentPoint*, const float2*, u32, u32, u32* count, AgentPoint*) {
        Call("peWalk");
        *count = 0;
    };
    p.pathEngine.findPath = [](void*, const AgentPoint*, const AgentPoint*, u32, u32, u32* count, AgentPoint*) {
        Call("peFindPath");
        *count = 0;
    };
    p.props.findByKey = [](void*, u32) { return s_queryFake->propKey; };
    p.props.getCount  = [](void*) { return (u32)s_queryFake->boundsHit.size(); };
    p.props.getModelFileFlags = [](void*, u32, u32* flags) {
        *flags = s_queryFake->modelFlags;
        return s_queryFake->modelFlagsKnown;
    };
    p.props.queryAltitude = [](void*, u32 index, u32 layer, const Vec3* point, f32, f32* altitude) -> u32 {
        Call("propAltitude " + std::to_string(index) + " " + std::to_string(layer));
        s_queryFake->propAltPoint = *point;
        *altitude            = s_queryFake->propAltFound ? s_queryFake->propAlt : 0.0f;
        return s_queryFake->propAltFound;
    };
    p.props.intersectBounds = [](void*, u32 index, const Vec3*, const Vec3*, f32* dist) -> u32 {
        // Noted before the next line spoils the value: the map core has to pass a copy of its
        // distance, or the 1 would reach the tests of the models.
        s_queryFake->boundsDist.push_back(*dist);
        *dist = 1.0f;  // a copy: the models' test must not see it
        return s_queryFake->boundsHit[index];
    };
    p.props.intersectModels = [](void*, u32 index, const Vec3*, const Vec3*, f32* dist) -> u32 {
        // A hit shortens the caller's distance by 1, so the final distance tells how many props
        // passed.
        if (s_queryFake->modelsHit[index])
            *dist -= 1.0f;
        return s_queryFake->modelsHit[index];
    };
    // Reports a hit only in front of the distance it was given and writes the outputs only then.
    // The order in which the core asks props and terrain therefore matters only through the
    // distance it passes on.
    p.props.intersectLine = [](void*, const Vec3*, const Vec3*, f32* dist, u32* index, u32* layer) {
        if (!s_queryFake->propLine || s_queryFake->propLineT >= *dist)
            return false;
        *dist  = s_queryFake->propLineT;
        *index = s_queryFake->lineIndex;
        *layer = s_queryFake->lineLayer;
        return true;
    };
    p.props.updateTexture = [](void*, u32 index, u32 slot) {
        Call("updateTexture " + std::to_string(index) + " " + std::to_string(slot));
    };
    p.props.enableUpdates = [](void*, bool on) { Call("propsUpdates " + std::to_string(on)); };
    p.props.setDetail     = [](u32 level) { Call("propsDetail " + std::to_string(level)); };
    p.terrain.queryAltitude = [](void*, const float circle[3], float* altitude, Vec3* normal) -> u32 {
        std::copy(circle, circle + 3, s_queryFake->circle);
        // Both outputs are optional, as the null arguments of the altitude test require.
        if (altitude)
            *altitude = s_queryFake->terrainAlt;
        // A tilted normal of length 1, so the terrain's answer can't be mistaken for the
        // straight-up (0, 0, -1) used on props.
        if (normal)
            *normal = {0.0f, 0.6f, -0.8f};
        return s_queryFake->terrainFound;
    };
    // Leaves the distance alone unless the terrain is nearer than it, the same rule as for the
    // prop line.
    p.terrain.queryIntersectRay = [](void*, const Vec3*, const Vec3*, float* distance) -> u32 {
        if (!s_queryFake->rayHit || s_queryFake->rayT >= *distance)
            return 0;
        *distance = s_queryFake->rayT;
        return 1;
    };
    // Writes the fraction even when it answers no, so a caller that looked at the fraction without
    // the answer would take a miss for a hit at that place.
    p.terrain.queryIntersectSegment = [](void*, const Vec3*, const Vec3*, float* fraction) -> u32 {
        Call("terrainSegment");
        *fraction = s_queryFake->segT;
        return s_queryFake->segHit;
    };
    p.terrain.mapGetTileValue = [](void*, const u32 coord[2]) {
        s_queryFake->tileCoord[0] = coord[0];
        s_queryFake->tileCoord[1] = coord[1];
        return s_queryFake->tileValue;
    };
    p.terrain.setBudget     = [](void*, u32 budget) { Call("budget " + std::to_string(budget)); };
    p.terrain.enableUpdates = [](void*, bool on) { Call("terrainUpdates " + std::to_string(on)); };
    p.terrain.setLodScale   = [](void*, f32 scale) { Call("lodScale " + std::to_string((int)scale)); };
    p.terrain.prefsApply    = [](void*) { Call("prefsApply"); };
    p.terrain.setOverlayTexture = [](void*, HGrTexture texture) {
        // Takes a reference of its own, so the texture outlives the caller's handle and the test
        // can examine it.
        s_queryFake->overlay = (HGrTexture)HandleDuplicate(texture);
    };
    p.terrain.showOverlay = [](void*, bool on) { s_queryFake->shown.push_back(on); };
    // Gets the flags of the query as its mask; on a miss the fraction is 1, the end of the
    // segment.
    p.sight.query = [](void*, const Vec3*, const Vec3*, u32 mask, f32* fraction, f32) {
        Call("sight");
        s_queryFake->sightMask = mask;
        *fraction         = s_queryFake->sightHit ? s_queryFake->sightT : 1.0f;
        return s_queryFake->sightHit;
    };
    p.zones.enableUpdates = [](void*, bool on) { Call("zonesUpdates " + std::to_string(on)); };
    p.zones.setDetail     = [](u32 level) { Call("zonesDetail " + std::to_string(level)); };
    p.sound.setEnabled    = [](void*, u32 on, u32 fade) {
        Call("sounds " + std::to_string(on) + " " + std::to_string(fade));
    };
    // to_string prints six decimals; the first four characters turn 1.550000 into 1.55.
    p.environment.setFogScale = [](f32 scale) { Call("fog " + std::to_string(scale).substr(0, 4)); };
    return p;
}

// Runs each test on a fresh default map with the fakes installed. The map is loaded before the
// table is set, so the load itself reaches none of the fakes and calls starts out empty.
class MapQuery : public testing::Test {
protected:
    void SetUp() override {
        s_queryFake = &m_fake;
        ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));  // {-3072, -3072, 3072, 3072}
        MapFeatureProcs procs = QueryFakeProcs();
        MapSetFeatureProcs(&procs);
    }
    // Uninstalls the callbacks first, so that the unload can't reach the fake, and clears the
    // pointer last, since m_fake dies with the fixture.
    void TearDown() override {
        MapSetFeatureProcs(nullptr);
        MapUnload();
        s_queryFake = nullptr;
    }
    QueryFake m_fake;
};

// Plane 0 is the ground, where the terrain answers; the tests use other planes for points on
// props.
AgentPoint P(float x, float y, u32 plane = 0) { return AgentPointMake(x, y, plane); }

TEST_F(MapQuery, PathDistanceOrdersThePointsCapsAndSumsTheRoute) {
    struct Row {
        const char*             what;
        AgentPoint              a, b;
        bool                    straight;
        std::vector<AgentPoint> route;
        float                   expected;
        bool                    searched;
    };
    // The maximum distance is 100 for each row, so 101 means "no way within the maximum". In the
    // capped row the leg to (500, 0) alone is about 472 long, so the sum is cut back to the same
    // 101.
    const Row rows[] = {
        {"0.9 apart on one plane: straight", P(10, 10), P(10.9f, 10), false, {}, 0.9f, false},
        {"straight flag", P(0, 0), P(30, 40), true, {}, 50.0f, false},
        {"0.9 apart on two planes: searched", P(10, 10, 1), P(10.9f, 10), false, {}, 101.0f, true},
        {"no route: maximum + 1", P(0, 0), P(30, 40), false, {}, 101.0f, true},
        // From b (greater y) round (0, 40) to the last waypoint (0, 0), then on to a.
        {"route legs and the rest", P(3, -4), P(30, 40), false, {P(0, 40), P(0, 0)}, 30 + 40 + 5, true},
        {"long route capped", P(0, 0), P(30, 40), false, {P(500, 0)}, 101.0f, true},
    };
    for (const Row& row : rows) {
        // Asks in both directions: the distance has to be the same, and the search has to start
        // from the same point, whichever argument comes first.
        for (int swap = 0; swap < 2; ++swap) {
            m_fake.calls.clear();
            m_fake.route = row.route;
            const AgentPoint& a = swap ? row.b : row.a;
            const AgentPoint& b = swap ? row.a : row.b;
            EXPECT_NEAR(MapGetPathDistance(&a, &b, 100.0f, row.straight), row.expected, 1e-4) << row.what << swap;
            // The straight cases must do without a search, so calls has to stay empty for them.
            EXPECT_EQ(!m_fake.calls.empty(), row.searched) << row.what;
            if (row.searched) {
                EXPECT_EQ(m_fake.searchCost, 600.0f);
                EXPECT_EQ(m_fake.searchMax, MAP_PATH_DISTANCE_WAYPOINTS);
                // The start is the point with the greater plane, then the greater y.
                const AgentPoint& start = row.a.plane != row.b.plane ? (row.a.plane > row.b.plane ? row.a : row.b)
                                          : row.a.position.y > row.b.position.y ? row.a
                                                                                : row.b;
                EXPECT_EQ(m_fake.searchStart.position, start.position) << row.what;
            }
        }
    }
}

TEST_F(MapQuery, FindPathGoalAloneStraightWalkOrSearch) {
    AgentPoint out[8];
    // Starts at a value no case returns, so the count has to be written by the call.
    u32        count = 9;
    // Start equal to goal: the goal alone, nothing asked.
    const AgentPoint a = P(100, 100, 0), same = P(100, 100, 3);
    // Equality looks at x and y only. The planes differ, 0 against 3, and the answer takes the
    // goal's plane.
    MapFindPath(&a, &same, 50, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].position, same.position);
    EXPECT_EQ(out[0].plane, 3u);
    EXPECT_TRUE(m_fake.calls.empty());

    // A straight walk that arrives: the goal replaces the last waypoint and the waypoints at the
    // goal's x and y before it merge into it.
    const AgentPoint goal = P(100, 130, 0);
    m_fake.walk           = {P(100, 110), P(100, 130.4f), P(100, 130), P(100, 130.5f)};
    // Waypoints 1 and 2 now sit exactly on the goal and the last one half a unit behind it. The
    // last becomes the goal, the two before it merge into it, and of four waypoints two are left.
    m_fake.walk[2].position = goal.position;
    m_fake.walk[1].position = goal.position;
    MapFindPath(&a, &goal, 50, 8, &count, out);
    EXPECT_EQ(m_fake.walkMode, 1u);
    // The goal is 30 away and the walk is asked for half a unit more, so that a free way ends at
    // or past the goal and not just short of it.
    EXPECT_EQ(m_fake.walkDistance, 30.5f);
    EXPECT_EQ(m_fake.walkDir.x, 0.0f);
    EXPECT_EQ(m_fake.walkDir.y, 1.0f);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[0].position, P(100, 110).position);
    EXPECT_EQ(out[1].position, goal.position);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"walkDir"}));

    // Stopped short, on another plane, or at a goal the path data refuses: the full search.
    struct Row {
        AgentPoint last;
        bool       clear;
    } rows[] = {{P(100, 120), true}, {P(100, 130.5f, 2), true}, {P(100, 130.5f), false}};
    // The first row stops 10 units short, the second ends in the right place on plane 2 instead of
    // 0, and the third arrives but the goal itself isn't clear. Each one makes the walk worthless,
    // and the route of the search is returned in its place.
    for (const Row& row : rows) {
        m_fake.calls.clear();
        m_fake.walk      = {row.last};
        m_fake.goalClear = row.clear;
        m_fake.route     = {P(1, 2)};
        MapFindPath(&a, &goal, 50, 8, &count, out);
        EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"walkDir", "findPath"}));
        // The caller's maximum goes to the search as it is, without the extra that
        // MapGetPathDistance adds.
        EXPECT_EQ(m_fake.searchCost, 50.0f);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(out[0].position, P(1, 2).position);
    }

    // The point test is the path data's, for points that are points.
    m_fake.goalClear = true;
    EXPECT_TRUE(MapPathIsPointValid(&goal));
    EXPECT_TRUE(MapIsPointOnPath(&goal));
    const AgentPoint none = AgentPointNone();
    // Refused although the fake would call the point clear, so the check for a real point comes
    // from the map core.
    EXPECT_FALSE(MapIsPointOnPath(&none));
    m_fake.goalClear = false;
    EXPECT_FALSE(MapIsPointOnPath(&goal));

    // A loaded path-engine mesh decides alone.
    m_fake.calls.clear();
    m_fake.peLoaded = true;
    MapFindPath(&a, &goal, 50, 8, &count, out);
    // Neither the straight walk nor the path data's search may be tried once the mesh is loaded.
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"peFindPath"}));
}

TEST_F(MapQuery, WalkPathUnitDirectionAndZeroLength) {
    AgentPoint out[4];
    u32        count = 7;
    const AgentPoint start = P(5, 6, 0);
    const float2     none  = {0, 0};
    // A zero vector has no direction, and dividing by its length must not happen. The answer is
    // the start alone, with no feature asked.
    MapWalkPath(&start, &none, 0, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].position, start.position);
    EXPECT_TRUE(m_fake.calls.empty());

    // The vector carries both direction and length: (3, 4) has length 5, so the walk gets the unit
    // vector (0.6, 0.8) and a distance of 5 plus the same half unit as in the path search.
    const float2 dir = {3, 4};
    m_fake.walk      = {P(8, 10)};
    MapWalkPath(&start, &dir, 0, 4, &count, out);
    EXPECT_EQ(count, 1u);
    EXPECT_FLOAT_EQ(m_fake.walkDir.x, 0.6f);
    EXPECT_FLOAT_EQ(m_fake.walkDir.y, 0.8f);
    EXPECT_EQ(m_fake.walkDistance, 5.5f);
    // The mode is the caller's third argument, 0 here, whereas MapFindPath asks with 1.
    EXPECT_EQ(m_fake.walkMode, 0u);

    m_fake.calls.clear();
    m_fake.peLoaded = true;
    MapWalkPath(&start, &dir, 1, 4, &count, out);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"peWalk"}));
    // The output must have room for at least one point, even though the path engine is loaded and
    // would do the work.
    EXPECT_DEATH(MapWalkPath(&start, &dir, 1, 0, &count, out), "maxCount");
}

TEST_F(MapQuery, SightTakesTheNearerOfSolidsAndTerrain) {
    // Bit 0x10 of the flags adds the terrain: 0x18 asks it and 0x08 doesn't. hit and t are the
    // expected answer, t being the fraction of the way from the first point to the second.
    struct Row {
        u32   flags;
        bool  sightHit;
        float sightT;
        bool  terrainHit;
        float terrainT;
        bool  hit;
        float t;
    };
    const Row rows[] = {
        {0x18, true, 0.5f, true, 0.3f, true, 0.3f},    // terrain nearer
        {0x18, true, 0.5f, true, 0.7f, true, 0.5f},    // solid nearer
        {0x08, true, 0.5f, true, 0.3f, true, 0.5f},    // terrain not asked
        {0x18, false, 1.0f, true, 0.7f, true, 0.7f},   // only the terrain
        {0x18, false, 1.0f, false, 0.0f, false, 1.0f}, // nothing
    };
    const Vec3 from = {0, 0, -100}, to = {100, 0, -100};
    for (const Row& row : rows) {
        m_fake.calls.clear();
        m_fake.sightHit = row.sightHit;
        m_fake.sightT   = row.sightT;
        m_fake.segHit   = row.terrainHit;
        m_fake.segT     = row.terrainT;
        float t         = 1.0f;
        EXPECT_EQ(MapQuerySight(&from, &to, row.flags, &t, 0.0f), row.hit) << row.flags << row.sightT;
        EXPECT_EQ(t, row.t);
        // The flags reach the sight feature whole, with the terrain bit still in them.
        EXPECT_EQ(m_fake.sightMask, row.flags);
    }
    // From equal to to: not blocked, nothing asked, t untouched.
    m_fake.calls.clear();
    float t = 0.25f;
    // A segment without length can't be blocked, and t keeps the value the caller put there.
    EXPECT_FALSE(MapQuerySight(&from, &from, 0x18, &t, 0.0f));
    EXPECT_EQ(t, 0.25f);
    EXPECT_TRUE(m_fake.calls.empty());

    // The sound system's line test: the terrain and both solid classes.
    const f32 a[3] = {0, 0, -100}, b[3] = {100, 0, -100};
    m_fake.sightHit = false;
    m_fake.segHit   = true;
    m_fake.segT     = 0.4f;
    f32 fraction    = 1.0f;
    EXPECT_EQ(MapSegmentTest(a, b, MAP_SEGMENT_SOUND_KINDS, &fraction), 1u);
    EXPECT_EQ(fraction, 0.4f);
    // 0x1C is the terrain bit 0x10 together with 0x08 and 0x04 for the solids.
    EXPECT_EQ(m_fake.sightMask, 0x1Cu);
    EXPECT_EQ(MapSegmentTest(a, a, MAP_SEGMENT_SOUND_KINDS, &fraction), 0u);
    // Unloads in the middle of the test; the unload in TearDown then runs without a map and has to
    // accept that.
    MapUnload();
    EXPECT_EQ(MapSegmentTest(a, b, MAP_SEGMENT_SOUND_KINDS, &fraction), 0u);  // no map
}

TEST_F(MapQuery, PickRayChoosesTheCloserOfPropsAndTerrain) {
    // The first four fields set the fakes, the last three are the answer. The plane is the prop's
    // when the prop is nearer and 0 when the terrain is.
    struct Row {
        bool  prop;
        float propT;
        bool  terrain;
        float terrainT;
        bool  hit;
        u32   plane;
        float t;
    };
    const Row rows[] = {
        {true, 100, true, 50, true, 0, 50},     // terrain in front of the prop
        {true, 100, true, 150, true, 7, 100},   // prop in front
        {true, 100, false, 0, true, 7, 100},
        {false, 0, true, 30000, false, 0, 0},   // beyond the pick distance
        {false, 0, false, 0, false, 0, 0},
    };
    // The direction has length 1, so t is a distance along it. For the first row, t = 50 gives y =
    // 2 + 30 = 32 and z = -500 + 40 = -460, while x stays 1.
    const Vec3 start = {1, 2, -500}, dir = {0, 0.6f, 0.8f};
    for (const Row& row : rows) {
        m_fake.calls.clear();
        m_fake.propLine  = row.prop;
        m_fake.propLineT = row.propT;
        m_fake.lineIndex = 4;
        m_fake.lineLayer = 2;
        m_fake.propPlane = 7;
        m_fake.rayHit    = row.terrain;
        m_fake.rayT      = row.terrainT;
        // Values that no row expects, so a miss is seen to write a zero point and plane 0.
        Vec3 point       = {9, 9, 9};
        u32  plane       = 99;
        EXPECT_EQ(MapPickRay(&start, &dir, &point, &plane), row.hit);
        EXPECT_EQ(plane, row.plane);
        EXPECT_FLOAT_EQ(point.x, row.hit ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(point.y, row.hit ? 2 + 0.6f * row.t : 0.0f);
        EXPECT_FLOAT_EQ(point.z, row.hit ? -500 + 0.8f * row.t : 0.0f);
        if (row.prop) {
            // The line test reports layer 2 and the plane is asked for layer 1. The question is
            // put as soon as a prop is hit, even in the first row, where the terrain wins in the
            // end.
            EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"getPropPlane 4 1"}));  // the layer below
        }
    }
}

TEST_F(MapQuery, PickPropLastPassingIndexWins) {
    // Props 0, 1, 3 and 4 pass the bounds test, and of these only 1 and 3 pass the models' test.
    // Prop 2 would pass the models' test but is dropped by its bounds before that.
    m_fake.boundsHit = {true, true, false, true, true};
    m_fake.modelsHit = {false, true, true, true, false};
    float distance   = 80.0f;
    u32   index      = 99;
    // The ray's points may be null here because the fakes ignore them.
    EXPECT_TRUE(MapPickProp(nullptr, nullptr, &distance, &index));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(distance, 78.0f);  // the models' test of props 1 and 3 shortened it
    // Each bounds test got a copy of the distance as it stood.
    EXPECT_EQ(m_fake.boundsDist, (std::vector<float>{80, 80, 79, 79, 78}));
    m_fake.boundsHit = {false, true};
    m_fake.modelsHit = {true, false};
    m_fake.boundsDist.clear();
    EXPECT_FALSE(MapPickProp(nullptr, nullptr, &distance, &index));
    // A miss sets the index to 0, which is also a valid prop, so the return value has to be
    // checked first.
    EXPECT_EQ(index, 0u);
}

TEST_F(MapQuery, SurfaceTypeFromModelFlagsOrTileValue) {
    // The bits are tried in a fixed order: 0x100 gives 28, then 0x10 gives 40, then 0x80 gives 12.
    // So 0x190, which has the three of them, is 28, and 0x90 is 40. 0x2F has none of them and
    // gives 0, as does a model whose flags aren't known.
    struct PropRow {
        bool known;
        u32  flags, type;
    } props[] = {{true, 0x100, 28}, {true, 0x190, 28}, {true, 0x10, 40}, {true, 0x90, 40},
                 {true, 0x80, 12},  {true, 0x2F, 0},   {false, 0x100, 0}};
    m_fake.planeProp  = 6;
    m_fake.planeLayer = 1;
    for (const PropRow& row : props) {
        m_fake.modelFlagsKnown = row.known;
        m_fake.modelFlags      = row.flags;
        const AgentPoint point = P(0, 0, 3);
        EXPECT_EQ(MapGetSurfaceType(&point), row.type) << std::hex << row.flags;
    }
    // Only bits 0x3C of the tile value count, and 0 is turned into 4: 0x43 & 0x3C is 0 and gives
    // 4, 0x07 & 0x3C is 4 already, 0xFF & 0x3C is 0x3C.
    struct TileRow {
        u32 value, type;
    } tiles[] = {{0, 4}, {0x3C, 0x3C}, {0x43, 4}, {0x07, 4}, {0x08, 8}, {0xFF, 0x3C}, {0x30, 0x30}};
    for (const TileRow& row : tiles) {
        m_fake.tileValue       = row.value;
        // Tiles are 96 wide and counted from the low x edge and from the high y edge downwards.
        // The point lies 193 units in and 289 units down, which is tile 2, 3.
        const AgentPoint point = P(-3072 + 96 * 2 + 1, 3072 - 96 * 3 - 1);
        EXPECT_EQ(MapGetSurfaceType(&point), row.type) << std::hex << row.value;
        EXPECT_EQ(m_fake.tileCoord[0], 2u);
        EXPECT_EQ(m_fake.tileCoord[1], 3u);
    }
    // No cell: outside the map, on its far edges, or not a number.
    m_fake.tileValue = 0x3C;
    for (const AgentPoint& point : {P(3072, 0), P(0, -3072), P(-3073, 0), P(NAN, 0), P(0, INFINITY)})
        EXPECT_EQ(MapGetSurfaceType(&point), 0u) << point.position.x << " " << point.position.y;
    // The low x edge and the high y edge belong to the map, the two opposite edges don't, so this
    // corner still has a tile.
    const AgentPoint corner = P(-3072, 3072);
    EXPECT_EQ(MapGetSurfaceType(&corner), 0x3Cu);
}

TEST_F(MapQuery, AltitudeOnPropPlanesTakesTheHigherSurface) {
    // The higher surface is the smaller number. The prop at -20 beats the terrain at -5, the one
    // at -2 loses to it, and without a prop surface the altitude is still the terrain's but the
    // answer is false.
    struct Row {
        bool  found;
        float prop;
        bool  result;
        float altitude;
    } rows[] = {{true, -20, true, -20}, {true, -2, true, -5}, {false, 0, false, -5}};
    m_fake.planeProp  = 8;
    m_fake.planeLayer = 0;
    for (const Row& row : rows) {
        m_fake.calls.clear();
        m_fake.propAltFound = row.found;
        m_fake.propAlt      = row.prop;
        const AgentPoint point = P(10, 20, 2);
        float altitude = 1;
        Vec3  normal{};
        EXPECT_EQ(MapQueryAltitude(&point, 10, &altitude, &normal), row.result);
        EXPECT_EQ(altitude, row.altitude);
        // On a prop plane the normal points straight up, not along the terrain's slope of (0, 0.6,
        // -0.8).
        EXPECT_EQ(normal.z, -1.0f);
        // The prop is found from the point's plane first; its index and layer then go to the
        // altitude query.
        EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"getProp 2", "propAltitude 8 0"}));
        EXPECT_EQ(m_fake.propAltPoint.z, -5.0f);  // asked at the terrain's altitude
    }
    // Without an output altitude the props are not asked.
    m_fake.calls.clear();
    const AgentPoint onProp = P(10, 20, 2);
    // Answers false although the terrain exists, because on a prop plane the answer depends on the
    // prop.
    EXPECT_FALSE(MapQueryAltitude(&onProp, 10, nullptr, nullptr));
    EXPECT_TRUE(m_fake.calls.empty());
    // On the ground: the terrain's normal and answer.
    const AgentPoint ground = P(10, 20);
    Vec3             normal{};
    float            altitude = 0;
    EXPECT_TRUE(MapQueryAltitude(&ground, 10, &altitude, &normal));
    EXPECT_EQ(normal.y, 0.6f);
    // The radius travels as the third value of the circle, behind x and y.
    EXPECT_EQ(m_fake.circle[2], 10.0f);
    // A loaded path-engine mesh answers alone.
    m_fake.peLoaded = true;
    EXPECT_TRUE(MapQueryAltitude(&ground, 10, &altitude, &normal));
    EXPECT_EQ(altitude, -33.0f);
    // The normal is replaced as well: the 0.6 that the terrain left here before must be gone.
    EXPECT_EQ(normal.y, 0.0f);
}

TEST_F(MapQuery, TerrainAltitudeWithoutTerrainIsLoggedNotAsserted) {
    EXPECT_EQ(MapGetTerrainAltitude(0, 0, 5), -5.0f);
    MapLogCapture log;
    m_fake.terrainFound = false;
    // Missing terrain gives 0 and a log line, so a caller can't tell it from ground at height 0 by
    // the number.
    EXPECT_EQ(MapGetTerrainAltitude(0, 0, 5), 0.0f);
    EXPECT_TRUE(log.Has("MapGetTerrainAltitude() found no terrain"));
    Vec3 normal{};
    const AgentPoint onProp = P(0, 0, 1);
    // With the terrain still missing, a point on a prop plane gets the straight-up normal.
    MapGetGroundNormal(&onProp, 5, &normal);
    EXPECT_EQ(normal.z, -1.0f);
}

TEST_F(MapQuery, PropBlockerNeedsTheKeyAndAPlane) {
    // An index of -1 means that the key has no prop, and then nothing is asked. Plane 0 means that
    // the prop has no plane of its own: it is looked up, but no plane is switched.
    struct Row {
        i32         index;
        u32         plane;
        bool        enable;
        std::string call;
    } rows[] = {{-1, 5, true, ""}, {3, 0, true, "getPropPlane 3 1"}, {3, 5, true, "setPlaneEnabled 5 1"},
                {3, 5, false, "setPlaneEnabled 5 0"}};
    for (const Row& row : rows) {
        m_fake.calls.clear();
        m_fake.propKey   = row.index;
        m_fake.propPlane = row.plane;
        MapSetPropBlocker(77, 1, row.enable);
        // Compares the last call, because a successful switch is preceded by the lookup of the
        // plane.
        EXPECT_EQ(m_fake.calls.empty() ? "" : m_fake.calls.back(), row.call);
    }
    m_fake.calls.clear();
    // The same key rule holds for the state: an unknown key changes no texture.
    m_fake.propKey = -1;
    MapSetPropState(77, 4);
    EXPECT_TRUE(m_fake.calls.empty());
    m_fake.propKey = 2;
    MapSetPropState(77, 4);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"updateTexture 2 4"}));
}

TEST_F(MapQuery, FullDetailAppliesOnceAndCinematicsSwitchTheFeatures) {
    // Any value but 0 switches full detail on. The second call finds it on already, so the list
    // below holds one set of calls and not two.
    MapSetPref(MAP_PREF_FULL_DETAIL, 5);
    MapSetPref(MAP_PREF_FULL_DETAIL, 5);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"fog 1.55", "zonesDetail 2", "propsDetail 2", "lodScale 10"}));
    EXPECT_EQ(TrnGetDetailScale(), 2u);
    m_fake.calls.clear();
    // Switching back must undo each of the four settings. It also returns the terrain's detail
    // scale to 1.
    MapSetPref(MAP_PREF_FULL_DETAIL, 0);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"fog 1.00", "zonesDetail 1", "propsDetail 1", "lodScale 1"}));
    EXPECT_EQ(TrnGetDetailScale(), 1u);

    m_fake.calls.clear();
    MapCinematicBegin();
    EXPECT_EQ(MapGet()->cinematic, 1u);
    MapCinematicEnd();
    EXPECT_EQ(MapGet()->cinematic, 0u);
    // The first four calls come from the begin, the other five from the end. The begin limits the
    // terrain by its budget and doesn't switch its updates off, yet the end does switch them on.
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"budget 1", "propsUpdates 0", "zonesUpdates 0", "sounds 0 1",
                                                      "budget 0", "terrainUpdates 1", "propsUpdates 1",
                                                      "zonesUpdates 1", "sounds 1 1"}));
    m_fake.calls.clear();
    MapApplyPrefs();
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"prefsApply"}));
    MapUnload();
    // Cleared after the unload, so that calls made by the unload itself don't count.
    m_fake.calls.clear();
    MapCinematicBegin();
    MapApplyPrefs();
    EXPECT_TRUE(m_fake.calls.empty());  // no map: nothing
}

TEST_F(MapQuery, UnfilledFeaturesAnswerAsAnEmptyMap) {
    // From here on the map is loaded but no feature can answer, so what comes back are the map
    // core's own defaults.
    MapSetFeatureProcs(nullptr);
    const AgentPoint point = P(10, 10, 2);
    // This and the other outputs start with values that differ from the expected defaults, so a
    // default has to be written and not just left in place.
    float            altitude = 9;
    EXPECT_FALSE(MapQueryAltitude(&point, 10, &altitude, nullptr));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(MapGetSurfaceType(&point), 0u);
    const AgentPoint ground = P(10, 10);
    EXPECT_EQ(MapGetSurfaceType(&ground), 0u);
    Vec3 v = {1, 2, 3}, dir = {0, 0, 1};
    u32  plane = 5;
    EXPECT_FALSE(MapPickRay(&v, &dir, &v, &plane));
    float t = 1;
    EXPECT_FALSE(MapQuerySight(&v, &dir, 0x1C, &t, 0));
    EXPECT_FALSE(MapIntersectTerrain(&v, &dir, &t));
    EXPECT_EQ(MapGetWaterHeight(), 0.0f);
    EXPECT_EQ(MapEnvGetValue(), 0u);
    EXPECT_EQ(MapGetCubeMapByIndex(1), nullptr);
    EXPECT_EQ(MapGetPropName(0), nullptr);
    MapEnvLight light{};
    MapGetLight(1, &light);
    // A quarter of pi, that is, 45 degrees.
    EXPECT_EQ(light.sunAngle, 0.7853982f);
    EXPECT_EQ(light.ambientColour[0], 0xFF);
    EXPECT_EQ(light.sunIntensity, 0.8f);
    AgentPoint out[2];
    u32        count = 5;
    const AgentPoint goal = P(500, 500);
    MapFindPath(&point, &goal, 1000, 2, &count, out);
    EXPECT_EQ(count, 0u);
    // No route can be found, so the result is the maximum of 1000 plus 1, as in the distance test
    // above.
    EXPECT_EQ(MapGetPathDistance(&point, &goal, 1000, false), 1001.0f);
    float basic[2] = {7, 7};
    MapTerrainGetBasic(basic, 1);
    EXPECT_EQ(basic[0], 0.0f);
}

// Arguments outside their range assert before any feature is asked. gtest runs each of these calls
// in a child process, so one assertion doesn't keep the next from being tried.
TEST_F(MapQuery, BrokenTypesAssert) {
    MapEnvLight light{};
    EXPECT_DEATH(MapGetLight(2, &light), "No valid case for switch variable 'type'");
    float basic[2];
    // MAP_ELEMENTS itself is the first index past the end.
    EXPECT_DEATH(MapTerrainGetBasic(basic, MAP_ELEMENTS), "element < MAP_ELEMENTS");
    u32 centre[2], count[2];
    EXPECT_DEATH(MapTerrainGetVertexRect(nullptr, 1, nullptr, centre, count), "vertexRect");
}

// The overlay picture, pixel by pixel from the averaging formula, red = ((sum + S / 2) / S x 15
// + 128) >> 8 with S = source width x height.
TEST(MapPathOverlay, PicturesOfEqualAndUnequalDimensions) {
    struct Row {
        std::vector<u32> src;
        std::vector<u8>  mask;
        std::vector<u32> dst;
        std::vector<u16> pixels;
    };
    // Red lies above bit 11 in the 16-bit pixel. The averaged rows write it as 15 << 11, and the
    // loop at the end of the test requires a fully blocked picture to give this same value.
    const u16 R = MAP_PATH_OVERLAY_BLOCKED;
    const Row rows[] = {
        // 4 x 4 is already square powers of two: non-zero bytes are red.
        {{4, 4}, {1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 4},
         {R, 0, 0, R, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, R}},
        // 3 x 2 -> 4 x 2, S = 6; in x a source pixel is 4 wide, an output pixel 3. Output 0
        // covers [0, 3) of column 0: weight 256 x 3 x 2 = 1536 = 256 S, so a blocked byte
        // gives (256 x 15 + 128) >> 8 = 15. Output 1 covers [3, 6): 1 of column 0, 2 of
        // column 1: with only column 0 blocked sum = 256 x 1 x 2 = 512, (512 + 3) / 6 = 85,
        // (85 x 15 + 128) >> 8 = 5. Output 2 covers [6, 9): 2 of column 1, 1 of column 2.
        {{3, 2}, {1, 0, 0, 1, 0, 0}, {4, 2},
         {15 << 11, 5 << 11, 0, 0, 15 << 11, 5 << 11, 0, 0}},
        {{3, 2}, {0, 0, 1, 0, 0, 1}, {4, 2},
         {0, 0, 5 << 11, 15 << 11, 0, 0, 5 << 11, 15 << 11}},
        // 1 x 3 -> 4 x 4 (square in width): x: S = 3, an output pixel is 1 wide of a source
        // pixel 4 wide; y: output 3 high, source 4 high. Output row 1 covers [3, 6): 1 of row
        // 0 and 2 of row 1; with row 0 blocked sum = 256 x 1 x 1 = 256, (256 + 1) / 3 = 85,
        // (85 x 15 + 128) >> 8 = 5.
        {{1, 3}, {1, 0, 0}, {4, 4},
         {15 << 11, 15 << 11, 15 << 11, 15 << 11, 5 << 11, 5 << 11, 5 << 11, 5 << 11, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        u32         dst[2];
        TArray<u16> pixels(16);
        MapPathOverlayImage(row.src.data(), row.mask.data(), dst, &pixels);
        // The dimensions are an output: the function picks them, and the pixel array has to match
        // them in length.
        EXPECT_EQ(std::vector<u32>(dst, dst + 2), row.dst);
        EXPECT_EQ(std::vector<u16>(pixels.Ptr(), pixels.Ptr() + pixels.Count()), row.pixels) << row.src[0];
    }
    // A fully blocked mask of any shape is red all over; an open one black.
    for (u32 w : {5u, 24u, 40u}) {
        // With every source byte blocked the sum is 256 S, and (256 S + S / 2) / S is 256 whatever
        // S is, since the half is lost in the division. So the red is 15 in each pixel, and no
        // seam may show where output and source pixels overlap unevenly.
        for (u8 byte : {0, 1}) {
            const u32       src[2] = {w, 24};
            std::vector<u8> mask(w * 24, byte);
            u32             dst[2];
            TArray<u16>     pixels(16);
            MapPathOverlayImage(src, mask.data(), dst, &pixels);
            for (u32 i = 0; i < pixels.Count(); ++i)
                ASSERT_EQ(pixels[i], byte ? R : 0) << w << " " << i;
        }
    }
}

// The same default map on top of a graphics device, for queries that create textures. The fakes
// aren't installed here; a test that needs them sets them itself.
class MapQueryDevice : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        s_queryFake = &m_fake;
        ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    }
    // The map may hold textures, so it has to be unloaded before the base class takes the device
    // down.
    void TearDown() override {
        MapSetFeatureProcs(nullptr);
        MapUnload();
        s_queryFake = nullptr;
        GrDeviceTest::TearDown();
    }
    QueryFake m_fake;
};

TEST_F(MapQueryDevice, DefaultCubeIsOneGreyTextureKeptByTheMap) {
    const Vec3     at   = {0, 0, 0};
    HGrTextureCube cube = MapGetCubeMap(&at);
    ASSERT_NE(cube, nullptr);
    // The second query returns the handle the map kept. The caller doesn't own it and must not
    // close it.
    EXPECT_EQ(MapGetCubeMap(&at), cube);
    const u32 live = IGrTextureCubeGetLiveCount();
    EXPECT_GE(live, 1u);
    MapUnload();  // the map closes it
    // Compared with the count taken before the unload, so cubes alive for other reasons don't
    // disturb the check.
    EXPECT_EQ(IGrTextureCubeGetLiveCount(), live - 1);
}

TEST_F(MapQueryDevice, PathOverlayToggles) {
    MapFeatureProcs procs = QueryFakeProcs();
    MapSetFeatureProcs(&procs);
    m_fake.maskDims[0] = 64;
    m_fake.maskDims[1] = 64;
    // An open mask of the right size, 64 x 64 = 4096 bytes, so the first toggle succeeds.
    m_fake.mask.assign(64 * 64, 0);
    MapTogglePathOverlay();
    EXPECT_EQ(MapGet()->pathOverlay, 1u);
    ASSERT_NE(m_fake.overlay, nullptr);
    // Closes the duplicate made by the fake; the map's own handle isn't touched by this.
    HandleClose(m_fake.overlay);
    MapTogglePathOverlay();
    EXPECT_EQ(MapGet()->pathOverlay, 0u);
    // The second toggle hides the overlay without making another picture.
    EXPECT_EQ(m_fake.shown, (std::vector<bool>{true, false}));

    // A mask shorter than its dimensions is refused: no picture, the overlay stays off.
    MapLogCapture log;
    // Cleared, so that the handle closed above can't be taken for a new picture.
    m_fake.overlay = nullptr;
    // 100 bytes against the 4096 that the dimensions still claim: averaging would read far past
    // the end of the mask.
    m_fake.mask.resize(100);
    MapTogglePathOverlay();
    EXPECT_EQ(MapGet()->pathOverlay, 0u);
    EXPECT_EQ(m_fake.overlay, nullptr);
    EXPECT_TRUE(log.Has("MapTogglePathOverlay() mask of 100 bytes for 64 x 64 tiles"));
}

}  // namespace
