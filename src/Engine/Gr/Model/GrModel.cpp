// Models: creation, cloning, the per-submodel settings and destruction.
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelLink.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <cstring>

namespace {

// The record keeps copies of the material's ids, flags and sort order, so this has to run again
// whenever the record gets another material.
void SetRenderInfo(GrSubmodel& s, CIGrMaterial* material) {
    GrMaterialGetRenderInfo(material, &s.shaderId, &s.shaderFlags, &s.textureSetId, &s.materialFlags, &s.sortOrder);
}

// Only ever grows. GrowTo takes the last index, not the count: for count 3 it is called with 2. A
// count of 0 never passes the test, so count - 1 cannot wrap.
void GrowZero(TArray<GrMatrix>& array, u32 count) {
    if (count > array.Count())
        array.GrowTo(count - 1, true);
}

// The geometry references of a record: a geometry set twice (drawing and ray tests), other
// geometry once.
void TakeGeometry(GrSubmodel& s, CIGrIdObject* geometry) {
    // The fields are overwritten without releasing what they held, so the record must hold no
    // geometry on entry: a new record, or the temporary one in ChangeGeometry.
    ASSERT_MSG(geometry, "geometryPtr");
    if (geometry->m_type == DDI_ID_GEOSET) {
        auto* set   = static_cast<CIGrGeoset*>(geometry);
        s.geoset    = set;
        s.rayGeoset = set;
        s.geosetId  = set->m_id;
        // A record has either a geometry set or dynamic geometry. The id of the other kind is made
        // invalid and its pointer null, and code such as BuildCombiner tells the two apart by
        // geoset.
        s.dynamicId = DDI_INVALID_ID;
        s.dynamic   = nullptr;
        // One reference for each of the two pointers; DropGeometry releases them separately.
        set->AddRef();
        set->AddRef();
    } else {
        // The reference is taken on the object itself, while DropGeometry gives it back through
        // the dynamic interface.
        s.dynamic   = IGrModelDynamicFromObject(geometry);
        s.dynamicId = geometry->m_id;
        s.geosetId  = DDI_INVALID_ID;
        s.geoset    = nullptr;
        s.rayGeoset = nullptr;
        geometry->AddRef();
    }
}

// Clears the pointers after releasing, so a second call does nothing. The two ids keep their old
// values; a caller that goes on using the record must set them.
void DropGeometry(GrSubmodel& s) {
    if (s.rayGeoset)
        s.rayGeoset->Release();
    if (s.geoset)
        s.geoset->Release();
    if (s.dynamic)
        IGrModelDynamicRelease(s.dynamic);
    s.rayGeoset = s.geoset = nullptr;
    s.dynamic   = nullptr;
}

CIGrModel* ModelLookup(HGrModel model) {
    return IGrModelFromHandle(model);
}

// The material's ranges may grow the texture tables.
void ReleaseIdForDevices(CIGrModel* ptr) {
    // The setters call this last, after the records hold their new material or geometry.
    GrIdRelease(DDI_ID_MODEL, ptr->m_id);
}

// Hands the index back so that the check can sit inside a subscript. With 3 submodels, 0 to 2
// pass.
u32 SubmodelIndex(CIGrModel* ptr, u32 submodel) {
    ASSERT_MSG(submodel < ptr->m_submodel.Count(), "index < m_submodel.Count()");
    return submodel;
}

}  // namespace

CIGrModel::CIGrModel() : CIGrIdObject(DDI_ID_MODEL) {}

CIGrModel::~CIGrModel() {
    // A model may only go when no render queue and no cache counts it any more. Both checks log
    // the tag first, so that the model can be told from others.
    if (m_renderRefCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while queued for render.\n", m_tag);
        ErrAssert("Model closed while in render queue", __FILE__, __LINE__);
    }
    if (m_cachedCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while cached.\n", m_tag);
        ErrAssert("Model closed while cached", __FILE__, __LINE__);
    }
    // Gives back what each record holds: its material, its geometry references and its constants.
    // A new owning field in GrSubmodel needs a release here and a matching reference or copy in
    // GrModelClone.
    for (u32 i = m_submodel.Count(); i-- > 0;) {
        GrSubmodel& s = m_submodel[i];
        IGrMaterialRelease(s.material);
        DropGeometry(s);
        s.constants.Free();
    }
    // The frustum is tested because a model may have none. The zones are passed on as they are,
    // null included: GrModelSetLightZone without a zone stores null.
    if (m_frustum)
        GrTransformStateRelease(m_frustum);
    IGrModelZoneRelease(m_lightZone);
    IGrModelZoneRelease(m_lightZone2);
    m_submodel.Free();
}

// Makes both tables long enough for the material's texture transforms. They never shrink, so
// entries set earlier survive a change to a material with a smaller range.
void CIGrModel::GrowTexTables(CIGrMaterial* material) {
    const u32 range = GrMaterialGetTexTransformRange(material);
    GrowZero(m_texTransforms, range);
    // The texture-array transforms too, whether or not the material flags bump: a material file's
    // passes may read bump matrices its flags leave out, and read zeros then.
    GrowZero(m_texArrays, range);
}

namespace {

// Gives the geometry set's bounds function the untyped signature that a combiner piece stores as
// its callback; object is the pointer put into the same piece.
void GeosetGroupBounds(const void* object, GrBound* out) {
    IGrGeosetCalcGroupBounds(static_cast<const CIGrGeoset*>(object), out);
}

}  // namespace

// Describes each submodel's geometry as one piece, in submodel order, and hands them all to the
// combiner. Creation passes false; a geometry change passes true, which takes the Rebuild path for
// a combiner that already has transforms. It must run after the records have their geometry, since
// the pieces are read from them.
void CIGrModel::BuildCombiner(bool keepTransforms) {
    const u32       count = m_submodel.Count();
    if (!count)
        return;  // a model of no submodels (a text line that is wholly clipped) has no transforms
    GrCombinerPiece pieces[16];
    TArray<GrCombinerPiece> more(4);
    GrCombinerPiece* piece = pieces;
    // Up to 16 pieces fit on the stack; a model with 17 or more uses the array, sized to its
    // count.
    if (count > 16) {
        more.SetCount(count);
        piece = more.Ptr();
    }
    for (u32 i = 0; i < count; ++i) {
        const GrSubmodel& s = m_submodel[i];
        GrCombinerPiece&  p = piece[i];
        // Reset first, so that a field the branch below does not fill has its default value.
        p                   = GrCombinerPiece{};
        if (s.geoset) {
            p.groupCount     = IGrGeosetGetGroupCount(s.geoset);
            p.transformCount = IGrGeosetGetTransformCount(s.geoset);
            // Fills two fields of the piece: the transform count of each group and the transform
            // indices.
            IGrGeosetGetGroupTransforms(s.geoset, &p.groupTransformCount, &p.transformIndex);
            p.object      = s.geoset;
            p.groupBounds = GeosetGroupBounds;
        } else {
            IGrModelDynamicPiece(s.dynamic, &p);
        }
    }
    if (keepTransforms)
        m_combiner.Rebuild(count, piece);
    else
        m_combiner.Build(count, piece);
}

// Updates only when the combiner is dirty or, if the caller asks for it, when NeedsUpdate says so;
// otherwise the earlier result stands.
void CIGrModel::UpdateCombiner(bool withDynamic) {
    if (m_combiner.IsDirty() || (withDynamic && m_combiner.NeedsUpdate()))
        m_combiner.Update(m_tag, m_submodel.Count() ? &m_submodel[0].bound : nullptr, sizeof(GrSubmodel));
}

// Returns the model with one reference that the caller must release. It takes its own references
// on the geometry and the materials, so the caller keeps its own. The arrays may be null only when
// there are no submodels; visible and argbColor may be null at any count.
CIGrModel* IGrModelCreate(u32 submodelCount, CIGrIdObject* const* geometry, CIGrMaterial* const* material,
                          const u32* visible, const u32* argbColor) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(geometry || !submodelCount, "geoset");
    ASSERT_MSG(material || !submodelCount, "material");
    auto* ptr = new CIGrModel;
    ptr->AddRef();
    ptr->m_submodel.SetAlloc(submodelCount, 0);
    for (u32 i = 0; i < submodelCount; ++i) {
        // The record is built in place with all fields cleared, as TakeGeometry requires.
        GrSubmodel* s = new (ptr->m_submodel.New()) GrSubmodel{};
        s->modelId    = ptr->m_id;
        // The position in the model, which stays the same for the record's life, in clones too.
        s->index      = i;
        TakeGeometry(*s, geometry[i]);
        ASSERT_MSG(material[i], "materialPtr");
        s->material = material[i];
        IGrMaterialAddRef(material[i]);
        SetRenderInfo(*s, material[i]);
        // Without an array each submodel is visible, and its colour is opaque white.
        s->visible   = visible ? visible[i] : 1;
        s->argbColor = argbColor ? argbColor[i] : 0xFFFFFFFFu;
        s->frustumId = DDI_INVALID_ID;
        // The tables end up as long as the largest range among the materials: ranges 2, 4 and 3
        // leave room for 4.
        ptr->GrowTexTables(material[i]);
    }
    // Once for the whole model, after the loop, because it reads every record's geometry.
    ptr->BuildCombiner(false);
    return ptr;
}

// The handle holds a reference of its own, so a caller that made the model still has to release
// the one it got at creation.
HGrModel IGrModelMakeHandle(CIGrModel* model) {
    return (HGrModel)HandleCreate(model, "HGrModel", GR_HANDLE_KEY_MODEL, nullptr, nullptr);
}

void IGrModelRelease(CIGrModel* model) {
    model->Release();
}

CIGrModel* IGrModelFromHandle(HGrModel model) {
    return static_cast<CIGrModel*>(IGrIdFromHandle(model, GR_HANDLE_KEY_MODEL, DDI_ID_MODEL));
}

CIGrModel* IGrModelFromId(u32 modelId) {
    return static_cast<CIGrModel*>(IGrIdLookup(DDI_ID_MODEL, modelId));
}

// Turns the handles into objects and leaves the rest to IGrModelCreate. Unlike there, a null
// geometry or material array is refused even for a count of 0, and the result is then a null
// handle.
HGrModel GrModelCreate(u32 submodelCount, const HGrGeoset* geometry, const HGrMaterial* material, const u32* visible,
                       const u32* argbColor) {
    ASSERT(PropIsInteractive());
    if (!geometry) {
        ErrAssert("geoset", __FILE__, __LINE__);
        return nullptr;
    }
    if (!material) {
        ErrAssert("material", __FILE__, __LINE__);
        return nullptr;
    }
    // These pointers are borrowed: the caller's handles keep the objects alive until
    // IGrModelCreate has taken its own references.
    TArray<CIGrIdObject*> geo(8);
    TArray<CIGrMaterial*> mat(8);
    geo.SetCount(submodelCount);
    mat.SetCount(submodelCount);
    for (u32 i = 0; i < submodelCount; ++i) {
        // The key covers geometry of all kinds; TakeGeometry sorts geometry sets from the rest by
        // the object's type.
        auto* object = static_cast<CIGrIdObject*>(HandleGetObject(geometry[i], GR_HANDLE_KEY_GEOMETRY));
        ASSERT_MSG(object, "result");
        geo[i] = object;
        mat[i] = IGrMaterialFromHandle(material[i]);
    }
    CIGrModel* ptr    = IGrModelCreate(submodelCount, geo.Ptr(), mat.Ptr(), visible, argbColor);
    HGrModel   handle = IGrModelMakeHandle(ptr);
    // Drops the reference from creation, so the handle alone keeps the model.
    ptr->Release();
    return handle;
}

// The clone shares geometry, materials, frustum and first light zone with the source, and gets its
// own copy of the second zone, the texture tables and the constants. Tag, category and the render
// and cache counts are not carried over, so a clone of a queued or cached model starts as neither.
HGrModel GrModelClone(HGrModel model) {
    ASSERT(PropIsInteractive());
    CIGrModel* src = ModelLookup(model);
    auto*      ptr = new CIGrModel;
    ptr->AddRef();
    // The constructor has already made an empty combiner. It is destroyed and a copy of the
    // source's is constructed in the same place, so nothing may use it between these two lines.
    ptr->m_combiner.~GrCombiner();
    new (&ptr->m_combiner) GrCombiner(src->m_combiner);
    ptr->m_frustum = src->m_frustum;
    if (ptr->m_frustum)
        GrTransformStateAddRef(ptr->m_frustum);
    // The first zone is shared by reference, the second is cloned, so the two models do not hold
    // the same second zone.
    ptr->m_lightZone = src->m_lightZone;
    IGrModelZoneAddRef(ptr->m_lightZone);
    ptr->m_lightZone2 = IGrModelZoneClone(src->m_lightZone2);
    ptr->m_texArrays.Assign(src->m_texArrays);
    ptr->m_texTransforms.Assign(src->m_texTransforms);
    ptr->m_submodel.SetAlloc(src->m_submodel.Count(), 0);
    for (const GrSubmodel& from : src->m_submodel) {
        GrSubmodel* s = new (ptr->m_submodel.New()) GrSubmodel(from);  // the constants copied
        // The copied record still names the source model; the clone has an id of its own.
        s->modelId    = ptr->m_id;
        // Copying the record copied its pointers but took no references. Each one gets its own
        // here, and a geometry set gets two, just as TakeGeometry gives, because DropGeometry will
        // release both pointers.
        if (s->dynamic)
            IGrModelDynamicAddRef(s->dynamic);
        if (s->geoset)
            s->geoset->AddRef();
        if (s->rayGeoset)
            s->rayGeoset->AddRef();
        IGrMaterialAddRef(s->material);
    }
    HGrModel handle = IGrModelMakeHandle(ptr);
    ptr->Release();
    return handle;
}

void IGrModelSetCategory(CIGrModel* model, u32 category) {
    ASSERT(category < GR_MODEL_CATEGORIES);
    model->m_category = category;
}

// ---- Settings ------------------------------------------------------------------------------------

void GrModelSetColor(HGrModel model, const u32* argb) {
    for (GrSubmodel& s : ModelLookup(model)->m_submodel)
        s.argbColor = *argb;
}

void GrModelSetSubmodelColor(HGrModel model, u32 submodel, const u32* argb) {
    CIGrModel* ptr = ModelLookup(model);
    ptr->m_submodel[SubmodelIndex(ptr, submodel)].argbColor = *argb;
}

void GrModelSetAlpha(HGrModel model, u8 alpha) {
    // Replaces the top byte and keeps the colour: alpha 0x80 turns 0xFF112233 into 0x80112233.
    for (GrSubmodel& s : ModelLookup(model)->m_submodel)
        s.argbColor = (s.argbColor & 0x00FFFFFFu) | ((u32)alpha << 24);
}

// The value is stored as given in every submodel, over any set one by one before.
void GrModelSetVisible(HGrModel model, u32 visible) {
    for (GrSubmodel& s : ModelLookup(model)->m_submodel)
        s.visible = visible;
}

void GrModelSetSubmodelVisible(HGrModel model, u32 submodel, u32 visible) {
    CIGrModel* ptr = ModelLookup(model);
    ptr->m_submodel[SubmodelIndex(ptr, submodel)].visible = visible;
}

void GrModelSetTag(HGrModel model, u32 tag) {
    ModelLookup(model)->m_tag = tag;
}

void GrModelSetCategory(HGrModel model, u32 category) {
    IGrModelSetCategory(ModelLookup(model), category);
}

namespace {

// Shared by the two material setters, which release the id for the devices afterwards. The model
// must not be queued for rendering while its record changes.
void ChangeMaterial(CIGrModel* ptr, u32 submodel, CIGrMaterial* material) {
    ASSERT_MSG(material, "materialPtr");
    ASSERT_MSG(ptr->m_renderRefCount == 0, "m_renderRefCount == 0");
    GrSubmodel& s = ptr->m_submodel[submodel];
    // The new reference comes first: if the material is the one already set and this record holds
    // its last reference, releasing first would destroy it.
    IGrMaterialAddRef(material);
    IGrMaterialRelease(s.material);
    s.material = material;
    // Refreshes the copied ids and flags, which would otherwise still describe the old material.
    SetRenderInfo(s, material);
    ptr->GrowTexTables(material);
}

}  // namespace

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    CIGrModel*    ptr = ModelLookup(model);
    // A null handle becomes a null material, which ChangeMaterial then asserts on for each
    // submodel it is called with.
    CIGrMaterial* mat = material ? IGrMaterialFromHandle(material) : nullptr;
    for (u32 i = ptr->m_submodel.Count(); i-- > 0;)
        ChangeMaterial(ptr, i, mat);
    // Once, after all the records have changed.
    ReleaseIdForDevices(ptr);
}

void GrModelSetSubmodelMaterial(HGrModel model, u32 submodel, HGrMaterial material) {
    CIGrModel*    ptr = ModelLookup(model);
    CIGrMaterial* mat = material ? IGrMaterialFromHandle(material) : nullptr;
    ChangeMaterial(ptr, SubmodelIndex(ptr, submodel), mat);
    ReleaseIdForDevices(ptr);
}

namespace {

// Swaps the geometry of one record only. The callers check the render count before it and rebuild
// the combiner after it, since the pieces made from the old geometry no longer fit.
void ChangeGeometry(CIGrModel* ptr, u32 submodel, HGrGeoset geometry) {
    auto* object = geometry ? static_cast<CIGrIdObject*>(HandleGetObject(geometry, GR_HANDLE_KEY_GEOMETRY)) : nullptr;
    ASSERT_MSG(object, "geometryPtr");
    GrSubmodel& s = ptr->m_submodel[submodel];
    // The new references first: the new geometry may be the old one.
    GrSubmodel fresh{};
    // The temporary record takes the references, which then pass to the real record with the plain
    // copies below. It must not be dropped as well, or they would be released twice.
    TakeGeometry(fresh, object);
    DropGeometry(s);
    // Only the geometry fields are copied; material, colour, visibility and constants stay as they
    // were.
    s.dynamic   = fresh.dynamic;
    s.geoset    = fresh.geoset;
    s.rayGeoset = fresh.rayGeoset;
    s.dynamicId = fresh.dynamicId;
    s.geosetId  = fresh.geosetId;
}

}  // namespace

// Changes the first count submodels and leaves the others alone: a count of 2 on a model of 5
// replaces submodels 0 and 1.
void GrModelSetGeometry(HGrModel model, u32 count, const HGrGeoset* geometry) {
    CIGrModel* ptr = ModelLookup(model);
    ASSERT_MSG(count <= ptr->m_submodel.Count(), "count <= m_submodel.Count()");
    ASSERT_MSG(count, "count");
    ASSERT_MSG(geometry, "geoset");
    ASSERT_MSG(ptr->m_renderRefCount == 0, "m_renderRefCount == 0");
    for (u32 i = 0; i < count; ++i)
        ChangeGeometry(ptr, i, geometry[i]);
    // After the whole loop, so the pieces are gathered once, with all the new geometry in place.
    ptr->BuildCombiner(true);
    ReleaseIdForDevices(ptr);
}

void GrModelSetSubmodelGeometry(HGrModel model, u32 submodel, HGrGeoset geometry) {
    CIGrModel* ptr = ModelLookup(model);
    ASSERT_MSG(ptr->m_renderRefCount == 0, "m_renderRefCount == 0");
    ChangeGeometry(ptr, SubmodelIndex(ptr, submodel), geometry);
    ptr->BuildCombiner(true);
    ReleaseIdForDevices(ptr);
}

// The constants are kept sorted by key with no key twice, and the binary search relies on that. A
// known key gets the new value, a new one is inserted at its place.
void GrModelSetSubmodelConstant(HGrModel model, u32 submodel, u32 key, const float value[4]) {
    CIGrModel*               ptr       = ModelLookup(model);
    TArray<GrModelConstant>& constants = ptr->m_submodel[SubmodelIndex(ptr, submodel)].constants;
    u32                      lo = 0, hi = constants.Count();
    // Finds the first entry whose key is not below the wanted one. With keys 2, 5, 9, key 5 ends
    // at lo = 1 and replaces that entry; key 6 ends at lo = 2 and goes in before 9. A key above
    // all others ends at the count, which is why lo is tested before the entry is read.
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (constants[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    GrModelConstant entry{key, {value[0], value[1], value[2], value[3]}};
    if (lo < constants.Count() && constants[lo].key == key)
        constants[lo] = entry;
    else
        constants.Insert(lo, entry);
}

namespace {

// The new state is referenced before the old one is released, since both may be the same.
void AttachFrustum(CIGrModel* ptr, CIGrTransformState* state) {
    ASSERT_MSG(ptr->m_renderRefCount == 0, "m_renderRefCount == 0");
    GrTransformStateAddRef(state);
    if (ptr->m_frustum)
        GrTransformStateRelease(ptr->m_frustum);
    ptr->m_frustum = state;
}

}  // namespace

void GrModelSetFrustum(HGrModel model) {
    AttachFrustum(ModelLookup(model), GrTransformGetState());
}

void GrModelSetFrustumArray(u32 count, const HGrModel* models) {
    // Read once, so that all the models share the same state object.
    CIGrTransformState* state = GrTransformGetState();
    for (u32 i = 0; i < count; ++i)
        AttachFrustum(ModelLookup(models[i]), state);
}

namespace {

// The model holds a reference to its zone; the previous one is let go after the new one is held
// (they may be the same zone).
void AttachLightZone(CIGrModel* ptr, CIGrLightZone* zone) {
    ASSERT_MSG(ptr->m_renderRefCount == 0, "m_renderRefCount == 0");
    IGrModelZoneAddRef(zone);
    IGrModelZoneRelease(ptr->m_lightZone);
    ptr->m_lightZone = zone;
}

}  // namespace

void GrModelSetLightZone(u32 count, const HGrModel* models, HGrLightZone zone) {
    // No handle means no zone: null is attached, which takes the models out of their present zone.
    CIGrLightZone* zonePtr = zone ? IGrLightZoneFromHandle(zone) : nullptr;
    for (u32 i = 0; i < count; ++i)
        AttachLightZone(ModelLookup(models[i]), zonePtr);
}

void GrModelSetCurrentLightZone(u32 count, const HGrModel* models) {
    // The current zone is read once and may be attached to several models, each with its own
    // reference.
    CIGrLightZone* zonePtr = GrLightZoneGetCurrent();
    for (u32 i = 0; i < count; ++i)
        AttachLightZone(ModelLookup(models[i]), zonePtr);
}

// Copies the matrix now on top of the texture stack, so later changes to the stack do not reach
// the model. The table grows as needed: index 3 in a table of 1 makes it 4 long, with entries 1
// and 2 zero until they are set.
void GrModelSetTexTransform(HGrModel model, u32 index) {
    CIGrModel* ptr = ModelLookup(model);
    GrowZero(ptr->m_texTransforms, index + 1);
    ptr->m_texTransforms[index] = *GrTransformGetTop(GR_TRANSFORM_TEXTURE);
}

// Works as GrModelSetTexTransform does, with the texture-array stack and its own table.
void GrModelSetTexArray(HGrModel model, u32 index) {
    CIGrModel* ptr = ModelLookup(model);
    GrowZero(ptr->m_texArrays, index + 1);
    ptr->m_texArrays[index] = *GrTransformGetTop(GR_TRANSFORM_TEXARRAY);
}

// A count, not a flag: a model cached twice, or listed twice in one call, needs two uncaches
// before it may be destroyed.
void GrModelCache(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i)
        ++ModelLookup(models[i])->m_cachedCount;
}

void GrModelUncache(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) {
        CIGrModel* ptr = ModelLookup(models[i]);
        // Checked before the decrement, since an unsigned count of 0 would wrap and the model
        // would seem cached from then on.
        ASSERT_MSG(ptr->m_cachedCount, "m_cachedCount");
        --ptr->m_cachedCount;
    }
}

// ---- Queries ---------------------------------------------------------------------------------------

u32 IGrModelGetTag(const CIGrModel* model) {
    return model->m_tag;
}

u32 IGrModelGetSubmodelCount(const CIGrModel* model) {
    return model->m_submodel.Count();
}

// Gives the geometry without a new reference, so the pointer is good only while something, such as
// this submodel, holds it. Dynamic geometry comes first, then the set for drawing, then the one
// for ray tests.
CIGrIdObject* IGrModelGetSubmodelGeometry(const CIGrModel* model, u32 submodel) {
    ASSERT_MSG(submodel < model->m_submodel.Count(), "index < m_submodel.Count()");
    const GrSubmodel& s = model->m_submodel[submodel];
    if (s.dynamic)
        return IGrModelDynamicObject(s.dynamic);
    if (s.geoset)
        return s.geoset;
    return s.rayGeoset;
}

// The pointer leads into the model's own table. Growing that table, by a higher index or another
// material, may move it, so it should not be kept across such calls.
void IGrModelGetTexArrays(const CIGrModel* model, u32* count, const GrMatrix** data) {
    *count = model->m_texArrays.Count();
    *data  = model->m_texArrays.Ptr();
}

// The same holds here: the pointer is borrowed and lasts until the table grows or the model goes.
void IGrModelGetTexTransforms(const CIGrModel* model, u32* count, const GrMatrix** data) {
    *count = model->m_texTransforms.Count();
    *data  = model->m_texTransforms.Ptr();
}

// Takes the id rather than a handle and adds no reference; the id must belong to a live model,
// because the result is used without a test.
u32 DdiModelGetTag(u32 modelId) {
    return IGrModelFromId(modelId)->m_tag;
}
