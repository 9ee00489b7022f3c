// The sky on the recording device: the dome against a Python computation of its ring table, the
// selection of the two heaviest environments and when materials are rebuilt, the material forms
// by the device's capabilities, the uploaded constants, the fixed-function cross-fade, the overlay
// scale and the sun.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModelPriv.h"

#include "Support/GrTestDevice.h"
#include "Support/PythonOracle.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

const MapParams kSkyParams = {-12288.0f, -12288.0f, 12288.0f, 12288.0f, 0x03000000, {}};
constexpr f32   TWO_PI     = 6.28318531f;

EnvZoneDesc Zone(f32 x, f32 y, f32 inner, f32 outer, const char16_t* ramp, const char16_t* overlay = nullptr) {
    EnvZoneDesc z;
    z.settings.centreX        = x;
    z.settings.centreY        = y;
    z.settings.inner          = inner * inner;
    z.settings.outer          = outer * outer;
    z.settings.flags          = ENV_FLAG_SKY;
    z.settings.skyTextures[0] = ramp;
    z.settings.skyTextures[2] = overlay;
    return z;
}

class Sky : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        if (GrDeviceGetMode(nullptr) >= GR_MODES)
            GrDeviceSetMode(nullptr, 0);
    }
    void TearDown() override {
        EnvFree(m_env);
        GrDeviceFlush(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GrTransformDeviceTest::TearDown();
    }
    void Caps(u32 caps) { GrDeviceSetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_CAPS, caps); }
    void Make(const std::vector<EnvZoneDesc>& zones, const EnvSettings& global = EnvSettings()) {
        m_env = EnvCreateFromRecords(&kSkyParams, global, zones, {}, nullptr, nullptr);
    }
    EnvSky* SkyOf() { return m_env->sky; }
    // One frame's selection and update, as the environment's update gives them.
    void Select(const std::vector<std::pair<s32, f32>>& weights, f32 seconds = 0.016f) {
        for (const auto& w : weights)
            EnvSkyAddWeight(SkyOf(), w.first, w.second);
        EnvSkyUpdate(SkyOf(), seconds, &m_env->blended);
    }
    std::vector<HGrModel> Collect() {
        TArray<HGrModel> models(4);
        const Vec3       eye = {0, 0, 0};
        EnvSkyCollect(SkyOf(), &eye, &models);
        return std::vector<HGrModel>(models.Ptr(), models.Ptr() + models.Count());
    }
    const float* Constant(const char* name) {
        return IGrDeviceFromHandle(m_device)->m_constants[GrMatConstGetId(name)].v;
    }
    EnvContext*  m_env     = nullptr;
    PropContext* m_context = nullptr;
};

TEST(SkyDome, RingsAgainstTheTable) {
    const f32                 radius = 1000.0f;
    std::vector<EnvSkyVertex> v;
    std::vector<u16>          idx;
    EnvSkyMakeDome(radius, &v, &idx);
    ASSERT_EQ(v.size(), 264u);
    ASSERT_EQ(idx.size(), 1380u);
    const std::vector<std::string> lines = PythonOracleRun(R"PY(
import math
rings = [(0, 1, 1), (0.03125, 1, 0.96875), (0.0625, 1, 0.9375), (0.125, 1, 0.875), (0.25, 1, 0.75), (1, 1, 0.25),
         (1, 0.5, 0.125), (1, 0.25, 0.0625), (1, 0.125, 0.03125), (1, 0.0625, 0.015625), (1, 0, 0.001953)]
R = 1000.0
for h, s, t in rings:
    g = int(max(1.0, (1 - t) ** 2 * 255))
    for i in range(24):
        a = 2 * math.pi * (i % 23) / 23
        print('%.6f %.6f %.6f %u %.6f %.6f' % (math.cos(a) * s * R, math.sin(a) * s * R, -h * R, 0xFF000000 + g * 0x010101, 1 - i / 23, t))
idx = []
for r in range(10):
    for i in range(23):
        idx += [24 * r + i, 24 * (r + 1) + i + 1, 24 * r + i + 1, 24 * r + i, 24 * (r + 1) + i, 24 * (r + 1) + i + 1]
print(' '.join(map(str, idx)))
)PY");
    ASSERT_EQ(lines.size(), 265u);
    for (u32 i = 0; i < 264; ++i) {
        std::istringstream in(lines[i]);
        double             x, y, z, u, t;
        u32                colour;
        in >> x >> y >> z >> colour >> u >> t;
        EXPECT_NEAR(v[i].x, x, 1e-2) << i;
        EXPECT_NEAR(v[i].y, y, 1e-2) << i;
        EXPECT_NEAR(v[i].z, z, 1e-3) << i;
        EXPECT_EQ(v[i].colour, colour) << i;
        EXPECT_NEAR(v[i].u, u, 1e-6) << i;
        EXPECT_NEAR(v[i].v, t, 1e-6) << i;
    }
    // The last spoke closes each ring on the first one's position.
    EXPECT_EQ(v[23].x, v[0].x);
    EXPECT_EQ(v[23].y, v[0].y);
    std::istringstream in(lines[264]);
    for (u32 i = 0; i < 1380; ++i) {
        u32 expected = 0;
        in >> expected;
        ASSERT_EQ(idx[i], expected) << i;
    }
}

TEST(SkyDome, SunQuadFacesTheDome) {
    EnvSkyVertex q[4];
    EnvSkyMakeSunQuad(100.0f, 10.0f, 20.0f, {0, 1, 0}, q);
    // Centre (0, 100, 0); right (1, 0, 0) and up (0, 0, -1) at the half sizes (table roots).
    const f32 expect[4][3] = {{-10, 100, -20}, {10, 100, -20}, {-10, 100, 20}, {10, 100, 20}};
    const f32 uv[4][2]     = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[i].x, expect[i][0], 0.05f) << i;
        EXPECT_NEAR(q[i].y, expect[i][1], 0.05f) << i;
        EXPECT_NEAR(q[i].z, expect[i][2], 0.1f) << i;
        EXPECT_EQ(q[i].u, uv[i][0]);
        EXPECT_EQ(q[i].v, uv[i][1]);
        EXPECT_EQ(q[i].colour, 0xFFFFFFFFu);
    }
}

TEST_F(Sky, TheTwoHeaviestRemainAndRebuildOnlyOnANewSet) {
    Caps(0);
    Make({Zone(0, 0, 10, 20, nullptr), Zone(0, 0, 10, 20, nullptr), Zone(0, 0, 10, 20, nullptr)});
    Select({{1, 0.3f}, {0, 0.5f}, {2, 0.2f}});
    EnvSky* sky = SkyOf();
    ASSERT_EQ(sky->layers.size(), 2u);
    EXPECT_EQ(sky->layers[0].index, 0u);
    EXPECT_FLOAT_EQ(sky->layers[0].weight, 0.625f);
    EXPECT_EQ(sky->layers[1].index, 1u);
    EXPECT_FLOAT_EQ(sky->layers[1].weight, 0.375f);
    EXPECT_EQ(sky->builds, 1u);
    EXPECT_TRUE(sky->selection.empty());
    Select({{1, 0.3f}, {0, 0.5f}, {2, 0.2f}});
    EXPECT_EQ(sky->builds, 1u);
    EnvSkyInvalidate(sky);
    Select({{1, 0.3f}, {0, 0.5f}, {2, 0.2f}});
    Select({{1, 0.3f}, {0, 0.5f}, {2, 0.2f}});
    EXPECT_EQ(sky->builds, 2u);
    // The same environments in the other order are another set.
    Select({{1, 0.6f}, {0, 0.4f}});
    EXPECT_EQ(sky->builds, 3u);
    // The global record alone, then a zone over it: two sets whose packed indices would agree.
    Select({{-1, 1.0f}});
    EXPECT_EQ(sky->builds, 4u);
    EXPECT_EQ(sky->skyLayerCount, 1u);
    Select({{0, 0.7f}, {-1, 0.3f}});
    EXPECT_EQ(sky->builds, 5u);
    EXPECT_EQ(sky->skyLayerCount, 2u);
}

TEST_F(Sky, EmptySelectionAsserts) {
    Caps(0);
    Make({});
    EXPECT_DEATH(EnvSkyUpdate(SkyOf(), 0.016f, &m_env->blended), "m_selectArray.Count()");
}

// Without shaders: the fixed-function layers of each row, the cross-fade in the model colour, no
// overlay, the cloud scroll as texture transform 0.
TEST_F(Sky, FixedFunctionLayersAndTheirCrossFade) {
    Caps(0);
    EnvSettings global;
    global.skyTextures[1] = u"sky/clouds.dds";
    Make({Zone(0, 0, 10, 20, nullptr), Zone(0, 0, 10, 20, nullptr)}, global);
    m_env->zones[1]->s.skyTextures[1] = nullptr;
    EnvSky* sky = SkyOf();
    struct Row {
        std::vector<std::pair<s32, f32>> select;
        u32                              layers;
    } rows[] = {
        {{{0, 1.0f}}, 1},                  // one layer, no cloud
        {{{-1, 1.0f}}, 2},                 // one layer with the global cloud
        {{{0, 0.6f}, {1, 0.4f}}, 2},       // two layers, no cloud
        {{{0, 0.6f}, {-1, 0.4f}}, 4},      // two layers, a cloud
    };
    for (const Row& row : rows) {
        Select(row.select);
        EXPECT_EQ(sky->useShaders, 0u);
        EXPECT_EQ(sky->skyForm, ENV_SKY_FORM_LAYERS);
        EXPECT_EQ(sky->skyLayerCount, row.layers);
        EXPECT_EQ(sky->overlayModel, nullptr);
    }
}

TEST_F(Sky, FixedFunctionCrossFadeByTheFirstWeight) {
    Caps(0);
    Make({Zone(0, 0, 10, 20, nullptr), Zone(0, 0, 10, 20, nullptr)});
    // Two weights are kept as they come (two zones at the edge of the global record's share).
    const struct {
        f32 w0, w1;
        u32 colour;
    } rows[] = {{0.25f, 0.25f, 0xC0C0C0C0u}, {0.5f, 0.5f, 0x80808080u}, {0.75f, 0.25f, 0x40404040u},
                {1.0f, 0.0f, 0x00000000u}, {0.6f, 0.4f, 0x66666666u}};
    for (const auto& row : rows) {
        Select({{0, row.w0}, {1, row.w1}});
        EXPECT_EQ(SkyOf()->layers[0].weight, row.w0);
        EXPECT_EQ(IGrModelFromHandle(SkyOf()->skyModel)->m_submodel[0].argbColor, row.colour) << row.w0;
    }
}

// With shaders: the built-in blocks without program materials, the programs with them, the
// fixed-function layers when the device refuses the program material.
TEST_F(Sky, MaterialFormsByCapabilities) {
    struct Row {
        u32        caps;
        bool       refuse;
        EnvSkyForm sky, overlay;
    } rows[] = {
        {ENV_SKY_CAPS_SHADER, false, ENV_SKY_FORM_BLOCK, ENV_SKY_FORM_BLOCK},
        {ENV_SKY_CAPS_SHADER | ENV_SKY_CAPS_PROGRAMS, false, ENV_SKY_FORM_PROGRAM, ENV_SKY_FORM_PROGRAM},
        {ENV_SKY_CAPS_SHADER | ENV_SKY_CAPS_PROGRAMS, true, ENV_SKY_FORM_LAYERS, ENV_SKY_FORM_PROGRAM},
        {0x2000000, false, ENV_SKY_FORM_LAYERS, ENV_SKY_FORM_NONE},
    };
    for (const Row& row : rows) {
        Caps(row.caps);
        GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, row.refuse ? DDI_RESULT_NO_DEVICE : DDI_RESULT_OK);
        Make({Zone(0, 0, 10, 20, u"sky/ramp.dds", u"sky/overlay.dds")});
        for (u32 layers = 1; layers <= 2; ++layers) {
            if (layers == 1)
                Select({{0, 1.0f}});
            else
                Select({{0, 0.6f}, {-1, 0.4f}});
            EXPECT_EQ(SkyOf()->skyForm, row.sky) << row.caps << " " << layers;
            EXPECT_EQ(SkyOf()->overlayForm, row.overlay) << row.caps << " " << layers;
            EXPECT_EQ(SkyOf()->overlayPresent, 1u);
            // Sky and overlay with shaders; the sky alone without.
            EXPECT_EQ(Collect().size(), row.overlay == ENV_SKY_FORM_NONE ? 1u : 2u);
        }
        EXPECT_EQ(SkyOf()->cache.count(u"sky/ramp.dds"), 1u);
        EnvFree(m_env);
        m_env = nullptr;
        GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_OK);
    }
}

TEST_F(Sky, ConstantsOfTheFrame) {
    Caps(ENV_SKY_CAPS_SHADER);
    EnvSettings global;
    global.sky2[0] = 1.0f;   // cloud scroll 1
    global.sky2[1] = -0.5f;  // cloud scroll 2
    global.sky[1]  = 0.25f;  // haze offset
    global.sky[2]  = 0.0f;   // haze distance
    global.skyTextures[2] = u"sky/overlay.dds";
    Make({Zone(0, 0, 10, 20, nullptr)}, global);
    m_env->blended = m_env->global;
    Select({{-1, 1.0f}}, 64.0f);
    EXPECT_FLOAT_EQ(SkyOf()->phase[0], 2.0f);
    EXPECT_FLOAT_EQ(SkyOf()->phase[1], -1.0f);
    Collect();
    EXPECT_FLOAT_EQ(Constant("skyCloudScroll1")[0], std::fmod(2.0f / TWO_PI, 1.0f));
    EXPECT_FLOAT_EQ(Constant("skyCloudScroll2")[0], std::fmod(-1.0f / TWO_PI, 1.0f));
    EXPECT_FLOAT_EQ(Constant("skyHazeScale")[0], 1e8f);
    EXPECT_FLOAT_EQ(Constant("skyHazeScale")[1], -0.25f);
    m_env->blended.sky[2] = 0.5f;
    Collect();
    EXPECT_FLOAT_EQ(Constant("skyHazeScale")[0], 4.0f);
    // Two layers: each weight in its blend constant's w.
    Select({{0, 0.3f}, {-1, 0.7f}});
    EXPECT_FLOAT_EQ(Constant("skyBlendWeights0")[3], 0.7f);
    EXPECT_FLOAT_EQ(Constant("skyBlendWeights1")[3], 0.3f);
}

TEST_F(Sky, OverlayScaleAndSun) {
    Caps(ENV_SKY_CAPS_SHADER);
    EnvSettings global;
    global.skyTextures[2] = u"sky/overlay.dds";
    global.skyName        = u"sky/sun.dds";
    global.sky2[2]        = 0.01f;
    Make({}, global);
    m_env->blended = m_env->global;
    Select({{-1, 1.0f}});
    for (const auto& row : std::vector<std::pair<f32, f32>>{{1.0f, 0.975f}, {0.0f, 0.5f}, {0.5f, 0.75f}}) {
        m_env->blended.sky[0]     = row.first;
        const std::vector<HGrModel> models = Collect();
        ASSERT_EQ(models.size(), 3u);  // dome, overlay, sun
        const GrMatrix* m = IGrModelGetWorldTransform(IGrModelFromHandle(SkyOf()->overlayModel), 0);
        EXPECT_FLOAT_EQ(m->m[0][0], row.second) << row.first;
        EXPECT_FLOAT_EQ(m->m[2][2], row.second) << row.first;
    }
    // A new sun size rebuilds the sun; no texture or size 0 removes it.
    HGrModel sun = SkyOf()->sunModel;
    ASSERT_NE(sun, nullptr);
    m_env->blended.sky2[2] = 0.0f;
    Select({{-1, 1.0f}});
    EXPECT_EQ(SkyOf()->sunModel, nullptr);
    EXPECT_EQ(Collect().size(), 2u);
    // Without an overlay texture the overlay is not drawn.
    m_env->global.skyTextures[2] = nullptr;
    EnvSkyInvalidate(SkyOf());
    Select({{-1, 1.0f}});
    EXPECT_EQ(SkyOf()->overlayPresent, 0u);
    EXPECT_EQ(Collect().size(), 1u);
}

TEST_F(Sky, FireworksNightRebuildsTheSky) {
    Caps(0);
    Make({});
    Select({{-1, 1.0f}});
    const u32 builds = SkyOf()->builds;
    EnvFireworksStart(m_env, nullptr, nullptr, 5, 0);
    EXPECT_TRUE(SkyOf()->night);
    EXPECT_EQ(SkyOf()->nightValue, 5u);
    Select({{-1, 1.0f}});
    EXPECT_EQ(SkyOf()->builds, builds + 1);
    EnvFireworksStop(m_env);
    EXPECT_FALSE(SkyOf()->night);
}

}  // namespace
