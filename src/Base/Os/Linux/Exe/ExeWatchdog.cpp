// The hang watchdog: a thread of its own (not a named thread, so that it never waits for
// itself) that checks every 5 s whether a report was asked for, and the shutdown check of the
// named threads.
#include "Base/Os/ExeThread.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeThreadPrivate.h"

#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr u32 SHUTDOWN_POLL_MS       = 10;

struct WatchdogState {
    std::atomic<u32>       options{0};
    std::atomic<u32>       started{0};
    std::atomic<bool (*)()> chordProbe{nullptr};

    std::mutex startLock;  // orders starts and stops; held while the thread handle changes
    pthread_t  thread{};
    bool       threadExists = false;

    // The wake event: a stop advances the generation, which ends the wait of the thread that
    // runs for the older generation (also of one that a timed-out stop left behind).
    std::mutex              wakeLock;
    std::condition_variable wake;
    u32                     generation = 0;
};

WatchdogState& WatchdogGlobals() {
    return ExeLasting<WatchdogState>();
}

// Like the system's "highest" thread priority: two steps above the process, where the system
// allows it, so that the watchdog still gets to run while other threads spin.
void RaisePriority() {
    pid_t tid = gettid();
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, (id_t)tid);
    if (errno == 0)
        setpriority(PRIO_PROCESS, (id_t)tid, nice - 2);
}

bool WatchdogChordHeld(WatchdogState& st) {
    if (!(st.options.load(std::memory_order_relaxed) & EXE_WATCHDOG_CHORD))
        return false;
    bool (*probe)() = st.chordProbe.load(std::memory_order_acquire);
    return probe && probe();
}

void* WatchdogMain(void* arg) {
    const u32 generation = (u32)(unsigned_ptr)arg;
    WatchdogState& st = WatchdogGlobals();
    ErrThreadInit();
    RaisePriority();
    pthread_setname_np(pthread_self(), "ExeWatchdog");
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(st.wakeLock);
            st.wake.wait_for(lock, std::chrono::milliseconds(EXE_WATCHDOG_INTERVAL_MS),
                             [&] { return st.generation != generation; });
            if (st.generation != generation)
                break;
        }
        if (WatchdogChordHeld(st))
            ExeThreadReportDeadlock(true, nullptr);
    }
    return nullptr;
}

void WatchdogStart(WatchdogState& st) {
    std::lock_guard<std::mutex> guard(st.startLock);
    if (st.started.exchange(1))
        return;
    u32 generation;
    {
        std::lock_guard<std::mutex> wakeGuard(st.wakeLock);
        generation = ++st.generation;
    }
    int error = pthread_create(&st.thread, nullptr, WatchdogMain, (void*)(unsigned_ptr)generation);
    if (error)
        ExeFatal("_beginthreadex %#x", (u32)error);
    st.threadExists = true;
}

}  // namespace

void ExeWatchdogConfig(u32 set, u32 clear) {
    WatchdogState& st = WatchdogGlobals();
    u32 options = st.options.load(std::memory_order_relaxed);
    while (!st.options.compare_exchange_weak(options, (options | set) & ~clear, std::memory_order_relaxed)) {
    }
    if (set)
        WatchdogStart(st);
}

void ExeWatchdogSetChordProbe(bool (*probe)()) {
    WatchdogGlobals().chordProbe.store(probe, std::memory_order_release);
}

void ExeWatchdogShutdown(u32 waitMs) {
    WatchdogState& st = WatchdogGlobals();
    {
        std::lock_guard<std::mutex> guard(st.startLock);
        if (st.threadExists) {
            {
                std::lock_guard<std::mutex> wakeGuard(st.wakeLock);
                ++st.generation;
            }
            st.wake.notify_all();
            ExeJoinPthread(st.thread, waitMs);
            st.threadExists = false;
            st.started.store(0);
        }
    }

    const u32 start = ExeTimeGetMs();
    while (IoPerfGet(IOPERF_THREADS_RUNNING) && (u32)(ExeTimeGetMs() - start) < EXE_SHUTDOWN_THREADS_MS)
        IoSleep(SHUTDOWN_POLL_MS);

    ExeThreadReportDeadlock(false, "Deadlock on shutdown");
}
