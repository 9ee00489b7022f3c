// Futex waits and wakes on a 32-bit atomic word, the one blocking primitive of the I/O layer.
#pragma once

#include "Base/Os/Types.h"

#include <atomic>
#include <ctime>

static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && std::atomic<u32>::is_always_lock_free);
static_assert(sizeof(std::atomic<i32>) == sizeof(i32) && std::atomic<i32>::is_always_lock_free);

// An absolute CLOCK_MONOTONIC time; tv_sec < 0 stands for no limit.
struct NtDeadline {
    timespec when;
};
NtDeadline NtDeadlineIn(u32 ms);  // IO_INFINITE gives no limit
bool NtDeadlinePassed(const NtDeadline& deadline);
const NtDeadline& NtDeadlineFirst(const NtDeadline& a, const NtDeadline& b);  // the earlier one

// Sleeps while *word == expected, until woken or the deadline; false only on the time-out.
// Wakes may be spurious: callers re-check their condition.
bool NtFutexWait(void* word, u32 expected, const NtDeadline& deadline);
void NtFutexWake(void* word, u32 count);  // count = 0x7FFFFFFF wakes all
