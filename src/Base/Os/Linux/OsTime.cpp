// Calendar conversions on the proleptic Gregorian calendar, local time through localtime_r,
// the clock style from the locale's strftime time format, and the counter over CLOCK_MONOTONIC.
#include "Base/Os/OsTime.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include "Base/Os/Err.h"

namespace {

constexpr u64 FILETIME_PER_SECOND = 10000000;
constexpr u64 FILETIME_PER_MINUTE = 600000000;
constexpr u64 FILETIME_PER_DAY    = 864000000000ull;
// The same span as DAYS_1601_TO_1970 in seconds: 134774 * 86400 = 11644473600. The two must agree,
// or the UTC and local conversions would differ by the gap.
constexpr u64 SECONDS_1601_TO_1970 = 11644473600ull;
constexpr i64 DAYS_1601_TO_1970   = 134774;
constexpr u64 COUNTER_FREQUENCY   = 1000000000;  // the counter counts nanoseconds

// The range a file time's date record may hold.
constexpr u32 OS_TIME_YEAR_MIN = 1601;
constexpr u32 OS_TIME_YEAR_MAX = 30827;

// Days since 1970-01-01 of a Gregorian date (any year, months 1-12).
i64 DaysFromCivil(i64 y, u32 m, u32 d) {
    // Years are counted from March, so a leap day is the last day of its year and the month
    // formula needs no leap case. January and February belong to the year before: 1970-01-01 is
    // handled as year 1969.
    y -= m <= 2;
    // Integer division cuts toward zero; the shift by 399 turns it into a floor for negative years
    // and keeps yoe in 0..399.
    i64 era = (y >= 0 ? y : y - 399) / 400;
    u32 yoe = (u32)(y - era * 400);
    // Days before the month, with March as month 0: January is month 10, and (153 * 10 + 2) / 5 =
    // 306.
    u32 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    u32 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, which add up
    // to 719468, so that date gives 0.
    return era * 146097 + (i64)doe - 719468;
}

// The Gregorian date of a day count since 1970-01-01.
void CivilFromDays(i64 z, i64* year, u32* month, u32* day) {
    z += 719468;
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    u32 doe = (u32)(z - era * 146097);
    // Takes the leap days out before dividing by 365. For day 0, doe is 135080 and (135080 - 92 +
    // 3 - 0) / 365 = 369, the year 1969 counted from March; the last line of the function adds 1
    // for January and February.
    u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    u32 mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = (i64)yoe + era * 400 + (*month <= 2);
}

bool IsLeapYear(u32 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; OsTimeFromDesc checks it before calling.
u32 DaysInMonth(u32 year, u32 month) {
    static constexpr u8 s_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : s_days[month - 1];
}

// Appends text to a bounded buffer, cutting what does not fit.
struct CFormatOut {
    // Holds 80 characters and the terminator. It stays unset until TranslateFormat clears it or
    // Add writes to it.
    char buf[81];
    u32  len = 0;
    void Add(const char* text) {
        while (*text && len < sizeof(buf) - 1)
            buf[len++] = *text++;
        buf[len] = 0;
    }
};

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Rewrites the hour-related strftime conversions in the letters of a Windows time format.
// Letters of literal text are dropped: they name no field (a unit mark such as "h" in
// "%Hh%M" must not read as a 12-hour clock).
void TranslateFormat(const char* format, CFormatOut* out) {
    out->buf[0] = 0;
    for (const char* s = format; *s;) {
        if (*s != '%') {
            char c = *s++;
            if (!IsAsciiLetter(c)) {
                char one[2] = {c, 0};
                out->Add(one);
            }
            continue;
        }
        // A conversion is read as flags, width, E or O modifier, then its letter. Of several flags
        // the last one counts, and a format that ends inside a conversion stops the loop.
        ++s;
        char flag = 0;
        while (*s == '_' || *s == '-' || *s == '0' || *s == '^' || *s == '#')
            flag = *s++;
        while (*s >= '0' && *s <= '9')
            ++s;
        if (*s == 'E' || *s == 'O')
            ++s;
        if (!*s)
            break;
        // Both flags remove the leading zero, so "%-I:%M %p" becomes "h:mm tt" while "%I:%M %p"
        // becomes "hh:mm tt".
        bool unpadded = flag == '-' || flag == '_';
        switch (*s++) {
            case 'H': out->Add(unpadded ? "H" : "HH"); break;
            case 'k': out->Add(flag == '0' ? "HH" : "H"); break;
            case 'I': out->Add(unpadded ? "h" : "hh"); break;
            case 'l': out->Add(flag == '0' ? "hh" : "h"); break;
            case 'p':
            case 'P': out->Add("tt"); break;
            case 'T': out->Add("HH:mm:ss"); break;
            case 'r': out->Add("hh:mm:ss tt"); break;
            case 'R': out->Add("HH:mm"); break;
            case 'M': out->Add("mm"); break;
            case 'S': out->Add("ss"); break;
            case '%': out->Add("%"); break;
            case 'n':
            case 't': out->Add(" "); break;
            default: break;  // date and zone fields say nothing about the hour
        }
    }
}

// The pair must be two lower-case characters, since only the text is folded.
bool ContainsNoCase(const char* text, const char* pair) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; };
    for (const char* s = text; s[0] && s[1]; ++s) {
        if (lower(s[0]) == pair[0] && lower(s[1]) == pair[1])
            return true;
    }
    return false;
}

bool Contains(const char* text, char c) {
    for (const char* s = text; *s; ++s) {
        if (*s == c)
            return true;
    }
    return false;
}

}  // namespace

u64 OsTimeFromDayMinute(u32 packed) {
    // The low 16 bits are days and the high 16 bits minutes: 0x003C0002 is 2 days and 60 minutes
    // after the base.
    return (u64)(packed & 0xFFFF) * FILETIME_PER_DAY + (u64)(packed >> 16) * FILETIME_PER_MINUTE +
           OS_TIME_1900_FILETIME;
}

void OsTimeGetDesc(u64 fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    u64 seconds = fileTime / FILETIME_PER_SECOND;
    u64 days = seconds / 86400;
    u32 secondOfDay = (u32)(seconds % 86400);
    i64 year;
    CivilFromDays((i64)days - DAYS_1601_TO_1970, &year, &desc->month, &desc->day);
    desc->year = (u32)year;
    desc->dayOfWeek = (u32)((days + 1) % 7);  // 1601-01-01 was a Monday
    desc->hour = secondOfDay / 3600;
    desc->minute = secondOfDay / 60 % 60;
    desc->second = secondOfDay % 60;
}

void OsTimeGetLocalDesc(u64 fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    // The subtraction is signed, so times before 1970 become negative instead of wrapping.
    time_t t = (time_t)((i64)(fileTime / FILETIME_PER_SECOND) - (i64)SECONDS_1601_TO_1970);
    tm local;
    if (!localtime_r(&t, &local)) {
        // Without a local conversion the fields are filled in UTC, so the caller still gets a
        // whole record.
        OsTimeGetDesc(fileTime, desc);
        return;
    }
    desc->year = (u32)(local.tm_year + 1900);
    desc->month = (u32)local.tm_mon + 1;
    desc->day = (u32)local.tm_mday;
    desc->dayOfWeek = (u32)local.tm_wday;
    desc->hour = (u32)local.tm_hour;
    desc->minute = (u32)local.tm_min;
    desc->second = (u32)local.tm_sec;
}

// Refuses a date that does not exist by returning 0, which is also the value of 1601-01-01
// 00:00:00. The day of the week is not read.
u64 OsTimeFromDesc(const OsTimeDesc* desc) {
    ASSERT(desc);
    if (desc->year < OS_TIME_YEAR_MIN || desc->year > OS_TIME_YEAR_MAX)
        return 0;
    if (desc->month < 1 || desc->month > 12)
        return 0;
    if (desc->day < 1 || desc->day > DaysInMonth(desc->year, desc->month))
        return 0;
    if (desc->hour > 23 || desc->minute > 59 || desc->second > 59)
        return 0;
    i64 days = DaysFromCivil(desc->year, desc->month, desc->day) + DAYS_1601_TO_1970;
    u64 seconds = (u64)days * 86400 + desc->hour * 3600u + desc->minute * 60u + desc->second;
    return seconds * FILETIME_PER_SECOND;
}

u32 OsTimeClockStyleFromFormat(const char* format) {
    ASSERT(format);
    CFormatOut out;
    TranslateFormat(format, &out);
    const char* text = out.buf;
    bool twoDigit = ContainsNoCase(text, "hh");
    // Case matters here: 'H' comes only from 24-hour fields. "%T" gives "HH:mm:ss", so 24-hour
    // with two digits; "%l:%M %p" gives "h:mm tt", so AM/PM alone.
    if (Contains(text, 'H'))
        return OS_TIME_CLOCK_24HOUR | (twoDigit ? OS_TIME_CLOCK_TWO_DIGIT : 0);
    return (twoDigit ? OS_TIME_CLOCK_TWO_DIGIT : 0) | (Contains(text, 't') ? OS_TIME_CLOCK_AMPM : 0);
}

u32 OsTimeGetClockStyle() {
    // The user's format from the environment, whatever locale the program itself runs in.
    locale_t locale = newlocale(LC_TIME_MASK, "", (locale_t)0);
    if (!locale)
        locale = newlocale(LC_TIME_MASK, "C", (locale_t)0);
    ASSERT(locale);
    u32 style = OsTimeClockStyleFromFormat(nl_langinfo_l(T_FMT, locale));
    // The format string belongs to the locale, so the locale is freed only after the style has
    // been read from it.
    freelocale(locale);
    return style;
}

u64 OsTimeGetCounter() {
    timespec ts;
    // The call stands outside the ASSERT, so it runs whatever the macro expands to.
    int result = clock_gettime(CLOCK_MONOTONIC, &ts) == 0;
    ASSERT(result);
    return (u64)ts.tv_sec * COUNTER_FREQUENCY + (u64)ts.tv_nsec;
}

u64 OsTimeCounterToUs(u64 ticks) {
    return (u32)(ticks * 1000000u / COUNTER_FREQUENCY);
}

u64 OsTimeCounterToMs(u64 ticks) {
    return ticks * 1000u / COUNTER_FREQUENCY;
}
