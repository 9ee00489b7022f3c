// Sockets, lookups and cancels from eight threads at once (run again under ThreadSanitizer).
#include "Base/Os/ExeAddr.h"
#include "Base/Os/IoSocket.h"

#include "Base/Os/Io.h"

#include "Support/PyPeer.h"
#include "SocketProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vytest;

namespace {

constexpr u32 SOCKET_THREADS = 8;
constexpr u32 ROUNDS = 12;

std::atomic<u32> s_lookupCalls[SOCKET_THREADS * ROUNDS * 2];

void CountProc(u32 userValue, const char16_t*, u32, const NetAddress*) {
    s_lookupCalls[userValue].fetch_add(1);
}

// The waiting connects have a procedure of their own, so that cancelling them all leaves the
// echo connects alone.
u32 WaitNotify(NtSocket* sock, u32 code, const void* record, u32 userValue) {
    return ProbeNotify(sock, code, record, userValue);
}

}  // namespace

TEST(IoSocketConcurrency, SocketsLookupsAndCancelsFromEightThreads) {
    for (std::atomic<u32>& calls : s_lookupCalls)
        calls = 0;  // the counts of an earlier run of this test in the same process
    PyPeer peer;
    ASSERT_TRUE(peer.Start(PY_SOCKET_PEER, {"echo"}));
    const u16 port = (u16)std::stoi(peer.ReadLine());
    FullListener listener;
    std::atomic<u32> failures{0};

    auto work = [&](u32 thread) {
        for (u32 round = 0; round < ROUNDS; ++round) {
            const u32 tag = thread * ROUNDS + round;
            u32 lookupId;
            ExeAddrLookup(&lookupId, CountProc, round % 2 ? u"localhost:7000" : u"127.0.0.1", 80, tag * 2);
            ExeAddrLookup(&lookupId, CountProc, u"localhost", 80, tag * 2 + 1);
            if (round % 3 == 0)
                ExeAddrLookupCancel(CountProc, lookupId);

            // A connect that waits, cancelled by its id while others run.
            SlotProbe waiting;
            u32 waitId;
            NetAddress full = Loopback(listener.port);
            IoSocketConnect(&waitId, &full, WaitNotify, waiting.slot, nullptr, 0, 20000, 0, 0, 0, 0);

            SlotProbe probe;
            std::string payload = "thread " + std::to_string(thread) + " round " + std::to_string(round);
            NetAddress echo = Loopback(port);
            u32 cancelId;
            IoSocketConnect(&cancelId, &echo, ProbeNotify, probe.slot, payload.data(), (u32)payload.size(), 10000, 0,
                            0, 0, 0);
            std::string more(5000, (char)('a' + thread));
            if (!probe.WaitFor([](SocketProbe& p) { return p.connected == 1; }) ||
                IoSocketSend(probe.sock, more.data(), (u32)more.size()) != 1 ||
                !probe.WaitFor([&](SocketProbe& p) { return p.data.size() >= payload.size() + more.size(); }) ||
                probe.data != payload + more)
                failures.fetch_add(1);
            IoSocketClose(probe.sock);
            if (!probe.WaitFor([](SocketProbe& p) { return p.disconnected == 1; }))
                failures.fetch_add(1);

            IoSocketConnectCancel(WaitNotify, round % 2 ? 0 : waitId);
            if (!waiting.WaitFor([](SocketProbe& p) { return p.failed == 1; }))
                failures.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    for (u32 thread = 0; thread < SOCKET_THREADS; ++thread)
        threads.emplace_back(work, thread);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0u);

    // Every lookup calls back exactly once, cancelled or not.
    for (int waited = 0; waited < 10000 && IoPerfGet(IOPERF_LOOKUPS_PENDING) > 0; waited += 10)
        usleep(10000);
    for (u32 index = 0; index < SOCKET_THREADS * ROUNDS * 2; ++index)
        EXPECT_EQ(s_lookupCalls[index].load(), 1u) << index;
    // A connect counts as pending until its completion has run, which ends after its notification.
    for (int waited = 0; waited < 10000 && IoPerfGet(IOPERF_CONNECTS_PENDING) > 0; waited += 10)
        usleep(10000);
    EXPECT_EQ(IoPerfGet(IOPERF_CONNECTS_PENDING), 0);
}
