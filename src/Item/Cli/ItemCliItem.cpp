// The item client's context in slot 16, item records with their texts, the file table and the
// item queries; the calls other modules make through their tables are filled here.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"
#include "Item/Cli/ItemCliProcs.h"
#include "Item/Cli/ItemCliTest.h"

#include "Account/Cli/AccountCli.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliProcs.h"
#include "Const/ConstItem.h"
#include "Const/ConstItemPvp.h"
#include "Const/ConstUiMsgIds.h"
#include "Download/Dn.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Item/ItemName.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Net/Cli/GcGameCmd.h"

#include <new>

using namespace ItemClient;

namespace {

// The hooks are null until ItemCliSetUpProcs fills them, so the uses below test each pointer
// before calling it.
ItemCliUpProcs s_up = {};

// The leading :: picks the download library's function rather than the ItemClient wrapper of the
// same name, which itself calls through this table.
const ItemCliNetProcs s_realNet = {GcGameCmdGetConn, ::DownloadRequest, DownloadWhenIdle, DownloadCancelWhenIdle};
// This is never null, because ItemCliSetNetProcsForTest puts s_realNet back when given null;
// callers need no test.
const ItemCliNetProcs* s_net = &s_realNet;

void* CreateContext();
void DestroyContext(void* value);

// The character client's reads of items and inventories: empty answers for what does not exist.
u32 ChItemType(u32 itemId) {
    const CItem* item = Find(itemId);
    return item ? item->m_data.type : 0;
}
u32 ChPlayerInventory() { return ItemCliHasPlayerInventory() ? ItemCliGetPlayerInventoryId() : 0; }
// A slot beyond the equipment range or an unknown inventory id gives 0 before the real query runs.
// The query also reports whether the item is in effect, which is dropped here.
u32 ChEquippedItem(u32 inventoryId, u32 slot) {
    if (slot >= ITEM_EQUIP_SLOTS || !FindInventory(inventoryId))
        return 0;
    u32 inEffect;
    return ItemCliGetEquippedItem(inventoryId, slot, &inEffect);
}
void ChItemLook(u32 itemId, u32 look[3]) {
    const CItem* item = Find(itemId);
    look[0] = item ? item->m_data.fileId : 0;
    look[1] = item ? item->m_data.material : 0;
    look[2] = item ? item->m_data.dye : 0;
}
const char16_t* AcctUnlockText(u32 unlockIndex, u32 flags, u32 valueCount, const u32* values, const char16_t** text,
                               const char16_t** secondText) {
    return ItemCliGetPvpUnlockName(unlockIndex, flags, valueCount, values, text, secondText);
}

// The constructor of the static s_slot does the registration during static initialization, so no
// start-up code has to call it. It hands the slot its create and free functions and gives the
// character, mission and account clients their ways into this module.
const struct ItemCliSlot {
    ItemCliSlot() {
        PropRegisterSlot(PROP_SLOT_ITEM, CreateContext);
        PropRegisterSlotFree(PROP_SLOT_ITEM, DestroyContext);
        ChCliItemProcs items = {ChItemType, ChPlayerInventory, ChEquippedItem, ChItemLook, ItemCliGetQuantity};
        ChCliSetItemProcs(&items);
        MissionCliUpProcs mission = {};
        mission.itemReset = ItemCliReset;
        mission.itemEnableFileNotify = ItemCliEnableFileNotify;
        MissionCliSetUpProcs(&mission);
        const AccountCliItemProcs account = {AcctUnlockText};
        AccountCliSetItemProcs(&account);
    }
} s_slot;

void* CreateContext() {
    ItemCliMsgLink();
    ItCliContext* context = new ItCliContext();
    // With the slot still empty, ItemCliGetContext inside ItemCliReset would call CreateContext
    // again, without end.
    PropSetSlot(PROP_SLOT_ITEM, context);  // the reset reads it
    ItemCliReset();
    RegisterAgentDef();
    return context;
}

// The teardown helpers find their data through the slot and not through a parameter, so the slot
// is pointed at the dying context while they run. This holds whether the slot was already empty or
// held another context.
void DestroyContext(void* value) {
    ItCliContext* context = (ItCliContext*)value;
    PropContext* prop = GetContextSafe();
    void* previous = prop->slot[PROP_SLOT_ITEM];
    prop->slot[PROP_SLOT_ITEM] = context;
    ItemCliReset();
    FreeAgentRecords();
    // Another context that was in the slot is put back; if it was this one, the slot becomes null
    // so that nothing finds the freed memory.
    prop->slot[PROP_SLOT_ITEM] = previous == context ? nullptr : previous;
    delete context;
}

// Drops what SetDetail and customization stored, but leaves m_defId and m_quantity as they were.
// The pointers are nulled and the detail flag cleared, so a second call does nothing more, and
// Detailed asserts until SetDetail runs again.
void FreeDetail(CItem* item) {
    delete[] item->m_code;
    item->m_code = nullptr;
    item->m_codeCount = 0;
    delete item->m_customName;
    delete item->m_infoText;
    delete item->m_nameCodes;
    delete item->m_name;
    delete item->m_desc;
    item->m_customName = item->m_infoText = item->m_nameCodes = item->m_name = item->m_desc = nullptr;
    item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_DETAIL;
}

// Returns a string the caller owns, or null for null, so "no text" stays distinct from an empty
// text.
std::u16string* Copy(const char16_t* text) { return text ? new std::u16string(text) : nullptr; }

void FilesDone() {
    CFileTable& files = ItemCliGetContext()->m_files;
    if (files.m_notify) {
        // The loop walks a copy because a message handler may add files, which pushes to m_pending
        // and can move its storage. Ids are kept instead of pointers, as DestroyItem does not
        // remove an item from this list.
        const std::vector<u32> pending = files.m_pending;
        for (u32 itemId : pending)
            BroadcastWords(UI_MSG_ITEM_FILES_READY, itemId);
    }
    files.m_callbackSet = 0;
    files.m_pending.clear();
}

// For queries that read modifiers or texts: the record must exist and SetDetail must have run
// since the last SetGeneral. Queries that need only general data use Get.
CItem* Detailed(u32 itemId) {
    CItem* item = Get(itemId);
    ASSERT_MSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    return item;
}

// Extends an info text with the customized name and the flag's text, as the name flags ask.
const char16_t* ExtendInfo(const CItem* item, u32 nameFlags, const char16_t* info) {
    // The first piece stands alone when there is no info text yet; a later one is joined with text
    // id 2 in between. With nameFlags 0x14 and both pieces present, a null info becomes the
    // customized name, the separator, then the flag's text. With neither piece, info is returned
    // unchanged and may be null.
    const auto add = [&](const char16_t* coded) {
        if (!info || !*info)
            info = TextConcatCoded(u"", coded);
        else
            info = TextConcatCoded(TextConcatId(info, 2), coded);
    };
    if ((nameFlags & 4) && item->m_customName)
        add(TextEncodeIdParams(2503, {{TEXT_PARAM_LITERAL_1, item->m_customName->c_str()}}));
    if ((nameFlags & 0x10) && (item->m_data.flags & ITEM_FLAG_INFO_TEXT))
        add(TextEncodeId(77462));
    return info;
}

// Reads m_nameCodes without a test, so it may run only after SetDetail has stored them. Callers
// pass null for the outputs they do not want.
const char16_t* Compose(const CItem* item, u32 quantity, u32 extra, u32 nameFlags, const char16_t** name,
                        const char16_t** desc, const char16_t** info) {
    // Three modifiers are stored with a count of 4 and passed on as 3. A count of 0 stays 0, where
    // a plain subtraction would wrap to the largest u32.
    const u32 codes = item->m_codeCount ? item->m_codeCount - 1 : 0;  // the terminator is not a modifier
    return ItemNameBuild(item->m_nameCodes->c_str(), quantity, item->m_data.type, extra, nameFlags, item->m_data.flags,
                         item->m_data.value, item->m_price, codes, item->m_code, name, desc, info);
}

}  // namespace

// ---- Context -------------------------------------------------------------------------------------
ItCliContext* ItemCliGetContext() {
    ItCliContext* context = (ItCliContext*)PropGetSlot(PROP_SLOT_ITEM);
    if (!context)  // a context made before the slot's creator was registered
        context = (ItCliContext*)CreateContext();
    return context;
}

// Merges instead of replacing: null fields leave the current hook in place, so several modules can
// each set their own. A single hook cannot be cleared this way; passing null for the whole table
// clears all of them.
void ItemCliSetUpProcs(const ItemCliUpProcs* procs) {
    if (!procs) {
        s_up = {};
        return;
    }
    if (procs->avRebuildItem)
        s_up.avRebuildItem = procs->avRebuildItem;
    if (procs->avPickUpItem)
        s_up.avPickUpItem = procs->avPickUpItem;
    if (procs->avDropItem)
        s_up.avDropItem = procs->avDropItem;
    if (procs->avCreateItem)
        s_up.avCreateItem = procs->avCreateItem;
    if (procs->avRemoveItem)
        s_up.avRemoveItem = procs->avRemoveItem;
    if (procs->avSetItemOwner)
        s_up.avSetItemOwner = procs->avSetItemOwner;
    if (procs->compositeOnItemChanged)
        s_up.compositeOnItemChanged = procs->compositeOnItemChanged;
    if (procs->compositeBuildManifest)
        s_up.compositeBuildManifest = procs->compositeBuildManifest;
}

const ItemCliUpProcs& ItemCliUp() { return s_up; }

// The table is kept by pointer, so a test's table must outlive its use or be taken out again with
// null.
void ItemCliSetNetProcsForTest(const ItemCliNetProcs* procs) { s_net = procs ? procs : &s_realNet; }
void ItemCliFilesDoneForTest() { FilesDone(); }

// Empties the context but keeps it in its slot, ready for new items. It is used at creation, at
// teardown and by the mission client.
void ItemCliReset() {
    ItCliContext* context = ItemCliGetContext();
    // The loop ends only because DestroyInventory takes its entry out of the table. begin() is
    // fetched anew each round, since the old iterator dies with the entry.
    while (!context->m_inventoryTable.empty())
        DestroyInventory(context->m_inventoryTable.begin()->second);
    context->m_player = nullptr;
    DestroyAllBags();
    // DestroyItem nulls the item's entry but does not resize the array, so the iteration stays
    // valid; the array is emptied afterwards.
    for (CItem* item : context->m_itemArray)
        if (item)
            DestroyItem(item);
    context->m_itemArray.clear();
    FileTableReset();
    MarketClear();
}

// Lasts only until the next ItemCliReset, whose file table reset turns it off again. Files added
// while it is off are still requested, but their items are not queued for a message.
void ItemCliEnableFileNotify() { ItemCliGetContext()->m_files.m_notify = 1; }

// ---- Records -------------------------------------------------------------------------------------
u32 CItem::GetModValue(u32 id, u32 def) const {
    for (u32 n = 0; m_code && n + 1 < m_codeCount; ++n)
        if (((m_code[n] >> 20) & 0x3FF) == id)
            return (m_code[n] >> 8) & 0x3FF;
    return def;
}

// Takes the low 18 bits, which include the ten that GetModValue returns: the word 0x24B00500 gives
// 0x500 here and 5 there.
u32 CItem::GetModValueFull(u32 id, u32 def) const {
    for (u32 n = 0; m_code && n + 1 < m_codeCount; ++n)
        if (((m_code[n] >> 20) & 0x3FF) == id)
            return m_code[n] & 0x3FFFF;
    return def;
}

// The bag that holds the item is asked first; an item that is not held but forms a bag itself
// belongs to that bag's inventory. Null means it is in neither.
ItemCliInventory* CItem::GetInventory() const {
    if (m_bagParent)
        return m_bagParent->m_inventory;
    if (m_bag)
        return m_bag->m_inventory;
    return nullptr;
}

namespace ItemClient {

MsgConn* GetConn() { return s_net->getConn(); }
void     DownloadRequest(u32 count, const u32* fileIds, u32 flags) { s_net->downloadRequest(count, fileIds, flags); }

void Broadcast(u32 msgId, const void* payload) { FrameBroadcast(msgId, (void*)payload, nullptr); }

// The id is the index into the array. Ids past its end and gaps between used ids both give null,
// so this is the lookup for ids that may not exist; Get asserts instead.
CItem* Find(u32 itemId) {
    const auto& table = ItemCliGetContext()->m_itemArray;
    return itemId < table.size() ? table[itemId] : nullptr;
}

CItem* Get(u32 itemId, const char* assertText) {
    CItem* item = Find(itemId);
    ASSERT_MSG(item, assertText);
    return item;
}

// Creates the record or overwrites an existing one, and returns whether it existed. Either way the
// item is left without detail, so SetDetail must follow before its texts or modifiers are asked
// for.
bool SetGeneral(u32 itemId, u32 fileId, u32 type, u32 material, u32 dye, u32 formula, u32 formulaParam, u32 flags,
                u32 value) {
    ItCliContext* context = ItemCliGetContext();
    ASSERT(itemId < ITEM_ID_LIMIT);
    CItem* item = Find(itemId);
    const bool existed = item != nullptr;
    if (item) {
        UnassignItem(item);  // new general data ends a reservation
        // Only the inventory flag survives, so an item that is already placed keeps its bag and
        // slot through the update; the test of IsInInventory below depends on this.
        item->m_internalFlags &= ITEM_FLAG_INTERNAL_INVENTORY;
        FreeDetail(item);
    } else {
        // New entries are null. A first item with id 40 grows an empty array to 41 entries, which
        // is why the id limit is asserted above.
        if (context->m_itemArray.size() <= itemId)
            context->m_itemArray.resize(itemId + 1, nullptr);
        // Built in pool memory with placement new, so it must end through DestroyItem and never
        // through a plain delete. The array holds pointers, so its growth does not move records.
        item = new (context->m_itemPool.New(sizeof(CItem), "ItemCli")) CItem{};
        item->m_itemId = itemId;
        context->m_itemArray[itemId] = item;
    }
    item->m_data.type = (u8)type;
    item->m_data.material = (u8)material;
    item->m_data.dye = (u16)dye;
    // The top bit is not part of the file id but asks for the file to be requested: 0x80001234 is
    // stored as 0x1234 and requested at the end.
    item->m_data.fileId = fileId & 0x7FFFFFFF;
    item->m_data.flags = flags;
    item->m_data.value = value;
    item->m_quantity = 1;
    // ITEM_FORMULAS stands for "no formula". The incoming formula counts from one, so 0 keeps this
    // default and 1 becomes index 0.
    item->m_formula = ITEM_FORMULAS;
    item->m_formulaParam = 0;
    item->m_profession = 11;
    if (formula) {
        item->m_formula = (u16)(formula - 1);
        item->m_formulaParam = (u8)formulaParam;
    }
    if (!item->IsInInventory()) {
        // The bag's slot is cleared and its count lowered only if the slot really holds this item,
        // or another item's place would be lost.
        if (item->m_bagParent && item->m_bagParent->GetItem(item->m_slot) == item) {  // a detached bag's item
            item->m_bagParent->m_slots[item->m_slot] = nullptr;
            --item->m_bagParent->m_itemCount;
        }
        item->m_bagParent = nullptr;
        item->m_slot = 0;
        item->m_setMask = 0;
    }
    // A composite's own file id is not requested here; RequestCompositeFiles asks for the files
    // listed in a manifest instead.
    if ((fileId & 0x80000000) && !(flags & ITEM_FLAG_COMPOSITE)) {
        const u32 file = fileId & 0x7FFFFFFF;
        AddFiles(itemId, 1, &file);
    }
    return existed;
}

// The codes come without a terminator, which is added here. Neither codes nor nameCodes may point
// into this item's stored detail, because FreeDetail releases that before they are copied. The
// customized name is dropped as well and must be set again afterwards.
void SetDetail(u32 itemId, u32 defId, u32 quantity, const char16_t* nameCodes, u32 codeCount, const u32* codes) {
    CItem* item = Get(itemId);
    ASSERT(codeCount <= ITEM_CODES_MAX);
    ASSERT_MSG(!codeCount || codes[codeCount - 1] != ITEM_CODE_TERMINATOR, "!count || code[count - 1] != ITEM_CODE_TERMINATOR");
    FreeDetail(item);
    item->m_defId = defId;
    item->m_quantity = (u16)quantity;
    item->m_code = new u32[codeCount + 1];
    for (u32 n = 0; n < codeCount; ++n)
        item->m_code[n] = codes[n];
    item->m_code[codeCount] = ITEM_CODE_TERMINATOR;
    // The count includes the terminator, so loops over modifiers stop one entry earlier.
    item->m_codeCount = codeCount + 1;
    item->m_nameCodes = new std::u16string(nameCodes);
    // Must come after the quantity, modifiers and name codes are stored, since the texts are
    // composed from them.
    RebuildTexts(item);
    item->m_internalFlags |= ITEM_FLAG_INTERNAL_DETAIL;
    if (item->m_data.type == ITEM_TYPE_BOOK) {
        // The default equals the table size, so a missing modifier and an index out of range both
        // fail the test below.
        const u32 book = item->GetModValueFull(647, ITEM_BOOKS);
        if (book < ITEM_BOOKS) {
            const ConstItemBook* row = ConstItemGetBook(book);
            std::vector<u32> files;
            // pageEnd is one past the last page, and a null pageFirst means no pages. Zero image
            // ids are skipped, and the book's own image goes last.
            for (const ConstItemBookPage* page = row->pageFirst; page && page != row->pageEnd; ++page)
                if (page->imageFileId)
                    files.push_back(page->imageFileId);
            if (row->imageFileId)
                files.push_back(row->imageFileId);
            if (!files.empty())
                AddFiles(itemId, (u32)files.size(), files.data());
        }
    }
}

// Refreshes the cached texts, composed with all eight low name flags, extra 0 and the item's
// current quantity. A change to any input leaves the cache stale until this is called. An empty
// info text is stored as null.
void RebuildTexts(CItem* item) {
    const char16_t *name = nullptr, *desc = nullptr, *info = nullptr;
    Compose(item, item->m_quantity, 0, 255, &name, &desc, &info);
    delete item->m_name;
    delete item->m_desc;
    delete item->m_infoText;
    item->m_name = Copy(name);
    item->m_desc = Copy(desc);
    item->m_infoText = info && *info ? Copy(info) : nullptr;
}

// An agent id of 0 means the item has no agent to rebuild. The rebuild comes before the broadcast,
// and the composite hook is told last.
void NotifyChanged(CItem* item) {
    if (item->m_agentId && s_up.avRebuildItem)
        s_up.avRebuildItem(item->m_agentId);
    BroadcastWords(UI_MSG_ITEM_CHANGED, item->m_itemId);
    if (s_up.compositeOnItemChanged)
        s_up.compositeOnItemChanged(item->m_itemId);
}

void DestroyItem(CItem* item) {
    ItCliContext* context = ItemCliGetContext();
    ASSERT_MSG(item->m_itemId < context->m_itemArray.size() && context->m_itemArray[item->m_itemId] == item,
               "m_itemArray[itemId] == item");
    // Nothing may keep pointing at the record: its reservation timer, its holding bag's slot, the
    // bag it forms, weapon sets and held items.
    UnassignItem(item);
    if (item->m_bagParent && item->m_bagParent->GetItem(item->m_slot) == item) {
        item->m_bagParent->m_slots[item->m_slot] = nullptr;
        --item->m_bagParent->m_itemCount;
    }
    // The bag is not destroyed with its item; it only loses its link to it.
    if (item->m_bag)
        item->m_bag->m_item = nullptr;
    ScrubReferences(item);
    FreeDetail(item);
    // The id is freed first, while the record can still be read. Placement new requires the
    // explicit destructor call before the memory goes back to the pool.
    context->m_itemArray[item->m_itemId] = nullptr;
    item->~CItem();
    context->m_itemPool.Delete(item);
}

// One unknown file causes the whole list to be requested. With 10 already known, the list {10, 11}
// requests both, while {10} alone requests nothing and queues no message for the item.
void AddFiles(u32 itemId, u32 count, const u32* fileIds) {
    CFileTable& files = ItemCliGetContext()->m_files;
    bool anyNew = false;
    for (u32 n = 0; n < count; ++n) {
        if (files.m_defs.count(fileIds[n]))
            continue;
        FileDef* def = new (files.m_pool.New(sizeof(FileDef), "ItemCliFile")) FileDef{fileIds[n]};
        files.m_defs[fileIds[n]] = def;
        anyNew = true;
    }
    if (!anyNew)
        return;
    DownloadRequest(count, fileIds, 0x14);
    if (files.m_notify) {
        // A downloader with nothing to do runs the callback at once: the item waits and the
        // callback counts as set before it is handed over.
        files.m_pending.push_back(itemId);
        // One callback serves all waiting items; FilesDone clears the flag so that the next new
        // file registers again.
        if (!files.m_callbackSet) {
            files.m_callbackSet = 1;
            s_net->downloadWhenIdle(FilesDone, true);
        }
    }
}

// Nothing is requested without a manifest hook or when the manifest is empty. These files are not
// entered in m_defs, so a repeated call requests them again, and no item waits for them.
void RequestCompositeFiles(u32 fileId) {
    CFileTable& files = ItemCliGetContext()->m_files;
    files.m_scratch.clear();
    if (s_up.compositeBuildManifest)
        s_up.compositeBuildManifest(1, &fileId, &files.m_scratch);
    if (!files.m_scratch.empty())
        DownloadRequest((u32)files.m_scratch.size(), files.m_scratch.data(), 0x10);
}

void FileTableReset() {
    CFileTable& files = ItemCliGetContext()->m_files;
    // The map points into the pool, so it is emptied before the pool's memory goes.
    files.m_defs.clear();
    files.m_pool.Clear();
    files.m_notify = 0;
    if (files.m_callbackSet) {
        // A callback left registered would still run FilesDone after the reset.
        s_net->downloadCancelWhenIdle(FilesDone);
        files.m_callbackSet = 0;
    }
    files.m_pending.clear();
    files.m_pending.shrink_to_fit();
}

}  // namespace ItemClient

// ---- Item queries --------------------------------------------------------------------------------
const ItemData& ItemCliGetData(u32 itemId) { return Get(itemId, "ptr")->m_data; }
u32 ItemCliValidate(u32 itemId) { return Find(itemId) ? 1 : 0; }
u32 ItemCliGetQuantity(u32 itemId) { return Get(itemId)->m_quantity; }
u32 ItemCliGetFormulaIndex(u32 itemId) { return Get(itemId)->m_formula; }
u32 ItemCliGetFormulaParam(u32 itemId) {
    const CItem* item = Get(itemId);
    return item->m_formula == ITEM_FORMULAS ? 0 : item->m_formulaParam;
}
u32 ItemCliIsComposite(u32 itemId) { return Get(itemId)->m_data.flags & ITEM_FLAG_COMPOSITE ? 1 : 0; }
u32 ItemCliGetProfession(u32 itemId) { return Detailed(itemId)->m_profession; }
u32 ItemCliIsCustomized(u32 itemId) { return Detailed(itemId)->m_customName ? 1 : 0; }
u32 ItemCliCanCustomize(u32 itemId) {
    const CItem* item = Get(itemId);
    if (item->m_quantity > 1 || item->m_customName)
        return 0;
    return item->m_data.flags & ITEM_FLAG_NO_CUSTOMIZE ? 0 : 1;
}
u32 ItemCliIsDetailHigh(u32 itemId) { return Get(itemId)->IsDetailHigh() ? 1 : 0; }

// An item has one m_defId, and its loot flag decides which of the two queries may return it, so at
// most one succeeds. A missing item or missing detail gives 0 and a zeroed def without an assert.
static u32 GetDef(u32 itemId, u32* def, bool loot) {
    const CItem* item = Find(itemId);
    if (item && item->IsDetailHigh() && ((item->m_data.flags & ITEM_FLAG_LOOT_DEF) != 0) == loot) {
        *def = item->m_defId;
        return 1;
    }
    *def = 0;
    return 0;
}
u32 ItemCliGetItemDef(u32 itemId, u32* def) { return GetDef(itemId, def, false); }
u32 ItemCliGetLootDef(u32 itemId, u32* def) { return GetDef(itemId, def, true); }

const char16_t* ItemCliGetName(u32 itemId, u32 nameFlags, u32 quantity) {
    const CItem* item = Detailed(itemId);
    // A quantity of 0 means the item's own. With both low flags set, the cached name is returned
    // whatever the other flags are; its pointer lasts only until the texts are rebuilt or freed.
    if ((nameFlags & 3) == 3 && !quantity)
        return item->m_name ? item->m_name->c_str() : u"";
    const char16_t *name = nullptr, *desc = nullptr;
    Compose(item, quantity ? quantity : item->m_quantity, 0, nameFlags, &name, &desc, nullptr);
    return (nameFlags & 2) ? name : desc;
}

const char16_t* ItemCliGetNameEx(u32 itemId, u32 nameFlags, u32 quantity, u32 extra, const char16_t** text,
                                 const char16_t** info) {
    const CItem* item = Detailed(itemId);
    const char16_t* result;
    const char16_t* infoText;
    // Bit 2 is left out of the mask because it only chooses between name and description: 0xFF
    // returns the cached name and 0xFD the cached description.
    if ((nameFlags & 0xFD) == 0xFD && !quantity) {
        const std::u16string* cached = (nameFlags & 2) ? item->m_name : item->m_desc;
        result = cached ? cached->c_str() : u"";
        infoText = item->m_infoText ? item->m_infoText->c_str() : nullptr;
    } else {
        const char16_t *name = nullptr, *desc = nullptr, *composedInfo = nullptr;
        Compose(item, quantity ? quantity : item->m_quantity, extra, nameFlags, &name, &desc, &composedInfo);
        result = (nameFlags & 2) ? name : desc;
        infoText = composedInfo;
    }
    if (text)
        *text = result;
    if (info)
        *info = ExtendInfo(item, nameFlags, infoText);
    return result;
}

const char16_t* ItemCliGetNameDesc(u32 itemId, u32 nameFlags, u32 quantity, const char16_t** text,
                                   const char16_t** info) {
    return ItemCliGetNameEx(itemId, nameFlags, quantity, 0, text, info);
}

const char16_t* ItemCliGetInfoText(u32 itemId, u32 nameFlags, u32 extra) {
    const CItem* item = Detailed(itemId);
    const char16_t* info;
    // The cached text was composed with extra 0, so any other extra needs a new one. Flags 2, 8
    // and 0x10 may be clear: 0xE5 uses the cache, while 1 composes.
    if (!extra && (nameFlags & 0xE5) == 0xE5) {
        info = item->m_infoText ? item->m_infoText->c_str() : nullptr;
    } else {
        info = nullptr;
        Compose(item, item->m_quantity, extra, nameFlags, nullptr, nullptr, &info);
    }
    return ExtendInfo(item, nameFlags, info);
}

u32 ItemCliGetColor(u32 itemId) { return Detailed(itemId)->GetModValue(587, ITEM_COLORS); }
u32 ItemCliGetDyeColor(u32 itemId, u32* packed) {
    ASSERT_MSG(packed, "components");
    const CItem* item = Detailed(itemId);
    // An 18-bit value can never equal ~0u, so a missing modifier is told apart from one whose
    // value is 0.
    const u32 full = item->GetModValueFull(590, ~0u);
    if (full == ~0u) {
        *packed = 0;
        return ITEM_COLORS;
    }
    *packed = full;  // the whole modifier value; its upper ten bits are the colour
    // A packed value of 0x305 gives colour 3.
    return (full >> 8) & 0x3FF;
}
u32 ItemCliGetElement(u32 itemId) { return Detailed(itemId)->GetModValue(592, ITEM_ELEMENTS); }
u32 ItemCliGetViewFlag(u32 itemId) { return Detailed(itemId)->GetModValueFull(598, 0); }
// Only components carry a use type; for other items, and for a component without the modifier,
// ITEM_TYPES means none.
u32 ItemCliGetUseType(u32 itemId) {
    const CItem* item = Detailed(itemId);
    return item->m_data.type == ITEM_TYPE_COMPONENT ? item->GetModValue(603, ITEM_TYPES) : ITEM_TYPES;
}
u32 ItemCliGetToolType(u32 itemId) { return Detailed(itemId)->GetModValue(606, ITEM_TOOLS); }
u32 ItemCliGetUnlockValue(u32 itemId) { return Detailed(itemId)->GetModValueFull(614, 0); }
u32 ItemCliGetPvpItemIndex(u32 itemId) {
    const CItem* item = Detailed(itemId);
    if (!(item->m_data.flags & ITEM_FLAG_PVP))
        return 0;
    // The index is checked against the table size before the row is read. As 0 is also the answer
    // for "none", a caller cannot tell entry 0 from a missing one.
    const u32 index = item->GetModValueFull(630, 0);
    if (index >= ITEM_PVP_ITEM_COUNT || !ConstItemPvpGetItem(index)->fileId)
        return 0;
    return index;
}
u32 ItemCliGetBook(u32 itemId) {
    const u32 book = Detailed(itemId)->GetModValueFull(647, ITEM_BOOKS);
    return book < ITEM_BOOKS ? book : ITEM_BOOKS;  // beyond the table: no book
}
u32 ItemCliGetBookPages(u32 itemId) { return Detailed(itemId)->GetModValueFull(648, 0); }
