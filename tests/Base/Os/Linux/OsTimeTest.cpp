/*
 * Pins down how file times, counted in 100-nanosecond units from 1601, turn into calendar fields
 * and back. Small tables hold the edge cases, and Python's datetime supplies the expected answers
 * for a large random sample, which stops at year 9999. Expected fields pass through one shared
 * comparison, while the way back is checked against the file time cut to whole seconds. The zone
 * and locale tests change process-wide environment variables and put them back, so they must not
 * overlap with other code reading those variables.
 */
#include "Base/Os/OsTime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "Support/PythonOracle.h"

namespace {

constexpr u64 FILETIME_PER_SECOND = 10000000;

// Fields stand in the same order as the initializers of OsTimeDesc. dayOfWeek counts from Sunday
// as 0, so Monday 1 January 1900 has 1.
struct Date { u32 year, month, day, dayOfWeek, hour, minute, second; };

// Uses EXPECT, not ASSERT, so one call reports each field that differs. A mismatch does not stop
// the caller, which has to test for failure itself if it wants to end early.
void ExpectDesc(const OsTimeDesc& desc, const Date& date, const std::string& context) {
    EXPECT_EQ(desc.year, date.year) << context;
    EXPECT_EQ(desc.month, date.month) << context;
    EXPECT_EQ(desc.day, date.day) << context;
    EXPECT_EQ(desc.dayOfWeek, date.dayOfWeek) << context;
    EXPECT_EQ(desc.hour, date.hour) << context;
    EXPECT_EQ(desc.minute, date.minute) << context;
    EXPECT_EQ(desc.second, date.second) << context;
}

// The low 16 bits count days from 1 January 1900 and the high 16 bits count minutes. The shift
// binds tighter than the OR, so 1 | 90 << 16 is one day and 90 minutes: 2 January, 01:30.
TEST(OsTimeTest, DayMinuteDatesCountFrom1900) {
    struct Row { u32 packed; Date date; };
    const Row rows[] = {
        {0, {1900, 1, 1, 1, 0, 0, 0}},
        {1 | 90 << 16, {1900, 1, 2, 2, 1, 30, 0}},
        {0xFFFF, {2079, 6, 6, 2, 0, 0, 0}},
    };
    // From 1601 to 1900 lie 109207 days; times 86400 seconds and 10000000 units this gives the
    // number here.
    EXPECT_EQ(OsTimeFromDayMinute(0), 94354848000000000ull);
    for (const Row& row : rows) {
        OsTimeDesc desc;
        OsTimeGetDesc(OsTimeFromDayMinute(row.packed), &desc);
        ExpectDesc(desc, row.date, std::to_string(row.packed));
    }
}

// Zero is the answer for a rejected date, so the valid row at the lower limit is one second past
// the epoch to stay distinguishable. Years run from 1601 to 30827, 1900 is no leap year but 2000
// is, and second 60 is refused. The weekday is ignored on input: 99 still passes.
TEST(OsTimeTest, InvalidDatesGiveZero) {
    struct Row { OsTimeDesc desc; bool valid; };
    const Row rows[] = {
        {{2024, 13, 1, 0, 0, 0, 0}, false},  {{2024, 0, 1, 0, 0, 0, 0}, false},
        {{2024, 4, 31, 0, 0, 0, 0}, false},  {{2024, 4, 30, 0, 0, 0, 0}, true},
        {{2023, 2, 29, 0, 0, 0, 0}, false},  {{2024, 2, 29, 0, 0, 0, 0}, true},
        {{1900, 2, 29, 0, 0, 0, 0}, false},  {{2000, 2, 29, 0, 0, 0, 0}, true},
        {{2024, 1, 0, 0, 0, 0, 0}, false},   {{2024, 1, 1, 0, 24, 0, 0}, false},
        {{2024, 1, 1, 0, 23, 60, 0}, false}, {{2024, 1, 1, 0, 23, 59, 60}, false},
        {{1600, 12, 31, 0, 23, 59, 59}, false}, {{1601, 1, 1, 0, 0, 0, 1}, true},
        {{30827, 12, 31, 0, 23, 59, 59}, true}, {{30828, 1, 1, 0, 0, 0, 0}, false},
        {{0xFFFFFFFF, 1, 1, 0, 0, 0, 0}, false}, {{2024, 1, 1, 99, 0, 0, 0}, true},
    };
    for (const Row& row : rows) {
        u64 fileTime = OsTimeFromDesc(&row.desc);
        EXPECT_EQ(fileTime != 0, row.valid) << row.desc.year << "-" << row.desc.month << "-" << row.desc.day
                                            << " " << row.desc.hour << ":" << row.desc.minute << ":" << row.desc.second;
    }
    OsTimeDesc first = {1601, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(OsTimeFromDesc(&first), 0u) << "the epoch itself is file time 0";
}

TEST(OsTimeTest, DatesBeyondPythonsRangeRoundTrip) {
    // The first value is the last whole second of year 9999. All three are multiples of a second,
    // so they must come back unchanged.
    const u64 fileTimes[] = {2650467743990000000ull, 9000000000000000000ull, 9200000000000000000ull};
    for (u64 fileTime : fileTimes) {
        OsTimeDesc desc;
        OsTimeGetDesc(fileTime, &desc);
        EXPECT_EQ(OsTimeFromDesc(&desc), fileTime - fileTime % FILETIME_PER_SECOND) << fileTime;
    }
    OsTimeDesc last = {30827, 12, 31, 0, 23, 59, 59};
    OsTimeDesc desc;
    // Adds the largest fraction that still belongs to the last second; it must not carry into year
    // 30828. The weekday went in as 0 and comes out as 5, because it is computed from the date.
    OsTimeGetDesc(OsTimeFromDesc(&last) + 9999999, &desc);
    ExpectDesc(desc, {30827, 12, 31, 5, 23, 59, 59}, "last second");
    OsTimeGetDesc(~0ull, &desc);  // every file time has a date, even past year 30827
    EXPECT_EQ(desc.year, 60056u);
}

// Python's datetime answers for 10,000 instants up to year 9999, 10,000 packed day-minute
// dates and 10,000 field sets that are often invalid.
const char* const OS_TIME_ORACLE = R"PY(
import random
from datetime import datetime, timedelta
EPOCH = datetime(1601, 1, 1)
def filetime(dt):
    return (dt - EPOCH) // timedelta(microseconds=1) * 10
def fields(dt):
    return "%d %d %d %d %d %d %d" % (dt.year, dt.month, dt.day, dt.isoweekday() % 7, dt.hour, dt.minute, dt.second)
rng = random.Random(2143)
top = filetime(datetime(9999, 12, 31, 23, 59, 59, 999999)) + 9
for _ in range(10000):
    ft = rng.randrange(top + 1)
    print("T", ft, fields(EPOCH + timedelta(microseconds=ft // 10)))
for _ in range(10000):
    packed = rng.randrange(2**32)
    dt = datetime(1900, 1, 1) + timedelta(days=packed & 0xFFFF, minutes=packed >> 16)
    print("P", packed, filetime(dt), fields(dt))
for _ in range(10000):
    f = [rng.randrange(1595, 1610) if rng.random() < 0.1 else rng.randrange(1601, 10000),
         rng.randrange(0, 14), rng.randrange(0, 33), rng.randrange(0, 25), rng.randrange(0, 61), rng.randrange(0, 61)]
    try:
        ft = filetime(datetime(*f))
    except ValueError:
        ft = 0
    if f[0] < 1601:
        ft = 0
    print("D", *f, ft)
)PY";

TEST(OsTimeTest, ConversionsAgreeWithPythonDatetime) {
    std::vector<std::string> lines = PythonOracleRun(OS_TIME_ORACLE);
    // Without the count, a script that printed nothing would let the loop pass with no checks.
    ASSERT_EQ(lines.size(), 30000u);
    int invalid = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        char kind;
        in >> kind;
        // A T line holds a file time and its fields; a P line puts the packed value first, then
        // the file time. Both then share the same checks in each direction.
        if (kind == 'T' || kind == 'P') {
            u64 value, fileTime;
            Date date;
            in >> value;
            if (kind == 'P')
                in >> fileTime;
            else
                fileTime = value;
            in >> date.year >> date.month >> date.day >> date.dayOfWeek >> date.hour >> date.minute >> date.second;
            if (kind == 'P') {
                ASSERT_EQ(OsTimeFromDayMinute((u32)value), fileTime) << line;
            }
            OsTimeDesc desc;
            OsTimeGetDesc(fileTime, &desc);
            ExpectDesc(desc, date, line);
            ASSERT_EQ(OsTimeFromDesc(&desc), fileTime - fileTime % FILETIME_PER_SECOND) << line;
        } else {
            // D lines carry no weekday, so that field keeps the zero set here.
            OsTimeDesc desc = {};
            u64 fileTime;
            in >> desc.year >> desc.month >> desc.day >> desc.hour >> desc.minute >> desc.second >> fileTime;
            ASSERT_EQ(OsTimeFromDesc(&desc), fileTime) << line;
            invalid += fileTime == 0;
        }
        // ExpectDesc does not stop the test, so this ends it at the first bad line instead of
        // printing thousands of failures.
        if (HasFailure())
            return;
    }
    // Months 0 and 13 alone spoil about 2 in 14 of the field sets, some 1400 of 10000, so the
    // threshold leaves room.
    EXPECT_GT(invalid, 1000) << "the field sets must exercise the rejection";
}

// Sets TZ for the life of the object.
class CZone {
public:
    explicit CZone(const char* zone) {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        // The text is copied before setenv, which may invalidate the pointer getenv returned.
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value.
        tzset();
    }
    ~CZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, which the saved string alone cannot do; the two can
    // select different zones.
    bool        m_had;
    std::string m_old;
};

TEST(OsTimeTest, LocalDescAppliesTheZoneOffsetOfThatInstant) {
    struct Row { const char* zone; Date utc; Date local; };
    // POSIX zone strings count hours west of UTC, so IST-5:30 is ahead: 20:00 becomes 01:30 on the
    // next day. EST5EDT is 4 hours behind in July but 5 in January, which moves 03:30:15 on 1
    // January into the previous year.
    const Row rows[] = {
        {"UTC0", {2021, 7, 1, 4, 12, 0, 0}, {2021, 7, 1, 4, 12, 0, 0}},
        {"EST5EDT,M3.2.0,M11.1.0", {2021, 7, 1, 4, 12, 0, 0}, {2021, 7, 1, 4, 8, 0, 0}},
        {"EST5EDT,M3.2.0,M11.1.0", {2021, 1, 1, 5, 3, 30, 15}, {2020, 12, 31, 4, 22, 30, 15}},
        {"IST-5:30", {2024, 2, 29, 4, 20, 0, 0}, {2024, 3, 1, 5, 1, 30, 0}},
        {"IST-5:30", {1960, 7, 1, 5, 20, 0, 0}, {1960, 7, 2, 6, 1, 30, 0}},
    };
    for (const Row& row : rows) {
        CZone zone(row.zone);
        OsTimeDesc utc = {row.utc.year, row.utc.month, row.utc.day, 0, row.utc.hour, row.utc.minute, row.utc.second};
        // The added fraction of 0.1234567 seconds must vanish. For the 1960 row, which lies before
        // 1970, rounding toward zero from the Unix epoch would show second 1 instead of 0.
        u64 fileTime = OsTimeFromDesc(&utc) + 1234567;
        OsTimeDesc desc;
        OsTimeGetLocalDesc(fileTime, &desc);
        ExpectDesc(desc, row.local, std::string(row.zone) + " " + std::to_string(row.utc.year));
    }
}

TEST(OsTimeTest, ClockStyleFollowsTheHourConversions) {
    struct Row { const char* format; u32 style; };
    const Row rows[] = {
        {"%k:%M", 1},               // 24-hour, one digit
        {"%H:%M:%S", 5},            // 24-hour, two digits
        {"%l:%M %p", 2},            // 12-hour, one digit, marker
        {"%I:%M:%S %p", 6},         // 12-hour, two digits, marker
        {"%T", 5},
        {"%R", 5},
        {"%r", 6},
        {"%I:%M", 4},               // 12-hour without a marker
        {"%p %l:%M:%S", 2},
        {"%-I:%M %P", 2},           // unpadded 12-hour
        {"%-H:%M", 1},              // unpadded 24-hour
        {"%0k:%M", 5},
        {"%OH:%OM", 5},
        {"%Hh%M", 5},               // literal letters are no fields
        {"%l h %M", 0},
        {"", 0},
        {"%", 0},
        {"%%H", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OsTimeClockStyleFromFormat(row.format), row.style) << row.format;
}

TEST(OsTimeTest, ClockStyleReadsTheEnvironmentsLocale) {
    const char* old = getenv("LC_ALL");
    std::string saved = old ? old : "";
    // LC_ALL outranks LC_TIME and LANG, so the machine's own settings cannot affect the result.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(OsTimeGetClockStyle(), 5u);  // "%H:%M:%S"
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(OsTimeGetClockStyle(), 5u) << "an unknown locale falls back to C";
    // Only whether old was null matters by now; the text comes from the copy, since setenv may
    // have invalidated the pointer.
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(OsTimeTest, CounterConversionsScaleDifferences) {
    u64 start = OsTimeGetCounter();
    auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The counter is read first at both ends, so its span can exceed the wall span only by the gap
    // between the two starting reads. The 1000 microseconds of slack below cover that gap.
    u64 ticks = OsTimeGetCounter() - start;
    auto wallUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_GE(OsTimeCounterToMs(ticks), 30u);
    EXPECT_LE(OsTimeCounterToUs(ticks), (u64)wallUs + 1000);
    EXPECT_GE(OsTimeCounterToUs(ticks), 30000u);

    // A tick is a nanosecond and fractions are cut off. In the last row 5000000000 microseconds
    // wrap to 705032704, yet the milliseconds stay 5000000, so they cannot be derived from the
    // wrapped value.
    struct Row { u64 ticks, us, ms; };
    const Row rows[] = {
        {0, 0, 0},
        {999, 0, 0},
        {1000000000, 1000000, 1000},
        {3600000000000ull, 3600000000ull, 3600000},
        {5000000000000ull, 5000000000ull & 0xFFFFFFFF, 5000000},  // the microseconds keep 32 bits
    };
    for (const Row& row : rows) {
        EXPECT_EQ(OsTimeCounterToUs(row.ticks), row.us) << row.ticks;
        EXPECT_EQ(OsTimeCounterToMs(row.ticks), row.ms) << row.ticks;
    }
}

// EXPECT_EXIT runs the call in a child process, which must exit with code 1 and name desc on its
// error output.
TEST(OsTimeDeathTest, NullDescAsserts) {
    EXPECT_EXIT(OsTimeGetDesc(0, nullptr), testing::ExitedWithCode(1), "desc");
    EXPECT_EXIT(OsTimeGetLocalDesc(0, nullptr), testing::ExitedWithCode(1), "desc");
}

}  // namespace
