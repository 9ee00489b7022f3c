// Opening damaged archives: what a repair keeps, what it may replace, and what it costs.
#include "Support/ArchiveTestDisk.h"

#include <gtest/gtest.h>

using namespace archive_test;

namespace {

void PutHeader(std::vector<u8>* b, u64 mftOffset, u32 mftSize) {
    Put32(b, 0, 0x1A465133);
    Put32(b, 4, 32);
    Put32(b, 8, 512);
    Put32(b, 12, ZCrc(b->data(), 12));
    Put64(b, 16, mftOffset);
    Put32(b, 24, mftSize);
    Put32(b, 28, 0);
}

// From block `from` on, every 512-byte block begins a table whose first 16 entries hold
// together and which claims the rest of the file, but whose checksum is wrong.
void PutCandidates(std::vector<u8>* b, size_t from, u32 generation) {
    for (size_t at = from; at + 16 * 24 <= b->size(); at += 512) {
        const u32 count = (u32)((b->size() - at) / 24);
        std::fill(b->begin() + (ptrdiff_t)at, b->begin() + (ptrdiff_t)at + 16 * 24, 0);
        Put32(b, at, 0x1A74664D);
        Put32(b, at + 4, generation);
        Put32(b, at + 12, count);
        Put32(b, at + 24 + 8, 32);  // entry 1: the header, offset 0
        (*b)[at + 24 + 14] = 3;
        (*b)[at + 48 + 14] = 3;     // entry 2: an empty directory
        Put64(b, at + 72, at);      // entry 3: this table
        Put32(b, at + 72 + 8, count * 24);
        (*b)[at + 72 + 14] = 3;
    }
}

// A file of `bytes` bytes whose first ones are `prefix` and the rest zeros, read without
// holding the zeros: tables too large to hold can claim most of it.
struct SparseFile {
    std::vector<u8> prefix;
    u64             bytes;

    static bool Read(void* user, u64 offset, void* data, u32 n) {
        const SparseFile* f = (const SparseFile*)user;
        if (offset > f->bytes || n > f->bytes - offset)
            return false;
        const u64 have = offset < f->prefix.size() ? std::min<u64>(n, f->prefix.size() - offset) : 0;
        if (have)
            std::memcpy(data, f->prefix.data() + offset, (size_t)have);
        std::memset((u8*)data + have, 0, (size_t)(n - have));
        return true;
    }
    CArchiveMgr* OpenReadOnly() {
        ArchiveCallbacks c{};
        c.readSync = Read;
        c.readAsync = [](void* user, u64 offset, void* data, u32 n) {
            if (!Read(user, offset, data, n))
                abort();
        };
        return CArchiveMgr::Open(bytes, false, nullptr, c, this, nullptr);
    }
};

// CRC-32 of n zero bytes, from zlib's combination of two CRCs (doubling, without the bytes).
u32 ZeroCrc(u64 n) {
    const u8 zero = 0;
    uLong crc = 0, unit = crc32(0, &zero, 1);
    u64 unitBytes = 1;
    for (; n; n >>= 1) {
        if (n & 1)
            crc = crc32_combine(crc, unit, (z_off_t)unitBytes);
        unit = crc32_combine(unit, unit, (z_off_t)unitBytes);
        unitBytes *= 2;
    }
    return (u32)crc;
}

}  // namespace

// A table whose entry count, or whose directory's record count, is more than the engine can
// hold is damage like any other: the open passes it over and finds the older intact table
// instead of asking for the memory.
TEST(ArchiveRepair, TableTooLargeToHoldIsPassedOver) {
    struct Case {
        u32 entries;
        u32 dirBytes;
    };
    for (const Case& c : {Case{100000000, 0}, Case{17, 54000000 * 8}}) {
        SparseFile file{SmallArchive(), 0};
        std::vector<u8>& b = file.prefix;
        const u32 generation = Le32(b, Le64(b, 16) + 4);
        // A newer table behind the archive, named by the header.
        const u64 mft = (b.size() + 511) & ~(u64)511;
        const u64 dir = mft + 512;
        b.resize(mft + 17 * 24);
        Put32(&b, mft, 0x1A74664D);
        Put32(&b, mft + 4, generation + 5);
        Put32(&b, mft + 12, c.entries);
        Put32(&b, mft + 24 + 8, 32);  // entry 1: the header
        b[mft + 24 + 14] = 3;
        Put64(&b, mft + 48, c.dirBytes ? dir : 0);
        Put32(&b, mft + 48 + 8, c.dirBytes);
        Put32(&b, mft + 48 + 20, ZeroCrc(c.dirBytes));
        b[mft + 48 + 14] = 3;
        Put64(&b, mft + 72, mft);  // entry 3: this table
        Put32(&b, mft + 72 + 8, c.entries * 24);
        b[mft + 72 + 14] = 3;
        b[mft + 16 * 24 + 14] = 3;  // entry 16: an empty file, so that the directory is read
        Put32(&b, mft + 92, (u32)crc32(ZCrc(b.data() + mft, 72), b.data() + mft + 96, 17 * 24 - 96));
        Put64(&b, 16, mft);
        Put32(&b, 24, c.entries * 24);
        Put32(&b, 12, ZCrc(b.data(), 12));
        file.bytes = std::max<u64>(mft + (u64)c.entries * 24, dir + c.dirBytes);

        CArchiveMgr* mgr = file.OpenReadOnly();
        ASSERT_TRUE(mgr) << c.entries;
        EXPECT_EQ(generation, mgr->Generation()) << c.entries;
        EXPECT_TRUE(mgr->FindStream(7, 2)) << c.entries;
        EXPECT_TRUE(mgr->FindStream(9, 0)) << c.entries;
        mgr->Close();
    }
}

// A stored file that lies past the end of a cut archive is dropped; the rest stays.
TEST(ArchiveRepair, StoredFilePastTheEndIsDroppedAlone) {
    const std::vector<u8> good = SmallArchive();
    const u64 mft = Le64(good, 16);
    const u64 dir = Le64(good, mft + 2 * 24);
    u32 first7 = 0;
    for (u32 r = 0; r < 2; ++r) {
        if (Le32(good, dir + r * 8) == 7)
            first7 = Le32(good, dir + r * 8 + 4);
    }
    ASSERT_GE(first7, 16u);
    for (u64 offset : {(u64)(good.size() - 1) & ~(u64)511, (u64)(good.size() + 511) & ~(u64)511, (u64)1 << 40}) {
        // The stream's extent now ends past the file, as after a cut; its table is intact.
        std::vector<u8> b = good;
        Put64(&b, mft + first7 * 24, offset);
        FixCrcs(&b);
        for (bool writable : {false, true}) {
            CTestDisk disk(b);
            CArchiveMgr* mgr = disk.Open(writable);
            ASSERT_TRUE(mgr) << writable;
            disk.Settle();
            EXPECT_FALSE(mgr->FindStream(7, 0));
            EXPECT_FALSE(mgr->FindStream(7, 2));
            EXPECT_TRUE(mgr->FindStream(9, 0));
            EXPECT_LE(mgr->EndOfUsedSpace(), (disk.Image().size() + 511) & ~(size_t)511);
            mgr->Close();
            EXPECT_EQ(0u, disk.m_keepCalls);
            if (writable) {
                CTestDisk again(disk.Image());
                mgr = again.Open(false);
                ASSERT_TRUE(mgr);
                EXPECT_TRUE(mgr->FindStream(9, 0));
                EXPECT_FALSE(mgr->FindStream(7, 0));
                mgr->Close();
            }
        }
    }
}

// Only a file without any table is replaced, and only once its bytes are kept; a failed
// header read, a failed copy or a cancelled scan leave the file untouched.
TEST(ArchiveRepair, OnlyAFileWithoutTablesIsReplaced) {
    std::vector<u8> noTable(64 * 1024);
    for (size_t i = 0; i < noTable.size(); ++i)
        noTable[i] = (u8)(i * 131 + 7);
    PutHeader(&noTable, 0, 0);

    CTestDisk readOnly(noTable);
    EXPECT_FALSE(readOnly.Open(false));
    EXPECT_EQ(ARCHIVE_OPEN_NO_TABLE, readOnly.m_openResult);

    CTestDisk writable(noTable);
    CArchiveMgr* mgr = writable.Open(true);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(ARCHIVE_OPEN_REPLACED, writable.m_openResult);
    EXPECT_EQ(1u, writable.m_keepCalls);
    writable.Settle();
    mgr->Close();

    CTestDisk refused(noTable);
    refused.m_failKeep = true;
    EXPECT_FALSE(refused.Open(true));
    EXPECT_EQ(ARCHIVE_OPEN_NO_TABLE, refused.m_openResult);
    EXPECT_EQ(noTable, refused.Image());

    const std::vector<u8> good = SmallArchive();
    CTestDisk unreadable(good);
    unreadable.m_failSyncReads = true;
    EXPECT_FALSE(unreadable.Open(true));
    EXPECT_EQ(ARCHIVE_OPEN_IO_ERROR, unreadable.m_openResult);
    EXPECT_EQ(0u, unreadable.m_keepCalls);
    EXPECT_EQ(good, unreadable.Image());

    std::vector<u8> damaged = good;
    damaged[0] = 0x32;
    for (u32 poll : {1u, 2u}) {
        CTestDisk cancelled(damaged);
        cancelled.m_cancelAfterPolls = poll;
        EXPECT_FALSE(cancelled.Open(true)) << poll;
        EXPECT_EQ(ARCHIVE_OPEN_CANCELLED, cancelled.m_openResult) << poll;
        EXPECT_EQ(0u, cancelled.m_keepCalls);
        EXPECT_EQ(damaged, cancelled.Image());
    }
}

// A table candidate at every block, each claiming the rest of the file: the scan reads every
// block a bounded number of times, and a real table among them is still found.
TEST(ArchiveRepair, CandidateAtEveryBlockCostsLinearReads) {
    for (size_t bytes : {(size_t)1 << 20, (size_t)4 << 20}) {
        std::vector<u8> b(bytes);
        PutHeader(&b, 0, 0);
        PutCandidates(&b, 512, 5);
        CTestDisk disk(b);
        EXPECT_FALSE(disk.Open(true)) << bytes;
        EXPECT_EQ(ARCHIVE_OPEN_TOO_MANY, disk.m_openResult) << bytes;
        EXPECT_EQ(b, disk.Image()) << "not replaced";
        EXPECT_LE(disk.m_syncReadBytes, 6 * (u64)bytes + (8u << 20)) << bytes;
    }

    // The same fakes, older than a real table, behind it: the real one wins at once.
    std::vector<u8> b = SmallArchive();
    const size_t realBytes = (b.size() + 511) & ~(size_t)511;
    b.resize(realBytes + (2 << 20));
    PutCandidates(&b, realBytes, 1);
    b[0] = 0x32;  // a damaged header: every table must be found by the scan
    CTestDisk disk(b);
    CArchiveMgr* mgr = disk.Open(false);
    ASSERT_TRUE(mgr);
    EXPECT_TRUE(mgr->FindStream(7, 2));
    EXPECT_TRUE(mgr->FindStream(9, 0));
    EXPECT_LE(disk.m_syncReadBytes, 2 * (u64)b.size());
    mgr->Close();
}
