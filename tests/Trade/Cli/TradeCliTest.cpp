// The trade client over a game connection without socket: the server's messages are written from
// the wire layouts of the trade table, and what the client sends is decoded from them.
#include "Trade/Cli/TradeCli.h"
#include "Trade/Cli/TradeCliContext.h"
#include "Trade/Cli/TradeCliTest.h"

#include "Support/MissionTestKit.h"

#include <gtest/gtest.h>

namespace {

using missiontest::Wire;
using msgtest::Bytes;

// Client messages: id and body size from the trade table.
struct SentMsg {
    u32              id;
    std::vector<u32> values;
};
std::vector<SentMsg> DecodeTrade(const Bytes& plain) {
    std::vector<SentMsg> out;
    msgtest::SentReader in(plain);
    const auto read = [&in](u32 n) { return in.Read(n); };
    while (in.More()) {
        SentMsg m{in.Id(), {}};
        switch (m.id) {
            case 0x00: case 0x03: m.values = {read(4)}; break;
            case 0x02: case 0x05: { const u32 item = read(4); m.values = {item, read(1)}; break; }
            case 0x01: case 0x04: case 0x06: case 0x07: break;
            default: throw std::runtime_error("unknown trade message " + std::to_string(m.id));
        }
        out.push_back(m);
    }
    return out;
}

class TradeTest : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        TradeCliSetConnProcForTest([] { return missiontest::Rec().conn; });
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{
            {UI_MSG_TRADE_ITEM_ADDED, 1}, {UI_MSG_TRADE_ITEM_REMOVED, 1}, {UI_MSG_TRADE_ENDED, 0},
            {UI_MSG_TRADE_PARTNER_GOLD, 0}, {UI_MSG_TRADE_CANCELLED, 0}, {UI_MSG_TRADE_STARTED, 2},
            {UI_MSG_TRADE_PARTNER_NOTICE, 0}, {UI_MSG_TRADE_PARTNER_CHANGED, 0}, {UI_MSG_TRADE_FINAL, 0},
            {UI_MSG_TRADE_OFFER_COUNT, 1}, {UI_MSG_TRADE_REQUEST_FAILED, 0}, {UI_MSG_TRADE_REQUEST_DONE, 0}});
    }
    void TearDown() override {
        m_rec.reset();
        TradeCliReset();
        TradeCliSetConnProcForTest(nullptr);
        MissionTest::TearDown();
    }
    std::vector<SentMsg> Sent() {
        MsgConnFlush(m_conn);
        const Bytes plain = m_server.Decrypt(m_sent->all);
        m_sent->all.clear();
        m_sent->chunks.clear();
        return DecodeTrade(plain);
    }
    std::vector<u32> Ids() {
        std::vector<u32> ids;
        for (const auto& b : m_rec->all)
            ids.push_back(b.msgId);
        m_rec->Clear();
        return ids;
    }
    void Open() {
        ASSERT_EQ(1u, Recv(Wire(0x05).U32(77)));
        m_rec->Clear();
    }
    void Result(u32 result) { ASSERT_EQ(1u, Recv(Wire(0x01).U8(result))); }
    static std::vector<std::pair<u32, u32>> PlayerItems() {
        u32 gold, count;
        const TradeOfferItem* items;
        TradeCliGetPlayerOffer(&gold, &count, &items);
        std::vector<std::pair<u32, u32>> out;
        for (u32 n = 0; n < count; ++n)
            out.push_back({items[n].itemId, items[n].quantity});
        return out;
    }
    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
};

// A partner's request opens the trade, is acknowledged and starts the prompt; a trade opened by
// the server starts the window.
TEST_F(TradeTest, OpeningAndAcknowledgement) {
    ASSERT_EQ(1u, Recv(Wire(0x00).U32(0x1234)));
    EXPECT_EQ(TradeCliGetContext()->m_flags, TRADE_FLAG_OPEN);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0x00u);
    EXPECT_EQ(sent[0].values, std::vector<u32>{0x1234});
    ASSERT_EQ(m_rec->Count(UI_MSG_TRADE_STARTED), 1u);
    EXPECT_EQ(m_rec->Of(UI_MSG_TRADE_STARTED)[0].words, (std::vector<u32>{1, 0x1234}));
    m_rec->Clear();
    TradeCliReset();
    ASSERT_EQ(1u, Recv(Wire(0x05).U32(9)));
    EXPECT_EQ(m_rec->Of(UI_MSG_TRADE_STARTED)[0].words, (std::vector<u32>{0, 9}));
    EXPECT_TRUE(Sent().empty());
}

// The offer table: one item added twice gives two pairs, removal takes the first; a request is
// refused while one is pending; results before a trade change nothing.
TEST_F(TradeTest, OfferItems) {
    Result(0);  // no trade: nothing, even with a request recorded
    EXPECT_TRUE(m_rec->all.empty());
    Open();
    ASSERT_EQ(1u, TradeCliAddItem(500, 3));
    EXPECT_EQ(0u, TradeCliAddItem(501, 1));  // pending
    EXPECT_EQ(1u, TradeCliIsBusy());
    Result(0);
    ASSERT_EQ(1u, TradeCliAddItem(500, 3));
    Result(0);
    EXPECT_EQ(PlayerItems(), (std::vector<std::pair<u32, u32>>{{500, 3}, {500, 3}}));
    EXPECT_EQ(0u, TradeCliRemoveItem(600));  // not offered
    ASSERT_EQ(1u, TradeCliRemoveItem(500));
    Result(0);
    EXPECT_EQ(PlayerItems(), (std::vector<std::pair<u32, u32>>{{500, 3}}));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, 0x02u);
    EXPECT_EQ(sent[0].values, (std::vector<u32>{500, 3}));
    EXPECT_EQ(sent[2].id, 0x05u);
    EXPECT_EQ(sent[2].values, (std::vector<u32>{500, 3}));
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_TRADE_ITEM_ADDED, UI_MSG_TRADE_REQUEST_DONE, UI_MSG_TRADE_ITEM_ADDED,
                                       UI_MSG_TRADE_REQUEST_DONE, UI_MSG_TRADE_ITEM_REMOVED,
                                       UI_MSG_TRADE_REQUEST_DONE}));
    // A refused add keeps the offer.
    ASSERT_EQ(1u, TradeCliAddItem(700, 1));
    Result(1);
    EXPECT_EQ(PlayerItems().size(), 1u);
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_TRADE_REQUEST_FAILED});
    // The end of the trade removes every offered item, then ends it.
    Result(2);
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_TRADE_ITEM_REMOVED, UI_MSG_TRADE_ENDED}));
    EXPECT_TRUE(PlayerItems().empty());
    EXPECT_EQ(TradeCliGetContext()->m_flags, 0u);
}

// Flags: a refused submit lets the next one go out; acceptance and its withdrawal; the partner's
// withdrawal clears the acceptance.
TEST_F(TradeTest, SubmitAcceptAndWithdraw) {
    Open();
    EXPECT_EQ(0u, TradeCliWithdrawOffer());      // nothing offered
    EXPECT_EQ(0u, TradeCliWithdrawAcceptance());  // nothing accepted
    ASSERT_EQ(1u, TradeCliSubmitOffer(250));
    Result(1);
    EXPECT_EQ(TradeCliGetContext()->m_flags & TRADE_FLAG_OFFERED, 0u);
    ASSERT_EQ(1u, TradeCliSubmitOffer(300));
    Result(0);
    u32 gold = 0;
    TradeCliGetPlayerOffer(&gold, nullptr, nullptr);
    EXPECT_EQ(gold, 300u);
    EXPECT_EQ(0u, TradeCliSubmitOffer(1));  // already offered
    ASSERT_EQ(1u, TradeCliAccept());
    Result(0);
    EXPECT_EQ(TradeCliGetContext()->m_flags, TRADE_FLAG_OPEN | TRADE_FLAG_OFFERED | TRADE_FLAG_ACCEPTED);
    ASSERT_EQ(1u, Recv(Wire(0x07)));  // the partner withdrew
    EXPECT_EQ(TradeCliGetContext()->m_flags, TRADE_FLAG_OPEN | TRADE_FLAG_OFFERED);
    ASSERT_EQ(1u, TradeCliAccept());
    Result(1);  // refused: the acceptance is taken back
    EXPECT_EQ(TradeCliGetContext()->m_flags, TRADE_FLAG_OPEN | TRADE_FLAG_OFFERED);
    ASSERT_EQ(1u, TradeCliAccept());
    Result(0);
    ASSERT_EQ(1u, TradeCliWithdrawAcceptance());
    Result(0);
    EXPECT_EQ(TradeCliGetContext()->m_flags, TRADE_FLAG_OPEN);
    std::vector<u32> ids;
    for (const auto& m : Sent())
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<u32>{0x03, 0x03, 0x07, 0x07, 0x07, 0x04}));
}

// The partner's side: gold, items without a UI message, clears; the final lock; cancellation;
// TradeCliCancel without a trade; no connection.
TEST_F(TradeTest, PartnerAndCancel) {
    EXPECT_EQ(1u, TradeCliCancel());  // no trade: done at once
    EXPECT_TRUE(Sent().empty());
    Open();
    ASSERT_EQ(1u, Recv(Wire(0x03).U32(1200)));
    ASSERT_EQ(1u, Recv(Wire(0x04).U32(42).U8(5)));
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_TRADE_PARTNER_GOLD});  // 0x04 raises nothing
    u32 gold, count;
    const TradeOfferItem* items;
    TradeCliGetPartnerOffer(&gold, &count, &items);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(gold, 1200u);
    EXPECT_EQ(items[0].itemId, 42u);
    EXPECT_EQ(items[0].quantity, 5u);
    ASSERT_EQ(1u, Recv(Wire(0x08)));
    TradeCliGetPartnerOffer(&gold, &count, &items);
    EXPECT_EQ(gold + count, 0u);
    ASSERT_EQ(1u, Recv(Wire(0x06)));
    ASSERT_EQ(1u, Recv(Wire(0x02).U8(0).U32(4)));
    Result(3);
    EXPECT_EQ(m_rec->Of(UI_MSG_TRADE_OFFER_COUNT)[0].words, std::vector<u32>{4});
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_TRADE_PARTNER_CHANGED, UI_MSG_TRADE_PARTNER_NOTICE,
                                       UI_MSG_TRADE_OFFER_COUNT, UI_MSG_TRADE_FINAL}));
    ASSERT_EQ(1u, TradeCliCancel());
    EXPECT_EQ(Sent()[0].id, 0x01u);
    ASSERT_EQ(1u, Recv(Wire(0x09)));
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_TRADE_CANCELLED});
    EXPECT_EQ(TradeCliIsBusy(), 0u);
    EXPECT_EQ(TradeCliGetContext()->m_flags, 0u);

    Open();
    missiontest::Rec().conn = nullptr;  // without the game connection nothing goes out
    EXPECT_EQ(0u, TradeCliSubmitOffer(5));
    EXPECT_EQ(0u, TradeCliCancel());
    EXPECT_EQ(TradeCliIsBusy(), 0u);
    missiontest::Rec().conn = m_conn;
    EXPECT_TRUE(Sent().empty());
}

// A status other than the offer count fails the connection with one Error line and no change.
TEST_F(TradeTest, UnknownStatusFails) {
    EXPECT_EQ(0u, Recv(Wire(0x02).U8(1).U32(4)));
    EXPECT_EQ(m_rec->Count(UI_MSG_TRADE_OFFER_COUNT), 0u);
    const auto errors = missiontest::ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("0x02"), std::string::npos);
}

// The partner's gold or item with no trade open (before the first, or after one ended or was
// cancelled) is dropped with an Error line: the next trade opens with an empty partner's offer.
TEST_F(TradeTest, PartnerOfferWithNoTradeIsDropped) {
    struct Row {
        const char* name;
        u32         closeMsg;  // 0: no trade had been open
        Wire        message;
    };
    const Row rows[] = {
        {"gold before any trade", 0, Wire(0x03).U32(5000)},
        {"item before any trade", 0, Wire(0x04).U32(42).U8(9)},
        {"gold after a cancelled trade", 0x09, Wire(0x03).U32(5000)},
        {"item after a cancelled trade", 0x09, Wire(0x04).U32(42).U8(9)},
        {"item after an ended trade", 0x01, Wire(0x04).U32(43).U8(1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.closeMsg) {
            Open();
            ASSERT_EQ(1u, Recv(row.closeMsg == 0x01 ? Wire(0x01).U8(2) : Wire(0x09)));
        }
        TakeErrors("");
        m_rec->Clear();
        EXPECT_EQ(1u, Recv(row.message));  // the connection stays
        EXPECT_TRUE(m_rec->all.empty());
        const auto errors = TakeErrors("Trade:");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("no trade"), std::string::npos) << errors[0];
        Open();
        u32 gold = 1, count = 1;
        TradeCliGetPartnerOffer(&gold, &count, nullptr);
        EXPECT_EQ(gold, 0u);
        EXPECT_EQ(count, 0u);
        TradeCliReset();
    }
}

// A request with no trade open (a click that reaches the window after the partner cancelled) is
// refused and sends nothing: its answer would be dropped with no trade open, and its pending mark
// would refuse every request of the next trade, its cancel included.
TEST_F(TradeTest, ARequestWithNoTradeOpenIsRefused) {
    Open();
    ASSERT_EQ(1u, Recv(Wire(0x09)));
    EXPECT_EQ(0u, TradeCliAccept());
    EXPECT_EQ(0u, TradeCliAddItem(500, 1));
    EXPECT_EQ(0u, TradeCliSubmitOffer(100));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(TradeCliIsBusy(), 0u);
    EXPECT_EQ(TradeCliGetContext()->m_flags, 0u);

    Open();
    ASSERT_EQ(1u, TradeCliCancel());
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0x01u);
}

// The partner's name.
TEST_F(TradeTest, PartnerName) {
    EXPECT_EQ(0u, TradeCliIsPartner(u"Orin"));
    TradeCliSetPartnerName(u"Orin");
    EXPECT_EQ(1u, TradeCliIsPartner(u"Orin"));
    EXPECT_EQ(0u, TradeCliIsPartner(u"Ori"));
    EXPECT_EQ(0u, TradeCliIsPartner(nullptr));
    TradeCliReset();
    EXPECT_EQ(1u, TradeCliIsPartner(u"Orin"));  // the window clears it
    TradeCliSetPartnerName(nullptr);
    EXPECT_EQ(0u, TradeCliIsPartner(u"Orin"));
}

}  // namespace
