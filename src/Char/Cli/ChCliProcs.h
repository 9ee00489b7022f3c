// Calls of the character client into the modules above it, through tables those modules fill
// when they start (the mission and party clients, the item client, the agent view). Until a
// table is filled its defaults answer as empty: not a game map, no player id, no party record,
// no item type, no agent view (view calls do nothing, mode flag 0). Tests install recording
// tables. A null field keeps its default.
#pragma once

#include "Base/Os/Types.h"

struct ChCliMissionProcs {
    u32 (*getMap)();                               // MissionCliGetMap: 1 game map, 0 outpost
    u32 (*getPlayerId)();                          // MissionCliGetPlayerId: 0 none
    void* (*getAgentTeam)(u32 agent, u32 index);   // MissionCliGetAgentTeam: null past the last
    void (*teamAddAgent)(void* team, u32 agent);   // MissionCliTeamAddAgent
    void (*teamRemoveAgent)(void* team, u32 agent);  // MissionCliTeamRemoveAgent
};

struct ChCliItemProcs {
    u32 (*getItemType)(u32 item);  // the type field of ItemCliGetData
};

struct ChCliAgentViewProcs {
    void (*charSetProfessions)(u32 agent, u32 primary, u32 secondary);  // AvCharSetProfessions
    void (*charSetClass)(u32 agent, u32 monsterClassId);                // AvCharSetClass
    void (*charRestoreClass)(u32 agent);                                // AvCharRestoreClass
    void (*charDataReset)(u32 agent);                                   // AvCharDataReset
    void (*agentRemove)(u32 agent);                                     // AvAgentRemove
    void (*createChar)(u32 agent, u32 classId);                         // AvCreateChar
    void (*createPlayer)(u32 agent, u32 classId, u32 playerId);         // AvCreatePlayer
    void (*charSetRelation)(u32 agent, u32 relation);                   // AvCharSetRelation
    void (*setFocusAgent)(u32 agent);                                   // AvSetFocusAgent
    u32 (*getModeFlag)();                                               // AvGetModeFlag
};

void ChCliSetMissionProcs(const ChCliMissionProcs* procs);     // null: the defaults
void ChCliSetItemProcs(const ChCliItemProcs* procs);
void ChCliSetAgentViewProcs(const ChCliAgentViewProcs* procs);
const ChCliMissionProcs&   ChCliMission();   // every field set
const ChCliItemProcs&      ChCliItem();
const ChCliAgentViewProcs& ChCliAv();
