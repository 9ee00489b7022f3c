// Map table: the client's data of each map, the chapters' maps, the maps of each world, the world
// rows and the world-map tiles.
//
//   CONST_MISSIONS                     map ids 0..879; 880 names no map
//   MissionClientData                  one row of the map table
//   ConstMissionGetClientData          the map's row
//   ConstMissionGetChapterData         a chapter's harbour and maps and the worlds it spans
//   ConstMissionGetWorldMissions       the maps of a world, ascending
//   ConstWorldGetData                  a world's tile grids and world-map rectangle
//   ConstWorldMapGetChunkFile, ConstWorldMapGetParchmentFile, ConstWorldMapGetSatelliteFile
//                                      the archive name of a world-map tile, or null
//   ConstIsSpecialMissionMap           the maps that use the sealed-deck pools
//   ConstMissionIsAllSkillsMap         the maps on which every skill may be used
//
// The rows are generated at build time from src/Const/Tool/Maps.txt (ConstGameData.h); tests
// replace them with small sets of their own (ConstTest.h). Accessors assert their bounds: callers
// that hold a server's value (a map id of a message) check it first.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_MISSIONS = 880;
constexpr u32 CONST_WORLDS = 9;
constexpr u32 CONST_CHAPTERS = 6;
constexpr u32 CONST_MISSION_CHAPTER_COUNT = 5;
constexpr u32 CONST_WORLD_LISTS = 6;      // worlds that hold maps
constexpr u32 CONST_WORLD_TILE_WORLDS = 7;  // worlds with world-map tiles
constexpr u32 CONST_MISSION_TYPE_INTERNATIONAL = 19;  // maps whose districts may be international

struct MissionClientData {
    u32 chapter;         // 0..5
    u32 world;           // 0..5; the row of s_worldMissions that lists the map
    u32 region;          // 0..27
    u32 mapType;         // 0..21
    u32 mapFlags;
    u32 mapFileId;       // 0 = none
    u32 minPartySize, maxPartySize;
    u32 minPlayers;
    u32 maxPartyMembers;
    u32 guildHallIndex;  // nonzero: a map tied to a guild or alliance record
    u32 travelKind;      // 0, 1 or 4
    u32 minLevel, maxLevel;
    u32 loadingValue;
    u32 outpostMapId;    // CONST_MISSIONS = none
    u32 worldMapX, worldMapY;
    u32 compassRect[4];      // left, top, right, bottom; in an outpost
    u32 compassRectGame[4];  // in a game instance
    u32 compassFileId;       // 0 = none
    u32 mapIndex1, mapIndex2;
    u32 nameId, descriptionId;
};
static_assert(sizeof(MissionClientData) == 31 * 4);
using ConstMissionClientData = MissionClientData;

struct MissionChapterData {
    u32        portMapId;  // the chapter's harbour on the world map; CONST_MISSIONS = none
    u32        mapId2, mapId3;
    u32        worldCount;
    const u32* worlds;
};

struct WorldData {
    u32 kind;
    u32 chunkCX, chunkCY;          // detail tile grid
    u32 parchmentCX, parchmentCY;  // parchment tile grid
    u32 tileSize;
    u32 satelliteCX, satelliteCY;  // satellite tile grid
    u32 left, top, right, bottom;  // world-map pixels
};
static_assert(sizeof(WorldData) == 12 * 4);

struct ConstWorldChunk {
    u32 x, y;
};

const MissionClientData*  ConstMissionGetClientData(u32 mapId);     // asserts "index < arrsize(s_missionClientData)"
const MissionChapterData* ConstMissionGetChapterData(u32 chapter);  // asserts "index < arrsize(s_missionChapterData)"
// The world's map ids and their count; asserts "index < arrsize(s_worldMissions)".
const u32*                ConstMissionGetWorldMissions(u32 world, u32* count);
const WorldData*          ConstWorldGetData(u32 world);             // asserts "index < arrsize(s_worldData)"
// The 3-character archive name (MakeArchiveFilePath's form) of the tile at chunk, or null where
// the grid has none; worlds 7 and 8 have no tiles. Asserts "world < WORLDS", the chunk inside the
// world's grid of that kind ("chunk.x < worldData.chunkCX", ...) and "offset < files.count".
const char16_t* ConstWorldMapGetChunkFile(u32 world, ConstWorldChunk chunk);
const char16_t* ConstWorldMapGetParchmentFile(u32 world, ConstWorldChunk chunk);
const char16_t* ConstWorldMapGetSatelliteFile(u32 world, ConstWorldChunk chunk);
u32 ConstIsSpecialMissionMap(u32 mapId);    // 1 for the maps 796 and 823..836
u32 ConstMissionIsAllSkillsMap(u32 mapId);  // 1 for the maps 721..725
