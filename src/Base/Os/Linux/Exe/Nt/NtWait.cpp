// The cannot-wait mark, sleeping and the events every wait of the I/O layer uses.
#include "Base/Os/Io.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/Nt/NtFutex.h"
#include "Base/Os/Mem.h"

#include <cerrno>
#include <new>
#include <sched.h>
#include <time.h>

namespace {

// Per thread: the mark set by IoSetCannotWait makes waits fail the assertion only in the thread
// that set it.
constinit thread_local bool s_tlsFailWaitCall = false;

constexpr u32 EVENT_SET = 1;
// Marks the word before a waiter sleeps, so that Set can skip the system call when nobody sleeps.
constexpr u32 EVENT_SLEEPERS = 2;

}  // namespace

bool IoCannotWait() {
    return s_tlsFailWaitCall;
}

void IoSetCannotWait(bool on) {
    s_tlsFailWaitCall = on;
}

void AssertCanWait() {
    ASSERT_MSG(!s_tlsFailWaitCall, "AssertCanWait");
}

void IoSleep(u32 ms) {
    AssertCanWait();
    if (!ms) {
        sched_yield();
        return;
    }
    // 1500 ms become 1 s and 500000000 ns.
    timespec left = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    // The call returns its error instead of setting errno and writes the rest into left, so a
    // signal does not shorten the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

// ---- CIoEvent ----------------------------------------------------------------------------------
void CIoEvent::Set() {
    // Only a word that a sleeper has marked needs the system call.
    if (m_state.exchange(EVENT_SET, std::memory_order_acq_rel) & EVENT_SLEEPERS)
        NtFutexWake(&m_state, IO_INFINITE);
}

void CIoEvent::Reset() {
    // The sleepers' mark must survive, or the next Set would not wake them.
    m_state.fetch_and(~EVENT_SET, std::memory_order_relaxed);
}

bool CIoEvent::IsSet() const {
    return m_state.load(std::memory_order_acquire) & EVENT_SET;
}

bool CIoEvent::Wait(u32 waitMs) {
    if (IsSet())
        return true;
    // A poll returns before the assertion, so a thread that cannot wait may still poll.
    if (!waitMs)
        return false;
    AssertCanWait();
    NtDeadline deadline = NtDeadlineIn(waitMs);
    for (;;) {
        u32 state = m_state.load(std::memory_order_acquire);
        if (state & EVENT_SET)
            return true;
        // A lost or spurious exchange reads the word again, as a Set may have come between.
        if (!(state & EVENT_SLEEPERS) &&
            !m_state.compare_exchange_weak(state, state | EVENT_SLEEPERS, std::memory_order_acquire))
            continue;
        // The last look counts a Set that arrives together with the time-out.
        if (!NtFutexWait(&m_state, EVENT_SLEEPERS, deadline) || NtDeadlinePassed(deadline))
            return IsSet();
    }
}

// ---- CIoWaiter ---------------------------------------------------------------------------------
CIoWaiter* CIoWaiter::Create() {
    return new (ALLOC(sizeof(CIoWaiter))) CIoWaiter();
}

void CIoWaiter::AddRef() {
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CIoWaiter::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~CIoWaiter();
        FREE(this);
    }
}
