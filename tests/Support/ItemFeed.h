// Items of known kinds put into the item client through its own server messages: a game
// connection without socket whose server side (MsgTestPeer.h) writes the item channel's messages
// from their wire layouts, as the item client's own tests do. Any fixture with an event context,
// the frame system (for the item client's broadcasts) and a property context (the item client
// keeps its state in a property slot) can hold one, e.g. the agent view's bench: the feed resets
// the item client when it is made and when it goes, and records the downloads the item client
// asks for instead of reaching the downloader.
#pragma once

#include "Support/MissionTestKit.h"
#include "Support/MsgTestPeer.h"

#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliTest.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace itemtest {

using missiontest::Wire;

// A modifier code of an item's detail: its id in bits 20-29, its value in bits 0-17 (the kind
// values such as the colour, id 587, in bits 8-17).
constexpr u32 ItemCode(u32 id, u32 value) { return id << 20 | value; }
constexpr u32 ITEM_MOD_COLOR     = 587;  // ItemCliGetColor: value in bits 8-17
constexpr u32 ITEM_MOD_VIEW_FLAG = 598;  // ItemCliGetViewFlag: the whole value

// What the server reports of one item (general data and detail).
struct ItemDesc {
    u32              type;
    u32              fileId   = 0;  // 0: 0x5000 + the item id (any archive id the tests do not load)
    u32              flags    = 0;
    std::vector<u32> codes    = {};
    u32              material = 3;
    u32              dye      = 0;
    u32              value    = 10;
    u32              defId    = 7;
    u32              quantity = 1;
    u32              nameId   = 5000;  // the coded name: this text id
};

class ItemFeed {
public:
    ItemFeed() {
        s_current = this;
        static const ItemCliNetProcs s_net = {
            [] { return s_current ? s_current->m_conn : nullptr; },
            [](u32 count, const u32* ids, u32 flags) {
                if (s_current)
                    s_current->downloads.push_back({std::vector<u32>(ids, ids + count), flags});
            },
            [](void (*)(), bool) {},
            [](void (*)()) {},
        };
        ItemCliSetNetProcsForTest(&s_net);
        ItemCliReset();
        m_sent = std::make_unique<msgtest::CSent>();  // what the item client sends goes nowhere
        const msgtest::Bytes block = msgtest::UnitKeyBlock();
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        EXPECT_NE(m_conn, nullptr);
        const msgtest::Bytes record = m_server.KeyRecord();
        if (m_conn) {
            EXPECT_EQ(1u, MsgConnFeed(m_conn, record.data(), (u32)record.size(), nullptr));
        }
    }
    ~ItemFeed() {
        ItemCliReset();
        if (m_conn)
            MsgConnClose(m_conn, 0, 0);
        m_sent.reset();
        ItemCliSetNetProcsForTest(nullptr);
        s_current = nullptr;
    }
    ItemFeed(const ItemFeed&)            = delete;
    ItemFeed& operator=(const ItemFeed&) = delete;

    // Feeds one server message; the feed's result (0: the item client refused it and failed the
    // connection; a later message needs a new feed).
    u32 Recv(const Wire& message) {
        if (!m_conn)
            return 0;
        const msgtest::Bytes wire = m_server.Encrypt(message.bytes);
        return MsgConnFeed(m_conn, wire.data(), (u32)wire.size(), nullptr);
    }

    // An item with its general data and detail (message 0x161); the item client must take it.
    void Item(u32 itemId, const ItemDesc& d) {
        Wire w(0x161);
        w.U32(itemId).U32(d.fileId ? d.fileId : 0x5000 + itemId).U8(d.type).U8(d.material).U16(d.dye);
        w.U16(0).U8(0).U32(d.flags).U32(d.value);  // no formula
        w.U32(d.defId).U32(d.quantity).Str(std::u16string(TextEncodeId(d.nameId)));
        w.U8((u32)d.codes.size());
        for (u32 code : d.codes)
            w.U32(code);
        EXPECT_EQ(1u, Recv(w)) << "item " << itemId;
    }
    // An inventory (0x144), a bag of it (0x13f) and an item put into a bag's slot (0x13e).
    void Inventory(u32 id, u32 other = 0) { EXPECT_EQ(1u, Recv(Wire(0x144).U16(id).U8(other))); }
    void Bag(u32 inventory, u32 bagType, u32 slot, u32 bagId, u32 capacity, u32 itemId = 0) {
        EXPECT_EQ(1u, Recv(Wire(0x13f).U16(inventory).U8(bagType).U8(slot).U16(bagId).U8(capacity).U32(itemId)));
    }
    void Add(u32 inventory, u32 itemId, u32 bagId, u32 slot) {
        EXPECT_EQ(1u, Recv(Wire(0x13e).U16(inventory).U32(itemId).U16(bagId).U8(slot)));
    }

    std::vector<std::pair<std::vector<u32>, u32>> downloads;  // {file ids, flags} asked for

private:
    static inline ItemFeed*          s_current = nullptr;
    MsgConn*                         m_conn    = nullptr;
    msgtest::CServer                 m_server;
    std::unique_ptr<msgtest::CSent>  m_sent;
};

}  // namespace itemtest
