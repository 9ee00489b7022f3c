// Character client: what the game server tells the client about the characters of the current
// map instance, kept in the character client context of property slot 11 (ChCliContext.h).
//
//   Class ids      CHAR_CLASS_*: a monster class (0x2...) or a player (0x3...)
//   Records        CharCliCharInfo, CharCliPlayer, CharCliMonsterClass, CharCliAcctName
//   Lifecycle      CharCliContextReset (the mission client's leave-instance step)
//   Updates        the operations the received character messages reach (one per message)
//   Reads          names, classes, relations and model data for the agent view, the composite
//                  builder and the game windows
//   Value records  CharCliValue* (three regenerating pools and a status word per agent)
//
// Received data reaches the update operations: a message that breaks a rule (a player id at or
// above 0x10000000 or beyond the table limit, a link past the player table, a second account
// name, an agent without class data, a bad pool value) is dropped with one Error line naming the
// message and the rule. Game thread only; every operation reads the context of the calling
// thread's property context.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CHAR_CLASS_BASE_MASK    = 0xF0000000;
constexpr u32 CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr u32 CHAR_CLASS_PLAYER_BASE  = 0x30000000;

// Table limits: ids at or above them are refused (received) or read as absent.
constexpr u32 CHAR_CLI_PLAYER_LIMIT  = 0x10000;
constexpr u32 CHAR_CLI_MONSTER_LIMIT = 0x10000;
constexpr u32 CHAR_CLI_AGENT_LIMIT   = 0x10000;  // per-agent and agent value records

constexpr u32 CHAR_CLI_MODEL_PARTS = 5;

constexpr u32 CHAR_CLIENT_FLAG_SYNTH = 2;

// Class flags (info word 4).
constexpr u32 CHAR_INFO_FLAG_PLAYER = 0x8;
constexpr u32 CHAR_INFO_FLAG_PVP    = 0x800;

// Team tokens: four letters in a 32-bit word.
constexpr u32 CHAR_TEAM_ANIMAL       = 0x616E696D;
constexpr u32 CHAR_TEAM_NONCOMBAT_C  = 0x6E6F6E63;
constexpr u32 CHAR_TEAM_NONCOMBAT_N  = 0x6E6F6E6E;

// Relations (1, 2, 4, 5, 6 are not hostile).
constexpr u32 CHAR_RELATION_ALLY    = 1;
constexpr u32 CHAR_RELATION_ANIMAL  = 2;
constexpr u32 CHAR_RELATION_HOSTILE = 3;
constexpr u32 CHAR_RELATION_NEUTRAL = 4;

// UI notices of this part of the client (FrameBroadcast ids).
constexpr u32 CHAR_UI_AGENT_NAME       = 0x1000001e;  // {agent, name}
constexpr u32 CHAR_UI_ACCT_NAME_CREATE = 0x1000002a;  // the account name record
constexpr u32 CHAR_UI_ACCT_NAME_RENAME = 0x1000002b;
constexpr u32 CHAR_UI_ACCT_NAME_WORDS  = 0x1000002c;
constexpr u32 CHAR_UI_TRACKED_ADD      = 0x10000036;  // {agent}
constexpr u32 CHAR_UI_TRACKED_REMOVE   = 0x10000037;  // {agent}
constexpr u32 CHAR_UI_LINKED_SET       = 0x10000048;  // bare player id
constexpr u32 CHAR_UI_PLAYER_FLAGS     = 0x10000067;  // {playerId, clear, flags}

struct CharCliCharInfo {
    u32 modelValue[2];  // read by the composite builder and the selection (monster classes)
    u32 modelFile;      // monster classes
    u32 appearance;     // players: the packed appearance word
    u32 flags;          // CHAR_INFO_FLAG_*; 0x10, 0x20, 0x100, 0x200 choose relations
    u32 primary;        // profession
    u32 secondary;
    u32 level;          // monster classes
};
static_assert(sizeof(CharCliCharInfo) == 32);

// The account name record of messages 0x30-0x32; name points at its own copy.
struct CharCliAcctName {
    const char16_t* name;
    u32             words[6];
    u32             zero;
};

// UI payloads.
struct CharCliUiAgent {
    u32 agent;
};
struct CharCliUiAgentName {
    u32             agent;
    const char16_t* name;
};
struct CharCliUiPlayerValue {  // UI_MSG_PLAYER_TITLE_DISPLAYED
    u32 playerId;
    u32 value;  // the displayed title tier
};
struct CharCliUiPlayerFlags {
    u32 playerId;
    u32 clear;
    u32 flags;
};

// ---- Lifecycle ----------------------------------------------------------------------------------
void CharCliContextReset();

// ---- Updates from received messages -----------------------------------------------------------
void CharCliAcctNameCreate(const char16_t* name, const u32 words[6]);          // 0x30
void CharCliAcctNameRename(const char16_t* name);                              // 0x31
void CharCliAcctNameSetWords(const u32 words[6]);                              // 0x32
void CharCliPlayerSetFlags(u32 playerId, u32 set, u32 clear);                  // 0x3c
void CharCliAgentRemove(u32 agent);                                            // 0x3e
void CharCliMonsterClassSet(u32 index, const CharCliCharInfo* info, const char16_t* name);  // 0x56
void CharCliMonsterClassSetCompositeIds(u32 index, u32 count, const u32* ids);  // 0x57
void CharCliPlayerSetName(u32 playerId, const char16_t* name);                 // 0x58
void CharCliPlayerSet(u32 playerId, u32 agent, const CharCliCharInfo* info, const char16_t* name);  // 0x59
void CharCliPlayerRemove(u32 playerId);                                        // 0x5a
void CharCliSetClientFlags(u32 flags);                                         // 0x5b
void CharCliTrackedAgentAdd(u32 agent);                                        // 0x71
void CharCliAgentSetModelFile(u32 agent, u32 value);                           // 0x9a
void CharCliAgentSetName(u32 agent, const char16_t* name);                     // 0x9b
void CharCliDisplayAdd(u32 agent, u32 owner, u32 classId);                     // 0xaa
void CharCliAgentSetClassOverride(u32 agent, u32 value);                       // 0xae
void CharCliSetPlayerNameOverride(const char16_t* name);                       // 0xaf
void CharCliPlayerLinkSetValue(u32 playerId, u32 value);                       // 0xb0
void CharCliPlayerSetLink(u32 playerId, u32 target);                           // 0xb1
void CharCliSetTeamToken(u32 token);                                           // 0xf2
void CharCliPlayerSetValue(u32 playerId, u32 value);                           // 0xf4
// Per-agent values (value kinds 0, 14, 15, 36/37 of the value messages).
void CharCliAgentSetModelOverride(u32 agent, u32 value);
void CharCliAgentSetModelPart(u32 agent, u32 part, u32 value, u32 param);
void CharCliAgentSetLevel(u32 agent, u32 level);

// ---- Reads ---------------------------------------------------------------------------------------
u32  CharCliAgentGetControlled();
u32  CharCliCharacterEnumCompositeData(u32 agent, u32* cursor, u32* fileId);
u32  CharCliAgentGetModelFile(u32 agent);
u32  CharCliAgentGetModelOverride(u32 agent);
u32  CharCliAgentGetModelPart(u32 agent, u32 part);
u32  CharCliAgentGetModelPartParam(u32 agent, u32 part);
u32  CharCliAgentGetBundle(u32 agent);
const CharCliCharInfo* CharCliAgentGetCharInfo(u32 agent);      // null: no character class data
const CharCliCharInfo* CharCliAgentGetBaseCharInfo(u32 agent);  // null: no character class data
const CharCliCharInfo* CharCliClassGetCharInfo(u32 classId);    // null beyond a table limit
const char16_t* CharCliAgentGetName(u32 agent);
u32  CharCliAgentGetLevel(u32 agent);
u32  CharCliAgentGetRelation(u32 agent);
u32  CharCliAgentHasDisplay(u32 agent);
const struct CharCliMonsterClass* CharCliDisplayGetClassInfo(u32 agent);
u32  CharCliTrackedAgentEnum(u32* cursor);
u32  CharCliPlayerGetAgent(u32 playerId);
const CharCliCharInfo* CharCliPlayerGetCharInfo(u32 playerId);  // null beyond the player limit
// The item word of an agent's hand (0 main, 1 off hand; 0 none): the character's record slots 0
// and 1 (the weapons message), 0 for other hands and for agents that are no characters.
u32  CharCliGetAgentHandItem(u32 agent, u32 hand);
u32  CharCliPlayerGetFlags(u32 playerId);
u32  CharCliPlayerGetValue(u32 playerId);
const char16_t* CharCliPlayerGetName(u32 playerId);
const char16_t* CharCliPlayerGetCharName(u32 playerId);
u32  CharCliPlayerFindByName(const char16_t* name);
// Null for a player the table does not hold: the id comes from an agent's class, which the
// server names (at or above the player limit, or asked for after a reset).
const struct ChCliLinkedSet* CharCliPlayerGetLinkSet(u32 playerId);
const char16_t* CharCliGetPlayerNameOverride();
const CharCliAcctName* CharCliGetAccountInfo();
u32  CharCliAppearancePack(u32 slot, u32 value);
u32  CharCliAppearanceGet(u32 slot, u32 appearance);
u32  CharCliGetControlledPlayerMode();
u32  CharCliGetControlledBundle();
void CharCliGetControlledFacing(float* x, float* y);
u32  CharCliControlledHitRecently();
u32  CharCliGetControlledStateFlag();
u32  CharCliGetClientFlags();
u32  CharCliGetTeamToken();
u32  CharCliGetEquipDisplayFlags();  // the visibility flags of the controlled character's equipment

// ---- Agent value records -----------------------------------------------------------------------
struct CharCliValueRecord;
const CharCliValueRecord* CharCliValueGet(u32 agent);  // null when the table does not hold it
void CharCliValueSetPoolRate(u32 agent, float fraction, float rateFraction);
void CharCliValueApplyRange(u32 agent, u32 kind, u32 range);
void CharCliValueApplyFloat(u32 agent, u32 kind, float x);
void CharCliValueSetStatus(u32 agent, u32 status);
