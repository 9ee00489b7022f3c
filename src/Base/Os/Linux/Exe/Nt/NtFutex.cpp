/*
 * Turns millisecond timeouts into absolute monotonic deadlines and sleeps on a 32-bit word until a
 * wake or the deadline. A caller computes its deadline once and passes it to each retried wait.
 * Waits and wakes both use the private futex form, so they pair up only within one process.
 */
#include "Base/Os/Linux/Exe/Nt/NtFutex.h"

#include "Base/Os/Io.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

NtDeadline NtDeadlineIn(u32 ms) {
    NtDeadline deadline;
    if (ms == IO_INFINITE) {
        deadline.when.tv_sec = -1;
        deadline.when.tv_nsec = 0;
        return deadline;
    }
    clock_gettime(CLOCK_MONOTONIC, &deadline.when);
    deadline.when.tv_sec += ms / 1000;
    deadline.when.tv_nsec += (long)(ms % 1000) * 1000000;
    // One carry is enough, as both parts are below a second: 1500 ms added to 10.7 s gives 11 s
    // and 1200000000 ns, which becomes 12.2 s.
    if (deadline.when.tv_nsec >= 1000000000) {
        deadline.when.tv_nsec -= 1000000000;
        ++deadline.when.tv_sec;
    }
    return deadline;
}

bool NtDeadlinePassed(const NtDeadline& deadline) {
    if (deadline.when.tv_sec < 0)
        return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.when.tv_sec ||
           (now.tv_sec == deadline.when.tv_sec && now.tv_nsec >= deadline.when.tv_nsec);
}

// Returns a reference to one of its arguments, so both must outlive the result.
const NtDeadline& NtDeadlineFirst(const NtDeadline& a, const NtDeadline& b) {
    if (a.when.tv_sec < 0)
        return b;
    if (b.when.tv_sec < 0)
        return a;
    if (a.when.tv_sec != b.when.tv_sec)
        return a.when.tv_sec < b.when.tv_sec ? a : b;
    return a.when.tv_nsec <= b.when.tv_nsec ? a : b;
}

bool NtFutexWait(void* word, u32 expected, const NtDeadline& deadline) {
    // The bitset form takes an absolute CLOCK_MONOTONIC time, so a wait that is woken
    // spuriously and retried keeps its original deadline.
    const timespec* when = deadline.when.tv_sec < 0 ? nullptr : &deadline.when;
    long result = syscall(SYS_futex, word, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, when,
                          nullptr, FUTEX_BITSET_MATCH_ANY);
    // A word that already differs (EAGAIN) or a signal (EINTR) also gives true.
    return result == 0 || errno != ETIMEDOUT;
}

void NtFutexWake(void* word, u32 count) {
    syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count > INT_MAX ? INT_MAX : (int)count,
            nullptr, nullptr, 0);
}
