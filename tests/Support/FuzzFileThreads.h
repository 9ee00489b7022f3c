// The file layer's threads for fuzz targets that open files. The layer starts its threads (the
// I/O workers and the timer thread) with the first file opened, and each runs its start-up code
// once it first gets a processor: within whichever inputs run then, or after the last one, so
// that the edges of a replay of one corpus change from run to run and merges keep inputs for
// edges that are only thread start-up. A target settles them once, before its inputs count,
// after it has opened and read one file.
#pragma once

#include "Base/Os/ExeTimer.h"
#include "Base/Os/Io.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vyfuzz {

namespace file_threads {

// Counts the threads that reached a point and lets them go on together.
struct Meeting {
    std::mutex              lock;
    std::condition_variable changed;
    u32                     arrived  = 0;
    u32                     left     = 0;
    u32                     expected = 0;
};

inline void MeetWorkers(void* param) {
    auto*                        meeting = (Meeting*)param;
    std::unique_lock<std::mutex> hold(meeting->lock);
    ++meeting->arrived;
    meeting->changed.notify_all();
    meeting->changed.wait(hold, [meeting] { return meeting->arrived == meeting->expected; });
    ++meeting->left;
    meeting->changed.notify_all();
}

inline u32 MeetTimerThread(void* param) {
    auto*                       meeting = (Meeting*)param;
    std::lock_guard<std::mutex> hold(meeting->lock);
    ++meeting->arrived;
    meeting->changed.notify_all();
    return EXE_TIMER_STOP;
}

}  // namespace file_threads

// Once, after a file was opened and read: every worker runs a callback that waits until all have
// (each has then started), and a timer runs once on the timer thread; a short rest then lets them
// go back to sleep.
inline void FuzzSettleFileThreads() {
    using file_threads::Meeting;
    static Meeting workers;
    workers.expected = IoGetWorkerCount();
    for (u32 i = 0; i < workers.expected; ++i)
        IoPostCallback(file_threads::MeetWorkers, &workers);
    {
        std::unique_lock<std::mutex> hold(workers.lock);
        workers.changed.wait(hold, [] { return workers.left == workers.expected; });
    }
    // Kept, stopped, for the program's life: its deletion would be finished on the timer thread
    // within an input.
    static Meeting   timerThread;
    static ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, file_threads::MeetTimerThread, 0, &timerThread, nullptr);
    {
        std::unique_lock<std::mutex> hold(timerThread.lock);
        timerThread.changed.wait(hold, [] { return timerThread.arrived == 1; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace vyfuzz
