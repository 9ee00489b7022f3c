// The shores' place in the map core: the row of the shore chunk kind (create, load, destroy) and
// the shores' procedures of the map's feature table.
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/Shore/Shore.h"

namespace {

// Valid only for pointers that came from Create or Load, which store a Shore in the map.
Shore* S(void* shore) {
    return static_cast<Shore*>(shore);
}

// Gives the map a shore without chains, sized by the map's own rectangle; the other arguments are
// not needed.
void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->shore, "!map->shore");
    f32 rect[4];
    MapParamsRect(map->params, rect);
    map->shore = ShrCreate(rect);
}

void Destroy(u32, MapContext* map) {
    if (!map->shore)
        return;
    ShrDestroy(S(map->shore));
    // Cleared so that a second Destroy does nothing and the assertions in Create and Load hold
    // when the map gets a new shore.
    map->shore = nullptr;
}

// Returns 1 on success and 0 on failure. A failed import leaves map->shore null, so Destroy can
// still be called afterwards.
u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names, MsProgress*,
         MapContext* map) {
    ASSERT_MSG(!map->shore, "!map->shore");
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "Shore: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    f32 rect[4];
    MapParamsRect(map->params, rect);
    // An empty chunk is passed on as null data, which ShrDataImport refuses for its missing
    // header.
    map->shore = ShrDataImport(rect, bytes, bytes ? data : nullptr, names);
    return map->shore ? 1 : 0;
}

void Update(void* shore, f32 seconds, f32 waterHeight, const Vec3* eye) {
    ShrUpdate(S(shore), seconds, waterHeight, eye);
}

// The environment's sun and ambient records, their colours B, G, R.
void SetLighting(void* shore, const MapSunLight lights[2]) {
    // Indices run backwards to turn B, G, R into the R, G, B order ShrSetLighting expects.
    const u8 diffuse[3] = {lights[0].colour[2], lights[0].colour[1], lights[0].colour[0]};
    const u8 ambient[3] = {lights[1].colour[2], lights[1].colour[1], lights[1].colour[0]};
    ShrSetLighting(S(shore), &lights[0].direction, diffuse, lights[0].intensity, ambient, lights[1].intensity);
}

void Render(void* shore, TArray<HGrModel>* models) {
    ShrRender(S(shore), models);
}

}  // namespace

void ShrInstall() {
    // Both tables are read, changed and written back, so that entries the shores do not own keep
    // their values. The chunk row covers the shore's lifetime, the feature procedures its work per
    // frame.
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_SHORE);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    MapSetChunkInfo(MAP_CHUNK_SHORE, &row);
    MapFeatureProcs procs   = MapGetFeatureProcs();
    procs.shore.update      = Update;
    procs.shore.setLighting = SetLighting;
    procs.shore.collect     = Render;
    MapSetFeatureProcs(&procs);
}
