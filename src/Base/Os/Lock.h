// CLock: reader/writer lock. Many readers may hold it at once; a writer that waits or holds it
// keeps new readers out (writers are preferred). Entering and leaving cost one compare-and-swap
// on the status word while nobody has to wait; the kernel is reached only to wait.
//
//   CLock::EnterRead, LeaveRead     the read side (may block)
//   CLock::EnterWrite, LeaveWrite   the write side (may block)
//   CLock::Status                   the status word (diagnostics and tests)
//   OsLock                          the program's one global lock
//
// Status word: bits 0-9 readers holding (at most 1,023), bits 10-19 readers waiting, bits 20-29
// writers waiting, bit 31 a writer holds. Waiting readers sleep on a counting semaphore, waiting
// writers on an auto-reset event.
#pragma once

#include "Base/Os/Types.h"

#include <atomic>
#include <semaphore>

constexpr u32 LOCK_READERS           = 0x000003FF;  // readers holding
constexpr u32 LOCK_READER_WAITING    = 0x00000400;  // one waiting reader
constexpr u32 LOCK_READERS_WAITING   = 0x000FFC00;
constexpr u32 LOCK_WRITER_WAITING    = 0x00100000;  // one waiting writer
constexpr u32 LOCK_WRITERS_WAITING   = 0x3FF00000;
constexpr u32 LOCK_WRITER_HOLDS      = 0x80000000;
constexpr u32 LOCK_WRITER_WAITS_OR_HOLDS = 0xBFF00000;
constexpr u32 LOCK_READERS_WAITING_SHIFT = 10;

class CLock {
public:
    CLock() = default;
    ~CLock();  // asserts "!m_status": nobody may hold or wait
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void EnterRead();   // waits while a writer holds or waits
    void LeaveRead();   // asserts "CLock: reader not owned" when no reader holds it
    void EnterWrite();  // waits until no reader and no other writer holds it
    void LeaveWrite();  // hands over to a waiting writer, else releases every waiting reader
    u32  Status() const { return m_status.load(std::memory_order_relaxed); }

private:
    // Auto-reset event: a Set with nobody waiting stays until the next Wait consumes it.
    class CEvent {
    public:
        void Set();
        void Wait();

    private:
        std::atomic<u32> m_signalled{0};
    };

    std::atomic<u32>              m_status{0};
    std::counting_semaphore<1024> m_readerSem{0};
    CEvent                        m_writerEvent;
};

CLock& OsLock();  // constructed at static initialisation, checked free at exit
