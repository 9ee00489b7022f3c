// The sight layer's place in the map core: the sight chunk kind's create, load, bloat and destroy and the
// map's sight procedures.
#include "Engine/Map/Sight/Sight.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

namespace {

void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->sight, "!map->sight");
    map->sight = StCreate();
}

void Destroy(u32, MapContext* map) {
    StDestroy(static_cast<Sight*>(map->sight));
    map->sight = nullptr;
}

u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t*, MsProgress*,
         MapContext* map) {
    ASSERT_MSG(!map->sight, "!map->sight");
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "Sight: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    map->sight = StDataImport(bytes, data);
    return map->sight ? 1 : 0;
}

// Stripped to Bloated: the tree built from the props the conversion imported before.
u32 Bloat(u32 stage, u32 mapType, u32 bytes, const void* data, const char16_t*, MapBloatState* state, MsProgress*,
          TArray<u8>* out) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;  // Raw to Stripped keeps the bytes
    ASSERT_MSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    const f32 rect[4] = {state->params.x0, state->params.y0, state->params.x1, state->params.y1};
    return StDataBloat(rect, bytes, data, static_cast<Props*>(state->props), state->zones, out) ? 1 : 0;
}

bool QuerySight(void* sight, const Vec3* start, const Vec3* end, u32 mask, f32* fraction, f32 radius) {
    return StQuery(static_cast<Sight*>(sight), start, end, mask, fraction, radius);
}

void SetState(void* sight, u32 key, u32 state) {
    StSetState(static_cast<Sight*>(sight), key, state);
}

}  // namespace

void StInstall() {
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_SIGHT);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    row.bloat        = Bloat;
    MapSetChunkInfo(MAP_CHUNK_SIGHT, &row);
    MapFeatureProcs procs = MapGetFeatureProcs();
    procs.sight.query     = QuerySight;
    procs.sight.setState  = SetState;
    MapSetFeatureProcs(&procs);
}
