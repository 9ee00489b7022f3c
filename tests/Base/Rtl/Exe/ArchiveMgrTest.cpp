// The archive engine through its callbacks: lookups, links, space reuse, commits, repair.
#include "Support/ArchiveTestDisk.h"

#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace archive_test;

namespace {

// Progress reports as (numer, denom) pairs in call order. The callback takes no context argument,
// so the list has to be global, and it keeps growing until a test clears it ahead of the open it
// wants to watch.
std::vector<std::pair<u32, u32>> s_progress;
void RecordProgress(u32 numer, u32 denom) {
    s_progress.push_back({numer, denom});
}

// Settling here finishes the first commit, so a test starts with no queued operations. EXPECT is
// used because ASSERT needs a function returning void; a null manager is therefore still handed
// back to the caller.
CArchiveMgr* OpenFresh(CTestDisk* disk) {
    CArchiveMgr* mgr = disk->Open();
    EXPECT_TRUE(mgr);
    disk->Settle();
    return mgr;
}

// File list records carry only the lowest and highest id of a link group, so the id is first
// turned into that range. In a group of 10, 12 and 15, id 12 matches the records marked 10 to 15.
// An id without a file gets the range 0 to 0, and a search without a match ends in all ones.
u64 OffsetOf(CArchiveMgr* mgr, u32 fileId, u8 stream) {
    TArray<ArchiveFileRec> list;
    mgr->FileList(&list);
    u32 lo = 0, hi = 0;
    mgr->IdRange(fileId, &lo, &hi);
    for (const ArchiveFileRec& rec : list) {
        if (rec.lowestFileId == lo && rec.highestFileId == hi && rec.stream == stream)
            return rec.offset;
    }
    return ~0ull;
}

// Index 0 means the stream is absent and gives an empty vector, the same result as a stored stream
// of no bytes. Use FindStream where the two must be told apart. Each read also compares the CRC
// the manager reports with one computed from the returned bytes.
std::vector<u8> ReadStreamBytes(CArchiveMgr* mgr, u32 fileId, u8 stream) {
    u32 bytes = 0, extra = 0;
    const u32 index = mgr->StreamInfo(fileId, stream, &bytes, &extra);
    if (!index)
        return {};
    std::vector<u8> data(bytes);
    u32 crc = 0;
    mgr->ReadStream(index, data.data(), &crc);
    EXPECT_EQ(ZCrc(data.data(), data.size()), crc);
    return data;
}

void Write(CArchiveMgr* mgr, u32 fileId, u8 stream, const std::vector<u8>& data, u32 extra = 0) {
    mgr->WriteStream(fileId, stream, data.data(), (u32)data.size(), extra);
}

}  // namespace

TEST(ArchiveMgr, NewStreamGoesToTheEndAndFreedSpaceWaitsForTheNextCommit) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    const std::vector<u8> data = RandomBytes(100, 1);

    mgr->SetAutoCommit(false);
    const u64 end0 = mgr->EndOfUsedSpace();
    Write(mgr, 1, 0, data);
    EXPECT_EQ(end0, OffsetOf(mgr, 1, 0));
    // 100 bytes still occupy a whole 512-byte block.
    EXPECT_EQ(end0 + 512, mgr->EndOfUsedSpace());

    ASSERT_TRUE(mgr->Delete(1));
    Write(mgr, 2, 0, data);
    EXPECT_EQ(end0 + 512, OffsetOf(mgr, 2, 0)) << "freed space stays out of reach before a commit";

    mgr->SetAutoCommit(true);  // commits at once
    ASSERT_EQ(STATE_FLUSHING_DATA, mgr->WriteState());
    // Switched off again while the commit is still running, so the write of id 3 does not bring a
    // second commit after it. Another commit would store new tables, which could take the freed
    // block before id 4 asks for it.
    mgr->SetAutoCommit(false);
    Write(mgr, 3, 0, data);  // during the commit the old tables still name the deleted file
    // Only the forbidden offset is tested, since the running commit places tables of its own and
    // the exact position of id 3 is not the point here.
    EXPECT_NE(end0, OffsetOf(mgr, 3, 0));
    disk.Settle();
    Write(mgr, 4, 0, data);
    EXPECT_EQ(end0, OffsetOf(mgr, 4, 0)) << "reused once the commit that dropped it has finished";
    mgr->SetAutoCommit(true);
    disk.Settle();
    mgr->Close();
}

TEST(ArchiveMgr, EndOfUsedSpaceMovesBackWhenTheLastExtentsAreFreed) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    for (u32 id = 1; id <= 10; ++id)
        Write(mgr, id, 0, RandomBytes(10000, id));
    disk.Settle();
    const u64 peak = mgr->EndOfUsedSpace();
    // Each 10000-byte stream takes 20 blocks, 10240 bytes, so ten of them alone need 102400.
    EXPECT_GT(peak, 100000u);
    for (u32 id = 1; id <= 10; ++id)
        mgr->Delete(id);
    disk.Settle();
    // One commit after the deletions is not enough: the space they free can be reused only once
    // that commit has finished. The small writes bring three further commits, which can place data
    // and tables low in the file and let the end move back.
    for (u32 id = 11; id <= 13; ++id) {
        Write(mgr, id, 0, RandomBytes(100, id));
        disk.Settle();
    }
    EXPECT_LT(mgr->EndOfUsedSpace(), 16384u);

    // A file cut at the end of used space still holds everything.
    const u64 end = mgr->Close();
    std::vector<u8> bytes = disk.Image();
    // Checked before the resize, which would otherwise pad a short image with zeros instead of
    // cutting it.
    ASSERT_LE(end, bytes.size());
    bytes.resize(end);
    CTestDisk reopened(bytes);
    CArchiveMgr* again = reopened.Open(false);
    ASSERT_TRUE(again);
    for (u32 id = 11; id <= 13; ++id)
        EXPECT_EQ(RandomBytes(100, id), ReadStreamBytes(again, id, 0));
    EXPECT_FALSE(again->FindStream(1, 0));
    again->Close();
}

TEST(ArchiveMgr, LinksShareOneStoredFileUntilTheLastIdGoes) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    const std::vector<u8> a = RandomBytes(3000, 2), c = RandomBytes(50, 3);
    Write(mgr, 100, 0, a);
    Write(mgr, 100, 1, c);
    Write(mgr, 7, 0, c);
    EXPECT_FALSE(mgr->Link(50, 99)) << "existing id absent";
    // Linking an id to itself must succeed without dropping its file first, as relinking does for
    // id 7 below; the later reads of the 3000 bytes would show the loss.
    EXPECT_TRUE(mgr->Link(100, 100));
    ASSERT_TRUE(mgr->Link(300, 100));
    ASSERT_TRUE(mgr->Link(200, 100));
    ASSERT_TRUE(mgr->Link(7, 100)) << "relinking drops id 7's own file";
    disk.Settle();

    struct Row {
        u32  id;
        bool found;
        u32  lo, hi;
    } rows[] = {{100, true, 7, 300}, {200, true, 7, 300}, {7, true, 7, 300}, {99, false, 0, 0}};
    for (const Row& row : rows) {
        // Both start at 1 so that the row for id 99 proves a failed lookup writes zeros rather
        // than leaving the arguments alone.
        u32 lo = 1, hi = 1;
        EXPECT_EQ(row.found, mgr->IdRange(row.id, &lo, &hi)) << row.id;
        EXPECT_EQ(row.lo, lo) << row.id;
        EXPECT_EQ(row.hi, hi) << row.id;
    }
    EXPECT_EQ(mgr->FindStream(100, 1), mgr->FindStream(7, 1));
    EXPECT_EQ(c, ReadStreamBytes(mgr, 7, 1));

    // The order removes the id the file was written under, then the lowest and the highest of the
    // group, leaving 200 as the sole owner. The data must not depend on any of those three.
    for (u32 id : {100u, 7u, 300u}) {
        ASSERT_TRUE(mgr->Delete(id));
        EXPECT_EQ(a, ReadStreamBytes(mgr, 200, 0)) << "after deleting " << id;
    }
    EXPECT_FALSE(mgr->Delete(100));
    ASSERT_TRUE(mgr->Delete(200));
    EXPECT_FALSE(mgr->FindStream(200, 0));
    disk.Settle();

    TArray<ArchiveFileRec> list;
    mgr->FileList(&list);
    EXPECT_EQ(0u, list.Count());
    mgr->Close();
}

TEST(ArchiveMgr, FileListHasOneRecordPerStreamWithItsLinkGroup) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    Write(mgr, 10, 0, RandomBytes(500, 1));
    Write(mgr, 10, 3, RandomBytes(108, 2), 8);
    Write(mgr, 20, 5, RandomBytes(20, 3));
    mgr->Link(15, 10);
    mgr->Link(12, 10);
    disk.Settle();

    TArray<ArchiveFileRec> list;
    mgr->FileList(&list);
    std::set<std::tuple<u32, u32, u32, u32>> got;  // lowest, highest, stream, bytes
    for (const ArchiveFileRec& rec : list) {
        got.insert({rec.lowestFileId, rec.highestFileId, rec.stream, rec.bytes});
        EXPECT_EQ(0, rec.copyFlags);
        EXPECT_EQ(0, rec.zero);
        // Looking up by the highest id takes the path through a linked id: for the first group
        // that is 15, which was never written to directly.
        EXPECT_EQ(OffsetOf(mgr, rec.highestFileId, rec.stream), rec.offset);
    }
    // A record's size includes the extra bytes, so stream 3 counts 108 + 8 = 116. Id 12 shows up
    // nowhere because it is neither end of its group.
    const std::set<std::tuple<u32, u32, u32, u32>> want = {
        {10, 15, 0, 500}, {10, 15, 3, 108 + 8}, {20, 20, 5, 20}};
    EXPECT_EQ(want, got);
    // The set would merge identical records, so the raw count is what rules out duplicates.
    EXPECT_EQ(3u, list.Count());
    mgr->Close();
}

TEST(ArchiveMgr, AutomaticCommitOffGathersChangesUntilSwitchedOn) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    const u32 generation = mgr->Generation();
    mgr->SetAutoCommit(false);
    EXPECT_EQ(0u, disk.QueuedOps()) << "nothing pending, nothing to commit";

    for (u32 id = 1; id <= 3; ++id)
        Write(mgr, id, 0, RandomBytes(64, id));
    EXPECT_TRUE(mgr->IsDirty());
    EXPECT_EQ(STATE_READY, mgr->WriteState());
    EXPECT_EQ(0u, disk.QueuedOps());
    EXPECT_EQ(1u, Le32(disk.Image(), 28) & 1) << "the header says a change is in progress";
    // The header still leads to the table of the last commit, so the uncommitted writes have not
    // replaced the state an open would load.
    EXPECT_EQ(generation, Le32(disk.Image(), (size_t)Le64(disk.Image(), 16) + 4));

    mgr->SetAutoCommit(true);
    // The dirty mark drops when a commit starts, not when it ends; from here on it stands for
    // changes that this commit does not carry.
    EXPECT_FALSE(mgr->IsDirty());
    EXPECT_EQ(STATE_FLUSHING_DATA, mgr->WriteState());
    // A change during the commit is carried by one more commit.
    Write(mgr, 4, 0, RandomBytes(64, 4));
    EXPECT_TRUE(mgr->IsDirty());
    disk.Settle();
    EXPECT_EQ(STATE_READY, mgr->WriteState());
    EXPECT_FALSE(mgr->IsDirty());
    // One generation for the commit of ids 1 to 3, one for the commit that follows with id 4.
    EXPECT_EQ(generation + 2, mgr->Generation());
    EXPECT_EQ(0u, Le32(disk.Image(), 28));
    const u64 mft = Le64(disk.Image(), 16);
    EXPECT_EQ(generation + 2, Le32(disk.Image(), (size_t)mft + 4));
    mgr->Close();

    CTestDisk reopened(disk.Image());
    CArchiveMgr* again = reopened.Open(false);
    ASSERT_TRUE(again);
    for (u32 id = 1; id <= 4; ++id)
        EXPECT_EQ(RandomBytes(64, id), ReadStreamBytes(again, id, 0));
    again->Close();
}

// Streams are read only when asked for; a corrupt one is found by the reader, marked, and
// dropped with all its links at the next open, which checks every stream.
TEST(ArchiveMgr, MarkedCorruptArchiveDropsFilesThatFailTheirCrc) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    Write(mgr, 1, 0, RandomBytes(2000, 1));
    Write(mgr, 1, 4, RandomBytes(300, 2));
    Write(mgr, 2, 0, RandomBytes(700, 3));
    Write(mgr, 3, 0, {});
    mgr->Link(5, 1);
    disk.Settle();
    const u64 badOffset = OffsetOf(mgr, 1, 4);
    mgr->Close();
    // Flips one bit in the stored data of stream 4 alone. The tables stay intact, so the next open
    // has no reason to scan.
    disk.Image()[badOffset + 17] ^= 0x40;

    CTestDisk first(disk.Image());
    s_progress.clear();
    mgr = first.Open(true, RecordProgress);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(s_progress.empty());
    EXPECT_EQ(0u, first.m_asyncReads);
    EXPECT_TRUE(mgr->FindStream(5, 4)) << "not checked before it is read";
    mgr->MarkCorrupt();
    EXPECT_EQ(2u, Le32(first.Image(), 28) & 2);
    mgr->Close();

    CTestDisk second(first.Image());
    mgr = second.Open(true, RecordProgress);
    ASSERT_TRUE(mgr);
    second.Settle();
    // Stream 0 of the file was undamaged, yet it goes too: a single bad stream costs the whole
    // file, under both of its ids.
    for (u32 id : {1u, 5u})
        EXPECT_FALSE(mgr->FindStream(id, 0)) << id;
    EXPECT_EQ(RandomBytes(700, 3), ReadStreamBytes(mgr, 2, 0));
    EXPECT_TRUE(mgr->FindStream(3, 0));
    ASSERT_FALSE(s_progress.empty());
    EXPECT_EQ(std::make_pair(10u, 10u), s_progress.back()) << "a small file scan counts 10 units";
    EXPECT_EQ(0u, Le32(second.Image(), 28)) << "the repair's commit clears both flags";
    mgr->Close();

    CTestDisk third(second.Image());
    s_progress.clear();
    mgr = third.Open(false, RecordProgress);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(s_progress.empty());
    EXPECT_TRUE(mgr->FindStream(2, 0));
    mgr->Close();
}

// The newest intact MFT wins: files written after it are gone, older ones stay.
TEST(ArchiveMgr, DamagedMftIsRebuiltFromTheNewestOlderOne) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    // The two large files hold 2.5 million bytes, a little under 2.4 MiB, which brings the image
    // into its third MiB and gives the table scan several units to report.
    Write(mgr, 1, 0, RandomBytes(1500000, 1));
    disk.Settle();
    Write(mgr, 2, 0, RandomBytes(1000000, 2));
    disk.Settle();
    Write(mgr, 3, 0, RandomBytes(100, 3));
    disk.Settle();
    const u64 mft = Le64(disk.Image(), 16);
    mgr->Close();
    std::vector<u8> bytes = disk.Image();
    // Entry 16 is the first one after the fixed entries. The CRC is deliberately not recomputed,
    // so this table is refused and the one committed before file 3 is used.
    bytes[mft + 16 * 24 + 3] ^= 1;  // an entry of the current MFT: its CRC fails

    for (bool writable : {false, true}) {
        CTestDisk damaged(bytes);
        s_progress.clear();
        mgr = damaged.Open(writable, RecordProgress);
        ASSERT_TRUE(mgr) << writable;
        damaged.Settle();
        EXPECT_EQ(RandomBytes(1500000, 1), ReadStreamBytes(mgr, 1, 0));
        EXPECT_EQ(RandomBytes(1000000, 2), ReadStreamBytes(mgr, 2, 0));
        EXPECT_FALSE(mgr->FindStream(3, 0));
        // Three started MiB: three units of MFT scan, then at least ten of file scan.
        const u32 mib = (u32)((bytes.size() + (1 << 20) - 1) >> 20);
        ASSERT_EQ(3u, mib);
        ASSERT_FALSE(s_progress.empty());
        for (size_t i = 0; i < s_progress.size(); ++i) {
            // The total is fixed from the first report, here 3 + 10 = 13, and the numerator may
            // repeat but not go back, even where the table scan hands over to the file scan.
            EXPECT_EQ(mib + 10, s_progress[i].second);
            if (i) {
                EXPECT_LE(s_progress[i - 1].first, s_progress[i].first);
            }
        }
        EXPECT_EQ(1u, s_progress[0].first);
        EXPECT_EQ(mib + 10, s_progress.back().first);
        mgr->Close();
    }
}

TEST(ArchiveMgr, FailedHeaderReadIsNoArchive) {
    // The image is a complete archive, so the failing read is the one thing that can make the open
    // return null.
    const std::vector<u8> image = [] {
        CTestDisk disk;
        OpenFresh(&disk)->Close();
        return disk.Image();
    }();
    CTestDisk disk(image);
    disk.m_failSyncReads = true;
    EXPECT_FALSE(disk.Open(false));
}

// Random changes with reopen checks against a model of the contents.
TEST(ArchiveMgr, RandomChangesReadBackAfterReopen) {
    // A fixed seed makes a failing run repeatable with the same build.
    std::mt19937 rng(77);
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    CGroupModel model;
    std::vector<u32> ids;
    for (u32 id = 1; id <= 40; ++id)
        ids.push_back(id * 977);
    for (int step = 0; step < 600; ++step) {
        const u32 id = ids[rng() % ids.size()];
        const u32 action = rng() % 10;
        // Of ten equally likely values, 0 to 5 write, 6 and 7 delete, 8 and 9 link. Deletes and
        // links often hit ids without a file, so the return values are compared with the model as
        // well.
        if (action < 6) {
            const u8 stream = (u8)(rng() % 3);
            std::vector<u8> data = RandomBytes(rng() % 5000, (u32)rng());
            // The manager gets the data first because the model then takes the vector over by
            // move.
            Write(mgr, id, stream, data);
            model.Write(id, stream, std::move(data));
        } else if (action < 8) {
            const bool had = model.Delete(id);
            EXPECT_EQ(had, mgr->Delete(id));
        } else {
            const u32 other = ids[rng() % ids.size()];
            const bool found = model.Link(id, other);
            EXPECT_EQ(found, mgr->Link(id, other));
        }
        // Settling after only about one step in four leaves commits unfinished while later changes
        // arrive.
        if (rng() % 4 == 0)
            disk.Settle();
        if (rng() % 50 == 0)
            mgr->SetAutoCommit(rng() & 1);
    }
    // The random switch may have ended on off; turning it on commits whatever has gathered before
    // the contents are compared and the image is reopened.
    mgr->SetAutoCommit(true);
    disk.Settle();
    EXPECT_EQ(model.Contents(), ReadModel(mgr, &disk, ids));
    mgr->Close();

    CTestDisk reopened(disk.Image());
    mgr = reopened.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(model.Contents(), ReadModel(mgr, &reopened, ids));
    mgr->Close();
}

TEST(ArchiveMgr, FurtherStreamsChainRightAfterTheFirst) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    // The first entry is the stream written first, not the one with the lowest number. Each later
    // stream is put directly behind it, so writing 1, 0, 3 gives the chain 1, 3, 0. Flags are 3 on
    // the first entry and 1 on the others.
    Write(mgr, 8, 1, RandomBytes(10, 1));
    const u32 first = mgr->FindStream(8, 1);
    Write(mgr, 8, 0, RandomBytes(10, 2));
    const u32 older = mgr->FindStream(8, 0);
    Write(mgr, 8, 3, RandomBytes(10, 3));
    const u32 newest = mgr->FindStream(8, 3);
    disk.Settle();
    const std::vector<u8>& b = disk.Image();
    const u64 mft = Le64(b, 16);
    const RawEntry e1 = ReadRawEntry(b, mft, first), e0 = ReadRawEntry(b, mft, older), e3 = ReadRawEntry(b, mft, newest);
    EXPECT_EQ(3u, e1.flags);
    EXPECT_EQ(newest, e1.next);
    EXPECT_EQ(1u, e3.flags);
    EXPECT_EQ(3u, e3.stream);
    EXPECT_EQ(older, e3.next);
    EXPECT_EQ(1u, e0.flags);
    EXPECT_EQ(0u, e0.next);
    mgr->Close();
}

// Generations skip 0 when they wrap, and the scan takes the later of two MFTs across the wrap.
TEST(ArchiveMgr, GenerationWrapsToOneAndTheScanStillPicksTheNewer) {
    CTestDisk disk;
    CArchiveMgr* mgr = OpenFresh(&disk);
    Write(mgr, 1, 0, RandomBytes(100, 1));
    disk.Settle();
    mgr->Close();
    std::vector<u8> b = disk.Image();
    const u64 mft = Le64(b, 16);
    // Only the generation changes; with the CRCs recomputed the table loads normally, and the next
    // commit has to wrap.
    Put32(&b, (size_t)mft + 4, 0xFFFFFFFFu);
    FixCrcs(&b);

    CTestDisk wrapped(b);
    mgr = wrapped.Open(true);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(0xFFFFFFFFu, mgr->Generation());
    Write(mgr, 2, 0, RandomBytes(100, 2));
    wrapped.Settle();
    EXPECT_EQ(1u, mgr->Generation());
    mgr->Close();

    // The header names no MFT: the scan finds both and keeps generation 1, which holds id 2.
    std::vector<u8> lost = wrapped.Image();
    // The header's own CRC covers bytes 0 to 11, so it still matches after this change and only
    // the table's size is unusable.
    Put32(&lost, 24, 0);
    CTestDisk scanned(lost);
    s_progress.clear();
    mgr = scanned.Open(false, RecordProgress);
    ASSERT_TRUE(mgr);
    EXPECT_FALSE(s_progress.empty());
    // A plain unsigned comparison would prefer 0xFFFFFFFF over 1 and pick the table that lacks id
    // 2.
    EXPECT_EQ(1u, mgr->Generation());
    EXPECT_EQ(RandomBytes(100, 2), ReadStreamBytes(mgr, 2, 0));
    mgr->Close();
}
