#include "Base/Os/Linux/Exe/Nt/NtQueue.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/Nt/NtFutex.h"
#include "Base/Os/Mem.h"

#include <cstring>

namespace {

constexpr u32 NT_QUEUE_FIRST_CAPACITY = 256;
// Entries waiting unclaimed at which a post wakes another waiter although a wake is on its way.
constexpr i32 NT_QUEUE_BACKLOG = 4;

}  // namespace

CNtQueue::~CNtQueue() {
    m_ring.Free();
    m_deferred.Free();
}

template <typename T>
void CNtQueue::TRing<T>::Push(const T& item) {
    if (count == capacity) {
        ASSERT(capacity < MAX_ALLOC / 2 / sizeof(T));
        const u32 grown = capacity ? capacity * 2 : NT_QUEUE_FIRST_CAPACITY;
        T* ring = (T*)ALLOC(grown * (u32)sizeof(T));
        // Unwrap the old ring so that the oldest item comes first.
        const u32 first = capacity - head < count ? capacity - head : count;
        if (count) {
            std::memcpy((void*)ring, items + head, first * sizeof(T));
            std::memcpy((void*)(ring + first), items, (count - first) * sizeof(T));
        }
        FREE(items);
        items    = ring;
        capacity = grown;
        head     = 0;
    }
    At(count++) = item;
}

template <typename T>
void CNtQueue::TRing<T>::RemoveAt(u32 index) {
    for (u32 to = index; to; --to)
        At(to) = At(to - 1);
    PopFront();
}

template <typename T>
void CNtQueue::TRing<T>::Free() {
    FREE(items);
    items = nullptr;
    capacity = head = count = 0;
}

// Sends a wake unless one is on its way. The token is set before the epoch moves, and a
// waiter reads the epoch before it looks at the token, so a waiter that found no token cannot
// sleep through the wake that follows.
void CNtQueue::WakeOne() {
    u32 none = 0;
    if (!m_waking.compare_exchange_strong(none, 1, std::memory_order_seq_cst))
        return;
    Wake();
}

void CNtQueue::Wake() {
    m_wakes.fetch_add(1, std::memory_order_relaxed);
    m_epoch.fetch_add(1, std::memory_order_seq_cst);
    NtFutexWake(&m_epoch, 1);
}

bool CNtQueue::Enqueue(const NtEntry& entry) {
    pthread_mutex_lock(&m_lock);
    if (m_closed) {
        pthread_mutex_unlock(&m_lock);
        return false;
    }
    m_ring.Push(entry);
    pthread_mutex_unlock(&m_lock);
    return true;
}

bool CNtQueue::Post(const NtEntry& entry) {
    if (!Enqueue(entry))
        return false;
    // Counted only now that it lies in the ring. Either a sleeper that registered before this
    // sees the count when it looks once more, or this sees the sleeper (both sides use
    // sequentially consistent operations). A waiter that is awake takes the entry before it
    // sleeps.
    const i32 available = m_available.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (m_sleepers.load(std::memory_order_seq_cst)) {
        if (available >= NT_QUEUE_BACKLOG) {
            // Entries pile up behind a wake that has not arrived yet (its waiter may wait for
            // a processor on a busy machine): wake one more beside it.
            Wake();
        } else {
            WakeOne();
        }
    }
    return true;
}

bool CNtQueue::PostDeferred(const NtEntry& entry) {
    pthread_mutex_lock(&m_lock);
    if (m_closed) {
        pthread_mutex_unlock(&m_lock);
        return false;
    }
    m_deferred.Push(Deferred{entry, m_watchGeneration});
    // The watch changes only under the lock, and a watch ends as none only when no deferred
    // entry is left, so this entry always has a watch.
    const bool ask = m_watch.load(std::memory_order_relaxed) == NT_WATCH_NONE;
    if (ask)
        m_watch.store(NT_WATCH_WANTED, std::memory_order_seq_cst);
    pthread_mutex_unlock(&m_lock);
    // Without sleepers, a worker that is awake takes the watch as it goes to sleep: it reads
    // the watch after it counts itself a sleeper, this reads the sleepers after the store.
    if (ask)
        WakeIfSleeping();
    return true;
}

void CNtQueue::WakeIfSleeping() {
    if (m_sleepers.load(std::memory_order_seq_cst))
        WakeOne();
}

u32 CNtQueue::MoveDeferred(u32 generation) {
    u32 moved = 0;
    // Oldest first, so the generations ascend; compared across the counter's wrap.
    while (m_deferred.count && (i32)(m_deferred.At(0).generation - generation) < 0) {
        m_ring.Push(m_deferred.At(0).entry);
        m_deferred.PopFront();
        ++moved;
    }
    return moved;
}

// Counted only once they lie in the ring, as a post counts its entry.
void CNtQueue::Announce(u32 moved) {
    if (moved)
        m_available.fetch_add((i32)moved, std::memory_order_seq_cst);
}

// A watch that a watcher left early goes on with its generation and end; a new one begins a
// new generation, so entries posted from now on stay for the next watch.
bool CNtQueue::TakeWatch(u32* generation, NtDeadline* end) {
    if (m_watch.load(std::memory_order_seq_cst) != NT_WATCH_WANTED)
        return false;
    pthread_mutex_lock(&m_lock);
    const bool taken = m_watch.load(std::memory_order_relaxed) == NT_WATCH_WANTED;
    if (taken) {
        m_watch.store(NT_WATCH_TAKEN, std::memory_order_seq_cst);
        if (!m_watchBegun) {
            m_watchBegun = true;
            ++m_watchGeneration;
            m_watchEnd = NtDeadlineIn(NT_QUEUE_WATCH_MS);
        }
        *generation = m_watchGeneration;
        *end        = m_watchEnd;
    }
    pthread_mutex_unlock(&m_lock);
    return taken;
}

// The watch has lasted NT_QUEUE_WATCH_MS: the entries deferred before it began have waited that
// long and move to the waiters. Younger ones keep the watch going (a new generation, no wake),
// unless the watcher now leaves with moved entries to run: then it asks for a new watch.
bool CNtQueue::EndFullWatch(u32* generation, NtDeadline* end) {
    pthread_mutex_lock(&m_lock);
    const u32 moved = MoveDeferred(*generation);
    const bool goesOn = m_deferred.count && !moved;
    const bool ask = m_deferred.count && moved;
    if (goesOn) {
        *generation = ++m_watchGeneration;
        *end = m_watchEnd = NtDeadlineIn(NT_QUEUE_WATCH_MS);
    } else {
        m_watchBegun = false;
        m_watch.store(ask ? NT_WATCH_WANTED : NT_WATCH_NONE, std::memory_order_seq_cst);
    }
    pthread_mutex_unlock(&m_lock);
    Announce(moved);
    if (ask)
        WakeOtherSleeper();
    return goesOn;
}

// The watcher leaves before its watch is over (a wake, or its own time-out): the watch goes on
// for the next sleeper to take, with the same end.
void CNtQueue::EndWatchEarly() {
    pthread_mutex_lock(&m_lock);
    const bool left = m_deferred.count != 0;
    if (!left)
        m_watchBegun = false;
    m_watch.store(left ? NT_WATCH_WANTED : NT_WATCH_NONE, std::memory_order_seq_cst);
    pthread_mutex_unlock(&m_lock);
    if (left)
        WakeOtherSleeper();
}

// Called by a sleeper that hands its watch on: it counts among the sleepers itself. A sleeper
// that comes later takes the watch: it reads the watch after it counts itself.
void CNtQueue::WakeOtherSleeper() {
    if (m_sleepers.load(std::memory_order_seq_cst) > 1)
        WakeOne();
}

// A deferred entry needs no claim: no waiter can take it. A claim is a right to one entry of
// the ring, not to the oldest: the claims of workers that have not popped yet still find as
// many entries as they counted after this one leaves from the middle.
bool CNtQueue::TakeBack(IoHandle* handle, NtOp* op, NtEntry* out) {
    pthread_mutex_lock(&m_lock);
    // A waited-for entry lies near the head.
    for (u32 at = 0; at < m_deferred.count; ++at) {
        const NtEntry& entry = m_deferred.At(at).entry;
        if (entry.kind == NT_ENTRY_OP && entry.handle == handle && entry.op == op) {
            *out = entry;
            m_deferred.RemoveAt(at);
            pthread_mutex_unlock(&m_lock);
            return true;
        }
    }
    if (!TryClaim()) {
        pthread_mutex_unlock(&m_lock);
        return false;  // every entry is claimed: this one is on its way to a worker
    }
    bool found = false;
    for (u32 at = 0; at < m_ring.count; ++at) {
        const NtEntry& entry = m_ring.At(at);
        if (entry.kind != NT_ENTRY_OP || entry.handle != handle || entry.op != op)
            continue;
        *out = entry;
        m_ring.RemoveAt(at);
        found = true;
        break;
    }
    pthread_mutex_unlock(&m_lock);
    if (!found) {
        // A worker has it: the claim goes back, and with it the wake a post would have sent.
        m_available.fetch_add(1, std::memory_order_seq_cst);
        WakeIfSleeping();
    }
    return found;
}

bool CNtQueue::TryClaim() {
    i32 available = m_available.load(std::memory_order_seq_cst);
    while (available > 0) {
        if (m_available.compare_exchange_weak(available, available - 1, std::memory_order_seq_cst,
                                              std::memory_order_relaxed))
            return true;
    }
    return false;
}

bool CNtQueue::SleepClaim(u32 timeoutMs) {
    const NtDeadline deadline = NtDeadlineIn(timeoutMs);
    NtDeadline watchEnd{};
    bool watching = false;
    u32 generation = 0;
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    bool claimed = false;
    for (;;) {
        const u32 epoch = m_epoch.load(std::memory_order_seq_cst);
        if (TryClaim()) {
            claimed = true;
            break;
        }
        // A wake on its way with nobody to receive it (its sleeper left with an entry) is taken
        // here, so that later posts can wake again; then the queue is looked at once more.
        if (m_waking.exchange(0, std::memory_order_seq_cst))
            continue;
        if (!watching)
            watching = TakeWatch(&generation, &watchEnd);
        const bool woken = NtFutexWait(&m_epoch, epoch, watching ? NtDeadlineFirst(watchEnd, deadline) : deadline);
        if (watching && NtDeadlinePassed(watchEnd)) {
            // The watch is over: what it moved is claimed at the top of the loop.
            watching = EndFullWatch(&generation, &watchEnd);
            continue;
        }
        if (!woken || NtDeadlinePassed(deadline))
            break;
        m_waking.store(0, std::memory_order_seq_cst);
    }
    if (watching)
        EndWatchEarly();
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    // A wake meant for us may have come with the time-out. Its token goes back, or no later
    // post could wake the others: this waiter may leave for good with nothing (a thread that
    // was awake took the entry). Taking back a token whose wake still reaches another sleeper
    // costs at most one wake more.
    m_waking.store(0, std::memory_order_seq_cst);
    // Look once more: a claim passes a wake on when more entries wait (Wait).
    return claimed || TryClaim();
}

void CNtQueue::Pop(NtEntry* out) {
    pthread_mutex_lock(&m_lock);
    // A claim always has its entry: claims never outnumber the entries counted before them.
    *out = m_ring.At(0);
    m_ring.PopFront();
    pthread_mutex_unlock(&m_lock);
}
bool CNtQueue::Wait(NtEntry* out, u32 timeoutMs) {
    if (!TryClaim()) {
        if (!timeoutMs)
            return false;
        if (!SleepClaim(timeoutMs))
            return false;
    }
    // More entries wait: pass a wake on before this one runs, so that a long callback does not
    // hold up the rest of a burst.
    if (m_available.load(std::memory_order_seq_cst) > 0 && m_sleepers.load(std::memory_order_seq_cst))
        WakeOne();
    Pop(out);
    return true;
}

void CNtQueue::Close() {
    pthread_mutex_lock(&m_lock);
    m_closed = true;
    // Whoever drains the closed queue takes the deferred entries too: no watch comes any more.
    const u32 moved = MoveDeferred(m_watchGeneration + 1);
    m_watch.store(NT_WATCH_NONE, std::memory_order_seq_cst);
    m_watchBegun = false;
    pthread_mutex_unlock(&m_lock);
    Announce(moved);
    if (moved)
        WakeIfSleeping();
}
