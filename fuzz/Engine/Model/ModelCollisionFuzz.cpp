// The collision container of a model file from arbitrary bytes: written to a loose file, opened
// as collision data and read for its class flags, shapes, cylinders and plane groups.
// Seeds: made from the byte layouts (container type 2 with chunks 4004, 4007, 4011, 4012).
#include "Engine/Model/Model.h"

#include "Base/Os/ExeTimer.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"

#include "Support/FuzzTempDir.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

const std::string& InputPath() {
    static const std::string path = vyfuzz::FuzzTempPath("collision.mdl");
    return path;
}

HFile OpenInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f)
        return nullptr;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return ModelOpenCollisionData(vyfuzz::FuzzWidePath(InputPath()).c_str(), nullptr);
}

// Counts the threads that reached a point and lets them go on together.
struct Meeting {
    std::mutex              lock;
    std::condition_variable changed;
    u32                     arrived  = 0;
    u32                     left     = 0;
    u32                     expected = 0;
};

void MeetWorkers(void* param) {
    auto*                        meeting = (Meeting*)param;
    std::unique_lock<std::mutex> hold(meeting->lock);
    ++meeting->arrived;
    meeting->changed.notify_all();
    meeting->changed.wait(hold, [meeting] { return meeting->arrived == meeting->expected; });
    ++meeting->left;
    meeting->changed.notify_all();
}

u32 MeetTimerThread(void* param) {
    auto*                       meeting = (Meeting*)param;
    std::lock_guard<std::mutex> hold(meeting->lock);
    ++meeting->arrived;
    meeting->changed.notify_all();
    return EXE_TIMER_STOP;
}

}  // namespace

// The file layer starts its threads (the I/O workers and the timer thread) with the first file
// opened, and each runs its start-up code once it first gets a processor: within whichever
// inputs run then, or after the last one, so that the edges of a replay of one corpus changed
// from run to run. They start here instead, before the first input: one file is opened and read,
// every worker runs a callback that waits until all have (each has then started), and a timer
// runs once on the timer thread; a short rest then lets them go back to sleep.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const uint8_t empty[16] = {};
    if (HFile file = OpenInput(empty, sizeof(empty))) {
        u32 bytes = 0;
        FileUnlock(file, FileLock(file, &bytes));
        HandleClose(file);
    }
    static Meeting workers;
    workers.expected = IoGetWorkerCount();
    for (u32 i = 0; i < workers.expected; ++i)
        IoPostCallback(MeetWorkers, &workers);
    {
        std::unique_lock<std::mutex> hold(workers.lock);
        workers.changed.wait(hold, [] { return workers.left == workers.expected; });
    }
    // Kept, stopped, for the program's life: its deletion would be finished on the timer thread
    // within an input.
    static Meeting   timerThread;
    static ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, MeetTimerThread, 0, &timerThread, nullptr);
    {
        std::unique_lock<std::mutex> hold(timerThread.lock);
        timerThread.changed.wait(hold, [] { return timerThread.arrived == 1; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    HFile file = OpenInput(data, size);
    if (!file)
        return 0;
    u32                           skel = 0, geom = 0;
    TArray<ModelCollisionShape>   shapes(8);
    TArray<ModelBoundingCylinder> cylinders(8);
    ModelReadFileInfo(file, &skel, &geom, &shapes, &cylinders);
    TArray<u32>   flags(8), counts(8);
    TArray<Plane> planes(8);
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    return 0;
}
