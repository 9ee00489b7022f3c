// Transactions with a test kind: order, the pump, cancels, replaced sessions, the
// connection-state event and the id counter.
#include "Support/GcTestKit.h"

#include "Support/MsgTestPeer.h"

using namespace gctest;

namespace {

struct Result {
    u32 transId, error;
};
std::vector<Result> g_results;
std::vector<u32>    g_sent;

// A request of either protocol that records its send and its result.
class CTestTrans : public GcTrans {
public:
    CTestTrans(u32 type, u32 protocol_) : GcTrans(type, protocol_) {}
    int OnConnect() override { return protocol == GC_PROTOCOL_GAME ? 1 : GcTrans::OnConnect(); }
    void OnSendTrans() override { g_sent.push_back(m_transId); }
    void OnPostEvent() override { g_results.push_back({m_transId, m_error}); }
};

constexpr u32 KIND_A = GC_TRANS_AUTH | GC_TRANS_GAME | 0x70;
constexpr u32 KIND_B = GC_TRANS_AUTH | GC_TRANS_GAME | 0x71;

class GcTransTest : public GcTestBase {
protected:
    void SetUp() override {
        GcTestBase::SetUp();
        g_results.clear();
        g_sent.clear();
    }
    void TearDown() override {
        GcTransDestroyAll();
        GcTestBase::TearDown();
    }
};

// The second of two requests is sent only when the first has finished, in the same pump.
TEST_F(GcTransTest, RequestsRunOneAtATimeAndTheNextStartsInTheSamePump) {
    GcTestSetNextTransId(0xFFFFFFFF);
    CTestTrans* a = GcTransCreate<CTestTrans>(KIND_A, GC_PROTOCOL_GAME);
    CTestTrans* b = GcTransCreate<CTestTrans>(KIND_B, GC_PROTOCOL_GAME);
    EXPECT_EQ(a->m_transId, 0xFFFFFFFFu);
    EXPECT_EQ(b->m_transId, 1u);  // 0 is never an id
    EXPECT_EQ(g_sent, std::vector<u32>({0xFFFFFFFFu}));
    EXPECT_EQ(a->m_state, GC_TRANS_STATE_SENT);
    EXPECT_EQ(b->m_state, GC_TRANS_STATE_NEW);
    EXPECT_EQ(GcTransComplete(b->m_transId, 0), 0u);  // not sent yet: left alone
    EXPECT_EQ(GcTransComplete(a->m_transId, 0), 1u);
    GcTransPump();
    EXPECT_EQ(g_sent, std::vector<u32>({0xFFFFFFFFu, 1u}));
    EXPECT_EQ(b->m_state, GC_TRANS_STATE_SENT);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].error, 0u);
    EXPECT_EQ(GcTransFind(0xFFFFFFFF), nullptr);
}

// Cancels by kind bits and kind number; each cancelled one still posts its result with code 1.
TEST_F(GcTransTest, CancelMasksSelectTheirTransactions) {
    const struct {
        u32              mask;
        std::vector<u32> cancelled;  // of kinds A, B, auth-only C
    } rows[] = {
        {0x70, {1, 0, 0}},
        {0x71, {0, 1, 0}},
        {GC_TRANS_CANCEL_GAME, {1, 1, 0}},
        {GC_TRANS_CANCEL_ALL, {1, 1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask);
        g_results.clear();
        CTestTrans* t[3] = {GcTransCreate<CTestTrans>(KIND_A, GC_PROTOCOL_GAME),
                            GcTransCreate<CTestTrans>(KIND_B, GC_PROTOCOL_GAME),
                            GcTransCreate<CTestTrans>(GC_TRANS_AUTH | 0x72, GC_PROTOCOL_GAME)};
        const u32 ids[3] = {t[0]->m_transId, t[1]->m_transId, t[2]->m_transId};
        GcTransCancel(row.mask);
        // The ones left are answered with 0 as they come to the head.
        for (u32 round = 0; round < 3; ++round) {
            GcTransPump();
            for (u32 id : ids)
                GcTransComplete(id, 0);
        }
        GcTransPump();
        ASSERT_EQ(g_results.size(), 3u);
        for (u32 n = 0; n < 3; ++n) {
            const auto found = std::find_if(g_results.begin(), g_results.end(),
                                            [&](const Result& r) { return r.transId == ids[n]; });
            EXPECT_EQ(found != g_results.end() && found->error == NET_ERROR_CANCELLED, row.cancelled[n] == 1) << n;
        }
        GcTransDestroyAll();
    }
}

// Code 14 posts the connection-state event even for a kind without bit 28; bit 28 does too.
TEST_F(GcTransTest, ConnectionStateEventFollowsCode14AndBit28) {
    CTestTrans* a = GcTransCreate<CTestTrans>(KIND_A, GC_PROTOCOL_GAME);
    GcTransComplete(a->m_transId, NET_ERROR_NOTIFY_CONN);
    GcTransPump();
    CTestTrans* b = GcTransCreate<CTestTrans>(KIND_B | GC_TRANS_NOTIFY_CONN, GC_PROTOCOL_GAME);
    GcTransComplete(b->m_transId, 3);
    GcTransPump();
    CTestTrans* c = GcTransCreate<CTestTrans>(KIND_B, GC_PROTOCOL_GAME);
    GcTransComplete(c->m_transId, 3);
    GcTransPump();
    Pump(50);
    EXPECT_EQ(Count(GC_EVENT_CONNECTION_STATE), 2u);
    u32 flag = 9;
    memcpy(&flag, Last(GC_EVENT_CONNECTION_STATE)->data.data(), 4);
    EXPECT_EQ(flag, 0u);  // no character is chosen
}

// An authentication request waits while the session is being made, is sent when it comes up,
// and finishes with 7 when a reconnect replaces the session, though the new one is up.
TEST_F(GcTransTest, ReplacedSessionFinishesTheWaitingRequestWithCode7) {
    const msgtest::Bytes block = msgtest::UnitKeyBlock();
    std::u16string hex;
    for (u8 b : block) {
        static const char16_t digits[] = u"0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    OsRegSetString(key, u"MsgKeyBlock", hex.c_str());
    OsRegCloseKey(key);
    msgtest::CSent sent;
    void* sessions[2] = {};
    msgtest::CServer servers[2] = {msgtest::CServer(3), msgtest::CServer(4)};
    auto open = [&](u32 index, u32 connId) {
        GcConnConnected connected = {};
        connected.protocol = GC_PROTOCOL_AUTH;
        connected.connId = connId;
        ASSERT_EQ(GcAuthCmdHandler(GC_HANDLER_CONNECTED, nullptr, sizeof(connected), &connected, &sessions[index]), 1);
        msgtest::Bytes plain;
        msgtest::PutLe(plain, 1, 2);
        msgtest::PutLe(plain, 5, 4);
        msgtest::PutLe(plain, 6, 4);
        const msgtest::Bytes wire = msgtest::Cat(servers[index].KeyRecord(), servers[index].Encrypt(plain));
        ASSERT_EQ(GcAuthCmdHandler(GC_HANDLER_DATA, nullptr, (u32)wire.size(), wire.data(), &sessions[index]), 1);
    };
    GcConnInit(6112);
    const NetAddress nowhere = Loopback(1, 1);
    GcConnSetFixedAddress(&nowhere);  // no lookup; the connect itself is never answered here
    GcConnConnected awaiting = {};
    awaiting.protocol = GC_PROTOCOL_AUTH;
    awaiting.connId = 20;
    void* pendingSession = nullptr;
    ASSERT_EQ(GcAuthCmdHandler(GC_HANDLER_CONNECTED, nullptr, sizeof(awaiting), &awaiting, &pendingSession), 1);
    CTestTrans* t = GcTransCreate<CTestTrans>(GC_TRANS_AUTH | 0x73, GC_PROTOCOL_AUTH);
    EXPECT_EQ(t->m_state, GC_TRANS_STATE_WAITING);  // the session awaits its hello
    GcAuthCmdHandler(GC_HANDLER_DESTROY, nullptr, 0, nullptr, &pendingSession);
    open(0, 21);
    GcTransPump();
    EXPECT_EQ(t->m_state, GC_TRANS_STATE_SENT);
    EXPECT_EQ(t->m_connId, 21u);
    GcAuthCmdHandler(GC_HANDLER_CLOSED, nullptr, 0, nullptr, &sessions[0]);
    open(1, 22);
    GcTransPump();
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].error, NET_ERROR_LOST);
    for (void*& session : sessions)
        GcAuthCmdHandler(GC_HANDLER_DESTROY, nullptr, 0, nullptr, &session);
}

}  // namespace
