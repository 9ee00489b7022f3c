// The mission client's test bench: an event context with the frame system (for the UI
// broadcasts), a data archive of the test's own, and a game connection without a socket whose
// server side (MsgTestPeer.h) encodes the server's messages from their wire layouts and decodes
// what the client sends. The network client's and the downloader's calls are recorded.
#pragma once

#include "Support/MsgTestPeer.h"
#include "Support/TempDir.h"
#include "Support/UiMsgRecorder.h"

#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Mission/Cli/MissionCliTest.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameTest.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace missiontest {

using msgtest::Bytes;
using msgtest::PutLe;

// ---- Wire encoding of the server's messages --------------------------------------------------------
struct Wire {
    Bytes bytes;
    // The message id takes the first two bytes; every later call appends its field behind it, so
    // the order of the calls is the order on the wire.
    explicit Wire(u32 id) { PutLe(bytes, id, 2); }
    Wire& U8(u32 v) { PutLe(bytes, v, 1); return *this; }
    Wire& U16(u32 v) { PutLe(bytes, v, 2); return *this; }
    Wire& U32(u32 v) { PutLe(bytes, v, 4); return *this; }
    // The low half goes out before the high half: 0x0000000200000001 is written as the 32-bit
    // value 1, then 2.
    Wire& U64(u64 v) { PutLe(bytes, (u32)v, 4); PutLe(bytes, (u32)(v >> 32), 4); return *this; }
    Wire& Raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
    // The prefix counts UTF-16 code units, not bytes: u"ab" becomes the count 2 and two units, six
    // bytes in all.
    Wire& Str(const std::u16string& s) {
        PutLe(bytes, (u32)s.size(), 2);
        for (char16_t c : s)
            PutLe(bytes, c, 2);
        return *this;
    }
    // Here the prefix counts bytes, unlike Str. Raw writes no prefix, so it suits blocks whose
    // size the receiver knows already.
    Wire& Counted(const Bytes& b) { PutLe(bytes, (u32)b.size(), 2); return Raw(b); }
};

// ---- Decoding of the client's messages (from the client's send layouts) ----------------------------
struct Sent {
    // The id is stored with the direction bit removed, and the body starts after the id word, so
    // offset 0 is the first field.
    u32   id;
    Bytes body;
    // Puts a little-endian field together byte by byte: 34 12 read with size 2 gives 0x1234. The
    // size may be at most 4, the width of the result. The at() call throws when a test reads past
    // the body, so a wrong offset shows up as a failure.
    u32 Word(u32 at, u32 size) const {
        u32 v = 0;
        for (u32 n = 0; n < size; ++n)
            v |= (u32)body.at(at + n) << (8 * n);
        return v;
    }
    // The offset is that of the length prefix, not of the first character. A field behind the text
    // starts at at + 2 + 2 * n, which the caller has to work out.
    std::u16string Text(u32 at) const {
        const u32 n = Word(at, 2);
        std::u16string s;
        for (u32 i = 0; i < n; ++i)
            s += (char16_t)Word(at + 2 + 2 * i, 2);
        return s;
    }
};

// The messages follow one another without a frame length, so the size of each comes from its id in
// the switch. An unknown id has to throw, because the start of the next message could not be
// found. A client message whose layout changes needs its case changed too, or everything after it
// is decoded from the wrong place.
inline std::vector<Sent> DecodeSent(const Bytes& plain) {
    std::vector<Sent> out;
    size_t at = 0;
    // Checks from the current position, so it must run before the bytes are indexed and again
    // after at has moved.
    const auto need = [&](size_t n) {
        if (at + n > plain.size())
            throw std::runtime_error("client message cut short");
    };
    // Gives the whole size of a string field, prefix included, without moving at: three characters
    // give 2 + 2 * 3 = 8.
    const auto text = [&]() {
        need(2);
        const u32 n = plain[at] | plain[at + 1] << 8;
        need(2 + 2 * n);
        return 2 + 2 * n;
    };
    while (at < plain.size()) {
        need(2);
        const u32 word = plain[at] | plain[at + 1] << 8;
        // The top bit marks the sender and is not part of the id: the word 0x808B is message 0x8B.
        if (!(word & 0x8000))
            throw std::runtime_error("client message without its direction bit");
        const u32 id = word & 0x7FFF;
        at += 2;
        size_t size = 0;
        // Fixed before the switch, because some cases move at over their leading fields; the body
        // must still contain those fields.
        const size_t start = at;
        switch (id) {
            case 0x88: case 0x89: case 0x8a: case 0x8c: case 0x8f: size = 0; break;
            // A string followed by 12 fixed bytes. The string is stepped over first, so size holds
            // just the tail that the code after the switch checks and skips.
            case 0x8b: size = text(); at += size; need(12); size = 12; break;
            case 0x8d: size = 3; break;
            case 0x8e: size = 4; break;
            case 0x90: size = 16; break;
            case 0x91: size = 2; break;
            // The count is in bytes here, not characters: the prefix 05 00 makes a body of 7
            // bytes.
            case 0x92: need(2); size = 2 + (plain[at] | plain[at + 1] << 8); break;
            case 0x93: size = 2; break;
            case 0x94: case 0x95: size = 1; break;
            case 0x96: size = 7; break;
            // Four fixed bytes come before the string, so at has to pass them before text() can
            // read the length prefix.
            case 0x64: need(4); at += 4; size = text(); break;
            default: throw std::runtime_error("unknown client message " + std::to_string(id));
        }
        // For the cases with a constant size this is the only length check.
        need(size);
        at += size;
        out.push_back({id, Bytes(plain.begin() + start, plain.begin() + at)});
    }
    return out;
}

// ---- Recorded calls ---------------------------------------------------------------------------------
struct Calls {
    struct Request {
        u32            gameType, mapId, district, region;
        std::u16string charName;
        Bytes          charId, key;
        u32            value;
    };
    struct ConnectCall {
        u32   connectValue, mapId;
        Bytes address;
        u32   connectArg, guildId, connectFlag;
    };
    std::vector<Request>     requests;
    u32                      enterRequests = 0;
    std::vector<ConnectCall> connects;
    std::vector<u32>         cancels;
    u32                      disconnects = 0;
    std::vector<u32>         regionsSet;
    // The answer given when the client asks for the region. Setting a region is only logged in
    // regionsSet and does not change this value; a test assigns it directly.
    u32                      region = 7;
    u32                      territory = 0;
    std::vector<std::pair<std::vector<u32>, u32>> downloads;  // ids, flags
    u32                      cancelAlls = 0;
    bool                     busy = false;
    // Only the flag is kept. The registered callback is dropped, so the recorder never runs it,
    // whatever busy says.
    std::vector<bool>        whenIdle;  // afterComplete of each registration
    u32                      cancelWhenIdle = 0;
    bool                     mapCreated = false;
    u32                      pathMatches = 1;
    u64                      major = 0, minor = 0;
    // Borrowed from the fixture, which sets it once the connection has its key and clears it after
    // closing the connection.
    MsgConn*                 conn = nullptr;
};

// One shared object, because the entries of the procedure table are plain function pointers and
// cannot carry a fixture. SetUp assigns a new value to it, so no test sees the calls of the one
// before.
inline Calls& Rec() {
    static Calls s_calls;
    return s_calls;
}

// The entries are matched to the members of MissionCliNetProcs by position, so a change of that
// struct's order has to be repeated here. The table is static because the client is handed its
// address.
inline const MissionCliNetProcs& RecordingProcs() {
    static const MissionCliNetProcs s_procs = {
        [] { return Rec().conn; },
        [](u32 gameType, u32 mapId, u32 district, u32 region, const char16_t* charName, const u8 charId[16],
           const u8 key[16], u32 value) {
            // Name, id and key are copied, since the caller's pointers need not outlive the call.
            // The name must be a terminated string, and the id and key 16 bytes each.
            Rec().requests.push_back({gameType, mapId, district, region, charName, Bytes(charId, charId + 16),
                                      Bytes(key, key + 16), value});
        },
        [] { ++Rec().enterRequests; },
        [](u32 connectValue, u32 mapId, const NetAddress* address, u32 connectArg, u32 guildId, u32 connectFlag) {
            // The address is kept as 24 raw bytes, so a test can compare it with the bytes it put
            // into the server's message.
            const u8* a = (const u8*)address;
            Rec().connects.push_back({connectValue, mapId, Bytes(a, a + 24), connectArg, guildId, connectFlag});
        },
        [](u32) { ++Rec().disconnects; },
        [](u32 kind) { Rec().cancels.push_back(kind); },
        [] { return Rec().region; },
        [](u32 region) { Rec().regionsSet.push_back(region); },
        [] { return Rec().territory; },
        [](u32) { return Rec().major; },
        [](u32) { return Rec().minor; },
        [](u8 id[16]) {
            // A fixed id, the bytes 0xC0 to 0xCF, so a test can tell it apart in what the client
            // sends.
            for (u32 n = 0; n < 16; ++n)
                id[n] = (u8)(0xC0 + n);
        },
        [](u32 count, const u32* ids, u32 flags) {
            Rec().downloads.push_back({std::vector<u32>(ids, ids + count), flags});
        },
        [] { ++Rec().cancelAlls; },
        [] { return Rec().busy; },
        [](void (*)(), bool afterComplete) { Rec().whenIdle.push_back(afterComplete); },
        [](void (*)()) { ++Rec().cancelWhenIdle; },
        [] { return Rec().mapCreated; },
        [] { return Rec().pathMatches; },
        [](u32, u32, f32) {},
        [](u32) {},
        [] {},
        [](f32, u32) {},
    };
    return s_procs;
}

// ---- Log lines ----------------------------------------------------------------------------------------
inline std::mutex& LogLock() {
    static std::mutex s_lock;
    return s_lock;
}
// The reference itself is unprotected: whoever reads or changes the list holds LogLock meanwhile.
inline std::vector<std::pair<u32, std::string>>& LogLines() {
    static std::vector<std::pair<u32, std::string>> s_lines;
    return s_lines;
}
inline void LogSinkProc(u32 severity, const char16_t* text) {
    std::string line;
    // Each code unit outside ASCII turns into one '?', so a surrogate pair leaves two. Expected
    // lines in tests must be written that way.
    for (; *text; ++text)
        line += (char)(*text < 128 ? *text : '?');
    std::lock_guard<std::mutex> hold(LogLock());
    LogLines().push_back({severity, line});
}
// The Error lines of the client; the message layer's own line for a failed dispatch
// ("DispatchStream ...") is left out.
inline std::vector<std::string> ErrorLines() {
    std::lock_guard<std::mutex> hold(LogLock());
    std::vector<std::string> out;
    // A reverse search from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const auto& line : LogLines())
        if (line.first == LOG_ERROR && line.second.rfind("DispatchStream", 0) != 0)
            out.push_back(line.second);
    return out;
}

// ---- The fixture --------------------------------------------------------------------------------------
class MissionTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Being static, this registers the sink once per process, though SetUp runs for every
        // test; a second registration could log each line twice.
        static bool s_sink = LogSinkRegister(LogSinkProc);
        (void)s_sink;
        {
            std::lock_guard<std::mutex> hold(LogLock());
            LogLines().clear();
        }
        Rec() = Calls();
        u32 error = 0;
        m_archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
        EvtTestReset();
        EvtTestSetCreateBinding(0x7000);
        EventSetFrameRate(0);
        FrameResetForTest();
        m_context = EventContextCreate(OnStart, 0, nullptr, nullptr);
        ASSERT_NE(m_context, nullptr);
        m_now = 1000;
        EventContextPump(m_context, m_now);
        PropContextSet(m_context->prop);
        FrameInitForTest(1);
        MissionCliSetNetProcsForTest(&RecordingProcs());
        const Bytes block = msgtest::UnitKeyBlock();
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        ASSERT_NE(m_conn, nullptr);
        const Bytes record = m_server.KeyRecord();
        // The key record goes in before any message, because Recv encrypts with the same m_server
        // whose key the connection takes from it.
        ASSERT_EQ(1u, MsgConnFeed(m_conn, record.data(), (u32)record.size(), nullptr));
        Rec().conn = m_conn;
        m_sent = std::make_unique<msgtest::CSent>();
    }

    void TearDown() override {
        m_sent.reset();
        // The pointer is null if SetUp stopped at an earlier assertion, as GoogleTest runs
        // TearDown even then.
        if (m_conn)
            MsgConnClose(m_conn, 0, 0);
        Rec().conn = nullptr;
        MissionCliSetNetProcsForTest(nullptr);
        FrameShutdown();
        EventContextClose();
        PropContextSet(nullptr);
        // Lets the closing context run out: at most eight pumps, each 16 further on the clock,
        // ending early when a pump returns 0. All the work is in the condition. From 1000 the
        // clock reaches 1128 at most.
        for (int i = 0; i < 8 && EventContextPump(m_context, m_now += 16); ++i) {
        }
        FrameResetForTest();
        EvtTestSetCreateBinding(0);
        // The archive lies in the test's own directory, so it is flushed and closed before the
        // base class takes over.
        FileArchiveFlush(m_archive, 1);
        HandleClose(m_archive);
        TempDirTest::TearDown();
    }

    static void OnStart(const EventInfo*, const void*) {}

    // Feeds one server message; the feed's result (0: the connection fails).
    u32 Recv(const Wire& message) {
        const Bytes wire = m_server.Encrypt(message.bytes);
        return MsgConnFeed(m_conn, wire.data(), (u32)wire.size(), nullptr);
    }
    // A fresh game connection (after a failed one).
    void NewConnection() {
        // Connection and server are replaced together, since the keys belong to the pair. The
        // calls recorded so far stay in Rec().
        MsgConnClose(m_conn, 0, 0);
        m_server = msgtest::CServer();
        const Bytes block = msgtest::UnitKeyBlock();
        m_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        // A fatal assertion in a helper leaves only the helper; the calling test continues unless
        // it checks for the failure itself.
        ASSERT_NE(m_conn, nullptr);
        const Bytes record = m_server.KeyRecord();
        ASSERT_EQ(1u, MsgConnFeed(m_conn, record.data(), (u32)record.size(), nullptr));
        Rec().conn = m_conn;
        // Bytes left from the old connection were meant for the old server's keys, so they must
        // not reach the new one's Decrypt.
        m_sent->all.clear();
        m_sent->chunks.clear();
    }
    // The Error lines of the client that start with prefix, and forgets every line.
    static std::vector<std::string> TakeErrors(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& line : ErrorLines())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        // Taken only now, because ErrorLines locks the same mutex and std::mutex cannot be locked
        // twice by one thread.
        std::lock_guard<std::mutex> hold(LogLock());
        LogLines().clear();
        return out;
    }
    // What the client sent since the last call, decoded.
    std::vector<Sent> TakeSent() {
        // Pushes out messages still held in the connection's buffer, so they count for this call
        // and not the next.
        MsgConnFlush(m_conn);
        const Bytes plain = m_server.Decrypt(m_sent->all);
        m_sent->all.clear();
        m_sent->chunks.clear();
        return DecodeSent(plain);
    }
    static std::vector<u32> Ids(const std::vector<Sent>& sent) {
        std::vector<u32> ids;
        for (const Sent& s : sent)
            ids.push_back(s.id);
        return ids;
    }

    // Instance info (0x199).
    static Wire InstanceInfo(u32 playerId, u32 mapId, u32 kind, u32 district, u32 language, u32 observer) {
        // The field widths must match the client's receive layout: 4 + 2 + 1 + 4 + 1 + 1 = 13
        // bytes after the id.
        return Wire(0x199).U32(playerId).U16(mapId).U8(kind).U32(district).U8(language).U8(observer);
    }

    HArchive                        m_archive = nullptr;
    EventContext*                   m_context = nullptr;
    u32                             m_now = 0;
    MsgConn*                        m_conn = nullptr;
    msgtest::CServer                m_server;
    std::unique_ptr<msgtest::CSent> m_sent;
};

}  // namespace missiontest
