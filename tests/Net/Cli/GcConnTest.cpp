// The connection manager and the switchboard over loopback: lookups through the test host table,
// the hello bytes as a plain listener receives them, preferred and random addresses, retries.
#include "Support/GcTestKit.h"
#include "Support/Loopback.h"

#include "Base/Os/Io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace gctest;

namespace {

// Listens on 127.0.0.<last>:port (0: any); prints its port, then "hello HEX" with the first
// N bytes of every connection, which it keeps open until the other side closes.
const char* const HELLO_LISTENER = R"PY(
import socket, sys, threading, os
threading.Timer(60, lambda: os._exit(3)).start()
host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
assert host.startswith("127.")
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((host, port))
server.listen(16)
print(server.getsockname()[1], flush=True)
def serve(conn):
    data = b""
    try:
        while len(data) < count:
            piece = conn.recv(count - len(data))
            if not piece:
                break
            data += piece
        print("hello " + data.hex(), flush=True)
        while conn.recv(4096):
            pass
    except OSError:
        pass
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

struct HandlerCall {
    u32        code;
    u32        protocol;
    NetAddress address;
};
std::vector<HandlerCall> g_calls;

template <u32 Protocol>
int Record(u32 code, NtSocket*, u32 bytes, const void* data, void**) {
    HandlerCall call = {code, Protocol, {}};
    if (code == GC_HANDLER_CONNECTED && bytes >= sizeof(GcConnConnected)) {
        GcConnConnected connected;
        memcpy(&connected, data, sizeof(connected));
        call.address = connected.address;
        static const u8 s_zero[GC_SECRET_BYTES] = {};
        EXPECT_EQ(0, memcmp(connected.secret, s_zero, GC_SECRET_BYTES)) << "the posted record carries no secret";
    }
    g_calls.push_back(call);
    return 1;
}

u16 ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&sa, sizeof(sa));
    socklen_t len = sizeof(sa);
    getsockname(fd, (sockaddr*)&sa, &len);
    close(fd);
    return ntohs(sa.sin_port);
}

class GcConn : public GcTestBase {
protected:
    void SetUp() override {
        GcTestBase::SetUp();
        g_calls.clear();
        GcSrvSetHandler(GC_PROTOCOL_AUTH, Record<GC_PROTOCOL_AUTH>);
        GcSrvSetHandler(GC_PROTOCOL_GAME, Record<GC_PROTOCOL_GAME>);
    }
    u32 Calls(u32 code) const {
        return (u32)std::count_if(g_calls.begin(), g_calls.end(), [&](const HandlerCall& c) { return c.code == code; });
    }
    const HandlerCall* Connected() const {
        for (const HandlerCall& c : g_calls)
            if (c.code == GC_HANDLER_CONNECTED)
                return &c;
        return nullptr;
    }
    bool StartListener(vytest::PyPeer& peer, u32 last, u16 port, u32 helloBytes, u16* bound) {
        if (!peer.Start(HELLO_LISTENER, {"127.0.0." + std::to_string(last), std::to_string(port),
                                         std::to_string(helloBytes)}))
            return false;
        const std::string line = peer.ReadLine(30000);
        if (line.empty())
            return false;
        *bound = (u16)std::stoi(line);
        return true;
    }
};

class GcConnConcurrency : public GcConn {};

}  // namespace

// The name resolves through the host table; the connection's first bytes are the 16-byte hello;
// the switchboard hands the connected record to the authentication handler, and a close by the
// server reaches it as code 2, then 3.
TEST_F(GcConn, LookupConnectsWithTheHelloAndTheSwitchboardFollowsTheConnection) {
    vytest::PyPeer peer;
    u16 port = 0;
    ASSERT_TRUE(StartListener(peer, 2, 0, 16, &port));
    const std::string host = AuthHostName();
    const ExeAddrTestHost hosts[] = {{host.c_str(), 0x7F000002}};
    ExeAddrTestSetHosts(hosts, 1);
    GcConnInit(port);
    EXPECT_EQ(GcConnState(), (i32)GC_CONN_STATE_NO_ADDR);
    EXPECT_EQ(GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr), 1u);
    EXPECT_EQ(GcConnState(), GC_CONN_STATE_PENDING);
    EXPECT_EQ(peer.ReadLine(20000), "hello 00040c00d19400000100000004000000");
    ASSERT_TRUE(PumpUntil([&] { return Connected() != nullptr; }));
    const NetAddress expected = Loopback(2, port);
    EXPECT_EQ(0, memcmp(&Connected()->address, &expected, sizeof(expected)));
    EXPECT_EQ(Connected()->protocol, GC_PROTOCOL_AUTH);
    // The same choice again changes nothing.
    EXPECT_EQ(GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr), 0u);
    peer.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Calls(GC_HANDLER_DESTROY) == 1; }));
    EXPECT_EQ(Calls(GC_HANDLER_CLOSED), 1u);
    EXPECT_EQ(GcConnState(), (i32)GC_CONN_STATE_NO_CONN);
}

// A preferred address among the lookup's addresses is the one connected; one outside them gives
// one of the lookup's addresses.
TEST_F(GcConn, PreferredAddressIsUsedOnlyWhenTheLookupHasIt) {
    vytest::PyPeer peerA, peerB;
    u16 port = 0, portB = 0;
    ASSERT_TRUE(StartListener(peerA, 2, 0, 16, &port));
    ASSERT_TRUE(StartListener(peerB, 3, port, 16, &portB));
    ASSERT_EQ(port, portB);
    const std::string host = AuthHostName();
    const ExeAddrTestHost hosts[] = {{host.c_str(), 0x7F000002}, {host.c_str(), 0x7F000003}};
    ExeAddrTestSetHosts(hosts, 2);
    GcConnInit(port);
    const struct {
        u32  preferred;
        bool used;
    } rows[] = {{3, true}, {2, true}, {9, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.preferred);
        g_calls.clear();
        const NetAddress preferred = Loopback(row.preferred, port);
        ASSERT_EQ(GcConnAuthConnect(GC_LOOKUP_AUTH, &preferred), 1u);
        ASSERT_TRUE(PumpUntil([&] { return Connected() != nullptr; }));
        const NetAddress got = Connected()->address;
        if (row.used) {
            EXPECT_EQ(0, memcmp(&got, &preferred, sizeof(got)));
        } else {
            const u32 host4 = ntohl(got.address);
            EXPECT_TRUE(host4 == 0x7F000002 || host4 == 0x7F000003) << std::hex << host4;
        }
        // Dropped, then back to "keep", so that the next row's choice is a new one.
        GcConnDrop(GC_PROTOCOL_AUTH);
        ASSERT_TRUE(PumpUntil([&] { return Calls(GC_HANDLER_DESTROY) == 1; }));
        GcConnStop();
        GcConnWait();
        GcConnInit(port);
    }
}

// An authentication connect is retried once, a game connect twice; then code 4 comes once and
// the manager's state says addresses are known but unreachable.
TEST_F(GcConn, FailedConnectsAreRetriedThenReportedOnce) {
    const u16 closed = ClosedPort();
    GcConnInit(closed);
    const NetAddress fixed = Loopback(1, closed);
    GcConnSetFixedAddress(&fixed);
    EXPECT_EQ(GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Calls(GC_HANDLER_CONNECT_FAILED) == 1; }));
    Pump(300);
    EXPECT_EQ(Calls(GC_HANDLER_CONNECT_FAILED), 1u);
    EXPECT_EQ(CountLog("Retrying auth server connection"), 1u);
    EXPECT_EQ(GcConnState(), (i32)GC_CONN_STATE_NO_CONN);

    g_calls.clear();
    const u8 hello[64] = {1};
    GcConnGameConnect(GC_PROTOCOL_GAME, &fixed, hello, sizeof(hello));
    ASSERT_TRUE(PumpUntil([&] { return Calls(GC_HANDLER_CONNECT_FAILED) == 1; }));
    Pump(300);
    EXPECT_EQ(Calls(GC_HANDLER_CONNECT_FAILED), 1u);
    EXPECT_EQ(g_calls[0].protocol, GC_PROTOCOL_GAME);
    EXPECT_EQ(CountLog("Retrying game server connection"), 2u);
}

// A listener whose accept queue is full: connects to it stay pending, their SYNs unanswered.
struct FullListener {
    int fd = -1;
    u16 port = 0;
    int fillers[4] = {-1, -1, -1, -1};

    FullListener() {
        fd = vytest::LoopbackSocket(0, &port);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int& filler : fillers) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        }
        usleep(100000);  // the queue takes what it takes; the rest of the SYNs go unanswered
    }
    ~FullListener() {
        for (int filler : fillers)
            close(filler);
        close(fd);
    }
};

// A connect that the client drops while it is pending ends there: its cancel is no failure to
// retry (which would make the dropped connection after all, hello and all), code 4 comes once,
// at once, so that what waited for the connect goes on, and the dropped connect is no longer the
// pending one that a new login's connect would wait behind.
TEST_F(GcConn, DroppedPendingConnectIsNotRetried) {
    FullListener listener;
    ASSERT_GE(listener.fd, 0);
    GcConnInit(listener.port);
    const NetAddress fixed = Loopback(1, listener.port);
    GcConnSetFixedAddress(&fixed);
    const u8 hello[64] = {1};
    const struct {
        u32         protocol;
        const char* retrying;
    } rows[] = {{GC_PROTOCOL_AUTH, "Retrying auth server connection"}, {GC_PROTOCOL_GAME, "Retrying game server connection"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.protocol);
        g_calls.clear();
        if (row.protocol == GC_PROTOCOL_AUTH) {
            ASSERT_EQ(GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr), 1u);
            ASSERT_EQ(GcConnState(), GC_CONN_STATE_PENDING);
        } else {
            GcConnGameConnect(GC_PROTOCOL_GAME, &fixed, hello, sizeof(hello));
        }
        GcConnDrop(row.protocol);
        EXPECT_EQ(GcConnState(), (i32)GC_CONN_STATE_NO_CONN);
        ASSERT_TRUE(PumpUntil([&] { return Calls(GC_HANDLER_CONNECT_FAILED) == 1; }));
        Pump(300);
        EXPECT_EQ(CountLog(row.retrying), 0u);
        EXPECT_EQ(Calls(GC_HANDLER_CONNECT_FAILED), 1u);
        EXPECT_EQ(g_calls[0].protocol, row.protocol);
        EXPECT_EQ(Calls(GC_HANDLER_CONNECTED), 0u);
    }
    EXPECT_EQ(GcConnState(), (i32)GC_CONN_STATE_NO_CONN);

    // A login at once after a cancelled one connects anew, whenever the dropped connect's end
    // comes.
    g_calls.clear();
    GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr);
    GcConnDrop(GC_PROTOCOL_AUTH);
    GcConnAuthConnect(GC_LOOKUP_KEEP, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Calls(GC_HANDLER_CONNECT_FAILED) == 1; }));
    Pump(300);
    EXPECT_EQ(Calls(GC_HANDLER_CONNECT_FAILED), 1u);
    EXPECT_EQ(GcConnState(), GC_CONN_STATE_PENDING);
}

// The network's shutdown runs inside an event handler (the quit), so a connection whose
// connected event was posted but not yet handled never reaches the switchboard: the stop lets go
// of what that event holds, the wait ends, and the event, handled after all, reaches no handler.
TEST_F(GcConn, StopAndWaitEndWithAConnectedEventStillQueued) {
    vytest::PyPeer peer;
    u16 port = 0;
    ASSERT_TRUE(StartListener(peer, 2, 0, 16, &port));
    GcConnInit(port);
    const NetAddress fixed = Loopback(2, port);
    GcConnSetFixedAddress(&fixed);
    GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr);
    ASSERT_EQ(peer.ReadLine(20000), "hello 00040c00d19400000100000004000000");
    for (u32 waited = 0; waited < 10000 && IoPerfGet(IOPERF_CONNECTS_PENDING) > 0; waited += 10)
        usleep(10000);
    ASSERT_EQ(IoPerfGet(IOPERF_CONNECTS_PENDING), 0);  // the connected event is posted

    GcSrvCloseAll();
    GcConnStop();
    GcSrvDestroyAll();
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        GcConnWait();
        done = true;
    });
    for (u32 waited = 0; waited < 10000 && !done.load(); waited += 10)
        usleep(10000);
    EXPECT_TRUE(done.load()) << "GcConnWait still waits for the queued event's record";
    Pump(300);  // the queued event; without the fix its entry lets the wait end
    GcSrvDestroyAll();
    waiter.join();
    EXPECT_EQ(Calls(GC_HANDLER_CONNECTED), 0u);
}

// A lookup that ends after the stop connects nothing and posts nothing.
TEST_F(GcConn, LookupEndingAfterTheStopChangesNothing) {
    vytest::PyPeer peer;
    u16 port = 0;
    ASSERT_TRUE(StartListener(peer, 2, 0, 16, &port));
    const std::string host = AuthHostName();
    const ExeAddrTestHost hosts[] = {{host.c_str(), 0x7F000002}};
    ExeAddrTestSetHosts(hosts, 1);
    GcConnInit(port);
    ExeAddrTestHoldAnswers(true);  // the lookup ends only after the stop
    GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr);
    GcConnStop();
    ExeAddrTestHoldAnswers(false);
    GcConnWait();
    Pump(300);
    EXPECT_EQ(peer.ReadLine(300), "");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(GcConnState(), (i32)GC_CONN_STATE_NO_ADDR);
}

// Names outside the host table resolve to nothing: the state becomes 26.
TEST_F(GcConn, UnknownNameLeavesNoAddress) {
    const ExeAddrTestHost hosts[] = {{"other.example", 0x7F000002}};
    ExeAddrTestSetHosts(hosts, 1);
    GcConnInit(ClosedPort());
    GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return GcConnState() != GC_CONN_STATE_PENDING; }));
    EXPECT_EQ(GcConnState(), (i32)GC_CONN_STATE_NO_ADDR);
    EXPECT_TRUE(g_calls.empty());
}

// Eight threads connect, drop and ask for the state while lookups finish and connections come
// and go; then one stops the manager. Every record and lookup is gone after GcConnWait.
TEST_F(GcConnConcurrency, ConnectDropAndStopWhileLookupsFinish) {
    vytest::PyPeer peer;
    u16 port = 0;
    ASSERT_TRUE(StartListener(peer, 2, 0, 16, &port));
    const std::string host = AuthHostName();
    const ExeAddrTestHost hosts[] = {{host.c_str(), 0x7F000002}};
    ExeAddrTestSetHosts(hosts, 1);
    GcConnInit(port);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < 8) {
            }
            const NetAddress address = Loopback(2, port);
            const u8 hello[64] = {5};
            for (u32 n = 0; n < 40; ++n) {
                switch ((t + n) % 5) {
                case 0: GcConnAuthConnect((n & 1) ? GC_LOOKUP_KEEP : GC_LOOKUP_AUTH, &address); break;
                case 1: GcConnGameConnect(GC_PROTOCOL_GAME, &address, hello, sizeof(hello)); break;
                case 2: GcConnDrop(GC_PROTOCOL_AUTH); break;
                case 3: GcConnDrop(GC_PROTOCOL_GAME); break;
                default: (void)GcConnState(); break;
                }
                std::this_thread::yield();
            }
            if (t == 7)
                GcConnStop();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    GcConnStop();
    // The switchboard releases what the posted events hold.
    Pump(500);
    GcSrvCloseAll();
    Pump(300);
    GcSrvDestroyAll();
    GcConnWait();
}

// Replayed events come from an event log file: one for an unknown protocol is logged and
// dropped; a replayed connection reaches its handler without socket or record.
TEST_F(GcConn, ReplayedEventsForUnknownProtocolsAreDropped) {
    auto replay = [&](u32 code, const void* data, u32 bytes) {
        std::vector<u8> payload(sizeof(EventPostHeader) + bytes);
        const EventPostHeader head = {code, 0, bytes};
        memcpy(payload.data(), &head, sizeof(head));
        memcpy(payload.data() + sizeof(head), data, bytes);
        EvtHandleRecord(m_context, EVENT_POST, (u32)payload.size(), payload.data(), 1, 0);
    };
    const u32 unknown = 7;
    replay(GC_POST_CONNECT_FAILED, &unknown, 4);
    GcConnConnected connected = {};
    connected.protocol = 7;
    connected.connId = 41;
    replay(GC_POST_CONNECTED, &connected, sizeof(connected));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(CountLog("without a handler: dropped"), 2u);
    connected.protocol = GC_PROTOCOL_GAME;
    connected.socket = reinterpret_cast<NtSocket*>(8);  // never used on replay
    replay(GC_POST_CONNECTED, &connected, sizeof(connected));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].code, GC_HANDLER_CONNECTED);
    GcSrvDestroyAll();
}
