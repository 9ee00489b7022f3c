// Stored files: MFT entries and their stream chains, and the changes callers make to them.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ArchiveMgrInt.h"

// Keeps stored files as chains of MFT entries, one entry per stream, linked through nextStream and
// ended by 0. The directory maps a file id to the chain's first entry; WriteStream, Delete and
// Link look ids up there, change the entries through NewEntry, SetEntry and FreeFile, and finish
// with ChangeDone. Reading takes two steps: FindStream or StreamInfo gives an MFT index, and
// ReadStream fetches the bytes behind it. m_entryArray and m_mftArray run in parallel and must
// keep equal counts.
void CArchiveMgr::FreeEntry(u32 mftIndex) {
    m_entryArray[mftIndex] = {};
    // Only the last entry shrinks the table, so listed free indexes stay inside it: of 20 entries,
    // freeing 18 lists it, and freeing 19 then leaves 19 entries with 18 still valid.
    if (mftIndex + 1 == m_entryArray.Count()) {
        ASSERT(!m_mftArray[mftIndex].refCount);
        m_entryArray.DeleteLast();
        m_mftArray.DeleteLast();
    } else {
        m_freeEntries.Add(mftIndex);
    }
}

void CArchiveMgr::FreeFile(u32 firstMftIndex) {
    ASSERT(firstMftIndex >= INDEX_FIRST_FILE);
    ASSERT(firstMftIndex < m_entryArray.Count());
    ASSERT(ArchiveIsFirstStream(m_entryArray[firstMftIndex]));
    for (u32 index = firstMftIndex; index;) {
        // Copied, because FreeEntry clears or deletes the entry before nextStream is needed.
        const ArchiveAlloc alloc = m_entryArray[index].alloc;
        FreeSpace(alloc.offset, alloc.size);
        FreeEntry(index);
        index = alloc.nextStream;
    }
}

u32 CArchiveMgr::NewEntry(u32 firstMftIndex, u8 stream) {
    if (firstMftIndex) {
        // A stream number may occur once per file, since FindStream stops at the first match.
        for (u32 index = firstMftIndex; index;) {
            const ArchiveMftEntry* curr = &m_entryArray[index];
            ASSERT(curr->alloc.stream != stream);
            index = curr->alloc.nextStream;
        }
    }
    u32 mftIndex;
    if (m_freeEntries.Count()) {
        mftIndex = *m_freeEntries.Top();
        m_freeEntries.DeleteLast();
    } else {
        mftIndex = m_entryArray.Count();
        m_entryArray.New();
        m_mftArray.Add({nullptr, 0});
    }
    // Taken only after the table has grown, as growth can move the entries.
    ArchiveMftEntry& entry = m_entryArray[mftIndex];
    entry = {};
    entry.alloc.flags = firstMftIndex ? FLAG_ENTRY_USED : (u8)(FLAG_ENTRY_USED | FLAG_FIRST_STREAM);
    entry.alloc.stream = stream;
    if (firstMftIndex) {
        ArchiveMftEntry& first = m_entryArray[firstMftIndex];
        // The new stream goes right behind the first, so the first entry, which the directory
        // names, never changes: 16 -> 18 becomes 16 -> 20 -> 18.
        entry.alloc.nextStream = first.alloc.nextStream;
        first.alloc.nextStream = mftIndex;
    }
    return mftIndex;
}

void CArchiveMgr::SetEntry(u32 mftIndex, const void* data, u32 bytes, u32 extraBytes) {
    ASSERT(mftIndex);
    ASSERT(mftIndex < m_entryArray.Count());
    ASSERT_MSG(extraBytes <= bytes, "extraBytes <= size");
    ASSERT(extraBytes <= 0xFFFF);
    ArchiveMftEntry& entry = m_entryArray[mftIndex];
    ASSERT(entry.alloc.flags & FLAG_ENTRY_USED);
    // An entry fresh from NewEntry arrives here with offset 0 and size 0, so FreeSpace must accept
    // an empty extent.
    FreeSpace(entry.alloc.offset, entry.alloc.size);
    entry.alloc.offset = bytes ? Allocate(bytes) : 0;
    ASSERT(!IsFixedLocation(mftIndex) || !entry.alloc.offset);
    entry.alloc.size = bytes;
    entry.alloc.extraBytes = (u16)extraBytes;
    // The check covers all stored bytes, the extra ones included, as the repair scan computes it
    // over alloc.size.
    entry.crc = CrcCompute(0, data, bytes);
}

// Claims a reserved entry without giving it space; flags alone are set, which is the form
// FixedEntryValid demands on load.
void CArchiveMgr::MakeFixed(u32 index) {
    ASSERT(index != INDEX_DESCRIPTOR);
    ASSERT(index < INDEX_FIRST_FILE);
    ASSERT(index < m_entryArray.Count());
    ArchiveMftEntry& entry = m_entryArray[index];
    ASSERT(!(entry.alloc.flags & FLAG_ENTRY_USED));
    ASSERT(!entry.alloc.size);
    entry = {};
    entry.alloc.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
}

u32 CArchiveMgr::FindStream(u32 fileId, u8 stream) const {
    ASSERT(fileId != FILE_ID_UNUSED);
    const HashNode* node = DirFind(fileId);
    if (!node)
        return 0;
    const u32 firstMftIndex = node->mftIndex;
    ASSERT(firstMftIndex >= INDEX_FIRST_FILE);
    ASSERT(firstMftIndex < m_entryArray.Count());
    ASSERT(m_entryArray[firstMftIndex].alloc.flags & FLAG_ENTRY_USED);
    ASSERT(m_entryArray[firstMftIndex].alloc.flags & FLAG_FIRST_STREAM);
    for (u32 index = firstMftIndex; index; index = m_entryArray[index].alloc.nextStream) {
        if (m_entryArray[index].alloc.stream == stream)
            return index;
    }
    // 0 can mean "not found" because file entries start at INDEX_FIRST_FILE.
    return 0;
}

u32 CArchiveMgr::StreamInfo(u32 fileId, u8 stream, u32* bytes, u32* extraBytes, u32* crc) const {
    ASSERT(bytes);
    ASSERT(extraBytes);
    const u32 mftIndex = FindStream(fileId, stream);
    // A missing stream reports zero sizes, just like an empty one; only the returned index tells
    // them apart.
    const ArchiveMftEntry empty{};
    const ArchiveMftEntry& entry = mftIndex ? m_entryArray[mftIndex] : empty;
    *bytes = entry.alloc.size;
    *extraBytes = entry.alloc.extraBytes;
    if (crc)
        *crc = entry.crc;
    return mftIndex;
}

// Accepts any index, even one beyond the table, but does not tell which file the entry belongs to.
bool CArchiveMgr::HoldsStream(u32 mftIndex, u8 stream) const {
    if (mftIndex < INDEX_FIRST_FILE || mftIndex >= m_entryArray.Count())
        return false;
    const ArchiveAlloc& alloc = m_entryArray[mftIndex].alloc;
    return (alloc.flags & FLAG_ENTRY_USED) && alloc.stream == stream;
}

// The buffer must hold alloc.size bytes and may be null only for an empty stream. The stored CRC
// is handed out, not compared here.
void CArchiveMgr::ReadStream(u32 mftIndex, void* buffer, u32* crc) const {
    ASSERT(mftIndex >= INDEX_FIRST_FILE);
    ASSERT(mftIndex < m_entryArray.Count());
    ASSERT(crc);
    const ArchiveMftEntry& entry = m_entryArray[mftIndex];
    ASSERT(entry.alloc.flags & FLAG_ENTRY_USED);
    *crc = entry.crc;
    if (entry.alloc.size) {
        ASSERT(buffer);
        m_callbacks.readAsync(m_userValue, entry.alloc.offset, buffer, entry.alloc.size);
    }
}

u32 CArchiveMgr::WriteStream(u32 fileId, u8 stream, const void* data, u32 bytes, u32 extraBytes) {
    ASSERT(m_writable);
    ASSERT(fileId != FILE_ID_UNUSED);
    ASSERT(data || !bytes);
    if (!m_dirty)
        BeginModification();

    u32 mftIndex;
    if (const HashNode* node = DirFind(fileId)) {
        // Rewriting an existing stream keeps its MFT index, and every id linked to the file sees
        // the new data.
        mftIndex = FindStream(fileId, stream);
        if (!mftIndex)
            mftIndex = NewEntry(node->mftIndex, stream);
    } else {
        mftIndex = NewEntry(0, stream);
        DirAdd(fileId, mftIndex);
    }
    SetEntry(mftIndex, data, bytes, extraBytes);
    // Must follow SetEntry, which chooses the offset written to.
    if (bytes)
        m_callbacks.writeAsync(m_userValue, m_entryArray[mftIndex].alloc.offset, data, bytes);
    ChangeDone();
    return mftIndex;
}

bool CArchiveMgr::Delete(u32 fileId) {
    ASSERT(m_writable);
    ASSERT(fileId != FILE_ID_UNUSED);
    if (!DirFind(fileId))
        return false;
    // A nonzero result is the first entry of a chain to be freed.
    if (const u32 mftIndex = DirRemove(fileId))
        FreeFile(mftIndex);
    if (!m_dirty)
        BeginModification();
    ChangeDone();
    return true;
}

bool CArchiveMgr::Link(u32 linkFileId, u32 existingFileId) {
    ASSERT(m_writable);
    ASSERT(linkFileId != FILE_ID_UNUSED);
    ASSERT(existingFileId != FILE_ID_UNUSED);
    const HashNode* existing = DirFind(existingFileId);
    if (!existing)
        return false;
    // Without this, linking an id to itself would remove its own directory record below and could
    // free the file.
    if (linkFileId == existingFileId)
        return true;
    const u32 mftIndex = existing->mftIndex;
    if (const u32 oldMftIndex = DirRemove(linkFileId))
        FreeFile(oldMftIndex);
    DirAdd(linkFileId, mftIndex);
    if (!m_dirty)
        BeginModification();
    ChangeDone();
    return true;
}
