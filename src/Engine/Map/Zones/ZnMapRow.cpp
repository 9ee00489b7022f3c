// The zone layer's place in the map core: the row of the zones chunk kind (create, load, bloat,
// destroy) and the zones' procedures of the map's feature table.
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

namespace {

void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->zones, "!map->zones");
    f32 rect[4];
    MapParamsRect(map->params, rect);
    map->zones = ZnCreate(rect, map->params.flags);
}

void Destroy(u32, MapContext* map) {
    if (!map->zones)
        return;
    ZnDestroy(static_cast<Zones*>(map->zones));
    map->zones = nullptr;
}

u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names, MsProgress*,
         MapContext* map) {
    ASSERT_MSG(!map->zones, "!map->zones");
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "Zones: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    f32 rect[4];
    MapParamsRect(map->params, rect);
    map->zones = ZnDataImport(rect, map->params.flags, bytes, data, names);
    return map->zones ? 1 : 0;
}

// Stripped to Bloated, then the import of the result for the later kinds' bloats.
u32 Bloat(u32 stage, u32, u32 bytes, const void* data, const char16_t* names, MapBloatState* state, MsProgress*,
          TArray<u8>* out) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;  // Raw to Stripped keeps the bytes
    ASSERT_MSG(!state->zones, "!state->zones");
    f32 rect[4];
    MapParamsRect(state->params, rect);
    const u32 first = out->Count();
    if (!ZnDataBloat(rect, state->params.flags, bytes, data, out))
        return 0;
    state->zones = ZnDataImport(rect, state->params.flags, out->Count() - first, out->Ptr() + first, names);
    // Data that bloats but does not import is not written.
    return state->zones ? 1 : 0;
}

void DestroyZones(void* zones) {
    ZnDestroy(static_cast<Zones*>(zones));
}

void SetEnvironment(void* zones, void* environment) {
    ZnSetEnvironment(static_cast<Zones*>(zones), environment);
}

void SetTerrain(void* zones, void* terrain) {
    ZnSetTerrain(static_cast<Zones*>(zones), terrain);
}

// The map's update switch (off during cinematics) holds the occlusion fade, which follows the
// player's target, as the props' switch does.
void EnableUpdates(void* zones, bool on) {
    if (zones)
        ZnEnableOcclusionFade(static_cast<Zones*>(zones), on);
}

void Update(void* zones, const Vec3* eye, const Vec3* target) {
    if (zones)
        ZnUpdateView(static_cast<Zones*>(zones), *eye, *target);
}

// The pass is the view; the wind strength drives the ground cover's sway.
void Collect(void* zones, u32 pass, f32 seconds, f32 wind, u32 frameStamp, TArray<HGrModel>* models) {
    if (zones)
        ZnRender(static_cast<Zones*>(zones), pass, seconds, wind, frameStamp, models);
}

}  // namespace

void ZnInstall() {
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_ZONES);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    row.bloat        = Bloat;
    MapSetChunkInfo(MAP_CHUNK_ZONES, &row);
    MapFeatureProcs procs = MapGetFeatureProcs();
    procs.zones.setDetail  = ZnSetDetail;
    procs.zones.destroy    = DestroyZones;
    procs.zones.setTerrain = SetTerrain;
    procs.zones.setEnvironment = SetEnvironment;
    procs.zones.enableUpdates  = EnableUpdates;
    procs.zones.update         = Update;
    procs.zones.collect        = Collect;
    MapSetFeatureProcs(&procs);
}
