#include "Support/EvtTestUtil.h"

#include "Base/Os/DataFolder.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"

#include "Support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <sys/prctl.h>

using namespace evttest;

namespace {

using EventSchedTest = EvtTest;

u32 g_pumps;
u32 g_schedRenders;
std::vector<u64> g_frameStarts;
void CountRender(const EventInfo*, const void*) {
    ++g_schedRenders;
    g_frameStarts.push_back(EventContextGetActive()->frameStart);
}
void StartCounting(const EventInfo*, const void*) {
    ++g_pumps;
    EventRegisterHandler(EVENT_RENDER, CountRender, 0);
}

TEST_F(EventSchedTest, WithoutContextTheProcedureHasNoWish) {
    EXPECT_EQ(EventSchedulerIdleProc(ExeTimeGetMs(), 1), EVENT_SCHED_NO_CONTEXT);
}

TEST_F(EventSchedTest, OnlyTheBoundWorkerRunsThePumpAndOnceInEachCall) {
    g_pumps = g_schedRenders = 0;
    EventContext* context = EventContextCreate(StartCounting, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    u32 now = context->createTime;
    // Another worker is told to come back in a millisecond and leaves the context alone.
    EXPECT_EQ(EventSchedulerIdleProc(now, TEST_WORKER + 1), 1u);
    EXPECT_EQ(g_pumps, 0u);
    // Unpaced: every call of the bound worker runs exactly one pump, whatever the clock says.
    const struct {
        i32 step;
        u32 renders;  // after the call
    } rows[] = {{0, 0}, {0, 1}, {16, 2}, {1, 3}, {0, 4}, {600000, 5}};
    for (const auto& row : rows) {
        now += (u32)row.step;
        EXPECT_EQ(EventSchedulerIdleProc(now, TEST_WORKER), 0u);
        EXPECT_EQ(g_pumps, 1u);
        EXPECT_EQ(g_schedRenders, row.renders) << row.step;
        EXPECT_EQ(EventSchedulerIdleProc(now, TEST_WORKER + 2), 1u);
    }
    EXPECT_EQ(context->threadId, TEST_WORKER);
    {
        ActiveScope active(context);
        EventContextClose();
    }
    EXPECT_EQ(EventSchedulerIdleProc(now, TEST_WORKER), 0u);
    EXPECT_EQ(EventSchedulerIdleProc(now, TEST_WORKER), EVENT_SCHED_NO_CONTEXT);
}

// The bound worker sleeps to the start of each frame's spin: its timers must not be deferred by
// the kernel's default slack (tens of microseconds of a 250 us spin). Only that worker changes.
TEST_F(EventSchedTest, TheBoundWorkerAsksForTimersWithoutSlack) {
    EvtTestSetCreateBinding(0);  // the first worker that runs it binds it, as in the pool
    EventContext* context = EventContextCreate(StartCounting, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->threadId, 0u);
    const u32 now = context->createTime;
    // Each call on a fresh thread: {slack before the call, slack after it}.
    auto slackAround = [now](u32 worker, u32 expected) {
        std::pair<long, long> slack;
        std::thread([&] {
            slack.first = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
            EXPECT_EQ(EventSchedulerIdleProc(now, worker), expected);
            slack.second = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        }).join();
        return slack;
    };
    const auto bound = slackAround(TEST_WORKER, 0);      // binds the context
    const auto other = slackAround(TEST_WORKER + 1, 1);  // is sent away
    EXPECT_EQ(context->threadId, TEST_WORKER);
    EXPECT_GT(bound.first, 1);
    EXPECT_EQ(bound.second, 1);
    EXPECT_GT(other.first, 1);
    EXPECT_EQ(other.second, other.first);
    {
        ActiveScope active(context);
        EventContextClose();
    }
    while (EventSchedulerIdleProc(ExeTimeGetMs(), TEST_WORKER) != EVENT_SCHED_NO_CONTEXT) {
    }
}

TEST_F(EventSchedTest, PacedFramesStartNoSoonerThanTheIntervalAndThePumpWaitsForItsDueTime) {
    g_pumps = g_schedRenders = 0;
    g_frameStarts.clear();
    const struct {
        u32 rate;
        u64 intervalUs;
    } rates[] = {{60, 16666}, {400, 2500}, {7, 142857}};
    for (const auto& rate : rates) {
        EventSetFrameRate(rate.rate);
        EXPECT_EQ(EventGetFrameRate(), rate.rate);
        EXPECT_EQ(s_frameIntervalUs, rate.intervalUs);
    }
    EventSetFrameRate(60);
    EventContext* context = EventContextCreate(StartCounting, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);

    // After a pump the context is due again within the interval, on the millisecond clock; a
    // call before that runs nothing and still hands the worker back with 0.
    while (g_schedRenders < 1)
        EXPECT_EQ(EventSchedulerIdleProc(ExeTimeGetMs(), TEST_WORKER), 0u);
    const u32 due = context->schedule.Get().time;
    EXPECT_GE((i32)(due - context->lastPumpTime), 0);
    EXPECT_LE((i32)(due - context->lastPumpTime), 16);
    for (u32 early : {1u, 2u, 5u})
        EXPECT_EQ(EventSchedulerIdleProc(due - early, TEST_WORKER), 0u);
    EXPECT_EQ(g_schedRenders, 1u);

    // On the real clock: each frame starts a whole interval or more after the previous one.
    while (g_schedRenders < 12)
        EXPECT_EQ(EventSchedulerIdleProc(ExeTimeGetMs(), TEST_WORKER), 0u);
    for (size_t i = 1; i < g_frameStarts.size(); ++i)
        EXPECT_GE(g_frameStarts[i] - g_frameStarts[i - 1], 16666u) << i;

    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    // The close makes it due at once; only the interval's own pacing remains.
    while (EventSchedulerIdleProc(ExeTimeGetMs(), TEST_WORKER) != EVENT_SCHED_NO_CONTEXT) {
    }
    EventSetFrameRate(0);
}

// ---- A failing pump ----------------------------------------------------------------------------------
void StartThrows(const EventInfo*, const void*) {
    EventContextSetMapId(7);
    throw std::runtime_error("pump failed");
}

void StartFaults(const EventInfo*, const void*) {
    EventContextSetMapId(7);
    volatile int* volatile unmapped = (volatile int*)0x10;  // a fault, not a null store the sanitizer traps
    *unmapped = 1;
}

class EventSchedCrashTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps the parent's folder
        // As EvtTest: no quit left pending by a test before this one in the same process.
        EvtTestReset();
        EventSetFrameRate(0);
        EvtTestSetCreateBinding(TEST_WORKER);
    }
    void TearDown() override {
        EvtTestSetCreateBinding(0);
        TempDirTest::TearDown();
    }
};

TEST_F(EventSchedCrashTest, FailingPumpAddsTheGameContextToTheCrashReport) {
    struct Case {
        const char* what;
        EventHandler start;
    };
    for (const Case& c : {Case{"exception", StartThrows}, Case{"processor fault", StartFaults}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(m_dir / "Quillfen.log");
        EXPECT_EXIT(
            {
                std::u16string dir = vytest::Wide(m_dir);
                OsSetDataFolder(dir.c_str());
                ErrSetReportFolder(dir.c_str());
                EventContext* context = EventContextCreate(c.start, 0, nullptr, nullptr);
                EventSchedulerIdleProc(context->createTime, TEST_WORKER);
            },
            testing::ExitedWithCode(1), "");
        std::ifstream in(m_dir / "Quillfen.log", std::ios::binary);
        std::stringstream log;
        log << in.rdbuf();
        // Interactive, started and dispatching a live event: 0x241; the section appears once.
        const std::string section = "*--> Game Context <--*\r\nMapId: 7\r\nFlags: 0x241\r\nElapsedTime: 00:00:0";
        size_t at = log.str().find(section);
        EXPECT_NE(at, std::string::npos) << log.str().substr(0, 400);
        EXPECT_EQ(log.str().find(section, at + 1), std::string::npos);
    }
}

}  // namespace
