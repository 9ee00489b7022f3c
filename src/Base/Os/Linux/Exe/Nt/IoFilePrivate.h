// What the files of the asynchronous file layer share: the file record, the operation record,
// the layer's lists and the retry of transfers refused for lack of memory.
#pragma once

#include "Base/Os/IoFile.h"
#include "Base/Os/Linux/Exe/Nt/NtPool.h"
#include "Base/Os/Path.h"

#include <atomic>

// State of a read or write operation beside its opType.
constexpr u32 FILE_OP_ISSUED = 0;  // posted to a worker, or running on the caller
constexpr u32 FILE_OP_QUEUED = 1;  // a write behind an outstanding flush
constexpr u32 FILE_OP_RETRY  = 2;  // refused for lack of memory; issued again later
constexpr u32 FILE_OP_DONE   = 3;  // transferred; waits for its turn to notify

struct NtFile : IoHandle {
    NtFile(int fd, u32 value) : IoHandle(NT_FILE, fd, value) {}

    u32              flags = 0;           // IO_FILE_OPEN_*
    u32              sectorSizeMask = 0;  // 0 for buffered files
    u32              queueWrites = 0;     // flushes outstanding: later writes wait behind them
    u32              closing = 0;         // IoFileClose ran: the descriptor goes with the last reference
    u64              closeTruncate = IO_FILE_DONT_TRUNCATE;
    u32              flushError = 0;      // a write error since the previous flush (under critSect)
    std::atomic<u32> firstError{0};       // first error of a transfer, sync or cut since open
    std::atomic<IoFileReadDoneProc> readDoneProc{nullptr};  // IoFileSetReadDoneProc
    char16_t         path[MAX_PATH] = {};
    TLink<NtFile>    fileLink;            // on the open-files list
    TLink<NtFile>    pendLink;            // on the retry list
    TLink<NtFile>    liveLink;            // on the list of every record alive, open or closing
};

// Every operation of the layer. Fields after the head need no destruction: the ordered
// completion frees records without running destructors.
struct NtFileOp : NtOp {
    u32   state;       // FILE_OP_* (reads and writes)
    u32   flags;       // IO_FILE_RW_*, plus FILE_OP_REPORT for the reporting synchronous forms
    u32   notified;    // the notification has run (or is running)
    u32   transferred; // the op no longer needs the descriptor (under the file lock)
    u32   total;       // bytes of the request
    u32   done;        // bytes moved so far
    u32   pieceLimit;  // 0: whole transfers; IO_FILE_PIECE_BYTES after a shortage
    u32   result;      // system error of a failed transfer
    u8*   buffer;
    u32*  syncResult;  // synchronous forms: where the result and the byte count go
    u32*  syncBytes;
    union {
        IoFileRwRecord    rw;
        IoFileFlushRecord flush;
        IoFileMarkRecord  mark;
    } rec;
};

constexpr u32 FILE_OP_REPORT = 0x100;  // flags of a reporting synchronous transfer

// Layer state (IoFileOpen.cpp).
extern std::atomic<u32>         g_ioFileSyncOutstanding;  // flushes and marks issued and not finished
extern std::atomic<IoFileFaultHook> g_ioFileFaultHook;

void NtFileRegister();                        // op kinds, close procedure and layer procedures, once
void NtFileRetryLater(NtFile* file);          // links the file on the retry list and wakes the retry timer; under file->critSect
bool NtFileIsResourceError(u32 error);        // the errors that a later retry may overcome
void NtFileRecordError(NtFile* file, u32 error, bool write);  // keeps the first error (and a write's for the next flush); under file->critSect

// Operation kinds (IoFileOps.cpp).
bool NtFileRwProc(IoHandle* handle, NtOp* op, u32 bytes);
bool NtFileQueuedProc(IoHandle* handle, NtOp* op, u32 bytes);
bool NtFileFlushProc(IoHandle* handle, NtOp* op, u32 bytes);
bool NtFileMarkProc(IoHandle* handle, NtOp* op, u32 bytes);
