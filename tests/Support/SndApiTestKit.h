// The sound system's test seams as the tests of its API set them: a clock the test moves, the
// log's error lines, the decode thread run by hand and a fixed machine memory.
#pragma once

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndTest.h"

#include "Base/Rtl/Log.h"

#include "Support/SndRecordDevice.h"
#include "Support/SndScriptFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The sound system's time in milliseconds while SndTestNow is its clock.
inline u32 g_sndNow = 100000;

inline u32 SndTestNow() {
    return g_sndNow;
}

// The error lines of the log while SndTestErrorSink is registered.
inline std::vector<std::u16string> g_sndErrors;

inline void SndTestErrorSink(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        g_sndErrors.push_back(text);
}

// Whether some error line holds part.
inline bool SndTestLogged(const std::u16string& part) {
    for (const std::u16string& line : g_sndErrors)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

// The clock at 100000 ms, the error lines gathered afresh, the decode thread run by hand and
// 512 MB of memory.
inline void SndApiTestStart() {
    g_sndNow = 100000;
    g_sndErrors.clear();
    ASSERT_TRUE(LogSinkRegister(SndTestErrorSink));
    SndTestSetClock(SndTestNow);
    SndTestSetManualThread(true);
    SndTestSetMemoryMb(512);
}

// The sound system shut and every seam SndApiTestStart set back to the real one, the category
// file unloaded.
inline void SndApiTestStop() {
    SndShutdown();
    SndTestReset();
    SndTestSetManualThread(false);
    SndTestSetClock(nullptr);
    SndTestSetMemoryMb(0);
    SndLoadCategoryFile(nullptr);
    LogSinkUnregister(SndTestErrorSink);
}

// What a test left on a recording device: every fault it saw reported, every buffer released.
inline void SndTestExpectClean(SndRecordDevice& device) {
    for (const std::string& fault : device.Faults())
        ADD_FAILURE() << fault;
    EXPECT_EQ(device.LiveCount(), 0) << "every buffer is released";
}

// Frames until no cache entry waits for its file or its decode (the file manager's own threads
// read the files, in real time), for a minute at the most.
template <typename Frame>
void SndTestSettle(Frame frame) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        frame();
        if (SndCacheGetPendingCount())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (SndCacheGetPendingCount() && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(SndCacheGetPendingCount(), 0u) << "sound data never arrived";
}

// One frame of the game: the clock ms on, the listener set as the camera sets it, a pass of the
// decode thread's queue, the sound system's update.
inline void SndTestFrame(u32 ms, const f32 at[3], const f32 front[3]) {
    g_sndNow += ms;
    SndSetListener(at, front);
    SndTestRunQueue();
    SndUpdate();
}
