#include "Base/Os/Io.h"

#include "Base/Os/ExeTimer.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Log.h"

#include "IoTestOps.h"
#include "Support/FreshProcess.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vytest;

namespace {

std::vector<std::u16string> s_logged;
std::mutex                  s_loggedLock;

void CaptureSink(u32 severity, const char16_t* text) {
    std::lock_guard<std::mutex> hold(s_loggedLock);
    s_logged.emplace_back(std::u16string(u"") + (char16_t)('0' + severity) + u":" + text);
}

void StartCapture() {
    s_logged.clear();
    ASSERT_TRUE(LogSinkRegister(CaptureSink));
}

// Names of this process's threads, as the kernel keeps them.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            char name[32] = {};
            if (std::fgets(name, sizeof(name), file))
                names.emplace_back(name, strcspn(name, "\n"));
            std::fclose(file);
        }
    }
    if (dir)
        closedir(dir);
    return names;
}

// Kind procedures of the ordering tests; they record what ran, in order.
std::mutex       s_runLock;
std::vector<u32> s_runOrder;       // TestOp::index of every op whose procedure ran
std::vector<u32> s_runBytes;
std::atomic<u32> s_closed{0};

bool RecordAndFinish(IoHandle*, NtOp* op, u32 bytes) {
    std::lock_guard<std::mutex> hold(s_runLock);
    s_runOrder.push_back(static_cast<vytest::TestOp*>(op)->index);
    s_runBytes.push_back(bytes);
    return true;
}

void CountClose(IoHandle*) {
    ++s_closed;
}

std::vector<u32> RunOrder() {
    std::lock_guard<std::mutex> hold(s_runLock);
    return s_runOrder;
}

class IoOrderTest : public testing::Test {
protected:
    void SetUp() override {
        ExeIoInit();
        s_runOrder.clear();
        s_runBytes.clear();
        s_closed = 0;
    }
    // The worker that finished the last op lets go of the handle just after it signalled.
    bool Settled() {
        return WaitUntil([this] { return m_file.refCount.load() <= 1; });
    }
    void TearDown() override { Settled(); }
    ScopedOpProc    m_read{OP_FILE_READ, RecordAndFinish};
    ScopedOpProc    m_write{OP_FILE_WRITE, RecordAndFinish};
    ScopedOpProc    m_flush{OP_FILE_FLUSH, RecordAndFinish};
    ScopedCloseProc m_close{NT_FILE, CountClose};
    IoHandle        m_file{NT_FILE, 3, 0};
};

}  // namespace

// ---- Pool size ---------------------------------------------------------------------------------

TEST(Io, WorkerCountIsTwoPerProcessorAtMost32AndHalfOfThemMayIdle) {
    struct Row {
        u32 processors, workers;
        i32 idleTokens;
    } rows[] = {{0, 2, -1}, {1, 2, -1}, {4, 8, -4}, {15, 30, -15}, {16, 32, -16}, {20, 32, -16}, {64, 32, -16}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.processors);
        u32 workers = IoCalcWorkerCount(row.processors);
        EXPECT_EQ(workers, row.workers);
        EXPECT_EQ(IoCalcIdleTokens(workers), row.idleTokens);
    }
}

TEST(Io, PoolStartsItsWorkersAsNamedThreadsByTheProcessorRule) {
    ExeIoInit();
    ExeIoInit();  // the second call changes nothing
    u32 workers = IoGetWorkerCount();
    EXPECT_EQ(workers, IoCalcWorkerCount((u32)sysconf(_SC_NPROCESSORS_ONLN)));
    u32 named = 0;
    for (const std::string& name : ThreadNames())
        named += name == "NtWorker";
    EXPECT_EQ(named, workers);
    EXPECT_GE(IoPerfGet(IOPERF_THREADS_RUNNING), (i32)workers);
}

// ---- Callbacks, the cannot-wait mark, run and quit ---------------------------------------------

TEST(Io, PostedCallbackRunsOnAWorkerThatCarriesTheCannotWaitMark) {
    struct Seen {
        std::atomic<bool> ran{false};
        bool              marked = false;
        char              name[16] = {};
    } seen;
    IoPostCallback(
        [](void* param) {
            Seen* s = (Seen*)param;
            s->marked = IoCannotWait();
            prctl(PR_GET_NAME, s->name);
            s->ran.store(true, std::memory_order_release);
        },
        &seen);
    ASSERT_TRUE(WaitUntil([&] { return seen.ran.load(std::memory_order_acquire); }));
    EXPECT_TRUE(seen.marked);
    EXPECT_STREQ(seen.name, "NtWorker");
    EXPECT_FALSE(IoCannotWait());  // the poster's own thread is not marked
}

TEST(Io, SleepOnAMarkedThreadAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IoSleep(1);  // an unmarked thread sleeps
    EXPECT_EXIT(
        {
            IoSetCannotWait(true);
            IoSleep(1);
        },
        testing::ExitedWithCode(1), "Assertion failed: AssertCanWait");
}

TEST(Io, BlockingWaitOnAWorkerAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IoPostCallback([](void*) {
                CIoEvent event;
                event.Wait(1);
            }, nullptr);
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        testing::ExitedWithCode(1), "Assertion failed: AssertCanWait");
}

TEST(Io, RunReturnsExactlyOnceAfterRequestQuit) {
    // The quit request stays set for the rest of the process (and makes long work stop early):
    // it is made in a process of its own.
    VY_EXPECT_IN_FRESH_PROCESS([] {
        EXPECT_FALSE(IoQuitRequested());
        std::atomic<int> returned{0};
        std::thread runner([&] {
            IoRun();
            ++returned;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(returned.load(), 0);
        IoRequestQuit();
        runner.join();
        EXPECT_EQ(returned.load(), 1);
        EXPECT_TRUE(IoQuitRequested());
        IoRun();  // the quit event stays set: a later run returns at once
    });
}

TEST(Io, IdleWorkRunsOnAtMostHalfTheWorkersAtOnce) {
    static std::atomic<u32> inside, most, calls;
    static std::atomic<bool> unmarked, stop;
    static std::atomic<u64> holders, released;  // bit w: worker w ran the procedure; it did after the stop
    inside = most = calls = 0;
    unmarked = true;
    stop = false;
    holders = released = 0;
    ExeIdleProc proc = [](u32, u32 workerNumber) -> u32 {
        const u64 bit = 1ull << (workerNumber & 63);
        holders |= bit;
        if (stop) {
            released |= bit;
            return EXE_IDLE_NO_WISH;  // the worker gives its token back and waits for work
        }
        u32 now = ++inside;
        for (u32 seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        if (IoCannotWait() || workerNumber == 0 || workerNumber > IoGetWorkerCount())
            unmarked = false;
        IoSleep(1);  // idle procedures may block: it holds the idle run open for the others
        --inside;
        ++calls;
        return 0;
    };
    ExeIdleProcAdd(proc);
    // Every worker busy at once: afterwards each of them finds the queue empty and tries for a
    // token, and the holders keep theirs, as the procedure always wants to run again at once.
    u32 workers = IoGetWorkerCount();
    for (u32 i = 0; i < 2 * workers; ++i)
        IoPostCallback([](void*) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, nullptr);
    u32 half = workers / 2;
    bool reached = WaitUntil([&] { return most.load() >= half && calls.load() > 20 * half; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The holders let their tokens go before the procedure goes: no worker may still be running
    // idle work at once when a later test adds a procedure of its own.
    stop = true;
    const bool settled = WaitUntil([] { return (released.load() & holders.load()) == holders.load(); });
    ExeIdleProcRemove(proc);
    EXPECT_TRUE(reached);
    EXPECT_EQ(most.load(), half);
    EXPECT_TRUE(unmarked.load());
    EXPECT_TRUE(settled);
}

// The shutdown runs in a child process: the pool does not start again afterwards.
TEST(Io, ShutdownEndsTheWorkersAndRunsWhatWasStillQueued) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<u32> runs{0};
            ExeIoInit();
            u32 workers = IoGetWorkerCount();
            for (u32 i = 0; i < workers; ++i) {  // every worker busy for a while
                IoPostCallback([](void*) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); },
                               nullptr);
            }
            for (u32 i = 0; i < 1000; ++i)
                IoPostCallback([](void*) { ++runs; }, nullptr);
            IoShutdown(IO_INFINITE);
            u32 named = 0;
            for (const std::string& name : ThreadNames())
                named += name == "NtWorker";
            StartCapture();
            IoPostCallback([](void*) { runs += 1000; }, nullptr);
            IoShutdown(IO_INFINITE);  // a second shutdown does nothing
            LogSinkUnregister(CaptureSink);
            bool logged = s_logged.size() == 1 && s_logged[0].find(u"after IoShutdown") != std::u16string::npos;
            std::fprintf(stderr, "runs %u named %u workers %u logged %d\n", runs.load(), named,
                         IoGetWorkerCount(), logged);
            _exit(runs == 1000 && !named && !IoGetWorkerCount() && logged ? 0 : 2);
        },
        testing::ExitedWithCode(0), "runs 1000 named 0 workers 0 logged 1");
}

TEST(Io, ExitTeardownRunsTheTimerShutdownToo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An idle procedure left registered is caught by the timer shutdown at exit.
    EXPECT_EXIT(
        {
            ExeIdleProcAdd([](u32, u32) -> u32 { return IO_INFINITE; });
            std::exit(0);
        },
        testing::ExitedWithCode(1), "!s_idleProcs.Count\\(\\)");
}

// A worker runs idle work again when the wait that the work's result asked for ends: about every
// 30 ms here, neither in a busy loop nor never (a wait without limit). Measured on one worker with
// its own clock, from its first run to its fourth: however busy the machine, three waits of 30 ms
// lie between them (one of them may end early through a post of an earlier test).
TEST(Io, IdleResultIsTheWorkersNextTimeOut) {
    constexpr u32 NUMBERS = 64;  // worker numbers are 1..32
    static std::atomic<u32> runs[NUMBERS], firstMs[NUMBERS], spanMs;
    for (u32 i = 0; i < NUMBERS; ++i)
        runs[i] = firstMs[i] = 0;
    spanMs = ~0u;
    ExeIdleProc proc = [](u32 nowMs, u32 workerNumber) -> u32 {
        const u32 w = workerNumber % NUMBERS;  // one worker runs its idle work one call at a time
        const u32 n = ++runs[w];
        if (n == 1)
            firstMs[w] = nowMs;
        u32 none = ~0u;
        if (n == 4)
            spanMs.compare_exchange_strong(none, nowMs - firstMs[w]);
        return 30;
    };
    ExeIdleProcAdd(proc);
    IoPostCallback([](void*) {}, nullptr);  // a worker finds the queue empty and runs idle work
    const bool fourth = WaitUntil([] { return spanMs.load() != ~0u; });
    ExeIdleProcRemove(proc);
    ASSERT_TRUE(fourth) << "no worker ran the idle work a fourth time";
    EXPECT_GE(spanMs.load(), 50u);
}

TEST(Io, EventWaitsUntilSetOrTheTimeOut) {
    CIoEvent event;
    EXPECT_FALSE(event.Wait(0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_TRUE(event.Wait(IO_INFINITE));
    setter.join();
    EXPECT_TRUE(event.Wait(0));  // manual reset: stays set
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

// ---- Ordered completion ------------------------------------------------------------------------

TEST_F(IoOrderTest, IoIdsRunFromFFFFFFFEOverFFFFFFFFToOneAndTwo) {
    m_file.nextId = 0xFFFFFFFE;
    m_file.lastCompleteId = 0xFFFFFFFD;
    const u32 expected[] = {0xFFFFFFFE, 0xFFFFFFFF, 1, 2};
    for (u32 i = 0; i < 4; ++i) {
        TestOp* op = NewTestOp(OP_FILE_WRITE, i);
        EXPECT_EQ(IssueOp(&m_file, op), expected[i]);
        EXPECT_EQ(IoHandleWaitId(&m_file, expected[i], 0), 0u);
        IoHandlePost(&m_file, op, 1);
        EXPECT_EQ(IoHandleWaitId(&m_file, expected[i], 10000), 1u);
        EXPECT_EQ(m_file.lastCompleteId, expected[i]);
    }
    EXPECT_EQ(m_file.nextId, 3u);
    EXPECT_TRUE(Settled());
}

TEST_F(IoOrderTest, WaiterIsReleasedWhenItsOpIsFinishedInOrder) {
    TestOp* first = NewTestOp(OP_FILE_WRITE, 0);
    TestOp* second = NewTestOp(OP_FILE_WRITE, 1);
    u32 firstId = IssueOp(&m_file, first);
    u32 secondId = IssueOp(&m_file, second);
    EXPECT_EQ(m_file.refCount.load(), 3u);

    std::atomic<int> result{-1};
    std::thread waiter([&] { result = (int)IoHandleWaitId(&m_file, secondId, IO_INFINITE); });
    IoHandlePost(&m_file, second, 7);  // ends first, is finished only behind the first
    ASSERT_TRUE(WaitUntil([] { return RunOrder().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(m_file.lastCompleteId, 0u);
    EXPECT_EQ(IoHandleWaitId(&m_file, secondId, 0), 0u);

    IoHandlePost(&m_file, first, 7);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(RunOrder(), (std::vector<u32>{1, 0}));
    EXPECT_EQ(m_file.lastCompleteId, secondId);
    EXPECT_EQ(IoHandleWaitId(&m_file, firstId, 0), 1u);
    EXPECT_EQ(IoHandleWaitId(&m_file, secondId + 5, 0), 0u);      // not issued yet: not finished
    EXPECT_EQ(IoHandleWaitId(&m_file, secondId + 5, 1000), 1u);   // and not outstanding either
    EXPECT_TRUE(Settled());
    EXPECT_TRUE(m_file.opList.IsEmpty());
}

TEST_F(IoOrderTest, FlushBehindTwoReadsStartsOnlyAfterBothFinished) {
    TestOp* read0 = NewTestOp(OP_FILE_READ, 0);
    TestOp* read1 = NewTestOp(OP_FILE_READ, 1);
    TestOp* flush = NewTestOp(OP_FILE_FLUSH, 2);
    IssueOp(&m_file, read0);
    IssueOp(&m_file, read1);
    u32 flushId = IssueOp(&m_file, flush);  // deferred: nobody posts it

    IoHandlePost(&m_file, read1, 16);
    ASSERT_TRUE(WaitUntil([] { return RunOrder().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(RunOrder(), (std::vector<u32>{1}));

    IoHandlePost(&m_file, read0, 16);
    EXPECT_EQ(IoHandleWaitId(&m_file, flushId, 10000), 1u);
    EXPECT_EQ(RunOrder(), (std::vector<u32>{1, 0, 2}));
    EXPECT_EQ(s_runBytes[2], IO_INFINITE);  // started by the ordered completion
    EXPECT_TRUE(Settled());
}

TEST_F(IoOrderTest, LastReferenceClosesByTypeAfterTheOutstandingOps) {
    TestOp* op = NewTestOp(OP_FILE_WRITE, 0);
    u32 id = IssueOp(&m_file, op);
    IoHandleRelease(&m_file);  // the creator lets go while an op is outstanding
    EXPECT_EQ(s_closed.load(), 0u);
    IoHandlePost(&m_file, op, 1);
    ASSERT_TRUE(WaitUntil([] { return s_closed.load() == 1; }));
    EXPECT_EQ(m_file.lastCompleteId, id);
}

TEST(Io, LastReferenceOfAnUnknownTypeIsLogged) {
    StartCapture();
    IoHandle handle(NUM_NT_TYPES - 1, -1, 0);
    IoHandle stranger(NUM_NT_TYPES + 40, -1, 0);
    IoHandleRelease(&handle);
    IoHandleRelease(&stranger);
    LogSinkUnregister(CaptureSink);
    char expected[2][64];
    std::snprintf(expected[0], sizeof(expected[0]), "2:NtConnCompleteOp %016" PRIXPTR " %u",
                  (uintptr_t)&handle, NUM_NT_TYPES - 1);
    std::snprintf(expected[1], sizeof(expected[1]), "2:NtConnCompleteOp %016" PRIXPTR " %u",
                  (uintptr_t)&stranger, NUM_NT_TYPES + 40);
    EXPECT_EQ(s_logged, (std::vector<std::u16string>{Widen(expected[0]), Widen(expected[1])}));
}

TEST(Io, OpOfAnUnknownKindAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IoHandle handle(NT_FILE, 3, 0);
            TestOp* op = NewTestOp(NUM_OP_TYPES + 3, 0);
            IssueOp(&handle, op);
            ExeIoInit();
            IoHandlePost(&handle, op, 0);
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        testing::ExitedWithCode(1), "No valid case for switch variable 'opType'");
}

TEST(Io, BindTiesHandlesWithADescriptor) {
    IoHandle open(NT_FILE, 0, 0);
    IoHandle closed(NT_FILE, -1, 0);
    EXPECT_EQ(IoHandleBind(&open), 1u);
    EXPECT_EQ(IoHandleBind(&closed), 0u);
    EXPECT_GT(IoGetWorkerCount(), 0u);
}

// ---- Counters, failures, errors, pages ---------------------------------------------------------

TEST(Io, PerfCountersAddAndCheckTheirId) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    i32 before = IoPerfGet(IOPERF_FILE_READ_BYTES);
    IoPerfAdd(IOPERF_FILE_READ_BYTES, 4096);
    IoPerfAdd(IOPERF_FILE_READ_BYTES, -96);
    EXPECT_EQ(IoPerfGet(IOPERF_FILE_READ_BYTES), before + 4000);
    // Bytes outstanding hold the file layer's stop until they drain: give them back at once, or
    // a later test that stops the pool in this process would wait forever.
    IoPerfAdd(IOPERF_FILE_READ_BYTES, -4000);
    EXPECT_EQ(IoPerfGet(IOPERF_FILE_READ_BYTES), before);
    EXPECT_EXIT(IoPerfGet(NUM_IOPERF_COUNTERS), testing::ExitedWithCode(1), "id < NUM_IOPERF_COUNTERS");
    EXPECT_EXIT(IoPerfAdd(NUM_IOPERF_COUNTERS, 1), testing::ExitedWithCode(1), "id < NUM_IOPERF_COUNTERS");
}

TEST(Io, FatalFormatsAtMost255CharactersIntoTheAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExeFatal("Disk %s failed %u", "read", 1453u), testing::ExitedWithCode(1),
                "Assertion failed: Disk read failed 1453\n");
    std::string longText(300, 'x');
    EXPECT_EXIT(ExeFatal("%s", longText.c_str()), testing::ExitedWithCode(1), "Assertion failed: x{255}\n");
}

TEST(Io, SystemErrorsMapToResultCodes) {
    struct Row {
        int error;
        u32 code;
    } rows[] = {{0, 0},           {ENOENT, 2},      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},
                {EINVAL, 3},      {ENETUNREACH, 3}, {EHOSTUNREACH, 3}, {EACCES, 4},  {EPERM, 4},
                {EEXIST, 4},      {EISDIR, 4},      {EBUSY, 5},   {ETXTBSY, 5},      {EWOULDBLOCK, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        OsSetLastError((u32)row.error);
        EXPECT_EQ(ExeIoMapError(), row.code);
    }
}

TEST(Io, ErrorsOfRealCallsMapToResultCodes) {
    char dir[] = "/tmp/vy-io-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string file = std::string(dir) + "/file";
    int fd = open(file.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);

    EXPECT_LT(open((std::string(dir) + "/missing").c_str(), O_RDONLY), 0);
    EXPECT_EQ(ExeIoMapError(), 2u);
    EXPECT_LT(open((file + "/below").c_str(), O_RDONLY), 0);
    EXPECT_EQ(ExeIoMapError(), 3u);
    EXPECT_LT(open(file.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600), 0);
    EXPECT_EQ(ExeIoMapError(), 4u);
    int other = open(file.c_str(), O_RDWR);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_LT(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ExeIoMapError(), 5u);

    close(other);
    close(fd);
    unlink(file.c_str());
    rmdir(dir);
}

TEST(Io, UnexpectedErrorIsLoggedAndCountsAsABadPath) {
    StartCapture();
    OsSetLastError(EIO);
    u32 code = ExeIoMapError();
    LogSinkUnregister(CaptureSink);
    EXPECT_EQ(code, 3u);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "1:Unexpected Win32 error [%#x]", EIO);
    EXPECT_EQ(s_logged, (std::vector<std::u16string>{Widen(expected)}));
}

TEST(Io, PagesBeforeTheLayerStartsAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(IoPageAlloc(1), testing::ExitedWithCode(1), "s_pageSizeMask");
}

TEST(Io, PagesAreWholeZeroedAndWritable) {
    ExeIoInit();
    long pageSize = sysconf(_SC_PAGESIZE);
    u32 bytes = (u32)pageSize + 1;
    u8* pages = (u8*)IoPageAlloc(bytes);
    ASSERT_TRUE(pages);
    EXPECT_EQ((uintptr_t)pages % (uintptr_t)pageSize, 0u);
    for (u32 i = 0; i < 2 * (u32)pageSize; ++i)  // rounded up to two whole pages
        ASSERT_EQ(pages[i], 0) << i;
    std::memset(pages, 0xA5, 2 * (size_t)pageSize);
    IoPageFree(pages, bytes);
    IoPageFree(nullptr, 0);
}
