// The send path of a connection: both encoders against the wire layout written out by hand, the
// send buffer's split, the flush queue, the traffic counters and the key-agreement block setting.
#include "Support/MsgTestPeer.h"
#include "MsgFieldKit.h"

#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConnPriv.h"

#include "Base/Os/OsReg.h"
#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace msgtest;

using msgtest::W;

namespace {

constexpr u32 PROTOCOL_SEND = 0x53;

// Word 0 is the message id; each further word is one field, in the order of SEvery's members. The
// two fields after MSG_FIELD_STRUCT describe one element, which may repeat up to 3 times.
// MSG_FIELD_VARCOUNT with 1, 6 allows six 2-byte units (12 bytes); with 0, 4 it allows four single
// bytes.
const u32 s_every[] = {1,
                       W(MSG_FIELD_U32, 0, 0),
                       W(MSG_FIELD_U32B, 0, 0),
                       W(MSG_FIELD_U32X2, 0, 0),
                       W(MSG_FIELD_U32X3, 0, 0),
                       W(MSG_FIELD_INT, 0, 2),
                       W(MSG_FIELD_INTB, 0, 3),
                       W(MSG_FIELD_BLOCK, 0, 5),
                       W(MSG_FIELD_BLOCKB, 0, 3),
                       W(MSG_FIELD_VARCOUNT, 1, 6),
                       W(MSG_FIELD_VAR, 0, 0),
                       MsgFieldString(8),
                       W(MSG_FIELD_VARCOUNT, 0, 4),
                       W(MSG_FIELD_VARB, 0, 0),
                       W(MSG_FIELD_STRUCT, 0, 3),
                       W(MSG_FIELD_U32, 0, 0),
                       MsgFieldString(4)};
const u32 s_big[] = {2, W(MSG_FIELD_BLOCK, 0, 500)};
// A message with no fields: its whole wire form is the two bytes 03 80, which makes it the
// cheapest one for the queue and handshake tests.
const u32 s_empty[] = {3};

#pragma pack(push, 1)
// The in-memory record that MsgConnSend reads. It must follow s_every member for member and stay
// packed, because g and h have odd sizes and padding would shift what comes after them. Arrays
// have their maximum length here, and numbers take a full u32 even where the wire uses fewer
// bytes.
struct SEvery {
    u32      id;
    u32      a, b, c[2], d[3], e, f;
    u8       g[5], h[3];
    u32      varCount;
    u8       var[12];
    char16_t text[8];
    u32      varCount2;
    u8       var2[4];
    u32      elements;
    struct {
        u32      x;
        char16_t s[4];
    } element[3];
};
#pragma pack(pop)
static_assert(sizeof(SEvery) == 4 + 4 + 4 + 8 + 12 + 4 + 4 + 5 + 3 + 4 + 12 + 16 + 4 + 4 + 4 + 3 * 12);

// SetUp calls this before each test, but the channel table outlives a test, so the static flag
// lets only the first call in the process register.
void RegisterSendOnce() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    // Definition sizes are counted in u32 words, not bytes, hence the division by 4.
    const MsgSendDef defs[] = {{s_every, (u32)(sizeof(s_every) / 4)}, {s_big, 2}, {s_empty, 1}};
    MsgChannelRegister(PROTOCOL_SEND, nullptr, defs, 3, nullptr, 0);
}

// elements may be at most 3, the length of SEvery::element. Members not set here stay zero, which
// also terminates the strings.
SEvery Sample(u32 elements) {
    SEvery r = {};
    r.id = 1;
    r.a = 0x11223344;
    r.b = 0xA0B0C0D0;
    r.c[0] = 5, r.c[1] = 6;
    r.d[0] = 7, r.d[1] = 8, r.d[2] = 0xFFFFFFFF;
    // e and f go out in 2 and 3 bytes, so their values are chosen to fit those widths and still
    // fill the top byte of each.
    r.e = 0x1234;
    r.f = 0xABCDEF;
    for (u32 n = 0; n < 5; ++n)
        r.g[n] = (u8)(0x40 + n);
    r.h[0] = 1, r.h[1] = 2, r.h[2] = 3;
    r.varCount = 5;  // 10 bytes
    for (u32 n = 0; n < 10; ++n)
        r.var[n] = (u8)(0x80 + n);
    // Seven characters, the most that fit in text[8] with a terminator. The copy leaves the
    // terminator out; the zeroed record supplies it. The euro sign shows that both bytes of a
    // character are sent.
    std::u16string text = u"Hello\u20ac!";
    std::copy(text.begin(), text.end(), r.text);
    r.varCount2 = 0;
    r.elements = elements;
    for (u32 n = 0; n < elements; ++n) {
        r.element[n].x = 100 + n;
        r.element[n].s[0] = (char16_t)(u'x' + n);
    }
    return r;
}

// The message as the wire layout spells it out.
Bytes Expected(const SEvery& r) {
    Bytes out;
    // The id goes out with 0x8000 added: message 1 becomes the bytes 01 80.
    PutLe(out, 0x8001, 2);
    for (u32 v : {r.a, r.b, r.c[0], r.c[1], r.d[0], r.d[1], r.d[2]})
        PutLe(out, v, 4);
    PutLe(out, r.e, 2);
    PutLe(out, r.f, 3);
    out.insert(out.end(), r.g, r.g + 5);
    out.insert(out.end(), r.h, r.h + 3);
    // The count on the wire is in units, not bytes: 5 is written and 10 bytes follow.
    PutLe(out, r.varCount, 2);
    out.insert(out.end(), r.var, r.var + 2 * r.varCount);
    // Strings carry their length in characters, without the terminator, and the terminator itself
    // is not sent.
    PutLe(out, 7, 2);
    for (u32 n = 0; n < 7; ++n)
        PutLe(out, r.text[n], 2);
    // The empty second variable field is just its 2-byte count. The element count after it takes a
    // single byte.
    PutLe(out, 0, 2);
    PutLe(out, r.elements, 1);
    for (u32 n = 0; n < r.elements; ++n) {
        PutLe(out, r.element[n].x, 4);
        PutLe(out, 1, 2);
        PutLe(out, r.element[n].s[0], 2);
    }
    return out;
}

// The same message as an argument list for MsgConnSendArgs: numbers by value, arrays one word per
// item, blocks, variable data and strings as pointers. That is 18 words plus 2 per element. The
// pointers lead into r, so r must outlive the send; a temporary would leave them dangling.
std::vector<uintptr_t> Words(const SEvery& r) {
    std::vector<uintptr_t> words = {r.id, r.a, r.b, r.c[0], r.c[1], r.d[0], r.d[1], r.d[2], r.e, r.f,
                                    (uintptr_t)r.g, (uintptr_t)r.h, r.varCount, (uintptr_t)r.var,
                                    (uintptr_t)r.text, r.varCount2, (uintptr_t)nullptr, r.elements};
    for (u32 n = 0; n < r.elements; ++n) {
        words.push_back(r.element[n].x);
        words.push_back((uintptr_t)r.element[n].s);
    }
    return words;
}

class MsgConnSendPath : public testing::Test {
protected:
    void SetUp() override { RegisterSendOnce(); }
    // Closes what the test left open. A test that closes a connection itself must also take it out
    // of m_conns, or it would be closed twice. The clock hook is global and is reset so that the
    // next test does not inherit it.
    void TearDown() override {
        for (MsgConn* mc : m_conns)
            MsgConnClose(mc, 0, 0);
        MsgTestSetClock(nullptr);
    }
    // Gives a connection that is ready to send: creating it sends the client's key record, and
    // feeding the server's record completes the exchange. The same CServer must decrypt the
    // traffic later, as it holds the matching cipher state.
    MsgConn* Connect(CServer& server) {
        const Bytes block = UnitKeyBlock();
        MsgConn* mc = MsgConnCreate(nullptr, PROTOCOL_SEND, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        EXPECT_NE(nullptr, mc);
        m_conns.push_back(mc);
        const Bytes record = server.KeyRecord();
        EXPECT_EQ(1u, MsgConnFeed(mc, record.data(), (u32)record.size(), nullptr));
        return mc;
    }
    std::vector<MsgConn*> m_conns;
};

// Milliseconds; tests advance it by hand, so timing results are exact.
u32 s_clock = 0;
u32 TestClock() { return s_clock; }

}  // namespace

TEST_F(MsgConnSendPath, WordListAndRecordGiveTheWireLayout) {
    // No element, one, and the maximum of three.
    for (u32 elements : {0u, 1u, 3u}) {
        CServer server;
        MsgConn* mc = Connect(server);
        // Created after Connect, so the client's key record is not captured and all captured bytes
        // are cipher text.
        CSent sent;
        const SEvery r = Sample(elements);
        const std::vector<uintptr_t> words = Words(r);
        MsgConnSendArgs(mc, words.data(), (u32)words.size());
        MsgConnSend(mc, sizeof(r), &r);
        EXPECT_TRUE(sent.all.empty());  // buffered until the flush
        MsgConnFlush(mc);
        ASSERT_EQ(1u, sent.chunks.size());
        const Bytes plain = server.Decrypt(sent.all);
        const Bytes expected = Cat(Expected(r), Expected(r));
        EXPECT_EQ(expected, plain) << elements;
    }
}

// Four messages of 502 bytes make 2008, more than one buffer but less than two. The buffer is
// filled to its last byte and sent, even though that cuts a message in two; the remainder waits.
TEST_F(MsgConnSendPath, LongMessagesSplitAtTheBufferSize) {
    CServer server;
    MsgConn* mc = Connect(server);
    CSent sent;
    Bytes block(500);
    for (u32 n = 0; n < 500; ++n)
        block[n] = (u8)n;
    Bytes expected;
    for (int n = 0; n < 4; ++n) {
        const uintptr_t words[] = {2, (uintptr_t)block.data()};
        MsgConnSendArgs(mc, words, 2);
        PutLe(expected, 0x8002, 2);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    ASSERT_EQ(1u, sent.chunks.size());
    EXPECT_EQ(MSGCONN_SEND_BUFFER_BYTES, sent.chunks[0].size());
    EXPECT_EQ(4 * 502 - MSGCONN_SEND_BUFFER_BYTES, MsgConnGetPendingBytes(mc));
    MsgConnFlushPending(mc);
    MsgConnFlushPending(mc);  // nothing left: nothing sent
    ASSERT_EQ(2u, sent.chunks.size());
    // The cipher runs on from one chunk to the next, so the chunks are decrypted joined and in
    // order.
    EXPECT_EQ(expected, server.Decrypt(sent.all));
}

TEST_F(MsgConnSendPath, SendingBeforeTheKeyExchangeIsDropped) {
    CSent sent;
    const Bytes block = UnitKeyBlock();
    MsgConn* mc = MsgConnCreate(nullptr, PROTOCOL_SEND, nullptr, (u32)block.size(), block.data(), 0, nullptr);
    m_conns.push_back(mc);
    // The capture starts before the connection here, so it sees the record sent during creation.
    // Byte 0 is the record type and byte 1 its whole length, these two bytes included.
    ASSERT_EQ(1u, sent.chunks.size());  // the client's key record
    EXPECT_EQ(0, sent.chunks[0][0]);
    EXPECT_EQ(sent.chunks[0].size(), sent.chunks[0][1]);
    const uintptr_t words[] = {3};
    MsgConnSendArgs(mc, words, 1);
    const u32 id = 3;
    MsgConnSend(mc, 4, &id);
    // Neither send call keeps anything for later: the messages are gone, not queued until the keys
    // are agreed.
    EXPECT_EQ(0u, MsgConnGetPendingBytes(mc));
    EXPECT_EQ(1u, sent.chunks.size());
}

TEST_F(MsgConnSendPath, FlushQueueSendsWaitingConnectionsInOrder) {
    MsgTestSetClock(TestClock);
    s_clock = 100000;
    MsgQueue* queue = MsgQueueCreate(16);
    EXPECT_TRUE(std::isinf(MsgQueueTimeToFlush(queue)));
    MsgQueueFlush(queue);  // nothing waits: nothing changes
    CServer serverA(1), serverB(2);
    MsgConn* a = Connect(serverA);
    MsgConn* b = Connect(serverB);
    MsgConnSetQueue(a, queue);
    MsgConnSetQueue(b, queue);
    CSent sent;
    const uintptr_t words[] = {3};
    MsgConnSendArgs(a, words, 1);
    MsgConnSendArgs(b, words, 1);
    MsgConnSendArgs(a, words, 1);  // a moves behind b
    EXPECT_LE(MsgQueueTimeToFlush(queue), 0.0f);  // the first flush is due at once
    MsgQueueFlush(queue);
    // One chunk per connection, b first. The two messages of a share a chunk because they were
    // buffered together.
    ASSERT_EQ(2u, sent.chunks.size());
    EXPECT_EQ(Bytes({0x03, 0x80}), serverB.Decrypt(sent.chunks[0]));
    EXPECT_EQ(Bytes({0x03, 0x80, 0x03, 0x80}), serverA.Decrypt(sent.chunks[1]));
    EXPECT_TRUE(std::isinf(MsgQueueTimeToFlush(queue)));

    s_clock += 5;
    MsgConnSendArgs(b, words, 1);
    // The last flush was at 100000 and the interval is 16 ms, so the next is due at 100016; at
    // 100005 that leaves 11 ms.
    EXPECT_FLOAT_EQ(0.011f, MsgQueueTimeToFlush(queue));
    // The new interval counts from the same last flush: due at 100004, which is 1 ms ago.
    MsgQueueSetInterval(queue, 4);
    EXPECT_FLOAT_EQ(-0.001f, MsgQueueTimeToFlush(queue));
    s_clock += 60000;  // after a long pause the next frame flushes at once
    EXPECT_LT(MsgQueueTimeToFlush(queue), 0.0f);
    MsgConnClose(b, 0, 0);  // leaves the queue
    // b was connected last, so it is the back entry; TearDown must not close it again.
    m_conns.pop_back();
    EXPECT_TRUE(std::isinf(MsgQueueTimeToFlush(queue)));
    MsgConnSendArgs(a, words, 1);
    MsgQueueDestroy(queue);  // unlinks its members
    MsgConnFlushPending(a);
    // Just one chunk more than after the first flush, although both b and a had a message buffered
    // since then. a remains usable after its queue is gone.
    EXPECT_EQ(3u, sent.chunks.size());
}

TEST_F(MsgConnSendPath, TrafficCountersGiveByteRates) {
    MsgTestSetClock(TestClock);
    static u32 s_run = 0;
    // The step per run keeps repeated runs in one process apart, and the start is a multiple of
    // 512, so each step of 512 below enters a new bucket exactly.
    s_clock = 0x40000000 + ++s_run * 0x100000;  // far from every bucket of earlier traffic and runs
    EXPECT_EQ(0u, MsgPerfGetRate(MSG_PERF_SEND));
    MsgPerfAdd(MSG_PERF_SEND, 1000);
    EXPECT_EQ(0u, MsgPerfGetRate(MSG_PERF_SEND));  // everything in the current bucket
    s_clock += 512;
    MsgPerfAdd(MSG_PERF_SEND, 2000);
    MsgPerfAdd(MSG_PERF_SEND, 48);
    s_clock += 512;
    // The oldest bucket only marks where the time span begins; its 1000 bytes are not counted.
    // That leaves 2000 + 48 bytes over 1024 ms, or 2000 bytes per second.
    EXPECT_EQ(2048u * 1000 / 1024, MsgPerfGetRate(MSG_PERF_SEND));
    s_clock += 2560 + 100;  // the oldest bucket is 3,584 ms old
    // Ages are taken from bucket starts, so the extra 100 ms do not count: 2048000 / 3584 gives
    // 571.
    EXPECT_EQ(2048u * 1000 / 3584, MsgPerfGetRate(MSG_PERF_SEND));
    s_clock += 1024;  // the oldest is beyond 4,096 ms; the next is the current one: no traffic since
    EXPECT_EQ(0u, MsgPerfGetRate(MSG_PERF_SEND));
    // A connection's traffic counts with 52 bytes per chunk.
    CServer server;
    s_clock += 8192;
    // The server's key record is received here and forms the oldest bucket, which starts the span
    // without adding its bytes to the rate below.
    MsgConn* mc = Connect(server);
    s_clock += 512;
    const Bytes wire = server.Encrypt({0x03, 0x00});
    // Only the first byte of the two-byte message is fed: bytes count as they arrive, not when a
    // message is complete. The rate is 53000 / 1024, or 51.
    MsgConnFeed(mc, wire.data(), 1, nullptr);
    s_clock += 512;
    EXPECT_EQ((1u + 52) * 1000 / 1024, MsgPerfGetRate(MSG_PERF_RECV));
}

TEST(MsgKeyBlock, ReadFromTheProgramsSetting) {
    // A store of this test's own.
    const std::string home = testing::TempDir() + "msgkey_" + std::to_string(getpid());
    const char* oldConfig = getenv("XDG_CONFIG_HOME");
    // A copy, because setenv may invalidate the pointer from getenv. Afterwards oldConfig only
    // tells whether the variable was set at all.
    const std::string saved = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, key);
    std::u16string hex;
    // Mixed case on purpose: digits of either case must be read.
    const char digits[] = "0123456789aBcDeF";
    // Two digits per byte, high digit first. The indices run 0, 7, 15, 6, so the block begins with
    // 0x07, 0xF6.
    for (u32 n = 0; n < MSG_KEY_BLOCK_BYTES * 2; ++n)
        hex += (char16_t)digits[(n * 7 + n / 2) % 16];
    OsRegSetString(key, u"MsgKeyBlock", hex.c_str());
    u32 bytes = 0;
    const u8* block = static_cast<const u8*>(MsgGetKeyBlock(&bytes));
    ASSERT_EQ(MSG_KEY_BLOCK_BYTES, bytes);
    for (u32 n = 0; n < bytes; ++n)
        ASSERT_EQ(std::stoul(std::string(hex.begin() + 2 * n, hex.begin() + 2 * n + 2), nullptr, 16), block[n]);
    // One digit too few, one too many, a character that is no hex digit, and an empty value. Each
    // must also set the size back to 0.
    for (const std::u16string& bad : {hex.substr(1), hex + u"0", hex.substr(0, 10) + u"g" + hex.substr(11), std::u16string()}) {
        OsRegSetString(key, u"MsgKeyBlock", bad.c_str());
        EXPECT_EQ(nullptr, MsgGetKeyBlock(&bytes));
        EXPECT_EQ(0u, bytes);
    }
    OsRegDeleteValue(key, u"MsgKeyBlock");
    EXPECT_EQ(nullptr, MsgGetKeyBlock(&bytes));
    OsRegCloseKey(key);
    std::filesystem::remove_all(home);
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Without a valid block the agreement gives zeros: an empty client value, and the RC4 key
// input is the server's payload itself.
TEST_F(MsgConnSendPath, InvalidKeyBlockAgreesOnZeros) {
    RegisterSendOnce();
    Bytes block = UnitKeyBlock();
    block[0] = 2;  // version
    // The full size with the wrong version, then a block one byte short of its end at 72 + 64 =
    // 136.
    for (u32 blockBytes : {(u32)block.size(), 135u}) {
        CSent sent;
        MsgConn* mc = MsgConnCreate(nullptr, PROTOCOL_SEND, nullptr, blockBytes, block.data(), 0, nullptr);
        ASSERT_NE(nullptr, mc);
        m_conns.push_back(mc);
        // A value of zero is sent as no bytes at all: just the type and the length 2.
        EXPECT_EQ(Bytes({0, 2}), sent.all);
        u8 payload[20];
        for (u32 n = 0; n < 20; ++n)
            payload[n] = (u8)(3 * n + 1);
        Bytes record = {1, 22};
        record.insert(record.end(), payload, payload + 20);
        ASSERT_EQ(1u, MsgConnFeed(mc, record.data(), 22, nullptr));
        MsgRc4 server;
        MsgRc4Init(&server, 20, payload);
        const uintptr_t words[] = {3};
        MsgConnSendArgs(mc, words, 1);
        MsgConnFlush(mc);
        Bytes plain(2);
        // The first chunk is the key record, so the message is the last one. A fresh cipher
        // decrypts it, as these are the first bytes sent under the key.
        MsgRc4Process(&server, plain.data(), sent.chunks.back().data(), 2);
        EXPECT_EQ(Bytes({0x03, 0x80}), plain);
    }
}

// The block is a setting: whatever numbers it holds, the agreement runs without an assertion.
// Rows whose results do not depend on the drawn exponent: the client's value and the agreed one.
TEST_F(MsgConnSendPath, KeyBlocksOfAnyNumbersAgree) {
    // Block layout used below: version at 0, generator at 4, modulus p at 8, server value Y at 72,
    // the last two 64 bytes each.
    struct Row {
        const char* name;
        u32         generator;
        u8          modulusLow;   // byte 0 of p
        u8          modulusFill;  // bytes 1-63 of p
        u8          serverFill;   // every byte of Y, or 0 for Y = 1
        Bytes       record;       // the client's key record
        u8          agreed;       // key byte 0 (the rest 0)
    };
    // The client sends g^x mod p and agrees on Y^x mod p. With g = 0 the first is 0 but Y = 1
    // still agrees on 1; with p = 2 and g = 3 both are 1; with Y = p the agreed value is 0.
    const Row rows[] = {
        {"modulus 0", 2, 0, 0, 0, {0, 2}, 0},
        {"modulus 1", 2, 1, 0, 0, {0, 2}, 0},
        {"generator 0", 0, 0xFF, 0xFF, 0, {0, 2}, 1},
        {"generator 1", 1, 0xFF, 0xFF, 0, {0, 6, 1, 0, 0, 0}, 1},
        {"even modulus", 1, 0xFE, 0xFF, 0, {0, 6, 1, 0, 0, 0}, 1},
        {"modulus 2", 3, 2, 0, 0, {0, 6, 1, 0, 0, 0}, 1},
        {"server value equal to the modulus", 1, 0xFF, 0xFF, 0xFF, {0, 6, 1, 0, 0, 0}, 0},
    };
    for (const Row& row : rows) {
        Bytes block = UnitKeyBlock();
        std::memcpy(block.data() + 4, &row.generator, 4);
        block[8] = row.modulusLow;
        std::memset(block.data() + 9, row.modulusFill, 63);
        if (row.serverFill)
            std::memset(block.data() + 72, row.serverFill, 64);
        CSent sent;
        MsgConn* mc = MsgConnCreate(nullptr, PROTOCOL_SEND, nullptr, (u32)block.size(), block.data(), 0, nullptr);
        ASSERT_NE(nullptr, mc) << row.name;
        m_conns.push_back(mc);
        EXPECT_EQ(row.record, sent.all) << row.name;
        u8 agreed[MSG_SECRET_BYTES] = {row.agreed};
        // The key bytes can still be read here because no server record has been fed; using it
        // wipes them.
        EXPECT_EQ(0, std::memcmp(agreed, mc->keyBytes, sizeof(agreed))) << row.name;
    }
}

// A secret longer than 20 bytes counts with its first 20, the caller's copy is left alone, and
// the agreed key bytes and the key record are wiped once the key record has been used.
TEST_F(MsgConnSendPath, SecretIsCutTo20BytesAndKeyMaterialIsWiped) {
    u8 secret[32];
    for (u32 n = 0; n < 32; ++n)
        secret[n] = (u8)(7 * n + 3);
    const Bytes saved(secret, secret + 32);
    Bytes block = UnitKeyBlock();
    block[4] = 3;  // g = 3: the client's value depends on every word of the exponent (2^x would not)
    // Each call makes a new connection from the current secret and returns the record it sent.
    // Equal records mean that the same exponent was derived.
    auto clientRecord = [&](u32 secretBytes) {
        CSent sent;
        MsgConn* mc = MsgConnCreate(nullptr, PROTOCOL_SEND, nullptr, (u32)block.size(), block.data(), secretBytes, secret);
        m_conns.push_back(mc);
        EXPECT_EQ(1u, sent.chunks.size());
        return sent.chunks.empty() ? Bytes() : sent.chunks[0];
    };
    const Bytes whole = clientRecord(32);
    EXPECT_EQ(saved, Bytes(secret, secret + 32));
    EXPECT_EQ(whole, clientRecord(20));
    secret[25] ^= 0x55;  // beyond the 20 bytes that count
    EXPECT_EQ(whole, clientRecord(32));
    // Byte 19 is the last one that counts, so changing it must change the record.
    secret[19] ^= 0x55;
    EXPECT_NE(whole, clientRecord(20));

    // The agreed value is 1: key bytes {1, 0, ...} until the key record has used them.
    MsgConn* mc = m_conns.back();
    u8 agreed[MSG_SECRET_BYTES] = {1};
    EXPECT_EQ(0, std::memcmp(agreed, mc->keyBytes, sizeof(agreed)));
    CServer server;
    const Bytes record = server.KeyRecord();
    ASSERT_EQ(1u, MsgConnFeed(mc, record.data(), (u32)record.size(), nullptr));
    // Also compared with keyBytes, so it must be at least as long as that array.
    const u8 zeros[MSGCONN_HANDSHAKE_BYTES] = {};
    EXPECT_EQ(0, std::memcmp(zeros, mc->keyBytes, sizeof(mc->keyBytes)));
    EXPECT_EQ(0, std::memcmp(zeros, mc->handshake, sizeof(mc->handshake)));
    EXPECT_EQ(0, std::memcmp(&mc->recvCipher, &mc->sendCipher, sizeof(MsgRc4)));  // one start for both directions
    // This holds only before any traffic, since each byte processed advances a cipher's state.
    EXPECT_EQ(0, std::memcmp(&server.toClient, &mc->recvCipher, sizeof(MsgRc4)));
}

// EXPECT_DEATH runs its statement in a child process, so mc stays unchanged here and each case
// starts from the same connection. The texts are regular expressions matched against the child's
// error output.
TEST_F(MsgConnSendPath, MismatchedCallersAreProgrammingErrors) {
    CServer server;
    MsgConn* mc = Connect(server);
    const SEvery r = Sample(1);
    std::vector<uintptr_t> words = Words(r);
    std::vector<uintptr_t> extra = words;
    extra.push_back(0);
    EXPECT_DEATH(MsgConnSendArgs(mc, words.data(), (u32)words.size() - 1), "MsgDefErr: 1");
    EXPECT_DEATH(MsgConnSendArgs(mc, extra.data(), (u32)extra.size()), "MsgDefErr: 1");
    EXPECT_DEATH(MsgConnSend(mc, sizeof(r) - 1, &r), "MsgDefErr: 1");
    EXPECT_DEATH(MsgConnSend(mc, sizeof(r) + 4, &r), "MsgDefErr: 1");
    SEvery longText = r;
    // Fills all 8 characters and leaves no terminator, so the length is no longer below the limit
    // of 8.
    for (char16_t& c : longText.text)
        c = u'z';
    EXPECT_DEATH(MsgConnSend(mc, sizeof(longText), &longText), "strLen < MSG_FIELD_COUNT_GET");
    SEvery tooMany = r;
    tooMany.elements = 4;
    EXPECT_DEATH(MsgConnSend(mc, sizeof(tooMany), &tooMany), "structCount <= MSG_FIELD_COUNT_GET");
    SEvery bigCount = r;
    // Seven units of 2 bytes are 14, above the 12 allowed.
    bigCount.varCount = 7;
    EXPECT_DEATH(MsgConnSend(mc, sizeof(bigCount), &bigCount), "varBytes <= maxVarBytes");
    const uintptr_t unknown[] = {9};
    EXPECT_DEATH(MsgConnSendArgs(mc, unknown, 1), "messageId < channel->m_sendMsgs.Count");
    EXPECT_DEATH(MsgConnSendArgs(mc, words.data(), 0), "count");
    // The new context is set only in the child. It does not know this connection, so closing it as
    // player 3 fails the check.
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(0));
            MsgConnClose(mc, 0, 3);
        },
        "prop->msgConns\\[playerId\\] == msgConn");
    // Without a server record the connection never becomes encrypted. Sending in that state is
    // dropped quietly, but an explicit flush asserts.
    EXPECT_DEATH(MsgConnFlush(MsgConnCreate(nullptr, PROTOCOL_SEND, nullptr, 0, nullptr, 0, nullptr)),
                 "mc->mode == MSGCONN_MODE_ENCRYPTED");
}
