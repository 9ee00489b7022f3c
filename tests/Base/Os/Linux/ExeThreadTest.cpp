// Named threads on the thread list, their names, the hang watchdog and the shutdown check.
#include "Base/Os/ExeThread.h"

#include "Base/Os/DataFolder.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeThreadPrivate.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Log.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::u16string;

struct ReportedThread {
    pid_t     tid;
    u16string name;
    bool operator==(const ReportedThread&) const = default;
};

struct Report {
    u32                         atMs;
    std::vector<ReportedThread> threads;
};

std::mutex          s_reportLock;
std::vector<Report> s_threadReports;

void CaptureReport(const ErrThreadInfo* threads, u32 count) {
    Report report{ExeTimeGetMs(), {}};
    for (u32 i = 0; i < count; ++i)
        report.threads.push_back({threads[i].tid, threads[i].name});
    std::lock_guard<std::mutex> guard(s_reportLock);
    s_threadReports.push_back(report);
}

std::vector<Report> Reports() {
    std::lock_guard<std::mutex> guard(s_reportLock);
    return s_threadReports;
}

// Every line logged from now on.
class CLogLines {
public:
    CLogLines() : m_queue(LogQueueOpen(0)) {}
    ~CLogLines() { LogQueueClose(m_queue); }
    std::vector<u16string> Read() {
        u32 severity;
        while (const char16_t* text = LogQueueRead(m_queue, &severity))
            m_lines.push_back(Widen(LogTypeName(severity)) + u": " + text);
        return m_lines;
    }

private:
    LogQueue*              m_queue;
    std::vector<u16string> m_lines;
};

class ExeThreadTest : public testing::Test {
protected:
    void SetUp() override {
        s_threadReports.clear();
        ExeThreadSetReportForTest(CaptureReport);
    }
    // The watchdog's shutdown waits for every named thread of the process; the I/O pool's
    // workers stay once a test has started them (ctest runs each test in a process of its own).
    bool OtherNamedThreadsRun() { return IoPerfGet(IOPERF_THREADS_RUNNING) != 0; }
    void TearDown() override {
        ExeWatchdogSetChordProbe(nullptr);
        ExeThreadSetReportForTest(nullptr);
    }
};

// What a thread saw of itself while its procedure ran.
struct Seen {
    void*                       data = nullptr;
    u16string                   name;
    char                        systemName[16] = {};
    pid_t                       tid = 0;
    pid_t                       ownTid = 0;
    i32                         running = 0;
    std::vector<ReportedThread> listed;
};

// The entry of the thread with tid in a report; other named threads of the process (workers
// of the I/O pool started by an earlier test) may be listed beside it.
std::vector<ReportedThread> Listed(const std::vector<ReportedThread>& threads, pid_t tid) {
    std::vector<ReportedThread> found;
    for (const ReportedThread& thread : threads) {
        if (thread.tid == tid)
            found.push_back(thread);
    }
    return found;
}

u32 RecordSelf(ExeThread* thread) {
    Seen* seen = (Seen*)thread->data;
    seen->data = thread->data;
    seen->name = thread->name;
    pthread_getname_np(pthread_self(), seen->systemName, sizeof(seen->systemName));
    seen->tid = thread->tid;
    seen->ownTid = gettid();
    seen->running = IoPerfGet(IOPERF_THREADS_RUNNING);
    ExeThreadReportDeadlock(true, nullptr);
    seen->listed = Reports().back().threads;
    return 7;
}

TEST_F(ExeThreadTest, ProcedureRunsListedAndCountedWithItsDataAndKernelId) {
    const i32 running = IoPerfGet(IOPERF_THREADS_RUNNING);
    const i32 started = IoPerfGet(IOPERF_THREADS_STARTED);
    Seen seen;
    ExeThreadHandle handle = ExeThreadCreate(RecordSelf, &seen, u"Recorder");
    ASSERT_NE(handle, nullptr);
    ExeThreadJoin(handle);

    EXPECT_EQ(seen.data, &seen);
    EXPECT_EQ(seen.name, u"Recorder");
    EXPECT_STREQ(seen.systemName, "Recorder");
    EXPECT_EQ(seen.tid, seen.ownTid);
    EXPECT_NE(seen.tid, gettid());
    EXPECT_EQ(seen.running, running + 1);
    EXPECT_EQ(Listed(seen.listed, seen.tid), (std::vector<ReportedThread>{{seen.tid, u"Recorder"}}));
    EXPECT_EQ(IoPerfGet(IOPERF_THREADS_RUNNING), running);
    EXPECT_EQ(IoPerfGet(IOPERF_THREADS_STARTED), started + 1);
}

TEST_F(ExeThreadTest, NamesAreCutTo15UnitsAndTheSystemNameTo15Bytes) {
    struct Row {
        const char16_t* name;
        const char16_t* kept;
        const char*     system;
    };
    const Row rows[] = {
        {u"ABCDEFGHIJKLMNOPQRST", u"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {u"ABCDEFGHIJKLMNO", u"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        // Two-byte characters: the system name ends before the one that would be split.
        {u"ÄÖÜäöüßÄÖÜ", u"ÄÖÜäöüßÄÖÜ", "ÄÖÜäöüß"},
        {u"", u"", ""},
        {nullptr, u"", ""},
    };
    for (const Row& row : rows) {
        Seen seen;
        ExeThreadJoin(ExeThreadCreate(RecordSelf, &seen, row.name));
        EXPECT_EQ(seen.name, row.kept);
        EXPECT_STREQ(seen.systemName, row.system);
        // What the deadlock report shows.
        EXPECT_EQ(Listed(seen.listed, seen.tid), (std::vector<ReportedThread>{{seen.tid, row.kept}}));
    }
}

u32 WaitForRelease(ExeThread* thread) {
    auto* release = (std::atomic<bool>*)thread->data;
    while (!release->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

TEST_F(ExeThreadTest, TimedJoinGivesUpOnARunningThreadThatThenEndsOnItsOwn) {
    const i32 running = IoPerfGet(IOPERF_THREADS_RUNNING);
    std::atomic<bool> release{false};
    ExeThreadHandle handle = ExeThreadCreate(WaitForRelease, &release, u"Waiter");
    u32 start = ExeTimeGetMs();
    EXPECT_FALSE(ExeThreadJoinTimed(handle, 50));
    EXPECT_GE((i32)(ExeTimeGetMs() - start), 50);
    EXPECT_EQ(IoPerfGet(IOPERF_THREADS_RUNNING), running + 1);
    release = true;
    while (IoPerfGet(IOPERF_THREADS_RUNNING) != running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> released{true};
    EXPECT_TRUE(ExeThreadJoinTimed(ExeThreadCreate(WaitForRelease, &released, u"Quick"), 5000));
}

std::atomic<u32> s_probeCalls{0};
bool ChordAlwaysHeld() {
    ++s_probeCalls;
    return true;
}

TEST_F(ExeThreadTest, HeldChordGivesOneReportPerFiveSecondCheck) {
    if (OtherNamedThreadsRun())
        GTEST_SKIP() << "named threads of other tests still run";
    s_probeCalls = 0;
    std::atomic<bool> release{false};
    ExeThreadHandle handle = ExeThreadCreate(WaitForRelease, &release, u"Witness");
    ExeWatchdogSetChordProbe(ChordAlwaysHeld);
    const u32 start = ExeTimeGetMs();
    ExeWatchdogConfig(EXE_WATCHDOG_CHORD, 0);
    ExeWatchdogConfig(EXE_WATCHDOG_CHORD, 0);  // a second start does nothing
    while (Reports().size() < 2 && (i32)(ExeTimeGetMs() - start) < 4 * (i32)EXE_WATCHDOG_INTERVAL_MS)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    ExeThreadJoin(handle);
    ExeWatchdogShutdown(EXE_WAIT_INFINITE);

    std::vector<Report> reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(s_probeCalls, 2u);
    // One report a check: not sooner than a check's wait, and sooner than two of them however
    // late a busy machine runs the watchdog.
    for (const i32 took : {(i32)(reports[0].atMs - start), (i32)(reports[1].atMs - reports[0].atMs)}) {
        EXPECT_GE(took, (i32)EXE_WATCHDOG_INTERVAL_MS - 1000);
        EXPECT_LT(took, 2 * (i32)EXE_WATCHDOG_INTERVAL_MS - 1000);
    }
    for (const Report& report : reports) {
        ASSERT_EQ(report.threads.size(), 1u);
        EXPECT_EQ(report.threads[0].name, u"Witness");
        EXPECT_GT(report.threads[0].tid, 0);
    }
}

TEST_F(ExeThreadTest, ChordDoesNothingWithoutItsOptionBit) {
    if (OtherNamedThreadsRun())
        GTEST_SKIP() << "named threads of other tests still run";
    s_probeCalls = 0;
    ExeWatchdogSetChordProbe(ChordAlwaysHeld);
    ExeWatchdogConfig(EXE_WATCHDOG_CHORD, 0);
    ExeWatchdogConfig(2, EXE_WATCHDOG_CHORD);
    std::this_thread::sleep_for(std::chrono::milliseconds(EXE_WATCHDOG_INTERVAL_MS + 700));
    ExeWatchdogShutdown(EXE_WAIT_INFINITE);
    EXPECT_EQ(s_probeCalls, 0u);
    EXPECT_TRUE(Reports().empty());
}

u32 ReturnAtOnce(ExeThread*) {
    return 0;
}

TEST_F(ExeThreadTest, ShutdownAfterAllThreadsEndedReportsNothing) {
    if (OtherNamedThreadsRun())
        GTEST_SKIP() << "named threads of other tests still run";
    CLogLines log;
    ExeWatchdogConfig(EXE_WATCHDOG_CHORD, 0);
    ExeThreadJoin(ExeThreadCreate(ReturnAtOnce, nullptr, u"Brief"));
    // The shutdown wakes the watchdog rather than waiting out its check, and finds no thread to
    // wait for: well within one interval, however busy the machine is.
    const u32 start = ExeTimeGetMs();
    ExeWatchdogShutdown(EXE_WAIT_INFINITE);
    EXPECT_LT((i32)(ExeTimeGetMs() - start), (i32)EXE_WATCHDOG_INTERVAL_MS - 1000);
    EXPECT_TRUE(Reports().empty());
    for (const u16string& line : log.Read())
        EXPECT_EQ(line.find(u"Deadlock on shutdown"), u16string::npos);
}

u32 NeverEnd(ExeThread*) {
    for (;;)
        pause();
}

void PrintLogLine(u32 severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow += (char)*p;
    std::fprintf(stderr, "%s: %s\n", LogTypeName(severity), narrow.c_str());
}

// Prints the listed threads, then writes the real deadlock check report.
void PrintAndReport(const ErrThreadInfo* threads, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        std::string narrow;
        for (const char16_t* p = threads[i].name; *p; ++p)
            narrow += (char)*p;
        std::fprintf(stderr, "reported %s%s\n", narrow.c_str(), threads[i].tid ? "" : " without id");
    }
    ErrDeadlockReport(threads, count);
}

void CreateWithoutRoomForAStack() {
    LogSinkRegister(PrintLogLine);
    ExeThreadCreate(ReturnAtOnce, nullptr, u"Unborn");
}

// Threads take their default stack size from the stack limit the process started with: a
// child started under a limit of 1 TiB cannot map a stack for its first thread.
TEST_F(ExeThreadTest, FailedStartIsLoggedWithTheSystemErrorAndAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
    rlimit huge = saved;
    huge.rlim_cur = (rlim_t)1 << 40;
    if (huge.rlim_max != RLIM_INFINITY && huge.rlim_max < huge.rlim_cur)
        GTEST_SKIP() << "the hard stack limit is too low";
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &huge), 0);
    EXPECT_EXIT(CreateWithoutRoomForAStack(), testing::ExitedWithCode(1),
                "Error: .*ExeThread\\.cpp \\((11|12)\\).*_beginthreadex");
    setrlimit(RLIMIT_STACK, &saved);
}

// The process would hang at exit: it runs in a child, which says how long the wait took and
// what the crash log in a folder of its own holds.
void ShutDownWithAStuckThread() {
    char folder[] = "/tmp/vy-deadlock-XXXXXX";
    if (!mkdtemp(folder))
        _exit(2);
    std::u16string wideFolder = Widen(folder);
    OsSetDataFolder(wideFolder.c_str());
    ErrSetReportFolder(wideFolder.c_str());
    LogSinkRegister(PrintLogLine);
    ExeThreadSetReportForTest(PrintAndReport);
    ExeThreadCreate(NeverEnd, nullptr, u"StuckInTheMiddle-20");
    const u32 start = ExeTimeGetMs();
    ExeWatchdogShutdown(EXE_WAIT_INFINITE);
    i32 elapsed = (i32)(ExeTimeGetMs() - start);
    // The whole wait, and not much more than it however busy the machine is.
    const i32 wait = (i32)EXE_SHUTDOWN_THREADS_MS;
    std::fprintf(stderr, "waited %s\n", elapsed >= wait && elapsed < wait + wait / 2 ? "ten seconds" : "wrongly");

    std::ifstream file(std::string(folder) + "/Quillfen.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bool cut = log.find("StuckInTheMiddl") != std::string::npos && log.find("StuckInTheMiddle") == std::string::npos;
    std::fprintf(stderr, "crash log %s\n",
                 log.find("Check Deadlock") != std::string::npos && cut ? "shows the cut name" : "misses it");
    std::fflush(stderr);
    std::filesystem::remove_all(folder);
    _exit(0);
}

TEST_F(ExeThreadTest, ThreadThatNeverEndsIsReportedAsDeadlockAfterTenSeconds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShutDownWithAStuckThread(), testing::ExitedWithCode(0),
                "Error: Deadlock on shutdown\nreported StuckInTheMiddl\n(.*\n)?waited ten seconds\n"
                "crash log shows the cut name");
}

}  // namespace
