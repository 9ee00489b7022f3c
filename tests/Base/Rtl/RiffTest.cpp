/*
 * Checks a container of numbered chunks by comparing its saved bytes with a form built by hand.
 * Header and Chunk spell out the expected layout, while Save, Read and Write wrap the calls that
 * serialize, lock and fill chunks. A test opens bytes or creates an empty container, reads and
 * writes through paired calls, saves, and closes the handle. Log messages reach the tests through
 * the shared s_logged, which has to be cleared before each recording. The last test runs misuse in
 * child processes and matches the text of the assertion.
 */
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// The lowest byte goes first whatever the host's byte order: 0x0102 is appended as 02 01 00 00.
void PutU32(Bytes* out, u32 value) {
    for (int i = 0; i < 4; ++i)
        out->push_back((char)(value >> (8 * i)));
}

// The result is five bytes, the signature and one type byte. Header(0) keeps its zero byte because
// Bytes carries a length and does not stop at a terminator.
Bytes Header(u32 type) {
    Bytes out = "fffq";
    out.push_back((char)type);
    return out;
}

// An eight-byte prefix, id then data size, is followed directly by the data without padding, so
// Chunk(9, "abc") takes 11 bytes.
Bytes Chunk(u32 id, const Bytes& data) {
    Bytes out;
    PutU32(&out, id);
    PutU32(&out, (u32)data.size());
    return out + data;
}

// RiffSave appends to the array it is given, so a fresh one is used to get exactly one container.
// The explicit count keeps zero bytes inside the data.
Bytes Save(HRiff riff) {
    TArray<u8> buffer;
    RiffSave(riff, &buffer);
    return Bytes((const char*)buffer.Ptr(), buffer.Count());
}

// The chunk's bytes, or "<none>" when RiffChunkLock finds nothing; checks the lock pairs up.
Bytes Read(HRiff riff, u32 id) {
    // The start value is neither zero nor a likely size, so the check below proves that a failed
    // lock sets the count to 0 itself.
    u32         bytes = 0xDEAD;
    const void* data = RiffChunkLock(riff, id, &bytes);
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        return "<none>";
    }
    Bytes result((const char*)data, bytes);
    RiffChunkUnlock(riff, id);
    return result;
}

// Data replaces what the chunk held before: writing "third?" and then "thirty" to one id leaves
// "thirty", although this only appends to the buffer it gets.
void Write(HRiff riff, u32 id, const Bytes& data) {
    TArray<u8>* buffer = RiffChunkWriteBegin(riff, id);
    buffer->Append((const u8*)data.data(), (u32)data.size());
    RiffChunkWriteEnd(riff, id);
}

std::vector<std::u16string> s_logged;
// Only LOG_PERF messages are kept, so an empty s_logged says nothing about other severities.
void RecordLog(u32 severity, const char16_t* text) {
    if (severity == LOG_PERF)
        s_logged.push_back(text);
}

}  // namespace

TEST(Riff, GetTypeAcceptsOnlyASignatureAndATypeBelowNine) {
    struct Row {
        Bytes data;
        u32   type;
    };
    // The bare "fffq" is one byte too short, 9 is the first type out of range, and the row with
    // "tail" shows that bytes after the type do not matter.
    const Row rows[] = {
        {"fffq", 0},         {Header(9), 0},         {Header(0), 0},   {Header(1), 1},
        {Header(8), 8},      {"fffp\x01", 0},        {Header(200), 0}, {Header(5) + "tail", 5},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RiffGetType((u32)row.data.size(), row.data.data()), row.type) << row.data;
    // Size 0 is a valid question as long as the pointer is not null; a null pointer asserts, as
    // MisuseAsserts checks.
    EXPECT_EQ(RiffGetType(0, ""), 0u);
}

TEST(Riff, HeaderOnlyContainerHasNoChunks) {
    Bytes file = Header(3);
    HRiff riff = RiffOpen(0, (u32)file.size(), file.data());
    EXPECT_EQ(Read(riff, 0), "<none>");
    EXPECT_EQ(Read(riff, 7), "<none>");
    EXPECT_EQ(Save(riff), file);
    HandleClose(riff);
}

TEST(Riff, ZeroByteChunksAreDiscardedWithAMessage) {
    s_logged.clear();
    ASSERT_TRUE(LogSinkRegister(RecordLog));
    Bytes file = Header(1) + Chunk(7, "") + Chunk(9, "abc");
    HRiff riff = RiffOpen(0, (u32)file.size(), file.data());
    // The sink is removed before the first ASSERT that follows, since a failing ASSERT leaves the
    // test at once and would keep RecordLog registered for later tests.
    LogSinkUnregister(RecordLog);
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0], u"Riff: Discarding zero byte chunk 7");
    EXPECT_EQ(Read(riff, 7), "<none>");
    EXPECT_EQ(Save(riff), Header(1) + Chunk(9, "abc"));
    HandleClose(riff);
}

TEST(Riff, RepeatedIdKeepsTheLaterDataInTheFirstPlace) {
    // Id 5 comes twice around id 6. Its later data "xyz" wins but is saved in the slot of "ab",
    // ahead of id 6.
    Bytes file = Header(2) + Chunk(5, "ab") + Chunk(6, "q") + Chunk(5, "xyz");
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, (u32)file.size(), file.data());
    EXPECT_EQ(Read(riff, 5), "xyz");
    Bytes saved = Save(riff);
    EXPECT_EQ(saved, Header(2) + Chunk(5, "xyz") + Chunk(6, "q"));
    HandleClose(riff);
}

TEST(Riff, TruncatedTailIsIgnoredSilently) {
    const Bytes good = Header(4) + Chunk(1, "one") + Chunk(2, "two");
    struct Row {
        const char* what;
        Bytes       tail;
    };
    Bytes huge;
    PutU32(&huge, 3);
    PutU32(&huge, 0xFFFFFFFF);  // would wrap a 32-bit end position
    // This header declares 5 bytes while only the 4 of "abcd" follow, so the chunk ends one byte
    // past the file.
    Bytes past;
    PutU32(&past, 3);
    PutU32(&past, 5);
    // The first row is the control with no tail. In the others the complete chunks 1 and 2 must
    // survive, and the tail must not come back when the container is saved.
    const Row rows[] = {
        {"nothing", ""},
        {"part of a chunk header", "\x03\x00\x00"},
        {"declared bytes past the end", past + "abcd"},
        {"declared bytes near 4 GiB", huge + "abcd"},
    };
    for (const Row& row : rows) {
        s_logged.clear();
        ASSERT_TRUE(LogSinkRegister(RecordLog));
        Bytes file = good + row.tail;
        HRiff riff = RiffOpen(0, (u32)file.size(), file.data());
        LogSinkUnregister(RecordLog);
        EXPECT_TRUE(s_logged.empty()) << row.what;
        EXPECT_EQ(Read(riff, 1), "one") << row.what;
        EXPECT_EQ(Read(riff, 3), "<none>") << row.what;
        EXPECT_EQ(Read(riff, 4), "<none>") << row.what;
        EXPECT_EQ(Save(riff), good) << row.what;
        HandleClose(riff);
    }
}

TEST(Riff, PrivateCopyOutlivesTheCallersBuffer) {
    Bytes file = Header(8) + Chunk(1, "sound");
    HRiff riff = RiffOpen(0, (u32)file.size(), file.data());
    // Assigning the same length overwrites the bytes that were passed to RiffOpen, so a container
    // still pointing at them would read zeros.
    file.assign(file.size(), '\0');
    EXPECT_EQ(Read(riff, 1), "sound");
    HandleClose(riff);
}

TEST(Riff, CreatedContainerSavesChunksInFirstAddedOrderAndAppends) {
    HRiff riff = RiffCreate(7);
    EXPECT_EQ(Save(riff), Header(7));
    Write(riff, 30, "third?");
    Write(riff, 10, "ten");
    Write(riff, 20, "");  // stays empty: neither saved nor readable
    Write(riff, 30, "thirty");
    EXPECT_EQ(Read(riff, 20), "<none>");
    EXPECT_EQ(Read(riff, 30), "thirty");

    // The array already holds "pre" and is saved into twice, which shows that RiffSave keeps
    // earlier contents and can be repeated on one container.
    TArray<u8> buffer;
    buffer.Append((const u8*)"pre", 3);
    RiffSave(riff, &buffer);
    RiffSave(riff, &buffer);
    // Chunk 30 stays first although it was written last, because a rewrite does not move a chunk.
    const Bytes one = Header(7) + Chunk(30, "thirty") + Chunk(10, "ten");
    EXPECT_EQ(Bytes((const char*)buffer.Ptr(), buffer.Count()), "pre" + one + one);
    HandleClose(riff);
}

TEST(Riff, RewritingAChunkEmptyDropsItFromTheSavedForm) {
    Bytes file = Header(5) + Chunk(1, "keep") + Chunk(2, "drop me");
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE | RIFF_CREATE_WRITE, (u32)file.size(), file.data());
    // Beginning and ending a write with nothing appended leaves the chunk empty, so the old "drop
    // me" is gone.
    RiffChunkWriteBegin(riff, 2);
    RiffChunkWriteEnd(riff, 2);
    EXPECT_EQ(Read(riff, 2), "<none>");
    EXPECT_EQ(Save(riff), Header(5) + Chunk(1, "keep"));
    Write(riff, 2, "back");  // returns to its first place
    EXPECT_EQ(Save(riff), Header(5) + Chunk(1, "keep") + Chunk(2, "back"));
    HandleClose(riff);
}

TEST(Riff, ReadLocksNestAndAppendOnlyAddsNewChunks) {
    Bytes file = Header(1) + Chunk(1, "a");
    HRiff riff = RiffOpen(RIFF_CREATE_APPEND, (u32)file.size(), file.data());
    u32   bytes = 0;
    // Two locks on the same chunk are both granted, and each needs its own unlock.
    EXPECT_NE(RiffChunkLock(riff, 1, &bytes), nullptr);
    EXPECT_NE(RiffChunkLock(riff, 1, &bytes), nullptr);
    RiffChunkUnlock(riff, 1);
    RiffChunkUnlock(riff, 1);
    // With RIFF_CREATE_APPEND an id not yet present can be written; writing the existing id 1
    // would assert.
    Write(riff, 2, "b");
    EXPECT_EQ(Save(riff), file + Chunk(2, "b"));
    HandleClose(riff);
}

TEST(Riff, RandomContainersRoundTrip) {
    std::mt19937 rng(125);
    for (int round = 0; round < 40; ++round) {
        const u32      type = 1 + rng() % 8;
        HRiff          riff = RiffCreate(type);
        std::map<u32, Bytes> expected;
        std::vector<u32>     order;
        for (u32 n = rng() % 30; n--;) {
            // Up to 29 writes share 16 ids, so rewrites of the same id are common.
            const u32 id = rng() % 16;
            Bytes     data(rng() % 600, '\0');
            for (char& c : data)
                c = (char)rng();
            // The place is taken at the first write even if that data is empty: an id written
            // empty and filled later still comes out at its first position.
            if (!expected.count(id))
                order.push_back(id);
            expected[id] = data;
            Write(riff, id, data);
        }
        Bytes oracle = Header(type);
        for (u32 id : order)
            if (!expected[id].empty())
                oracle += Chunk(id, expected[id]);
        Bytes saved = Save(riff);
        HandleClose(riff);
        ASSERT_EQ(saved, oracle);

        ASSERT_EQ(RiffGetType((u32)saved.size(), saved.data()), type);
        HRiff back = RiffOpen(0, (u32)saved.size(), saved.data());
        // Ids whose last write was empty stay in expected, so their absence after reopening is
        // checked too.
        for (auto& [id, data] : expected)
            EXPECT_EQ(Read(back, id), data.empty() ? Bytes("<none>") : data);
        EXPECT_EQ(Save(back), saved);
        HandleClose(back);
    }
}

// EXPECT_EXIT runs its statement in a child process, so the handles here stay usable after each
// expected failure. The message is a regular expression, hence the escaped parentheses and bars.
TEST(RiffDeath, MisuseAsserts) {
    Bytes file = Header(1) + Chunk(1, "a");
    EXPECT_EXIT(RiffCreate(0), testing::ExitedWithCode(1), "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
    // Four bytes are one short of the five-byte header.
    EXPECT_EXIT(RiffOpen(0, 4, file.data()), testing::ExitedWithCode(1), "hdr");
    Bytes bad = "fffp\x01";
    EXPECT_EXIT(RiffOpen(0, 5, bad.data()), testing::ExitedWithCode(1), "hdr->signature == RIFF_SIGNATURE");
    EXPECT_EXIT(RiffGetType(0, nullptr), testing::ExitedWithCode(1), "data");

    HRiff readOnly = RiffOpen(0, (u32)file.size(), file.data());
    EXPECT_EXIT(RiffChunkWriteBegin(readOnly, 1), testing::ExitedWithCode(1),
                "riff->flags & \\(RIFF_CREATE_WRITE \\| RIFF_CREATE_APPEND\\)");
    // Chunk 1 exists but is not locked; in the next check chunk 2 does not exist at all, so a
    // different assertion stops it.
    EXPECT_EXIT(RiffChunkUnlock(readOnly, 1), testing::ExitedWithCode(1), "chunk->readLock");
    EXPECT_EXIT(RiffChunkUnlock(readOnly, 2), testing::ExitedWithCode(1), "chunk");
    HandleClose(readOnly);

    HRiff append = RiffOpen(RIFF_CREATE_APPEND, (u32)file.size(), file.data());
    EXPECT_EXIT(RiffChunkWriteBegin(append, 1), testing::ExitedWithCode(1), "!\\(riff->flags & RIFF_CREATE_APPEND\\)");
    HandleClose(append);

    HRiff writer = RiffCreate(1);
    // The write is left open on purpose so that the read lock below meets it; it is ended before
    // the handle is closed.
    RiffChunkWriteBegin(writer, 4);
    u32 bytes = 0;
    EXPECT_EXIT(RiffChunkLock(writer, 4, &bytes), testing::ExitedWithCode(1), "!\\(chunk->flags & CHUNK_FLAG_WRITE_LOCK\\)");
    RiffChunkWriteEnd(writer, 4);
    HandleClose(writer);
}
