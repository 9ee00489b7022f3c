// Item and trade messages from a server: the input is a script of steps, each a message chosen
// from the item and trade tables with its fields drawn from the input (small ids most of the
// time, so that messages meet the same items, bags and inventories), encoded from the wire
// layouts and fed through a game connection into a fresh item context; a few steps reset the
// module, end the file downloads or turn file notifications on. A message that breaks a rule may
// fail the connection (a new one is made); nothing asserts. After the script every placement is
// checked against the bags, every query of the windows runs, and the module resets.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"
#include "Item/Cli/ItemCliTest.h"
#include "Trade/Cli/TradeCli.h"
#include "Trade/Cli/TradeCliTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzWireScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Wire fields: 1, 2, 4 integers; sN a string of fewer than N units (the coded name when N is
// 64); rN a byte count of at most N elements of the fields after it; cN a u16 count of at most N
// u32 values.
#define GENERAL "4 4 1 1 2 2 1 4 4"
#define DETAIL "4 4 s64 r64 4"
struct Layout {
    u32         id;
    const char* fields;
};
const Layout s_layouts[] = {
    {0x135, "4 2 4"}, {0x136, "4"}, {0x137, "4 4"}, {0x138, "4 1 s8 s8 s8 s8"}, {0x139, "4 4"}, {0x13a, "4 s32"},
    {0x13b, "4 4"}, {0x13c, "1 4"}, {0x13d, "4 2 1"}, {0x13e, "2 4 2 1"}, {0x13f, "2 1 1 2 1 4"}, {0x140, "2 4"},
    {0x141, "2 4"}, {0x142, "2"}, {0x143, "2 2"}, {0x144, "2 1"}, {0x145, "2"}, {0x146, "2 1 2 1 4"},
    {0x147, "2 1 4 4"}, {0x148, "2 1"}, {0x149, "2 2 1"}, {0x14b, "2 4 2 1"}, {0x14c, "2 1 1"}, {0x14d, "2 4"},
    {0x14e, "2 2"}, {0x14f, "2 4"}, {0x150, "2 4"}, {0x151, "2 4"}, {0x152, "2 4 4"}, {0x153, "2 4 2 1"},
    {0x154, "4 1 1"}, {0x155, "4 4"}, {0x156, "4"}, {0x157, "4 4 4 4"}, {0x158, "1 1"}, {0x159, "4 2"},
    {0x15a, "4 1"}, {0x15b, "4 4"}, {0x15c, "2 r7 1 2 1 2 2 2 2"}, {0x15d, "4 4"}, {0x15e, GENERAL},
    {0x15f, GENERAL}, {0x160, "4 " DETAIL}, {0x161, GENERAL " " DETAIL}, {0x162, GENERAL " " DETAIL},
    {0x163, "2 4 c3"}, {0x164, ""}, {0x165, ""}, {0x166, ""}, {0x167, "1"}, {0x168, "2 2"}, {0x169, "1 4"},
    {0x16a, "2 4 c3"}, {0x16b, ""}, {0x16c, ""}, {0x16d, "1"},
    // The trade messages.
    {0x00, "4"}, {0x01, "1"}, {0x02, "1 4"}, {0x03, "4"}, {0x04, "4 1"}, {0x05, "4"}, {0x06, ""}, {0x07, ""},
    {0x08, ""}, {0x09, ""},
};
constexpr u32 LAYOUTS = sizeof(s_layouts) / sizeof(s_layouts[0]);

using fuzzwire::Connect;
using fuzzwire::Feed;
using fuzzwire::Put;
using fuzzwire::Reader;
using fuzzwire::Split;

void Encode(Reader& in, const std::vector<std::string>& fields, size_t first, std::vector<u8>& m) {
    for (size_t f = first; f < fields.size(); ++f) {
        const std::string& field = fields[f];
        if (field[0] == 's') {
            const u32 limit = (u32)std::stoul(field.substr(1));
            const u32 pick = in.Byte();
            std::u16string text;
            if (limit == 64 && !(pick & 1)) {  // a valid coded name most of the time
                text = TextEncodeId(5000 + (pick >> 1));
            } else {
                const u32 chars = pick % (limit + 1);  // one past the limit fails in the message layer
                for (u32 n = 0; n < chars; ++n)
                    text += (char16_t)(in.Byte() | in.Byte() << 8);
            }
            Put(m, (u32)text.size(), 2);
            for (char16_t c : text)
                Put(m, c, 2);
        } else if (field[0] == 'r') {
            const u32 limit = (u32)std::stoul(field.substr(1));
            const u32 count = in.Byte() % (limit + 2);
            Put(m, count, 1);
            for (u32 n = 0; n < count && in.More(); ++n)
                Encode(in, fields, f + 1, m);
            return;  // the array ends the message
        } else if (field[0] == 'c') {
            const u32 count = in.Byte() % 5;
            Put(m, count, 2);
            for (u32 n = 0; n < count; ++n)
                Put(m, in.Value(4), 4);
        } else {
            const u32 bytes = (u32)(field[0] - '0');
            Put(m, in.Value(bytes), bytes);
        }
    }
}

MsgConn* s_conn;
const ItemCliNetProcs s_net = {
    [] { return s_conn; },
    [](u32 count, const u32* ids, u32) {
        if (!count || !ids)
            abort();
    },
    [](void (*)(), bool) {},
    [](void (*)()) {},
};

// Every placement agrees with the bags, and every query of the windows answers.
void Check() {
    ItCliContext* context = ItemCliGetContext();
    u32 bags = 0;
    for (const ItemClient::CBag* bag : context->m_bagArray) {
        if (!bag)
            continue;
        ++bags;
        if (ItemClient::FindBag(bag->m_bagId) != bag)  // the index finds each bag by its id
            abort();
        u32 count = 0;
        for (u32 slot = 0; slot < bag->GetCapacity(); ++slot) {
            const ItemClient::CItem* item = bag->m_slots[slot];
            if (!item)
                continue;
            ++count;
            if (ItemClient::Find(item->m_itemId) != item)
                abort();
        }
        if (count != bag->m_itemCount)
            abort();
        if (bag->m_item && bag->m_item->m_bag != bag)
            abort();
    }
    if (bags != context->m_bagById.size())
        abort();
    for (const ItemClient::CItem* item : context->m_itemArray) {
        if (!item)
            continue;
        if (item->m_bagParent && item->m_bagParent->GetItem(item->m_slot) != item)
            abort();
        if (item->IsInInventory() && !item->m_bagParent && !item->m_bag)
            abort();
        ItemCliGetItemInventoryId(item->m_itemId);
        ItemCliGetItemBagSlot(item->m_itemId);
        ItemCliGetEquipSetMask(item->m_itemId);
        if (item->IsDetailHigh()) {
            ItemCliGetName(item->m_itemId, 0xFF, 0);
            ItemCliGetInfoText(item->m_itemId, 0x15, 0);
            ItemCliGetBook(item->m_itemId);
            ItemCliIsEquippable(item->m_itemId);
            ItemCliGetPvpItemIndex(item->m_itemId);
            const char16_t* texts[4];
            ItemCliGetBookText(item->m_itemId, 0, texts);
        }
    }
    // The index of the items' places holds each inventory's held item and weapon set places, and
    // nothing else; every item in a place exists.
    std::unordered_map<const ItemClient::CItem*, std::unordered_map<ItemCliInventory*, u32>> places;
    for (const auto& entry : context->m_inventoryTable) {
        ItemCliInventory* inventory = entry.second;
        if (inventory->m_heldItem)
            ++places[inventory->m_heldItem][inventory];
        for (const auto& set : inventory->m_equipSets)
            for (const ItemClient::CItem* item : set)
                if (item)
                    ++places[item][inventory];
    }
    if (places != context->m_itemPlaces)
        abort();
    for (const auto& entry : places)
        if (ItemClient::Find(entry.first->m_itemId) != entry.first)
            abort();
    // Each published market list counts the entries of each of its items.
    for (const auto& published : context->m_market) {
        if (!published)
            continue;
        std::unordered_map<u32, u32> perItem;
        for (const ItemMarketEntry& entry : published->entries)
            ++perItem[entry.itemId];
        if (perItem != published->perItem)
            abort();
    }
    for (const auto& entry : context->m_inventoryTable) {
        u32 ids[64], count = 0;
        ItemCliGetInventoryItemIds(entry.first, 64, ids, &count);
        for (u32 slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
            u32 inEffect;
            ItemCliGetEquippedItem(entry.first, slot, &inEffect);
        }
    }
    if (ItemCliHasPlayerInventory()) {
        for (u32 bagSlot = 0; bagSlot < ITEM_BAG_SLOTS; ++bagSlot) {
            std::vector<u32> ids;
            ItemCliGetBagItems(bagSlot, &ids);
            ItemCliGetBagItemCount(bagSlot);
        }
        u32 set[2];
        for (u32 n = 0; n < ITEM_PLAYER_EQUIP_SETS; ++n)
            ItemCliGetEquipSetItems(n, set);
        ItemCliFindNextItemByDef(7, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    PropContext* prop = PropContextCreate(0);
    PropContextSet(prop);
    ItemCliSetNetProcsForTest(&s_net);
    TradeCliSetConnProcForTest([] { return s_conn; });
    MsgRc4 server;
    s_conn = Connect(&server);

    Reader in{data, size};
    while (in.More()) {
        const u32 op = in.Byte();
        if (op >= 0xF8) {
            switch (op) {
                case 0xF8: ItemCliReset(); break;
                case 0xF9: ItemCliFilesDoneForTest(); break;
                case 0xFA: ItemCliEnableFileNotify(); break;
                case 0xFB: TradeCliAddItem(in.Value(4), in.Byte()); break;
                case 0xFC: TradeCliSubmitOffer(in.Value(4)); break;
                default: Check(); break;
            }
            continue;
        }
        const Layout& layout = s_layouts[op % LAYOUTS];
        std::vector<u8> m;
        Put(m, layout.id, 2);
        Encode(in, Split(layout.fields), 0, m);
        Feed(&server, &s_conn, m);
    }
    Check();
    MsgConnClose(s_conn, 0, 0);
    s_conn = nullptr;
    ItemCliReset();
    TradeCliReset();
    TradeCliSetConnProcForTest(nullptr);
    ItemCliSetNetProcsForTest(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return 0;
}
