// Effect objects of model instances: clouds, cloths and streaks made with the model as submodels
// after its geosets, and what their per-frame updates hand the graphics core (recorded on the way
// to the core's own objects).
#include "Support/ModelKit.h"

#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Model/MdlTexSet.h"

#include <cmath>
#include <cstring>

namespace {

// What the model code handed to the graphics core, in call order. Making an emitter or running an
// update appends one entry, so sizes count calls and positions give their order; nothing here
// tells which cloud, cloth or streak object a call was for.
struct Recorded {
    std::vector<u32>              shapes;
    std::vector<float>            cloudDt;
    // One entry per cloud update with one word per emitter, copied out of the caller's array so
    // that a later frame can't change what an earlier entry says.
    std::vector<std::vector<u32>> cloudActive;
    struct Cloth {
        float dt;
        u32   iterations, submodel;
        Vec3  force;
        float drag;
    };
    std::vector<Cloth> cloths;
    std::vector<std::pair<u32, u32>> streakColours;  // emitter, colour
    std::vector<float>               streakDt;
};
// The lambdas below capture nothing, so what they record goes into a global, which the fixture
// empties before each test.
Recorded g_rec;

// Each entry records some of its arguments and then passes all of them on unchanged to the core,
// so the objects are really made and simulated and ModelStopClouds has real particles to report
// on. The lambdas are matched to the members of MdlEffectProcs by position, so their order must
// follow its declaration.
const MdlEffectProcs RECORDING = {
    [](HGrCloud cloud, float period, u32 shape, const float radius[2], const Vec3* velocity, const float inherit[2],
       const float normal[2], const float random[2], const float mass[2]) {
        g_rec.shapes.push_back(shape);
        return GrCloudAddEmitter(cloud, period, shape, radius, velocity, inherit, normal, random, mass);
    },
    [](HGrCloud cloud, float dt, const void* wind, u32 count, const u32* active) {
        g_rec.cloudDt.push_back(dt);
        g_rec.cloudActive.emplace_back(active, active + count);
        return GrCloudUpdate(cloud, dt, wind, count, active);
    },
    [](HGrCloth cloth, float dt, u32 iterations, HGrModel model, u32 submodel, const Vec3* force, float drag) {
        // The force is stored by value through its pointer, so the caller must pass one.
        g_rec.cloths.push_back({dt, iterations, submodel, *force, drag});
        GrClothUpdate(cloth, dt, iterations, model, submodel, force, drag);
    },
    [](HGrStreak streak, u32 index, const u32* colour) {
        g_rec.streakColours.push_back({index, *colour});
        GrStreakSetEmitterColor(streak, index, colour);
    },
    [](HGrStreak streak, u32 index, float dt, const Vec3* a, const Vec3* va, const Vec3* b, const Vec3* vb) {
        g_rec.streakDt.push_back(dt);
        GrStreakUpdateEmitter(streak, index, dt, a, va, b, vb);
    },
};

class ModelEffectsTest : public ModelTest {
protected:
    // The recorder has to be in place before a test creates its model, because emitters are added,
    // and their shapes recorded, during Create.
    void SetUp() override {
        ModelTest::SetUp();
        g_rec = {};
        MdlSetEffectProcsForTest(&RECORDING);
    }
    // The wind is set without naming a model, so it is put back to zero, or one test's wind would
    // push the cloths of the next. The recorder is taken out last, after the base teardown.
    void TearDown() override {
        const Vec3 calm{0, 0, 0};
        ModelSetWind(&calm);
        ModelTest::TearDown();
        MdlSetEffectProcsForTest(nullptr);
    }

    // A square cloth of 4 vertices (the first two locked) on transform 0 without a coarse level.
    static std::vector<u8> ClothRecord(u8 rigidness, float weight, u32 material) {
        ModelClothHdr h{};
        h.material    = material;
        h.flags       = 0x02;
        h.weight      = weight;
        h.rigidness   = rigidness;
        h.texSets     = 1;
        h.vertexCount = 4;
        h.indexCount  = 6;
        h.lockedCount = 2;
        h.edgeCount[0] = 2;
        std::vector<u8> out;
        Append(&out, h);
        for (u32 i = 0; i < 2; ++i)
            Append(&out, u32{0});  // the locked vertices' groups
        // Each row is a position followed by the coordinate pair of the single texture set. The
        // locked vertices 0 and 1 lie at z = 0, the free ones 10 units away at z = -10.
        const float vertices[4][5] = {{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {0, 0, -10, 0, 1}, {10, 0, -10, 1, 1}};
        Append(&out, vertices);
        const u16 indices[6] = {0, 1, 2, 1, 3, 2};
        Append(&out, indices);
        // Two edges, 0-2 and 1-3, each joining a locked vertex to the free one beside it; the
        // lengths of 10 match the distance in z between them.
        const u16   edges[4]   = {0, 2, 1, 3};
        const float lengths[2] = {10, 10};
        Append(&out, edges);
        Append(&out, lengths);
        // An EXPECT, since gtest's ASSERT macros return without a value and can't be used in a
        // function that returns the bytes.
        EXPECT_EQ(out.size(), MdlClothRecordBytes(h));
        return out;
    }
};

// Lets a list be written inside EXPECT_EQ: the preprocessor splits macro arguments at commas
// within bare braces, but not at those within a call's parentheses.
std::vector<u32> Range(std::initializer_list<u32> values) {
    return values;
}

}  // namespace

TEST_F(ModelEffectsTest, CloudsAdvanceOnceInFiveMillisecondsByTheWholeTime) {
    // Emitter kinds 0..5 become the shapes ring, line, model, sphere, rectangle and sphere.
    Def d = Make(u"c");
    AddActionPoint(d.skel, 0x41);
    d.skel->transforms[0].flags |= 1u << 8;  // the root bone carries action point 0
    std::vector<ModelEmitterRec> emitters;
    for (u32 kind = 0; kind < 6; ++kind)
        emitters.push_back(Emitter(kind, 0));
    // The arguments are the transform, the material and the number of emitters, which must match
    // the emitters passed along.
    AddCloud(d.geom, Cloud(0, 0, 6), emitters);
    HModel m = Create(u"c");
    ASSERT_EQ(Inst(m)->m_iClouds.size(), 1u);
    EXPECT_EQ(g_rec.shapes, Range({GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_MODEL, GR_CLOUD_SPHERE, GR_CLOUD_RECT,
                                   GR_CLOUD_SPHERE}));
    // The cloud is the submodel after the geoset.
    EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(Inst(m)->m_grModel)), 2u);

    // Rendered every 2 ms: every third frame advances the clouds by 6 ms.
    TArray<HGrModel> list(4);
    // The frame times add up to 2, 4 and 6 ms; the third passes the 5 ms limit and hands over the
    // whole 6 ms, and the count starts again from zero. Nine frames so give three updates.
    for (int frame = 0; frame < 9; ++frame)
        ModelRender(m, 0.002f, &list, 0);
    ASSERT_EQ(g_rec.cloudDt.size(), 3u);
    // Three float additions of 0.002 need not give exactly 0.006, hence the tolerance.
    for (float dt : g_rec.cloudDt)
        EXPECT_NEAR(dt, 0.006f, 1e-7f);
    EXPECT_EQ(g_rec.cloudActive[0], std::vector<u32>(6, 1u));
    EXPECT_TRUE(Inst(m)->m_flags & MDL_FLAG_CLOUDS_ACTIVE);
    EXPECT_GT(ModelStopClouds(m, 0), 0.0f);  // particles were born

    // Its visibility group switched off, or the clouds stopping, leave every emitter off.
    Inst(m)->m_iClouds[0].enabled = 0;
    // Three frames again, because fewer would not reach 5 ms and back() would still be the update
    // from before the change.
    for (int frame = 0; frame < 3; ++frame)
        ModelRender(m, 0.002f, &list, 0);
    EXPECT_EQ(g_rec.cloudActive.back(), std::vector<u32>(6, 0u));
    Inst(m)->m_iClouds[0].enabled = 1;
    // The result is the time until the last particle is gone, at most 2 seconds here. The 25
    // frames of 0.1 s further down make 2.5 s and so outlast it.
    const float left = ModelStopClouds(m, 1);
    EXPECT_GT(left, 0.0f);
    EXPECT_LE(left, 2.0f);
    for (int frame = 0; frame < 3; ++frame)
        ModelRender(m, 0.002f, &list, 0);
    EXPECT_EQ(g_rec.cloudActive.back(), std::vector<u32>(6, 0u));
    // After the longest life every particle is gone.
    for (int frame = 0; frame < 25; ++frame)
        ModelRender(m, 0.1f, &list, 0);
    EXPECT_EQ(ModelStopClouds(m, 0), 0.0f);
}

TEST_F(ModelEffectsTest, CloudsHideWithTheCallersFlag) {
    // A cloud on no transform follows the geometry's extra transform.
    Def d = Make(u"c");
    AddActionPoint(d.skel, 0x41);
    d.skel->transforms[0].flags |= 1u << 8;
    AddCloud(d.geom, Cloud(-1, 0, 1), {Emitter()});
    // This definition is built in memory, so the flag that a parsed geometry carries is set by
    // hand.
    d.geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_UNATTACHED;
    HModel           m  = Create(u"c");
    const CIGrModel* gr = IGrModelFromHandle(Inst(m)->m_grModel);
    TArray<HGrModel> list(4);
    // Submodel 1 is the cloud and submodel 0 the geoset, which must stay visible. The second
    // render, without the flag, shows that hiding lasts for one call and is not kept in the
    // instance.
    ModelRender(m, 0.01f, &list, MODEL_RENDER_HIDE_CLOUDS);
    EXPECT_FALSE(gr->m_submodel[1].visible);
    EXPECT_TRUE(gr->m_submodel[0].visible);
    ModelRender(m, 0.01f, &list, 0);
    EXPECT_TRUE(gr->m_submodel[1].visible);
}

// The force is wind / weight plus gravity times weight. With weight 2 the wind (10, 20, 30)
// becomes (5, 10, 15), and gravity of 980 adds 1960 on z.
TEST_F(ModelEffectsTest, ClothsFeelTheWindOverTheirWeightAndGravityTimesIt) {
    Def d = Make(u"k");
    d.geom->cloths       = ClothRecord(8, 2.0f, 0);
    d.geom->m_clothCount = 1;
    d.geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    HModel m = Create(u"k");
    ASSERT_EQ(Inst(m)->m_iCloths.size(), 1u);
    const Vec3 wind{10, 20, 30};
    ModelSetWind(&wind);
    TArray<HGrModel> list(4);
    ModelRender(m, 0.01f, &list, 0);
    ASSERT_EQ(g_rec.cloths.size(), 1u);
    const auto& c = g_rec.cloths[0];
    EXPECT_NEAR(c.dt, 0.01f, 1e-7f);
    // The record's rigidness of 8 arrives unchanged as the iteration count.
    EXPECT_EQ(c.iterations, 8u);
    EXPECT_EQ(c.submodel, 1u);  // after the geoset
    EXPECT_FLOAT_EQ(c.force.x, 5.0f);
    EXPECT_FLOAT_EQ(c.force.y, 10.0f);
    EXPECT_FLOAT_EQ(c.force.z, 15.0f + 1960.0f);
    EXPECT_FLOAT_EQ(c.drag, 2.0f);
    EXPECT_FALSE(Inst(m)->m_renderFlags & MDL_RENDER_COARSE_CLOTH);
    // Far from the eye the cloths take their coarse level (render flag 0x8), unless the caller
    // keeps the level of detail; near again, the fine one.
    const Vec3 far{0, 2000, 0}, near{0, 0, 0};
    ModelSetPositionOnly(m, &far);
    // This render comes first, while the flag is still clear: were the level chosen by distance
    // despite KEEP_LOD, the flag would be set here.
    ModelRender(m, 0.01f, &list, MODEL_RENDER_KEEP_LOD);
    EXPECT_FALSE(Inst(m)->m_renderFlags & MDL_RENDER_COARSE_CLOTH);
    ModelRender(m, 0.01f, &list, 0);
    EXPECT_TRUE(Inst(m)->m_renderFlags & MDL_RENDER_COARSE_CLOTH);
    ModelSetPositionOnly(m, &near);
    ModelRender(m, 0.01f, &list, 0);
    EXPECT_FALSE(Inst(m)->m_renderFlags & MDL_RENDER_COARSE_CLOTH);
    // Four renders of 10 ms, each with one update of the one cloth, whichever level was chosen.
    EXPECT_EQ(g_rec.cloths.size(), 4u);
}

TEST_F(ModelEffectsTest, StreaksTakeTheirColourTrackAndOneWithoutKeepsItsColour) {
    Def d = Make(u"s");
    AddActionPoint(d.skel, 0x41, 0, 0, 0);
    AddActionPoint(d.skel, 0x42, 0, 0, 50);
    // Two action points sit on this bone, so the count stored from bit 8 up is 2.
    d.skel->transforms[0].flags |= 2u << 8;
    ModelTrack colour;
    colour.key    = 0x70;
    colour.times  = {0, 100000};
    // Both keys hold the same opaque red as bytes in the order red, green, blue, alpha, so any
    // time between them gives the same colour, which reaches the core as the ARGB word 0xFFFF0000.
    colour.values = {255, 0, 0, 255, 255, 0, 0, 255};
    d.skel->colourTracks = {colour};
    ModelStreakRec coloured = Streak(0, 0, 0x70), plain = Streak(0, 1, 0x55);
    coloured.actionPoint[1] = plain.actionPoint[1] = 1;
    AddStreaks(d.geom, 0, 0, {coloured, plain});
    HModel m = Create(u"s");
    ASSERT_EQ(Inst(m)->m_iStreaks.size(), 1u);
    // The stored track number is one above its index: 1 means colourTracks[0], which leaves 0 free
    // to mean no track.
    EXPECT_EQ(Inst(m)->m_streakStates[0].track, 1u);
    EXPECT_EQ(Inst(m)->m_streakStates[1].track, 0u);  // key 0x55 names no track
    TArray<HGrModel> list(4);
    for (int frame = 0; frame < 3; ++frame)
        ModelRender(m, 0.02f, &list, 0);
    // Three frames times two emitters give six updates, but colours are sent for the emitter with
    // a track, so three of them.
    EXPECT_EQ(g_rec.streakDt.size(), 6u);
    ASSERT_EQ(g_rec.streakColours.size(), 3u);
    for (const auto& [emitter, argb] : g_rec.streakColours) {
        EXPECT_EQ(emitter, 0u);
        EXPECT_EQ(argb, 0xFFFF0000u);
    }
    // The streak system is the submodel after the geoset.
    EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(Inst(m)->m_grModel)), 2u);
}

TEST_F(ModelEffectsTest, StreaksOnAScaledTransformTakeTheirEndsIntoItsSpace) {
    // A scale track marks the transform's matrix as scaled unevenly, whose inverse the rigid
    // transform of the ends asserted on; the ends come back into the scaled space instead.
    const struct {
        const char16_t* name;
        float           factors[3];
    } rows[] = {{u"even", {1, 1, 1}}, {u"uneven", {1, 2, 4}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.factors[1]);
        Def d = Make(row.name);
        AddActionPoint(d.skel, 0x41, 0, 0, 0);
        AddActionPoint(d.skel, 0x42, 0, 0, 50);
        ModelTrack& scale = d.skel->transforms[0].keys[2];
        scale.times       = {0};
        // Key values are kept as raw bytes: one key of three floats takes 12. The key count of the
        // transform has to be set to match.
        scale.values.resize(12);
        std::memcpy(scale.values.data(), row.factors, 12);
        d.skel->transforms[0].keyCounts[2] = 1;
        ModelStreakRec streak = Streak();
        streak.actionPoint[1] = 1;
        AddStreaks(d.geom, 0, 0, {streak});
        HModel m = Create(row.name);
        ASSERT_EQ(Inst(m)->m_iStreaks.size(), 1u);
        TArray<HGrModel> list(4);
        ModelRender(m, 0.02f, &list, 0);
        EXPECT_EQ(g_rec.streakDt.size(), 1u);
        // SetUp runs once for the whole test, so the record is emptied by hand; otherwise the
        // second row would count two updates.
        g_rec = {};
    }
}

TEST_F(ModelEffectsTest, SubmodelsFollowTheGeosetsInOrderWithTheirRecordsMaterials) {
    // Materials 0 and 1; the geoset draws 0, the cloud 1, the cloth 0, the streaks 1.
    Def d = Make(u"all");
    AddActionPoint(d.skel, 0x41);
    d.skel->transforms[0].flags |= 1u << 8;
    for (u32 i = 0; i < 2; ++i)
        d.geom->m_layeredMtls.push_back(ModelLayeredMtl{});
    AddCloud(d.geom, Cloud(0, 1, 1), {Emitter()});
    d.geom->cloths       = ClothRecord(8, 1.0f, 0);
    d.geom->m_clothCount = 1;
    AddStreaks(d.geom, 0, 1, {Streak()});
    HModel           m  = Create(u"all");
    const CIGrModel* gr = IGrModelFromHandle(Inst(m)->m_grModel);
    ASSERT_EQ(IGrModelGetSubmodelCount(gr), 4u);
    const auto& mtls = Inst(m)->m_iOpaqueMtls->mtls;
    ASSERT_EQ(mtls.size(), 2u);
    // Indexed by submodel: geoset, cloud, cloth, streaks.
    const u32 expected[4] = {0, 1, 0, 1};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(MdlSubmodelMaterial(Inst(m), i), expected[i]);
        EXPECT_EQ(gr->m_submodel[i].material, IGrMaterialFromHandle(mtls[expected[i]])) << i;
    }
    // The first cloth submodel comes after one geoset and one cloud, so its index is 2.
    EXPECT_EQ(MdlClothSubmodels(Inst(m)), 2u);
    TArray<HGrModel> list(4);
    // Runs the three kinds of effect side by side on one model before it is closed.
    for (int frame = 0; frame < 5; ++frame)
        ModelRender(m, 0.02f, &list, 0);
    Close(m);
}

TEST_F(ModelEffectsTest, EffectObjectsOnTransformsTheSkeletonDoesNotStoreGiveTheRing) {
    MapLogCapture log;
    Def cloud = Make(u"cloud");
    AddActionPoint(cloud.skel, 0x41);
    AddCloud(cloud.geom, Cloud(5, 0, 1), {Emitter()});
    Def streak = Make(u"streak");
    AddStreaks(streak.geom, 7, 0, {Streak()});
    Def cloth = Make(u"cloth");
    cloth.geom->cloths = ClothRecord(8, 1.0f, 0);
    // The header is copied out and back with memcpy because a byte vector promises no alignment
    // for the struct.
    ModelClothHdr h;
    std::memcpy(&h, cloth.geom->cloths.data(), sizeof(h));
    h.listB = 1;  // one model group: transform 9
    std::vector<u8> bytes(cloth.geom->cloths.begin(), cloth.geom->cloths.end());
    std::memcpy(bytes.data(), &h, sizeof(h));
    const u32 nine = 9;
    // The group word goes directly behind the header, ahead of the locked vertices' groups, and
    // the header's count must already say it is there.
    bytes.insert(bytes.begin() + sizeof(h), (const u8*)&nine, (const u8*)&nine + 4);
    cloth.geom->cloths       = bytes;
    cloth.geom->m_clothCount = 1;
    // A bad transform doesn't make Create fail outright: it still returns a model, but one that is
    // not skeletal, and the log says which kind of effect was at fault.
    EXPECT_EQ(ModelIsSkeletal(Create(u"cloud")), 0u);
    EXPECT_TRUE(log.Has("(cloud transform)"));
    EXPECT_EQ(ModelIsSkeletal(Create(u"streak")), 0u);
    EXPECT_TRUE(log.Has("(streak transform)"));
    EXPECT_EQ(ModelIsSkeletal(Create(u"cloth")), 0u);
    EXPECT_TRUE(log.Has("(cloth transform)"));
}
