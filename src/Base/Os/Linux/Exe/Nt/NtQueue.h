// The completion queue of the worker pool: what a Windows completion port is to its workers.
// First in, first out; any thread posts, any number of workers wait with a time-out.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/Nt/NtFutex.h"

#include <atomic>
#include <pthread.h>

// A posted callback travels in the entry itself: posting one allocates nothing.
constexpr u32 NT_ENTRY_EMPTY = 0, NT_ENTRY_OP = 1, NT_ENTRY_CALLBACK = 2;

// How long a watch lasts: a deferred entry moves to the waiters once it has waited a whole
// watch, so one that nobody takes back starts within two watches while the workers sleep.
constexpr u32 NT_QUEUE_WATCH_MS = 2;
// The watch: none; asked for by a deferred post, not yet taken by a sleeper; taken.
constexpr u32 NT_WATCH_NONE = 0, NT_WATCH_WANTED = 1, NT_WATCH_TAKEN = 2;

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
//
// A deferred entry wakes nobody and no waiter may claim it: it waits in a ring of its own for
// the thread that will wait for it, which takes it back and runs it itself (TakeBack) at no
// hand-over cost. So that none is left behind when nobody waits, a deferred post makes sure
// that a worker watches the queue: the first one asks a sleeper to watch, the others find the
// watch set. A watch lasts NT_QUEUE_WATCH_MS; at its end the entries deferred before it began,
// and only those, move to the waiters, and while younger ones wait the watch goes on at once
// without a wake. An entry that its issuer takes back within a watch therefore never costs a
// hand-over or a wake, however many watches pass; one nobody takes back starts after one to two
// watches. A stream of deferred posts costs about one timer wake-up per watch.
class CNtQueue {
public:
    CNtQueue() = default;
    CNtQueue(const CNtQueue&) = delete;
    CNtQueue& operator=(const CNtQueue&) = delete;
    ~CNtQueue();

    bool Post(const NtEntry& entry);          // false once closed (the entry is not queued)
    bool PostDeferred(const NtEntry& entry);  // the same without a wake or a claim: see above
    bool Wait(NtEntry* out, u32 timeoutMs);   // false when nothing came within timeoutMs (0: poll)
    // Takes the op entry of handle and op out of the queue when no worker has taken it yet, so
    // that a thread about to wait for it can run it itself; false when it is gone or running.
    bool TakeBack(IoHandle* handle, NtOp* op, NtEntry* out);
    // Refuses later posts; queued entries stay to be taken, deferred ones without a watch.
    void Close();

    // Wakes sent to sleepers since the queue was made: what a post costs beyond the ring.
    u32 GetWakeCount() const { return m_wakes.load(std::memory_order_relaxed); }
    u32 GetSleeperCount() const { return m_sleepers.load(std::memory_order_seq_cst); }  // asleep or about to sleep

private:
    // A growing ring under m_lock, oldest first; capacity a power of two.
    template <typename T>
    struct TRing {
        T*  items    = nullptr;
        u32 capacity = 0;
        u32 head     = 0;
        u32 count    = 0;

        T&   At(u32 index) { return items[(head + index) & (capacity - 1)]; }
        void Push(const T& item);
        void PopFront() {
            head = (head + 1) & (capacity - 1);
            --count;
        }
        void RemoveAt(u32 index);  // the items before it move up one place
        void Free();
    };
    struct Deferred {
        NtEntry entry;
        u32     generation;  // m_watchGeneration when it was posted
    };

    bool Enqueue(const NtEntry& entry);
    bool TakeWatch(u32* generation, NtDeadline* end);     // false when no watch is wanted
    bool EndFullWatch(u32* generation, NtDeadline* end);  // true when the watch goes on
    void EndWatchEarly();
    void WakeOtherSleeper();
    bool TryClaim();
    bool SleepClaim(u32 timeoutMs);
    void WakeOne();
    void WakeIfSleeping();
    void Wake();
    void Pop(NtEntry* out);
    u32  MoveDeferred(u32 generation);         // moves those posted before generation; under m_lock
    void Announce(u32 moved);                  // counts moved entries as available

    // Held for a few instructions: the adaptive kind spins briefly before it sleeps.
    pthread_mutex_t  m_lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    TRing<NtEntry>   m_ring;                   // entries waiters may claim
    TRing<Deferred>  m_deferred;               // deferred entries not yet moved to m_ring
    // The watch under way (under m_lock): its generation, advanced by every watch that begins,
    // and its end; begun until it ends in full or finds nothing deferred.
    u32              m_watchGeneration = 1;
    NtDeadline       m_watchEnd{};
    bool             m_watchBegun = false;
    bool             m_closed = false;
    // The counters live on another cache line than the ring and its lock.
    alignas(64) std::atomic<i32> m_available{0};  // entries of m_ring not yet claimed
    std::atomic<u32> m_sleepers{0};     // waiters asleep, or about to sleep
    std::atomic<u32> m_waking{0};       // 1 while a wake is on its way (the wake token)
    std::atomic<u32> m_watch{0};        // NT_WATCH_*: whether a worker watches; changed under m_lock
    std::atomic<u32> m_wakes{0};        // wakes sent (GetWakeCount)
    alignas(64) std::atomic<u32> m_epoch{0};      // advanced by every wake (the futex word)
};
