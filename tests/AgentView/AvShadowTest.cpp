// Agent shadows on the recording back end: the pool handed to the shadows nearest the focus, the
// hand-over through fades, blobs for large models, the distance fade and the light's colour, the
// elevation's limits, the shadow types and the shaped pass's render targets.
#include "AvTestKit.h"

#include "AgentView/AvShadow.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include <cmath>
#include <map>

using namespace avtest;

namespace {

constexpr float FRAME = 1.0f / 16;

// Ground overlays as real handles over records the test reads.
struct FakeOverlay : CRefObject {
    ~FakeOverlay() override;
    bool       rect = false;
    float      radius = 0;
    float      box[4] = {};
    HGrTexture texture = nullptr;
    u32        layerFlags = 0;
    u32        color = 0;
    AgentPoint at{};
};
std::map<const void*, FakeOverlay*>& Overlays() {
    static std::map<const void*, FakeOverlay*> s_overlays;
    return s_overlays;
}
FakeOverlay::~FakeOverlay() {
    for (auto it = Overlays().begin(); it != Overlays().end(); ++it)
        if (it->second == this) {
            Overlays().erase(it);
            break;
        }
}
FakeOverlay* Fake(HMapOverlay overlay) {
    auto it = Overlays().find(overlay);
    return it == Overlays().end() ? nullptr : it->second;
}
HMapOverlay Register(FakeOverlay* o) {
    auto* handle = (HMapOverlay)HandleCreate(o, "HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr);
    Overlays()[handle] = o;
    return handle;
}

const AvMapServices& ShadowMapServices() {
    static const AvMapServices services = [] {
        AvMapServices s = FakeMapServices();
        s.overlayCreate = [](float radius, u32 layers, const HGrTexture* textures, const u32* flags) {
            auto* o       = new FakeOverlay;
            o->radius     = radius;
            o->texture    = layers ? textures[0] : nullptr;
            o->layerFlags = layers ? flags[0] : 0;
            return Register(o);
        };
        s.overlayCreateRect = [](const float rect[4], u32 layers, const HGrTexture* textures, const u32* flags) {
            auto* o = new FakeOverlay;
            o->rect = true;
            std::copy(rect, rect + 4, o->box);
            o->texture    = layers ? textures[0] : nullptr;
            o->layerFlags = layers ? flags[0] : 0;
            return Register(o);
        };
        s.overlaySetRect = [](HMapOverlay overlay, const float rect[4]) {
            Fake(overlay)->rect = true;
            std::copy(rect, rect + 4, Fake(overlay)->box);
        };
        s.overlaySetRadius = [](HMapOverlay overlay, float radius) {
            Fake(overlay)->rect   = false;
            Fake(overlay)->radius = radius;
        };
        s.overlaySetLayerTexture = [](HMapOverlay overlay, u32 layer, HGrTexture texture) {
            ASSERT_EQ(layer, 0u);
            Fake(overlay)->texture = texture;
        };
        s.overlaySetColor    = [](HMapOverlay overlay, u32 argb) { Fake(overlay)->color = argb; };
        s.overlaySetPosition = [](HMapOverlay overlay, const AgentPoint* point, const float rotation[2]) {
            EXPECT_EQ(rotation[0], 0.0f);
            EXPECT_EQ(rotation[1], 1.0f);
            Fake(overlay)->at = *point;
        };
        return s;
    }();
    return services;
}

class AvShadowTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvMapSetServicesForTest(&ShadowMapServices());
        PrefStoreStart();
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, 3);
        Restart(true);
    }
    void TearDown() override {
        for (HShadow shadow : m_shadows)
            HandleCloseSafe(shadow);
        m_shadows.clear();
        AvShadowSetType(AV_SHADOW_TYPE_DEFAULT);
        PrefStoreStop();
        AvTest::TearDown();
        EXPECT_TRUE(Overlays().empty());
    }
    // The shadows start again on a device with or without render-to-texture, at type 3.
    void Restart(bool renderToTexture) {
        AvShadowShutdown();
        AvShadowSetType(AV_SHADOW_TYPE_DEFAULT);
        u32 mode = GrDeviceGetMode(m_device);
        if (mode >= GR_MODES) {
            mode = GR_MODE_WINDOWED;
            GrDeviceSetMode(m_device, mode);
        }
        GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, renderToTexture ? AV_SHADOW_CAP_RENDER : 0);
        AvShadowInit();
    }
    HShadow Create(float x, float y, bool priority = false, float radius = 30, float height = 90) {
        HModel     model = MakeModel(u"shadow-model-" + std::u16string(1, (char16_t)(u'a' + m_shadows.size())),
                                     {{1, 0, 100000}}, {}, {}, radius, height);
        const Vec3 at{x, y, 0};
        ModelSetPositionOnly(model, &at);
        HShadow shadow = AvShadowCreate(model, &at, priority);
        m_shadows.push_back(shadow);
        m_shadowModels.push_back(model);
        m_positions.push_back(at);
        return shadow;
    }
    // One frame of every shadow, at the given camera distance.
    void Frame(float seconds = FRAME, float distance = 500) {
        for (size_t i = 0; i < m_shadows.size(); ++i) {
            if (!m_shadows[i])
                continue;
            bool rendered = false;
            AvShadowUpdate(m_shadows[i], m_shadowModels[i], &m_positions[i], 0, seconds, 1, distance, &rendered);
        }
    }
    static AvShadowInfo Info(HShadow shadow) {
        AvShadowInfo info;
        AvShadowGetInfo(shadow, &info);
        return info;
    }
    std::vector<HShadow> m_shadows;
    std::vector<HModel>  m_shadowModels;
    std::vector<Vec3>    m_positions;
};

}  // namespace

// Twelve characters at type 3: once handed out, the nine nearest the focus (its own priority
// shadow first) hold textures and three show blobs; a move of the focus hands over through a
// quarter-second fade-out, the switch and a quarter-second fade-in, and no pass starts between.
TEST_F(AvShadowTest, PoolGoesToTheNineNearestAndHandsOverThroughFades) {
    ASSERT_EQ(AvShadowGetPoolSize(), 9u);
    TestView* focus = AddView(77, 5000, 5000);
    AvSetFocusAgent(77);
    // The focus's own shadow stands far from it (priority sorts first whatever the distance).
    Create(9000, 9000, true);
    for (u32 i = 1; i < 12; ++i)
        Create(5000 + 100.0f * (float)i, 5000);
    auto holders = [&] {
        std::vector<size_t> out;
        for (size_t i = 0; i < m_shadows.size(); ++i)
            if (Info(m_shadows[i]).texture >= 0)
                out.push_back(i);
        return out;
    };
    AvShadowUpdateProximity(77);
    Frame();  // the blobs that gain a texture fade out first
    for (u32 f = 0; f < 4; ++f) {
        AvShadowEndTransitions();
        Frame();
    }
    AvShadowEndTransitions();
    EXPECT_EQ(AvShadowGetTransitionCount(), 0u);
    std::vector<size_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(holders(), expected);
    std::vector<i32> textures;
    for (size_t i : holders())
        textures.push_back(Info(m_shadows[i]).texture);
    std::sort(textures.begin(), textures.end());
    EXPECT_EQ(std::unique(textures.begin(), textures.end()), textures.end()) << "two shadows share a texture";
    for (size_t i = 9; i < 12; ++i) {
        const AvShadowInfo info = Info(m_shadows[i]);
        EXPECT_EQ(info.group, -1);
        EXPECT_EQ(Fake(info.overlay)->texture, AvShadowGetBlobTexture());
    }
    for (size_t i : holders()) {
        const AvShadowInfo info = Info(m_shadows[i]);
        EXPECT_EQ(Fake(info.overlay)->texture, AvShadowGetPoolTexture((u32)info.texture));
    }

    // The focus walks to the far end: 1-3 give their textures to 9-11.
    focus->m_position = {6300, 5000, 0};
    AvShadowUpdateProximity(77);
    ASSERT_EQ(AvShadowGetTransitionCount(), 6u);
    for (size_t i : {1, 2, 3, 9, 10, 11}) {
        const AvShadowInfo info = Info(m_shadows[i]);
        EXPECT_TRUE(info.inTransition) << i;
        EXPECT_EQ(info.fadeRate, 4.0f) << i;
        EXPECT_EQ(info.targetGroup, i < 9 ? -1 : 0) << i;
    }
    // Half-way: a new pass changes nothing, the switch waits.
    Frame(0.125f);
    focus->m_position = {5000, 5000, 0};
    AvShadowUpdateProximity(77);
    AvShadowEndTransitions();
    EXPECT_EQ(AvShadowGetTransitionCount(), 6u);
    EXPECT_FLOAT_EQ(Info(m_shadows[1]).fade, 0.5f);
    EXPECT_EQ(Info(m_shadows[1]).texture >= 0, true);
    Frame(0.125f);
    EXPECT_EQ(Info(m_shadows[1]).fade, 0.0f);
    EXPECT_FALSE(Info(m_shadows[1]).inTransition);
    AvShadowEndTransitions();
    EXPECT_EQ(AvShadowGetTransitionCount(), 0u);
    for (size_t i : {1, 2, 3, 9, 10, 11}) {
        const AvShadowInfo info = Info(m_shadows[i]);
        EXPECT_EQ(info.fade, 0.0f) << i;
        EXPECT_EQ(info.fadeRate, -4.0f) << i;
        EXPECT_EQ(info.group, i < 9 ? -1 : 0) << i;
    }
    expected = {0, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(holders(), expected);
    Frame(0.25f);
    for (size_t i : {1, 9})
        EXPECT_EQ(Info(m_shadows[i]).fade, 1.0f);
}

// A scaled radius of 150 or a scaled height of 200 makes a blob for life; a size just below takes
// part in the pool. The blob's radius is three quarters of bounds record 1, at most 150.
TEST_F(AvShadowTest, LargeModelsAreBlobsForLife) {
    struct Case {
        float radius, height, scale;
        bool  pooled;
        float blobRadius;
    } cases[] = {{150, 90, 1, false, 112.5f}, {149, 199, 1, true, 0}, {30, 200, 1, false, 22.5f},
                 {80, 90, 2, false, 120}, {250, 90, 1, false, 150}};
    AddView(77, 0, 0);
    for (const Case& c : cases) {
        const std::string name  = "large-" + std::to_string((int)c.radius) + "-" + std::to_string((int)c.height) +
                                  "-" + std::to_string((int)c.scale);
        HModel            model = MakeModel(std::u16string(name.begin(), name.end()), {{1, 0, 100000}}, {}, {},
                                            c.radius, c.height);
        ModelSetScale(model, c.scale);
        const Vec3 at{100, 100, 0};
        HShadow    shadow = AvShadowCreate(model, &at, true);
        // The first pass after the pool's start hands out.
        AvShadowUpdateProximity(77);
        for (u32 f = 0; f < 6; ++f) {
            AvShadowEndTransitions();
            bool rendered = false;
            AvShadowUpdate(shadow, model, &at, 0, FRAME, 1, 500, &rendered);
        }
        const AvShadowInfo info = Info(shadow);
        EXPECT_EQ(info.pooled, c.pooled) << c.radius << " " << c.height << " " << c.scale;
        EXPECT_EQ(info.texture >= 0, c.pooled) << c.radius;
        if (!c.pooled) {
            ASSERT_NE(Fake(info.overlay), nullptr);
            EXPECT_FALSE(Fake(info.overlay)->rect);
            EXPECT_FLOAT_EQ(Fake(info.overlay)->radius, c.blobRadius);
            EXPECT_EQ(Fake(info.overlay)->texture, AvShadowGetBlobTexture());
            EXPECT_EQ(Fake(info.overlay)->layerFlags, AV_SHADOW_OVERLAY_LAYER);
        }
        HandleClose(shadow);
    }
}

// Strength: the distance fade from 1000 to the far distance (1500, or 2500 with shadow quality
// 4), times the overlay's colour darkened by the lighting's ambient colour.
TEST_F(AvShadowTest, DistanceFadeAndLightColour) {
    struct Case {
        u32   quality;
        float distance;
        u8    ambient[3];  // B, G, R
        float ambientValue, sunValue;
        u32   color;
    } cases[] = {
        {3, 1250, {0, 0, 0}, 0, 0.8f, 0xFF808080},        // 0.5 x 255
        {3, 1000, {0, 0, 0}, 0, 0.8f, 0xFFFFFFFF},        // not faded
        {4, 1750, {0, 0, 0}, 0, 0.8f, 0xFF808080},        // far 2500
        {4, 2125, {0, 0, 0}, 0, 0.8f, 0xFF404040},        // 0.25
        {3, 500, {40, 80, 120}, 0.2f, 0.5f, 0xFFABC7E3},  // t = 1 - 0.5 + 0.2
        {3, 500, {40, 80, 120}, 0.9f, 0.5f, 0xFFA5C3E1},  // t held at 0.75
    };
    for (const Case& c : cases) {
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, (i32)c.quality);
        Map().light.ambientColour[0] = c.ambient[0];
        Map().light.ambientColour[1] = c.ambient[1];
        Map().light.ambientColour[2] = c.ambient[2];
        Map().light.ambientIntensity = c.ambientValue;
        Map().light.sunColour[0] = Map().light.sunColour[1] = Map().light.sunColour[2] = 255;
        Map().light.sunIntensity = c.sunValue;
        HShadow shadow = Create(100, 100, false, 200);  // a blob
        Frame(FRAME, c.distance);
        EXPECT_EQ(Fake(Info(shadow).overlay)->color, c.color) << c.quality << " " << c.distance;
        EXPECT_EQ(Fake(Info(shadow).overlay)->at.position.x, 100.0f);
        HandleClose(shadow);
        m_shadows.back() = nullptr;
    }
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, 4);
    EXPECT_EQ(AvShadowDistanceMax(), AV_SHADOW_FAR_HIGH);
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, 2);
    EXPECT_EQ(AvShadowDistanceMax(), AV_SHADOW_FAR);
}

// A dying character's shadow fades over 5 s and stays out; a fade-out of 0 s shows it again.
TEST_F(AvShadowTest, FadeOutStaysOutUntilShownAgain) {
    Map().light.ambientColour[0] = Map().light.ambientColour[1] = Map().light.ambientColour[2] = 0;
    HShadow shadow = Create(100, 100, false, 200);
    AvShadowFadeOut(shadow, 5);
    Frame(2.5f);
    EXPECT_EQ(Fake(Info(shadow).overlay)->color, 0xFF808080u);
    Frame(2.5f);
    EXPECT_EQ(Fake(Info(shadow).overlay)->color, 0xFF000000u);
    for (u32 f = 0; f < 3; ++f)
        Frame();
    EXPECT_EQ(Fake(Info(shadow).overlay)->color, 0xFF000000u) << "a faded shadow came back";
    AvShadowFadeOut(shadow, 0);
    Frame();
    EXPECT_EQ(Fake(Info(shadow).overlay)->color, 0xFFFFFFFFu);
}

// The sun's elevation is held to 40-85 degrees: the shadow's rectangle reaches R + H cot(e)
// away from the light.
TEST_F(AvShadowTest, ElevationIsHeldBetween40And85Degrees) {
    constexpr float DEG = 3.14159265f / 180;
    const struct {
        float given, used;
    } cases[] = {{20 * DEG, 40 * DEG}, {90 * DEG, 85 * DEG}, {60 * DEG, 60 * DEG}};
    AddView(77, 0, 0);
    for (const auto& c : cases) {
        Map().light.sunAngle = c.given;
        Restart(true);
        HShadow shadow = Create(100, 100, true);
        Frame();
        const AvShadowInfo info = Info(shadow);
        ASSERT_GE(info.texture, 0);
        const FakeOverlay* o = Fake(info.overlay);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->rect);
        const float R = info.extentRadius, H = info.extentHeight;
        EXPECT_GT(R, AV_SHADOW_GROW);
        EXPECT_GT(H, AV_SHADOW_GROW);
        EXPECT_FLOAT_EQ(o->box[0], -R);
        EXPECT_FLOAT_EQ(o->box[1], -R);
        EXPECT_NEAR(o->box[2], R + H / std::tan(c.used), 1e-3f) << c.given;
        EXPECT_FLOAT_EQ(o->box[3], R);
        HandleClose(shadow);
        m_shadows.back() = nullptr;
    }
}

// Types 0 and 1 alike give blobs with neither pool nor render texture; setting a type twice does
// nothing; a new type returns every texture and rebuilds the pool; without render-to-texture
// every shadow is a blob. The agent view's preference 0 is the type; a cinematic runs at type 1.
TEST_F(AvShadowTest, TypesPreferenceAndCinematic) {
    AddView(77, 0, 0);
    HShadow shadow = Create(100, 100, true);
    EXPECT_GE(Info(shadow).texture, 0);
    for (u32 type : {1u, 0u}) {
        AvPrefSet(AV_PREF_SHADOW_TYPE, type);
        EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_TYPE), type);
        EXPECT_EQ(AvShadowGetPoolSize(), 0u);
        EXPECT_EQ(AvShadowGetRenderTexture(), nullptr);
        EXPECT_EQ(Info(shadow).group, -1);
        EXPECT_EQ(Fake(Info(shadow).overlay)->texture, AvShadowGetBlobTexture());
        Frame();
        EXPECT_FALSE(Fake(Info(shadow).overlay)->rect) << "the blob's circle again";
    }
    AvShadowSetType(4);
    ASSERT_EQ(AvShadowGetPoolSize(), 32u);
    ASSERT_NE(AvShadowGetRenderTexture(), nullptr);
    HGrTexture first = AvShadowGetPoolTexture(0);
    AvShadowSetType(4);
    EXPECT_EQ(AvShadowGetPoolTexture(0), first) << "the same type rebuilt the pool";
    AvShadowUpdateProximity(77);
    for (u32 f = 0; f < 5; ++f) {
        Frame();
        AvShadowEndTransitions();
    }
    EXPECT_EQ(Info(shadow).group, 0);
    AvShadowSetType(2);
    EXPECT_EQ(AvShadowGetPoolSize(), 1u);
    EXPECT_EQ(Info(shadow).group, -1);
    EXPECT_EQ(AvShadowGetTransitionCount(), 0u);

    AvShadowSetType(3);
    AvCinematicBegin();
    EXPECT_EQ(AvShadowGetType(), 1u);
    EXPECT_EQ(AvShadowGetPoolSize(), 0u);
    AvCinematicEnd();
    EXPECT_EQ(AvShadowGetType(), 3u);
    EXPECT_EQ(AvShadowGetPoolSize(), 9u);

    HandleClose(shadow);
    m_shadows.back() = nullptr;
    Restart(false);
    EXPECT_EQ(AvShadowGetPoolSize(), 0u);
    HShadow blob = Create(100, 100, true);
    AvShadowUpdateProximity(77);
    Frame();
    AvShadowEndTransitions();
    EXPECT_EQ(Info(blob).group, -1);
    EXPECT_FALSE(Fake(Info(blob).overlay)->rect);
}

// A shaped shadow's frame: the model drawn into the 256 x 256 render texture (cleared to 0) and
// the quad into the shadow's pool texture; the frame counts as the model's animation.
TEST_F(AvShadowTest, ShapedPassDrawsIntoTheRenderThenThePoolTexture) {
    AddView(77, 0, 0);
    HShadow shadow = Create(100, 100, true);
    const AvShadowInfo info = Info(shadow);
    ASSERT_GE(info.texture, 0);
    GrDeviceFlush(m_device);
    GrRecordClearBlocks();
    bool rendered = false;
    AvShadowUpdate(shadow, m_shadowModels[0], &m_positions[0], 0, FRAME, 1, 500, &rendered);
    EXPECT_TRUE(rendered);
    GrDeviceFlush(m_device);
    auto id = [](HGrTexture texture) { return IGrTextureGetId(IGrTextureFromHandle(texture)); };
    std::vector<u32> targets;
    bool             cleared = false;
    for (const Rec& rec : Records()) {
        if (rec.type == DDI_CMD_SET_RENDER_TARGET)
            targets.push_back(Payload<DdiCmdSetRenderTarget>(rec).colorTextureId);
        if (rec.type == DDI_CMD_CLEAR && targets.size() == 1)
            cleared = Payload<DdiCmdClear>(rec).argbColor == 0;
    }
    const std::vector<u32> expected = {id(AvShadowGetRenderTexture()), id(AvShadowGetPoolTexture((u32)info.texture))};
    EXPECT_EQ(targets, expected);
    EXPECT_TRUE(cleared);

    // A blob renders nothing and leaves the animation to the caller.
    HShadow blob = Create(300, 100, false, 200);
    GrRecordClearBlocks();
    AvShadowUpdate(blob, m_shadowModels[1], &m_positions[1], 0, FRAME, 1, 500, &rendered);
    GrDeviceFlush(m_device);
    EXPECT_FALSE(rendered);
    for (const Rec& rec : Records())
        EXPECT_NE(rec.type, (u32)DDI_CMD_SET_RENDER_TARGET);
}

// The extent grows at once by 10 beyond what it must hold and shrinks to the largest size seen
// only after 500 frames without growth.
TEST_F(AvShadowTest, ExtentGrowsAtOnceAndShrinksAfter500Frames) {
    AddView(77, 0, 0);
    HShadow shadow = Create(100, 100, true);
    HModel  model  = m_shadowModels[0];
    Frame();
    const float small = Info(shadow).extentRadius;
    ASSERT_GT(small, AV_SHADOW_GROW);
    ModelSetScale(model, 3);
    Frame();
    const float large = Info(shadow).extentRadius;
    EXPECT_GT(large, small + 1);
    ModelSetScale(model, 1);
    for (u32 f = 0; f < 499; ++f)
        Frame();
    EXPECT_EQ(Info(shadow).extentRadius, large);
    Frame();
    EXPECT_NEAR(Info(shadow).extentRadius, small - AV_SHADOW_GROW, 1e-3f);
    const FakeOverlay* o = Fake(Info(shadow).overlay);
    EXPECT_FLOAT_EQ(o->box[3], Info(shadow).extentRadius);
}

// The agent view's frame drives the hand-over: the render pass starts it around the focus agent,
// the update's end switches the shadows once their fade-out is over.
TEST_F(AvShadowTest, RenderAndUpdateDriveTheHandOver) {
    AddView(77, 5000, 5000);
    AvSetFocusAgent(77);
    HShadow near = Create(5100, 5000);
    HShadow far  = Create(9000, 9000);
    ASSERT_EQ(Info(near).group, -1);
    TArray<HGrModel> models;
    u32              start = 0, count = 0;
    AvRender(FRAME, &models, &start, &count);
    EXPECT_EQ(AvShadowGetTransitionCount(), 2u);
    EXPECT_EQ(Info(near).targetGroup, 0);
    for (u32 f = 0; f < 5; ++f) {
        Frame();
        AvUpdate(FRAME);
    }
    EXPECT_EQ(AvShadowGetTransitionCount(), 0u);
    EXPECT_GE(Info(near).texture, 0);
    EXPECT_GE(Info(far).texture, 0);
    for (HGrModel model : models)
        HandleClose(model);
}

// A model that draws nothing (hidden, or its file still loading) for the whole window shrinks
// the extent to nothing: the overlay keeps its last rectangle instead of an empty one.
TEST_F(AvShadowTest, ModelDrawingNothingKeepsTheLastRectangle) {
    AddView(77, 0, 0);
    HShadow shadow = Create(100, 100, true);
    Frame();
    const FakeOverlay* o = Fake(Info(shadow).overlay);
    ASSERT_TRUE(o && o->rect);
    const float box[4] = {o->box[0], o->box[1], o->box[2], o->box[3]};
    ModelSetOpacity(m_shadowModels[0], 0);
    for (u32 f = 0; f < AV_SHADOW_SHRINK_FRAMES + 1; ++f)
        Frame();
    EXPECT_EQ(Info(shadow).extentRadius, 0.0f);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Fake(Info(shadow).overlay)->box[i], box[i]) << i;
}
