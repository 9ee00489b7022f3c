// The occluders' place in the map core: the row of the occluders chunk kind (create, load,
// destroy) and the occluders' procedures of the map's feature table.
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

namespace {

void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->occluders, "!map->occluders");
    map->occluders = OccludersCreate();
}

void Destroy(u32, MapContext* map) {
    if (!map->occluders)
        return;
    OccludersDestroy(static_cast<Occluders*>(map->occluders));
    map->occluders = nullptr;
}

u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t*, MsProgress*,
         MapContext* map) {
    ASSERT_MSG(!map->occluders, "!map->occluders");
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "Occluders: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    map->occluders = OccludersImport(bytes, data);
    return map->occluders ? 1 : 0;
}

// The corners of the occluders near the eye, kept until the next call.
const Vec3* Build(void* occluders, const Vec3* eye, u32* count) {
    Occluders* o = static_cast<Occluders*>(occluders);
    o->found.Clear();
    OccludersFind(o, eye, &o->found, count);
    return o->found.Ptr();
}

}  // namespace

void OccludersInstall() {
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_OCCLUDERS);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    MapSetChunkInfo(MAP_CHUNK_OCCLUDERS, &row);
    MapFeatureProcs procs        = MapGetFeatureProcs();
    procs.occluders.renderToggle = OccludersRenderToggle;
    procs.occluders.build        = Build;
    MapSetFeatureProcs(&procs);
}
