// Account client: what the game server reports about the account as a whole, and what the
// interface asks of it.
//
//   Queries     AccountCliFeatureGetAvailable, AccountCliFeatureGetTotal, AccountCliGetUnlocks,
//               AccountCliGetUnlockedSkills, AccountCliUnlocksReceived, AccountCliUnlockGetText
//   Leave game  AccountCliReset
//   Calls up    AccountCliItemProcs (the item client's unlock texts), AccountCliSetItemProcs
//   UI messages UI_MSG_ACCOUNT_* with their payloads
//
// The account messages (0x0f-0x1d on the game connection) join the game channel at static
// initialisation; their handlers keep the state in the account context (property slot 10,
// AccountCliContext.h) and announce each change with a UI message. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/BitArray.h"

// UI messages (p1 points to the payload named, p2 is 0).
constexpr u32 UI_MSG_ACCOUNT_FEATURE         = 0x10000001;  // AccountCliFeatureMsg
constexpr u32 UI_MSG_ACCOUNT_HERO_LOCKED     = 0x100000a7;  // AccountCliHeroMsg
constexpr u32 UI_MSG_ACCOUNT_UNLOCK_REMOVED  = 0x100000a8;  // AccountCliUnlockRemovedMsg
constexpr u32 UI_MSG_ACCOUNT_SKILL_LOCKED    = 0x100000a9;  // AccountCliSkillMsg
constexpr u32 UI_MSG_ACCOUNT_HERO_UNLOCKED   = 0x100000be;  // AccountCliHeroUnlockedMsg
constexpr u32 UI_MSG_ACCOUNT_HEROES          = 0x100000bf;  // none: the hero bits were replaced
constexpr u32 UI_MSG_ACCOUNT_UNLOCK_ADDED    = 0x100000c0;  // AccountCliUnlockAddedMsg
constexpr u32 UI_MSG_ACCOUNT_SKILL_UNLOCKED  = 0x100000c3;  // AccountCliSkillMsg
constexpr u32 UI_MSG_ACCOUNT_SKILLS          = 0x100000c4;  // none: the skill bits were replaced
constexpr u32 UI_MSG_ACCOUNT_NOTICE          = 0x100000c6;  // the notice text (const char16_t*)
constexpr u32 UI_MSG_ACCOUNT_UNLOCKS         = 0x100000fc;  // none: a whole unlock list was committed

struct AccountCliFeatureMsg {
    u32 feature;
    u32 total;
    u32 used;
};
struct AccountCliHeroMsg {
    u32 hero;
};
struct AccountCliHeroUnlockedMsg {
    u32 hero;
    u32 value;  // passed on as the server sent it
    u32 lookA;
    u32 lookB;
};
struct AccountCliSkillMsg {
    u32 skill;
    u32 reserved;  // 0
};
struct AccountCliUnlockRemovedMsg {
    u32 unlockIndex;
};
struct AccountCliUnlockAddedMsg {
    u32             unlockIndex;
    const char16_t* text;
    const char16_t* secondText;
    u32             kind;  // the first field of the unlock's row
};

// The feature's total minus its used count; 0 when none is left or the account has no entry.
u32 AccountCliFeatureGetAvailable(u32 accountFeature);
u32 AccountCliFeatureGetTotal(u32 accountFeature);  // 0 without entry
// The committed unlocks' bits (bit n: unlock n is owned) and the account's skill bits.
void AccountCliGetUnlocks(const CBitArray** unlocks);
void AccountCliGetUnlockedSkills(const CBitArray** unlockedSkills);
u32  AccountCliUnlocksReceived();  // 1 once a whole unlock list was committed
// The item client's texts of an unlock with the account's upgrade values (the row's defaults when
// the account has none). Clears both outputs first. Asserts "unlockIndex < ITEM_PVP_UNLOCK_COUNT".
const char16_t* AccountCliUnlockGetText(u32 unlockIndex, u32 flags, const char16_t** text,
                                        const char16_t** secondText);
// Drops the features and a half-received unlock list (the mission client, leaving a game).
void AccountCliReset();

// The item client's part, which lies above this module; it fills the table at start.
struct AccountCliItemProcs {
    // Texts of a PvP unlock with the given upgrade values; null entries answer null texts.
    const char16_t* (*pvpUnlockGetText)(u32 unlockIndex, u32 flags, u32 valueCount, const u32* values,
                                        const char16_t** text, const char16_t** secondText);
};
void AccountCliSetItemProcs(const AccountCliItemProcs* procs);  // copies the table; null empties it
