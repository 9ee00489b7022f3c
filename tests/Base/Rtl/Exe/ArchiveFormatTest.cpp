// The archive's bytes on disk, checked by a reader written from the byte layout alone, and
// the checks a load applies to headers and tables from outside.
#include "Support/ArchiveTestDisk.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <functional>

using namespace archive_test;

namespace {

std::vector<std::u16string> s_logs;
void CollectLog(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_logs.push_back(text);
}

int s_progressCalls = 0;
u32 s_lastNumer = 0, s_lastDenom = 0;
void CountProgress(u32 numer, u32 denom) {
    ++s_progressCalls;
    s_lastNumer = numer;
    s_lastDenom = denom;
}

}  // namespace

TEST(ArchiveFormat, FreshArchiveHoldsHeaderEmptyDirectoryAndMftAt512) {
    CTestDisk disk;
    CArchiveMgr* mgr = disk.Open();
    ASSERT_TRUE(mgr);
    disk.Settle();
    const std::vector<u8>& b = disk.Image();
    ASSERT_GE(b.size(), 512u + 384u);

    // Header: "3QF" 0x1A for program id 1, size 32, blocks of 512, CRC of bytes 0 to 11.
    EXPECT_EQ(0, std::memcmp(b.data(), "3QF\x1A", 4));
    EXPECT_EQ(32u, Le32(b, 4));
    EXPECT_EQ(512u, Le32(b, 8));
    EXPECT_EQ(ZCrc(b.data(), 12), Le32(b, 12));
    EXPECT_EQ(512u, Le64(b, 16));
    EXPECT_EQ(384u, Le32(b, 24));
    EXPECT_EQ(0u, Le32(b, 28));  // the commit finished with nothing pending

    // Descriptor: "Mft" 0x1A, generation 1, word 0, 16 entries, 8 zero bytes.
    EXPECT_EQ(0, std::memcmp(b.data() + 512, "Mft\x1A", 4));
    EXPECT_EQ(1u, Le32(b, 516));
    EXPECT_EQ(0u, Le32(b, 520));
    EXPECT_EQ(16u, Le32(b, 524));
    EXPECT_EQ(0u, Le64(b, 528));

    struct Row {
        u32 index;
        u64 offset;
        u32 size;
    } rows[] = {{1, 0, 32}, {2, 0, 0}, {3, 512, 384}};
    for (const Row& row : rows) {
        const RawEntry e = ReadRawEntry(b, 512, row.index);
        EXPECT_EQ(row.offset, e.offset) << row.index;
        EXPECT_EQ(row.size, e.size) << row.index;
        EXPECT_EQ(0u, e.extra) << row.index;
        EXPECT_EQ(3u, e.flags) << row.index;
        EXPECT_EQ(0u, e.stream) << row.index;
        EXPECT_EQ(0u, e.next) << row.index;
    }
    EXPECT_EQ(0u, ReadRawEntry(b, 512, 1).crc);
    EXPECT_EQ(0u, ReadRawEntry(b, 512, 2).crc);  // CRC of no bytes
    u32 crc = ZCrc(b.data() + 512, 72);
    crc = (u32)crc32(crc, b.data() + 512 + 96, 384 - 96);
    EXPECT_EQ(crc, ReadRawEntry(b, 512, 3).crc);
    for (u32 i = 4; i < 16; ++i) {
        for (u32 k = 0; k < 24; ++k)
            ASSERT_EQ(0, b[512 + i * 24 + k]) << "entry " << i;
    }
    EXPECT_EQ(1u, mgr->Generation());
    EXPECT_EQ(1024u, mgr->EndOfUsedSpace());  // whole blocks: header block, MFT block
    mgr->Close();
}

TEST(ArchiveFormat, StoredStreamsAndDirectoryMatchTheirEntries) {
    std::vector<u8> b = SmallArchive();
    const u64 mft = Le64(b, 16);
    const u32 count = Le32(b, 24) / 24;
    const RawEntry dir = ReadRawEntry(b, mft, 2);
    ASSERT_EQ(16u, dir.size);  // two records
    EXPECT_EQ(ZCrc(b.data() + dir.offset, dir.size), dir.crc);
    std::map<u32, u32> ids;
    for (u32 r = 0; r < dir.size / 8; ++r)
        ids[Le32(b, dir.offset + r * 8)] = Le32(b, dir.offset + r * 8 + 4);
    ASSERT_EQ(2u, ids.size());
    ASSERT_TRUE(ids.count(7) && ids.count(9));

    const RawEntry first = ReadRawEntry(b, mft, ids[7]);
    EXPECT_EQ(3u, first.flags);
    EXPECT_EQ(0u, first.stream);
    EXPECT_EQ(700u, first.size);
    ASSERT_GE(first.next, 16u);
    ASSERT_LT(first.next, count);
    const RawEntry second = ReadRawEntry(b, mft, first.next);
    EXPECT_EQ(1u, second.flags);
    EXPECT_EQ(2u, second.stream);
    EXPECT_EQ(8u, second.extra);
    EXPECT_EQ(0u, second.next);
    for (const RawEntry& e : {first, second, ReadRawEntry(b, mft, ids[9])}) {
        EXPECT_EQ(0u, e.offset % 512);
        EXPECT_EQ(ZCrc(b.data() + e.offset, e.size), e.crc);
    }
}

// A damaged or foreign header does not lose the tables behind it: both opens find the table
// by scanning, and a writable one writes a valid header that names it.
TEST(ArchiveFormat, DamagedHeadersAreRebuiltFromTheTables) {
    struct Row {
        const char* what;
        size_t      at;
        u32         value;
        bool        fixCrc;
    } rows[] = {
        {"block size 131072", 8, 131072, true}, {"block size 768", 8, 768, true}, {"block size 0", 8, 0, true},
        {"header size 31", 4, 31, true},        {"other magic", 0, 0x1A465134, true}, {"header CRC", 12, 1, false},
        {"first byte", 0, 0x1A465132, false},   {"zero MFT", 16, 0, false},
    };
    const std::vector<u8> good = SmallArchive();
    u32 generation = 0;
    {
        CTestDisk disk(good);
        CArchiveMgr* mgr = disk.Open(false);
        ASSERT_TRUE(mgr) << "the unchanged archive opens";
        generation = mgr->Generation();
        mgr->Close();
    }
    for (const Row& row : rows) {
        std::vector<u8> b = good;
        Put32(&b, row.at, row.value);
        if (row.fixCrc)
            Put32(&b, 12, ZCrc(b.data(), 12));
        CTestDisk readOnly(b);
        CArchiveMgr* mgr = readOnly.Open(false);
        ASSERT_TRUE(mgr) << row.what;
        EXPECT_TRUE(mgr->FindStream(7, 0)) << row.what;
        EXPECT_EQ(generation, mgr->Generation()) << row.what;
        mgr->Close();

        CTestDisk writable(b);
        mgr = writable.Open(true);
        ASSERT_TRUE(mgr) << row.what;
        writable.Settle();
        EXPECT_EQ(generation + 1, mgr->Generation()) << row.what;
        EXPECT_TRUE(mgr->FindStream(7, 0)) << row.what;
        mgr->Close();
        const std::vector<u8>& image = writable.Image();
        EXPECT_EQ(0, std::memcmp(image.data(), "3QF\x1A", 4)) << row.what;
        EXPECT_EQ(32u, Le32(image, 4)) << row.what;
        EXPECT_EQ(512u, Le32(image, 8)) << row.what;
        EXPECT_EQ(ZCrc(image.data(), 12), Le32(image, 12)) << row.what;

        CTestDisk reopened(image);
        mgr = reopened.Open(false);
        ASSERT_TRUE(mgr) << row.what;
        EXPECT_TRUE(mgr->FindStream(7, 0)) << row.what;
        mgr->Close();
    }
}

// No header at all (32 zero bytes) is what a new archive stopped inside its first commit leaves:
// taken without an Error only when the one table in the file is that commit's (generation 1, no
// files). A zeroed header before later tables is damage, repaired and logged as such.
TEST(ArchiveFormat, MissingHeaderIsQuietOnlyBeforeAFirstCommitsTable) {
    CTestDisk fresh;
    CArchiveMgr* made = fresh.Open();
    ASSERT_TRUE(made);
    fresh.Settle();
    made->Close();
    const std::vector<u8> small = SmallArchive();
    const u64 newest = Le64(small, 16);
    struct Row {
        const char*     what;
        std::vector<u8> bytes;
        bool            error;       // an Error is logged
        u32             generation;  // of the table taken
        bool            files;       // files 7 and 9 are found
    } rows[] = {
        {"first commit's table", fresh.Image(), false, 1, false},
        {"later table", small, true, Le32(small, (size_t)newest + 4), true},
        {"later table damaged, first commit's taken", small, true, 1, false},
    };
    rows[2].bytes[(size_t)newest + 16 * 24 + 3] ^= 0x40;  // inside the newest table's file entries
    for (Row& row : rows) {
        std::fill(row.bytes.begin(), row.bytes.begin() + 32, 0);
        for (bool writable : {false, true}) {
            CTestDisk disk(row.bytes);
            s_logs.clear();
            ASSERT_TRUE(LogSinkRegister(CollectLog));
            CArchiveMgr* mgr = disk.Open(writable);
            LogSinkUnregister(CollectLog);
            ASSERT_TRUE(mgr) << row.what;
            EXPECT_EQ(row.error, !s_logs.empty()) << row.what;
            if (row.error && !s_logs.empty()) {
                EXPECT_EQ(0u, s_logs[0].find(u"Archive header is missing")) << row.what;
            }
            EXPECT_EQ(row.generation + (writable ? 1u : 0u), mgr->Generation()) << row.what;  // a repair commits
            EXPECT_EQ(row.files, mgr->FindStream(7, 0) && mgr->FindStream(9, 0)) << row.what;
            EXPECT_EQ(0u, disk.m_keepCalls) << row.what;
            disk.Settle();
            mgr->Close();
            if (writable) {
                EXPECT_TRUE(HeaderNamesATable(disk.Image())) << row.what;
            }
        }
    }
}

TEST(ArchiveFormat, ShortFilesAreNewArchivesOnlyWhenWritable) {
    for (size_t bytes : {0, 20, 31}) {
        CTestDisk readOnly(std::vector<u8>(bytes, 0x5A));
        EXPECT_FALSE(readOnly.Open(false)) << bytes;
        CTestDisk writable(std::vector<u8>(bytes, 0x5A));
        CArchiveMgr* mgr = writable.Open(true);
        ASSERT_TRUE(mgr) << bytes;
        writable.Settle();
        EXPECT_EQ(0, std::memcmp(writable.Image().data(), "3QF\x1A", 4));
        EXPECT_EQ(512u, Le64(writable.Image(), 16));
        mgr->Close();
    }
    // A new archive's header is written by its first commit once the tables are durable, not
    // at open: nothing lies at offset 0 before that flush.
    CTestDisk fresh;
    fresh.m_failSyncWrites = true;
    CArchiveMgr* made = fresh.Open(true);
    ASSERT_TRUE(made);
    EXPECT_EQ(STATE_FLUSHING_DATA, made->WriteState());
    ASSERT_GE(fresh.Image().size(), 32u);
    EXPECT_EQ(std::vector<u8>(32, 0), std::vector<u8>(fresh.Image().begin(), fresh.Image().begin() + 32));
    fresh.CompleteOne();
    EXPECT_TRUE(HeaderNamesATable(fresh.Image()));
    fresh.Settle();
    made->Close();
}

// Tables whose CRCs are right but whose contents break the format. The archive's first
// MFT (generation 1, no files) still lies in the file, so the scan falls back to it.
TEST(ArchiveFormat, DamagedTablesFallBackToTheOlderMft) {
    const std::vector<u8> good = SmallArchive();
    const u64 mft = Le64(good, 16);
    auto entryAt = [&](u32 index) { return (size_t)mft + index * 24; };
    const u64 dirOffset = Le64(good, entryAt(2));
    u32 first7 = 0;
    for (u32 r = 0; r < 2; ++r) {
        if (Le32(good, dirOffset + r * 8) == 7)
            first7 = Le32(good, dirOffset + r * 8 + 4);
    }
    ASSERT_GE(first7, 16u);
    const u32 second7 = Le32(good, entryAt(first7) + 16);

    struct Row {
        const char* what;
        std::function<void(std::vector<u8>*)> damage;
    } rows[] = {
        {"chain points back at its first entry", [&](std::vector<u8>* b) { Put32(b, entryAt(second7) + 16, first7); }},
        {"chain leaves the table", [&](std::vector<u8>* b) { Put32(b, entryAt(second7) + 16, 1000); }},
        {"chain points into the fixed entries", [&](std::vector<u8>* b) { Put32(b, entryAt(second7) + 16, 5); }},
        {"chain points at itself", [&](std::vector<u8>* b) { Put32(b, entryAt(second7) + 16, second7); }},
        {"extent not block-aligned", [&](std::vector<u8>* b) { Put64(b, entryAt(first7), Le64(*b, entryAt(first7)) + 8); }},
        {"extents overlap", [&](std::vector<u8>* b) { Put64(b, entryAt(second7), Le64(*b, entryAt(first7))); }},
        {"trailer longer than the stream", [&](std::vector<u8>* b) { (*b)[entryAt(first7) + 12] = 0xFF; (*b)[entryAt(first7) + 13] = 0xFF; }},
        {"descriptor word 8 set", [&](std::vector<u8>* b) { Put32(b, entryAt(0) + 8, 1); }},
        {"header entry moved", [&](std::vector<u8>* b) { Put32(b, entryAt(1) + 8, 64); }},
        {"directory entry with a trailer", [&](std::vector<u8>* b) { (*b)[entryAt(2) + 12] = 8; }},
        {"directory of 12 bytes", [&](std::vector<u8>* b) { Put32(b, entryAt(2) + 8, 12); }},
        {"id twice in the directory", [&](std::vector<u8>* b) { Put32(b, dirOffset + 8, Le32(*b, dirOffset)); }},
        {"MFT size not a multiple of 24", [&](std::vector<u8>* b) { Put32(b, 24, Le32(*b, 24) + 1); }},
    };
    for (const Row& row : rows) {
        std::vector<u8> b = good;
        row.damage(&b);
        FixCrcs(&b);
        for (bool writable : {false, true}) {
            CTestDisk disk(b);
            s_progressCalls = 0;
            CArchiveMgr* mgr = disk.Open(writable, CountProgress);
            ASSERT_TRUE(mgr) << row.what;
            disk.Settle();
            EXPECT_FALSE(mgr->FindStream(7, 0)) << row.what;
            EXPECT_FALSE(mgr->FindStream(9, 0)) << row.what;
            EXPECT_GT(s_progressCalls, 0) << row.what;
            EXPECT_EQ(s_lastNumer, s_lastDenom) << row.what;
            mgr->Close();
        }
    }
}

// An MFT of 15 entries is no MFT: with no other MFT in the file nothing can be salvaged.
TEST(ArchiveFormat, MftOfFifteenEntriesIsRejected) {
    CTestDisk fresh;
    CArchiveMgr* made = fresh.Open();  // the only MFT is generation 1's
    ASSERT_TRUE(made);
    fresh.Settle();
    made->Close();
    std::vector<u8> b = fresh.Image();
    b.resize(512 + 384);
    Put32(&b, 24, 15 * 24);
    Put32(&b, 512 + 12, 15);
    Put32(&b, 512 + 72 + 8, 15 * 24);
    Put32(&b, 12, ZCrc(b.data(), 12));
    u32 crc = ZCrc(b.data() + 512, 72);
    crc = (u32)crc32(crc, b.data() + 512 + 96, 15 * 24 - 96);
    Put32(&b, 512 + 72 + 20, crc);
    CTestDisk disk(b);
    EXPECT_FALSE(disk.Open(false));
}

// Directory records that disagree with the MFT are dropped, the rest of the archive loads.
TEST(ArchiveFormat, DirectoryAndMftDisagreementsAreDropped) {
    std::vector<u8> b = SmallArchive();
    const u64 mft = Le64(b, 16);
    const u64 dirOffset = Le64(b, mft + 48);
    u32 rec9 = Le32(b, dirOffset) == 9 ? 0 : 1;
    const u32 index9 = Le32(b, dirOffset + rec9 * 8 + 4);
    Put32(&b, dirOffset + rec9 * 8 + 4, 5);  // id 9 names a fixed entry; file 9 has no id now
    FixCrcs(&b);
    CTestDisk disk(b);
    s_logs.clear();
    ASSERT_TRUE(LogSinkRegister(CollectLog));
    CArchiveMgr* mgr = disk.Open(true);
    LogSinkUnregister(CollectLog);
    ASSERT_TRUE(mgr);
    const std::u16string five = u"Entry 5 exists in directory but not mft";
    const std::string number = std::to_string(index9);
    const std::u16string orphan = u"Entry " + std::u16string(number.begin(), number.end()) + u" exists in mft but not directory";
    EXPECT_EQ((std::vector<std::u16string>{five, orphan}), s_logs);
    EXPECT_FALSE(mgr->FindStream(9, 0));
    EXPECT_TRUE(mgr->FindStream(7, 0));
    EXPECT_TRUE(mgr->FindStream(7, 2));
    // The orphaned file's space is reusable after the next commit: write and commit twice.
    const u64 orphanOffset = Le64(b, mft + index9 * 24);
    const std::vector<u8> data(100, 1);
    mgr->WriteStream(11, 0, data.data(), 100, 0);
    disk.Settle();
    mgr->WriteStream(12, 0, data.data(), 100, 0);
    disk.Settle();
    TArray<ArchiveFileRec> list;
    mgr->FileList(&list);
    bool reused = false;
    for (const ArchiveFileRec& rec : list)
        reused |= rec.offset == orphanOffset;
    EXPECT_TRUE(reused);
    mgr->Close();
}
