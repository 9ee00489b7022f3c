#include "Base/Os/Linux/Exe/Nt/NtQueue.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/Nt/NtFutex.h"
#include "Base/Os/Mem.h"

#include <cstring>

namespace {

// Long enough to span the gap between the posts of a steady stream (a thread that opens file
// after file posts every ten microseconds or so; a pause takes 10-40 ns), short enough to cost
// little when the stream ends; and only NT_QUEUE_SPINNERS waiters spin at once.
constexpr u32 NT_QUEUE_SPINS = 1500;
constexpr u32 NT_QUEUE_SPINNERS = 2;
constexpr u32 NT_QUEUE_FIRST_CAPACITY = 256;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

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

void CNtQueue::WakeOne() {
    m_epoch.fetch_add(1, std::memory_order_seq_cst);
    NtFutexWake(&m_epoch, 1);
}

bool CNtQueue::Post(const NtEntry& entry) {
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

    // Counted only now that it lies in the ring. Either a sleeper that registered before this
    // sees the count when it looks once more, or this sees the sleeper (both sides use
    // sequentially consistent operations). A spinner takes the entry without a wake: one that
    // stops spinning looks at the count once more before it sleeps.
    m_available.fetch_add(1, std::memory_order_seq_cst);
    if (!m_spinners.load(std::memory_order_seq_cst) && m_sleepers.load(std::memory_order_seq_cst))
        WakeOne();
    return true;
}

bool CNtQueue::TryClaim() {
    i32 available = m_available.load(std::memory_order_seq_cst);
    while (available > 0) {
        if (m_available.compare_exchange_weak(available, available - 1, std::memory_order_acquire,
                                              std::memory_order_relaxed))
            return true;
    }
    return false;
}

bool CNtQueue::SpinClaim() {
    // A few spinners catch the next entries of a burst; more would only take processor time
    // from the threads that post and run them.
    if (m_spinners.fetch_add(1, std::memory_order_seq_cst) >= NT_QUEUE_SPINNERS) {
        m_spinners.fetch_sub(1, std::memory_order_seq_cst);
        return false;
    }
    bool claimed = false;
    for (u32 spin = 0; spin < NT_QUEUE_SPINS && !claimed; ++spin) {
        if (m_available.load(std::memory_order_relaxed) > 0)
            claimed = TryClaim();
        else
            CpuRelax();
    }
    m_spinners.fetch_sub(1, std::memory_order_seq_cst);
    return claimed;
}

bool CNtQueue::SleepClaim(u32 timeoutMs) {
    NtDeadline deadline = NtDeadlineIn(timeoutMs);
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        u32 epoch = m_epoch.load(std::memory_order_seq_cst);
        if (TryClaim())
            break;
        if (!NtFutexWait(&m_epoch, epoch, deadline) || NtDeadlinePassed(deadline)) {
            // A wake meant for us may have come with the time-out: look once more.
            m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
            return TryClaim();
        }
        // Woken with nothing to take: a spinner took the entry and handed its watch over, so
        // watch for the next one before sleeping again.
        if (m_spinners.load(std::memory_order_relaxed) < NT_QUEUE_SPINNERS) {
            m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
            const bool claimed = SpinClaim();
            m_sleepers.fetch_add(1, std::memory_order_seq_cst);
            if (claimed)
                break;
        }
    }
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return true;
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
        if (SpinClaim()) {
            // The last spinner leaves to run the entry: a sleeper takes over the watch, so that the
            // next post of a steady stream finds a spinner and the posting thread pays no wake.
            if (!m_spinners.load(std::memory_order_seq_cst) && m_sleepers.load(std::memory_order_seq_cst))
                WakeOne();
        } else if (!SleepClaim(timeoutMs)) {
            return false;
        }
    }
    // More entries wait and nobody spins for them: hand the next one to a sleeper before this
    // one runs, so that a long callback does not hold up the rest of a burst.
    if (m_available.load(std::memory_order_seq_cst) > 0 && !m_spinners.load(std::memory_order_seq_cst) &&
        m_sleepers.load(std::memory_order_seq_cst))
        WakeOne();
    Pop(out);
    return true;
}

void CNtQueue::Close() {
    pthread_mutex_lock(&m_lock);
    m_closed = true;
    pthread_mutex_unlock(&m_lock);
}
