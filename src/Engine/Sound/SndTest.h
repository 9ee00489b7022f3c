// Test seams of the sound module.
#pragma once

#include "Base/Os/Types.h"

#include "Engine/Sound/Snd.h"

class ISndDevice;

// What callers ask of the sound system, as they ask it (null members: not recorded); null
// recorder: none.
struct SndTestRecorder {
    void (*play3d)(const char16_t* fileName, u32 flags, const f32 position[3], f32 minDistance, HSound sound) = nullptr;
    void (*soundKey)(HSound sound, u32 key, u32 value) = nullptr;
    void (*start)(HSound sound) = nullptr;
    void (*play)(const char16_t* fileName, u32 flags, HSound sound) = nullptr;  // SndPlay
    void (*stop)(HSound sound, u32 fadeMs) = nullptr;
    void (*setVolume)(HSound sound, f32 volume) = nullptr;
    void (*fadeTypeVolume)(u32 type, f32 scale, u32 ms) = nullptr;
};
void SndTestSetRecorder(const SndTestRecorder* recorder);

void SndTestSetDevice(ISndDevice* device);  // the current device; null restores the null device
u32  SndTestMuteScratchBytes();             // capacity of the silent device's lock buffer

// While set, SndThreadStart starts everything but the thread, and the test runs the passes.
void SndTestSetManualThread(bool manual);
u32  SndTestRunQueue();    // one pass of the decode thread's queue on the calling thread; the next wait in ms
void SndTestCollectNow();  // SndThreadCollect without its interval
u32  SndTestThreadPasses();  // passes the decode thread made since SndThreadStart
// The millisecond clock of fades and collection; null restores ExeTimeGetMs.
void SndTestSetClock(u32 (*clock)());

// The devices the preference chooses from (null members: the real getters).
struct SndTestDevices {
    ISndDevice* fmod   = nullptr;
    ISndDevice* ds     = nullptr;
    ISndDevice* openAL = nullptr;
    ISndDevice* mute   = nullptr;
};
void SndTestSetDevices(const SndTestDevices& devices);
void SndTestSetLoadFactor(f32 factor);  // the voice headroom the categories read
void SndTestSetMemoryMb(u32 memoryMb);  // the machine's memory the cache budget follows; 0: the real figure
// The API's switches, volumes, quality, listener and headroom back to their values at program
// start (call after SndShutdown).
void SndTestReset();
void SndTestSetCacheBudget(u32 bytes);  // the cache's byte budget until the next SndCacheInit

// The FMOD device's kit in tests: FModKitTestSetPullMode(true) before Init, then this renders
// frames stereo frames of its mix (silence without a system).
void SndFModTestRender(i16* out, u32 frames);
u32  SndFModTestDspBufferCount();  // the DSP buffer count the last Init chose
