// The character client context: the record of property slot 11 with its tables, and the helpers
// the character client's files share (the context, growing tables, the drop line, UI notices).
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Char/CharPool.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliChallenge.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliMorale.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/ChCliSays.h"
#include "Char/Cli/ChCliScore.h"
#include "Char/Cli/ChCliSkill.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Sound/Snd.h"

class CChCliBase;

struct CharCliMonsterClass {
    CharCliCharInfo  info;
    char16_t*        name;          // owned; coded name of the class
    TArrayExact<u32> compositeIds;  // composite file ids of the model parts
};

struct ChCliLinkedSet {
    u32         first;
    u32         second;
    TArray<u32> members;  // player ids linked to this player
};

struct CharCliPlayer {
    u32             agent;
    CharCliCharInfo info;
    char16_t*       displayName;  // owned coded string: text 2729 with the name
    char16_t*       charName;     // owned
    u32             link;         // player id this one is linked to, 0 none
    u32             value;
    u32             flags;
    ChCliLinkedSet  linkedSet;
};

struct ChCliAgentRecord {
    u32       modelOverride;
    u32       modelPart[CHAR_CLI_MODEL_PARTS];
    u32       modelPartParam[CHAR_CLI_MODEL_PARTS];
    u32       level;      // 0: the class's level
    u32       modelFile;  // used when its top byte is not 0
    char16_t* name;       // owned, null when none
};

struct ChCliDisplay {
    u32 agent;
    u32 owner;
    u32 classId;
};

constexpr u32 CHAR_CLI_POOLS       = 3;
constexpr u32 CHAR_STATUS_FROZEN   = 0x10;   // pools empty and frozen, no movement
constexpr u32 CHAR_STATUS_NO_MOVE  = 0x100;  // the agent stops moving

struct CharCliValueRecord {
    CharPool pool[CHAR_CLI_POOLS];
    u32      status;
};

struct ChCliQuest {
    u32       id;
    char16_t* text;  // owned
    u32       flags;
};

struct ChCliAcctNameData {
    CharCliAcctName record;  // record.name points at buffer
    char16_t*       buffer;
};

using ChCliPosition = CharCliMapPoint;

constexpr u32 CHAR_CLI_MISSION_BIT_ARRAYS = 5;

struct ChCliContext {
    ChCliContext();
    ~ChCliContext();
    ChCliContext(const ChCliContext&) = delete;
    ChCliContext& operator=(const ChCliContext&) = delete;
    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, MEM_FLAG_ZERO, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }

    ChCliAcctNameData*          acctNameData = nullptr;
    TArray<CharCliValueRecord>  values{4};
    TArray<ChCliDisplay>        displays{21};
    TArray<CChCliBase*>         bases{64};      // the character list: class data word = index + 1
    TArray<u32>                 freeBases{16};  // indexes of bases whose entry is null
    TArray<ChCliQuest>          quests{21};
    u32                         clientFlags = 0;
    TArray<u32>                 trackedAgents{64};
    TArray<u32>                 mapBits{64};  // the explored-map grid, x * y / 32 words
    u32                         mapDims[2] = {};
    TArray<u8>                  accumMapInitData{64};  // the exploration download
    u32                         accumMapInitDims[2] = {};
    u32                         accumMapInitOffset = 0;
    bool                        accumMapInitStarted = false;
    TArray<ChCliChallenge>      challenges{4};  // sorted by id
    u32                         currentChallenge = 0;
    TArray<ChCliMarker>         markers{6};  // index = marker id
    TArray<u32>                 downloads{16};  // sorted file ids
    CharCliMapPoint             mapPoint;
    CBitArray                   missionBits[CHAR_CLI_MISSION_BIT_ARRAYS];
    CBitArray                   challengeBits{64};
    CBitArray                   unlockBits{64};
    u32                         controlledPlayerId = 0;
    CChCliBase*                 playerControlledChar = nullptr;
    char16_t*                   nameOverride = nullptr;
    ChCliPosition               lastSentPosition;
    u32                         playerTeamToken = 0;
    TArray<HSound>              sounds{64};
    TArray<ChCliAgentRecord>    agents{4};
    TArray<CharCliMonsterClass> monsters{5};
    TArray<CharCliPlayer>       players{3};
    u32                         equipDisplayFlags = 0;  // the visibility flags (CHAR_STATS_VIS bits)
    ChCliAttribModule           attrib;    // professions and attribute states
    ChCliBuffModule             buff;
    ChCliHeroModule             hero;      // heroes and pets
    ChCliMoraleModule           morale;
    ChCliObserverModule         observer;
    ChCliScoreModule            score;
    ChCliSkillModule            skill;     // hot-key states, adrenaline updates, skill inventory
    ChCliDispatchState          dispatch;  // pending values, kind-64 agent, agent values
    ChCliSaysModule             says;      // server texts, lists, reports, stats, titles
};

ChCliContext* ChCliGetContext();  // the calling thread's context (slot 11)

// Drops a received message: one Error line "CharCli: message 0x%x dropped: <rule>".
void ChCliDrop(u32 msgId, const char* rule, u32 value);

// Whether a received agent id may enter a list kept per agent: ids at or above
// CHAR_CLI_AGENT_LIMIT are dropped with the Error line of message msgId, so that a server naming
// ever new ids cannot grow the list without bound.
bool ChCliAgentListable(u32 agent, u32 msgId);

// A UI notice: FrameBroadcast, or the test's recorder (ChCliTest.h).
void ChCliBroadcast(u32 msgId, const void* p1, const void* p2 = nullptr);
inline void ChCliBroadcastValue(u32 msgId, u32 value) {
    ChCliBroadcast(msgId, (const void*)(uintptr_t)value);
}

char16_t* ChCliStrDup(const char16_t* text);  // null stays null
void      ChCliStrSet(char16_t** owned, const char16_t* text);

// The player record of an id, growing the table; null with the message's drop line when the id
// breaks a rule (msgId 0: a read, no line).
CharCliPlayer* ChCliPlayerGrow(ChCliContext* context, u32 playerId, u32 msgId);
ChCliAgentRecord* ChCliAgentGrow(ChCliContext* context, u32 agent, u32 msgId);
void ChCliPlayerDestroy(CharCliPlayer* player);  // frees what it owns, zeroes it
void ChCliAgentRecordClear(ChCliAgentRecord* record);
void ChCliPositionReset(ChCliPosition* position);

// The character base record of an agent's class data (null when the agent has none).
CChCliBase* ChCliBaseOfAgent(u32 agent);
CChCliBase* ChCliBaseOfClassData(u32 classData);

// Drops an agent from the attribute, effect, hero, pet, profession and skill modules.
void ChCliRemoveAgentFromModules(u32 agent);
// The point of a map marker; false when there is none.
bool ChCliMarkerGetPoint(u32 marker, ChCliPosition* out);
