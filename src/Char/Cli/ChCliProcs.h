// Calls of the character client into the modules above it, through tables those modules fill
// when they start (the mission and party clients, the item client, the agent view). Until a
// table is filled its defaults answer as empty: not a game map (map id 0), no player id, no party record
// or party entry, no stack count,
// no item type, inventory or equipped item, no agent view (view calls do nothing, mode flag 0,
// no manual target, appearance word 0, deferred calls run at once). Tests install recording
// tables. A null field keeps its default.
#pragma once

#include "Base/Os/Types.h"

struct ChCliMissionProcs {
    u32 (*getMap)();                               // MissionCliGetMap: 1 game map, 0 outpost
    u32 (*getPlayerId)();                          // MissionCliGetPlayerId: 0 none
    void* (*getAgentTeam)(u32 agent, u32 index);   // MissionCliGetAgentTeam: null past the last
    void (*teamAddAgent)(void* team, u32 agent);   // MissionCliTeamAddAgent
    void (*teamRemoveAgent)(void* team, u32 agent);  // MissionCliTeamRemoveAgent
    u32 (*getChapterAccess)();                     // MissionCliGetChapterAccess: bit n = chapter n
    u32 (*getPvpChapterAccess)();                  // MissionCliGetPvpChapterAccess
    u32 (*getMapId)();                             // MissionCliGetMapId: the current map id
};

struct ChCliItemProcs {
    u32 (*getItemType)(u32 item);  // the type field of ItemCliGetData
    u32 (*getPlayerInventoryId)();  // ItemCliGetPlayerInventoryId: 0 none
    u32 (*getEquippedItem)(u32 inventory, u32 slot);  // ItemCliGetEquippedItem: 0 none
    // ItemCliGetData's file id, the byte after the type and the 16-bit field after it.
    void (*getItemLook)(u32 item, u32 look[3]);
    u32 (*getQuantity)(u32 item);  // ItemCliGetQuantity: the item's stack count
};

// One notification of AvCharOnValue: the operation, the agent and the operation's further
// arguments in order (floats as their bits), a text where the operation takes one.
enum CharCliViewOp : u32 {
    CHAR_VIEW_KIND = 1,    // view(k): words = {k, the kind's arguments after the agent}
    CHAR_VIEW_COMPOSITE,   // composite rebuild {value}
    CHAR_VIEW_HIT,         // {source, 0}
    CHAR_VIEW_AURA,        // {aura, 1 add or 0 remove}
    CHAR_VIEW_EFFECT_A,    // {value, pending 24, flags}
    CHAR_VIEW_EFFECT_B,    // {value, pending 25}
    CHAR_VIEW_EFFECT_C,    // {value, pending 26}
    CHAR_VIEW_EFFECT_D,    // {value, pending 27}
    CHAR_VIEW_CHANGE,      // {source, x, pending source, 0 / 1 / 2}
    CHAR_VIEW_DAMAGE,      // {source, form, x, pending source, 0 / 1}
    CHAR_VIEW_POOL_RATE,   // {0, a, b}
    CHAR_VIEW_STATUS,      // {0 first or 1 second status operation, status}
    CHAR_VIEW_EQUIP,       // {view slot, item (0 clears)}
    CHAR_VIEW_PLAY_FILE,   // {mode 4}, text = the file's path
    CHAR_VIEW_REBUILD,     // {}: the composite model
    CHAR_VIEW_FLOATS,      // message 0x35 {x, y}
    CHAR_VIEW_VALUE,       // message 0x48 {value}
    CHAR_VIEW_CONTROLLED,  // message 0x5c {a, b} (agent 0)
    CHAR_VIEW_EVENT_B,     // message 0x88 {value} (agent 0)
    CHAR_VIEW_POINT_EVENT, // message 0xa1 {a, b, x, y, plane, min(c, 255), d} (agent 0)
    CHAR_VIEW_AGENT_EVENT, // message 0xa4 {0 character or 1 item view, x, y, plane, float, a, b}
    CHAR_VIEW_AGENT_EVENT2,// message 0xa7 {0 character or 1 item view, a, b}
    CHAR_VIEW_EVENT_A,     // message 0x87 {its 18 fields in order} (agent 0)
    CHAR_VIEW_EVENT_C,     // message 0x89 {value, the 3-word point, x, y} (agent 0)
};
struct CharCliViewCall {
    u32             op;
    u32             agent;
    u32             count;  // words used
    u32             words[18];
    const char16_t* text;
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
    void (*callDeferred)(void (*callback)());                           // AvCallDeferred: at once by default
    u32 (*selectGetManualTarget)();                                     // AvSelectGetManualTarget
    void (*setFocusMarker)(u32 marker);                                 // the marker focus
    void (*statEffect)(u32 agent, u32 delta);                           // AvCharOnValue: first stat effect
    void (*statEffectSelect)(u32 agent, u32 selector, u32 delta);       // AvCharOnValue: second stat effect
    void (*charOnValue)(const CharCliViewCall* call);                   // AvCharOnValue: the other notifications
    void (*selectSetTarget)(u32 agent);                                 // AvSelectSetTarget (0: none)
    u32 (*getDefaultAppearance)();  // the appearance word of CompositeGetSummary(null): 0 by default
};

// The party client: PartyCliSetMemberAgent (message 0x34) and the own party's member entries
// (party id 0) that the skill target rule asks for; by default no party lists anybody.
struct ChCliPartyProcs {
    void (*setMemberAgent)(u32 id, u32 agent);
    const void* (*getPlayerEntry)(u32 partyId, u32 playerId);
    const void* (*getAgentEntry)(u32 partyId, u32 agent);
};

// The friend and communication clients: FriendCliIsIgnored (0 by default: nobody is ignored) and
// CommCliPostMessage (a chat line; nothing by default).
struct ChCliChatProcs {
    u32 (*isIgnored)(const char16_t* name);
    void (*postMessage)(u32 commType, const char16_t* codedText);
};

void ChCliSetMissionProcs(const ChCliMissionProcs* procs);     // null: the defaults
void ChCliSetItemProcs(const ChCliItemProcs* procs);
void ChCliSetAgentViewProcs(const ChCliAgentViewProcs* procs);
void ChCliSetChatProcs(const ChCliChatProcs* procs);
void ChCliSetPartyProcs(const ChCliPartyProcs* procs);
const ChCliMissionProcs&   ChCliMission();   // every field set
const ChCliItemProcs&      ChCliItem();
const ChCliAgentViewProcs& ChCliAv();
const ChCliChatProcs&      ChCliChat();
const ChCliPartyProcs&     ChCliParty();
