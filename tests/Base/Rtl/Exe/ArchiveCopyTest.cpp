/*
 * Checks how missing or outdated files are copied from one archive to another. The plan test hands
 * bare records to ArchiveCopyPlan and looks at the order, flags and byte total it leaves. The
 * other tests write real source and destination archives, list the source, pass that list to
 * ArchiveCopyFiles with a Progress, and read the destination back. A file here is a group of
 * streams under one id range, and it must arrive whole or not at all, even when the copy is
 * canceled. The last test delays disk writes to show that copied streams can be read before they
 * land.
 */
#include "Base/Rtl/Exe/FileMgrArchive.h"

#include "FileTestUtil.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>

namespace {

using vytest::FileTest;
using vytest::ZCrc;

// The ids come first among the parameters. Fields not passed are zero, so copyFlags starts empty.
ArchiveFileRec Rec(u32 lowest, u32 highest, u32 stream, u64 offset, u32 bytes) {
    ArchiveFileRec rec{};
    rec.offset        = offset;
    rec.bytes         = bytes;
    rec.stream        = (u8)stream;
    rec.lowestFileId  = lowest;
    rec.highestFileId = highest;
    return rec;
}

// One planning case. The total counts the bytes of the records marked for copying, so held files
// add nothing: where groups are judged apart, 7 + 5 = 12 leaves out the 10 of the held file.
struct PlanRow {
    const char*                 what;
    std::vector<ArchiveFileRec> src;
    std::vector<ArchiveFileRec> dst;
    std::vector<u8>             flags;  // per src record in the given order
    u64                         total;
};

TEST(ArchiveCopyPlan, MarksWholeMissingGroupsAndTheirLastStream) {
    // In the first row stream 1 lies at 512 and stream 0 at 1024, so stream 0 closes the group and
    // gets L although it is listed first.
    const u8 C = ARCHIVE_COPY_FLAG_COPY, L = ARCHIVE_COPY_FLAG_LAST_LINK;
    const PlanRow rows[] = {
        {"destination empty: both streams, last by offset",
         {Rec(5, 9, 0, 1024, 10), Rec(5, 9, 1, 512, 20)}, {}, {C | L, C}, 30},
        {"destination lacks one stream of the same version: the group goes whole",
         {Rec(5, 9, 0, 1024, 10), Rec(5, 9, 1, 512, 20)}, {Rec(5, 9, 0, 0, 10)}, {C | L, C}, 30},
        {"destination holds a newer version: nothing",
         {Rec(5, 9, 0, 1024, 10), Rec(5, 9, 1, 512, 20)}, {Rec(5, 12, 0, 0, 10)}, {0, 0}, 0},
        {"destination holds every stream: nothing",
         {Rec(5, 9, 0, 1024, 10), Rec(5, 9, 1, 512, 20)}, {Rec(5, 9, 1, 0, 20), Rec(5, 9, 0, 0, 10)}, {0, 0}, 0},
        {"older version held under the same lowest id and stream: kept",
         {Rec(5, 9, 0, 1024, 10)}, {Rec(5, 7, 0, 0, 10)}, {0}, 0},
        {"groups judged apart",
         {Rec(3, 3, 0, 4096, 7), Rec(5, 9, 0, 1024, 10), Rec(8, 8, 0, 2048, 5)}, {Rec(5, 9, 0, 0, 10)},
         {C | L, 0, C | L}, 12},
        {"empty streams at equal offsets: the higher stream closes the group",
         {Rec(6, 6, 2, 0, 0), Rec(6, 6, 1, 0, 0)}, {}, {C | L, C}, 0},
    };
    for (const PlanRow& row : rows) {
        TArray<ArchiveFileRec> src, dst;
        for (const ArchiveFileRec& rec : row.src)
            src.Add(rec);
        for (const ArchiveFileRec& rec : row.dst)
            dst.Add(rec);
        // The plan sorts src in place, so from here on a record's index need not match its place
        // in the row.
        EXPECT_EQ(ArchiveCopyPlan(&src, &dst), row.total) << row.what;

        // Flags found by identity (lowest, stream); the plan's order is by offset.
        std::map<std::tuple<u32, u32>, u8> flags;
        u64                                 lastOffset = 0;
        for (const ArchiveFileRec& rec : src) {
            EXPECT_LE(lastOffset, rec.offset) << row.what;
            lastOffset = rec.offset;
            flags[{rec.lowestFileId, rec.stream}] = rec.copyFlags;
        }
        for (size_t i = 0; i < row.src.size(); ++i)
            EXPECT_EQ((flags[{row.src[i].lowestFileId, row.src[i].stream}]), row.flags[i]) << row.what << " #" << i;
        // Within one offset the record closing a group comes after the others of its group.
        for (u32 i = 1; i < src.Count(); ++i) {
            // At equal offsets the closing record must still come last: the empty streams 2 and 1
            // at offset 0 must come out as 1, then 2 with L.
            if (src[i - 1].offset == src[i].offset && src[i - 1].highestFileId == src[i].highestFileId) {
                EXPECT_FALSE(src[i - 1].copyFlags & L) << row.what;
            }
        }
    }
}

struct Progress {
    u64 done     = 0;
    u64 total    = 0;
    u32 calls    = 0;
    u32 cancelAt = 0;  // 0: never
    static u32 Proc(void* userValue, u64 done, u64 total) {
        Progress* self = (Progress*)userValue;
        EXPECT_GE(done, self->done);
        self->done  = done;
        self->total = total;
        // Returning 0 asks the copy to stop. calls is raised before the comparison, so it is at
        // least 1 and a cancelAt of 0 cannot match.
        return ++self->calls == self->cancelAt ? 0 : 1;
    }
};

// True when either end of a file's id range carries the temporary bit. A copy between archives
// that had no such ids must leave none, whether it finished or was canceled.
bool HasTempIds(HArchive archive) {
    TArray<ArchiveFileRec> files;
    ArchiveListFiles(FileGetManagerObject(archive), &files);
    for (const ArchiveFileRec& rec : files)
        if ((rec.lowestFileId | rec.highestFileId) & ARCHIVE_COPY_TEMP_BIT)
            return true;
    return false;
}

class ArchiveCopyTest : public FileTest {};

TEST_F(ArchiveCopyTest, CopiesMissingFilesWithTheirLinksAndKeepsHeldOnes) {
    const std::vector<u8> s0 = Text(20000, 1), s1 = RandomBytes(3000, 2), two = Text(7000, 3), three = Text(900, 4),
                          mine = Text(500, 5), oldOne = Text(600, 6);
    HArchive src = OpenArchive("src.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    HArchive dst = OpenArchive("dst.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(src && dst);
    Write(src, 100, 0, s0);
    Write(src, 100, 1, s1);
    // The link widens the file's range to 100..150. The destination's 100 ends at 100, which makes
    // it the older version.
    ASSERT_EQ(ArchiveLinkId(FileGetManagerObject(src), 150, 100), 1u);
    Write(src, 200, 0, two);
    Write(src, 300, 0, three);
    Write(dst, 300, 0, mine);    // held: stays
    Write(dst, 100, 0, oldOne);  // an older version lacking stream 1: replaced

    TArray<ArchiveFileRec> list;
    ArchiveListFiles(FileGetManagerObject(src), &list);
    Progress progress;
    // 9 is neither outcome, so the check for 0 also proves that the copy wrote the flag.
    u32      canceled = 9;
    ArchiveCopyFiles(FileGetManagerObject(src), FileGetManagerObject(dst), &list, Progress::Proc, &progress,
                     &canceled);
    EXPECT_EQ(canceled, 0u);
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_GT(progress.total, 0u);
    EXPECT_EQ(progress.calls, 3u);  // 100:0, 100:1, 200:0 (300 is held)

    const struct {
        u32                    fileId, stream;
        const std::vector<u8>* expect;
    } rows[] = {{100, 0, &s0}, {100, 1, &s1}, {150, 0, &s0}, {150, 1, &s1}, {200, 0, &two}, {300, 0, &mine}};
    // Closing and opening again makes the reads come from what was stored, not from buffers of the
    // copy.
    CloseArchive(dst, "dst.dat");
    dst = OpenArchive("dst.dat", FILE_OPEN_READ);
    for (const auto& row : rows)
        EXPECT_EQ(ZCrc(Read(dst, row.fileId, row.stream)), ZCrc(*row.expect)) << row.fileId << ":" << row.stream;
    u32 lowest = 0, highest = 0;
    EXPECT_EQ(FileGetIdRange(dst, 150, &lowest, &highest), 1u);
    EXPECT_EQ(lowest, 100u);
    EXPECT_EQ(highest, 150u);
    EXPECT_FALSE(HasTempIds(dst));
    HandleClose(dst);
    HandleClose(src);
}

// Ids with the temporary bit are ordinary ids to an archive (kept versions carry it): a file of
// the source or of the destination with such an id must not be taken for, nor take, the
// temporary id under which another file's streams are gathered while its copy is under way.
TEST_F(ArchiveCopyTest, FilesWithTemporaryBitIdsStayApartFromCopiesUnderWay) {
    const u32 T = ARCHIVE_COPY_TEMP_BIT;
    // The seed fixes the contents: RandomBytes(5000, seed) makes the same bytes again when the
    // result is checked.
    struct Stream {
        u32 fileId, stream, seed;
    };
    // In the first row the streams of file 5 are gathered under T | 5, and the real file T | 5
    // arrives before stream 1 completes the group. Mixing the two up would lose a stream or give
    // it the wrong bytes.
    const struct {
        const char*         what;
        std::vector<Stream> src;  // written in this order: ascending offsets
        std::vector<Stream> dst;
    } rows[] = {
        {"a copied file's id is the temporary id of a file whose streams lie around it",
         {{5, 0, 1}, {T | 5, 0, 2}, {5, 1, 3}}, {}},
        {"a replaced file's twin is the temporary id of a file whose streams lie around it",
         {{8, 0, 4}, {7, 0, 5}, {8, 1, 6}}, {{7, 1, 7}, {T | 8, 0, 8}}},
        {"a replaced file's twin is a file the copy brought before it",
         {{T | 7, 0, 9}, {7, 0, 10}}, {{7, 1, 11}}},
    };
    int round = 0;
    for (const auto& row : rows) {
        const std::string srcName = "src" + std::to_string(round) + ".dat";
        const std::string dstName = "dst" + std::to_string(round++) + ".dat";
        HArchive          src     = OpenArchive(srcName, FILE_OPEN_READ | FILE_OPEN_WRITE);
        HArchive          dst     = OpenArchive(dstName, FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_TRUE(src && dst);
        // Data that does not compress and is larger than the freed tables, so that every stream
        // goes to the end of the file, after the one written before it.
        for (const Stream& s : row.src)
            Write(src, s.fileId, s.stream, RandomBytes(5000, s.seed));
        for (const Stream& s : row.dst)
            Write(dst, s.fileId, s.stream, RandomBytes(5000, s.seed));

        TArray<ArchiveFileRec> list;
        ArchiveListFiles(FileGetManagerObject(src), &list);
        // The cases only work if the source streams lie in the written order, so this is checked
        // before the copy. No file is linked here, so highestFileId equals the id it was written
        // with.
        std::map<std::tuple<u32, u32>, u64> offsets;
        for (const ArchiveFileRec& rec : list)
            offsets[{rec.highestFileId, rec.stream}] = rec.offset;
        for (size_t i = 1; i < row.src.size(); ++i)
            ASSERT_LT((offsets[{row.src[i - 1].fileId, row.src[i - 1].stream}]),
                      (offsets[{row.src[i].fileId, row.src[i].stream}]))
                << row.what;

        Progress progress;
        u32      canceled = 9;
        ArchiveCopyFiles(FileGetManagerObject(src), FileGetManagerObject(dst), &list, Progress::Proc, &progress,
                         &canceled);
        EXPECT_EQ(canceled, 0u) << row.what;
        FileArchiveFlush(dst, 1);

        // Every source stream arrives, and the destination's file the source lacks is kept.
        for (const Stream& s : row.src)
            EXPECT_EQ(ZCrc(Read(dst, s.fileId, s.stream)), ZCrc(RandomBytes(5000, s.seed)))
                << row.what << ": " << std::hex << s.fileId << ":" << s.stream;
        // A destination file whose id the source also holds was replaced, so its old bytes are not
        // expected. In the second row 7 is passed over, while T | 8 must still hold its own data.
        for (const Stream& s : row.dst) {
            if (FileExists(src, s.fileId, 0))
                continue;
            EXPECT_EQ(ZCrc(Read(dst, s.fileId, s.stream)), ZCrc(RandomBytes(5000, s.seed)))
                << row.what << ": " << std::hex << s.fileId << ":" << s.stream;
        }
        HandleClose(dst);
        HandleClose(src);
    }
}

// The cancel comes with the first stream's progress call. With one stream per file that stream
// completes a file, which stays; with two, the group still lacks a stream and is removed.
TEST_F(ArchiveCopyTest, CancelAtFirstProgressCopiesOneStreamAndLeavesNoHalfFile) {
    const struct {
        const char* what;
        u32         streams;  // of each file
        u32         present;  // files in the destination afterwards
    } rows[] = {
        {"single-stream files: the first one arrives whole", 1, 1},
        {"a file of two streams: the half-copied file is taken back", 2, 0},
    };
    int round = 0;
    for (const auto& row : rows) {
        const std::string srcName = "src" + std::to_string(round) + ".dat";
        const std::string dstName = "dst" + std::to_string(round++) + ".dat";
        HArchive          src     = OpenArchive(srcName, FILE_OPEN_READ | FILE_OPEN_WRITE);
        HArchive          dst     = OpenArchive(dstName, FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_TRUE(src && dst);
        const u32 files = row.streams == 1 ? 5 : 1;
        for (u32 id = 1; id <= files; ++id)
            for (u32 stream = 0; stream < row.streams; ++stream)
                Write(src, id, stream, Text(1000 * id + stream, id));

        TArray<ArchiveFileRec> list;
        ArchiveListFiles(FileGetManagerObject(src), &list);
        Progress progress;
        progress.cancelAt = 1;
        u32 canceled      = 0;
        ArchiveCopyFiles(FileGetManagerObject(src), FileGetManagerObject(dst), &list, Progress::Proc, &progress,
                         &canceled);
        EXPECT_EQ(canceled, 1u) << row.what;
        EXPECT_EQ(progress.calls, 1u) << row.what;
        u32 present = 0;
        for (u32 id = 1; id <= files; ++id)
            present += FileExists(dst, id, 0);
        EXPECT_EQ(present, row.present) << row.what;
        EXPECT_FALSE(HasTempIds(dst)) << row.what;
        HandleClose(dst);
        HandleClose(src);
    }
}

// Holds back the writes of stored streams of one size while closed (for at most two seconds).
struct WriteGate {
    std::mutex              lock;
    std::condition_variable cond;
    bool                    closed = false;
    u32                     bytes  = 0;
};
// The hook gets no user pointer, so it reaches the gate through this global. It points at a local
// of the test, which must remove the hook before that local ends.
WriteGate* s_writeGate;

u32 HoldStreamWrites(NtFile*, u32 opType, u64, u32 bytes) {
    // Matching on size lets writes of other sizes pass without waiting.
    if (opType != OP_FILE_WRITE || bytes != s_writeGate->bytes)
        return 0;
    std::unique_lock<std::mutex> hold(s_writeGate->lock);
    // The predicate returns at once when the gate is open and ignores spurious wakeups. wait_for
    // gives up the lock while it waits, so the test can open the gate; the time limit keeps a gate
    // left closed from blocking for good.
    s_writeGate->cond.wait_for(hold, std::chrono::seconds(2), [] { return !s_writeGate->closed; });
    return 0;
}

// A copied stream read while its data is still on the way to the disk comes from the copy's
// buffer, as any stream just written does, not from the disk, which does not hold it yet.
TEST_F(ArchiveCopyTest, CopiedFilesReadAtOnceWhileTheirWritesAreUnderWay) {
    const u32 bytes = 5000;
    WriteGate gate;
    gate.bytes  = bytes;
    s_writeGate = &gate;
    HArchive src = OpenArchive("src.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    HArchive dst = OpenArchive("dst.dat", FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(src && dst);
    Write(src, 10, 0, RandomBytes(bytes, 1));
    Write(src, 20, 0, RandomBytes(bytes, 2));
    ASSERT_EQ(ArchiveLinkId(FileGetManagerObject(src), 25, 20), 1u);
    // The source's own stream writes have the same size, so they must be finished before the gate
    // closes.
    FileArchiveFlush(src, 1);

    vytest::ErrorLines errors;
    gate.closed = true;
    IoFileSetFaultHook(HoldStreamWrites);
    TArray<ArchiveFileRec> list;
    ArchiveListFiles(FileGetManagerObject(src), &list);
    Progress progress;
    u32      canceled = 0;
    ArchiveCopyFiles(FileGetManagerObject(src), FileGetManagerObject(dst), &list, Progress::Proc, &progress,
                     &canceled);
    const struct {
        u32 fileId, seed;
    } rows[] = {{10, 1}, {20, 2}, {25, 2}};
    for (const auto& row : rows)
        EXPECT_EQ(ZCrc(Read(dst, row.fileId, 0)), ZCrc(RandomBytes(bytes, row.seed))) << row.fileId;
    {
        // The lock is released at the end of this block, before the flush, as held writes need it
        // to leave wait_for.
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.closed = false;
        gate.cond.notify_all();
    }
    FileArchiveFlush(dst, 1);
    // The hook is removed while gate is still in scope; a later write would otherwise follow a
    // dangling pointer.
    IoFileSetFaultHook(nullptr);
    EXPECT_EQ(errors.Text(), u"");
    HandleClose(dst);
    HandleClose(src);
}

}  // namespace
