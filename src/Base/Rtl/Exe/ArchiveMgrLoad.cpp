// Opening an archive: the header, the MFT and the directory are checked as data from outside
// (a bad table is rejected, never asserted), a damaged archive is rebuilt from the newest
// intact MFT found in the file, and an archive that is no archive at all is made anew.
#include "Base/Os/Mem.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ArchiveMgrInt.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include <algorithm>

namespace {

u32 LoadU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool FixedEntryValid(const ArchiveMftEntry& entry) {
    return entry.alloc.flags == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM) && !entry.alloc.stream &&
           !entry.alloc.nextStream && !entry.alloc.extraBytes;
}

struct Extent {
    u64 offset;
    u64 end;
};

}  // namespace

struct CArchiveMgr::ScanState {
    u8* buffer;
    u32 denomScanMft;
    u32 denomScanFiles;
    u32 denom;
    u32 numer;
    u32 candidates;  // table copies whose first 16 entries held together
};

bool CArchiveMgr::ReadFile(u64 offset, void* data, u32 bytes) {
    if (offset > m_fileBytes || bytes > m_fileBytes - offset)
        return false;
    return m_callbacks.readSync(m_userValue, offset, data, bytes);
}

bool CArchiveMgr::Cancelled() {
    if (!m_callbacks.cancelled || !m_callbacks.cancelled(m_userValue))
        return false;
    m_result = ARCHIVE_OPEN_CANCELLED;
    return true;
}

bool CArchiveMgr::Load(u64 fileBytes, ArchiveProgressProc progress) {
    m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
    m_result = ARCHIVE_OPEN_NO_TABLE;
    if (fileBytes < ARCHIVE_HEADER_BYTES)
        return false;
    ArchiveHeader header;
    if (!ReadFile(0, &header, sizeof header)) {
        m_result = ARCHIVE_OPEN_IO_ERROR;
        return false;
    }
    if (header.magic != ArchiveMagic() || header.headerSize < ARCHIVE_HEADER_BYTES || !MathIsPow2(header.blockSize) ||
        header.blockSize > ARCHIVE_BLOCK_SIZE_MAX || header.headerCrc != ArchiveHeaderCrc(header)) {
        // A damaged or foreign header says nothing about the tables behind it: they are
        // searched for at every 512-byte block, and the header is rebuilt from the table found.
        // No header at all is what a new archive leaves when it is stopped before its first
        // commit wrote one; whether that is all it is, the table found tells (see Repair).
        static const u8 s_zero[sizeof header] = {};
        m_headerMissing = !std::memcmp(&header, s_zero, sizeof header);
        if (m_headerMissing)
            LogMsg(LOG_PERF, "Archive has no header: searching the file for its tables");
        else
            LogMsg(LOG_ERROR, "Archive header is damaged: searching the file for its tables");
        m_header = {};
        m_headerRebuilt = 1;
        return Repair(true, progress);
    }
    m_header = header;
    m_blockSize = header.blockSize;

    bool repair = header.mftOffset > fileBytes || header.mftSize > fileBytes - header.mftOffset ||
                  (header.flags & ARCHIVE_HEADER_FLAG_CORRUPT);
    m_header.flags &= ~(ARCHIVE_HEADER_FLAG_MODIFYING | ARCHIVE_HEADER_FLAG_CORRUPT);

    if (m_header.mftSize) {
        u32 generation;
        if (LoadMft(m_header.mftOffset, m_header.mftSize, &generation) && LoadDirectoryForMft()) {
            // Files stored past the end of a cut file are dropped by the file scan, one by one.
            repair = repair || m_pastEndList.Count();
            return repair ? Repair(false, progress) : true;
        }
    }
    return Repair(true, progress);
}

// The checks of an MFT candidate that need only its first 16 entries: the descriptor and the
// fixed entries, and every extent they name inside the file. Nothing the candidate claims is
// read before these pass.
bool CArchiveMgr::HeadValid(const ArchiveMftEntry* head, u64 offset, u32 size) const {
    if (size % ARCHIVE_MFT_ENTRY_BYTES || size / ARCHIVE_MFT_ENTRY_BYTES < INDEX_FIRST_FILE ||
        size / ARCHIVE_MFT_ENTRY_BYTES > ARCHIVE_MAX_ENTRIES)
        return false;
    if (offset > m_fileBytes || size > m_fileBytes - offset)
        return false;
    const ArchiveMftDescriptor descriptor = ArchiveGetDescriptor(head[INDEX_DESCRIPTOR]);
    if (descriptor.signature != SIGNATURE || descriptor.zero || descriptor.entryCount != size / ARCHIVE_MFT_ENTRY_BYTES)
        return false;
    for (u32 index : {INDEX_HEADER, INDEX_DIRECTORY, INDEX_MFT}) {
        if (!FixedEntryValid(head[index]))
            return false;
    }
    if (head[INDEX_HEADER].alloc.offset || head[INDEX_HEADER].alloc.size != ARCHIVE_HEADER_BYTES)
        return false;
    if (head[INDEX_MFT].alloc.offset != offset || head[INDEX_MFT].alloc.size != size)
        return false;
    const ArchiveAlloc& dir = head[INDEX_DIRECTORY].alloc;
    if (dir.size % ARCHIVE_DIR_RECORD_BYTES || (dir.offset & (m_blockSize - 1)))
        return false;
    return dir.offset <= m_fileBytes && dir.size <= m_fileBytes - dir.offset;
}

bool CArchiveMgr::LoadMft(u64 offset, u32 size, u32* generation) {
    ResetTables();
    m_pastEndList.Clear();
    if (size % ARCHIVE_MFT_ENTRY_BYTES || size / ARCHIVE_MFT_ENTRY_BYTES < INDEX_FIRST_FILE)
        return false;
    if (offset > m_fileBytes || size > m_fileBytes - offset)
        return false;
    const u32 count = size / ARCHIVE_MFT_ENTRY_BYTES;

    // The fixed entries first, so that a false candidate costs no large allocation.
    ArchiveMftEntry head[INDEX_FIRST_FILE];
    const u32 offsetToFirstFile = INDEX_FIRST_FILE * ARCHIVE_MFT_ENTRY_BYTES;
    if (!ReadFile(offset, head, offsetToFirstFile))
        return false;
    if (!HeadValid(head, offset, size))
        return false;
    const ArchiveMftDescriptor descriptor = ArchiveGetDescriptor(head[INDEX_DESCRIPTOR]);

    m_entryArray.SetCount(count);
    ArchiveMftEntry* entries = m_entryArray.Ptr();
    std::memcpy(entries, head, sizeof head);
    if (count > INDEX_FIRST_FILE) {
        ASSERT(size > offsetToFirstFile);
        if (!ReadFile(offset + offsetToFirstFile, entries + INDEX_FIRST_FILE, size - offsetToFirstFile))
            return false;
    }
    if (ArchiveMftCrc(entries, count) != entries[INDEX_MFT].crc)
        return false;

    // Extents: aligned (a table naming an unaligned extent is damaged), inside the file, and
    // the trailer inside the stored bytes.
    u32 extentCount = 0;
    for (u32 index = INDEX_HEADER; index < count; ++index) {
        ArchiveMftEntry& entry = entries[index];
        if (!(entry.alloc.flags & FLAG_ENTRY_USED)) {
            entry = {};  // a free entry is reused as if zero
            continue;
        }
        const ArchiveAlloc& alloc = entry.alloc;
        // Space is kept in 32-bit whole-block sizes: a stream must fit one after rounding.
        if (alloc.extraBytes > alloc.size || alloc.size > ~(m_blockSize - 1))
            return false;
        if (!alloc.size)
            continue;
        if (alloc.offset & (m_blockSize - 1))
            return false;
        if (alloc.offset > m_fileBytes || alloc.size > m_fileBytes - alloc.offset) {
            // A stored stream past the end of a cut file loses only its own file, which the
            // file scan drops; until then the entry holds no space. The tables must lie inside.
            if (index < INDEX_FIRST_FILE)
                return false;
            m_pastEndList.Add(index);
            entry.alloc.offset = 0;
            entry.alloc.size = 0;
            entry.alloc.extraBytes = 0;
            continue;
        }
        ++extentCount;
    }

    // Stream chains: every further stream belongs to exactly one file, the chain stays within
    // the table, holds no cycle and no stream number twice.
    TArray<u32> owned;
    owned.SetCount((count + 31) / 32);
    std::memset(owned.Ptr(), 0, owned.Bytes());
    for (u32 first = INDEX_FIRST_FILE; first < count; ++first) {
        if (!ArchiveIsFirstStream(entries[first]))
            continue;
        u32 streams[256 / 32] = {};
        streams[entries[first].alloc.stream >> 5] |= 1u << (entries[first].alloc.stream & 31);
        u32 slow = first;
        u32 steps = 0;
        for (u32 curr = first; entries[curr].alloc.nextStream;) {
            const u32 next = entries[curr].alloc.nextStream;
            if (next < INDEX_FIRST_FILE || next >= count || next == slow)
                return false;
            const ArchiveMftEntry& entry = entries[next];
            if ((entry.alloc.flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) != FLAG_ENTRY_USED)
                return false;
            if (owned[next >> 5] & (1u << (next & 31)))
                return false;
            owned[next >> 5] |= 1u << (next & 31);
            const u32 bit = 1u << (entry.alloc.stream & 31);
            if (streams[entry.alloc.stream >> 5] & bit)
                return false;
            streams[entry.alloc.stream >> 5] |= bit;
            curr = next;
            if (++steps & 1)
                continue;
            slow = entries[slow].alloc.nextStream;
        }
    }
    for (u32 index = count; index-- > INDEX_FIRST_FILE;) {
        if (!(entries[index].alloc.flags & FLAG_ENTRY_USED))
            m_freeEntries.Add(index);
    }

    // Free space is every gap between the extents, which must not overlap.
    TArray<Extent> extents;
    extents.SetCount(extentCount);
    u32 n = 0;
    for (u32 index = INDEX_HEADER; index < count; ++index) {
        const ArchiveAlloc& alloc = entries[index].alloc;
        if ((alloc.flags & FLAG_ENTRY_USED) && alloc.size)
            extents[n++] = {alloc.offset, alloc.offset + alloc.size};
    }
    auto byOffset = [](const Extent& a, const Extent& b) { return a.offset < b.offset; };
    if (!std::is_sorted(extents.begin(), extents.end(), byOffset))
        std::sort(extents.begin(), extents.end(), byOffset);
    u64 end = 0;
    TArray<Extent> gaps;
    for (const Extent& extent : extents) {
        if (extent.offset < end)
            return false;
        const u64 gap = extent.offset - end;
        ASSERT(!(gap & (m_blockSize - 1)));
        if (gap)
            gaps.Add({end, extent.offset});
        end = (extent.end + m_blockSize - 1) & ~(u64)(m_blockSize - 1);
    }
    m_endOfUsed = end;
    for (const Extent& gap : gaps) {
        for (u64 at = gap.offset; at < gap.end;) {
            const u64 piece = std::min<u64>(gap.end - at, ARCHIVE_MAX_FREE_EXTENT);
            InsertFree(at, (u32)piece);
            at += piece;
        }
    }

    m_mftArray.SetCount(count);
    std::memset(m_mftArray.Ptr(), 0, m_mftArray.Bytes());
    *generation = descriptor.generation;
    return true;
}

bool CArchiveMgr::LoadDirectoryForMft() {
    const u32 count = m_entryArray.Count();
    bool anyFile = false;
    for (u32 index = INDEX_FIRST_FILE; index < count && !anyFile; ++index)
        anyFile = (m_entryArray[index].alloc.flags & FLAG_ENTRY_USED) != 0;
    if (!anyFile) {
        m_dirArray.Clear();
        m_freeRecords.Clear();
        DirReset(0);
        return true;
    }
    const ArchiveMftEntry& dir = m_entryArray[INDEX_DIRECTORY];
    if (!dir.alloc.size || dir.alloc.extraBytes)
        return false;
    return LoadDirectory(dir.alloc.offset, dir.alloc.size, dir.crc);
}

bool CArchiveMgr::LoadDirectory(u64 offset, u32 size, u32 crc) {
    if (size % ARCHIVE_DIR_RECORD_BYTES || size / ARCHIVE_DIR_RECORD_BYTES > MaxDirRecords())
        return false;
    const u32 records = size / ARCHIVE_DIR_RECORD_BYTES;
    m_dirArray.SetCount(records);
    m_freeRecords.Clear();
    if (!ReadFile(offset, m_dirArray.Ptr(), size) || CrcCompute(0, m_dirArray.Ptr(), size) != crc)
        return false;

    DirReset(records);
    const u32 count = m_entryArray.Count();
    TArray<u32> outside;  // MFT indexes beyond the table
    for (u32 r = 0; r < records; ++r) {
        ArchiveDirRecord& record = m_dirArray[r];
        if (record.fileId == FILE_ID_UNUSED || !record.mftIndex) {
            record = {FILE_ID_UNUSED, 0};
            continue;
        }
        if (DirFind(record.fileId))
            return false;
        if (record.mftIndex >= count) {
            outside.Add(record.mftIndex);
            record = {FILE_ID_UNUSED, 0};
            continue;
        }
        DirInsertNode(record.fileId, r, record.mftIndex);
    }
    for (u32 r = records; r--;) {
        if (m_dirArray[r].fileId == FILE_ID_UNUSED)
            m_freeRecords.Add(r);
    }

    // Decide every index before changing anything: freeing a file may shrink the table under
    // an index the directory still names.
    TArray<u32> unnamedFiles;
    TArray<u32> namedNonFiles;
    for (u32 mftIndex = INDEX_HEADER; mftIndex < count; ++mftIndex) {
        const bool isFile = mftIndex >= INDEX_FIRST_FILE && ArchiveIsFirstStream(m_entryArray[mftIndex]);
        const bool named = m_mftArray[mftIndex].refCount != 0;
        if (named && !isFile) {
            LogMsgW(LOG_ERROR, u"Entry %u exists in directory but not mft", mftIndex);
            namedNonFiles.Add(mftIndex);
        } else if (isFile && !named) {
            LogMsgW(LOG_ERROR, u"Entry %u exists in mft but not directory", mftIndex);
            unnamedFiles.Add(mftIndex);
        }
    }
    for (u32 mftIndex : namedNonFiles)
        DirRemoveAllLinks(mftIndex);
    for (u32 mftIndex : unnamedFiles)
        FreeFile(mftIndex);
    std::sort(outside.begin(), outside.end());
    for (u32 i = 0; i < outside.Count(); ++i) {
        if (!i || outside[i] != outside[i - 1])
            LogMsgW(LOG_ERROR, u"Entry %u exists in directory but not mft", outside[i]);
    }
    return true;
}

bool CArchiveMgr::Repair(bool scanMft, ArchiveProgressProc progress) {
    LogMsg(LOG_PERF, "Repairing corrupt archive");
    const u32 bufferSize = ARCHIVE_REPAIR_BUFFER_BYTES;
    ASSERT(!(bufferSize % m_blockSize));
    const u64 mib64 = (m_fileBytes + bufferSize - 1) / bufferSize;
    const u32 mib = mib64 > 0x10000000u ? 0x10000000u : (u32)mib64;

    ScanState scan{};
    scan.denomScanMft = scanMft ? mib : 0;
    scan.denomScanFiles = mib < 10 ? 10 : mib;
    scan.denom = scan.denomScanMft + scan.denomScanFiles;
    // Pieces are 1 MiB; a smaller file needs no more than its own size.
    scan.buffer = (u8*)ALLOC((u32)std::min<u64>(bufferSize, m_fileBytes ? m_fileBytes : 1));
    bool result = true;
    if (scanMft)
        result = RepairScanMft(&scan, progress);
    if (result && m_headerMissing) {
        // The one table in the file being a first commit's (generation 1, no files) is a new
        // archive stopped before its header was written: nothing was lost. Anything else is damage.
        const bool firstCommit = scan.candidates == 1 && Generation() == 1 && m_entryArray.Count() == INDEX_FIRST_FILE;
        if (!firstCommit)
            LogMsg(LOG_ERROR, "Archive header is missing: rebuilt from a table of generation %u", Generation());
    }
    if (result)
        result = RepairScanFiles(&scan, progress);
    FREE(scan.buffer);
    if (!result)
        return false;
    if (m_headerRebuilt) {
        m_header.magic = ArchiveMagic();
        m_header.headerSize = ARCHIVE_HEADER_BYTES;
        m_header.blockSize = m_blockSize;
        m_header.headerCrc = ArchiveHeaderCrc(m_header);
        m_header.flags = 0;
    }
    if (m_writable) {
        // A rebuilt header goes to the disk whole, still naming the table that was found,
        // before the commit points its last 16 bytes at the repaired tables.
        if (m_headerRebuilt && !m_callbacks.writeSync(m_userValue, 0, &m_header, sizeof m_header)) {
            m_result = ARCHIVE_OPEN_IO_ERROR;
            return false;
        }
        BeginModification();
        Commit();
    }
    return true;
}

// One MFT copy found by the scan: where it is and its generation.
struct CArchiveMgr::Candidate {
    u64 offset;
    u32 size;
    u32 generation;
    u32 dirSize;  // bytes of its directory, read with it
};

// Linear in the file: one pass reads every block once and keeps the blocks that begin a table
// whose first 16 entries hold together (checked against the file size before anything they
// claim is read); then the candidates are loaded newest generation first, and the first that
// loads with its directory wins. The bytes read for loading candidates are bounded by a small
// multiple of the file size, so no crafted file makes a block be read more than a few times.
bool CArchiveMgr::RepairScanMft(ScanState* scan, ArchiveProgressProc progress) {
    const u32 bufferSize = ARCHIVE_REPAIR_BUFFER_BYTES;
    const u32 headBytes = INDEX_FIRST_FILE * ARCHIVE_MFT_ENTRY_BYTES;
    TArray<Candidate> candidates;
    bool readFailed = false;
    for (u64 pos = 0; pos < m_fileBytes; pos += bufferSize) {
        if (Cancelled())
            return false;
        const u32 bytes = (u32)std::min<u64>(bufferSize, m_fileBytes - pos);
        if (ReadFile(pos, scan->buffer, bytes)) {
            for (u32 at = 0; at + ARCHIVE_MFT_ENTRY_BYTES <= bytes; at += m_blockSize) {
                const u8* p = scan->buffer + at;
                if (LoadU32(p) != SIGNATURE || LoadU32(p + 8) != 0)
                    continue;
                const u32 entryCount = LoadU32(p + 12);
                if (entryCount < INDEX_FIRST_FILE || entryCount > 0xFFFFFFFFu / ARCHIVE_MFT_ENTRY_BYTES)
                    continue;
                const u32 size = entryCount * ARCHIVE_MFT_ENTRY_BYTES;
                ArchiveMftEntry head[INDEX_FIRST_FILE];
                if (at + headBytes <= bytes)
                    std::memcpy(head, p, headBytes);
                else if (!ReadFile(pos + at, head, headBytes))
                    continue;  // the candidate's head runs past the end of the file
                if (HeadValid(head, pos + at, size)) {
                    candidates.Add({pos + at, size, ArchiveGetDescriptor(head[INDEX_DESCRIPTOR]).generation,
                                    head[INDEX_DIRECTORY].alloc.size});
                    ++scan->candidates;
                }
            }
        } else {
            readFailed = true;
        }
        ASSERT(scan->numer < scan->denomScanMft);
        ++scan->numer;
        if (progress)
            progress(scan->numer, scan->denom);
    }
    ASSERT(scan->numer == scan->denomScanMft);

    // Newest first: generations count up from the newest one found, so a counter that wrapped
    // past 0xFFFFFFFF still sorts after the copies before the wrap. Equal generations keep
    // file order.
    u32 newest = 0;
    for (u32 i = 0; i < candidates.Count(); ++i) {
        if (!i || (i32)(candidates[i].generation - newest) >= 1)
            newest = candidates[i].generation;
    }
    std::stable_sort(candidates.begin(), candidates.end(), [newest](const Candidate& a, const Candidate& b) {
        return newest - a.generation < newest - b.generation;
    });
    m_scanBudget = 4 * m_fileBytes + 4 * (u64)ARCHIVE_REPAIR_BUFFER_BYTES;
    for (const Candidate& candidate : candidates) {
        if (Cancelled())
            return false;
        const u64 cost = (u64)candidate.size + candidate.dirSize;
        if (cost > m_scanBudget) {
            LogMsg(LOG_ERROR, "Archive repair stopped: too many damaged table copies");
            m_result = ARCHIVE_OPEN_TOO_MANY;
            return false;
        }
        m_scanBudget -= cost;
        u32 generation;
        if (LoadMft(candidate.offset, candidate.size, &generation) && LoadDirectoryForMft()) {
            m_header.mftOffset = candidate.offset;
            m_header.mftSize = candidate.size;
            return true;
        }
    }
    m_result = readFailed ? ARCHIVE_OPEN_IO_ERROR : ARCHIVE_OPEN_NO_TABLE;
    ResetTables();
    return false;
}

bool CArchiveMgr::RepairScanFiles(ScanState* scan, ArchiveProgressProc progress) {
    const u32 bufferSize = ARCHIVE_REPAIR_BUFFER_BYTES;
    const u32 count = m_entryArray.Count();

    // Each further stream's first stream, so that a bad stream drops its whole file.
    TArray<u32> firstOf;
    firstOf.SetCount(count);
    std::memset(firstOf.Ptr(), 0, firstOf.Bytes());
    for (u32 first = INDEX_FIRST_FILE; first < count; ++first) {
        if (!ArchiveIsFirstStream(m_entryArray[first]))
            continue;
        for (u32 index = first; index; index = m_entryArray[index].alloc.nextStream)
            firstOf[index] = first;
    }

    // Extents never overlap (the MFT load checks it), so this reads the file at most once.
    const u32 files = count > INDEX_FIRST_FILE ? count - INDEX_FIRST_FILE : 1;
    u32 pastEnd = 0;  // next position in m_pastEndList
    for (u32 index = INDEX_FIRST_FILE; index < m_entryArray.Count(); ++index) {
        const ArchiveMftEntry entry = m_entryArray[index];
        const bool gone = pastEnd < m_pastEndList.Count() && m_pastEndList[pastEnd] == index;
        pastEnd += gone ? 1 : 0;
        if (entry.alloc.flags & FLAG_ENTRY_USED) {
            bool good = !gone;
            u32 crc = 0;
            for (u32 done = 0; good && done < entry.alloc.size;) {
                if (Cancelled())
                    return false;
                const u32 piece = std::min(bufferSize, entry.alloc.size - done);
                good = ReadFile(entry.alloc.offset + done, scan->buffer, piece);
                crc = CrcCompute(crc, scan->buffer, piece);
                done += piece;
            }
            if (!good || crc != entry.crc) {
                const u32 first = firstOf[index];
                LogMsg(LOG_ERROR, "Archive entry %u dropped: %s", first ? first : index,
                       gone ? "stored past the end of the file" : "stored bytes fail their check");
                if (first) {
                    DirRemoveAllLinks(first);
                    FreeFile(first);
                } else {
                    // A stream no file holds: only its own space is given back.
                    FreeSpace(entry.alloc.offset, entry.alloc.size);
                    FreeEntry(index);
                }
            }
        }
        const u32 numer = scan->denomScanMft + (u32)((u64)(index - INDEX_FIRST_FILE + 1) * scan->denomScanFiles / files);
        if (numer != scan->numer && numer < scan->denom) {
            ASSERT(scan->numer < scan->denomScanMft + scan->denomScanFiles);
            scan->numer = numer;
            if (progress)
                progress(scan->numer, scan->denom);
        }
    }
    m_pastEndList.Clear();
    ASSERT(scan->numer <= scan->denom);
    scan->numer = scan->denom;
    if (progress)
        progress(scan->denom, scan->denom);
    return true;
}

void CArchiveMgr::MakeNew() {
    ResetTables();
    m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
    m_dirty = 0;
    m_writeState = STATE_READY;

    m_entryArray.SetCount(INDEX_FIRST_FILE);
    std::memset(m_entryArray.Ptr(), 0, m_entryArray.Bytes());
    m_mftArray.SetCount(INDEX_FIRST_FILE);
    std::memset(m_mftArray.Ptr(), 0, m_mftArray.Bytes());
    ArchiveMftDescriptor descriptor{};
    descriptor.signature = SIGNATURE;
    descriptor.entryCount = INDEX_FIRST_FILE;
    ArchiveSetDescriptor(&m_entryArray[INDEX_DESCRIPTOR], descriptor);
    MakeFixed(INDEX_HEADER);
    MakeFixed(INDEX_MFT);
    MakeFixed(INDEX_DIRECTORY);

    m_header = {};
    m_header.magic = ArchiveMagic();
    m_header.headerSize = ARCHIVE_HEADER_BYTES;
    m_header.blockSize = m_blockSize;
    m_header.headerCrc = ArchiveHeaderCrc(m_header);
    m_header.flags = ARCHIVE_HEADER_FLAG_MODIFYING;

    const u64 offset = Allocate(ARCHIVE_HEADER_BYTES);
    ASSERT(!offset);
    ArchiveMftEntry& entry = m_entryArray[INDEX_HEADER];
    entry.alloc.offset = offset;
    entry.alloc.size = ARCHIVE_HEADER_BYTES;

    // Nothing is written at offset 0 yet: the first commit writes the whole header once its
    // tables are durable, so that a program stopped before then leaves no header naming no
    // table (an empty file, or tables without a header, which the next open finds).
    m_headerUnwritten = 1;
    m_dirArray.Clear();
    m_freeRecords.Clear();
    DirReset(0);
    m_dirty = 1;
    ASSERT(m_writeState == STATE_READY);
    Commit();
}
