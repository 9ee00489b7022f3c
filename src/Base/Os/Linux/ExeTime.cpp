// Millisecond counter, system time and precise clock over clock_gettime.
#include "Base/Os/ExeTime.h"

#include <time.h>

#include <atomic>

#include "Base/Os/Err.h"
#include "Base/Os/Linux/ExeTimePrivate.h"

namespace {

constexpr u64 NS_PER_SECOND       = 1000000000ull;

std::atomic<u32> s_offset{0};

// The monotonic clock in milliseconds, cut to 32 bits: the raw timer under the counter.
u32 TimerGetMs() {
    timespec ts;
    int result = clock_gettime(CLOCK_MONOTONIC, &ts) == 0;
    ASSERT(result);
    return (u32)((u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u);
}

u64 CounterGet() {
    timespec ts;
    int result = clock_gettime(CLOCK_MONOTONIC, &ts) == 0;
    ASSERT(result);
    return (u64)ts.tv_sec * NS_PER_SECOND + (u64)ts.tv_nsec;
}

u32 OffsetGet() {
    u32 offset = s_offset.load(std::memory_order_relaxed);
    if (offset)
        return offset;
    // Racing first users each compute an offset; the first one stored is the one kept.
    u32 fresh = ExeTimeOffsetFor(TimerGetMs());
    u32 expected = 0;
    if (s_offset.compare_exchange_strong(expected, fresh, std::memory_order_relaxed))
        return fresh;
    return expected;
}

// Fixes the offset before the entry routine, so that the counter's start does not depend on
// which module reads it first.
struct CExeTimeOffsetInit {
    CExeTimeOffsetInit() { OffsetGet(); }
} s_offsetInit;

}  // namespace

u32 ExeTimeOffsetFor(u32 t) {
    return ((((~t & 0xFFFFu) ^ ~(t << 24)) | 0x7FFF0000u) - t) | 1u;
}

u32 ExeTimeGetMs() {
    return TimerGetMs() + OffsetGet();
}

u64 ExeTimeGetFileTime() {
    timespec ts;
    int result = clock_gettime(CLOCK_REALTIME, &ts) == 0;
    ASSERT(result);
    // Times before 1970 exist only on a misset clock; they still map below the Unix epoch.
    return FILETIME_UNIX_EPOCH + (u64)((i64)ts.tv_sec * 10000000 + ts.tv_nsec / 100);
}

void ExeTimePreciseInit(ExeTimePrecise* clock) {
    ASSERT(clock);
    clock->frequency = NS_PER_SECOND;
    clock->baseCount = CounterGet();
    clock->baseMs = ExeTimeGetMs();
    clock->lastMs = clock->baseMs;
}

u32 ExeTimePreciseStep(ExeTimePrecise* clock, u64 c, u32 m) {
    u64 elapsed = (c - clock->baseCount) * 1000u / clock->frequency;
    u32 p = clock->baseMs + (u32)elapsed;
    if ((u32)(p - m) <= 100 || (u32)(m - p) <= 100) {
        clock->lastMs = p;
        // Moving the base keeps (c - baseCount) x 1000 far from 64-bit overflow.
        if (elapsed > 1000 && (u32)(m - clock->baseMs) > 1000) {
            clock->baseMs += 1000;
            clock->baseCount += clock->frequency;
        }
        return p;
    }
    u32 result = (u32)(clock->lastMs - m) < 0x7FFFFFFFu ? clock->lastMs : m;
    clock->baseCount = c;
    clock->baseMs = result;
    clock->lastMs = result;
    return result;
}

u32 ExeTimePreciseGetMs(ExeTimePrecise* clock) {
    ASSERT(clock);
    u64 c = CounterGet();
    u32 m = ExeTimeGetMs();
    return ExeTimePreciseStep(clock, c, m);
}
