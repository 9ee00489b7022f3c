// Inventories and bags: placement of items, equipped items in effect, weapon sets, gold, and the
// inventory queries of the windows.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"

#include "Base/Os/Err.h"
#include "Const/ConstUiMsgIds.h"
#include "Item/ItemName.h"

#include <new>

using namespace ItemClient;

namespace {

u32 InventoryIdOf(const CBag* bag) { return bag->m_inventory ? bag->m_inventory->m_inventoryId : 0; }

// True only while the bag is attached as its inventory's equipped bag. AddItem and RemoveFromBag
// rely on this when they use the inventory without a null test.
bool IsEquipBag(const CBag* bag) {
    return bag->m_bagType == ITEM_BAG_TYPE_EQUIP && bag->m_inventory && bag->m_inventory->m_bagEquip == bag;
}

// The player's bag in a bag slot (21: the equipped bag), or null.
CBag* PlayerBag(u32 bagSlot) {
    ItemCliInventory* inventory = ItemCliPlayer();
    if (bagSlot == ITEM_BAG_SLOT_EQUIP)
        return inventory->m_bagEquip;
    return bagSlot < ITEM_BAG_SLOTS ? inventory->m_bag[bagSlot] : nullptr;
}

// Repeats the equipped message for a weapon slot whose item did not move, because whether it is in
// effect depends on the other slot and on the held item.
void RefreshWeaponSlot(ItemCliInventory* inventory, u32 slot) {
    const CBag* equip = inventory->m_bagEquip;
    if (equip && slot < equip->GetCapacity()) {  // a slot past a short equipped bag holds nothing
        if (CItem* item = equip->GetItem(slot))
            BroadcastWords(UI_MSG_ITEM_EQUIPPED, inventory->m_inventoryId, item->m_itemId, slot,
                           inventory->IsItemActive(item));
    }
    // Sent after the slot's own item, which a held item puts out of effect, so the last message
    // for slot 0 names the held item with 1.
    if (slot == 0 && inventory->m_heldItem && inventory->m_heldItem->m_data.type == ITEM_TYPE_HELD)
        BroadcastWords(UI_MSG_ITEM_EQUIPPED, inventory->m_inventoryId, inventory->m_heldItem->m_itemId, 0, 1);
}

void UpdateActiveSet(ItemCliInventory* inventory) {
    CBag* equip = inventory->m_bagEquip;
    ASSERT_MSG(equip && equip->GetCapacity() >= 2, "index < m_count");
    SetEquipSet(inventory, inventory->m_activeEquipSet, equip->GetItem(0), equip->GetItem(1));
}

// The item leaves the player's weapon sets (items of equipment slots 0 and 1 only).
void LeaveSets(CItem* item) {
    const u32 slot = ItemTypeGetSlot(item->m_data.type);
    if (slot > 1 || !item->m_setMask)
        return;
    ASSERT_MSG(!(item->m_setMask & ~ITEM_EQUIP_SET_MASK), "!(setMask & ~ITEM_EQUIP_SET_MASK)");
    ItemCliInventory* inventory = ItemCliGetContext()->m_player;
    if (!inventory) {
        item->m_setMask = 0;
        return;
    }
    // One bit per set: mask 0b0101 means sets 0 and 2. SetEquipSet clears only the bit of the set
    // being handled, so the later bits can still be tested. The other hand's item is passed back
    // in unchanged and stays in the set.
    for (u32 set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(item->m_setMask & (1u << set)))
            continue;
        if (slot == 1)
            SetEquipSet(inventory, set, inventory->m_equipSets[set][0], nullptr);
        else
            SetEquipSet(inventory, set, nullptr, inventory->m_equipSets[set][1]);
    }
}

// The record is constructed in pool memory, so it must end through DestroyBag, which runs the
// destructor and returns the memory. The bag starts out empty and attached to nothing; AttachBag
// links it.
CBag* NewBag(u32 bagType, u32 bagSlot, u32 bagId, u32 capacity) {
    ItCliContext* context = ItemCliGetContext();
    CBag* bag = new (context->m_bagPool.New(sizeof(CBag), "ItemCliBag")) CBag();
    bag->m_bagType = bagType;
    bag->m_bagSlot = bagSlot;
    bag->m_bagId = bagId;
    bag->m_slots.assign(capacity, nullptr);
    const bool unique = context->m_bagById.emplace(bagId, bag).second;
    ASSERT_MSG(unique, "a bag id names one bag");  // the creators replace a bag of the id first
    if (!context->m_bagFree.empty()) {
        bag->m_index = context->m_bagFree.back();
        context->m_bagFree.pop_back();
        context->m_bagArray[bag->m_index] = bag;
    } else {
        bag->m_index = (u32)context->m_bagArray.size();
        context->m_bagArray.push_back(bag);
    }
    return bag;
}

void AttachBag(ItemCliInventory* inventory, CBag* bag) {
    if (bag->m_bagType == ITEM_BAG_TYPE_EQUIP) {
        ASSERT_MSG(!inventory->m_bagEquip, "!m_bagEquip");
        inventory->m_bagEquip = bag;
    } else {
        // A bag without a slot in the inventory, such as one of type 7 that CreateBag gives slot
        // 21, stays unattached: its m_inventory remains null, but FindBag still finds it.
        if (bag->m_bagSlot >= ITEM_BAG_SLOTS)
            return;
        ASSERT_MSG(!inventory->m_bag[bag->m_bagSlot], "!m_bag[bagSlot]");
        inventory->m_bag[bag->m_bagSlot] = bag;
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_STORAGE)
        ++inventory->m_storageBagCount;
    for (CItem* item : bag->m_slots)
        if (item)
            item->m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    bag->m_inventory = inventory;
    if (bag->m_bagType == ITEM_BAG_TYPE_BASIC) {
        BroadcastWords(UI_MSG_ITEM_BAG_ADDED, inventory->m_inventoryId, bag->m_bagSlot,
                       bag->m_item ? bag->m_item->m_itemId : 0);
        for (u32 slot = 0; slot < bag->GetCapacity(); ++slot)
            if (CItem* item = bag->m_slots[slot])
                BroadcastWords(UI_MSG_ITEM_ADDED, inventory->m_inventoryId, item->m_itemId, bag->m_bagSlot, slot);
    }
}

// A bag id that still names a bag: an attached one is detached first, then the record goes.
void ReplaceBagId(ItemCliInventory* inventory, u32 bagId) {
    CBag* old = FindBag(bagId);
    if (!old)
        return;
    // Detaching sends the messages and takes the items out of the weapon sets, which DestroyBag
    // does not do. Once the record is gone its id is free again, as NewBag requires.
    if (old->m_inventory)
        DetachBag(old->m_inventory, old);
    (void)inventory;
    DestroyBag(old);
}

}  // namespace

// Anything in the inventory but outside the equipped bag counts as active. Within it, a held item
// turns off slots 0 and 1, and a two-handed item in slot 0 turns off slot 1. With a two-handed
// item in slot 0 and nothing held, slot 0 gives 1 and slot 1 gives 0.
u32 ItemCliInventory::IsItemActive(const CItem* item) const {
    if (!item->IsInInventory())
        return 0;
    if (!item->m_bagParent || item->m_bagParent != m_bagEquip)
        return 1;
    if (item->m_slot == 0)
        return m_heldItem ? 0 : 1;
    if (item->m_slot == 1) {
        if (m_heldItem)
            return 0;
        const CItem* primary = m_bagEquip->GetItem(0);
        return !primary || !(primary->m_data.flags & ITEM_FLAG_TWO_HANDED) ? 1 : 0;
    }
    return 1;
}

namespace ItemClient {

ItemCliInventory* FindInventory(u32 inventoryId) {
    auto& table = ItemCliGetContext()->m_inventoryTable;
    const auto at = table.find(inventoryId);
    return at == table.end() ? nullptr : at->second;
}

// Through the index: a server may keep many bags, attached or not.
CBag* FindBag(u32 bagId) {
    const auto& byId = ItemCliGetContext()->m_bagById;
    const auto found = byId.find(bagId);
    return found == byId.end() ? nullptr : found->second;
}

void CreateInventory(u32 inventoryId, u32 other) {
    ItCliContext* context = ItemCliGetContext();
    ASSERT_MSG(!FindInventory(inventoryId), "!inventory");
    ItemCliInventory* inventory = new ItemCliInventory();
    inventory->m_inventoryId = inventoryId;
    inventory->m_isOther = other ? 1 : 0;
    context->m_inventoryTable[inventoryId] = inventory;
    if (!other)
        context->m_player = inventory;
}

void DestroyInventory(ItemCliInventory* inventory) {
    ItCliContext* context = ItemCliGetContext();
    // An equipped bag still attached is detached and destroyed with the inventory.
    if (CBag* equip = inventory->m_bagEquip) {
        // Done while m_player still points to this inventory, if it is the player's, so that
        // LeaveSets can take the equipped items out of the sets with the usual messages.
        DetachBag(inventory, equip);
        DestroyBag(equip);
    }
    for (u32 set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
        for (CItem*& item : inventory->m_equipSets[set])
            if (item) {
                // What is left in the sets is cleared without messages. SetPlace keeps
                // m_itemPlaces in step; an entry left there would have ScrubReferences follow a
                // pointer to a deleted inventory.
                item->m_setMask = 0;
                SetPlace(inventory, item, nullptr);
            }
    SetPlace(inventory, inventory->m_heldItem, nullptr);
    if (context->m_player == inventory)
        context->m_player = nullptr;
    for (CBag*& bag : inventory->m_bag) {
        if (!bag)
            continue;
        CBag* destroyed = bag;
        bag = nullptr;
        DestroyBag(destroyed);
    }
    context->m_inventoryTable.erase(inventory->m_inventoryId);
    delete inventory;
}

// Frees the bag record only: its items live on with no parent and slot 0, and no message goes out.
void DestroyBag(CBag* bag) {
    ItCliContext* context = ItemCliGetContext();
    for (CItem* item : bag->m_slots) {
        if (!item)
            continue;
        item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        if (item->m_bagParent == bag) {
            item->m_bagParent = nullptr;
            item->m_slot = 0;
        }
    }
    if (bag->m_item) {
        bag->m_item->m_bag = nullptr;
        if (!bag->m_item->m_bagParent)
            bag->m_item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    }
    if (ItemCliInventory* inventory = bag->m_inventory) {  // only a reset or an inventory's end gets here attached
        if (inventory->m_bagEquip == bag)
            inventory->m_bagEquip = nullptr;
        for (CBag*& slot : inventory->m_bag)
            if (slot == bag)
                slot = nullptr;
    }
    context->m_bagArray[bag->m_index] = nullptr;
    context->m_bagFree.push_back(bag->m_index);
    context->m_bagById.erase(bag->m_bagId);
    bag->~CBag();
    context->m_bagPool.Delete(bag);
}

void DestroyAllBags() {
    ItCliContext* context = ItemCliGetContext();
    // DestroyBag nulls entries but does not resize the array, so the loop can run on. The free
    // list it fills is cleared afterwards, because its indexes mean nothing for an empty array.
    for (CBag* bag : context->m_bagArray)
        if (bag)
            DestroyBag(bag);
    context->m_bagArray.clear();
    context->m_bagFree.clear();
    context->m_bagById.clear();
    context->m_bagPool.Clear();
}

void CreateBag(ItemCliInventory* inventory, u32 bagType, u32 slot, u32 bagId, u32 capacity, u32 itemId) {
    ReplaceBagId(inventory, bagId);
    u32 bagSlot = ITEM_BAG_SLOT_EQUIP;
    // Only basic and storage bags use the slot passed in. A type 3 bag goes to slot 6 and a type 5
    // bag to slot 5 whatever slot says; other types keep 21, which lies outside m_bag.
    if (bagType == ITEM_BAG_TYPE_BASIC || bagType == ITEM_BAG_TYPE_STORAGE)
        bagSlot = slot;
    else if (bagType == ITEM_BAG_TYPE_AUX)
        bagSlot = ITEM_BAG_SLOT_AUX;
    else if (bagType == ITEM_BAG_TYPE_OWN)
        bagSlot = ITEM_BAG_SLOT_OWN;
    CBag* bag = NewBag(bagType, bagSlot, bagId, capacity);
    if (CItem* item = Find(itemId)) {
        bag->m_item = item;
        item->m_bag = bag;
        item->m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
    AttachBag(inventory, bag);
}

void UseItemAsBag(ItemCliInventory* inventory, u32 slot, u32 bagId, u32 capacity, CItem* item) {
    ASSERT(item->m_bagParent);
    // Taken out before ReplaceBagId, which may destroy the very bag the item lies in. RemoveItem
    // also clears the inventory flag, so it is set again below once the item forms the bag.
    RemoveItem(item);
    ReplaceBagId(inventory, bagId);
    CBag* bag = NewBag(ITEM_BAG_TYPE_BASIC, slot, bagId, capacity);
    bag->m_item = item;
    item->m_bag = bag;
    item->m_bagParent = nullptr;
    item->m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    AttachBag(inventory, bag);
}

// Unlinks the bag but keeps it in the bag table with its items still in their slots, ready for
// DestroyBag. The items lose only their inventory flag and their places in the weapon sets.
void DetachBag(ItemCliInventory* inventory, CBag* bag) {
    if (CItem* former = bag->m_item) {  // no longer in the inventory unless it lies in a bag of it
        former->m_bag = nullptr;
        if (!former->m_bagParent)
            former->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    }
    for (CItem* item : bag->m_slots) {
        if (!item)
            continue;
        item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        LeaveSets(item);
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_EQUIP) {
        ASSERT_MSG(inventory->m_bagEquip == bag, "m_bagEquip");
        inventory->m_bagEquip = nullptr;
    } else {
        ASSERT_MSG(bag->m_bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
        ASSERT_MSG(inventory->m_bag[bag->m_bagSlot] == bag, "m_bag[bagSlot]");
        inventory->m_bag[bag->m_bagSlot] = nullptr;
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_STORAGE)
        --inventory->m_storageBagCount;
    bag->m_inventory = nullptr;
    bag->m_item = nullptr;
    // Sent when the links are already cut, so the inventory's id comes from the parameter rather
    // than from the bag. Items are reported before the bag, the reverse of AttachBag's order.
    if (bag->m_bagType == ITEM_BAG_TYPE_BASIC) {
        for (u32 slot = 0; slot < bag->GetCapacity(); ++slot)
            if (CItem* item = bag->m_slots[slot])
                BroadcastWords(UI_MSG_ITEM_REMOVED, inventory->m_inventoryId, item->m_itemId, bag->m_bagSlot, slot);
        BroadcastWords(UI_MSG_ITEM_BAG_REMOVED, inventory->m_inventoryId, bag->m_bagSlot);
    }
}

// Turns a basic bag back into an ordinary item. The bag record is detached first, which clears the
// item's link to it; AddItem then needs the target slot to be empty.
void ReleaseBagItem(ItemCliInventory* inventory, CItem* item, CBag* target, u32 slot) {
    CBag* formed = item->m_bag;
    ASSERT_MSG(formed && formed->m_bagSlot <= ITEM_BAG_SLOT_BASIC_LAST,
               "bagSlot >= ITEM_BAG_SLOT_BASIC_FIRST && bagSlot <= ITEM_BAG_SLOT_BASIC_LAST");
    DetachBag(inventory, formed);
    item->m_bag = nullptr;
    AddItem(item, target, slot);
}

// The item must already be out of its former bag, since only the new links are written here;
// MoveItem and SwapItems see to that.
void AddItem(CItem* item, CBag* bag, u32 slot) {
    ASSERT_MSG(bag, "bagParent");
    ASSERT(slot < bag->GetCapacity());
    ASSERT_MSG(!bag->GetItem(slot), "!bagParent->GetItem(slot)");
    bag->m_slots[slot] = item;
    ++bag->m_itemCount;
    item->m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->m_bagParent = bag;
    item->m_slot = (u8)slot;
    ItemCliInventory* inventory = bag->m_inventory;
    if (IsEquipBag(bag)) {
        BroadcastWords(UI_MSG_ITEM_EQUIPPED, inventory->m_inventoryId, item->m_itemId, slot,
                       inventory->IsItemActive(item));
        if (slot <= 1) {
            // The item in the other weapon slot may change state: a two-handed item put in slot 0
            // makes slot 1 go from 1 to 0.
            RefreshWeaponSlot(inventory, slot == 0 ? 1 : 0);
            UpdateActiveSet(inventory);
        }
    } else {
        BroadcastWords(UI_MSG_ITEM_ADDED, InventoryIdOf(bag), item->m_itemId, bag->m_bagSlot, slot);
    }
}

// The slot is passed by value, so callers may hand in item->m_slot even though it is reset here.
// Weapon sets other than the active one aren't touched; RemoveItem does that.
void RemoveFromBag(CItem* item, CBag* bag, u32 slot) {
    ASSERT(bag);
    ASSERT_MSG(bag->GetItem(slot) == item, "bag->GetItem(slot) == item");
    bag->m_slots[slot] = nullptr;
    --bag->m_itemCount;
    item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item->m_bagParent = nullptr;
    item->m_slot = 0;
    ItemCliInventory* inventory = bag->m_inventory;
    const bool equip = IsEquipBag(bag);
    // The slot is already empty at this point, so when a two-handed item leaves slot 0 with
    // nothing held, the refresh reports slot 1 as active again. An equipped item gets both the
    // unequipped and the removed message.
    if (equip) {
        BroadcastWords(UI_MSG_ITEM_UNEQUIPPED, inventory->m_inventoryId, item->m_itemId, slot);
        if (slot <= 1)
            RefreshWeaponSlot(inventory, slot == 0 ? 1 : 0);
    }
    BroadcastWords(UI_MSG_ITEM_REMOVED, InventoryIdOf(bag), item->m_itemId, bag->m_bagSlot, slot);
    if (equip && slot <= 1)
        UpdateActiveSet(inventory);
}

// Uses RemoveFromBag rather than RemoveItem so that inactive sets keep the item. With mask 0b0011
// and set 0 active, moving it from equipment slot 0 to a basic bag leaves 0b0010; moving it to
// storage clears the rest too.
void MoveItem(CItem* item, CBag* target, u32 slot) {
    if (item->m_bagParent)
        RemoveFromBag(item, item->m_bagParent, item->m_slot);
    AddItem(item, target, slot);
    if (target->m_bagType == ITEM_BAG_TYPE_STORAGE)
        LeaveSets(item);
}

// The item must lie in a bag. Unlike a move between ordinary bags, this also takes a weapon out of
// the inactive sets.
void RemoveItem(CItem* item) {
    RemoveFromBag(item, item->m_bagParent, item->m_slot);
    if (item->m_setMask)
        LeaveSets(item);
}

void SwapItems(CItem* item1, CItem* item2) {
    ASSERT_MSG(item1->IsInInventory(), "item1->IsInInventory()");
    ASSERT_MSG(item2->IsInInventory(), "item2->IsInInventory()");
    CBag* bag1 = item1->m_bagParent;
    CBag* bag2 = item2->m_bagParent;
    const u32 slot1 = item1->m_slot, slot2 = item2->m_slot;
    if (bag1->m_bagType == ITEM_BAG_TYPE_STORAGE)
        LeaveSets(item2);
    if (bag2->m_bagType == ITEM_BAG_TYPE_STORAGE)
        LeaveSets(item1);
    // Both items come out before either goes in, because AddItem asserts that its slot is empty.
    // The bags and slots were remembered above, as RemoveFromBag resets them in the items.
    RemoveFromBag(item1, bag1, slot1);
    RemoveFromBag(item2, bag2, slot2);
    AddItem(item1, bag2, slot2);
    AddItem(item2, bag1, slot1);
}

// An empty second slot makes this a move; an empty first slot does nothing. m_bagSlot has to
// follow the array, because DetachBag asserts that they agree. The items need no change, as they
// find their bag slot through the bag.
void SwapBagSlots(ItemCliInventory* inventory, u32 firstSlot, u32 secondSlot) {
    if (firstSlot == secondSlot || !inventory->m_bag[firstSlot])
        return;
    CBag* first = inventory->m_bag[firstSlot];
    CBag* second = inventory->m_bag[secondSlot];
    inventory->m_bag[firstSlot] = second;
    inventory->m_bag[secondSlot] = first;
    first->m_bagSlot = secondSlot;
    if (second)
        second->m_bagSlot = firstSlot;
    BroadcastWords(UI_MSG_ITEM_BAGS_SWAPPED, inventory->m_inventoryId, firstSlot, secondSlot);
}

// Closes gaps and keeps the order: slots [a, empty, b, empty, c] become a, b, c in slots 0 to 2.
// next never passes slot, so no unvisited item is overwritten, and clearing the old slot first
// covers the case where both are equal.
void CompactBag(ItemCliInventory* inventory, CBag* bag) {
    u32 next = 0;
    for (u32 slot = 0; slot < bag->GetCapacity(); ++slot) {
        CItem* item = bag->m_slots[slot];
        if (!item)
            continue;
        bag->m_slots[slot] = nullptr;
        bag->m_slots[next] = item;
        item->m_slot = (u8)next;
        ++next;
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_BASIC)
        BroadcastWords(UI_MSG_ITEM_BAG_COMPACTED, inventory->m_inventoryId, bag->m_bagSlot);
}

void ResizeBag(ItemCliInventory* inventory, CBag* bag, u32 capacity) {
    // Items of the slots that go are taken out first (their bag still whole while they leave).
    for (u32 slot = capacity; slot < bag->GetCapacity(); ++slot)
        if (CItem* item = bag->m_slots[slot])
            RemoveItem(item);
    // When shrinking from 8 to 5, slots 5 to 7 are empty by now. Cutting them off earlier would
    // leave items pointing at slots that RemoveFromBag can no longer match. Growing adds null
    // slots.
    bag->m_slots.resize(capacity, nullptr);
    BroadcastWords(UI_MSG_ITEM_BAG_RESIZED, inventory->m_inventoryId, bag->m_bagId, capacity);
}

// The delta is added modulo 2^32, so a decrease can be passed as its two's complement: 100 plus
// 0xFFFFFFF6 gives 90. The message carries the new total.
void AddGold(ItemCliInventory* inventory, u32 delta) {
    inventory->m_gold += delta;
    BroadcastWords(UI_MSG_ITEM_GOLD_CHANGED, inventory->m_inventoryId, inventory->m_gold);
}

void AddStorageGold(ItemCliInventory* inventory, u32 delta) {
    inventory->m_storageGold += delta;
    BroadcastWords(UI_MSG_ITEM_STORAGE_GOLD_CHANGED, inventory->m_inventoryId, inventory->m_storageGold);
}

// Inventories marked as other keep no sets. An unchanged hand is skipped, yet the closing message
// for the set goes out even when neither hand changed.
void SetEquipSet(ItemCliInventory* inventory, u32 set, CItem* primary, CItem* secondary) {
    if (inventory->m_isOther)
        return;
    ASSERT_MSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    CItem* wanted[2] = {primary, secondary};
    for (u32 position = 0; position < 2; ++position) {
        CItem* old = inventory->m_equipSets[set][position];
        CItem* item = wanted[position];
        if (old == item)
            continue;
        if (old) {
            old->m_setMask &= ~(1u << set);
            BroadcastWords(UI_MSG_ITEM_SET_MASK_CHANGED, inventory->m_inventoryId, old->m_itemId, old->m_setMask);
        }
        if (item) {
            item->m_setMask |= 1u << set;
            BroadcastWords(UI_MSG_ITEM_SET_MASK_CHANGED, inventory->m_inventoryId, item->m_itemId, item->m_setMask);
        }
        SetPlace(inventory, inventory->m_equipSets[set][position], item);
    }
    BroadcastWords(UI_MSG_ITEM_EQUIP_SET_CHANGED, inventory->m_inventoryId, set);
}

void SetActiveEquipSet(ItemCliInventory* inventory, u32 set) {
    if (inventory->m_isOther)
        return;
    ASSERT_MSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    if (inventory->m_activeEquipSet == set)
        return;
    inventory->m_activeEquipSet = set;
    BroadcastWords(UI_MSG_ITEM_EQUIP_SET_ACTIVE, inventory->m_inventoryId, set);
}

void SetHeldItem(ItemCliInventory* inventory, CItem* item) {
    SetPlace(inventory, inventory->m_heldItem, item);
    // Both weapon slots are repeated because a held item, or its end, changes whether either is in
    // effect; SetPlace comes first as IsItemActive reads m_heldItem.
    RefreshWeaponSlot(inventory, 0);
    RefreshWeaponSlot(inventory, 1);
}

// The inventory must already own an m_equipSpec record, which is written through the pointer.
// valid is then set to 1 whatever spec held, and ItemCliGetEquipSpec starts to return the data.
void FillEquipSpec(ItemCliInventory* inventory, const ItemEquipSpec& spec) {
    *inventory->m_equipSpec = spec;
    inventory->m_equipSpec->valid = 1;
    BroadcastWords(UI_MSG_ITEM_EQUIP_SPEC_READY, inventory->m_inventoryId);
}

// Held item and weapon set places are assigned through here so that the counts in m_itemPlaces
// stay true. An item that is held and sits in two sets of one inventory counts 3; at 0 the
// inventory's entry goes, and with the last inventory the item's entry too.
void SetPlace(ItemCliInventory* inventory, CItem*& place, CItem* item) {
    if (place == item)
        return;
    auto& places = ItemCliGetContext()->m_itemPlaces;
    if (place) {
        const auto named = places.find(place);
        ASSERT_MSG(named != places.end(), "an item in a place is indexed");
        const auto at = named->second.find(inventory);
        ASSERT_MSG(at != named->second.end() && at->second, "an item in a place is indexed");
        if (!--at->second) {
            named->second.erase(at);
            if (named->second.empty())
                places.erase(named);
        }
    }
    place = item;
    if (item)
        ++places[item][inventory];
}

// Only the inventories that name the item are visited: a server may hold many inventories.
void ScrubReferences(CItem* item) {
    auto& places = ItemCliGetContext()->m_itemPlaces;
    if (const auto named = places.find(item); named != places.end()) {
        for (const auto& entry : named->second) {
            ItemCliInventory* inventory = entry.first;
            // Places are written directly: SetPlace would erase entries of the map this loop is
            // walking. The whole entry is erased once after the loop.
            if (inventory->m_heldItem == item)
                inventory->m_heldItem = nullptr;
            for (auto& set : inventory->m_equipSets)
                for (CItem*& position : set)
                    if (position == item)
                        position = nullptr;
        }
        places.erase(named);
    }
    item->m_setMask = 0;
}

}  // namespace ItemClient

// ---- Queries of the windows ----------------------------------------------------------------------
u32 ItemCliGetPlayerInventoryId() { return ItemCliPlayer()->m_inventoryId; }
u32 ItemCliHasPlayerInventory() { return ItemCliGetContext()->m_player ? 1 : 0; }

u32 ItemCliGetItemInventoryId(u32 itemId) {
    const CItem* item = Find(itemId);
    const ItemCliInventory* inventory = item ? item->GetInventory() : nullptr;
    return inventory ? inventory->m_inventoryId : 0;
}

u32 ItemCliGetBagId(i32 bagSlot) {
    if (bagSlot == -1)
        return 0;
    ASSERT(bagSlot >= 0);
    const CBag* bag = PlayerBag((u32)bagSlot);
    return bag ? bag->m_bagId : 0;
}

u32 ItemCliGetBagItemId(u32 bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag && bag->m_item ? bag->m_item->m_itemId : 0;
}

u32 ItemCliGetBagItemCount(u32 bagSlot) {
    ASSERT(bagSlot < ITEM_BAG_SLOTS);
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->m_itemCount : 0;
}

u32 ItemCliGetBagCapacity(u32 bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->GetCapacity() : 0;
}

void ItemCliGetBagItems(u32 bagSlot, std::vector<u32>* ids) {
    const CBag* bag = PlayerBag(bagSlot);
    if (!bag)
        return;
    // Positions match slots: a bag of 4 with items 7 and 9 in slots 0 and 2 gives 7, 0, 9, 0.
    // Without a bag the caller's vector was left as it came, not emptied.
    ids->assign(bag->GetCapacity(), 0);
    for (u32 slot = 0; slot < bag->GetCapacity(); ++slot)
        (*ids)[slot] = bag->m_slots[slot] ? bag->m_slots[slot]->m_itemId : 0;
}

void ItemCliGetItemBag(u32 itemId, u32* bagSlot, u32* itemCount) {
    const CItem* item = Get(itemId);
    if (item->m_data.type == ITEM_TYPE_BAG && item->m_bag) {
        *bagSlot = item->m_bag->m_bagSlot;
        *itemCount = item->m_bag->m_itemCount;
    } else {
        *bagSlot = ITEM_BAG_SLOT_EQUIP;
        *itemCount = 0;
    }
}

u32 ItemCliGetItemBagSlot(u32 itemId) {
    const CItem* item = Get(itemId);
    // 21 is returned both for an item in the equipped bag and for one in no bag;
    // ItemCliGetEquipSlot tells them apart.
    return item->m_bagParent ? item->m_bagParent->m_bagSlot : ITEM_BAG_SLOT_EQUIP;
}

u32 ItemCliGetItemSlot(u32 itemId) { return Get(itemId)->m_slot; }

u32 ItemCliGetEquipSlot(u32 itemId) {
    const CItem* item = Get(itemId);
    return item->m_bagParent && IsEquipBag(item->m_bagParent) ? item->m_slot : ITEM_SLOT_NONE;
}

u32 ItemCliIsBasicBagSlot(u32 slot) { return slot <= ITEM_BAG_SLOT_BASIC_LAST ? 1 : 0; }
u32 ItemCliGetStorageBagCount() { return ItemCliPlayer()->m_storageBagCount; }
u32 ItemCliGetGold() { return ItemCliPlayer()->m_gold; }
u32 ItemCliGetStorageGold() { return ItemCliPlayer()->m_storageGold; }

u32 ItemCliGetEquippedItem(u32 inventoryId, u32 equipSlot, u32* inEffect) {
    ASSERT_MSG(equipSlot < ITEM_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    const ItemCliInventory* inventory = FindInventory(inventoryId);
    ASSERT_MSG(inventory, "inventory");
    const CItem* item = inventory->m_bagEquip ? inventory->m_bagEquip->GetItem(equipSlot) : nullptr;
    if (inEffect)
        *inEffect = item ? inventory->IsItemActive(item) : 0;
    return item ? item->m_itemId : 0;
}

void ItemCliGetInventoryItemIds(u32 inventoryId, u32 max, u32* ids, u32* count) {
    const ItemCliInventory* inventory = FindInventory(inventoryId);
    ASSERT_MSG(inventory, "inventory");
    u32 n = 0;
    // A null bag adds nothing, and copying stops once max ids are written. Basic bags come first,
    // then the equipped bag; bags in slots 5 to 20 are left out.
    const auto take = [&](const CBag* bag) {
        for (u32 slot = 0; bag && slot < bag->GetCapacity() && n < max; ++slot)
            if (bag->m_slots[slot])
                ids[n++] = bag->m_slots[slot]->m_itemId;
    };
    for (u32 bagSlot = ITEM_BAG_SLOT_BASIC_FIRST; bagSlot <= ITEM_BAG_SLOT_BASIC_LAST; ++bagSlot)
        take(inventory->m_bag[bagSlot]);
    take(inventory->m_bagEquip);
    *count = n;
}

// Pass 0 for the first match and then each returned id for the next, until 0 comes back.
u32 ItemCliFindNextItemByDef(u32 defId, u32 prevItemId) {
    ItemCliInventory* inventory = ItemCliPlayer();
    u32 bagSlot = ITEM_BAG_SLOT_BASIC_FIRST, slot = 0;
    if (prevItemId) {
        const CItem* prev = Get(prevItemId, "prevItem");
        ASSERT_MSG(prev->GetInventory() == inventory, "prevItem->GetInventory() == this");
        if (!prev->m_bagParent || prev->m_bagParent->m_bagSlot > ITEM_BAG_SLOT_BASIC_LAST)
            return 0;
        bagSlot = prev->m_bagParent->m_bagSlot;
        slot = prev->m_slot + 1u;
    } else {
        while (bagSlot <= ITEM_BAG_SLOT_BASIC_LAST && !inventory->m_bag[bagSlot])
            ++bagSlot;
    }
    // The search stays within the type of the bag it starts in. Starting from a type 1 bag in slot
    // 0, it goes on through later type 1 bags and ends with 0 at the first bag of a higher type,
    // such as a type 4 bag.
    const u32 firstType = bagSlot <= ITEM_BAG_SLOT_BASIC_LAST && inventory->m_bag[bagSlot]
                              ? inventory->m_bag[bagSlot]->m_bagType
                              : ITEM_BAG_TYPE_BASIC;
    for (; bagSlot < ITEM_BAG_SLOTS; ++bagSlot, slot = 0) {
        const CBag* bag = inventory->m_bag[bagSlot];
        if (!bag || bag->m_bagType < firstType)
            continue;
        if (bag->m_bagType > firstType)
            return 0;
        for (; slot < bag->GetCapacity(); ++slot)
            if (bag->m_slots[slot] && bag->m_slots[slot]->m_defId == defId)
                return bag->m_slots[slot]->m_itemId;
    }
    return 0;
}

u32 ItemCliGetActiveEquipSet() { return ItemCliPlayer()->m_activeEquipSet; }

u32 ItemCliGetEquipSetItems(u32 set, u32 ids[2]) {
    ASSERT_MSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    const ItemCliInventory* inventory = ItemCliPlayer();
    const CItem* primary = inventory->m_equipSets[set][0];
    const CItem* secondary = inventory->m_equipSets[set][1];
    ids[0] = primary ? primary->m_itemId : 0;
    // The set may still store a secondary item next to a two-handed primary; it is reported as 0
    // because it would not be in effect.
    ids[1] = secondary && !(primary && (primary->m_data.flags & ITEM_FLAG_TWO_HANDED)) ? secondary->m_itemId : 0;
    return ids[1];
}

u32 ItemCliGetEquipSetMask(u32 itemId) { return Get(itemId)->m_setMask; }

u32 ItemCliIsEquippable(u32 itemId) {
    const CItem* item = Get(itemId);
    ASSERT_MSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    if (!item->m_data.type || ItemTypeGetSlot(item->m_data.type) == ITEM_SLOT_NONE)
        return 0;
    return item->m_bagParent && item->m_bagParent->m_bagSlot == ITEM_BAG_SLOT_AUX ? 0 : 1;
}

u32 ItemCliGetEquipMask(u32 itemId) {
    const CItem* item = Get(itemId);
    ASSERT_MSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    return ItemTypeGetSlotMask(item->m_data.type);
}

u32 ItemCliGetTypeEquipSlot(u32 type) { return ItemTypeGetSlot(type); }

u32 ItemCliGetEquipSpec(u32 inventoryId, ItemEquipSpec* out) {
    const ItemCliInventory* inventory = FindInventory(inventoryId);
    ASSERT_MSG(inventory, "inventory");
    // out is written either way: the received record with 1, or all zeros with 0.
    if (inventory->m_equipSpec && inventory->m_equipSpec->valid) {
        *out = *inventory->m_equipSpec;
        return 1;
    }
    *out = {};
    return 0;
}

u32 ItemCliHasEquipSpec(u32 inventoryId) {
    const ItemCliInventory* inventory = FindInventory(inventoryId);
    // An unknown inventory gives 0 here, where ItemCliGetEquipSpec asserts.
    return inventory && inventory->m_equipSpec && inventory->m_equipSpec->valid ? 1 : 0;
}
