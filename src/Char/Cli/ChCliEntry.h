// Entry points of the character modules: what the game windows, the agent view and the received
// character messages call. Each reads the calling thread's context and calls one operation of a
// module (attributes and professions, effects, heroes and pets, morale and the observer, score,
// skill bars and the skill inventory), adding at most an index check, a map-kind guard or a UI
// notice. Received data is judged by the module operations (a broken rule drops the message with
// one Error line). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliSkill.h"

constexpr u32 UI_MSG_SKILL_RESET_NOTICE   = 0x10000053;  // no payload (message 0xd5)
constexpr u32 UI_MSG_SKILL_REPLACED_NOTICE = 0x10000054;  // value: the new skill (message 0xd6)

// ---- Attributes and professions -----------------------------------------------------------------
void CharCliAttribDecrease(u32 agent, u32 attrib);
void CharCliAttribIncrease(u32 agent, u32 attrib);
void CharCliAttribRequestAll(u32 agent, u32 count, const u32* attribs, const u32* values);
const CharCliAttribEntry* CharCliAttribEnum(u32 agent, u32* cursor);  // null at the end
i32  CharCliAttribGetPointsAvail(u32 agent);
u32  CharCliAttribGetSecondPoints(u32 agent);
void CharCliAttribAck(u32 agent, u32 sequence);                                  // 0x36
void CharCliAttribNew(u32 agent, u32 points, u32 second);                        // 0x37
void CharCliAttribPoints(u32 agent, u32 points);                                 // 0x38
void CharCliAttribSecond(u32 agent, u32 value);                                  // 0x39
void CharCliAttribAll(u32 agent, u32 count, const u32* attribs, const u32* baseRanks, const u32* shownRanks);  // 0x3a
void CharCliAttribOne(u32 agent, u32 attrib, u32 baseRank, u32 shownRank);       // 0x3b
void CharCliProfessionBits(u32 agent, u32 bits);                                 // 0xb6
void CharCliProfessionUpdate(u32 agent, u32 primary, u32 secondary, u32 flag);   // 0xb7
u32  CharCliProfessionGetBits(u32 agent);

// ---- Effects ------------------------------------------------------------------------------------
void CharCliBuffSourceAdd(u32 targetAgent, u32 agent, u32 skill, u32 value, u32 buffId);      // 0x3f
void CharCliBuffSourceRemove(u32 agent, u32 buffId);                                          // 0x40
void CharCliBuffTargetAdd(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId);      // 0x41
void CharCliBuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration);  // 0x42
void CharCliBuffTargetExtend(u32 agent, u32 value, u32 buffId, float duration);               // 0x43
void CharCliBuffTargetRemove(u32 agent, u32 buffId);                                          // 0x44
// The two lookups of an agent's effects, walked with a key that starts at {agent, 0}: the effects
// the agent carries (targets) and those it maintains on others (sources). 1 and the next entry
// (key advanced), 0 and null at the end or for an agent without effects.
struct CharCliBuffKey {
    u32 agent;
    u32 cursor;
};
u32 CharCliBuffFind(CharCliBuffKey* key, const CharCliBuffTarget** out);
u32 CharCliBuffNext(CharCliBuffKey* key, const CharCliBuffSource** out);

// ---- Heroes and pets ----------------------------------------------------------------------------
const CharCliActiveHero* CharCliHeroEnum(u32* cursor);  // the first active hero; cursor past it
const CharCliActiveHero* CharCliHeroNext(u32* cursor);  // null at the end
u32  CharCliHeroGetCount();
u32  CharCliHeroGetPoolCount();
const CharCliActiveHero* CharCliHeroGetByAgent(u32 agent);
const CharCliHeroData*   CharCliHeroGetStateByAgent(u32 agent);  // the pool record of an active hero, else null
void CharCliHeroPetUpdateA(u32 agent, u32 mode);                         // 0x62
void CharCliHeroPetUpdateB(u32 agent, u32 target);                       // 0x63
void CharCliHeroCommandPoint(u32 agent, const struct CharCliMapPoint* point);  // 0x66
void CharCliHeroUpdate(u32 hero, u32 value);                             // 0x79

// ---- Morale, observer, score --------------------------------------------------------------------
u32  CharCliMoraleGetAgent(u32 agent);
void CharCliMoraleUpdate(u32 agent, u32 value);       // 0x9c
void CharCliObserveAgentMsg(u32 agent, u32 select);   // 0xac
void CharCliObserveMarkerMsg(u32 marker);             // 0xad (the second field is not used)
struct CharCliObserverState {
    u32 agent;   // the watched agent, 0 none
    u32 marker;  // the watched marker, 0 none
};
CharCliObserverState CharCliObserverGet();
u32  CharCliScoreNextTeamEntry(u32* cursor);
void CharCliScoreColumn(u32 team, u32 column, TArray<u32>* values);

// ---- Skill bars and the skill inventory ---------------------------------------------------------
// Agent 0 only for a synthetic client (CHAR_CLIENT_FLAG_SYNTH), asserted.
void CharCliSkillBarGet(u32 agent, u32 hotKey, u32* skill, u32* value);
u32  CharCliSkillBarGetTimer(u32 agent, u32 hotKey);   // recharge left in ms
u32  CharCliSkillBarIsUsable(u32 agent, u32 hotKey);   // a skill, not disabled, not recharging
u32  CharCliSkillBarGetState(u32 agent, u32 hotKey);   // the key's disabled bit
u32  CharCliSkillBarFind(u32 agent, u32 skill, u32 value);  // 1 while that skill and copy is pending
u32  CharCliSkillBarCheck(u32 agent, u32 hotKey);      // 1 when the key is the current one
void CharCliSkillBarRequest(u32 agent, u32 hotKey, u32 target);  // 0x1c
void CharCliSkillBarRequestClear(u32 agent, u32 hotKey);         // 0x1d
void CharCliSkillBarSetSlot(u32 agent, u32 hotKey, u32 skill, u32 value);  // 0x5c
void CharCliSkillBarSetAll(u32 agent, u32 count, const u32* skills);       // 0x5d
void CharCliSkillBarSwap(u32 agent, u32 hotKey1, u32 hotKey2);             // 0x5e, 0x5f
u32  CharCliSkillGetUnlocked(u32 skill);  // 0 when not owned, else the copies (1 without an entry)
// The owned skills in id order from *skill: 1, the skill in *out and its copies in *count, with
// *skill past it; 0 at the end.
u32  CharCliSkillCopiesGet(u32* skill, u32* count, u32* out);
const CBitArray& CharCliSkillGetBits();  // the owned-skill bits
// Walks the skill table from *index + 1 (index advanced, also written to *outIndex): 1 at the first
// skill players can own (availability 1) whose profession is key1 and attribute key2; 0 after the
// last skill.
u32  CharCliSkillEnumByKey(u32* index, u32* outIndex, u32 key1, u32 key2);

void CharCliSkillOnMessage64(u32 agent, u32 hotKey, u32 on);
void CharCliSkillOnMessage65(u32 agent, u32 bits);
void CharCliSkillOnMessage68(u32 agent, u32 skill, u32 copy);
void CharCliSkillOnMessage69(u32 agent);
void CharCliSkillOnMessageCF(u32 agent, u32 amount);
void CharCliSkillOnMessageD0(u32 agent);
void CharCliSkillOnMessageD1(u32 agent, u32 skill, u32 copy, u32 value);
void CharCliSkillOnMessageD2(u32 agent, u32 skill, u32 copy);
void CharCliSkillOnMessageD3(u32 bytes, const u32* words);
void CharCliSkillOnMessageD5();
void CharCliSkillOnMessageD6(u32 newSkill, u32 oldSkill, u32 copy);
void CharCliSkillOnMessageD9(u32 agent, u32 hotKey, u32 skill, u32 copy);
void CharCliSkillOnMessageDA(u32 agent, u32 count, const u32* skills, const u32* copies, u32 fresh);
void CharCliSkillOnMessageDB(u32 count, const u32* words);
void CharCliSkillOnMessageDC(u32 skill, u32 copies);
void CharCliSkillOnMessageDD(u32 skill, u32 count);
void CharCliSkillOnMessageDE(u32 skill);
void CharCliSkillOnMessageE2(u32 agent, u32 skill, u32 copy);  // 0xe2, 0xe3
void CharCliSkillOnMessageE4(u32 agent, u32 skill, u32 copy);  // ignored for the controlled agent
void CharCliSkillOnMessageE5(u32 agent, u32 skill, u32 copy, u32 seconds);
void CharCliSkillOnMessageE6(u32 agent, u32 skill, u32 copy);
void CharCliSkillOnMessageE7(u32 agent, u32 skill, u32 copy);
void CharCliSkillOnMessageE8(u32 agent, u32 skill, u32 copy, u32 value, float seconds);

// ---- Others -------------------------------------------------------------------------------------
u32  CharCliGetPrice(u32 count, u32 flag);
void CharCliPartyMessage(u32 a, u32 agent);  // 0x34
