// The environment's blend of zones, its fades and fireworks night, the gust wind against a Python
// script of its formulas, and the string table of its records.
#include "Engine/Map/Environment/Env.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcTest.h"

#include "Support/GrTestDevice.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const MapParams kEnvParams = {-12288.0f, -12288.0f, 12288.0f, 12288.0f, 0x03000000, {}};

// A circle zone at (x, y) with full weight inside sqrt(inner) and none beyond sqrt(outer).
EnvZoneDesc Circle(f32 x, f32 y, f32 inner, f32 outer, u32 flags, u8 fog) {
    EnvZoneDesc z;
    z.settings.centreX = x;
    z.settings.centreY = y;
    z.settings.inner   = inner * inner;
    z.settings.outer   = outer * outer;
    z.settings.flags   = flags;
    z.settings.fogColour[0] = z.settings.fogColour[1] = z.settings.fogColour[2] = fog;
    z.settings.fogEnd  = 1000.0f * fog;
    return z;
}

// The weight of a circle zone at distance d: (outer - d^2) / (outer - inner).
f32 RingWeight(f32 inner, f32 outer, f32 d) {
    return (outer * outer - d * d) / (outer * outer - inner * inner);
}

class Env : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);  // the game thread's, with its generator
        PropContextSet(m_context);
    }
    void TearDown() override {
        EnvFree(m_env);
        GrDeviceFlush(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GrTransformDeviceTest::TearDown();
    }
    void Make(const std::vector<EnvZoneDesc>& zones, const std::vector<EnvTagDesc>& tags = {},
              const EnvSettings& global = EnvSettings()) {
        m_env = EnvCreateFromRecords(&kEnvParams, global, zones, tags, nullptr, nullptr);
    }
    void Update(f32 x, f32 y, f32 seconds = 0.016f) {
        const Vec3 target = {x, y, 0}, view = {0, 1, 0};
        EnvUpdate(m_env, nullptr, seconds, &target, &view);
    }
    EnvContext*  m_env     = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(Env, NoZoneNearTheCameraLeavesTheGlobalRecord) {
    Make({Circle(5000, 5000, 100, 200, 0xFFFFFFFF, 10)});
    Update(0, 0);
    const EnvSettings& b = EnvGetBlended(m_env);
    const EnvSettings  g;
    EXPECT_EQ(b.fogColour[0], g.fogColour[0]);
    EXPECT_EQ(b.fogColour[2], g.fogColour[2]);
    EXPECT_EQ(b.fogEnd, g.fogEnd);
    EXPECT_EQ(b.sunIntensity, g.sunIntensity);
    EXPECT_EQ(b.waterColours[0], g.waterColours[0]);
    const auto pairs = EnvGetCloudPairs(m_env);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, -1);
    EXPECT_FLOAT_EQ(pairs[0].second, 1.0f);
    EXPECT_EQ(PostProcGetBases()->tintAmount, 0.0f);
}

TEST_F(Env, ZonesShareTheirWeightWithTheGlobalRecord) {
    // Two zones whose rings cross the camera at weights 0.3 and 0.4, and two at 0.8 each.
    const f32 d = 150;
    auto      outerFor = [&](f32 w) {  // outer radius giving weight w at distance d with inner 100
        return std::sqrt((d * d - w * 100 * 100) / (1 - w));
    };
    struct Row {
        f32 wa, wb;
    } rows[] = {{0.3f, 0.4f}, {0.8f, 0.8f}};
    for (const Row& r : rows) {
        EnvFree(m_env);
        Make({Circle(d, 0, 100, outerFor(r.wa), 0xFFFFFFFF, 20), Circle(-d, 0, 100, outerFor(r.wb), 0xFFFFFFFF, 220)});
        Update(0, 0);
        const EnvSettings& b     = EnvGetBlended(m_env);
        const f32          wa    = RingWeight(100, outerFor(r.wa), d), wb = RingWeight(100, outerFor(r.wb), d);
        ASSERT_NEAR(wa, r.wa, 1e-3);
        const f32 total = wa + wb;
        const f32 g     = total < 1 ? 1 - total : 0, sum = total < 1 ? 1 : total;
        const EnvSettings global;
        EXPECT_EQ(b.fogColour[0], (u8)std::lround((wa * 20 + wb * 220 + g * global.fogColour[0]) / sum)) << r.wa;
        EXPECT_EQ(b.fogColour[2], (u8)std::lround((wa * 20 + wb * 220 + g * global.fogColour[2]) / sum)) << r.wa;
        EXPECT_NEAR(b.fogEnd, (wa * 20000 + wb * 220000 + g * global.fogEnd) / sum, 1.0f) << r.wa;
    }
}

TEST_F(Env, AZoneGivesOnlyTheGroupsItsFlagsName) {
    EnvZoneDesc z = Circle(0, 0, 500, 600, ENV_FLAG_LIGHT, 10);  // fog not its own
    z.settings.sunIntensity = 0.1f;
    Make({z});
    Update(0, 0);
    const EnvSettings& b = EnvGetBlended(m_env);
    EXPECT_EQ(b.fogColour[0], EnvSettings().fogColour[0]);
    EXPECT_FLOAT_EQ(b.sunIntensity, 0.1f);
}

TEST_F(Env, ZoneWeights) {
    const EnvZoneDesc circle = Circle(0, 0, 100, 200, 0, 0);
    struct Row {
        f32 x, weight;
    } rows[] = {{0, 1}, {100, 1}, {150, RingWeight(100, 200, 150)}, {200, 0}, {200.5f, 0}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(EnvZoneWeight(circle, r.x, 0), r.weight) << r.x;
    // A ring of no width: full weight inside.
    EXPECT_EQ(EnvZoneWeight(Circle(0, 0, 100, 100, 0, 0), 100, 0), 1.0f);

    EnvZoneDesc square;
    square.polygon        = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    square.settings.inner = 20;  // fade distance
    EXPECT_FLOAT_EQ(EnvZoneWeight(square, 50, 50), 1.0f);
    EXPECT_FLOAT_EQ(EnvZoneWeight(square, 50, 10), 0.5f);
    EXPECT_EQ(EnvZoneWeight(square, 150, 50), 0.0f);
    square.settings.inner = 0;
    EXPECT_EQ(EnvZoneWeight(square, 50, 1), 1.0f);
    // A negative fade distance from map data gives no weight rather than a negative one.
    square.settings.inner = -20;
    EXPECT_EQ(EnvZoneWeight(square, 50, 10), 0.0f);
}

// A chunk's most zones, all around the target and each with its own clouds and sky: two updates
// take about n log n steps (their sorts), each zone's cloud and sky weight finding its entry
// without a walk of those added before it; the two heaviest clouds are kept.
TEST_F(Env, UpdatesAmongTheMostZonesAtOnceTakeAMoment) {
    std::vector<EnvZoneDesc> zones(65535, Circle(0, 0, 50, 100, ENV_FLAG_CLOUD | ENV_FLAG_SKY, 10));
    zones[7] = Circle(0, 0, 100, 200, ENV_FLAG_CLOUD | ENV_FLAG_SKY, 10);
    Make(zones);
    const u64 before = EnvStepsForTest();
    Update(0, 60);
    Update(0, 60);
    EXPECT_LT(EnvStepsForTest() - before, 2u * 4 * 65535 * 16);  // two updates of three sorts; log2 of 65,535 is 16
    const auto pairs = EnvGetCloudPairs(m_env);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, 7);
}

TEST_F(Env, ANegativeFadeDistanceCannotPushAColourPastAByte) {
    EnvZoneDesc z;
    z.polygon        = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
    z.settings.inner = -20;
    z.settings.fogColour[0] = 255;
    EnvZoneDesc full = Circle(0, 0, 500, 600, 0xFFFFFFFF, 255);
    Make({z, full});
    Update(0, 50);
    EXPECT_EQ(EnvGetBlended(m_env).fogColour[0], 255);
}

TEST_F(Env, ThreeCloudZonesBuildCloudsForTheTwoHeaviest) {
    Make({Circle(0, 0, 100, 200, ENV_FLAG_CLOUD, 0), Circle(0, 0, 10, 300, ENV_FLAG_CLOUD, 0),
          Circle(0, 0, 10, 900, ENV_FLAG_CLOUD, 0)});
    Update(150, 0);
    const auto pairs = EnvGetCloudPairs(m_env);
    ASSERT_EQ(pairs.size(), 2u);
    const f32 w[3] = {RingWeight(100, 200, 150), RingWeight(10, 300, 150), RingWeight(10, 900, 150)};
    EXPECT_EQ(pairs[0].first, 2);
    EXPECT_EQ(pairs[1].first, 1);
    EXPECT_NEAR(pairs[0].second, w[2] / (w[2] + w[1]), 1e-5);
    EXPECT_NEAR(pairs[0].second + pairs[1].second, 1.0f, 1e-6);
    (void)w[0];
}

// Zone 255's clouds and the global record's lack of them are told apart (their indices agree in
// their low byte): a camera that leaves the zone over its hard edge sees no cloud model.
TEST_F(Env, CloudsFollowTheZoneWhateverItsIndex) {
    std::vector<EnvZoneDesc> zones(256, Circle(8000, 8000, 10, 20, 0, 0));
    zones[255]                       = Circle(0, 0, 500, 500, ENV_FLAG_CLOUD, 0);
    zones[255].settings.cloudTexture = u"clouds.dds";
    Make(zones);
    Update(0, 0);
    ASSERT_EQ(EnvGetCloudPairs(m_env).at(0).first, 255);
    EXPECT_EQ(EnvGetCloudModelCount(m_env), 1u);
    Update(-5000, -5000);
    ASSERT_EQ(EnvGetCloudPairs(m_env).at(0).first, -1);
    EXPECT_EQ(EnvGetCloudModelCount(m_env), 0u);
    Update(0, 0);
    EXPECT_EQ(EnvGetCloudModelCount(m_env), 1u);
}

TEST_F(Env, FadesCopyTaggedRecordsOverZonesOrTheGlobalRecord) {
    EnvZoneDesc a = Circle(0, 0, 100, 200, 0xFFFFFFFF, 30), b = Circle(5000, 0, 100, 200, ENV_FLAG_FOG, 90);
    Make({a, b}, {{7, 0}, {8, 1}, {9, ENV_GLOBAL}});
    {
        MapLogCapture log;
        EnvFade(m_env, 7, 99);
        EXPECT_TRUE(log.Has("EnvFade() could not find tagged environment 99"));
    }
    Update(0, 0);
    EXPECT_EQ(EnvGetBlended(m_env).fogColour[0], 30);
    // Zone 0 takes zone 1's record but keeps its own place and flags.
    EnvFade(m_env, 7, 8);
    Update(0, 0);
    EXPECT_EQ(EnvGetBlended(m_env).fogColour[0], 90);
    // An unknown source tag: the global record takes it.
    EnvFade(m_env, 1234, 8);
    EXPECT_EQ(EnvGetGlobal(m_env).fogColour[0], 90);
    EXPECT_EQ(EnvGetGlobal(m_env).flags, 0xFFFFFFFFu);
}

TEST_F(Env, FireworksNightKeepsTheFirstSavedGlobalRecord) {
    Make({});
    const u8 fog = EnvGetGlobal(m_env).fogColour[0];
    EnvFireworksStart(m_env, nullptr, nullptr, 3, 0);
    EXPECT_TRUE(EnvHasFireworks(m_env));
    EXPECT_EQ(EnvGetGlobal(m_env).fogColour[0], 0);
    EXPECT_FLOAT_EQ(EnvGetGlobal(m_env).bloom, 0.6f);
    EnvFireworksStart(m_env, nullptr, nullptr, 3, 0);  // again: nothing
    Update(0, 0);
    EXPECT_FLOAT_EQ(PostProcGetBases()->bloom, 0.6f);
    EnvFireworksStop(m_env);
    EXPECT_FALSE(EnvHasFireworks(m_env));
    EXPECT_EQ(EnvGetGlobal(m_env).fogColour[0], fog);
    EXPECT_EQ(EnvGetGlobal(m_env).bloom, 0.0f);
}

// A map is loaded before the one it replaces is freed, and the old environment's free resets the
// device fog and haze: the new environment's next update sends its own again, even where its blend
// did not change (no zone near the camera: its global record since it was made).
TEST_F(Env, TheFreeOfAnOlderEnvironmentLeavesTheNewerOnesFog) {
    EnvSetFogScale(1.0f);
    EnvSettings foggy;
    foggy.fogColour[0] = 0x30, foggy.fogColour[1] = 0x20, foggy.fogColour[2] = 0x10;  // B, G, R
    foggy.fogStart = 300.0f, foggy.fogEnd = 4000.0f, foggy.hazeNear = -50.0f, foggy.hazeFar = -900.0f;
    EnvContext* older = EnvCreateFromRecords(&kEnvParams, EnvSettings(), {}, {}, nullptr, nullptr);
    Make({}, {}, foggy);
    Update(0, 0);
    EnvFree(older);
    Update(0, 0);
    const GrFogEntry* fog = IGrDeviceFromHandle(nullptr)->m_fog.Top();
    EXPECT_EQ(fog->argbColor, 0xFF102030u);
    EXPECT_EQ(fog->fogStart, 300.0f);
    EXPECT_EQ(fog->fogEnd, 4000.0f);
    EXPECT_EQ(fog->hazeStart, 50.0f);
    EXPECT_EQ(fog->hazeEnd, 900.0f);
}

TEST_F(Env, TheGustWindFollowsItsFormulas) {
    EnvSettings g;
    g.wind[0] = 0.5f;
    g.wind[1] = 0.2f;
    g.wind[2] = 0.3f;
    g.wind[3] = 800.0f;
    Make({}, {}, g);
    std::vector<Vec3> got;
    for (int i = 0; i < 5; ++i) {
        Update(0, 0, 0.1f * (f32)(i + 1));
        got.push_back(EnvGetLastWind(m_env));
    }
    EXPECT_FLOAT_EQ(EnvGetWindStrength(m_env), 1.0f);
    const std::vector<std::string> lines = PythonOracleRun(R"PY(
import math
h, e, gust, strength = 0.5, 0.2, 0.3, 800.0
t = 0.0
for i in range(5):
    t += 0.1 * (i + 1)
    s1, s2 = math.sin(3.223 * t + 0.1243123), math.sin(2.223 * t)
    n = math.hypot(s1, s2)
    gx, gy = s2 / n, s1 / n
    b = (math.cos(h) * math.cos(e), math.sin(h) * math.cos(e), math.sin(e))
    u = (b[0] + gust * (gx - b[0]), b[1] + gust * (gy - b[1]), b[2] + gust * (0 - b[2]))
    m = math.sqrt(sum(c * c for c in u))
    print(' '.join('%.6f' % (strength * c / m) for c in u))
)PY");
    ASSERT_EQ(lines.size(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        float x, y, z;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%f %f %f", &x, &y, &z), 3);
        EXPECT_NEAR(got[i].x, x, 0.05f) << i;
        EXPECT_NEAR(got[i].y, y, 0.05f) << i;
        EXPECT_NEAR(got[i].z, z, 0.05f) << i;
    }
}

TEST_F(Env, RecordsHoldTheirStringsWhileTheyLive) {
    const u32   before = EnvInternedCount();
    EnvZoneDesc a      = Circle(0, 0, 1, 2, 0, 0);
    a.settings.name    = u"Zone name";
    a.settings.waterTextures[0] = u"water.tex";
    EnvSettings g;
    g.name = u"Zone name";  // the same text: one entry
    Make({a}, {{1, 0}, {2, ENV_GLOBAL}}, g);
    EXPECT_EQ(EnvInternedCount(), before + 2);
    EnvFade(m_env, 2, 1);  // the global record takes the zone's strings
    EXPECT_EQ(EnvInternedCount(), before + 2);
    EnvFree(m_env);
    m_env = nullptr;
    EXPECT_EQ(EnvInternedCount(), before);
}

TEST_F(Env, LightZoneSelectorOutsideTheThreeAsserts) {
    Make({});
    EnvSelectLightZone(2);
    EnvSelectLightZone(0);
    EXPECT_DEATH(EnvSelectLightZone(3), "No valid case for switch variable 'zone'");
}

}  // namespace

namespace {

// The whole frame over the map's own environment and water.
TEST_F(Env, TheMapFrameRunsOnTheEnvironmentAndTheWater) {
    if (GrDeviceGetMode(nullptr) >= GR_MODES)
        GrDeviceSetMode(nullptr, 0);
    const u32 mode = GrDeviceGetMode(nullptr);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, 0xFFFFFFFF);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_WIDTH, 1280);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_HEIGHT, 720);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_VIDEO_MEMORY, 0x10000000);
    MapTerrainInstall();
    MapWaterInstall();
    EnvInstall();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    MapContext* map = MapGet();
    ASSERT_NE(map->environment, nullptr);
    const Vec3 eye = {0, -800, -600}, target = {0, 0, 0}, up = {0, 0, -1};
    Vec3       dir;
    MapUpdate(0.016f, &eye, &target, &up, &dir);
    MapUpdate(0.016f, &eye, &target, &up, &dir);
    EXPECT_TRUE(map->elementMask & MAP_ELEMENT_WATER);
    EXPECT_EQ(MapEnvGetValue(), 1u);
    MapEnvLight light;
    MapGetLight(0, &light);
    EXPECT_FLOAT_EQ(light.sunIntensity, 0.8f);
    MapRenderReflection(0.016f, 0, nullptr);
    TArray<HGrModel> models(16);
    u32              clear = 0, colour = 0;
    MapRender(0.016f, &models, nullptr, &clear, &colour);
    EXPECT_EQ(clear, 1u);
    EXPECT_EQ(colour, 0xFF608080u);  // the default fog colour
    // The terrain's drawn chunks, the sky's dome and the water's disc.
    TArray<HGrModel> terrainModels(16);
    TrnGetRenderModels(static_cast<TrnTerrain*>(map->terrain), 0, &terrainModels);
    EXPECT_GT(terrainModels.Count(), 0u);
    EXPECT_EQ(models.Count(), terrainModels.Count() + 2);
    GrDeviceFlush(nullptr);
    MapUnload();
    MapSetChunkInfo(MAP_CHUNK_ENVIRONMENT, nullptr);
    MapSetChunkInfo(MAP_CHUNK_WATER, nullptr);
    MapSetChunkInfo(MAP_CHUNK_TERRAIN, nullptr);
    MapSetFeatureProcs(nullptr);
}

}  // namespace
