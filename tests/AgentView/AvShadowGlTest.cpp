// A shaped shadow drawn by the OpenGL ES 3 back end on Mesa: the shadow's pool texture holds the
// test model's silhouette as the light sees it (white where the model stands, black around it).
// The model is a triangle standing upright across the light, its base on the ground and its apex
// 60 units up: seen from the light its picture is a triangle whose base lies on one side of the
// texture and whose apex points to the other, symmetric about the texture's middle row. With
// VY_SHADOW_IMAGES set to a folder the pool texture is written there ("shadow-pool.png").
#include "AgentView/AvMap.h"
#include "AgentView/AvShadow.h"

#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelFile.h"
#include "Support/Gl/GlTestScene.h"
#include "Support/StubModel.h"
#include "Support/TempDir.h"
#include "Base/Rtl/Exe/File.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr u32 SIZE = 128;  // the pool texture of type 3, drawn texel for pixel

// Overlays as plain handles: the shadow needs one to draw its shaped picture.
struct Overlay : CRefObject {};
HMapOverlay NewOverlay() {
    return (HMapOverlay)HandleCreate(new Overlay, "HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr);
}
const AvMapServices& Services() {
    static const AvMapServices services = [] {
        AvMapServices s{};
        s.overlayCreate          = [](float, u32, const HGrTexture*, const u32*) { return NewOverlay(); };
        s.overlayCreateRect      = [](const float*, u32, const HGrTexture*, const u32*) { return NewOverlay(); };
        s.overlaySetRect         = [](HMapOverlay, const float*) {};
        s.overlaySetRadius       = [](HMapOverlay, float) {};
        s.overlaySetLayerTexture = [](HMapOverlay, u32, HGrTexture) {};
        s.overlaySetColor        = [](HMapOverlay, u32) {};
        s.overlaySetPosition     = [](HMapOverlay, const AgentPoint*, const float*) {};
        s.getLight = [](u32, MapEnvLight* light) {
            *light          = MAP_ENV_LIGHT_DEFAULT;
            light->sunAngle = 0.7853982f;  // 45 degrees
        };
        return s;
    }();
    return services;
}

class AvShadowGlTest : public GrGlSceneTest {
protected:
    AvShadowGlTest() {
        m_width  = SIZE;
        m_height = SIZE;
    }
    void SetUp() override {
        GrGlSceneTest::SetUp();
        // The blob texture is looked for in the default archive: one of the test's own.
        char folder[] = "/tmp/vy-shadow-gl-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder      = folder;
        u32 error     = 0;
        m_archive     = ArchiveOpen(vytest::Wide(m_folder + "/Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                    &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
        AvMapSetServicesForTest(&Services());
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS,
                              GrDeviceGetMetric(m_device, GR_METRIC_CAPS) | AV_SHADOW_CAP_RENDER);
        AvShadowSetType(3);
        AvShadowInit();
    }
    void TearDown() override {
        HandleCloseSafe(m_shadow);
        HandleCloseSafe(m_model);
        AvShadowShutdown();
        AvMapSetServicesForTest(nullptr);
        ModelShutdown();
        ModelDefCacheClear();
        GrGlSceneTest::TearDown();
        if (m_archive)
            HandleClose(m_archive);
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    HArchive    m_archive = nullptr;
    std::string m_folder;
    HShadow m_shadow = nullptr;
    HModel  m_model  = nullptr;
};

}  // namespace

TEST_F(AvShadowGlTest, PoolTextureShowsTheSilhouette) {
    ModelSetKeepUnused(1);
    // Across the light (which comes from -x): the triangle lies in the y-z plane, both faces drawn.
    const StubModel stub = MakeStubModel(u"shadow-wall", {0, -20, 0, 0, 20, 0, 0, 0, -60}, {0, 2, 1, 0, 1, 2});
    ModelGeometry*  geom = stub.geom;
    ModelSkeleton*  skel = stub.skel;
    ModelSequence seq;
    seq.key = 7, seq.end = 30000;
    skel->sequences.push_back(seq);
    skel->m_seqCount = 1;
    for (auto& b : skel->bounds)
        b[0] = 30, b[1] = 70, b[2] = 0;
    ModelDefCacheAdd(geom);
    ModelDefCacheAdd(skel);
    const Vec3 at{500, 700, 0};
    m_model = ModelCreate(ModelDesc{u"shadow-wall", &at, MODEL_CREATE_IMMEDIATE, nullptr});
    ASSERT_NE(m_model, nullptr);

    m_shadow = AvShadowCreate(m_model, &at, true);
    AvShadowInfo info;
    AvShadowGetInfo(m_shadow, &info);
    ASSERT_GE(info.texture, 0);
    bool rendered = false;
    AvShadowUpdate(m_shadow, m_model, &at, 0, 0.0f, 1, 500, &rendered);
    ASSERT_TRUE(rendered);
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    AvShadowGetInfo(m_shadow, &info);
    EXPECT_GT(info.extentRadius, 20.0f);
    EXPECT_GT(info.extentHeight, 60.0f);

    // The pool texture over the whole back buffer.
    OrthoCamera();
    HGrTexture  pool   = AvShadowGetPoolTexture((u32)info.texture);
    const u32   op     = 0, flags = 0x180;
    HGrMaterial copy   = GrMaterialCreate(1, &pool, &op, &flags, nullptr, nullptr, 0xE0, 0);
    const float whole[4] = {-1, -1, 1, 1};
    HGrGeoset   quad     = Quad(whole, 5, 0xFFFFFFFF);
    HGrModel    picture  = GrModelCreate(1, &quad, &copy, nullptr, nullptr);
    GrModelSetTransform(picture, 0);
    GrModelSetFrustum(picture);
    const u32 grey = 0xFF404040;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &grey);
    GrDeviceRenderModels(m_device, 1, &picture, 0);
    GrDeviceFlush(m_device);
    const std::vector<u32> pixels = ReadBack();
    GrDeviceEndFrame(m_device);
    HandleClose(picture);
    HandleClose(quad);
    HandleClose(copy);
    if (const char* dir = std::getenv("VY_SHADOW_IMAGES")) {
        std::vector<unsigned char> rgb;
        for (u32 p : pixels)
            rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
        const std::string path = std::string(dir) + "/shadow-pool.png";
        EXPECT_TRUE(stbi_write_png(path.c_str(), SIZE, SIZE, 3, rgb.data(), SIZE * 3)) << path;
    }

    // Every pixel is the silhouette's white or the cleared black (the grey back buffer is covered).
    u32              lit = 0, other = 0;
    std::vector<u32> rows(SIZE, 0), columns(SIZE, 0);
    for (u32 y = 0; y < SIZE; ++y)
        for (u32 x = 0; x < SIZE; ++x) {
            const u32 rgb = pixels[(size_t)y * SIZE + x] & 0xFFFFFF;
            if (rgb >= 0xC0C0C0 && (rgb & 0xFF) >= 0xC0) {
                ++lit, ++rows[y], ++columns[x];
            } else if (rgb > 0x202020) {
                ++other;
            }
        }
    EXPECT_LT(other, SIZE * 2) << "neither the silhouette nor the cleared background";
    EXPECT_GT(lit, SIZE * SIZE / 40);
    EXPECT_LT(lit, SIZE * SIZE / 2);
    // Corners dark.
    for (u32 corner : {0u, SIZE - 1, (SIZE - 1) * SIZE, SIZE * SIZE - 1})
        EXPECT_LT(pixels[corner] & 0xFF, 0x20u);
    // The triangle: its widest extent at one end, a point at the other, along one axis; the other
    // axis symmetric about the middle.
    auto span = [](const std::vector<u32>& counts, u32* first, u32* last) {
        *first = SIZE, *last = 0;
        for (u32 i = 0; i < SIZE; ++i)
            if (counts[i]) {
                *first = std::min(*first, i);
                *last  = i;
            }
    };
    u32 r0, r1, c0, c1;
    span(rows, &r0, &r1);
    span(columns, &c0, &c1);
    ASSERT_LT(r0, r1);
    ASSERT_LT(c0, c1);
    // Along the rows (world y maps to the texture's vertical): the base is 40 wide, so the lit
    // rows are centred on the middle of the texture.
    EXPECT_NEAR((r0 + r1) / 2.0, SIZE / 2.0, 3.0);
    const u32 baseEnd = std::max(columns[c0], columns[c0 + 1]), apexEnd = std::max(columns[c1], columns[c1 - 1]);
    const u32 wide = std::max(baseEnd, apexEnd), narrow = std::min(baseEnd, apexEnd);
    EXPECT_GT(wide, 4 * std::max(narrow, 1u)) << "one end of the silhouette is its base, the other its apex";
}
