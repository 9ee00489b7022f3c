// The path layer's place in the map core: the row of the path chunk kind (create, load, destroy,
// and the conversion from the Stripped form over the layers the conversion imported before) and
// the path procedures of the map's feature table.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBloat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

#include <cstring>

namespace {

// Connects the path procedures, which take a PathState, to the map's chunk row and feature table,
// whose entries take the path as an untyped pointer. PathInstall fills in both tables, and the map
// then calls in through them. The feature entries cast the pointer and forward their arguments;
// FloodTiles and CollectDebug also copy a std::vector result into the caller's TArray. The state
// hangs on map->path: Create and Load require it to be null and set it, and Destroy releases it
// and makes it null again.
PathState* Of(void* path) {
    return static_cast<PathState*>(path);
}

void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT(!map->path);
    const float2 start = {0.0f, 0.0f};
    map->path          = PathCreate(map->params.mapGuid, 1, &start);
}

void Destroy(u32, MapContext* map) {
    // Load stores a null path when the import fails, so a map without path state must still be
    // destroyable.
    if (!map->path)
        return;
    PathDestroy(Of(map->path));
    // Create and Load assert on a null path, so clearing it here is what lets the same map context
    // be filled again.
    map->path = nullptr;
}

u32 Load(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t*, MsProgress* progress,
         MapContext* map) {
    ASSERT(!map->path);
    // Only the Bloated form has an importer; a map type loaded at another stage has no path data.
    if (stage != MAP_STAGE_BLOAT || (!data && bytes)) {
        LogMsg(LOG_ERROR, "Path: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    // Null data with a byte count of zero passes the test above and reaches PathImport. A null
    // result is stored as it is and reported as 0.
    PathState* path = PathImport(map->params.mapGuid, data, bytes, progress);
    map->path       = path;
    return path ? 1 : 0;
}

// Stripped to Bloated: the planes rebuilt from the terrain, props, zones and collision lines.
u32 Bloat(u32 stage, u32 mapType, u32 bytes, const void* data, const char16_t*, MapBloatState* state,
          MsProgress* progress, TArray<u8>* out) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;  // Raw to Stripped keeps the bytes
    ASSERT_MSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // Only terrain and props are required; the zones and collision pointers are passed on without
    // a check. If both required layers are missing, the message names the terrain.
    if (!state->terrain || !state->props) {
        LogMsg(LOG_ERROR, "Path: the map has no %s to rebuild its path data from", state->terrain ? "props" : "terrain");
        return 0;
    }
    f32 rect[4];
    MapParamsRect(state->params, rect);
    return PathBloat(MapParamsVersion(state->params), rect, state->params.flags, bytes, data,
                     static_cast<const TrnTerrain*>(state->terrain), static_cast<Props*>(state->props),
                     static_cast<Zones*>(state->zones), state->collision, progress, out);
}

void FindPath(void* path, const AgentPoint* start, const AgentPoint* goal, f32 maxCost, u32 maxCount, u32* count,
              AgentPoint* points) {
    PathFindPath(Of(path), start, goal, maxCost, maxCount, count, points);
}

u32 WalkDir(void* path, const AgentPoint* start, const float2* dir, f32 distance, u32 mode, u32 maxCount, u32* count,
            AgentPoint* points) {
    return PathWalkDir(Of(path), start, dir, distance, mode, maxCount, count, points);
}

u32 IsPointClear(void* path, const float mapRect[4], const AgentPoint* point) {
    return PathIsPointClear(Of(path), mapRect, point);
}

void GetProp(void* path, u32 plane, u32* propIndex, u32* propLayer) {
    PathGetProp(Of(path), plane, propIndex, propLayer);
}

u32 GetPropPlane(void* path, u32 propIndex, u32 propLayer) {
    return PathGetPropPlane(Of(path), propIndex, propLayer);
}

void SetPlaneEnabled(void* path, u32 plane, bool enabled) {
    PathSetPlaneEnabled(Of(path), plane, enabled);
}

void FloodTiles(void* path, u32 tileDims[2], TArray<u8>* tileMap) {
    std::vector<u8> tiles;
    PathFloodTiles(Of(path), tileDims, &tiles);
    // The array is sized first, because the copy below writes straight into its storage.
    tileMap->SetCount((u32)tiles.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!tiles.empty())
        memcpy(tileMap->Ptr(), tiles.data(), tiles.size());
}

f32 FindObstacle(void* path, const float mapRect[4], const float2* start, const float2* dir, f32 radius,
                 const float clipRect[4], float2* centre, f32* obstacleRadius) {
    return PathFindObstacle(Of(path), mapRect, start, dir, radius, clipRect, centre, obstacleRadius);
}

u32 IsChecksumValid(void* path) {
    return PathIsChecksumValid(Of(path));
}

void CollectDebug(void* path, TArray<HGrModel>* models) {
    // Unlike the other feature entries, this one accepts a null path and then adds nothing.
    if (!path)
        return;
    std::vector<HGrModel> collected;
    PathCollectDebugModel(Of(path), &collected);
    for (HGrModel model : collected)
        models->Add(model);
}

}  // namespace

void PathInstall() {
    // The current row is read, changed and written back, so the fields not set here keep their
    // values. The feature procedures below are handled the same way.
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_PATH);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    row.bloat        = Bloat;
    MapSetChunkInfo(MAP_CHUNK_PATH, &row);
    MapFeatureProcs procs = MapGetFeatureProcs();
    // The list is positional: its order must follow the members of the procs.path structure, not
    // the order of the functions above.
    procs.path            = {FindPath, WalkDir, IsPointClear, GetProp, GetPropPlane, SetPlaneEnabled, FloodTiles,
                             FindObstacle, CollectDebug, IsChecksumValid};
    MapSetFeatureProcs(&procs);
}
