// Calendar time and the performance counter.
//
//   OsTimeDesc                             broken-down date and time
//   OsTimeFromDayMinute                    the servers' packed day-and-minute date to file time
//   OsTimeGetDesc, OsTimeGetLocalDesc      file time to a date, in UTC or local time
//   OsTimeFromDesc                         a date to file time (0 when invalid)
//   OsTimeGetClockStyle, OsTimeClockStyleFromFormat   how the user writes the hour
//   OsTimeGetCounter, OsTimeCounterToUs, OsTimeCounterToMs   raw counter and its conversion
//
// File time: 100-ns units since 1601-01-01 00:00 UTC.
#pragma once

#include "Base/Os/Types.h"

struct OsTimeDesc {
    u32 year;
    u32 month;      // 1-12
    u32 day;        // 1-31
    u32 dayOfWeek;  // 0 = Sunday
    u32 hour;
    u32 minute;
    u32 second;
};
static_assert(sizeof(OsTimeDesc) == 28);

constexpr u64 OS_TIME_1900_FILETIME = 94354848000000000ull;  // 1900-01-01 00:00

// Clock-style flags.
constexpr u32 OS_TIME_CLOCK_24HOUR    = 1;
constexpr u32 OS_TIME_CLOCK_AMPM      = 2;
constexpr u32 OS_TIME_CLOCK_TWO_DIGIT = 4;

// Low 16 bits days since 1900-01-01, high 16 bits minutes into that day; no time zone.
u64  OsTimeFromDayMinute(u32 packed);
void OsTimeGetDesc(u64 fileTime, OsTimeDesc* desc);       // UTC; every u64 maps to a date
void OsTimeGetLocalDesc(u64 fileTime, OsTimeDesc* desc);  // the system's local time zone
// Years 1601 to 30827; 0 for any field out of range (month 13, Feb 29 of a common year,
// hour 24, second 60, ...). The day of the week is not read.
u64 OsTimeFromDesc(const OsTimeDesc* desc);

// The user's time format (LC_TIME of the environment): OS_TIME_CLOCK_* flags.
u32 OsTimeGetClockStyle();
// The same rule for a given strftime time format.
u32 OsTimeClockStyleFromFormat(const char* format);

u64 OsTimeGetCounter();              // monotonic performance counter
u64 OsTimeCounterToUs(u64 ticks);    // for differences: the product wraps at 2^64, the result at 2^32
u64 OsTimeCounterToMs(u64 ticks);    // for differences: the product wraps at 2^64
