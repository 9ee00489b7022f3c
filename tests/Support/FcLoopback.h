// A fixture for the file client's tests against file_peer.py: the peer plays hosts "File<n>" on
// loopback addresses of this process (through the address module's test host table) and on
// ports of its own (the server side's port seam); a control connection releases held server
// info and closes connections; the peer's event lines are read with a time limit.
#pragma once

#include "Support/FcTestKit.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/ExeAddrTest.h"
#include "Base/Services/Url.h"
#include "Net/FileCli/FcSrv.h"

#include "Support/PyPeer.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fctest {

inline std::string Hex(const std::vector<u8>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// data compressed the way the file server sends it (against old, when given, as a patch).
inline std::vector<u8> Compress(const std::vector<u8>& data, const std::vector<u8>& old = {}) {
    std::vector<u8> out(data.size());
    u32 bytes = 0;
    CmpCompress(out.data(), &bytes, data.data(), (u32)data.size(), old.empty() ? nullptr : old.data(),
                (u32)old.size(), 0);
    out.resize(bytes);
    return out;
}

// The peer's key of a file id: lower-case hex without leading zeros.
inline std::string KeyOf(u32 id) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", id);
    return text;
}

struct Host {
    std::string name;
    u32         number;  // File<number>
    std::string extra;   // more JSON keys of the host
};

class FcLoopback : public vytest::TempDirTest {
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
        StopClient();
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
        StartClient();
    }
    virtual void StartClient() { FcSrvStart(0, nullptr); }
    virtual void StopClient() { FcSrvStop(); }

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

}  // namespace fctest
