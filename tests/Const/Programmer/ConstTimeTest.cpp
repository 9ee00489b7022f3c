// Date and time texts in a fixed time zone (TZ), checked against Python's datetime with zoneinfo.
#include "Const/Programmer/ConstTime.h"

#include "Engine/Text/Text.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// File times count units of 100 ns from 1601. This is the count at the start of 1970, and each
// second adds 10000000.
constexpr u64 FILETIME_1970 = 116444736000000000ull;
constexpr const char* ZONE = "America/New_York";

u64 FileTime(i64 unixSeconds) {
    return FILETIME_1970 + (u64)unixSeconds * 10000000ull;
}

// Widens byte by byte, which is right only for ASCII; the digits compared here are.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Runs each test with TZ set to ZONE and puts the former state back afterwards. Whether TZ existed
// is kept apart from its text, since an empty TZ and a missing one are different settings.
class ConstTimeTest : public testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("TZ");
        m_hadTz = old != nullptr;
        // The text is copied because the setenv below can invalidate the pointer from getenv.
        if (old)
            m_oldTz = old;
        setenv("TZ", ZONE, 1);
        // The C library is sure to take up a changed TZ only after tzset; TearDown calls it again
        // for the same reason.
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        TextRecycleBuffers();
    }
    bool        m_hadTz = false;
    std::string m_oldTz;
};

}  // namespace

TEST_F(ConstTimeTest, ClocksAndDatesAsPythonSeesThem) {
    // Times around the daylight-saving changes, midnight and noon, and spread over the years.
    std::vector<i64> times = {0, 1710054000, 1710054000 + 3600, 1730613600, 1730613600 + 3600, 1704085500,
                              1704128400, 1704171540, 951782400, 4102444800};
    for (i64 t = 1000000000; t < 1900000000; t += 37987654)
        times.push_back(t);
    std::ostringstream script;
    // One script answers for all times, with a line of eight numbers for each, in the order of the
    // list. isoweekday is 7 on Sunday, so % 7 makes Sunday 0, the first entry of days.
    script << "import datetime, zoneinfo\nz = zoneinfo.ZoneInfo('" << ZONE << "')\nfor t in [";
    for (i64 t : times)
        script << t << ",";
    script << "]:\n"
              "    l = datetime.datetime.fromtimestamp(t, z)\n"
              "    u = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)\n"
              "    print(l.hour, l.minute, (l.isoweekday() % 7), l.day, l.month, l.year, u.hour, u.minute)\n";
    const std::vector<std::string> lines = PythonOracleRun(script.str());
    ASSERT_EQ(lines.size(), times.size());
    const u32 days[7] = {1592, 1593, 1594, 1595, 1596, 1597, 1598};
    for (size_t n = 0; n < times.size(); ++n) {
        std::istringstream in(lines[n]);
        u32 hour, minute, weekday, day, month, year, utcHour, utcMinute;
        in >> hour >> minute >> weekday >> day >> month >> year >> utcHour >> utcMinute;
        const u64 ft = FileTime(times[n]);
        char buf[8];
        auto two = [&](u32 v) {
            snprintf(buf, sizeof(buf), "%02u", v);
            return Wide(buf);
        };
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const u32 twelve = hour % 12 ? hour % 12 : 12;
        struct Case {
            u32            flags;
            std::u16string hour;
            u32            textId;
            std::u16string minute;
            u32            amPmHour;
        };
        // The flags add up: 1 is the 24-hour clock, 2 the AM/PM text 1634, 4 a two-digit hour and
        // 8 universal time. So 10 is universal time with AM/PM, where 17:05 becomes 5, 05 and the
        // marker 1633.
        const Case cases[] = {
            {0, Wide(std::to_string(twelve)), 100275, two(minute), hour},
            {2, Wide(std::to_string(twelve)), 1634, two(minute), hour},
            {6, two(twelve), 1634, two(minute), hour},
            {1, Wide(std::to_string(hour)), 100275, two(minute), hour},
            {5, two(hour), 100275, two(minute), hour},
            {9, Wide(std::to_string(utcHour)), 100275, two(utcMinute), utcHour},
            {10, Wide(std::to_string(utcHour % 12 ? utcHour % 12 : 12)), 1634, two(utcMinute), utcHour},
        };
        for (const Case& c : cases) {
            // The marker is passed in every case, also where the flags do not ask for AM/PM, and
            // follows the hour of the clock shown: the universal hour for flags 9 and 10.
            const std::u16string marker = TextEncodeId(c.amPmHour < 12 ? 1632 : 1633);
            const std::u16string want = TextEncodeIdParams(
                c.textId, {{7, c.hour.c_str()}, {8, c.minute.c_str()}, {12, marker.c_str()}});
            EXPECT_EQ(std::u16string(ConstTimeFormatClock(ft, c.flags)), want) << times[n] << " flags " << c.flags;
        }
        const std::u16string dayName = TextEncodeId(days[weekday]);
        const std::u16string monthName = TextEncodeId(1605 + month);
        EXPECT_EQ(std::u16string(ConstTimeFormatDate(ft)),
                  std::u16string(TextEncodeIdParams(1631, {{10, dayName.c_str()}, {2, day}, {12, monthName.c_str()}, {4, year}})))
            << times[n];
        EXPECT_EQ(std::u16string(ConstTimeFormatDateNumeric(ft, 1)),
                  std::u16string(TextEncodeIdParams(1630, {{2, day}, {3, month}, {4, year}})));
        EXPECT_EQ(std::u16string(ConstTimeFormatDateNumeric(ft, 0)),
                  std::u16string(TextEncodeIdParams(61774, {{2, day}, {3, month}, {4, year}})));
        // The round's results have been compared by now, and dayName and monthName are copies, so
        // nothing here still reads the recycled buffers.
        TextRecycleBuffers();
    }
}

TEST_F(ConstTimeTest, FiveMinutesPastMidnight) {
    // 2024-01-02 00:05 in New York is 05:05 universal time.
    const u64 ft = FileTime(1704171900);
    const std::u16string am = TextEncodeId(1632);
    EXPECT_EQ(std::u16string(ConstTimeFormatClock(ft, 2)),
              std::u16string(TextEncodeIdParams(1634, {{7, u"12"}, {8, u"05"}, {12, am.c_str()}})));
    EXPECT_EQ(std::u16string(ConstTimeFormatClock(ft, 1)),
              std::u16string(TextEncodeIdParams(100275, {{7, u"0"}, {8, u"05"}, {12, am.c_str()}})));
    // Flags 3 ask for the 24-hour clock and AM/PM together, which exclude each other.
    EXPECT_DEATH(ConstTimeFormatClock(ft, 3), "!showAmPm \\|\\| !use24");
}

TEST_F(ConstTimeTest, DurationsAndElapsedTimes) {
    struct Duration {
        u32         seconds;
        const char* hours;  // null: the form without hours
        const char* minutes;
        const char* rest;
    };
    // From 3600 seconds on, the form with hours is used. Hours get at least two digits and neither
    // wrap at a day nor stop at 99: 360000 gives 100, 00 and 00.
    const Duration durations[] = {
        {0, nullptr, "00", "00"},  {59, nullptr, "00", "59"}, {61, nullptr, "01", "01"}, {3599, nullptr, "59", "59"},
        {3600, "01", "00", "00"}, {3661, "01", "01", "01"},  {359999, "99", "59", "59"}, {360000, "100", "00", "00"},
    };
    for (const Duration& d : durations) {
        // The temporary strings behind c_str live until the end of this whole statement, so they
        // are still there while the text is encoded and copied into want.
        const std::u16string want =
            d.hours ? std::u16string(TextEncodeIdParams(31895, {{7, Wide(d.hours).c_str()}, {8, Wide(d.minutes).c_str()}, {9, Wide(d.rest).c_str()}}))
                    : std::u16string(TextEncodeIdParams(31896, {{8, Wide(d.minutes).c_str()}, {9, Wide(d.rest).c_str()}}));
        EXPECT_EQ(std::u16string(ConstTimeFormatDuration(d.seconds)), want) << d.seconds;
    }
    struct Elapsed {
        u32 seconds, unit, count;
    };
    // Only the largest unit that fits is shown, rounded down: 3599 seconds are 59 of unit 1, and
    // 3600 are 1 of unit 2.
    const Elapsed elapsed[] = {{0, 0, 0}, {59, 0, 59}, {60, 1, 1}, {3599, 1, 59}, {3600, 2, 1}, {86400 * 3, 3, 3},
                               {604800 * 2, 4, 2}, {2629744, 5, 1}, {31556926 * 2, 6, 2}};
    for (const Elapsed& e : elapsed) {
        const std::u16string unit = TextEncodeId(1636 + e.unit);
        EXPECT_EQ(std::u16string(ConstTimeFormatElapsed(e.seconds)),
                  std::u16string(TextEncodeIdParams(1635, {{1, e.count}, {10, unit.c_str()}})))
            << e.seconds;
    }
    const std::u16string hours = TextEncodeId(1638);
    const std::u16string minutes = TextEncodeId(1637);
    // The 59 seconds left over are dropped, not rounded up to 26 minutes.
    EXPECT_EQ(std::u16string(ConstTimeFormatHoursMinutes(3 * 3600 + 25 * 60 + 59)),
              std::u16string(TextEncodeIdParams(59835, {{1, 3u}, {10, hours.c_str()}, {2, 25u}, {11, minutes.c_str()}})));
    EXPECT_EQ(ConstTimeGetMonthName(1, 0), 1606u);
    // A second argument of 1 picks another list of names: month 12 is 1617 in the first list and
    // 1629 here.
    EXPECT_EQ(ConstTimeGetMonthName(12, 1), 1629u);
    EXPECT_DEATH(ConstTimeGetMonthName(0, 0), "month");
    EXPECT_DEATH(ConstTimeGetMonthName(13, 0), "month < arrsize\\(s_monthStr\\)");
    EXPECT_DEATH(ConstTimeFormatElapsedDesc({7, 1}), "simpleElapsedDesc.timeUnit < arrsize\\(s_unitStrs\\)");
}
