#include "Base/Os/Linux/Exe/Nt/NtQueue.h"

#include "Base/Os/Linux/Exe/Nt/NtFutex.h"
#include "Base/Os/Mem.h"

#include <cstring>

namespace {

// Long enough to catch the next entry of a burst (a post and a callback take well under a
// microsecond), short enough that waiters beyond the processors' count cost little.
constexpr u32 NT_QUEUE_SPINS = 200;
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
    // A negative count means a sleeper has claimed in advance: this entry is its, wake it.
    if (m_available.fetch_add(1, std::memory_order_acq_rel) < 0) {
        m_wakes.fetch_add(1, std::memory_order_release);
        NtFutexWake(&m_wakes, 1);
    }
    return true;
}

bool CNtQueue::TryClaim() {
    i32 available = m_available.load(std::memory_order_relaxed);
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
    if (m_spinners.fetch_add(1, std::memory_order_relaxed) >= NT_QUEUE_SPINNERS) {
        m_spinners.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    bool claimed = false;
    for (u32 spin = 0; spin < NT_QUEUE_SPINS && !claimed; ++spin) {
        if (m_available.load(std::memory_order_relaxed) > 0)
            claimed = TryClaim();
        else
            CpuRelax();
    }
    m_spinners.fetch_sub(1, std::memory_order_relaxed);
    return claimed;
}

bool CNtQueue::SleepClaim(u32 timeoutMs) {
    // Claim in advance; a count that was positive held an entry for us after all.
    if (m_available.fetch_sub(1, std::memory_order_acquire) > 0)
        return true;
    NtDeadline deadline = NtDeadlineIn(timeoutMs);
    for (;;) {
        u32 wakes = m_wakes.load(std::memory_order_acquire);
        while (wakes) {
            if (m_wakes.compare_exchange_weak(wakes, wakes - 1, std::memory_order_acquire))
                return true;
        }
        if (!NtFutexWait(&m_wakes, 0, deadline) || NtDeadlinePassed(deadline))
            break;
    }
    // Time-out: withdraw the advance claim, unless a post has already counted on it; then its
    // wake token is on the way and the entry is ours.
    i32 available = m_available.load(std::memory_order_relaxed);
    while (available < 0) {
        if (m_available.compare_exchange_weak(available, available + 1, std::memory_order_relaxed))
            return false;
    }
    for (;;) {
        u32 wakes = m_wakes.load(std::memory_order_acquire);
        if (wakes) {
            if (m_wakes.compare_exchange_weak(wakes, wakes - 1, std::memory_order_acquire))
                return true;
            continue;
        }
        NtFutexWait(&m_wakes, 0, NtDeadlineIn(IO_INFINITE));
    }
}

void CNtQueue::Pop(NtEntry* out) {
    pthread_mutex_lock(&m_lock);
    // A claim always has its entry: claims never outnumber the posts counted before them.
    *out = m_ring[m_head];
    m_head = (m_head + 1) & (m_capacity - 1);
    --m_count;
    pthread_mutex_unlock(&m_lock);
}

bool CNtQueue::Wait(NtEntry* out, u32 timeoutMs) {
    if (!TryClaim()) {
        if (!timeoutMs)
            return false;
        if (!SpinClaim() && !SleepClaim(timeoutMs))
            return false;
    }
    Pop(out);
    return true;
}

void CNtQueue::Close() {
    pthread_mutex_lock(&m_lock);
    m_closed = true;
    pthread_mutex_unlock(&m_lock);
}
