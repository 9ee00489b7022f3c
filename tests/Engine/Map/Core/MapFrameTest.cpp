// The map's frame over fake features on the recording back end: what each pass collects for the
// reflection settings, the clear report, the listener, the snapshot, the first update after a
// load, and the ground overlays.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Sound/SndMain.h"

#include "Support/GrTestDevice.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Holds both the answers the fake features give and the record of what they were asked. A test
// changes the answers between frames and clears calls before the part it wants to check.
struct FrameFake {
    std::vector<std::string> calls;
    u32                      reflects     = 1;
    u32                      reflectFlags = 7;
    f32                      waterValue   = 0.0f;  // the sea at z 0
    u8                       fog[3]       = {0x10, 0x20, 0x30};
    HGrModel                 model        = nullptr;  // what every collector adds
    u32                      geoCalls     = 0;
    Vec3                     envTarget{}, envView{};
    float                    lastCircle[3] = {};
    // Starts at 9, which is neither of the values expected, so a test can tell a camera update
    // that never came from one that passed 0 or 1.
    u32                      full = 9;
};
// The fake procs capture nothing and ignore their object pointer, so they find the current test's
// state here. It has to be set before the map can call them and stay set until the map is
// unloaded.
FrameFake* s_frameFake = nullptr;

// Adds the same handle every time, so the number of models in a list equals the number of collect
// calls, and a handle that differs must come from the map itself.
void Add(const char* what, TArray<HGrModel>* models) {
    s_frameFake->calls.push_back(what);
    models->Add(s_frameFake->model);
}

MapFeatureProcs FrameFakeProcs() {
    // Value-initialised, so the procs not assigned below do not hold garbage.
    MapFeatureProcs p{};
    p.terrain.collect = [](void*, u32 pass, TArray<HGrModel>* m) { Add(pass ? "terrain 1" : "terrain 0", m); };
    p.terrain.updateCamera = [](void*, const Vec3*, const Vec3*, u32 full) { s_frameFake->full = full; };
    // Records the circle as x, y and radius and counts the call, which is how the overlay tests
    // see whether geometry was rebuilt. The ring returned is real geometry of that radius, because
    // the overlay goes on to make a model from it.
    p.terrain.queryGeoCircle = [](void*, const float circle[3]) -> HGrGeoset {
        ++s_frameFake->geoCalls;
        std::copy(circle, circle + 3, s_frameFake->lastCircle);
        const float pos[3] = {circle[0], circle[1], 0}, height[2] = {0, 1};
        return GrBuildRingGeoset(pos, circle[2], height, 3);
    };
    // Ignores the shape and gives a ring of radius 5 around the first point. The tests need valid
    // geometry and the count, not the outline.
    p.terrain.queryGeoPolygon = [](void*, u32, const float2* points) -> HGrGeoset {
        ++s_frameFake->geoCalls;
        const float pos[3] = {points[0].x, points[0].y, 0}, height[2] = {0, 1};
        return GrBuildRingGeoset(pos, 5, height, 3);
    };
    p.props.collect = [](void*, u32 pass, f32, u32, TArray<HGrModel>* m, TArray<HGrModel>*) {
        Add(pass ? "props 1" : "props 0", m);
    };
    p.zones.collect = [](void*, u32 pass, f32, f32, u32, TArray<HGrModel>* m) { Add(pass ? "zones 1" : "zones 0", m); };
    p.shore.collect = [](void*, TArray<HGrModel>* m) { Add("shore", m); };
    p.water.collect = [](void*, TArray<HGrModel>* m) { Add("water", m); };
    // Only the count is recorded. Models handed in by the caller make no collect call, so they
    // show up as a count one higher than the names in front of it.
    p.water.renderReflection = [](void*, u32 count, const HGrModel*) {
        s_frameFake->calls.push_back("reflect " + std::to_string(count));
    };
    p.environment.collect = [](void*, const Vec3*, TArray<HGrModel>* m) { Add("sky", m); };
    p.environment.getWaterReflects = [](void*) { return s_frameFake->reflects; };
    p.environment.getReflectFlags = [](void*) { return s_frameFake->reflectFlags; };
    p.environment.getWaterValue = [](void*) { return s_frameFake->waterValue; };
    p.environment.getFogColor = [](void*, u8 c[3]) { std::copy(s_frameFake->fog, s_frameFake->fog + 3, c); };
    p.environment.update = [](void*, void*, f32, const Vec3* target, const Vec3* view) {
        s_frameFake->envTarget = *target;
        s_frameFake->envView   = *view;
    };
    return p;
}

class MapFrame : public GrTransformDeviceTest {
protected:
    // The order matters: the device comes up before the material and the model are made, and the
    // fake state and procs are in place before MapLoad can use them. The map is loaded without
    // file data. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        s_frameFake = &m_fake;
        const float pos[3] = {0, 0, 0}, height[2] = {0, 1};
        const u32 white    = 0xFFFFFFFF;
        m_material         = GrMaterialCreateColor(&white);
        m_fake.model       = GrBuildRingModel(pos, 10, height, 3, m_material);
        ASSERT_NE(m_fake.model, nullptr);
        MapFeatureProcs procs = FrameFakeProcs();
        MapSetFeatureProcs(&procs);
        ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
        m_map = MapGet();
        m_savedReflections = MapGetPref(MAP_PREF_REFLECTIONS);
    }
    // Undoes SetUp from the map outwards. The map goes first, while its procs and the shared model
    // still exist, then the procs, the handles and the state pointer, and the device last.
    void TearDown() override {
        MapSetPref(MAP_PREF_REFLECTIONS, m_savedReflections);
        MapUnload();
        MapSetFeatureProcs(nullptr);
        HandleCloseSafe(m_fake.model);
        HandleCloseSafe(m_material);
        s_frameFake = nullptr;
        GrTransformDeviceTest::TearDown();
    }
    // Up is negative z in these tests, so an eye at z -500 stands above the ground at 0. The
    // direction MapUpdate returns is dropped here; the test that needs it calls MapUpdate itself.
    void Update(Vec3 eye, Vec3 target) {
        const Vec3 up = {0, 0, -1};
        Vec3       dir;
        MapUpdate(0.016f, &eye, &target, &up, &dir);
    }
    FrameFake   m_fake;
    HGrMaterial m_material        = nullptr;
    MapContext* m_map             = nullptr;
    // TearDown writes this value back even if SetUp stopped before reading the real preference, so
    // it needs a usable start value.
    u32         m_savedReflections = 2;
};

// Setting 0 draws the sky alone whatever the flags. At 1 the flag 4 adds the terrain, at 2 the
// flag 1 adds the agents and 2 adds props and zones, and at 3 all of them come in with no flags
// set. In the row {3, 0, true} that is props, zones, terrain, agent and sky, hence 5.
TEST_F(MapFrame, TheReflectionPassCollectsWhatTheQualityAndTheFlagsAsk) {
    struct Row {
        u32         reflections, flags;
        bool        agents;
        const char* want;
    } rows[] = {
        {1, 4, true, "terrain 1,sky,reflect 2"},
        {1, 3, true, "sky,reflect 1"},
        {0, 7, true, "sky,reflect 1"},
        {2, 0, true, "sky,reflect 1"},
        {2, 1, true, "sky,reflect 2"},  // the agent and the sky
        {2, 2, false, "props 1,zones 1,sky,reflect 3"},
        {3, 0, true, "props 1,zones 1,terrain 1,sky,reflect 5"},
        {3, 0, false, "props 1,zones 1,terrain 1,sky,reflect 4"},
    };
    Update({0, -1000, -500}, {0, 0, 0});
    // The reflection pass depends on the water bit that the update has just worked out. Without it
    // every row would fail for the same reason, so the test stops here.
    ASSERT_TRUE(m_map->elementMask & MAP_ELEMENT_WATER);
    for (const Row& r : rows) {
        MapSetPref(MAP_PREF_REFLECTIONS, r.reflections);
        m_fake.reflectFlags = r.flags;
        m_fake.calls.clear();
        MapRenderReflection(0.016f, r.agents ? 1 : 0, &m_fake.model);
        std::string got;
        for (const std::string& c : m_fake.calls)
            got += (got.empty() ? "" : ",") + c;
        EXPECT_EQ(got, r.want) << r.reflections << " " << r.flags;
        // The pass collects into the map's own scratch list and has to leave it empty, or its
        // models would turn up in the next pass.
        EXPECT_EQ(m_map->renderModels.Count(), 0u);
    }

    // Water that does not reflect, or none in sight: no pass.
    m_fake.calls.clear();
    // The two reasons are tried one at a time: reflects goes back to 1 before the water is taken
    // out of sight. The calls are cleared only once, so the last check covers both passes.
    m_fake.reflects = 0;
    MapRenderReflection(0.016f, 0, nullptr);
    m_fake.reflects   = 1;
    m_fake.waterValue = -5000.0f;  // the sea far below the ground
    Update({0, -1000, -500}, {0, 0, 0});
    EXPECT_FALSE(m_map->elementMask & MAP_ELEMENT_WATER);
    MapRenderReflection(0.016f, 0, nullptr);
    EXPECT_TRUE(m_fake.calls.empty());
}

TEST_F(MapFrame, TheVisibilityDebugDisplayJoinsTheMainPassOnlyWhenSwitchedOn) {
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    Update({0, -1000, -500}, {0, 0, 0});
    TArray<HGrModel> models(16);
    u32              clear = 0, colour = 0;
    MapRender(0.016f, &models, nullptr, &clear, &colour);
    // Switched off before the first assertion that could leave the test, because TearDown restores
    // only the reflection setting.
    MapSetPref(MAP_PREF_VIS_DEBUG, 0);
    // props, zones, terrain, shore, the cell outlines, sky, water, the picture's quad
    ASSERT_EQ(models.Count(), 8u);
    // The fakes add one shared handle, so a different one marks a model made by the map: index 4,
    // after props, zones, terrain and shore, is the cell outlines, and index 7, the last, is the
    // quad.
    EXPECT_NE(models[4], m_fake.model);
    EXPECT_NE(models[7], m_fake.model);
    EXPECT_NE(models[4], models[7]);
    // Drawn as the game view draws the main pass: every model has the transform state it is
    // seen through, the picture's quad too.
    GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
    GrDeviceFlush(nullptr);

    models.Clear();
    Update({0, -1000, -500}, {0, 0, 0});
    MapRender(0.016f, &models, nullptr, &clear, &colour);
    EXPECT_EQ(models.Count(), 6u);
}

TEST_F(MapFrame, TheMainPassReportsTheClearColourOnlyWithWaterInSight) {
    Update({0, -1000, -500}, {0, 0, 0});
    TArray<HGrModel> models(16);
    // Clear starts at 9 so that the 1 expected with water and the 0 expected without it both have
    // to be written.
    u32              clear = 9, colour = 0;
    MapRender(0.016f, &models, nullptr, &clear, &colour);
    EXPECT_EQ(clear, 1u);
    // The fog bytes 0x10, 0x20, 0x30 go in from the lowest byte up under a full alpha: 0x10 | 0x20
    // << 8 | 0x30 << 16 | 0xFF << 24 gives 0xFF302010.
    EXPECT_EQ(colour, 0xFF302010u);
    std::string got;
    for (const std::string& c : m_fake.calls)
        got += (got.empty() ? "" : ",") + c;
    EXPECT_EQ(got, "props 0,zones 0,terrain 0,shore,sky,water");
    EXPECT_EQ(models.Count(), 6u);

    m_fake.waterValue = -5000.0f;
    Update({0, -1000, -500}, {0, 0, 0});
    m_fake.calls.clear();
    models.SetCount(0);
    // Without water in sight the colour output is left alone, so a caller may use it only when
    // clear is 1. Shore and water also drop out of the pass.
    colour = 0x12345678;
    MapRender(0.016f, &models, nullptr, &clear, &colour);
    EXPECT_EQ(clear, 0u);
    EXPECT_EQ(colour, 0x12345678u);
    got.clear();
    for (const std::string& c : m_fake.calls)
        got += (got.empty() ? "" : ",") + c;
    EXPECT_EQ(got, "props 0,zones 0,terrain 0,sky");
    // No clear output: nothing reported.
    MapRender(0.016f, &models, nullptr, nullptr, nullptr);
}

TEST_F(MapFrame, TheListenerStandsAtMost360UnitsFromTheTargetOutsideCinematics) {
    // The eye is 1000 units from the target, so the listener is placed on the line between them,
    // 360 from the target, at y -360.
    Update({0, -1000, 0}, {0, 0, 0});
    const f32* at = SndGetListenerPosition();
    EXPECT_NEAR(at[0], 0.0f, 1e-3f);
    EXPECT_NEAR(at[1], -360.0f, 1e-2f);
    EXPECT_NEAR(at[2], 0.0f, 1e-3f);

    // The distance is the square root of 100² + 200² + 50², about 229, which is below the limit.
    Update({100, 200, -50}, {0, 0, 0});  // nearer than 360: at the eye
    at = SndGetListenerPosition();
    EXPECT_NEAR(at[0], 100.0f, 1e-3f);
    EXPECT_NEAR(at[1], 200.0f, 1e-3f);

    // The listener is placed during the update, so the cinematic has to begin before it. The eye
    // is again 1000 away, but this time the listener stays with it.
    MapCinematicBegin();
    Update({0, 1000, 0}, {0, 0, 0});
    at = SndGetListenerPosition();
    EXPECT_NEAR(at[1], 1000.0f, 1e-3f);
    MapCinematicEnd();
}

// The same camera twice, then one 1000 units further on. The first update after a load marks every
// cell visible, the second must have replaced that with a real result, and only the move causes a
// recast, seen as full going from 1 to 0.
TEST_F(MapFrame, TheFirstUpdateShowsEverythingAndTheSecondTheCast) {
    Update({0, 0, -300}, {0, 100, 0});
    const u32* end   = nullptr;
    const u32* first = MapVisGetBits(0, 0, &end);
    EXPECT_TRUE(std::all_of(first, end, [](u32 w) { return w == 0xFFFFFFFF; }));
    EXPECT_EQ(m_fake.full, 1u);
    Update({0, 0, -300}, {0, 100, 0});
    first = MapVisGetBits(0, 0, &end);
    EXPECT_FALSE(std::all_of(first, end, [](u32 w) { return w == 0xFFFFFFFF; }));
    EXPECT_EQ(m_fake.full, 1u) << "no recast: the terrain updates fully";
    Update({0, 1000, -300}, {0, 1100, 0});
    EXPECT_EQ(m_fake.full, 0u) << "a recast: not";
    // The environment gets the target and the unit view direction.
    EXPECT_EQ(m_fake.envTarget.y, 1100.0f);
    // From (0, 1000, -300) to (0, 1100, 0) the difference is (0, 100, 300) with length about
    // 316.2, so y is about 0.316.
    EXPECT_NEAR(m_fake.envView.y, 100.0f / std::sqrt(100.0f * 100.0f + 300.0f * 300.0f), 1e-2f);
}

// With the eye on the target the difference has no length, and normalising it would give NaN. The
// direction (0, 1, 0) of the first update must be kept, both in the returned value and in what the
// environment receives.
TEST_F(MapFrame, AnEyeOnItsTargetKeepsTheLastViewDirection) {
    const Vec3 up = {0, 0, -1};
    Vec3       dir;
    Vec3       eye = {0, 0, -100}, target = {0, 100, -100};
    MapUpdate(0.016f, &eye, &target, &up, &dir);
    EXPECT_NEAR(dir.y, 1.0f, 1e-2f);
    MapUpdate(0.016f, &eye, &eye, &up, &dir);
    EXPECT_NEAR(dir.y, 1.0f, 1e-2f);
    EXPECT_FALSE(std::isnan(dir.x) || std::isnan(m_fake.envView.x));
}

// A snapshot borrows the live map's camera and lists for a picture in the middle of a session. Its
// camera differs from the live one in eye and target, so a value left behind would show. It is
// tried with a render target and with null.
TEST_F(MapFrame, ASnapshotLeavesCameraScratchListAndElementMaskAsTheyWere) {
    Update({10, 20, -300}, {30, 40, 0});
    const u32 mask = m_map->elementMask;
    const Vec3 eye = {500, 500, -800}, target = {0, 0, 0}, up = {0, 0, -1};
    const u32        dims[2] = {64, 64};
    const HGrTexture rt      = GrTextureCreateRenderTarget(dims, true);
    ASSERT_NE(rt, nullptr);
    for (HGrTexture target2 : {rt, (HGrTexture) nullptr}) {
        m_fake.calls.clear();
        MapRenderSnapshot(&eye, &target, &up, target2);
        GrDeviceFlush(nullptr);  // the game view's end of frame
        EXPECT_EQ(m_map->eye.x, 10.0f);
        EXPECT_EQ(m_map->target.y, 40.0f);
        EXPECT_EQ(m_map->up.z, -1.0f);
        EXPECT_EQ(m_map->renderModels.Count(), 0u);
        EXPECT_EQ(m_map->elementMask, mask);
        // Shows that the scene really was collected; a snapshot that did nothing would also leave
        // the state unchanged.
        EXPECT_NE(std::find(m_fake.calls.begin(), m_fake.calls.end(), "terrain 0"), m_fake.calls.end());
    }
    HandleClose(rt);
}

// ---- Ground overlays -------------------------------------------------------------------------

class MapOverlays : public MapFrame {
protected:
    void SetUp() override {
        MapFrame::SetUp();
        const u32 white = 0xFFFFFFFF;
        m_texture       = GrTextureCreateColor(&white);
    }
    // The texture is released while the device still exists, since the base class takes that down.
    // Tests must have closed their overlays by now, because unloading the map asserts on open
    // ones.
    void TearDown() override {
        HandleCloseSafe(m_texture);
        MapFrame::TearDown();
    }
    // Runs the overlay list alone, with a fresh array each time, so the result is the number of
    // overlays drawn in this one call.
    u32 Collect() {
        TArray<HGrModel> models(8);
        MapOverlayListCollect(&m_map->overlays, m_map, 0.016f, &models);
        return models.Count();
    }
    HGrTexture m_texture = nullptr;
};

// Creation raises 0.3 to 1, while setting the radius later takes 0.3 as it is, and that value
// reaches the terrain query. Closing the handle also takes the overlay out of the map's list.
TEST_F(MapOverlays, ACircleIsAtLeastOneUnitAtCreationButNotWhenSet) {
    HMapOverlay o = MapOverlayCreateCircle(0.3f, 1, &m_texture, nullptr);
    EXPECT_EQ(MapOverlayGetRadius(o), 1.0f);
    MapOverlaySetRadius(o, 0.3f);
    EXPECT_EQ(MapOverlayGetRadius(o), 0.3f);
    EXPECT_EQ(Collect(), 1u);
    EXPECT_FLOAT_EQ(m_fake.lastCircle[2], 0.3f);
    HandleClose(o);
    EXPECT_TRUE(m_map->overlays.list.empty());
}

// geoCalls follows the rebuilds: 1 at the first collect, still 1 after the same position is set
// again, 2 after x moves from 100 to 101, 3 after the camera update and still 3 at the next
// collect.
TEST_F(MapOverlays, GeometryIsBuiltOnceUntilSomethingChanges) {
    HMapOverlay      o        = MapOverlayCreateCircle(5, 1, &m_texture, nullptr);
    const AgentPoint at       = {{100, 200}, 0, nullptr};
    const float      rot[2]   = {0, 1};
    MapOverlaySetPosition(o, &at, rot);
    EXPECT_EQ(Collect(), 1u);
    EXPECT_EQ(m_fake.geoCalls, 1u);
    EXPECT_EQ(m_fake.lastCircle[0], 100.0f);
    MapOverlaySetPosition(o, &at, rot);  // the same place
    EXPECT_EQ(Collect(), 1u);
    EXPECT_EQ(m_fake.geoCalls, 1u);
    const AgentPoint there = {{101, 200}, 0, nullptr};
    MapOverlaySetPosition(o, &there, rot);
    EXPECT_EQ(Collect(), 1u);
    EXPECT_EQ(m_fake.geoCalls, 2u);
    // A camera change rebuilds every overlay once.
    Update({0, -1000, -500}, {0, 0, 0});
    EXPECT_EQ(Collect(), 1u);
    EXPECT_EQ(m_fake.geoCalls, 3u);
    EXPECT_EQ(Collect(), 1u);
    EXPECT_EQ(m_fake.geoCalls, 3u);
    // Hidden: kept but not drawn.
    MapOverlayHide(o);
    EXPECT_EQ(Collect(), 0u);
    MapOverlayShow(o);
    EXPECT_EQ(Collect(), 1u);
    HandleClose(o);
}

// Geometry is built at collect time and not at creation, so an overlay with alpha 0 has no model
// yet and callers must expect null. Raising alpha to 10 makes the next collect build it.
TEST_F(MapOverlays, AnOverlayWithAlphaZeroIsNeitherBuiltNorDrawn) {
    HMapOverlay o = MapOverlayCreateCircle(5, 1, &m_texture, nullptr);
    MapOverlaySetAlpha(o, 0);
    EXPECT_EQ(Collect(), 0u);
    EXPECT_EQ(m_fake.geoCalls, 0u);
    EXPECT_EQ(MapOverlayGetModel(o), nullptr);
    MapOverlaySetAlpha(o, 10);
    EXPECT_EQ(Collect(), 1u);
    EXPECT_EQ(m_fake.geoCalls, 1u);
    HandleClose(o);
}

TEST_F(MapOverlays, TheMainPassDrawsOverlaysOnlyWithTheirElementBit) {
    const float rect[4] = {-10, -5, 10, 5};
    HMapOverlay o       = MapOverlayCreateRect(rect, 1, &m_texture, nullptr);
    Update({0, -1000, -500}, {0, 0, 0});
    TArray<HGrModel> models(16);
    MapRender(0.016f, &models, nullptr, nullptr, nullptr);
    EXPECT_NE(std::find(models.Ptr(), models.Ptr() + models.Count(), MapOverlayGetModel(o)),
              models.Ptr() + models.Count());
    // Cleared by hand after the update. The list is emptied too, so that the search below sees
    // only what the second pass added.
    m_map->elementMask &= ~MAP_ELEMENT_OVERLAYS;
    models.SetCount(0);
    MapRender(0.016f, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::find(models.Ptr(), models.Ptr() + models.Count(), MapOverlayGetModel(o)),
              models.Ptr() + models.Count());
    HandleClose(o);
}

// Both layers pulse, so their values have to match: 0.7 for both is accepted, but setting layer 0
// alone to 0.5 would leave 0.7 on layer 1. Index 2 is out of range for two layers.
TEST_F(MapOverlays, PulsingLayersMustAgreeAndAnOpenHandleOutlivingItsMapAsserts) {
    const HGrTexture textures[2] = {m_texture, m_texture};
    const u32        flags[2]    = {MAP_OVERLAY_PULSE_ALPHA, MAP_OVERLAY_PULSE_ALPHA};
    HMapOverlay      o           = MapOverlayCreateCircle(5, 2, textures, flags);
    const MapOverlayParam both[2] = {{0, 0, 0.7f}, {1, 0, 0.7f}};
    MapOverlaySetParams(o, 2, both);
    const MapOverlayParam one = {0, 0, 0.5f};
    EXPECT_DEATH(MapOverlaySetParams(o, 1, &one), "validated");
    const MapOverlayParam bad = {2, 0, 0.5f};
    EXPECT_DEATH(MapOverlaySetParams(o, 1, &bad), "ptr->layerIndex < m_layerArray.Count()");
    // Each death check runs in a child process, so here the map is still loaded and the overlay
    // open, and both can be closed normally. The text is a regular expression, hence the escaped
    // parentheses.
    EXPECT_DEATH(MapUnload(), "!m_list.Head\\(\\)");
    HandleClose(o);
}

}  // namespace
