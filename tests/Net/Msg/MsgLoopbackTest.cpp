// Connections over loopback sockets with tests/Support/peers/msg_peer.py, a server written from
// the protocol's byte layouts alone: its own 512-bit group, key folding, RC4 and field codec.
#include "Net/Msg/Msg.h"
#include "MsgFieldKit.h"

#include "Base/Os/IoSocket.h"

#include "Support/PyPeer.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

using vytest::PyPeer;

using msgtest::W;

namespace {

// The layouts are registered under this number and the connection is created with it. The two must
// agree, or MsgConnCreate finds no channel and gives null.
constexpr u32 PROTOCOL_LOOP = 0x61;

// One layout of every kind, sent by the client as id 5 and by the server as id 7.
#define LOOP_FIELDS                                                                                          \
    W(MSG_FIELD_U32, 0, 0), W(MSG_FIELD_U32X2, 0, 0), W(MSG_FIELD_U32X3, 0, 0), W(MSG_FIELD_INT, 0, 3),      \
        W(MSG_FIELD_BLOCK, 0, 4), W(MSG_FIELD_VARCOUNT, 1, 8), W(MSG_FIELD_VAR, 0, 0), MsgFieldString(10), \
        W(MSG_FIELD_U32B, 0, 0), W(MSG_FIELD_INTB, 0, 1), W(MSG_FIELD_BLOCKB, 0, 2),                        \
        W(MSG_FIELD_VARCOUNT, 0, 6), W(MSG_FIELD_VARB, 0, 0), W(MSG_FIELD_STRUCT, 0, 4), W(MSG_FIELD_INT, 0, 2), \
        MsgFieldString(4)
const u32 s_send5[] = {5, LOOP_FIELDS};
// Differs from the sent layout in the id alone. Layouts() relies on both having the same length.
const u32 s_recv7[] = {7, LOOP_FIELDS};
#undef LOOP_FIELDS

#pragma pack(push, 1)
// The record as a struct, which has to match the layout byte for byte. Packing matters from h on:
// its 2 bytes put n2 at offset 86, where normal alignment would insert padding. The size is 100
// plus 12 per element, so 148 to send and 160 decoded.
template <u32 Elements>
struct SLoop {
    u32      id;
    u32      a, b[2], c[3], d;
    u8       e[4];
    u32      n1;
    u8       v1[16];
    char16_t s[10];
    u32      f, g;
    u8       h[2];
    u32      n2;
    u8       v2[6];
    u32      elements;
    struct {
        u32      x;
        char16_t t[4];
    } el[Elements];
};
#pragma pack(pop)
using SLoopSend = SLoop<4>;     // the room of the maximum count
using SLoopDecoded = SLoop<5>;  // one element more

template <class T>
T LoopSample(u32 id) {
    // Zeroing covers the string terminators, the empty second count, the unused part of v1 and the
    // elements past the second, all of which are compared later.
    T r = {};
    r.id = id;
    r.a = 0xDEADBEEF;
    r.b[0] = 1, r.b[1] = 2;
    r.c[0] = 3, r.c[1] = 4, r.c[2] = 5;
    // Fits the 3 bytes this field has on the wire.
    r.d = 0xABCDEF;
    r.e[0] = 0x10, r.e[1] = 0x20, r.e[2] = 0x30, r.e[3] = 0x40;
    // The count is in units of the size index: 3 with index 1 means 6 bytes of v1.
    r.n1 = 3;
    for (u32 n = 0; n < 6; ++n)
        r.v1[n] = (u8)(0xA0 + n);
    // 14 bytes are the seven characters without their terminator.
    std::memcpy(r.s, u"Network", 14);
    r.f = 7;
    r.g = 0xFE;
    r.h[0] = 9, r.h[1] = 8;
    r.elements = 2;
    r.el[0].x = 100;
    std::memcpy(r.el[0].t, u"ab", 4);
    r.el[1].x = 200;
    return r;
}

// The values of LoopSample as the peer reads them, blocks and variable data as hex. Both must be
// changed together: 3735928559 is 0xDEADBEEF and 11259375 is 0xABCDEF.
const char* const SAMPLE_VALUES =
    R"([3735928559, [1, 2], [3, 4, 5], 11259375, "10203040", 3, "a0a1a2a3a4a5", "Network", 7, 254, "0908", 0, "", [[100, "ab"], [200, ""]]])";

// The connection of one test, driven by the socket's notifications on pool workers.
struct SSession {
    // Guards what the callbacks report to the test. They change a member under it and then notify,
    // and Wait checks its condition under it.
    std::mutex              lock;
    std::condition_variable changed;
    std::vector<u8>         keyBlock;
    NtSocket*               sock = nullptr;
    MsgConn*                mc = nullptr;
    std::vector<u32>        statuses;
    std::vector<std::vector<u8>> records;
    u32                     feedFailures = 0;
    bool                    disconnected = false;
    bool                    sendOnConnect = false;
};
// Notify gets no user argument in its parameters, so it reaches the running test's session through
// this pointer.
SSession* s_session = nullptr;

int LoopDispatch(const void* record, void* userArg) {
    SSession* session = static_cast<SSession*>(userArg);
    std::lock_guard<std::mutex> hold(session->lock);
    // Id 7 is the one receive layout registered here, so each record has the size of SLoopDecoded.
    session->records.push_back(std::vector<u8>((const u8*)record, (const u8*)record + sizeof(SLoopDecoded)));
    session->changed.notify_all();
    return 1;
}

// On the key exchange: no-delay, then one message of each sending form, flushed.
int LoopStatus(void* userArg, u32 status) {
    SSession* session = static_cast<SSession*>(userArg);
    {
        // The lock ends with this block and is not held while the messages below are sent.
        std::lock_guard<std::mutex> hold(session->lock);
        session->statuses.push_back(status);
        session->changed.notify_all();
    }
    if (status == 0 && session->sendOnConnect) {
        MsgConnSetNagle(session->mc, 0);
        const SLoopSend r = LoopSample<SLoopSend>(5);
        MsgConnSend(session->mc, sizeof(r), &r);
        // One word per value, with blocks, variable data and strings given by address. The
        // elements follow their count one after the other, two here. The addresses point into r,
        // which lives until the call returns.
        const uintptr_t words[] = {5, r.a, r.b[0], r.b[1], r.c[0], r.c[1], r.c[2], r.d, (uintptr_t)r.e, r.n1,
                                   (uintptr_t)r.v1, (uintptr_t)r.s, r.f, r.g, (uintptr_t)r.h, r.n2, (uintptr_t)r.v2,
                                   r.elements, r.el[0].x, (uintptr_t)r.el[0].t, r.el[1].x, (uintptr_t)r.el[1].t};
        MsgConnSendArgs(session->mc, words, (u32)(sizeof(words) / sizeof(words[0])));
        MsgConnFlush(session->mc);
    }
    return 1;
}

u32 Notify(NtSocket* sock, u32 code, const void* record, u32) {
    SSession* session = s_session;
    switch (code) {
    case IO_SOCKET_NOTIFY_CONNECTED: {
        // Created before the lock is taken. A null result is returned as 0 from this notification.
        MsgConn* mc = MsgConnCreate(sock, PROTOCOL_LOOP, LoopStatus, (u32)session->keyBlock.size(),
                                    session->keyBlock.data(), 0, nullptr);
        std::lock_guard<std::mutex> hold(session->lock);
        session->sock = sock;
        session->mc = mc;
        session->changed.notify_all();
        return mc != nullptr;
    }
    case IO_SOCKET_NOTIFY_READ: {
        auto* read = static_cast<IoSocketReadRecord*>(const_cast<void*>(record));
        // All bytes are reported as consumed, whatever the feed returns: the connection itself
        // keeps a message that is still incomplete.
        read->consumed = read->bytes;
        // Called without the lock, because the feed runs LoopStatus and LoopDispatch, which take
        // it. The mutex isn't recursive, so holding it here would deadlock. The session passed
        // here is their user argument.
        const u32 result = MsgConnFeed(session->mc, read->buffer, read->bytes, session);
        if (!result) {
            std::lock_guard<std::mutex> hold(session->lock);
            ++session->feedFailures;
            session->changed.notify_all();
        }
        return result;
    }
    case IO_SOCKET_NOTIFY_DISCONNECTED: {
        // The socket is deleted before the flag is raised, so a test that sees disconnected knows
        // the socket is gone.
        IoSocketDelete(sock);
        std::lock_guard<std::mutex> hold(session->lock);
        session->disconnected = true;
        session->changed.notify_all();
        return 0;
    }
    default:
        return 0;
    }
}

class MsgLoopback : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite's set-up can run again in one process when tests are repeated, and the
        // protocol is to be registered once.
        static bool s_registered = false;
        if (s_registered)
            return;
        s_registered = true;
        const MsgSendDef sends[] = {{s_send5, (u32)(sizeof(s_send5) / 4)}};
        const MsgRecvDef recvs[] = {{s_recv7, (u32)(sizeof(s_recv7) / 4), LoopDispatch}};
        MsgChannelRegister(PROTOCOL_LOOP, nullptr, sends, 1, recvs, 1);
    }

    void SetUp() override { s_session = &m_session; }

    void TearDown() override {
        NtSocket* sock;
        {
            std::lock_guard<std::mutex> hold(m_session.lock);
            // After a disconnect Notify has already deleted the socket, so it must not be closed
            // here.
            sock = m_session.disconnected ? nullptr : m_session.sock;
        }
        if (sock)
            IoSocketClose(sock);
        if (m_session.sock) {
            // Notify uses the connection and s_session, so both have to stay until its last
            // notification has come.
            EXPECT_TRUE(Wait([](SSession& s) { return s.disconnected; }));
        }
        if (m_session.mc)
            MsgConnClose(m_session.mc, 0, 0);
        s_session = nullptr;
    }

    // Starts the peer with a scenario and connects to it.
    void Start(const std::string& scenario) {
        // The process id keeps test processes that run at the same time from sharing a scenario
        // file.
        m_scenarioPath = testing::TempDir() + "msg_scenario_" + std::to_string(getpid()) + ".json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the peer starts.
        std::ofstream(m_scenarioPath) << scenario;
        ASSERT_TRUE(m_peer.StartFile(VY_TEST_PEERS_DIR "/msg_peer.py", {m_scenarioPath}));
        // The peer prints its port first and its key block second, so the two reads must keep this
        // order.
        const u16 port = (u16)std::stoi(m_peer.ReadLine(30000));
        const std::string block = m_peer.ReadLine();
        ASSERT_EQ(MSG_KEY_BLOCK_BYTES * 2, block.size());
        for (size_t n = 0; n < block.size(); n += 2)
            m_session.keyBlock.push_back((u8)std::stoul(block.substr(n, 2), nullptr, 16));
        u32 cancelId = 0;
        NetAddress remote = {};
        remote.family = NET_ADDRESS_FAMILY_IPV4;
        remote.port = htons(port);
        remote.address = htonl(INADDR_LOOPBACK);
        // Comes last because the connected notification may arrive at once on another thread and
        // reads keyBlock.
        IoSocketConnect(&cancelId, &remote, Notify, 1, nullptr, 0, 0, 0, 0, 0, 0);
    }

    std::vector<std::string> PeerLines() {
        std::vector<std::string> lines;
        // An empty line ends the list too, so a peer that never prints "done" can't hold the loop
        // forever.
        for (std::string line; (line = m_peer.ReadLine(20000)) != "done" && !line.empty();)
            lines.push_back(line);
        return lines;
    }

    template <class Pred>
    bool Wait(Pred pred) {
        std::unique_lock<std::mutex> hold(m_session.lock);
        // The predicate runs with the lock held and must not take it again. After 20 seconds
        // without success the result is false.
        return m_session.changed.wait_for(hold, std::chrono::seconds(20), [&] { return pred(m_session); });
    }

    static std::string Layouts() {
        std::string text = "{";
        for (const u32* layout : {s_send5, s_recv7}) {
            // The text is longer than its opening brace from the second layout on, which is when a
            // comma is needed.
            text += std::string(text.size() > 1 ? ", " : "") + "\"" + std::to_string(layout[0]) + "\": [";
            for (size_t n = 0; n < sizeof(s_send5) / 4; ++n)
                text += (n ? ", " : "") + std::to_string(layout[n]);
            text += "]";
        }
        return text + "}";
    }

    SSession    m_session;
    PyPeer      m_peer;
    std::string m_scenarioPath;
};

// Comparing raw bytes works because the struct is packed and LoopSample zeroes it, so no byte is
// left undefined.
std::vector<u8> DecodedBytes(const SLoopDecoded& r) {
    return std::vector<u8>((const u8*)&r, (const u8*)&r + sizeof(r));
}

}  // namespace

// The key record and an encrypted message in one send, then the key record cut inside itself:
// both connect, the client's two messages equal the peer's encoding and the peer's message
// decodes to the record.
TEST_F(MsgLoopback, KeyAgreementAndMessagesOfEveryKind) {
    for (const char* chunks : {"[]", "[11]", "[1, 21, 3]"}) {
        SCOPED_TRACE(chunks);
        // Each round needs a fresh session. In the first one there is no socket or connection yet,
        // so this just clears s_session.
        TearDown();
        // The mutex makes the session unassignable, so it is destroyed and built again in place.
        // This is valid only after TearDown has seen the disconnect, when no notification uses it
        // any more.
        m_session.~SSession();
        new (&m_session) SSession;
        m_peer.Stop();
        // Points s_session at the session again, which TearDown had cleared.
        SetUp();
        m_session.sendOnConnect = true;
        const std::string message = std::string("{\"id\": 7, \"values\": ") + SAMPLE_VALUES + "}";
        const std::string sent = std::string("{\"id\": 5, \"values\": ") + SAMPLE_VALUES + "}";
        // The same message is expected twice, because LoopStatus sends the sample once as a struct
        // and once as words.
        Start("{\"layouts\": " + Layouts() + ", \"chunks\": " + chunks + ", \"send\": [" + message +
              "], \"expect\": [" + sent + ", " + sent + "]}");
        EXPECT_EQ(std::vector<std::string>({"key ok", "expect ok"}), PeerLines());
        // The peer being done doesn't mean its message was already decoded on the worker thread,
        // so the test waits for the record.
        ASSERT_TRUE(Wait([](SSession& s) { return !s.records.empty(); }));
        EXPECT_EQ(std::vector<u32>{0}, m_session.statuses);
        EXPECT_EQ(0u, m_session.feedFailures);
        EXPECT_EQ(MSGCONN_MODE_ENCRYPTED, MsgConnGetMode(m_session.mc));
        ASSERT_EQ(1u, m_session.records.size());
        EXPECT_EQ(DecodedBytes(LoopSample<SLoopDecoded>(7)), m_session.records[0]);
    }
}

TEST_F(MsgLoopback, RefusalReachesTheCallbackAndDropsTheConnection) {
    Start("{\"layouts\": " + Layouts() + ", \"refuse\": 4660}");
    EXPECT_EQ(std::vector<std::string>({"refused"}), PeerLines());
    // The failure is counted after the feed returns, and so after the status callback has run.
    ASSERT_TRUE(Wait([](SSession& s) { return s.feedFailures == 1; }));
    EXPECT_EQ(std::vector<u32>{4660}, m_session.statuses);
    // A refusal never finishes the key exchange, so the mode stays where it began.
    EXPECT_EQ(MSGCONN_MODE_HANDSHAKE, MsgConnGetMode(m_session.mc));
}
