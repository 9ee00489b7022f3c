// Model impostors on the recording back end: the octant table, the camera directions against
// libm, picture sizes, the switch distance, the cross-fade, target sets shared by facing, full
// sheets recycled by the 50000-unit tick, the clock's wrap and device resets.
#include "Engine/Model/MdlImpostor.h"

#include "Support/ModelKit.h"

#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr u32   CAP_RENDER_TARGETS = 0x200000;
constexpr u32   CAP_SHADER_DATA    = 0x8000;
constexpr float SWITCH_DISTANCE    = 1000.0f;

class ModelImpostorTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        u32 mode = GrDeviceGetMode(m_device);
        if (mode >= GR_MODES) {
            mode = GR_MODE_WINDOWED;
            GrDeviceSetMode(m_device, mode);
        }
        GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, CAP_RENDER_TARGETS);
        MdlImpostorInit();
    }
    void TearDown() override {
        for (HModel model : m_handles)
            HandleClose(model);
        m_handles.clear();
        MdlImpostorShutdown();
        ModelTest::TearDown();
    }
    // A model marked for an impostor: bounds radius r and height h, switch distance 1000.
    static Def MakeImpostor(const std::u16string& name, float r = 30, float h = 80) {
        Def d = Make(name);
        d.skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
        d.skel->impostorDistance = SWITCH_DISTANCE;
        d.skel->bounds[0][0] = r, d.skel->bounds[0][1] = h, d.skel->bounds[0][2] = 0;
        return d;
    }
    static u32 Imp(HModel m) { return Inst(m)->m_impostor; }
    static MdlImpostorInfo Info(HModel m) {
        MdlImpostorInfo info{};
        MdlImpostorInfoForTest(Imp(m), &info);
        return info;
    }
    // Renders the model seen from eye; whether its own render model and its quad were drawn.
    void Render(HModel m, float ex, float ey, bool* model, bool* quad, u32 flags = 0) {
        ModelViewSet(ex, ey, 0, -ex, -ey, 0);
        TArray<HGrModel> list(8);
        ModelRender(m, 0.0f, &list, flags);
        *model = *quad = false;
        for (u32 i = 0; i < list.Count(); ++i) {
            *model |= list[i] == Inst(m)->m_grModel;
            *quad |= list[i] == MdlImpostorGetModel(Imp(m));
        }
    }
};

}  // namespace

TEST(ModelImpostorTables, OctantsCamerasAndSizes) {
    // Inside each octant and on the |x| = |y| boundaries.
    const struct {
        float x, y;
        u32   octant;
    } octants[] = {{-1, 0.3f, 0}, {-0.3f, 1, 1}, {0.3f, 1, 2}, {1, 0.3f, 3}, {1, -0.3f, 4}, {0.3f, -1, 5},
                   {-0.3f, -1, 6}, {-1, -0.3f, 7}, {1, 1, 2}, {-1, 1, 1}, {1, -1, 5}, {-1, -1, 6},
                   {0, 1, 2}, {0, -1, 5}, {0, 0, 5}, {-1, 0, 7}, {1, 0, 4}};
    for (const auto& row : octants)
        EXPECT_EQ(MdlImpostorOctant(row.x, row.y), row.octant) << row.x << " " << row.y;
    // The stored camera pairs are cos 15 x (cos t, sin t), t = -22.5 - 45 i degrees; the direction
    // from each camera to the model falls into its own octant.
    const double pi = 3.14159265358979323846;
    for (u32 i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
        float     dir[2];
        MdlImpostorCameraDirection(i, dir);
        const double t = (-22.5 - 45.0 * i) * pi / 180.0;
        EXPECT_NEAR(dir[0], std::cos(15.0 * pi / 180.0) * std::cos(t), 1e-6) << i;
        EXPECT_NEAR(dir[1], std::cos(15.0 * pi / 180.0) * std::sin(t), 1e-6) << i;
        EXPECT_EQ(MdlImpostorOctant(-dir[0], -dir[1]), i);
    }
    const struct {
        float r, h;
        u32   w, hgt;
    } sizes[] = {{45, 90, 32, 32}, {30, 20, 32, 32}, {100, 40, 64, 32}, {20, 100, 32, 64}, {60, 60, 64, 64},
                 {46, 92, 64, 64}, {100, 50, 64, 64}};
    for (const auto& row : sizes) {
        u32 dims[2];
        MdlImpostorTargetSize(row.r, row.h, dims);
        EXPECT_EQ(dims[0], row.w) << row.r << " " << row.h;
        EXPECT_EQ(dims[1], row.hgt) << row.r << " " << row.h;
    }
}

TEST_F(ModelImpostorTest, SwitchDistanceCaptureAndCrossFade) {
    ASSERT_EQ(ModelImpostorsAvailable(), 1u);
    MakeImpostor(u"imp");
    HModel m = Create(u"imp");
    ASSERT_NE(Imp(m), 0u);
    const MdlImpostorInfo info = Info(m);
    EXPECT_EQ(info.dims[0], 32u);
    EXPECT_EQ(info.dims[1], 32u);
    EXPECT_EQ(info.freeSheets, MDL_IMPOSTOR_SHEETS);
    EXPECT_GT(info.depth, 0.0f);
    EXPECT_LT(info.viewRect[0], info.viewRect[2]);

    // Exactly at the switch distance the impostor is wanted: full at once, the model not drawn.
    const u32 capturesBefore = info.captures;
    bool      model = false, quad = false;
    Render(m, SWITCH_DISTANCE, 0, &model, &quad);
    EXPECT_TRUE(quad);
    EXPECT_FALSE(model);
    EXPECT_EQ(MdlImpostorGetBlend(Imp(m)), MDL_IMPOSTOR_FULL_BLEND);
    EXPECT_EQ(Info(m).captures, capturesBefore + 1);
    // The eye at +x looks along -x: octant 7.
    float       rect[4];
    HGrMaterial picture = nullptr;
    EXPECT_EQ(MdlImpostorTargetForTest(Imp(m), 7, rect, &picture), 1u);
    ASSERT_NE(picture, nullptr);
    EXPECT_NEAR((rect[2] - rect[0]) * 256, 32.0f, 1e-4);
    const CIGrModel* q = IGrModelFromHandle(MdlImpostorGetModel(Imp(m)));
    EXPECT_EQ(q->m_submodel[0].material, IGrMaterialFromHandle(picture));
    // Drawn again: no second capture.
    Render(m, SWITCH_DISTANCE, 0, &model, &quad);
    EXPECT_EQ(Info(m).captures, capturesBefore + 1);

    // Nearer: the blend falls by the model time passed; quad and model share the opacity.
    ModelAdvanceTime(0.5f);
    Render(m, 500, 0, &model, &quad);
    EXPECT_EQ(MdlImpostorGetBlend(Imp(m)), 100000);
    EXPECT_TRUE(quad);
    EXPECT_TRUE(model);
    EXPECT_EQ(q->m_submodel[0].argbColor >> 24, 170u);  // 255 x 100000 / 150000
    EXPECT_EQ(Inst(m)->m_alpha, 85u);
    ModelAdvanceTime(1.5f);
    Render(m, 500, 0, &model, &quad);
    EXPECT_EQ(MdlImpostorGetBlend(Imp(m)), 0);
    EXPECT_FALSE(quad);
    EXPECT_TRUE(model);
    EXPECT_EQ(Inst(m)->m_alpha, 255u);

    // Impostors disabled: the model is drawn itself.
    ModelDisableImpostors(1);
    Render(m, 5000, 0, &model, &quad);
    EXPECT_TRUE(model);
    EXPECT_FALSE(quad);
    ModelDisableImpostors(0);
}

// Bounds and a switch distance come from the file: ones that frame no picture (not finite, or so
// vast the quad's corners pass what the graphics core can bound) leave the model without an
// impostor, drawn itself at every distance.
TEST_F(ModelImpostorTest, BoundsThatFrameNoPictureMakeNoImpostor) {
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        const char16_t* name;
        float           radius, height, distance;
    } rows[] = {{u"nan-radius", nan, 80, SWITCH_DISTANCE},
                {u"infinite-height", 30, inf, SWITCH_DISTANCE},
                {u"vast-height", 30, 1e30f, SWITCH_DISTANCE},
                {u"infinite-distance", 30, 80, inf}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        Def d                    = MakeImpostor(row.name, row.radius, row.height);
        d.skel->impostorDistance = row.distance;
        MapLogCapture log;
        HModel        m = Create(row.name);
        EXPECT_EQ(Imp(m), 0u);
        EXPECT_TRUE(log.Has("drawn without an impostor"));
        ModelViewSet(5000, 0, 0, -5000, 0, 0);
        TArray<HGrModel> list(8);
        ModelRender(m, 0.0f, &list, 0);
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list[0], Inst(m)->m_grModel);
    }
}

TEST_F(ModelImpostorTest, WithoutFadingTheBlendJumpsAndStays) {
    MakeImpostor(u"near");
    HModel m = Create(u"near");
    bool   model = false, quad = false;
    Render(m, 200, 0, &model, &quad, MDL_IMPOSTOR_NO_FADING);
    EXPECT_EQ(MdlImpostorGetBlend(Imp(m)), 0);
    EXPECT_TRUE(model);
    ModelAdvanceTime(1.0f);
    Render(m, 5000, 0, &model, &quad, MDL_IMPOSTOR_NO_FADING);
    EXPECT_EQ(MdlImpostorGetBlend(Imp(m)), 0);

    HModel far = Create(u"near");
    Render(far, 5000, 0, &model, &quad, MDL_IMPOSTOR_NO_FADING);
    EXPECT_EQ(MdlImpostorGetBlend(Imp(far)), MDL_IMPOSTOR_FULL_BLEND);
    EXPECT_TRUE(quad);
    EXPECT_FALSE(model);
    // Only beyond the distance: nearer, nothing of the impostor.
    Render(far, 100, 0, &model, &quad, MDL_IMPOSTOR_ONLY_BEYOND | MDL_IMPOSTOR_NO_FADING);
    EXPECT_FALSE(quad);
    EXPECT_TRUE(model);
}

TEST_F(ModelImpostorTest, FacingSharesTargetSetsAndTilts) {
    MakeImpostor(u"face");
    HModel a = Create(u"face");
    HModel b = Create(u"face", 0, {50, 0, 0});
    EXPECT_EQ(Info(a).targetSet, Info(b).targetSet);  // same geometry, skeleton and facing octant

    // A turn within the facing octant keeps the set and the tilts.
    const Vec3 pos{0, 0, 0}, up{0, 0, -1};
    const Vec3 turned{0.2f, 0.98f, 0};
    ModelSetPosition(a, &pos, &turned, &up);
    EXPECT_EQ(Info(a).targetSet, Info(b).targetSet);
    // Into another octant: a set of its own.
    const Vec3 back{0, -1, 0};
    ModelSetPosition(a, &pos, &back, &up);
    EXPECT_NE(Info(a).targetSet, Info(b).targetSet);
    EXPECT_EQ(Info(a).octant, 5u);
    EXPECT_EQ(Info(b).octant, 2u);

    // A leaning model: g = A.x B.y - A.y B.x and h = A.x B.x + A.y B.y squared with their sign,
    // (0, g, 0, -1) and (0, h, 0, -1) normalised for an up vector with z <= 0.
    const Vec3 lean{0.6f, 0, -0.8f};
    const Vec3 fwd{0, 1, 0};
    ModelSetPosition(b, &pos, &back, &up);  // another octant first, so the lean below moves again
    ModelSetPosition(b, &pos, &fwd, &lean);
    const MdlImpostorInfo info = Info(b);
    const float g = 0.6f * 0.6f, len = std::sqrt(g * g + 1);
    EXPECT_NEAR(info.tilt[0][1], g / len, 1e-6);
    EXPECT_NEAR(info.tilt[0][3], -1 / len, 1e-6);
    EXPECT_NEAR(info.tilt[1][1], 0.0f, 1e-6);
    EXPECT_NEAR(info.tilt[1][3], -1.0f, 1e-6);
}

// A capture builds the model anew, with what its build attaches: an attached model of its own
// impostor enters a target set while the capture (and the update that asked for it) still works
// on the captured set, and the table of sets may move then.
TEST_F(ModelImpostorTest, AnAttachedModelsTargetSetMadeDuringACaptureLeavesItWhole) {
    Def holder = MakeImpostor(u"holder");
    holder.skel->names2.names = {u"lamp"};
    holder.skel->attachEvents = {{0x7FFFFFFF, 0, 0}};  // made at the build, linked nowhere
    MakeImpostor(u"lamp");
    HModel m = Create(u"holder");
    ASSERT_NE(Imp(m), 0u);
    // Sets of other models until the table is full: the lamp's set at the capture moves it.
    std::vector<std::u16string> fillers;
    for (u32 i = 0; MdlImpostorSetRoomForTest() && i < 256; ++i) {
        fillers.push_back(u"filler" + std::u16string(1, (char16_t)(u'A' + i % 26)) + (char16_t)(u'a' + i / 26));
        MakeImpostor(fillers.back());
        Create(fillers.back());
    }
    ASSERT_EQ(MdlImpostorSetRoomForTest(), 0u);
    bool model = false, quad = false;
    Render(m, SWITCH_DISTANCE, 0, &model, &quad);
    EXPECT_TRUE(quad);
    float       rect[4];
    HGrMaterial picture = nullptr;
    EXPECT_EQ(MdlImpostorTargetForTest(Imp(m), 7, rect, &picture), 1u);
    EXPECT_NE(picture, nullptr);
    EXPECT_EQ(IGrModelFromHandle(MdlImpostorGetModel(Imp(m)))->m_submodel[0].material, IGrMaterialFromHandle(picture));
}

TEST_F(ModelImpostorTest, FullSheetsWaitForTheTickAndResetsCaptureAgain) {
    // 64 x 64 pictures: 16 a sheet, 224 in all. Eight geometries with eight facings and eight
    // angles each give 512 targets.
    std::vector<HModel> models;
    const Vec3          up{0, 0, -1}, pos{0, 0, 0};
    for (u32 g = 0; g < 4; ++g) {
        const std::u16string name = u"big" + std::u16string(1, (char16_t)(u'a' + g));
        MakeImpostor(name, 60, 60);
        for (u32 f = 0; f < 8; ++f) {
            HModel m = Create(name);
            float  dir[2];
            MdlImpostorCameraDirection(f, dir);
            const float len = std::hypot(dir[0], dir[1]);
            const Vec3  facing{-dir[0] / len, -dir[1] / len, 0};
            ModelSetPosition(m, &pos, &facing, &up);
            models.push_back(m);
        }
    }
    // Fill every rectangle: seven angles of every one of the 32 sets (224 targets).
    bool model = false, quad = false;
    for (HModel m : models)
        for (u32 angle = 0; angle < 7; ++angle) {
            float dir[2];
            MdlImpostorCameraDirection(angle, dir);
            Render(m, dir[0] * 5000, dir[1] * 5000, &model, &quad);
            ASSERT_TRUE(quad);
        }
    EXPECT_EQ(Info(models[0]).targets, 224u);
    // A new angle: no room, the model is drawn itself.
    float last[2];
    MdlImpostorCameraDirection(7, last);
    ModelAdvanceTime(0.6f);
    Render(models[0], last[0] * 5000, last[1] * 5000, &model, &quad);
    EXPECT_FALSE(quad);
    EXPECT_TRUE(model);
    EXPECT_EQ(MdlImpostorTargetForTest(Imp(models[0]), 7, nullptr, nullptr), 0u);
    // The next tick frees rectangles of unused targets and captures the angle in use.
    ModelAdvanceTime(0.01f);
    EXPECT_EQ(MdlImpostorTargetForTest(Imp(models[0]), 7, nullptr, nullptr), 1u);
    Render(models[0], last[0] * 5000, last[1] * 5000, &model, &quad);
    EXPECT_TRUE(quad);

    // A device reset takes every available picture again.
    const u32 held = Info(models[0]).targets;
    ModelAdvanceTime(1.0f);
    ModelAdvanceTime(0.0f);  // a new interval: the capture counter restarts
    const u32 before = Info(models[0]).captures;
    GrDeviceReset(m_device);
    ModelAdvanceTime(0.0f);
    EXPECT_EQ(Info(models[0]).captures, before + held);
}

TEST_F(ModelImpostorTest, TheTickRunsAcrossTheClockWrap) {
    MakeImpostor(u"wrap");
    HModel m = Create(u"wrap");
    // Bring the clock to about 0.1 s below the wrap, the last two steps 0.6 s each so that the
    // tick ran 60000 units before.
    u32 left = 0x7FFFFFFFu - 130000u - ModelGetTime();
    for (; left > 1000000000u; left -= 1000000000u)
        ModelAdvanceTime(10000.0f);
    ModelAdvanceTime((float)left / 100000.0f);
    ModelAdvanceTime(0.6f);
    ModelAdvanceTime(0.6f);
    ASSERT_GT(ModelGetTime(), 0x7FFFFFFFu - 20000u);
    ASSERT_LT(ModelGetTime(), 0x7FFFFFFFu);
    bool model = false, quad = false;
    Render(m, 5000, 0, &model, &quad);
    EXPECT_TRUE(quad);
    ModelAdvanceTime(0.2f);  // across the wrap
    // Another angle captured just past the wrap; the tick 20000 units later does not run, the one
    // 80000 units later does (the interval's capture counter restarts).
    Render(m, 0, 5000, &model, &quad);
    EXPECT_TRUE(quad);
    EXPECT_EQ(Info(m).captures, 1u);
    ModelAdvanceTime(0.6f);
    EXPECT_EQ(Info(m).captures, 1u);
    ModelAdvanceTime(0.0f);
    EXPECT_EQ(Info(m).captures, 0u);
    // The blend steps by the signed difference across the wrap.
    Render(m, 200, 0, &model, &quad);
    EXPECT_EQ(MdlImpostorGetBlend(Imp(m)), MDL_IMPOSTOR_FULL_BLEND - 60000);
}

// A model of layered materials on a device with shader data is drawn, then drawn again with the
// capture materials: the first drawing is flushed before its render model's materials change.
TEST_F(ModelImpostorTest, LayeredModelWithShaderDataIsCapturedInTwoDrawings) {
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, CAP_RENDER_TARGETS | CAP_SHADER_DATA);
    Def             d = MakeImpostor(u"imp-layered");
    ModelLayeredMtl mtl;
    mtl.flags    = 0x80;
    mtl.texCount = 1;
    d.geom->m_layeredMtls.push_back(mtl);
    d.geom->layeredTextures.push_back(ModelLayeredTex{});
    d.geom->textureFiles.names = {u"tex\\a.dds"};
    HModel m = Create(u"imp-layered");
    ASSERT_NE(Imp(m), 0u);
    const u32 capturesBefore = Info(m).captures;
    GrRecordClearBlocks();
    bool model = false, quad = false;
    Render(m, SWITCH_DISTANCE, 0, &model, &quad);
    EXPECT_TRUE(quad);
    EXPECT_EQ(Info(m).captures, capturesBefore + 1);
    u32 batches = 0;
    for (const GrRecordBlock& block : GrRecordGetBlocks())
        for (const DdiCmd* cmd : GrRecordRecords(block))
            batches += cmd->type == DDI_CMD_DRAW_BATCH;
    EXPECT_EQ(batches, 2u);
}
