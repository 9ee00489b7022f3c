/*
 * Turns file times and lengths in seconds into coded strings by filling the parameters of numbered
 * texts. Dates and clocks first pass through Split for their calendar fields, while durations are
 * divided directly. Numbers that need a fixed width go through Format and are passed as literals;
 * names of days, months and units are encoded first and passed as coded parameters. The tables are
 * constant, but local results depend on the system's time zone.
 */
#include "Const/Programmer/ConstTime.h"

#include "Base/Os/Err.h"
#include "Const/ConstAccount.h"
#include "Engine/Text/Text.h"

#include <stdio.h>
#include <time.h>

namespace {

// The 11644473600 seconds between the start of 1601 and the start of 1970, in 100 ns steps.
constexpr u64 FILETIME_1970 = 116444736000000000ull;

const u32 s_dayStr[7] = {1592, 1593, 1594, 1595, 1596, 1597, 1598};
// Months count from 1, so slot 0 of both month tables is a filler that the month assertions keep
// out of use.
const u32 s_monthStr[13] = {CONST_TEXTSTRS, 1606, 1607, 1608, 1609, 1610, 1611, 1612, 1613, 1614, 1615, 1616, 1617};
const u32 s_monthShortStr[13] = {CONST_TEXTSTRS, 1618, 1619, 1620, 1621, 1622, 1623, 1624, 1625, 1626, 1627, 1628, 1629};
const u32 s_unitStrs[7] = {1636, 1637, 1638, 1639, 1640, 1641, 1642};

constexpr u32 TEXT_DATE = 1631;
constexpr u32 TEXT_DATE_NUMERIC = 1630;
constexpr u32 TEXT_DATE_NUMERIC_OTHER = 61774;
constexpr u32 TEXT_DURATION = 31896;
constexpr u32 TEXT_DURATION_HOURS = 31895;
constexpr u32 TEXT_ELAPSED = 1635;
constexpr u32 TEXT_HOURS_MINUTES = 59835;
constexpr u32 TEXT_UNIT_HOURS = 1638;
constexpr u32 TEXT_UNIT_MINUTES = 1637;
constexpr u32 TEXT_CLOCK_AM_PM = 1634;
constexpr u32 TEXT_CLOCK = 100275;
constexpr u32 TEXT_AM = 1632;
constexpr u32 TEXT_PM = 1633;

// The calendar fields of a file time; a time the system cannot convert reads as the epoch.
struct tm Split(u64 fileTime, bool local) {
    // The two cases keep the unsigned subtraction from wrapping. Both round down to the earlier
    // second: one step before 1970 gives -1, that is 23:59:59 on 31 December 1969 in universal
    // time, where plain division would give 0.
    const time_t seconds = fileTime >= FILETIME_1970 ? (time_t)((fileTime - FILETIME_1970) / TIME_FILETIME_PER_SECOND)
                                                     : -(time_t)((FILETIME_1970 - fileTime + TIME_FILETIME_PER_SECOND - 1) /
                                                                 TIME_FILETIME_PER_SECOND);
    struct tm fields = {};
    const struct tm* ok = local ? localtime_r(&seconds, &fields) : gmtime_r(&seconds, &fields);
    if (!ok) {
        // The fallback is universal time even when local time was asked for.
        const time_t zero = 0;
        gmtime_r(&zero, &fields);
    }
    return fields;
}

// Numbers shown with a printf form ("%u", "%02u") as literal text.
struct Digits {
    char16_t text[16];
};
// The form must take exactly one unsigned value. The result is returned by value, and callers keep
// it in a named local because the parameter list points into its text.
Digits Format(const char* form, u32 value) {
    char narrow[16];
    snprintf(narrow, sizeof(narrow), form, value);
    Digits out = {};
    // Stops after 15 characters at most, so the zeroed last element always ends the string; a u32
    // needs no more than 10 digits.
    for (u32 n = 0; narrow[n] && n + 1 < 16; ++n)
        out.text[n] = (char16_t)narrow[n];
    return out;
}

}  // namespace

const char16_t* ConstTimeFormatDate(u64 fileTime) {
    const struct tm local = Split(fileTime, true);
    // tm_mon counts from 0 and tm_year from 1900, hence the additions here and below.
    const u32 month = (u32)local.tm_mon + 1;
    const u32 dayOfWeek = (u32)local.tm_wday;
    ASSERT(month);
    ASSERT_MSG(month < 13, "month < arrsize(s_monthStr)");
    ASSERT_MSG(dayOfWeek < 7, "dayOfWeek < arrsize(s_dayStr)");
    // The parameters hold pointers into these arrays, so both must live until the final text is
    // encoded.
    TArray<char16_t> dayName, monthName;
    TextEncodeIdTo(&dayName, s_dayStr[dayOfWeek]);
    TextEncodeIdTo(&monthName, s_monthStr[month]);
    return TextEncodeIdParams(TEXT_DATE, {{TEXT_PARAM_CODED_1, dayName.Ptr()},
                                          {TEXT_PARAM_VALUE_1 + 1, (u32)local.tm_mday},
                                          {TEXT_PARAM_CODED_1 + 2, monthName.Ptr()},
                                          {TEXT_PARAM_VALUE_1 + 3, (u32)(local.tm_year + 1900)}});
}

const char16_t* ConstTimeFormatDateNumeric(u64 fileTime, u32 flag) {
    const struct tm local = Split(fileTime, true);
    // The flag changes only the text id; day, month and year keep the same parameter slots, so any
    // difference in their order lies in the text.
    return TextEncodeIdParams(flag ? TEXT_DATE_NUMERIC : TEXT_DATE_NUMERIC_OTHER,
                              {{TEXT_PARAM_VALUE_1 + 1, (u32)local.tm_mday},
                               {TEXT_PARAM_VALUE_1 + 2, (u32)(local.tm_mon + 1)},
                               {TEXT_PARAM_VALUE_1 + 3, (u32)(local.tm_year + 1900)}});
}

const char16_t* ConstTimeFormatClock(u64 fileTime, u32 flags) {
    const bool use24 = flags & CONST_TIME_CLOCK_24;
    const bool showAmPm = flags & CONST_TIME_CLOCK_AM_PM;
    ASSERT(!showAmPm || !use24);
    const struct tm fields = Split(fileTime, !(flags & CONST_TIME_CLOCK_UNIVERSAL));
    const u32 hour24 = (u32)fields.tm_hour;
    u32 hour = hour24;
    // On the 12-hour clock 13 becomes 1, while 0 and 12 both become 12.
    if (!use24) {
        hour %= 12;
        if (!hour)
            hour = 12;
    }
    const Digits hourText = Format(flags & CONST_TIME_CLOCK_TWO_DIGITS ? "%02u" : "%u", hour);
    const Digits minuteText = Format("%02u", (u32)fields.tm_min);
    TArray<char16_t> amPm;
    // Uses the 24-hour value, since the reduced hour no longer tells morning from afternoon. The
    // parameter is passed even when the plain clock text is chosen.
    TextEncodeIdTo(&amPm, hour24 < 12 ? TEXT_AM : TEXT_PM);
    return TextEncodeIdParams(showAmPm ? TEXT_CLOCK_AM_PM : TEXT_CLOCK, {{TEXT_PARAM_LITERAL_1, hourText.text},
                                                                         {TEXT_PARAM_LITERAL_1 + 1, minuteText.text},
                                                                         {TEXT_PARAM_CODED_1 + 2, amPm.Ptr()}});
}

// Below one hour a shorter text without the hour is used: 125 seconds give 02 and 05. From there
// on 3725 seconds give 01, 02 and 05. Hours are not split into days, so 360000 seconds show 100
// hours.
const char16_t* ConstTimeFormatDuration(u32 seconds) {
    const u32 hours = seconds / 3600;
    if (!hours) {
        const Digits minutes = Format("%02u", seconds / 60);
        const Digits rest = Format("%02u", seconds % 60);
        return TextEncodeIdParams(TEXT_DURATION, {{TEXT_PARAM_LITERAL_1 + 1, minutes.text}, {TEXT_PARAM_LITERAL_1 + 2, rest.text}});
    }
    const Digits hourText = Format("%02u", hours);
    const Digits minutes = Format("%02u", seconds / 60 % 60);
    const Digits rest = Format("%02u", seconds % 60);
    return TextEncodeIdParams(TEXT_DURATION_HOURS, {{TEXT_PARAM_LITERAL_1, hourText.text},
                                                    {TEXT_PARAM_LITERAL_1 + 1, minutes.text},
                                                    {TEXT_PARAM_LITERAL_1 + 2, rest.text}});
}

// Leftover seconds are dropped, not rounded: 3725 gives 1 hour and 2 minutes, and 59 gives 0 and
// 0. Value and coded parameters are numbered separately, so each number and its unit name share an
// offset.
const char16_t* ConstTimeFormatHoursMinutes(u32 seconds) {
    TArray<char16_t> hoursText, minutesText;
    TextEncodeIdTo(&hoursText, TEXT_UNIT_HOURS);
    TextEncodeIdTo(&minutesText, TEXT_UNIT_MINUTES);
    return TextEncodeIdParams(TEXT_HOURS_MINUTES, {{TEXT_PARAM_VALUE_1, seconds / 3600},
                                                   {TEXT_PARAM_CODED_1, hoursText.Ptr()},
                                                   {TEXT_PARAM_VALUE_1 + 1, seconds / 60 % 60},
                                                   {TEXT_PARAM_CODED_1 + 1, minutesText.Ptr()}});
}

const char16_t* ConstTimeFormatElapsedDesc(TimeDuration simpleElapsedDesc) {
    // The unit indexes s_unitStrs directly, so the table's order must match the unit numbers set
    // by TimeSplitDuration.
    ASSERT_MSG(simpleElapsedDesc.unit < 7, "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
    TArray<char16_t> unit;
    TextEncodeIdTo(&unit, s_unitStrs[simpleElapsedDesc.unit]);
    return TextEncodeIdParams(TEXT_ELAPSED, {{TEXT_PARAM_VALUE_1, simpleElapsedDesc.count}, {TEXT_PARAM_CODED_1, unit.Ptr()}});
}

const char16_t* ConstTimeFormatElapsed(u32 seconds) {
    TimeDuration duration;
    TimeSplitDuration(seconds, &duration);
    return ConstTimeFormatElapsedDesc(duration);
}

// Returns a text id, not a coded string like the formatters; the caller has to encode it.
u32 ConstTimeGetMonthName(u32 month, u32 isShort) {
    ASSERT(month);
    ASSERT_MSG(month < 13, "month < arrsize(s_monthStr)");
    return isShort ? s_monthShortStr[month] : s_monthStr[month];
}
