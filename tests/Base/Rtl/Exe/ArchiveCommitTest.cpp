// A program killed at any moment leaves an archive that opens, without repair, as the state
// of one of its commits: the disk keeps every write up to its last completed flush and any
// subset of the writes after it.
#include "Support/ArchiveTestDisk.h"

#include "Base/Rtl/Log.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace archive_test;

namespace {

int s_repairs = 0;
void CountRepair(u32, u32) {
    ++s_repairs;
}

struct KillChecker {
    std::map<u32, Model> states;  // generation -> contents that commit wrote
    std::vector<u32>     ids;
    std::mt19937         rng{5};
    u32                  snapshots = 0;
    std::set<u32>        generationsSeen;

    void Check(const CTestDisk& disk, const char* where) {
        for (int mode = 0; mode < 4; ++mode) {
            CTestDisk killed(disk.Snapshot(rng, mode > 2 ? 2 : mode));
            s_repairs = 0;
            CArchiveMgr* mgr = killed.Open(false, CountRepair);
            ASSERT_TRUE(mgr) << where << " mode " << mode;
            EXPECT_EQ(0, s_repairs) << where << " mode " << mode;
            const u32 generation = mgr->Generation();
            generationsSeen.insert(generation);
            auto it = states.find(generation);
            if (it == states.end()) {
                ADD_FAILURE() << where << ": generation " << generation << " was never committed";
            } else {
                EXPECT_EQ(it->second, ReadModel(mgr, &killed, ids)) << where << " generation " << generation;
            }
            mgr->Close();
            ++snapshots;
        }
    }
};

}  // namespace

TEST(ArchiveCommit, KillAtAnyMomentLeavesOneCommittedState) {
    KillChecker checker;
    for (u32 id = 1; id <= 12; ++id)
        checker.ids.push_back(id * 31);
    std::mt19937 rng(11);

    CTestDisk disk;
    CArchiveMgr* mgr = disk.Open();
    ASSERT_TRUE(mgr);
    CGroupModel model;
    checker.states[mgr->Generation()] = model.Contents();
    // The first commit (generation 1) started inside Open; before it lands there is no archive.
    disk.Settle();

    u32 lastGeneration = mgr->Generation();
    auto noteCommit = [&] {
        if (mgr->Generation() != lastGeneration) {
            lastGeneration = mgr->Generation();
            checker.states[lastGeneration] = model.Contents();
        }
    };
    for (int step = 0; step < 120; ++step) {
        const u32 id = checker.ids[rng() % checker.ids.size()];
        switch (rng() % 8) {
        case 0:
            model.Delete(id);
            mgr->Delete(id);
            break;
        case 1: {
            const u32 other = checker.ids[rng() % checker.ids.size()];
            model.Link(id, other);
            mgr->Link(id, other);
            break;
        }
        case 2:
            mgr->SetAutoCommit(rng() % 3 != 0);
            break;
        default: {
            const u8 stream = (u8)(rng() % 2);
            std::vector<u8> data = RandomBytes(rng() % 3000, (u32)rng());
            mgr->WriteStream(id, stream, data.data(), (u32)data.size(), 0);
            model.Write(id, stream, std::move(data));
            break;
        }
        }
        noteCommit();
        checker.Check(disk, "after a change");
        // Completions arrive one at a time, sometimes several between changes.
        for (u32 n = rng() % 4; n-- && disk.CompleteOne();) {
            noteCommit();
            checker.Check(disk, "after a completion");
        }
        if (::testing::Test::HasFailure())
            break;
    }
    mgr->SetAutoCommit(true);
    while (disk.CompleteOne()) {
        noteCommit();
        checker.Check(disk, "while settling");
    }
    EXPECT_EQ(model.Contents(), ReadModel(mgr, &disk, checker.ids));
    mgr->Close();
    EXPECT_GT(checker.generationsSeen.size(), 20u) << "snapshots met many commits";
}

// The header is written only after the tables are durable: a kill between the first flush's
// completion and the header write leaves the old header, whose tables are intact.
TEST(ArchiveCommit, OldTablesStayIntactUntilTheHeaderMoves) {
    CTestDisk disk;
    CArchiveMgr* mgr = disk.Open();
    ASSERT_TRUE(mgr);
    disk.Settle();
    for (u32 id = 1; id <= 5; ++id)
        mgr->WriteStream(id, 0, RandomBytes(4000, id).data(), 4000, 0);
    disk.Settle();
    const u64 oldMft = Le64(disk.Image(), 16);
    const std::vector<u8> before = disk.Image();

    mgr->Delete(1);
    mgr->WriteStream(6, 0, RandomBytes(4000, 6).data(), 4000, 0);
    ASSERT_EQ(STATE_FLUSHING_DATA, mgr->WriteState());
    EXPECT_EQ(oldMft, Le64(disk.Image(), 16)) << "header not yet moved";
    // Nothing the old tables describe was overwritten.
    const u32 count = Le32(before, 24) / 24;
    for (u32 index = INDEX_DIRECTORY; index < count; ++index) {  // the header alone is rewritten
        const RawEntry e = ReadRawEntry(before, oldMft, index);
        if (e.flags & 1) {
            ASSERT_EQ(0, std::memcmp(before.data() + e.offset, disk.Image().data() + e.offset, e.size)) << index;
        }
    }
    disk.CompleteOne();  // the data flush
    EXPECT_EQ(STATE_FLUSHING_HEADER, mgr->WriteState());
    EXPECT_NE(oldMft, Le64(disk.Image(), 16));
    disk.Settle();
    EXPECT_EQ(STATE_READY, mgr->WriteState());
    mgr->Close();
}

// A flush that fails (a full disk) marks the archive corrupt, and the commits after it may have
// written tables that never reached the disk: the next open then repairs from the newest intact
// tables, which may be older than several commits. The space those tables describe is not
// handed out again in this session, so that they are still there to be found.
TEST(ArchiveCommit, TablesBeforeAFailedFlushStayForTheRepair) {
    CTestDisk disk;
    CArchiveMgr* mgr = disk.Open();
    ASSERT_TRUE(mgr);
    disk.Settle();
    const std::vector<u8> kept = RandomBytes(4000, 1);
    mgr->WriteStream(1, 0, kept.data(), (u32)kept.size(), 0);
    disk.Settle();
    const u32 intact = mgr->Generation();

    for (u32 k = 0; k < 4; ++k) {
        const std::vector<u8> data = RandomBytes(300, 10 + k);
        mgr->WriteStream(10 + k, 0, data.data(), (u32)data.size(), 0);
        ASSERT_EQ(STATE_FLUSHING_DATA, mgr->WriteState());
        mgr->MarkCorrupt();  // as the archive object does when the flush reports a failed write
        disk.Settle();
        // The table that commit wrote is what did not reach the disk.
        std::vector<u8>& image = disk.Image();
        std::fill_n(image.begin() + (ptrdiff_t)Le64(image, 16), Le32(image, 24), (u8)0xEE);
    }
    mgr->Close();

    CTestDisk again(disk.Image());
    CArchiveMgr* repaired = again.Open(false);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(intact, repaired->Generation());
    EXPECT_EQ(Model({{1, {{0, kept}}}}), ReadModel(repaired, &again, {1}));
    repaired->Close();
}

namespace {

std::vector<std::u16string> s_errors;
void CollectError(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_errors.push_back(text);
}

}  // namespace

// A new archive writes nothing at offset 0 before its first commit's tables are durable: a kill
// at any moment of that commit leaves no archive (made anew by the next writable open) or the
// first commit's tables, with or without the header that names them, which the next open takes
// as the empty archive they are. Never a header that names no table; no Error, no damaged copy.
TEST(ArchiveCommit, FirstCommitLeavesNoHeaderWithoutATable) {
    CTestDisk disk;
    CArchiveMgr* mgr = disk.Open();
    ASSERT_TRUE(mgr);
    EXPECT_EQ(ARCHIVE_OPEN_NEW, disk.m_openResult);
    std::mt19937 rng(3);
    std::set<std::string> kinds;
    for (int moment = 0; moment < 10; ++moment) {
        for (int mode = 0; mode < 4; ++mode) {
            const std::vector<u8> left = disk.Snapshot(rng, mode > 2 ? 2 : mode);
            const std::string where = "moment " + std::to_string(moment) + " mode " + std::to_string(mode);
            const bool empty = left.empty();
            const bool whole = HeaderNamesATable(left);
            const bool headerless = !empty && !whole && left.size() > 32 && std::all_of(left.begin(), left.begin() + 32, [](u8 b) { return !b; });
            ASSERT_TRUE(empty || whole || headerless) << where << ": a header that names no table";
            kinds.insert(empty ? "empty" : whole ? "whole" : "headerless");

            s_errors.clear();
            ASSERT_TRUE(LogSinkRegister(CollectError));
            CTestDisk reader(left);
            CArchiveMgr* read = reader.Open(false);
            EXPECT_EQ(!empty, read != nullptr) << where;
            if (read) {
                EXPECT_EQ(1u, read->Generation()) << where;
                read->Close();
            }
            CTestDisk writer(left);
            CArchiveMgr* written = writer.Open(true);
            ASSERT_TRUE(written) << where;
            EXPECT_EQ(empty ? ARCHIVE_OPEN_NEW : ARCHIVE_OPEN_OK, writer.m_openResult) << where;
            EXPECT_EQ(0u, writer.m_keepCalls) << where;
            const std::vector<u8> data = RandomBytes(700, 9);
            written->WriteStream(5, 0, data.data(), (u32)data.size(), 0);
            writer.Settle();
            written->Close();
            LogSinkUnregister(CollectError);
            EXPECT_TRUE(s_errors.empty()) << where << ": " << std::string(s_errors[0].begin(), s_errors[0].end());

            // The archive that open made or took is whole: it loads without a repair.
            CTestDisk again(writer.Image());
            s_repairs = 0;
            CArchiveMgr* reopened = again.Open(false, CountRepair);
            ASSERT_TRUE(reopened) << where;
            EXPECT_EQ(0, s_repairs) << where;
            EXPECT_EQ(Model({{5, {{0, data}}}}), ReadModel(reopened, &again, {5})) << where;
            reopened->Close();
        }
        if (!disk.CompleteOne())
            break;
    }
    EXPECT_EQ(mgr->WriteState(), STATE_READY);
    EXPECT_EQ((std::set<std::string>{"empty", "headerless", "whole"}), kinds);
    mgr->Close();
}
