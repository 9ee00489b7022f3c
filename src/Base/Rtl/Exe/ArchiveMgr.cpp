// The engine's life: open (load, repair or make), close.
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/ArchiveMgrInt.h"

#include <new>

CArchiveMgr::CArchiveMgr(bool writable, const ArchiveCallbacks& callbacks, void* userValue)
    : m_freeBySize(sizeof(FreeExtent)), m_freeByOffset(sizeof(FreeExtent)) {
    // Without every write-side callback the archive can only be read.
    m_writable = writable && callbacks.flush && callbacks.mark && callbacks.writeAsync && callbacks.writeSync;
    m_callbacks = callbacks;
    m_userValue = userValue;
}

CArchiveMgr::~CArchiveMgr() {
    ResetTables();
}

void CArchiveMgr::ResetTables() {
    m_entryArray.Clear();
    m_freeEntries.Clear();
    m_dirArray.Clear();
    m_freeRecords.Clear();
    m_mftArray.Clear();
    DirFreeNodes();
    ClearSpace();
}

const char16_t* ArchiveOpenResultText(u32 result) {
    switch (result) {
        case ARCHIVE_OPEN_OK: return u"loaded";
        case ARCHIVE_OPEN_NEW: return u"made anew";
        case ARCHIVE_OPEN_REPLACED: return u"no file table found, replaced by a new archive";
        case ARCHIVE_OPEN_NO_TABLE: return u"no file table found";
        case ARCHIVE_OPEN_IO_ERROR: return u"the file could not be read or written";
        case ARCHIVE_OPEN_CANCELLED: return u"the repair was cancelled";
        case ARCHIVE_OPEN_TOO_MANY: return u"too many damaged file table copies";
        default: return u"unknown";
    }
}

CArchiveMgr* CArchiveMgr::Open(u64 fileBytes, bool writable, ArchiveProgressProc progress,
                               const ArchiveCallbacks& callbacks, void* userValue, u32* result) {
    ASSERT(callbacks.readSync);
    ASSERT(callbacks.readAsync);
    CArchiveMgr* mgr = new (ALLOC(sizeof(CArchiveMgr))) CArchiveMgr(writable, callbacks, userValue);
    mgr->m_fileBytes = fileBytes;
    u32 outcome = ARCHIVE_OPEN_OK;
    if (mgr->Load(fileBytes, progress)) {
        if (result)
            *result = outcome;
        return mgr;
    }
    outcome = mgr->m_result;
    // Only a file in which no table copy could be found is replaced, and bytes it holds are
    // kept beside it first: a read error, a cancelled scan or a copy that failed leave it be.
    if (outcome == ARCHIVE_OPEN_NO_TABLE && mgr->m_writable &&
        (!fileBytes || !callbacks.keepDamaged || callbacks.keepDamaged(userValue))) {
        mgr->MakeNew();
        if (result)
            *result = fileBytes ? ARCHIVE_OPEN_REPLACED : ARCHIVE_OPEN_NEW;
        return mgr;
    }
    if (result)
        *result = outcome;
    mgr->~CArchiveMgr();
    FREE(mgr);
    return nullptr;
}

u64 CArchiveMgr::Close() {
    ASSERT(m_writeState == STATE_READY);
    const u64 end = m_endOfUsed;
    this->~CArchiveMgr();
    FREE(this);
    return end;
}

u32 CArchiveMgr::Generation() const {
    if (!m_entryArray.Count())
        return 0;
    return ArchiveGetDescriptor(m_entryArray[INDEX_DESCRIPTOR]).generation;
}
