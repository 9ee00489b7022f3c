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

// Entries live in a growing ring under a short lock. Beside it a counter of entries not yet
// claimed, minus the workers asleep, decides without the lock whether a post must wake a
// sleeper and whether a waiter may take an entry: a post wakes only when somebody sleeps, and a
// waiter spins briefly before it sleeps, so a burst is carried by workers that are awake.
class CNtQueue {
public:
    CNtQueue() = default;
    CNtQueue(const CNtQueue&) = delete;
    CNtQueue& operator=(const CNtQueue&) = delete;
    ~CNtQueue();

    bool Post(const NtEntry& entry);          // false once closed (the entry is not queued)
    bool Wait(NtEntry* out, u32 timeoutMs);   // false when nothing came within timeoutMs (0: poll)
    void Close();                             // refuses later posts; queued entries stay to be taken

private:
    bool TryClaim();
    bool SpinClaim();
    bool SleepClaim(u32 timeoutMs);
    void Pop(NtEntry* out);
    void Grow();

    // Waiters spin on the counters; the ring and its lock live on other cache lines, so that
    // spinning does not slow the posts down.
    // Held for a few instructions: the adaptive kind spins briefly before it sleeps.
    pthread_mutex_t  m_lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    NtEntry*         m_ring = nullptr;  // m_capacity entries, a power of two
    u32              m_capacity = 0;
    u32              m_head = 0;        // oldest entry
    u32              m_count = 0;       // entries in the ring
    bool             m_closed = false;
    alignas(64) std::atomic<i32> m_available{0};  // entries posted and not claimed, minus sleepers
    std::atomic<u32> m_spinners{0};     // waiters spinning right now
    alignas(64) std::atomic<u32> m_wakes{0};      // wake tokens handed to sleepers (the futex word)
};
