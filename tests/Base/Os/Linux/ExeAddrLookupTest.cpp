/*
 * Checks asynchronous host name lookups and the splitting of "host:port" text. A lookup test
 * starts lookups with a user value each; RecordProc, called on the lookup thread, files the answer
 * in the slot of that number, and WaitCalls blocks the test until the wanted slots are filled. The
 * slots are shared, so tests that record begin with ResetResults. A second callback, GateProc,
 * parks the lookup thread so that a cancel can be tested without a race.
 */
#include "Base/Os/ExeAddr.h"
#include "Support/ExeAddrDotted.h"
#include "Base/Os/ExeAddrTest.h"

#include "Base/Os/Io.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the callback delivered for one user value; calls is counted rather than flagged so that a
// duplicate answer shows.
struct LookupResult {
    u32                     calls = 0;
    std::u16string          name;
    std::vector<NetAddress> addresses;
};

std::mutex              s_lock;
std::condition_variable s_changed;
// Indexed by user value without a bounds check, so tests must pass values below 256. Guarded by
// s_lock.
std::vector<LookupResult> s_results(256);

// Copies the name and addresses into the slot, so the test can read them after the callback has
// returned. A count of 0 leaves an empty address list.
void RecordProc(u32 userValue, const char16_t* name, u32 count, const NetAddress* addresses) {
    std::lock_guard<std::mutex> hold(s_lock);
    LookupResult& result = s_results[userValue];
    ++result.calls;
    result.name = name;
    result.addresses.assign(addresses, addresses + count);
    s_changed.notify_all();
}

// True once each slot in [first, first + count) has at least one call, false when ms run out.
// Extra calls go unnoticed here, which is why tests also compare calls with 1.
bool WaitCalls(u32 first, u32 count, int ms = 10000) {
    std::unique_lock<std::mutex> hold(s_lock);
    return s_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
        for (u32 index = first; index < first + count; ++index)
            if (!s_results[index].calls)
                return false;
        return true;
    });
}

void ResetResults() {
    std::lock_guard<std::mutex> hold(s_lock);
    s_results.assign(256, LookupResult());
}

// Holds the lookup thread inside a callback until released.
std::mutex              s_gateLock;
std::condition_variable s_gateChanged;
// Both flags are guarded by s_gateLock.
bool                    s_gateEntered, s_gateOpen;

// The wait gives up the lock, so the test can take it to open the gate. The 20 second limit frees
// the lookup thread even if a failed test never opens it.
void GateProc(u32, const char16_t*, u32, const NetAddress*) {
    std::unique_lock<std::mutex> hold(s_gateLock);
    s_gateEntered = true;
    s_gateChanged.notify_all();
    s_gateChanged.wait_for(hold, std::chrono::seconds(20), [] { return s_gateOpen; });
}

}  // namespace

TEST(ExeAddrLookup, NameWithPortResolvesLikePython) {
    ResetResults();
    // Each output line is "address port", the format built below from the lookup's own results.
    std::vector<std::string> expected = PythonOracleRun(
        "import socket\n"
        "for info in socket.getaddrinfo('localhost', 6112, socket.AF_INET, socket.SOCK_STREAM):\n"
        "    print(info[4][0], info[4][1])\n");
    ASSERT_FALSE(expected.empty());

    u32 cancelId = 0;
    ExeAddrLookup(&cancelId, RecordProc, u"localhost:6112", 80, 1);
    EXPECT_EQ(cancelId & 1, 1u);
    ASSERT_TRUE(WaitCalls(1, 1));
    std::lock_guard<std::mutex> hold(s_lock);
    EXPECT_EQ(s_results[1].calls, 1u);
    // The callback gets the name as it was passed in, port included.
    EXPECT_EQ(s_results[1].name, u"localhost:6112");
    std::vector<std::string> got;
    for (const NetAddress& addr : s_results[1].addresses) {
        EXPECT_EQ(addr.family, NET_ADDRESS_FAMILY_IPV4);
        got.push_back(ExeAddrDotted(addr) + " " + std::to_string(ExeAddrGetPort(&addr)));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.front(), "127.0.0.1 6112");
}

TEST(ExeAddrLookup, DefaultPortAndFailures) {
    ResetResults();
    u32 id;
    ExeAddrLookup(&id, RecordProc, u"127.0.0.1", 80, 1);
    ExeAddrLookup(&id, RecordProc, u":6112", 80, 2);  // no host: fails with count 0
    // Port 0 counts as not given, so the default 443 is expected.
    ExeAddrLookup(&id, RecordProc, u"localhost:0", 443, 3);
    ASSERT_TRUE(WaitCalls(1, 3));
    std::lock_guard<std::mutex> hold(s_lock);
    ASSERT_EQ(s_results[1].addresses.size(), 1u);
    EXPECT_EQ(ExeAddrDotted(s_results[1].addresses[0]), "127.0.0.1");
    EXPECT_EQ(ExeAddrGetPort(&s_results[1].addresses[0]), 80);
    EXPECT_TRUE(s_results[2].addresses.empty());
    ASSERT_FALSE(s_results[3].addresses.empty());
    EXPECT_EQ(ExeAddrGetPort(&s_results[3].addresses[0]), 443);
    for (u32 index = 1; index <= 3; ++index)
        EXPECT_EQ(s_results[index].calls, 1u);
}

TEST(ExeAddrLookup, CancelAllEndsEveryLookupOnceWithNothing) {
    ResetResults();
    {
        // Must come before the gate's lookup starts, or its entry could be wiped out again.
        std::lock_guard<std::mutex> hold(s_gateLock);
        s_gateEntered = s_gateOpen = false;
    }
    // The lookup thread waits in the gate's callback while the 100 lookups start and are
    // cancelled, so that none of them can be answered before the cancel.
    u32 gateId;
    ExeAddrLookup(&gateId, GateProc, u"127.0.0.1", 1, 0);
    {
        std::unique_lock<std::mutex> hold(s_gateLock);
        ASSERT_TRUE(s_gateChanged.wait_for(hold, std::chrono::seconds(10), [] { return s_gateEntered; }));
    }
    std::vector<u32> ids;
    for (u32 index = 0; index < 100; ++index) {
        u32 id;
        // User values 100 to 199; names alternate between a numeric address with a port and a host
        // name.
        ExeAddrLookup(&id, RecordProc, index % 2 ? u"localhost" : u"127.0.0.2:99", 80, 100 + index);
        ids.push_back(id);
    }
    // Ids rise by 2, so the low bit stays set from one lookup to the next.
    for (size_t index = 1; index < ids.size(); ++index)
        EXPECT_EQ(ids[index], ids[index - 1] + 2);
    // Id 0 names no single lookup: all 100 that use RecordProc are expected to end.
    ExeAddrLookupCancel(RecordProc, 0);
    {
        std::lock_guard<std::mutex> hold(s_gateLock);
        s_gateOpen = true;
        s_gateChanged.notify_all();
    }
    // A cancelled lookup still calls back, with no addresses.
    ASSERT_TRUE(WaitCalls(100, 100));
    usleep(100000);  // a second call would come now
    std::lock_guard<std::mutex> hold(s_lock);
    for (u32 index = 100; index < 200; ++index) {
        EXPECT_EQ(s_results[index].calls, 1u) << index;
        EXPECT_TRUE(s_results[index].addresses.empty()) << index;
    }
    EXPECT_EQ(IoPerfGet(IOPERF_LOOKUPS_PENDING), 0);
}

TEST(ExeAddrSplitName, HostAndPortTable) {
    struct Row {
        const char16_t* name;
        const char*     host;
        u16             port;
    };
    // Ports follow C notation: 0x17f0 is 6128, and the leading zero makes 010 octal, thus 8.
    const Row rows[] = {
        {u"host", "host", 80},
        {u"host:6112", "host", 6112},
        {u"host:0x17f0", "host", 0x17f0},
        {u"host:010", "host", 8},
        {u"host:0", "host", 80},         // 0 keeps the default
        {u"host:70000", "host", 80},     // beyond 65535 keeps the default
        {u"host:abc", "host", 80},
        {u"a:b:443", "a:b", 443},        // the last colon splits
        {u":25", "", 25},
        {u"h\u00e9te:1", "h\xc3\xa9te", 1},
    };
    for (const Row& row : rows) {
        char host[EXE_ADDR_HOST_BYTES];
        // No row expects 0, so a port left unwritten fails the comparison.
        u16 port = 0;
        ExeAddrSplitName(row.name, 80, host, sizeof(host), &port);
        EXPECT_STREQ(host, row.host);
        EXPECT_EQ(port, row.port) << row.host;
    }
    // Long names are cut to 127 bytes on a character boundary.
    std::u16string longName(100, u'\u00e9');
    char host[EXE_ADDR_HOST_BYTES];
    u16 port;
    // Each character takes two UTF-8 bytes, 200 in all; 63 whole ones fit into 127 bytes, giving
    // 126.
    EXPECT_EQ(ExeAddrSplitName(longName.c_str(), 80, host, sizeof(host), &port), 126u);
}

// With a test host table set, a name resolves to its rows' addresses in order (ignoring case and
// a trailing dot), with the lookup's port, and every other name to nothing, the system's
// "localhost" included; without the table the resolver answers again.
TEST(ExeAddrLookup, TestHostTableAnswersAloneWhileSet) {
    ResetResults();
    // Addresses are written with the first octet highest: 0x7F000002 is 127.0.0.2. The first and
    // third rows name the same host in different case.
    const ExeAddrTestHost hosts[] = {{"auth.example", 0x7F000002}, {"other.example", 0x7F000009},
                                     {"Auth.Example", 0x7F000003}};
    ExeAddrTestSetHosts(hosts, 3);
    const struct {
        const char16_t*          name;
        std::vector<std::string> addresses;
    } rows[] = {
        {u"auth.example:7000", {"127.0.0.2", "127.0.0.3"}},
        {u"AUTH.EXAMPLE.", {"127.0.0.2", "127.0.0.3"}},
        {u"other.example", {"127.0.0.9"}},
        {u"localhost", {}},
        {u"auth.example.org", {}},
    };
    u32 index = 0;
    for (const auto& row : rows) {
        u32 cancelId = 0;
        // The user value equals the row's index, so results and rows can be compared by one
        // number.
        ExeAddrLookup(&cancelId, RecordProc, row.name, 6112, index++);
    }
    // The table may be cleared only after all answers are in, or a late lookup would go to the
    // resolver.
    ASSERT_TRUE(WaitCalls(0, index));
    ExeAddrTestSetHosts(nullptr, 0);
    for (u32 n = 0; n < index; ++n) {
        std::vector<std::string> got;
        for (const NetAddress& addr : s_results[n].addresses) {
            got.push_back(ExeAddrDotted(addr));
            // Only row 0 carries a port of its own; the others take the default.
            EXPECT_EQ(ExeAddrGetPort(&addr), n == 0 ? 7000 : 6112);
        }
        EXPECT_EQ(got, rows[n].addresses) << n;
    }
    u32 cancelId = 0;
    ExeAddrLookup(&cancelId, RecordProc, u"localhost", 6112, 50);
    ASSERT_TRUE(WaitCalls(50, 1));
    EXPECT_FALSE(s_results[50].addresses.empty());
}

TEST(ExeAddrLookupDeathTest, TestHostTableTakesOnlyLoopbackAddresses) {
    const ExeAddrTestHost hosts[] = {{"away.example", 0x0A000001}};
    EXPECT_DEATH(ExeAddrTestSetHosts(hosts, 1), "127");
}
