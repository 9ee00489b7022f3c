// The network client's test kit: an event context pumped by the test thread with the switchboard
// in it (each pump a frame: the events, then the flush of the message connections the user
// interface makes once a frame), a data archive and a configuration store of the test's own, the
// key-agreement block of a msg_peer.py server, and a journal of the events the client posts for
// the user interface.
#pragma once

#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcState.h"
#include "Net/Cli/GcTest.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/NetGameClient.h"

#include "Base/Os/ExeAddrTest.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Url.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"

#include "Support/PyPeer.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gctest {

constexpr u32 TEST_WORKER = 0x7001;

// Bytes as lowercase hex, two digits a byte.
inline std::string BytesHex(const void* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t n = 0; n < bytes; ++n) {
        out += digits[((const u8*)data)[n] >> 4];
        out += digits[((const u8*)data)[n] & 15];
    }
    return out;
}

// A wide text of the client's as UTF-8.
inline std::string Narrow16(const char16_t* text) {
    return vytest::Narrow(std::u16string(text));
}

struct Posted {
    u32             code;
    std::vector<u8> data;
};

inline std::vector<Posted>& Journal() {
    static std::vector<Posted> s_journal;
    return s_journal;
}

inline void NotePost(const EventInfo* info, const void* payload) {
    EventPostHeader head;
    memcpy(&head, payload, sizeof(head));
    const u8* data = (const u8*)payload + sizeof(head);
    Journal().push_back({head.code, std::vector<u8>(data, data + head.bytes)});
}

inline void OnStart(const EventInfo*, const void*) {}

// Log lines come from the network, lookup and web threads too: kept under a lock.
inline std::mutex& LogLock() {
    static std::mutex s_lock;
    return s_lock;
}

inline std::vector<std::string>& LogLines() {
    static std::vector<std::string> s_lines;
    return s_lines;
}

inline void ClearLog() {
    std::lock_guard<std::mutex> hold(LogLock());
    LogLines().clear();
}

inline void LogSinkProc(u32, const char16_t* text) {
    std::string line;
    for (; *text; ++text)
        line += (char)(*text < 128 ? *text : '?');
    std::lock_guard<std::mutex> hold(LogLock());
    LogLines().push_back(line);
}

inline NetAddress Loopback(u32 last, u16 port) {
    NetAddress address = {};
    address.family = NET_ADDRESS_FAMILY_IPV4;
    address.address = htonl(0x7F000000 | last);
    ExeAddrSetPort(&address, port);
    return address;
}

// The authentication server's host name as the manager builds it.
inline std::string AuthHostName() {
    char16_t name[128];
    DnsNameBuild(0, u"Auth", 1, 1, 128, name, 0);
    return vytest::Narrow(std::u16string(name));
}

class CPeer;

class GcTestBase : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool s_once = false;
        if (s_once)
            return;
        s_once = true;
        const std::string home = Home();
        mkdir(home.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        LogSinkRegister(LogSinkProc);
    }
    static std::string Home() { return testing::TempDir() + "gc_" + std::to_string(getpid()); }

    // A data archive of the test's own.
    void OpenArchive() {
        static int s_serial = 0;
        u32 error = 0;
        m_archive = ArchiveOpen(vytest::Wide(Home() + "/Vy" + std::to_string(++s_serial) + ".dat").c_str(),
                                FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }

    void SetUp() override {
        OpenArchive();
        Journal().clear();
        ClearLog();
        EvtTestReset();
        EvtTestSetCreateBinding(TEST_WORKER);
        EventSetFrameRate(0);
        m_context = EventContextCreate(OnStart, 0, nullptr, m_recordPath.empty() ? nullptr : m_recordPath.c_str());
        ASSERT_NE(m_context, nullptr);
        m_now = m_context->createTime;
        EventContextPump(m_context, m_now);
        PropContextSet(m_context->prop);
        GcSrvRegister();
        EventRegisterHandler(EVENT_POST, NotePost, 0);
        GcAuthCmdRegister();
        GcGameCmdRegister();
    }

    void TearDown() override {
        GcConnStop();
        Pump(100);
        GcSrvCloseAll();
        Pump(200);
        GcSrvDestroyAll();
        GcTransDestroyAll();
        GcConnWait();
        GcAuthCmdUnregister();
        GcGameCmdUnregister();
        GcTestConnReset();
        GcTestAuthReset();
        GcTestGameReset();
        GcTestSetClock(nullptr);
        GcStateReset();
        ExeAddrTestSetHosts(nullptr, 0);
        EventContextClose();
        PropContextSet(nullptr);
        for (int n = 0; n < 10 && EventContextPump(m_context, m_now += 16); ++n) {
        }
        EvtTestSetCreateBinding(0);
        FileArchiveFlush(m_archive, 1);
        HandleClose(m_archive);
    }

    // One frame of 16 ms of game time: the events, then the flush the user interface makes once a
    // frame. Without it a command sent outside a transaction waits for the next keep-alive.
    void Frame() {
        EventContextPump(m_context, m_now += 16);
        NetGameClientFlush(16);
    }
    // Pumps frames (16 ms of game time each, in real time too) for about ms.
    void Pump(u32 ms) {
        const u32 end = ExeTimeGetMs() + ms;
        while ((i32)(ExeTimeGetMs() - end) < 0) {
            Frame();
            usleep(2000);
        }
    }
    // Pumps until the peer prints a line starting with prefix; its rest.
    std::string PeerLine(CPeer& peer, const std::string& prefix);
    // Starts the peer with the scenario and the connection manager anew on the peer's port.
    bool StartPeer(CPeer& peer, const std::string& scenario);
    // The game-connect request with hello (CGameConnect; its results start empty).
    static void RequestGameConnect(const GcGameHello& hello);
    // Both, then pumps through the peer's hello line until the request ends: the game
    // connection, or null when the peer did not start or the request did not end.
    MsgConn* ConnectGame(CPeer& peer, const std::string& scenario);
    // Pumps frames until pred holds; false after timeoutMs.
    bool PumpUntil(const std::function<bool()>& pred, u32 timeoutMs = 20000) {
        const u32 end = ExeTimeGetMs() + timeoutMs;
        while (!pred()) {
            if ((i32)(ExeTimeGetMs() - end) >= 0)
                return false;
            Frame();
            usleep(1000);
        }
        return true;
    }
    // Advances game time by ms in one pump.
    void Advance(u32 ms) { EventContextPump(m_context, m_now += ms); }

    static u32 Count(u32 code) {
        u32 n = 0;
        for (const Posted& p : Journal())
            n += p.code == code;
        return n;
    }
    static const Posted* Last(u32 code) {
        const Posted* found = nullptr;
        for (const Posted& p : Journal())
            if (p.code == code)
                found = &p;
        return found;
    }
    static u32 CountLog(const std::string& text) {
        u32 n = 0;
        std::lock_guard<std::mutex> hold(LogLock());
        for (const std::string& line : LogLines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    EventContext* m_context = nullptr;
    u32           m_now = 0;
    HArchive      m_archive = nullptr;
    std::u16string m_recordPath;  // set before SetUp: the context records its events there
};

// A msg_peer.py server with a scenario; its port, key block and output lines.
class CPeer {
public:
    bool Start(const std::string& scenario) {
        m_path = testing::TempDir() + "gc_scenario_" + std::to_string(getpid()) + "_" + std::to_string(++Serial()) +
                 ".json";
        std::ofstream(m_path) << scenario;
        if (!m_peer.StartFile(VY_TEST_PEERS_DIR "/msg_peer.py", {m_path}))
            return false;
        const std::string port = m_peer.ReadLine(30000);
        const std::string block = m_peer.ReadLine();
        if (port.empty() || block.size() != 272)
            return false;
        m_port = (u16)std::stoi(port);
        std::u16string hex(block.begin(), block.end());
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
        OsRegSetString(key, u"MsgKeyBlock", hex.c_str());
        OsRegCloseKey(key);
        return true;
    }
    std::string Line(int timeoutMs = 20000) { return m_peer.ReadLine(timeoutMs); }
    // Reads lines until one starts with prefix; its rest, or "" at the end or time-out.
    std::string Until(const std::string& prefix, int timeoutMs = 20000) {
        for (std::string line; !(line = m_peer.ReadLine(timeoutMs)).empty();) {
            m_seen.push_back(line);
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        }
        return "";
    }
    u16 Port() const { return m_port; }
    const std::vector<std::string>& Seen() const { return m_seen; }
    void Stop() { m_peer.Stop(); }

private:
    static int& Serial() {
        static int s_serial = 0;
        return s_serial;
    }
    vytest::PyPeer           m_peer;
    std::string              m_path;
    u16                      m_port = 0;
    std::vector<std::string> m_seen;
};

// A test with a msg_peer.py server reached at the fixed address 127.0.0.1.
inline std::string GcTestBase::PeerLine(CPeer& peer, const std::string& prefix) {
    std::string       found;
    std::atomic<bool> done{false};
    std::thread       reader([&] {
        found = peer.Until(prefix);
        done  = true;
    });
    PumpUntil([&] { return done.load(); }, 25000);
    reader.join();
    return found;
}

class GcPeerTest : public GcTestBase {
protected:
    // Starts the peer and connects to it.
    void Connect(const std::string& scenario) {
        ASSERT_TRUE(m_peer.Start(scenario));
        GcConnInit(m_peer.Port());
        const NetAddress fixed = Loopback(1, m_peer.Port());
        GcConnSetFixedAddress(&fixed);
        GcConnAuthConnect(GC_LOOKUP_AUTH, nullptr);
    }
    using GcTestBase::PeerLine;
    // The line of this test's own peer.
    std::string PeerLine(const std::string& prefix) { return PeerLine(m_peer, prefix); }
    CPeer m_peer;
};

// The game-connect request as the transaction kinds make it: connects in OnConnect, sends
// nothing, finishes when the key exchange completes. Results() collects each request's error code
// as it ends (0: connected).
class CGameConnect : public GcTrans {
public:
    CGameConnect(const NetAddress& address, const GcGameHello& hello)
        : GcTrans(GC_TRANS_AUTH | GC_TRANS_GAME | GC_TRANS_KIND_GAME_CONNECT, GC_PROTOCOL_GAME),
          m_address(address),
          m_hello(hello) {}
    int OnConnect() override {
        if (GcGameCmdIsConnecting())
            return 0;
        GcGameCmdConnect(m_transId, &m_address, sizeof(m_hello), &m_hello);
        return 1;
    }
    void OnSendTrans() override {}
    void OnPostEvent() override { Results().push_back(m_error); }

    static std::vector<u32>& Results() {
        static std::vector<u32> s_results;
        return s_results;
    }

    NetAddress  m_address;
    GcGameHello m_hello;
};

inline bool GcTestBase::StartPeer(CPeer& peer, const std::string& scenario) {
    if (!peer.Start(scenario))
        return false;
    GcConnStop();
    GcConnWait();
    GcConnInit(peer.Port());
    return true;
}

inline void GcTestBase::RequestGameConnect(const GcGameHello& hello) {
    CGameConnect::Results().clear();
    GcTransCreate<CGameConnect>(Loopback(1, 1), hello);  // the manager's port replaces 1
}

inline MsgConn* GcTestBase::ConnectGame(CPeer& peer, const std::string& scenario) {
    if (!StartPeer(peer, scenario))
        return nullptr;
    RequestGameConnect({GC_GAME_HELLO_MAGIC, GC_BUILD_NUMBER, GC_PROGRAM_ID, 1, 2, 3, {}, {}, 4, 5});
    PeerLine(peer, "hello ");
    if (!PumpUntil([] { return !CGameConnect::Results().empty(); }))
        return nullptr;
    return GcGameCmdGetConn();
}

}  // namespace gctest
