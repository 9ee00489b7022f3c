// The decode thread working while the game side posts, polls, closes and fades tasks, other
// threads use the same device, and a level filter is read as it fills; on the silent device and
// on the recording device.
#include "SndThreadTestUtil.h"

#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndPlayInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Works the device from one thread until stop is set, each pass taking a sound through its whole
// life. The seed gives every thread its own sequence of flags, sizes and volumes.
void UseDevice(ISndDevice* device, std::atomic<bool>* stop, u32 seed) {
    const SndWaveFormat format = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    const f32           at[3]  = {0, 0, 0};
    u32                 n      = seed;
    while (!stop->load()) {
        // Unsigned arithmetic wraps by definition, so the sequence can run for as long as the test
        // does.
        n = n * 1103515245 + 12345;
        // The mask lets the looping flag through only when its bit is set in n. The size runs from
        // 4410 to 8505, since n >> 20 is at most 4095.
        SndDeviceSound* sound = device->CreateSound((n >> 8) & SND_FLAG_LOOPING, format, 4410 + (n >> 20), nullptr);
        if (!sound)
            continue;
        SndPlayInfo info{};
        device->Play(info, format, sound);
        SndSetFrameElapsedMs(16 + (n & 7));
        device->UpdateListener(at, at);
        u32 position = 0;
        device->GetPlayPosition(sound, &position);
        device->IsPlaying(sound);
        device->SetVolume(sound, -(i32)(n & 1023));
        SndDeviceSound* twin = device->DuplicateSound(sound);
        device->ReleaseSound(sound);
        device->ReleaseSound(twin);
    }
}

void Stress(ISndDevice* device, SndRecordDevice* recording) {
    SndTestSetDevice(device);
    ASSERT_TRUE(device->Init());
    SndThreadStart();
    const std::vector<uint8_t> file = SndTestFile(22050, 1, 0.4, 32);
    ASSERT_FALSE(file.empty());

    // A filter belongs to one sound: this one to a long decode that the reader watches as it fills.
    const std::vector<uint8_t> longFile = SndTestFile(22050, 2, 3.0, 64);
    // The filter is created here, so this function keeps its own reference until the end, while
    // the reader thread calls it throughout.
    SndFilter*        filter  = SndFilterCreate(SND_FILTER_LEVEL);
    HDecodeTask       watched = SndDecodeStart(nullptr, longFile.data(), (u32)longFile.size(), 0, filter);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (u32 i = 0; i < 6; ++i)
        threads.emplace_back(UseDevice, device, &stop, i + 1);
    threads.emplace_back([&] {  // the level's reader
        f32 level = 0;
        while (!stop.load()) {
            filter->SetStepBudget(3);
            filter->GetLevel(&level);
        }
    });

    struct Live {
        HDecodeTask task;
        u32         polls;
        bool        stopped;
    };
    std::vector<Live> live;
    int               callbacks = 0;
    const SndWaveFormat fadeFormat = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    for (u32 round = 0; round < 60; ++round) {
        // Rounds 0, 3, 6 decode whole; the others stream, and the odd ones among them also loop:
        // round 1 loops, round 2 plays once.
        const u32 flags = round % 3 == 0 ? 0 : SND_FLAG_STREAMING | (round % 2 ? SND_FLAG_LOOPING : 0);
        SndFilter* own = round % 4 ? nullptr : SndFilterCreate(SND_FILTER_LEVEL);
        live.push_back({SndDecodeStart(nullptr, file.data(), (u32)file.size(), flags, own), 0, false});
        if (own)
            own->Release();  // the task holds it
        if (SndDeviceSound* fading = device->CreateSound(0, fadeFormat, 1000, nullptr)) {
            // Fades last 20 to 69 ms, so many overlap across the 5 ms rounds. Releasing the sound
            // straight afterwards leaves the fade to keep it alive.
            SndFadeStart(fading, 20 + round % 50, -(i32)round);
            device->ReleaseSound(fading);
        }
        for (Live& l : live) {
            if (!l.task)
                continue;
            SndDeviceSound* buffer = nullptr;
            u32             bytes  = 0;
            SndWaveFormat   format{};
            if (SndDecodePoll(&l.task, &buffer, &bytes, &format) && buffer)
                device->ReleaseSound(buffer);
            // Only polls that leave the handle set are counted, so this happens on the fourth such
            // poll. The parity is that of the current round, not of the round that started the
            // task.
            if (l.task && !l.stopped && ++l.polls > 3) {  // a playing stream: closed, or given a callback
                l.stopped = true;
                if (round % 2) {
                    HandleClose(l.task);
                    l.task = nullptr;
                } else {
                    // The lambda writes through the address of a local, so the thread has to be
                    // stopped before this function returns.
                    SndDecodeSetCallback(l.task, [](void* arg) { ++*(int*)arg; }, &callbacks);
                }
            }
        }
        SndTestCollectNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The helpers use the device and the filter, so they are joined before either is given up.
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    for (Live& l : live)
        if (l.task)
            HandleClose(l.task);
    // Tasks are closed first, then the thread stops, and only then do the filter and the device
    // go, because the thread may use both until it has stopped.
    HandleClose(watched);
    SndThreadStop();
    filter->Release();
    device->Shutdown();
    SndTestSetDevice(nullptr);
    EXPECT_EQ(device->GetSoundCount(), 0u);
    // Null for the silent device, which keeps no list of faults.
    if (recording) {
        for (const std::string& fault : recording->Faults())
            ADD_FAILURE() << fault;
    }
}

TEST(SndThreadConcurrency, TasksOnTheSilentDevice) {
    Stress(SndGetMuteDevice(), nullptr);
}

TEST(SndThreadConcurrency, TasksOnTheRecordingDevice) {
    SndRecordDevice device;
    Stress(&device, &device);
}

}  // namespace
