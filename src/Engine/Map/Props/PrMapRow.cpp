// The props layer's place in the map core: the row of the props chunk kind (create, load, bloat,
// destroy) and the props' procedures of the map's feature table.
#include "Engine/Map/Props/PropsPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

namespace {

// The map core holds the context as an untyped pointer; this is the one place that gives it its
// type back.
Props* P(void* props) {
    return static_cast<Props*>(props);
}

// Makes an empty context covering the map's rectangle. The map must not hold one yet, or the old
// one would be lost.
void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->props, "!map->props");
    f32 rect[4];
    MapParamsRect(map->params, rect);
    map->props = PrCreate(rect);
}

// Clearing the pointer lets Create or Load run again on the same map, since both assert that it is
// null.
void Destroy(u32, MapContext* map) {
    if (!map->props)
        return;
    PrDestroy(P(map->props));
    map->props = nullptr;
}

// Only Bloated data can be loaded directly; other stages are logged and refused. The build data is
// not kept, as the path conversion gets its copy through Bloat. Returns 1 only if the map now owns
// a context.
u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names, MsProgress*,
         MapContext* map) {
    ASSERT_MSG(!map->props, "!map->props");
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "Props: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    if (!bytes || !data)
        return 0;
    f32 rect[4];
    MapParamsRect(map->params, rect);
    map->props = PrDataImport(rect, bytes, data, names, 0);
    return map->props ? 1 : 0;
}

// Stripped to Bloated, then the import of the result (with the collision data) for the path and
// sight conversions.
u32 Bloat(u32 stage, u32, u32 bytes, const void* data, const char16_t* names, MapBloatState* state,
          MsProgress* progress, TArray<u8>* out) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;  // Raw to Stripped keeps the bytes
    ASSERT_MSG(!state->props, "!state->props");
    if (!bytes || !data)
        return 0;
    // out may already hold bytes from earlier work, so the start of this result is remembered. If
    // it held 100 bytes and 40 were added, the import below reads 40 bytes from offset 100.
    const u32 first = out->Count();
    // Nine tenths of the progress go to the conversion and one tenth to the import. Each Push is
    // matched by a Pop before any return.
    progress->Push(0.9f);
    const bool bloated = PrDataBloat(bytes, data, names, progress, out);
    progress->Pop();
    if (!bloated)
        return 0;
    f32 rect[4];
    MapParamsRect(state->params, rect);
    progress->Push(0.1f);
    // The pointer is taken only after the conversion has finished, because adding bytes may have
    // moved the array.
    state->props = PrDataImport(rect, out->Count() - first, out->Ptr() + first, names, 1);
    progress->Pop();
    return state->props ? 1 : 0;
}

bool GetModelFileFlags(void* props, u32 index, u32* flags) {
    *flags = 0;
    // The index comes from the path data's prop table.
    if (index >= PrGetCount(P(props))) {
        LogMsg(LOG_ERROR, "Props: surface of prop %u, the map has %u props", index, PrGetCount(P(props)));
        return false;
    }
    // This is a duplicate handle and must be closed after the flags are read. It is null for a
    // prop whose model has not been made.
    HModel model = PrGetModel(P(props), index);
    if (!model)
        return false;
    *flags = ModelGetFileFlags(model);
    HandleClose(model);
    return true;
}

// The fog's end serves as the view distance, which PrUpdateVisible limits further by the context's
// own maximum.
void Update(void* props, const Vec3* eye, const Vec3* target, f32 fogEnd) {
    PrUpdateVisible(P(props), eye, target, fogEnd);
}

// A non-zero pass selects the reflection branch of PrRender, which uses the lists built by the
// last Update.
void Collect(void* props, u32 pass, f32 seconds, u32 frameStamp, TArray<HGrModel>* models, TArray<HGrModel>* extra) {
    PrRender(P(props), pass, seconds, frameStamp, models, extra);
}

}  // namespace

void PrInstall() {
    // The row is read, changed and written back, so fields not set here keep their values. The
    // feature table below is handled the same way, which leaves the other features' procedures in
    // place.
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_PROPS);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    row.bloat        = Bloat;
    MapSetChunkInfo(MAP_CHUNK_PROPS, &row);

    MapFeatureProcs procs = MapGetFeatureProcs();
    MapPropsProcs&  pr    = procs.props;
    // The lambdas capture nothing, so they convert to plain function pointers. Their task is to
    // give the untyped context its type.
    pr.findByKey          = [](void* p, u32 key) { return PrFindByKey(P(p), key); };
    pr.getCount           = [](void* p) { return PrGetCount(P(p)); };
    pr.getName            = [](void* p, u32 index) { return PrGetName(P(p), index); };
    pr.getModelFileFlags  = GetModelFileFlags;
    pr.queryAltitude      = [](void* p, u32 index, u32 layer, const Vec3* point, f32 maximum, f32* altitude) {
        return PrQueryAltitude(P(p), index, layer, point, maximum, altitude);
    };
    pr.intersectBounds = [](void* p, u32 index, const Vec3* origin, const Vec3* direction, f32* dist) {
        return PrIntersectBounds(P(p), index, origin, direction, dist);
    };
    pr.intersectModels = [](void* p, u32 index, const Vec3* origin, const Vec3* direction, f32* dist) {
        return PrIntersectModels(P(p), index, origin, direction, dist);
    };
    pr.intersectLine = [](void* p, const Vec3* origin, const Vec3* direction, f32* dist, u32* index, u32* layer) {
        return PrIntersectLine(P(p), origin, direction, dist, index, layer);
    };
    pr.updateTexture = [](void* p, u32 index, u32 slot) { PrUpdateTexture(P(p), index, slot); };
    pr.playSequence  = [](void* p, u32 index, u32 key, u32 flags) { PrPlaySequence(P(p), index, key, flags); };
    pr.setColor      = [](void* p, u32 index, const f32 values[5]) { PrSetColor(P(p), index, values); };
    pr.setPaint      = [](void* p, u32 index, u32 value, MapPropPaintProc proc) { PrSetPaint(P(p), index, value, proc); };
    // Each call moves the debug view on by one mode rather than returning it to the first.
    pr.reset         = [](void* p) { PrCycleVisMode(P(p)); };
    pr.enableUpdates = [](void* p, bool on) { PrEnableOcclusionFade(P(p), on); };
    pr.setDetail     = PrSetDetail;
    pr.update        = Update;
    pr.collect       = Collect;
    // Takes the bare context, so unlike Destroy above it cannot clear the owner's pointer; the
    // owner has to do that.
    pr.destroy       = [](void* p) { PrDestroy(P(p)); };
    MapSetFeatureProcs(&procs);
}
