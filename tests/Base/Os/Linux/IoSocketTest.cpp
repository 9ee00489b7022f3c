#include "Base/Os/IoSocket.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/Exe/Nt/IoSocketPrivate.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Log.h"

#include "Support/PyPeer.h"
#include "SocketProbe.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <mutex>
#include <string>
#include <vector>

using namespace vytest;

namespace {

std::string SocketHex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t index = 0; index < count; ++index) {
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 15];
    }
    return text;
}

u32 Connect(SlotProbe& probe, u16 port, const std::string& data = "", u32 timeoutMs = 0, u32 sendBufferBytes = 0) {
    u32 cancelId = 0;
    NetAddress remote = Loopback(port);
    IoSocketConnect(&cancelId, &remote, ProbeNotify, probe.slot, data.data(), (u32)data.size(), timeoutMs, 0, 0,
                    sendBufferBytes, 0);
    return cancelId;
}

void CloseAndWait(SlotProbe& probe) {
    NtSocket* sock;
    {
        std::lock_guard<std::mutex> hold(probe.lock);
        sock = probe.sock;
    }
    ASSERT_NE(sock, nullptr);
    IoSocketClose(sock);
    EXPECT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.disconnected == 1; }));
}

std::vector<std::u16string> s_errors;
std::mutex                  s_errorsLock;

void ErrorSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::lock_guard<std::mutex> hold(s_errorsLock);
    s_errors.emplace_back(text);
}

}  // namespace

TEST(IoSocket, ConnectDataComesBackFromEchoPeer) {
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"echo"}));
    u16 port = (u16)std::stoi(peer.ReadLine());

    SlotProbe probe;
    u32 cancelId = Connect(probe, port, "hello");
    EXPECT_EQ(cancelId & 1, 1u);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.data.size() >= 5; }));
    EXPECT_EQ(probe.connected, 1);
    EXPECT_EQ(probe.data, "hello");
    EXPECT_EQ(probe.connectProtocol, (u32)'h');

    // Later sends come back behind it, whatever the chunking.
    ASSERT_EQ(IoSocketSend(probe.sock, " world", 6), 1u);
    IoSocketSetNoDelay(probe.sock, 0);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.data.size() >= 11; }));
    EXPECT_EQ(probe.data, "hello world");

    CloseAndWait(probe);
    EXPECT_EQ(probe.failed, 0);
}

TEST(IoSocket, LargeSendToSlowReaderArrivesWholeAndInOrder) {
    constexpr u32 TOTAL = 64u << 20;
    constexpr u32 PIECE = 1u << 20;
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"slow", std::to_string(TOTAL)}));
    u16 port = (u16)std::stoi(peer.ReadLine());

    // A small system send buffer: the pieces cannot all go out directly.
    SlotProbe probe;
    Connect(probe, port, "", 0, 64 * 1024);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.connected == 1; }));

    std::vector<uint8_t> data = RandomBytes(TOTAL, 28);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);

    // The first pieces fill the socket; the rest queue behind them, the pieces split unevenly
    // so that queue blocks fill and spill over.
    bool sawQueue = false;
    for (u32 sent = 0, step = 0; sent < TOTAL; ++step) {
        u32 bytes = step % 3 == 0 ? PIECE + 17 : PIECE - 4000;
        if (bytes > TOTAL - sent)
            bytes = TOTAL - sent;
        ASSERT_EQ(IoSocketSend(probe.sock, data.data() + sent, bytes), 1u);
        sawQueue = sawQueue || IoPerfGet(IOPERF_SOCKET_QUEUED_BYTES) + IoPerfGet(IOPERF_SOCKET_WRITE_BYTES) > 0;
        sent += bytes;
    }
    EXPECT_TRUE(sawQueue);

    std::string line = peer.ReadLine(60000);
    EXPECT_EQ(line, std::to_string(TOTAL) + " " + SocketHex(digest, sizeof(digest)));
    // The peer closed after reading: the disconnect follows on its own.
    EXPECT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.disconnected == 1; }, 20000));
}

TEST(IoSocket, ReceivesEverythingThePeerSends) {
    constexpr u32 TOTAL = 3u << 20;
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"send", std::to_string(TOTAL)}));
    u16 port = (u16)std::stoi(peer.ReadLine());

    SlotProbe probe;
    Connect(probe, port);
    ASSERT_TRUE(probe.WaitFor([&](SocketProbe& p) { return p.data.size() >= TOTAL; }, 30000));
    ASSERT_EQ(probe.data.size(), TOTAL);
    for (u32 index = 0; index < TOTAL; index += 4099)
        ASSERT_EQ((u8)probe.data[index], (u8)(index & 255)) << index;
    EXPECT_LE(probe.bufferedMax, IO_SOCKET_BUFFER_BYTES);
    CloseAndWait(probe);
}

// The refusal ends the connect, not its deadline: with a one-minute deadline the failure still
// arrives within half of it, however busy the machine is.
TEST(IoSocket, ConnectToClosedPortFailsAtOnce) {
    constexpr u32 DEADLINE_MS = 60000;
    SlotProbe probe;
    u32 start = ExeTimeGetMs();
    Connect(probe, ClosedPort(), "x", DEADLINE_MS);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.failed == 1; }, DEADLINE_MS / 2));
    EXPECT_LT(ExeTimeGetMs() - start, DEADLINE_MS / 2);
    EXPECT_EQ(probe.connected, 0);
    EXPECT_EQ(probe.disconnected, 0);
}

TEST(IoSocket, ProtocolByteOfTheConnectData) {
    struct Case {
        std::string data;
        u32         protocol;
    };
    const Case cases[] = {
        {"", 0},
        {std::string("\x05", 1), 5},
        {std::string("\x00\x07" "abcdefghij", 12), 7},   // first byte 0 and longer than 11: the second
        {std::string("\x00\x07" "abcdefghi", 11), 0},    // 11 bytes: the first
        {std::string("\xfe\x01", 2), 0xfe},
    };
    u16 port = ClosedPort();
    for (const Case& test : cases) {
        SlotProbe probe;
        Connect(probe, port, test.data);
        // The refusal, not the default deadline, ends each connect.
        ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.failed == 1; }, IO_SOCKET_CONNECT_TIMEOUT / 2));
        EXPECT_EQ(probe.failProtocol, test.protocol) << test.data.size();
    }
}

TEST(IoSocket, ConnectToFullAcceptQueueTimesOut) {
    FullListener listener;
    SlotProbe probe;
    u32 start = ExeTimeGetMs();
    Connect(probe, listener.port, "", 1000);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.failed == 1; }, 20000));
    u32 took = ExeTimeGetMs() - start;
    // The given time-out, not the default one: the upper bound leaves a busy machine room.
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, IO_SOCKET_CONNECT_TIMEOUT);
    EXPECT_EQ(probe.connected, 0);
}

// The cancel ends the connects, not their deadline: the failures arrive within half of it, however
// busy the machine is.
TEST(IoSocket, CancelFailsPendingConnectsOfItsProcedure) {
    constexpr u32 DEADLINE_MS = 30000;
    FullListener listener;
    SlotProbe first, second, third;
    u32 firstId = Connect(first, listener.port, "", DEADLINE_MS);
    u32 secondId = Connect(second, listener.port, "", DEADLINE_MS);
    Connect(third, listener.port, "", DEADLINE_MS);
    EXPECT_NE(firstId, secondId);

    // One id fails only its connect.
    IoSocketConnectCancel(ProbeNotify, secondId);
    ASSERT_TRUE(second.WaitFor([](SocketProbe& p) { return p.failed == 1; }, DEADLINE_MS / 2));
    usleep(100000);
    EXPECT_EQ(first.failed, 0);
    EXPECT_EQ(third.failed, 0);

    // Id 0 fails every one left.
    u32 start = ExeTimeGetMs();
    IoSocketConnectCancel(ProbeNotify, 0);
    ASSERT_TRUE(first.WaitFor([](SocketProbe& p) { return p.failed == 1; }, DEADLINE_MS / 2));
    ASSERT_TRUE(third.WaitFor([](SocketProbe& p) { return p.failed == 1; }, DEADLINE_MS / 2));
    EXPECT_LT(ExeTimeGetMs() - start, DEADLINE_MS / 2);
    usleep(50000);
    EXPECT_EQ(second.failed, 1);
    EXPECT_EQ(first.connected + second.connected + third.connected, 0);
}

TEST(IoSocket, FullBufferThatIsNotConsumedStopsReadingWithoutError) {
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"send", "5000"}));
    u16 port = (u16)std::stoi(peer.ReadLine());
    {
        std::lock_guard<std::mutex> hold(s_errorsLock);
        s_errors.clear();
    }
    ASSERT_TRUE(LogSinkRegister(ErrorSink));

    SlotProbe probe;
    probe.consumeNothing = true;
    Connect(probe, port);
    // Reading stops at 1,460 bytes; with nothing else outstanding the disconnect follows.
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.disconnected == 1; }, 10000));
    EXPECT_EQ(probe.bufferedMax, IO_SOCKET_BUFFER_BYTES);
    LogSinkUnregister(ErrorSink);
    std::lock_guard<std::mutex> hold(s_errorsLock);
    for (const std::u16string& error : s_errors)
        EXPECT_EQ(error.find(u"SocketDispatchRead"), std::u16string::npos);
}

TEST(IoSocket, SendAfterCloseFailsAndDeleteChecksTheRecord) {
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"echo"}));
    u16 port = (u16)std::stoi(peer.ReadLine());
    SlotProbe probe;
    probe.deleteOnDisconnect = false;
    Connect(probe, port);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.connected == 1; }));
    NtSocket* sock = probe.sock;
    IoSocketClose(sock);
    EXPECT_EQ(IoSocketSend(sock, "x", 1), 0u);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.disconnected == 1; }));
    IoSocketDelete(sock);
    EXPECT_EQ(IoPerfGet(IOPERF_CONNECTS_PENDING), 0);
}

// The peer ends its sending while this side still has megabytes queued: reading stops, but the
// queue goes on, and the disconnect follows only when nothing is left. The last bytes handed to
// the system may be lost to the abortive close that follows the last reference, so the peer must
// see all but those, far more than could be on the way when its end arrived.
TEST(IoSocket, PeerCloseStopsReadingButQueuedSendsGoOut) {
    constexpr u32 TOTAL = 8u << 20;
    constexpr u32 PIECE = 1u << 20;
    const std::vector<uint8_t> data = RandomBytes(TOTAL, 41);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"halfclose", std::to_string(TOTAL)}));
    u16 port = (u16)std::stoi(peer.ReadLine());
    SlotProbe probe;
    Connect(probe, port, "", 0, 64 * 1024);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.connected == 1; }));

    // The peer ends its side only after the first bytes came, and reads nothing before: most of it
    // waits in the queue when its end arrives.
    for (u32 sent = 0; sent < TOTAL; sent += PIECE)
        ASSERT_EQ(IoSocketSend(probe.sock, data.data() + sent, PIECE), 1u) << sent;
    EXPECT_GT(IoPerfGet(IOPERF_SOCKET_QUEUED_BYTES) + IoPerfGet(IOPERF_SOCKET_WRITE_BYTES), 0);
    ASSERT_EQ(peer.ReadLine(), "shut");
    const std::string line = peer.ReadLine(60000);
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const u32 got = (u32)std::stoul(line.substr(0, space));
    EXPECT_GE(got, TOTAL - (1u << 20));
    SHA256(data.data(), got, digest);
    EXPECT_EQ(line.substr(space + 1), SocketHex(digest, sizeof(digest)));  // what came is what was sent
    EXPECT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.disconnected == 1; }, 20000));
    EXPECT_EQ(probe.data, "");
}

std::vector<std::u16string> s_perfLines;
std::mutex                  s_perfLock;

void PerfSink(u32 severity, const char16_t* text) {
    if (severity != LOG_PERF)
        return;
    std::lock_guard<std::mutex> hold(s_perfLock);
    s_perfLines.emplace_back(text);
}

// A queue whose oldest block waited two minutes on a socket socketAgeMs old counts as stalled:
// the socket closes, yet the send that found it so is still taken (result 1) and the owner hears
// of the end through the disconnect. The ages are moved back instead of waited for.
void ExpectStalledQueueCloses(u32 socketAgeMs) {
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"hold"}));
    u16 port = (u16)std::stoi(peer.ReadLine());
    SlotProbe probe;
    Connect(probe, port, "s", 0, 16 * 1024);
    ASSERT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.connected == 1; }));
    ASSERT_EQ(peer.ReadLine(), "held");
    NtSocket* sock = probe.sock;
    std::vector<uint8_t> data = RandomBytes(4u << 20, 42);
    ASSERT_EQ(IoSocketSend(sock, data.data(), (u32)data.size()), 1u);
    {
        std::lock_guard<CCritSect> hold(sock->critSect);
        NtSendOp* oldest = static_cast<NtSendOp*>(sock->opList.Head());
        ASSERT_NE(oldest, nullptr);  // the peer reads nothing: most of it is queued
        oldest->created -= IO_SOCKET_STALL_QUEUE_MS;
        sock->created -= socketAgeMs;
    }
    {
        std::lock_guard<std::mutex> hold(s_perfLock);
        s_perfLines.clear();
    }
    ASSERT_TRUE(LogSinkRegister(PerfSink));
    const i32 stuckBefore = IoPerfGet(IOPERF_CLOSED_STUCK_SEND);
    {
        // Held across the send (the lock is recursive), the socket's lock keeps the workers from
        // failing and freeing the queue meanwhile: the new bytes stand at its tail, and the
        // socket is closed.
        std::lock_guard<CCritSect> hold(sock->critSect);
        EXPECT_EQ(IoSocketSend(sock, "more", 4), 1u);
        EXPECT_EQ(sock->closed.load(), 1u);
        NtSendOp* tail = static_cast<NtSendOp*>(sock->opList.Tail());
        ASSERT_NE(tail, nullptr);
        ASSERT_GE(tail->bytes, 4u);
        EXPECT_EQ(std::string((const char*)tail->Data() + tail->bytes - 4, 4), "more");
    }
    EXPECT_EQ(IoPerfGet(IOPERF_CLOSED_STUCK_SEND), stuckBefore + 1);
    LogSinkUnregister(PerfSink);
    {
        std::lock_guard<std::mutex> hold(s_perfLock);
        ASSERT_EQ(s_perfLines.size(), 1u);
        EXPECT_EQ(s_perfLines[0].rfind(u"Backlog, c:115 q:", 0), 0u);
    }
    EXPECT_TRUE(probe.WaitFor([](SocketProbe& p) { return p.disconnected == 1; }));
    EXPECT_EQ(IoPerfGet(IOPERF_SOCKET_QUEUED_BYTES), 0);
    EXPECT_EQ(IoPerfGet(IOPERF_SOCKET_WRITE_BYTES), 0);
}

TEST(IoSocket, StalledQueueClosesTheSocketButKeepsTheSend) {
    ExpectStalledQueueCloses(IO_SOCKET_STALL_SOCKET_MS);
}

// A connection older than half the millisecond counter's range (some 25 days) is as old as any.
TEST(IoSocket, StalledQueueClosesASocketOlderThanHalfTheClock) {
    ExpectStalledQueueCloses(0x80000000u + IO_SOCKET_STALL_SOCKET_MS);
}
