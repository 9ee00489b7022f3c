// The windows' requests (one item message each), the book texts, the market lists, the texts of
// gold amounts and PvP items, and the upgrade test.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstItem.h"
#include "Const/ConstItemPvp.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Text/Text.h"
#include "Item/ItemName.h"

#include <algorithm>
#include <initializer_list>

using namespace ItemClient;

// Turns window actions into word lists for ItemCliSendWords, message id first, after looking up
// the items, bags or inventories that a request names. Nothing here changes an item itself. Book
// texts and market lists live in the shared context instead. Market entries gather through
// MarketAddPending until MarketPublish moves them into one list; MarketDrop then takes entries out
// and MarketClear discards everything, and both tell the windows about each list they change. The
// last part composes names from constant rows and decodes packed item codes to answer questions
// locally, without sending a message.
bool ItemCliSendWords(std::initializer_list<uintptr_t> words);

namespace {

// Many callers drop the result and want just the lookup; the text names the looked-up expression
// for Get. Callers that use the pointer do so without a null test.
CItem* Exists(u32 itemId, const char* text) { return Get(itemId, text); }

// The player's bag in a bag slot; -1 the first basic bag with room.
CBag* TargetBag(ItemCliInventory* inventory, i32 bagSlot) {
    // This search is the one place where room matters: a bag slot given by number is returned even
    // when that bag is full. Null means that no basic bag exists with a free place.
    if (bagSlot == -1) {
        for (u32 slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot) {
            CBag* bag = inventory->m_bag[slot];
            if (bag && bag->m_itemCount < bag->GetCapacity())
                return bag;
        }
        return nullptr;
    }
    // The equipment bag is held in its own member, so it must be picked out before the slot is
    // used as an index into m_bag.
    if (bagSlot == (i32)ITEM_BAG_SLOT_EQUIP)
        return inventory->m_bagEquip;
    // Other negative numbers and slots past the end give null, the same answer as a slot without a
    // bag, so callers need one test for both.
    return bagSlot >= 0 && bagSlot < (i32)ITEM_BAG_SLOTS ? inventory->m_bag[bagSlot] : nullptr;
}

// Builds a name for a table row that has no CItem behind it. The chosen text is returned and also
// stored through text; info gets the extra lines. Both out pointers may be null.
const char16_t* ComposeRow(u32 nameId, u32 itemType, u32 nameFlags, u32 itemFlags, u32 codeCount, const u32* codes,
                           const char16_t** text, const char16_t** info) {
    const char16_t* base = TextEncodeId(nameId);
    const char16_t *name = nullptr, *singular = nullptr, *lines = nullptr;
    // Bit 0 of the item flags is cleared before the name is built, so flags of 5 go in as 4.
    ItemNameBuild(base, 1, itemType, 0, nameFlags, itemFlags & ~1u, 0, 0, codeCount, codes, &name, &singular, &lines);
    // Bit 1 of nameFlags picks the form: flags 2 or 3 give name, flags 0 or 1 give singular.
    const char16_t* result = (nameFlags & 2) ? name : singular;
    if (text)
        *text = result;
    if (info)
        *info = lines;
    return result;
}

}  // namespace

// ---- Requests ------------------------------------------------------------------------------------
void ItemCliUseItem(u32 itemId) {
    Exists(itemId, "context->itemTable.Get(itemId)");
    ItemCliSendWords({0x70, itemId});
}

void ItemCliUseBook(u32 itemId) {
    Exists(itemId, "context->itemTable.Get(itemId)");
    ItemCliSendWords({0x65, itemId});
}

void ItemCliCombineItems(u32 sourceItemId, u32 targetItemId, u32 page) {
    Exists(sourceItemId, "context->itemTable.Get(sourceItemId)");
    Exists(targetItemId, "context->itemTable.Get(targetItemId)");
    ItemCliSendWords({0x66, sourceItemId, targetItemId, page});
}

void ItemCliExtractBookPage(u32 sourceItemId, u32 page, i32 bagSlot, u32 slot) {
    Exists(sourceItemId, "context->itemTable.Get(sourceItemId)");
    // Pages count from 0, so ITEM_BOOK_PAGES_MAX itself is already out of range.
    ASSERT(page < ITEM_BOOK_PAGES_MAX);
    ItemCliInventory* inventory = ItemCliPlayer();
    u32 bagId = 0;
    // Both -1 and the equipment slot leave bagId at 0 and are still sent. Another slot must hold a
    // bag, or the request is dropped silently. Unlike TargetBag, no search for a bag with room
    // happens here.
    if (bagSlot != -1 && bagSlot != (i32)ITEM_BAG_SLOT_EQUIP) {
        const CBag* bag = bagSlot >= 0 && bagSlot < (i32)ITEM_BAG_SLOTS ? inventory->m_bag[bagSlot] : nullptr;
        if (!bag)
            return;
        bagId = bag->m_bagId;
    }
    ItemCliSendWords({0x67, sourceItemId, page, bagId, slot});
}

void ItemCliDestroyItem(u32 itemId) {
    Exists(itemId, "item");
    ItemCliSendWords({0x69, itemId});
}

void ItemCliDyeItem(u32 dstItemId, u32 count, const u32* dyeItemIds) {
    Exists(dstItemId, "context->itemTable.Get(dstItemId)");
    ASSERT_MSG(count > 0, "dyeItemCount > 0");
    ASSERT_MSG(count <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    // Each dye is looked up before anything is sent, so a bad id late in the array is met before
    // the message goes out.
    for (u32 n = 0; n < count; ++n)
        Exists(dyeItemIds[n], "context->itemTable.Get(dyeItemId[index])");
    // The last word is the address of the caller's array, not its contents, so the array must stay
    // valid during the call and hold count ids.
    ItemCliSendWords({0x6a, dstItemId, count, (uintptr_t)dyeItemIds});
}

void ItemCliEquipBag(u32 itemId, i32 bagSlot) {
    const CItem* item = Exists(itemId, "item");
    ASSERT_MSG(item->GetType() == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    ASSERT_MSG(!item->GetBag(), "!item->GetBag()");
    // The slot travels as one byte shifted up by one, which leaves 0 free for "no slot given": -1
    // is sent as 0, slot 0 as 1, slot 4 as 5.
    ItemCliSendWords({0x6b, itemId, (u32)(bagSlot + 1) & 0xFF});
}

void ItemCliApplyItem(u32 srcItemId, u32 dstItemId) {
    Exists(srcItemId, "context->itemTable.Get(srcItemId)");
    Exists(dstItemId, "context->itemTable.Get(dstItemId)");
    ItemCliSendWords({0x6c, srcItemId, dstItemId});
}

void ItemCliUseTome(u32 itemId, u32 choice) {
    Exists(itemId, "item");
    ItemCliSendWords({0x6d, itemId, choice});
}

// Shared body of the whole-item move (0x72) and the partial move (0x75). It returns 1 only when
// ItemCliSendWords reports success; a missing bag, a move onto the item's own place and too large
// a quantity all give 0 with nothing sent.
static u32 Move(u32 msgId, u32 itemId, u32 quantity, i32 bagSlot, u32 slot) {
    ItemCliInventory* inventory = ItemCliPlayer();
    const CItem* item = Exists(itemId, "item");
    CBag* bag = TargetBag(inventory, bagSlot);
    if (!bag)
        return 0;
    if (item->m_bagParent == bag && item->m_slot == slot)
        return 0;
    // The full stack may be asked for: with 10 in the stack, 10 passes and 11 is refused. The test
    // is limited to 0x75 because 0x72 carries no quantity.
    if (msgId == 0x75 && quantity > item->m_quantity)
        return 0;
    const bool sent = msgId == 0x72 ? ItemCliSendWords({0x72, itemId, bag->m_bagId, slot})
                                    : ItemCliSendWords({0x75, itemId, quantity, bag->m_bagId, slot});
    return sent ? 1 : 0;
}

// The 0 fills the quantity parameter, which Move ignores for 0x72.
u32 ItemCliMoveItem(u32 itemId, i32 bagSlot, u32 slot) { return Move(0x72, itemId, 0, bagSlot, slot); }
u32 ItemCliMoveItemQuantity(u32 itemId, u32 quantity, i32 bagSlot, u32 slot) {
    return Move(0x75, itemId, quantity, bagSlot, slot);
}

void ItemCliAcceptAuxItems(u32 bagSlot) {
    if (bagSlot != ITEM_BAG_SLOT_AUX)
        return;
    const CBag* bag = ItemCliPlayer()->m_bag[ITEM_BAG_SLOT_AUX];
    if (bag)
        ItemCliSendWords({0x73, bag->m_bagId});
}

void ItemCliSwapBagSlots(i32 firstSlot, i32 secondSlot) {
    // Negative slots are quietly ignored, while slots past the end are treated as a caller's error
    // by the assertion below.
    if (firstSlot < 0 || secondSlot < 0)
        return;
    ItemCliInventory* inventory = ItemCliPlayer();
    ASSERT_MSG((u32)firstSlot < ITEM_BAG_SLOTS && (u32)secondSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    // Only the first slot must hold a bag; the second may be empty, which makes the swap a plain
    // move. The message carries slot numbers, not bag ids.
    if (inventory->m_bag[firstSlot])
        ItemCliSendWords({0x74, (u32)firstSlot, (u32)secondSlot});
}

void ItemCliApplyToInventoryItem(u32 sourceItemId, u32 targetInventoryId, u32 targetItemId) {
    ASSERT(targetInventoryId);
    ASSERT(sourceItemId);
    ASSERT(targetItemId);
    ASSERT_MSG(FindInventory(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    Exists(sourceItemId, "context->itemTable.Get(sourceItemId)");
    Exists(targetItemId, "context->itemTable.Get(targetItemId)");
    // The word order differs from the parameter order: the inventory comes first, then the source
    // item, then the target item.
    ItemCliSendWords({0x77, targetInventoryId, sourceItemId, targetItemId});
}

void ItemCliSendRequest(u32 msgId) {
    // These ids go out as a single word. The list keeps out messages that need arguments, which
    // would otherwise be sent without them.
    ASSERT(msgId == 0x78 || msgId == 0x79 || msgId == 0x7a || msgId == 0x81 || msgId == 0x82);
    ItemCliSendWords({msgId});
}

void ItemCliSendChoice(u32 choice) { ItemCliSendWords({0x7b, choice}); }
void ItemCliMoveGold(u32 gold, u32 storageGold) { ItemCliSendWords({0x7c, gold, storageGold}); }

void ItemCliMoveBag(u32 itemId, u32 bagSlot, u32 slot) {
    const CItem* item = Exists(itemId, "item");
    ASSERT_MSG(item->GetType() == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    // The opposite condition to ItemCliEquipBag, which requires GetBag() to be null, so at a given
    // moment a bag item qualifies for just one of the two requests.
    ASSERT_MSG(item->GetBag(), "item->GetBag()");
    const CBag* bag = TargetBag(ItemCliPlayer(), (i32)bagSlot);
    // A bag that is not found is sent as id 0 instead of stopping the request, as Move would. The
    // slot uses the shifted byte of ItemCliEquipBag: 0xFFFFFFFF wraps to 0 and slot 4 becomes 5.
    ItemCliSendWords({0x7d, itemId, bag ? bag->m_bagId : 0, (slot + 1) & 0xFF});
}

void ItemCliUseToolItem(u32 itemId) {
    ASSERT(itemId);
    Exists(itemId, "context->itemTable.Get(itemId)");
    ItemCliSendWords({0x7e, itemId});
}

void ItemCliApplyUpgrade(u32 value, u32 upgradeItemId) {
    ASSERT(upgradeItemId);
    Exists(upgradeItemId, "context->itemTable.Get(upgradeItemId)");
    ItemCliSendWords({0x7f, value, upgradeItemId});
}

void ItemCliSendTargetItem(u32 targetInventoryId, u32 targetItemId) {
    ASSERT(targetInventoryId);
    ASSERT_MSG(FindInventory(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    ASSERT(targetItemId);
    Exists(targetItemId, "context->itemTable.Get(targetItemId)");
    ItemCliSendWords({0x80, targetInventoryId, targetItemId});
}

void ItemCliSetEquipColor(u32 equipSlot, u32 color) {
    ASSERT(equipSlot < ITEM_EQUIP_SLOTS);
    ASSERT(color < ITEM_COLORS);
    ItemCliSendWords({0x84, equipSlot, color});
}

void ItemCliCreatePvpItem(u32 inventoryId, u32 pvpItemIndex, u32 unlockCount, const u32* unlockIds, u32 dye,
                          u32 equipSlot, u32 flags) {
    ASSERT_MSG(FindInventory(inventoryId), "context->inventoryTable.Get(inventoryId)");
    ASSERT(unlockCount <= ITEM_UPGRADE_SLOTS);
    ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
    // One value past the last slot is accepted here, unlike in ItemCliSetEquipColor, where the
    // slot must be below ITEM_EQUIP_SLOTS.
    ASSERT(equipSlot <= ITEM_EQUIP_SLOTS);
    // Entries beyond unlockCount stay 0. The message carries the address of this local array,
    // which is gone once the function returns. The range test in the loop comes before the
    // narrowing to 16 bits.
    u16 ids[ITEM_UPGRADE_SLOTS_MAX] = {};
    for (u32 n = 0; n < unlockCount; ++n) {
        ASSERT_MSG(unlockIds[n] < ITEM_PVP_UNLOCK_COUNT, "unlockId[index] < ITEM_PVP_UNLOCK_COUNT");
        ids[n] = (u16)unlockIds[n];
    }
    ItemCliSendWords({0x86, inventoryId, pvpItemIndex, unlockCount, (uintptr_t)ids, dye, equipSlot, flags});
}

// ---- Book texts ----------------------------------------------------------------------------------
void ItemClient::SetBookText(u32 book, u32 page, const char16_t* const text[4]) {
    // The tables grow on demand and do not shrink, so books and pages may arrive in any order.
    // Setting book 3, page 2 in an empty store makes four books, with three pages in the last; the
    // skipped ones stay empty.
    auto& books = ItemCliGetContext()->m_books;
    if (books.size() <= book)
        books.resize(book + 1);
    auto& row = books[book];
    if (row.size() <= page)
        row.resize(page + 1);
    for (u32 n = 0; n < 4; ++n)
        row[page].text[n] = text[n];
}

u32 ItemCliGetBookText(u32 itemId, u32 page, const char16_t* out[4]) {
    const CItem* item = Get(itemId);
    ASSERT_MSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    // The outputs are filled first, so a caller can show them even when the result is 0.
    for (u32 n = 0; n < 4; ++n)
        out[n] = u"";
    const u32 book = ItemCliGetBook(itemId);
    const auto& books = ItemCliGetContext()->m_books;
    // The book must be tested before the page, since books[book] is read by the second test.
    if (book >= books.size() || page >= books[book].size())
        return 0;
    // These pointers lead into the stored strings; a later SetBookText that rewrites the page or
    // grows the tables can leave them dangling.
    for (u32 n = 0; n < 4; ++n)
        out[n] = books[book][page].text[n].c_str();
    return 1;
}

// ---- Market lists --------------------------------------------------------------------------------
void ItemClient::MarketAddPending(u32 itemId, u32 first, u32 second, u32 ageSeconds) {
    // The age is turned into a moment on the local clock, so the entry need not be updated as time
    // passes: at clock 1000, an age of 40 is stored as 960.
    ItemCliGetContext()->m_marketPending.push_back({itemId, first, second, TimeGetSeconds() - ageSeconds});
}

void ItemClient::MarketPublish(u32 list, u32 value) {
    ASSERT(list < ITEM_MARKET_LISTS);
    ItCliContext* context = ItemCliGetContext();
    auto& published = context->m_market[list];
    if (!published)
        published = std::make_unique<ItemMarketList>();
    // Old contents go first, so an empty pending list publishes an empty list, and the swap below
    // hands back an empty vector.
    published->entries.clear();
    published->perItem.clear();
    if (!context->m_marketPending.empty()) {
        published->entries.swap(context->m_marketPending);
        context->m_marketPending.clear();
        context->m_marketPending.shrink_to_fit();
    }
    // The counts let MarketDrop skip lists without the item. Entries for items 7, 7 and 9 give 7 a
    // count of 2 and 9 a count of 1.
    for (const ItemMarketEntry& entry : published->entries)
        ++published->perItem[entry.itemId];
    published->value = value;
    // Sent last, so a window that reads the list on this message finds the new entries, counts and
    // value together.
    BroadcastWords(UI_MSG_ITEM_MARKET_CHANGED, list);
}

// A list is walked only when it holds an entry of the item: an item replaced again and again
// costs nothing in long lists that do not name it.
void ItemClient::MarketDrop(u32 itemId) {
    ItCliContext* context = ItemCliGetContext();
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (!context->m_market[list])
            continue;
        ItemMarketList& published = *context->m_market[list];
        const auto counted = published.perItem.find(itemId);
        if (counted == published.perItem.end())
            continue;
        auto& entries = published.entries;
        // One call removes just the first matching entry from each list; further entries of the
        // same item stay, and so does the order of the rest. Pending entries are not touched.
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [itemId](const ItemMarketEntry& entry) { return entry.itemId == itemId; });
        ASSERT_MSG(at != entries.end(), "a counted item has an entry");
        entries.erase(at);
        // A count that reaches 0 is erased, because the lookup above takes a present key to mean
        // that an entry exists.
        if (!--counted->second)
            published.perItem.erase(counted);
        BroadcastWords(UI_MSG_ITEM_MARKET_CHANGED, list);
    }
}

void ItemClient::MarketClear() {
    ItCliContext* context = ItemCliGetContext();
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (!context->m_market[list])
            continue;
        // The list is freed before the broadcast, so ItemCliGetMarketList already returns null to
        // a window that asks in response.
        context->m_market[list].reset();
        BroadcastWords(UI_MSG_ITEM_MARKET_CHANGED, list);
    }
    context->m_marketPending.clear();
    context->m_marketPending.shrink_to_fit();
}

const std::vector<ItemMarketEntry>* ItemCliGetMarketList(u32 list, u32* value) {
    ASSERT(list < ITEM_MARKET_LISTS);
    const auto& published = ItemCliGetContext()->m_market[list];
    if (value)
        *value = published ? published->value : 0;
    // Null means not published since the start or the last MarketClear; an empty vector means
    // published without entries. The context keeps ownership, and the next publish, drop or clear
    // of the list changes or frees what the pointer shows.
    return published ? &published->entries : nullptr;
}

// ---- Texts and upgrades --------------------------------------------------------------------------
const char16_t* ItemCliFormatGold(u32 amount, u32 shortForm) { return ItemNameFormatPrice(amount, shortForm); }

const char16_t* ItemCliGetElementName(u32 element) { return TextEncodeId(ConstItemGetElement(element)->nameId); }

const char16_t* ItemCliGetPvpItemName(u32 pvpItemIndex, u32 nameFlags, const char16_t** text, const char16_t** info) {
    ASSERT_MSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    const ItemPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    return ComposeRow(row->nameId, row->itemType, nameFlags, row->itemFlags, row->modCount, row->mods, text, info);
}

const char16_t* ItemCliGetPvpUnlockName(u32 unlockIndex, u32 nameFlags, u32 codeCount, const u32* codes,
                                        const char16_t** text, const char16_t** info) {
    ASSERT_MSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    const ItemPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
    // The codes come from the caller here, whereas ItemCliGetPvpItemName takes them from its row;
    // the item type is fixed because an unlock row is named as a component.
    return ComposeRow(row->nameId, ITEM_TYPE_COMPONENT, nameFlags, row->itemFlags, codeCount, codes, text, info);
}

u32 ItemCliGetPvpItemRequirement(u32 pvpItemIndex, u32* attribute, u32* value) {
    const ItemPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    *attribute = 51;
    *value = 0;
    for (u32 n = 0; n < row->modCount; ++n) {
        const u32 code = row->mods[n];
        // A code packs its id in bits 20 to 29, the attribute in bits 8 to 17 and the value in
        // bits 0 to 7. For example, 0x27901509 gives id 633, attribute 21 and value 9.
        const u32 id = (code >> 20) & 0x3FF;
        // Id 633 ends the search with 1. Id 1 also fills the outputs, but the search goes on, so a
        // later match overwrites them; if no 633 follows, the result is 0 with the id 1 values
        // left in place.
        if (id != 633 && id != 1)
            continue;
        *attribute = (code >> 8) & 0x3FF;
        *value = code & 0xFF;
        if (id == 633)
            return 1;
    }
    return 0;
}

u32 ItemCliCanApplyUpgrade(u32 baseItemId, u32 componentItemId) {
    const CItem* base = Get(baseItemId, "baseItem");
    ASSERT_MSG(base->IsDetailHigh(), "baseItem->IsDetailHigh()");
    const CItem* component = Get(componentItemId, "componentItem");
    ASSERT_MSG(component->IsDetailHigh(), "componentItem->IsDetailHigh()");
    if (component->m_data.type != ITEM_TYPE_COMPONENT)
        return 0;
    // A component with profession 11 fits a base item of any profession; otherwise the two must be
    // equal.
    if (component->m_profession != 11 && component->m_profession != base->m_profession)
        return 0;
    if (!ItemTypeAcceptsUpgrade(component->m_data.flags, base->m_data.type, base->m_data.flags, 1))
        return 0;
    for (u32 n = 0; n + 1 < component->m_codeCount; ++n) {
        const u32 code = component->m_code[n];
        // Passing the earlier tests is not enough: a code with id 603 must name a category that
        // holds the base item's type. For example, 0x25B00300 has id 603 and category 3.
        if (((code >> 20) & 0x3FF) == 603 && ItemTypeInCategory((code >> 8) & 0x3FF, base->m_data.type))
            return 1;
    }
    return 0;
}
