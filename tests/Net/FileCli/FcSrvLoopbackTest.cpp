// The file-server side against real servers on loopback: file_peer.py plays the hosts "File1"
// to "File3" on loopback addresses of this test's own (through the address module's test host
// table) and on ports of its own (the module's port seam). Discovery, the choice by ping, the
// port switch after failed attempts, whole files over sockets with their acknowledgements, and
// a damaged packet that drops the server for the next one.
#include "FcTestKit.h"

#include "Base/Os/ExeAddrTest.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Base/Services/Url.h"
#include "Net/FileCli/FcSrv.h"

#include "Support/PyPeer.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fctest;

namespace {

std::string Hex(const std::vector<u8>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Host {
    std::string name;
    u32         number;  // File<number>
    std::string extra;   // more JSON keys of the host
};

class FcSrvLoopback : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_rec.Install();
        FcSrvTestSetClock(&TestClock::Now);
        TestClock::Set(1000000);
        m_profile = WidePath("net.ini");
        FcSrvTestSetProfilePath(m_profile.c_str());
        // An address block of this process: 127.<pid>.<n>.x
        static u32 s_block = 0;
        m_net = 0x7F000000u | ((u32)(getpid() & 0xFF) << 16) | ((++s_block & 0xFF) << 8);
    }
    void TearDown() override {
        FcSrvStop();
        ExeAddrTestSetHosts(nullptr, 0);
        FcSrvSetHandlers(nullptr);
        FcSrvTestSetClock(nullptr);
        FcSrvTestSetPorts(0, 0);
        FcSrvTestSetProfilePath(nullptr);
        m_peer.Stop();
        if (m_control >= 0)
            close(m_control);
        TempDirTest::TearDown();
    }

    static std::string AddrText(u32 a) {
        return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
               "." + std::to_string(a & 255);
    }

    // Starts the peer with the hosts (host i on address m_net + 2 + i) and the files, points the
    // host names at them and starts the server side.
    void Start(const std::vector<Host>& hosts, const std::string& files = "{}", const std::string& more = "") {
        std::ostringstream json;
        json << "{\"hosts\": [";
        std::vector<ExeAddrTestHost> rows;
        m_names.clear();
        for (size_t i = 0; i < hosts.size(); ++i) {
            const u32 addr = m_net + 2 + (u32)i;
            m_addr[hosts[i].name] = addr;
            json << (i ? "," : "") << "{\"name\": \"" << hosts[i].name << "\", \"addr\": \"" << AddrText(addr) << "\""
                 << hosts[i].extra << "}";
            char16_t wide[128];
            DnsNameBuild(0, u"File", hosts[i].number, 1, 128, wide, 0);
            std::string name;
            for (const char16_t* c = wide; *c; ++c)
                name += (char)*c;
            m_names.push_back(name);
        }
        for (size_t i = 0; i < hosts.size(); ++i)
            rows.push_back({m_names[i].c_str(), m_net + 2 + (u32)i});
        json << "], \"files\": " << files << more << "}";
        const std::string path = (m_dir / "scenario.json").string();
        std::ofstream(path) << json.str();
        ASSERT_TRUE(m_peer.StartFile(VY_TEST_PEERS_DIR "/file_peer.py", {path}));
        std::istringstream ports(m_peer.ReadLine(30000));
        std::string word;
        ports >> word >> m_primary >> m_alternate;
        ASSERT_EQ(word, "ports");
        std::istringstream control(m_peer.ReadLine());
        u32 controlPort = 0;
        control >> word >> controlPort;
        ASSERT_EQ(word, "control");
        m_control = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((u16)controlPort);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(m_control, (sockaddr*)&sa, sizeof(sa)), 0);
        ExeAddrTestSetHosts(rows.data(), (u32)rows.size());
        FcSrvTestSetPorts((u16)m_primary, (u16)m_alternate);
        FcSrvStart(0, nullptr);
    }

    void Control(const std::string& cmd, const std::string& host) {
        const std::string line = "{\"cmd\": \"" + cmd + "\", \"host\": \"" + host + "\"}\n";
        ASSERT_EQ(write(m_control, line.data(), line.size()), (ssize_t)line.size());
        ASSERT_EQ(WaitLine("done " + cmd), "done " + cmd);
    }

    // The next peer line that starts with prefix (earlier lines are kept in m_lines); empty after
    // the time limit.
    std::string WaitLine(const std::string& prefix, int ms = 15000) {
        for (;;) {
            const std::string line = m_peer.ReadLine(ms);
            if (line.empty())
                return line;
            m_lines.push_back(line);
            if (!line.compare(0, prefix.size(), prefix))
                return line;
        }
    }

    std::map<std::string, FcSrvServerInfo> Servers() {
        FcSrvServerInfo info[16];
        const u32 n = FcSrvTestInfo(info, 16);
        std::map<std::string, FcSrvServerInfo> out;
        for (u32 i = 0; i < n && i < 16; ++i)
            for (const auto& a : m_addr)
                if (a.second == info[i].address)
                    out[a.first] = info[i];
        return out;
    }

    // Polls the server records until pred holds (10 s at most).
    template <class Pred>
    bool Until(Pred pred) {
        for (int i = 0; i < 1000; ++i) {
            if (pred(Servers()))
                return true;
            usleep(10000);
        }
        return false;
    }

    Recorder                   m_rec;
    vytest::PyPeer             m_peer;
    std::u16string             m_profile;
    u32                        m_net = 0;
    u32                        m_primary = 0;
    u32                        m_alternate = 0;
    int                        m_control = -1;
    std::vector<std::string>   m_names;
    std::vector<std::string>   m_lines;
    std::map<std::string, u32> m_addr;
};

using ServerMap = std::map<std::string, FcSrvServerInfo>;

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
