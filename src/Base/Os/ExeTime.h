// Time sources: the program-wide millisecond counter, the system time and the precise clock.
//
//   ExeTimeGetMs         32-bit millisecond counter; compare two readings by signed difference
//   ExeTimeGetFileTime   system time in 100-ns units since 1601-01-01 UTC
//   ExeTimePrecise       per-thread precise millisecond clock kept in step with ExeTimeGetMs
//   ExeTimePreciseInit   starts a precise clock
//   ExeTimePreciseGetMs  reads a precise clock; never runs backwards
#pragma once

#include "Base/Os/Types.h"

// The counter starts within 65.536 s of a wrap of both the signed and the unsigned 32-bit
// range, so code that compares readings with < instead of a signed difference fails early.
u32 ExeTimeGetMs();        // safe from any thread
u64 ExeTimeGetFileTime();  // safe from any thread

// One per thread (or per user); the record is not shared between threads.
struct ExeTimePrecise {
    u64 frequency;  // performance counts per second
    u64 baseCount;  // performance count at baseMs
    u32 baseMs;     // precise milliseconds at baseCount
    u32 lastMs;     // the last value returned
};

void ExeTimePreciseInit(ExeTimePrecise* clock);   // reads the counter and its frequency
u32  ExeTimePreciseGetMs(ExeTimePrecise* clock);  // within 100 ms of ExeTimeGetMs, never decreasing
