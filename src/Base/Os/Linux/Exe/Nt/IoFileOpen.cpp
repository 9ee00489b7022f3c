// Asynchronous files: open and close, the layer's lists, its retry timer and its part of the
// pool's start and shutdown.
#include "Base/Os/Linux/Exe/Nt/IoFilePrivate.h"
#include "Base/Os/Linux/Exe/Nt/NtFutex.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Linux/ExeTimePrivate.h"
#include "Base/Os/Linux/PathSys.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<u32>             g_ioFileSyncOutstanding{0};
std::atomic<IoFileFaultHook> g_ioFileFaultHook{nullptr};

namespace {

constexpr u32 DEFAULT_SECTOR_SIZE = 512;

// The open-files list and the retry list. A plain mutex: the retry timer only tries it.
std::mutex     s_fileListLock;
TList<NtFile>  s_openFiles(LINK_OFFSET(NtFile, fileLink));
TList<NtFile>  s_retryFiles(LINK_OFFSET(NtFile, pendLink));
TList<NtFile>  s_liveFiles(LINK_OFFSET(NtFile, liveLink));  // until the record is freed
ExeTimer*      s_retryTimer;
std::once_flag s_fileRegisterOnce;

u64 SpecFileTime(const struct timespec& time) {
    return FILETIME_UNIX_EPOCH + (u64)(i64)time.tv_sec * 10000000ull + (u64)time.tv_nsec / 100;
}

// Truncates as asked and closes the descriptor, which also gives up the sharing lock.
void NtFileCloseDescriptor(NtFile* file) {
    if (file->sysHandle < 0)
        return;
    if (file->closeTruncate != IO_FILE_DONT_TRUNCATE) {
        while (ftruncate(file->sysHandle, (off_t)file->closeTruncate) < 0 && errno == EINTR) {
        }
    }
    close(file->sysHandle);
    file->sysHandle = -1;
}

void NtFileCloseProc(IoHandle* handle) {
    NtFile* file = static_cast<NtFile*>(handle);
    {
        std::lock_guard<std::mutex> hold(s_fileListLock);
        file->liveLink.Unlink();
    }
    NtFileCloseDescriptor(file);
    file->~NtFile();
    FREE(file);
    IoPerfAdd(IOPERF_FILES_ALIVE, -1);
}

// Issues the first operation of the first file on the retry list, once per run, so that a
// file whose memory shortage persists does not starve the others.
u32 NtFileRetryTimerProc(void*) {
    if (!s_fileListLock.try_lock())
        return 10;
    NtFile* file = s_retryFiles.Head();
    if (!file) {
        s_fileListLock.unlock();
        return EXE_TIMER_STOP;
    }
    file->pendLink.Unlink();
    s_fileListLock.unlock();

    NtFileOp* op;
    {
        std::lock_guard<CCritSect> hold(file->critSect);
        op = static_cast<NtFileOp*>(file->opList.Head());
        ASSERT_MSG(op, "file->opList.Head()");
        ASSERT_MSG(op->opType == OP_QUEUED_FILE_READ || op->opType == OP_QUEUED_FILE_WRITE,
                   "(file->opList.Head()->opType == OP_QUEUED_FILE_READ) || (file->opList.Head()->opType == OP_QUEUED_FILE_WRITE)");
        op->opType = op->opType == OP_QUEUED_FILE_READ ? OP_FILE_READ : OP_FILE_WRITE;
        op->state = FILE_OP_ISSUED;
    }
    IoHandlePost(file, op, op->total);
    return 0;
}

void NtFileLayerStart() {
    ExeTimerCreate(&s_retryTimer, NtFileRetryTimerProc, EXE_TIMER_STOP, nullptr, nullptr);
}

// Files with operations outstanding, and the path of the first (plus one while the retry list
// holds a file). Every operation on a file's list holds a reference on the record and an open
// file one more, so the references are the sign that work is done; the byte counters only
// report it.
u32 NtFileOutstanding(char16_t* firstPath, u32 pathChars) {
    std::lock_guard<std::mutex> hold(s_fileListLock);
    u32 count = s_retryFiles.Head() ? 1 : 0;
    for (NtFile* file = s_liveFiles.Head(); file; file = s_liveFiles.Next(file)) {
        const u32 ownRefs = file->fileLink.IsLinked() ? 1 : 0;
        if (file->refCount.load(std::memory_order_acquire) <= ownRefs)
            continue;
        if (!count++)
            StrCopy(firstPath, file->path, pathChars);
    }
    return count;
}

// The pool is still running: wait up to waitMs for the outstanding work, then every file must
// be closed. Work that does not end in time is logged and left to the pool's own shutdown.
void NtFileLayerStop(u32 waitMs) {
    const NtDeadline deadline = NtDeadlineIn(waitMs);
    char16_t path[MAX_PATH] = {};
    for (;;) {
        const u32 outstanding = NtFileOutstanding(path, ARRAY_COUNT(path));
        if (!outstanding)
            break;
        if (NtDeadlinePassed(deadline)) {
            LogMsg(LOG_ERROR, "IoShutdown: %u files still have operations outstanding, the first '%S'", outstanding, path);
            break;
        }
        IoSleep(10);
    }
    std::lock_guard<std::mutex> hold(s_fileListLock);
    if (NtFile* file = s_openFiles.Head()) {
        char text[520];
        StrPrintf(text, ARRAY_COUNT(text), "Error: file '%S' still open", file->path);
        ErrAssert(text, __FILE__, __LINE__);
    }
}

void NtFileLayerRelease() {
    if (s_retryTimer) {
        ExeTimerDelete(s_retryTimer, EXE_TIMER_DELETE_WAIT);
        s_retryTimer = nullptr;
    }
}

void NtFileRegisterOnce() {
    IoSetOpProc(OP_FILE_READ, NtFileRwProc);
    IoSetOpProc(OP_FILE_WRITE, NtFileRwProc);
    IoSetOpProc(OP_QUEUED_FILE_READ, NtFileQueuedProc);
    IoSetOpProc(OP_QUEUED_FILE_WRITE, NtFileQueuedProc);
    IoSetOpProc(OP_FILE_FLUSH, NtFileFlushProc);
    IoSetOpProc(OP_FILE_MARK, NtFileMarkProc);
    IoSetCloseProc(NT_FILE, NtFileCloseProc);
    IoSetLayerProcs(IO_LAYER_FILE, IoLayerProcs{NtFileLayerStart, NtFileLayerStop, NtFileLayerRelease});
}

// Opens with the lock that stands for Windows' sharing mode: exclusive for read-write, shared
// for read-only. -1 with errno set (EWOULDBLOCK: held by another open).
int NtFileOpenLocked(const char* path, int openFlags, int lockOp) {
    int fd = open(path, openFlags | O_CLOEXEC, 0666);
    if (fd < 0 && (openFlags & O_DIRECT) && errno == EINVAL)
        fd = open(path, (openFlags & ~O_DIRECT) | O_CLOEXEC, 0666);  // the file system has no direct I/O
    if (fd < 0)
        return -1;
    if (flock(fd, lockOp | LOCK_NB) < 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

u32 NtFileSectorSize(int fd) {
    struct statx info;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN) &&
        info.stx_dio_offset_align) {
        u32 size = info.stx_dio_offset_align;
        if (info.stx_dio_mem_align > size)
            size = info.stx_dio_mem_align;
        return size;
    }
    return DEFAULT_SECTOR_SIZE;
}

}  // namespace

void NtFileRegister() {
    std::call_once(s_fileRegisterOnce, NtFileRegisterOnce);
}

bool NtFileIsResourceError(u32 error) {
    return error == ENOMEM || error == ENOBUFS || error == EAGAIN;
}

void NtFileRecordError(NtFile* file, u32 error, bool write) {
    u32 none = 0;
    file->firstError.compare_exchange_strong(none, error, std::memory_order_relaxed);
    // A failed read left the file as it was: only a write makes the next flush fail.
    if (write && !file->flushError)
        file->flushError = error;
}

void NtFileRetryLater(NtFile* file) {
    {
        std::lock_guard<std::mutex> hold(s_fileListLock);
        if (!file->pendLink.IsLinked())
            s_retryFiles.LinkTail(file);
    }
    if (s_retryTimer)
        ExeTimerSet(s_retryTimer, 0, EXE_TIMER_FLAG_EARLIER);
}

NtFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, u32* error, u32 flags,
                   u32 fileValue, u64* size, u64* lastWrite) {
    ASSERT(fullPath);
    ASSERT(notifyProc);
    ASSERT(error);
    ASSERT_MSG((flags & (IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY)) != (IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY),
               "(flags & FLAGS) != FLAGS");
    {
        char16_t temp[MAX_PATH];
        ASSERT_MSG(PathFromString(temp, fullPath, ARRAY_COUNT(temp)), "PathFromString(temp, fullPath, arrsize(temp))");
        ASSERT_MSG(!StrCmpI(fullPath, temp), "!StrCmpI(fullPath, temp)");
    }
    NtFileRegister();
    ExeIoInit();

    CPathSys sysPath(fullPath);
    if (!sysPath.Valid()) {
        *error = 3;
        return nullptr;
    }
    const int direct = (flags & IO_FILE_OPEN_UNBUFFERED) ? O_DIRECT : 0;
    u32 firstError = 0;
    int fd = -1;
    if (!(flags & IO_FILE_OPEN_READ_ONLY)) {
        int create = (flags & IO_FILE_OPEN_WRITE) && !(flags & IO_FILE_OPEN_EXISTING) ? O_CREAT : 0;
        fd = NtFileOpenLocked(sysPath.Get(), O_RDWR | create | direct, LOCK_EX);
        if (fd < 0) {
            firstError = ExeIoMapError();
            if (flags & IO_FILE_OPEN_WRITE) {
                *error = firstError;
                return nullptr;
            }
        }
    }
    if (fd < 0) {
        fd = NtFileOpenLocked(sysPath.Get(), O_RDONLY | direct, LOCK_SH);
        if (fd < 0) {
            *error = ExeIoMapError();
            return nullptr;
        }
    }

    struct stat info;
    if (fstat(fd, &info) < 0) {
        *error = ExeIoMapError();
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = 2;
        close(fd);
        return nullptr;
    }

    NtFile* file = ::new (ALLOC(sizeof(NtFile))) NtFile(fd, fileValue);
    file->flags = flags;
    file->notifyProc = reinterpret_cast<IoNotifyProc>(notifyProc);
    if (flags & IO_FILE_OPEN_UNBUFFERED) {
        u32 sectorSize = NtFileSectorSize(fd);
        ASSERT_MSG(!(sectorSize & (sectorSize - 1)), "MathIsPow2(sectorSize)");
        file->sectorSizeMask = sectorSize - 1;
    }
    StrCopy(file->path, fullPath, ARRAY_COUNT(file->path));
    IoPerfAdd(IOPERF_FILES_ALIVE, 1);
    if (!IoHandleBind(file)) {
        *error = 2;
        IoHandleRelease(file);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(s_fileListLock);
        s_openFiles.LinkTail(file);
        s_liveFiles.LinkTail(file);
    }
    if (size)
        *size = (u64)info.st_size;
    if (lastWrite)
        *lastWrite = SpecFileTime(info.st_mtim);
    *error = firstError;
    return file;
}

void IoFileClose(NtFile* file, u64 truncateSize) {
    ASSERT(file);
    ASSERT(file->ioType == NT_FILE);
    {
        std::lock_guard<std::mutex> hold(s_fileListLock);
        ASSERT_MSG(!file->pendLink.IsLinked(), "!file->pendLink.IsLinked()");
        file->fileLink.Unlink();
    }
    {
        std::lock_guard<CCritSect> hold(file->critSect);
        ASSERT_MSG(!file->closing, "file->fileHandle != INVALID_HANDLE_VALUE");
        bool descriptorInUse = false;
        for (NtOp* op = file->opList.Head(); op; op = file->opList.Next(op)) {
            if (op->notify && !static_cast<NtFileOp*>(op)->notified)
                ErrAssert("IoFileClose", __FILE__, __LINE__);
            if (op->opType != OP_FILE_MARK && !static_cast<NtFileOp*>(op)->transferred)
                descriptorInUse = true;
        }
        ASSERT_MSG((truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & file->sectorSizeMask),
                   "(truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & file->sectorSizeMask)");
        file->closing = 1;
        file->closeTruncate = truncateSize;
        // While a transfer or flush still needs the descriptor it stays open until the last
        // reference goes, so that no transfer reaches a descriptor number the system has given
        // to another file. Operations that are only finishing (the one whose notification
        // closes the file, for one) must not delay the truncation or the end of the sharing
        // lock.
        if (!descriptorInUse)
            NtFileCloseDescriptor(file);
    }
    IoHandleRelease(file);
}

u32 IoFileGetError(NtFile* file) {
    ASSERT(file);
    return file->firstError.load(std::memory_order_relaxed);
}

u32 IoFileGetSectorSize(NtFile* file) {
    ASSERT(file);
    return file->sectorSizeMask + 1;
}

const char16_t* IoFileGetPath(NtFile* file) {
    ASSERT(file);
    return file->path;
}

bool IoFileSetLastWriteTime(NtFile* file, u64 lastWrite) {
    ASSERT(file);
    ASSERT_MSG(!file->closing, "file->fileHandle != INVALID_HANDLE_VALUE");
    i64 units = (i64)(lastWrite - FILETIME_UNIX_EPOCH);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)(units / 10000000);
    times[1].tv_nsec = (long)(units % 10000000) * 100;
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        times[1].tv_sec -= 1;
    }
    return futimens(file->sysHandle, times) == 0;
}

void IoFileSetReadDoneProc(NtFile* file, IoFileReadDoneProc proc) {
    ASSERT(file);
    file->readDoneProc.store(proc, std::memory_order_release);
}

void IoFileSetFaultHook(IoFileFaultHook hook) {
    g_ioFileFaultHook.store(hook, std::memory_order_release);
}
