// The item client's records and its context in property slot 16, with the operations the
// message handlers, requests and queries share (the module's files and its tests).
#pragma once

#include "Item/Cli/ItemCli.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Spare.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct ItemCliInventory;
struct MsgConn;

namespace ItemClient {

struct CBag;
class CReserveTimer;

// The class data of an item agent (its class data word is the record's slot + 1).
struct AgentRecord {
    u32 agentId;
    u32 itemId;
};

struct CItem {
    u32             m_itemId;
    u32             m_agentId;
    CBag*           m_bag;        // the bag this item forms, or null
    CBag*           m_bagParent;  // the bag that holds it, or null
    u32*            m_code;       // modifier codes ended by ITEM_CODE_TERMINATOR, or null
    u32             m_codeCount;  // words in m_code, terminator included
    std::u16string* m_customName;
    ItemData        m_data;
    u32             m_defId;
    std::u16string* m_infoText;
    std::u16string* m_nameCodes;
    std::u16string* m_name;
    std::u16string* m_desc;
    u32             m_internalFlags;
    u32             m_price;
    u16             m_formula;
    u8              m_formulaParam;
    u16             m_quantity;
    u8              m_setMask;
    u8              m_profession;
    u8              m_slot;

    CBag* GetBag() const { return m_bag; }
    u32   GetType() const { return m_data.type; }
    bool  IsAssigned() const { return m_internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED; }
    bool  IsDetailHigh() const { return m_internalFlags & ITEM_FLAG_INTERNAL_DETAIL; }
    bool  IsInInventory() const { return m_internalFlags & ITEM_FLAG_INTERNAL_INVENTORY; }
    bool  FlagInternalTest(u32 flag) const { return m_internalFlags & flag; }
    u32   GetModValue(u32 id, u32 def) const;
    u32   GetModValueFull(u32 id, u32 def) const;
    ItemCliInventory* GetInventory() const;
};

struct CBag {
    u32                 m_bagType = ITEM_BAG_TYPE_NONE;
    u32                 m_bagSlot = ITEM_BAG_SLOT_EQUIP;
    u32                 m_bagId = 0;
    CItem*              m_item = nullptr;
    u32                 m_itemCount = 0;
    ItemCliInventory*   m_inventory = nullptr;
    std::vector<CItem*> m_slots;
    u32                 m_index = 0;  // its place in the bag table

    CItem* GetItem(u32 slot) const { return slot < m_slots.size() ? m_slots[slot] : nullptr; }
    u32    GetCapacity() const { return (u32)m_slots.size(); }
    ItemCliInventory* GetInventory() const { return m_inventory; }
};

struct FileDef {
    u32 fileId;
};

struct CFileTable {
    CSpare                             m_pool;
    std::unordered_map<u32, FileDef*>  m_defs;
    std::vector<u32>                   m_scratch;
    std::vector<u32>                   m_pending;
    u32                                m_callbackSet = 0;
    u32                                m_notify = 0;
};

}  // namespace ItemClient

struct ItemCliInventory {
    u32                     m_inventoryId = 0;
    ItemClient::CBag*       m_bag[ITEM_BAG_SLOTS] = {};
    ItemClient::CBag*       m_bagEquip = nullptr;
    ItemClient::CItem*      m_heldItem = nullptr;
    u32                     m_storageBagCount = 0;
    ItemClient::CItem*      m_equipSets[ITEM_PLAYER_EQUIP_SETS][2] = {};
    u32                     m_activeEquipSet = 0;
    std::unique_ptr<ItemEquipSpec> m_equipSpec;
    u32                     m_isOther = 0;
    u32                     m_gold = 0;
    u32                     m_storageGold = 0;

    u32 IsItemActive(const ItemClient::CItem* item) const;
};

struct ItemBookPage {
    std::u16string text[4];
};

struct ItemMarketList {
    std::vector<ItemMarketEntry> entries;
    u32                          value = 0;
    std::unordered_map<u32, u32> perItem;  // the number of entries of each item id
};

struct ItCliContext {
    std::vector<ItemClient::CBag*>      m_bagArray;
    std::unordered_map<u32, ItemClient::CBag*> m_bagById;  // each bag of the table by its id (ids are unique)
    std::vector<u32>                    m_bagFree;
    CSpare                              m_bagPool;
    std::vector<std::vector<ItemBookPage>> m_books;
    ItemClient::CFileTable              m_files;
    std::vector<ItemClient::CItem*>     m_itemArray;
    CSpare                              m_itemPool;
    std::unordered_map<u32, ItemCliInventory*> m_inventoryTable;
    ItemCliInventory*                   m_player = nullptr;
    // The inventories whose held item or weapon set places name an item, each with the number of
    // its places that do, so that an item's end clears them without a walk of every inventory.
    std::unordered_map<const ItemClient::CItem*, std::unordered_map<ItemCliInventory*, u32>> m_itemPlaces;
    std::vector<ItemMarketEntry>        m_marketPending;
    std::unique_ptr<ItemMarketList>     m_market[ITEM_MARKET_LISTS];
    // Reservations by item id (one timer each) and the class data of the item agents.
    std::unordered_map<u32, ItemClient::CReserveTimer*> m_timers;
    std::vector<ItemClient::AgentRecord*> m_agents;
    std::vector<u32>                      m_agentFree;
};

ItCliContext* ItemCliGetContext();

// The player's inventory (asserts that there is one).
inline ItemCliInventory* ItemCliPlayer() {
    ItemCliInventory* inventory = ItemCliGetContext()->m_player;
    ASSERT_MSG(inventory, "inventory");
    return inventory;
}

namespace ItemClient {

// Items.
CItem* Find(u32 itemId);        // null when none
CItem* Get(u32 itemId, const char* assertText = "item");  // asserts
bool   SetGeneral(u32 itemId, u32 fileId, u32 type, u32 material, u32 dye, u32 formula, u32 formulaParam, u32 flags,
                  u32 value);  // returns whether it existed
void   SetDetail(u32 itemId, u32 defId, u32 quantity, const char16_t* nameCodes, u32 codeCount, const u32* codes);
void   RebuildTexts(CItem* item);
void   NotifyChanged(CItem* item);
void   DestroyItem(CItem* item);
void   AddFiles(u32 itemId, u32 count, const u32* fileIds);
void   RequestCompositeFiles(u32 fileId);
void   FileTableReset();
void   Broadcast(u32 msgId, const void* payload);
template <class... W>
void BroadcastWords(u32 msgId, W... words) {
    const u32 payload[] = {(u32)words...};
    Broadcast(msgId, payload);
}

// Inventories and bags.
ItemCliInventory* FindInventory(u32 inventoryId);
CBag*  FindBag(u32 bagId);
void   CreateInventory(u32 inventoryId, u32 other);
void   DestroyInventory(ItemCliInventory* inventory);
void   DestroyAllBags();
void   DestroyBag(CBag* bag);
void   CreateBag(ItemCliInventory* inventory, u32 bagType, u32 slot, u32 bagId, u32 capacity, u32 itemId);
void   UseItemAsBag(ItemCliInventory* inventory, u32 slot, u32 bagId, u32 capacity, CItem* item);
void   DetachBag(ItemCliInventory* inventory, CBag* bag);
void   ReleaseBagItem(ItemCliInventory* inventory, CItem* item, CBag* target, u32 slot);
void   AddItem(CItem* item, CBag* bag, u32 slot);
void   RemoveFromBag(CItem* item, CBag* bag, u32 slot);
void   MoveItem(CItem* item, CBag* target, u32 slot);
void   RemoveItem(CItem* item);
void   SwapItems(CItem* item1, CItem* item2);
void   SwapBagSlots(ItemCliInventory* inventory, u32 firstSlot, u32 secondSlot);
void   CompactBag(ItemCliInventory* inventory, CBag* bag);
void   ResizeBag(ItemCliInventory* inventory, CBag* bag, u32 capacity);
void   AddGold(ItemCliInventory* inventory, u32 delta);
void   AddStorageGold(ItemCliInventory* inventory, u32 delta);
void   SetEquipSet(ItemCliInventory* inventory, u32 set, CItem* primary, CItem* secondary);
void   SetActiveEquipSet(ItemCliInventory* inventory, u32 set);
void   SetHeldItem(ItemCliInventory* inventory, CItem* item);
void   FillEquipSpec(ItemCliInventory* inventory, const ItemEquipSpec& spec);
// Points a place of the inventory (its held item, a weapon set place) at the item, or at none.
void   SetPlace(ItemCliInventory* inventory, CItem*& place, CItem* item);
// The item leaves every place that refers to it without a message (weapon sets, held items).
void   ScrubReferences(CItem* item);

// World items: the item agents and reservations.
void RegisterAgentDef();
void FreeAgentRecords();                      // with the context
void ReserveItem(u32 itemId, u32 owner, float seconds);
void UnassignItem(CItem* item);
void ItemTaken(CItem* item, u32 takerId);
u32  ReserveMilliseconds(float seconds);      // the clamped duration

// Market lists and book texts.
void MarketAddPending(u32 itemId, u32 first, u32 second, u32 ageSeconds);
void MarketPublish(u32 list, u32 value);
void MarketDrop(u32 itemId);
void MarketClear();
void SetBookText(u32 book, u32 page, const char16_t* const text[4]);

// The game connection (null without one) and the downloader.
MsgConn* GetConn();
void     DownloadRequest(u32 count, const u32* fileIds, u32 flags);

}  // namespace ItemClient

// Links the item channel's registration into whatever uses the item client.
void ItemCliMsgLink();
