// The item channel: 34 client and 56 server layouts on the game connection, their registration,
// and the server messages' handlers. Every rule a server message could break is checked before
// anything changes: a message that breaks one is logged (Error, naming the message and the value)
// and fails the connection.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"
#include "Item/Cli/ItemCliProcs.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstItem.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Text/Text.h"
#include "Item/ItemName.h"
#include "Net/Msg/Msg.h"

#include <cstring>
#include <initializer_list>
#include <memory>

using namespace ItemClient;

// Table of optional callbacks into the layer above. An entry may be null, so KeepAgent and OnDrop
// test the one they need before calling it.
const ItemCliUpProcs& ItemCliUp();

namespace {

// Field words for the layouts below. U16 and U8 share one field kind and differ only in the last
// argument, their size in bytes; whatever the size on the wire, the record structs below hold each
// field as a full 32-bit word.
constexpr u32 U32 = MsgFieldWord(MSG_FIELD_U32, 0, 0);
constexpr u32 U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 Str(u32 n) { return MsgFieldString(n); }
// A counted array takes two field words, the count with its upper limit and then VAR for the
// elements, so the two have to stay next to each other in a layout.
constexpr u32 Count32(u32 n) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 2, n); }
constexpr u32 Count16(u32 n) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 1, n); }
constexpr u32 VAR = MsgFieldWord(MSG_FIELD_VAR, 0, 0);
// Opens a group that occurs up to n times. The decoded record holds the number of occurrences
// first and then room for all n, as RecDetail and Rec15c show.
constexpr u32 Repeat(u32 n) { return MsgFieldWord(MSG_FIELD_STRUCT, 0, n); }

// The first word of a layout is the message id and the rest are its fields, so the counts that
// SEND and RECV take include the id: c78 has 1 word, c65 has 2.
#define LAYOUT(name, ...) const u32 name[] = {__VA_ARGS__}
#define SEND(name) {name, ARRAY_COUNT(name)}
#define RECV(name, proc) {name, ARRAY_COUNT(name), proc}
// Nine fields that must keep the order of RecGeneral, which is laid over them after decoding.
#define GENERAL U32, U32, U8, U8, U16, U16, U8, U32, U32
// Matches RecDetail field by field. The group opened by Repeat is the tail of each layout that has
// one here, which is why DETAIL comes last wherever it is used.
#define DETAIL U32, U32, Str(ITEM_CODES_MAX), Repeat(ITEM_CODES_MAX), U32

// Client to server.
LAYOUT(c65, 0x65, U32);
LAYOUT(c66, 0x66, U32, U32, U8);
LAYOUT(c67, 0x67, U32, U8, U16, U8);
LAYOUT(c68, 0x68, U16);
LAYOUT(c69, 0x69, U32);
LAYOUT(c6a, 0x6a, U32, Count32(ITEM_DYE_MIX_MAX), VAR);
LAYOUT(c6b, 0x6b, U32, U8);
LAYOUT(c6c, 0x6c, U32, U32);
LAYOUT(c6d, 0x6d, U32, U32);
LAYOUT(c6e, 0x6e, U32, U32);
LAYOUT(c6f, 0x6f, U32, U32);
LAYOUT(c70, 0x70, U32);
LAYOUT(c71, 0x71, U8, Repeat(6), U8, U32);
LAYOUT(c72, 0x72, U32, U16, U8);
LAYOUT(c73, 0x73, U16);
LAYOUT(c74, 0x74, U8, U8);
LAYOUT(c75, 0x75, U32, U32, U16, U8);
LAYOUT(c77, 0x77, U16, U32, U32);
LAYOUT(c78, 0x78);
LAYOUT(c79, 0x79);
LAYOUT(c7a, 0x7a);
LAYOUT(c7b, 0x7b, U8);
LAYOUT(c7c, 0x7c, U32, U32);
LAYOUT(c7d, 0x7d, U32, U16, U8);
LAYOUT(c7e, 0x7e, U32);
LAYOUT(c7f, 0x7f, U8, U32);
LAYOUT(c80, 0x80, U16, U32);
LAYOUT(c81, 0x81);
LAYOUT(c82, 0x82);
LAYOUT(c83, 0x83, U8);
LAYOUT(c84, 0x84, U8, U8);
LAYOUT(c85, 0x85, U16);
LAYOUT(c86, 0x86, U16, U16, Count16(ITEM_UPGRADE_SLOTS_MAX), VAR, U8, U8, U8);
LAYOUT(c87, 0x87, U8, U8, U8);

// Server to client.
LAYOUT(s135, 0x135, U32, U16, U32);
LAYOUT(s136, 0x136, U32);
LAYOUT(s137, 0x137, U32, U32);
LAYOUT(s138, 0x138, U32, U8, Str(8), Str(8), Str(8), Str(8));
LAYOUT(s139, 0x139, U32, U32);
LAYOUT(s13a, 0x13a, U32, Str(32));
LAYOUT(s13b, 0x13b, U32, U32);
LAYOUT(s13c, 0x13c, U8, U32);
LAYOUT(s13d, 0x13d, U32, U16, U8);
LAYOUT(s13e, 0x13e, U16, U32, U16, U8);
LAYOUT(s13f, 0x13f, U16, U8, U8, U16, U8, U32);
LAYOUT(s140, 0x140, U16, U32);
LAYOUT(s141, 0x141, U16, U32);
LAYOUT(s142, 0x142, U16);
LAYOUT(s143, 0x143, U16, U16);
LAYOUT(s144, 0x144, U16, U8);
LAYOUT(s145, 0x145, U16);
LAYOUT(s146, 0x146, U16, U8, U16, U8, U32);
LAYOUT(s147, 0x147, U16, U8, U32, U32);
LAYOUT(s148, 0x148, U16, U8);
LAYOUT(s149, 0x149, U16, U16, U8);
LAYOUT(s14b, 0x14b, U16, U32, U16, U8);
LAYOUT(s14c, 0x14c, U16, U8, U8);
LAYOUT(s14d, 0x14d, U16, U32);
LAYOUT(s14e, 0x14e, U16, U16);
LAYOUT(s14f, 0x14f, U16, U32);
LAYOUT(s150, 0x150, U16, U32);
LAYOUT(s151, 0x151, U16, U32);
LAYOUT(s152, 0x152, U16, U32, U32);
LAYOUT(s153, 0x153, U16, U32, U16, U8);
LAYOUT(s154, 0x154, U32, U8, U8);
LAYOUT(s155, 0x155, U32, U32);
LAYOUT(s156, 0x156, U32);
LAYOUT(s157, 0x157, U32, U32, U32, U32);
LAYOUT(s158, 0x158, U8, U8);
LAYOUT(s159, 0x159, U32, U16);
LAYOUT(s15a, 0x15a, U32, U8);
LAYOUT(s15b, 0x15b, U32, U32);
LAYOUT(s15c, 0x15c, U16, Repeat(ITEM_EQUIP_SPEC_ENTRIES), U8, U16, U8, U16, U16, U16, U16);
LAYOUT(s15d, 0x15d, U32, U32);
LAYOUT(s15e, 0x15e, GENERAL);
LAYOUT(s15f, 0x15f, GENERAL);
LAYOUT(s160, 0x160, U32, DETAIL);
LAYOUT(s161, 0x161, GENERAL, DETAIL);
LAYOUT(s162, 0x162, GENERAL, DETAIL);
LAYOUT(s163, 0x163, U16, U32, Count32(3), VAR);
LAYOUT(s164, 0x164);
LAYOUT(s165, 0x165);
LAYOUT(s166, 0x166);
LAYOUT(s167, 0x167, U8);
LAYOUT(s168, 0x168, U16, U16);
LAYOUT(s169, 0x169, U8, U32);
LAYOUT(s16a, 0x16a, U16, U32, Count32(3), VAR);
LAYOUT(s16b, 0x16b);
LAYOUT(s16c, 0x16c);
LAYOUT(s16d, 0x16d, U8);

// Decoded records: the id, then every field as a 32-bit word, strings and arrays in place.
#pragma pack(push, 1)
struct RecGeneral {
    // Nine words, 36 bytes, whatever the wire sizes: type arrives as one byte but takes four here.
    u32 itemId, fileId, type, material, dye, formula, formulaParam, flags, value;
};
// The size check below fixes ITEM_CODES_MAX at 64 for this record: 64 UTF-16 units make the 128
// bytes of name and 64 words the 256 bytes of codes. Only the first codeCount codes belong to the
// message.
struct RecDetail {
    u32      defId, quantity;
    char16_t name[ITEM_CODES_MAX];
    u32      codeCount;
    u32      codes[ITEM_CODES_MAX];
};
struct Rec160 {
    u32       id, itemId;
    RecDetail detail;
};
struct RecGeneralOnly {
    u32        id;
    RecGeneral general;
};
struct RecGeneralDetail {
    u32        id;
    RecGeneral general;
    RecDetail  detail;
};
struct Rec138 {
    u32      id, book, page;
    char16_t text[4][8];
};
struct Rec13a {
    u32      id, itemId;
    char16_t name[32];
};
// Each entry is seven words: equipment slot, PvP item index, upgrade count, three upgrades and
// dye. OnEquipSpec reads them by these positions, so a change to layout s15c has to be carried
// over there.
struct Rec15c {
    u32 id, inventoryId, count;
    u32 entries[ITEM_EQUIP_SPEC_ENTRIES][7];
};
struct RecCounted3 {
    u32 id, a, b, count, values[3];
};
// Generic view for messages made of plain numbers. The six words cover the longest such message,
// 0x13f; a handler may read only as many as its own layout has fields, since what follows is not
// part of the message.
struct RecWords {
    u32 id, w[6];
};
#pragma pack(pop)
// The handlers cast the raw record to these structs, so a wrong size would shift every later field
// without any error. For example, Rec160 is 4 + 4 + 396 = 404 bytes.
static_assert(sizeof(RecDetail) == 8 + 128 + 4 + 256);
static_assert(sizeof(Rec160) == 404 && sizeof(RecGeneralOnly) == 40 && sizeof(RecGeneralDetail) == 436);
static_assert(sizeof(Rec138) == 76 && sizeof(Rec15c) == 208 && sizeof(RecCounted3) == 28);

// Fails the message: one Error line naming the message and the value.
int Reject(u32 msgId, const char* rule, u32 value) {
    LogMsg(LOG_ERROR, "Item: message 0x%x dropped: %s (%u)", msgId, rule, value);
    return 0;
}

// ---- Checks --------------------------------------------------------------------------------------
bool IsAttachedTo(const CBag* bag, const ItemCliInventory* inventory) {
    return bag && inventory && bag->m_inventory == inventory;
}

// A weapon change in an equipped bag of fewer than two slots would rewrite the weapon sets from
// a slot the bag does not have.
bool WeaponSlotOk(const CBag* bag, u32 slot) {
    // Only slots 0 and 1 of the inventory's equipped bag count as weapon slots. With a capacity of
    // 1, slot 0 is refused; with a capacity of 2 or more it passes, and so does any slot of
    // another bag. The bag must not be null.
    return !(bag->m_inventory && bag->m_inventory->m_bagEquip == bag && slot <= 1 && bag->GetCapacity() < 2);
}

// The item may enter the slot of the bag (attached to the inventory, in range, free).
const char* CheckTarget(const ItemCliInventory* inventory, const CBag* bag, u32 slot, const CItem* mover) {
    // The order matters: this test also catches a null bag, and the capacity test after it keeps
    // GetItem within range. The function returns the broken rule as text for Reject, or null when
    // the item may enter.
    if (!IsAttachedTo(bag, inventory))
        return "no such bag in the inventory";
    if (slot >= bag->GetCapacity())
        return "slot beyond the bag's capacity";
    // The mover does not block itself, so moving an item to the slot it already holds passes. With
    // a null mover, any item in the slot is a conflict.
    if (bag->GetItem(slot) && bag->GetItem(slot) != mover)
        return "slot already taken";
    if (!WeaponSlotOk(bag, slot))
        return "weapon change in an equipped bag of fewer than 2 slots";
    return nullptr;
}

// The item may leave its holding bag.
bool CanLeave(const CItem* item) { return !item->m_bagParent || WeaponSlotOk(item->m_bagParent, item->m_slot); }

// The inventory of word 0 and the bag of word 1 attached to it; false after the message's Error
// line when either is missing.
bool FindInventoryAndBag(const RecWords* r, ItemCliInventory** inventory, CBag** bag) {
    *inventory = FindInventory(r->w[0]);
    *bag       = FindBag(r->w[1]);
    // Both pointers are already written at this point, so after a false result they may be null or
    // belong to different inventories and must not be used.
    if (!*inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    if (!IsAttachedTo(*bag, *inventory))
        return Reject(r->id, "no such bag in the inventory", r->w[1]);
    return true;
}

// Returns the broken rule as text, or null. The file id is tested apart from this, in FileIdOk,
// because its log line carries other values.
const char* CheckGeneral(const RecGeneral& g) {
    if (g.itemId >= ITEM_ID_LIMIT)
        return "item id beyond the table";
    return nullptr;
}

bool CheckDetail(u32 msgId, const RecDetail& d) {
    // The count is tested first because an empty list has no last code, and codeCount - 1 would
    // wrap around to a huge index.
    if (d.codeCount && d.codes[d.codeCount - 1] == ITEM_CODE_TERMINATOR)
        return Reject(msgId, "code list ends with the terminator", d.codeCount);
    if (!TextValidateCoded(d.name))
        return Reject(msgId, "coded name not valid", d.name[0]);
    return true;
}

// ---- Handlers ------------------------------------------------------------------------------------
int Forward(const void* record, void*) {  // notices for the windows: the fields as words
    const RecWords* r = (const RecWords*)record;
    switch (r->id) {
        case 0x136: BroadcastWords(UI_MSG_ITEM_BOOK_VALUE, r->w[0]); break;
        case 0x137: BroadcastWords(UI_MSG_ITEM_NOTICE_F4, r->w[0], r->w[1]); break;
        case 0x154: BroadcastWords(UI_MSG_ITEM_NOTICE_103, r->w[0], r->w[1], r->w[2]); break;
        case 0x15b:
            // Passed on only when both words are the same nonzero id: (5, 5) sends 5, while (5, 7)
            // and (0, 0) send nothing. The message counts as handled either way.
            if (r->w[0] && r->w[0] == r->w[1])
                BroadcastWords(UI_MSG_ITEM_NOTICE_F7, r->w[0]);
            break;
        case 0x164: Broadcast(UI_MSG_ITEM_NOTICE_FE, nullptr); break;
        case 0x165: Broadcast(UI_MSG_ITEM_NOTICE_FF, nullptr); break;
        case 0x166: Broadcast(UI_MSG_ITEM_NOTICE_100, nullptr); break;
        case 0x167: BroadcastWords(UI_MSG_ITEM_NOTICE_101, r->w[0]); break;
        case 0x169: BroadcastWords(UI_MSG_ITEM_NOTICE_109, r->w[0], r->w[1]); break;
        case 0x16b: Broadcast(UI_MSG_ITEM_NOTICE_10A, nullptr); break;
        case 0x16c: Broadcast(UI_MSG_ITEM_NOTICE_10B, nullptr); break;
        case 0x16d: BroadcastWords(UI_MSG_ITEM_NOTICE_10C, r->w[0]); break;
        default: break;
    }
    return 1;
}

int OnCounted3(const void* record, void*) {  // 0x163, 0x16a: the count itself is not passed
    const RecCounted3* r = (const RecCounted3*)record;
    // All three value words go out whatever the count says, so a receiver cannot tell from this
    // broadcast how many of them the server filled.
    BroadcastWords(r->id == 0x163 ? UI_MSG_ITEM_DIALOG_OPEN : UI_MSG_ITEM_NOTICE_108, r->a, r->b, r->values[0],
                   r->values[1], r->values[2]);
    return 1;
}

// The message still needs a layout and a handler to be accepted; returning 1 keeps the connection
// up without touching any state.
int Ignore(const void*, void*) { return 1; }  // 0x13d

int OnReserve(const void* record, void*) {  // 0x135
    const RecWords* r = (const RecWords*)record;
    const CItem* item = Find(r->w[0]);
    if (!item)
        return Reject(r->id, "no such item", r->w[0]);
    if (!item->IsDetailHigh())
        return Reject(r->id, "item without detail", r->w[0]);
    float seconds;
    // The third word holds the bits of a float, not an integer. Copying the bytes keeps them as
    // they are, where a cast would convert the number: 0x41200000 becomes 10.0, not 1092616192.0.
    std::memcpy(&seconds, &r->w[2], sizeof seconds);
    ReserveItem(r->w[0], r->w[1], seconds);
    return 1;
}

int OnBookText(const void* record, void*) {  // 0x138
    const Rec138* r = (const Rec138*)record;
    // The book number is bounded before SetBookText sees it. The page is handed on as received.
    if (r->book >= ITEM_BOOKS)
        return Reject(r->id, "book beyond the book table", r->book);
    const char16_t* const text[4] = {r->text[0], r->text[1], r->text[2], r->text[3]};
    SetBookText(r->book, r->page, text);
    return 1;
}

int OnQuantity(const void* record, void*) {  // 0x139
    const RecWords* r = (const RecWords*)record;
    CItem* item = Find(r->w[0]);
    if (!item)
        return Reject(r->id, "no such item", r->w[0]);
    // The rebuild below dereferences m_nameCodes, so an item without detail has to be refused
    // before its quantity is touched.
    if (!item->IsDetailHigh())
        return Reject(r->id, "item without detail", r->w[0]);
    item->m_quantity = (u16)r->w[1];
    const char16_t *name = nullptr, *info = nullptr;
    // The stored count is one more than the number of codes the name builder gets: 5 stored passes
    // 4. Zero is kept apart, as 0 - 1 would wrap to 4294967295.
    const u32 codes = item->m_codeCount ? item->m_codeCount - 1 : 0;
    ItemNameBuild(item->m_nameCodes->c_str(), item->m_quantity, item->m_data.type, 0, 255, item->m_data.flags,
                  item->m_data.value, item->m_price, codes, item->m_code, &name, nullptr, &info);
    // The item owns both strings through raw pointers, so the old ones are freed here before being
    // replaced; deleting null is harmless. An empty info text is stored as null, while an empty
    // name still gets a string object.
    delete item->m_name;
    delete item->m_infoText;
    item->m_name = name ? new std::u16string(name) : nullptr;
    item->m_infoText = info && *info ? new std::u16string(info) : nullptr;
    NotifyChanged(item);
    return 1;
}

int OnCustomName(const void* record, void*) {  // 0x13a
    const Rec13a* r = (const Rec13a*)record;
    CItem* item = Find(r->itemId);
    if (!item)
        return Reject(r->id, "no such item", r->itemId);
    // The result is the offending unit itself, or 0 when there is none, and it goes straight into
    // the log line. The test runs before the old name is deleted, so a refused message leaves the
    // item as it was.
    if (const u32 unit = TextFindControlUnit(r->name))  // the name becomes literal text of the info text
        return Reject(r->id, "control character in the name", unit);
    delete item->m_customName;
    item->m_customName = new std::u16string(r->name);
    NotifyChanged(item);
    return 1;
}

int OnFile(const void* record, void*) {  // 0x13b
    const RecWords* r = (const RecWords*)record;
    if (!r->w[1] || r->w[1] > FILE_ID_MAX)  // no archive path holds it
        return Reject(r->id, "file id outside the archive's ids", r->w[1]);
    // AddFiles takes a count and a pointer to a list; here the list is the single file id inside
    // the record.
    AddFiles(r->w[0], 1, &r->w[1]);
    return 1;
}

int OnWeaponNotice(const void* record, void*) {  // 0x13c
    const RecWords* r = (const RecWords*)record;
    // Only the value 3 reaches the windows. Other values are accepted without effect, so they do
    // not fail the connection.
    if (r->w[0] == 3)
        BroadcastWords(UI_MSG_ITEM_WEAPON_NOTICE, 0, r->w[1]);
    return 1;
}

int OnAddItem(const void* record, void*) {  // 0x13e
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    CItem* item = Find(r->w[1]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    if (!item)
        return Reject(r->id, "no such item", r->w[1]);
    // An item that already lies in a bag has to come through 0x14b, whose handler also checks that
    // it may leave. Here nothing is vacated, and for the same reason the target check below gets
    // no mover.
    if (item->m_bagParent)
        return Reject(r->id, "item already lies in a bag", r->w[1]);
    // Bag and slot are packed into the one number Reject can log. The slot arrives as one byte and
    // so fits the low 8 bits: bag 5, slot 3 is logged as 5 * 256 + 3 = 1283.
    if (const char* rule = CheckTarget(inventory, FindBag(r->w[2]), r->w[3], nullptr))
        return Reject(r->id, rule, r->w[2] << 8 | r->w[3]);
    AddItem(item, FindBag(r->w[2]), r->w[3]);
    // A composite item needs further files, which are requested by its file id once it has been
    // placed.
    if (item->m_data.flags & ITEM_FLAG_COMPOSITE)
        RequestCompositeFiles(item->m_data.fileId);
    return 1;
}

int OnCreateBag(const void* record, void*) {  // 0x13f
    const RecWords* r = (const RecWords*)record;
    const u32 bagType = r->w[1], slot = r->w[2], bagId = r->w[3], capacity = r->w[4], itemId = r->w[5];
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    // Null when the bag id is new. If the id is known, the tests below let that same bag stand
    // where it is, so repeating a creation is not a conflict; a different bag in the place is.
    const CBag* same = FindBag(bagId);
    if (bagType == ITEM_BAG_TYPE_EQUIP) {
        if (inventory->m_bagEquip && inventory->m_bagEquip != same)
            return Reject(r->id, "equipped bag already attached", inventory->m_bagEquip->m_bagId);
    } else {
        // Only basic and storage bags use the slot sent by the server. The other types have a
        // fixed place, and a type not named here is checked against the equipment slot.
        const u32 bagSlot = bagType == ITEM_BAG_TYPE_BASIC || bagType == ITEM_BAG_TYPE_STORAGE ? slot
                            : bagType == ITEM_BAG_TYPE_AUX                                    ? ITEM_BAG_SLOT_AUX
                            : bagType == ITEM_BAG_TYPE_OWN                                    ? ITEM_BAG_SLOT_OWN
                                                                                              : ITEM_BAG_SLOT_EQUIP;
        // The range test guards the array access only; a slot outside m_bag has no occupant to
        // conflict with, so it passes this check.
        if (bagSlot < ITEM_BAG_SLOTS && inventory->m_bag[bagSlot] && inventory->m_bag[bagSlot] != same)
            return Reject(r->id, "bag slot already taken", bagSlot);
    }
    // An id that finds no item is no error here: CreateBag receives the id itself, not a pointer.
    // An item that is found may form only one bag, the one being created.
    if (const CItem* item = Find(itemId); item && item->m_bag && item->m_bag != same)
        return Reject(r->id, "item already forms a bag", itemId);
    CreateBag(inventory, bagType, slot, bagId, capacity, itemId);
    return 1;
}

// Four messages share this path: 0x140 adds to the gold and 0x14f takes from it, while 0x141 and
// 0x150 do the same for the storage gold.
int OnGold(const void* record, void*) {  // 0x140, 0x141, 0x14f, 0x150
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    // The totals run in 32 bits: an amount taken away is added as its two's complement.
    const u32 delta = r->id == 0x140 || r->id == 0x141 ? r->w[1] : 0u - r->w[1];
    // Taking works through the same addition because unsigned arithmetic wraps: removing 30 from
    // 100 adds 4294967266, and the 32-bit sum is 70.
    if (r->id == 0x140 || r->id == 0x14f)
        AddGold(inventory, delta);
    else
        AddStorageGold(inventory, delta);
    return 1;
}

int OnDestroyInventory(const void* record, void*) {  // 0x142, 0x145
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    // The inventory pointer must not be used after this call.
    DestroyInventory(inventory);
    return 1;
}

int OnCompact(const void* record, void*) {  // 0x143
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory;
    CBag* bag;
    // The helper has already logged the failure, so 0 is returned without another Reject.
    if (!FindInventoryAndBag(r, &inventory, &bag))
        return 0;
    CompactBag(inventory, bag);
    return 1;
}

int OnCreateInventory(const void* record, void*) {  // 0x144
    const RecWords* r = (const RecWords*)record;
    // Inventories are looked up by id alone, so a second one with the same id would make
    // FindInventory ambiguous for the later messages.
    if (FindInventory(r->w[0]))
        return Reject(r->id, "duplicate inventory id", r->w[0]);
    CreateInventory(r->w[0], r->w[1]);
    return 1;
}

// Turns an item lying in a bag into a bag of the inventory. It therefore has to pass both the
// rules for leaving a slot and those for taking a bag slot; OnReleaseBagItem goes the other way.
int OnUseItemAsBag(const void* record, void*) {  // 0x146
    const RecWords* r = (const RecWords*)record;
    const u32 slot = r->w[1], bagId = r->w[2], capacity = r->w[3];
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    CItem* item = Find(r->w[4]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    if (!item || !item->m_bagParent)
        return Reject(r->id, "item in no bag", r->w[4]);
    if (!CanLeave(item))
        return Reject(r->id, "weapon change in an equipped bag of fewer than 2 slots", r->w[4]);
    // As in OnCreateBag, a null result means a new bag id, and then any bag already formed by the
    // item or sitting in the slot is a conflict.
    const CBag* same = FindBag(bagId);
    if (item->m_bag && item->m_bag != same)
        return Reject(r->id, "item already forms a bag", r->w[4]);
    if (slot < ITEM_BAG_SLOTS && inventory->m_bag[slot] && inventory->m_bag[slot] != same)
        return Reject(r->id, "bag slot already taken", slot);
    UseItemAsBag(inventory, slot, bagId, capacity, item);
    return 1;
}

int OnEquipSet(const void* record, void*) {  // 0x147
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    if (r->w[1] >= ITEM_PLAYER_EQUIP_SETS)
        return Reject(r->id, "weapon set out of range", r->w[1]);
    // An id that finds no item does not fail the message: SetEquipSet then gets null for that hand
    // of the set, so it has to accept null in either place.
    SetEquipSet(inventory, r->w[1], Find(r->w[2]), Find(r->w[3]));
    return 1;
}

int OnActiveSet(const void* record, void*) {  // 0x148
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    if (r->w[1] >= ITEM_PLAYER_EQUIP_SETS)
        return Reject(r->id, "weapon set out of range", r->w[1]);
    SetActiveEquipSet(inventory, r->w[1]);
    return 1;
}

int OnResize(const void* record, void*) {  // 0x149
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory;
    CBag* bag;
    if (!FindInventoryAndBag(r, &inventory, &bag))
        return 0;
    // Covers an item that would stay in the bag: shrinking the equipped bag from 9 slots to 1
    // keeps slot 0, but the bag would then be too small for a weapon change there. The loop below
    // looks only at the slots that disappear.
    if (inventory->m_bagEquip == bag && r->w[2] < 2 && bag->GetItem(0))
        return Reject(r->id, "weapon change in an equipped bag of fewer than 2 slots", r->w[2]);
    // Visits the slots that the new size cuts off: going from 9 to 5 checks slots 5 to 8. When the
    // bag grows or keeps its size the loop does not run. All slots are checked before ResizeBag
    // changes any.
    for (u32 slot = r->w[2]; slot < bag->GetCapacity(); ++slot)
        if (bag->GetItem(slot) && !CanLeave(bag->GetItem(slot)))
            return Reject(r->id, "weapon change in an equipped bag of fewer than 2 slots", slot);
    ResizeBag(inventory, bag, r->w[2]);
    return 1;
}

int OnMoveItem(const void* record, void*) {  // 0x14b
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    CItem* item = Find(r->w[1]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    if (!item)
        return Reject(r->id, "no such item", r->w[1]);
    // A move touches two slots, so both ends are checked before anything changes: this one for the
    // slot being left, CheckTarget for the one being entered. An item in no bag has nothing to
    // leave and passes.
    if (!CanLeave(item))
        return Reject(r->id, "weapon change in an equipped bag of fewer than 2 slots", r->w[1]);
    // The item is passed as the mover so that its own present slot does not count as taken.
    if (const char* rule = CheckTarget(inventory, FindBag(r->w[2]), r->w[3], item))
        return Reject(r->id, rule, r->w[2] << 8 | r->w[3]);
    MoveItem(item, FindBag(r->w[2]), r->w[3]);
    return 1;
}

int OnSwapBagSlots(const void* record, void*) {  // 0x14c
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    // Only basic bag slots may trade places. Both numbers came as single bytes, so they can share
    // the logged value.
    if (r->w[1] > ITEM_BAG_SLOT_BASIC_LAST || r->w[2] > ITEM_BAG_SLOT_BASIC_LAST)
        return Reject(r->id, "bag slot beyond the basic slots", r->w[1] << 8 | r->w[2]);
    SwapBagSlots(inventory, r->w[1], r->w[2]);
    return 1;
}

int OnRemoveItem(const void* record, void*) {  // 0x14d
    const RecWords* r = (const RecWords*)record;
    // The item is found by its own id; the inventory id in word 0 is not consulted.
    CItem* item = Find(r->w[1]);
    if (!item)
        return 1;  // ignored
    // Unlike an unknown id, a known item that lies in no inventory breaks a rule. The m_bagParent
    // test also ensures there is a slot for CanLeave to judge.
    if (!item->IsInInventory() || !item->m_bagParent)
        return Reject(r->id, "item in no inventory", r->w[1]);
    if (!CanLeave(item))
        return Reject(r->id, "weapon change in an equipped bag of fewer than 2 slots", r->w[1]);
    RemoveItem(item);
    return 1;
}

int OnDetachBag(const void* record, void*) {  // 0x14e
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory;
    CBag* bag;
    if (!FindInventoryAndBag(r, &inventory, &bag))
        return 0;
    DetachBag(inventory, bag);
    return 1;
}

int OnHeldItem(const void* record, void*) {  // 0x151
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    // An id that finds no item passes null on, so this message does not fail for an unknown item.
    SetHeldItem(inventory, Find(r->w[1]));
    return 1;
}

int OnSwapItems(const void* record, void*) {  // 0x152
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    CItem* item1 = Find(r->w[1]);
    CItem* item2 = Find(r->w[2]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    if (!item1 || !item1->IsInInventory() || !item1->m_bagParent)
        return Reject(r->id, "item in no inventory", r->w[1]);
    // Naming the same item twice is refused as well, with the same rule text, so a log line
    // showing a valid second id may mean that both ids were equal.
    if (!item2 || !item2->IsInInventory() || !item2->m_bagParent || item2 == item1)
        return Reject(r->id, "item in no inventory", r->w[2]);
    // Each item leaves its slot for the other's, so checking both present slots covers the entered
    // ones too.
    if (!CanLeave(item1) || !CanLeave(item2))
        return Reject(r->id, "weapon change in an equipped bag of fewer than 2 slots", r->w[1]);
    SwapItems(item1, item2);
    return 1;
}

int OnReleaseBagItem(const void* record, void*) {  // 0x153
    const RecWords* r = (const RecWords*)record;
    ItemCliInventory* inventory = FindInventory(r->w[0]);
    CItem* item = Find(r->w[1]);
    CBag* target = FindBag(r->w[2]);
    if (!inventory)
        return Reject(r->id, "no such inventory", r->w[0]);
    // The order protects the accesses: the item, then its bag, then the bag's slot. The item must
    // form a basic bag of this very inventory and must not itself lie in a bag.
    if (!item || !item->m_bag || !IsAttachedTo(item->m_bag, inventory) ||
        item->m_bag->m_bagSlot > ITEM_BAG_SLOT_BASIC_LAST || item->m_bagParent)
        return Reject(r->id, "item forms no basic bag", r->w[1]);
    // Caught separately because the bag could otherwise pass CheckTarget: it is attached to the
    // inventory and may have a free slot.
    if (target == item->m_bag)
        return Reject(r->id, "item into its own bag", r->w[2]);
    if (const char* rule = CheckTarget(inventory, target, r->w[3], nullptr))
        return Reject(r->id, rule, r->w[2] << 8 | r->w[3]);
    ReleaseBagItem(inventory, item, target, r->w[3]);
    return 1;
}

int OnPrice(const void* record, void*) {  // 0x155, 0x156
    const RecWords* r = (const RecWords*)record;
    CItem* item = Find(r->w[0]);
    if (!item)
        return Reject(r->id, "no such item", r->w[0]);
    // 0x156 carries only the item id, so word 1 is read for 0x155 alone; 0x156 resets the price to
    // 0.
    item->m_price = r->id == 0x155 ? r->w[1] : 0;
    // The price is an input of the item's texts, as the ItemNameBuild call in OnQuantity shows, so
    // they are rebuilt before the change is announced. An item without detail has no texts to
    // rebuild yet.
    if (item->IsDetailHigh())
        RebuildTexts(item);
    NotifyChanged(item);
    return 1;
}

int OnMarketEntry(const void* record, void*) {  // 0x157
    const RecWords* r = (const RecWords*)record;
    MarketAddPending(r->w[0], r->w[1], r->w[2], r->w[3]);
    return 1;
}

int OnMarketPublish(const void* record, void*) {  // 0x158
    const RecWords* r = (const RecWords*)record;
    // The list number is checked against the number of lists before it is handed on as a list
    // selector.
    if (r->w[0] >= ITEM_MARKET_LISTS)
        return Reject(r->id, "market list out of range", r->w[0]);
    MarketPublish(r->w[0], r->w[1]);
    return 1;
}

int OnTaken(const void* record, void*) {  // 0x159
    const RecWords* r = (const RecWords*)record;
    CItem* item = Find(r->w[0]);
    if (!item)
        return Reject(r->id, "no such item", r->w[0]);
    ItemTaken(item, r->w[1]);
    return 1;
}

int OnProfession(const void* record, void*) {  // 0x15a
    const RecWords* r = (const RecWords*)record;
    CItem* item = Find(r->w[0]);
    if (!item)
        return Reject(r->id, "no such item", r->w[0]);
    // The field arrives as one byte, so the cast loses nothing. This handler announces no change.
    item->m_profession = (u8)r->w[1];
    return 1;
}

int OnEquipSpec(const void* record, void*) {  // 0x15c
    const Rec15c* r = (const Rec15c*)record;
    ItemCliInventory* inventory = FindInventory(r->inventoryId);
    // m_equipSpec is created by ItemCliRequestEquipSpec, so data for an inventory that was never
    // asked about is dropped quietly instead of failing the connection.
    if (!inventory || !inventory->m_equipSpec)
        return 1;  // ignored
    // Zeroed first, so entries and upgrades that the message does not fill read as 0.
    ItemEquipSpec spec = {};
    spec.count = r->count;
    for (u32 n = 0; n < r->count; ++n) {
        const u32* e = r->entries[n];
        ItemEquipSpec::Entry& entry = spec.entries[n];
        entry.equipSlot = e[0];
        entry.pvpItemIndex = e[1];
        // An entry has room for three upgrades in words 3 to 5. A count of 5 is cut to 3, which
        // keeps the loop below from reading the dye in word 6 as an upgrade.
        entry.upgradeCount = e[2] < 3 ? e[2] : 3;  // at most the three upgrades the record holds
        for (u32 k = 0; k < entry.upgradeCount; ++k)
            entry.upgrades[k] = e[3 + k];
        entry.dye = e[6];
    }
    FillEquipSpec(inventory, spec);
    return 1;
}

int OnDestroyOrReplace(const void* record, void*) {  // 0x15d
    const RecWords* r = (const RecWords*)record;
    const u32 first = r->w[0], itemId = r->w[1];
    // The two ids select the outcome. (7, 7) only announces 7 and destroys nothing; (0, 9)
    // destroys item 9; (7, 0) only sends the notice for 7; (7, 9) destroys 9 and then sends the
    // notice for 7; (0, 0) does nothing.
    if (first && first == itemId) {
        BroadcastWords(UI_MSG_ITEM_DESTROY_SAME, first);
        return 1;
    }
    if (itemId) {
        CItem* item = Find(itemId);
        if (!item)
            return Reject(r->id, "no such item", itemId);
        if (item->m_bagParent && item->IsInInventory() && !CanLeave(item))
            return Reject(r->id, "weapon change in an equipped bag of fewer than 2 slots", itemId);
        // The item leaves its bag before it is destroyed, so the bag is not left holding a dead
        // pointer. The check above has already made sure that it may leave.
        if (item->m_bagParent && item->IsInInventory())
            RemoveItem(item);
        DestroyItem(item);
        // Sent after the item is destroyed, so receivers get only the id and must not expect to
        // look the item up.
        BroadcastWords(UI_MSG_ITEM_DESTROYED, itemId);
    }
    if (first)
        BroadcastWords(UI_MSG_ITEM_DESTROY_NOTICE, first);
    return 1;
}

bool FileIdOk(u32 msgId, const RecGeneral& g, const RecDetail* d) {
    // The top bit is left out of the test, so 0x80000000 counts as file id 0 and is refused.
    if (g.fileId & 0x7FFFFFFF)
        return true;
    if (d)
        LogMsg(LOG_ERROR, "Item: message 0x%x dropped: FileId=0, item name=%d. type=%d", msgId, (int)d->name[0],
               (int)g.type);
    else
        LogMsg(LOG_ERROR, "Item: message 0x%x dropped: FileId=0, type=%d", msgId, (int)g.type);
    return false;
}

// Passes on the result of SetGeneral, which the callers take as whether the item existed before;
// they announce a change only in that case.
bool General(const RecGeneral& g) {
    return SetGeneral(g.itemId, g.fileId, g.type, g.material, g.dye, g.formula, g.formulaParam, g.flags, g.value);
}
void Detail(u32 itemId, const RecDetail& d) {
    SetDetail(itemId, d.defId, d.quantity, d.name, d.codeCount, d.codes);
}

// An item being replaced leaves its bag and weapon sets first, as a destroyed one does. The agent
// that shows it in the world (0 for none) is handed back: it goes on showing the item of that id.
bool Replace(u32 msgId, u32 itemId, u32* agentId) {
    *agentId = 0;
    // An unknown id is no error: the replacement then simply creates the item, and the agent id
    // stays 0.
    CItem* item = Find(itemId);
    if (!item)
        return true;
    if (item->m_bagParent && item->IsInInventory()) {
        // The last check that can refuse a replacement. It runs before RemoveItem, so a refused
        // message leaves the old item in place.
        if (!CanLeave(item))
            return Reject(msgId, "weapon change in an equipped bag of fewer than 2 slots", itemId);
        RemoveItem(item);
    }
    *agentId = item->m_agentId;
    // The agent id is copied out just above because the item may not be read after this call.
    DestroyItem(item);
    MarketDrop(itemId);
    return true;
}

// The new record of a replaced item lying in the world is its agent's item: the agent view's calls
// (the taker, a reservation's end, later changes) reach that agent, whose view is rebuilt from the
// new data. The windows hear nothing of a replacement.
void KeepAgent(u32 itemId, u32 agentId) {
    if (!agentId)
        return;
    // Find is used without a null test, so the callers must have stored the new record under this
    // id with General first.
    Find(itemId)->m_agentId = agentId;
    if (ItemCliUp().avRebuildItem)
        ItemCliUp().avRebuildItem(agentId);
}

int OnGeneral(const void* record, void*) {  // 0x15e, 0x15f
    const RecGeneralOnly* r = (const RecGeneralOnly*)record;
    if (const char* rule = CheckGeneral(r->general))
        return Reject(r->id, rule, r->general.itemId);
    // Checked before Replace, because Replace destroys the old item and a refusal after that would
    // leave nothing under the id.
    if (!FileIdOk(r->id, r->general, nullptr))
        return 0;
    if (r->id == 0x15f) {
        u32 agentId;
        if (!Replace(r->id, r->general.itemId, &agentId))
            return 0;
        General(r->general);
        KeepAgent(r->general.itemId, agentId);
        return 1;
    }
    // Without a replacement the data is written over the item in place. A new item triggers no
    // change notice, as there was nothing for the windows to update.
    if (General(r->general))
        NotifyChanged(Find(r->general.itemId));
    return 1;
}

int OnDetail(const void* record, void*) {  // 0x160
    const Rec160* r = (const Rec160*)record;
    // Detail attaches to an existing item, so the server has to send the general data first; 0x161
    // and 0x162 carry both parts in one message.
    if (!Find(r->itemId))
        return Reject(r->id, "detail for an item without general data", r->itemId);
    if (!CheckDetail(r->id, r->detail))
        return 0;
    Detail(r->itemId, r->detail);
    return 1;
}

int OnGeneralDetail(const void* record, void*) {  // 0x161, 0x162
    const RecGeneralDetail* r = (const RecGeneralDetail*)record;
    if (const char* rule = CheckGeneral(r->general))
        return Reject(r->id, rule, r->general.itemId);
    // Both helpers log their own failure, so only 0 is returned. They run before either branch,
    // and so before the old item is destroyed or overwritten.
    if (!FileIdOk(r->id, r->general, &r->detail) || !CheckDetail(r->id, r->detail))
        return 0;
    if (r->id == 0x162) {
        u32 agentId;
        if (!Replace(r->id, r->general.itemId, &agentId))
            return 0;
        General(r->general);
        Detail(r->general.itemId, r->detail);
        // Comes after Detail as well as General, so that the agent's view is rebuilt from the
        // complete item.
        KeepAgent(r->general.itemId, agentId);
        return 1;
    }
    const bool existed = General(r->general);
    Detail(r->general.itemId, r->detail);
    // The notice waits until the detail is stored too; sent right after General, it would have let
    // the windows read new general data beside the old detail.
    if (existed)
        NotifyChanged(Find(r->general.itemId));
    return 1;
}

int OnDrop(const void* record, void*) {  // 0x168
    const RecWords* r = (const RecWords*)record;
    // Without a callback for drops the message is accepted and has no effect.
    if (ItemCliUp().avDropItem)
        ItemCliUp().avDropItem(r->w[0], r->w[1]);
    return 1;
}

const MsgSendDef s_sendDefs[] = {
    SEND(c65), SEND(c66), SEND(c67), SEND(c68), SEND(c69), SEND(c6a), SEND(c6b), SEND(c6c), SEND(c6d),
    SEND(c6e), SEND(c6f), SEND(c70), SEND(c71), SEND(c72), SEND(c73), SEND(c74), SEND(c75), SEND(c77),
    SEND(c78), SEND(c79), SEND(c7a), SEND(c7b), SEND(c7c), SEND(c7d), SEND(c7e), SEND(c7f), SEND(c80),
    SEND(c81), SEND(c82), SEND(c83), SEND(c84), SEND(c85), SEND(c86), SEND(c87),
};
// 0x65 to 0x87 are 35 ids, and 0x76 has no layout, which leaves 34. The check catches a layout
// that was added above but not entered in the table, once the number is raised.
static_assert(ARRAY_COUNT(s_sendDefs) == 34);

// Pairs each layout with its handler. The handler casts the record to its own struct, so an entry
// must name one whose struct matches the layout; the compiler cannot check this, as handlers take
// a plain pointer.
const MsgRecvDef s_recvDefs[] = {
    RECV(s135, OnReserve),        RECV(s136, Forward),           RECV(s137, Forward),
    RECV(s138, OnBookText),       RECV(s139, OnQuantity),        RECV(s13a, OnCustomName),
    RECV(s13b, OnFile),           RECV(s13c, OnWeaponNotice),    RECV(s13d, Ignore),
    RECV(s13e, OnAddItem),        RECV(s13f, OnCreateBag),       RECV(s140, OnGold),
    RECV(s141, OnGold),           RECV(s142, OnDestroyInventory), RECV(s143, OnCompact),
    RECV(s144, OnCreateInventory), RECV(s145, OnDestroyInventory), RECV(s146, OnUseItemAsBag),
    RECV(s147, OnEquipSet),       RECV(s148, OnActiveSet),       RECV(s149, OnResize),
    RECV(s14b, OnMoveItem),       RECV(s14c, OnSwapBagSlots),    RECV(s14d, OnRemoveItem),
    RECV(s14e, OnDetachBag),      RECV(s14f, OnGold),            RECV(s150, OnGold),
    RECV(s151, OnHeldItem),       RECV(s152, OnSwapItems),       RECV(s153, OnReleaseBagItem),
    RECV(s154, Forward),          RECV(s155, OnPrice),           RECV(s156, OnPrice),
    RECV(s157, OnMarketEntry),    RECV(s158, OnMarketPublish),   RECV(s159, OnTaken),
    RECV(s15a, OnProfession),     RECV(s15b, Forward),           RECV(s15c, OnEquipSpec),
    RECV(s15d, OnDestroyOrReplace), RECV(s15e, OnGeneral),       RECV(s15f, OnGeneral),
    RECV(s160, OnDetail),         RECV(s161, OnGeneralDetail),   RECV(s162, OnGeneralDetail),
    RECV(s163, OnCounted3),       RECV(s164, Forward),           RECV(s165, Forward),
    RECV(s166, Forward),          RECV(s167, Forward),           RECV(s168, OnDrop),
    RECV(s169, Forward),          RECV(s16a, OnCounted3),        RECV(s16b, Forward),
    RECV(s16c, Forward),          RECV(s16d, Forward),
};
// 0x135 to 0x16d are 57 ids, and 0x14a has no layout, which leaves 56.
static_assert(ARRAY_COUNT(s_recvDefs) == 56);

// The item tables join the game channel at static initialisation, beside the sender every
// request calls; the slot's creator links this file in (ItemCliMsgLink).
const struct ItemCliChannel {
    // The tables are defined above s_channel in the same file, so they are ready when this
    // constructor runs at startup. Moving s_channel above them would break that order.
    ItemCliChannel() {
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                           ARRAY_COUNT(s_recvDefs));
    }
} s_channel;

}  // namespace

// The body is empty because the call itself is what counts: a linker may skip a library file that
// nothing refers to, and then s_channel would never register the tables.
void ItemCliMsgLink() {}

// Sends one request as a word list; false without the game connection.
bool ItemCliSendWords(std::initializer_list<uintptr_t> words) {
    // The list must hold at least the message id, since its first word is read for the log line.
    // After the id comes one word per field in layout order, as in {0x85, inventoryId}.
    MsgConn* mc = GetConn();
    if (!mc) {
        LogMsg(LOG_ERROR, "Item: no game connection, message 0x%x not sent", (u32)*words.begin());
        return false;
    }
    MsgConnSendArgs(mc, words.begin(), (u32)words.size());
    return true;
}

void ItemCliRequestEquipSpec(u32 inventoryId) {
    ItemCliInventory* inventory = FindInventory(inventoryId);
    // The caller has to pass the id of an existing inventory; unlike a server message, an unknown
    // id here is a programming error.
    ASSERT_MSG(inventory, "inventory");
    // The spec has to exist before the request goes out, because OnEquipSpec ignores the answer
    // for an inventory without one. A later request reuses the same object.
    if (!inventory->m_equipSpec)
        inventory->m_equipSpec = std::make_unique<ItemEquipSpec>();
    // Marks what an earlier answer left behind as out of date until the new one arrives. If the
    // request cannot be sent, the result is not looked at and the spec stays marked this way.
    inventory->m_equipSpec->valid = 0;
    ItemCliSendWords({0x85, inventoryId});
}
