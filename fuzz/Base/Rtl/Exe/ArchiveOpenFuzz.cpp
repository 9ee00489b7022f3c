// Archives from arbitrary bytes: opened read-only and writable through an in-memory disk, the
// engine never asserts nor reads outside the file; whatever opens answers its lookups and
// streams consistently, takes changes, and a writable one reopens read-only after its
// commits with the same files.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ArchiveMgr.h"

#include "Support/ArchiveMemDisk.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using archive_test::CTestDisk;

// Every listed stream is found and reads back with its CRC; returns the number of streams.
u32 CheckStreams(CArchiveMgr* mgr) {
    TArray<ArchiveFileRec> files;
    mgr->FileList(&files);
    for (const ArchiveFileRec& rec : files) {
        u32 lo = 0, hi = 0;
        if (!mgr->IdRange(rec.highestFileId, &lo, &hi) || lo != rec.lowestFileId || hi != rec.highestFileId)
            abort();
        u32 bytes = 0, extra = 0, crc = 0;
        const u32 index = mgr->StreamInfo(rec.lowestFileId, rec.stream, &bytes, &extra, &crc);
        if (!index || index != mgr->FindStream(rec.highestFileId, rec.stream) || extra > bytes ||
            bytes + extra != rec.bytes)
            abort();
        std::vector<u8> data(bytes);
        u32 readCrc = 0;
        mgr->ReadStream(index, data.data(), &readCrc);
        if (readCrc != crc)
            abort();
    }
    return files.Count();
}

// Rewrites the checksums of the tables the header names, so that mutations reach the checks
// behind them (chains, extents, directory records) instead of stopping at a CRC.
void FixChecksums(std::vector<u8>* b) {
    if (b->size() < 32)
        return;
    u8* p = b->data();
    u32 crc = CrcCompute(0, p, 12);
    std::memcpy(p + 12, &crc, 4);
    u64 mft;
    u32 mftSize;
    std::memcpy(&mft, p + 16, 8);
    std::memcpy(&mftSize, p + 24, 4);
    if (mftSize < 16 * 24 || mft > b->size() || mftSize > b->size() - mft)
        return;
    u64 dir;
    u32 dirSize;
    std::memcpy(&dir, p + mft + 48, 8);
    std::memcpy(&dirSize, p + mft + 56, 4);
    if (dir <= b->size() && dirSize <= b->size() - dir) {
        crc = CrcCompute(0, p + dir, dirSize);
        std::memcpy(p + mft + 68, &crc, 4);
    }
    crc = ArchiveMftCrc((const ArchiveMftEntry*)(p + mft), mftSize / 24);
    std::memcpy(p + mft + 92, &crc, 4);
}

void OpenAndChange(std::vector<u8> bytes) {
    {
        CTestDisk disk(bytes);
        if (CArchiveMgr* mgr = disk.Open(false)) {
            CheckStreams(mgr);
            mgr->Close();
        }
    }
    CTestDisk disk(bytes);
    CArchiveMgr* mgr = disk.Open(true);
    if (!mgr) {
        // A writable archive opens, repaired or made anew, unless more damaged table copies
        // stand in it than a scan checks: then it is left as it is.
        if (disk.m_openResult != ARCHIVE_OPEN_TOO_MANY || disk.Image() != bytes)
            abort();
        return;
    }
    disk.Settle();
    CheckStreams(mgr);

    // Changes on whatever was loaded: replace, add, link and delete a few ids.
    TArray<ArchiveFileRec> files;
    mgr->FileList(&files);
    u32 known = files.Count() ? files[0].lowestFileId : 0x1234;
    if (known == 0x7777 || known == 0x8888)
        known = 0x1234;
    const u8 payload[100] = {1, 2, 3};
    mgr->WriteStream(known, 0, payload, sizeof payload, 8);
    mgr->WriteStream(0x7777, 9, payload, 10, 0);
    mgr->Link(0x8888, 0x7777);
    mgr->Delete(known);
    disk.Settle();
    const u32 streams = CheckStreams(mgr);
    // Cut (or, when the last block is partly written, extended) as a closing owner does.
    disk.Image().resize(mgr->Close());
    CArchiveMgr* again = disk.Open(false);
    if (!again || CheckStreams(again) != streams || !again->FindStream(0x8888, 9) || again->FindStream(known, 0))
        abort();
    again->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20))
        return 0;
    std::vector<u8> bytes(data, data + size);
    OpenAndChange(bytes);
    FixChecksums(&bytes);
    OpenAndChange(std::move(bytes));
    return 0;
}
