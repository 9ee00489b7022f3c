/*
 * Checks the event log format from both ends: EventRecorder writes records, CopyLog and SaveFile
 * hand out the bytes, and EventLogReadHeader and EventLogReadRecord walk through them again. A log
 * is an eight-byte header followed by records, which hold one byte for id and source, a two-byte
 * size where the id's payload varies in length, and the payload. Expected bytes are mostly spelled
 * out by hand, so a format change shows up even if writer and reader change together. Tests that
 * look at log messages clear s_logged and register RecordLog just around the call in question.
 */
#include "EvtLogTestUtil.h"

#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtRec.h"

#include "Support/TestData.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace evtlogtest;

Bytes CopyLog(const EventRecorder& rec) {
    TArray<u8> log;
    rec.CopyLog(&log);
    return Bytes(log.Ptr(), log.Ptr() + log.Count());
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the Xs in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/evtrec.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

}  // namespace

// The first byte is the id, with 0x80 added when source is 1: EVENT_UPDATE from source 1 gives
// 0x81, EVENT_SIGNAL from source 0 gives 0x2E. EVENT_START varies in length, so it carries its
// size field even when empty and takes 3 bytes.
TEST(EvtRec, RecordsAreEncodedAsIdByteSizeAndPayload) {
    struct Row {
        u32   id;
        Bytes payload;
        int   source;
        Bytes encoded;
    };
    Bytes post17 = {2, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};  // code, target, 5 data bytes
    const Row rows[] = {
        {EVENT_UPDATE, {16, 0, 0, 0}, 1, {0x81, 16, 0, 0, 0}},
        {EVENT_QUIT, {}, 0, {0x06}},
        {EVENT_POST, post17, 0, Cat({0x24, 17, 0}, post17)},
        {EVENT_START, {}, 1, {0x84, 0, 0}},
        {EVENT_RENDER_SYNC, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {0xAF, 1, 2, 3, 4, 5, 6, 7, 8}},
        {EVENT_SIGNAL, {42, 0, 0, 0}, 0, {0x2E, 42, 0, 0, 0}},
    };
    EventRecorder rec;
    Bytes expected = LogHeader(ProductGetBuild());
    u32 total = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(rec.Write(row.id, (u32)row.payload.size(), row.payload.data(), row.source), 1);
        expected = Cat(expected, row.encoded);
        total += (u32)row.encoded.size();
        // The header is not part of TotalBytes: after Clear the total is 0, yet CopyLog still
        // returns a header.
        EXPECT_EQ(rec.TotalBytes(), total) << row.id;
    }
    EXPECT_EQ(CopyLog(rec), expected);
    EXPECT_EQ(rows[2].encoded.size(), 20u);  // an EVENT_POST with 5 data bytes takes 1 + 2 + 17
    rec.Clear();
    EXPECT_EQ(rec.TotalBytes(), 0u);
    EXPECT_EQ(CopyLog(rec), LogHeader(ProductGetBuild()));
}

TEST(EvtRec, LogReadsBackThroughTheReader) {
    std::mt19937 rng(5);
    EventRecorder rec;
    struct Sent {
        u32   id;
        Bytes data;
        int   source;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < 3000; ++i) {
        u32 id = (u32)(rng() % EVENT_RECORD_IDS);
        // Fixed-size ids must be written with exactly their s_sizeof entry. The others get 0 to 99
        // bytes, or about once in twenty 9,000 to 28,999, so that both bytes of the size field are
        // exercised.
        u32 size = s_sizeof[id] == EVENT_SIZE_VARIABLE ? (rng() % 20 == 0 ? 9000 + rng() % 20000 : rng() % 100)
                                                      : s_sizeof[id];
        Sent s{id, RandomBytes(size, (uint32_t)i), (int)(rng() & 1)};
        ASSERT_EQ(rec.Write(s.id, size, s.data.data(), s.source), 1);
        sent.push_back(s);
    }
    // cursor and end point into this copy, so it has to outlive the reading loop.
    Bytes log = CopyLog(rec);
    const u8* cursor = log.data();
    const u8* end = log.data() + log.size();
    u32 build = 0;
    ASSERT_EQ(EventLogReadHeader(&cursor, end, &build), 1);
    EXPECT_EQ(build, ProductGetBuild());
    for (const Sent& s : sent) {
        u32 id, bytes;
        int source;
        const u8* p = (const u8*)EventLogReadRecord(&cursor, end, &id, &bytes, &source);
        // Null means that no record could be read, so a record with an empty payload must still
        // come back as a non-null pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(id, s.id);
        EXPECT_EQ(source, s.source);
        ASSERT_EQ(Bytes(p, p + bytes), s.data);
    }
    u32 id, bytes;
    int source;
    EXPECT_EQ(EventLogReadRecord(&cursor, end, &id, &bytes, &source), nullptr);
    EXPECT_EQ(cursor, end);
}

TEST(EvtRec, RecordingEndsSilentlyAtTheLimit) {
    // The 5,242,880-byte limit itself: 79 records of 65,538 bytes fit, the 80th does not.
    EventRecorder rec;
    Bytes big(65535, 0x5A);
    for (int i = 0; i < 79; ++i)
        ASSERT_EQ(rec.Write(EVENT_POST, 65535, big.data(), 1), 1) << i;
    EXPECT_EQ(rec.TotalBytes(), 79u * 65538u);
    // Taken before the failing write, which resets the total to 0. After 79 records 5,177,502
    // bytes are used and 65,378 are left, 160 too few for another record of 65,538.
    const u32 room = EVT_REC_LIMIT - rec.TotalBytes();
    s_logged.clear();
    ASSERT_TRUE(LogSinkRegister(RecordLog));
    // The write that does not fit returns 0 and drops everything recorded so far, not just the new
    // record. The sink is registered around this call to show that no message goes with it.
    EXPECT_EQ(rec.Write(EVENT_POST, 65535, big.data(), 1), 0);
    LogSinkUnregister(RecordLog);
    EXPECT_TRUE(s_logged.empty());
    EXPECT_EQ(rec.TotalBytes(), 0u);
    EXPECT_EQ(CopyLog(rec), LogHeader(ProductGetBuild()));
    EXPECT_GT(room, 0u);

    // A record that ends exactly at the limit still fits.
    struct Row {
        u32 limit;
        u32 accepted;  // of EVENT_UPDATE records (5 bytes each)
    };
    // With a limit of 14 two records make 10 bytes and a third would make 15, so 2 are accepted; a
    // limit of 15 takes the third. The loop ends on the refused write, which is why the total is 0
    // afterwards in all rows.
    for (const Row& row : {Row{0, 0}, Row{4, 0}, Row{5, 1}, Row{14, 2}, Row{15, 3}}) {
        EventRecorder small;
        small.SetLimit(row.limit);
        const u32 ms = 16;
        u32 accepted = 0;
        while (small.Write(EVENT_UPDATE, 4, &ms, 1))
            ++accepted;
        EXPECT_EQ(accepted, row.accepted) << row.limit;
        EXPECT_EQ(small.TotalBytes(), 0u);
    }
}

TEST(EvtRec, SaveFileWritesTheLogAndReportsFailures) {
    TempDir dir;
    EventRecorder rec;
    const u32 ms = 16;
    rec.Write(EVENT_UPDATE, 4, &ms, 1);
    Bytes big = RandomBytes(20000, 1);
    rec.Write(EVENT_IME_COMP_TEXT, (u32)big.size(), big.data(), 0);
    rec.Write(EVENT_QUIT, 0, nullptr, 0);
    // The size field is little-endian: 20,000 is 0x4E20 and is stored as 0x20, 0x4E.
    const Bytes expected = Cat(Cat(Cat(LogHeader(ProductGetBuild()), {0x81, 16, 0, 0, 0}),
                                   Cat({0x18, 0x20, 0x4E}, big)),
                               {0x06});

    struct Row {
        std::u16string path;     // a program path
        std::string    sysPath;  // where the bytes must land, empty when the save must fail
    };
    const Row rows[] = {
        {Widen(dir.path + "/a.log"), dir.path + "/a.log"},
        {Widen(dir.path) + u"\\b.log", dir.path + "/b.log"},
        {Widen(dir.path + "/missing/c.log"), ""},
        {Widen(dir.path), ""},        // a directory
        {u"/dev/full", ""},          // every write fails
    };
    // Saving leaves the recorded log in place, after a failure too, so all the rows share one
    // expected content.
    for (const Row& row : rows) {
        int result = rec.SaveFile(row.path.c_str());
        EXPECT_EQ(result, row.sysPath.empty() ? 0 : 1) << row.sysPath;
        if (!row.sysPath.empty()) {
            EXPECT_EQ(ReadFile(row.sysPath), expected);
        }
    }
    // Saving replaces a longer file whole.
    std::ofstream(dir.path + "/d.log", std::ios::binary) << std::string(100000, 'x');
    // The log is 20,017 bytes long, so a save that did not truncate the file would leave 79,983 of
    // the old bytes behind it.
    ASSERT_EQ(rec.SaveFile(Widen(dir.path + "/d.log").c_str()), 1);
    EXPECT_EQ(ReadFile(dir.path + "/d.log"), expected);
}

TEST(EvtRec, HeaderNeedsEightBytesAndTheMagic) {
    struct Row {
        Bytes data;
        int   result;
        u32   build;
    };
    // The build number is little-endian: 0xD1, 0x94, 0, 0 is 0x94D1, or 38097. The last row has a
    // record byte behind the header, which the header reader must leave for the record reader.
    const Row rows[] = {
        {{}, 0, 0},
        {{0x72, 0x74, 0x76, 0x65, 1, 2, 3}, 0, 0},
        {{0x72, 0x74, 0x76, 0x66, 1, 2, 3, 4}, 0, 0},
        {{0x65, 0x76, 0x74, 0x72, 1, 2, 3, 4}, 0, 0},  // the magic written big-endian
        {{0x72, 0x74, 0x76, 0x65, 0xD1, 0x94, 0, 0}, 1, 38097},
        {{0x72, 0x74, 0x76, 0x65, 1, 2, 3, 4, 0x06}, 1, 0x04030201},
    };
    for (const Row& row : rows) {
        const u8* start = row.data.data();
        const u8* cursor = start;
        u32 build = 0;
        EXPECT_EQ(EventLogReadHeader(&cursor, start + row.data.size(), &build), row.result);
        EXPECT_EQ(build, row.build);
        // A rejected header moves neither the cursor nor the build value.
        EXPECT_EQ(cursor, row.result ? start + 8 : start);
    }
}

TEST(EvtRec, ReaderRejectsBadOrIncompleteRecords) {
    struct Row {
        const char* what;
        Bytes       data;
        bool        message;
    };
    // An id outside the size table is reported, with or without the source bit: 0xB0 is 0x80 plus
    // 48, the first id past the table. A record that is merely cut short is not reported. In the
    // variable payload row the size field says 3 while 2 bytes follow.
    const Row rows[] = {
        {"no byte", {}, false},
        {"id 48 with source bit", {0xB0, 0, 0, 0, 0}, true},
        {"id 127", {0x7F}, true},
        {"size field cut", {0x24, 0x05}, false},
        {"variable payload cut", {0x10, 3, 0, 1, 2}, false},
        {"fixed payload cut", {0x0D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, false},
    };
    for (const Row& row : rows) {
        s_logged.clear();
        ASSERT_TRUE(LogSinkRegister(RecordLog));
        const u8* start = row.data.data();
        const u8* cursor = start;
        u32 id = 99, bytes = 99;
        int source = 99;
        EXPECT_EQ(EventLogReadRecord(&cursor, start + row.data.size(), &id, &bytes, &source), nullptr) << row.what;
        LogSinkUnregister(RecordLog);
        // The cursor stays at the start of the record even when the id or size could be read, so a
        // failed read consumes nothing.
        EXPECT_EQ(cursor, start) << row.what;
        if (row.message) {
            EXPECT_EQ(s_logged, std::vector<std::u16string>{u"E:Event log file invalid"}) << row.what;
        } else {
            EXPECT_TRUE(s_logged.empty()) << row.what;
        }
    }
}

TEST(EvtRecDeathTest, MisuseAsserts) {
    struct Row {
        const char* text;
        void      (*misuse)();
    };
    static const Row rows[] = {
        {"id < arrsize\\(s_sizeof\\)", [] { EventRecorder r; r.Write(48, 0, nullptr, 0); }},
        {"s_sizeof\\[id\\] == \\(unsigned\\)-1 \\|\\| s_sizeof\\[id\\] == bytes", [] {
             EventRecorder r;
             const u32 v[2] = {};
             r.Write(EVENT_UPDATE, 8, v, 0);
         }},
    };
    // The misuse runs in a child process, and the text is a regular expression matched against its
    // error output, hence the escaped brackets. Exit code 1 is part of the check: ending by a
    // signal would fail it.
    for (const Row& row : rows)
        EXPECT_EXIT(row.misuse(), testing::ExitedWithCode(1), row.text);
}
