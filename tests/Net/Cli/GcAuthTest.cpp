// Authentication sessions: against msg_peer.py on loopback (the hello bytes, the key agreement,
// the greeting, the keep-alive, the server-kept file) and through the handler with an in-process
// server (a second session, the machine id and the remembered address in the archive).
#include "Support/GcTestKit.h"

#include "Support/MsgTestPeer.h"

#include "Base/Os/OsCred.h"
#include "Base/Rtl/Str.h"

#include <zlib.h>

#include <functional>
#include <iterator>
#include <sstream>

using namespace gctest;

namespace {

void WriteArchive(u32 fileId, u32 stream, const void* data, u32 bytes) {
    HFile file = FileOpenStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, data, bytes);
    HandleClose(file);
}

std::vector<u8> ReadArchive(u32 fileId, u32 stream) {
    HFile file = FileOpenStream(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file)
        return {};
    u32 bytes = 0;
    const u8* data = (const u8*)FileLock(file, &bytes);
    std::vector<u8> out(data, data + bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return out;
}

using GcAuth = GcPeerTest;

// The first bytes, the key agreement, messages 1, 2 and (after the server's hello) 0 and 35; the
// session becomes current, event 10 carries the hello's second value, and 120 s of game time
// later the keep-alive goes out again.
TEST_F(GcAuth, SessionGreetsTheServerAndKeepsAlive) {
    // The server-kept file that is there at start: its CRC goes out in message 35.
    const char kept[] = "kept by the server";
    GcAuthCmdUnregister();
    WriteArchive(GC_FILE_ID_SERVER_FILE, 0, kept, sizeof(kept));
    FileArchiveFlush(m_archive, 1);
    GcAuthCmdRegister();
    Connect(R"({"protocol": "auth", "hello": 16, "send": [{"id": 1, "values": [305419896, 77]}], "decode": true})");
    EXPECT_EQ(PeerLine("hello "), "00040c00d19400000100000004000000");
    EXPECT_EQ(PeerLine("key ok"), "");
    char16_t user[32], computer[32];
    OsGetUserName(32, user);
    OsGetComputerName(32, computer);
    EXPECT_EQ(PeerLine("recv "), "{\"id\": 1, \"values\": [\"" + Narrow16(user) + "\", \"" + Narrow16(computer) + "\"]}");
    u8 machine[16];
    GcAuthCmdGetMachineId(machine);
    EXPECT_EQ(PeerLine("recv "), "{\"id\": 2, \"values\": [38097, \"" + BytesHex(machine, 16) + "\"]}");
    const std::string keepAlive = PeerLine("recv ");
    ASSERT_EQ(keepAlive.rfind("{\"id\": 0, \"values\": [", 0), 0u) << keepAlive;
    EXPECT_EQ(std::stoul(keepAlive.substr(21)) & 1, 1u);
    const u32 crc = (u32)crc32(0, (const Bytef*)kept, sizeof(kept));
    EXPECT_EQ(PeerLine("recv "), "{\"id\": 35, \"values\": [" + std::to_string(crc) + "]}");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_SERVER_HELLO) == 1; }));
    u32 value;
    memcpy(&value, Last(GC_EVENT_SERVER_HELLO)->data.data(), 4);
    EXPECT_EQ(value, 77u);
    u32 connId = 0;
    EXPECT_EQ(GcAuthCmdQueryServerError(&connId), 0);
    EXPECT_NE(connId, 0u);
    EXPECT_EQ(GcAuthCmdIsLoggedIn(), 0u);

    Advance(GC_AUTH_KEEPALIVE_SECONDS * 1000 + 100);
    const std::string again = PeerLine("recv ");
    EXPECT_EQ(again.rfind("{\"id\": 0, \"values\": [", 0), 0u) << again;

    // The connection that worked is remembered in the archive.
    const std::vector<u8> remembered = ReadArchive(GC_FILE_ID_MACHINE, GC_STREAM_ADDRESS);
    ASSERT_EQ(remembered.size(), 28u);
    const NetAddress fixed = Loopback(1, m_peer.Port());
    EXPECT_EQ(0, memcmp(remembered.data(), &fixed, 24));

    // The server's close loses the session.
    m_peer.Stop();
    ASSERT_TRUE(PumpUntil([] {
        u32 id;
        return GcAuthCmdQueryServerError(&id) != 0;
    }));
}

// The server-kept file arrives in pieces: a right one replaces file 10; a wrong CRC, a size
// above 0x8000 and a stream longer than 64 KiB leave it; each posts event 51.
TEST_F(GcAuth, ServerKeptFileIsCheckedBeforeItReplacesTheOldOne) {
    auto file = [](std::vector<u8> plain, u32 size, bool rightCrc) {
        std::vector<u8> out(8);
        const u32 crc = (u32)crc32(0, plain.data(), (uInt)plain.size()) ^ (rightCrc ? 0 : 1);
        memcpy(out.data(), &size, 4);
        memcpy(out.data() + 4, &crc, 4);
        out.insert(out.end(), plain.begin(), plain.end());  // stored: as many bytes as the size
        return out;
    };
    std::vector<u8> good(3000);
    for (size_t n = 0; n < good.size(); ++n)
        good[n] = (u8)(n * 7);
    const std::vector<std::vector<u8>> streams = {
        file(good, (u32)good.size(), true),
        file(std::vector<u8>(100, 1), 100, false),
        file(std::vector<u8>(0x8001, 2), 0x8001, true),
        file(std::vector<u8>(70 * 1024, 3), 70 * 1024, true),
    };
    std::ostringstream send;
    send << R"({"id": 1, "values": [1, 2]})";
    for (const std::vector<u8>& stream : streams) {
        for (size_t at = 0; at < stream.size(); at += 4096) {
            const size_t piece = std::min<size_t>(4096, stream.size() - at);
            send << R"(, {"id": 23, "values": [)" << piece << ", \"" << BytesHex(stream.data() + at, piece) << "\"]}";
        }
        send << R"(, {"id": 23, "values": [0, ""]})";
    }
    Connect(R"({"protocol": "auth", "hello": 16, "send": [)" + send.str() + R"(], "decode": true})");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_SERVER_FILE) == 4; }, 30000));
    FileArchiveFlush(m_archive, 1);
    EXPECT_EQ(ReadArchive(GC_FILE_ID_SERVER_FILE, 0), good);
    EXPECT_EQ(CountLog("fails its CRC"), 1u);
    EXPECT_EQ(CountLog("longer than 65536 bytes"), 1u);
}

// Sessions made through the handler with an in-process server whose key block agrees on 1.
class GcAuthSessions : public GcAuth {
protected:
    void SetUp() override {
        GcAuth::SetUp();
        const msgtest::Bytes block = msgtest::UnitKeyBlock();
        std::u16string hex;
        for (u8 b : block) {
            static const char16_t digits[] = u"0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
        OsRegSetString(key, u"MsgKeyBlock", hex.c_str());
        OsRegCloseKey(key);
    }
    void TearDown() override {
        for (void*& session : m_sessions)
            if (session)
                GcAuthCmdHandler(GC_HANDLER_DESTROY, nullptr, 0, nullptr, &session);
        GcAuth::TearDown();
    }
    // A new session (index) as the switchboard makes it; its result.
    int Open(u32 index, u32 connId) {
        GcConnConnected connected = {};
        connected.protocol = GC_PROTOCOL_AUTH;
        connected.connId = connId;
        connected.address = Loopback(1, 6112);
        m_sessions.resize(std::max<size_t>(m_sessions.size(), index + 1));
        return GcAuthCmdHandler(GC_HANDLER_CONNECTED, nullptr, sizeof(connected), &connected, &m_sessions[index]);
    }
    // The server's key record and hello {challenge, value} into a session.
    int Hello(u32 index, u32 value) {
        msgtest::Bytes plain;
        msgtest::PutLe(plain, 1, 2);
        msgtest::PutLe(plain, 99, 4);
        msgtest::PutLe(plain, value, 4);
        const msgtest::Bytes wire = msgtest::Cat(m_servers[index].KeyRecord(), m_servers[index].Encrypt(plain));
        return GcAuthCmdHandler(GC_HANDLER_DATA, nullptr, (u32)wire.size(), wire.data(), &m_sessions[index]);
    }
    std::vector<void*>  m_sessions;
    msgtest::CServer    m_servers[2] = {msgtest::CServer(1), msgtest::CServer(2)};
    msgtest::CSent      m_sent;
};

// Two sessions await their hello; the first hello makes its session current; the second
// session's hello only posts event 10; a new connection while one is current is refused.
TEST_F(GcAuthSessions, OnlyTheFirstHelloMakesASessionCurrent) {
    ASSERT_EQ(Open(0, 11), 1);
    ASSERT_EQ(Open(1, 12), 1);
    u32 connId = 5;
    EXPECT_EQ(GcAuthCmdQueryServerError(&connId), -1);
    EXPECT_EQ(connId, 0u);
    ASSERT_EQ(Hello(0, 7), 1);
    EXPECT_EQ(GcAuthCmdQueryServerError(&connId), 0);
    EXPECT_EQ(connId, 11u);
    ASSERT_EQ(Hello(1, 8), 1);
    EXPECT_EQ(GcAuthCmdQueryServerError(&connId), 0);
    EXPECT_EQ(connId, 11u);
    Pump(50);
    ASSERT_EQ(Count(GC_EVENT_SERVER_HELLO), 2u);
    void* refused = nullptr;
    GcConnConnected connected = {};
    connected.protocol = GC_PROTOCOL_AUTH;
    connected.connId = 13;
    EXPECT_EQ(GcAuthCmdHandler(GC_HANDLER_CONNECTED, nullptr, sizeof(connected), &connected, &refused), 0);
    EXPECT_EQ(refused, nullptr);
    // Losing the current session leaves none current; the other is not promoted.
    GcAuthCmdHandler(GC_HANDLER_CLOSED, nullptr, 0, nullptr, &m_sessions[0]);
    EXPECT_NE(GcAuthCmdQueryServerError(&connId), 0);
}

// The server's notices become posted events of their fixed sizes; replies for transactions that
// are not pending change nothing.
TEST_F(GcAuthSessions, ServerMessagesBecomePostedEvents) {
    ASSERT_EQ(Open(0, 31), 1);
    ASSERT_EQ(Hello(0, 1), 1);
    auto text = [](msgtest::Bytes& out, const std::u16string& s) {
        msgtest::PutLe(out, (u32)s.size(), 2);
        for (char16_t c : s)
            msgtest::PutLe(out, c, 2);
    };
    auto message = [&](u32 id, const std::function<void(msgtest::Bytes&)>& fields) {
        msgtest::Bytes plain;
        msgtest::PutLe(plain, id, 2);
        fields(plain);
        return plain;
    };
    u8 key[16];
    for (u32 n = 0; n < 16; ++n)
        key[n] = (u8)(0xC0 + n);
    const struct {
        msgtest::Bytes plain;
        u32            event;
        u32            bytes;
    } rows[] = {
        {message(11, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 5, 4); b.insert(b.end(), key, key + 16); text(b, u"ann"); text(b, u"bo"); }), GC_EVENT_INVITE, 100},
        {message(12, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 6, 4); text(b, u"cy"); text(b, u"hello"); }), GC_EVENT_WHISPER, 44 + 6 * 2},
        {message(13, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 7, 4); msgtest::PutLe(b, 8, 4); text(b, u"a"); text(b, u"b"); }), GC_EVENT_SERVER_MESSAGE, 2056},
        {message(32, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 9, 4); msgtest::PutLe(b, 10, 2); b.push_back(11); b.push_back(12); text(b, u"dee"); }), GC_EVENT_PLAYER_ONLINE, 56},
        {message(33, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 9, 4); msgtest::PutLe(b, 10, 2); b.push_back(11); b.push_back(12); text(b, u"dee"); }), GC_EVENT_PLAYER_OFFLINE, 56},
        {message(18, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 1, 4); msgtest::PutLe(b, 2, 4); b.insert(b.end(), key, key + 16); text(b, u"e"); text(b, u"f"); text(b, u"notice"); }), GC_EVENT_NOTICE_ADDED, 16},
        {message(19, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 0, 4); }), GC_EVENT_NOTICE_COUNT, 4},
        {message(19, [&](msgtest::Bytes& b) { msgtest::PutLe(b, 3, 4); }), GC_EVENT_SERVER_MESSAGE, 2056},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        Journal().clear();
        const msgtest::Bytes wire = m_servers[0].Encrypt(row.plain);
        ASSERT_EQ(GcAuthCmdHandler(GC_HANDLER_DATA, nullptr, (u32)wire.size(), wire.data(), &m_sessions[0]), 1);
        Pump(20);
        ASSERT_EQ(Count(row.event), 1u);
        EXPECT_EQ(Last(row.event)->data.size(), row.bytes);
    }
    // The invite's record: {key, name, name, value}.
    EXPECT_EQ(GcAuthCmdGetNoticeCount(), 1u);
    // Replies for transactions that do not exist are ignored; message 3 for id 12345 too.
    Journal().clear();
    msgtest::Bytes reply;
    msgtest::PutLe(reply, 3, 2);
    msgtest::PutLe(reply, 12345, 4);
    msgtest::PutLe(reply, 0, 4);
    msgtest::PutLe(reply, 10, 2);  // a friend reply for no transaction: no event 38
    msgtest::PutLe(reply, 12345, 4);
    msgtest::PutLe(reply, 1, 4);
    reply.insert(reply.end(), key, key + 16);
    text(reply, u"g");
    const msgtest::Bytes wire = m_servers[0].Encrypt(reply);
    ASSERT_EQ(GcAuthCmdHandler(GC_HANDLER_DATA, nullptr, (u32)wire.size(), wire.data(), &m_sessions[0]), 1);
    Pump(20);
    EXPECT_EQ(Count(GC_EVENT_FRIEND), 0u);
}

// A server that sends notice after notice fills the table up to its bound: those past it are
// dropped with one Error line and no event 48, a notice of the held ones is still found, and
// clearing the notices makes room again.
TEST_F(GcAuthSessions, NoticesStopAtTheirBound) {
    ASSERT_EQ(Open(0, 41), 1);
    ASSERT_EQ(Hello(0, 1), 1);
    auto notices = [&](u32 id, u32 first, u32 count) {
        msgtest::Bytes plain;
        for (u32 n = first; n < first + count; ++n) {
            msgtest::PutLe(plain, id, 2);
            msgtest::PutLe(plain, n, 4);  // value
            msgtest::PutLe(plain, 0, 4);  // packed time
            msgtest::PutLe(plain, n, 4);  // the key's first word, then zeros
            plain.insert(plain.end(), 12, 0);
            for (u32 text = 0; text < 3; ++text)
                msgtest::PutLe(plain, 0, 2);
        }
        const msgtest::Bytes wire = m_servers[0].Encrypt(plain);
        return GcAuthCmdHandler(GC_HANDLER_DATA, nullptr, (u32)wire.size(), wire.data(), &m_sessions[0]);
    };
    ASSERT_EQ(notices(16, 0, GC_AUTH_NOTICES_MAX - 1), 1);
    ASSERT_EQ(notices(18, GC_AUTH_NOTICES_MAX - 1, 3), 1);
    Pump(20);
    EXPECT_EQ(GcAuthCmdGetNoticeCount(), GC_AUTH_NOTICES_MAX);
    EXPECT_EQ(Count(GC_EVENT_NOTICE_ADDED), 1u);  // the last one held
    EXPECT_EQ(CountLog("Account notices: 10000 are held"), 1u);
    u8 key[16] = {};
    GcAccountNotice notice;
    const u32 last = GC_AUTH_NOTICES_MAX - 1;
    memcpy(key, &last, 4);
    ASSERT_TRUE(GcAuthCmdGetNotice(key, &notice));
    EXPECT_EQ(notice.value, last);
    const u32 dropped = GC_AUTH_NOTICES_MAX;
    memcpy(key, &dropped, 4);
    EXPECT_FALSE(GcAuthCmdGetNotice(key, &notice));

    GcAuthCmdClearNotices();
    ASSERT_EQ(notices(16, 0, 1), 1);
    EXPECT_EQ(GcAuthCmdGetNoticeCount(), 1u);
}

// A session recorded to an event log: neither the connection's key-agreement secret nor the
// key material the peer agreed appears in the log.
std::vector<u8> g_secret;
void CaptureSecret(const u8* secret) {
    g_secret.assign(secret, secret + GC_SECRET_BYTES);
}

class GcAuthRecorded : public GcAuth {
protected:
    void SetUp() override {
        m_logPath = Home() + "/session" + std::to_string(getpid()) + ".log";
        m_recordPath = vytest::Wide(m_logPath);
        GcAuth::SetUp();
    }
    std::string m_logPath;
};

TEST_F(GcAuthRecorded, EventLogHoldsNoSecret) {
    g_secret.clear();
    GcTestSetSecretProc(CaptureSecret);
    Connect(R"({"protocol": "auth", "hello": 16, "secret": true, "send": [{"id": 1, "values": [1, 2]}], "decode": true})");
    const std::string agreed = PeerLine("secret ");
    ASSERT_EQ(agreed.size(), 40u);
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_SERVER_HELLO) == 1; }));
    GcTestSetSecretProc(nullptr);
    ASSERT_EQ(g_secret.size(), GC_SECRET_BYTES);
    std::vector<u8> key;
    for (size_t n = 0; n < agreed.size(); n += 2)
        key.push_back((u8)std::stoul(agreed.substr(n, 2), nullptr, 16));
    m_peer.Stop();
    TearDown();
    std::ifstream file(m_logPath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(log.size(), 100u);  // the connected record and the session's data are in it
    EXPECT_EQ(log.find(std::string(g_secret.begin(), g_secret.end())), std::string::npos);
    EXPECT_EQ(log.find(std::string(key.begin(), key.end())), std::string::npos);
    SetUp();  // for the fixture's own TearDown
}

// The machine id: the stored one while the computer-name hash matches or its count reached 3;
// otherwise a new version-4 GUID stored with count + 1 and the current hash.
TEST_F(GcAuth, MachineIdFollowsTheComputerNameHash) {
    char16_t name[256];
    OsGetComputerName(256, name);
    const u32 hash = StrHashI(name);
    const struct {
        u32  count, hash;
        bool kept;
    } rows[] = {{0, hash, true}, {2, hash + 1, false}, {3, hash + 1, true}, {7, hash + 1, true}, {1, hash ^ 5, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        u8 record[24] = {};
        for (u32 n = 0; n < 16; ++n)
            record[n] = (u8)(0xA0 + n);
        memcpy(record + 16, &row.count, 4);
        memcpy(record + 20, &row.hash, 4);
        WriteArchive(GC_FILE_ID_MACHINE, GC_STREAM_MACHINE_ID, record, sizeof(record));
        GcTestAuthReset();
        u8 id[16];
        GcAuthCmdGetMachineId(id);
        if (row.kept) {
            EXPECT_EQ(0, memcmp(id, record, 16));
            continue;
        }
        EXPECT_NE(0, memcmp(id, record, 16));
        FileArchiveFlush(m_archive, 1);
        const std::vector<u8> stored = ReadArchive(GC_FILE_ID_MACHINE, GC_STREAM_MACHINE_ID);
        ASSERT_EQ(stored.size(), 24u);
        EXPECT_EQ(0, memcmp(stored.data(), id, 16));
        u32 count, storedHash;
        memcpy(&count, stored.data() + 16, 4);
        memcpy(&storedHash, stored.data() + 20, 4);
        EXPECT_EQ(count, row.count + 1);
        EXPECT_EQ(storedHash, hash);
        // Python's uuid module reads the GUID's little-endian fields as version 4.
        vytest::PyPeer python;
        ASSERT_TRUE(python.Start("import sys, uuid\nprint(uuid.UUID(bytes_le=bytes.fromhex(sys.argv[1])).version)\n",
                                 {BytesHex(id, 16)}));
        EXPECT_EQ(python.ReadLine(), "4");
    }
}

// The remembered address counts while it is at most 43,199 seconds old.
u32 g_seconds;
u32 TestSeconds() {
    return g_seconds;
}

TEST_F(GcAuth, RememberedAddressAgesOut) {
    GcTestSetClock(TestSeconds);
    const NetAddress address = Loopback(9, 6112);
    u8 record[28];
    memcpy(record, &address, 24);
    const u32 written = 1000000;
    memcpy(record + 24, &written, 4);
    WriteArchive(GC_FILE_ID_MACHINE, GC_STREAM_ADDRESS, record, sizeof(record));
    const struct {
        u32  age;
        bool kept;
    } rows[] = {{0, true}, {43199, true}, {43200, false}};
    for (const auto& row : rows) {
        g_seconds = written + row.age;
        GcTestAuthReset();
        NetAddress got;
        GcAuthCmdGetRememberedAddress(&got);
        const NetAddress zero = {};
        EXPECT_EQ(0, memcmp(&got, row.kept ? &address : &zero, 24)) << row.age;
    }
}

}  // namespace
