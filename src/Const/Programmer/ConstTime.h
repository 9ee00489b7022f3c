// Date and time texts: coded strings of dates, clocks, durations and elapsed times.
//
//   ConstTimeFormatDate, ConstTimeFormatDateNumeric   a local date in words or numbers
//   ConstTimeFormatClock                              a clock time (local or universal, 12 or 24 hours)
//   ConstTimeFormatDuration, ConstTimeFormatHoursMinutes   a length of time
//   ConstTimeFormatElapsed, ConstTimeFormatElapsedDesc     "n units" in the largest unit that fits
//   ConstTimeGetMonthName                             a month's long or short name
//
// Times are 64-bit file times (100 ns since 1601, universal time); local time is the system's
// time zone (TZ).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Time.h"

constexpr u32 CONST_TIME_CLOCK_24 = 1;         // 24-hour clock, else 12 hours with 0 shown as 12
constexpr u32 CONST_TIME_CLOCK_AM_PM = 2;      // adds the AM/PM text
constexpr u32 CONST_TIME_CLOCK_TWO_DIGITS = 4;  // the hour with two digits
constexpr u32 CONST_TIME_CLOCK_UNIVERSAL = 8;  // universal time, else local

const char16_t* ConstTimeFormatDate(u64 fileTime);
const char16_t* ConstTimeFormatDateNumeric(u64 fileTime, u32 flag);
const char16_t* ConstTimeFormatClock(u64 fileTime, u32 flags);  // asserts "!showAmPm || !use24"
const char16_t* ConstTimeFormatDuration(u32 seconds);
const char16_t* ConstTimeFormatHoursMinutes(u32 seconds);
const char16_t* ConstTimeFormatElapsedDesc(TimeDuration simpleElapsedDesc);  // asserts the unit's bound
const char16_t* ConstTimeFormatElapsed(u32 seconds);
u32             ConstTimeGetMonthName(u32 month, u32 isShort);  // month 1..12
