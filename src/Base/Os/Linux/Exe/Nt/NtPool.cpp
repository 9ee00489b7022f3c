// The worker pool: start, the "NtWorker" loop with its idle tokens, run, quit and shutdown.
#include "Base/Os/Linux/Exe/Nt/NtPool.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Linux/Exe/Nt/NtFutex.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <cstdlib>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr u32 NT_MAX_WORKERS = 32;

enum : u32 { POOL_UNINIT, POOL_RUNNING, POOL_DOWN };

CCritSect                  s_ioLock;  // the start, the shutdown and the layers' table
constinit std::atomic<u32> s_poolState{POOL_UNINIT};
bool                       s_teardownRegistered;
constinit CNtQueue         s_queue;
constinit CIoEvent         s_quitEvent;
u32                        s_workerCount;
ExeThreadHandle            s_workers[NT_MAX_WORKERS];
constinit std::atomic<u32> s_workersRunning{0};
constinit std::atomic<i32> s_idleTokens{0};
constinit std::atomic<u32> s_pageSizeMask{0};
IoLayerProcs               s_layers[NUM_IO_LAYERS];

constinit thread_local u32 s_workerNumber = 0;  // index + 1 on a worker, 0 elsewhere

u32 NtWorkerProc(ExeThread* thread) {
    u32 index = (u32)(unsigned_ptr)thread->data;
    s_workerNumber = index + 1;
    IoSetCannotWait(true);
    ExeTimePrecise clock;
    ExeTimePreciseInit(&clock);

    bool token = false;
    u32 timeout = IO_INFINITE;
    for (;;) {
        NtEntry entry;
        if (s_queue.Wait(&entry, timeout) && NtRunEntry(entry)) {
            timeout = 0;  // drain a burst before looking at idle work
            continue;
        }
        // Nothing came, or an empty post: the moment to end, or to do idle work.
        if (s_poolState.load(std::memory_order_acquire) != POOL_RUNNING)
            break;
        if (!token) {
            // The counter starts at -(workers / 2): a negative previous value grants a token.
            if (s_idleTokens.fetch_add(1, std::memory_order_acq_rel) < 0) {
                token = true;
            } else {
                s_idleTokens.fetch_sub(1, std::memory_order_acq_rel);
                timeout = IO_INFINITE;
                continue;
            }
        }
        u32 next = ExeIdleRun(ExeTimePreciseGetMs(&clock), index + 1);
        if (next) {
            s_idleTokens.fetch_sub(1, std::memory_order_acq_rel);
            token = false;
            timeout = next;
        } else {
            timeout = 0;
        }
    }
    if (token)
        s_idleTokens.fetch_sub(1, std::memory_order_acq_rel);
    IoSetCannotWait(false);
    s_workersRunning.fetch_sub(1, std::memory_order_acq_rel);
    NtFutexWake(&s_workersRunning, IO_INFINITE);
    return 0;
}

// The runtime's exit: the pool first, then the threads that may still post into it or wait
// for its workers.
void NtTeardown() {
    // exit() may come from a worker; the teardown waits, and the process ends anyway.
    IoSetCannotWait(false);
    IoShutdown(IO_INFINITE);
    ExeTimerShutdown(IO_INFINITE);
    ExeWatchdogShutdown(IO_INFINITE);
}

// Waits up to waitMs until at most `remaining` workers run; returns how many still run.
u32 NtWaitForWorkers(u32 remaining, u32 waitMs) {
    NtDeadline deadline = NtDeadlineIn(waitMs);
    for (;;) {
        u32 running = s_workersRunning.load(std::memory_order_acquire);
        if (running <= remaining)
            return running;
        if (!NtFutexWait(&s_workersRunning, running, deadline) || NtDeadlinePassed(deadline))
            return s_workersRunning.load(std::memory_order_acquire);
    }
}

}  // namespace

u32 IoCalcWorkerCount(u32 processors) {
    if (!processors)
        processors = 1;
    return processors >= NT_MAX_WORKERS / 2 ? NT_MAX_WORKERS : processors * 2;
}

i32 IoCalcIdleTokens(u32 workers) {
    return -(i32)(workers / 2);
}

bool NtIsRunning() {
    return s_poolState.load(std::memory_order_acquire) == POOL_RUNNING;
}

bool NtPost(const NtEntry& entry) {
    return s_queue.Post(entry);
}

bool NtPostDeferred(const NtEntry& entry) {
    return s_queue.PostDeferred(entry);
}

bool NtTakeBack(IoHandle* handle, NtOp* op, NtEntry* out) {
    return s_queue.TakeBack(handle, op, out);
}

void ExeIoInit() {
    if (s_poolState.load(std::memory_order_acquire) != POOL_UNINIT)
        return;
    std::lock_guard<CCritSect> hold(s_ioLock);
    if (!s_teardownRegistered) {
        s_teardownRegistered = true;
        std::atexit(NtTeardown);
    }
    if (s_poolState.load(std::memory_order_relaxed) != POOL_UNINIT)
        return;

    long pageSize = sysconf(_SC_PAGESIZE);
    s_pageSizeMask.store((u32)(pageSize > 0 ? pageSize : 4096) - 1, std::memory_order_relaxed);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    s_workerCount = IoCalcWorkerCount(processors > 0 ? (u32)processors : 1);
    s_idleTokens.store(IoCalcIdleTokens(s_workerCount), std::memory_order_relaxed);
    s_workersRunning.store(s_workerCount, std::memory_order_relaxed);
    s_poolState.store(POOL_RUNNING, std::memory_order_release);

    for (u32 index = 0; index < s_workerCount; ++index)
        s_workers[index] = ExeThreadCreate(NtWorkerProc, (void*)(unsigned_ptr)index, u"NtWorker");
    for (const IoLayerProcs& layer : s_layers) {
        if (layer.start)
            layer.start();
    }
}

u32 IoGetWorkerCount() {
    return NtIsRunning() ? s_workerCount : 0;
}

void IoSetLayerProcs(u32 layer, const IoLayerProcs& procs) {
    ASSERT(layer < NUM_IO_LAYERS);
    std::lock_guard<CCritSect> hold(s_ioLock);
    s_layers[layer] = procs;
    if (NtIsRunning() && procs.start)
        procs.start();
}

void IoRequestQuit() {
    s_quitEvent.Set();
}

bool IoQuitRequested() {
    return s_quitEvent.IsSet();
}

void IoRun() {
    AssertCanWait();
    ExeIoInit();
    // Every worker wakes once and tries to become an idle runner.
    for (u32 index = 0; index < s_workerCount; ++index)
        NtPost(NtEntry{});
    s_quitEvent.Wait(IO_INFINITE);
}

void IoShutdown(u32 waitMs) {
    std::lock_guard<CCritSect> hold(s_ioLock);
    if (!NtIsRunning())
        return;
    for (const IoLayerProcs& layer : s_layers) {
        if (layer.stop)
            layer.stop(waitMs);
    }

    s_poolState.store(POOL_DOWN, std::memory_order_release);
    for (u32 index = 0; index < s_workerCount; ++index)
        NtPost(NtEntry{});
    // A worker that calls exit() runs this teardown itself and cannot wait for its own end.
    u32 self = s_workerNumber;
    u32 running = NtWaitForWorkers(self ? 1 : 0, waitMs);
    if (running > (self ? 1u : 0u))
        LogMsg(LOG_ERROR, "IoShutdown: %u of %u workers still running", running, s_workerCount);
    for (u32 index = 0; index < s_workerCount; ++index) {
        // A worker still running keeps going on its own; its handle is closed all the same.
        if (index + 1 != self)
            ExeThreadJoinTimed(s_workers[index], running > (self ? 1u : 0u) ? 0 : IO_INFINITE);
        s_workers[index] = nullptr;
    }

    // What was posted behind the workers' last entries still runs, here.
    s_queue.Close();
    NtEntry entry;
    while (s_queue.Wait(&entry, 0))
        NtRunEntry(entry);
    for (const IoLayerProcs& layer : s_layers) {
        if (layer.release)
            layer.release();
    }
}

void IoPostCallback(void (*proc)(void* param), void* param) {
    ASSERT(proc);
    ExeIoInit();
    NtEntry entry = {NT_ENTRY_CALLBACK, 0, {.proc = proc}, {.param = param}};
    if (!NtPost(entry))
        LogMsg(LOG_ERROR, "IoPostCallback %p after IoShutdown", reinterpret_cast<void*>(proc));
}

void* IoPageAlloc(u32 bytes) {
    ASSERT(s_pageSizeMask);
    u32 mask = s_pageSizeMask.load(std::memory_order_relaxed);
    size_t rounded = ((size_t)bytes + mask) & ~(size_t)mask;
    void* pages = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        MemOutOfMemory(__FILE__, __LINE__);
    return pages;
}

void IoPageFree(void* pages, u32 bytes) {
    if (!pages)
        return;
    ASSERT(s_pageSizeMask);
    u32 mask = s_pageSizeMask.load(std::memory_order_relaxed);
    munmap(pages, ((size_t)bytes + mask) & ~(size_t)mask);
}
