// File manager disk files: shared objects per full path, whole contents read at open, and
// whole-file writes ordered so that a file that grows or shrinks is never left inconsistent.
//
// Growing with the resize flag writes the new tail first and rewrites the head only after a
// flush, so a crash leaves either the old contents (with a tail beyond them) or the new ones;
// shrinking writes the head and then cuts the file. Only one write is outstanding at a time;
// later operations wait on the pending list and are issued from the completions.
#include "Base/Rtl/Exe/FileMgr.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Log.h"

#include <cstring>
#include <new>

namespace {

// Unlinks a pending operation and frees it with its reference on the buffer.
void FreePendingOp(DiskPendingOp* op) {
    op->link.Unlink();
    if (op->buffer)
        op->buffer->Release();
    op->~DiskPendingOp();
    FREE(op);
}

}  // namespace

CDiskFile::CDiskFile(const char16_t* fullPath)
    : CIoFile(fullPath, false), m_pending(LINK_OFFSET(DiskPendingOp, link)) {}

CDiskFile::~CDiskFile() {
    if (m_buffer) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    // The pending list holds a reference, so it is empty here; unlink whatever is left anyway.
    while (DiskPendingOp* op = m_pending.Head())
        FreePendingOp(op);
    if (m_conn) {
        // After a failed flush the file may end past its contents (a cut whose sync failed
        // never ran): it is cut to them again.
        const bool cut = m_physicalEnd > m_size || m_flushFailed;
        IoFileClose(m_conn, cut ? m_size : IO_FILE_DONT_TRUNCATE);
        m_conn = nullptr;
    }
}

void CDiskFile::IssueFlush(u64 truncateSize) {
    IoCountAdd();
    ++m_flushCount;
    IoFileFlush(m_conn, truncateSize, 1, (unsigned_ptr)static_cast<CIoFile*>(this));
}

void CDiskFile::IssueNow(CFileBuffer* buffer, u64 offset, u32 bytes) {
    if (!buffer) {
        m_physicalEnd = offset;
        IssueFlush(offset);
        return;
    }
    ASSERT(!m_writeCount);
    IoCountAdd();
    ++m_writeCount;
    if (offset + bytes > m_physicalEnd)
        m_physicalEnd = offset + bytes;
    buffer->Write(this, m_conn, offset, bytes, this);
}

void CDiskFile::Issue(CFileBuffer* buffer, u32 flushBeforeIssue, u64 offset, u32 bytes) {
    const bool truncate = !buffer;
    ASSERT_MSG(!truncate || (!bytes && !flushBeforeIssue), "!truncate || (!bytes && !flushBeforeIssue)");
    const bool busy = IsBusy();
    if (!busy && (truncate || !flushBeforeIssue)) {
        IssueNow(buffer, offset, bytes);
        return;
    }
    DiskPendingOp* op = ::new (ALLOC(sizeof(DiskPendingOp))) DiskPendingOp();
    op->offset = offset;
    op->bytes = bytes;
    op->flushBeforeIssue = flushBeforeIssue;
    op->buffer = buffer;
    if (buffer)
        buffer->AddRef();
    if (!m_pending.Head())
        AddRef();
    m_pending.LinkTail(op);
    if (flushBeforeIssue && !busy) {
        ASSERT(!truncate);
        IssueFlush(IO_FILE_DONT_TRUNCATE);
    }
}

void CDiskFile::Notify(u32 code, u32 result) {
    if (code == NOTIFY_FILE_FLUSH) {
        ASSERT(m_flushCount);
        --m_flushCount;
    } else if (code == NOTIFY_FILE_WRITE) {
        ASSERT(m_writeCount);
        --m_writeCount;
    }
    if (result && (code == NOTIFY_FILE_FLUSH || code == NOTIFY_FILE_WRITE)) {
        LogMsg(LOG_ERROR, "Disk %s failed %u: %S", code == NOTIFY_FILE_FLUSH ? "flush" : "write", result, m_name);
        if (!m_ioError)
            m_ioError = result;
        if (code == NOTIFY_FILE_FLUSH)
            m_flushFailed = 1;
    }

    if (DiskPendingOp* head = m_pending.Head()) {
        if (code == NOTIFY_FILE_WRITE && head->flushBeforeIssue) {
            IssueFlush(IO_FILE_DONT_TRUNCATE);
        } else if (code == NOTIFY_FILE_FLUSH && result && !m_flushCount && head->flushBeforeIssue) {
            // The head of a growing write waits for its tail to be on disk; the tail failed (a
            // full disk). Writing the head now would leave the old contents cut short by the
            // new ones: the file is cut back to its old size instead, the old contents whole.
            ASSERT(!m_writeCount && head->buffer && !head->offset);
            const u64 oldSize = head->bytes;
            IssueNow(nullptr, oldSize, 0);
            // The writes asked for after it were planned on the size it would have given the
            // file: they give way to the last contents, planned again from the old size (a
            // growing one again tail first), as is the next write.
            const bool later = head != m_pending.Tail();
            while (DiskPendingOp* op = m_pending.Head())
                FreePendingOp(op);
            Release();  // the pending list's reference; the notified operation still holds one
            m_size = oldSize;
            if (later)
                Plan(m_buffer, m_resize);
        } else if ((code == NOTIFY_FILE_FLUSH && m_flushCount) ||
                   (code != NOTIFY_FILE_FLUSH && code != NOTIFY_FILE_WRITE)) {
            // Another flush is still out, or a completion that moves nothing along.
        } else {
            ASSERT(!m_writeCount);
            IssueNow(head->buffer, head->offset, head->bytes);
            FreePendingOp(head);
            if (!m_pending.Head())
                Release();  // the pending list's reference; the notified operation still holds one
        }
    }
    IoCountRelease();
}

CDiskFile* FileMgrDiskOpen(const char16_t* fullPath, u32 flags, u32* error) {
    ASSERT(fullPath);
    ASSERT(error);
    CFileMgrLock hold;
    FileMgrThrottleWait();

    CDiskFile* file;
    if (CIoFile* object = FileMgrTableFind(fullPath)) {
        if (object->IsArchive()) {
            *error = FILE_RESULT_SHARING;
            return nullptr;
        }
        file = static_cast<CDiskFile*>(object);
        if ((flags & FILE_OPEN_WRITE) && file->m_openError) {
            *error = file->m_openError;
            return nullptr;
        }
        // Read-only from the start: a writer would be refused by the system's sharing rules.
        if ((flags & FILE_OPEN_WRITE) && file->m_readShared) {
            *error = FILE_RESULT_SHARING;
            return nullptr;
        }
        file->AddRef();
    } else {
        u32 ioFlags = FILEMGR_IO_OPEN_FLAGS;
        if (flags & FILE_OPEN_WRITE)
            ioFlags |= IO_FILE_OPEN_WRITE;
        if (flags & FILE_OPEN_READ_SHARED)
            ioFlags |= IO_FILE_OPEN_READ_ONLY;
        u32 ioError = 0;
        u64 size = 0, lastWrite = 0;
        NtFile* conn = IoFileOpen(fullPath, FileMgrNotify, &ioError, ioFlags, 0, &size, &lastWrite);
        ASSERT_MSG(conn || (ioError != FILE_RESULT_OK), "info->conn || (ioError != FILE_SUCCESS)");
        if (!conn) {
            *error = ioError;
            return nullptr;
        }
        file = new CDiskFile(fullPath);
        file->m_conn = conn;
        file->m_openError = ioError;
        file->m_readShared = (flags & FILE_OPEN_READ_SHARED) ? 1 : 0;
        file->m_lastWrite = lastWrite;
        file->m_physicalEnd = size;
        file->m_size = size;
        FileMgrTableAdd(file);
        file->AddRef();
    }

    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        if (!CFileBuffer::Fits(file->m_size)) {
            // Contents are held whole in memory; a file beyond that reads as corrupt.
            LogMsg(LOG_ERROR, "File too large to read (%llu bytes): %S", (unsigned long long)file->m_size, fullPath);
            file->m_buffer = CFileBuffer::Create(0);
            file->m_buffer->SetCorrupt();
        } else {
            u32 bytes = (u32)file->m_size;
            file->m_buffer = CFileBuffer::Create(bytes);
            if (bytes)
                file->m_buffer->Read(file, file->m_conn, 0, bytes);
        }
    }
    *error = FILE_RESULT_OK;
    return file;
}

void FileMgrDiskRelease(CDiskFile* file) {
    ASSERT(file);
    CFileMgrLock hold;
    file->Release();
}

u32 FileMgrDiskIsReady(CDiskFile* file) {
    ASSERT(file);
    CFileMgrLock hold;
    ASSERT_MSG(file->m_buffer, "m_buffer");
    return file->m_buffer->IsReading() ? 0 : 1;
}

void* FileMgrDiskLock(CDiskFile* file, u32* bytes) {
    ASSERT(file);
    ASSERT(bytes);
    CFileMgrLock hold;
    ASSERT_MSG(file->m_buffer, "m_buffer");
    CFileBuffer* buffer = file->m_buffer;
    buffer->Lock();
    if (buffer->IsReading())
        buffer->WaitForRead();
    *bytes = buffer->m_totalBytes;
    return buffer->GetData();
}

void FileMgrDiskWrite(CDiskFile* file, const void* data, u32 bytes, u32 resize) {
    ASSERT(file);
    ASSERT_MSG(data || !bytes, "ptr || !bytes");
    CFileMgrLock hold;
    CFileBuffer* buffer = CFileBuffer::Create(bytes);
    if (bytes)
        std::memcpy(buffer->GetData(), data, bytes);
    // The open's read of the old contents may still be running with a reader waiting for them:
    // a transfer of ours beside it would hand that reader new bytes among the old ones. The
    // writes then wait behind a flush, which the file starts only once the read has ended (as
    // every flush, the cut of a shrinking write among them, waits for the transfers before it).
    // (Nobody can lock the old contents after this, so without a waiting reader none is needed.)
    if (file->m_buffer && file->m_buffer->IsReading() && file->m_buffer->m_lockCount && !file->IsBusy())
        file->IssueFlush(IO_FILE_DONT_TRUNCATE);
    if (file->m_buffer)
        file->m_buffer->Release();
    file->m_buffer = buffer;
    file->Plan(buffer, resize);
}

void CDiskFile::Plan(CFileBuffer* buffer, u32 resize) {
    const u32 bytes = buffer->m_totalBytes;
    const u64 oldSize = m_size;
    m_resize = resize;
    if (resize && bytes != oldSize) {
        if (bytes < oldSize) {
            if (bytes)
                Issue(buffer, 0, 0, bytes);
            Issue(nullptr, 0, bytes, 0);
        } else {
            const u32 offset = (u32)oldSize;
            ASSERT_MSG(offset <= buffer->m_totalBytes, "offset <= source.m_totalBytes");
            CFileBuffer* tempBuffer = CFileBuffer::Create(bytes - offset);
            ASSERT(tempBuffer);
            std::memcpy(tempBuffer->GetData(), buffer->GetData() + offset, bytes - offset);
            Issue(tempBuffer, 0, offset, bytes - offset);
            tempBuffer->Release();
            if (offset)
                Issue(buffer, 1, 0, offset);
        }
    } else if (bytes) {
        Issue(buffer, 0, 0, bytes);
    }
    m_size = bytes;
}

u64 FileMgrDiskGetTime(CDiskFile* file) {
    ASSERT(file);
    return file->m_lastWrite;
}

u32 FileMgrDiskIsIdle(CDiskFile* file) {
    ASSERT(file);
    CFileMgrLock hold;
    return file->IsBusy() ? 0 : 1;
}

u32 FileMgrDiskDelete(const char16_t* fullPath, u32* error) {
    ASSERT_MSG(fullPath, "path");
    ASSERT_MSG(*fullPath, "*path");
    CFileMgrLock hold;
    u32 result = FILE_RESULT_OK;
    if (FileMgrTableFind(fullPath))
        result = FILE_RESULT_SHARING;
    else if (!PathDeleteFile(fullPath))
        result = FILE_RESULT_ACCESS;
    if (error)
        *error = result;
    return result == FILE_RESULT_OK ? 1 : 0;
}
