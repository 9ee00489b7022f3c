// Game time: the clock of the calling thread's event context, or the live clock outside
// event contexts, and the conversions between the program's time scales.
//
//   TimeContext                          slot PROP_SLOT_TIME of every property context
//   TimeUseContexts, TimeUseLiveClock    process-wide mode switches of the event system
//   TimeContextStart, TimeContextAdvance the context clock: stamped once, then fed each frame
//   TimeGetMs, TimeGetFileTime, TimeGetSeconds, TimeGetMinutes   the current time
//   TimeGetMsLive                        always the live counter
//   TimeSecondsToFileTime, TimeFileTimeToSeconds, TimeSplitDuration   conversions
//
// Scales: file time = 100-ns units since 1601-01-01 UTC; seconds and minutes since
// 2001-01-01 00:00 UTC; a 32-bit millisecond counter compared by signed difference.
// A recorded run replays the context clock's start stamp and steps, so it sees the same times.
#pragma once

#include "Base/Os/Types.h"

constexpr u64 TIME_2001_FILETIME       = 126227808000000000ull;  // 2001-01-01 00:00 UTC
constexpr u64 TIME_FILETIME_PER_MS     = 10000;
constexpr u64 TIME_FILETIME_PER_SECOND = 10000000;
constexpr u64 TIME_FILETIME_PER_MINUTE = 600000000;
constexpr u32 TIME_2001_MINUTE         = 210379680;  // 2001-01-01 on the 1601 minute scale

struct TimeContext {
    u64 realTime;  // file time; 0 = not started
    u32 ms;        // the context's game milliseconds
};

// Units of TimeSplitDuration; the lengths in seconds are 1, 60, 3600, 86400, 604800,
// 2629744 (30.4369 days) and 31556926 (365.2422 days).
enum : u32 {
    TIME_UNIT_SECONDS,
    TIME_UNIT_MINUTES,
    TIME_UNIT_HOURS,
    TIME_UNIT_DAYS,
    TIME_UNIT_WEEKS,
    TIME_UNIT_MONTHS,
    TIME_UNIT_YEARS,
};

struct TimeDuration {
    u32 unit;   // TIME_UNIT_*
    u32 count;  // whole units
};

void TimeUseContexts();   // the getters read the context clocks (first event context made)
void TimeUseLiveClock();  // the getters read the live clock (last event context gone)

// Both need a property context of the thread's own holding a time context.
void TimeContextStart(u64 realTime, u32 ms);  // stamps once; asserts "realTime", "!context->realTime"
u32  TimeContextAdvance(u32 elapsedMs);       // moves the stamped clock on; returns its ms

u64 TimeGetFileTime();  // the context's file time, else the system time
u32 TimeGetMs();        // the context's game milliseconds, else the live counter
u32 TimeGetMsLive();    // always the live counter (ExeTimeGetMs)
u32 TimeGetSeconds();   // whole seconds since 2001-01-01 of TimeGetFileTime, cut to 32 bits
u32 TimeGetMinutes();   // whole minutes since 2001-01-01 of TimeGetFileTime, cut to 32 bits

u64  TimeSecondsToFileTime(u32 seconds);       // seconds since 2001 to file time
u32  TimeFileTimeToSeconds(u64 fileTime);      // file time to whole seconds since 2001
void TimeSplitDuration(u32 seconds, TimeDuration* out);  // the largest unit that fits and its count
