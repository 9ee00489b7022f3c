/*
 * Checks that the time getters switch between the live clock and a clock kept in the current
 * property context, and that conversions between file time and seconds since 2001 are exact. A
 * context's clock has to be stamped by TimeContextStart before a getter reads it or
 * TimeContextAdvance moves it. The read mode and the current context outlive a single call, so
 * tests return to the live mode and the null context at their end. Misuse runs in child processes,
 * and expected conversions come from chosen boundaries and from Python's datetime.
 */
#include "Base/Rtl/Time.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Prop.h"

#include "Support/PythonOracle.h"

namespace {

// 2024-02-29 12:34:56.789 UTC as file time.
constexpr u64 STAMP = 133536836967890000ull;

// A property context of the test thread's own, made current for the test's duration.
class TimeContextTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    // The mode goes back to live first, then the context stops being current, and only then is it
    // destroyed, so the thread is not left pointing at a destroyed context.
    void TearDown() override {
        TimeUseLiveClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    TimeContext* Clock() { return (TimeContext*)m_context->slot[PROP_SLOT_TIME]; }

    PropContext* m_context = nullptr;
};

// Fails if a getter still reads a stamped clock: STAMP lies far more than one second behind the
// present.
void ExpectLiveClock() {
    u64 fileTime = TimeGetFileTime();
    // Read after fileTime on purpose: the difference is unsigned, so a file time later than this
    // one would wrap to a huge value and fail the bound of 10000000 units of 100 ns, one second.
    u64 live = ExeTimeGetFileTime();
    EXPECT_LE(live - fileTime, 10000000u) << "file time is not the live one";
    EXPECT_LT((i32)(ExeTimeGetMs() - TimeGetMs()), 1000);
    EXPECT_GE((i32)(ExeTimeGetMs() - TimeGetMs()), 0);
    EXPECT_EQ(TimeGetSeconds(), (u32)((live - TIME_2001_FILETIME) / 10000000)) << "crossed a second";
}

TEST_F(TimeContextTest, GettersReadTheLiveClockUntilContextsAreSwitchedOn) {
    TimeContextStart(STAMP, 12345);
    ExpectLiveClock();
}

TEST_F(TimeContextTest, GettersReadTheLiveClockAgainAfterTheLastContext) {
    TimeContextStart(STAMP, 12345);
    TimeUseContexts();
    EXPECT_EQ(TimeGetMs(), 12345u);
    TimeUseLiveClock();
    ExpectLiveClock();
}

TEST_F(TimeContextTest, GettersReadTheStampedContextClock) {
    TimeUseContexts();
    // The counter starts 16 ms below its 32-bit wrap. STAMP minus the 2001 origin is
    // 7309028967890000 units, so dividing by 10000000 gives 730902896 seconds and drops the .789.
    TimeContextStart(STAMP, 0xFFFFFFF0);
    EXPECT_EQ(TimeGetFileTime(), STAMP);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFFF0u);
    EXPECT_EQ(TimeGetSeconds(), 730902896u);  // 2024-02-29 12:34:56 after 2001-01-01
    EXPECT_EQ(TimeGetMinutes(), 12181714u);
    // The explicitly live getter must ignore the context mode, even though TimeGetMs answers
    // 0xFFFFFFF0 here.
    EXPECT_LT((i32)(ExeTimeGetMs() - TimeGetMsLive()), 1000);
}

TEST_F(TimeContextTest, AdvanceMovesBothClocksAndWrapsTheCounter) {
    TimeUseContexts();
    TimeContextStart(STAMP, 0xFFFFFFF0);
    EXPECT_EQ(TimeContextAdvance(0), 0xFFFFFFF0u);
    EXPECT_EQ(Clock()->realTime, STAMP);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, while the file time grows by 0x20 ms at 10000
    // units each.
    EXPECT_EQ(TimeContextAdvance(0x20), 0x10u);
    EXPECT_EQ(TimeGetMs(), 0x10u);
    EXPECT_EQ(TimeGetFileTime(), STAMP + 0x20 * 10000);
    // The largest step takes the counter from 0x10 to 0x0F, one less, yet the file time must gain
    // the full 0xFFFFFFFF ms, so its product needs 64 bits.
    EXPECT_EQ(TimeContextAdvance(0xFFFFFFFF), 0x0Fu);
    EXPECT_EQ(TimeGetFileTime(), STAMP + (0x20 + 0xFFFFFFFFull) * 10000);
}

TEST(TimeLiveTest, ContextModeWithoutAClockOfTheThreadReadsTheLiveClock) {
    // The test depends on earlier ones having cleaned up: no context is current and the default
    // one holds no clock.
    ASSERT_TRUE(PropIsDefault());
    ASSERT_EQ(PropGetSlot(PROP_SLOT_TIME), nullptr);
    TimeUseContexts();
    ExpectLiveClock();
    PropContext* empty = PropContextCreate(PROP_CONTEXT_EMPTY);
    PropContextSet(empty);
    ExpectLiveClock();
    PropContextSet(nullptr);
    PropContextDestroy(empty);
    TimeUseLiveClock();
}

TEST(TimeLiveTest, ContextModeReadsAClockStoredInTheDefaultContext) {
    TimeContext clock = {STAMP, 77};
    PropSetSlot(PROP_SLOT_TIME, &clock);
    TimeUseContexts();
    EXPECT_EQ(TimeGetMs(), 77u);
    EXPECT_EQ(TimeGetFileTime(), STAMP);
    TimeUseLiveClock();
    // The clock is a local variable, so the slot must be cleared before the function returns.
    PropSetSlot(PROP_SLOT_TIME, nullptr);
}

TEST(TimeDeathTest, MisuseOfTheContextClockAsserts) {
    struct Row {
        void (*action)();
        const char* expression;
    };
    // The lambdas capture nothing, which lets them convert to plain function pointers. The
    // expected text begins at "Assertion failed: ", so "context->realTime" cannot be satisfied by
    // the message for "!context->realTime".
    const Row rows[] = {
        {[] { TimeContextStart(0, 1); }, "realTime"},
        {[] { TimeContextStart(STAMP, 1); TimeContextStart(STAMP, 1); }, "!context->realTime"},
        {[] { TimeContextAdvance(1); }, "context->realTime"},
        {[] { TimeUseContexts(); TimeGetMs(); }, "context->realTime"},
        {[] { TimeUseContexts(); TimeGetFileTime(); }, "context->realTime"},
    };
    for (const Row& row : rows) {
        EXPECT_EXIT(
            {
                PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
                row.action();
            },
            testing::ExitedWithCode(1), std::string("Assertion failed: ") + row.expression + "\n")
            << row.expression;
    }
}

TEST(TimeDeathTest, FeedingTheClockWithoutAContextAsserts) {
    // The parentheses are escaped because the expected message is a regular expression.
    EXPECT_EXIT(TimeContextStart(STAMP, 1), testing::ExitedWithCode(1), "PropContextGet\\(\\)");
    EXPECT_EXIT(TimeContextAdvance(1), testing::ExitedWithCode(1), "PropContextGet\\(\\)");
}

TEST(TimeConversionTest, SplitDurationPicksTheLargestFittingUnit) {
    struct Row { u32 seconds, unit, count; };
    // Rows pair the last second of one unit with the first of the next. A year is 31556926
    // seconds, two less than twelve months of 2629744, so the month count stops at 11.
    const Row rows[] = {
        {0, TIME_UNIT_SECONDS, 0},         {59, TIME_UNIT_SECONDS, 59},
        {60, TIME_UNIT_MINUTES, 1},        {3599, TIME_UNIT_MINUTES, 59},
        {3600, TIME_UNIT_HOURS, 1},        {86399, TIME_UNIT_HOURS, 23},
        {86400, TIME_UNIT_DAYS, 1},        {604799, TIME_UNIT_DAYS, 6},
        {604800, TIME_UNIT_WEEKS, 1},      {2629743, TIME_UNIT_WEEKS, 4},
        {2629744, TIME_UNIT_MONTHS, 1},    {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1},    {0xFFFFFFFF, TIME_UNIT_YEARS, 136},
    };
    for (const Row& row : rows) {
        // Starting from 99 exposes a field that the split fails to write, such as the zero count
        // for zero seconds.
        TimeDuration duration = {99, 99};
        TimeSplitDuration(row.seconds, &duration);
        EXPECT_EQ(duration.unit, row.unit) << row.seconds;
        EXPECT_EQ(duration.count, row.count) << row.seconds;
    }
}

TEST(TimeConversionTest, SecondZeroIsTheStartOf2001) {
    EXPECT_EQ(TimeSecondsToFileTime(0), 126227808000000000ull);
    EXPECT_EQ(TimeFileTimeToSeconds(126227808000000000ull), 0u);
    EXPECT_EQ(TimeFileTimeToSeconds(TimeSecondsToFileTime(0xFFFFFFFF)), 0xFFFFFFFFu);
    // One unit short of a full second still truncates to second 0.
    EXPECT_EQ(TimeFileTimeToSeconds(TIME_2001_FILETIME + 9999999), 0u);
}

// Python's datetime computes the expected values for 10,000 instants of the 32-bit second
// range after 2001 and 10,000 second counts; the instants keep a random sub-second part.
const char* const TIME_ORACLE = R"PY(
import random
from datetime import datetime, timedelta
EPOCH = datetime(1601, 1, 1)
Y2001 = datetime(2001, 1, 1)
def filetime(dt):
    return (dt - EPOCH) // timedelta(microseconds=1) * 10
print("C", filetime(Y2001), (Y2001 - EPOCH) // timedelta(minutes=1))
rng = random.Random(20011)
for _ in range(10000):
    dt = Y2001 + timedelta(seconds=rng.randrange(2**32), microseconds=rng.randrange(10**6))
    ft = filetime(dt) + rng.randrange(10)
    print("F", ft, (dt - Y2001) // timedelta(seconds=1), (dt - Y2001) // timedelta(minutes=1))
for _ in range(10000):
    s = rng.randrange(2**32)
    print("S", s, filetime(Y2001 + timedelta(seconds=s)))
)PY";

TEST(TimeConversionTest, ConversionsAgreeWithPythonDatetime) {
    std::vector<std::string> lines = PythonOracleRun(TIME_ORACLE);
    // One line of constants, 10000 instants and 10000 second counts.
    ASSERT_EQ(lines.size(), 20001u);
    int instants = 0;
    TimeUseContexts();
    for (const std::string& line : lines) {
        std::istringstream in(line);
        char kind;
        in >> kind;
        if (kind == 'C') {
            u64 fileTime, minute;
            in >> fileTime >> minute;
            EXPECT_EQ(TIME_2001_FILETIME, fileTime);
            EXPECT_EQ(TIME_2001_MINUTE, minute);
        } else if (kind == 'F') {
            u64 fileTime, seconds, minutes;
            in >> fileTime >> seconds >> minutes;
            ASSERT_EQ(TimeFileTimeToSeconds(fileTime), seconds) << line;
            // The getters' arithmetic, through a context stamped with the instant.
            PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
            PropContextSet(context);
            // A clock can be started only once per context, so each instant gets a context of its
            // own.
            TimeContextStart(fileTime, 1);
            ASSERT_EQ(TimeGetSeconds(), seconds) << line;
            ASSERT_EQ(TimeGetMinutes(), minutes) << line;
            PropContextSet(nullptr);
            PropContextDestroy(context);
            ++instants;
        } else {
            u64 seconds, fileTime;
            in >> seconds >> fileTime;
            ASSERT_EQ(TimeSecondsToFileTime((u32)seconds), fileTime) << line;
        }
    }
    TimeUseLiveClock();
    // Guards against the getter checks being skipped because lines were not recognized as
    // instants.
    EXPECT_EQ(instants, 10000);
}

}  // namespace
