// Asynchronous files: reads, writes, flushes and marks, and the procedures the workers run for
// them.
//
// A read or write is posted to the pool and moved by pread/pwrite on a worker (a synchronous
// one moves on the caller, and so does one that a waiting thread takes back from the queue). Its notification must keep issue order: a transfer that ends while
// an earlier operation of its file is still outstanding parks as a deferred kind
// (FILE_OP_DONE), which the ordered completion runs, and so notifies, when it reaches the front.
#include "Base/Os/Linux/Exe/Nt/IoFilePrivate.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <unistd.h>

namespace {

constexpr u32 FILE_RW_FLAGS = IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC | IO_FILE_RW_DEFER;

NtFileOp* NtFileMakeOp(u32 opType) {
    NtFileOp* op = ::new (ALLOC(sizeof(NtFileOp))) NtFileOp();
    op->opType = opType;
    return op;
}

void NtFileCheckUsable(NtFile* file) {
    ASSERT(file->ioType == NT_FILE);
    ASSERT_MSG(!file->closing, "file->fileHandle != INVALID_HANDLE_VALUE");
}

u32 NtFileMapError(u32 error) {
    u32 saved = OsGetLastError();
    OsSetLastError(error);
    u32 result = ExeIoMapError();
    OsSetLastError(saved);
    return result;
}

void NtFileSettle(NtFileOp* op) {
    IoPerfAdd(op->opType == OP_FILE_READ || op->opType == OP_QUEUED_FILE_READ ? IOPERF_FILE_READ_BYTES
                                                                              : IOPERF_FILE_WRITE_BYTES,
              -(i32)op->total);
}

void NtFileNotify(NtFile* file, u32 code, const void* record) {
    reinterpret_cast<IoFileNotifyProc>(file->notifyProc)(file, code, record, file->userValue);
}

// The transfer has ended. A notified op notifies only at the front of its file's list; behind
// an unfinished op it parks as a deferred kind and is run again by the ordered completion.
bool NtFileFinishRw(NtFile* file, NtFileOp* op) {
    const bool isRead = op->opType == OP_FILE_READ;
    {
        std::lock_guard<CCritSect> hold(file->critSect);
        op->transferred = 1;
        if (op->notify) {
            if (file->opList.Head() != op) {
                op->opType = isRead ? OP_QUEUED_FILE_READ : OP_QUEUED_FILE_WRITE;
                op->state = FILE_OP_DONE;
                return false;
            }
            op->notified = 1;
        }
    }
    if (op->notify)
        NtFileNotify(file, isRead ? NOTIFY_FILE_READ : NOTIFY_FILE_WRITE, &op->rec.rw);
    NtFileSettle(op);
    return true;
}

void NtFileSleepMs(u32 ms) {
    struct timespec delay = {0, (long)ms * 1000000};
    while (nanosleep(&delay, &delay) < 0 && errno == EINTR) {
    }
}

u32 NtFileIssueRw(NtFile* file, u32 opType, u64 offset, const void* buffer, u32 bytes, u32 flags,
                  unsigned_ptr userValue, u32* syncResult, u32* syncBytes) {
    ASSERT(file);
    ASSERT(buffer);
    ASSERT(bytes);
    NtFileCheckUsable(file);
    ASSERT_MSG((flags & (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC)) != (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC),
               "(flags & (IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC)) != (IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC)");
    if (file->sectorSizeMask) {
        ASSERT_MSG(!(offset & file->sectorSizeMask), "! (offset & file->sectorSizeMask)");
        ASSERT_MSG(!(bytes & file->sectorSizeMask), "! (bytes & file->sectorSizeMask)");
        ASSERT_MSG(!((unsigned_ptr)buffer & file->sectorSizeMask), "! ((unsigned_ptr) buffer & file->sectorSizeMask)");
    }

    NtFileOp* op = NtFileMakeOp(opType);
    const bool sync = (flags & IO_FILE_RW_SYNC) != 0;
    op->notify = (flags & IO_FILE_RW_NOTIFY) ? 1 : 0;
    op->flags = flags;
    op->total = bytes;
    op->buffer = (u8*)const_cast<void*>(buffer);
    op->syncResult = syncResult;
    op->syncBytes = syncBytes;
    op->overlapped.offset = offset;
    op->rec.rw.userValue = userValue;
    op->rec.rw.offset = offset;
    op->rec.rw.buffer = op->buffer;
    op->rec.rw.requested = bytes;
    IoPerfAdd(opType == OP_FILE_READ ? IOPERF_FILE_READ_BYTES : IOPERF_FILE_WRITE_BYTES, (i32)bytes);

    bool queued = false;
    u32 ioId;
    {
        std::lock_guard<CCritSect> hold(file->critSect);
        if (opType == OP_FILE_WRITE && file->queueWrites) {
            ASSERT_MSG(!sync, "!file->queueWrites || !op->overlapped.hEvent");
            op->opType = OP_QUEUED_FILE_WRITE;
            op->state = FILE_OP_QUEUED;
            queued = true;
        }
        ioId = IoHandleLinkOp(file, op);
        op->rec.rw.ioId = ioId;
    }
    if (queued)
        return ioId;
    if (sync) {
        NtDispatch(file, op, bytes);  // op may be gone afterwards
    } else if (flags & IO_FILE_RW_DEFER) {
        NtEntry entry = {NT_ENTRY_OP, bytes, {.handle = file}, {.op = op}};
        if (!NtPostDeferred(entry))
            ErrAssert("IoHandlePost after IoShutdown", __FILE__, __LINE__);
    } else {
        IoHandlePost(file, op, bytes);
    }
    return ioId;
}

// Issues a flush or mark: at once when nothing is in front of it, else the ordered completion
// starts it when it reaches the front.
u32 NtFileIssueBarrier(NtFile* file, NtFileOp* op, bool flush) {
    g_ioFileSyncOutstanding.fetch_add(1, std::memory_order_acq_rel);
    bool first;
    u32 ioId;
    {
        std::lock_guard<CCritSect> hold(file->critSect);
        ioId = IoHandleLinkOp(file, op);
        if (flush) {
            op->rec.flush.ioId = ioId;
            ++file->queueWrites;
        } else {
            op->rec.mark.ioId = ioId;
        }
        first = file->opList.Head() == op;
    }
    if (first)
        IoHandlePost(file, op, 0);
    return ioId;
}

}  // namespace

bool NtFileRwProc(IoHandle* handle, NtOp* baseOp, u32) {
    NtFile* file = static_cast<NtFile*>(handle);
    NtFileOp* op = static_cast<NtFileOp*>(baseOp);
    const bool isRead = op->opType == OP_FILE_READ;
    const bool sync = (op->flags & IO_FILE_RW_SYNC) != 0;
    const int fd = file->sysHandle;
    while (op->done < op->total) {
        u32 piece = op->total - op->done;
        if (op->pieceLimit && piece > op->pieceLimit)
            piece = op->pieceLimit;
        const u64 at = op->overlapped.offset + op->done;
        u32 error = 0;
        if (IoFileFaultHook hook = g_ioFileFaultHook.load(std::memory_order_acquire))
            error = hook(file, isRead ? OP_FILE_READ : OP_FILE_WRITE, at, piece);
        if (!error) {
            ssize_t moved = isRead ? pread(fd, op->buffer + op->done, piece, (off_t)at)
                                   : pwrite(fd, op->buffer + op->done, piece, (off_t)at);
            if (moved > 0) {
                op->done += (u32)moved;
                // Direct transfers cannot go on from an unaligned end: a short one met the end.
                if (isRead && file->sectorSizeMask && (u32)moved < piece)
                    break;
                continue;
            }
            if (moved == 0) {
                if (isRead)
                    break;  // the end of the file
                error = ENOSPC;
            } else {
                error = (u32)errno;
                if (error == EINTR)
                    continue;
            }
        }
        if (NtFileIsResourceError(error)) {
            // Smaller pieces need less of what ran short; an asynchronous op waits for the
            // retry timer (or for its turn) instead of holding a worker.
            op->pieceLimit = IO_FILE_PIECE_BYTES;
            if (sync) {
                NtFileSleepMs(10);
                continue;
            }
            std::lock_guard<CCritSect> hold(file->critSect);
            op->opType = isRead ? OP_QUEUED_FILE_READ : OP_QUEUED_FILE_WRITE;
            op->state = FILE_OP_RETRY;
            if (file->opList.Head() == op)
                NtFileRetryLater(file);
            return false;
        }
        if (!(file->flags & IO_FILE_OPEN_REPORT_ERRORS) && !(op->flags & FILE_OP_REPORT))
            ExeFatal("Disk %s failed %u", isRead ? "read" : "write", error);
        op->result = error;
        {
            std::lock_guard<CCritSect> hold(file->critSect);
            NtFileRecordError(file, error, !isRead);
        }
        break;
    }
    if (isRead && op->done < op->total)
        std::memset(op->buffer + op->done, 0, op->total - op->done);
    op->rec.rw.bytes = op->done;
    op->rec.rw.result = op->result;
    if (op->syncResult)
        *op->syncResult = op->result;
    if (op->syncBytes)
        *op->syncBytes = op->done;
    // Work on the data runs here, on every worker at once, not in the file's ordered
    // notifications, which run one at a time.
    if (isRead && op->notify)
        if (IoFileReadDoneProc proc = file->readDoneProc.load(std::memory_order_acquire))
            proc(file, &op->rec.rw);
    return NtFileFinishRw(file, op);
}

bool NtFileQueuedProc(IoHandle* handle, NtOp* baseOp, u32) {
    NtFile* file = static_cast<NtFile*>(handle);
    NtFileOp* op = static_cast<NtFileOp*>(baseOp);
    const bool isRead = op->opType == OP_QUEUED_FILE_READ;
    if (op->state == FILE_OP_DONE) {
        // Its turn has come: everything issued before it has finished.
        {
            std::lock_guard<CCritSect> hold(file->critSect);
            op->notified = 1;
        }
        NtFileNotify(file, isRead ? NOTIFY_FILE_READ : NOTIFY_FILE_WRITE, &op->rec.rw);
        NtFileSettle(op);
        return true;
    }
    // Queued behind a flush, or waiting for memory: at the front it moves here and now.
    op->opType = isRead ? OP_FILE_READ : OP_FILE_WRITE;
    op->state = FILE_OP_ISSUED;
    return NtFileRwProc(handle, op, op->total);
}

bool NtFileFlushProc(IoHandle* handle, NtOp* baseOp, u32) {
    NtFile* file = static_cast<NtFile*>(handle);
    NtFileOp* op = static_cast<NtFileOp*>(baseOp);
    const int fd = file->sysHandle;
    const u64 truncateSize = op->rec.flush.truncateSize;
    u32 error = 0;
    if (IoFileFaultHook hook = g_ioFileFaultHook.load(std::memory_order_acquire))
        error = hook(file, OP_FILE_FLUSH, truncateSize, 0);
    while (!error && fdatasync(fd) < 0) {
        if (errno != EINTR)
            error = (u32)errno;
    }
    if (!error && truncateSize != IO_FILE_DONT_TRUNCATE) {
        // The new end of file is made durable too, so that the flush stands for both.
        if (ftruncate(fd, (off_t)truncateSize) < 0 || fdatasync(fd) < 0)
            error = (u32)errno;
    }
    u32 writeError;
    {
        std::lock_guard<CCritSect> hold(file->critSect);
        op->transferred = 1;
        // A sync or a cut that failed is the file's error too: data it left unsynced is as lost
        // as a write's.
        if (error)
            NtFileRecordError(file, error, false);
        writeError = file->flushError;
        file->flushError = 0;
        --file->queueWrites;
        for (NtOp* next = file->opList.Next(op); next && next->opType != OP_FILE_FLUSH; next = file->opList.Next(next)) {
            NtFileOp* write = static_cast<NtFileOp*>(next);
            if (write->opType == OP_QUEUED_FILE_WRITE && write->state == FILE_OP_QUEUED) {
                write->opType = OP_FILE_WRITE;
                write->state = FILE_OP_ISSUED;
                IoHandlePost(file, write, write->total);
            }
        }
        if (op->notify)
            op->notified = 1;
    }
    const u32 sysError = error ? error : writeError;
    op->rec.flush.sysError = sysError;
    op->rec.flush.result = sysError ? NtFileMapError(sysError) : 0;
    if (op->notify)
        NtFileNotify(file, NOTIFY_FILE_FLUSH, &op->rec.flush);
    g_ioFileSyncOutstanding.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

bool NtFileMarkProc(IoHandle* handle, NtOp* baseOp, u32) {
    NtFile* file = static_cast<NtFile*>(handle);
    NtFileOp* op = static_cast<NtFileOp*>(baseOp);
    if (op->notify) {
        {
            std::lock_guard<CCritSect> hold(file->critSect);
            op->notified = 1;
        }
        NtFileNotify(file, NOTIFY_FILE_MARK, &op->rec.mark);
    }
    g_ioFileSyncOutstanding.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

u32 IoFileRead(NtFile* file, u64 offset, void* buffer, u32 bytes, u32 flags, unsigned_ptr userValue) {
    return NtFileIssueRw(file, OP_FILE_READ, offset, buffer, bytes, flags & FILE_RW_FLAGS, userValue, nullptr, nullptr);
}

u32 IoFileWrite(NtFile* file, u64 offset, const void* buffer, u32 bytes, u32 flags, unsigned_ptr userValue) {
    return NtFileIssueRw(file, OP_FILE_WRITE, offset, buffer, bytes, flags & FILE_RW_FLAGS, userValue, nullptr, nullptr);
}

u32 IoFileReadSync(NtFile* file, u64 offset, void* buffer, u32 bytes, u32* result) {
    u32 moved = 0, error = 0;
    NtFileIssueRw(file, OP_FILE_READ, offset, buffer, bytes, IO_FILE_RW_SYNC | FILE_OP_REPORT, 0, &error, &moved);
    if (result)
        *result = error;
    return moved;
}

u32 IoFileWriteSync(NtFile* file, u64 offset, const void* buffer, u32 bytes, u32* result) {
    u32 moved = 0, error = 0;
    NtFileIssueRw(file, OP_FILE_WRITE, offset, buffer, bytes, IO_FILE_RW_SYNC | FILE_OP_REPORT, 0, &error, &moved);
    if (result)
        *result = error;
    return moved;
}

u32 IoFileFlush(NtFile* file, u64 truncateSize, u32 notify, unsigned_ptr userValue) {
    ASSERT(file);
    NtFileCheckUsable(file);
    ASSERT_MSG((truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & file->sectorSizeMask),
               "(truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & file->sectorSizeMask)");
    NtFileOp* op = NtFileMakeOp(OP_FILE_FLUSH);
    op->notify = notify ? 1 : 0;
    op->rec.flush.userValue = userValue;
    op->rec.flush.truncateSize = truncateSize;
    return NtFileIssueBarrier(file, op, true);
}

u32 IoFileMark(NtFile* file, u32 notify, unsigned_ptr userValue) {
    ASSERT(file);
    NtFileCheckUsable(file);
    NtFileOp* op = NtFileMakeOp(OP_FILE_MARK);
    op->notify = notify ? 1 : 0;
    op->rec.mark.userValue = userValue;
    return NtFileIssueBarrier(file, op, false);
}

// A thread that is going to sleep until a transfer ends runs it itself when no worker has
// started it yet: on a busy machine the hand-over to a worker that waits for a processor costs
// more than the transfer.
u32 IoFileWaitId(NtFile* file, u32 ioId, u32 waitMs) {
    ASSERT(file);
    if (waitMs == IO_INFINITE) {
        NtOp* op = nullptr;
        {
            std::lock_guard<CCritSect> hold(file->critSect);
            if ((i32)(file->lastCompleteId - ioId) < 0) {
                for (NtOp* at = file->opList.Head(); at && !op; at = file->opList.Next(at))
                    if (at->ioId == ioId)
                        op = at;
            }
            // Only a posted transfer waits in the queue; the others are parked on the list.
            if (op && !((op->opType == OP_FILE_READ || op->opType == OP_FILE_WRITE) &&
                        static_cast<NtFileOp*>(op)->state == FILE_OP_ISSUED && !static_cast<NtFileOp*>(op)->transferred))
                op = nullptr;
        }
        // The op may have been taken and finished meanwhile: the queue is matched by address
        // alone and never reads the op.
        NtEntry entry;
        if (op && NtTakeBack(file, op, &entry))
            NtRunEntry(entry);
    }
    return IoHandleWaitId(file, ioId, waitMs);
}
