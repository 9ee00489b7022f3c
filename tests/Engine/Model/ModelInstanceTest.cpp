// Model instances: build and placeholder, definition lifetime, links at action points, opacity,
// queries, and what a render submits.
#include "Support/ModelKit.h"

#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModelPriv.h"

#include "Support/ModelFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

u32 SubmodelCount(HGrModel model) {
    return IGrModelGetSubmodelCount(IGrModelFromHandle(model));
}

TEST_F(ModelTest, ValidityDecidesBetweenRenderModelAndRing) {
    Make(u"full");
    Make(u"noseq", true, false);
    Def streak = Make(u"streak", false);
    AddStreaks(streak.geom, 0, 0, {Streak()});
    Make(u"empty", false);
    const struct {
        const char16_t* name;
        u32             valid;
    } rows[] = {{u"full", 1}, {u"noseq", 0}, {u"streak", 1}, {u"empty", 0}};
    for (const auto& row : rows) {
        HModel model = Create(row.name);
        EXPECT_EQ(ModelIsSkeletal(model), row.valid) << m_handles.size();
        ASSERT_NE(Inst(model)->m_grModel, nullptr);
    }
    // The ring has its own submodels; the full model one per geoset.
    EXPECT_EQ(SubmodelCount(Inst(m_handles[0])->m_grModel), 1u);
    EXPECT_EQ(Inst(m_handles[0])->m_flags & 0x04020000u, 0x04020000u);
    EXPECT_EQ(IGrModelGetTag(IGrModelFromHandle(Inst(m_handles[0])->m_grModel)), 0xF0000000u);
}

TEST_F(ModelTest, GeometryThatDoesNotFitItsSkeletonBuildsTheRing) {
    MapLogCapture log;
    Def bad = Make(u"bad");
    bad.geom->geosets[0].groupTransforms = {3};  // the skeleton stores one transform
    Def point = Make(u"point");
    point.geom->visibility = {{{3, 0}}};  // an action point the skeleton does not have
    Def unattached = Make(u"unattached");
    unattached.geom->geosets[0].groupTransforms = {1};
    unattached.geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_UNATTACHED;  // transform 1 is the extra one
    Def blend = Make(u"blend");
    blend.geom->geosets[0].groupTransformCounts = {5};  // a group blends at most four transforms
    blend.geom->geosets[0].groupTransforms      = {0, 0, 0, 0, 0};
    EXPECT_EQ(ModelIsSkeletal(Create(u"bad")), 0u);
    EXPECT_TRUE(log.Has("does not fit its skeleton (group transform)"));
    EXPECT_EQ(ModelIsSkeletal(Create(u"blend")), 0u);
    EXPECT_TRUE(log.Has("(vertex group of more than 4 transforms)"));
    EXPECT_EQ(ModelIsSkeletal(Create(u"point")), 0u);
    EXPECT_TRUE(log.Has("(visibility action point)"));
    EXPECT_EQ(ModelIsSkeletal(Create(u"unattached")), 1u);
}

TEST_F(ModelTest, GeosetPositionsTheBoundsCannotSquareBuildTheRing) {
    MapLogCapture log;
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char16_t* name;
        float           corner;  // the third vertex at (corner, corner, corner)
        u32             valid;
    } rows[] = {
        {u"far", 1e6f, 1},
        {u"huge", 1.9e31f, 0},  // its squared distance overflows
        {u"infinite", inf, 0},
    };
    for (const Row& r : rows) {
        Def d = Make(r.name);
        const float v[3] = {r.corner, r.corner, r.corner};
        std::memcpy(d.geom->geosets[0].vertices.data() + 24, v, sizeof(v));
        EXPECT_EQ(ModelIsSkeletal(Create(r.name)), r.valid) << r.corner;
    }
    EXPECT_TRUE(log.Has("does not fit its skeleton (vertex position)"));
}

class ModelFileInstanceTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        m_dir = std::filesystem::temp_directory_path() / ("modelinst-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        ModelTest::TearDown();
        std::filesystem::remove_all(m_dir);
    }
    std::u16string Write(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = (m_dir / name).string();
        std::ofstream     out(path, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return std::u16string(path.begin(), path.end());
    }
    std::filesystem::path m_dir;
};

TEST_F(ModelFileInstanceTest, DefinitionsLingerASecondAfterTheirLastInstance) {
    ModelFileSet         files = ModelFilesMake(
        "files['m'] = w.container([(w.GEOMETRY_FILES, w.name_list(['t'])), (w.SKELETON, w.skeleton()),"
        " (w.GEOMETRY, w.geometry(geosets=[w.geoset(groups=(1,))]))])");
    const std::u16string path  = Write("full.mdl", files["m"]);
    ModelSetKeepUnused(1);

    HModel first = Create(path);
    EXPECT_EQ(ModelIsSkeletal(first), 1u);
    Close(first);
    ASSERT_NE(ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, path.c_str()), nullptr);
    EXPECT_EQ(ModelDefUnusedCount(), 2u);

    // Made again at once: the file is gone, so only the cache can answer.
    std::filesystem::remove(m_dir / "full.mdl");
    HModel again = Create(path);
    EXPECT_EQ(ModelIsSkeletal(again), 1u);
    EXPECT_EQ(ModelDefUnusedCount(), 0u);
    Close(again);

    // Ten seconds of model time within the second: nothing expires yet.
    ModelAdvanceTime(10.0f);
    EXPECT_NE(ModelDefCacheFind(MODEL_FILE_KIND_SKELETON, path.c_str()), nullptr);
    s_wallMs += 1001;
    ModelAdvanceTime(10.0f);
    EXPECT_EQ(ModelDefCacheFind(MODEL_FILE_KIND_SKELETON, path.c_str()), nullptr);
    EXPECT_EQ(ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, path.c_str()), nullptr);
}

TEST_F(ModelTest, WithoutKeepUnusedTheLastInstanceTakesTheDefinitions) {
    Make(u"m");
    ModelSetKeepUnused(0);
    HModel a = Create(u"m"), b = Create(u"m");
    Close(a);
    EXPECT_NE(ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, u"m"), nullptr);
    Close(b);
    EXPECT_EQ(ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, u"m"), nullptr);
    EXPECT_EQ(ModelDefCacheFind(MODEL_FILE_KIND_SKELETON, u"m"), nullptr);
}

TEST_F(ModelTest, LinkingAtActionPoints) {
    Def parent = Make(u"parent");
    AddActionPoint(parent.skel, 0x11);
    AddActionPoint(parent.skel, 0x22);
    Make(u"child");
    HModel p = Create(u"parent");
    HModel a = Create(u"child"), b = Create(u"child"), c = Create(u"child");

    MapLogCapture log;
    ModelLink(p, 0x11, a, 0);
    ModelLink(p, 0x22, a, 0);  // already linked: logged, nothing changes
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(Inst(p)->m_linkCount, 1u);
    EXPECT_EQ(Inst(p)->m_actionPoints[1].children, nullptr);
    ModelLink(p, 0x99, b, 0);  // no action point of that key
    EXPECT_EQ(Inst(b)->m_flags & MDL_FLAG_LINKED, 0u);

    ModelLink(p, 0x11, b, MODEL_LINK_OWN_OPACITY);
    ModelLink(p, 0x11, c, MODEL_LINK_ALWAYS_DRAW | MODEL_LINK_ORIENTED);
    EXPECT_EQ(Inst(a)->m_flags & (MDL_FLAG_OPACITY_PARENT | MDL_FLAG_SEQ_PARENT), MDL_FLAG_OPACITY_PARENT | MDL_FLAG_SEQ_PARENT);
    EXPECT_EQ(Inst(b)->m_flags & MDL_FLAG_OPACITY_PARENT, 0u);
    EXPECT_EQ(Inst(c)->m_flags & (MDL_FLAG_ALWAYS_DRAW | MDL_FLAG_ORIENTED_LINK), MDL_FLAG_ALWAYS_DRAW | MDL_FLAG_ORIENTED_LINK);
    EXPECT_EQ(Inst(a)->RefCount(), 2);

    ModelUnlink(p, 0x11, a);  // the first of three: the last moves into its place
    const auto& kids = *Inst(p)->m_actionPoints[0].children;
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0], Inst(c));
    EXPECT_EQ(kids[1], Inst(b));
    EXPECT_EQ(Inst(a)->m_flags & (MDL_FLAG_LINKED | MDL_FLAG_OPACITY_PARENT | MDL_FLAG_SEQ_PARENT), 0u);
    EXPECT_EQ(Inst(a)->RefCount(), 1);
    ModelUnlink(p, 0x11, b);  // the middle one now: the last stays in front
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0], Inst(c));
    EXPECT_EQ(Inst(p)->m_linkCount, 1u);

    // The parent holds the child: closing the child's handle keeps it alive until the parent goes.
    CModelInstance* child = Inst(c);
    Close(c);
    EXPECT_EQ(child->RefCount(), 1);
}

TEST_F(ModelTest, ASkeletonLinkOfAnInvalidModelIsRefused) {
    Def parent = Make(u"parent");
    AddActionPoint(parent.skel, 0x11);
    Make(u"ring", true, false);
    HModel        p = Create(u"parent"), r = Create(u"ring");
    MapLogCapture log;
    ModelLink(p, 0x11, r, MODEL_LINK_SKELETON);
    EXPECT_TRUE(log.Has("invalid model file cannot be linked"));
    EXPECT_EQ(Inst(p)->m_actionPoints[0].children, nullptr);
    EXPECT_EQ(Inst(p)->m_linkCount, 0u);
    EXPECT_EQ(Inst(r)->m_flags & MDL_FLAG_LINKED, 0u);
}

TEST_F(ModelTest, OpacityKeepsItsLowByteAndFollowsTheParent) {
    Def parent = Make(u"parent");
    AddActionPoint(parent.skel, 0x11);
    Make(u"child");
    Make(u"ring", true, false);
    HModel p = Create(u"parent"), a = Create(u"child"), b = Create(u"child"), r = Create(u"ring");
    ModelLink(p, 0x11, a, 0);
    ModelLink(p, 0x11, b, MODEL_LINK_OWN_OPACITY);
    ModelSetOpacity(p, 300);
    EXPECT_EQ(Inst(p)->m_opacity, 44u);
    EXPECT_EQ(Inst(a)->m_opacity, 44u);
    EXPECT_EQ(Inst(b)->m_opacity, 255u);
    EXPECT_EQ(Inst(p)->m_flags & 0x24000000u, 0x24000000u);
    ModelSetOpacity(r, 10);  // not a valid model
    EXPECT_EQ(Inst(r)->m_opacity, 255u);
}

TEST_F(ModelTest, QueriesOfTheSkeleton) {
    Def one = Make(u"one");
    AddActionPoint(one.skel, MDL_FOCUS_KEY, 1, 2, 3);
    AddActionPoint(one.skel, 5);
    one.skel->bounds[0][0] = 40;
    Def two = Make(u"two");
    AddActionPoint(two.skel, MDL_FOCUS_KEY);
    AddActionPoint(two.skel, MDL_FOCUS_KEY);
    HModel a = Create(u"one", 0, {7, 8, 9}), b = Create(u"two");
    Vec3   pos{};
    float  radius = 0;
    EXPECT_EQ(ModelGetFocusPoint(a, 2, &pos, &radius), 1u);
    EXPECT_EQ(pos.x, 7.0f);  // not evaluated yet: the model's position
    EXPECT_EQ(radius, 40.0f);
    EXPECT_EQ(ModelGetFocusPoint(a, 1, &pos, &radius), 0u);
    EXPECT_EQ(ModelGetFocusPoint(b, 2, &pos, &radius), 0u);

    TArray<u32> keys(4);
    ModelGetActionPointKeys(b, &keys);
    EXPECT_EQ(keys.Count(), 2u);

    char16_t name[8];
    ModelGetFileName(a, name, 8);
    EXPECT_EQ(std::u16string(name), u"one");
    EXPECT_DEATH(ModelGetBlitTexture(a, 6, nullptr, nullptr), "blitTexId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_DEATH(ModelUpdateBlitTexture(a, 6), "blitTexId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_DEATH(ModelSetScale(a, 0), "scale>0");

    // No definition sets a link scale; keyed options are kept per model, the last value winning.
    EXPECT_EQ(ModelGetLinkScale(a), 1.0f);
    ModelSetOption(a, 0xD0997AE3, 1);
    ModelSetOption(a, 7, 3);
    ModelSetOption(a, 7, 4);
    EXPECT_EQ(ModelGetOptionForTest(a, 0xD0997AE3), 1u);
    EXPECT_EQ(ModelGetOptionForTest(a, 7), 4u);
    EXPECT_EQ(ModelGetOptionForTest(b, 0xD0997AE3), 0u);
}

TEST_F(ModelTest, ChildrenAreSubmittedWithTheHandedDownFlags) {
    Def parent = Make(u"parent");
    AddActionPoint(parent.skel, 0x11);
    AddActionPoint(parent.skel, 0x22);
    parent.skel->transforms[0].flags = 2 << 8;  // the root bone carries both points
    parent.skel->visTracks.push_back({0, 0, {}});
    parent.geom->visibility = {{{3, 1}}};  // track 0 switches point 1
    parent.skel->m_skeletonFlags = MODEL_SKELETON_FLAG_ANIMATED;  // animated every frame
    Make(u"hidden");
    Def shown  = Make(u"shown");
    shown.skel->fileFlags      = 0xF2 & ~0x04;  // not submitted under the parent's flag 0x4
    shown.skel->m_skeletonFlags = MODEL_SKELETON_FLAG_ANIMATED;
    HModel p = Create(u"parent"), h = Create(u"hidden"), s = Create(u"shown"), always = Create(u"hidden");
    ModelLink(p, 0x11, s, 0);
    ModelLink(p, 0x22, h, 0);
    ModelLink(p, 0x22, always, MODEL_LINK_ALWAYS_DRAW);

    TArray<HGrModel> list(8);
    ModelRender(p, 0.01f, &list, 0);
    // The visibility track (no keys) keeps the group off: point 1 is disabled.
    EXPECT_EQ(Inst(p)->m_actionPoints[1].enabled, 0u);
    std::vector<HGrModel> got(list.Ptr(), list.Ptr() + list.Count());
    std::vector<HGrModel> want = {Inst(p)->m_grModel, Inst(s)->m_grModel, Inst(always)->m_grModel};
    EXPECT_EQ(got, want);

    list.Clear();
    ModelRender(p, 0.01f, &list, MODEL_RENDER_HIDE_CLOUDS);
    got.assign(list.Ptr(), list.Ptr() + list.Count());
    want = {Inst(p)->m_grModel, Inst(always)->m_grModel};  // the 0xF2 child gets 0x8: not submitted
    EXPECT_EQ(got, want);
}

TEST_F(ModelTest, AttachEventsAtTheEndOfTimeAttachTheLastOneAtBuild) {
    Def parent = Make(u"parent");
    AddActionPoint(parent.skel, 0x11);
    parent.skel->names2.names = {u"first", u"second"};
    parent.skel->attachEvents = {{0x7FFFFFFF, 0, 0}, {0x7FFFFFFF, 0, 1}};
    Def first  = Make(u"first");
    Def second = Make(u"second");
    first.skel->kept[0] = second.skel->kept[0] = 0x11;
    HModel p = Create(u"parent");
    ASSERT_NE(Inst(p)->m_actionPoints[0].children, nullptr);
    ASSERT_EQ(Inst(p)->m_actionPoints[0].children->size(), 1u);
    EXPECT_EQ((*Inst(p)->m_actionPoints[0].children)[0]->m_skel, second.skel);
}

TEST_F(ModelTest, AttachNamesOfArchiveModelsStayInsideTheArchive) {
    char16_t id[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(12345, id);
    Def parent = Make(id);
    AddActionPoint(parent.skel, 0x11);
    parent.skel->names2.names = {u"..\\outside", u"C:\\rooted"};
    parent.skel->attachEvents = {{100, 0, 0}, {200, 0, 1}};
    MapLogCapture log;
    HModel        p = Create(id);
    ModelRender(p, 0.01f, nullptr, 0);
    EXPECT_EQ(Inst(p)->m_actionPoints[0].children, nullptr);
    EXPECT_EQ(log.Take().size(), 2u);
}

}  // namespace

namespace {

TEST_F(ModelFileInstanceTest, PreloadKeepsTheRecentlyPolledFiles) {
    ModelFileSet files = ModelFilesMake(
        "files['m'] = w.container([(w.GEOMETRY_FILES, w.name_list(['t'])), (w.SKELETON, w.skeleton()),"
        " (w.GEOMETRY, w.geometry(geosets=[w.geoset(groups=(1,))]))])");
    const std::u16string dat = Write("models.dat", {});
    std::filesystem::remove(m_dir / "models.dat");
    HArchive archive = ArchiveOpen(dat.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    constexpr u32 FIRST = 0x2000, COUNT = 40;
    for (u32 id = FIRST; id < FIRST + COUNT; ++id) {
        HFile out = FileOpenStream(archive, id, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
        FileWrite(out, files["m"].data(), (u32)files["m"].size());
        HandleClose(out);
    }
    const u8 compressed[] = {1, 2, 3};
    HFile    only0        = FileOpenStream(archive, 0x3000, MODEL_STREAM_COMPRESSED, FILE_OPEN_WRITE, nullptr);
    FileWrite(only0, compressed, sizeof(compressed));
    HandleClose(only0);
    FileArchiveFlush(archive, 1);

    // Not applicable: a loose path, an id not expanded yet (nothing expands it), a cached geometry.
    EXPECT_EQ(ModelPreload(u"loose.mdl"), 1);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x3000, path);
    EXPECT_EQ(ModelPreload(path), 1);
    EXPECT_EQ(FileExists(archive, 0x3000, MODEL_STREAM_EXPANDED), 0u);
    MakeArchiveFilePath(0x3001, path);
    Make(path);
    EXPECT_EQ(ModelPreload(path), 1);
    EXPECT_EQ(ModelPreloadCountForTest(), 0u);

    for (u32 id = FIRST; id < FIRST + COUNT; ++id) {
        MakeArchiveFilePath(id, path);
        ModelPreload(path);
    }
    EXPECT_EQ(ModelPreloadCountForTest(), COUNT);
    // Poll until every read completed (each poll also moves the entry to the recent end, in order).
    for (int tries = 0; tries < 500; ++tries) {
        bool all = true;
        for (u32 id = FIRST; id < FIRST + COUNT; ++id) {
            MakeArchiveFilePath(id, path);
            all = ModelPreload(path) == 1 && all;
        }
        if (all)
            break;
        usleep(10000);
    }
    EXPECT_NE(ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, path), nullptr);
    MakeArchiveFilePath(FIRST, path);
    EXPECT_EQ(ModelPreload(path), 1);  // the oldest polled again: now the most recent
    ModelAdvanceTime(0);
    EXPECT_EQ(ModelPreloadCountForTest(), 32u);
    EXPECT_EQ(ModelPreloadHasForTest(FIRST), 1u);
    for (u32 id = FIRST + 1; id <= FIRST + 8; ++id)
        EXPECT_EQ(ModelPreloadHasForTest(id), 0u) << id;
    EXPECT_EQ(ModelPreloadHasForTest(FIRST + 9), 1u);
    ModelShutdown();
    EXPECT_EQ(ModelPreloadCountForTest(), 0u);
    ModelDefCacheClear();
    HandleClose(archive);
}

}  // namespace

namespace {

TEST_F(ModelFileInstanceTest, CamerasAreReadAtTheirFirstUse) {
    ModelFileSet files = ModelFilesMake(
        "files['m'] = w.container([(w.GEOMETRY_FILES, w.name_list(['t'])), (w.SKELETON, w.skeleton()),"
        " (w.GEOMETRY, w.geometry(geosets=[w.geoset(groups=(1,))])),"
        " (w.CAMERAS, w.cameras([(1, (5, 6, 7), (0, 0, 0, 1), 2.0, [], [], []),"
        "                        (2, (0, 0, 0), (0, 0, 0, 1), 1.0, [(0.0, (1, 2, 3)), (0.01, (3, 4, 5))], [],"
        "                         [(0.0, 4.0)])]))])");
    const std::u16string path  = Write("cam.mdl", files["m"]);
    HModel               model = Create(path);
    ModelPlaySequence(model, 0, MODEL_SEQ_NO_BLEND);
    Inst(model)->m_seq.time = 500;  // halfway between the position keys
    Vec3  pos{};
    float rot[4], value = 0;
    ModelGetCamera(model, 1, &pos, rot, &value);
    EXPECT_EQ(pos.x, 5.0f);
    EXPECT_EQ(rot[3], 1.0f);
    EXPECT_EQ(value, 2.0f);
    std::filesystem::remove(m_dir / "cam.mdl");  // read once: the file is no longer needed
    ModelGetCamera(model, 2, &pos, rot, &value);
    EXPECT_NEAR(pos.x, 2.0f, 1e-2);  // 0.01 s is stored as 999 units
    EXPECT_NEAR(pos.z, 4.0f, 1e-2);
    EXPECT_EQ(value, 4.0f);
    ModelGetCamera(model, 3, &pos, rot, &value);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(rot[0], -0.70710677f);
    EXPECT_EQ(value, 1.0f);
}

}  // namespace

namespace {

TEST_F(ModelTest, CompositesKeepTheirChildrenByActionPointKey) {
    Def body = Make(u"body", false);
    body.skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    AddActionPoint(body.skel, 0x11);
    AddActionPoint(body.skel, 0x22);
    Make(u"part");
    Make(u"hollow", false);
    Make(u"child");
    const Vec3 at{1, 2, 3};
    HModel     composite = ModelCreateComposite(u"body", &at, 0, nullptr);
    m_handles.push_back(composite);
    CModelInstance* inst = Inst(composite);
    EXPECT_EQ(ModelIsSkeletal(composite), 0u);  // no geometry yet: the ring
    EXPECT_NE(inst->m_skel, body.skel);         // its own copy
    EXPECT_EQ(body.skel->refs, 1u);             // held by the copy
    EXPECT_EQ(inst->m_flags & MODEL_CREATE_NO_IMPOSTOR, MODEL_CREATE_NO_IMPOSTOR);

    HModel child = Create(u"child");
    ModelLink(composite, 0x22, child, 0);
    const char16_t* files[] = {u"part", u"hollow"};
    ModelSetGeometryFiles(composite, 2, files, nullptr);
    ASSERT_NE(inst->m_actionPoints[1].children, nullptr);
    EXPECT_EQ((*inst->m_actionPoints[1].children)[0], Inst(child));
    EXPECT_EQ(inst->m_linkCount, 1u);
    EXPECT_NE(inst->m_grModel, nullptr);
    EXPECT_EQ(inst->m_geom->m_geoCount, 0u);  // a file without content: nothing combined
    // The geometry files were only borrowed.
    EXPECT_EQ(((ModelGeometry*)ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, u"part"))->refs, 0u);

    Close(composite);  // the copy goes with its model, giving the cached skeleton back
    EXPECT_EQ(body.skel->refs, 0u);
    EXPECT_EQ(Inst(child)->m_flags & MDL_FLAG_LINKED, 0u);
}

}  // namespace

namespace {

// Whether a skeleton takes combined geometry comes from its file: one without the composited flag
// refuses the files and keeps the model as it was made, children included. Only a model not made
// as a composite is the caller's mistake.
TEST_F(ModelTest, CompositeGeometryNeedsACompositedSkeleton) {
    Def plain = Make(u"plain", false);
    AddActionPoint(plain.skel, 0x11);
    Make(u"part");
    Make(u"child");
    const Vec3 at{0, 0, 0};
    HModel     composite = ModelCreateComposite(u"plain", &at, 0, nullptr);
    m_handles.push_back(composite);
    HModel child = Create(u"child");
    ModelLink(composite, 0x11, child, 0);
    CModelInstance* inst    = Inst(composite);
    const HGrModel  ring    = inst->m_grModel;
    const char16_t* files[] = {u"part"};
    MapLogCapture   log;
    ModelSetGeometryFiles(composite, 1, files, nullptr);
    EXPECT_TRUE(log.Has("Model plain: not a composited model, 1 geometry files refused"));
    EXPECT_EQ(inst->m_grModel, ring);  // nothing rebuilt
    EXPECT_EQ(inst->m_geom->m_geoCount, 0u);
    ASSERT_NE(inst->m_actionPoints[0].children, nullptr);
    EXPECT_EQ((*inst->m_actionPoints[0].children)[0], Inst(child));
    EXPECT_EQ(inst->m_linkCount, 1u);
    EXPECT_EQ(((ModelGeometry*)ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, u"part"))->refs, 0u);

    EXPECT_DEATH(ModelSetGeometryFiles(child, 1, files, nullptr), "a model made by ModelCreateComposite");
}

}  // namespace

namespace {

TEST_F(ModelTest, FilesThatAttachEachOtherStopNesting) {
    Def a = Make(u"a");
    Def b = Make(u"b");
    AddActionPoint(a.skel, 0x11);
    AddActionPoint(b.skel, 0x11);
    a.skel->kept[0] = b.skel->kept[0] = 0x11;
    a.skel->names2.names = {u"b"};
    b.skel->names2.names = {u"a"};
    a.skel->attachEvents = {{0x7FFFFFFF, 0, 0}};
    b.skel->attachEvents = {{0x7FFFFFFF, 0, 0}};
    MapLogCapture log;
    HModel        model = Create(u"a");
    EXPECT_TRUE(log.Has("attached models nested too deeply"));
    // Eight levels were made, each hanging on the one before.
    u32             depth = 0;
    CModelInstance* at    = Inst(model);
    while (at->m_actionPoints[0].children) {
        at = (*at->m_actionPoints[0].children)[0];
        ++depth;
    }
    EXPECT_EQ(depth, 8u);
}

// A file that attaches itself while it plays: each model made hangs on the one before and plays
// in turn, so the chain would grow by one every frame for as long as the sequence lasts.
TEST_F(ModelTest, AModelAttachingItselfWhileItPlaysStopsNesting) {
    Def a = Make(u"a");
    AddActionPoint(a.skel, 0x11);
    a.skel->kept[0]          = 0x11;
    a.skel->names2.names     = {u"a"};
    a.skel->attachEvents     = {{100, 0, 0}};
    a.skel->sequences[0].end = 100000000;  // some 17 minutes
    a.skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    MapLogCapture    log;
    HModel           model = Create(u"a");
    TArray<HGrModel> list(16);
    for (u32 frame = 0; frame < 20; ++frame) {
        ModelRender(model, 0.01f, &list, 0);
        list.Clear();
    }
    EXPECT_TRUE(log.Has("attached models nested too deeply"));
    u32             depth = 0;
    CModelInstance* at    = Inst(model);
    while (at->m_actionPoints[0].children && !at->m_actionPoints[0].children->empty()) {
        EXPECT_EQ(at->m_actionPoints[0].children->size(), 1u);
        at = (*at->m_actionPoints[0].children)[0];
        ++depth;
    }
    EXPECT_EQ(depth, 8u);
}

// A looping sequence plays past an attach event pass after pass. Where the model it made waits
// unplayed (its action point hidden by a visibility track, or the parent advanced without a render
// list while out of sight), each pass made another that waited too, without end. Models made in
// one advance (a frame spanning two passes) are all kept, as where they play.
TEST_F(ModelTest, AnAttachEventMakesNoMoreModelsWhileItsLastWaitsUnplayed) {
    Def hidden;
    for (const char16_t* name : {u"shown", u"hidden"}) {
        hidden = Make(name);  // loops over 0..30000
        AddActionPoint(hidden.skel, 0x11);
        hidden.skel->names2.names = {u"spark"};
        hidden.skel->attachEvents = {{100, 0, 0}};
        hidden.skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    }
    hidden.skel->visTracks.push_back({0, 0, {}});  // no keys: the group stays off
    hidden.geom->visibility = {{{3, 0}}};          // and track 0 switches point 0
    Make(u"spark").skel->kept[0] = 0x11;
    auto children = [](HModel m) {
        const auto* list = Inst(m)->m_actionPoints[0].children;
        return list ? list->size() : 0;
    };
    const struct {
        const char16_t* name;
        bool            drawn;      // rendered with a list
        size_t          afterLong;  // after a first frame of 0.65 s (two passes)
        size_t          afterLoops; // after 20 more passes of 0.1 s frames
    } rows[] = {
        {u"shown", true, 2, 1},    // each plays at once and is unlinked when it ends
        {u"hidden", true, 2, 2},   // the point is never enabled
        {u"shown", false, 2, 2},   // out of sight: advanced without a list
    };
    TArray<HGrModel> list(16);
    for (const auto& row : rows) {
        HModel m = Create(row.name);
        ModelRender(m, 0.65f, row.drawn ? &list : nullptr, 0);
        list.Clear();
        const std::string label = std::string(row.name[0] == u's' ? "shown" : "hidden") + (row.drawn ? " drawn" : "");
        EXPECT_EQ(children(m), row.afterLong) << label;
        for (u32 frame = 0; frame < 60; ++frame) {
            ModelRender(m, 0.1f, row.drawn ? &list : nullptr, 0);
            list.Clear();
        }
        EXPECT_EQ(children(m), row.afterLoops) << label;
    }
}

TEST_F(ModelTest, AnEmptyDetailLevelDrawsNothing) {
    Def d = Make(u"m");
    d.geom->geosets[0].indices[2].clear();
    HModel model = Create(u"m");
    ModelViewSet(5000, 0, 0, 1, 0, 0);
    TArray<HGrModel> list(4);
    ModelRender(model, 0, &list, 0);
    EXPECT_EQ(Inst(model)->m_renderFlags & 7, 4u);
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetFromHandle(d.geom->render->geosets[2])), 0u);
}

}  // namespace

TEST_F(ModelFileInstanceTest, ClustersTakeSimpleModelsAndShareTheirTextures) {
    // a and b name one texture in one folder (the case apart); c has only a binary material and a
    // texture of its own; d has two geosets; e does not switch culling off; g names no texture
    // (it gets no index: index 0 would lend it a's texture); f does not exist.
    // Flag bit 0 is the geometry's class flag 0x1000, bit 1 texture coordinates in the geoset.
    ModelFileSet files = ModelFilesMake(
        "leaf = w.layered(materials=((1, 1, 0, 0, 1),), textures=((32, 0, 0, 4, 0),))\n"
        "def model(tex, **kw):\n"
        "    return w.container([(w.GEOMETRY_FILES, w.name_list([tex])), (w.GEOMETRY_NAMES, w.name_list(['m.qmat'])),"
        " (w.GEOMETRY, w.geometry(**kw))])\n"
        "files['a'] = model('tex\\\\leaf.dds', layered_block=leaf, file_flags=0x1000)\n"
        "files['b'] = model('TEX\\\\Leaf.DDS', layered_block=leaf)\n"
        "files['c'] = model('tex\\\\bark.dds', layered_counts=(0, 0), layered_block=w.layered(materials=(), textures=()),"
        " binary_counts=(1, 0, 0, 0), binary_block=w.binary(materials=((0, 0, 0, 0, 0, 0),)))\n"
        "files['d'] = model('tex\\\\leaf.dds', layered_block=leaf, geosets=[w.geoset(), w.geoset()])\n"
        "files['e'] = model('tex\\\\leaf.dds', layered_block=w.layered(materials=((0, 1, 0, 0, 1),),"
        " textures=((32, 0, 0, 4, 0),)))\n"
        "files['g'] = model('', layered_block=leaf)\n");
    std::vector<std::u16string> names;
    for (const char* name : {"a", "b", "c", "d", "e", "g"})
        names.push_back(Write(std::string(name) + ".mdl", files[name]));
    names.push_back((m_dir / "f.mdl").u16string());
    std::vector<const char16_t*> paths;
    for (const auto& n : names)
        paths.push_back(n.c_str());
    MapLogCapture log;
    const u32  n = (u32)paths.size();
    HGrGeoset  geosets[7];
    HGrTexture textures[7];
    u32        indices[7], flags[7], count = 99;
    for (auto& t : textures)
        t = (HGrTexture)1;  // must be overwritten
    ModelGetClusterInfo(n, paths.data(), geosets, &count, indices, textures, flags);
    EXPECT_EQ(count, 2u);
    EXPECT_NE(textures[0], nullptr);
    EXPECT_NE(textures[1], nullptr);
    for (u32 i = 2; i < n; ++i)
        EXPECT_EQ(textures[i], nullptr) << i;
    const struct {
        bool geoset;
        u32  index, flags;
    } rows[] = {{true, 0, 0x3}, {true, 0, 0x2},  {true, 1, 0x2}, {false, 0, 0}, {true, 0, 0x2},
                {true, MODEL_CLUSTER_NO_TEXTURE, 0x2}, {false, 0, 0}};
    for (u32 i = 0; i < n; ++i) {
        EXPECT_EQ(geosets[i] != nullptr, rows[i].geoset) << i;
        EXPECT_EQ(indices[i], rows[i].index) << i;
        EXPECT_EQ(flags[i], rows[i].flags) << i;
    }
    EXPECT_TRUE(log.Has("Model: GetClusterInfo failed on '" + std::string(names[3].begin(), names[3].end()) +
                        "' (undefined)"));
    EXPECT_TRUE(log.Has("doesn't use GR_MATERIAL_DISABLE_CULLING"));
    for (u32 i = 0; i < n; ++i)
        HandleCloseSafe(geosets[i]);
    for (u32 i = 0; i < count; ++i)
        HandleClose(textures[i]);
}

TEST_F(ModelFileInstanceTest, ClustersLeaveOutGeosetsTheGraphicsCoreCannotTake) {
    // Each file would pass as a cluster model (one geoset, one layer adding its texture) but for
    // its geoset: no position, two vertex groups (a merged model takes one) with and without the
    // group component, an empty group, a vertex naming a group past the list. "good" has the
    // group component, its vertices all in its one group.
    ModelFileSet files = ModelFilesMake(
        "leaf = w.layered(materials=((1, 1, 0, 0, 1),), textures=((32, 0, 0, 4, 0),))\n"
        "def model(**kw):\n"
        "    return w.container([(w.GEOMETRY_FILES, w.name_list(['leaf.dds'])), (w.GEOMETRY_NAMES,"
        " w.name_list(['m.qmat'])), (w.GEOMETRY, w.geometry(layered_block=leaf, geosets=[w.geoset(**kw)]))])\n"
        "one, two = w.vertex_data(0x17, 3, 1), w.vertex_data(0x17, 3, 2)\n"
        "files['good'] = model(fvf=0x17, groups=(1,), vertex_bytes=one)\n"
        "files['noposition'] = model(fvf=0x14, groups=(1,))\n"
        "files['twogroups'] = model(fvf=0x17, groups=(1, 1), transforms=(0, 0), vertex_bytes=two)\n"
        "files['nogroup'] = model(fvf=0x15, groups=(1, 1), transforms=(0, 0))\n"
        "files['empty'] = model(fvf=0x15, groups=(0,))\n"
        "files['pastgroups'] = model(fvf=0x17, groups=(1,), vertex_bytes=two)\n");
    for (const char* name : {"good", "noposition", "twogroups", "nogroup", "empty", "pastgroups"}) {
        const std::u16string path     = Write(std::string(name) + ".mdl", files[name]);
        const char16_t*      paths[1] = {path.c_str()};
        MapLogCapture        log;
        HGrGeoset            geoset  = nullptr;
        HGrTexture           texture = nullptr;
        u32                  index = 0, flags = 0, count = 0;
        ModelGetClusterInfo(1, paths, &geoset, &count, &index, &texture, &flags);
        const bool good = std::string(name) == "good";
        EXPECT_EQ(geoset != nullptr, good) << name;
        EXPECT_EQ(log.Has("Model: GetClusterInfo failed on"), !good) << name;
        HandleCloseSafe(geoset);
        if (count)
            HandleClose(texture);
    }
}
