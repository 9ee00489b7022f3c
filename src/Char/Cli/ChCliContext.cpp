/*
 * Builds, resets and tears down the record that holds the character client's state, and gives the
 * other character files helpers to reach and change it. Property slot callbacks create and free
 * the record, and ChCliGetContext makes one on demand when the slot is empty. CharCliContextReset
 * empties lists but keeps the record in use, while the destructor also gives back the arrays'
 * storage. The grow helpers return pointers into those arrays, which must not be kept across
 * another growth.
 */
#include "Char/Cli/ChCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliMsg.h"
#include "Char/Cli/ChCliTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"

#include <cstring>
#include <limits>

namespace {

constexpr float CONTEXT_INF = std::numeric_limits<float>::infinity();

// Null sends notices to FrameBroadcast. It is one plain static, so a recorder set here catches the
// notices of all threads.
void (*s_broadcastProc)(u32 msgId, const void* p1, const void* p2);

void* ChCliContextCreate() {
    return new ChCliContext;
}

void ChCliContextFree(void* value) {
    delete (ChCliContext*)value;
}

// Kept beside ChCliGetContext so that whatever uses the character client links the slot.
struct CChCliSlotRegistrar {
    CChCliSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_CHAR, ChCliContextCreate);
        PropRegisterSlotFree(PROP_SLOT_CHAR, ChCliContextFree);
        ChCliMsgLink();
    }
} s_charSlotRegistrar;

// ChCliQuest has no destructor, so the owned texts must be freed before the count drops to 0 and
// the pointers are lost.
void FreeQuests(TArray<ChCliQuest>* quests) {
    for (ChCliQuest& quest : *quests)
        MemFree(quest.text);
    quests->SetCount(0);
}

void FreeAgents(TArray<ChCliAgentRecord>* agents) {
    for (ChCliAgentRecord& record : *agents)
        MemFree(record.name);
    agents->SetCount(0);
}

void FreeMonsters(TArray<CharCliMonsterClass>* monsters) {
    for (CharCliMonsterClass& monster : *monsters) {
        MemFree(monster.name);
        monster.compositeIds.Free();
    }
    monsters->SetCount(0);
}

void FreePlayers(TArray<CharCliPlayer>* players) {
    for (CharCliPlayer& player : *players)
        ChCliPlayerDestroy(&player);
    players->SetCount(0);
}

void StopSounds(TArray<HSound>* sounds) {
    for (HSound sound : *sounds) {
        if (sound) {
            SndStop(sound, 500);
            HandleClose(sound);
        }
    }
    sounds->SetCount(0);
}

}  // namespace

// The allocation zeroes the record, but a zeroed position would read as the real point (0, 0), so
// both positions are set to infinity here.
ChCliContext::ChCliContext() {
    ChCliPositionReset(&lastSentPosition);
    ChCliPositionReset(&mapPoint);
    AgentRegisterDef(AGENT_DEF_CHAR, ChCliBaseFactory);
}

// Releases every member, the account name record first and then the others from the last member
// back, each array after the data its elements own; every array ends without storage.
ChCliContext::~ChCliContext() {
    if (acctNameData) {
        MemFree(acctNameData->buffer);
        MemFree(acctNameData);
        acctNameData = nullptr;
    }
    unlockBits.Free();
    ChCliSaysReleaseTitles(&says);
    FreePlayers(&players);
    players.Free();
    FreeMonsters(&monsters);
    monsters.Free();
    for (ChCliMarker& marker : markers)
        MemFree(marker.name);
    markers.Free();
    FreeAgents(&agents);
    agents.Free();
    // The handles are the reset's to stop and close; only the array goes here.
    sounds.Free();
    skill.Release();
    score.Reset();
    score.teams.Free();
    attrib.professions.Free();
    hero.Reset();
    hero.pets.Free();
    MemFree(nameOverride);
    nameOverride = nullptr;
    observer.Reset();
    morale.Reset();
    for (CBitArray& bits : missionBits)
        bits.Free();
    dispatch.Reset();
    dispatch.agentValues.Free();
    dispatch.agentValueSlots.Free();
    mapBits.Free();
    hero.pool.Free();
    hero.active.Free();
    trackedAgents.Free();
    FreeQuests(&quests);
    quests.Free();
    downloads.Free();
    ChCliChallengeReset(this);
    challenges.Free();
    challengeBits.Free();
    buff.Reset();
    buff.states.Free();
    ChCliSaysReleaseTextList(&says);
    for (CChCliBase* base : bases)
        delete base;
    // The array holds plain pointers, so the records were deleted first; entries listed in
    // freeBases are null, which delete accepts.
    bases.Free();
    freeBases.Free();
    playerControlledChar = nullptr;
    attrib.Reset();
    attrib.states.Free();
    displays.Free();
    values.Free();
    ChCliSaysReleaseBuffers(&says);
    accumMapInitData.Free();
}

ChCliContext* ChCliGetContext() {
    ChCliContext* context = (ChCliContext*)PropGetSlot(PROP_SLOT_CHAR);
    if (!context) {
        // The default context runs no creators: the client fills its own slot there.
        context = new ChCliContext;
        PropSetSlot(PROP_SLOT_CHAR, context);
    }
    return context;
}

// bases and freeBases are not emptied here: the class data words of agents still alive are indexes
// into bases.
void CharCliContextReset() {
    ChCliContext* context = ChCliGetContext();
    if (context->acctNameData) {
        MemFree(context->acctNameData->buffer);
        MemFree(context->acctNameData);
        context->acctNameData = nullptr;
    }
    context->values.SetCount(0);
    context->displays.SetCount(0);
    FreeQuests(&context->quests);
    ChCliChallengeReset(context);
    context->trackedAgents.SetCount(0);
    FreeAgents(&context->agents);
    FreeMonsters(&context->monsters);
    FreePlayers(&context->players);
    ChCliPositionReset(&context->lastSentPosition);
    context->clientFlags = 0;
    context->controlledPlayerId = 0;
    // Its agent lives on until the next instance clears the agents: its record no longer turns
    // on its own and reports the turns as the player's rotation.
    if (CChCliBase* controlled = context->playerControlledChar)
        controlled->ReleaseControl();
    context->playerControlledChar = nullptr;
    context->playerTeamToken = 0;
    MemFree(context->nameOverride);
    context->nameOverride = nullptr;
    StopSounds(&context->sounds);
    context->attrib.Reset();
    context->buff.Reset();
    context->hero.Reset();
    context->morale.Reset();
    context->observer.Reset();
    context->skill.Reset();
    context->says.Reset();
    context->dispatch.Reset();
    // The follow source named an agent of the map left: the next map's first report has none.
    ChCliForgetFollowSource();
    context->equipDisplayFlags = 0;
    // The score history, the skill inventory and the exploration, mission, challenge and unlock bits describe the character: they stay.
}

// Leaves the agent values list alone; CharCliAgentRemoveFromModules calls this and then removes
// that entry too.
void ChCliRemoveAgentFromModules(u32 agent) {
    CharCliAttribRemove(agent);
    CharCliBuffRemoveAgent(agent);
    CharCliHeroPetRemoveAgent(agent);
    CharCliProfessionRemove(agent);
    CharCliSkillRemoveAgent(agent);
}

// Only logs, so the caller must return by itself. ChCliDrop(0x93, "agent values list full", 31)
// writes "CharCli: message 0x93 dropped: agent values list full (0x1f)".
void ChCliDrop(u32 msgId, const char* rule, u32 value) {
    LogMsg(LOG_ERROR, "CharCli: message 0x%x dropped: %s (0x%x)", msgId, rule, value);
}

bool ChCliAgentListable(u32 agent, u32 msgId) {
    if (agent < CHAR_CLI_AGENT_LIMIT)
        return true;
    ChCliDrop(msgId, "agent id at or above the per-agent table limit", agent);
    return false;
}

// Callers pass payload arrays from their own stack, so a receiver may read p1 and p2 during the
// call but must not keep them.
void ChCliBroadcast(u32 msgId, const void* p1, const void* p2) {
    if (s_broadcastProc)
        s_broadcastProc(msgId, p1, p2);
    else
        FrameBroadcast(msgId, (void*)p1, (void*)p2);
}

void ChCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1, const void* p2)) {
    s_broadcastProc = proc;
}

char16_t* ChCliStrDup(const char16_t* text) {
    return text ? StrDup(text) : nullptr;
}

// The copy is made before the old string is freed, so text may point into *owned. A null text
// leaves *owned null.
void ChCliStrSet(char16_t** owned, const char16_t* text) {
    char16_t* copy = ChCliStrDup(text);
    MemFree(*owned);
    *owned = copy;
}

void ChCliPositionReset(ChCliPosition* position) {
    position->x = position->y = CONTEXT_INF;
    position->plane = 0;
    position->location = 0;
}

// Ids with a class base bit are refused before the size limit is tested, and both refusals return
// null without touching the table. A msgId of 0 suppresses the log line, not the refusal.
CharCliPlayer* ChCliPlayerGrow(ChCliContext* context, u32 playerId, u32 msgId) {
    if (playerId & CHAR_CLASS_BASE_MASK) {
        if (msgId)
            ChCliDrop(msgId, "!(playerId & CHAR_CLASS_BASE_MASK)", playerId);
        return nullptr;
    }
    if (playerId >= CHAR_CLI_PLAYER_LIMIT) {
        if (msgId)
            ChCliDrop(msgId, "player id at or above the player table limit", playerId);
        return nullptr;
    }
    TArray<CharCliPlayer>& players = context->players;
    const u32 count = players.Count();
    if (playerId >= count) {
        players.GrowTo(playerId, true);
        // Records that already existed keep their chunk size: with 3 records and playerId 5, the
        // loop sets 3, 4 and 5.
        for (u32 i = count; i <= playerId; ++i)
            players[i].linkedSet.members.SetChunk(64);
    }
    return &players[playerId];
}

ChCliAgentRecord* ChCliAgentGrow(ChCliContext* context, u32 agent, u32 msgId) {
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        if (msgId)
            ChCliDrop(msgId, "agent id at or above the per-agent table limit", agent);
        return nullptr;
    }
    return context->agents.GrowTo(agent, true);
}

void ChCliPlayerDestroy(CharCliPlayer* player) {
    MemFree(player->displayName);
    MemFree(player->charName);
    // Must come before the memset, which would wipe the pointer to the member storage and leak it.
    TArray<u32>::DestructElements(&player->linkedSet.members, 1);
    std::memset((void*)player, 0, sizeof(*player));
    // The memset cleared the chunk size too, so it is set again to the value ChCliPlayerGrow
    // gives, and the record can be reused in place.
    player->linkedSet.members.SetChunk(64);
}

void ChCliAgentRecordClear(ChCliAgentRecord* record) {
    MemFree(record->name);
    std::memset((void*)record, 0, sizeof(*record));
}

CChCliBase* ChCliBaseOfClassData(u32 classData) {
    ChCliContext* context = ChCliGetContext();
    // The word is index + 1: with 4 bases, 1 to 4 read entries 0 to 3, while 0 and 5 give null. A
    // freed entry also reads as null.
    if (!classData || classData > context->bases.Count())
        return nullptr;
    return context->bases[classData - 1];
}

CChCliBase* ChCliBaseOfAgent(u32 agent) {
    u32 kind, classData;
    // kind and classData are read only after the call succeeds. The class data of another kind
    // does not count into bases, so it must not get there.
    if (!AgentGetClassData(agent, &kind, &classData) || kind != AGENT_DEF_CHAR)
        return nullptr;
    return ChCliBaseOfClassData(classData);
}
