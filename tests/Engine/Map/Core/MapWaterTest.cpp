// The water: its pictures byte for byte against a Python script of the formulas, the reflection
// sizes, the disc, the Water chunk, the technique the device allows, visibility and the frames.
#include "Engine/Map/MapWater.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"

#include "Support/GrTestDevice.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two lowercase hex digits a byte, the form Python's bytes.hex() prints, so that a level compares
// as plain text with the script's line for it.
std::string WaterHex(const std::vector<u8>& bytes) {
    std::string out;
    // Two digits and the terminator snprintf adds.
    char        two[3];
    for (u8 b : bytes) {
        std::snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

// The script prints one line for each level: the kind, a space and the bytes in hex, from the
// largest level down to 1 x 1. The order of the lines within a kind is therefore the level's
// index, and a mismatch names its texture and level.
TEST(MapWaterPictures, EveryLevelMatchesTheFormulas) {
    // The expected bytes: a Fresnel row falls from 255 at i = 0 to 9 in the middle (255 / 1.5^8 is
    // about 9.95, rounded down). rnd takes halves away from zero, because Python's own round would
    // take them to the even neighbour. Each perturbation texel is du and dv as two's complement
    // bytes, and their amplitude shrinks by 0.75 with each level.
    const std::vector<std::string> lines = PythonOracleRun(R"PY(
import math

def rnd(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)

def fresnel():
    cx, cy = 256, 4
    while True:
        out = bytearray()
        for row in range(cy):
            for i in range(cx):
                out.append(math.floor(255 / (1 + i / cx) ** 8))
        print('fresnel', out.hex())
        if cx == 1 and cy == 1:
            break
        cx, cy = max(cx // 2, 1), max(cy // 2, 1)

def specular():
    n = 256
    while n >= 1:
        out = bytearray()
        for j in range(n):
            for k in range(n):
                d = math.hypot((k + 0.5) / n - 0.5, (j + 0.5) / n - 0.5)
                out.append(int(min(max(255 * (1 - d / 0.6) ** 8, 0), 255)))
        print('specular', out.hex())
        n //= 2

def perturbation():
    n, a = 256, 1.0
    while n >= 1:
        out = bytearray()
        for j in range(n):
            for k in range(n):
                x, y = k / n - 0.5, j / n - 0.5
                p = (55 * (x + y), 80 * (0.85 * y - x), 140 * (x + y), 150 * (0.85 * x - y))
                du = rnd(a * (32 * math.cos(p[0]) + 32 * math.cos(p[1]) + 24 * math.cos(p[2]) + 24 * math.cos(p[3])))
                dv = rnd(a * (32 * math.sin(p[0]) + 32 * math.sin(p[1]) + 24 * math.sin(p[2]) + 24 * math.sin(p[3])))
                out += bytes([du & 0xFF, dv & 0xFF])
        print('perturbation', out.hex())
        n //= 2
        a *= 0.75

fresnel()
specular()
perturbation()
)PY");
    // Slots 0, 1 and 2 stand for fresnel, specular and perturbation; the array got below must keep
    // the same order.
    std::vector<std::string> want[3];
    for (const std::string& line : lines) {
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string kind = line.substr(0, space);
        want[kind == "fresnel" ? 0 : kind == "specular" ? 1 : 2].push_back(line.substr(space + 1));
    }
    const std::vector<std::vector<u8>> got[3] = {MapWaterFresnelLevels(), MapWaterSpecularLevels(),
                                                 MapWaterPerturbationLevels()};
    for (u32 t = 0; t < 3; ++t) {
        // 256 halves eight times to reach 1, which makes nine levels; the 256 x 4 Fresnel picture
        // also has nine, as its height stays at 1 once it gets there. Both sizes are asserted
        // before the loop indexes want by level.
        ASSERT_EQ(got[t].size(), 9u);
        ASSERT_EQ(want[t].size(), got[t].size()) << t;
        for (u32 level = 0; level < got[t].size(); ++level)
            EXPECT_EQ(WaterHex(got[t][level]), want[t][level]) << "texture " << t << " level " << level;
    }
}

// Quality 1 gives the larger picture only with enough memory: at 0x4000000 the 1920 x 1080 screen
// gets 1024 x 512, one byte less gives quality 0's 512 x 256. A portrait screen gets the same size
// as the landscape one, and a screen side of 1 gives 0 x 0.
TEST(MapWaterPictures, ReflectionSizes) {
    struct Row {
        u32 quality, width, height, memory, x, y;
    } rows[] = {
        {0, 1920, 1080, 0x10000000, 512, 256},  {1, 1920, 1080, 0x10000000, 1024, 512},
        {1, 1920, 1080, 0x3FFFFFF, 512, 256},   {1, 1920, 1080, 0x4000000, 1024, 512},
        {0, 1080, 1920, 0x10000000, 512, 256},  {0, 640, 480, 0x10000000, 128, 128},
        {0, 1, 1080, 0x10000000, 0, 0},         {1, 1920, 1, 0x10000000, 0, 0},
        {0, 2, 2, 0x10000000, 1, 1},
    };
    for (const Row& r : rows) {
        // No row expects 9, so a size that is not written fails the row, even where the expected
        // size is 0.
        u32 dims[2] = {9, 9};
        MapWaterReflectionDims(r.quality, r.width, r.height, r.memory, dims);
        EXPECT_EQ(dims[0], r.x) << r.quality << " " << r.width << " x " << r.height;
        EXPECT_EQ(dims[1], r.y) << r.quality << " " << r.width << " x " << r.height;
    }
    // The table covers qualities 0 and 1. Quality 2 has to end the process with a message naming
    // the field; gtest runs the call in a child process, so the tests after it go on.
    u32 dims[2];
    EXPECT_DEATH(MapWaterReflectionDims(2, 100, 100, 0, dims), "m_reflectQuality");
}

// The 385 vertices are the centre and 16 rings of 24, each six floats with the position first and
// the normal last. Vertex k of ring r is number 1 + 24 r + k. The indices are a fan of 23
// triangles round the centre and 15 bands of 23 quads, 69 + 2070 in all; 23 and not 24, because a
// ring's last vertex repeats the place of its first.
TEST(MapWaterPictures, TheDiscSpreadsItsRingsByTheSquare) {
    std::vector<f32> vertices;
    std::vector<u16> indices;
    MapWaterBuildDisc(1000.0f, &vertices, &indices);
    ASSERT_EQ(vertices.size(), 385u * 6);
    EXPECT_EQ(indices.size(), 23u * 3 + 15u * 23 * 6);
    for (u16 i : indices)
        ASSERT_LT(i, 385);
    // Ring 15 at the full radius, ring 5 at a ninth; every normal up.
    const f32* last = &vertices[(1 + 15 * 24) * 6];
    EXPECT_NEAR(std::hypot(last[0], last[1]), 1000.0f, 0.05f);
    const f32* five = &vertices[(1 + 5 * 24 + 3) * 6];
    // The radius goes with the square of the ring's number: (5 / 15)^2 is 1 / 9, so ring 5 lies at
    // about 111.1 of 1000. An even spread would put it at 333.
    EXPECT_NEAR(std::hypot(five[0], five[1]), 1000.0f / 9, 0.01f);
    for (u32 v = 0; v < 385; ++v)
        ASSERT_EQ(vertices[v * 6 + 5], -1.0f);
    // The ring closes: its last vertex at angle 2 pi.
    const f32* close = &vertices[(1 + 15 * 24 + 23) * 6];
    EXPECT_NEAR(close[0], 1000.0f, 0.1f);
    EXPECT_NEAR(close[1], 0.0f, 0.1f);
}

// The chunk is a four-byte little-endian version and one quality byte. No data at all means
// quality 1, while an unknown version or a missing quality byte means quality 0; bad data lowers
// the quality and still gives a water.
TEST(MapWaterChunk, VersionAndQuality) {
    struct Row {
        std::vector<u8> data;
        u32             quality;
    } rows[] = {
        {{}, 1}, {{1, 0, 0, 0, 1}, 1}, {{1, 0, 0, 0, 0}, 0}, {{2, 0, 0, 0, 1}, 0}, {{1, 0, 0, 0}, 0},
    };
    for (const Row& r : rows) {
        // An empty vector's data() need not be null, so the empty row passes nullptr itself.
        MapWater* w = MapWaterImport((u32)r.data.size(), r.data.empty() ? nullptr : r.data.data(), nullptr);
        EXPECT_EQ(MapWaterGetReflectQuality(w), r.quality) << r.data.size();
        // The import chooses no technique; that is left to the first MapWaterUpdate.
        EXPECT_EQ(MapWaterGetTechnique(w), MAP_WATER_NO_TECHNIQUE);
        MapWaterFree(w);
    }
    // Freeing no water has to be harmless.
    MapWaterFree(nullptr);
}

// The list of names may be absent, but one that is there must hold exactly 32: one fewer and one
// more both fail the whole map, not just its water.
TEST(MapWaterChunk, ANameListOfOtherThan32NamesFailsTheLoad) {
    MapWaterInstall();
    // The four maps carry the same water chunk, version 1 and quality 1, and differ only in the
    // list of names beside it.
    static const MapFileSet files = MapFilesMake(R"PY(
B = w.BLOAT
water = bytes([1, 0, 0, 0, 1])
names = ['w%02d.tex' % i for i in range(32)]
files['32'] = w.client_map(extra=[(w.chunk_id(w.WATER, B, True), w.dependencies(names)), (w.WATER, water)])
files['31'] = w.client_map(extra=[(w.chunk_id(w.WATER, B, True), w.dependencies(names[:31])), (w.WATER, water)])
files['33'] = w.client_map(extra=[(w.chunk_id(w.WATER, B, True), w.dependencies(names + ['x.tex'])), (w.WATER, water)])
files['none'] = w.client_map(extra=[(w.WATER, water)])
)PY");
    struct Row {
        const char* name;
        bool        loads;
    } rows[] = {{"32", true}, {"31", false}, {"33", false}, {"none", true}};
    for (const Row& r : rows) {
        MapLogCapture     log;
        const auto&       bytes = files.at(r.name);
        MsProgress        progress(nullptr, nullptr);
        MapContext*       map   = MapDataLoad(MAP_TYPE_CLIENT, u"w.map", 0, (u32)bytes.size(), bytes.data(), &progress);
        EXPECT_EQ(map != nullptr, r.loads) << r.name;
        if (map) {
            // The 1 comes from the chunk's fifth byte, which shows that the map's water was built
            // from this chunk.
            EXPECT_EQ(MapWaterGetReflectQuality((MapWater*)map->water), 1u);
            MapDataDestroy(map);
        } else {
            // The logged line ties the failure to the names, so a map refused for another reason
            // does not pass.
            EXPECT_TRUE(log.Has("texture names")) << r.name;
        }
    }
    // The chunk row and the feature procedures belong to the process, so they are taken out again
    // before other tests load maps.
    MapSetChunkInfo(MAP_CHUNK_WATER, nullptr);
    MapSetFeatureProcs(nullptr);
}

// Each test starts with a fresh water on a device that can do everything; a test that needs less
// takes capability bits away itself.
class MapWaterDevice : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        // A device with every capability and a 1920 x 1080 screen.
        if (GrDeviceGetMode(nullptr) >= GR_MODES)
            GrDeviceSetMode(nullptr, 0);
        // Read again after the check above, since the metrics are stored by mode and a value of
        // GR_MODES or more names none.
        const u32 mode = GrDeviceGetMode(nullptr);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, 0xFFFFFFFF);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_WIDTH, 1920);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_HEIGHT, 1080);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_VIDEO_MEMORY, 0x10000000);
        // The wave, frame and scroll clocks are shared by all waters of the process, so a test
        // that skipped this would start where the one before it stopped.
        MapWaterResetClocks();
        m_water = MapWaterCreate();
    }
    void TearDown() override {
        // The water goes first and the flush follows while the base class still has its device up.
        MapWaterFree(m_water);
        GrDeviceFlush(nullptr);
        GrTransformDeviceTest::TearDown();
    }
    // One frame with the camera at the origin and a white sun. Returns whether the water wants its
    // reflection drawn; the 9 set beforehand is neither answer, so an output left unwritten shows.
    u32 Update(f32 seconds, const MapWaterParams& params) {
        const Vec3 camera = {0, 0, 0}, sun = {0.7f, 0, 0.7f};
        const u8   colour[3] = {255, 255, 255};
        u32        reflects  = 9;
        MapWaterUpdate(m_water, seconds, &camera, &sun, colour, &params, &reflects);
        return reflects;
    }
    MapWater* m_water = nullptr;
};

TEST_F(MapWaterDevice, TheBestTechniqueTheDeviceDraws) {
    MapWaterParams p = MapWaterGetDefaultParams();
    Update(0.016f, p);
    // Fresnel asks for technique 3 (the program pair on a device with every capability).
    EXPECT_EQ(MapWaterGetTechnique(m_water), 3u);
    // The 4 is not a count of elements: after one model is collected Count() is 1.
    TArray<HGrModel> models(4);
    MapWaterCollect(m_water, &models);
    EXPECT_EQ(models.Count(), 1u);

    // The technique by the parameters and the device's capabilities: specular asks for 4; the
    // material block serves devices without program materials; techniques 3 and 4 need both
    // pixel-shader bits, every reflecting technique the first bit.
    struct Row {
        u32 capsOff;
        f32 fresnel, specular, distortion;
        u32 technique;
    } rows[] = {
        {0, 0.5f, 0.0f, 1.0f, 3},
        {0, 0.5f, 2.0f, 1.0f, 4},
        {MAP_WATER_CAPS_PROGRAMS, 0.5f, 0.0f, 1.0f, 3},
        {MAP_WATER_CAPS_PROGRAMS, 0.5f, 2.0f, 0.0f, 4},
        {MAP_WATER_CAPS_WATER, 0.5f, 2.0f, 1.0f, 2},
        {MAP_WATER_CAPS_PIXEL, 0.5f, 0.0f, 0.0f, 2},
        {0, 0.0f, 0.0f, 0.0f, 1},
        {0, 0.0f, 0.0f, 1.0f, 2},
        {MAP_WATER_CAPS_ANY, 0.5f, 2.0f, 1.0f, 0},
    };
    // The capabilities are set before each water is created. With specular 2 a full device gives
    // technique 4, and without MAP_WATER_CAPS_WATER the same parameters fall back to 2.
    for (const Row& r : rows) {
        GrDeviceSetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_CAPS, ~r.capsOff);
        MapWater*      w = MapWaterCreate();
        MapWaterParams q = p;
        q.fresnel        = r.fresnel;
        q.specular       = r.specular;
        q.distortion     = r.distortion;
        const Vec3 camera = {0, 0, -100}, sun = {0.6f, 0, 0.8f};
        const u8   colour[3] = {200, 150, 100};
        u32        reflects  = 9;
        MapWaterUpdate(w, 0.016f, &camera, &sun, colour, &q, &reflects);
        EXPECT_EQ(MapWaterGetTechnique(w), r.technique) << std::hex << r.capsOff << " " << r.specular;
        // Techniques 1 to 4 all ask for the reflection; technique 0 draws nothing that could use
        // one.
        EXPECT_EQ(reflects, r.technique ? 1u : 0u);
        MapWaterFree(w);
    }
    // Full capabilities again, so that the water below is created on a device that could draw it.
    GrDeviceSetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_CAPS, 0xFFFFFFFF);

    // This water loses the capabilities between its creation and its first update, and still ends
    // with technique 0: the choice follows the device as it is at the update.
    MapWater* plain = MapWaterCreate();
    GrDeviceSetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_CAPS, ~MAP_WATER_CAPS_ANY);
    const Vec3 camera = {0, 0, 0}, sun = {0, 0, 1};
    const u8   colour[3] = {1, 2, 3};
    u32        reflects  = 9;
    MapWaterUpdate(plain, 0.016f, &camera, &sun, colour, &p, &reflects);
    EXPECT_EQ(MapWaterGetTechnique(plain), 0u);
    EXPECT_EQ(reflects, 0u);
    MapWaterFree(plain);
}

TEST_F(MapWaterDevice, ClearColoursHideTheWaterAndItsReflection) {
    MapWaterParams p = MapWaterGetDefaultParams();
    EXPECT_EQ(Update(0.016f, p), 1u);
    // Only the top byte, the alpha, is zero while the colour bits stay white, so it is the alpha
    // that hides the water.
    p.waterColour   = 0x00FFFFFF;
    p.patternColour = 0x00FFFFFF;
    EXPECT_EQ(Update(0.016f, p), 0u);
    EXPECT_FALSE(MapWaterIsVisible(m_water));
    TArray<HGrModel> models(4);
    MapWaterCollect(m_water, &models);
    EXPECT_EQ(models.Count(), 0u);
    // An opaque pattern colour hides the reflection but not the water.
    p.waterColour   = 0x80FFFFFF;
    p.patternColour = 0xFFFFFFFF;
    EXPECT_EQ(Update(0.016f, p), 0u);
    EXPECT_TRUE(MapWaterIsVisible(m_water));
}

TEST_F(MapWaterDevice, WavesAndFrames) {
    MapWaterParams p = MapWaterGetDefaultParams();
    p.distortion     = 0;
    p.fresnel        = 0;  // technique 1: animated frames
    p.amplitude      = 3;
    p.baseLevel      = 10;
    // An update of zero seconds chooses the technique but leaves the clocks at 0, where every sine
    // is 0 and the height is just minus the base level.
    Update(0.0f, p);
    EXPECT_EQ(MapWaterGetTechnique(m_water), 1u);
    EXPECT_EQ(MapWaterGetHeight(m_water), -10.0f);
    HGrModel model = nullptr;
    TArray<HGrModel> models(4);
    MapWaterCollect(m_water, &models);
    ASSERT_EQ(models.Count(), 1u);
    model = models[0];
    EXPECT_EQ(MapWaterGetFrame(), 0u);
    // A frame lasts 3 / 32 of a second, a number binary floats hold exactly, so the steps add up
    // without rounding. This step and the 31 below make 3 seconds, 32 frames, and the counter is
    // back at 0.
    Update(0.09375f, p);
    EXPECT_EQ(MapWaterGetFrame(), 1u);
    for (int i = 0; i < 31; ++i)
        Update(0.09375f, p);
    EXPECT_EQ(MapWaterGetFrame(), 0u) << "32 frames wrap";
    // The waves: 2 x amplitude x (0.75 sin w3 + 0.5 sin w2 + 0.25 sin w1) - base after 1 s more.
    MapWaterResetClocks();
    Update(1.0f, p);
    // The sum is about 0.795, so the height is about 6 x 0.795 - 10 = -5.23. The three literals
    // are the waves' phases one second after the reset.
    const double s = 0.75 * std::sin(0.2861196) + 0.5 * std::sin(0.9336085) + 0.25 * std::sin(2.3271058);
    EXPECT_NEAR(MapWaterGetHeight(m_water), 2 * s * 3 - 10, 1e-4);
    (void)model;
}

// The scroll offsets are the process's: a map whose water speeds are no number leaves them where
// they were, so that its own next frames and every later map's water still scroll.
TEST_F(MapWaterDevice, ScrollSpeedsThatAreNoNumberLeaveTheOffsetsFinite) {
    MapWaterParams p = MapWaterGetDefaultParams();
    Update(1.0f, p);
    ASSERT_EQ(MapWaterGetTechnique(m_water), 3u);  // layers 0 and 2 scroll
    MapWaterParams bad  = p;
    bad.scrollSpeed     = NAN;
    bad.distortionSpeed = INFINITY;
    // A NaN taken into an offset would survive every later addition, so the ordinary update that
    // follows could not repair it; hence the check comes after that update.
    Update(1.0f, bad);
    Update(1.0f, p);
    TArray<HGrModel> models(4);
    MapWaterCollect(m_water, &models);
    ASSERT_EQ(models.Count(), 1u);
    u32             count = 0;
    const GrMatrix* tex   = nullptr;
    IGrModelGetTexTransforms(IGrModelFromHandle(models[0]), &count, &tex);
    // Layer 2 is read below, which takes at least three transforms.
    ASSERT_GE(count, 3u);
    for (u32 layer : {0u, 2u})
        for (u32 row = 0; row < 2; ++row)
            EXPECT_TRUE(std::isfinite(tex[layer].m[row][3])) << layer << " " << row;
}

}  // namespace
