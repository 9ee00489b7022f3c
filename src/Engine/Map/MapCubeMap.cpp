// The cube maps' place in the map core: the row of the cube-map chunk kind (create, load,
// destroy) and the cube-map procedures of the map's feature table.
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/CubeMap/CubeMap.h"

namespace {

// The terrain's shiny ground reflects the map's cubes.
void HandToTerrain(MapContext* map, void* cubeMap) {
    if (map->terrain && MapGetFeatureProcs().terrain.setCubeMap)
        MapGetFeatureProcs().terrain.setCubeMap(map->terrain, cubeMap);
}

void CubeChunkCreate(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->cubeMap, "!map->cubeMap");
    map->cubeMap = CubeMapCreate();
    HandToTerrain(map, map->cubeMap);
}

void CubeChunkDestroy(u32, MapContext* map) {
    if (!map->cubeMap)
        return;
    HandToTerrain(map, nullptr);
    CubeMapDestroy(static_cast<CubeMap*>(map->cubeMap));
    map->cubeMap = nullptr;
}

// The stored data as it is (the kind has no bloat); the name list is not used.
u32 CubeChunkLoad(u32 stage, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t*,
                  MsProgress*, MapContext* map) {
    ASSERT_MSG(!map->cubeMap, "!map->cubeMap");
    if (stage != MAP_STAGE_BLOAT) {
        LogMsg(LOG_ERROR, "CubeMap: no importer for the %s stage", stage == MAP_STAGE_RAW ? "Raw" : "Stripped");
        return 0;
    }
    map->cubeMap = CubeMapImport(bytes, data);
    HandToTerrain(map, map->cubeMap);
    return map->cubeMap ? 1 : 0;
}

HGrTextureCube GetNearest(void* cubeMap, const Vec3* point) {
    return CubeMapGetNearest(static_cast<CubeMap*>(cubeMap), point);
}

HGrTextureCube GetGlobal(void* cubeMap, u32 kind) {
    return CubeMapGetGlobal(static_cast<CubeMap*>(cubeMap), kind);
}

}  // namespace

void MapCubeMapInstall() {
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_CUBEMAP);
    row.create       = CubeChunkCreate;
    row.destroy      = CubeChunkDestroy;
    row.load         = CubeChunkLoad;
    MapSetChunkInfo(MAP_CHUNK_CUBEMAP, &row);
    MapFeatureProcs procs    = MapGetFeatureProcs();
    procs.cubeMap.getNearest = GetNearest;
    procs.cubeMap.getGlobal  = GetGlobal;
    MapSetFeatureProcs(&procs);
}
