#include "Engine/Gr/GrLightning.h"

#include "Base/Os/OsRand.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynamic.h"

#include "Support/GrTestDevice.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct LightningVertex {
    float x, y, z;
    u32   color;
    float u, v;
};

std::mutex               s_lightningLogLock;
std::vector<std::string> s_lightningErrors;
void LightningErrorSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string narrow;
    for (; *text; ++text)
        narrow.push_back((char)*text);
    std::lock_guard<std::mutex> lock(s_lightningLogLock);
    s_lightningErrors.push_back(narrow);
}

class GrLightningTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        OsRandSeed(1);
        LogSinkRegister(LightningErrorSink);
        std::lock_guard<std::mutex> lock(s_lightningLogLock);
        s_lightningErrors.clear();
    }
    void TearDown() override {
        LogSinkUnregister(LightningErrorSink);
        if (m_lightning)
            HandleClose(m_lightning);
        GrDeviceTest::TearDown();
    }
    void Make(float lifeMin, float lifeMax, float frequency, u32 segments, u32 flags = 0, float jitter = 0.1f) {
        const float life[2] = {lifeMin, lifeMax};
        m_lightning         = GrLightningCreate(0, life, frequency, segments, 0, 4, 0.5f, jitter, flags);
    }
    CIGrDynamic* Object() { return IGrDynamicFromHandle(m_lightning); }
    u32          Bolts() { return Object()->GetVertexCount() / ((m_segments + 1) * 2); }
    std::vector<LightningVertex> Vertices(u32 flags = 0) {
        std::vector<LightningVertex> vertices(Object()->GetVertexCount());
        m_indices.assign(Object()->GetIndexCount(), 0);
        u32 result = 9;
        Object()->Fill((u32)vertices.size(), vertices.data(), Object()->GetFvf(), (u32)m_indices.size(), m_indices.data(),
                       nullptr, nullptr, &result, flags);
        EXPECT_EQ(0u, result);
        return vertices;
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> lock(s_lightningLogLock);
        return s_lightningErrors;
    }

    HGrLightning     m_lightning = nullptr;
    u32              m_segments  = 3;
    std::vector<u16> m_indices;
};

const float NO_RANGE[2] = {0, 0};

TEST_F(GrLightningTest, SourcesFireAtTheirPeriod) {
    Make(1, 1, 0, 3);
    const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
    // A period below 0.01 is raised to it: 0.05 s fire five bolts.
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.005f, NO_RANGE, &source, 1);
    EXPECT_EQ(1u, GrLightningUpdate(m_lightning, 0.05f, 1, 1));
    EXPECT_EQ(5u, Bolts());
    EXPECT_EQ(5u * 3 * 6, Object()->GetIndexCount());
    // A source outside the source mask, or with no allowed target, fires nothing.
    GrLightningUpdate(m_lightning, 0.05f, 0, 1);
    GrLightningUpdate(m_lightning, 0.05f, 1, 2);
    EXPECT_EQ(5u, Bolts());
}

TEST_F(GrLightningTest, SetSourceRaisesAPeriodBelowTheLeast) {
    // A period of 0 (a model file's) once fired for ever: the timer never dropped below it.
    const float periods[] = {0.0f, -1.0f, 0.005f};
    for (float period : periods) {
        SCOPED_TRACE(period);
        HandleCloseSafe(m_lightning);
        OsRandSeed(1);
        Make(1, 1, 0, 3);
        const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
        GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
        GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.005f, NO_RANGE, &source, 1);
        GrLightningSetSource(m_lightning, 0, GR_LIGHTNING_RING, period, NO_RANGE, &source, 1);
        EXPECT_EQ(1u, GrLightningUpdate(m_lightning, 0.05f, 1, 1));
        EXPECT_EQ(5u, Bolts());
    }
}

TEST_F(GrLightningTest, FrameTimeIsLimitedToOneSecond) {
    Make(2, 2, 0, 3);
    const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.5f, NO_RANGE, &source, 1);
    GrLightningUpdate(m_lightning, 3, 1, 1);  // as 1 s: two bolts, not six
    EXPECT_EQ(2u, Bolts());
    GrLightningUpdate(m_lightning, 3, 0, 1);  // aged 1 s more: alive until 2 s
    EXPECT_EQ(2u, Bolts());
    EXPECT_EQ(1u, GrLightningUpdate(m_lightning, 3, 0, 1));  // aged exactly their life
    EXPECT_EQ(0u, GrLightningUpdate(m_lightning, 3, 0, 1));
    EXPECT_EQ(0u, Bolts());
}

// The draws of one spawn, in order: the target pick, the end point, the lifetime (only when the
// range is open), the start point, two per interior node, the texture offset.
TEST_F(GrLightningTest, EqualLifetimesDrawNoRandomNumber) {
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        if (m_lightning)
            HandleClose(m_lightning);
        OsRandSeed(1);
        Make(0.2f, open ? 0.4f : 0.2f, 0, 3);
        const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
        GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
        GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.5f, NO_RANGE, &source, 1);  // the timer: 1 draw
        GrLightningUpdate(m_lightning, 0.5f, 1, 1);
        ASSERT_EQ(1u, Bolts());
        const i32 next = OsRand();
        OsRandSeed(1);
        for (u32 i = 0; i < (open ? 12u : 11u); ++i)
            OsRand();
        EXPECT_EQ(OsRand(), next);
    }
}

// The colour ramp: 13 entries over 0.2 s, the first key's colour up to its time, a blend between
// the keys, the last colour after the last key. The blend of a channel with itself is computed in
// double precision and truncated, so a third of the way it can lose one step (255 -> 254).
TEST_F(GrLightningTest, ColourRampOverTheLongestLife) {
    Make(0.2f, 0.2f, 0, 3);
    const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 1, NO_RANGE, &source, 1);
    const float times[2]  = {0.05f, 0.15f};
    const u32   colors[2] = {0xFF0000FF, 0x00FF00FF};
    GrLightningSetColors(m_lightning, 2, times, colors);
    GrLightningUpdate(m_lightning, 1, 1, 1);
    ASSERT_EQ(1u, Bolts());
    const struct {
        float age;  // added to the bolt's age
        u32   color;
    } rows[] = {{0, 0xFF0000FF}, {1.0f / 60, 0xFE0000FE}, {5.0f / 60, 0x7F7F00FF}, {3.0f / 60, 0x00FF00FF},
                {3.0f / 60 - 1e-4f, 0x00FF00FF}};
    for (const auto& row : rows) {
        GrLightningUpdate(m_lightning, row.age, 0, 0);
        ASSERT_EQ(1u, Bolts());
        EXPECT_EQ(row.color, Vertices()[0].color) << row.age;
    }
    EXPECT_EQ(0x007F007Fu, Vertices(GR_MATERIAL_HALF_COLOR)[0].color);
}

// A bolt along the z axis has no displacement directions: drawn straight, its interior pairs
// centred on the axis.
TEST_F(GrLightningTest, ZAxisBoltIsStraight) {
    Make(5, 5, 0, 7, 0, 0.5f);
    m_segments        = 7;
    const Vec3 source = {0, 0, 0}, target = {0, 0, 10};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 1, NO_RANGE, &source, 1);
    GrLightningUpdate(m_lightning, 1, 1, 1);
    const std::vector<LightningVertex> first = Vertices();
    ASSERT_EQ(16u, first.size());
    for (u32 k = 1; k <= 7; ++k) {
        const LightningVertex &a = first[2 * k - 1], &b = first[2 * k];
        EXPECT_NEAR(0, (a.x + b.x) / 2, 1e-6);
        EXPECT_NEAR(0, (a.y + b.y) / 2, 1e-6);
        EXPECT_NEAR(10.0 * k / 8, a.z, 1e-5);
        EXPECT_EQ(0.0f, a.v);
        EXPECT_EQ(1.0f, b.v);
    }
    EXPECT_EQ((std::vector<u16>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7, 6, 8, 7, 7, 8, 9, 8, 10, 9, 9, 10,
                                11, 10, 12, 11, 11, 12, 13, 12, 14, 13, 13, 14, 15}),
              m_indices);
}

// An independent oracle: a Python script with its own generator of the runtime's sequence draws
// in the documented order (the source's timer; the target pick, the end point, the start point,
// the midpoint displacements c then e, the texture offset) and gives each node's displacement and
// the bolt's texture offset. Along x the nodes show as y = -b len and z = -a len.
TEST_F(GrLightningTest, BoltShapeMatchesAnIndependentScript) {
    const u32   segments = 6;
    const float jitter   = 0.3f, length = 10;
    Make(5, 5, 0, segments, GR_LIGHTNING_RANDOM_OFFSET, jitter);
    m_segments        = segments;
    const Vec3 source = {0, 0, 0}, target = {length, 0, 0};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 1, NO_RANGE, &source, 1);
    GrLightningUpdate(m_lightning, 1, 1, 1);
    ASSERT_EQ(1u, Bolts());
    const std::vector<LightningVertex> v = Vertices();

    const std::string script = R"(
state = 1
def rand():
    global state
    state = (state * 214013 + 2531011) & 0xFFFFFFFF
    return (state >> 16) & 0x7FFF
n, jitter = )" + std::to_string(segments) + ", " + std::to_string(jitter) + R"(
rand()            # the source's timer
rand() % 1        # the target pick among one target
rand(); rand()    # the ring angles of the end and the start point
nodes = [[0.0, 0.0] for _ in range(n + 2)]
def displace(i, j):
    if j - i < 2:
        return
    m = i + (j - i) // 2
    g = (j - i) / n
    c = rand()
    e = rand()
    nodes[m][0] = (nodes[i][0] + nodes[j][0]) * 0.5 + jitter * (e * 2 / 32767 - 1) * g
    nodes[m][1] = (nodes[i][1] + nodes[j][1]) * 0.5 + jitter * (c * 2 / 32767 - 1) * g
    displace(i, m)
    displace(m, j)
displace(0, n + 1)
print(rand() / 32767)
for a, b in nodes[1:n + 1]:
    print(a, b)
)";
    const std::vector<std::string> lines = PythonOracleRun(script);
    ASSERT_EQ(segments + 1, lines.size());
    EXPECT_NEAR(std::stod(lines[0]), v[0].u, 1e-6);
    for (u32 k = 1; k <= segments; ++k) {
        double a = 0, b = 0;
        ASSERT_EQ(2, std::sscanf(lines[k].c_str(), "%lf %lf", &a, &b));
        EXPECT_NEAR(-b * length, v[2 * k - 1].y, 1e-4) << k;
        EXPECT_NEAR(-a * length, v[2 * k - 1].z, 1e-4) << k;
    }
}

// With frequency 0 a bolt keeps its first shape; with a flicker every 0.1 s it changes.
TEST_F(GrLightningTest, FlickerRegeneratesShapes) {
    for (const float frequency : {0.0f, 10.0f}) {
        SCOPED_TRACE(frequency);
        if (m_lightning)
            HandleClose(m_lightning);
        Make(5, 5, frequency, 3, 0, 0.5f);
        const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
        GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
        GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 1, NO_RANGE, &source, 1);
        GrLightningUpdate(m_lightning, 1, 1, 1);
        const std::vector<LightningVertex> first = Vertices();
        GrLightningUpdate(m_lightning, 0.15f, 0, 0);
        const std::vector<LightningVertex> later = Vertices();
        ASSERT_EQ(first.size(), later.size());
        bool same = true;
        for (size_t i = 0; i < first.size(); ++i)
            same &= first[i].y == later[i].y && first[i].z == later[i].z;
        EXPECT_EQ(frequency == 0, same);
    }
}

// With 32 targets and a full mask every target is chosen; the 33rd target is an assertion.
TEST_F(GrLightningTest, AnyOf32Targets) {
    Make(0.001f, 0.001f, 0, 1);
    m_segments        = 1;
    const Vec3 source = {0, 0, 0};
    for (u32 t = 0; t < 32; ++t) {
        const Vec3 target = {(float)t + 1, 0, 0};
        GrLightningAddTarget(m_lightning, GR_LIGHTNING_SPHERE, NO_RANGE, &target);
    }
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.01f, NO_RANGE, &source, 0xFFFFFFFF);
    std::set<float> ends;
    for (int round = 0; round < 20; ++round) {
        GrLightningUpdate(m_lightning, 1, 1, 0xFFFFFFFF);
        const std::vector<LightningVertex> v = Vertices();
        for (size_t i = 3; i < v.size(); i += 4)
            ends.insert(v[i].x);
    }
    EXPECT_EQ(32u, ends.size());
    const Vec3 extra = {0, 0, 0};
    EXPECT_DEATH(GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &extra), "m_targets.Count\\(\\) < 32");
}

// A bolt whose end lies at no finite point is not kept: one spawned with a range whose width
// overflows (a model file's range of -3e38 to 3e38), and one whose source moves by a distance that
// overflows (from one finite action point to another). Each kind is logged.
TEST_F(GrLightningTest, BoltsEndingAtNoFinitePointAreNotKept) {
    const float WIDE[2] = {-3e38f, 3e38f};
    const struct {
        const float* range;
        Vec3         from, to;  // the source's place when it fires, and where it moves next
    } rows[] = {{WIDE, {0, 0, 0}, {0, 0, 0}}, {NO_RANGE, {-3e38f, 0, 0}, {3e38f, 0, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.to.x);
        HandleCloseSafe(m_lightning);
        Make(5, 5, 0, 3);
        const Vec3 target = {10, 0, 0};
        GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
        GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.01f, row.range, &row.from, 1);
        GrLightningUpdate(m_lightning, 0.1f, 1, 1);
        GrLightningSetSource(m_lightning, 0, GR_LIGHTNING_RING, 0.01f, row.range, &row.to, 1);
        EXPECT_EQ(0u, GrLightningUpdate(m_lightning, 0.1f, 0, 1));
        EXPECT_EQ(0u, Bolts());
    }
    EXPECT_EQ(2u, Errors().size());
}

// The bolts of a system take at most 65,536 vertices, which 16-bit indices reach: the bolts a
// source fires in one update all start at age 0, so a long frame (1 s: 100 bolts of a source
// firing every 0.01 s) keeps more alive than the life over the period (a life of 0.01 s: 2), which
// is what a model file's system is measured by. Further bolts are not fired.
TEST_F(GrLightningTest, BoltsStayWithinSixteenBitIndices) {
    Make(0.01f, 0.01f, 0, 16383);
    m_segments        = 16383;
    const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.01f, NO_RANGE, &source, 1);
    GrLightningUpdate(m_lightning, 1, 1, 1);
    EXPECT_EQ(2u, Bolts());
    EXPECT_EQ(65536u, Object()->GetVertexCount());
    Vertices();
    EXPECT_EQ(65535u, *std::max_element(m_indices.begin(), m_indices.end()));
}

// A source's first firing falls at a random part of its period: a period of 1e35 s or more (a
// model file's) waits that long, instead of a first wait of infinity (the period times the random
// number overflowing), which no period taken away ever reduced, so that the update never ended.
TEST_F(GrLightningTest, HugePeriodsWaitTheirPeriod) {
    for (const float period : {1e35f, 3e38f}) {
        SCOPED_TRACE(period);
        HandleCloseSafe(m_lightning);
        Make(1, 1, 0, 3);
        const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
        GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
        GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, period, NO_RANGE, &source, 1);
        EXPECT_EQ(0u, GrLightningUpdate(m_lightning, 0.05f, 1, 1));
        EXPECT_EQ(0u, Bolts());
    }
}

// A bolt's life is drawn within the life range also when the range is wider than a float holds
// times the random number (a model file's -3e38 to 1 s: lives below 0, bolts that end at their
// next update), instead of a life of infinity, with which the bolts never ended.
TEST_F(GrLightningTest, LivesOfAWideRangeStayWithinIt) {
    Make(-3e38f, 1, 0, 3);
    const Vec3 source = {0, 0, 0}, target = {10, 0, 0};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &target);
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 0.01f, NO_RANGE, &source, 1);
    GrLightningUpdate(m_lightning, 0.05f, 1, 1);
    EXPECT_EQ(5u, Bolts());
    EXPECT_EQ(0u, GrLightningUpdate(m_lightning, 0.05f, 0, 1));
}

// Repaired settings, each with one Error line: 0 segments draw 1; a ramp over a life of 0 is its
// first colour; a bolt of no length is drawn at its point, without NaN.
TEST_F(GrLightningTest, RepairedSettings) {
    Make(0, 0, 10, 0);
    m_segments = 1;
    EXPECT_EQ(1u, Errors().size());
    const float times[2]  = {0, 1};
    const u32   colors[2] = {0x11223344, 0x55667788};
    GrLightningSetColors(m_lightning, 2, times, colors);
    EXPECT_EQ(2u, Errors().size());
    const Vec3 point = {3, 4, 5};
    GrLightningAddTarget(m_lightning, GR_LIGHTNING_RING, NO_RANGE, &point);
    GrLightningAddSource(m_lightning, GR_LIGHTNING_RING, 1, NO_RANGE, &point, 1);
    GrLightningUpdate(m_lightning, 1, 1, 1);
    ASSERT_EQ(1u, Bolts());
    for (const LightningVertex& v : Vertices()) {
        EXPECT_EQ(3.0f, v.x);
        EXPECT_EQ(0x11223344u, v.color);
        EXPECT_FALSE(std::isnan(v.u));
    }
    EXPECT_EQ(6u, m_indices.size());
}

}  // namespace
