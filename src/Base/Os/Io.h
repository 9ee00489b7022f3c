// I/O layer: one process-wide completion queue served by the "NtWorker" threads (two per
// processor, at most 32). Workers run posted callbacks and the completions of file and socket
// operations, and in their idle time the idle procedures (ExeTimer.h).
//
//   Pool          ExeIoInit, IoRun, IoRequestQuit, IoQuitRequested, IoShutdown, IoPostCallback, IoGetWorkerCount,
//                 IoCalcWorkerCount, IoCalcIdleTokens
//   Waiting       IoSleep, IoCannotWait, IoSetCannotWait, AssertCanWait, CIoEvent, CIoWaiter
//   Counters      IOPERF_*, IoPerfGet, IoPerfAdd
//   Failures      ExeFatal, ExeIoMapError
//   Pages         IoPageAlloc, IoPageFree
//   For the file and socket layers:
//                 NtOp, OP_* op types, IoHandle, NT_* handle types, IoHandleBind, IoHandlePost,
//                 IoHandleRelease, IoHandleLinkOp, IoHandleTakeId, IoHandleWaitId,
//                 IoSetOpProc, IoSetCloseProc, IoSetLayerProcs
//
// Completions of one handle are finished in the order their operations were issued, whatever
// order their transfers end in: a handle keeps its operations on a list, and an operation that
// ends before an earlier one only clears its pending flag; the earlier one finishes it later.
// Kinds that must not start before the operations in front of them (flush, mark, queued writes)
// stay on the list unstarted and are run by the worker that brings them to the front.
//
// The queue carries {handle, op, bytes} entries. A layer may post an op to have its transfer
// run on a worker (a file read through pread) or to report that it ended (a socket became
// readable: the epoll thread posts the socket's read op); its op procedure tells them apart.
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"

#include <atomic>

constexpr u32 IO_INFINITE = 0xFFFFFFFF;  // a wait without limit; an idle result without wish

// ---- Pool --------------------------------------------------------------------------------------
void ExeIoInit();                  // starts the pool on the first call (and registers the exit teardown); later calls cost one load
void IoRun();                      // wakes every worker, then blocks until IoRequestQuit; asserts "AssertCanWait"
void IoRequestQuit();              // sets the quit event; IoRun returns (also when called before IoRun)
bool IoQuitRequested();            // IoRequestQuit has been called: long work (a repair scan at start) may stop early
void IoShutdown(u32 waitMs);       // stops the layers and the workers; runs what is still queued on the caller; at exit
void IoPostCallback(void (*proc)(void* param), void* param);  // runs proc(param) on a worker; starts the pool if needed
u32  IoGetWorkerCount();           // workers of the running pool; 0 before ExeIoInit

u32 IoCalcWorkerCount(u32 processors);  // 2 per processor, at least 2, at most 32
i32 IoCalcIdleTokens(u32 workers);      // first value of the idle-token counter: -(workers / 2)

// ---- Waiting -----------------------------------------------------------------------------------
// Workers carry the cannot-wait mark except while they run idle procedures: a worker that blocks
// stalls every completion behind it. Every blocking wait calls AssertCanWait first.
bool IoCannotWait();              // the calling thread carries the mark
void IoSetCannotWait(bool on);    // sets or clears the calling thread's mark
void AssertCanWait();             // asserts "AssertCanWait" on a marked thread
void IoSleep(u32 ms);             // asserts "AssertCanWait"; 0 yields the processor

// Manual-reset event. Wait(0) only polls and never asserts.
class CIoEvent {
public:
    void Set();                   // releases every waiter, now and until Reset
    void Reset();
    bool IsSet() const;
    bool Wait(u32 waitMs);        // true when set within waitMs (IO_INFINITE: no limit); asserts "AssertCanWait" unless waitMs is 0

private:
    std::atomic<u32> m_state{0};  // bit 0 set, bit 1 someone may sleep on the word
};

// Reference-counted manual-reset event: the completion waiter of an operation. The worker that
// finishes the operation and every thread waiting for it each hold a reference.
class CIoWaiter {
public:
    static CIoWaiter* Create();   // one reference
    void AddRef();
    void Release();               // the last reference frees it
    CIoEvent* Event() { return &m_event; }

private:
    CIoEvent         m_event;
    std::atomic<u32> m_refs{1};
};

// ---- Counters ----------------------------------------------------------------------------------
constexpr u32 IOPERF_NOT_USED            = 0;
constexpr u32 IOPERF_THREADS_RUNNING     = 1;   // named threads running
constexpr u32 IOPERF_THREADS_STARTED     = 2;   // named threads started
constexpr u32 IOPERF_CONNECTS_PENDING    = 3;
constexpr u32 IOPERF_CONNECTS_STARTED    = 4;
constexpr u32 IOPERF_SOCKETS_ACCEPTED    = 5;
constexpr u32 IOPERF_CLOSED_STUCK_SEND   = 6;   // connections closed for a stuck send queue
constexpr u32 IOPERF_CLOSED_SILENT       = 7;   // accepted connections closed for silence
constexpr u32 IOPERF_SOCKET_WRITE_BYTES  = 8;   // socket bytes being written
constexpr u32 IOPERF_SOCKET_QUEUED_BYTES = 9;   // socket bytes waiting in send queues
constexpr u32 IOPERF_SOCKETS_ALIVE       = 10;
constexpr u32 IOPERF_FILE_READ_BYTES     = 11;  // file read bytes outstanding
constexpr u32 IOPERF_FILE_WRITE_BYTES    = 12;  // file write bytes outstanding
constexpr u32 IOPERF_FILES_ALIVE         = 13;
constexpr u32 IOPERF_LOOKUPS_PENDING     = 14;
constexpr u32 IOPERF_LOOKUPS_STARTED     = 15;
constexpr u32 IOPERF_ACCEPT_NO_LISTENER  = 16;  // incoming connections without a listener
constexpr u32 NUM_IOPERF_COUNTERS        = 17;

i32  IoPerfGet(u32 id);              // asserts "id < NUM_IOPERF_COUNTERS"
void IoPerfAdd(u32 id, i32 delta);   // locked add; asserts "id < NUM_IOPERF_COUNTERS"

// ---- Failures ----------------------------------------------------------------------------------
// For a failed system call that leaves the layer unusable: formats at most 255 characters
// (StrPrintf) and hands them to ErrAssert without a source file.
[[noreturn]] void ExeFatal(const char* format, ...);

// Result code of the thread's last system error (errno): 0 success, 2 not found, 3 bad path
// or name or unreachable, 4 access denied or exists, 5 sharing conflict; anything else is
// logged ("Unexpected Win32 error [%#x]", severity Perf) and gives 3.
u32 ExeIoMapError();

// ---- Pages -------------------------------------------------------------------------------------
void* IoPageAlloc(u32 bytes);              // zeroed read-write pages, bytes rounded up to whole pages; asserts "s_pageSizeMask" before ExeIoInit; out of memory is fatal
void  IoPageFree(void* pages, u32 bytes);  // pages of IoPageAlloc with the same bytes; null is ignored

// ---- Operations and handles (the file and socket layers) ---------------------------------------
constexpr u32 OP_SOCKET_CONNECT      = 0;
constexpr u32 OP_SOCKET_WRITE        = 1;
constexpr u32 OP_SOCKET_READ         = 2;
constexpr u32 OP_FILE_READ           = 3;
constexpr u32 OP_FILE_WRITE          = 4;
constexpr u32 OP_CALLBACK            = 5;   // IoPostCallback; such callbacks travel in the queue entry, no record has this kind
constexpr u32 OP_FILE_MARK           = 6;
constexpr u32 OP_FILE_FLUSH          = 7;
constexpr u32 OP_QUEUED_SOCKET_WRITE = 8;
constexpr u32 OP_QUEUED_FILE_WRITE   = 9;
constexpr u32 OP_QUEUED_FILE_READ    = 10;
constexpr u32 NUM_OP_TYPES           = 11;
// Kinds above OP_CALLBACK never start on their own: the ordered completion runs them (with
// bytes IO_INFINITE) when they reach the front of their handle's list.

// What a transfer reports; the layers fill it on the worker that moves the bytes.
struct NtOverlapped {
    u32       status;  // 0 or the errno of the transfer
    u32       bytes;   // bytes moved
    u64       offset;  // file offset of the transfer
    CIoEvent* event;   // set for a synchronous operation, null otherwise
};

// One outstanding operation; a layer derives its kind's record from it. Records are allocated
// with MemAlloc and constructed in place; the ordered completion unlinks and frees them, so the
// kinds' fields must not need destruction.
struct NtOp {
    NtOverlapped overlapped;
    u32          opType;          // OP_*
    u32          ioId;            // sequence number on its handle, 0 for none
    u32          notify;          // 1: call the handle's notification procedure when finished
    u32          pending;         // 1 until the operation's own transfer has finished
    CIoWaiter*   signalComplete;  // the completion waiter, or null
    TLink<NtOp>  link;            // on the handle's operation list
};

constexpr u32 NT_FILE           = 0;
constexpr u32 NT_SOCKET         = 1;
constexpr u32 NT_SOCKET_DELETED = 2;
constexpr u32 NUM_NT_TYPES      = 8;  // size of the close-procedure table

using IoNotifyProc = void (*)();  // the layer's notification procedure, cast to its own type

// Head shared by the files' and sockets' records. Construct in place; the layer's close
// procedure destroys and frees the record when its last reference goes.
struct IoHandle {
    IoHandle(u32 type, int handle, u32 value);

    CCritSect        critSect;        // orders opList and guards the ids
    u32              ioType;          // NT_*
    int              sysHandle;       // the file descriptor, -1 when none
    u32              userValue;       // given at creation, passed to every notification
    TList<NtOp>      opList;          // outstanding operations in issue order
    std::atomic<u32> refCount;        // 1 at creation, +1 per outstanding operation
    u32              lastCompleteId;  // the last ioId finished in order
    u32              nextId;          // the next ioId; wraps from 0xFFFFFFFF to 1, never 0
    IoNotifyProc     notifyProc;
};

// Procedure of an operation kind, run on a worker with the posted byte count (IO_INFINITE when
// the ordered completion starts a deferred kind). Returns true when the operation is finished
// and the ordered completion should follow; false when the procedure took the operation over
// (it was re-issued, or a split piece, or a kind that keeps no place on the list).
using IoOpProc = bool (*)(IoHandle* handle, NtOp* op, u32 bytes);
using IoCloseProc = void (*)(IoHandle* handle);  // the last reference of a handle of its type went

IoOpProc    IoSetOpProc(u32 opType, IoOpProc proc);        // returns the previous one; opType < NUM_OP_TYPES, not OP_CALLBACK
IoCloseProc IoSetCloseProc(u32 ioType, IoCloseProc proc);  // returns the previous one; ioType < NUM_NT_TYPES

// Ties the handle to the queue: 1 when it has a system handle (the pool is started if needed).
// Readiness of sockets reaches the queue through the socket layer's epoll thread.
u32  IoHandleBind(IoHandle* handle);
void IoHandlePost(IoHandle* handle, NtOp* op, u32 bytes);  // queues a completion; the pool must be running
// Drops one reference; the last one calls the close procedure of the handle's type, or logs
// "NtConnCompleteOp %p %u" (severity Error) for a type without one.
void IoHandleRelease(IoHandle* handle);

// Under handle->critSect: the next ioId, advancing the handle's counter.
u32 IoHandleTakeId(IoHandle* handle);
// Under handle->critSect: gives op the next ioId, marks it pending, links it at the tail and
// adds a handle reference for it. Returns the ioId.
u32 IoHandleLinkOp(IoHandle* handle, NtOp* op);
// 1 when the operation with ioId has finished in order, 0 when not (after waitMs, or at once
// with waitMs 0). An id no longer on the list counts as finished. Asserts "ioId" and
// "AssertCanWait". The worker that finished the operation may hold its handle reference a
// moment longer: records are freed by their close procedure, never by the waiter.
u32 IoHandleWaitId(IoHandle* handle, u32 ioId, u32 waitMs);

// The layers' part of the pool's life; every member may be null.
constexpr u32 IO_LAYER_FILE = 0, IO_LAYER_SOCKET = 1, NUM_IO_LAYERS = 2;
struct IoLayerProcs {
    void (*start)();           // after the workers started: make the stopped retry timer
    void (*stop)(u32 waitMs);  // first step of IoShutdown: wait for outstanding work
    void (*release)();         // last step of IoShutdown: delete the retry timer (waiting)
};
void IoSetLayerProcs(u32 layer, const IoLayerProcs& procs);  // before ExeIoInit (a later call starts the layer at once)
