// What the files of the worker pool share.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/Nt/NtQueue.h"

// Runs one completion: the op kind's procedure and, when it asks, the ordered completion and
// the deferred kinds that this brings to the front. op may be null (an empty post: nothing).
void NtDispatch(IoHandle* handle, NtOp* op, u32 bytes);

// Queues an entry; false once the pool has shut down.
bool NtPost(const NtEntry& entry);
// Queues an entry that the thread waiting for it is expected to take back, without a wake (see
// CNtQueue::PostDeferred); false once the pool has shut down.
bool NtPostDeferred(const NtEntry& entry);
// Takes an op's entry back from the queue before any worker has started it (see
// CNtQueue::TakeBack); the caller then runs it with NtRunEntry.
bool NtTakeBack(IoHandle* handle, NtOp* op, NtEntry* out);
// Runs what an entry carries; false for an empty post.
bool NtRunEntry(const NtEntry& entry);
bool NtIsRunning();  // between the first ExeIoInit and IoShutdown
