// PvP equipment tables: the item rows and the unlock (upgrade) rows with their default values.
//
//   ITEM_PVP_ITEM_COUNT      PvP item rows 0..339
//   ITEM_PVP_UNLOCK_COUNT    unlock rows 0..389
//   ConstItemPvpGetUnlock    an unlock's row
//
// The game's rows are not part of this tree yet: every unlock reads as a zero row (kind 0, no
// default values) until they are (docs/stand-ins.md); tests install rows (ConstTest.h).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 ITEM_PVP_ITEM_COUNT = 340;
constexpr u32 ITEM_PVP_UNLOCK_COUNT = 390;
constexpr u32 ITEM_UPGRADE_SLOTS = 3;
constexpr u32 ITEM_PVP_UNLOCK_VALUES = 4;  // default upgrade values a row holds at most

struct ItemPvpUnlock {
    u32 kind;                            // the first field: what the unlock notice shows
    u32 valueCount;                      // default upgrade values in use (≤ ITEM_PVP_UNLOCK_VALUES)
    u32 values[ITEM_PVP_UNLOCK_VALUES];  // default upgrade values
};

const ItemPvpUnlock* ConstItemPvpGetUnlock(u32 unlockIndex);  // asserts "unlockIndex < ITEM_PVP_UNLOCK_COUNT"
