// The completion queue of the worker pool: what a Windows completion port is to its workers.
// First in, first out; any thread posts, any number of workers wait with a time-out.
#pragma once

#include "Base/Os/Io.h"

#include <atomic>
#include <pthread.h>

// A posted callback travels in the entry itself: posting one allocates nothing.
constexpr u32 NT_ENTRY_EMPTY = 0, NT_ENTRY_OP = 1, NT_ENTRY_CALLBACK = 2;

struct NtEntry {
    u32 kind;   // NT_ENTRY_*
    u32 bytes;  // of an op's completion
    union {
        IoHandle* handle;  // the completion key of an op
        void (*proc)(void* param);
    };
    union {
        NtOp* op;
        void* param;
    };
};

// Entries live in a growing ring under a short lock. Beside it, lock-free counters decide who
// takes an entry and who must be woken: a waiter claims an entry by decrementing the count of
// entries not yet claimed, and only then takes it from the ring, so a claim always finds its
// entry. Waiters do not spin: a wake-up, and the sleep that follows it, costs less processor
// time than watching the gap between two posts, and a spinning waiter takes a core from the
// threads that post and run the entries when the machine is busy.
//
// Wake-ups come one at a time: a post wakes a sleeper only when no wake is already on its way
// (the wake token). The woken waiter takes the token back as it looks at the queue, and drains
// what came meanwhile, so a stream of posts costs one wake-up per batch instead of one per
// entry. A waiter that claims an entry while more wait behind it passes a wake on, so that a
// burst still spreads over the workers and a long entry does not hold up the rest.
class CNtQueue {
public:
    CNtQueue() = default;
    CNtQueue(const CNtQueue&) = delete;
    CNtQueue& operator=(const CNtQueue&) = delete;
    ~CNtQueue();

    bool Post(const NtEntry& entry);          // false once closed (the entry is not queued)
    bool Wait(NtEntry* out, u32 timeoutMs);   // false when nothing came within timeoutMs (0: poll)
    // Takes the op entry of handle and op out of the queue when no worker has taken it yet, so
    // that a thread about to wait for it can run it itself; false when it is gone or running.
    bool TakeBack(IoHandle* handle, NtOp* op, NtEntry* out);
    void Close();                             // refuses later posts; queued entries stay to be taken

private:
    bool TryClaim();
    bool SleepClaim(u32 timeoutMs);
    void WakeOne();
    void WakeIfSleeping();
    void Pop(NtEntry* out);
    void Grow();

    // Held for a few instructions: the adaptive kind spins briefly before it sleeps.
    pthread_mutex_t  m_lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    NtEntry*         m_ring = nullptr;  // m_capacity entries, a power of two
    u32              m_capacity = 0;
    u32              m_head = 0;        // oldest entry
    u32              m_count = 0;       // entries in the ring
    bool             m_closed = false;
    // The counters live on another cache line than the ring and its lock.
    alignas(64) std::atomic<i32> m_available{0};  // entries posted and not yet claimed
    std::atomic<u32> m_sleepers{0};     // waiters asleep, or about to sleep
    std::atomic<u32> m_waking{0};       // 1 while a wake is on its way (the wake token)
    alignas(64) std::atomic<u32> m_epoch{0};      // advanced by every wake (the futex word)
};
