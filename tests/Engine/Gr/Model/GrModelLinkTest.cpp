// Models with dynamic geometry (records, references, bounds that follow the object, draws, ray
// tests, vertex groups that follow model transforms) and models holding light zones (references,
// clones, the current zone and its end).
#include "Engine/Gr/GrRenderModelsPriv.h"

#include "GrModelKit.h"

#include <bit>
#include <cmath>
#include <map>
#include <set>

namespace {

// Dynamic geometry of several vertex groups and no vertices of its own.
class GroupedDynamic : public CIGrDynamic {
public:
    GroupedDynamic(u32 groupCount, const u32* counts, u32 modelGroupCount, const u32* modelGroups)
        : CIGrDynamic(groupCount, counts, modelGroupCount, modelGroups) {}
    u32  GetFvf() override { return GR_FVF_POSITION; }
    void Fill(u32, void*, u32, u32, u16*, const GrMatrix*, const GrMatrix*, u32* result, u32) override { *result = 0; }
    u32  GetVertexCount() override { return 3; }
};

class GrModelLinkTest : public GrModelTest {
protected:
    // Moves a one-triangle dynamic set to the box (x, y, z) .. (x + 1, y + 1, z).
    static void MoveDynamic(HGrGeoset set, float x, float y, float z) {
        auto* v = static_cast<float*>(GrDynasetLockVertices((HGrDynaset)set, 3));
        const float corners[9] = {x, y, z, x, y + 1, z, x + 1, y, z};
        std::copy(corners, corners + 9, v);
        const Vec3 min{x, y, z}, max{x + 1, y + 1, z};
        GrDynasetUnlockVertices((HGrDynaset)set, &min, &max);
    }
    // Renders the models and hands back the draw records of the flush in their order.
    std::vector<DdiCmdDraw> DrawList(std::vector<HGrModel> models) {
        GrModelSetFrustumArray((u32)models.size(), models.data());
        GrRecordClearBlocks();
        GrDeviceRenderModels(m_device, (u32)models.size(), models.data(), 0);
        GrDeviceFlush(m_device);
        std::vector<DdiCmdDraw> out;
        for (const Rec& rec : Records()) {
            if (rec.type != DDI_CMD_DRAW_BATCH)
                continue;
            const auto* batch = DdiAs<DdiCmdDrawBatch>(rec.cmd);
            const u8*   bytes = reinterpret_cast<const u8*>(rec.cmd);
            for (u32 at = sizeof(DdiCmdDrawBatch); at < batch->batchBytes;) {
                DdiCmd hdr;
                std::memcpy(&hdr, bytes + at, sizeof(hdr));
                if (hdr.type == DDI_CMD_DRAW_GEOSET || hdr.type == DDI_CMD_DRAW_DYNAMIC) {
                    out.emplace_back();
                    std::memcpy(&out.back(), bytes + at, sizeof(DdiCmdDraw));
                }
                at += hdr.bytes;
            }
        }
        GrRecordClearBlocks();
        return out;
    }
    // The same by model id.
    std::map<u32, DdiCmdDraw> Draws(std::vector<HGrModel> models) {
        std::map<u32, DdiCmdDraw> out;
        for (const DdiCmdDraw& draw : DrawList(models))
            out[draw.modelId] = draw;
        return out;
    }
    // The number of lights each model's draw carries.
    std::vector<int> LightCounts(std::vector<HGrModel> models) {
        std::map<u32, DdiCmdDraw> draws = Draws(models);
        std::vector<int>          out;
        for (HGrModel model : models)
            out.push_back(std::popcount(draws.at(Obj(model)->m_id).lightMask));
        return out;
    }
    static i32 Refs(CIGrIdObject* object) { return object->RefCount(); }
};

TEST_F(GrModelLinkTest, DynamicGeometryInSubmodels) {
    HGrGeoset   dyn      = Dynamic(0, 0, 20, true);
    CIGrDynamic* object  = IGrDynamicFromHandle(dyn);
    HGrMaterial material = Material(0, 2);
    const i32   refs     = Refs(object);
    HGrModel    model    = Model({dyn, Triangle(0, 0, 30)}, {material, material});
    CIGrModel*  ptr      = Obj(model);

    // The record names the object and no geometry set; ray tests have nothing to test.
    const GrSubmodel& s = ptr->m_submodel[0];
    EXPECT_EQ(s.dynamicId, object->m_id);
    EXPECT_EQ(s.geosetId, DDI_INVALID_ID);
    EXPECT_EQ(s.geoset, nullptr);
    EXPECT_EQ(s.rayGeoset, nullptr);
    EXPECT_EQ(IGrModelGetSubmodelGeometry(ptr, 0), object);
    EXPECT_EQ(Refs(object), refs + 1);
    HGrModel clone = GrModelClone(model);
    EXPECT_EQ(Refs(object), refs + 2);
    HandleClose(clone);
    EXPECT_EQ(Refs(object), refs + 1);

    // The submodel's bound follows the object from frame to frame, moved by the model transform.
    Place(model, 0, 0, 0, 5);
    DrawList({model});
    EXPECT_FLOAT_EQ(s.bound.center.z, 25);
    const u32 triangles = GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT);
    MoveDynamic(dyn, 2, 0, 40);
    u32          count;
    const float(*spheres)[4];
    IGrModelGetCombinedBounds(ptr, &count, &spheres);
    ASSERT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(spheres[0][0], 2.5f);
    EXPECT_FLOAT_EQ(spheres[0][2], 45);
    DrawList({model});
    EXPECT_FLOAT_EQ(s.bound.center.x, 2.5f);
    EXPECT_FLOAT_EQ(s.bound.center.z, 45);
    // Both submodels drawn: the dynamic one by its own record type and id; a triangle each.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT) - triangles, 2u);
    std::set<std::pair<u32, u32>> drawn;  // record type, geometry id
    for (const DdiCmdDraw& draw : DrawList({model}))
        drawn.insert({draw.hdr.type, draw.geometryId});
    EXPECT_EQ(drawn, (std::set<std::pair<u32, u32>>{{DDI_CMD_DRAW_DYNAMIC, object->m_id},
                                                    {DDI_CMD_DRAW_GEOSET, ptr->m_submodel[1].geosetId}}));

    // Indices count the triangles; behind the camera the object is culled alone.
    const u16 indices[6] = {0, 1, 2, 2, 1, 0};
    GrDynasetSetIndices((HGrDynaset)dyn, 6, indices);
    const u32 before = GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT);
    DrawList({model});
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT) - before, 3u);
    MoveDynamic(dyn, 0, 0, -60);
    const u32 gathered = GrPerfGetCounter(GR_COUNTER_SUBMODELS_DRAWN, GR_PERIOD_CURRENT);
    DrawList({model});
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS_DRAWN, GR_PERIOD_CURRENT) - gathered, 1u);

    // A ray through both finds the geometry set only (at 35): the dynamic submodel has no ray geometry.
    MoveDynamic(dyn, 0, 0, 20);
    const Vec3 origin{0.2f, 0.2f, 0}, direction{0, 0, 1};
    float      dist = 1000;
    EXPECT_EQ(GrModelIntersectRay(model, &origin, &direction, 0, &dist, 0), 1);
    EXPECT_NEAR(dist, 35, 1e-3);

    // A geometry change back to a set keeps the transform and drops the object's reference.
    GrModelSetSubmodelGeometry(model, 0, Triangle(0, 0, 10));
    EXPECT_EQ(Refs(object), refs);
    EXPECT_EQ(ptr->m_submodel[0].dynamicId, DDI_INVALID_ID);
    dist = 1000;
    EXPECT_EQ(GrModelIntersectRay(model, &origin, &direction, 0, &dist, 0), 1);
    EXPECT_NEAR(dist, 15, 1e-3);
}

TEST_F(GrModelLinkTest, DynamicVertexGroupsFollowTheirModelTransforms) {
    // Group 0 follows transform 2; group 1 blends transforms 0 and 1.
    const u32   counts[2] = {1, 2}, groups[3] = {2, 0, 1};
    auto*       object    = new GroupedDynamic(2, counts, 3, groups);
    object->AddRef();
    const Vec3  min{-1, -1, -1}, max{1, 1, 1};
    GrDynamicSetBounds(object, &min, &max);
    CIGrIdObject* geometry = object;
    CIGrMaterial* material = IGrMaterialFromHandle(Material(0, 2));
    CIGrModel*    ptr      = IGrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HGrModel      model    = IGrModelMakeHandle(ptr);
    IGrModelRelease(ptr);
    m_models.push_back(model);
    object->Release();  // the model holds it
    EXPECT_EQ(ptr->m_combiner.GetTransformCount(), 3u);
    Place(model, 0, 10, 0, 0);
    Place(model, 1, 20, 0, 0);
    Place(model, 2, 0, 0, 7);
    u32             count;
    const GrMatrix* slots;
    IGrModelGetSubmodelTransforms(ptr, 0, &count, &slots);
    ASSERT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(slots[0].m[2][3], 7);
    EXPECT_FLOAT_EQ(slots[0].m[0][3], 0);
    EXPECT_FLOAT_EQ(slots[1].m[0][3], 15);
    // Each group's sphere is the object's bound moved by its slot; the submodel encloses both.
    u32 spheres;
    const float(*sphere)[4];
    IGrModelGetCombinedBounds(ptr, &spheres, &sphere);
    ASSERT_EQ(spheres, 2u);
    EXPECT_FLOAT_EQ(sphere[0][2], 7);
    EXPECT_FLOAT_EQ(sphere[1][0], 15);
    const GrBound& b = ptr->m_submodel[0].bound;
    EXPECT_GE(b.sphereRadius + 1e-3f, std::hypot(15 - b.center.x, b.center.z) + sphere[1][3]);
    EXPECT_GE(b.sphereRadius + 1e-3f, std::hypot(b.center.x, 7 - b.center.z) + sphere[0][3]);

    // Model groups must cover every transform the groups blend.
    const u32 two[2] = {2, 2};
    auto*     short_ = new GroupedDynamic(2, two, 0, nullptr);
    short_->AddRef();
    CIGrIdObject* shortGeometry = short_;
    EXPECT_DEATH(IGrModelCreate(1, &shortGeometry, &material, nullptr, nullptr), "m_modelGroups");
    short_->Release();
}

TEST_F(GrModelLinkTest, ModelsHoldTheirLightZones) {
    HGrMaterial  material = Material(0, 2);
    HGrModel     a = Model({Triangle(0, 0, 10)}, {material}), b = Model({Triangle(0, 0, 20)}, {material});
    HGrLightZone zone = Zone();
    const HGrModel both[2] = {a, b};
    GrModelSetLightZone(2, both, zone);
    CIGrLightZone* zonePtr = IGrLightZoneFromHandle(zone);
    EXPECT_EQ(Obj(a)->m_lightZone, zonePtr);
    EXPECT_EQ(Obj(b)->m_lightZone, zonePtr);
    CloseZone(zone);
    EXPECT_EQ(GrLightZoneGetLiveCount(), 1u);  // the models hold it
    GrModelSetLightZone(1, &a, nullptr);
    EXPECT_EQ(Obj(a)->m_lightZone, nullptr);
    EXPECT_EQ(GrLightZoneGetLiveCount(), 1u);

    std::erase(m_models, b);
    HandleClose(b);
    EXPECT_EQ(GrLightZoneGetLiveCount(), 0u);

    // A handle of another kind, and a change while the model is queued, are refused.
    EXPECT_DEATH(GrModelSetLightZone(1, &a, (HGrLightZone)a), "accessKey");
    GrModelSetFrustum(a);
    GrDeviceRenderModels(m_device, 1, &a, 0);
    EXPECT_DEATH(GrModelSetLightZone(1, &a, nullptr), "m_renderRefCount == 0");
    EXPECT_DEATH(GrModelSetCurrentLightZone(1, &a), "m_renderRefCount == 0");
    GrDeviceFlush(m_device);
}

TEST_F(GrModelLinkTest, ClonesShareTheZoneAndCopyTheSecond) {
    HGrMaterial  material = Material(GR_MATERIAL_USES_DIFFUSE, 2);
    HGrModel     model    = Model({Triangle(0, 0, 10)}, {material});
    HGrLightZone zone = Zone(), second = Zone();
    Light(zone, 255, 0, 0);
    Light(second, 0, 255, 0);
    Light(second, 0, 0, 255);
    GrModelSetLightZone(1, &model, zone);
    CIGrModel* ptr    = Obj(model);
    ptr->m_lightZone2 = IGrLightZoneFromHandle(second);
    IGrLightZoneAddRef(ptr->m_lightZone2);

    HGrModel clone = GrModelClone(model);
    m_models.push_back(clone);
    CIGrModel* copy = Obj(clone);
    EXPECT_EQ(copy->m_lightZone, ptr->m_lightZone);
    ASSERT_NE(copy->m_lightZone2, nullptr);
    EXPECT_NE(copy->m_lightZone2, ptr->m_lightZone2);
    EXPECT_EQ(GrLightGetLiveCount(), 5u);  // the copy's lights
    EXPECT_EQ(GrLightZoneGetLiveCount(), 3u);
    // Both draws carry the zone's light and the second zone's two.
    EXPECT_EQ(LightCounts({model, clone}), (std::vector<int>{3, 3}));
    std::erase(m_models, clone);
    HandleClose(clone);
    EXPECT_EQ(GrLightGetLiveCount(), 3u);
    EXPECT_EQ(GrLightZoneGetLiveCount(), 2u);
}

TEST_F(GrModelLinkTest, TheCurrentZoneEndsWhenItsLastModelLetsGo) {
    HGrMaterial material = Material(GR_MATERIAL_USES_DIFFUSE, 2);
    HGrModel    a = Model({Triangle(0, 0, 10)}, {material}), b = Model({Triangle(0, 0, 20)}, {material});
    GrModelSetCurrentLightZone(1, &a);  // no light yet: no current zone
    EXPECT_EQ(Obj(a)->m_lightZone, nullptr);

    Light(nullptr, 255, 255, 255);  // the default zone, current
    HGrLightZone zone   = Zone();
    HGrLight     inZone = Light(zone, 255, 0, 0);
    GrLightZoneSetCurrent(zone);
    GrModelSetCurrentLightZone(1, &a);
    EXPECT_EQ(Obj(a)->m_lightZone, IGrLightZoneFromHandle(zone));
    // b has no zone: the current one lights it. The zone is exclusive: one light each.
    EXPECT_EQ(LightCounts({a, b}), (std::vector<int>{1, 1}));

    // The zone's handle and light end; a still holds it, so it stays current with no light.
    CloseZone(zone);
    CloseLight(inZone);
    EXPECT_EQ(GrLightZoneGetLiveCount(), 2u);
    GrModelSetCurrentLightZone(1, &a);  // the same zone again, held only by a
    EXPECT_EQ(GrLightZoneGetLiveCount(), 2u);
    EXPECT_EQ(LightCounts({a, b}), (std::vector<int>{0, 0}));

    // When a lets go the zone ends and the default zone is current again.
    GrModelSetLightZone(1, &a, nullptr);
    EXPECT_EQ(GrLightZoneGetLiveCount(), 1u);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneGetDefault());
    EXPECT_EQ(LightCounts({a, b}), (std::vector<int>{1, 1}));
}

}  // namespace
