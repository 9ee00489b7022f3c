// Map files: chunk kinds, stages and the whole-map operations built on the kinds' handlers.
//
//   MapDataLoad      a map file at its type's stage -> a live MapContext (null on failure, unwound)
//   MapDataCreate    an empty map of a given size
//   MapDataBloat     converts a map file one stage up into a new container
//   MapDataDestroy   tears a MapContext down, kinds in reverse order
//   MapChunkInfoGet  the handler row of a kind
//   MapHeaderCheck, MapHeaderSave   the Header chunk
//
// A map file is a chunked container (Base/Rtl/Riff.h) of type 1 or 3. A chunk id holds the
// kind (bits 0-23), the chunk type (bit 24: the kind's dependency list) and the stage (bits
// 28-31). Each map type lists the kinds it carries, in the order of loading, creating and
// converting. Map files are downloaded data: nothing in them asserts; a broken chunk fails the
// load or conversion with a message naming the kind, stage and chunk type.
//
// The kinds of modules not built yet (props, path, environment, shore, sight, cube maps,
// occluders, water) have stand-in rows: create makes an empty object, load and bloat fail as
// "corrupt" (docs/stand-ins.md). The terrain's row, with the terrain procedures of the feature
// table, is put in place by MapTerrainInstall at start, the zones' by ZnInstall; until then those
// kinds have stand-in rows too.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Services/MsProgress.h"

// The stages MAP_STAGE_RAW, _STRIP and _BLOAT are the chunk reader's (MsChunk.h).
constexpr u32 MAP_STAGES      = 3;

constexpr u32 MAP_CHUNK_TYPE_DATA         = 0;
constexpr u32 MAP_CHUNK_TYPE_DEPENDENCIES = 1;

constexpr u32 TYPE_SHIFT  = 24;
constexpr u32 STAGE_SHIFT = 28;
constexpr u32 MapChunkId(u32 kind, u32 chunkType, u32 stage) {
    return kind | chunkType << TYPE_SHIFT | stage << STAGE_SHIFT;
}

enum MapChunkKind : u32 {
    MAP_CHUNK_HEADER,
    MAP_CHUNK_EDITOR_OLD,
    MAP_CHUNK_TERRAIN,
    MAP_CHUNK_ZONES,
    MAP_CHUNK_PROPS,
    MAP_CHUNK_OBSOLETE1,
    MAP_CHUNK_WATER,
    MAP_CHUNK_MISSION,
    MAP_CHUNK_PATH,
    MAP_CHUNK_ENVIRONMENT,
    MAP_CHUNK_LOCATIONS,
    MAP_CHUNK_OBSOLETE2,
    MAP_CHUNK_MAP_PARAMETERS,
    MAP_CHUNK_EDITOR,
    MAP_CHUNK_COLLISION,
    MAP_CHUNK_LIGHT,
    MAP_CHUNK_SHORE,
    MAP_CHUNK_SIGHT,
    MAP_CHUNK_SOUND,
    MAP_CHUNK_CUBEMAP,
    MAP_CHUNK_VISDATA,
    MAP_CHUNK_OCCLUDERS,
    MAP_CHUNK_PATHENGINE,
    MAP_CHUNK_KINDS
};

constexpr u32 MAP_TYPE_CLIENT = 0;
constexpr u32 MAP_TYPE_EDIT   = 1;
constexpr u32 MAP_TYPE_SERVER = 2;
constexpr u32 MAP_TYPE_FULL   = 3;
constexpr u32 MAP_TYPES       = 4;

constexpr u32 MAP_KIND_FLAG_NO_DEPENDENCIES = 0x1;

constexpr u32 MAP_HEADER_SIGNATURE = 0x39871124;
constexpr u32 MAP_HEADER_VERSION   = 3;

constexpr float MAP_DEFAULT_SIZE = 6144.0f;

// The loaded map of a property context (slot 5). The objects of kinds whose modules are not
// built yet are stand-in objects.
struct MapContext {
    u32                 type = 0;
    MapParams           params{};
    void*               locations  = nullptr;
    MapMission          mission;
    void*               path       = nullptr;
    void*               pathEngine = nullptr;
    void*               props      = nullptr;
    void*               sight      = nullptr;
    void*               terrain    = nullptr;
    CollSet*            collision  = nullptr;
    u32                 mapId      = 0;
    TArray<u32>         arrays[2]  = {TArray<u32>(16), TArray<u32>(16)};
    u32                 frameStamp = 0;
    Vec3                eye{}, target{}, up{};
    u32                 cinematic   = 0;
    u32                 updateFlags = 0;
    void*               cubeMap     = nullptr;
    // The grey cube texture MapGetCubeMap gives while no cube-map probes answer; closed with the map.
    HGrTextureCube      cubeDefault = nullptr;
    u32                 pathOverlay = 0;
    void*               environment = nullptr;
    MapLight*           light       = nullptr;
    MapOverlayList      overlays;
    u32                 elementMask = 0xFFFFFFFF;
    TArray<HGrModel>    renderModels{64};
    void*               occluders = nullptr;
    void*               shore     = nullptr;
    void*               sound     = nullptr;
    MapVisData*         visData   = nullptr;
    void*               water     = nullptr;
    void*               zones     = nullptr;
    Vec3                viewDir   = {1.0f, 0.0f, 0.0f};  // the last MapUpdate's unit view direction
};

// Shared by the bloat handlers of one MapDataBloat run.
struct MapBloatState {
    MapParams params{};
    void*     props     = nullptr;
    void*     zones     = nullptr;
    void*     terrain   = nullptr;
    CollSet*  collision = nullptr;
};

struct MapChunkInfo {
    const char16_t* name;
    void (*create)(const float size[2], u32 mapType, u32 stage, MsProgress* progress, MapContext* map);
    void (*destroy)(u32 stage, MapContext* map);
    u32 (*load)(u32 stage, const char16_t* filename, u32 mapType, u32 loadOption, u32 dataBytes, const void* data,
                const char16_t* names, MsProgress* progress, MapContext* map);
    void (*save)(TArray<u8>* buffer);
    u32 (*bloat)(u32 stage, u32 mapType, u32 srcBytes, const void* src, const char16_t* names, MapBloatState* state,
                 MsProgress* progress, TArray<u8>* dst);
};

struct MapKindEntry {
    u32 kind;
    u32 flags;  // MAP_KIND_FLAG_*
};

const MapChunkInfo& MapChunkInfoGet(u32 kind);  // kind < MAP_CHUNK_KINDS
// A layer module puts its kind's row in place of the stand-in at its start (null: the stand-in
// again); kind < MAP_CHUNK_KINDS.
void MapSetChunkInfo(u32 kind, const MapChunkInfo* row);
// The terrain's row (create, destroy, load of the Bloated stage, bloat from the Stripped stage
// followed by an import for the later kinds) and its query procedures (MapFeatures.h).
void MapTerrainInstall();
// The cube maps' row (create, destroy, load of the stored data) and their nearest and global
// cube procedures (MapFeatures.h).
void MapCubeMapInstall();
// The kinds of a map type, in order; count receives their number.
const MapKindEntry* MapTypeKinds(u32 mapType, u32* count);
u32                 MapTypeStage(u32 mapType);          // the stage a type's files are loaded at
u32                 MapTypeContainer(u32 mapType);      // the container type a conversion writes
const char16_t*     MapStageText(u32 stage);            // "Raw", "Stripped", "Bloated"

using MapNameMapper = const char16_t* (*)(const char16_t* name, u32 chars, char16_t* scratch, void* arg);

MapContext* MapDataLoad(u32 mapType, const char16_t* filename, u32 loadOption, u32 dataBytes, const void* data,
                        MsProgress* progress);
MapContext* MapDataCreate(u32 mapType, const float size[2], MsProgress* progress);
u32         MapDataBloat(const char16_t* filename, u32 dataBytes, const void* data, u32 mapType, u32 stage,
                         MsProgress* progress, TArray<u8>* dst, MapNameMapper mapper, void* mapperArg);
void        MapDataDestroy(MapContext* map);

u32  MapHeaderCheck(u32 dataBytes, const void* data);  // 1 for {MAP_HEADER_SIGNATURE, 3}
void MapHeaderSave(TArray<u8>* buffer);
