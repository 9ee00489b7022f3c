// The generated game tables (src/Const/Tool/ConstGen.py over Skills.txt and Maps.txt) and the
// table set the accessors read: the built-in one, or a test's (ConstTest.h).
#pragma once

#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"

struct ConstWorldMissions {
    u32        count;
    const u32* ids;
};
struct ConstWorldTileIds {
    u32        count;
    const u32* fileIds;  // 0 where the grid has no tile
};

// One set of tables. Rows beyond a count read as neutral rows (a skill's own id and no
// references; a map of type 0 without files).
struct ConstTableSet {
    const SkillData*          skills;
    u32                       skillCount;
    const MissionClientData*  missions;
    u32                       missionCount;
    const MissionChapterData* chapters;       // CONST_CHAPTERS rows
    const ConstWorldMissions* worldMissions;  // CONST_WORLD_LISTS rows
    const WorldData*          worlds;         // CONST_WORLDS rows
    const ConstWorldTileIds (*tiles)[3];      // CONST_WORLD_TILE_WORLDS rows: detail, parchment, satellite
};

namespace constdata {
extern const u32                g_energy[CONST_SKILL_ENERGY_ROWS];
extern const SkillData          g_skill[CONST_SKILLS];
extern const MissionClientData  g_mission[CONST_MISSIONS];
extern const ConstWorldMissions g_worldMissions[CONST_WORLD_LISTS];
extern const MissionChapterData g_chapter[CONST_CHAPTERS];
extern const WorldData          g_world[CONST_WORLDS];
extern const ConstWorldTileIds  g_tiles[CONST_WORLD_TILE_WORLDS][3];
}  // namespace constdata

const ConstTableSet* ConstTablesGetSet();  // the set the accessors read
