// The null device: the sound system compares its current device with this one to know that
// there is no sound at all.
#include "Engine/Sound/SndNullDev.h"

#include <atomic>

namespace {

CSndNullDev      s_nullDevice;
std::atomic<u32> s_frameElapsedMs{0};

}  // namespace

ISndDevice* SndGetNullDevice() {
    return &s_nullDevice;
}

void SndSetFrameElapsedMs(u32 ms) {
    s_frameElapsedMs.store(ms < 200 ? ms : 200, std::memory_order_relaxed);
}

u32 SndGetFrameElapsedMs() {
    return s_frameElapsedMs.load(std::memory_order_relaxed);
}
