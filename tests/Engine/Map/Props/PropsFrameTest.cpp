// The props' frame: visible and reflection lists, models made on first need, and the occlusion
// fade of a prop between the camera and its target, with models from the definition cache drawn
// on the recording back end.
#include "Engine/Map/Props/PropsPriv.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Support/GrTestDevice.h"
#include "Support/StubModel.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const f32 FRAME_RECT[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};

// Prop 0 "wall" at (3000, 3000), prop 1 never culled, prop 2 far away, prop 3 "still" (file
// flags 0x40), prop 4 "low" (top 36.0), prop 5 "edge" (top 36.5).
const char16_t NAMES[] = u"wall\0still\0low\0edge\0\0";

// Models in the definition cache under a name: one triangle (0, 0), (10, 0), (0, 10) at height 0
// facing up,
// one bone, one looping sequence, the default bounds (36, 72, 0).
struct Def {
    ModelGeometry* geom;
    ModelSkeleton* skel;
};
Def Make(const std::u16string& name) {
    // Facing up (-z), towards a camera above.
    const StubModel stub = MakeStubModel(name, {0, 0, 0, 10, 0, 0, 0, 10, 0}, {0, 2, 1});
    ModelGeometry*  geom = stub.geom;
    ModelSkeleton*  skel = stub.skel;
    ModelSequence seq;
    seq.key = 7, seq.start = 0, seq.end = 30000;
    skel->sequences.push_back(seq);
    skel->m_seqCount = 1;
    ModelDefCacheAdd(geom);
    ModelDefCacheAdd(skel);
    return {geom, skel};
}

u32 s_wallMs = 1000;

class PropsFrame : public GrDeviceTest {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        GrDeviceTest::SetUp();
        ModelDefSetClockForTest([] { return s_wallMs; });
        ModelSetKeepUnused(1);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        MapVisClearLevels();
        Make(u"wall");
        Make(u"still").geom->fileFlags = 0x40;
        Make(u"low").skel->bounds[0][1] = 36.0f;
        Make(u"edge").skel->bounds[0][1] = 36.5f;
        // Written once for the whole program.
        static const auto s_files = PythonWriterFiles(VY_TEST_PEERS_DIR, "props_writer", R"PY(
props = [dict(name=0, pos=(3000.0, 3000.0, 0.0)), dict(name=0, pos=(3500.0, 3000.0, 0.0), flags=2),
         dict(name=0, pos=(11000.0, 11000.0, 0.0)), dict(name=1, pos=(3000.0, 3500.0, 0.0)),
         dict(name=2, pos=(3500.0, 3500.0, 0.0)), dict(name=3, pos=(2500.0, 3500.0, 0.0))]
files['layer'] = w.bloated(props)
)PY");
        const auto& layer = s_files.at("layer");
        m_props = PrDataImport(FRAME_RECT, (u32)layer.size(), layer.data(), NAMES, 0);
        ASSERT_TRUE(m_props);
    }
    void TearDown() override {
        PostProcShutdown();
        if (m_props)
            PrDestroy(m_props);
        if (m_device)
            GrDeviceFlush(m_device);
        ModelShutdown();
        ModelDefCacheClear();
        ModelDefSetClockForTest(nullptr);
        GrTransformResetForTest();
        GrDeviceTest::TearDown();
    }

    // One frame with the camera 100 units above (x, y) looking straight down at target (tx, ty).
    void Frame(f32 x, f32 y, f32 tx, f32 ty, f32 dt = 0.1f) {
        const Vec3 eye = {x, y, -100.0f}, target = {tx, ty, 100.0f};
        PrUpdateVisible(m_props, &eye, &target, 2000.0f);
        TArray<HGrModel> models, reflections;
        PrRender(m_props, 0, dt, ++m_frame, &models, &reflections);
    }
    IProps::Prop* Prop(u32 i) { return m_props->propArray[i]; }
    static CModelInstance* Inst(HModel model) { return MdlFromHandle(model); }
    u32 Count(const TArray<IProps::Prop*>& list, u32 index) {
        u32 n = 0;
        for (u32 i = 0; i < list.Count(); ++i)
            n += list[i]->index == index;
        return n;
    }

    Props* m_props = nullptr;
    u32    m_frame = 0;
};

}  // namespace

TEST_F(PropsFrame, ListsHoldEachNearPropOnce) {
    for (u32 pass = 0; pass < 2; ++pass) {  // before and after the models exist
        Frame(3002.0f, 3002.0f, 3002.0f, 3002.0f);
        for (u32 i : {0u, 1u, 3u, 4u, 5u}) {
            EXPECT_EQ(Count(m_props->visibleList, i), 1u) << pass << " " << i;
            EXPECT_EQ(Count(m_props->reflectionList, i), 1u) << pass << " " << i;
        }
        EXPECT_EQ(Count(m_props->visibleList, 2), 0u);
        EXPECT_EQ(Prop(2)->model, nullptr);
        EXPECT_NE(Prop(0)->model, nullptr);
    }
    EXPECT_EQ(ModelGetRenderMode(Prop(0)->model), 0u);  // mode 6
    EXPECT_EQ(Inst(Prop(1)->model)->m_cullDistance, std::numeric_limits<f32>::infinity());
    // The model data took the skeleton's bounds from the first model; the name now answers.
    EXPECT_EQ(Prop(0)->modelData->top, 72.0f);
    EXPECT_EQ(std::u16string(PrGetName(m_props, 0)), u"wall");
    // Debug view modes reach the models.
    PrCycleVisMode(m_props);  // 0: mode 2 unless flag bit 0
    EXPECT_EQ(ModelGetRenderMode(Prop(0)->model), 2u);
    for (u32 i = 0; i < 5; ++i)
        PrCycleVisMode(m_props);  // 5: texture view 2
    EXPECT_EQ(ModelGetTextureView(Prop(0)->model), 2u);
    PrCycleVisMode(m_props);
    EXPECT_EQ(ModelGetTextureView(Prop(0)->model), 0u);
}

TEST_F(PropsFrame, OcclusionFade) {
    // Looking down through the wall's triangle at (3002, 3002).
    for (u32 i = 0; i < 10; ++i)
        Frame(3002.0f, 3002.0f, 3002.0f, 3002.0f);
    EXPECT_EQ(Prop(0)->opacity, 1.0f);  // 1.0 s: the delay has not run out
    EXPECT_NEAR(Prop(0)->fadeDelay, 0.5f, 1e-4f);
    for (u32 i = 0; i < 20; ++i)
        Frame(3002.0f, 3002.0f, 3002.0f, 3002.0f);
    EXPECT_EQ(Prop(0)->opacity, 0.2f);  // floor
    EXPECT_EQ(Inst(Prop(0)->model)->m_opacity, 51u);
    // Looking elsewhere: 0.5 s of waiting, then back at 4 a second, and the delay is 1.5 again.
    for (u32 i = 0; i < 5; ++i)
        Frame(3002.0f, 3002.0f, 3300.0f, 3300.0f);
    EXPECT_EQ(Prop(0)->opacity, 0.2f);
    for (u32 i = 0; i < 2; ++i)
        Frame(3002.0f, 3002.0f, 3300.0f, 3300.0f);
    EXPECT_NEAR(Prop(0)->opacity, 1.0f, 1e-6f);
    EXPECT_EQ(Prop(0)->fadeDelay, 1.5f);
    EXPECT_EQ(Inst(Prop(0)->model)->m_opacity, 255u);
}

TEST_F(PropsFrame, PropsThatNeverFade) {
    struct Row {
        const char* what;
        u32         prop;
        f32         x, y;
        bool        paused;
        bool        fades;
    } rows[] = {
        {"file flag 0x40", 3, 3002.0f, 3502.0f, false, false},
        {"top 36.0", 4, 3502.0f, 3502.0f, false, false},
        {"top 36.5", 5, 2502.0f, 3502.0f, false, true},
        {"fade paused", 0, 3002.0f, 3002.0f, true, false},
    };
    for (const Row& row : rows) {
        PrEnableOcclusionFade(m_props, !row.paused);
        for (u32 i = 0; i < 30; ++i)
            Frame(row.x, row.y, row.x, row.y);
        EXPECT_EQ(Prop(row.prop)->opacity < 1.0f, row.fades) << row.what;
    }
    // With the fade paused a faded prop comes back.
    PrEnableOcclusionFade(m_props, true);
    for (u32 i = 0; i < 30; ++i)
        Frame(2502.0f, 3502.0f, 2502.0f, 3502.0f);
    EXPECT_EQ(Prop(5)->opacity, 0.2f);
    PrEnableOcclusionFade(m_props, false);
    for (u32 i = 0; i < 10; ++i)
        Frame(2502.0f, 3502.0f, 2502.0f, 3502.0f);
    EXPECT_EQ(Prop(5)->opacity, 1.0f);
}

TEST_F(PropsFrame, CameraOnTheTarget) {
    const Vec3 eye = {3002.0f, 3002.0f, -100.0f};
    for (u32 i = 0; i < 30; ++i) {
        PrUpdateVisible(m_props, &eye, &eye, 2000.0f);
        TArray<HGrModel> models;
        PrRender(m_props, 0, 0.1f, ++m_frame, &models, nullptr);
    }
    EXPECT_EQ(Prop(0)->opacity, 1.0f);
    EXPECT_FALSE(std::isnan(m_props->cameraUnit.x));
}

// A prop drawn in the frame answers the model test; one drawn only in the frame before does not.
TEST_F(PropsFrame, ModelTestOnlyForThisFrame) {
    Frame(3002.0f, 3002.0f, 3002.0f, 3002.0f);
    const Vec3 origin = {3002.0f, 3002.0f, -100.0f}, down = {0.0f, 0.0f, 1.0f};
    f32        dist   = 1000.0f;
    EXPECT_EQ(PrIntersectModels(m_props, 0, &origin, &down, &dist), 1u);
    EXPECT_NEAR(dist, 100.0f, 1e-3f);
    Frame(11000.0f, 11000.0f, 11000.0f, 11000.0f);  // prop 0 out of view now
    dist = 1000.0f;
    EXPECT_EQ(PrIntersectModels(m_props, 0, &origin, &down, &dist), 0u);
}

namespace {

struct Filler : CRefObject {};

// Handles on a filler, closed at the end of the scope.
struct FillerHandles {
    Filler*            filler = new Filler;  // freed with its last handle
    std::vector<void*> held;
    void               Add() { held.push_back(HandleCreate(filler, "Filler", 0, nullptr, nullptr)); }
    ~FillerHandles() {
        for (void* handle : held)
            HandleClose(handle);
    }
};

}  // namespace

// Post-processing shut down and made again between two frames (a settings change) can give the
// scene surface the number its closed handle had: the table hands closed records out again once
// the records it takes from run out. Here one is left, which the new quad takes, so the new scene
// surface gets the last closed number, the old scene surface's. Reflective props must then show
// the new surface, not keep the released one.
TEST_F(PropsFrame, ReflectivePropsTakeASurfaceMadeAgainUnderTheSameNumber) {
    u32 mode = GrDeviceGetMode(m_device);
    if (mode >= GR_MODES) {
        mode = GR_MODE_WINDOWED;
        GrDeviceSetMode(m_device, mode);
    }
    GrDeviceSetModeMetric(m_device, mode, GR_METRIC_WIDTH, 640);
    GrDeviceSetModeMetric(m_device, mode, GR_METRIC_HEIGHT, 480);
    GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, 0x104000 | 0x40000 | 0x400000);
    GrDeviceSetModeMetric(m_device, mode, GR_METRIC_VIDEO_MEMORY, 64 * 1024 * 1024);
    PostProcInit(POST_PASS_BLOOM);
    Prop(0)->flags |= PR_FLAG_REFLECTIVE;
    Frame(3002.0f, 3002.0f, 3002.0f, 3002.0f);
    const HGrTexture old = PostProcGetSurface(POST_SURFACE_SCENE);
    ASSERT_NE(old, nullptr);

    // Take records until the table makes a new chunk, then all of it but one.
    FillerHandles filler;
    u32           count = 0, chunks = 0, start = 0;
    HandleGetStats(&count, &start);
    do {
        filler.Add();
        HandleGetStats(&count, &chunks);
    } while (chunks == start);
    for (u32 i = 2; i < HANDLE_CHUNK_RECORDS; ++i)
        filler.Add();

    PostProcShutdown();
    PostProcInit(POST_PASS_BLOOM);
    const HGrTexture made = PostProcGetSurface(POST_SURFACE_SCENE);
    ASSERT_EQ(made, old) << "the fixture no longer brings the number back";
    Frame(3002.0f, 3002.0f, 3002.0f, 3002.0f);
    HGrTexture shown = nullptr;
    ModelGetBlitTexture(Prop(0)->model, 5, &shown, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(IGrTextureFromHandle(shown), IGrTextureFromHandle(made));
    HandleClose(shown);
}
