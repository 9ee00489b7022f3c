// CLock over C++ atomics: the semaphore and the event wait in the kernel (futex) only when they
// must.
#include "Base/Os/Lock.h"

#include "Base/Os/Err.h"

namespace {
CLock s_osLock;  // nothing takes it during static initialisation
}  // namespace

CLock& OsLock() {
    return s_osLock;
}

// The library's notify looks at its count of waiters before it wakes anybody, and a waiter counts
// itself before it reads the flag once more. Both sides must order their write before their read
// (sequentially consistent): with a release store the processor may let the notify read "no
// waiters" before the flag is visible, while the waiter, counted, still reads 0 and sleeps for
// good (a writer stranded beside a free lock).
void CLock::CEvent::Set() {
    m_signalled.store(1, std::memory_order_seq_cst);
    m_signalled.notify_one();
}

void CLock::CEvent::Wait() {
    while (!m_signalled.exchange(0, std::memory_order_acquire))
        m_signalled.wait(0, std::memory_order_seq_cst);
}

CLock::~CLock() {
    ASSERT(!m_status);
}

void CLock::EnterRead() {
    u32 status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        if (status & LOCK_WRITER_WAITS_OR_HOLDS) {
            ASSERT_MSG((status & LOCK_READERS_WAITING) != LOCK_READERS_WAITING, "CLock: too many readers");
            if (m_status.compare_exchange_weak(status, status + LOCK_READER_WAITING, std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
                // The writer that lets us in counts us as holding before it releases us.
                m_readerSem.acquire();
                return;
            }
        } else {
            ASSERT_MSG((status & LOCK_READERS) != LOCK_READERS, "CLock: too many readers");
            if (m_status.compare_exchange_weak(status, status + 1, std::memory_order_acq_rel,
                                               std::memory_order_relaxed))
                return;
        }
    }
}

void CLock::LeaveRead() {
    u32 status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        if (!(status & LOCK_READERS))
            ErrAssert("CLock: reader not owned", __FILE__, __LINE__);
        if (m_status.compare_exchange_weak(status, status - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
    }
    u32 next = status - 1;
    if (!(next & LOCK_READERS) && (next & LOCK_WRITERS_WAITING))
        m_writerEvent.Set();
}

void CLock::EnterWrite() {
    u32 status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        if (!(status & (LOCK_WRITER_HOLDS | LOCK_READERS))) {
            if (m_status.compare_exchange_weak(status, status | LOCK_WRITER_HOLDS, std::memory_order_acq_rel,
                                               std::memory_order_relaxed))
                return;
        } else {
            ASSERT_MSG((status & LOCK_WRITERS_WAITING) != LOCK_WRITERS_WAITING, "CLock: too many writers");
            if (m_status.compare_exchange_weak(status, status + LOCK_WRITER_WAITING, std::memory_order_acq_rel,
                                               std::memory_order_relaxed))
                break;
        }
    }
    // Registered as waiting: every time the lock falls free while writers wait, the event is set
    // (by the last reader or the leaving writer). Another writer may get in first; then wait on.
    for (;;) {
        m_writerEvent.Wait();
        status = m_status.load(std::memory_order_relaxed);
        while (!(status & (LOCK_WRITER_HOLDS | LOCK_READERS))) {
            if (m_status.compare_exchange_weak(status, (status - LOCK_WRITER_WAITING) | LOCK_WRITER_HOLDS,
                                               std::memory_order_acq_rel, std::memory_order_relaxed))
                return;
        }
    }
}

void CLock::LeaveWrite() {
    u32 status = m_status.load(std::memory_order_relaxed);
    u32 next;
    u32 wake;
    do {
        if (!(status & LOCK_WRITER_HOLDS))
            ErrAssert("CLock: writer not owned", __FILE__, __LINE__);
        wake = 0;
        if (status & LOCK_WRITERS_WAITING) {
            next = status & ~LOCK_WRITER_HOLDS;  // the next writer first; readers keep waiting
        } else {
            wake = (status & LOCK_READERS_WAITING) >> LOCK_READERS_WAITING_SHIFT;
            next = (status & ~(LOCK_WRITER_HOLDS | LOCK_READERS_WAITING)) + wake;
        }
    } while (!m_status.compare_exchange_weak(status, next, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (next & LOCK_WRITERS_WAITING)
        m_writerEvent.Set();
    else if (wake)
        m_readerSem.release(wake);
}
