// Commits: stream data and fresh tables first, a flush, then the header that points at them,
// a flush and a mark; freed space is handed out again only after the mark.
#include "Base/Rtl/Exe/ArchiveMgrInt.h"

void CArchiveMgr::WriteHeaderTail() {
    ASSERT(!m_headerUnwritten);
    m_callbacks.writeAsync(m_userValue, ARCHIVE_HEADER_TAIL_OFFSET, (const u8*)&m_header + ARCHIVE_HEADER_TAIL_OFFSET,
                           ARCHIVE_HEADER_TAIL_BYTES);
}

void CArchiveMgr::BeginModification() {
    ASSERT(!m_dirty);
    m_dirty = 1;
    if (m_writeState != STATE_READY)
        return;  // the commit in flight sees m_dirty when it ends
    ASSERT_MSG(!m_header.IsModificationInProgress(), "!header.IsModificationInProgress()");
    m_header.flags |= ARCHIVE_HEADER_FLAG_MODIFYING;
    WriteHeaderTail();
}

void CArchiveMgr::ChangeDone() {
    if (m_writeState == STATE_READY && m_autoCommit)
        Commit();
}

void CArchiveMgr::Commit() {
    ASSERT(m_dirty);
    ASSERT(m_writeState == STATE_READY);
    ASSERT_MSG(m_header.IsModificationInProgress(), "m_context.GetHeader().IsModificationInProgress()");
    m_dirty = 0;
    ++m_commits;
    m_releasingList.Splice(&m_pendingList);

    // The old tables' extents go to the pending list: the header on disk still names them.
    const u32 dirBytes = m_dirArray.Bytes();
    SetEntry(INDEX_DIRECTORY, m_dirArray.Ptr(), dirBytes, 0);
    if (dirBytes)
        m_callbacks.writeAsync(m_userValue, m_entryArray[INDEX_DIRECTORY].alloc.offset, m_dirArray.Ptr(), dirBytes);

    ArchiveMftDescriptor descriptor = ArchiveGetDescriptor(m_entryArray[INDEX_DESCRIPTOR]);
    ASSERT_MSG(descriptor.signature == SIGNATURE, "descriptor.descriptor.signature == SIGNATURE");
    descriptor.generation = descriptor.generation == 0xFFFFFFFFu ? 1 : descriptor.generation + 1;
    descriptor.entryCount = m_entryArray.Count();
    ArchiveSetDescriptor(&m_entryArray[INDEX_DESCRIPTOR], descriptor);

    const u64 mftBytes64 = (u64)m_entryArray.Count() * ARCHIVE_MFT_ENTRY_BYTES;
    ASSERT(mftBytes64 <= 0xFFFFFFFFu);
    const u32 bytes = (u32)mftBytes64;
    ASSERT(bytes);
    const u32 crc = ArchiveMftCrc(m_entryArray.Ptr(), m_entryArray.Count());
    ArchiveMftEntry& mft = m_entryArray[INDEX_MFT];
    FreeSpace(mft.alloc.offset, mft.alloc.size);
    mft.alloc.offset = Allocate(bytes);
    mft.alloc.size = bytes;
    mft.alloc.extraBytes = 0;
    mft.crc = crc;
    m_callbacks.writeAsync(m_userValue, mft.alloc.offset, m_entryArray.Ptr(), bytes);
    m_header.mftOffset = mft.alloc.offset;
    m_header.mftSize = bytes;

    m_writeState = STATE_FLUSHING_DATA;
    m_callbacks.flush(m_userValue);
}

void CArchiveMgr::Notify(u32 code) {
    if (m_writeState == STATE_FLUSHING_DATA && code == ARCHIVE_NOTIFY_FLUSH) {
        // The new tables are on disk: point the header at them. A new archive's first commit
        // writes the whole header, the first bytes it writes at offset 0.
        if (m_headerUnwritten) {
            m_headerUnwritten = 0;
            m_callbacks.writeAsync(m_userValue, 0, &m_header, sizeof m_header);
        } else {
            WriteHeaderTail();
        }
        m_writeState = STATE_FLUSHING_HEADER;
        m_callbacks.flush(m_userValue);
        m_callbacks.mark(m_userValue);
    } else if (m_writeState == STATE_FLUSHING_HEADER && code == ARCHIVE_NOTIFY_MARK) {
        // An archive marked corrupt (a flush that reported a failed write among them) is repaired
        // at its next open from the newest tables intact on the disk, which may be older than
        // the commits since: what they describe is not handed out again.
        if (m_header.flags & ARCHIVE_HEADER_FLAG_CORRUPT)
            KeepList(&m_releasingList);
        else
            ReleaseList(&m_releasingList);
        m_writeState = STATE_READY;
        if (!m_dirty) {
            m_header.flags &= ~ARCHIVE_HEADER_FLAG_MODIFYING;
            WriteHeaderTail();
        } else if (m_autoCommit) {
            Commit();
        }
    }
}

void CArchiveMgr::SetAutoCommit(bool on) {
    m_autoCommit = on ? 1 : 0;
    if (m_dirty && m_writeState == STATE_READY)
        Commit();
}

void CArchiveMgr::MarkCorrupt() {
    m_header.flags |= ARCHIVE_HEADER_FLAG_CORRUPT;
    if (m_writable && m_writeState == STATE_READY)
        WriteHeaderTail();
}
