// The terrain's place in the map core: the row of the terrain chunk kind (create, destroy, load,
// bloat) and the terrain procedures of the map's feature table, installed at start.
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnBasic.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnLine.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

namespace {

// Adapts the terrain module to the map core, which holds a terrain as an untyped pointer and
// reaches it through tables of function pointers. MapTerrainInstall writes the handlers into those
// tables, and from then on the core calls them. Create and load put a new terrain into the map
// context, then pass it to the zones and give it the cube maps; destroy empties that slot again.
// Bloat does the same work for a bloat state: it expands source data, then imports the result as
// proof that it can be read. The remaining handlers cast the pointer back and forward to the
// terrain's own functions.
TrnTerrain* TerrainOf(void* terrain) {
    return static_cast<TrnTerrain*>(terrain);
}

// Create, load and bloat all take their rectangle from here, so a terrain covers the same ground
// whichever way it was made.
TrnRect MapRect(const MapParams& params) {
    return {params.x0, params.y0, params.x1, params.y1};
}

// The terrain's shiny ground reflects the map's cubes (whichever layer comes first; the cube
// maps' own handlers hand over what they make and take it back before destroying it).
void HandCubes(MapContext* map) {
    // Either layer may still be missing, and then nothing happens; the call is repeated when a
    // terrain arrives. The test of getNearest keeps the pointer from being cast to CubeMap while
    // no cube map procedures are installed.
    if (map->terrain && map->cubeMap && MapGetFeatureProcs().cubeMap.getNearest)
        TerrainOf(map->terrain)->texMgr.SetCubeMap(static_cast<CubeMap*>(map->cubeMap));
}

// A null cubeMap stays null through the cast, so the same call serves for taking the cube maps
// away.
void SetCubeMap(void* terrain, void* cubeMap) {
    TerrainOf(terrain)->texMgr.SetCubeMap(static_cast<CubeMap*>(cubeMap));
}

// The zones place their models on the terrain.
void HandToZones(void* zones, void* terrain) {
    // The null tests let callers pass whatever they have: zones that have not come yet, or a
    // terrain whose import failed.
    if (zones && terrain && MapGetFeatureProcs().zones.setTerrain)
        MapGetFeatureProcs().zones.setTerrain(zones, terrain);
}

// Makes a terrain from the map parameters alone, without chunk data. It expects a client map with
// no terrain and with its zones already made; load, in contrast, accepts a map without zones.
void TerrainChunkCreate(const float[2], u32 mapType, u32, MsProgress*, MapContext* map) {
    ASSERT_MSG(mapType == MAP_TYPE_CLIENT, "Client cannot create server maps");
    ASSERT_MSG(!map->terrain, "!map->terrain");
    // The map parameters refuse rectangles a terrain cannot cover.
    map->terrain = TrnCreate(MapRect(map->params), map->params.flags);
    ASSERT_MSG(map->terrain, "map->terrain");
    ASSERT_MSG(map->zones, "zones");
    HandToZones(map->zones, map->terrain);
    HandCubes(map);
}

// Clearing the pointer after the destroy matters: create and load both assert that the slot is
// empty, and HandCubes would otherwise write into a dead terrain.
void TerrainChunkDestroy(u32, MapContext* map) {
    ASSERT_MSG(map->terrain, "map->terrain");
    TrnDestroy(TerrainOf(map->terrain));
    map->terrain = nullptr;
}

// Returns 1 when the map has a terrain afterwards and 0 when the data was refused. Only the bloat
// stage is expected here.
u32 TerrainChunkLoad(u32 stage, const char16_t*, u32 mapType, u32, u32 bytes, const void* data,
                     const char16_t* names, MsProgress* progress, MapContext* map) {
    ASSERT_MSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    ASSERT_MSG(!map->terrain, "!map->terrain");
    ASSERT_MSG(mapType != MAP_TYPE_SERVER, "Clients cannot create server maps");
    // A type that is neither server nor client passes the assert above but gets no terrain; the
    // slot stays null and the caller sees 0.
    if (mapType != MAP_TYPE_CLIENT)
        return 0;
    // Zero bytes or a null pointer is enough to refuse the chunk, before the import could read
    // from it.
    if (!bytes || !data) {
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");  // an empty chunk
        return 0;
    }
    // A terrain chunk without a dependency chunk has no names: an empty list.
    map->terrain = TrnImport(MapRect(map->params), map->params.flags, bytes, data, names ? names : u"", progress);
    // No test of the import is needed before these two calls, since both do nothing when the
    // terrain is null.
    HandToZones(map->zones, map->terrain);
    HandCubes(map);
    return map->terrain ? 1 : 0;
}

// Appends the expanded terrain to dst and then imports just those bytes into the state. Stages
// other than the bloat stage count as success with nothing done; 0 means the data did not expand,
// added nothing or could not be imported.
u32 Bloat(u32 stage, u32 mapType, u32 srcBytes, const void* src, const char16_t* names, MapBloatState* state,
          MsProgress* progress, TArray<u8>* dst) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERT_MSG(mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_FULL, "Clients cannot bloat server maps");
    const TrnRect rect  = MapRect(state->params);
    // dst may already hold bytes of other data, so the start of this chunk is remembered. With 100
    // bytes present and 40 appended, the import below reads 40 bytes from offset 100.
    const u32     first = dst->Count();
    progress->Push(0.5f);
    const bool bloated = TrnDataBloat(rect, srcBytes, src, progress, dst);
    // Popped before the result is tested, so that the early return leaves the progress stack
    // balanced.
    progress->Pop();
    // An expansion that reports success but appends nothing is a failure too, as there would be
    // nothing to import.
    if (!bloated || dst->Count() == first)
        return 0;
    progress->Push(0.5f);
    ASSERT(!state->terrain);
    // The data pointer is fetched only now, after the appending, because growing the array can
    // move its storage.
    state->terrain = TrnImport(rect, state->params.flags, dst->Count() - first, dst->Ptr() + first,
                               names ? names : u"", progress);
    progress->Pop();
    // These are the zones of the bloat state, not of a map context, and no cube maps are handed
    // over here.
    HandToZones(state->zones, state->terrain);
    // Data that bloats but does not import is not written.
    return state->terrain ? 1 : 0;
}

u32 QueryAltitude(void* terrain, const float circle[3], float* altitude, Vec3* normal) {
    return TrnQueryAltitude(TerrainOf(terrain), {circle[0], circle[1], circle[2]}, altitude, normal);
}

void QueryNormal(void* terrain, const float circle[3], Vec3* normal) {
    TrnQueryNormal(TerrainOf(terrain), {circle[0], circle[1], circle[2]}, normal);
}

// Both end points are dereferenced here, so neither may be null.
u32 QueryIntersectSegment(void* terrain, const Vec3* p0, const Vec3* p1, float* fraction) {
    return TrnQueryIntersectSegment(TerrainOf(terrain), *p0, *p1, fraction);
}

u32 QueryIntersectRay(void* terrain, const Vec3* origin, const Vec3* direction, float* distance) {
    return TrnQueryIntersectRay(TerrainOf(terrain), *origin, *direction, distance);
}

u32 MapGetTileValue(void* terrain, const u32 coord[2]) {
    return TrnMapGetTileValue(TerrainOf(terrain), coord[0], coord[1]);
}

void SetBudget(void* terrain, u32 budget) {
    TrnSetBudget(TerrainOf(terrain), budget);
}

void EnableUpdates(void* terrain, bool enable) {
    TrnEnableUpdates(TerrainOf(terrain), enable);
}

void PrefsApply(void* terrain) {
    TrnPrefsApply(TerrainOf(terrain));
}

// Copies one chunk's heights, edges included, row by row into samples. It returns 0 and leaves
// samples untouched for a null terrain or a chunk outside the map; a negative index cast to
// unsigned is huge and fails the same test.
u32 GetChunkHeights(void* terrain, u32 chunkX, u32 chunkY, float samples[33 * 33]) {
    const TrnTerrain* t = TerrainOf(terrain);
    if (!t || chunkX >= t->chunks[0] || chunkY >= t->chunks[1])
        return 0;
    // One sample more than the chunk has tiles, because the closing edge belongs to the square as
    // well. Chunk 2 takes columns 64 to 96, and chunk 3 starts at 96 again, so neighbours share a
    // column.
    constexpr u32      SIDE = CHUNK_SIZE + 1;
    const TrnChunkRect rect = {chunkX * CHUNK_SIZE, chunkY * CHUNK_SIZE, chunkX * CHUNK_SIZE + SIDE,
                               chunkY * CHUNK_SIZE + SIDE};
    CTrnMapCursor<float> cursor;
    TrnMapBeginHeights(&cursor, t, rect);
    // The cursor reports map coordinates; taking off the rectangle's corner makes them local. In
    // chunk (2, 0) the sample at x 65, y 3 goes to 3 * 33 + 1 = 100.
    for (; cursor.Valid(); cursor.Next())
        samples[(cursor.Y() - rect.y0) * SIDE + cursor.X() - rect.x0] = cursor.Get();
    return 1;
}

// dims receives the width and height needed to index the heights; on a null terrain neither output
// is written.
u32 GetHeights(void* terrain, u32 dims[2], TArray<float>* heights) {
    if (!terrain)
        return 0;
    const TrnDims d = TrnMapCopyHeights(TerrainOf(terrain), heights);
    dims[0]         = d.x;
    dims[1]         = d.y;
    return 1;
}

// The terrain keeps no colour table for its tile bytes yet: the debug picture shows no colour for
// ground above the water.
u32 GetTileGrids(void* terrain, MapTileGrids* grids) {
    if (!terrain)
        return 0;
    // Both tables are described by blocks per row and a total count, so a reader finds a block
    // from its row and column without knowing the terrain's types.
    const CTrnMapMgr& map    = TerrainOf(terrain)->mapMgr;
    grids->heightBlocks       = map.Heights().BlockTable();
    grids->heightBlocksPerRow = map.Heights().BlocksX();
    grids->heightBlockCount   = map.Heights().BlocksX() * map.Heights().BlocksY();
    grids->byteBlocks         = map.TileIds().BlockTable();
    grids->byteBlocksPerRow   = map.TileIds().BlocksX();
    grids->byteBlockCount     = map.TileIds().BlocksX() * map.TileIds().BlocksY();
    grids->colours            = nullptr;
    grids->colourCount        = 0;
    return 1;
}

// Only the eye steers the update; the target is ignored.
void UpdateCamera(void* terrain, const Vec3* eye, const Vec3* /*target*/, u32 full) {
    TrnUpdate(TerrainOf(terrain), *eye, nullptr, full);
}

void TerrainCollect(void* terrain, u32 pass, TArray<HGrModel>* models) {
    TrnGetRenderModels(TerrainOf(terrain), pass, models);
}

void SetLodScale(void* terrain, f32 scale) {
    TrnSetLodScale(TerrainOf(terrain), scale);
}

// Only x and y of the two ends are passed on, so their heights have no effect on the line.
u32 QueryLine(void* terrain, const Vec3* from, const Vec3* to, TArray<Vec3>* lineVertices) {
    return TrnQueryLine(TerrainOf(terrain), {from->x, from->y}, {to->x, to->y}, lineVertices);
}

u32 QueryVertexRect(void* terrain, const float worldRect[4], u32 alignment, u32 vertexRect[4], u32 centre[2],
                    u32 count[2]) {
    return TrnQueryVertexRect(TerrainOf(terrain), worldRect, alignment, vertexRect, centre, count);
}

// The overlay keeps no hash between calls: each call gives a new set, which the caller closes.
HGrGeoset QueryGeoCircle(void* terrain, const float circle[3]) {
    HGrGeoset geoset = nullptr;
    u32       hash = 0, changed = 0;
    TrnQueryGeoCircle(TerrainOf(terrain), {circle[0], circle[1], circle[2]}, &geoset, &hash, &changed);
    return geoset;
}

// Only four points give a geoset; another count returns null without touching the points.
HGrGeoset QueryGeoPolygon(void* terrain, u32 count, const float2* points) {
    HGrGeoset geoset = nullptr;
    u32       hash = 0, changed = 0;
    if (count == 4)
        TrnQueryGeoQuad(TerrainOf(terrain), points, &geoset, &hash, &changed);
    return geoset;
}

}  // namespace

// Each table is read as a copy, changed and written back whole, so that fields not named here keep
// their values.
void MapTerrainInstall() {
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_TERRAIN);
    row.create       = TerrainChunkCreate;
    row.destroy      = TerrainChunkDestroy;
    row.load         = TerrainChunkLoad;
    row.bloat        = Bloat;
    MapSetChunkInfo(MAP_CHUNK_TERRAIN, &row);
    // Read afresh as one struct for all features: starting from an empty one would wipe the
    // procedures that other features have installed.
    MapFeatureProcs procs               = MapGetFeatureProcs();
    procs.terrain.queryAltitude         = QueryAltitude;
    procs.terrain.setCubeMap            = SetCubeMap;
    procs.terrain.queryNormal           = QueryNormal;
    procs.terrain.queryIntersectSegment = QueryIntersectSegment;
    procs.terrain.queryIntersectRay     = QueryIntersectRay;
    procs.terrain.mapGetTileValue       = MapGetTileValue;
    procs.terrain.setBudget             = SetBudget;
    procs.terrain.enableUpdates         = EnableUpdates;
    procs.terrain.prefsApply            = PrefsApply;
    procs.terrain.getChunkHeights       = GetChunkHeights;
    procs.terrain.getHeights            = GetHeights;
    procs.terrain.getTileGrids          = GetTileGrids;
    procs.terrain.updateCamera          = UpdateCamera;
    procs.terrain.collect               = TerrainCollect;
    procs.terrain.setLodScale           = SetLodScale;
    procs.terrain.queryLine             = QueryLine;
    procs.terrain.queryVertexRect       = QueryVertexRect;
    // Goes in directly, without an adapter of its own.
    procs.terrain.queryElementSize      = TrnQueryElementSize;
    procs.terrain.queryGeoCircle        = QueryGeoCircle;
    procs.terrain.queryGeoPolygon       = QueryGeoPolygon;
    MapSetFeatureProcs(&procs);
    // The terrain gets the function and not the bits, so it can ask for a view and level whenever
    // it needs them.
    TrnSetVisBitsProc(MapVisGetBits);
}
