// The path-engine wrapper's place in the map core: the row of the path-engine chunk kind
// (create, load, destroy; the map core's conversion copies the mesh unchanged) and the map's
// path-engine procedures.
#include "Engine/Map/PathEngine/PathEngine.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

namespace {

PeObject* Of(void* object) {
    return static_cast<PeObject*>(object);
}

// The object made here holds no mesh, so PeIsLoaded stays false on it. Create and Load are
// alternatives for a map, not a sequence: both assert that the map has no object yet.
void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->pathEngine, "!map->pathEngine");
    map->pathEngine = PeCreate();
}

// A map without an object is accepted, as after a Load that failed. The pointer is cleared so that
// a later Create or Load passes its assertion.
void Destroy(u32, MapContext* map) {
    if (!map->pathEngine)
        return;
    PeDestroy(Of(map->pathEngine));
    map->pathEngine = nullptr;
}

// Takes the mesh in its Bloated form only; the other stages are logged and answered with 0. A mesh
// the engine refuses also gives 0 and leaves the map's pointer null, while an object without an
// engine counts as a success.
u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t*, MsProgress*,
         MapContext* map) {
    ASSERT_MSG(!map->pathEngine, "!map->pathEngine");
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "PathEngine: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    map->pathEngine = PeCreateFromMesh(data, bytes);
    return map->pathEngine ? 1 : 0;
}

bool IsLoaded(void* object) {
    return PeIsLoaded(Of(object));
}

bool QueryAltitude(void* object, const AgentPoint* point, f32* height) {
    return PeQueryAltitude(Of(object), point, height);
}

void Walk(void* object, const AgentPoint* start, const float2* direction, u32 singleStep, u32 maxCount, u32* count,
          AgentPoint* points) {
    PeWalk(Of(object), start, direction, singleStep, maxCount, count, points);
}

void FindPath(void* object, const AgentPoint* start, const AgentPoint* end, u32 smooth, u32 maxCount, u32* count,
              AgentPoint* points) {
    PeFindPath(Of(object), start, end, smooth, maxCount, count, points);
}

}  // namespace

// The row and the procedures are read, changed and written back, so the fields not named here keep
// what was installed before.
void PeInstall() {
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_PATHENGINE);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    MapSetChunkInfo(MAP_CHUNK_PATHENGINE, &row);
    MapFeatureProcs procs = MapGetFeatureProcs();
    procs.pathEngine      = {IsLoaded, QueryAltitude, Walk, FindPath};
    MapSetFeatureProcs(&procs);
}
