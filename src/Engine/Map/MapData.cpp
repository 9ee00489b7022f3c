// The chunk kind table, the map types' kind lists and the load, create, convert and destroy
// passes over them.
#include "Engine/Map/MapData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnData.h"

#include <cstring>

namespace {

// Indexed by the stage values, so the order of the texts must follow them. MapStageText hands out
// the same entries that LogChunkError prints.
const char16_t* const s_stageText[MAP_STAGES] = {u"Raw", u"Stripped", u"Bloated"};
const char16_t* const s_typeText[2]           = {u"Data", u"Dependencies"};

// For procedures that know only the bloated form of their chunk. The argument is a stage, which
// the passes take from the map type's row in s_typeInfo.
#define MAP_STAGE_BLOATED_ONLY(stage) ASSERT_MSG((stage) == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'")

// ---- Stand-in objects of kinds whose modules come later ---------------------------------------

struct MapKindObject {
    // Written by StandInCreate only to have something to allocate. What the passes care about is
    // that the map's slot is not null.
    u32 kind;
};

void*& Field(MapContext* map, u32 kind) {
    switch (kind) {
        case MAP_CHUNK_TERRAIN: return map->terrain;
        case MAP_CHUNK_ZONES: return map->zones;
        case MAP_CHUNK_PROPS: return map->props;
        case MAP_CHUNK_WATER: return map->water;
        case MAP_CHUNK_PATH: return map->path;
        case MAP_CHUNK_ENVIRONMENT: return map->environment;
        case MAP_CHUNK_LOCATIONS: return map->locations;
        case MAP_CHUNK_SHORE: return map->shore;
        case MAP_CHUNK_SIGHT: return map->sight;
        case MAP_CHUNK_SOUND: return map->sound;
        case MAP_CHUNK_CUBEMAP: return map->cubeMap;
        case MAP_CHUNK_OCCLUDERS: return map->occluders;
        case MAP_CHUNK_PATHENGINE: return map->pathEngine;
    }
    // A kind without a slot is a programming error. The static slot below only gives the function
    // something to return after the assertion.
    ASSERT_MSG(false, "No valid case for switch variable 'kind'");
    static void* s_none;
    return s_none;
}

// The create procedure's signature carries no kind, so the kind is a template argument: each row
// of the table gets its own function that knows which slot to fill.
template <u32 KIND>
void StandInCreate(const float[2], u32 mapType, u32, MsProgress*, MapContext* map) {
    // The order contracts of the list hold for the stand-ins too: the terrain registers with the
    // zones, the environment reads the terrain, the map sounds the environment.
    if (KIND == MAP_CHUNK_TERRAIN) {
        // The server list has a terrain but no zones, so the zones check that follows could not
        // hold for it.
        ASSERT_MSG(mapType == MAP_TYPE_CLIENT, "Client cannot create server maps");
        ASSERT_MSG(map->zones, "zones");
    }
    if (KIND == MAP_CHUNK_ENVIRONMENT)
        ASSERT_MSG(map->terrain, "terrain");
    if (KIND == MAP_CHUNK_SOUND)
        ASSERT_MSG(map->environment, "environment");
    // Must be a reference: a plain pointer copy would leave the map's slot null and lose the new
    // object. The slot has to be empty, as one map holds one object of a kind.
    void*& field = Field(map, KIND);
    ASSERT(!field);
    field = new MapKindObject{KIND};
}

// The cast is right only for an object that StandInCreate made. A row that takes over a kind must
// therefore replace create and destroy together.
template <u32 KIND>
void StandInDestroy(u32, MapContext* map) {
    void*& field = Field(map, KIND);
    ASSERT(field);
    delete (MapKindObject*)field;
    field = nullptr;
}

// Nothing can import these kinds yet: a map that carries one does not load, so no half-imported
// map is kept.
u32 StandInLoad(u32, const char16_t*, u32, u32, u32, const void*, const char16_t*, MsProgress*, MapContext*) {
    // Zero makes MapDataLoad log the chunk as corrupt, destroy the kinds loaded before it and
    // return null. A map without this chunk still loads, because then StandInCreate runs instead.
    return 0;
}

// Nor convert them: no wrongly converted data may reach a written map.
u32 StandInBloat(u32, u32, u32, const void*, const char16_t*, MapBloatState*, MsProgress*, TArray<u8>*) {
    // Zero stops MapDataBloat before it saves anything. Returning 1 with an empty output would
    // instead copy the source chunk unchanged under the new stage's id.
    return 0;
}

// Sight converts only with the converted props at hand.
u32 SightBloat(u32 stage, u32 mapType, u32, const void*, const char16_t*, MapBloatState* state, MsProgress*,
               TArray<u8>*) {
    // Success with nothing written tells MapDataBloat to copy the source chunk as it is. The other
    // bloat procedures use the same convention for the stages they have no work in.
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERT_MSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    if (!state->props)
        return 0;
    return 0;  // the sight module's conversion comes with the map features
}

// ---- Header ---------------------------------------------------------------------------------

u32 HeaderLoad(u32, const char16_t*, u32, u32, u32 dataBytes, const void* data, const char16_t*, MsProgress*,
               MapContext*) {
    return MapHeaderCheck(dataBytes, data);
}

// ---- Map parameters -------------------------------------------------------------------------

void ParamsCreate(const float size[2], u32, u32, MsProgress*, MapContext* map) {
    // The parameters live inside the map context, so their row needs no destroy procedure.
    MapParamsCreate(&map->params, size);
}

// Must run before the kinds that depend on the parameters: the light takes its rectangle from
// them, the vis data import reads them, and MapDataLoad derives from them the size it passes to
// create procedures.
u32 ParamsLoad(u32, const char16_t* filename, u32, u32, u32 dataBytes, const void* data, const char16_t*,
               MsProgress*, MapContext* map) {
    return MapParamsLoad(&map->params, filename, dataBytes, data) ? 1 : 0;
}

u32 ParamsBloat(u32 stage, u32, u32 srcBytes, const void* src, const char16_t*, MapBloatState* state, MsProgress*,
                TArray<u8>* dst) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    // The parameters are the same in both stages, so the bytes go over unchanged. They are also
    // parsed into the shared state, where the converters of later kinds find them.
    dst->Append((const u8*)src, srcBytes);
    MapParamsLoad(&state->params, u"FILT", srcBytes, src);
    return 1;
}

// ---- Mission --------------------------------------------------------------------------------

void MissionCreate(const float[2], u32, u32, MsProgress*, MapContext* map) {
    // Works on the mission embedded in the map context, which goes away with the context; this is
    // why the row has no destroy procedure.
    MapMissionCreate(&map->mission);
}

u32 MissionLoad(u32 stage, const char16_t*, u32, u32, u32 dataBytes, const void* data, const char16_t*, MsProgress*,
                MapContext* map) {
    MAP_STAGE_BLOATED_ONLY(stage);
    return MapMissionLoad(&map->mission, dataBytes, data) ? 1 : 0;
}

// ---- Collision ------------------------------------------------------------------------------

void CollisionCreate(const float[2], u32, u32, MsProgress*, MapContext* map) {
    // Runs instead of CollisionLoad when the map has no collision chunk. Either way the slot is
    // filled afterwards, which CollisionDestroy relies on.
    ASSERT(!map->collision);
    map->collision = CollCreate();
    ASSERT(map->collision);
}

void CollisionDestroy(u32 stage, MapContext* map) {
    MAP_STAGE_BLOATED_ONLY(stage);
    // Cannot be null for a kind that got this far: create asserts its result, and a load that
    // yields null fails and is left out of the unwinding.
    ASSERT(map->collision);
    CollFree(map->collision);
    map->collision = nullptr;
}

u32 CollisionLoad(u32 stage, const char16_t*, u32, u32, u32 dataBytes, const void* data, const char16_t*,
                  MsProgress*, MapContext* map) {
    MAP_STAGE_BLOATED_ONLY(stage);
    ASSERT(!map->collision);
    // On failure the slot stays null and nothing is left to release, which suits the rule that a
    // failing kind is not destroyed.
    map->collision = CollImport(dataBytes, data, 0);
    return map->collision ? 1 : 0;
}

u32 CollisionBloat(u32 stage, u32 mapType, u32 srcBytes, const void* src, const char16_t*, MapBloatState* state,
                   MsProgress*, TArray<u8>* dst) {
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    ASSERT_MSG(mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_FULL, "Cannot bloat server collision data");
    // Append gives the offset at which the copy begins. The address is formed from it only after
    // the append, since growing the array may move its storage.
    const u32 first = dst->Append((const u8*)src, srcBytes);
    ASSERT(!state->collision);
    // Kept in the state for the converters of later kinds and released by MapDataBloat once its
    // loop has ended, so no converter may free it.
    state->collision = CollImport(srcBytes, dst->Ptr() + first, 1);
    // A damaged chunk fails the conversion: the path data would be built without its lines.
    return state->collision ? 1 : 0;
}

// ---- Light ----------------------------------------------------------------------------------

void LightCreate(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT(!map->light);
    map->light = MapLightCreate();
    ASSERT(map->light);
}

void LightDestroy(u32 stage, MapContext* map) {
    MAP_STAGE_BLOATED_ONLY(stage);
    ASSERT(map->light);
    MapLightFree(map->light);
    map->light = nullptr;
}

// The set is built in a local variable and reaches the map only after a complete import, so
// map->light is either null or a fully loaded set.
u32 LightLoad(u32, const char16_t*, u32, u32, u32 dataBytes, const void* data, const char16_t*, MsProgress*,
              MapContext* map) {
    ASSERT(!map->light);
    MapLight* light = MapLightCreate();
    f32       rect[4];
    // The import needs the map's rectangle, so the parameters must stand before the light in every
    // kind list that has both.
    MapParamsRect(map->params, rect);
    if (!MapLightImport(light, dataBytes, data, rect)) {
        // The failing kind is not destroyed by the unwinding: its set goes now.
        MapLightFree(light);
        return 0;
    }
    map->light = light;
    return 1;
}

// ---- VisData --------------------------------------------------------------------------------

void VisDataCreate(const float[2], u32, u32, MsProgress*, MapContext*) {}

// The pointer can be null here, after a broken chunk or after the empty create procedure. That
// empty procedure is still needed: with a null one, MapDataLoad would reject a map without this
// chunk as missing it.
void VisDataDestroy(u32, MapContext* map) {
    MapVisDataFree(map->visData);
    map->visData = nullptr;
}

u32 VisDataLoad(u32 stage, const char16_t*, u32, u32, u32 dataBytes, const void* data, const char16_t*, MsProgress*,
                MapContext* map) {
    MAP_STAGE_BLOATED_ONLY(stage);
    ASSERT(!map->visData);
    // Null after a failed import is accepted, unlike for collision or light, so users of
    // map->visData have to test it.
    map->visData = MapVisDataImport(&map->params, dataBytes, data);
    return 1;  // a broken chunk leaves the map without vis data
}

// ---- PathEngine -----------------------------------------------------------------------------

u32 PathEngineBloat(u32 stage, u32, u32 srcBytes, const void* src, const char16_t*, MapBloatState*, MsProgress*,
                    TArray<u8>* dst) {
    // The bloated form is the stripped one, copied. For other stages nothing is written and
    // MapDataBloat makes the copy itself.
    if (stage == MAP_STAGE_BLOAT)
        dst->Append((const u8*)src, srcBytes);
    return 1;
}

// ---- The table --------------------------------------------------------------------------------

#define STAND_IN(kind) StandInCreate<kind>, StandInDestroy<kind>, StandInLoad

// The row index is the chunk kind, so rows must keep their places, obsolete ones included. The
// columns are name, create, destroy, load, save and bloat. A null create marks a chunk the map
// must have, a null destroy means nothing to release, and a null bloat means the chunk is copied
// as it is.
const MapChunkInfo s_chunkInfoDefault[MAP_CHUNK_KINDS] = {
    {u"Header", nullptr, nullptr, HeaderLoad, MapHeaderSave, nullptr},
    {u"Editor (old)", nullptr, nullptr, nullptr, nullptr, nullptr},
    {u"Terrain", STAND_IN(MAP_CHUNK_TERRAIN), nullptr, StandInBloat},
    {u"Zones", STAND_IN(MAP_CHUNK_ZONES), nullptr, StandInBloat},
    {u"Props", STAND_IN(MAP_CHUNK_PROPS), nullptr, StandInBloat},
    {u"Obsolete (1)", nullptr, nullptr, nullptr, nullptr, nullptr},
    {u"Water", STAND_IN(MAP_CHUNK_WATER), nullptr, nullptr},
    {u"Mission", MissionCreate, nullptr, MissionLoad, nullptr, nullptr},
    {u"Path", STAND_IN(MAP_CHUNK_PATH), nullptr, StandInBloat},
    {u"Environment", STAND_IN(MAP_CHUNK_ENVIRONMENT), nullptr, nullptr},
    {u"Locations", STAND_IN(MAP_CHUNK_LOCATIONS), nullptr, StandInBloat},
    {u"Obsolete (2)", nullptr, nullptr, nullptr, nullptr, nullptr},
    {u"Map Parameters", ParamsCreate, nullptr, ParamsLoad, nullptr, ParamsBloat},
    {u"Editor", nullptr, nullptr, nullptr, nullptr, nullptr},
    {u"Collision", CollisionCreate, CollisionDestroy, CollisionLoad, nullptr, CollisionBloat},
    {u"Light", LightCreate, LightDestroy, LightLoad, nullptr, nullptr},
    {u"Shore", STAND_IN(MAP_CHUNK_SHORE), nullptr, nullptr},
    {u"Sight", STAND_IN(MAP_CHUNK_SIGHT), nullptr, SightBloat},
    {u"Sound", STAND_IN(MAP_CHUNK_SOUND), nullptr, nullptr},
    {u"CubeMap", STAND_IN(MAP_CHUNK_CUBEMAP), nullptr, nullptr},
    {u"VisData", VisDataCreate, VisDataDestroy, VisDataLoad, nullptr, nullptr},
    {u"Occluders", STAND_IN(MAP_CHUNK_OCCLUDERS), nullptr, nullptr},
    {u"PathEngine", STAND_IN(MAP_CHUNK_PATHENGINE), nullptr, PathEngineBloat},
};

// The working table, which feature modules change through MapSetChunkInfo while the defaults stay
// for restoring. A new kind needs an entry here as well as above; a forgotten one would be
// zero-filled, with no name and no procedures.
MapChunkInfo s_chunkInfo[MAP_CHUNK_KINDS] = {
    s_chunkInfoDefault[0],  s_chunkInfoDefault[1],  s_chunkInfoDefault[2],  s_chunkInfoDefault[3],
    s_chunkInfoDefault[4],  s_chunkInfoDefault[5],  s_chunkInfoDefault[6],  s_chunkInfoDefault[7],
    s_chunkInfoDefault[8],  s_chunkInfoDefault[9],  s_chunkInfoDefault[10], s_chunkInfoDefault[11],
    s_chunkInfoDefault[12], s_chunkInfoDefault[13], s_chunkInfoDefault[14], s_chunkInfoDefault[15],
    s_chunkInfoDefault[16], s_chunkInfoDefault[17], s_chunkInfoDefault[18], s_chunkInfoDefault[19],
    s_chunkInfoDefault[20], s_chunkInfoDefault[21], s_chunkInfoDefault[22],
};

// The order is a contract: passes go forward to load, create and convert, and backward to destroy.
// Parameters come before all that measure by them, zones before terrain, terrain before
// environment, environment before sound, and props before sight, whose conversion asks for them.
const MapKindEntry s_clientKinds[] = {
    {MAP_CHUNK_HEADER, 0},  {MAP_CHUNK_MAP_PARAMETERS, 0}, {MAP_CHUNK_PROPS, 0},     {MAP_CHUNK_ZONES, 0},
    {MAP_CHUNK_COLLISION, 0}, {MAP_CHUNK_CUBEMAP, 0},      {MAP_CHUNK_TERRAIN, 0},   {MAP_CHUNK_MISSION, 0},
    {MAP_CHUNK_WATER, 0},   {MAP_CHUNK_PATH, 0},           {MAP_CHUNK_ENVIRONMENT, 0}, {MAP_CHUNK_LOCATIONS, 0},
    {MAP_CHUNK_LIGHT, 0},   {MAP_CHUNK_SHORE, 0},          {MAP_CHUNK_SIGHT, 0},     {MAP_CHUNK_SOUND, 0},
    {MAP_CHUNK_VISDATA, 0}, {MAP_CHUNK_OCCLUDERS, 0},      {MAP_CHUNK_PATHENGINE, 0},
};
// The client list in the same order with the two editor kinds added. Two map types share it, one
// at the raw stage and one at the bloated stage, so a change here affects both.
const MapKindEntry s_editKinds[] = {
    {MAP_CHUNK_HEADER, 0},     {MAP_CHUNK_MAP_PARAMETERS, 0}, {MAP_CHUNK_EDITOR_OLD, 0}, {MAP_CHUNK_PROPS, 0},
    {MAP_CHUNK_ZONES, 0},      {MAP_CHUNK_COLLISION, 0},      {MAP_CHUNK_CUBEMAP, 0},    {MAP_CHUNK_TERRAIN, 0},
    {MAP_CHUNK_MISSION, 0},    {MAP_CHUNK_WATER, 0},          {MAP_CHUNK_PATH, 0},       {MAP_CHUNK_ENVIRONMENT, 0},
    {MAP_CHUNK_LOCATIONS, 0},  {MAP_CHUNK_LIGHT, 0},          {MAP_CHUNK_SHORE, 0},      {MAP_CHUNK_SIGHT, 0},
    {MAP_CHUNK_SOUND, 0},      {MAP_CHUNK_VISDATA, 0},        {MAP_CHUNK_OCCLUDERS, 0},  {MAP_CHUNK_PATHENGINE, 0},
    {MAP_CHUNK_EDITOR, 0},
};
// The flag makes MapDataBloat skip the dependency chunks of props and terrain, so their names are
// neither read nor written to the server map.
const MapKindEntry s_serverKinds[] = {
    {MAP_CHUNK_HEADER, 0},  {MAP_CHUNK_MAP_PARAMETERS, 0}, {MAP_CHUNK_PROPS, MAP_KIND_FLAG_NO_DEPENDENCIES},
    {MAP_CHUNK_TERRAIN, MAP_KIND_FLAG_NO_DEPENDENCIES}, {MAP_CHUNK_MISSION, 0}, {MAP_CHUNK_PATH, 0},
    {MAP_CHUNK_LOCATIONS, 0}, {MAP_CHUNK_SIGHT, 0}, {MAP_CHUNK_PATHENGINE, 0},
};

struct MapTypeInfo {
    const MapKindEntry* kinds;
    u32                 count;
    // The stage whose chunk ids MapDataLoad looks for; chunks stored under another stage's id
    // count as absent.
    u32                 stage;
    // The container type MapDataBloat creates for its output. Loading does not compare against it:
    // ValidContainer takes 1 or 3 for any map type.
    u32                 container;
};
// The row index is the map type. The counts are computed from the lists, so adding a kind to a
// list needs no change here, only in the assertions below.
const MapTypeInfo s_typeInfo[MAP_TYPES] = {
    {s_clientKinds, (u32)(sizeof(s_clientKinds) / sizeof(s_clientKinds[0])), MAP_STAGE_BLOAT, 3},
    {s_editKinds, (u32)(sizeof(s_editKinds) / sizeof(s_editKinds[0])), MAP_STAGE_RAW, 1},
    {s_serverKinds, (u32)(sizeof(s_serverKinds) / sizeof(s_serverKinds[0])), MAP_STAGE_BLOAT, 1},
    {s_editKinds, (u32)(sizeof(s_editKinds) / sizeof(s_editKinds[0])), MAP_STAGE_BLOAT, 1},
};
static_assert(sizeof(s_clientKinds) / sizeof(s_clientKinds[0]) == 19);
static_assert(sizeof(s_editKinds) / sizeof(s_editKinds[0]) == 21);
static_assert(sizeof(s_serverKinds) / sizeof(s_serverKinds[0]) == 9);

bool ValidContainer(u32 dataBytes, const void* data) {
    const u32 type = RiffGetType(dataBytes, data);
    return type == 1 || type == 3;
}

void LogChunkError(const char16_t* filename, const char16_t* reason, u32 kind, u32 stage, u32 chunkType) {
    CFileLabel label(filename);
    // With the reason "corrupt", the light kind, the bloated stage and the data type, the line
    // ends in: corrupt chunk 'Light Bloated Data'. The name comes from the working table, so a
    // replaced row must keep one.
    LogMsgW(LOG_ERROR, u"Map '%s' %s chunk '%s %s %s'", label.Str(), reason, s_chunkInfo[kind].name,
            s_stageText[stage], s_typeText[chunkType]);
}

// The callers treat the three differently: Broken ends the whole pass, Absent together with a
// missing data chunk means the kind is not stored at all, and Read passes the names on.
enum class DepResult { Absent, Read, Broken };  // Absent: no chunk, or one without names

// Reads a kind's dependency chunk into names (closed by an empty name); client maps refuse names
// that are neither archive ids nor plain relative paths.
DepResult ReadDependencies(HRiff riff, u32 kind, u32 stage, u32 mapType, TArray<char16_t>* names) {
    const u32   id    = MapChunkId(kind, MAP_CHUNK_TYPE_DEPENDENCIES, stage);
    u32         bytes = 0;
    const void* data  = RiffChunkLock(riff, id, &bytes);
    if (!data)
        return DepResult::Absent;
    bool ok = MapPathRead(bytes, data, names);
    RiffChunkUnlock(riff, id);
    if (ok && mapType == MAP_TYPE_CLIENT) {
        // The names lie back to back, each ended by a zero. For "a" and "bc" the array holds 5
        // characters: the walk starts names at 0 and 2 and stops at 5. The count bounds it because
        // the closing empty name is not there yet.
        for (const char16_t* name = names->Ptr(); ok && name < names->Ptr() + names->Count();) {
            ok = MapPathIsClientName(name);
            while (*name)
                ++name;
            ++name;
        }
    }
    if (!ok)
        return DepResult::Broken;
    if (!names->Count())
        return DepResult::Absent;  // a list without names counts as none
    // The closing empty name lets later readers walk the list without a count, as the mapper loop
    // in MapDataBloat does. It is added only after the emptiness test, which it would otherwise
    // defeat.
    names->Add(0);
    return DepResult::Read;
}

}  // namespace

// ---- Test seam ----------------------------------------------------------------------------------

void MapTestSetChunkInfo(u32 kind, const MapChunkInfo* row) {
    MapSetChunkInfo(kind, row);
}

// Replaces the whole row, so a module that changes a few procedures first copies the current row,
// as MapCubeMapInstall does. Rows are looked up afresh in each pass: swapping one while a map is
// alive would hand the old row's object to the new row's destroy procedure.
void MapSetChunkInfo(u32 kind, const MapChunkInfo* row) {
    ASSERT(kind < MAP_CHUNK_KINDS);
    s_chunkInfo[kind] = row ? *row : s_chunkInfoDefault[kind];
}

// ---- Tables -------------------------------------------------------------------------------------

const MapChunkInfo& MapChunkInfoGet(u32 kind) {
    ASSERT(kind < MAP_CHUNK_KINDS);
    // A reference into the working table: a later MapSetChunkInfo shows through it, so copy the
    // row if the old values are needed.
    return s_chunkInfo[kind];
}

// The list is static and stays owned by this module; its order is the order of the passes.
const MapKindEntry* MapTypeKinds(u32 mapType, u32* count) {
    ASSERT(mapType < MAP_TYPES);
    *count = s_typeInfo[mapType].count;
    return s_typeInfo[mapType].kinds;
}

u32 MapTypeStage(u32 mapType) {
    ASSERT(mapType < MAP_TYPES);
    return s_typeInfo[mapType].stage;
}

u32 MapTypeContainer(u32 mapType) {
    ASSERT(mapType < MAP_TYPES);
    return s_typeInfo[mapType].container;
}

const char16_t* MapStageText(u32 stage) {
    ASSERT(stage < MAP_STAGES);
    return s_stageText[stage];
}

// ---- Header -------------------------------------------------------------------------------------

u32 MapHeaderCheck(u32 dataBytes, const void* data) {
    // Data can be null even during a load: MapDataLoad calls the load procedure without data when
    // only the kind's dependency chunk is present. The 8 bytes are the signature and the version.
    if (!data || dataBytes < 8)
        return 0;
    const u8* bytes = (const u8*)data;
    if (MapReadU32(bytes) != MAP_HEADER_SIGNATURE)
        return 0;
    const u32 version = MapReadU32(bytes + 4);
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_ERROR, "Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return 0;
    }
    return 1;
}

void MapHeaderSave(TArray<u8>* buffer) {
    // Both values are written low byte first. Only the low byte of the version is stored, so this
    // layout holds for versions up to 255.
    const u8 bytes[8] = {(u8)MAP_HEADER_SIGNATURE, (u8)(MAP_HEADER_SIGNATURE >> 8), (u8)(MAP_HEADER_SIGNATURE >> 16),
                         (u8)(MAP_HEADER_SIGNATURE >> 24), (u8)MAP_HEADER_VERSION, 0, 0, 0};
    buffer->Append(bytes, 8);
}

// ---- Whole maps ---------------------------------------------------------------------------------

MapContext* MapDataLoad(u32 mapType, const char16_t* filename, u32 loadOption, u32 dataBytes, const void* data,
                        MsProgress* progress) {
    ASSERT(mapType < MAP_TYPES);
    ASSERT(filename);
    ASSERT(dataBytes);
    ASSERT(data);
    if (!ValidContainer(dataBytes, data)) {
        CFileLabel label(filename);
        LogMsgW(LOG_ERROR, u"Map '%s' is not a valid riff type", label.Str());
        return nullptr;
    }
    HRiff       riff = RiffOpen(RIFF_OPEN_IN_PLACE, dataBytes, data);
    MapContext* map  = new MapContext;
    map->type        = mapType;
    const MapTypeInfo& type  = s_typeInfo[mapType];
    const u32          stage = type.stage;
    // Each kind gets an equal share of the progress, 1/19 for a client map. Every way out of the
    // loop body must pop what it pushed, hence the Pop before each break.
    const float        cost  = 1.0f / (float)type.count;
    // The vis data hands its height offset to the visibility grid as it loads: a load that fails
    // later gives the grid back the offset it had, which the map coming instead would keep.
    const float visHeightOffset = MapVisGetHeightOffset();

    TArray<char16_t> names(128);
    // Holds the index of the failing kind; the value type.count means that none failed.
    u32              failed = type.count;
    for (u32 i = 0; i < type.count; ++i) {
        const MapKindEntry* ptr = &type.kinds[i];
        ASSERT_MSG(ptr->kind < MAP_CHUNK_KINDS, "ptr->id < arrsize(s_chunkInfo)");
        const MapChunkInfo& info = s_chunkInfo[ptr->kind];
        ASSERT_MSG(info.load, "info.load");
        progress->Push(cost);
        names.Clear();

        const DepResult deps = ReadDependencies(riff, ptr->kind, stage, mapType, &names);
        if (deps == DepResult::Broken) {
            LogChunkError(filename, u"corrupt", ptr->kind, stage, MAP_CHUNK_TYPE_DEPENDENCIES);
            progress->Pop();
            failed = i;
            break;
        }
        const u32   id    = MapChunkId(ptr->kind, MAP_CHUNK_TYPE_DATA, stage);
        u32         bytes = 0;
        const void* chunk = RiffChunkLock(riff, id, &bytes);
        // Create stands in only when neither data nor names are stored. With names alone the load
        // procedure runs, with a null chunk and 0 bytes.
        if (!chunk && deps == DepResult::Absent) {
            if (!info.create) {
                LogChunkError(filename, u"missing", ptr->kind, stage, MAP_CHUNK_TYPE_DATA);
                progress->Pop();
                failed = i;
                break;
            }
            // Taken from the map's parameters, which the list puts ahead of the kinds that need a
            // size. With x0 = -100 and x1 = 300 the width is 400.
            const float size[2] = {map->params.x1 - map->params.x0, map->params.y1 - map->params.y0};
            info.create(size, mapType, stage, progress, map);
        } else {
            const u32 ok = info.load(stage, filename, mapType, loadOption, bytes, chunk,
                                     deps == DepResult::Read ? names.Ptr() : nullptr, progress, map);
            // Unlocked before the result is looked at, so that the failure path does not leave the
            // chunk locked.
            if (chunk)
                RiffChunkUnlock(riff, id);
            if (!ok) {
                LogChunkError(filename, u"corrupt", ptr->kind, stage, MAP_CHUNK_TYPE_DATA);
                progress->Pop();
                failed = i;
                break;
            }
        }
        progress->Pop();
    }
    HandleClose(riff);

    if (failed < type.count) {
        // Starts below the failing kind, whose load must have cleaned up after itself. If the
        // client's zones fail, at index 3, then 2, 1 and 0 are destroyed: props, parameters,
        // header. Testing before decrementing keeps the unsigned index from wrapping inside the
        // body.
        for (u32 i = failed; i-- > 0;) {
            const MapChunkInfo& info = s_chunkInfo[type.kinds[i].kind];
            if (info.destroy)
                info.destroy(stage, map);
        }
        delete map;
        MapVisSetHeightOffset(visHeightOffset);
        return nullptr;
    }
    // Applied only once the whole map has loaded, so a failed load has no material mode to undo.
    // MapDataDestroy resets it.
    MapParamsApplyMaterialMode(&map->params);
    return map;
}

MapContext* MapDataCreate(u32 mapType, const float size[2], MsProgress* progress) {
    ASSERT(mapType < MAP_TYPES);
    MapContext* map = new MapContext;
    map->type       = mapType;
    const MapTypeInfo& type = s_typeInfo[mapType];
    for (u32 i = 0; i < type.count; ++i) {
        const MapChunkInfo& info = s_chunkInfo[type.kinds[i].kind];
        progress->Push(1.0f / (float)type.count);
        // Unlike in MapDataLoad, a kind without a create procedure is simply passed over here; the
        // header, for one, has nothing to set up in a new map.
        if (info.create)
            info.create(size, mapType, type.stage, progress, map);
        progress->Pop();
    }
    return map;
}

void MapDataDestroy(MapContext* map) {
    ASSERT(map);
    MapParamsResetMaterialMode();
    const MapTypeInfo& type = s_typeInfo[map->type];
    // Reverse of the creation order, so that an object goes before those it was built on, such as
    // the environment before the terrain. The list is chosen by map->type, which must not change
    // during the map's life.
    for (u32 i = type.count; i-- > 0;) {
        const MapChunkInfo& info = s_chunkInfo[type.kinds[i].kind];
        if (info.destroy)
            info.destroy(type.stage, map);
    }
    // The default cube and the overlays belong to no chunk kind, so no row releases them.
    HandleCloseSafe(map->cubeDefault);
    MapOverlayListDestroy(&map->overlays);
    delete map;
}

// Converts a map by one stage, kind by kind, into a new container. Returns 1 and fills dst only if
// every kind went through.
u32 MapDataBloat(const char16_t* filename, u32 dataBytes, const void* data, u32 mapType, u32 stage,
                 MsProgress* progress, TArray<u8>* dst, MapNameMapper mapper, void* mapperArg) {
    ASSERT(filename);
    ASSERT(dataBytes);
    ASSERT(data);
    ASSERT(mapType < MAP_TYPES);
    ASSERT(stage < MAP_STAGES);
    ASSERT(mapType != MAP_TYPE_EDIT || stage == MAP_STAGE_RAW);
    ASSERT_MSG(dst, "buffer");
    dst->SetChunk(0x20000);
    if (!ValidContainer(dataBytes, data)) {
        CFileLabel label(filename);
        LogMsgW(LOG_ERROR, u"Map '%s' is not a valid riff type", label.Str());
        return 0;
    }
    // The source is one stage below the target: 2 reads 1 and 1 reads 0. Target 0 reads stage 0
    // too, since there is nothing lower.
    const u32          srcStage = stage ? stage - 1 : 0;
    const MapTypeInfo& type     = s_typeInfo[mapType];
    HRiff              srcRiff  = RiffOpen(RIFF_OPEN_IN_PLACE, dataBytes, data);
    HRiff              dstRiff  = RiffCreate(type.container);
    TArray<char16_t>   names(128), mapped(128);
    // Carries what earlier kinds imported to the converters of later ones, so it has to outlive
    // the loop.
    MapBloatState      state;

    bool ok = true;
    for (u32 i = 0; i < type.count && ok; ++i) {
        const MapKindEntry& entry = type.kinds[i];
        const MapChunkInfo& info  = s_chunkInfo[entry.kind];
        progress->Push(1.0f / (float)type.count);
        names.Clear();
        DepResult deps = DepResult::Absent;
        if (!(entry.flags & MAP_KIND_FLAG_NO_DEPENDENCIES)) {
            deps = ReadDependencies(srcRiff, entry.kind, srcStage, mapType, &names);
            if (deps == DepResult::Broken) {
                LogChunkError(filename, u"corrupt", entry.kind, srcStage, MAP_CHUNK_TYPE_DEPENDENCIES);
                ok = false;
                progress->Pop();
                break;
            }
        }
        const u32   srcId = MapChunkId(entry.kind, MAP_CHUNK_TYPE_DATA, srcStage);
        u32         bytes = 0;
        const void* src   = RiffChunkLock(srcRiff, srcId, &bytes);
        if (!src && deps == DepResult::Absent) {
            // Create is only tested here, not called: an optional kind that is absent from the
            // source is left out of the output too. For a required one, ok turns false and the
            // loop condition ends the pass after the continue.
            if (!info.create) {
                LogChunkError(filename, u"missing", entry.kind, srcStage, MAP_CHUNK_TYPE_DATA);
                ok = false;
            }
            progress->Pop();
            continue;
        }
        const u32   dstId  = MapChunkId(entry.kind, MAP_CHUNK_TYPE_DATA, stage);
        TArray<u8>* out    = RiffChunkWriteBegin(dstRiff, dstId);
        out->SetChunk(0x20000);
        const char16_t* list   = deps == DepResult::Read ? names.Ptr() : nullptr;
        const u32       result = info.bloat ? info.bloat(stage, mapType, bytes, src, list, &state, progress, out) : 1;
        // Covers both a null bloat procedure and one that succeeded without writing. As a result,
        // a converter cannot turn a non-empty chunk into an empty one by writing nothing.
        if (result && !out->Count() && src)
            out->Append((const u8*)src, bytes);
        if (src)
            RiffChunkUnlock(srcRiff, srcId);
        // Closed before the result is checked, so the chunk is ended on failure too; the
        // unfinished container is then dropped without being saved.
        RiffChunkWriteEnd(dstRiff, dstId);
        if (!result) {
            LogChunkError(filename, u"corrupt", entry.kind, srcStage, MAP_CHUNK_TYPE_DATA);
            ok = false;
            progress->Pop();
            break;
        }
        if (deps == DepResult::Read) {
            const char16_t* write = names.Ptr();
            if (mapper) {
                mapped.Clear();
                char16_t scratch[260];
                for (const char16_t* name = names.Ptr(); *name;) {
                    // The result may lie in scratch, which the next call can overwrite, so it is
                    // copied at once. It must not be empty: the list is closed by an empty name,
                    // and one in the middle would end it early.
                    const char16_t* to = mapper(name, 260, scratch, mapperArg);
                    ASSERT_MSG(to, "dst");
                    u32 length = 0;
                    while (to[length])
                        ++length;
                    // One more than the length, to take the terminating zero along. A single name
                    // mapped to "xy" gives x, y, 0 here and a second 0 from the Add after the
                    // loop.
                    mapped.Append(to, length + 1);
                    while (*name)
                        ++name;
                    ++name;
                }
                mapped.Add(0);
                write = mapped.Ptr();
            }
            const u32 depId = MapChunkId(entry.kind, MAP_CHUNK_TYPE_DEPENDENCIES, stage);
            MapPathWrite(write, RiffChunkWriteBegin(dstRiff, depId));
            RiffChunkWriteEnd(dstRiff, depId);
        }
        progress->Pop();
    }

    // The objects the conversion imported for later kinds; the props' and zones' rows fill their
    // destroy procedures.
    if (state.terrain)
        TrnDestroy(static_cast<TrnTerrain*>(state.terrain));
    // Released after the loop, whether it succeeded or not, because a later kind such as sight may
    // still need the props while it converts.
    if (state.props) {
        ASSERT_MSG(MapGetFeatureProcs().props.destroy, "props.destroy");
        MapGetFeatureProcs().props.destroy(state.props);
    }
    if (state.zones) {
        ASSERT_MSG(MapGetFeatureProcs().zones.destroy, "zones.destroy");
        MapGetFeatureProcs().zones.destroy(state.zones);
    }
    CollFree(state.collision);

    // dst receives the map only here, after all kinds succeeded, and before the container it is
    // saved from is closed.
    if (ok)
        RiffSave(dstRiff, dst);
    HandleClose(srcRiff);
    HandleClose(dstRiff);
    return ok ? 1 : 0;
}
