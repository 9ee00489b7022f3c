// PvP equipment tables: the items a player may equip for PvP play and the unlocks (upgrades).
//
//   ITEM_PVP_ITEM_COUNT      item rows 0..339 (file id 0 = empty row; row 0 is empty)
//   ITEM_PVP_UNLOCK_COUNT    unlock rows 0..389
//   ConstItemPvpGetItem, ConstItemPvpGetUnlock   rows
#pragma once

#include "Base/Os/Types.h"

constexpr u32 ITEM_PVP_ITEM_COUNT = 340;
constexpr u32 ITEM_PVP_UNLOCK_COUNT = 390;
constexpr u32 ITEM_UPGRADE_SLOTS = 3;  // upgrade slots of an equipment template item
constexpr u32 ITEM_PVP_PROFESSION_ANY = 11;
constexpr u32 ITEM_PVP_UNLOCK_HIDDEN = 1;  // hidden bit 0: never offered

// Modifier codes (the item client's modifier words): bits 20..29 name the kind; kind 0x279 holds
// an attribute in bits 8..17 and its value in bits 0..7, and kind 0x001 does the same when no
// 0x279 code follows.
constexpr u32 ITEM_MOD_KIND_MASK      = 0x3FF00000;
constexpr u32 ITEM_MOD_KIND_ATTRIBUTE = 0x27900000;
constexpr u32 ITEM_MOD_KIND_ATTRIBUTE_WEAK = 0x00100000;

struct ItemPvpItem {
    u32        fileId;      // 0 = empty row
    u32        nameId;
    u32        itemType;
    u32        dye;         // packed dye colour of the icon
    u32        profession;  // ITEM_PVP_PROFESSION_ANY = any
    u32        chapter;     // 0, 2 or 3: offered when that bit of the PvP chapter access is set
    u32        itemFlags;
    u32        modCount;
    const u32* mods;
};
struct ItemPvpUnlock {
    u32        fileId;
    u32        nameId;
    u32        targetType;  // the item type an upgrade fits, or a group 37..41
    u32        chapter;
    u32        itemFlags;
    u32        hidden;      // bit 0: never offered
    u32        profession;  // ITEM_PVP_PROFESSION_ANY = any
    u32        unlockId;    // unique, 0 in row 0
    u32        modCount;    // 3 or 5: the unlock's default modifier codes
    const u32* mods;
};

const ItemPvpItem*   ConstItemPvpGetItem(u32 index);          // asserts "index < ITEM_PVP_ITEM_COUNT"
const ItemPvpUnlock* ConstItemPvpGetUnlock(u32 unlockIndex);  // asserts "unlockIndex < ITEM_PVP_UNLOCK_COUNT"

namespace constdata {
extern const ItemPvpItem   g_pvpItem[ITEM_PVP_ITEM_COUNT];
extern const ItemPvpUnlock g_pvpUnlock[ITEM_PVP_UNLOCK_COUNT];
}  // namespace constdata
