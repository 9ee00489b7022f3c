// Skill bars and skill copies: per agent eight hot keys with their skill, copy, adrenaline,
// recharge, disabled and pending states and the current key; the player's own bar changes; and
// the controlled character's skill inventory with the number of copies of each skill.
//
//   Received    CharCliSkillSetBar (0xda), ...SetHotKey (0xd9), ...AdrenalineGain (0xcf),
//               ...AdrenalineClear (0xd0), ...AdrenalineSet (0xd1), ...AdrenalineUse (0xd2),
//               ...Recharge (0xe5), ...RechargeExact (0xe8), ...RechargeNever (0xe7),
//               ...RechargeClear (0xe6), ...SetDisabled (0x64), ...SetDisabledAll (0x65),
//               ...SetCurrent (0x68), ...ClearCurrent (0x69), ...PendingAdd (0xe4),
//               ...PendingRelease (0xe2, 0xe3); inventory: ...SetFirstBits (0xd3),
//               ...SetInventory (0xdb), ...SetCopies (0xdc), ...SetCount (0xdd), ...Removed (0xde),
//               ...Replaced (0xd6)
//   Requests    CharCliSkillRequestUse (0x1c), ...RequestSecond (0x1d), ...RequestSetHotKey (0x5c),
//               ...RequestSetBar (0x5d), ...RequestSwap (0x5e, 0x5f)
//   Modules     CharCliSkillRemoveAgent (the agent leaves the modules)
//
// Received data that breaks a rule (a hot key above 7, a skill of 0 or beyond the skill table
// where one is required, 0 copies or more than CHAR_SKILL_COPIES_MAX, a replacement that breaks
// its rules, a release of a skill that is not pending, a bar for an agent id at or above
// CHAR_CLI_AGENT_LIMIT, a new pending entry past CHAR_SKILL_PENDING_MAX) is dropped with one
// Error line. Times: recharge ends on TimeGetMs. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Const/ConstUiMsgIds.h"

constexpr u32 CHAR_HOT_KEYS        = 8;
constexpr u32 CHAR_HOT_KEY_NONE    = 8;  // no current key
constexpr u32 CHAR_RECHARGE_READY  = 0;
constexpr u32 CHAR_RECHARGE_NEVER  = 0xFFFFFFFF;
constexpr u32 CHAR_ADRENALINE_STRIKE = 25;
// Copies of one skill a message may report: the removal of a skill announces each copy, so a
// count from the server bounds that loop.
constexpr u32 CHAR_SKILL_COPIES_MAX = 256;
// Pending entries of all agents together: a new one past this is dropped with a line, so that a
// server naming ever new skills and copies cannot grow the lists without bound.
constexpr u32 CHAR_SKILL_PENDING_MAX = 0x10000;

struct CharCliHotKey {
    u32 adrenaline;
    u32 adrenalineShown;
    u32 rechargeEnd;  // TimeGetMs time; CHAR_RECHARGE_READY, CHAR_RECHARGE_NEVER
    u32 skill;        // 0 empty
    u32 copy;
};

struct ChCliSkillPending {
    u32 skill;
    u32 copy;
    u32 refCount;
};

struct ChCliHotKeyState {
    u32                       agent = 0;
    CharCliHotKey             hotKey[CHAR_HOT_KEYS] = {};
    u32                       disabledBits = 0;
    TArray<ChCliSkillPending> pending{32};  // sorted by (skill, copy)
    u32                       current = CHAR_HOT_KEY_NONE;
};

struct ChCliSkillCopies {
    u32 skill;
    u32 copies;  // more than 1
};

struct ChCliSkillModule {
    ChCliSkillModule() = default;
    ~ChCliSkillModule() { Reset(); }
    ChCliSkillModule(const ChCliSkillModule&) = delete;
    ChCliSkillModule& operator=(const ChCliSkillModule&) = delete;
    void Reset();  // hot-key states and the adrenaline updates; the inventory stays
    void Release();  // everything, the inventory first; the arrays end without storage

    TArray<ChCliHotKeyState*> states{8};  // sorted by agent
    u32                       pendingEntries = 0;  // pending entries of every state
    TArray<u32>               skillAdrenalineUpdateArray{64};
    u32                       adrenalineCallsDropped = 0;  // queued calls whose agents a reset dropped
    CBitArray                 firstBits{64};
    CBitArray                 ownedBits{64};
    TArray<ChCliSkillCopies>  m_inventoryCountSortArray{32};
};

struct CharCliUiSkillGain {
    u32   agent;
    float amount;
};
struct CharCliUiSkillRecharge {
    u32   agent;
    u32   skill;
    u32   copy;
    float value;
    float seconds;
};

// ---- Hot keys: received ------------------------------------------------------------------------
void CharCliSkillSetBar(u32 agent, u32 count, const u32* skills, const u32* copies, u32 fresh);
void CharCliSkillSetHotKey(u32 agent, u32 key, u32 skill, u32 copy);
void CharCliSkillAdrenalineGain(u32 agent, u32 amount);
void CharCliSkillAdrenalineClear(u32 agent);
void CharCliSkillAdrenalineSet(u32 agent, u32 skill, u32 copy, u32 value);
void CharCliSkillAdrenalineUse(u32 agent, u32 skill, u32 copy);
void CharCliSkillRecharge(u32 agent, u32 skill, u32 copy, u32 seconds);
void CharCliSkillRechargeExact(u32 agent, u32 skill, u32 copy, u32 value, float seconds);
void CharCliSkillRechargeNever(u32 agent, u32 skill, u32 copy);
void CharCliSkillRechargeClear(u32 agent, u32 skill, u32 copy);
void CharCliSkillSetDisabled(u32 agent, u32 key, u32 on);
void CharCliSkillSetDisabledAll(u32 agent, u32 bits);
void CharCliSkillSetCurrent(u32 agent, u32 skill, u32 copy);
void CharCliSkillClearCurrent(u32 agent);
void CharCliSkillPendingAdd(u32 agent, u32 skill, u32 copy);      // also the client's own skill use
void CharCliSkillPendingRelease(u32 agent, u32 skill, u32 copy);
void CharCliSkillRemoveAgent(u32 agent);

// ---- Hot keys: the player's requests (nothing without the agent's state) ---------------------------
void CharCliSkillRequestUse(u32 agent, u32 key, u32 target);  // game maps only
void CharCliSkillRequestSecond(u32 agent, u32 key);     // game maps only
// Outside outposts only for a synthetic character (CHAR_CLIENT_FLAG_SYNTH).
void CharCliSkillRequestSetHotKey(u32 agent, u32 key, u32 skill, u32 copy);
void CharCliSkillRequestSetBar(u32 agent, u32 count, const u32* skills);
void CharCliSkillRequestSwap(u32 agent, u32 key1, u32 key2);

// ---- Hot keys: queries -------------------------------------------------------------------------
void CharCliSkillGetHotKey(u32 agent, u32 key, u32* skill, u32* copy);  // 0, 0 without state
const CharCliHotKey* CharCliSkillGetHotKeyState(u32 agent, u32 key);     // null without state
u32  CharCliSkillGetRechargeMs(u32 agent, u32 key);  // 0 ready, 0x7FFFFFFF never, at least 1 while recharging
u32  CharCliSkillIsDisabled(u32 agent, u32 key);
u32  CharCliSkillIsPending(u32 agent, u32 skill, u32 copy);
u32  CharCliSkillIsCurrent(u32 agent, u32 key);

// ---- Skill inventory ---------------------------------------------------------------------------
void CharCliSkillSetFirstBits(u32 count, const u32* words);  // 0xd3
void CharCliSkillSetInventory(u32 count, const u32* words);  // 0xdb
void CharCliSkillSetCopies(u32 skill, u32 copies);           // 0xdc
void CharCliSkillSetCount(u32 skill, u32 count);             // 0xdd
void CharCliSkillRemoved(u32 skill);                         // 0xde
void CharCliSkillReplaced(u32 newSkill, u32 oldSkill, u32 copy);  // 0xd6
u32  CharCliSkillEnumOwned(u32* cursor, u32* skill, u32* copies);  // 1 and the next owned skill, 0 at the end
u32  CharCliSkillGetCopies(u32 skill);  // 0 when not owned
