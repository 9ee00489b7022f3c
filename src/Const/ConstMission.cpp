/*
 * Gives access to map, chapter and world tables through one current table set, which tests can
 * replace. Accessors fetch the set through ConstTablesGetSet and index into it; world map lookups
 * also turn a grid position into a tile's file id and then into an archive name. Tests either
 * install a whole set or change a single table in a private copy, and both take effect by
 * switching the set pointer.
 */
#include "Const/ConstMission.h"
#include "Const/ConstGameData.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"

#include <atomic>

namespace {

constexpr u32 TILE_DETAIL = 0;
constexpr u32 TILE_PARCHMENT = 1;
constexpr u32 TILE_SATELLITE = 2;

const ConstTableSet s_missionBuiltIn = {constdata::g_skill,        CONST_SKILLS,           constdata::g_mission,
                                        CONST_MISSIONS,            constdata::g_chapter,   constdata::g_worldMissions,
                                        constdata::g_world,        constdata::g_tiles};
// The release store and acquire load make a set's contents, written before the switch, visible to
// a reader that gets the new pointer.
std::atomic<const ConstTableSet*> s_set{&s_missionBuiltIn};

// The test set that the single-table seams edit: a copy of the current set.
ConstTableSet s_testSet;

const MissionClientData s_neutralMap = {};

// The archive names of the built-in tiles, made once from their file ids.
struct TileNames {
    char16_t (*names)[FILE_ID_PATH_CHARS] = nullptr;
};

const char16_t* TileName(const ConstTableSet* set, u32 world, u32 kind, u32 offset) {
    const ConstWorldTileIds& files = set->tiles[world][kind];
    ASSERT_MSG(offset < files.count, "offset < files.count");
    const u32 fileId = files.fileIds[offset];
    // File id 0 marks a grid place without a tile; the caller gets null, not an empty name.
    if (!fileId)
        return nullptr;
    // Compared by address: any other set, even a copy with the same tiles, takes the path below,
    // because the cached names belong to the built-in ids.
    if (set == &s_missionBuiltIn) {
        // Runs on the first built-in lookup that finds a tile, and C++ makes other threads wait
        // until it is done. The names are never freed, so returned pointers stay valid.
        static const auto* s_names = [] {
            static TileNames names[CONST_WORLD_TILE_WORLDS][3];
            for (u32 w = 0; w < CONST_WORLD_TILE_WORLDS; ++w)
                for (u32 k = 0; k < 3; ++k) {
                    const ConstWorldTileIds& ids = constdata::g_tiles[w][k];
                    names[w][k].names = new char16_t[ids.count][FILE_ID_PATH_CHARS];
                    for (u32 n = 0; n < ids.count; ++n) {
                        if (ids.fileIds[n])
                            MakeArchiveFilePath(ids.fileIds[n], names[w][k].names[n]);
                        else
                            names[w][k].names[n][0] = 0;
                    }
                }
            return &names;
        }();
        return (*s_names)[world][kind].names[offset];
    }
    // A test's set: the name is made into a slot of its own per call site (tests read it at once).
    static thread_local char16_t s_name[FILE_ID_PATH_CHARS];
    // Each thread has one buffer here, so its next lookup on this path overwrites the name
    // returned before.
    MakeArchiveFilePath(fileId, s_name);
    return s_name;
}

const char16_t* TileLookup(u32 world, ConstWorldChunk chunk, u32 kind) {
    ASSERT_MSG(world < CONST_WORLDS, "world < WORLDS");
    // Worlds from CONST_WORLD_TILE_WORLDS on have no row in the tiles table, so this must return
    // before it is indexed.
    if (world >= CONST_WORLD_TILE_WORLDS)
        return nullptr;
    // Fetched once and passed on to TileName, so that the grid size and the tile list come from
    // the same set even if the pointer is switched meanwhile.
    const ConstTableSet* set = ConstTablesGetSet();
    const WorldData& worldData = set->worlds[world];
    u32 cx = 0;
    switch (kind) {
        case TILE_DETAIL:
            ASSERT_MSG(chunk.x < worldData.chunkCX, "chunk.x < worldData.chunkCX");
            ASSERT_MSG(chunk.y < worldData.chunkCY, "chunk.y < worldData.chunkCY");
            cx = worldData.chunkCX;
            break;
        case TILE_PARCHMENT:
            ASSERT_MSG(chunk.x < worldData.parchmentCX, "chunk.x < worldData.parchmentCX");
            ASSERT_MSG(chunk.y < worldData.parchmentCY, "chunk.y < worldData.parchmentCY");
            cx = worldData.parchmentCX;
            break;
        // Takes TILE_SATELLITE, the one kind left that the callers pass.
        default:
            ASSERT_MSG(chunk.x < worldData.satelliteCX, "chunk.x < worldData.satelliteCX");
            ASSERT_MSG(chunk.y < worldData.satelliteCY, "chunk.y < worldData.satelliteCY");
            cx = worldData.satelliteCX;
            break;
    }
    // Tiles are stored row by row: in a grid 8 wide, chunk x 3, y 2 is entry 8 x 2 + 3 = 19.
    // Checking x against the width matters, since a larger x would land in the next row.
    return TileName(set, world, kind, cx * chunk.y + chunk.x);
}

}  // namespace

const ConstTableSet* ConstTablesGetSet() {
    return s_set.load(std::memory_order_acquire);
}

const MissionClientData* ConstMissionGetClientData(u32 mapId) {
    ASSERT_MSG(mapId < CONST_MISSIONS, "index < arrsize(s_missionClientData)");
    const ConstTableSet* set = ConstTablesGetSet();
    // A set may hold fewer rows than CONST_MISSIONS; an id past its count gets the shared all-zero
    // row, so the result is never null.
    return mapId < set->missionCount ? &set->missions[mapId] : &s_neutralMap;
}

const MissionChapterData* ConstMissionGetChapterData(u32 chapter) {
    ASSERT_MSG(chapter < CONST_CHAPTERS, "index < arrsize(s_missionChapterData)");
    // Chapters carry no count in the set, so a replacement set must supply all CONST_CHAPTERS
    // rows. The same holds for world lists and worlds.
    return &ConstTablesGetSet()->chapters[chapter];
}

const u32* ConstMissionGetWorldMissions(u32 world, u32* count) {
    ASSERT_MSG(world < CONST_WORLD_LISTS, "index < arrsize(s_worldMissions)");
    ASSERT(count);
    const ConstWorldMissions& list = ConstTablesGetSet()->worldMissions[world];
    *count = list.count;
    return list.ids;
}

const WorldData* ConstWorldGetData(u32 world) {
    ASSERT_MSG(world < CONST_WORLDS, "index < arrsize(s_worldData)");
    return &ConstTablesGetSet()->worlds[world];
}

const char16_t* ConstWorldMapGetChunkFile(u32 world, ConstWorldChunk chunk) {
    return TileLookup(world, chunk, TILE_DETAIL);
}

const char16_t* ConstWorldMapGetParchmentFile(u32 world, ConstWorldChunk chunk) {
    return TileLookup(world, chunk, TILE_PARCHMENT);
}

const char16_t* ConstWorldMapGetSatelliteFile(u32 world, ConstWorldChunk chunk) {
    return TileLookup(world, chunk, TILE_SATELLITE);
}

u32 ConstIsSpecialMissionMap(u32 mapId) {
    // Both ends of the range count: 836 gives 1, 837 gives 0.
    return mapId == 796 || (mapId >= 823 && mapId <= 836) ? 1 : 0;
}

u32 ConstMissionIsAllSkillsMap(u32 mapId) {
    return mapId >= 721 && mapId <= 725 ? 1 : 0;
}

// ---- Test control ----------------------------------------------------------------------------------
void ConstTablesSetForTest(const ConstTableSet* set) {
    // The set is not copied, so the caller must keep it alive until another is installed. Null
    // returns to the built-in set.
    s_set.store(set ? set : &s_missionBuiltIn, std::memory_order_release);
}

void ConstMissionSetTableForTest(const MissionClientData* rows, u32 count) {
    const ConstTableSet* current = ConstTablesGetSet();
    // Copies only when another set is current. If s_testSet is already in use, an earlier change
    // to the skill table is kept; after a return to the built-in set, the copy starts afresh.
    if (current != &s_testSet)
        s_testSet = *current;
    // Null rows restore just this table. The current set stays s_testSet, so other replaced tables
    // remain and tile names still use the per-thread buffer.
    s_testSet.missions = rows ? rows : s_missionBuiltIn.missions;
    s_testSet.missionCount = rows ? count : s_missionBuiltIn.missionCount;
    s_set.store(&s_testSet, std::memory_order_release);
}

void ConstSkillSetTableForTest(const SkillData* rows, u32 count) {
    const ConstTableSet* current = ConstTablesGetSet();
    // Same rule as for the mission table, so the two setters can be called in either order and
    // both changes hold.
    if (current != &s_testSet)
        s_testSet = *current;
    s_testSet.skills = rows ? rows : s_missionBuiltIn.skills;
    s_testSet.skillCount = rows ? count : s_missionBuiltIn.skillCount;
    s_set.store(&s_testSet, std::memory_order_release);
}
