// The receive path of a connection: handshake records, then decryption and the resumable
// decoder, against messages and records built from the wire and record layouts by the test's
// own model.
#include "Support/MsgTestPeer.h"
#include "MsgFieldKit.h"

#include "Net/Msg/Msg.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace msgtest;

using msgtest::W;

namespace {

// ---- A model of the layouts ---------------------------------------------------------------------
// The record room of a layout, computed from the record column alone.
u32 RecordRoom(const std::vector<u32>& layout, bool decoded) {
    // The room starts at 4 for the id, which the record holds as a u32. An elementStart of 0 means
    // no array was met, because an array's first element starts at offset 8 or later.
    u32 room = 4, last = 0, elementStart = 0, maxCount = 0;
    for (size_t n = 1; n < layout.size(); ++n) {
        const u32 kind = MSG_FIELD_KIND_GET(layout[n]), count = MSG_FIELD_COUNT_GET(layout[n]);
        switch (kind) {
        case 2: room += 8; break;
        case 3: room += 12; break;
        case 5: case 9: room += count; break;
        // Variable data takes the room of its maximum count, not of what arrived, so the fields
        // behind it keep fixed offsets.
        case 6: case 10: room += last; break;
        case 7: room += 2 * count; break;
        // The size index is a shift: a maximum of 8 with index 1 reserves 16 bytes for the data,
        // behind the 4 bytes of the count itself.
        case 11: last = count << MSG_FIELD_INDEX_GET(layout[n]); room += 4; break;
        // The words behind a struct word describe one element, so the room from here to the end of
        // the loop is that of a single element.
        case 12: room += 4; elementStart = room; maxCount = count; break;
        default: room += 4; break;
        }
    }
    // One element is already in the room. A decoded record holds one more than the maximum count,
    // so maxCount elements are added: 0x102 reaches 12 bytes in the loop, then adds 4 * 4 and
    // gives 28.
    if (elementStart)
        room += (room - elementStart) * (decoded ? maxCount : maxCount - 1);
    return room;
}

// One message in both of its forms. Bytes the fields don't reach stay zero in the record, and
// comparing the whole room checks those zeros too.
struct SMessage {
    Bytes wire;    // u16 id, then the fields
    Bytes record;  // the decoded record, its whole room
};

// Draws layouts and messages from one seeded generator, so a seed and the same order of calls
// repeat the same results. Adding or reordering a draw changes everything generated behind it.
class CModel {
public:
    explicit CModel(u32 seed) : m_random(seed) {}

    // Gives 0 to below - 1. A bound of 0 returns 0 without dividing and without using up a random
    // number.
    u32 Next(u32 below) { return below ? (u32)(m_random() % below) : 0; }

    // A random layout that passes validation with the receive limit.
    std::vector<u32> Layout(u32 id) {
        std::vector<u32> layout = {id};
        const u32 fields = Next(6);
        for (u32 n = 0; n < fields; ++n)
            AddField(layout, false);
        // About one layout in three ends in an array of up to 1 to 6 elements. It has to come
        // last, because all words behind the struct word belong to its element.
        if (Next(3) == 0) {
            layout.push_back(W(MSG_FIELD_STRUCT, 0, 1 + Next(6)));
            const u32 element = 1 + Next(3);
            for (u32 n = 0; n < element; ++n)
                AddField(layout, true);
        }
        return layout;
    }

    SMessage Message(const std::vector<u32>& layout) {
        SMessage msg;
        PutLe(msg.wire, layout[0], 2);
        // The full room is zeroed before any field is written. String terminators, unused variable
        // data and absent elements are never written later and rely on this.
        msg.record.assign(RecordRoom(layout, true), 0);
        // The id takes 2 bytes on the wire but 4 in the record, which is why the first field is at
        // offset 4.
        PutRecord(msg.record, 0, layout[0]);
        u32 at = 4;
        Fields(layout, 1, msg, at);
        return msg;
    }

private:
    void AddField(std::vector<u32>& layout, bool small) {
        // Fields inside an array get a smaller limit, since their room is multiplied by the number
        // of elements.
        const u32 limit = small ? 16 : 64;
        // Values 5 to 8 all fall to the default, so a count with its variable data comes up in
        // four draws of nine.
        switch (Next(9)) {
        case 0: layout.push_back(W(Next(2), 0, 0)); break;
        case 1: layout.push_back(W(2 + Next(2), 0, 0)); break;
        case 2: layout.push_back(W(Next(2) ? MSG_FIELD_INT : MSG_FIELD_INTB, 0, 1 + Next(4))); break;
        case 3: layout.push_back(W(Next(2) ? MSG_FIELD_BLOCK : MSG_FIELD_BLOCKB, 0, 1 + Next(limit))); break;
        // The count includes the terminator and is an even number from 2 to the limit.
        case 4: layout.push_back(MsgFieldString(2 * (1 + Next(limit / 2)))); break;
        default: {
            const u32 index = Next(3);
            // Shifting the limit down by the index keeps the data within the limit in bytes: with
            // 64 and index 2 the count is at most 16, which is 64 bytes again. The data word must
            // follow its count directly.
            layout.push_back(W(MSG_FIELD_VARCOUNT, index, 1 + Next(limit >> index)));
            layout.push_back(W(Next(2) ? MSG_FIELD_VAR : MSG_FIELD_VARB, 0, 0));
            break;
        }
        }
    }

    // Copied bytewise because a field can sit at an odd offset, for example behind a block of 3
    // bytes.
    static void PutRecord(Bytes& record, u32 at, u32 value) { std::memcpy(record.data() + at, &value, 4); }

    // Puts the same bytes on the wire and in the record. It leaves the record offset alone; the
    // caller advances it, often by more than was written.
    void RandomBytes(Bytes& wire, Bytes& record, u32 at, u32 bytes) {
        for (u32 n = 0; n < bytes; ++n) {
            const u8 b = (u8)m_random();
            wire.push_back(b);
            record[at + n] = b;
        }
    }

    // Fields from layout[first] to the end; the array's elements repeat the rest.
    void Fields(const std::vector<u32>& layout, size_t first, SMessage& msg, u32& at) {
        // The two sizes are local to the call, so each array element starts with its own. varBytes
        // is what this message carries, varRoom what the record reserves.
        u32 varBytes = 0, varRoom = 0;
        for (size_t n = first; n < layout.size(); ++n) {
            const u32 kind = MSG_FIELD_KIND_GET(layout[n]), count = MSG_FIELD_COUNT_GET(layout[n]);
            const u32 index = MSG_FIELD_INDEX_GET(layout[n]);
            switch (kind) {
            case 0: case 1: RandomBytes(msg.wire, msg.record, at, 4); at += 4; break;
            case 2: RandomBytes(msg.wire, msg.record, at, 8); at += 8; break;
            case 3: RandomBytes(msg.wire, msg.record, at, 12); at += 12; break;
            case 4: case 8: {
                // Four bytes need their own mask, because shifting a 32-bit value by 32 is
                // undefined. For 3 bytes the mask is 0xFFFFFF.
                const u32 value = (u32)m_random() & (count == 4 ? 0xFFFFFFFFu : (1u << (8 * count)) - 1);
                // The wire carries just the low count bytes, while the record holds the value
                // widened to 4.
                PutLe(msg.wire, value, count);
                PutRecord(msg.record, at, value);
                at += 4;
                break;
            }
            case 5: case 9: RandomBytes(msg.wire, msg.record, at, count); at += count; break;
            case 11: {
                // The maximum itself is a valid count, hence count + 1 as the bound; 0 is possible
                // too and then no data follows.
                const u32 value = Next(count + 1);
                PutLe(msg.wire, value, 2);
                PutRecord(msg.record, at, value);
                at += 4;
                varBytes = value << index;
                varRoom = count << index;
                break;
            }
            // The offset moves by the reserved room, not by the bytes written. With index 1, a
            // count of 3 out of 8 writes 6 bytes and moves on by 16.
            case 6: case 10: RandomBytes(msg.wire, msg.record, at, varBytes); at += varRoom; break;
            case 7: {
                // At most count - 1 characters, which leaves room for the terminator. The
                // terminator isn't sent; it is the zero already in the record.
                const u32 chars = Next(count);
                PutLe(msg.wire, chars, 2);
                RandomBytes(msg.wire, msg.record, at, 2 * chars);
                at += 2 * count;
                break;
            }
            case 12: {
                const u32 elements = Next(count + 1);
                // An array's element count is a single byte on the wire, unlike the 2 bytes of
                // variable counts and string lengths.
                PutLe(msg.wire, elements, 1);
                PutRecord(msg.record, at, elements);
                at += 4;
                // Each element runs the remaining words again. The offset is passed by reference,
                // so elements follow each other without gaps.
                for (u32 e = 0; e < elements; ++e)
                    Fields(layout, n + 1, msg, at);
                // The words behind the struct word were used up by the elements. Going on with the
                // loop would add one element too many, even for a count of 0.
                return;
            }
            }
        }
    }

    std::mt19937 m_random;
};

// ---- Fixture ------------------------------------------------------------------------------------
// The log lines written while it lives.
class CLogLines {
public:
    using Line = std::pair<u32, std::u16string>;
    CLogLines() {
        // The sink is a plain function without a user argument, so it finds the object through
        // this pointer. It is set before registering so that the first line already has a target,
        // and just one object can live at a time.
        Current() = this;
        EXPECT_TRUE(LogSinkRegister(Sink));
    }
    ~CLogLines() {
        // Unregistered before the pointer is cleared, the reverse of the constructor's order.
        LogSinkUnregister(Sink);
        Current() = nullptr;
    }
    // Returns a copy taken under the lock, so the caller can compare it while the sink may still
    // append.
    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }

private:
    static CLogLines*& Current() {
        static CLogLines* s_current = nullptr;
        return s_current;
    }
    static void Sink(u32 severity, const char16_t* text) {
        if (CLogLines* log = Current()) {
            std::lock_guard<std::mutex> hold(log->m_lock);
            log->m_lines.emplace_back(severity, text);
        }
    }
    std::mutex        m_lock;
    std::vector<Line> m_lines;
};

constexpr u32 PROTOCOL_RANDOM = 0x51;
constexpr u32 PROTOCOL_FIXED  = 0x52;
constexpr u32 LAYOUTS         = 48;

// The user argument of a feed, which both callbacks fill. The tests set refuse and statusResult
// before the feed that should meet them.
struct SReceived {
    std::vector<Bytes> records;
    int                refuse = 0;    // dispatch result 0 from this record on (1-based), 0 never
    std::vector<u32>   statuses;      // status callbacks
    int                statusResult = 1;
};

// The index is the id, so layouts that are not registered still take a place here.
std::vector<std::vector<u32>>& RandomLayouts() {
    static std::vector<std::vector<u32>> s_layouts;
    return s_layouts;
}

int Dispatch(const void* record, void* userArg) {
    SReceived* received = static_cast<SReceived*>(userArg);
    u32 id;
    std::memcpy(&id, record, 4);
    // The callback gets a pointer without a size, so the room is found from the id. Four bytes
    // stand for a message of the id alone, such as 0x104.
    u32 room = 4;
    if (id < RandomLayouts().size())
        room = RecordRoom(RandomLayouts()[id], true);
    else if (id == 0x101)
        room = 4 + 12 + 4 + 12;
    else if (id == 0x102)
        room = 4 + 4 + 5 * 4;
    received->records.push_back(Bytes((const u8*)record, (const u8*)record + room));
    // The record is stored before the refusal: with refuse at 2, the first message returns 1, the
    // second returns 0, and both are in the list.
    return !(received->refuse && (int)received->records.size() >= received->refuse);
}

int Status(void* userArg, u32 status) {
    SReceived* received = static_cast<SReceived*>(userArg);
    received->statuses.push_back(status);
    return received->statusResult;
}

// Random layouts with ids 0..47 (a few ids left empty) on one protocol; small fixed layouts on
// another for the error rows: 0x101 {string 6, count 12 of u8, block}, 0x102 {array of 4 u32}.
void RegisterOnce() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    // The fixed seed gives the same layouts in each run, so a failing message number can be
    // reproduced.
    CModel model(7);
    std::vector<MsgRecvDef> defs;
    for (u32 id = 0; id < LAYOUTS; ++id) {
        RandomLayouts().push_back(model.Layout(id));
        // Leaves out ids 5, 16, 27 and 38, which puts gaps into the receive table.
        if (id % 11 != 5)
            defs.push_back({RandomLayouts().back().data(), (u32)RandomLayouts().back().size(), Dispatch});
    }
    MsgChannelRegister(PROTOCOL_RANDOM, nullptr, nullptr, 0, defs.data(), (u32)defs.size());
    static const u32 fixed1[] = {0x101, MsgFieldString(6), W(MSG_FIELD_VARCOUNT, 0, 12), W(MSG_FIELD_VAR, 0, 0)};
    static const u32 fixed2[] = {0x102, W(MSG_FIELD_STRUCT, 0, 4), W(MSG_FIELD_U32, 0, 0)};
    static const u32 fixed3[] = {0x104};
    // The numbers are layout lengths in words, id included. Id 0x103 is skipped and 0x105 is past
    // the last one, which gives the error rows both an empty entry and an id beyond the table.
    const MsgRecvDef fixedDefs[] = {{fixed1, 4, Dispatch}, {fixed2, 3, Dispatch}, {fixed3, 1, Dispatch}};
    MsgChannelRegister(PROTOCOL_FIXED, nullptr, nullptr, 0, fixedDefs, 3);
}

class MsgConnReceive : public testing::Test {
protected:
    void SetUp() override { RegisterOnce(); }
    void TearDown() override {
        for (MsgConn* mc : m_conns)
            MsgConnClose(mc, 0, 0);
    }

    // A connection in mode 2 whose server is `server`.
    MsgConn* Connect(u32 protocol, CServer& server, SReceived& received) {
        const Bytes block = UnitKeyBlock();
        const u8 secret[20] = {5};
        // No socket is given: the tests hand the received bytes to MsgConnFeed themselves.
        MsgConn* mc = MsgConnCreate(nullptr, protocol, Status, (u32)block.size(), block.data(), 20, secret);
        EXPECT_NE(nullptr, mc);
        m_conns.push_back(mc);
        const Bytes record = server.KeyRecord();
        EXPECT_EQ(1u, MsgConnFeed(mc, record.data(), (u32)record.size(), &received));
        EXPECT_EQ(MSGCONN_MODE_ENCRYPTED, MsgConnGetMode(mc));
        return mc;
    }

    std::vector<MsgConn*> m_conns;
};

}  // namespace

// 10,000 random messages over the random layouts, fed whole in one chunk and one byte at a time,
// give the model's records in order.
TEST_F(MsgConnReceive, RandomMessagesWholeAndByteByByteGiveTheModelsRecords) {
    // A seed of its own, apart from the one the layouts were drawn with.
    CModel model(99);
    Bytes plain;
    std::vector<Bytes> expected;
    for (u32 n = 0; n < 10000; ++n) {
        u32 id = model.Next(LAYOUTS);
        // The next id is always registered: 5 becomes 6 and 38 becomes 39, still below 48.
        if (id % 11 == 5)
            ++id;
        SMessage msg = model.Message(RandomLayouts()[id]);
        plain.insert(plain.end(), msg.wire.begin(), msg.wire.end());
        expected.push_back(msg.record);
    }
    // Two servers built with the same value produce the same ciphertext, as the comparison below
    // checks. Each connection needs its own, since the cipher state moves on with the data.
    CServer wholeServer(3), byteServer(3);
    SReceived whole, bytes;
    MsgConn* wholeConn = Connect(PROTOCOL_RANDOM, wholeServer, whole);
    MsgConn* byteConn = Connect(PROTOCOL_RANDOM, byteServer, bytes);
    const Bytes wire = wholeServer.Encrypt(plain);
    ASSERT_EQ(wire, byteServer.Encrypt(plain));
    ASSERT_EQ(1u, MsgConnFeed(wholeConn, wire.data(), (u32)wire.size(), &whole));
    // Single bytes cut the stream at each possible place, inside ids, counts, strings and elements
    // alike.
    for (u8 b : wire)
        ASSERT_EQ(1u, MsgConnFeed(byteConn, &b, 1, &bytes));
    // The sizes are compared first because the loop indexes all three lists by the expected count.
    ASSERT_EQ(expected.size(), whole.records.size());
    ASSERT_EQ(expected.size(), bytes.records.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        ASSERT_EQ(expected[n], whole.records[n]) << n;
        ASSERT_EQ(expected[n], bytes.records[n]) << n;
    }
}

// The server's key record and encrypted messages in one chunk: decoded in that same feed; the
// key record cut anywhere inside itself or right behind it, or fed one byte at a time, still
// connects and the message behind it still decodes.
TEST_F(MsgConnReceive, KeyRecordWithDataAndSplitKeyRecord) {
    const Bytes plain = {0x04, 0x01};  // message 0x104: the id alone
    // Split 0 feeds the whole stream at once, 1 to 23 cut it in two, and 24 stands for one byte
    // per feed.
    for (u32 split = 0; split <= 24; ++split) {
        CServer server(40 + split);
        SReceived received;
        const Bytes block = UnitKeyBlock();
        MsgConn* mc = MsgConnCreate(nullptr, PROTOCOL_FIXED, Status, (u32)block.size(), block.data(), 0, nullptr);
        ASSERT_NE(nullptr, mc);
        m_conns.push_back(mc);
        const Bytes stream = Cat(server.KeyRecord(), server.Encrypt(plain));
        // 22 bytes of key record and the 2 bytes of an id; encryption adds no length.
        ASSERT_EQ(24u, stream.size());
        if (split == 24) {  // one byte per feed
            for (u8 b : stream)
                ASSERT_EQ(1u, MsgConnFeed(mc, &b, 1, &received));
        } else {
            if (split) {
                EXPECT_EQ(1u, MsgConnFeed(mc, stream.data(), split, &received)) << split;
                // The mode changes with the last byte of the key record, so 21 bytes still leave
                // the handshake open and 22 finish it.
                EXPECT_EQ(split < 22 ? MSGCONN_MODE_HANDSHAKE : MSGCONN_MODE_ENCRYPTED, MsgConnGetMode(mc)) << split;
            }
            EXPECT_EQ(1u, MsgConnFeed(mc, stream.data() + split, (u32)stream.size() - split, &received)) << split;
        }
        EXPECT_EQ(std::vector<u32>{0}, received.statuses) << split;
        ASSERT_EQ(1u, received.records.size()) << split;
        EXPECT_EQ(Bytes({0x04, 0x01, 0, 0}), received.records[0]);
    }
}

TEST_F(MsgConnReceive, HandshakeFailuresDropTheConnection) {
    struct Row {
        const char* name;
        Bytes       chunk;
        int         statusResult;
        std::vector<u32> statuses;
    };
    CServer server;
    Bytes keyRecord = server.KeyRecord();
    Bytes shortKey = keyRecord;
    // The second byte is the record's length and includes the two head bytes. Lowering it to 21
    // and dropping the last byte keeps length and data in step, so the wrong size alone is tested.
    shortKey[1] = 21;
    shortKey.pop_back();
    // Each chunk starts with a type and a length. A refusal is type 2 with length 6, its status
    // little-endian: 78 56 34 12 is heard as 0x12345678.
    const std::vector<Row> rows = {
        {"refusal", {2, 6, 0x78, 0x56, 0x34, 0x12}, 1, {0x12345678}},
        {"refusal too short", {2, 5, 1, 2, 3}, 1, {}},
        // Status 0 is what the callback hears when the key exchange completed.
        {"refusal of status 0", {2, 6, 0, 0, 0, 0}, 1, {}},
        {"client record from the server", {0, 4, 1, 2}, 1, {}},
        {"unknown type", {3, 2}, 1, {}},
        {"length 0", {1, 0}, 1, {}},
        {"length 1", {1, 1}, 1, {}},
        {"key record of 21 bytes", shortKey, 1, {}},
        // A head that no record could make pass fails before the rest arrives.
        {"head of a key record of 200 bytes", {1, 200}, 1, {}},
        {"head of a key record of 23 bytes", {1, 23, 0, 0, 0}, 1, {}},
        {"head of a refusal without its status", {2, 5}, 1, {}},
        {"head of a client record", {0, 66}, 1, {}},
        {"head of an unknown type", {7, 255}, 1, {}},
        {"status callback refuses the key", keyRecord, 0, {0}},
    };
    for (const Row& row : rows) {
        SReceived received;
        received.statusResult = row.statusResult;
        const Bytes block = UnitKeyBlock();
        MsgConn* mc = MsgConnCreate(nullptr, PROTOCOL_FIXED, Status, (u32)block.size(), block.data(), 0, nullptr);
        ASSERT_NE(nullptr, mc);
        m_conns.push_back(mc);
        EXPECT_EQ(0u, MsgConnFeed(mc, row.chunk.data(), (u32)row.chunk.size(), &received)) << row.name;
        EXPECT_EQ(row.statuses, received.statuses) << row.name;
        // A valid key record behind the failure must fail as well: a dropped connection can't
        // start its handshake over.
        EXPECT_EQ(0u, MsgConnFeed(mc, keyRecord.data(), (u32)keyRecord.size(), &received)) << row.name;
    }
}

// Each malformed message fails the feed with its code once, and every later feed fails too. Its
// one Error line names the message id and nothing of the stream's contents.
TEST_F(MsgConnReceive, MalformedMessagesFailWithTheirCode) {
    struct Row {
        const char*    name;
        Bytes          plain;
        u32            error;
        size_t         records;  // dispatched before the failure
        int            refuse;
        std::u16string log;
    };
    // Ids are little-endian, so 01 01 is 257 and 04 81 is 33028, where bit 15 is kept as part of
    // the id. In the last row the second of three messages is refused, so the third is never
    // dispatched.
    const std::vector<Row> rows = {
        {"string length equal to its count", {0x01, 0x01, 6, 0}, MSGCONN_ERROR_RANGE, 0, 0,
         u"MsgConn: a count or length of message 257 is above its maximum"},
        {"count above its maximum", {0x01, 0x01, 0, 0, 13, 0}, MSGCONN_ERROR_RANGE, 0, 0,
         u"MsgConn: a count or length of message 257 is above its maximum"},
        {"struct count above its maximum", {0x02, 0x01, 5}, MSGCONN_ERROR_RANGE, 0, 0,
         u"MsgConn: a count or length of message 258 is above its maximum"},
        {"id beyond the table", {0x04, 0x01, 0x05, 0x01}, MSGCONN_ERROR_ID, 1, 0,
         u"MsgConn: message 261 has no receive definition"},
        {"empty entry", {0x03, 0x01}, MSGCONN_ERROR_ID, 0, 0, u"MsgConn: message 259 has no receive definition"},
        {"bit 15 set", {0x04, 0x81}, MSGCONN_ERROR_ID, 0, 0, u"MsgConn: message 33028 has no receive definition"},
        {"dispatch refuses", {0x04, 0x01, 0x04, 0x01, 0x04, 0x01}, MSGCONN_ERROR_DISPATCH, 2, 2,
         u"DispatchStream - msgId = {260}"},
    };
    for (const Row& row : rows) {
        CServer server;
        SReceived received;
        received.refuse = row.refuse;
        MsgConn* mc = Connect(PROTOCOL_FIXED, server, received);
        const Bytes wire = server.Encrypt(row.plain);
        // Created after the handshake, so it collects just the lines of the two feeds below.
        CLogLines log;
        EXPECT_EQ(0u, MsgConnFeed(mc, wire.data(), (u32)wire.size(), &received)) << row.name;
        EXPECT_EQ(row.error, MsgConnGetError(mc)) << row.name;
        EXPECT_EQ(row.records, received.records.size()) << row.name;
        // Encrypted by the same server, so it continues the cipher stream and would decode to a
        // valid message if the connection were still alive.
        const Bytes more = server.Encrypt({0x04, 0x01});
        EXPECT_EQ(0u, MsgConnFeed(mc, more.data(), (u32)more.size(), &received)) << row.name;
        EXPECT_EQ(row.records, received.records.size()) << row.name;
        // Exactly one line in total, so the second feed must fail without logging again.
        EXPECT_EQ(std::vector<CLogLines::Line>({{LOG_ERROR, row.log}}), log.Lines()) << row.name;
    }
}

// One less than the count is the longest string: stored with its terminator; a u32 and a string
// whose length and characters arrive in different chunks.
TEST_F(MsgConnReceive, LongestStringAndFieldsSplitAcrossChunks) {
    CServer server;
    SReceived received;
    MsgConn* mc = Connect(PROTOCOL_FIXED, server, received);
    const Bytes plain = {0x01, 0x01, 5, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 3, 0, 7, 8, 9,
                         0x02, 0x01, 2, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const Bytes wire = server.Encrypt(plain);
    // The cuts fall inside the first id, the string length, the first character and the variable
    // count, then between that count and its data, inside the second id, behind the element count
    // and inside the first u32.
    const u32 cuts[] = {1, 3, 5, 15, 16, 20, 22, 24, 30};
    u32 at = 0;
    for (u32 cut : cuts) {
        ASSERT_EQ(1u, MsgConnFeed(mc, wire.data() + at, cut - at, &received));
        at = cut;
    }
    ASSERT_EQ(2u, received.records.size());
    // The string takes 12 bytes with its terminator, and the 3 data bytes are followed by 9 zeros
    // up to the maximum of 12.
    Bytes expected1 = {0x01, 0x01, 0, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0, 0, 3, 0, 0, 0, 7, 8, 9,
                       0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected1, received.records[0]);
    // Two of the five element places are filled; the other three are 12 zero bytes.
    Bytes expected2 = {0x02, 0x01, 0, 0, 2, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected2, received.records[1]);
}

TEST_F(MsgConnReceive, CreateWithoutChannelGivesNull) {
    const Bytes block = UnitKeyBlock();
    // Nothing was registered under this protocol number, so there is no connection to close
    // afterwards.
    EXPECT_EQ(nullptr, MsgConnCreate(nullptr, 0x7E, Status, (u32)block.size(), block.data(), 0, nullptr));
}
