// The file-server side against real servers on loopback: file_peer.py plays the hosts "File1"
// to "File3" on loopback addresses of this test's own (through the address module's test host
// table) and on ports of its own (the module's port seam). Discovery, the choice by ping, the
// port switch after failed attempts, whole files over sockets with their acknowledgements, and
// a damaged packet that drops the server for the next one.
#include "Support/FcLoopback.h"

#include "Base/Services/Profile.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace fctest;

namespace {

class FcSrvLoopback : public FcLoopback {};

}  // namespace

TEST_F(FcSrvLoopback, FilesArriveWholeWithTheServersCheckValueAndEveryByteAcknowledged) {
    // Sizes around the chunk (16,384) and the longest packet; the data stands for compressed bytes.
    const u32 sizes[] = {1, 1459, 1461, 16384, 40000, 200000};
    std::ostringstream files;
    files << "{";
    std::vector<std::vector<u8>> datas, outputs;
    for (u32 i = 0; i < 6; ++i) {
        datas.push_back(Payload(sizes[i], i));
        outputs.push_back(Payload(sizes[i] + 7, 100 + i));
        files << (i ? "," : "") << "\"" << std::hex << 0x3000 + i << std::dec << "\": {\"data\": \"" << Hex(datas[i])
              << "\", \"output\": \"" << Hex(outputs[i]) << "\"}";
    }
    files << "}";
    Start({{"A", 1, ""}}, files.str());
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.servers.size() == 1; }));
    EXPECT_EQ(m_rec.servers[0], (ServerNotice{0x2001, 0x1001, 0}));
    EXPECT_EQ(FcSrvGetState(), FCSRV_STATE_CONNECTED);
    ASSERT_NE(WaitLine("conn A"), "");

    std::vector<FcSrvRequestEntry> entries;
    for (u32 i = 0; i < 6; ++i)
        entries.push_back({0x3000 + i, 0});
    FcSrvRequest(6, entries.data());
    if (!m_rec.WaitFor([&] { return m_rec.files.size() == 6; }, 30000)) {
        WaitLine("never", 500);
        for (const std::string& line : m_lines)
            ADD_FAILURE() << line;
        FcSrvProgress p;
        FcSrvGetProgress(&p);
        FcSrvServerInfo info[2];
        FcSrvTestInfo(info, 2);
        FAIL() << m_rec.files.size() << " files arrived; " << p.fileBytes << " of " << p.fileExpected << " total "
               << p.totalBytes << " chunk " << info[0].chunkMode[0] << " sent " << info[0].chunkSent << " current "
               << (int)info[0].current;
    }
    u64 total = 0;
    for (u32 i = 0; i < 6; ++i) {
        const FileNotice& f = m_rec.files[i];
        EXPECT_EQ(f.fileId, 0x3000 + i);
        EXPECT_EQ(f.data, datas[i]) << i;
        EXPECT_EQ(f.outputBytes, outputs[i].size());
        uLong crc = crc32(0, outputs[i].data(), (uInt)outputs[i].size());
        const u8 id[4] = {(u8)(0x3000 + i), (u8)((0x3000 + i) >> 8), 0, 0};
        crc = crc32(crc, id, 4);
        EXPECT_EQ(f.checkValue, (u32)crc) << i;
        total += sizes[i];
    }
    // Long time-out: every finished file is acknowledged at once, so the acknowledgements add up.
    u64 acked = 0;
    while (acked < total) {
        const std::string line = WaitLine("ack A");
        ASSERT_NE(line, "") << "acknowledged " << acked << " of " << total;
        acked += std::stoull(line.substr(6));
    }
    EXPECT_EQ(acked, total);
    FcSrvProgress progress;
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.totalBytes, total);
    for (const std::string& line : m_lines)
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

TEST_F(FcSrvLoopback, AReadyServerIsReplacedOnlyByOneAtLeastFiftyMillisecondsFaster) {
    const std::string hold = ", \"hold\": true";
    Start({{"A", 1, hold + ", \"info\": [1, 4097, 1111, 0]"},
           {"B", 2, hold + ", \"info\": [2, 4097, 2222, 0]"},
           {"C", 3, hold + ", \"info\": [3, 4097, 3333, 0]"}});
    // One host in each data centre: all three are tried at once.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(WaitLine("conn"), "");
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.size() == 3; }));
    EXPECT_EQ(FcSrvGetState(), FCSRV_STATE_CONNECTING);

    TestClock::Set(1000000 + 120);
    Control("info", "A");
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.at("A").current; }));
    EXPECT_EQ(Servers().at("A").ping, 120u);
    TestClock::Set(1000000 + 75);
    Control("info", "B");
    ASSERT_TRUE(Until([](const ServerMap& s) { return (s.at("B").flags & FCSRV_FLAG_READY) != 0; }));
    EXPECT_TRUE(Servers().at("A").current);
    TestClock::Set(1000000 + 70);
    Control("info", "C");
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.at("C").current; }));
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.servers.size() == 3; }));
    EXPECT_EQ(m_rec.servers[0], (ServerNotice{1111, 4097, 1}));
    EXPECT_EQ(m_rec.servers[1], (ServerNotice{0, 0, 0}));
    EXPECT_EQ(m_rec.servers[2], (ServerNotice{3333, 4097, 3}));
    // Only the new current server stays connected.
    ASSERT_TRUE(Until([](const ServerMap& s) { return !s.at("A").connected && !s.at("B").connected; }));
    EXPECT_TRUE(Servers().at("C").connected);
}

TEST_F(FcSrvLoopback, AFailedAttemptTriesTheOtherPortNextAndTheChoiceIsKept) {
    // A listens on the alternate port only; B listens nowhere.
    Start({{"A", 1, ", \"ports\": [\"alternate\"]"}, {"B", 2, ", \"ports\": []"}});
    ASSERT_TRUE(Until([](const ServerMap& s) {
        return s.size() == 2 && (s.at("A").flags & FCSRV_FLAG_FAILED) && (s.at("B").flags & FCSRV_FLAG_FAILED);
    }));
    EXPECT_EQ(Servers().at("A").port, m_primary);
    EXPECT_EQ(Servers().at("B").port, m_primary);
    // No retry within 10 s of the last attempt.
    TestClock::Advance(9000);
    FcSrvTestTick();
    usleep(100000);
    EXPECT_EQ(Servers().at("A").port, m_primary);
    TestClock::Advance(1000);
    FcSrvTestTick();
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.at("A").current; }));
    EXPECT_EQ(Servers().at("A").port, m_alternate);
    ASSERT_TRUE(Until([&](const ServerMap& s) { return s.at("B").port == m_alternate && (s.at("B").flags & FCSRV_FLAG_FAILED); }));
    EXPECT_EQ(FcSrvGetClientPort(), m_alternate);
    // B, tried on both ports, goes back to the first after its second failure; a current server
    // stops all attempts, so B waits.
    EXPECT_EQ(Servers().at("B").port, m_alternate);

    // The port of the chosen server is kept 17 ticks later.
    for (int tick = 0; tick < 17; ++tick)
        FcSrvTestTick();
    for (int i = 0; i < 500 && ProfileReadInt(m_profile.c_str(), u"File", u"ClientPort", 0, 0) == 0; ++i)
        usleep(10000);
    EXPECT_EQ(ProfileReadInt(m_profile.c_str(), u"File", u"ClientPort", 0, 0), (s32)m_alternate);

    // Losing A (ready, so not a failed attempt) lets B be tried again: on the primary port.
    Control("close", "A");
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.servers.size() == 2; }));
    EXPECT_EQ(m_rec.servers[1], (ServerNotice{0, 0, 0}));
    TestClock::Advance(10000);
    FcSrvTestTick();
    ASSERT_TRUE(Until([&](const ServerMap& s) { return s.at("B").port == m_primary; }));
}

// The file client often stops within seconds of its server being chosen (an update at the start
// that finds nothing to fetch): the port found then is kept by the stop, not only 17 ticks later.
TEST_F(FcSrvLoopback, AStopBeforeThePortIsWrittenKeepsIt) {
    Start({{"A", 1, ", \"ports\": [\"alternate\"]"}});
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.size() == 1 && (s.at("A").flags & FCSRV_FLAG_FAILED); }));
    TestClock::Advance(10000);
    FcSrvTestTick();
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.at("A").current; }));
    ASSERT_EQ(FcSrvGetClientPort(), m_alternate);
    FcSrvStop();
    EXPECT_EQ(ProfileReadInt(m_profile.c_str(), u"File", u"ClientPort", 0, 0), (s32)m_alternate);
}

TEST_F(FcSrvLoopback, ADamagedPacketDropsTheServerAndTheNextOneServes) {
    const std::vector<u8> data = Payload(5000, 1), output = Payload(6000, 2);
    const std::string files = "{\"4000\": {\"data\": \"" + Hex(data) + "\", \"output\": \"" + Hex(output) + "\"}}";
    Start({{"A", 1, ", \"fault\": \"seq+2\", \"info\": [1, 4097, 1111, 0]"},
           {"B", 2, ", \"hold\": true, \"info\": [2, 4097, 2222, 0]"}},
          files);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.servers.size() == 1; }));
    ASSERT_TRUE(Until([](const ServerMap& s) { return s.size() == 2 && s.at("B").connected; }));
    const FcSrvRequestEntry entry = {0x4000, 0};
    FcSrvRequest(1, &entry);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.servers.size() == 2; }));
    EXPECT_EQ(m_rec.servers[1], (ServerNotice{0, 0, 0}));
    EXPECT_NE(WaitLine("closed A"), "");
    Control("info", "B");
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.servers.size() == 3; }));
    EXPECT_EQ(m_rec.servers[2], (ServerNotice{2222, 4097, 2}));
    FcSrvRequest(1, &entry);
    ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.files.size() == 1; }));
    EXPECT_EQ(m_rec.files[0].data, data);
}
