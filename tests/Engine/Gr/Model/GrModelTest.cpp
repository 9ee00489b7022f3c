// Models: creation defaults and settings, clones, constants, the render and cache guards, the
// shape builders, merged models, ray tests and the matrix callbacks the back ends read.
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrRenderModelsPriv.h"

#include "GrGlm.h"
#include "GrModelKit.h"

#include <array>
#include <cmath>

namespace {

// Both submodels use one material but different sets, so the render words must agree between them
// while index and geometry id must not. The reference words come from the material itself, not
// from fixed numbers.
TEST_F(GrModelTest, CreationDefaultsAndSettings) {
    HGrGeoset   a = Triangle(0, 0, 10), b = Triangle(1, 0, 10);
    HGrMaterial m = Material(0, 2);
    HGrModel    model = Model({a, b}, {m, m});
    CIGrModel*  obj   = Obj(model);
    ASSERT_EQ(obj->m_submodel.Count(), 2u);
    u32 shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
    GrMaterialGetRenderInfo(IGrMaterialFromHandle(m), &shaderId, &shaderFlags, &textureSetId, &materialFlags,
                            &sortOrder);
    for (u32 i = 0; i < 2; ++i) {
        const GrSubmodel& s = obj->m_submodel[i];
        EXPECT_EQ(s.modelId, obj->m_id);
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.visible, 1u);
        EXPECT_EQ(s.argbColor, 0xFFFFFFFFu);
        EXPECT_EQ(s.frustumId, DDI_INVALID_ID);
        EXPECT_EQ(s.dynamicId, DDI_INVALID_ID);
        // Submodel 0 was built from a and submodel 1 from b, so swapped or repeated geometry shows
        // up here.
        EXPECT_EQ(s.geosetId, IGrGeosetGetId(IGrGeosetFromHandle(i ? b : a)));
        EXPECT_EQ(s.shaderId, shaderId);
        EXPECT_EQ(s.textureSetId, textureSetId);
        EXPECT_EQ(s.sortOrder, sortOrder);
    }
    EXPECT_EQ(g_grCoreCallbacks.ModelGetTag(obj->m_id), 0u);
    GrModelSetTag(model, 0x1234);
    EXPECT_EQ(g_grCoreCallbacks.ModelGetTag(obj->m_id), 0x1234u);

    const u32 color = 0xFF102030;
    GrModelSetColor(model, &color);
    // Alpha replaces the top byte alone and leaves red, green and blue: 0xFF102030 becomes
    // 0x80102030, in both submodels.
    GrModelSetAlpha(model, 0x80);
    EXPECT_EQ(obj->m_submodel[0].argbColor, 0x80102030u);
    EXPECT_EQ(obj->m_submodel[1].argbColor, 0x80102030u);
    const u32 other = 0x11223344;
    // A submodel's own colour replaces all four bytes, so the alpha of 0x80 set just before is
    // gone from submodel 1.
    GrModelSetSubmodelColor(model, 1, &other);
    EXPECT_EQ(obj->m_submodel[1].argbColor, other);
    GrModelSetSubmodelVisible(model, 0, 0);
    EXPECT_EQ(obj->m_submodel[0].visible, 0u);
    EXPECT_EQ(obj->m_submodel[1].visible, 1u);
    // With two submodels, index 2 is the first one out of range. Death tests run their statement
    // in a child process, so this model stays usable afterwards.
    EXPECT_DEATH(GrModelSetSubmodelVisible(model, 2, 0), "index < m_submodel.Count\\(\\)");
}

TEST_F(GrModelTest, AModelOfNoSubmodelsIsQueuedAndDrawsNothing) {
    // The one-element vectors supply non-null array pointers although the count is 0. They are
    // temporaries that live until the call returns, which is long enough for it.
    HGrModel model = GrModelCreate(0, std::vector<HGrGeoset>(1).data(), std::vector<HGrMaterial>(1).data(), nullptr,
                                   nullptr);
    m_models.push_back(model);
    EXPECT_EQ(Obj(model)->m_combiner.GetTransformCount(), 0u);
    // The frustum has to be set before the model is queued, because a queued model refuses the
    // change.
    GrModelSetFrustum(model);
    GrRecordClearBlocks();
    GrDeviceRenderModels(m_device, 1, &model, 0);
    // Having nothing to draw does not keep the model out of the queue: it is counted there like
    // any other, so the queue's guards cover it too.
    EXPECT_EQ(Obj(model)->m_renderRefCount, 1u);
    u32                 count;
    const float(*spheres)[4];
    IGrModelGetCombinedBounds(Obj(model), &count, &spheres);
    EXPECT_EQ(count, 0u);
}

TEST_F(GrModelTest, ConstantsStaySortedWithOneEntryPerKey) {
    HGrModel model = Model({Triangle(0, 0, 10)}, {Material(0, 2)});
    struct Set {
        u32   key;
        float v;
    };
    // Five calls leave four entries. The second call for key 5 overwrites its value 1 with 4 in
    // place, and key 0, set last, has to go in front of the others.
    for (Set set : {Set{5, 1}, Set{2, 2}, Set{9, 3}, Set{5, 4}, Set{0, 5}}) {
        const float value[4] = {set.v, 0, 0, set.v};
        GrModelSetSubmodelConstant(model, 0, set.key, value);
    }
    const TArray<GrModelConstant>& c = Obj(model)->m_submodel[0].constants;
    ASSERT_EQ(c.Count(), 4u);
    const u32   keys[4]   = {0, 2, 5, 9};
    const float values[4] = {5, 2, 4, 3};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].key, keys[i]);
        EXPECT_EQ(c[i].value[0], values[i]);
    }
}

TEST_F(GrModelTest, CloneCopiesRecordsButNotTagOrCategory) {
    HGrModel model = Model({Triangle(0, 0, 10)}, {Material(0, 5)});
    // Tag and category get non-zero values in the source, so the zeros found in the clone show
    // that they were not copied.
    GrModelSetTag(model, 7);
    GrModelSetCategory(model, 3);
    const float value[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(model, 0, 3, value);
    Place(model, 0, 1, 2, 3);
    HGrModel clone = GrModelClone(model);
    m_models.push_back(clone);
    CIGrModel* c = Obj(clone);
    EXPECT_EQ(c->m_tag, 0u);
    EXPECT_EQ(c->m_category, 0u);
    EXPECT_NE(c->m_id, Obj(model)->m_id);
    EXPECT_EQ(c->m_submodel[0].modelId, c->m_id);
    ASSERT_EQ(c->m_submodel[0].constants.Count(), 1u);
    // Equal contents in a different buffer: the clone owns its constants, so changing or closing
    // the source cannot reach them.
    EXPECT_NE(c->m_submodel[0].constants.Ptr(), Obj(model)->m_submodel[0].constants.Ptr());
    EXPECT_EQ(c->m_submodel[0].constants[0].value[2], 3.0f);
    // Translations sit in the last column, so m[1][3] is the y of 2 placed on the source.
    EXPECT_EQ(IGrModelGetWorldTransform(c, 0)->m[1][3], 2.0f);
    // Closing the source leaves the clone whole.
    HandleClose(model);
    // The source went into m_models before the clone, so the first entry is the closed one. It has
    // to leave the list, or a dead handle would stay there.
    m_models.erase(m_models.begin());
    // The source held two references of its own as well, so a count of five here would mean that
    // closing it released nothing.
    EXPECT_EQ(c->m_submodel[0].geoset->RefCount(), 3);  // the handle and the clone's two
}

TEST_F(GrModelTest, QueuedModelsAreHeldUntilTheFlush) {
    HGrModel model = Model({Triangle(0, 0, 10)}, {Material(0, 2)});
    GrModelSetFrustum(model);
    // Queueing raises both the model's own count and the list count kept for m_id. Until the flush
    // the model may neither be closed nor have its frustum changed.
    GrDeviceRenderModels(m_device, 1, &model, 0);
    EXPECT_EQ(Obj(model)->m_renderRefCount, 1u);
    EXPECT_EQ(IGrModelGetRenderListCount(m_id), 1u);
    EXPECT_DEATH(HandleClose(model), "Model closed while in render queue");
    EXPECT_DEATH(GrModelSetFrustum(model), "m_renderRefCount == 0");
    // The two death tests above ran in child processes, so here the model is still open and
    // queued. The flush gives back the queue's hold, and both counts must return to 0.
    GrDeviceFlush(m_device);
    EXPECT_EQ(Obj(model)->m_renderRefCount, 0u);
    EXPECT_EQ(IGrModelGetRenderListCount(m_id), 0u);

    // Caching is a separate hold with its own message: the model is no longer queued at this
    // point, yet it still cannot be closed.
    GrModelCache(1, &model);
    EXPECT_DEATH(HandleClose(model), "Model closed while cached");
    GrModelUncache(1, &model);
    // Cache and uncache calls must balance. The count is already back at 0, so one more uncache is
    // refused instead of wrapping below zero.
    EXPECT_DEATH(GrModelUncache(1, &model), "m_cachedCount");
}

TEST_F(GrModelTest, ShapeModels) {
    HGrMaterial m = Material(0, 2);
    struct Case {
        const char* name;
        HGrModel    model;
        u32         vertices;
        u32         indices;
    };
    const float rect[4] = {0, 0, 2, 1}, center[3] = {0, 0, 5}, heights[2] = {0, 2};
    // The disc counts follow from the number of rings n: n + 1 vertices and 3n indices, so 12
    // gives 13 and 36. The ring model has 6n vertices and 12n indices, so 3 gives 18 and 36.
    const Case  cases[] = {
        {"quad", GrBuildQuadModel(rect, 5, 1, m), 4, 6},
        {"disc of 3", GrBuildDiscModel(center, 1, 3, 1, m), 4, 9},
        {"disc of 12", GrBuildDiscModel(center, 1, 12, 0, m), 13, 36},
        {"ring of 3", GrBuildRingModel(center, 1, heights, 3, m), 18, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_models.push_back(c.model);
        const GrSubmodel& s = Obj(c.model)->m_submodel[0];
        ASSERT_NE(s.geoset, nullptr);
        EXPECT_EQ(IGrGeosetGetVertexCount(s.geoset), c.vertices);
        EXPECT_EQ(IGrGeosetGetIndexCount(s.geoset), c.indices);
        EXPECT_EQ(s.geoset->m_data->fvf, 0x0105u);
        EXPECT_EQ(s.geoset->RefCount(), 2);  // the model holds the only references
    }
    // Two is the largest refused count, since the disc of 3 above is built. The next call has a
    // valid count, so only its null material can stop it.
    EXPECT_DEATH(GrBuildDiscModel(center, 1, 2, 1, m), "rings >= 3");
    EXPECT_DEATH(GrBuildDiscModel(center, 1, 4, 1, nullptr), "materialPtr");
}

TEST_F(GrModelTest, MergedModelsBakeTheirSetsAndRefuseMoreVerticesThanIndicesReach) {
    HGrMaterial m        = Material(0, 2);
    const float rect[4]  = {0, 0, 1, 1};
    HGrGeoset   quads[2] = {GrBuildQuadGeoset(rect, 0, 1), GrBuildQuadGeoset(rect, 0, 1)};
    m_sets.insert(m_sets.end(), quads, quads + 2);
    // Each set has one row for each of x, y and z, with the translation as its fourth number. The
    // second set is scaled by 2 and moved by (20, 0, 5).
    const float x[2][4] = {{1, 0, 0, 10}, {2, 0, 0, 20}}, y[2][4] = {{0, 1, 0, 0}, {0, 2, 0, 0}},
                z[2][4] = {{0, 0, 1, 5}, {0, 0, 2, 5}};
    const float tu[2][3] = {{1, 0, 0}, {1, 0, 0}}, tv[2][3] = {{0, 1, 0}, {0, 1, 0}};
    HGrModel merged = GrModelCreateMerged(2, quads, m, x, y, z, tu, tv, 0x10);  // set 1 gets the translation
    ASSERT_NE(merged, nullptr);
    m_models.push_back(merged);
    const CIGrGeoset* set = Obj(merged)->m_submodel[0].geoset;
    EXPECT_EQ(IGrGeosetGetVertexCount(set), 8u);
    EXPECT_EQ(IGrGeosetGetIndexCount(set), 12u);
    const CIGrGeosetData* data = set->m_data;
    // This must hold before the floats below are read by position: three for the position, three
    // for the normal, then two for each of the two texture sets, ten in all.
    ASSERT_EQ(data->fvf, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2));
    float v[10];
    // Vertices 4 to 7 belong to the second quad. Its corner (1, 1, 0) becomes (2 * 1 + 20, 2 * 1 +
    // 0, 2 * 0 + 5) = (22, 2, 5).
    std::memcpy(v, data->Vertices() + 7 * data->stride, sizeof(v));  // second quad's (1, 1) corner
    EXPECT_FLOAT_EQ(v[0], 22.0f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    EXPECT_FLOAT_EQ(v[2], 5.0f);
    EXPECT_FLOAT_EQ(v[8], 20.0f);  // set 1 = the world translation's x, y
    EXPECT_FLOAT_EQ(v[9], 0.0f);
    // Entry 6 is the first index of the second quad. It was 0 in its own set and is raised by the
    // four vertices of the first quad.
    EXPECT_EQ(data->Indices()[6], 4);

    // Two sets of 40,000 vertices: more than 16-bit indices reach.
    std::vector<float> many(40000 * 3, 1.0f);
    u16                idx[3]  = {0, 1, 2};
    // Each set is valid alone. Only their sum of 80,000 goes past what a 16-bit index can name.
    HGrGeoset          big[2]  = {GrGeosetCreate(40000, GR_FVF_POSITION, many.data(), 3, idx, 0),
                                  GrGeosetCreate(40000, GR_FVF_POSITION, many.data(), 3, idx, 0)};
    m_sets.insert(m_sets.end(), big, big + 2);
    // The result is dropped on purpose: this empties the log, so that the count of one line below
    // belongs to the merge alone.
    LogLines();
    EXPECT_EQ(GrModelCreateMerged(2, big, m, x, y, z, tu, tv, 0), nullptr);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("80000 vertices"), std::string::npos) << lines[0];

    // One set used so often that the totals pass 32 bits: 65,536 uses of 65,536 vertices, and
    // 2,048 uses of 2^20 indices (2^32 index bytes), are refused like any total too large.
    std::vector<float> full(GR_GEOSET_MAX_VERTICES * 3, 1.0f);
    std::vector<u16>   longList(1u << 20, 0);
    // Each set overflows one total only. 65,536 uses of wide need 2^32 vertices, which is 0 in 32
    // bits, but just 196,608 indices. 2,048 uses of deep need 2^31 indices at two bytes each,
    // again 0 in 32 bits, but just 6,144 vertices.
    const HGrGeoset    wide  = GrGeosetCreate(GR_GEOSET_MAX_VERTICES, GR_FVF_POSITION, full.data(), 3, idx, 0);
    const HGrGeoset    deep  = GrGeosetCreate(3, GR_FVF_POSITION, many.data(), (u32)longList.size(), longList.data(), 0);
    m_sets.insert(m_sets.end(), {wide, deep});
    const struct {
        HGrGeoset   set;
        u32         uses;
        const char* logged;
    } wraps[] = {{wide, 65536, "4294967296 vertices"}, {deep, 2048, "2147483648 indices"}};
    // The logged number has to be the full total. A sum kept in 32 bits would report 0 vertices
    // for wide, and might pass the limit it should fail.
    for (const auto& c : wraps) {
        std::vector<HGrGeoset>           sets(c.uses, c.set);
        std::vector<std::array<float, 4>> rows(c.uses, {1, 0, 0, 0});
        std::vector<std::array<float, 3>> tex(c.uses, {1, 0, 0});
        // The same rows serve for x, y and z, and the same texture rows for both directions, since
        // the outcome depends on the totals and not on the transforms.
        const auto* r = reinterpret_cast<const float(*)[4]>(rows.data());
        const auto* t = reinterpret_cast<const float(*)[3]>(tex.data());
        LogLines();
        EXPECT_EQ(GrModelCreateMerged(c.uses, sets.data(), m, r, r, r, t, t, 0), nullptr) << c.logged;
        const std::vector<std::string> logged = LogLines();
        ASSERT_EQ(logged.size(), 1u) << c.logged;
        EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
    }
}

TEST_F(GrModelTest, RayTests) {
    // A quad in the plane z = 10 over x, y in [0, 2], facing -z.
    const float rect[4] = {0, 0, 2, 2};
    HGrModel    model   = GrBuildQuadModel(rect, 0, 1, Material(0, 2));
    m_models.push_back(model);
    // The quad itself is built at height 0 and only the transform puts it at 10, so the expected
    // distances also prove that the ray test applies the transform.
    Place(model, 0, 0, 0, 10);
    const Vec3 origin{1, 1, 0}, down{0, 0, 1}, beside{5, 5, 0};
    struct Case {
        const char* name;
        Vec3        origin;
        float       r;
        float       start;
        int         hit;
        float       dist;
    };
    // The distance goes in as the limit and comes out as the contact, or unchanged on a miss; a
    // contact must be strictly nearer than the limit. The cone starts at (5, 5), about 4.24 to the
    // side of the corner (2, 2), so a constant radius of 1 would miss: its width has to grow along
    // the ray. A dist of -1 means that only "nearer than the start" is checked.
    const Case cases[] = {
        {"ray hits", origin, 0, 100, 1, 10},
        {"bound beyond the distance", origin, 0, 5, 0, 5},
        {"contact at the distance does not count", origin, 0, 10, 0, 10},
        {"ray beside", beside, 0, 100, 0, 100},
        {"cone from beside reaches it", beside, 1.0f, 100, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh copy, because the call writes to it on a hit.
        float dist = c.start;
        EXPECT_EQ(GrModelIntersectRay(model, &c.origin, &down, c.r, &dist, 0), c.hit);
        if (c.dist >= 0)
            EXPECT_FLOAT_EQ(dist, c.dist);
        else
            EXPECT_LT(dist, c.start);
    }
    // This is the ray of the first case, which hit at 10, so being hidden is the only reason for
    // the miss.
    GrModelSetVisible(model, 0);
    float dist = 100;
    EXPECT_EQ(GrModelIntersectRay(model, &origin, &down, 0, &dist, 0), 0);
    // The direction is not normalized for the caller: a length of 1.1 is refused.
    const Vec3 longer{0, 0, 1.1f};
    EXPECT_DEATH(GrModelIntersectRay(model, &origin, &longer, 0, &dist, 0), "Invalid unit vector");
}

TEST_F(GrModelTest, TransformsSurviveGeometryChangesAndBadOnesBecomeTheIdentity) {
    HGrModel model = Model({Triangle(0, 0, 10)}, {Material(0, 2)});
    Place(model, 0, 3, 4, 5);
    // The new triangle has other coordinates, but the z of 5 placed on the model must remain: the
    // transform belongs to the model and not to its geometry.
    GrModelSetSubmodelGeometry(model, 0, Triangle(1, 1, 1));
    EXPECT_EQ(IGrModelGetWorldTransform(Obj(model), 0)->m[2][3], 5.0f);
    LogLines();
    // A translation of a million is rejected. The slot then holds the identity, not the earlier
    // (3, 4, 5), and the rejection is logged.
    Place(model, 0, 1e6f, 0, 0);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    EXPECT_EQ(std::memcmp(IGrModelGetWorldTransform(Obj(model), 0), &identity, sizeof(identity)), 0);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the line, which varies, open.
    EXPECT_EQ(lines[0].rfind("Bad transform (index 0) set on model 0x0.", 0), 0u) << lines[0];
    // Loading it back puts it on the world stack.
    Place(model, 0, 7, 0, 0);
    GrModelLoadTransform(model, 0);
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_WORLD)->m[0][3], 7.0f);
}

// A set of three groups following transforms 0, 1 and 2.
HGrGeoset ThreeGroups() {
    // The layout has to match the vertex format passed below: three floats of position followed
    // directly by the group number.
    struct V {
        float p[3];
        u32   group;
    };
    const V   v[6]          = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{1, 1, 0}, 1}, {{0, 2, 0}, 2},
                               {{1, 2, 0}, 2}};
    u16       idx[6]        = {0, 1, 2, 3, 4, 5};
    // counts says how many transforms each group uses, and transforms lists them one group after
    // another, so its length is the sum of the counts: 1 + 1 + 1 = 3.
    const u32 counts[3]     = {1, 1, 1};
    const u32 transforms[3] = {0, 1, 2};
    return GrGeosetCreateGrouped(6, GR_FVF_POSITION | GR_FVF_GROUP, (void*)v, 6, idx, 3, counts, 3, transforms, 0);
}

TEST_F(GrModelTest, MatrixCallbacksAgainstGlm) {
    HGrGeoset set = ThreeGroups();
    m_sets.push_back(set);
    HGrModel model = Model({set}, {Material(0, 2)});
    const Vec3 eye{0, 2, -5}, target{0, 0, 10}, up{0, 1, 0};
    // The view must be in place before the frustum is set, since the expected matrices below are
    // built from the view and projection held by the model's transform state.
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrModelSetFrustum(model);
    // Only the id is wanted; the other outputs are there because the call fills them all.
    const u32 frustumId = Obj(model)->m_frustum ? ([&] {
        u32 id, occ;
        const float(*p)[4];
        const float(*o)[4];
        float depth;
        GrTransformStateGetInfo(Obj(model)->m_frustum, &id, &p, &depth, &occ, &o);
        return id;
    })()
                                                : DDI_INVALID_ID;
    GrRandom rand;
    for (u32 t = 0; t < 3; ++t) {
        const glm::vec3 axis = rand.UnitVector(), offset = rand.Point(5);
        const Vec3      a{axis.x, axis.y, axis.z}, o{offset.x, offset.y, offset.z};
        // The stack is reset for each group, or each transform would build on the one before.
        // Different random transforms make a mix-up of groups visible.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &o);
        GrTransformRotate(GR_TRANSFORM_WORLD, rand.Uniform(-3, 3), &a);
        GrModelSetTransform(model, t);
    }
    const u32 id = Obj(model)->m_id;

    // 40: the first group matrix; 3x4: twelve floats each.
    const GrMatrix* first;
    g_grCoreCallbacks.ModelGetSubmodelMatrix(id, 0, &first);
    // 48 bytes are twelve floats, the first three rows of the matrix.
    EXPECT_EQ(std::memcmp(first->m, IGrModelGetWorldTransform(Obj(model), 0)->m, 48), 0);
    u32          count;
    const float* twelve;
    DdiModelGetGroupMatrices3x4(id, 0, &count, &twelve);
    ASSERT_EQ(count, 3u);
    // The third group starts at 2 * 12 = 24 floats.
    EXPECT_EQ(std::memcmp(twelve + 24, IGrModelGetWorldTransform(Obj(model), 2)->m, 48), 0);

    // 41: row-vector 4x4 matrices move points as the group matrices do.
    const float* sixteen;
    g_grCoreCallbacks.ModelGetGroupMatrices(id, 0, &count, &sixteen);
    ASSERT_EQ(count, 3u);
    // The layouts differ, so bytes cannot be compared. Instead one point goes through both forms,
    // and its w of 1 lets the translation count.
    for (u32 g = 0; g < 3; ++g) {
        const glm::vec4 p(1.5f, -2.0f, 0.25f, 1.0f);
        const glm::vec4 got  = RowTimes(sixteen + 16 * g, p);
        const glm::vec3 want = Apply(*IGrModelGetWorldTransform(Obj(model), g), glm::vec3(p));
        EXPECT_TRUE(Near(got, glm::vec4(want, 1.0f), 1e-6f)) << "group " << g;
    }

    // 39: the third row of P x V x G, a different one per group.
    const float(*rows)[4];
    g_grCoreCallbacks.FrustumGetSubmodelMatrix(frustumId, id, 0, &rows);
    const CIGrTransformState* state = IGrTransformStateFromId(frustumId);
    const glm::mat4 pv = ToGlm(*GrTransformStateGetProjection(state)) * ToGlm(*GrTransformStateGetView(state));
    for (u32 g = 0; g < 3; ++g) {
        const glm::mat4 full = pv * ToGlm(*IGrModelGetWorldTransform(Obj(model), g));
        // glm indexes by column first, so taking element 2 of each of the four columns gives the
        // third row.
        const glm::vec4 want(full[0][2], full[1][2], full[2][2], full[3][2]);
        EXPECT_TRUE(Near(glm::vec4(rows[g][0], rows[g][1], rows[g][2], rows[g][3]), want, 1e-5f)) << "group " << g;
    }
    // Neighbouring groups must differ, which rules out one matrix repeated for all three.
    EXPECT_NE(rows[0][3], rows[1][3]);
    EXPECT_NE(rows[1][3], rows[2][3]);
}

TEST_F(GrModelTest, TextureMatrixCallbacks) {
    HGrModel model = Model({Triangle(0, 0, 10)}, {Material(0, 2)});
    const u32 id   = Obj(model)->m_id;
    // Texture transform 0: scale (2, 3) and translation (5, 7); array transform 1 likewise.
    const Vec3 scale{2, 3, 1}, offset{5, 7, 0};
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, &scale, &offset);
    GrModelSetTexTransform(model, 0);
    GrTransformIdentity(GR_TRANSFORM_TEXARRAY);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXARRAY, &scale, &offset);
    GrModelSetTexArray(model, 1);
    const GrMatrix& t = Obj(model)->m_texTransforms[0];

    const float* out;
    // Both entries thus select transform 0, once as 2-D and once as 3-D, so the two layouts can be
    // compared on the same numbers.
    const u32    index2[2] = {0, 0x100};  // the high bits are ignored
    const u32    is3d[2]   = {0, 1};
    g_grCoreCallbacks.ModelGetTexTransforms(id, 2, index2, is3d, &out);
    // Matrices are laid out for row vectors. A 2-D coordinate goes in as (u, v, 1), so the
    // translation must be in the third row: (1, 1) gives (2 + 5, 3 + 7) = (7, 10).
    const float flat[16]  = {t.m[0][0], t.m[1][0], 0, 0, t.m[0][1], t.m[1][1], 0, 0, t.m[0][3], t.m[1][3], 1, 0,
                             0,         0,         0, 1};
    const float solid[16] = {t.m[0][0], t.m[1][0], t.m[2][0], 0, t.m[0][1], t.m[1][1], t.m[2][1], 0,
                             t.m[0][2], t.m[1][2], t.m[2][2], 0, t.m[0][3], t.m[1][3], t.m[2][3], 1};
    for (u32 k = 0; k < 16; ++k) {
        EXPECT_EQ(out[k], flat[k]) << k;
        EXPECT_EQ(out[16 + k], solid[k]) << k;
    }
    EXPECT_EQ(out[8], 5.0f);       // 2-D: the translation in the third row
    EXPECT_EQ(out[16 + 12], 5.0f); // 3-D: in the fourth

    // All ones selects nothing: that entry keeps what the last call wrote.
    const u32 skipFirst[2] = {0xFFFFFFFFu, 0};
    // In spite of the name, both entries ask for 3-D. Had the first one been written, element 12
    // would hold the translation 5; it is still the 0 of the earlier 2-D matrix.
    const u32 flat2[2]     = {1, 1};
    g_grCoreCallbacks.ModelGetTexTransforms(id, 2, skipFirst, flat2, &out);
    EXPECT_EQ(out[0], flat[0]);
    EXPECT_EQ(out[12], flat[12]);
    EXPECT_EQ(out[16 + 12], 5.0f);

    // Entries take four floats each, and the skipped one in the middle keeps its place, so the
    // third starts at 8.
    const u32 arrays[3] = {1, 0xFFFFFFFFu, 0};
    g_grCoreCallbacks.ModelGetTexArrays(id, 3, arrays, &out);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[3], 3.0f);
    EXPECT_EQ(out[8], 0.0f);  // array transform 0 is zero: grown, never set
    // Setting array transform 1 made the array two long, so 2 is the first index outside it.
    const u32 beyond[1] = {2};
    EXPECT_DEATH(g_grCoreCallbacks.ModelGetTexArrays(id, 1, beyond, &out), "index < transformCount");
    // An id without a model stops the program; it does not pass for a model whose tag is 0.
    EXPECT_DEATH(g_grCoreCallbacks.ModelGetTag(id + 100), "ptr");
}

}  // namespace

// Changing a material takes the new material's render words into the submodel (the others keep
// theirs), holds a reference on it and lets go of the old one, grows the texture transforms to
// the new material's range, and releases the model's id, so that a back end that asked for it
// fetches the model again.
TEST_F(GrModelTest, SetMaterialTakesTheRenderWordsAndReleasesTheModelId) {
    const HGrMaterial a = Material(0, 2), b = Material(GR_MATERIAL_DISABLE_CULLING, 5), c = Material(0, 12);
    const HGrModel    model = Model({Triangle(0, 0, 10), Triangle(0, 0, 20)}, {a, a});
    CIGrModel*        ptr   = Obj(model);
    auto words = [](CIGrMaterial* material) {
        std::vector<u32> w(5);
        GrMaterialGetRenderInfo(material, &w[0], &w[1], &w[2], &w[3], &w[4]);
        return w;
    };
    // The order has to be the one in which GrMaterialGetRenderInfo fills its outputs, or the
    // comparison with words would fail for equal materials.
    auto wordsOf = [&](u32 submodel) {
        const GrSubmodel& s = ptr->m_submodel[submodel];
        return std::vector<u32>{s.shaderId, s.shaderFlags, s.textureSetId, s.materialFlags, s.sortOrder};
    };
    // If a and b had the same words, the checks after the first step could not tell whether the
    // change had happened.
    ASSERT_NE(words(IGrMaterialFromHandle(b)), words(IGrMaterialFromHandle(a)));
    struct Step {
        const char* what;
        int         submodel;  // -1: every submodel
        HGrMaterial material;
        // The steps build on each other: the pair goes from {a, a} to {a, b}, {c, c} and {a, c}.
        // The first and last also show that the other submodel is left alone.
        HGrMaterial want[2];
    } steps[] = {{"submodel 1", 1, b, {a, b}}, {"every submodel", -1, c, {c, c}}, {"submodel 0", 0, a, {a, c}}};
    for (const Step& step : steps) {
        // The request is made again for each step because the step before released it. Checking
        // that it is there first proves that the release seen below comes from the material
        // change.
        DdiIdRequest(m_id, DDI_ID_MODEL, ptr->m_id);
        ASSERT_TRUE(GrIdIsRequested(m_id, DDI_ID_MODEL, ptr->m_id));
        if (step.submodel < 0)
            GrModelSetMaterial(model, step.material);
        else
            GrModelSetSubmodelMaterial(model, (u32)step.submodel, step.material);
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_EQ(wordsOf(i), words(IGrMaterialFromHandle(step.want[i]))) << step.what << ", submodel " << i;
            EXPECT_EQ(ptr->m_submodel[i].material, IGrMaterialFromHandle(step.want[i])) << step.what;
        }
        EXPECT_FALSE(GrIdIsRequested(m_id, DDI_ID_MODEL, ptr->m_id)) << step.what;
    }
    // A material whose layer reads texture transform 3 needs four of them.
    const u32   op        = GR_TEXOP_LOAD, texFlags = GR_TEXFLAG_TRANSFORM;
    // The range is a count and not an index: the highest transform read is 3, so transforms 0 to 3
    // must exist.
    const s32   transform = 3;
    HGrTexture  texture   = m_textures[0];
    HGrMaterial moving    = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, &transform, 0, 2);
    m_materials.push_back(moving);
    ASSERT_EQ(GrMaterialGetTexTransformRange(IGrMaterialFromHandle(moving)), 4u);
    // The array has to be shorter than four beforehand, or the final check would pass without any
    // growth.
    ASSERT_LT(ptr->m_texTransforms.Count(), 4u);
    GrModelSetSubmodelMaterial(model, 1, moving);
    EXPECT_EQ(ptr->m_texTransforms.Count(), 4u);
}
