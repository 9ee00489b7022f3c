// Asynchronous files: reads and writes at 64-bit offsets that run on the workers of the I/O
// pool (Io.h), finished in the order they were issued on each file, with optional completion
// notifications, synchronous forms, flushes that hold back later writes, and marks that are
// reached only after everything issued before them.
//
//   Opening       IoFileOpen, IoFileClose, IO_FILE_OPEN_* flags, IoFileNotifyProc
//   Transfers     IoFileRead, IoFileWrite, IO_FILE_RW_* flags, IoFileReadSync, IoFileWriteSync,
//                 IoFileSetReadDoneProc
//   Ordering      IoFileFlush, IoFileMark, IoFileWaitId, IO_FILE_DONT_TRUNCATE
//   Records       IoFileRwRecord, IoFileFlushRecord, IoFileMarkRecord, NOTIFY_FILE_* codes
//   Queries       IoFileGetError, IoFileGetSectorSize, IoFileGetPath, IoFileSetLastWriteTime
//   For tests     IoFileSetFaultHook
//
// Order: every operation takes the next operation id of its file when it is issued and is
// finished, and notified, in that order, whatever order the transfers end in. A flush runs when
// everything issued before it has finished (fdatasync, then the optional new end of file);
// writes issued while a flush is outstanding start only after it has run, reads do not wait. A
// mark is reached when everything before it has finished, every earlier flush included, so a
// mark after "data, flush, header, flush" means both flushes are on the disk.
//
// Sharing: a read-write file is locked exclusively (flock) and a read-only one shared, so two
// opens that Windows would refuse as a sharing violation are refused here too (result 5).
//
// Failures: a shortage of system memory never fails a transfer: it is retried in pieces of at
// most IO_FILE_PIECE_BYTES, later from a retry timer. A read past the end of the file moves
// fewer bytes and zero-fills the rest of the buffer. Any other transfer error ends the process
// ("Disk read failed %u", "Disk write failed %u") unless the file was opened with
// IO_FILE_OPEN_REPORT_ERRORS: then the operation finishes with the system error in its record
// (result), the error is kept as the file's error (IoFileGetError), and the next flush reports
// a failed write, so a commit never treats unwritten data as written. A full disk is such an
// error.
#pragma once

#include "Base/Os/Types.h"

struct NtFile;  // one open file of the layer (private to the platform layer)

// ---- Opening -----------------------------------------------------------------------------------
constexpr u32 IO_FILE_OPEN_WRITE         = 1;   // read-write only (no read-only fallback); created when missing unless IO_FILE_OPEN_EXISTING
constexpr u32 IO_FILE_OPEN_UNBUFFERED    = 2;   // no system cache (O_DIRECT where the file system has it); transfers must be sector-aligned
constexpr u32 IO_FILE_OPEN_EXISTING      = 4;   // with IO_FILE_OPEN_WRITE: do not create
constexpr u32 IO_FILE_OPEN_READ_ONLY     = 8;   // read-only and shared from the start; not with IO_FILE_OPEN_WRITE
constexpr u32 IO_FILE_OPEN_REPORT_ERRORS = 16;  // transfer errors are reported, not fatal (see above)
// With neither IO_FILE_OPEN_WRITE nor IO_FILE_OPEN_READ_ONLY the file is opened read-write
// (existing only) and, when that fails, read-only and shared; the first attempt's result is
// then left in *error although the open succeeded.

// Notification codes (the code argument of IoFileNotifyProc).
constexpr u32 NOTIFY_FILE_FLUSH = 0;  // record: IoFileFlushRecord
constexpr u32 NOTIFY_FILE_READ  = 1;  // record: IoFileRwRecord
constexpr u32 NOTIFY_FILE_MARK  = 2;  // record: IoFileMarkRecord
constexpr u32 NOTIFY_FILE_WRITE = 3;  // record: IoFileRwRecord

struct IoFileRwRecord {
    unsigned_ptr userValue;  // the operation's user value
    u32          ioId;
    u32          bytes;      // bytes moved: the request's count unless the read met the end of the file or the transfer failed
    u64          offset;
    void*        buffer;
    u32          result;     // 0, or the system error of a failed transfer (IO_FILE_OPEN_REPORT_ERRORS)
    u32          requested;  // the request's byte count
};

struct IoFileFlushRecord {
    unsigned_ptr userValue;
    u32          ioId;
    u32          result;        // 0, or the result code of the failure (ExeIoMapError's codes)
    u32          sysError;      // 0, or the system error: of fdatasync or ftruncate, or of a write that failed since the previous flush
    u32          reserved;
    u64          truncateSize;  // IO_FILE_DONT_TRUNCATE or the new end of file
};

struct IoFileMarkRecord {
    unsigned_ptr userValue;
    u32          ioId;
};

// Runs on the thread that finished the operation (a worker, or the caller of a synchronous
// transfer), outside every lock of the layer, in issue order per file. fileValue is the value
// given to IoFileOpen; the record is valid for the call only.
using IoFileNotifyProc = void (*)(NtFile* file, u32 code, const void* record, u32 fileValue);

// Opens a disk file by full path (PathFromString form). Null on failure with *error: 2 not
// found or not a regular file, 3 bad path, 4 access denied or exists, 5 sharing conflict.
// size and lastWrite (100-ns units since 1601) are optional. Asserts "fullPath", "notifyProc",
// "error", "(flags & FLAGS) != FLAGS" and that the path is already full. Starts the I/O pool.
NtFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, u32* error, u32 flags,
                   u32 fileValue, u64* size, u64* lastWrite);
// Closes the file; truncateSize other than IO_FILE_DONT_TRUNCATE becomes its end of file. Asserts
// "file" and "IoFileClose" while a notified operation has not notified yet. The descriptor is
// closed (and the truncation done) when the last outstanding operation has finished.
void IoFileClose(NtFile* file, u64 truncateSize);

// ---- Transfers ---------------------------------------------------------------------------------
constexpr u32 IO_FILE_RW_NOTIFY = 1;  // call the notification procedure when finished
constexpr u32 IO_FILE_RW_SYNC   = 2;  // return only after the transfer has finished (not with IO_FILE_RW_NOTIFY)
// For a transfer that its issuer will wait for (IoFileWaitId): no worker is woken for it; the
// waiting thread moves it itself if no worker has started it by then, and a worker that watches
// the pool's queue starts it within a few milliseconds when nobody waits. Ignored with
// IO_FILE_RW_SYNC.
constexpr u32 IO_FILE_RW_DEFER  = 4;

constexpr u64 IO_FILE_DONT_TRUNCATE = 0xFFFFFFFFFFFFFFFFull;
constexpr u32 IO_FILE_PIECE_BYTES   = 4194304;  // transfer size after a resource shortage

// Return the operation id (never 0). The buffer must stay valid until the operation finished.
// Assert "file", "buffer", "bytes", the flag rule, and on unbuffered files sector alignment of
// offset, bytes and buffer. A synchronous write while a flush is outstanding asserts
// "!file->queueWrites || !op->overlapped.hEvent". A synchronous transfer runs on the caller.
u32 IoFileRead(NtFile* file, u64 offset, void* buffer, u32 bytes, u32 flags, unsigned_ptr userValue);
u32 IoFileWrite(NtFile* file, u64 offset, const void* buffer, u32 bytes, u32 flags, unsigned_ptr userValue);
// Synchronous transfers that report instead of ending the process, whatever the open flags:
// the bytes moved, *result 0 or the system error (a read past the end moves fewer bytes with
// result 0). result may be null. Same assertions as above.
u32 IoFileReadSync(NtFile* file, u64 offset, void* buffer, u32 bytes, u32* result);
u32 IoFileWriteSync(NtFile* file, u64 offset, const void* buffer, u32 bytes, u32* result);

// ---- Ordering ----------------------------------------------------------------------------------
// Flush (and optionally set the end of file) once everything issued before has finished; later
// writes wait for it. notify 1: NOTIFY_FILE_FLUSH with the record. Returns the operation id.
// An unbuffered file's truncateSize must be sector-aligned.
u32 IoFileFlush(NtFile* file, u64 truncateSize, u32 notify, unsigned_ptr userValue);
// Reached once everything issued before has finished; notify 1: NOTIFY_FILE_MARK. Returns the id.
u32 IoFileMark(NtFile* file, u32 notify, unsigned_ptr userValue);
// 1 when the operation ioId has finished (and notified), 0 when not after waitMs (IO_INFINITE
// waits without limit; 0 only polls). Asserts "ioId" and "AssertCanWait".
u32 IoFileWaitId(NtFile* file, u32 ioId, u32 waitMs);

// Runs on the worker that moved a notified read, as soon as the bytes are in the buffer and
// before the read's notification, which keeps issue order and may come later on another worker.
// Calls for different reads of one file may run at the same time; the record is the one the
// notification gets. For work on the data that needs no order (decoding it); it must not issue,
// wait for or close operations of the file.
using IoFileReadDoneProc = void (*)(NtFile* file, const IoFileRwRecord* record);
void IoFileSetReadDoneProc(NtFile* file, IoFileReadDoneProc proc);  // before the file's first read; null removes it

// ---- Queries -----------------------------------------------------------------------------------
u32             IoFileGetError(NtFile* file);       // the first error of a transfer, sync or cut since open (system error), 0 when none
u32             IoFileGetSectorSize(NtFile* file);  // transfer alignment of an unbuffered file; 1 for buffered files
const char16_t* IoFileGetPath(NtFile* file);        // the full path given at open
bool            IoFileSetLastWriteTime(NtFile* file, u64 lastWrite);  // 100-ns units since 1601; false with the system error

// ---- For tests ---------------------------------------------------------------------------------
// Called before every system transfer (opType OP_FILE_READ or OP_FILE_WRITE, the piece's offset
// and size) and every flush (OP_FILE_FLUSH, the truncate size, 0 bytes): a non-zero result is
// taken as that system error instead of doing the work. Null removes the hook. Not for
// production code.
using IoFileFaultHook = u32 (*)(NtFile* file, u32 opType, u64 offset, u32 bytes);
void IoFileSetFaultHook(IoFileFaultHook hook);
