// Handles and their operations: ordered completion, waits for an operation, the kinds' tables.
#include "Base/Os/Linux/Exe/Nt/NtPool.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <mutex>

namespace {

// Indexed by op type and by handle type; an entry stays null until a procedure is set, and the
// callers check for that.
std::atomic<IoOpProc>    s_opProcs[NUM_OP_TYPES];
std::atomic<IoCloseProc> s_closeProcs[NUM_NT_TYPES];

// Called for an op whose kind's procedure reported it finished. Under the handle's lock: an op
// with an earlier one still in front only records that it is done; otherwise it and every
// finished op behind it complete, in order. Returns the deferred op that this brought to the
// front unstarted, for the caller to run outside the lock.
NtOp* NtCompleteOrdered(IoHandle* handle, NtOp* op) {
    NtOp* deferred = nullptr;
    handle->critSect.Enter();
    // With ops 1, 2 and 3 queued, op 2 finishing first only clears its pending flag and keeps its
    // reference. When op 1 finishes, both complete here and the loop stops at op 3.
    if (handle->opList.Head() != op) {
        op->pending = 0;
        handle->critSect.Leave();
        return nullptr;
    }
    for (;;) {
        CIoWaiter* waiter = op->signalComplete;
        op->signalComplete = nullptr;
        // Ops without an id leave the counter alone. It skips 0 on wrap just as IoHandleTakeId
        // does, so the two sequences stay in step.
        if (op->ioId)
            handle->lastCompleteId = handle->lastCompleteId == 0xFFFFFFFF ? 1 : handle->lastCompleteId + 1;
        op->link.Unlink();
        FREE(op);
        if (waiter) {
            waiter->Event()->Set();
            waiter->Release();
        }
        op = handle->opList.Head();
        if (!op)
            break;
        if (op->pending) {
            if (op->opType > OP_CALLBACK)
                deferred = op;
            break;
        }
        // The finished op's own reference; ours is still held, so this is never the last.
        handle->refCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    // The first op's reference is dropped only after the lock is left: it may be the last one, and
    // the lock lives in the handle that the close procedure then gets.
    handle->critSect.Leave();
    IoHandleRelease(handle);
    return deferred;
}

}  // namespace

void NtDispatch(IoHandle* handle, NtOp* op, u32 bytes) {
    while (op) {
        u32 opType = op->opType;
        IoOpProc proc = opType < NUM_OP_TYPES ? s_opProcs[opType].load(std::memory_order_acquire) : nullptr;
        if (!proc)
            ErrAssert("No valid case for switch variable 'opType'", __FILE__, __LINE__);
        if (opType == OP_SOCKET_WRITE || opType == OP_SOCKET_READ || opType == OP_FILE_READ ||
            opType == OP_FILE_WRITE)
            ASSERT_MSG(bytes != IO_INFINITE, "bytes != (dword) -1");
        // False means the op is not to be completed now, so it stays linked and is not touched
        // again here.
        if (!proc(handle, op, bytes))
            return;
        op = NtCompleteOrdered(handle, op);
        // A deferred op is being started, not completed, so it has no byte count; IO_INFINITE
        // tells its procedure so.
        bytes = IO_INFINITE;
    }
}

// A worker takes false as its cue to check for shutdown or turn to idle work.
bool NtRunEntry(const NtEntry& entry) {
    switch (entry.kind) {
        case NT_ENTRY_OP:
            NtDispatch(entry.handle, entry.op, entry.bytes);
            return true;
        case NT_ENTRY_CALLBACK:
            entry.proc(entry.param);
            return true;
        default:
            return false;
    }
}

// The creator holds the first reference. Ids start at 1 with 0 as the last completed, so 0 can
// stand for "no id".
IoHandle::IoHandle(u32 type, int handle, u32 value)
    : ioType(type),
      sysHandle(handle),
      userValue(value),
      opList(LINK_OFFSET(NtOp, link)),
      refCount(1),
      lastCompleteId(0),
      nextId(1),
      notifyProc(nullptr) {}

// Returns the procedure that was set before, or null.
IoOpProc IoSetOpProc(u32 opType, IoOpProc proc) {
    ASSERT(opType < NUM_OP_TYPES);
    ASSERT(opType != OP_CALLBACK);
    return s_opProcs[opType].exchange(proc, std::memory_order_acq_rel);
}

IoCloseProc IoSetCloseProc(u32 ioType, IoCloseProc proc) {
    ASSERT(ioType < NUM_NT_TYPES);
    return s_closeProcs[ioType].exchange(proc, std::memory_order_acq_rel);
}

u32 IoHandleBind(IoHandle* handle) {
    ASSERT(handle);
    ExeIoInit();
    return handle->sysHandle >= 0 ? 1 : 0;
}

// Takes no reference of its own: the caller or the linked op must keep the handle alive until the
// entry has run.
void IoHandlePost(IoHandle* handle, NtOp* op, u32 bytes) {
    ASSERT(handle);
    ASSERT(op);
    NtEntry entry = {NT_ENTRY_OP, bytes, {.handle = handle}, {.op = op}};
    if (!NtPost(entry))
        ErrAssert("IoHandlePost after IoShutdown", __FILE__, __LINE__);
}

void IoHandleRelease(IoHandle* handle) {
    ASSERT(handle);
    // fetch_sub returns the old count, so 1 means that this was the last reference.
    if (handle->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    u32 type = handle->ioType;
    IoCloseProc proc = type < NUM_NT_TYPES ? s_closeProcs[type].load(std::memory_order_acquire) : nullptr;
    if (proc)
        proc(handle);
    else
        LogMsg(LOG_ERROR, "NtConnCompleteOp %p %u", handle, type);
}

// Reads and writes nextId in separate steps, so callers must serialize, as with the op list under
// critSect.
u32 IoHandleTakeId(IoHandle* handle) {
    u32 id = handle->nextId;
    handle->nextId = id == 0xFFFFFFFF ? 1 : id + 1;
    return id;
}

u32 IoHandleLinkOp(IoHandle* handle, NtOp* op) {
    op->ioId = IoHandleTakeId(handle);
    op->pending = 1;
    handle->opList.LinkTail(op);
    // The op's own reference, dropped when NtCompleteOrdered completes it. Relaxed order is enough
    // because the caller already holds a reference.
    handle->refCount.fetch_add(1, std::memory_order_relaxed);
    return op->ioId;
}

u32 IoHandleWaitId(IoHandle* handle, u32 ioId, u32 waitMs) {
    ASSERT(ioId);
    AssertCanWait();
    CIoWaiter* waiter;
    {
        std::lock_guard<CCritSect> hold(handle->critSect);
        // The signed difference survives the wrap: with lastCompleteId 5, id 3 gives 2 (done) and
        // id 7 gives -2 (not yet); with lastCompleteId 1, id 0xFFFFFFFF gives 2 (done).
        if ((i32)(handle->lastCompleteId - ioId) >= 0)
            return 1;
        if (!waitMs)
            return 0;
        NtOp* op = handle->opList.Head();
        while (op && op->ioId != ioId)
            op = handle->opList.Next(op);
        // An id with no op in the list counts as finished.
        if (!op)
            return 1;
        waiter = op->signalComplete;
        if (!waiter)
            op->signalComplete = waiter = CIoWaiter::Create();
        // Our own reference, taken under the lock: once it is left, the op may complete and
        // release the one it holds.
        waiter->AddRef();
    }
    bool finished = waiter->Event()->Wait(waitMs);
    waiter->Release();
    return finished ? 1 : 0;
}
