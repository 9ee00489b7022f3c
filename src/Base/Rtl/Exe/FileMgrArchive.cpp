// File manager for archives: the archive object, the engine's disk access and the directory
// operations. Everything runs under the file manager lock, the engine's calls included.
#include "Base/Rtl/Exe/FileMgrArchive.h"

#include "Base/Os/Err.h"
#include "Base/Os/Io.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// Holds an archive while a write of the engine's own bytes runs, and lets go of it the way every
// holder does, so that the last one commits what is still uncommitted.
class CArchiveHold : public CRefObject {
public:
    explicit CArchiveHold(CIoArchive* archive) : m_archive(archive) { archive->AddRef(); }
    ~CArchiveHold() override { ArchiveReleaseRef(m_archive); }

private:
    CIoArchive* m_archive;
};

CIoArchive* ArchiveOf(void* userValue) {
    return static_cast<CIoArchive*>(userValue);
}

unsigned_ptr NotifyValue(CIoArchive* archive) {
    return (unsigned_ptr) static_cast<CIoFile*>(archive);
}

// ---- Engine callbacks ----------------------------------------------------------------------
void EngineFlush(void* userValue) {
    CIoArchive* archive = ArchiveOf(userValue);
    archive->IoCountAdd();
    IoFileFlush(archive->m_conn, IO_FILE_DONT_TRUNCATE, 1, NotifyValue(archive));
}

void EngineMark(void* userValue) {
    CIoArchive* archive = ArchiveOf(userValue);
    archive->IoCountAdd();
    IoFileMark(archive->m_conn, 1, NotifyValue(archive));
}

void EngineReadAsync(void* userValue, u64 offset, void* data, u32 bytes) {
    ASSERT(bytes);
    CIoArchive*  archive    = ArchiveOf(userValue);
    CFileBuffer* fileBuffer = CFileBuffer::FromData(data);
    ASSERT_MSG(archive->m_activeFile && (archive->m_activeFile->m_buffer == fileBuffer),
               "archive->m_activeFile && (archive->m_activeFile->buffer == fileBuffer)");
    fileBuffer->Read(archive->m_activeFile, archive->m_conn, offset, bytes);
}

bool EngineReadSync(void* userValue, u64 offset, void* data, u32 bytes) {
    ASSERT(bytes);
    u32 result = 0;
    return IoFileReadSync(ArchiveOf(userValue)->m_conn, offset, data, bytes, &result) == bytes && !result;
}

void EngineWriteAsync(void* userValue, u64 offset, const void* data, u32 bytes) {
    ASSERT(bytes);
    CIoArchive*     archive = ArchiveOf(userValue);
    CArchiveStream* active  = archive->m_activeFile;
    if (active && active->m_buffer && data == active->m_buffer->GetData()) {
        // Stream data goes to the disk straight from the buffer that holds it.
        active->m_buffer->Write(active, archive->m_conn, offset, bytes, nullptr);
        return;
    }
    // Tables and header bytes live in the engine's memory, which changes before the write ends.
    CFileBuffer* copy = CFileBuffer::Create(bytes);
    std::memcpy(copy->GetData(), data, bytes);
    copy->Write(new CArchiveHold(archive), archive->m_conn, offset, bytes, nullptr);
    copy->Release();
}

bool EngineWriteSync(void* userValue, u64 offset, const void* data, u32 bytes) {
    ASSERT(bytes);
    u32 result = 0;
    return IoFileWriteSync(ArchiveOf(userValue)->m_conn, offset, data, bytes, &result) == bytes && !result;
}

bool EngineCancelled(void*) {
    return IoQuitRequested();
}

void KeepCopyNotify(NtFile*, u32, const void*, u32) {}

// Copies the archive's present bytes to "<archive>.bad" (replacing an older copy), makes the
// copy durable and then empties the archive's file, before a new archive is made in it. False
// when any step failed.
bool EngineKeepDamaged(void* userValue) {
    CIoArchive* archive = ArchiveOf(userValue);
    char16_t    path[MAX_PATH];
    const u32   length = StrLen(archive->GetName());
    if (length + 5 > ARRAY_COUNT(path)) {
        LogMsgW(LOG_ERROR, u"Archive %s: the path is too long for a damaged copy", archive->GetName());
        return false;
    }
    StrCopy(path, archive->GetName(), ARRAY_COUNT(path));
    StrCat(path, u".bad", ARRAY_COUNT(path));
    u32 error = 0;
    u64 size = 0;
    NtFile* copy = IoFileOpen(path, KeepCopyNotify, &error, IO_FILE_OPEN_WRITE | IO_FILE_OPEN_REPORT_ERRORS, 0,
                              nullptr, nullptr);
    if (!copy) {
        LogMsgW(LOG_ERROR, u"Archive %s: the damaged copy %s cannot be made (result %u)", archive->GetName(), path, error);
        return false;
    }
    constexpr u32 pieceBytes = 1 << 20;
    u8*           piece      = (u8*)ALLOC(pieceBytes);
    bool          ok         = true;
    for (;;) {
        u32       result = 0;
        const u32 got    = IoFileReadSync(archive->m_conn, size, piece, pieceBytes, &result);
        if (result) {
            ok = false;
            break;
        }
        if (!got)
            break;
        if (IoFileWriteSync(copy, size, piece, got, &result) != got || result) {
            ok = false;
            break;
        }
        size += got;
    }
    FREE(piece);
    if (ok) {
        const u32 flushId = IoFileFlush(copy, size, 0, 0);
        IoFileWaitId(copy, flushId, IO_INFINITE);
        ok = !IoFileGetError(copy);
    }
    IoFileClose(copy, ok ? size : IO_FILE_DONT_TRUNCATE);
    if (!ok) {
        LogMsgW(LOG_ERROR, u"Archive %s: the damaged copy %s could not be written", archive->GetName(), path);
        return false;
    }
    // The new archive starts empty: none of the damaged bytes may stay in the gaps between its
    // blocks, nor past its end when the program stops before its first close.
    const u32 cutId = IoFileFlush(archive->m_conn, 0, 0, 0);
    IoFileWaitId(archive->m_conn, cutId, IO_INFINITE);
    if (const u32 cutError = IoFileGetError(archive->m_conn)) {
        LogMsgW(LOG_ERROR, u"Archive %s: the damaged file could not be emptied (result %u)", archive->GetName(), cutError);
        return false;
    }
    LogMsgW(LOG_ERROR, u"Archive %s holds no readable file table: its %llu bytes are kept in %s and it is replaced by a new archive",
            archive->GetName(), (unsigned long long)size, path);
    return true;
}

}  // namespace

// ---- Objects -------------------------------------------------------------------------------------
CIoArchive::CIoArchive(const char16_t* fullPath)
    : CIoFile(fullPath, true), m_hashTable(LINK_OFFSET(CArchiveStream, m_link)) {}

CIoArchive::~CIoArchive() {
    if (m_hashTable.Head()) {
        TArray<char> text;
        for (CArchiveStream* file = m_hashTable.Head(); file; file = m_hashTable.Next(file))
            StrPrintfAppend(&text, "File 0x%x:0x%x\r\n", file->m_fileId, file->m_stream);
        ErrReportSection("Open files", text.Ptr());
        ASSERT(!m_hashTable.Head());
    }
    u64 truncateSize = IO_FILE_DONT_TRUNCATE;
    if (m_archiveMgr) {
        const u64 endOfUsed = m_archiveMgr->Close();
        m_archiveMgr        = nullptr;
        if (m_modified)
            truncateSize = endOfUsed;
    }
    if (m_modified)
        ASSERT(m_conn);
    if (m_conn) {
        IoFileClose(m_conn, truncateSize);
        m_conn = nullptr;
    }
}

void CIoArchive::Notify(u32 code, u32 result) {
    ASSERT(m_archiveMgr);
    if (code == NOTIFY_FILE_FLUSH && result) {
        // The data before this flush may not be on the disk; the commit still completes so the
        // engine stays consistent, but the next open checks every table and stream.
        LogMsgW(LOG_ERROR, u"Archive %s: flush failed %u", GetName(), result);
        m_archiveMgr->MarkCorrupt();
    }
    m_archiveMgr->Notify(code);
    // When this completion holds the last reference, changes made with automatic commit off
    // would die with the object: commit them, which keeps it alive until they are written.
    if (RefCount() == 1 && m_ioCount == 1 && m_archiveMgr->IsWritable() && m_archiveMgr->IsDirty() &&
        m_archiveMgr->WriteState() == STATE_READY) {
        m_autoCommit = 1;
        m_archiveMgr->SetAutoCommit(true);
    }
    IoCountRelease();  // may destroy this object: last
}

CArchiveStream::CArchiveStream(CIoArchive* archive, u32 fileId, u32 stream)
    : m_archive(archive), m_fileId(fileId), m_stream(stream) {
    archive->AddRef();
}

CArchiveStream::~CArchiveStream() {
    if (m_link.IsLinked())
        m_archive->m_hashTable.Unlink(this);
    if (m_buffer)
        m_buffer->Release();
    ArchiveReleaseRef(m_archive);
}

// ---- Archives ------------------------------------------------------------------------------------
CIoArchive* FileMgrArchiveOpen(const char16_t* path, u32 flags, u32* error, ArchiveProgressProc progress) {
    ASSERT(path);
    ASSERT(*path);
    ASSERT(error);
    *error = FILE_RESULT_OK;
    CFileMgrLock lock;

    if (CIoFile* object = FileMgrTableFind(path)) {
        if (!object->IsArchive()) {
            *error = FILE_RESULT_SHARING;
            return nullptr;
        }
        CIoArchive* archive = static_cast<CIoArchive*>(object);
        if ((flags & FILE_OPEN_WRITE) && !archive->m_writable) {
            *error = archive->m_openError ? archive->m_openError : FILE_RESULT_SHARING;
            return nullptr;
        }
        archive->AddRef();
        return archive;
    }

    u32 ioFlags = FILEMGR_IO_OPEN_FLAGS;
    if (flags & FILE_OPEN_WRITE)
        ioFlags |= IO_FILE_OPEN_WRITE;
    else if (flags & FILE_OPEN_READ_SHARED)
        ioFlags |= IO_FILE_OPEN_READ_ONLY;
    u32     ioError   = 0;
    u64     size      = 0;
    u64     lastWrite = 0;
    NtFile* conn      = IoFileOpen(path, FileMgrNotify, &ioError, ioFlags, 0, &size, &lastWrite);
    if (!conn) {
        *error = ioError;
        return nullptr;
    }

    IoFileSetReadDoneProc(conn, FileMgrReadDone);
    CIoArchive* archive = new CIoArchive(path);
    archive->AddRef();
    archive->m_conn      = conn;
    archive->m_openError = ioError;  // set only when a read-write attempt fell back to read-only
    archive->m_lastWrite = lastWrite;
    archive->m_writable  = (flags & FILE_OPEN_WRITE) ? 1 : 0;
    FileMgrTableAdd(archive);

    const bool canWrite = !(ioFlags & IO_FILE_OPEN_READ_ONLY) && !ioError;
    ArchiveCallbacks callbacks{};
    callbacks.readAsync = EngineReadAsync;
    callbacks.readSync  = EngineReadSync;
    if (canWrite) {
        callbacks.flush      = EngineFlush;
        callbacks.mark       = EngineMark;
        callbacks.writeAsync = EngineWriteAsync;
        callbacks.writeSync  = EngineWriteSync;
    }
    callbacks.keepDamaged = EngineKeepDamaged;
    callbacks.cancelled   = EngineCancelled;
    u32 outcome           = ARCHIVE_OPEN_OK;
    archive->m_archiveMgr = CArchiveMgr::Open(size, archive->m_writable != 0, progress, callbacks, archive, &outcome);
    if (!archive->m_archiveMgr) {
        LogMsgW(LOG_ERROR, u"Archive %s does not open: %s", path, ArchiveOpenResultText(outcome));
        archive->Release();
        *error = FILE_RESULT_ARCHIVE;
        return nullptr;
    }
    // A damaged file replaced by a new archive holds the new archive at its start and the old
    // bytes behind it: closing cuts it to what the new archive uses.
    if (outcome == ARCHIVE_OPEN_REPLACED)
        archive->m_modified = 1;
    return archive;
}

void ArchiveReleaseRef(CIoArchive* archive) {
    CArchiveMgr* mgr = archive->m_archiveMgr;
    if (archive->RefCount() == 1 && mgr && mgr->IsWritable() && mgr->IsDirty() && mgr->WriteState() == STATE_READY) {
        // The commit's flush and mark hold the object until the changes are on the disk.
        archive->m_autoCommit = 1;
        mgr->SetAutoCommit(true);
    }
    archive->Release();
}

void FileMgrArchiveRelease(CIoArchive* archive) {
    ASSERT(archive);
    CFileMgrLock lock;
    ArchiveReleaseRef(archive);
}

void ArchiveSuspendWrites(CIoArchive* archive, u32 resume) {
    ASSERT(archive);
    CFileMgrLock lock;
    archive->m_autoCommit = resume ? 1 : 0;
    archive->m_archiveMgr->SetAutoCommit(resume != 0);
}

void ArchiveCommit(CIoArchive* archive, u32 wait) {
    ASSERT(archive);
    CFileMgrLock lock;
    CArchiveMgr* mgr = archive->m_archiveMgr;
    if (!mgr->IsWritable())
        return;
    // The changes made so far go to the disk with the next commit when some wait, else with the
    // one in flight (or the last one): the wait ends when that commit has finished, however many
    // changes others make meanwhile.
    const u64 carrier = mgr->CommitsStarted() + (mgr->IsDirty() ? 1 : 0);
    for (;;) {
        if (mgr->IsDirty() && mgr->WriteState() == STATE_READY)
            mgr->SetAutoCommit(archive->m_autoCommit != 0);  // commits at once, keeps the switch
        const u64 started = mgr->CommitsStarted();
        if (!wait || started > carrier || (started == carrier && mgr->WriteState() == STATE_READY))
            return;
        FileMgrLeave();
        IoSleep(1);
        FileMgrEnter();
    }
}

// ---- Directory -----------------------------------------------------------------------------------
// After a delete or a link the stored stream of a record may be gone, and its MFT index may then
// be handed to another file. Such records leave the table: their holders keep the data they
// opened, and new opens make fresh records. A stream still stored keeps its record, whichever
// ids reach it now (a copied stream is reached by the ids its temporary id was swapped for):
// its buffer may still be on its way to the disk, where a fresh record's read would not find it.
void ArchiveDropStaleRecords(CIoArchive* archive) {
    CArchiveStream* file = archive->m_hashTable.Head();
    while (file) {
        CArchiveStream* next = archive->m_hashTable.Next(file);
        if (!archive->m_archiveMgr->HoldsStream(file->GetUniqueStreamId(), (u8)file->m_stream))
            archive->m_hashTable.Unlink(file);
        file = next;
    }
}

u32 ArchiveFileExists(CIoArchive* archive, u32 fileId, u32 stream) {
    ASSERT(archive);
    ASSERT(fileId);
    ASSERT(stream < 256);
    CFileMgrLock lock;
    return archive->m_archiveMgr->FindStream(fileId, (u8)stream) ? 1 : 0;
}

u32 ArchiveLinkId(CIoArchive* archive, u32 linkFileId, u32 existingFileId) {
    ASSERT(archive);
    ASSERT(linkFileId);
    ASSERT(existingFileId);
    CFileMgrLock lock;
    if (!archive->m_archiveMgr->IsWritable())
        return 0;
    archive->m_modified = 1;
    const bool linked   = archive->m_archiveMgr->Link(linkFileId, existingFileId);
    ArchiveDropStaleRecords(archive);
    return linked ? 1 : 0;
}

u32 ArchiveDeleteId(CIoArchive* archive, u32 fileId) {
    ASSERT(archive);
    ASSERT(fileId);
    CFileMgrLock lock;
    if (!archive->m_archiveMgr->IsWritable())
        return 0;
    archive->m_modified = 1;
    const bool deleted  = archive->m_archiveMgr->Delete(fileId);
    ArchiveDropStaleRecords(archive);
    return deleted ? 1 : 0;
}

u32 ArchiveGetIdRange(CIoArchive* archive, u32 fileId, u32* lowest, u32* highest) {
    ASSERT(archive);
    ASSERT(fileId);
    CFileMgrLock lock;
    return archive->m_archiveMgr->IdRange(fileId, lowest, highest) ? 1 : 0;
}

void ArchiveListFiles(CIoArchive* archive, TArray<ArchiveFileRec>* files) {
    ASSERT(archive);
    ASSERT(files);
    CFileMgrLock lock;
    archive->m_archiveMgr->FileList(files);
}
