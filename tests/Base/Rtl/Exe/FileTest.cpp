/*
 * Drives the file interface end to end over archives and disk files: contents are written, the
 * file is usually closed and opened again, and what comes back is compared by checksum. Most tests
 * stay with the public handles, while some go below them to the engine, the stream cookies or the
 * bytes on disk to check the stored form or to damage it. Work goes on in the background after a
 * call returns, so tests poll, wait for release or flush before they depend on its outcome. The
 * flush test alone shares state with a hook, through s_flushGate.
 */
#include "Base/Rtl/Exe/File.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/Mem.h"
#include "FileTestUtil.h"
#include "Base/Rtl/Exe/StreamTrailer.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using vytest::FileTest;
using vytest::ZCrc;

// The text in what only labels a failed check; fileId and stream together name the place the data
// is written to.
struct StreamRow {
    const char*     what;
    u32             fileId;
    u32             stream;
    std::vector<u8> data;
};

// Id 13 appears twice, with streams 0 and 3, so the streams of one id have to be kept apart. The
// last id, 65280 * 65280 = 4261478400, still fits in a u32.
std::vector<StreamRow> SampleStreams() {
    return {
        {"empty", 10, 0, {}},
        {"one byte", 11, 0, {0x5A}},
        {"random, stored raw", 12, 0, RandomBytes(100, 1)},
        {"text, compressed", 13, 0, Text(1000, 2)},
        {"large text", 14, 0, Text(256 * 1024, 3)},
        {"large random", 15, 0, RandomBytes(200 * 1024 + 7, 4)},
        {"further stream", 13, 3, Text(5000, 5)},
        {"stream 255", 16, 255, RandomBytes(3000, 6)},
        {"highest path id", 65280u * 65280u, 0, Text(777, 7)},
    };
}

TEST_F(FileTest, StreamsWrittenReadBackAfterReopen) {
    u32      error   = 99;
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(error, FILE_RESULT_OK);
    const std::vector<StreamRow> rows = SampleStreams();
    for (const StreamRow& row : rows)
        Write(archive, row.fileId, row.stream, row.data);
    // Before the archive closes every opener sees the new contents.
    for (const StreamRow& row : rows)
        EXPECT_EQ(ZCrc(Read(archive, row.fileId, row.stream)), ZCrc(row.data)) << row.what;
    CloseArchive(archive);

    archive = OpenArchive("Vy.dat", FILE_OPEN_READ, &error);
    ASSERT_NE(archive, nullptr);
    for (const StreamRow& row : rows) {
        // Starts false so that the check on the empty row proves something: an empty result alone
        // does not tell an empty stream from a failed open.
        bool                  ok   = false;
        const std::vector<u8> back = Read(archive, row.fileId, row.stream, &ok);
        EXPECT_TRUE(ok) << row.what;
        EXPECT_EQ(back.size(), row.data.size()) << row.what;
        EXPECT_EQ(ZCrc(back), ZCrc(row.data)) << row.what;
        EXPECT_EQ(FileExists(archive, row.fileId, row.stream), 1u) << row.what;
    }
    // Id 13 has streams 0 and 3 only, so a neighbouring stream must not count as a hit; id 17 was
    // not written at all.
    EXPECT_EQ(FileExists(archive, 13, 1), 0u);
    EXPECT_EQ(FileExists(archive, 17, 0), 0u);
    HandleClose(archive);
}

// Finds data whose compressed form saves between 1 and 7 bytes, too little for the trailer:
// random bytes with a growing head of text.
std::vector<u8> DataSavingUnderEightBytes() {
    const std::vector<u8> noise = RandomBytes(1000, 8);
    // Each pass turns one more byte of noise into text, so the saving grows in small steps and the
    // search can land in the narrow band from 1 to 7 bytes.
    for (u32 head = 150; head < 400; ++head) {
        std::vector<u8>       data = noise;
        const std::vector<u8> text = Text(head, 9);
        std::copy(text.begin(), text.end(), data.begin());
        std::vector<u8> out(data.size());
        u32             packed = 0;
        CmpCompress(out.data(), &packed, data.data(), (u32)data.size(), nullptr, 0, 0);
        if (packed < data.size() && data.size() - packed < STREAM_TRAILER_SIZE_BYTES)
            return data;
        // The saving has reached the trailer size without landing in the band, so the search gives
        // up.
        if (data.size() - packed >= STREAM_TRAILER_SIZE_BYTES)
            break;
    }
    // Empty means no suitable data was found; the caller asserts on it rather than testing the
    // wrong case.
    return {};
}

// A compressed stream carries an 8 byte trailer, so compression must save at least that much to be
// worth keeping. For 1000 bytes that shrink by 7, the stored form would be 993 + 8 = 1001 bytes,
// more than the raw data, and the stream is expected to stay raw.
TEST_F(FileTest, StoredFormIsCompressedOnlyWhenItSavesTheTrailer) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    const std::vector<u8> smallSaving = DataSavingUnderEightBytes();
    ASSERT_FALSE(smallSaving.empty());
    const std::vector<u8> text = Text(1000, 9);
    std::vector<u8>       packedText(text.size());
    u32                   packedBytes = 0;
    // The expected stored size is found by compressing the same text here with the same call; the
    // third row then adds 8 for the trailer.
    CmpCompress(packedText.data(), &packedBytes, text.data(), (u32)text.size(), nullptr, 0, 0);

    const struct {
        const char*     what;
        std::vector<u8> data;
        u32             storedBytes;
        u32             trailerBytes;
    } rows[] = {
        {"incompressible", RandomBytes(100, 8), 100, 0},
        {"saves under 8 bytes", smallSaving, 1000, 0},
        {"compresses well", text, packedBytes + 8, 8},
    };
    u32 fileId = 100;
    for (const auto& row : rows) {
        // The increment comes first, so the rows get ids 101, 102 and 103; the raw check further
        // down relies on 103 being the compressed one.
        Write(archive, ++fileId, 0, row.data);
        u32 bytes = 0, extra = 0;
        ASSERT_TRUE(Engine(archive)->StreamInfo(fileId, 0, &bytes, &extra)) << row.what;
        EXPECT_EQ(bytes, row.storedBytes) << row.what;
        EXPECT_EQ(extra, row.trailerBytes) << row.what;
    }
    CloseArchive(archive);

    // The raw stored bytes of the compressed stream end in the size record.
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    CArchiveStream* cookie = nullptr;
    ASSERT_EQ(ArchiveStreamOpen(FileGetManagerObject(archive), 103, 0, FILE_OPEN_READ, &cookie), 1u);
    u32       bytes = 0, extra = 0;
    // The raw lock hands out the bytes as stored, trailer included, where FileLock would give the
    // decompressed contents.
    const u8* raw   = (const u8*)ArchiveCookieLockRaw(cookie, &bytes, &extra);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(bytes, packedBytes + 8);
    u32 words[2];
    // Copied out rather than read through a cast, since the trailer follows packed data of
    // arbitrary length and need not be aligned. The first word holds the record size 8 in its low
    // half and the type 0x8001 in its high half; the second is the unpacked size, 1000.
    std::memcpy(words, raw + bytes - 8, 8);
    EXPECT_EQ(words[0], 0x80010008u);
    EXPECT_EQ(words[1], 1000u);
    EXPECT_EQ(std::memcmp(raw, packedText.data(), packedBytes), 0);
    FileMgrUnlock(raw);
    ArchiveStreamClose(FileGetManagerObject(archive), 103, 0, &cookie);
    EXPECT_EQ(ZCrc(Read(archive, 103, 0)), ZCrc(text));
    HandleClose(archive);
}

// An id path given to the plain path calls must reach the same stream as the id and stream number
// given directly. The default archive has to be set first, because such a path names no archive.
TEST_F(FileTest, FileIdPathsOpenTheStreamTheyName) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    const std::vector<u8> main = Text(300, 1), extra = Text(400, 2);
    Write(nullptr, 70000, 0, main);
    Write(nullptr, 70000, 2, extra);

    const struct {
        u32                    stream;
        const std::vector<u8>* expect;
    } rows[] = {{0, &main}, {2, &extra}};
    for (const auto& row : rows) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveStreamPath(70000, row.stream, path);
        EXPECT_EQ(FileExistsPath(nullptr, path), 1u);
        u32   error = 99;
        HFile file  = FileOpen(path, FILE_OPEN_READ, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, FILE_RESULT_OK);
        u32         bytes = 0;
        const void* data  = FileLock(file, &bytes);
        EXPECT_EQ(ZCrc(data, bytes), ZCrc(*row.expect)) << row.stream;
        FileUnlock(file, data);
        HandleClose(file);
    }
    char16_t missing[FILE_ID_MAX_PATH];
    // Streams 0 and 2 of the id exist, so this shows that a missing stream is reported as not
    // found and not replaced by a neighbour.
    MakeArchiveStreamPath(70000, 1, missing);
    u32 error = 99;
    EXPECT_EQ(FileOpen(missing, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_RESULT_NOT_FOUND);
    EXPECT_EQ(FileExistsPath(nullptr, missing), 0u);

    char16_t path[FILE_ID_PATH_CHARS];
    // The path is made without a stream, and deleting by it removes the whole id, stream 2
    // included.
    MakeArchiveFilePath(70000, path);
    EXPECT_EQ(FileDeletePath(path, &error), 1u);
    EXPECT_EQ(FileExists(nullptr, 70000, 0), 0u);
    EXPECT_EQ(FileExists(nullptr, 70000, 2), 0u);  // every stream of the id went
    EXPECT_EQ(FileDeletePath(path, &error), 0u);
    EXPECT_EQ(error, FILE_RESULT_NOT_FOUND);
    HandleClose(archive);
}

// Reads with a null archive try the default archive first, then the search archives, the last one
// added first. The two search archives are built and closed beforehand so that they can be opened
// again read-only and shared.
TEST_F(FileTest, SearchArchivesServeReadsNewestFirstAndNeverWrites) {
    // Two read-only archives made first, each with its own version of id 500.
    const std::vector<u8> older = Text(200, 1), newer = Text(200, 2), onlyOld = Text(50, 3);
    for (const char* name : {"old.dat", "new.dat"}) {
        HArchive made = OpenArchive(name, FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_NE(made, nullptr);
        Write(made, 500, 0, std::string(name) == "old.dat" ? older : newer);
        if (std::string(name) == "old.dat") {
            Write(made, 501, 0, onlyOld);
            // The link gives 501 a second id in the old archive, which is what makes the id range
            // checked later run from 501 to 9000.
            ArchiveLinkId(FileGetManagerObject(made), 9000, 501);
        }
        CloseArchive(made, name);
    }
    HArchive main = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    HArchive oldA = OpenArchive("old.dat", FILE_OPEN_READ | FILE_OPEN_READ_SHARED);
    HArchive newA = OpenArchive("new.dat", FILE_OPEN_READ | FILE_OPEN_READ_SHARED);
    ASSERT_TRUE(main && oldA && newA);
    ArchiveSetDefault(main);
    ArchiveAddSearch(oldA);
    // Added after oldA and therefore asked before it; swapping the two calls would make the older
    // version of id 500 win.
    ArchiveAddSearch(newA);

    EXPECT_EQ(ZCrc(Read(nullptr, 500, 0)), ZCrc(newer));   // the newer search archive wins
    EXPECT_EQ(ZCrc(Read(nullptr, 501, 0)), ZCrc(onlyOld));  // only the older one holds it
    EXPECT_EQ(FileExists(nullptr, 501, 0), 1u);
    EXPECT_EQ(FileExists(main, 501, 0), 0u);  // a named archive is searched alone

    // A read-write open does not fall back: it opens the id in the default archive, empty.
    u32   error = 99;
    // The old archive holds 501 and would serve a plain read, but writing needs an archive that
    // can be written, so the search list is left out and the missing stream opens empty.
    HFile rw    = FileOpenStream(nullptr, 501, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(rw, nullptr);
    u32         bytes = 9;
    const void* data  = FileLock(rw, &bytes);
    EXPECT_EQ(bytes, 0u);
    FileUnlock(rw, data);
    HandleClose(rw);
    bool ok = true;
    // Opening for writing without writing anything leaves no stream behind: once the handle is
    // closed, 501 is still not found in the default archive.
    Read(main, 501, 0, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, FILE_RESULT_NOT_FOUND);

    // Both start at 1 so that the zeros expected for the unknown id 502 have to be written by the
    // call.
    u32 lowest = 1, highest = 1;
    EXPECT_EQ(FileGetIdRange(nullptr, 501, &lowest, &highest), 1u);
    EXPECT_EQ(lowest, 501u);
    EXPECT_EQ(highest, 9000u);
    EXPECT_EQ(FileGetIdRange(nullptr, 502, &lowest, &highest), 0u);
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(highest, 0u);

    // A write goes to the default archive, after which it shadows the search archives.
    const std::vector<u8> mine = Text(80, 4);
    Write(nullptr, 500, 0, mine);
    EXPECT_EQ(ZCrc(Read(nullptr, 500, 0)), ZCrc(mine));

    // Closing a search archive takes it off the list.
    HandleClose(newA);
    // The old archive is named directly here, so this read shows that closing newA did not disturb
    // it.
    EXPECT_EQ(ZCrc(Read(oldA, 500, 0)), ZCrc(older));
    HandleClose(oldA);
    // With both search archives closed nothing holds 501 any more, since the earlier read-write
    // open stored nothing in the default archive.
    EXPECT_EQ(FileExists(nullptr, 501, 0), 0u);
    HandleClose(main);
}

// Each kind of failure must give a null handle or 0 together with its own result code: no archive,
// not found, sharing or bad path. The steps build on each other, as the junk file is first refused
// for reading and then replaced by the writable open.
TEST_F(FileTest, OpenFailuresGiveTheirResultCodes) {
    // 20 bytes that are no archive.
    Touch(Path("junk.dat"), 20);
    Touch(Path("plain.txt"), 5);
    u32 error = 99;

    EXPECT_EQ(OpenArchive("junk.dat", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_RESULT_ARCHIVE);
    EXPECT_EQ(OpenArchive("junk.dat", FILE_OPEN_READ | FILE_OPEN_READ_SHARED, &error), nullptr);
    EXPECT_EQ(error, FILE_RESULT_ARCHIVE);
    EXPECT_EQ(OpenArchive("missing/none.dat", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_RESULT_NOT_FOUND);

    // The same junk that a read-only open refuses is no obstacle to a writable one. The archive
    // that results is empty, which the read of id 1 confirms.
    HArchive made = OpenArchive("junk.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(made, nullptr);  // writable: made anew in its place
    EXPECT_EQ(error, FILE_RESULT_OK);
    bool ok = true;
    Read(made, 1, 0, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, FILE_RESULT_NOT_FOUND);
    CloseArchive(made, "junk.dat");

    const std::u16string plain = WidePath("plain.txt");
    // This handle has to stay open through the next two calls, as it is what makes both the
    // archive open and the delete fail with a sharing result.
    HFile                disk  = FileOpen(plain.c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(ArchiveOpen(plain.c_str(), FILE_OPEN_READ, &error, nullptr), nullptr);
    EXPECT_EQ(error, FILE_RESULT_SHARING);  // open as a disk file already
    EXPECT_EQ(FileDeletePath(plain.c_str(), &error), 0u);
    EXPECT_EQ(error, FILE_RESULT_SHARING);
    HandleClose(disk);
    // The file may still be held for a moment after its handle is closed, so the delete is tried
    // up to 1000 times, a millisecond apart. The loop ends early once a delete succeeds or the
    // file is gone.
    for (int i = 0; i < 1000 && std::filesystem::exists(Path("plain.txt")); ++i) {
        if (FileDeletePath(plain.c_str(), &error))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(std::filesystem::exists(Path("plain.txt")));

    EXPECT_EQ(FileOpen(WidePath("none.txt").c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_RESULT_NOT_FOUND);
    EXPECT_EQ(FileOpen(u"", FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_RESULT_BAD_PATH);
    // The name alone is 300 characters long, and the open must report it as a bad path, not as a
    // file that was not found.
    const std::u16string tooLong = WidePath(std::string(300, 'x'));
    EXPECT_EQ(FileOpen(tooLong.c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_RESULT_BAD_PATH);
}

// Contents written through the interface are first checked with a standard stream, so that a fault
// shared by its write and read sides cannot hide, and then read back through the interface itself.
TEST_F(FileTest, DiskFilesWriteAndReadThroughTheSameInterface) {
    const std::u16string path = WidePath("notes.txt");
    const std::vector<u8> data = Text(5000, 11);
    u32   error = 99;
    HFile file  = FileOpen(path.c_str(), FILE_OPEN_WRITE | FILE_OPEN_RESIZE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, data.data(), (u32)data.size());
    HandleClose(file);

    // Closing the handle does not wait for the data to reach the disk, so the file size is polled
    // for up to 2000 passes of a millisecond before the file is read.
    for (int i = 0; i < 2000 && std::filesystem::file_size(Path("notes.txt")) != data.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ifstream   in(Path("notes.txt"), std::ios::binary);
    std::vector<u8> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ZCrc(onDisk), ZCrc(data));

    file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    u32         bytes = 0;
    const void* got   = FileLock(file, &bytes);
    EXPECT_EQ(ZCrc(got, bytes), ZCrc(data));
    FileUnlock(file, got);
    EXPECT_NE(FileGetTime(file), 0u);
    EXPECT_NE(FileGetManagerObject(file), nullptr);
    HandleClose(file);
}

// Whatever the stored encoding, a text lock gives UTF-16 in native order behind one 0xFEFF mark.
// Unmarked bytes are widened and gain the mark, FF FE data is kept as it is, and FE FF data has
// its bytes swapped, so 0x26 0x3A becomes 0x263A.
TEST_F(FileTest, LockTextGivesMarkedUtf16) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    const struct {
        const char*           what;
        std::vector<u8>       bytes;
        std::u16string        text;
    } rows[] = {
        {"narrow", {'a', 'b', 'c'}, u"\xFEFF" u"abc"},
        {"marked", {0xFF, 0xFE, 'h', 0, 'i', 0}, u"\xFEFF" u"hi"},
        {"swapped", {0xFE, 0xFF, 0, 'h', 0x26, 0x3A}, u"\xFEFF" u"h\x263A"},
    };
    u32 fileId = 40;
    for (const auto& row : rows) {
        Write(archive, ++fileId, 0, row.bytes);
        HFile file = FileOpenStream(archive, fileId, 0, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        u32             bytes = 0;
        const char16_t* text  = FileLockText(file, &bytes);
        // The size comes back in bytes and counts the mark: the three narrow letters become four
        // characters, 8 bytes.
        EXPECT_EQ(std::u16string(text, bytes / 2), row.text) << row.what;
        FileUnlock(file, text);
        HandleClose(file);
    }
    HandleClose(archive);
}

// Two ids linked to one stored file must be served from the same memory, and each id must be
// deletable without harming the other or a handle that is still open.
TEST_F(FileTest, LinkedIdsShareOneBuffer) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    const std::vector<u8> data = Text(4000, 5);
    Write(archive, 200, 0, data);
    CloseArchive(archive);
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_EQ(ArchiveLinkId(FileGetManagerObject(archive), 201, 200), 1u);
    // A link needs an existing target; there is no id 999, so the call returns 0 and makes
    // nothing.
    EXPECT_EQ(ArchiveLinkId(FileGetManagerObject(archive), 202, 999), 0u);

    HFile a = FileOpenStream(archive, 200, 0, FILE_OPEN_READ, nullptr);
    HFile b = FileOpenStream(archive, 201, 0, FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(a && b);
    u32         bytesA = 0, bytesB = 0;
    const void* dataA  = FileLock(a, &bytesA);
    const void* dataB  = FileLock(b, &bytesB);
    // The addresses are compared, not just the contents, because two equal copies would pass a
    // checksum test.
    EXPECT_EQ(dataA, dataB);
    EXPECT_EQ(ZCrc(dataA, bytesA), ZCrc(data));
    FileUnlock(a, dataA);
    FileUnlock(b, dataB);

    // Deleting an id while it is open leaves its holder the data it opened.
    EXPECT_EQ(FileDelete(archive, 200), 1u);
    // The id is gone at once even though handle a is still open on it, so a second delete finds
    // nothing.
    EXPECT_EQ(FileDelete(archive, 200), 0u);
    const void* again = FileLock(a, &bytesA);
    EXPECT_EQ(ZCrc(again, bytesA), ZCrc(data));
    FileUnlock(a, again);
    HandleClose(a);
    HandleClose(b);
    EXPECT_EQ(ZCrc(Read(archive, 201, 0)), ZCrc(data));  // the link keeps the stored file
    // This was the last id for the stored file, so the read after it must fail to open.
    EXPECT_EQ(FileDelete(archive, 201), 1u);
    bool ok = true;
    Read(archive, 201, 0, &ok);
    EXPECT_FALSE(ok);
    HandleClose(archive);
}

// Follows one handle from a missing stream through two writes. Each lock is released before the
// next write, and the next lock must show the whole new contents: after 3000 bytes and then 500,
// it gives exactly the 500.
TEST_F(FileTest, ReadWriteOpenOfMissingStreamLocksEmptyUntilWritten) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    u32   error = 99;
    HFile file  = FileOpenStream(archive, 77, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    // There is nothing to read from disk for a missing stream, so the handle must be ready without
    // any wait.
    EXPECT_EQ(FileIsReady(file), 1u);
    u32         bytes = 9;
    const void* data  = FileLock(file, &bytes);
    EXPECT_EQ(bytes, 0u);
    FileUnlock(file, data);

    const std::vector<u8> first = Text(3000, 1), second = RandomBytes(500, 2);
    FileWrite(file, first.data(), (u32)first.size());
    data = FileLock(file, &bytes);
    EXPECT_EQ(ZCrc(data, bytes), ZCrc(first));
    FileUnlock(file, data);
    FileWrite(file, second.data(), (u32)second.size());
    data = FileLock(file, &bytes);
    EXPECT_EQ(ZCrc(data, bytes), ZCrc(second));  // locking after a rewrite gives the new data
    FileUnlock(file, data);
    HandleClose(file);
    HandleClose(archive);
}

TEST_F(FileTest, CorruptStreamReadsEmptyAndIsDroppedAtNextOpen) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    const std::vector<u8> good = Text(3000, 1), bad = Text(3000, 2);
    Write(archive, 300, 0, good);
    Write(archive, 301, 0, bad);
    // The offset has to be fetched while the archive is open, as it comes from the engine; the
    // damage is done only after the close.
    const u64 badOffset = RecordOffset(archive, 301);
    ASSERT_NE(badOffset, 0u);
    CloseArchive(archive);

    {
        // Opening for both input and output changes bytes in place; output alone would cut the
        // file to nothing.
        std::fstream f(Path("Vy.dat"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((std::streamoff)badOffset + 5);
        f.put('\x7F');
    }
    // Set up before the read so that the error line the read produces is caught.
    vytest::ErrorLines log;
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    bool ok = false;
    EXPECT_TRUE(Read(archive, 301, 0, &ok).empty());
    // The open itself succeeds: corruption shows as empty contents, an error line and a header
    // flag, not as a missing stream.
    EXPECT_TRUE(ok);
    // 0x12d is id 301, the damaged one.
    EXPECT_TRUE(log.Has(u"File 0x12d stream 0x0 is corrupt"));
    EXPECT_TRUE(Engine(archive)->Header().flags & ARCHIVE_HEADER_FLAG_CORRUPT);
    EXPECT_EQ(ZCrc(Read(archive, 300, 0)), ZCrc(good));
    CloseArchive(archive);

    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    // Only the damaged id is dropped at this open; 300 stays readable.
    EXPECT_EQ(FileExists(archive, 301, 0), 0u);
    EXPECT_EQ(ZCrc(Read(archive, 300, 0)), ZCrc(good));
    HandleClose(archive);
}

// A compressed stream whose stored bytes fail their CRC is reported corrupt without being handed
// to the decompressor.
TEST_F(FileTest, StreamFailingItsCrcIsNotDecompressed) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    const std::vector<u8> text = Text(40000, 7);
    Write(archive, 302, 0, text);
    u32 stored = 0, trailer = 0;
    ASSERT_NE(Engine(archive)->StreamInfo(302, 0, &stored, &trailer), 0u);
    ASSERT_GT(trailer, 0u);  // kept compressed
    const u64 offset = RecordOffset(archive, 302);
    ASSERT_NE(offset, 0u);
    CloseArchive(archive);

    {
        // Garbage over most of the payload, the trailer left whole.
        std::fstream f(Path("Vy.dat"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((std::streamoff)offset + 2);
        // Two payload bytes are left alone at each end: with 100 stored bytes and a trailer of 8,
        // positions 2 to 89 are overwritten and 90 and 91 kept. The size record in the trailer
        // stays valid, so it gives no hint of the damage.
        for (u32 i = 2; i + trailer + 2 < stored; ++i)
            f.put((char)(0xA5 ^ (i * 37)));
    }
    vytest::ErrorLines log;
    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    bool ok = false;
    EXPECT_TRUE(Read(archive, 302, 0, &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(log.Has(u"File 0x12e stream 0x0 is corrupt"));
    // A line from the decompressor here would mean the damaged bytes had reached it before the
    // checksum was looked at.
    EXPECT_FALSE(log.Has(u"CmpDecompress"));
    HandleClose(archive);
}

// Two equal compressed streams are opened, one plainly and one with ARCHIVE_OPEN_STORED. The first
// must already be decoded when its read is done, while the second must stay as stored until
// someone locks it.
TEST_F(FileTest, ReadsAreDecodedByTheWorkerUnlessTheStoredBytesAreWanted) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    const std::vector<u8> text = Text(6000, 7);
    Write(archive, 40, 0, text);
    Write(archive, 41, 0, text);
    CloseArchive(archive);

    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    CIoArchive*     object  = FileGetManagerObject(archive);
    CArchiveStream* decoded = nullptr;
    CArchiveStream* stored  = nullptr;
    ASSERT_EQ(ArchiveStreamOpen(object, 40, 0, FILE_OPEN_READ, &decoded), 1u);
    ASSERT_EQ(ArchiveStreamOpen(object, 41, 0, FILE_OPEN_READ | ARCHIVE_OPEN_STORED, &stored), 1u);
    // Both reads run in the background, so readiness is polled for up to 5000 passes; looking at
    // the buffers earlier could find them still unfilled.
    for (int i = 0; i < 5000 && !(ArchiveCookieIsReady(decoded) && ArchiveCookieIsReady(stored)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const void* ahead = nullptr;
    {
        // The buffer fields are shared with the worker, so they are looked at under the manager
        // lock, which the block gives up before the cookies are locked below.
        CFileMgrLock lock;
        ASSERT_NE(decoded->m_buffer->m_extraBytes, 0u);  // stored compressed
        ASSERT_NE(decoded->m_buffer->m_decoded, nullptr);
        ahead = decoded->m_buffer->m_decoded->GetData();
        EXPECT_EQ(stored->m_buffer->m_decoded, nullptr);
    }
    // The first lock hands out what the worker decoded; the other stream decodes at its lock.
    u32         bytes = 0;
    const void* data  = ArchiveCookieLock(decoded, &bytes);
    // The same address as before shows that the lock handed out the worker's result and did not
    // decode a second time.
    EXPECT_EQ(data, ahead);
    EXPECT_EQ(ZCrc(data, bytes), ZCrc(text));
    FileMgrUnlock(data);
    data = ArchiveCookieLock(stored, &bytes);
    EXPECT_EQ(ZCrc(data, bytes), ZCrc(text));
    FileMgrUnlock(data);
    ArchiveStreamClose(object, 40, 0, &decoded);
    ArchiveStreamClose(object, 41, 0, &stored);
    HandleClose(archive);
}

// Hand-made trailers are stored behind 20 bytes of text. A record is a 16 bit size, a 16 bit type,
// both low byte first, and then its data; the top bit of the type marks a record the reader must
// understand, so type 1 may be skipped while 0x8002 may not.
TEST_F(FileTest, MalformedTrailersReadAsCorruptStreams) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    CIoArchive* object = FileGetManagerObject(archive);
    const struct {
        const char*     what;
        std::vector<u8> trailer;
        // Zero also stands for a corrupt stream, as the check on the log uses it that way. The
        // size rows claim 0x41000000 bytes, just over a gigabyte, then 65535 for text that was not
        // compressed, then 4, fewer than the 20 stored.
        u32             expectBytes;  // of the 20 payload bytes
    } rows[] = {
        {"skippable record", {4, 0, 1, 0}, 20},
        {"must-understand type", {4, 0, 2, 0x80}, 0},
        {"record below its header", {2, 0, 1, 0, 0, 0}, 0},
        {"size beyond a gigabyte", {8, 0, 1, 0x80, 0, 0, 0, 0x41}, 0},
        {"payload that does not decompress", {8, 0, 1, 0x80, 0xFF, 0xFF, 0, 0}, 0},
        {"size below the payload", {8, 0, 1, 0x80, 4, 0, 0, 0}, 0},
    };
    u32 fileId = 600;
    for (const auto& row : rows) {
        std::vector<u8> stored = Text(20, 3);
        stored.insert(stored.end(), row.trailer.begin(), row.trailer.end());
        CArchiveStream* cookie = nullptr;
        // The bytes go in as given, with the total size first and the trailer's share of it
        // second: 24 and 4 for the first row.
        ArchiveStoreRaw(object, ++fileId, 0, stored.data(), (u32)stored.size(), (u32)row.trailer.size(), &cookie);
        ArchiveStreamClose(object, fileId, 0, &cookie);
        // Made anew for each row, so an error line from an earlier row cannot satisfy this one.
        vytest::ErrorLines log;
        bool               ok = false;
        const std::vector<u8> back = Read(archive, fileId, 0, &ok);
        EXPECT_TRUE(ok) << row.what;
        EXPECT_EQ(back.size(), row.expectBytes) << row.what;
        EXPECT_EQ(log.Has(u"is corrupt"), row.expectBytes == 0) << row.what;
    }
    HandleClose(archive);
}

TEST_F(FileTest, ChangesMadeWithAutomaticCommitOffSurviveTheLastClose) {
    for (int round = 0; round < 5; ++round) {
        HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_NE(archive, nullptr);
        // The seeds depend on the round, so data left over from the round before would fail the
        // checksum.
        const std::vector<u8> first = Text(900, round), second = Text(1900, round + 50);
        Write(archive, 1, 0, first);  // its commit may still be running at the close
        // Switched off between the two writes: the first may have a commit under way, while the
        // second stays pending, which IsDirty confirms, and only the close can save it.
        ArchiveSetAutoCommit(archive, 0);
        Write(archive, 2, 0, second);
        EXPECT_TRUE(Engine(archive)->IsDirty());
        HandleClose(archive);
        // The close may still be committing in the background; the file is opened again only once
        // it has been released.
        WaitReleased();

        u32 error = 0;
        archive   = OpenArchive("Vy.dat", FILE_OPEN_READ, &error);
        ASSERT_NE(archive, nullptr) << error;
        EXPECT_EQ(ZCrc(Read(archive, 1, 0)), ZCrc(first)) << round;
        EXPECT_EQ(ZCrc(Read(archive, 2, 0)), ZCrc(second)) << round;
        HandleClose(archive);
        WaitReleased();
    }
}

namespace {

// Holds the flushes of files named "Vy.dat" until let through, one by one.
struct FlushGate {
    std::mutex              lock;
    std::condition_variable cond;
    // Counts the flushes that have arrived and is not lowered again, so the test can tell how far
    // the commits have come.
    u32                     requested = 0;
    // Passes still to be used; each flush let through takes one. Both counters are guarded by
    // lock.
    u32                     allowed = 0;
};
// The hook is a plain function with no argument for its own data, so it finds the gate here. The
// pointer must be set before the hook is installed and the gate must outlive the hook.
FlushGate* s_flushGate;

u32 FlushGateHook(NtFile* file, u32 opType, u64, u32) {
    const std::u16string path = IoFileGetPath(file);
    // The length is tested before the compare, because size() - 6 would wrap for a shorter path.
    if (opType != OP_FILE_FLUSH || path.size() < 6 || path.compare(path.size() - 6, 6, u"Vy.dat"))
        return 0;
    std::unique_lock<std::mutex> hold(s_flushGate->lock);
    // Counted and announced before the wait, so the test can see a flush that is being held.
    ++s_flushGate->requested;
    s_flushGate->cond.notify_all();
    s_flushGate->cond.wait(hold, [] { return s_flushGate->allowed > 0; });
    --s_flushGate->allowed;
    return 0;
}

}  // namespace

// A flush that waits returns once the commit that carries the changes made before it has
// finished, even when others' changes keep the archive busy meanwhile (a download writing file
// after file), rather than waiting for a moment with no change pending and no commit running.
TEST_F(FileTest, FlushThatWaitsEndsWithTheCommitCarryingTheEarlierChanges) {
    HArchive archive = OpenArchive("Vy.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_NE(archive, nullptr);
    // Gets the commit for the new archive out of the way before the hook is installed, so that its
    // flushes are not counted by the gate.
    FileArchiveFlush(archive, 1);
    FlushGate gate;
    s_flushGate = &gate;
    IoFileSetFaultHook(FlushGateHook);
    // With automatic commits on, the write below could start a commit by itself, and the flush
    // counts expected later would no longer hold.
    ArchiveSetAutoCommit(archive, 0);
    const std::vector<u8> first = Text(900, 1), later = Text(1900, 2);
    Write(archive, 1, 0, first);

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        FileArchiveFlush(archive, 1);  // starts the commit that carries the first file
        returned = true;
    });
    {
        std::unique_lock<std::mutex> hold(gate.lock);
        // From here on the first commit is known to be running and stuck in its first flush, so
        // the next write comes too late to be part of it.
        gate.cond.wait(hold, [&] { return gate.requested == 1; });
    }
    Write(archive, 2, 0, later);  // while that commit waits for its first flush
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        // The first commit uses both passes and finishes. The third flush, which belongs to the
        // commit for the later file, finds none left and keeps the archive busy.
        gate.allowed = 2;  // that commit's two flushes; the next commit's first waits
        gate.cond.notify_all();
    }
    // Gives the waiter up to 30000 passes to return while that third flush is held; a flush that
    // waited for an idle archive would not return here.
    for (int spin = 0; spin < 30000 && !returned; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken before the gate is opened wide, because after the join the flag is true in either
    // case.
    const bool returnedWhileBusy = returned;
    {
        // The later file's commit has begun and waits for its first flush meanwhile.
        std::unique_lock<std::mutex> hold(gate.lock);
        gate.cond.wait(hold, [&] { return gate.requested == 3; });
        // Plenty for what is left, so no later flush is held and the join cannot hang on the gate.
        gate.allowed = 1000;
        gate.cond.notify_all();
    }
    waiter.join();
    EXPECT_TRUE(returnedWhileBusy);
    // Brings the remaining commit to its end, so no flush is still inside the hook when it is
    // removed and the gate, a local, goes away.
    FileArchiveFlush(archive, 1);
    IoFileSetFaultHook(nullptr);
    CloseArchive(archive);

    archive = OpenArchive("Vy.dat", FILE_OPEN_READ);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ZCrc(Read(archive, 1, 0)), ZCrc(first));
    EXPECT_EQ(ZCrc(Read(archive, 2, 0)), ZCrc(later));
    HandleClose(archive);
}

// The children re-run the test from the start ("threadsafe"): a plain fork of a process whose worker
// pool an earlier test started holds no workers, and a read it waits for never runs.
using FileDeathTest = FileTest;

// The child process locks a file and closes it without unlocking; it must end with exit code 1 and
// print the failed condition on its error output, which the pattern is matched against.
TEST_F(FileDeathTest, ClosingALockedFileAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::ofstream(m_dir / "locked.txt") << "abc";
            HFile file = FileOpen(WidePath("locked.txt").c_str(), FILE_OPEN_READ, nullptr);
            u32   bytes = 0;
            FileLock(file, &bytes);
            HandleClose(file);
        },
        testing::ExitedWithCode(1), "!m_lockCount");
}

// The write must stop at the check of the open flags and not go through or be silently ignored.
// The file is created first so that the open succeeds and the write is what fails.
TEST_F(FileDeathTest, WritingAFileOpenedForReadingAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::ofstream(m_dir / "read-only.txt") << "abc";
            HFile file = FileOpen(WidePath("read-only.txt").c_str(), FILE_OPEN_READ, nullptr);
            FileWrite(file, "x", 1);
        },
        testing::ExitedWithCode(1), "m_flags & FILE_OPEN_WRITE");
}

}  // namespace
