// The manager of post-processing on the recording back end with scripted device metrics: which
// passes a device and a request enable, the surfaces, the followers and fades, and the frame's
// order of targets, viewports, copies and draws.
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcTest.h"
#include "Support/GrTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr u32 CAPS_ALL = 0x104000 | 0x40000 | 0x400000;
constexpr u32 MB       = 1024 * 1024;

class PostProcManagerTest : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        m_mode = GrDeviceGetMode(m_device);
        if (m_mode >= GR_MODES) {
            m_mode = GR_MODE_WINDOWED;
            GrDeviceSetMode(m_device, m_mode);
        }
        Metric(GR_METRIC_SHADER_QUALITY, 3);
        Size(1920, 1080);
        Device(CAPS_ALL, 64 * MB);
    }
    void TearDown() override {
        PostProcShutdown();
        for (HGrModel model : m_models)
            HandleClose(model);
        GrTransformDeviceTest::TearDown();
    }

    void Metric(u32 metric, u32 value) { GrDeviceSetModeMetric(m_device, m_mode, metric, value); }
    void Size(u32 width, u32 height) {
        Metric(GR_METRIC_WIDTH, width);
        Metric(GR_METRIC_HEIGHT, height);
    }
    void Device(u32 caps, u32 memory) {
        Metric(GR_METRIC_CAPS, caps);
        Metric(GR_METRIC_VIDEO_MEMORY, memory);
    }

    // The surface whose texture has this DDI id; 0 for the back buffer.
    u32 SurfaceOf(u32 textureId) const {
        if (textureId == DDI_INVALID_ID)
            return POST_SURFACE_BACK_BUFFER;
        for (u32 s = 2; s < POST_SURFACES; ++s)
            if (PostProcGetSurface(s) && IGrTextureGetId(IGrTextureFromHandle(PostProcGetSurface(s))) == textureId)
                return s;
        return 99;
    }

    // What the frame did, one word each: "T<surface>[+D<depth surface>|+d]" a target bind (+d the
    // depth buffer without a texture), "C<flags>" a clear, "B" a draw batch, "K<surface>" a copy of
    // the back buffer, "R" a reset.
    std::vector<std::string> Script() const {
        std::vector<std::string> out;
        for (const Rec& rec : Records()) {
            switch (rec.type) {
                case DDI_CMD_SET_RENDER_TARGET: {
                    const auto cmd = Payload<DdiCmdSetRenderTarget>(rec);
                    std::string word = "T" + std::to_string(SurfaceOf(cmd.colorTextureId));
                    if (cmd.depthTextureId != DDI_INVALID_ID)
                        word += "+D" + std::to_string(SurfaceOf(cmd.depthTextureId));
                    else if (cmd.useDepthBuffer)
                        word += "+d";
                    out.push_back(word);
                    break;
                }
                case DDI_CMD_CLEAR: out.push_back("C" + std::to_string(Payload<DdiCmdClear>(rec).clearFlags)); break;
                case DDI_CMD_DRAW_BATCH: out.push_back("B"); break;
                case DDI_CMD_COPY_BACK_BUFFER: out.push_back("K"); break;
                case DDI_CMD_RESET: out.push_back("R"); break;
                default: break;
            }
        }
        return out;
    }
    std::vector<std::vector<float>> Viewports() const {
        std::vector<std::vector<float>> out;
        for (const Rec& rec : Records())
            if (rec.type == DDI_CMD_SET_VIEWPORT) {
                const auto cmd = Payload<DdiCmdSetViewport>(rec);
                out.push_back({cmd.x0, cmd.y0, cmd.x1, cmd.y1});
            }
        return out;
    }
    std::vector<u32> DrawColours() const {
        std::vector<u32> out;
        for (const Rec& rec : Records()) {
            if (rec.type != DDI_CMD_DRAW_BATCH)
                continue;
            const u8* at  = (const u8*)rec.cmd + sizeof(DdiCmdDrawBatch);
            const u8* end = (const u8*)rec.cmd + Payload<DdiCmdDrawBatch>(rec).batchBytes;
            while (at < end) {
                DdiCmd item;
                std::memcpy(&item, at, sizeof(item));
                if (item.type == DDI_CMD_DRAW_GEOSET || item.type == DDI_CMD_DRAW_DYNAMIC) {
                    DdiCmdDraw draw;
                    std::memcpy(&draw, at, sizeof(draw));
                    out.push_back(draw.argbColor);
                }
                if (!item.bytes)
                    break;
                at += item.bytes;
            }
        }
        return out;
    }

    // A one-model scene list (a white quad of sort order 2).
    TArray<HGrModel>* Scene() {
        if (!m_scene.Count()) {
            const u32   white    = 0xFFFFFFFF;
            HGrMaterial material = GrMaterialCreateColor(&white);
            const float rect[4]  = {0, 0, 1, 1};
            HGrModel    model    = GrBuildQuadModel(rect, 0, 1, material);
            HandleClose(material);
            GrModelSetFrustum(model);
            m_models.push_back(model);
            m_scene.Add(model);
        }
        return &m_scene;
    }

    void Frame(float dt = 0.02f, const TArray<HGrModel>* overlay = nullptr) {
        PostProcUpdate(dt);
        GrRecordClearBlocks();
        PostProcRender(Scene(), overlay, true, 0xFF000000);
        GrDeviceFlush(m_device);
    }

    u32                   m_mode = GR_MODE_WINDOWED;
    TArray<HGrModel>      m_scene;
    std::vector<HGrModel> m_models;
};

const PostProcState& State() {
    return *PostProcGetStateForTest();
}

}  // namespace

TEST_F(PostProcManagerTest, TheDeviceAndTheRequestChooseThePassesAndSurfaces) {
    const struct {
        u32 caps, memory, request, enabled, mask;
    } rows[] = {
        {CAPS_ALL, 64 * MB, 0x7F, 0x7F, 508},  // every pass, ambient occlusion's surfaces
        {CAPS_ALL & ~0x400000u, 64 * MB, 0x7F, 0x3F, 252},     // no occlusion without 0x400000
        {CAPS_ALL | 0x200, 64 * MB, 0x7F, 0, 0},               // pixel programs refuse everything
        {CAPS_ALL, 31 * MB, 0x7F, 0, 0},                       // below 32 MB
        {0x104000, 32 * MB, 0x7F, 0x1D, 112},                  // the always-possible passes only
        {CAPS_ALL, 64 * MB, 0x1D | 0x2, 0x1F, 124},            // HD bloom adds the half surfaces
        {CAPS_ALL, 64 * MB, 0x1D | 0x20, 0x3D, 240},           // FXAA adds surface 7
    };
    for (const auto& row : rows) {
        PostProcShutdown();
        Device(row.caps, row.memory);
        PostProcInit(row.request);
        SCOPED_TRACE(row.request);
        EXPECT_TRUE(PostProcIsInitialized());
        EXPECT_EQ(State().enabled, row.enabled);
        EXPECT_EQ(State().surfaceMask, row.mask);
        for (u32 s = 0; s < POST_SURFACES; ++s)
            EXPECT_EQ(PostProcGetSurface(s) != nullptr, (row.mask >> s & 1) != 0) << "surface " << s;
    }
}

TEST_F(PostProcManagerTest, SurfacesHaveShiftedSizesAndAResetFollowsTheirValidation) {
    Size(1001, 603);
    PostProcInit(0x7F);
    for (u32 s = 2; s < POST_SURFACES; ++s) {
        const u32 id = IGrTextureGetId(IGrTextureFromHandle(PostProcGetSurface(s)));
        u32 dims[2], levels = 0, flags = 0;
        DdiTextureGetDesc(id, dims, &levels, &flags);
        const u32 shift = s == 2 || s == 3 ? 1 : s == 4 || s == 5 ? 2 : 0;
        EXPECT_EQ(dims[0], 1001u >> shift) << s;
        EXPECT_EQ(dims[1], 603u >> shift) << s;
        EXPECT_TRUE(flags & DDI_TEXTURE_RENDER_TARGET);
    }
    // The validation bound 6, 7, 4 and 5 without depth, then the back buffer; a reset was queued.
    const std::vector<std::string> script = Script();
    const std::vector<std::string> expected = {"T6", "T7", "T4", "T5", "T0+d", "R"};
    EXPECT_EQ(script, expected);
}

TEST_F(PostProcManagerTest, FadesFollowersAndBasesDecideThePassFlags) {
    PostProcInit(0x1D);
    const u8 grey[3] = {128, 128, 128};
    // Saturation 0.98 with no tint is no colour pass; 0.97 is one.
    PostProcSetTintBase(0, grey, 0.98f);
    PostProcUpdate(0.02f);
    EXPECT_EQ(State().passFlags, 0u);
    PostProcSetTintBase(0, grey, 0.97f);
    PostProcUpdate(0.02f);
    EXPECT_EQ(State().passFlags, (u32)POST_PASS_COLOR);

    // A fade-out of 0 stops the blended effects at once; the bases keep working.
    PostProcSetTintBase(0, grey, 1.0f);
    PostProcSetBloom(0.25f, false);
    PostProcFadeIn(0.5f);
    PostProcSetBloomTarget(1.0f);
    PostProcSetMotionBlur(0.5f, 1.1f);
    for (int i = 0; i < 100; ++i)
        PostProcUpdate(0.02f);
    EXPECT_GT(State().bloom, 0.9f);
    EXPECT_EQ(State().passFlags, (u32)(POST_PASS_BLOOM | POST_PASS_MOTION));
    EXPECT_EQ(State().started, 0x5u);
    PostProcFadeOut(0);
    PostProcUpdate(0.02f);
    EXPECT_EQ(State().bloom, 0.25f);
    EXPECT_EQ(State().motion[0], 0.0f);
    EXPECT_EQ(State().started, 0u);
    EXPECT_EQ(State().passFlags, (u32)POST_PASS_BLOOM);
    const u8 red[3] = {0, 0, 255};
    PostProcSetTintBase(0.5f, red, 1.0f);
    PostProcUpdate(0.02f);
    EXPECT_EQ(State().passFlags, (u32)(POST_PASS_BLOOM | POST_PASS_COLOR));
    EXPECT_FLOAT_EQ(State().tint[0], 1.0f);
    EXPECT_FLOAT_EQ(State().tint[2], 0.0f);

    // A follower started while its bit is clear begins at the base (bloom) or at the target.
    PostProcFadeIn(1.0f);
    PostProcSetBloomTarget(0.75f);
    PostProcSetDistortion(0.1f, 20, 3);
    EXPECT_EQ(State().started, 0x3u);
    PostProcUpdate(0.0f);
    EXPECT_EQ(State().distortion[0], 0.0f);  // amplitude starts at 0
    EXPECT_EQ(State().distortion[1], 20.0f);
    EXPECT_EQ(State().distortionTime, 0.0f);

    // Reset keeps the surfaces and the enabled mask.
    PostProcReset();
    PostProcUpdate(0.02f);
    EXPECT_EQ(State().bloomBase, 0.0f);
    EXPECT_EQ(State().started, 0u);
    EXPECT_EQ(State().enabled, 0x1Du);
    EXPECT_EQ(State().surfaceMask, 112u);
}

TEST_F(PostProcManagerTest, HdBloomOf1920x1080UsesFourLevelsAndCombinesFromSurface2) {
    PostProcInit(0x1D | 0x2);
    PostProcSetBloom(0.5f, false);
    Frame();
    const std::vector<std::string> expected = {
        "T6", "C3", "B",                      // the scene into 6 with the back buffer's depth
        "T2", "B", "T3", "B", "T2", "B", "T3", "B",  // down: 960x540, 480x270, 240x135, 120x67
        "T2", "B", "T3", "B", "T2", "B",     // up: 240x134, 480x270, 960x540
        "T0+d", "B",                         // combined from 2 into the back buffer
        "T0+d",                              // the back buffer bound again at the end
    };
    std::vector<std::string> script = Script();
    // The scene's bind carries the back buffer's depth buffer.
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script[0], "T6+d");
    script[0] = "T6";
    EXPECT_EQ(script, expected);
    const std::vector<std::vector<float>> viewports = Viewports();
    const float half[2] = {960, 540};
    const std::vector<std::pair<float, float>> sizes = {{960, 540}, {480, 270}, {240, 135}, {120, 67},
                                                        {240, 134}, {480, 270}, {960, 540}};
    ASSERT_EQ(viewports.size(), sizes.size() * 2);
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_FLOAT_EQ(viewports[i * 2][2], sizes[i].first / half[0]) << i;
        EXPECT_FLOAT_EQ(viewports[i * 2][3], sizes[i].second / half[1]) << i;
        EXPECT_EQ(viewports[i * 2 + 1], (std::vector<float>{0, 0, 1, 1}));
    }
}

// A window whose diagonal is below about 97 pixels (shrunk by its user, or started so from the
// command line) has no level below the first half: HD bloom takes that one down pass and
// combines from it, as a window of 137 pixels does.
TEST_F(PostProcManagerTest, HdBloomOfAWindowBelowOneLevelTakesTheFirstOnly) {
    const std::vector<std::string> expected = {"T6+d", "C3", "B", "T2", "B", "T0+d", "B", "T0+d"};
    const u32 sizes[][2] = {{64, 48}, {1, 1}, {3, 90}, {96, 96}, {97, 97}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        Size(size[0], size[1]);
        PostProcInit(0x1D | 0x2);
        PostProcSetBloom(0.5f, false);
        Frame();
        EXPECT_EQ(Script(), expected);
        PostProcShutdown();
    }
}

TEST_F(PostProcManagerTest, QuarterBloomWithoutHdBlursFourTimesAndCombinesFrom4) {
    PostProcInit(0x1D);
    PostProcSetBloom(0.5f, true);
    Frame();
    const std::vector<std::string> expected = {"T6+d", "C3", "B", "T4", "B", "T5", "B", "T4", "B",
                                               "T5", "B", "T4", "B", "T0+d", "B", "T0+d"};
    EXPECT_EQ(Script(), expected);
}

// A window below 4 pixels a side still gets quarter and half surfaces of one texel: the blur and
// the combine read them with the texel size of the surface made, not the infinite one of a
// surface of no texel. Quarter bloom reads 4 last; occlusion with HD bloom blurs from 2 and
// combines from it. A window under 4 pixels one way but long enough the other for two or more
// levels of HD bloom upsamples within the half surfaces of one texel there.
TEST_F(PostProcManagerTest, SurfacesOfATinyWindowAreReadWithTheTexelSizeTheyWereMadeWith) {
    const u32 sizes[][2]   = {{3, 3}, {1, 1}, {2, 7}, {9, 1}, {640, 1}, {2, 900}, {1920, 3}};
    const u32 requests[][2] = {{0x1D, POST_SURFACE_QUARTER_A}, {0x7F, POST_SURFACE_HALF_A}};
    for (const auto& request : requests) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(request[0]) + ": " + std::to_string(size[0]) + " x " + std::to_string(size[1]));
            Size(size[0], size[1]);
            PostProcInit(request[0]);
            PostProcSetBloom(0.5f, false);
            Frame();
            u32 dims[2], levels = 0, flags = 0;
            DdiTextureGetDesc(IGrTextureGetId(IGrTextureFromHandle(PostProcGetSurface(request[1]))), dims, &levels, &flags);
            const TArray<GrConstant>& constants = IGrDeviceFromHandle(m_device)->m_constants;
            const float*              blur      = constants[GrMatConstGetId("BlurParams")].v;
            const float*              bloom     = constants[GrMatConstGetId("BloomDimsInv")].v;
            EXPECT_EQ(blur[0], 1.0f / (float)dims[0]);
            EXPECT_EQ(blur[1], 1.0f / (float)dims[1]);
            EXPECT_EQ(bloom[0], 1.0f / (float)dims[0]);
            EXPECT_EQ(bloom[1], 1.0f / (float)dims[1]);
            PostProcShutdown();
        }
    }
}

TEST_F(PostProcManagerTest, MultisamplingDrawsTheSceneIntoTheBackBufferAndCopiesIt) {
    Metric(GR_METRIC_MULTISAMPLE, 4);
    PostProcInit(0x1D);
    const u8 grey[3] = {128, 128, 128};
    PostProcSetTintBase(0, grey, 0.5f);
    // An overlay model of sort order 16.
    const u32   white    = 0xFFFFFFFF;
    HGrTexture  texture  = GrTextureCreateColor(&white);
    const u32   op       = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 16);
    const float rect[4]  = {0, 0, 1, 1};
    HGrModel    top      = GrBuildQuadModel(rect, 0, 1, material);
    HandleClose(material);
    HandleClose(texture);
    GrModelSetFrustum(top);
    m_models.push_back(top);
    TArray<HGrModel> overlay;
    overlay.Add(top);
    Frame(0.02f, &overlay);
    const std::vector<std::string> expected = {"T0+d", "C3", "B",   // the scene into the back buffer
                                               "K",                 // copied into 6
                                               "T4", "B", "T5", "B", "T4", "B", "T5", "B", "T4", "B",
                                               "T0+d", "B",         // saturation into the back buffer
                                               // the overlay drawn on the same target and its depth
                                               "T0+d"};
    EXPECT_EQ(Script(), expected);
}

TEST_F(PostProcManagerTest, WithoutShaderQualityTheFrameIsDrawnDirectlyWithTheGreyQuad) {
    PostProcInit(0x7F);
    Metric(GR_METRIC_SHADER_QUALITY, 0);
    PostProcSetBloom(0.5f, false);
    Frame();
    const std::vector<std::string> expected = {"C3", "B"};
    EXPECT_EQ(Script(), expected);
    const std::vector<u32> colours = DrawColours();
    ASSERT_EQ(colours.size(), 2u);  // the scene's quad and the bloom quad
    EXPECT_EQ(colours[1], 0x9F9F9F9Fu);  // min(floor(0.5 x 0.25 x 255 + 128), 255) = 159
}

TEST_F(PostProcManagerTest, AFailedValidationDrawsDirectlyUntilTheNextInitAndANewResetValidatesAgain) {
    PostProcInit(0x1D);
    PostProcSetBloom(0.5f, false);
    Frame();
    EXPECT_EQ(Script().front(), "T6+d");
    GrDeviceReset(m_device);  // a new serial: the next frame validates the surfaces again
    Frame();
    std::vector<std::string> script = Script();
    ASSERT_GE(script.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(script.begin(), script.begin() + 5),
              (std::vector<std::string>{"T6", "T4", "T5", "T0+d", "T6+d"}));
    // A size change whose validation fails: surfaces released, direct drawing from then on.
    Size(800, 600);
    GrRecordSetResult(DDI_CMD_SET_RENDER_TARGET, DDI_RESULT_NO_DEVICE);
    Frame();
    GrRecordSetResult(DDI_CMD_SET_RENDER_TARGET, DDI_RESULT_OK);
    EXPECT_TRUE(State().surfacesFailed);
    EXPECT_EQ(PostProcGetSurface(POST_SURFACE_SCENE), nullptr);
    Frame();
    EXPECT_EQ(Script(), (std::vector<std::string>{"C3", "B"}));
    PostProcInit(0x1D);
    EXPECT_FALSE(State().surfacesFailed);
    Frame();
    EXPECT_EQ(Script().front(), "T6+d");
}
