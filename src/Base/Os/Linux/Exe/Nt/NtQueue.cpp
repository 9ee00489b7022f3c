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
    FREE(m_ring);
}

void CNtQueue::Grow() {
    ASSERT(m_capacity < MAX_ALLOC / 2 / sizeof(NtEntry));
    u32 capacity = m_capacity ? m_capacity * 2 : NT_QUEUE_FIRST_CAPACITY;
    NtEntry* ring = (NtEntry*)ALLOC(capacity * (u32)sizeof(NtEntry));
    // Unwrap the old ring so that the oldest entry comes first.
    u32 first = m_capacity - m_head < m_count ? m_capacity - m_head : m_count;
    if (m_count) {
        std::memcpy(ring, m_ring + m_head, first * sizeof(NtEntry));
        std::memcpy(ring + first, m_ring, (m_count - first) * sizeof(NtEntry));
    }
    FREE(m_ring);
    m_ring = ring;
    m_capacity = capacity;
    m_head = 0;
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
    if (m_count == m_capacity)
        Grow();
    m_ring[(m_head + m_count) & (m_capacity - 1)] = entry;
    ++m_count;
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
    if (!Enqueue(entry))
        return false;
    m_available.fetch_add(1, std::memory_order_seq_cst);
    // A watch that is asked for or taken looks at the queue after this: the watcher ends its
    // watch before it looks, and a post that comes after that finds no watch and asks anew.
    if (m_watch.load(std::memory_order_seq_cst) != NT_WATCH_NONE)
        return true;
    u32 none = NT_WATCH_NONE;
    if (m_watch.compare_exchange_strong(none, NT_WATCH_WANTED, std::memory_order_seq_cst))
        WakeIfSleeping();  // without sleepers, a worker that is awake takes the watch as it sleeps
    return true;
}

void CNtQueue::WakeIfSleeping() {
    if (m_sleepers.load(std::memory_order_seq_cst))
        WakeOne();
}

// A claim is a right to one entry, not to the oldest: the claims of workers that have not popped
// yet still find as many entries as they counted after this one leaves from the middle.
bool CNtQueue::TakeBack(IoHandle* handle, NtOp* op, NtEntry* out) {
    if (!TryClaim())
        return false;  // every entry is claimed: this one is on its way to a worker
    bool found = false;
    pthread_mutex_lock(&m_lock);
    const u32 mask = m_capacity - 1;
    for (u32 at = 0; at < m_count; ++at) {
        NtEntry& entry = m_ring[(m_head + at) & mask];
        if (entry.kind != NT_ENTRY_OP || entry.handle != handle || entry.op != op)
            continue;
        *out = entry;
        // The entries before it move up one place: a waited-for entry lies near the head.
        for (u32 to = at; to; --to)
            m_ring[(m_head + to) & mask] = m_ring[(m_head + to - 1) & mask];
        m_head = (m_head + 1) & mask;
        --m_count;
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
        if (!watching) {
            u32 wanted = NT_WATCH_WANTED;
            if (m_watch.compare_exchange_strong(wanted, NT_WATCH_TAKEN, std::memory_order_seq_cst)) {
                watching = true;
                watchEnd = NtDeadlineIn(NT_QUEUE_WATCH_MS);
            }
        }
        const bool woken = NtFutexWait(&m_epoch, epoch, watching ? NtDeadlineFirst(watchEnd, deadline) : deadline);
        if (watching && NtDeadlinePassed(watchEnd)) {
            // The watch is over. It ends before the look at the top of the loop, so that a
            // deferred post after that look finds no watch and asks for a new one.
            watching = false;
            m_watch.store(NT_WATCH_NONE, std::memory_order_seq_cst);
            continue;
        }
        if (!woken || NtDeadlinePassed(deadline))
            break;
        m_waking.store(0, std::memory_order_seq_cst);
    }
    // Leaving early ends the watch as well: this waiter looks at the queue again (below, or
    // after it has run its entry, and Wait passes a wake on while more entries wait).
    if (watching)
        m_watch.store(NT_WATCH_NONE, std::memory_order_seq_cst);
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    // A wake meant for us may have come with the time-out: look once more.
    return claimed || TryClaim();
}

void CNtQueue::Pop(NtEntry* out) {
    pthread_mutex_lock(&m_lock);
    // A claim always has its entry: claims never outnumber the entries counted before them.
    *out = m_ring[m_head];
    m_head = (m_head + 1) & (m_capacity - 1);
    --m_count;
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
    pthread_mutex_unlock(&m_lock);
}
