/*
 * Holds the client's skill state: a bar of hot keys per agent, with recharges, adrenaline,
 * disabled keys, the current skill and pending skills, and next to it the owned skills with their
 * copies. Handlers of received messages find the agent's state in a list sorted by agent, check
 * the values, change the state and mostly broadcast a notice for the UI. The player's requests
 * send a message, and those that edit the bar also change the local state at once. An adrenaline
 * gain is stored immediately but shown later, through a queue of agents and one deferred call per
 * entry.
 */
#include "Char/Cli/ChCliSkill.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMsg.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliSorted.h"
#include "Char/Cli/ChCliTest.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTables.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr u32 MSG_DISABLED = 0x64, MSG_DISABLED_ALL = 0x65, MSG_ADRENALINE_SET = 0xd1, MSG_ADRENALINE_USE = 0xd2,
              MSG_REPLACED = 0xd6, MSG_HOT_KEY = 0xd9, MSG_BAR = 0xda, MSG_INVENTORY = 0xdb, MSG_COPIES = 0xdc,
              MSG_COUNT = 0xdd, MSG_REMOVED = 0xde, MSG_RELEASE = 0xe2, MSG_PENDING = 0xe4,
              MSG_RECHARGE_EXACT = 0xe8;
constexpr u32 RECHARGE_LONGEST_MS = 0x7FFFFFFE;  // a longer wait would read as ready on the signed clock
constexpr u32 RECHARGE_NEVER_MS = 0x7FFFFFFF;
constexpr u32 MAP_GAME = 1;

// While null, PreloadEffects loads through ModelPreload; once set, this gets the path instead.
int (*s_preloadProc)(const char16_t* path);

u32 SkillStateKey(ChCliHotKeyState* const& s) {
    return s->agent;
}
u32 CopiesKey(const ChCliSkillCopies& c) {
    return c.skill;
}

ChCliSkillModule& SkillModule() {
    return ChCliGetContext()->skill;
}

// Null means that the agent has no bar here; the message handlers then return without a drop
// report, as messages may name such agents.
ChCliHotKeyState* SkillFind(u32 agent) {
    ChCliHotKeyState** found = ChCliFind(SkillModule().states, agent, SkillStateKey);
    return found ? *found : nullptr;
}

// For key numbers out of messages, which are reported and refused. The player's requests assert on
// a bad key instead. Callers shift by the key and index with it, so this check has to come first.
bool KeyOk(u32 msgId, u32 key) {
    if (key < CHAR_HOT_KEYS)
        return true;
    ChCliDrop(msgId, "hotKey < arrsize(hotKeyState->hotKey)", key);
    return false;
}

// A skill a message stores or looks up in the skill table: inside the table, and not 0 when required.
bool SkillOk(u32 msgId, u32 skill, bool required) {
    if (skill >= CONST_SKILLS) {
        ChCliDrop(msgId, "skill beyond the skill table", skill);
        return false;
    }
    // Skill 0 marks an empty key, so messages that fill the bar pass required as false.
    if (required && !skill) {
        ChCliDrop(msgId, "skill", skill);
        return false;
    }
    return true;
}

// The same skill can lie on several keys, told apart by the copy number, so both have to match.
CharCliHotKey* FindKey(ChCliHotKeyState* state, u32 skill, u32 copy) {
    for (CharCliHotKey& key : state->hotKey) {
        if (key.skill == skill && key.copy == copy)
            return &key;
    }
    return nullptr;
}

void BroadcastAgent(u32 msgId, u32 agent) {
    const u32 notice[1] = {agent};
    ChCliBroadcast(msgId, notice);
}

void PreloadEffects(u32 skill) {
    // An empty key passes skill 0 here, which has no effects to load.
    if (!skill || skill >= CONST_SKILLS)
        return;
    const SkillData* row = ConstSkillGetData(skill);
    u32 effects[1 + CONST_SKILL_EFFECTS] = {row->activationEffect};
    std::copy(row->effects, row->effects + CONST_SKILL_EFFECTS, effects + 1);
    for (u32 effect : effects) {
        // Unused or odd entries are passed over one by one, so the remaining effects of the skill
        // still load.
        if (effect >= CONST_EFFECT_ROWS)
            continue;
        const u32 fileId = ConstEffectGet(effect)->fileId;
        if (!fileId || fileId > FILE_ID_MAX)
            continue;
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        if (s_preloadProc)
            s_preloadProc(path);
        else
            ModelPreload(path);
    }
}

bool SkillOnGameMap() {
    return ChCliMission().getMap() == MAP_GAME;
}

// The end of a recharge of ms milliseconds from now: 0 and never are not ends.
u32 RechargeEnd(u32 ms) {
    if (!ms)
        return CHAR_RECHARGE_READY;
    // The sum may wrap with the 32-bit clock, which the subtraction in CharCliSkillGetRechargeMs
    // undoes: at clock 0xFFFFFF00 a wait of 0x200 ends at 0x100, and 0x100 - 0xFFFFFF00 is 0x200
    // again.
    const u32 end = TimeGetMs() + std::min(ms, RECHARGE_LONGEST_MS);
    // An end that happens to land on one of the two marker values is moved to 1, or a running
    // recharge would read as ready or as endless.
    return end == CHAR_RECHARGE_READY || end == CHAR_RECHARGE_NEVER ? 1 : end;
}

void BroadcastRecharge(u32 agent, u32 skill, u32 copy, float value, float seconds) {
    const CharCliUiSkillRecharge notice{agent, skill, copy, value, seconds};
    ChCliBroadcast(UI_MSG_SKILL_RECHARGE, &notice);
}

void BroadcastCurrent(u32 agent, const CharCliHotKey& key, u32 on) {
    const u32 notice[4] = {agent, key.skill, key.copy, on};
    ChCliBroadcast(UI_MSG_SKILL_CURRENT, notice);
}

void BroadcastPending(u32 agent, u32 skill, u32 copy, u32 on) {
    const u32 notice[4] = {agent, skill, copy, on};
    ChCliBroadcast(UI_MSG_SKILL_PENDING, notice);
}

// Finds the first index whose (skill, copy) is not below the wanted pair, or Count() when there is
// none. It is the place to insert at as well, so callers compare the entry before they take it for
// a match. In (5,0), (5,2), (9,0) a search for (5,1) gives 1.
u32 PendingLowerBound(const TArray<ChCliSkillPending>& list, u32 skill, u32 copy) {
    u32 lo = 0, hi = list.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const ChCliSkillPending& p = list[mid];
        if (p.skill < skill || (p.skill == skill && p.copy < copy))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Runs once per adrenaline gain, when the agent view next updates: the shown adrenaline of the
// oldest agent in the list catches up.
void AdrenalineUpdateDeferred() {
    ChCliSkillModule& module = SkillModule();
    TArray<u32>& agents = module.skillAdrenalineUpdateArray;
    // Every queued agent has its own deferred call, and those calls still arrive after Reset has
    // emptied the queue. Reset counts them, and each surplus call is used up here. If new gains
    // were queued meanwhile, an old call serves them and the last call becomes the surplus one.
    if (!agents.Count() && module.adrenalineCallsDropped) {
        --module.adrenalineCallsDropped;  // its agent went with a reset of the instance
        return;
    }
    ASSERT_MSG(agents.Count(), "context->skillAdrenalineUpdateArray.Count()");
    const u32 agent = agents[0];
    // Removed before the lookup, so an agent that is gone does not hold up the ones behind it.
    agents.DeleteOrdered(0);
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    // The whole value is copied, not one gain. With two gains queued for an agent, the first call
    // can show both, and the second then only repeats the notice.
    for (CharCliHotKey& key : state->hotKey)
        key.adrenalineShown = key.adrenaline;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void ZeroAdrenaline(CharCliHotKey* key, u32 broadcastAgent) {
    // Read before both values are cleared. A gain the UI was not yet shown disappears without a
    // notice.
    const bool shown = key->adrenalineShown != 0;
    key->adrenaline = key->adrenalineShown = 0;
    if (shown)
        BroadcastAgent(UI_MSG_SKILL_ADRENALINE, broadcastAgent);
}

// The copies of an owned skill (0 when not owned).
u32 Copies(const ChCliSkillModule& module, u32 skill) {
    // The owned bit decides first, because the list holds only skills with two or more copies. An
    // owned skill without an entry therefore has exactly one.
    if (!module.ownedBits.TestBit(skill))
        return 0;
    const ChCliSkillCopies* entry = ChCliFind(module.m_inventoryCountSortArray, skill, CopiesKey);
    return entry ? entry->copies : 1;
}

// Keeps the list sorted by skill and free of counts below 2. Counts 0 and 1 both delete the entry,
// so the owned bit has to be set separately to tell them apart.
void SetCopiesEntry(ChCliSkillModule& module, u32 skill, u32 copies) {
    TArray<ChCliSkillCopies>& list = module.m_inventoryCountSortArray;
    const u32 at = ChCliLowerBound(list, skill, CopiesKey);
    const bool present = at < list.Count() && list[at].skill == skill;
    if (copies <= 1) {
        if (present)
            list.DeleteOrdered(at);
    } else if (present) {
        list[at].copies = copies;
    } else {
        list.Insert(at, ChCliSkillCopies{skill, copies});
    }
}

void SetOwned(ChCliSkillModule& module, u32 skill, u32 on) {
    module.ownedBits.SetBits(skill, 1, on);
}

// Replaces the bits of a bit array by count words; false when a bit names no skill we may own.
bool InventoryWordsOk(u32 msgId, u32 count, const u32* words) {
    if (count && (words[0] & 1)) {
        ChCliDrop(msgId, "*skill (skill 0 owned)", 0);
        return false;
    }
    // Only checks; the caller stores the words. Words before the start index lie wholly inside the
    // table. Were the table 100 skills long, word 3 would begin at bit 96 and allow (1 << 4) - 1 =
    // 0xF, and word 4 would allow nothing. The shift stays between 1 and 31.
    for (u32 i = CONST_SKILLS / 32; i < count; ++i) {
        const u32 firstBit = i * 32;
        const u32 allowed = firstBit >= CONST_SKILLS ? 0 : (1u << (CONST_SKILLS - firstBit)) - 1;
        if (words[i] & ~allowed) {
            ChCliDrop(msgId, "skill beyond the skill table", firstBit);
            return false;
        }
    }
    return true;
}

}  // namespace

// Drops what belongs to agents but keeps the owned skills, their copies and firstBits, which go in
// Release.
void ChCliSkillModule::Reset() {
    for (ChCliHotKeyState* state : states)
        delete state;
    states.SetCount(0);
    pendingEntries = 0;
    // Has to be added before the queue is emptied, since AdrenalineUpdateDeferred relies on this
    // number when it finds no agent.
    adrenalineCallsDropped += skillAdrenalineUpdateArray.Count();
    skillAdrenalineUpdateArray.SetCount(0);
}

void ChCliSkillModule::Release() {
    firstBits.Free();
    ownedBits.Free();
    m_inventoryCountSortArray.Free();
    for (ChCliHotKeyState* state : states) {
        state->pending.Free();
        delete state;
    }
    states.Free();
    pendingEntries = 0;
    skillAdrenalineUpdateArray.Free();
}

void ChCliSetModelPreloadProcForTest(int (*proc)(const char16_t* path)) {
    s_preloadProc = proc;
}

// ---- Hot keys: received ------------------------------------------------------------------------

void CharCliSkillSetBar(u32 agent, u32 count, const u32* skills, const u32* copies, u32 fresh) {
    // A longer bar is cut to the hot keys, and a shorter one leaves the remaining keys empty.
    const u32 n = std::min(count, CHAR_HOT_KEYS);
    // All skills are checked before anything changes, so one bad skill leaves the old bar whole.
    for (u32 i = 0; i < n; ++i) {
        if (!SkillOk(MSG_BAR, skills[i], false))
            return;
    }
    ChCliHotKeyState* state = SkillFind(agent);
    CharCliHotKey old[CHAR_HOT_KEYS] = {};
    // Without fresh, a skill that stays on the bar keeps its recharge and adrenaline. With fresh,
    // every key starts clean.
    const bool keepOld = state && !fresh;
    if (!state) {
        // Only a fresh bar may create a state; an update for an unknown agent is ignored.
        if (!fresh || !ChCliAgentListable(agent, MSG_BAR))
            return;
        TArray<ChCliHotKeyState*>& states = SkillModule().states;
        state = new ChCliHotKeyState;
        state->agent = agent;
        // Inserted at its sorted place, which SkillFind and CharCliSkillRemoveAgent depend on.
        states.Insert(ChCliLowerBound(states, agent, SkillStateKey), state);
    } else if (keepOld) {
        std::copy(state->hotKey, state->hotKey + CHAR_HOT_KEYS, old);
    }
    // The current key and the disabled bits are cleared in both cases, since they go by key number
    // and the skills may have moved.
    state->current = CHAR_HOT_KEY_NONE;
    state->disabledBits = 0;
    for (CharCliHotKey& key : state->hotKey)
        key = CharCliHotKey{};
    for (u32 i = 0; i < n; ++i) {
        CharCliHotKey& key = state->hotKey[i];
        key.skill = skills[i];
        key.copy = copies[i];
        // Matched by skill and copy, not by position: skill 7 copy 0 moved from key 2 to key 5
        // takes its running recharge along.
        if (keepOld) {
            for (const CharCliHotKey& before : old) {
                if (before.skill == key.skill && before.copy == key.copy) {
                    key = before;
                    break;
                }
            }
        }
    }
    // The same condition as in CharCliSkillRequestUse, so effects are loaded ahead where the
    // player can use skills.
    if (SkillOnGameMap()) {
        for (u32 i = 0; i < n; ++i)
            PreloadEffects(skills[i]);
    }
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharCliSkillSetHotKey(u32 agent, u32 key, u32 skill, u32 copy) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !KeyOk(MSG_HOT_KEY, key) || !SkillOk(MSG_HOT_KEY, skill, false))
        return;
    // The zeros wipe the recharge and adrenaline of the skill that was there. The key's disabled
    // bit stays as it is.
    state->hotKey[key] = CharCliHotKey{0, 0, 0, skill, copy};
    if (SkillOnGameMap())
        PreloadEffects(skill);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharCliSkillAdrenalineGain(u32 agent, u32 amount) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    bool gained = false;
    for (CharCliHotKey& key : state->hotKey) {
        // A key collects adrenaline only when it is ready and holds a skill with an adrenaline
        // value in its table row; that value is also the limit.
        if (key.rechargeEnd != CHAR_RECHARGE_READY || !key.skill || key.skill >= CONST_SKILLS)
            continue;
        const u32 most = ConstSkillGetData(key.skill)->adrenaline;
        if (!most)
            continue;
        gained = true;
        // Added in 64 bits so that a large amount cannot wrap: 90 held, 25 gained and a limit of
        // 100 give 100.
        key.adrenaline = (u32)std::min<u64>(most, (u64)key.adrenaline + amount);
    }
    if (!gained)
        return;
    // The notice carries one strike, whatever the amount was.
    const CharCliUiSkillGain notice{agent, (float)CHAR_ADRENALINE_STRIKE};
    ChCliBroadcast(UI_MSG_SKILL_ADRENALINE_GAIN, &notice);
    // adrenalineShown lags behind until the deferred call. The entry and the call are added as a
    // pair, because each call takes one entry off the queue.
    SkillModule().skillAdrenalineUpdateArray.Add(agent);
    ChCliAv().callDeferred(AdrenalineUpdateDeferred);
}

void CharCliSkillAdrenalineClear(u32 agent) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    // Both values go at once, so a call still queued for this agent has no old gain left to show.
    for (CharCliHotKey& key : state->hotKey)
        key.adrenaline = key.adrenalineShown = 0;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void CharCliSkillAdrenalineSet(u32 agent, u32 skill, u32 copy, u32 value) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !SkillOk(MSG_ADRENALINE_SET, skill, true))
        return;
    // Sets the shown value as well, so no deferred step follows. The notice below goes out even
    // when no key matches.
    if (CharCliHotKey* key = FindKey(state, skill, copy))
        key->adrenaline = key->adrenalineShown = value;
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void CharCliSkillAdrenalineUse(u32 agent, u32 skill, u32 copy) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !SkillOk(MSG_ADRENALINE_USE, skill, true))
        return;
    // Takes one strike and stops at 0 instead of wrapping. Were a strike 25, then 25 would become
    // 0 and 60 would become 35.
    const auto spend = [](u32 value) { return value < CHAR_ADRENALINE_STRIKE + 1 ? 0 : value - CHAR_ADRENALINE_STRIKE; };
    for (CharCliHotKey& key : state->hotKey) {
        if (!key.skill)
            continue;
        // The used key is emptied, and every other filled key pays one strike.
        if (key.skill == skill && key.copy == copy) {
            key.adrenaline = key.adrenalineShown = 0;
        } else {
            // The two values are lowered separately, so a gain that is not shown yet stays ahead
            // of the shown value.
            key.adrenaline = spend(key.adrenaline);
            key.adrenalineShown = spend(key.adrenalineShown);
        }
    }
    BroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void CharCliSkillRecharge(u32 agent, u32 skill, u32 copy, u32 seconds) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    CharCliHotKey* key = FindKey(state, skill, copy);
    if (!key)
        return;
    ZeroAdrenaline(key, CharCliAgentGetControlled());
    // Multiplied in 64 bits and then capped: 5,000,000 seconds are 5,000,000,000 ms, which would
    // wrap to a shorter wait in 32 bits and instead becomes 2,147,483,646.
    key->rechargeEnd = RechargeEnd((u32)std::min<u64>((u64)seconds * 1000, RECHARGE_LONGEST_MS));
    BroadcastRecharge(agent, skill, copy, (float)seconds, (float)seconds);
}

void CharCliSkillRechargeExact(u32 agent, u32 skill, u32 copy, u32 value, float seconds) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    // Written as a negated comparison because every comparison with NaN is false, so NaN is caught
    // along with negative numbers. Infinity needs the second test.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        ChCliDrop(MSG_RECHARGE_EXACT, "recharge seconds not a finite positive number", (u32)std::signbit(seconds));
        return;
    }
    CharCliHotKey* key = FindKey(state, skill, copy);
    if (!key)
        return;
    const double ms = std::round((double)seconds * 1000.0);
    // The limit is tested before the cast, as a double too large for u32 has no defined
    // conversion. 1.2346 seconds give 1235 ms, while 0.0004 round to 0 and make the key ready. The
    // key's adrenaline is left alone here.
    key->rechargeEnd = RechargeEnd(ms >= RECHARGE_LONGEST_MS ? RECHARGE_LONGEST_MS : (u32)ms);
    BroadcastRecharge(agent, skill, copy, (float)value, seconds);
}

void CharCliSkillRechargeNever(u32 agent, u32 skill, u32 copy) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    CharCliHotKey* key = FindKey(state, skill, copy);
    if (!key)
        return;
    ZeroAdrenaline(key, agent);
    // Time does not end this one; it lasts until the key is written again, for example by
    // CharCliSkillRechargeClear. The UI gets infinity for both numbers.
    key->rechargeEnd = CHAR_RECHARGE_NEVER;
    constexpr float INF = std::numeric_limits<float>::infinity();
    BroadcastRecharge(agent, skill, copy, INF, INF);
}

void CharCliSkillRechargeClear(u32 agent, u32 skill, u32 copy) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    // Sends no notice; the change shows when CharCliSkillGetRechargeMs is asked and returns 0.
    if (CharCliHotKey* key = FindKey(state, skill, copy))
        key->rechargeEnd = CHAR_RECHARGE_READY;
}

void CharCliSkillSetDisabled(u32 agent, u32 key, u32 on) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !KeyOk(MSG_DISABLED, key))
        return;
    // Any nonzero value disables the key, and the notice passes the value on as it came.
    if (on)
        state->disabledBits |= 1u << key;
    else
        state->disabledBits &= ~(1u << key);
    const u32 notice[3] = {agent, key, on};
    ChCliBroadcast(UI_MSG_SKILL_DISABLED, notice);
}

void CharCliSkillSetDisabledAll(u32 agent, u32 bits) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    // Bits from CHAR_HOT_KEYS up name no key, so the whole message is refused rather than cut.
    if (bits >> CHAR_HOT_KEYS) {
        ChCliDrop(MSG_DISABLED_ALL, "hotKey < arrsize(hotKeyState->hotKey) (disabled bits)", bits);
        return;
    }
    // Only keys that differ get a notice: going from 0b0101 to 0b0110 gives 0b0011, so keys 0 and
    // 1 are reported and key 2 is not. The new bits are stored before the first notice, so a
    // listener that queries sees the final state.
    const u32 changed = state->disabledBits ^ bits;
    state->disabledBits = bits;
    for (u32 key = 0; key < CHAR_HOT_KEYS; ++key) {
        if (changed >> key & 1) {
            const u32 notice[3] = {agent, key, bits >> key & 1};
            ChCliBroadcast(UI_MSG_SKILL_DISABLED, notice);
        }
    }
}

void CharCliSkillSetCurrent(u32 agent, u32 skill, u32 copy) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    const CharCliHotKey* key = FindKey(state, skill, copy);
    if (!key)
        return;
    // FindKey returns a pointer into the hotKey array, so the difference is the key number. Naming
    // the current key again sends nothing.
    const u32 index = (u32)(key - state->hotKey);
    if (index == state->current)
        return;
    // The old key is reported off before the new one is reported on.
    if (state->current < CHAR_HOT_KEYS)
        BroadcastCurrent(agent, state->hotKey[state->current], 0);
    state->current = index;
    BroadcastCurrent(agent, *key, 1);
}

void CharCliSkillClearCurrent(u32 agent) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state || state->current >= CHAR_HOT_KEYS)
        return;
    // Kept because the notice needs the skill and copy of the key after current is cleared.
    const u32 was = state->current;
    state->current = CHAR_HOT_KEY_NONE;
    BroadcastCurrent(agent, state->hotKey[was], 0);
}

void CharCliSkillPendingAdd(u32 agent, u32 skill, u32 copy) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    TArray<ChCliSkillPending>& list = state->pending;
    const u32 at = PendingLowerBound(list, skill, copy);
    // A repeated add only raises the count, so the UI hears of the first add and the last release.
    if (at < list.Count() && list[at].skill == skill && list[at].copy == copy) {
        ++list[at].refCount;
        return;
    }
    ChCliSkillModule& module = SkillModule();
    // The limit covers the lists of all agents together. pendingEntries counts entries, not
    // references, and has to follow every insertion and deletion.
    if (module.pendingEntries >= CHAR_SKILL_PENDING_MAX) {
        ChCliDrop(MSG_PENDING, "the pending lists are full", skill);
        return;
    }
    list.Insert(at, ChCliSkillPending{skill, copy, 1});
    ++module.pendingEntries;
    BroadcastPending(agent, skill, copy, 1);
}

void CharCliSkillPendingRelease(u32 agent, u32 skill, u32 copy) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    TArray<ChCliSkillPending>& list = state->pending;
    const u32 at = PendingLowerBound(list, skill, copy);
    if (at == list.Count() || list[at].skill != skill || list[at].copy != copy) {
        LogMsg(LOG_ERROR, "Pending skill %u copy %d not found", skill, copy);
        return;
    }
    // Keeps the decrement below from wrapping 0 to 0xFFFFFFFF.
    if (!list[at].refCount) {
        ChCliDrop(MSG_RELEASE, "pending->refCount", skill);
        return;
    }
    // After two adds the first release leaves the entry with a count of 1, and the second removes
    // it.
    if (--list[at].refCount)
        return;
    list.DeleteOrdered(at);
    --SkillModule().pendingEntries;
    BroadcastPending(agent, skill, copy, 0);
}

void CharCliSkillRemoveAgent(u32 agent) {
    ChCliSkillModule& module = SkillModule();
    TArray<ChCliHotKeyState*>& states = module.states;
    const u32 at = ChCliLowerBound(states, agent, SkillStateKey);
    if (at < states.Count() && states[at]->agent == agent) {
        // Taken off the total before the state is deleted, as the count is read from it.
        // Adrenaline entries of the agent stay queued, and AdrenalineUpdateDeferred skips them.
        module.pendingEntries -= states[at]->pending.Count();
        delete states[at];
        states.DeleteOrdered(at);
    }
}

// ---- Hot keys: the player's requests -------------------------------------------------------------

void CharCliSkillRequestUse(u32 agent, u32 key, u32 target) {
    ASSERT_MSG(key < CHAR_HOT_KEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !SkillOnGameMap())
        return;
    // Names the skill and copy, not the key number. Nothing changes locally; recharge and
    // adrenaline follow from received messages.
    ChCliSendSkillBarRequest(agent, state->hotKey[key].skill, state->hotKey[key].copy, target);
}

void CharCliSkillRequestSecond(u32 agent, u32 key) {
    ASSERT_MSG(key < CHAR_HOT_KEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !SkillOnGameMap())
        return;
    ChCliSendSkillBarRequestClear(agent, state->hotKey[key].skill, state->hotKey[key].copy);
}

namespace {

// Guards the two requests that put new skills on the bar; CharCliSkillRequestSwap does not ask it.
// Map 0 allows the change to everyone, any other map only with the client flag.
bool MayChangeBar() {
    return ChCliMission().getMap() == 0 || (CharCliGetClientFlags() & CHAR_CLIENT_FLAG_SYNTH);
}

}  // namespace

void CharCliSkillRequestSetHotKey(u32 agent, u32 key, u32 skill, u32 copy) {
    ASSERT_MSG(key < CHAR_HOT_KEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !MayChangeBar())
        return;
    ChCliSendSkillBarSetSlot(agent, key, skill, copy);
    state->hotKey[key] = CharCliHotKey{0, 0, 0, skill, copy};
    // The new skill starts enabled, whatever held for the old one in this key.
    state->disabledBits &= ~(1u << key);
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharCliSkillRequestSetBar(u32 agent, u32 count, const u32* skills) {
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state || !MayChangeBar())
        return;
    const u32 n = std::min(count, CHAR_HOT_KEYS);
    ChCliSendSkillBarSetAll(agent, n, skills);
    // Runs over all keys, not just n, so that those beyond the given skills end up empty.
    for (u32 i = 0; i < CHAR_HOT_KEYS; ++i) {
        CharCliHotKey& key = state->hotKey[i];
        key = CharCliHotKey{};
        if (i >= n)
            continue;
        key.skill = skills[i];
        // The caller gives no copy numbers, so each key counts the equal skills before it: 7, 9,
        // 7, 7 get copies 0, 0, 1, 2.
        for (u32 j = 0; j < i; ++j)
            key.copy += skills[j] == skills[i];
    }
    state->disabledBits = 0;
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void CharCliSkillRequestSwap(u32 agent, u32 key1, u32 key2) {
    ASSERT_MSG(key1 < CHAR_HOT_KEYS, "hotKey1 < arrsize(hotKeyState->hotKey)");
    ASSERT_MSG(key2 < CHAR_HOT_KEYS, "hotKey2 < arrsize(hotKeyState->hotKey)");
    ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return;
    CharCliHotKey& a = state->hotKey[key1];
    CharCliHotKey& b = state->hotKey[key2];
    // Two filled keys are swapped, and a single filled one is moved to the other's number. With
    // both empty nothing is sent. This has to come before the local swap, which changes what a and
    // b refer to.
    if (a.skill) {
        if (b.skill)
            ChCliSendSkillBarSwap(agent, a.skill, a.copy, b.skill, b.copy);
        else
            ChCliSendSkillBarMove(agent, a.skill, a.copy, key2);
    } else if (b.skill) {
        ChCliSendSkillBarMove(agent, b.skill, b.copy, key1);
    }
    std::swap(a, b);
    const u32 bit1 = state->disabledBits >> key1 & 1, bit2 = state->disabledBits >> key2 & 1;
    // The disabled bits travel with the skills. For keys 0 and 3 and bits 0b0001, both bits are
    // cleared and bit1 is put at key 3, giving 0b1000. Equal key numbers change nothing.
    state->disabledBits = (state->disabledBits & ~(1u << key1) & ~(1u << key2)) | bit2 << key1 | bit1 << key2;
    BroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// ---- Hot keys: queries -------------------------------------------------------------------------

void CharCliSkillGetHotKey(u32 agent, u32 key, u32* skill, u32* copy) {
    ASSERT_MSG(key < CHAR_HOT_KEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const ChCliHotKeyState* state = SkillFind(agent);
    *skill = state ? state->hotKey[key].skill : 0;
    *copy = state ? state->hotKey[key].copy : 0;
}

// Points into the agent's state, so it holds only until the agent is removed or the module is
// reset, and its content changes with later messages.
const CharCliHotKey* CharCliSkillGetHotKeyState(u32 agent, u32 key) {
    ASSERT_MSG(key < CHAR_HOT_KEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const ChCliHotKeyState* state = SkillFind(agent);
    return state ? &state->hotKey[key] : nullptr;
}

u32 CharCliSkillGetRechargeMs(u32 agent, u32 key) {
    const CharCliHotKey* state = CharCliSkillGetHotKeyState(agent, key);
    if (!state || state->rechargeEnd == CHAR_RECHARGE_READY)
        return 0;
    if (state->rechargeEnd == CHAR_RECHARGE_NEVER)
        return RECHARGE_NEVER_MS;
    // The signed difference stays right across a clock wrap: end 0x10 at clock 0xFFFFFFF0 leaves
    // 32. A wait that has run out reads as 1, not 0, since a key counts as ready only when it
    // carries CHAR_RECHARGE_READY.
    const i32 left = (i32)(state->rechargeEnd - TimeGetMs());
    return left > 0 ? (u32)left : 1;
}

u32 CharCliSkillIsDisabled(u32 agent, u32 key) {
    ASSERT_MSG(key < CHAR_HOT_KEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    const ChCliHotKeyState* state = SkillFind(agent);
    return state ? state->disabledBits >> key & 1 : 0;
}

u32 CharCliSkillIsPending(u32 agent, u32 skill, u32 copy) {
    const ChCliHotKeyState* state = SkillFind(agent);
    if (!state)
        return 0;
    // The index may be the end or a neighbouring pair, so the entry itself is compared.
    const u32 at = PendingLowerBound(state->pending, skill, copy);
    return at < state->pending.Count() && state->pending[at].skill == skill && state->pending[at].copy == copy;
}

u32 CharCliSkillIsCurrent(u32 agent, u32 key) {
    const ChCliHotKeyState* state = SkillFind(agent);
    return state && state->current == key;
}

// ---- Skill inventory ---------------------------------------------------------------------------

void CharCliSkillSetFirstBits(u32 count, const u32* words) {
    // count is in 32-bit words, the array wants bytes.
    SkillModule().firstBits.SetBytes(words, count * 4);
}

void CharCliSkillSetInventory(u32 count, const u32* words) {
    if (!InventoryWordsOk(MSG_INVENTORY, count, words))
        return;
    ChCliSkillModule& module = SkillModule();
    module.ownedBits.SetBytes(words, count * 4);
    // Copies of skills no longer owned go with them.
    TArray<ChCliSkillCopies>& list = module.m_inventoryCountSortArray;
    // Runs from the end, so a deletion shifts only entries already visited. An entry left behind
    // would give a skill its old count when it is owned again.
    for (u32 i = list.Count(); i-- > 0;) {
        if (!module.ownedBits.TestBit(list[i].skill))
            list.DeleteOrdered(i);
    }
    ChCliBroadcast(UI_MSG_SKILL_INVENTORY, nullptr);
}

void CharCliSkillSetCopies(u32 skill, u32 copies) {
    if (!SkillOk(MSG_COPIES, skill, true))
        return;
    if (!copies) {
        ChCliDrop(MSG_COPIES, "copies", skill);
        return;
    }
    if (copies > CHAR_SKILL_COPIES_MAX) {
        ChCliDrop(MSG_COPIES, "more copies than an account can own", copies);
        return;
    }
    ChCliSkillModule& module = SkillModule();
    // The bit and the entry are set together, since Copies reads an unowned skill as 0 whatever
    // the list says.
    SetOwned(module, skill, 1);
    SetCopiesEntry(module, skill, copies);
    // Copies are numbered from 0, so copies - 1 is the highest one: the third copy is number 2.
    const u32 notice[3] = {skill, copies - 1, 0xFFFFFFFF};
    ChCliBroadcast(UI_MSG_SKILL_COPY_ADDED, notice);
}

void CharCliSkillSetCount(u32 skill, u32 count) {
    if (!SkillOk(MSG_COUNT, skill, true))
        return;
    if (count > CHAR_SKILL_COPIES_MAX) {
        ChCliDrop(MSG_COUNT, "more copies than an account can own", count);
        return;
    }
    ChCliSkillModule& module = SkillModule();
    // Unlike CharCliSkillSetCopies, a count of 0 is allowed and ends the ownership, and no notice
    // is sent.
    SetOwned(module, skill, count ? 1 : 0);
    SetCopiesEntry(module, skill, count);
}

void CharCliSkillRemoved(u32 skill) {
    if (!SkillOk(MSG_REMOVED, skill, true))
        return;
    ChCliSkillModule& module = SkillModule();
    // Read before the bit is cleared, after which Copies would return 0.
    const u32 copies = Copies(module, skill);
    SetOwned(module, skill, 0);
    SetCopiesEntry(module, skill, 0);
    // One notice per copy from the highest down: 3 copies report 2, 1, 0. A skill that was not
    // owned reports none.
    for (u32 c = copies; c-- > 0;) {
        const u32 notice[2] = {skill, c};
        ChCliBroadcast(UI_MSG_SKILL_COPY_REMOVED, notice);
    }
}

void CharCliSkillReplaced(u32 newSkill, u32 oldSkill, u32 copy) {
    if (!SkillOk(MSG_REPLACED, newSkill, true) || !SkillOk(MSG_REPLACED, oldSkill, true))
        return;
    ChCliSkillModule& module = SkillModule();
    if (newSkill == oldSkill) {
        ChCliDrop(MSG_REPLACED, "targetSkill != sourceSkill", newSkill);
        return;
    }
    if ((i32)copy < 0) {
        ChCliDrop(MSG_REPLACED, "sourceSkillCopy >= 0", copy);
        return;
    }
    if (ChCliFind(module.m_inventoryCountSortArray, newSkill, CopiesKey)) {
        ChCliDrop(MSG_REPLACED, "!m_inventoryCountSortArray.Find(targetSkill)", newSkill);
        return;
    }
    const u32 copies = Copies(module, oldSkill);
    // Also refuses an oldSkill that is not owned, because its count is 0.
    if (copy >= copies) {
        ChCliDrop(MSG_REPLACED, "(unsigned)sourceSkillCopy < copies", copy);
        return;
    }
    SetOwned(module, newSkill, 1);
    const u32 added[3] = {newSkill, 0, 0xFFFFFFFF};
    ChCliBroadcast(UI_MSG_SKILL_COPY_ADDED, added);
    if (copies >= 2) {
        SetCopiesEntry(module, oldSkill, copies - 1);
    } else {
        SetCopiesEntry(module, oldSkill, 0);
        SetOwned(module, oldSkill, 0);
    }
    const u32 removed[2] = {oldSkill, copy};
    ChCliBroadcast(UI_MSG_SKILL_COPY_REMOVED, removed);

    const u32 controlled = CharCliAgentGetControlled();
    // Only the bar of the controlled agent is adjusted.
    if (ChCliHotKeyState* state = SkillFind(controlled)) {
        for (CharCliHotKey& key : state->hotKey) {
            if (key.skill != oldSkill)
                continue;
            // Closes the gap in the copy numbers. With copies 0, 1 and 2 on the bar and copy 1
            // replaced, 0 stays, 1 becomes the new skill and 2 becomes 1.
            if (key.copy == copy)
                key = CharCliHotKey{0, 0, 0, newSkill, 0};
            else if (key.copy > copy)
                --key.copy;
        }
    }
    PreloadEffects(newSkill);
    BroadcastAgent(UI_MSG_SKILL_BAR, controlled);
}

u32 CharCliSkillEnumOwned(u32* cursor, u32* skill, u32* copies) {
    const ChCliSkillModule& module = SkillModule();
    const u32 from = *cursor;
    // The search starts in the word of the cursor with the lower bits masked off: cursor 37 gives
    // word 1 and mask ~0u << 5, so bit 37 is the first one considered. At the end the outputs and
    // the cursor keep their values.
    const u32 bit = module.ownedBits.FindSet(from >> 5, ~0u << (from & 31));
    if (bit == BITARRAY_NONE)
        return 0;
    // Bit 0 is not expected, as InventoryWordsOk and SkillOk keep skill 0 from being owned.
    ASSERT_MSG(bit, "*skill");
    *skill = bit;
    *copies = Copies(module, bit);
    ASSERT_MSG(*copies, "*copies");
    *cursor = bit + 1;
    return 1;
}

u32 CharCliSkillGetCopies(u32 skill) {
    return Copies(SkillModule(), skill);
}
