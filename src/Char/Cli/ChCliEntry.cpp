/*
 * Passes each call on to one module operation, or reads the calling thread's context directly when
 * a plain count, bit set or observer pair is enough. No state is held here: walks keep their
 * position in a cursor or key the caller owns, and pointers and references handed back point at
 * module data, so a later update can change or move what they refer to. What is added on the way
 * is small: integer conversions, a reordered argument, a second lookup, an assertion, or a UI
 * notice sent after the module has been updated.
 */
#include "Char/Cli/ChCliEntry.h"

#include "Base/Os/Err.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMorale.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliScore.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstSkill.h"

namespace {

// A nonzero agent passes without the context being read; agent 0 needs the flag in the client's
// flags. The six skill-bar queries run this before they look anything up.
void CheckSynthAgent(u32 agent) {
    ASSERT_MSG(agent || (ChCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH),
               "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
}

}  // namespace

// ---- Attributes and professions -----------------------------------------------------------------

void CharCliAttribDecrease(u32 agent, u32 attrib) {
    CharCliAttribLower(agent, attrib);
}

void CharCliAttribIncrease(u32 agent, u32 attrib) {
    CharCliAttribRaise(agent, attrib);
}

void CharCliAttribRequestAll(u32 agent, u32 count, const u32* attribs, const u32* values) {
    CharCliAttribRequestSet(agent, count, attribs, values);
}

const CharCliAttribEntry* CharCliAttribEnum(u32 agent, u32* cursor) {
    return CharCliAttribEnumShown(agent, cursor);
}

// Signed, unlike the other values read here, because the module takes and returns the points as
// i32.
i32 CharCliAttribGetPointsAvail(u32 agent) {
    return CharCliAttribGetPoints(agent);
}

u32 CharCliAttribGetSecondPoints(u32 agent) {
    return CharCliAttribGetSecond(agent);
}

void CharCliAttribAck(u32 agent, u32 sequence) {
    CharCliAttribAcknowledge(agent, sequence);
}

// The points arrive unsigned and the cast keeps their bits, so 0xFFFFFFFF reaches the module as
// -1. CharCliAttribPoints does the same.
void CharCliAttribNew(u32 agent, u32 points, u32 second) {
    CharCliAttribCreate(agent, (i32)points, second);
}

void CharCliAttribPoints(u32 agent, u32 points) {
    CharCliAttribSetPoints(agent, (i32)points);
}

void CharCliAttribSecond(u32 agent, u32 value) {
    CharCliAttribSetSecond(agent, value);
}

void CharCliAttribAll(u32 agent, u32 count, const u32* attribs, const u32* baseRanks, const u32* shownRanks) {
    CharCliAttribSetAll(agent, count, attribs, baseRanks, shownRanks);
}

void CharCliAttribOne(u32 agent, u32 attrib, u32 baseRank, u32 shownRank) {
    CharCliAttribSet(agent, attrib, baseRank, shownRank);
}

void CharCliProfessionBits(u32 agent, u32 bits) {
    CharCliProfessionSetSecondaryBits(agent, bits);
}

// The module gets exactly 0 or 1 for the flag: a received 4 becomes 1.
void CharCliProfessionUpdate(u32 agent, u32 primary, u32 secondary, u32 flag) {
    CharCliProfessionSet(agent, primary, secondary, flag ? 1 : 0);
}

u32 CharCliProfessionGetBits(u32 agent) {
    return CharCliProfessionGetSecondaryBits(agent);
}

// ---- Effects ------------------------------------------------------------------------------------

void CharCliBuffSourceAdd(u32 targetAgent, u32 agent, u32 skill, u32 value, u32 buffId) {
    // The order of the agents differs between the two sides: here targetAgent comes first, while
    // CharCliBuffTargetAdd takes the agent and then sourceAgent. All arguments are u32, so a
    // swapped pair still compiles.
    BuffSourceAdd(targetAgent, agent, skill, value, buffId);
}

void CharCliBuffSourceRemove(u32 agent, u32 buffId) {
    BuffSourceRemove(agent, buffId);
}

void CharCliBuffTargetAdd(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId) {
    BuffTargetAdd(agent, sourceAgent, skill, value, buffId);
}

void CharCliBuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration) {
    BuffTargetAddTimed(agent, skill, value, buffId, duration);
}

void CharCliBuffTargetExtend(u32 agent, u32 value, u32 buffId, float duration) {
    BuffTargetExtendTimed(agent, value, buffId, duration);
}

void CharCliBuffTargetRemove(u32 agent, u32 buffId) {
    BuffTargetRemove(agent, buffId);
}

// The key is both filter and position: the enumeration moves key->cursor through the pointer, so
// the caller passes the same key again for the next entry. *out is written on each call and is
// null when the result is 0.
u32 CharCliBuffFind(CharCliBuffKey* key, const CharCliBuffTarget** out) {
    *out = CharCliBuffEnumTarget(key->agent, &key->cursor);
    return *out != nullptr;
}

u32 CharCliBuffNext(CharCliBuffKey* key, const CharCliBuffSource** out) {
    *out = CharCliBuffEnumSource(key->agent, &key->cursor);
    return *out != nullptr;
}

// ---- Heroes and pets ----------------------------------------------------------------------------

const CharCliActiveHero* CharCliHeroEnum(u32* cursor) {
    *cursor = 0;
    // The reset means the caller's cursor needs no initial value. With two active heroes this
    // returns entry 0 and leaves the cursor at 1, CharCliHeroNext returns entry 1 and leaves 2,
    // and the next call returns null with the cursor still 2.
    return CharCliHeroEnumActive(cursor);
}

// Needs the cursor as CharCliHeroEnum or the previous call left it. The cursor is an index into
// the active list, so deactivating a hero already visited during the walk shifts the rest down and
// one entry is skipped.
const CharCliActiveHero* CharCliHeroNext(u32* cursor) {
    return CharCliHeroEnumActive(cursor);
}

u32 CharCliHeroGetCount() {
    return ChCliGetContext()->hero.active.Count();
}

// Counts the known heroes, whether or not they are active; CharCliHeroGetCount counts active
// entries.
u32 CharCliHeroGetPoolCount() {
    return ChCliGetContext()->hero.pool.Count();
}

const CharCliActiveHero* CharCliHeroGetByAgent(u32 agent) {
    return CharCliHeroGetActive(agent);
}

// Goes from agent to active entry, then from that entry's hero id to the pool record. The pool is
// sorted by hero, not by agent, so it can't be searched with the agent directly.
const CharCliHeroData* CharCliHeroGetStateByAgent(u32 agent) {
    const CharCliActiveHero* active = CharCliHeroGetActive(agent);
    return active ? CharCliHeroGetData(active->hero) : nullptr;
}

void CharCliHeroPetUpdateA(u32 agent, u32 mode) {
    CharCliHeroPetSetAiMode(agent, mode);
}

void CharCliHeroPetUpdateB(u32 agent, u32 target) {
    CharCliHeroPetSetTarget(agent, target);
}

// The point is built by position, so this list has to follow the order of CharCliPoint's fields.
void CharCliHeroCommandPoint(u32 agent, const CharCliMapPoint* point) {
    CharCliHeroCommandMoveToPoint(agent, CharCliPoint{point->x, point->y, point->plane, point->location});
}

void CharCliHeroUpdate(u32 hero, u32 value) {
    CharCliHeroSetValue(hero, value);
}

// ---- Morale, observer, score --------------------------------------------------------------------

u32 CharCliMoraleGetAgent(u32 agent) {
    return CharCliMoraleGet(agent);
}

void CharCliMoraleUpdate(u32 agent, u32 value) {
    CharCliMoraleSet(agent, value);
}

// The selection follows the watched agent only on request: with select 0 no selection call is
// made.
void CharCliObserveAgentMsg(u32 agent, u32 select) {
    CharCliObserveAgent(agent);
    if (select)
        ChCliAv().selectSetTarget(agent);
}

// A marker has no agent to select, so the selection is given agent 0 instead of being left on an
// earlier target.
void CharCliObserveMarkerMsg(u32 marker) {
    CharCliObserveMarker(marker);
    ChCliAv().selectSetTarget(0);
}

// Returns a copy of both fields, so the caller's values don't follow later changes of the
// observer.
CharCliObserverState CharCliObserverGet() {
    const ChCliObserverModule& observer = ChCliGetContext()->observer;
    return {observer.watchedAgent, observer.watchedMarker};
}

u32 CharCliScoreNextTeamEntry(u32* cursor) {
    return CharCliScoreNextTeam(cursor);
}

void CharCliScoreColumn(u32 team, u32 column, TArray<u32>* values) {
    CharCliScoreGetColumn(team, column, values);
}

// ---- Skill bars and the skill inventory ---------------------------------------------------------

void CharCliSkillBarGet(u32 agent, u32 hotKey, u32* skill, u32* value) {
    CheckSynthAgent(agent);
    CharCliSkillGetHotKey(agent, hotKey, skill, value);
}

// A result of 0 means the key is not recharging, which CharCliSkillBarIsUsable relies on.
u32 CharCliSkillBarGetTimer(u32 agent, u32 hotKey) {
    CheckSynthAgent(agent);
    return CharCliSkillGetRechargeMs(agent, hotKey);
}

u32 CharCliSkillBarIsUsable(u32 agent, u32 hotKey) {
    CheckSynthAgent(agent);
    const CharCliHotKey* state = CharCliSkillGetHotKeyState(agent, hotKey);
    // The tests run left to right: a key without state or with skill 0 is rejected first, so the
    // disabled and recharge lookups run just for a key that holds a skill.
    return state && state->skill && !CharCliSkillIsDisabled(agent, hotKey) && !CharCliSkillGetRechargeMs(agent, hotKey);
}

u32 CharCliSkillBarGetState(u32 agent, u32 hotKey) {
    CheckSynthAgent(agent);
    return CharCliSkillIsDisabled(agent, hotKey);
}

u32 CharCliSkillBarFind(u32 agent, u32 skill, u32 value) {
    CheckSynthAgent(agent);
    return CharCliSkillIsPending(agent, skill, value);
}

u32 CharCliSkillBarCheck(u32 agent, u32 hotKey) {
    CheckSynthAgent(agent);
    return CharCliSkillIsCurrent(agent, hotKey);
}

void CharCliSkillBarRequest(u32 agent, u32 hotKey, u32 target) {
    CharCliSkillRequestUse(agent, hotKey, target);
}

void CharCliSkillBarRequestClear(u32 agent, u32 hotKey) {
    CharCliSkillRequestSecond(agent, hotKey);
}

void CharCliSkillBarSetSlot(u32 agent, u32 hotKey, u32 skill, u32 value) {
    CharCliSkillRequestSetHotKey(agent, hotKey, skill, value);
}

void CharCliSkillBarSetAll(u32 agent, u32 count, const u32* skills) {
    CharCliSkillRequestSetBar(agent, count, skills);
}

void CharCliSkillBarSwap(u32 agent, u32 hotKey1, u32 hotKey2) {
    CharCliSkillRequestSwap(agent, hotKey1, hotKey2);
}

u32 CharCliSkillGetUnlocked(u32 skill) {
    return CharCliSkillGetCopies(skill);
}

// The wrapper takes count before out, the module takes out before count. Both are u32 pointers, so
// passing them straight through would compile and swap the two results.
u32 CharCliSkillCopiesGet(u32* skill, u32* count, u32* out) {
    return CharCliSkillEnumOwned(skill, out, count);
}

// This is the live bit array in the context, not a copy; it changes as the inventory does.
const CBitArray& CharCliSkillGetBits() {
    return ChCliGetContext()->skill.ownedBits;
}

u32 CharCliSkillEnumByKey(u32* index, u32* outIndex, u32 key1, u32 key2) {
    // The index is advanced before the row is read, so a walk started at 0 looks at row 1 first.
    // If rows 3 and 7 match, the first call returns with the index at 3 and the second resumes at
    // 4 and stops at 7. *outIndex is written for every row visited, so after a result of 0 it is
    // not a match; the index then stays on the last row and further calls return 0 as well.
    while (*index + 1 < CONST_SKILLS) {
        *outIndex = ++*index;
        const SkillData* data = ConstSkillGetData(*index);
        if (data->availability == 1 && data->profession == key1 && data->attribute == key2)
            return 1;
    }
    return 0;
}

void CharCliSkillOnMessage64(u32 agent, u32 hotKey, u32 on) {
    CharCliSkillSetDisabled(agent, hotKey, on);
}

void CharCliSkillOnMessage65(u32 agent, u32 bits) {
    CharCliSkillSetDisabledAll(agent, bits);
}

void CharCliSkillOnMessage68(u32 agent, u32 skill, u32 copy) {
    CharCliSkillSetCurrent(agent, skill, copy);
}

void CharCliSkillOnMessage69(u32 agent) {
    CharCliSkillClearCurrent(agent);
}

void CharCliSkillOnMessageCF(u32 agent, u32 amount) {
    CharCliSkillAdrenalineGain(agent, amount);
}

void CharCliSkillOnMessageD0(u32 agent) {
    CharCliSkillAdrenalineClear(agent);
}

void CharCliSkillOnMessageD1(u32 agent, u32 skill, u32 copy, u32 value) {
    CharCliSkillAdrenalineSet(agent, skill, copy, value);
}

void CharCliSkillOnMessageD2(u32 agent, u32 skill, u32 copy) {
    CharCliSkillAdrenalineUse(agent, skill, copy);
}

// The size comes in bytes and is turned into whole 32-bit words: 12 bytes give 3 words, and 14
// also give 3. Message DB below already carries a word count.
void CharCliSkillOnMessageD3(u32 bytes, const u32* words) {
    CharCliSkillSetFirstBits(bytes / 4, words);
}

// Changes no skill state; listeners just get a notice without payload.
void CharCliSkillOnMessageD5() {
    ChCliBroadcast(UI_MSG_SKILL_RESET_NOTICE, nullptr);
}

void CharCliSkillOnMessageD6(u32 newSkill, u32 oldSkill, u32 copy) {
    // The module runs before the notice, so a listener that queries skills in response sees the
    // state after the replacement.
    CharCliSkillReplaced(newSkill, oldSkill, copy);
    ChCliBroadcastValue(UI_MSG_SKILL_REPLACED_NOTICE, newSkill);
}

void CharCliSkillOnMessageD9(u32 agent, u32 hotKey, u32 skill, u32 copy) {
    CharCliSkillSetHotKey(agent, hotKey, skill, copy);
}

void CharCliSkillOnMessageDA(u32 agent, u32 count, const u32* skills, const u32* copies, u32 fresh) {
    CharCliSkillSetBar(agent, count, skills, copies, fresh);
}

void CharCliSkillOnMessageDB(u32 count, const u32* words) {
    CharCliSkillSetInventory(count, words);
}

void CharCliSkillOnMessageDC(u32 skill, u32 copies) {
    CharCliSkillSetCopies(skill, copies);
}

void CharCliSkillOnMessageDD(u32 skill, u32 count) {
    CharCliSkillSetCount(skill, count);
}

void CharCliSkillOnMessageDE(u32 skill) {
    CharCliSkillRemoved(skill);
}

void CharCliSkillOnMessageE2(u32 agent, u32 skill, u32 copy) {
    CharCliSkillPendingRelease(agent, skill, copy);
}

// The controlled agent is filtered out for adding only. CharCliSkillOnMessageE2 forwards its
// releases too, so the module can be asked to release an entry that was not added here.
void CharCliSkillOnMessageE4(u32 agent, u32 skill, u32 copy) {
    if (agent == CharCliAgentGetControlled())
        return;
    CharCliSkillPendingAdd(agent, skill, copy);
}

// Whole seconds here, fractional seconds in CharCliSkillOnMessageE8, and milliseconds from
// CharCliSkillBarGetTimer.
void CharCliSkillOnMessageE5(u32 agent, u32 skill, u32 copy, u32 seconds) {
    CharCliSkillRecharge(agent, skill, copy, seconds);
}

void CharCliSkillOnMessageE6(u32 agent, u32 skill, u32 copy) {
    CharCliSkillRechargeClear(agent, skill, copy);
}

void CharCliSkillOnMessageE7(u32 agent, u32 skill, u32 copy) {
    CharCliSkillRechargeNever(agent, skill, copy);
}

void CharCliSkillOnMessageE8(u32 agent, u32 skill, u32 copy, u32 value, float seconds) {
    CharCliSkillRechargeExact(agent, skill, copy, value, seconds);
}

// ---- Others -------------------------------------------------------------------------------------

u32 CharCliGetPrice(u32 count, u32 flag) {
    return CharDataGetPrice(count, flag);
}

void CharCliPartyMessage(u32 a, u32 agent) {
    ChCliParty().setMemberAgent(a, agent);
}
