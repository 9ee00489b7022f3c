// The item client over a game connection without socket: server messages are written from the
// wire layouts of the item table (a wrong field word or record size in the client's layouts makes
// them fail to decode or read the wrong field), the client's messages are decoded from the same
// table, broadcasts are recorded, and names come from the real name composer.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"
#include "Item/Cli/ItemCliTest.h"

#include "Const/ConstItem.h"
#include "Engine/Text/Text.h"
#include "Item/ItemName.h"
#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using missiontest::Wire;
using msgtest::Bytes;

struct Downloads {
    std::vector<std::pair<std::vector<u32>, u32>> requests;  // ids, flags
    u32 whenIdle = 0, cancels = 0;
};
Downloads& Dl() {
    static Downloads s_downloads;
    return s_downloads;
}

const ItemCliNetProcs s_net = {
    [] { return missiontest::Rec().conn; },
    [](u32 count, const u32* ids, u32 flags) { Dl().requests.push_back({std::vector<u32>(ids, ids + count), flags}); },
    [](void (*)(), bool) { ++Dl().whenIdle; },
    [](void (*)()) { ++Dl().cancels; },
};

// The client's messages, decoded with the item table's field sizes.
struct SentMsg {
    u32              id;
    std::vector<u32> values;
};
std::vector<SentMsg> DecodeItem(const Bytes& plain) {
    std::vector<SentMsg> out;
    msgtest::SentReader in(plain);
    const auto read = [&in](u32 n) { return in.Read(n); };
    const std::map<u32, std::vector<u32>> sizes = {
        {0x65, {4}}, {0x66, {4, 4, 1}}, {0x67, {4, 1, 2, 1}}, {0x69, {4}}, {0x6b, {4, 1}}, {0x6c, {4, 4}},
        {0x6d, {4, 4}}, {0x70, {4}}, {0x72, {4, 2, 1}}, {0x73, {2}}, {0x74, {1, 1}}, {0x75, {4, 4, 2, 1}},
        {0x77, {2, 4, 4}}, {0x78, {}}, {0x7b, {1}}, {0x7c, {4, 4}}, {0x7d, {4, 2, 1}}, {0x7e, {4}},
        {0x7f, {1, 4}}, {0x80, {2, 4}}, {0x84, {1, 1}}, {0x85, {2}},
    };
    while (in.More()) {
        SentMsg m{in.Id(), {}};
        if (m.id == 0x6a) {  // u32 item, u16 count, count u32
            m.values.push_back(read(4));
            const u32 n = read(2);
            m.values.push_back(n);
            for (u32 i = 0; i < n; ++i)
                m.values.push_back(read(4));
        } else if (m.id == 0x86) {  // u16, u16, u16 count, count u16, byte x3
            m.values.push_back(read(2));
            m.values.push_back(read(2));
            const u32 n = read(2);
            m.values.push_back(n);
            for (u32 i = 0; i < n; ++i)
                m.values.push_back(read(2));
            for (u32 i = 0; i < 3; ++i)
                m.values.push_back(read(1));
        } else {
            const auto row = sizes.find(m.id);
            if (row == sizes.end())
                throw std::runtime_error("unexpected item message " + std::to_string(m.id));
            for (u32 n : row->second)
                m.values.push_back(read(n));
        }
        out.push_back(m);
    }
    return out;
}

constexpr u32 INV = 1;
constexpr u32 EQUIP_BAG = 10, BASIC_BAG = 11, STORAGE_BAG = 12;
constexpr u32 SHIELD = 5, SWORD = 6, HELD = 7;  // types 12 (slot 1), 2 two-handed (slot 0), 6
constexpr u32 TYPE_SHIELD = 12, TYPE_WEAPON = 2, TYPE_HELD = 6;

class ItemCliTest : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        Dl() = Downloads();
        ItemCliSetNetProcsForTest(&s_net);
        ItemCliReset();
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{
            {UI_MSG_ITEM_BAG_ADDED, 3}, {UI_MSG_ITEM_BAG_COMPACTED, 2}, {UI_MSG_ITEM_BAGS_SWAPPED, 3},
            {UI_MSG_ITEM_BAG_REMOVED, 2}, {UI_MSG_ITEM_BAG_RESIZED, 3}, {UI_MSG_ITEM_EQUIP_SET_ACTIVE, 2},
            {UI_MSG_ITEM_WEAPON_NOTICE, 2}, {UI_MSG_ITEM_EQUIP_SET_CHANGED, 2}, {UI_MSG_ITEM_GOLD_CHANGED, 2},
            {UI_MSG_ITEM_STORAGE_GOLD_CHANGED, 2}, {UI_MSG_ITEM_ADDED, 4}, {UI_MSG_ITEM_EQUIPPED, 4},
            {UI_MSG_ITEM_SET_MASK_CHANGED, 3}, {UI_MSG_ITEM_REMOVED, 4}, {UI_MSG_ITEM_UNEQUIPPED, 3},
            {UI_MSG_ITEM_MARKET_CHANGED, 1}, {UI_MSG_ITEM_DESTROY_NOTICE, 1}, {UI_MSG_ITEM_DESTROYED, 1},
            {UI_MSG_ITEM_EQUIP_SPEC_READY, 1}, {UI_MSG_ITEM_DESTROY_SAME, 1}, {UI_MSG_ITEM_DIALOG_OPEN, 5},
            {UI_MSG_ITEM_CHANGED, 1}, {UI_MSG_ITEM_FILES_READY, 1}, {UI_MSG_ITEM_NOTICE_F4, 2}});
    }
    void TearDown() override {
        ItemCliReset();  // runs clean after every scenario
        m_rec.reset();
        ItemCliSetNetProcsForTest(nullptr);
        MissionTest::TearDown();
    }
    void Ok(const Wire& w) { ASSERT_EQ(1u, Recv(w)) << "message " << std::hex << (w.bytes[0] | w.bytes[1] << 8); }
    // A general-data message (0x15e, 0x15f) or its prefix for 0x161, 0x162.
    static Wire General(u32 msgId, u32 itemId, u32 fileId, u32 type, u32 flags = 0, u32 formula = 0, u32 value = 10) {
        return Wire(msgId).U32(itemId).U32(fileId).U8(type).U8(3).U16(0).U16(formula).U8(formula ? 9 : 0).U32(flags).U32(value);
    }
    static Wire& Detail(Wire& w, u32 defId, u32 quantity, const std::vector<u32>& codes = {}, u32 nameId = 5000) {
        const char16_t* coded = TextEncodeId(nameId);
        w.Str(std::u16string(coded));
        w.U8((u32)codes.size());
        for (u32 c : codes)
            w.U32(c);
        (void)defId;
        (void)quantity;
        return w;
    }
    static Wire WithDetail(Wire w, u32 defId, u32 quantity, const std::vector<u32>& codes = {}, u32 nameId = 5000) {
        w.U32(defId).U32(quantity);
        return Detail(w, defId, quantity, codes, nameId);
    }
    void Item(u32 itemId, u32 type, u32 flags = 0) { Ok(WithDetail(General(0x161, itemId, 100 + itemId, type, flags), 7, 1)); }
    void Inventory(u32 id, u32 other = 0) { Ok(Wire(0x144).U16(id).U8(other)); }
    void Bag(u32 inv, u32 type, u32 slot, u32 bagId, u32 capacity, u32 itemId = 0) {
        Ok(Wire(0x13f).U16(inv).U8(type).U8(slot).U16(bagId).U8(capacity).U32(itemId));
    }
    void Add(u32 inv, u32 itemId, u32 bagId, u32 slot) { Ok(Wire(0x13e).U16(inv).U32(itemId).U16(bagId).U8(slot)); }
    void Move(u32 inv, u32 itemId, u32 bagId, u32 slot) { Ok(Wire(0x14b).U16(inv).U32(itemId).U16(bagId).U8(slot)); }

    // The player's inventory with an equipped bag, a basic bag in slot 0 and a storage bag in slot 8.
    void Player() {
        Inventory(INV);
        Bag(INV, ITEM_BAG_TYPE_EQUIP, 0, EQUIP_BAG, 9);
        Bag(INV, ITEM_BAG_TYPE_BASIC, 0, BASIC_BAG, 10);
        Bag(INV, ITEM_BAG_TYPE_STORAGE, 8, STORAGE_BAG, 10);
        Item(SHIELD, TYPE_SHIELD);
        Item(SWORD, TYPE_WEAPON, ITEM_FLAG_TWO_HANDED);
        Item(HELD, TYPE_HELD);
        m_rec->Clear();
    }
    std::vector<std::vector<u32>> Seen() {  // {id, payload words...} of every broadcast, then cleared
        std::vector<std::vector<u32>> out;
        for (const auto& b : m_rec->all) {
            std::vector<u32> row = {b.msgId};
            const u32 words = Words(b.msgId);
            for (u32 n = 0; n < words && b.p1; ++n)
                row.push_back(b.words[n]);
            out.push_back(row);
        }
        m_rec->Clear();
        return out;
    }
    static u32 Words(u32 msgId) {
        switch (msgId) {
            case UI_MSG_ITEM_ADDED: case UI_MSG_ITEM_REMOVED: case UI_MSG_ITEM_EQUIPPED: return 4;
            case UI_MSG_ITEM_BAG_ADDED: case UI_MSG_ITEM_BAGS_SWAPPED: case UI_MSG_ITEM_BAG_RESIZED:
            case UI_MSG_ITEM_SET_MASK_CHANGED: case UI_MSG_ITEM_UNEQUIPPED: return 3;
            case UI_MSG_ITEM_BAG_COMPACTED: case UI_MSG_ITEM_BAG_REMOVED: case UI_MSG_ITEM_EQUIP_SET_ACTIVE:
            case UI_MSG_ITEM_EQUIP_SET_CHANGED: case UI_MSG_ITEM_GOLD_CHANGED: case UI_MSG_ITEM_STORAGE_GOLD_CHANGED:
            case UI_MSG_ITEM_WEAPON_NOTICE: return 2;
            case UI_MSG_ITEM_DIALOG_OPEN: return 5;
            default: return 1;
        }
    }
    std::vector<SentMsg> Sent() {
        MsgConnFlush(m_conn);
        const Bytes plain = m_server.Decrypt(m_sent->all);
        m_sent->all.clear();
        m_sent->chunks.clear();
        return DecodeItem(plain);
    }
    // A fresh connection (after a failed one).
    void Reconnect() {
        MsgConnClose(m_conn, 0, 0);
        m_server = msgtest::CServer();
        const Bytes block = msgtest::UnitKeyBlock();
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        ASSERT_NE(m_conn, nullptr);
        const Bytes record = m_server.KeyRecord();
        ASSERT_EQ(1u, MsgConnFeed(m_conn, record.data(), (u32)record.size(), nullptr));
        missiontest::Rec().conn = m_conn;
        m_sent->all.clear();
        m_sent->chunks.clear();
    }
    static std::vector<std::string> ItemErrors() {
        std::vector<std::string> out;
        for (const std::string& line : missiontest::ErrorLines())
            if (line.rfind("Item:", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
};

using Rows = std::vector<std::vector<u32>>;

// Equipping a two-handed weapon, unequipping it, a held item, and a weapon-set item into storage.
TEST_F(ItemCliTest, EquipUnequipHeldAndStorage) {
    Player();
    Add(INV, SHIELD, EQUIP_BAG, 1);
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_EQUIPPED, INV, SHIELD, 1, 1},
                            {UI_MSG_ITEM_SET_MASK_CHANGED, INV, SHIELD, 1},
                            {UI_MSG_ITEM_EQUIP_SET_CHANGED, INV, 0}}));
    Add(INV, SWORD, EQUIP_BAG, 0);
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_EQUIPPED, INV, SWORD, 0, 1},
                            {UI_MSG_ITEM_EQUIPPED, INV, SHIELD, 1, 0},  // out of effect beside a two-handed one
                            {UI_MSG_ITEM_SET_MASK_CHANGED, INV, SWORD, 1},
                            {UI_MSG_ITEM_EQUIP_SET_CHANGED, INV, 0}}));
    u32 inEffect = 9;
    EXPECT_EQ(ItemCliGetEquippedItem(INV, 1, &inEffect), SHIELD);
    EXPECT_EQ(inEffect, 0u);
    u32 set[2];
    ItemCliGetEquipSetItems(0, set);
    EXPECT_EQ(set[0], SWORD);
    EXPECT_EQ(set[1], 0u);  // hidden behind the two-handed primary

    Move(INV, SWORD, BASIC_BAG, 2);
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_UNEQUIPPED, INV, SWORD, 0},
                            {UI_MSG_ITEM_EQUIPPED, INV, SHIELD, 1, 1},
                            {UI_MSG_ITEM_REMOVED, INV, SWORD, 21, 0},
                            {UI_MSG_ITEM_SET_MASK_CHANGED, INV, SWORD, 0},
                            {UI_MSG_ITEM_EQUIP_SET_CHANGED, INV, 0},
                            {UI_MSG_ITEM_ADDED, INV, SWORD, 0, 2}}));

    Ok(Wire(0x151).U16(INV).U32(HELD));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_EQUIPPED, INV, HELD, 0, 1}, {UI_MSG_ITEM_EQUIPPED, INV, SHIELD, 1, 0}}));
    Ok(Wire(0x151).U16(INV).U32(0));
    m_rec->Clear();

    Ok(Wire(0x147).U16(INV).U8(2).U32(SWORD).U32(0));
    EXPECT_EQ(ItemCliGetEquipSetMask(SWORD), 4u);
    Move(INV, SWORD, STORAGE_BAG, 0);
    EXPECT_EQ(ItemCliGetEquipSetMask(SWORD), 0u);
    ItemCliGetEquipSetItems(2, set);
    EXPECT_EQ(set[0], 0u);
    EXPECT_EQ(ItemCliGetItemBagSlot(SWORD), 8u);
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
    // Another agent's weapon sets change nothing.
    Inventory(2, 1);
    m_rec->Clear();
    Ok(Wire(0x147).U16(2).U8(1).U32(SHIELD).U32(0));
    Ok(Wire(0x148).U16(2).U8(3));
    EXPECT_TRUE(Seen().empty());
}

// Bags: only basic bags are reported; swapping basic slots with an empty second slot; compaction;
// gold running totals.
TEST_F(ItemCliTest, BagsAndGold) {
    Player();
    Bag(INV, ITEM_BAG_TYPE_BASIC, 1, 13, 4);
    Add(INV, SHIELD, 13, 3);
    Add(INV, HELD, STORAGE_BAG, 5);
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_BAG_ADDED, INV, 1, 0}, {UI_MSG_ITEM_ADDED, INV, SHIELD, 1, 3},
                            {UI_MSG_ITEM_ADDED, INV, HELD, 8, 5}}));
    Ok(Wire(0x143).U16(INV).U16(13));
    EXPECT_EQ(ItemCliGetItemSlot(SHIELD), 0u);
    Ok(Wire(0x14c).U16(INV).U8(1).U8(3));
    EXPECT_EQ(ItemCliGetBagId(1), 0u);
    EXPECT_EQ(ItemCliGetBagId(3), 13u);
    EXPECT_EQ(ItemCliGetItemBagSlot(SHIELD), 3u);
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_BAG_COMPACTED, INV, 1}, {UI_MSG_ITEM_BAGS_SWAPPED, INV, 1, 3}}));
    Ok(Wire(0x143).U16(INV).U16(STORAGE_BAG));  // not a basic bag: no message
    EXPECT_TRUE(Seen().empty());

    Ok(Wire(0x140).U16(INV).U32(100));
    Ok(Wire(0x14f).U16(INV).U32(30));
    Ok(Wire(0x141).U16(INV).U32(5));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_GOLD_CHANGED, INV, 100}, {UI_MSG_ITEM_GOLD_CHANGED, INV, 70},
                            {UI_MSG_ITEM_STORAGE_GOLD_CHANGED, INV, 5}}));
    EXPECT_EQ(ItemCliGetGold(), 70u);
    std::vector<u32> ids;
    ItemCliGetBagItems(3, &ids);
    EXPECT_EQ(ids, (std::vector<u32>{SHIELD, 0, 0, 0}));
}

// Gold amounts of any size from the server: a running total in 32 bits, an amount taken away
// at the lowest signed number (2^31) or above included.
TEST_F(ItemCliTest, GoldAmountsOfAnySize) {
    struct Row {
        u32 msgId, amount, gold, storage;
    };
    const Row rows[] = {
        {0x14f, 0x80000000, 100 + 0x80000000u, 50},
        {0x150, 0x80000000, 100, 50 + 0x80000000u},
        {0x14f, 0xFFFFFFFF, 101, 50},
        {0x150, 0xFFFFFFFF, 100, 51},
        {0x140, 0xFFFFFFFF, 99, 50},
        {0x141, 0x80000000, 100, 50 + 0x80000000u},
    };
    Player();
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.msgId << " " << row.amount);
        ItemCliReset();
        Inventory(INV);
        Ok(Wire(0x140).U16(INV).U32(100));
        Ok(Wire(0x141).U16(INV).U32(50));
        Ok(Wire(row.msgId).U16(INV).U32(row.amount));
        EXPECT_EQ(ItemCliGetGold(), row.gold);
        EXPECT_EQ(ItemCliGetStorageGold(), row.storage);
    }
}

// The next item of a definition: basic bags in slot order, a storage bag ends the search.
TEST_F(ItemCliTest, FindNextItemByDef) {
    Player();
    Bag(INV, ITEM_BAG_TYPE_BASIC, 1, 13, 4);
    Ok(WithDetail(General(0x161, 31, 131, TYPE_WEAPON), 8, 1));
    Add(INV, 31, BASIC_BAG, 1);
    Add(INV, SHIELD, BASIC_BAG, 4);
    Add(INV, HELD, 13, 0);
    Add(INV, SWORD, STORAGE_BAG, 0);
    EXPECT_EQ(ItemCliFindNextItemByDef(7, 0), SHIELD);
    EXPECT_EQ(ItemCliFindNextItemByDef(7, SHIELD), HELD);
    EXPECT_EQ(ItemCliFindNextItemByDef(7, HELD), 0u);  // the storage bag's item is not reached
    EXPECT_EQ(ItemCliFindNextItemByDef(8, 0), 31u);
    EXPECT_EQ(ItemCliFindNextItemByDef(7, SWORD), 0u);  // from a storage bag: none
    u32 ids[8], count = 0;
    ItemCliGetInventoryItemIds(INV, 8, ids, &count);
    EXPECT_EQ(std::vector<u32>(ids, ids + count), (std::vector<u32>{31, SHIELD, HELD}));
}

// General and detail messages: silent creation, change notices, replacement, destruction, the
// fields as stored, the file table.
TEST_F(ItemCliTest, GeneralDetailAndFiles) {
    Ok(General(0x15e, 40, 0x80000123, 2, 0, 5));
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(ItemCliGetData(40).fileId, 0x123u);
    EXPECT_EQ(ItemCliGetData(40).material, 3u);
    EXPECT_EQ(ItemCliGetData(40).value, 10u);
    EXPECT_EQ(ItemCliGetFormulaIndex(40), 4u);
    EXPECT_EQ(ItemCliGetFormulaParam(40), 9u);
    EXPECT_EQ(ItemCliIsDetailHigh(40), 0u);
    Ok(General(0x15e, 40, 0x123, 2));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_CHANGED, 40}}));
    EXPECT_EQ(ItemCliGetFormulaIndex(40), (u32)ITEM_FORMULAS);
    EXPECT_EQ(ItemCliGetFormulaParam(40), 0u);

    Ok(WithDetail(General(0x161, 41, 200, 2), 77, 3, {(590u << 20) | (5u << 8) | 2}));
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(ItemCliGetQuantity(41), 3u);
    u32 def = 0;
    EXPECT_EQ(ItemCliGetItemDef(41, &def), 1u);
    EXPECT_EQ(def, 77u);
    EXPECT_EQ(ItemCliGetLootDef(41, &def), 0u);
    u32 packed = 9;
    EXPECT_EQ(ItemCliGetDyeColor(41, &packed), 5u);
    EXPECT_EQ(ItemCliGetColor(41), (u32)ITEM_COLORS);
    EXPECT_EQ(codedtext::Show(ItemCliGetName(41, 0xFF, 0)), codedtext::Show(ItemCliGetContext()->m_itemArray[41]->m_name->c_str()));
    Ok(WithDetail(General(0x161, 41, 200, 2), 77, 1));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_CHANGED, 41}}));
    EXPECT_EQ(ItemCliGetDyeColor(41, &packed), (u32)ITEM_COLORS);
    EXPECT_EQ(packed, 0u);
    Ok(WithDetail(General(0x162, 41, 200, 2), 78, 1));
    Ok(General(0x15f, 40, 0x123, 2));
    EXPECT_TRUE(Seen().empty());  // replacements never broadcast a change
    Ok(WithDetail(Wire(0x160).U32(40), 5, 2));
    EXPECT_EQ(ItemCliGetQuantity(40), 2u);
    Ok(Wire(0x139).U32(40).U32(6));
    EXPECT_EQ(ItemCliGetQuantity(40), 6u);
    Ok(Wire(0x155).U32(40).U32(1500));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_CHANGED, 40}, {UI_MSG_ITEM_CHANGED, 40}}));
    // General data drops the detail and resets the quantity.
    Ok(General(0x15e, 40, 0x123, 2));
    EXPECT_EQ(ItemCliIsDetailHigh(40), 0u);
    EXPECT_EQ(ItemCliGetQuantity(40), 1u);
    EXPECT_EQ(ItemCliGetItemDef(40, &def), 0u);

    Ok(Wire(0x15d).U32(41).U32(41));  // first = item: destroys nothing
    EXPECT_EQ(ItemCliValidate(41), 1u);
    Ok(Wire(0x15d).U32(9).U32(41));
    EXPECT_EQ(ItemCliValidate(41), 0u);
    m_rec->Clear();

    // Files: bit 31 asks for the file once; a second item of it asks nothing.
    Dl() = Downloads();
    ItemCliEnableFileNotify();
    Ok(General(0x15e, 50, 0x80000777, 2));
    Ok(General(0x15e, 51, 0x80000777, 2));
    Ok(General(0x15e, 52, 0x80000778, 2, ITEM_FLAG_COMPOSITE));  // composites ask through their manifest
    ASSERT_EQ(Dl().requests.size(), 1u);
    EXPECT_EQ(Dl().requests[0].first, std::vector<u32>{0x777});
    EXPECT_EQ(Dl().requests[0].second, 0x14u);
    EXPECT_EQ(Dl().whenIdle, 1u);
    EXPECT_EQ(ItemCliGetData(51).fileId, 0x777u);
    ItemCliFilesDoneForTest();
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_FILES_READY, 50}}));
}

// A downloader with nothing to do runs the completion callback at once, inside the request: the
// item is announced there and then, and the next item's new file sets the callback again, instead
// of the callback counting as set for good while the waiting items pile up unannounced.
TEST_F(ItemCliTest, FilesAnIdleDownloaderHasAreReadyAtOnce) {
    static const ItemCliNetProcs idle = {
        [] { return missiontest::Rec().conn; },
        [](u32, const u32*, u32) {},
        [](void (*fn)(), bool) {
            ++Dl().whenIdle;
            fn();
        },
        [](void (*)()) { ++Dl().cancels; },
    };
    ItemCliSetNetProcsForTest(&idle);
    ItemCliEnableFileNotify();
    Ok(General(0x15e, 50, 0x80000777, 2));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_FILES_READY, 50}}));
    Ok(General(0x15e, 51, 0x80000778, 2));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_FILES_READY, 51}}));
    EXPECT_EQ(Dl().whenIdle, 2u);
    EXPECT_TRUE(ItemCliGetContext()->m_files.m_pending.empty());
}

// Texts: the cached name for the standard flags, the info text extended by the customized name
// (a literal argument) and the flag's text, each after text 2.
TEST_F(ItemCliTest, InfoTextExtensions) {
    Item(30, TYPE_WEAPON, ITEM_FLAG_INFO_TEXT);
    EXPECT_EQ(ItemCliIsCustomized(30), 0u);
    EXPECT_EQ(ItemCliCanCustomize(30), 1u);
    Ok(Wire(0x13a).U32(30).Str(u"Orin"));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_CHANGED, 30}}));
    EXPECT_EQ(ItemCliIsCustomized(30), 1u);
    EXPECT_EQ(ItemCliCanCustomize(30), 0u);
    EXPECT_EQ(ItemCliGetInfoText(30, 0xE1, 0), nullptr);  // neither extension asked for
    const std::string custom = codedtext::Show(TextEncodeIdParams(2503, {{TEXT_PARAM_LITERAL_1, u"Orin"}}));
    EXPECT_EQ(codedtext::Show(ItemCliGetInfoText(30, 0xE5, 0)), custom);
    EXPECT_EQ(codedtext::Show(ItemCliGetInfoText(30, 0xF5, 0)),
              codedtext::Show(TextConcatCoded(TextConcatId(TextEncodeIdParams(2503, {{TEXT_PARAM_LITERAL_1, u"Orin"}}), 2),
                                              TextEncodeId(77462))));
    const char16_t* text = nullptr;
    const char16_t* info = nullptr;
    ItemCliGetNameEx(30, 0xFF, 0, 0, &text, &info);
    EXPECT_EQ(text, ItemCliGetName(30, 0xFF, 0));  // the cached name
    EXPECT_EQ(text, ItemCliGetName(30, 0x03, 0));  // both low bits and no quantity: the cache too
    EXPECT_NE(codedtext::Show(ItemCliGetName(30, 0x03, 5)), "");
}

// Upgrades: a component of type 8 whose family the base type accepts and whose modifier 603
// names a type that fits; professions must agree unless the component has none.
TEST_F(ItemCliTest, UpgradeCompatibility) {
    constexpr u32 PREFIX = 0x10000;
    Item(80, TYPE_WEAPON);
    const auto component = [&](u32 id, u32 type, u32 flags, u32 useType) {
        Ok(WithDetail(General(0x161, id, 100 + id, type, flags), 1, 1, {(603u << 20) | (useType << 8)}));
    };
    component(81, ITEM_TYPE_COMPONENT, PREFIX, TYPE_WEAPON);
    component(82, ITEM_TYPE_COMPONENT, PREFIX, TYPE_SHIELD);  // fits another type
    component(83, TYPE_WEAPON, PREFIX, TYPE_WEAPON);          // not a component
    component(84, ITEM_TYPE_COMPONENT, 0, TYPE_WEAPON);       // no family
    component(85, ITEM_TYPE_COMPONENT, PREFIX, 40);           // a category the weapon type belongs to
    EXPECT_EQ(ItemCliGetUseType(81), TYPE_WEAPON);
    EXPECT_EQ(ItemCliGetUseType(80), (u32)ITEM_TYPES);
    const std::vector<std::pair<u32, u32>> rows = {{81, 1}, {82, 0}, {83, 0}, {84, 0}, {85, 1}};
    for (const auto& row : rows)
        EXPECT_EQ(ItemCliCanApplyUpgrade(80, row.first), row.second) << row.first;
    Ok(Wire(0x15a).U32(81).U8(3));  // a profession the base item lacks
    EXPECT_EQ(ItemCliCanApplyUpgrade(80, 81), 0u);
    Ok(Wire(0x15a).U32(80).U8(3));
    EXPECT_EQ(ItemCliCanApplyUpgrade(80, 81), 1u);
}

// The lifetime mends: each runs clean under the address sanitizer, queries afterwards included.
TEST_F(ItemCliTest, LifetimeMends) {
    Player();
    // A replaced item that lies in a bag and in a weapon set leaves both first.
    Item(20, TYPE_WEAPON);
    Add(INV, 20, BASIC_BAG, 3);
    Ok(Wire(0x147).U16(INV).U8(1).U32(20).U32(0));
    m_rec->Clear();
    Ok(General(0x15f, 20, 0x300, TYPE_WEAPON));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_REMOVED, INV, 20, 0, 3}, {UI_MSG_ITEM_SET_MASK_CHANGED, INV, 20, 0},
                            {UI_MSG_ITEM_EQUIP_SET_CHANGED, INV, 1}}));
    std::vector<u32> ids;
    ItemCliGetBagItems(0, &ids);
    EXPECT_EQ(ids[3], 0u);
    u32 set[2];
    ItemCliGetEquipSetItems(1, set);
    EXPECT_EQ(set[0], 0u);
    EXPECT_EQ(ItemCliGetItemInventoryId(20), 0u);
    Ok(Wire(0x15d).U32(0).U32(20));  // destroyed outside any bag

    // A bag id that still names an attached bag: the old bag is detached first.
    Add(INV, SHIELD, BASIC_BAG, 4);
    Item(21, ITEM_TYPE_BAG);
    m_rec->Clear();
    Bag(INV, ITEM_BAG_TYPE_BASIC, 0, BASIC_BAG, 6, 21);
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_REMOVED, INV, SHIELD, 0, 4}, {UI_MSG_ITEM_BAG_REMOVED, INV, 0},
                            {UI_MSG_ITEM_BAG_ADDED, INV, 0, 21}}));
    EXPECT_EQ(ItemCliGetItemBagSlot(SHIELD), 21u);
    EXPECT_EQ(ItemCliGetBagItemId(0), 21u);
    Add(INV, SHIELD, BASIC_BAG, 5);
    // Destroying the item that forms a bag leaves the bag without it.
    Ok(Wire(0x15d).U32(0).U32(21));
    EXPECT_EQ(ItemCliGetBagItemId(0), 0u);
    EXPECT_EQ(ItemCliGetBagCapacity(0), 6u);

    // A bag shrunk below an occupied slot takes the item out.
    m_rec->Clear();
    Ok(Wire(0x149).U16(INV).U16(BASIC_BAG).U8(3));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_REMOVED, INV, SHIELD, 0, 5}, {UI_MSG_ITEM_BAG_RESIZED, INV, BASIC_BAG, 3}}));
    EXPECT_EQ(ItemCliGetItemInventoryId(SHIELD), 0u);
    EXPECT_EQ(ItemCliGetBagItemCount(0), 0u);

    // An inventory destroyed with its equipped bag attached takes that bag with it.
    Add(INV, SWORD, EQUIP_BAG, 0);
    Ok(Wire(0x142).U16(INV));
    EXPECT_EQ(ItemCliHasPlayerInventory(), 0u);
    EXPECT_EQ(ItemCliGetItemInventoryId(SWORD), 0u);
    EXPECT_EQ(ItemCliGetEquipSetMask(SWORD), 0u);
    EXPECT_EQ(ItemCliGetContext()->m_bagArray.size() - ItemCliGetContext()->m_bagFree.size(), 0u);
    // The id can start anew, and the old bag ids with it.
    Player();
    Add(INV, SWORD, EQUIP_BAG, 0);
    EXPECT_EQ(ItemCliGetEquipSlot(SWORD), 0u);
}

// A server may hold many inventories: an item's end clears the held items and weapon set places
// that name it, in the inventories that do, and leaves every other place alone.
TEST_F(ItemCliTest, AnItemsEndClearsItsPlacesAmongManyInventories) {
    Player();
    constexpr u32 OTHERS = 20000, FIRST = 2;
    for (u32 id = FIRST; id < FIRST + OTHERS; ++id)
        Inventory(id, 1);
    const auto held = [](u32 inventoryId) { return ItemClient::FindInventory(inventoryId)->m_heldItem; };
    Ok(Wire(0x151).U16(FIRST + OTHERS - 1).U32(SHIELD));  // another item's place stays
    for (u32 n = 0; n < 4000; ++n) {
        const u32 holder = FIRST + n * 7 % (OTHERS - 1), set = n % ITEM_PLAYER_EQUIP_SETS;
        Ok(Wire(0x151).U16(holder).U32(SWORD));
        Ok(Wire(0x151).U16(INV).U32(SWORD));
        Ok(Wire(0x147).U16(INV).U8(set).U32(SWORD).U32(n % 2 ? SWORD : SHIELD));
        Ok(General(0x15f, SWORD, 0x300, TYPE_WEAPON));
        ASSERT_EQ(held(holder), nullptr) << n;
        ASSERT_EQ(held(INV), nullptr) << n;
        u32 ids[2];
        ItemCliGetEquipSetItems(set, ids);
        ASSERT_EQ(ids[0], 0u) << n;
        ASSERT_EQ(ids[1], n % 2 ? 0u : SHIELD) << n;
        ASSERT_EQ(ItemCliGetEquipSetMask(SWORD), 0u) << n;
    }
    EXPECT_EQ(held(FIRST + OTHERS - 1), ItemClient::Find(SHIELD));
    // An inventory that ends while it holds the item is no place of it afterwards.
    Ok(Wire(0x151).U16(FIRST).U32(SWORD));
    Ok(Wire(0x145).U16(FIRST));
    Ok(Wire(0x15d).U32(0).U32(SWORD));
    const auto& places = ItemCliGetContext()->m_itemPlaces;
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places.begin()->first, ItemClient::Find(SHIELD));
    EXPECT_EQ(places.begin()->second.size(), 2u);  // the last inventory's hands, the player's two sets
}

// A server may keep many bags: each message finds its bag by its id among them, also after the id
// went to a new bag.
TEST_F(ItemCliTest, BagsAreFoundByIdAmongMany) {
    Player();
    constexpr u32 BAGS = 20000, FIRST = 100;
    for (u32 id = FIRST; id < FIRST + BAGS; ++id)
        Bag(INV, ITEM_BAG_TYPE_BASIC, 30, id, 4);  // past the bag slots: kept, not attached
    for (u32 id = FIRST; id < FIRST + BAGS; id += 997) {
        Bag(INV, ITEM_BAG_TYPE_BASIC, 3, id, 5);  // the kept bag of the id goes
        Add(INV, SHIELD, id, 4);
        ASSERT_EQ(ItemCliGetItemBagSlot(SHIELD), 3u) << id;
        ASSERT_EQ(ItemCliGetBagCapacity(3), 5u) << id;
        Ok(Wire(0x14d).U16(INV).U32(SHIELD));
        Ok(Wire(0x14e).U16(INV).U16(id));  // detached and kept
    }
    const ItCliContext& context = *ItemCliGetContext();
    EXPECT_EQ(context.m_bagArray.size() - context.m_bagFree.size(), BAGS + 3);
    EXPECT_EQ(ItemClient::FindBag(FIRST + BAGS - 1)->GetCapacity(), 4u);
    EXPECT_EQ(ItemClient::FindBag(FIRST + 997)->GetCapacity(), 5u);
    EXPECT_EQ(ItemClient::FindBag(FIRST + BAGS), nullptr);
}

// A replaced item drops its first entry from each published list that holds one, however long the
// lists and however often other items are replaced.
TEST_F(ItemCliTest, AReplacedItemLeavesLongMarketLists) {
    constexpr u32 ENTRIES = 50000, FIRST = 1000, LAST = FIRST + ENTRIES - 1;
    for (u32 n = 0; n < ENTRIES; ++n)
        Ok(Wire(0x157).U32(FIRST + n).U32(n).U32(0).U32(0));
    Ok(Wire(0x157).U32(SHIELD).U32(1).U32(0).U32(0));
    Ok(Wire(0x157).U32(SHIELD).U32(2).U32(0).U32(0));
    Ok(Wire(0x158).U8(2).U8(0));
    Ok(Wire(0x157).U32(SHIELD).U32(3).U32(0).U32(0));
    Ok(Wire(0x158).U8(4).U8(0));
    Item(SHIELD, TYPE_SHIELD);
    Item(SWORD, TYPE_WEAPON);
    Item(LAST, TYPE_WEAPON);
    m_rec->Clear();
    for (u32 n = 0; n < 20000; ++n)
        Ok(General(0x15f, SWORD, 5, TYPE_WEAPON));  // in no list
    EXPECT_EQ(Seen(), Rows{});
    const auto list = [](u32 n) { return ItemCliGetMarketList(n, nullptr); };
    Ok(General(0x15f, SHIELD, 5, TYPE_SHIELD));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_MARKET_CHANGED, 2}, {UI_MSG_ITEM_MARKET_CHANGED, 4}}));
    ASSERT_EQ(list(2)->size(), ENTRIES + 1);
    EXPECT_EQ(list(2)->back().itemId, SHIELD);
    EXPECT_EQ(list(2)->back().first, 2u);
    EXPECT_TRUE(list(4)->empty());
    Ok(General(0x15f, SHIELD, 5, TYPE_SHIELD));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_MARKET_CHANGED, 2}}));
    EXPECT_EQ(list(2)->back().itemId, LAST);
    Ok(General(0x15f, SHIELD, 5, TYPE_SHIELD));
    EXPECT_EQ(Seen(), Rows{});
    Ok(General(0x15f, LAST, 5, TYPE_WEAPON));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_MARKET_CHANGED, 2}}));
    ASSERT_EQ(list(2)->size(), ENTRIES - 1);
    EXPECT_EQ(list(2)->back().itemId, LAST - 1);
    // A new publication counts its own entries.
    Ok(Wire(0x157).U32(SWORD).U32(4).U32(0).U32(0));
    Ok(Wire(0x158).U8(2).U8(0));
    m_rec->Clear();
    Ok(General(0x15f, SWORD, 5, TYPE_WEAPON));
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_MARKET_CHANGED, 2}}));
    EXPECT_TRUE(list(2)->empty());
}

// Hostile messages: each fails the connection with one Error line and changes nothing.
TEST_F(ItemCliTest, HostileMessagesFail) {
    struct Row {
        const char* what;
        Wire        wire;
    };
    Wire badCodes = WithDetail(Wire(0x160).U32(SHIELD), 1, 1, {ITEM_CODE_TERMINATOR});
    Wire emptyName = Wire(0x160).U32(SHIELD).U32(1).U32(1).Str(u"").U8(0);
    const std::vector<Row> rows = {
        {"unknown inventory", Wire(0x13e).U16(9).U32(SHIELD).U16(BASIC_BAG).U8(0)},
        {"unknown item", Wire(0x13e).U16(INV).U32(99).U16(BASIC_BAG).U8(0)},
        {"unknown bag", Wire(0x13e).U16(INV).U32(SHIELD).U16(77).U8(0)},
        {"slot beyond capacity", Wire(0x13e).U16(INV).U32(SHIELD).U16(BASIC_BAG).U8(10)},
        {"slot taken", Wire(0x13e).U16(INV).U32(HELD).U16(BASIC_BAG).U8(1)},
        {"move to a taken slot", Wire(0x14b).U16(INV).U32(HELD).U16(BASIC_BAG).U8(1)},
        {"detail without general", WithDetail(Wire(0x160).U32(98), 1, 1)},
        {"terminator last", badCodes},
        {"empty coded name", emptyName},
        {"item id beyond 2^20", General(0x15e, ITEM_ID_LIMIT, 5, 2)},
        {"file id 0", General(0x15e, 60, 0x80000000, 2)},
        {"file id 0 with detail", WithDetail(General(0x161, 60, 0, 2), 1, 1)},
        {"weapon set 4", Wire(0x147).U16(INV).U8(4).U32(0).U32(0)},
        {"active set 7", Wire(0x148).U16(INV).U8(7)},
        {"remove an item in no inventory", Wire(0x14d).U16(INV).U32(SWORD)},
        {"destroy an absent inventory", Wire(0x142).U16(9)},
        {"0x145 for an absent inventory", Wire(0x145).U16(9)},
        {"duplicate inventory", Wire(0x144).U16(INV).U8(0)},
        {"book 33", Wire(0x138).U32(33).U8(0).Str(u"a").Str(u"b").Str(u"c").Str(u"d")},
        {"market list 6", Wire(0x158).U8(6).U8(0)},
        {"bag slot 7 swapped", Wire(0x14c).U16(INV).U8(0).U8(7)},
        {"weapon into a 1-slot equipped bag", Wire(0x13e).U16(2).U32(SWORD).U16(30).U8(0)},
        {"second equipped bag", Wire(0x13f).U16(INV).U8(2).U8(0).U16(31).U8(9).U32(0)},
        {"bag into a taken slot", Wire(0x13f).U16(INV).U8(1).U8(0).U16(32).U8(9).U32(0)},
        {"destroy an unknown item", Wire(0x15d).U32(0).U32(97)},
        {"quantity without detail", Wire(0x139).U32(61).U32(2)},
        {"detach an unknown bag", Wire(0x14e).U16(INV).U16(77)},
        {"swap with itself", Wire(0x152).U16(INV).U32(SHIELD).U32(SHIELD)},
        {"control character in a name", Wire(0x13a).U32(SHIELD).Str(u"A\x01")},
        {"file id 0", Wire(0x13b).U32(SHIELD).U32(0)},
        {"file id beyond the archive's", Wire(0x13b).U32(SHIELD).U32(0xFFFFFFFF)},
    };
    Player();
    Add(INV, SHIELD, BASIC_BAG, 1);
    Inventory(2, 1);
    Bag(2, ITEM_BAG_TYPE_EQUIP, 0, 30, 1);
    Ok(General(0x15e, 61, 5, 2));
    m_rec->Clear();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard<std::mutex> hold(missiontest::LogLock());
            missiontest::LogLines().clear();
        }
        EXPECT_EQ(0u, Recv(row.wire));
        EXPECT_EQ(ItemErrors().size(), 1u);
        EXPECT_TRUE(Seen().empty());
        Reconnect();
    }
    EXPECT_EQ(ItemCliGetItemBagSlot(SHIELD), 0u);
    EXPECT_EQ(ItemCliGetItemSlot(SHIELD), 1u);
    EXPECT_EQ(ItemCliValidate(60), 0u);
    EXPECT_EQ(ItemCliIsDetailHigh(SHIELD), 1u);
    const auto fileError = [&] {
        std::lock_guard<std::mutex> hold(missiontest::LogLock());
        missiontest::LogLines().clear();
    };
    fileError();
    EXPECT_EQ(0u, Recv(General(0x15f, 60, 0, 4)));
    ASSERT_EQ(ItemErrors().size(), 1u);
    EXPECT_NE(ItemErrors()[0].find("FileId=0, type=4"), std::string::npos);
    Reconnect();
    // Ignored without a rule: removal of an unknown item, an equipment record not asked for.
    Ok(Wire(0x14d).U16(INV).U32(96));
    Ok(Wire(0x15c).U16(INV).U8(0));
}

// Requests as the server reads them, the texts of gold, market lists and book texts.
TEST_F(ItemCliTest, RequestsMarketAndBooks) {
    Player();
    Add(INV, SHIELD, BASIC_BAG, 1);
    Item(22, ITEM_TYPE_BAG);
    EXPECT_EQ(0u, ItemCliMoveItem(SHIELD, 0, 1));  // where it lies
    EXPECT_EQ(1u, ItemCliMoveItem(SHIELD, 0, 4));
    EXPECT_EQ(0u, ItemCliMoveItemQuantity(SHIELD, 2, 0, 4));  // more than the stack
    EXPECT_EQ(1u, ItemCliMoveItem(HELD, -1, 0));  // the first basic bag with room
    ItemCliEquipBag(22, -1);
    ItemCliEquipBag(22, 2);
    const u32 dyes[] = {SHIELD, HELD};
    ItemCliDyeItem(SWORD, 2, dyes);
    ItemCliRequestEquipSpec(INV);
    const u32 unlocks[] = {3, 389};
    ItemCliCreatePvpItem(INV, 339, 2, unlocks, 4, 9, 1);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0].id, 0x72u);
    EXPECT_EQ(sent[0].values, (std::vector<u32>{SHIELD, BASIC_BAG, 4}));
    EXPECT_EQ(sent[1].values, (std::vector<u32>{HELD, BASIC_BAG, 0}));
    EXPECT_EQ(sent[2].id, 0x6bu);
    EXPECT_EQ(sent[2].values, (std::vector<u32>{22, 0}));
    EXPECT_EQ(sent[3].values, (std::vector<u32>{22, 3}));
    EXPECT_EQ(sent[4].id, 0x6au);
    EXPECT_EQ(sent[4].values, (std::vector<u32>{SWORD, 2, SHIELD, HELD}));
    EXPECT_EQ(sent[5].id, 0x85u);
    EXPECT_EQ(sent[5].values, std::vector<u32>{INV});
    EXPECT_EQ(sent[6].id, 0x86u);
    EXPECT_EQ(sent[6].values, (std::vector<u32>{INV, 339, 2, 3, 389, 4, 9, 1}));
    // The asked-for equipment record arrives; k above 3 is clamped.
    Ok(Wire(0x15c).U16(INV).U8(1).U8(2).U16(7).U8(5).U16(1).U16(2).U16(3).U16(11));
    ItemEquipSpec spec;
    ASSERT_EQ(ItemCliGetEquipSpec(INV, &spec), 1u);
    EXPECT_EQ(spec.count, 1u);
    EXPECT_EQ(spec.entries[0].upgradeCount, 3u);
    EXPECT_EQ(spec.entries[0].upgrades[2], 3u);
    EXPECT_EQ(spec.entries[0].dye, 11u);

    // Without the game connection nothing goes out and moves report 0.
    missiontest::Rec().conn = nullptr;
    EXPECT_EQ(0u, ItemCliMoveItem(SHIELD, 0, 6));
    ItemCliUseItem(SHIELD);
    missiontest::Rec().conn = m_conn;
    EXPECT_TRUE(Sent().empty());

    EXPECT_EQ(codedtext::Show(ItemCliFormatGold(1500, 1)), codedtext::Show(TextEncodeIdParams(2500, {{1, 1}, {2, 500}})));
    EXPECT_EQ(codedtext::Show(ItemCliFormatGold(2000, 0)), codedtext::Show(TextEncodeIdParams(2499, {{1, 2}})));
    EXPECT_EQ(codedtext::Show(ItemCliFormatGold(999, 0)), codedtext::Show(TextEncodeIdParams(2498, {{1, 999}})));

    Ok(Wire(0x157).U32(SHIELD).U32(1).U32(2).U32(0));
    Ok(Wire(0x157).U32(HELD).U32(3).U32(4).U32(60));
    Ok(Wire(0x158).U8(1).U8(7));
    u32 value = 0;
    const auto* list = ItemCliGetMarketList(1, &value);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ((*list)[0].listedAt - (*list)[1].listedAt, 60u);
    Ok(General(0x15f, HELD, 5, TYPE_HELD));  // a replaced item leaves the lists
    EXPECT_EQ(ItemCliGetMarketList(1, nullptr)->size(), 1u);
    Ok(Wire(0x158).U8(1).U8(8));
    EXPECT_TRUE(ItemCliGetMarketList(1, nullptr)->empty());

    // Book texts: the page of the item's book.
    Ok(WithDetail(General(0x161, 70, 5, ITEM_TYPE_BOOK), 1, 1, {(647u << 20) | 4}));
    Ok(Wire(0x138).U32(4).U8(2).Str(u"one").Str(u"two").Str(u"").Str(u"four"));
    const char16_t* texts[4];
    ASSERT_EQ(ItemCliGetBookText(70, 2, texts), 1u);
    EXPECT_EQ(std::u16string(texts[0]), u"one");
    EXPECT_EQ(std::u16string(texts[3]), u"four");
    EXPECT_EQ(ItemCliGetBookText(70, 1, texts), 1u);  // an earlier page exists, empty
    EXPECT_EQ(ItemCliGetBookText(70, 3, texts), 0u);
    EXPECT_EQ(std::u16string(texts[0]), u"");
    m_rec->Clear();
    ItemCliReset();
    EXPECT_EQ(Seen(), (Rows{{UI_MSG_ITEM_MARKET_CHANGED, 1}}));
}

}  // namespace
