// The item client: every item the game server announced (general data, detail, modifier codes,
// cached texts), the model files of new items, the inventories with their bags, weapon sets,
// held item and gold, the book texts, the market lists and the windows' requests. Its state is
// ItCliContext in property slot 16 (ItemCliContext.h); only the game thread calls it.
//
//   ItemCliReset, ItemCliEnableFileNotify          module life
//   ItemCliGet..., ItemCliIs..., ItemCliValidate   queries of items and inventories
//   ItemCliUse..., ItemCliMove..., ...             requests (one item message each)
//   ItemCliFormatGold, ItemCliGetPvp..., ...       texts
//
// Queries assert on ids our windows must not pass (the item or inventory does not exist);
// messages from the server are checked instead and a message that breaks a rule fails the
// connection with one Error line. Requests send nothing without the game connection (and report 0
// where they return a result).
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>
#include <vector>

constexpr u32 ITEM_ID_LIMIT            = 1u << 20;  // item ids that size the item table
constexpr u32 ITEM_CODES_MAX           = 64;
constexpr u32 ITEM_BAG_SLOTS           = 21;
constexpr u32 ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr u32 ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr u32 ITEM_BAG_SLOT_AUX        = 6;
constexpr u32 ITEM_BAG_SLOT_OWN        = 5;
constexpr u32 ITEM_BAG_SLOT_EQUIP      = 21;  // the equipped bag's slot (none of the 21)
constexpr u32 ITEM_EQUIP_SLOTS         = 9;
constexpr u32 ITEM_PLAYER_EQUIP_SETS   = 4;
constexpr u32 ITEM_EQUIP_SET_MASK      = 0xF;
constexpr u32 ITEM_DYE_MIX_MAX         = 4;
constexpr u32 ITEM_UPGRADE_SLOTS_MAX   = 4;
constexpr u32 ITEM_MARKET_LISTS        = 6;
constexpr u32 ITEM_BOOK_PAGES_MAX      = 18;
constexpr u32 ITEM_EQUIP_SPEC_ENTRIES  = 7;
constexpr u32 ITEM_TOOLS               = 10;

constexpr u32 ITEM_TYPE_BAG       = 3;
constexpr u32 ITEM_TYPE_HELD      = 6;  // a held item reported in effect in equipment slot 0
constexpr u32 ITEM_TYPE_COMPONENT = 8;
constexpr u32 ITEM_TYPE_BOOK      = 43;

constexpr u32 ITEM_BAG_TYPE_BASIC   = 1;
constexpr u32 ITEM_BAG_TYPE_EQUIP   = 2;
constexpr u32 ITEM_BAG_TYPE_AUX     = 3;
constexpr u32 ITEM_BAG_TYPE_STORAGE = 4;
constexpr u32 ITEM_BAG_TYPE_OWN     = 5;
constexpr u32 ITEM_BAG_TYPE_NONE    = 7;

constexpr u32 ITEM_FLAG_COMPOSITE     = 0x4;
constexpr u32 ITEM_FLAG_LOOT_DEF      = 0x40;
constexpr u32 ITEM_FLAG_NO_CUSTOMIZE  = 0x80;
constexpr u32 ITEM_FLAG_TAKEN_CLEAR   = 0x2000;
constexpr u32 ITEM_FLAG_TWO_HANDED    = 0x200000;
constexpr u32 ITEM_FLAG_PVP           = 0x10000000;
constexpr u32 ITEM_FLAG_INFO_TEXT     = 0x40000000;

constexpr u32 ITEM_FLAG_INTERNAL_ASSIGNED  = 0x1;
constexpr u32 ITEM_FLAG_INTERNAL_DETAIL    = 0x2;
constexpr u32 ITEM_FLAG_INTERNAL_INVENTORY = 0x4;

// Vendor service kinds (shared with the vendor windows and the character protocol).
enum : u32 {
    CHAR_TRANSACTION_BUY                  = 1,
    CHAR_TRANSACTION_COLLECT              = 2,
    CHAR_TRANSACTION_CRAFT                = 3,
    CHAR_TRANSACTION_CUSTOMIZE            = 4,
    CHAR_TRANSACTION_GUILD_ADD_SERVICE    = 5,
    CHAR_TRANSACTION_GUILD_ADJUST_FACTION = 6,
    CHAR_TRANSACTION_GUILD_REGISTER       = 8,
    CHAR_TRANSACTION_GUILD_TABARD         = 9,
    CHAR_TRANSACTION_LEARN_SKILL          = 10,
    CHAR_TRANSACTION_SELL                 = 11,
    CHAR_TRANSACTION_TRADE_BUY            = 12,
    CHAR_TRANSACTION_TRADE_SELL           = 13,
    CHAR_TRANSACTION_UNLOCK_HERO          = 14,
    CHAR_TRANSACTION_UNLOCK_ITEM          = 15,
    CHAR_TRANSACTION_UNLOCK_SKILL         = 16,
    CHAR_TRANSACTIONS                     = 17,
};

// The public view of an item: its leading fields, in this order and with these widths.
struct ItemData {
    u32 fileId;    // archive file id of the model (composite id for composite items); bit 31 clear
    u8  type;      // below ITEM_TYPES
    u8  material;
    u16 dye;       // packed dye colour, 0 = undyed
    u32 value;     // gold, as the merchants count it
    u32 flags;     // ITEM_FLAG_*
};
static_assert(offsetof(ItemData, fileId) == 0 && offsetof(ItemData, type) == 4 && offsetof(ItemData, material) == 5 &&
              offsetof(ItemData, dye) == 6 && offsetof(ItemData, value) == 8 && offsetof(ItemData, flags) == 12);

// The equipment record of an inventory (200 bytes and the received flag).
struct ItemEquipSpec {
    u32 count;
    struct Entry {
        u32 equipSlot, pvpItemIndex, upgradeCount, upgrades[3], dye;
    } entries[ITEM_EQUIP_SPEC_ENTRIES];
    u32 valid;
};
static_assert(sizeof(ItemEquipSpec) == 204);

// ---- Module life --------------------------------------------------------------------------------
void ItemCliReset();
void ItemCliEnableFileNotify();

// ---- Items --------------------------------------------------------------------------------------
const ItemData& ItemCliGetData(u32 itemId);
u32  ItemCliValidate(u32 itemId);
u32  ItemCliGetQuantity(u32 itemId);
u32  ItemCliGetFormulaIndex(u32 itemId);
u32  ItemCliGetFormulaParam(u32 itemId);
u32  ItemCliIsComposite(u32 itemId);
u32  ItemCliGetProfession(u32 itemId);
u32  ItemCliIsCustomized(u32 itemId);
u32  ItemCliCanCustomize(u32 itemId);
u32  ItemCliGetItemDef(u32 itemId, u32* def);
u32  ItemCliGetLootDef(u32 itemId, u32* def);
u32  ItemCliIsDetailHigh(u32 itemId);
const char16_t* ItemCliGetName(u32 itemId, u32 nameFlags, u32 quantity);
const char16_t* ItemCliGetNameEx(u32 itemId, u32 nameFlags, u32 quantity, u32 extra, const char16_t** text,
                                 const char16_t** info);
const char16_t* ItemCliGetNameDesc(u32 itemId, u32 nameFlags, u32 quantity, const char16_t** text,
                                   const char16_t** info);
const char16_t* ItemCliGetInfoText(u32 itemId, u32 nameFlags, u32 extra);
u32 ItemCliGetColor(u32 itemId);
u32 ItemCliGetDyeColor(u32 itemId, u32* packed);
u32 ItemCliGetElement(u32 itemId);
u32 ItemCliGetViewFlag(u32 itemId);
u32 ItemCliGetUseType(u32 itemId);
u32 ItemCliGetToolType(u32 itemId);
u32 ItemCliGetUnlockValue(u32 itemId);
u32 ItemCliGetPvpItemIndex(u32 itemId);
u32 ItemCliGetBook(u32 itemId);
u32 ItemCliGetBookPages(u32 itemId);
// The item shown by an item agent (asserts that the agent is one).
u32 ItemCliGetAgentItemId(u32 agentId);

// ---- Inventories --------------------------------------------------------------------------------
u32  ItemCliGetPlayerInventoryId();
u32  ItemCliHasPlayerInventory();
u32  ItemCliGetItemInventoryId(u32 itemId);
u32  ItemCliGetBagId(i32 bagSlot);
u32  ItemCliGetBagItemId(u32 bagSlot);
u32  ItemCliGetBagItemCount(u32 bagSlot);
u32  ItemCliGetBagCapacity(u32 bagSlot);
void ItemCliGetBagItems(u32 bagSlot, std::vector<u32>* ids);
void ItemCliGetItemBag(u32 itemId, u32* bagSlot, u32* itemCount);
u32  ItemCliGetItemBagSlot(u32 itemId);
u32  ItemCliGetItemSlot(u32 itemId);
u32  ItemCliGetEquipSlot(u32 itemId);
u32  ItemCliIsBasicBagSlot(u32 slot);
u32  ItemCliGetStorageBagCount();
u32  ItemCliGetGold();
u32  ItemCliGetStorageGold();
u32  ItemCliGetEquippedItem(u32 inventoryId, u32 equipSlot, u32* inEffect);
void ItemCliGetInventoryItemIds(u32 inventoryId, u32 max, u32* ids, u32* count);
u32  ItemCliFindNextItemByDef(u32 defId, u32 prevItemId);
u32  ItemCliGetActiveEquipSet();
u32  ItemCliGetEquipSetItems(u32 set, u32 ids[2]);
u32  ItemCliGetEquipSetMask(u32 itemId);
u32  ItemCliIsEquippable(u32 itemId);
u32  ItemCliGetEquipMask(u32 itemId);
u32  ItemCliGetTypeEquipSlot(u32 type);
u32  ItemCliGetEquipSpec(u32 inventoryId, ItemEquipSpec* out);
u32  ItemCliHasEquipSpec(u32 inventoryId);
void ItemCliRequestEquipSpec(u32 inventoryId);

// ---- Requests -----------------------------------------------------------------------------------
void ItemCliUseItem(u32 itemId);
void ItemCliUseBook(u32 itemId);
void ItemCliCombineItems(u32 sourceItemId, u32 targetItemId, u32 page);
void ItemCliExtractBookPage(u32 sourceItemId, u32 page, i32 bagSlot, u32 slot);
void ItemCliDestroyItem(u32 itemId);
void ItemCliDyeItem(u32 dstItemId, u32 count, const u32* dyeItemIds);
void ItemCliEquipBag(u32 itemId, i32 bagSlot);
void ItemCliApplyItem(u32 srcItemId, u32 dstItemId);
void ItemCliUseTome(u32 itemId, u32 choice);
u32  ItemCliMoveItem(u32 itemId, i32 bagSlot, u32 slot);
u32  ItemCliMoveItemQuantity(u32 itemId, u32 quantity, i32 bagSlot, u32 slot);
void ItemCliAcceptAuxItems(u32 bagSlot);
void ItemCliSwapBagSlots(i32 firstSlot, i32 secondSlot);
void ItemCliApplyToInventoryItem(u32 sourceItemId, u32 targetInventoryId, u32 targetItemId);
void ItemCliSendRequest(u32 msgId);  // 0x78, 0x79, 0x7a, 0x81, 0x82
void ItemCliSendChoice(u32 choice);
void ItemCliMoveGold(u32 gold, u32 storageGold);
void ItemCliMoveBag(u32 itemId, u32 bagSlot, u32 slot);
void ItemCliUseToolItem(u32 itemId);
void ItemCliApplyUpgrade(u32 value, u32 upgradeItemId);
void ItemCliSendTargetItem(u32 targetInventoryId, u32 targetItemId);
void ItemCliSetEquipColor(u32 equipSlot, u32 color);
void ItemCliCreatePvpItem(u32 inventoryId, u32 pvpItemIndex, u32 unlockCount, const u32* unlockIds, u32 dye,
                          u32 equipSlot, u32 flags);

// ---- Book texts, market lists -------------------------------------------------------------------
u32 ItemCliGetBookText(u32 itemId, u32 page, const char16_t* out[4]);

struct ItemMarketEntry {
    u32 itemId, first, second, listedAt;
};
// The published list (null until its first publication) and its value.
const std::vector<ItemMarketEntry>* ItemCliGetMarketList(u32 list, u32* value);

// ---- Texts and upgrades -------------------------------------------------------------------------
const char16_t* ItemCliFormatGold(u32 amount, u32 shortForm);
const char16_t* ItemCliGetElementName(u32 element);
const char16_t* ItemCliGetPvpItemName(u32 pvpItemIndex, u32 nameFlags, const char16_t** text, const char16_t** info);
const char16_t* ItemCliGetPvpUnlockName(u32 unlockIndex, u32 nameFlags, u32 codeCount, const u32* codes,
                                        const char16_t** text, const char16_t** info);
u32 ItemCliGetPvpItemRequirement(u32 pvpItemIndex, u32* attribute, u32* value);
u32 ItemCliCanApplyUpgrade(u32 baseItemId, u32 componentItemId);
