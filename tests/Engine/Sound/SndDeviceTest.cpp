// The null and silent devices against the device contract.
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndPlayInfo.h"
#include "Engine/Sound/SndTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the null and mute devices through the device interface, without audio output. The null
// device refuses every request made here, while the mute device keeps sounds, play positions and
// stream locks as a real one would. Its time moves through Tick, which sets the frame time and
// then updates the listener. The device getters hand out shared objects, so the tests release
// their sounds, and some shut the device down, to leave nothing to the next test.
const SndWaveFormat CD_FORMAT = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
const f32           ORIGIN[3] = {0, 0, 0};
const f32           FRONT[3]  = {0, 1, 0};

// The frame time must be set before UpdateListener, which advances the playing sounds by it; a
// value above 200 counts as 200.
void Tick(ISndDevice* device, u32 ms) {
    SndSetFrameElapsedMs(ms);
    device->UpdateListener(ORIGIN, FRONT);
}

TEST(SndNullDevice, MakesNothingAndAnswersZero) {
    ISndDevice* device = SndGetNullDevice();
    EXPECT_EQ(device->CreateSound(0, CD_FORMAT, 1000, nullptr), nullptr);
    EXPECT_EQ(device->DuplicateSound(nullptr), nullptr);
    EXPECT_FALSE(device->Init());
    void* ptr = nullptr;
    u32   bytes = 0;
    EXPECT_FALSE(device->LockStream(nullptr, 0, 100, &ptr, &bytes, nullptr, nullptr));
    SndPlayInfo info{};
    device->Play(info, CD_FORMAT, nullptr);
    EXPECT_FALSE(device->IsPlaying(nullptr));
    u32 position = 7;
    EXPECT_FALSE(device->GetPlayPosition(nullptr, &position));
    EXPECT_EQ(device->IsDeviceLost(), 0u);
    // The values are unsigned, so a sum of zero stands for three zeros without three separate
    // checks.
    EXPECT_EQ(device->Get2dChannelCount() + device->Get3dChannelCount() + device->GetEaxLevel(), 0u);
    EXPECT_STREQ(device->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(device->GetVendorName(), "Unknown Vendor");
    EXPECT_NE(device, SndGetMuteDevice());
}

// A sound of one second advanced by uneven frame times: it ends exactly when the second is over,
// unless it repeats.
TEST(SndMuteDevice, SoundsKeepTheirTimingAndEnd) {
    // The last row starts as a loop and has it stopped right after Play, so it must end like the
    // one-shot in the first row.
    struct Row {
        u32  flags;
        bool stopLoop;
        bool repeats;
    } rows[] = {
        {0, false, false},
        {SND_FLAG_LOOPING, false, true},
        {SND_FLAG_TIMED_LOOP, false, true},
        {SND_FLAG_STREAMING, false, true},
        {SND_FLAG_LOOPING, true, false},
    };
    ISndDevice* device = SndGetMuteDevice();
    ASSERT_TRUE(device->Init());
    const u32 ticks[] = {16, 17, 250, 17, 100, 200, 200, 150, 99};  // 999 ms: 250 counts as 200
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        SndDeviceSound* sound = device->CreateSound(row.flags, CD_FORMAT, 176400, nullptr);
        ASSERT_NE(sound, nullptr);
        EXPECT_FALSE(device->IsPlaying(sound));
        SndPlayInfo info{};
        device->Play(info, CD_FORMAT, sound);
        if (row.stopLoop)
            device->StopLoop(sound);
        for (u32 ms : ticks)
            Tick(device, ms);
        u32 position = 0;
        EXPECT_TRUE(device->IsPlaying(sound));
        ASSERT_TRUE(device->GetPlayPosition(sound, &position));
        // The expected position is 176223. A 16 ms frame is worth 2822.4 bytes, so adding whole
        // bytes per frame would fall behind; the position has to come from the accumulated time.
        EXPECT_EQ(position, 999u * 176400 / 1000);  // no byte lost to the frames' rounding
        Tick(device, 1);
        ASSERT_TRUE(device->GetPlayPosition(sound, &position));
        EXPECT_EQ(device->IsPlaying(sound), row.repeats);
        // At exactly 1000 ms a repeating sound wraps to 0, while a finished one stays on its last
        // byte, 176400 - 1.
        EXPECT_EQ(position, row.repeats ? 0u : 176399u);
        Tick(device, 30);
        ASSERT_TRUE(device->GetPlayPosition(sound, &position));
        // 30 ms into the second pass is 30 x 176400 / 1000 = 5292 bytes.
        EXPECT_EQ(position, row.repeats ? 5292u : 176399u);
        device->ReleaseSound(sound);
    }
    EXPECT_EQ(device->GetSoundCount(), 0u);
    device->Shutdown();
}

// The mute device duplicates by adding a reference and returning the same pointer. Create,
// duplicate and AddRefSound make three references, so the third release frees the sound.
// GetSoundCount counts sounds, not references.
TEST(SndMuteDevice, ReferencesKeepTheSoundUntilTheLastRelease) {
    ISndDevice*     device = SndGetMuteDevice();
    SndDeviceSound* sound  = device->CreateSound(0, CD_FORMAT, 1000, nullptr);
    SndDeviceSound* twin   = device->DuplicateSound(sound);
    EXPECT_EQ(twin, sound);
    device->AddRefSound(sound);
    EXPECT_EQ(device->GetSoundCount(), 1u);
    device->ReleaseSound(sound);
    device->ReleaseSound(twin);
    EXPECT_EQ(device->GetSoundCount(), 1u);
    device->ReleaseSound(sound);
    EXPECT_EQ(device->GetSoundCount(), 0u);
}

TEST(SndMuteDevice, LockGrowsTheScratchBufferOnlyWhenTooSmall) {
    ISndDevice* device = SndGetMuteDevice();
    // Drops any scratch buffer left by an earlier user of the shared device, so that the size
    // starts from zero.
    device->Shutdown();
    EXPECT_EQ(SndTestMuteScratchBytes(), 0u);
    ASSERT_TRUE(device->Init());
    const u32 afterInit = SndTestMuteScratchBytes();
    EXPECT_GE(afterInit, 4410000u);
    // Large enough for both locks below to fit without wrapping: the second ends at byte 5001000.
    SndDeviceSound* sound = device->CreateSound(SND_FLAG_STREAMING, CD_FORMAT, 6000000, nullptr);

    void* ptr1 = nullptr;
    // The second region starts with a non-null pointer and a size of 9, so the checks below show
    // that LockStream itself clears them.
    void* ptr2 = &ptr1;
    u32   bytes1 = 0, bytes2 = 9;
    ASSERT_TRUE(device->LockStream(sound, 0, 4000000, &ptr1, &bytes1, &ptr2, &bytes2));
    EXPECT_EQ(bytes1, 4000000u);
    EXPECT_EQ(ptr2, nullptr);
    EXPECT_EQ(bytes2, 0u);
    device->UnlockStream(sound, ptr1, bytes1, ptr2, bytes2, bytes1);
    EXPECT_EQ(SndTestMuteScratchBytes(), afterInit);

    ASSERT_TRUE(device->LockStream(sound, 1000, 5000000, &ptr1, &bytes1, nullptr, nullptr));
    EXPECT_EQ(bytes1, 5000000u);
    // The buffer must hold the 5000000 locked bytes plus 4096 of slack; the write below touches
    // the last slack byte.
    EXPECT_GE(SndTestMuteScratchBytes(), 5004096u);
    static_cast<u8*>(ptr1)[5000000 + 4095] = 1;  // the slack is there
    device->UnlockStream(sound, ptr1, bytes1, nullptr, 0, bytes1);
    device->ReleaseSound(sound);
    device->Shutdown();
    EXPECT_EQ(SndTestMuteScratchBytes(), 0u);
}

// The statement runs in a child process, so the held lock and the unreleased sound do not reach
// the other tests. The text is matched against what the child prints as it dies.
TEST(SndMuteDeviceDeathTest, SecondLockBeforeUnlockAsserts) {
    EXPECT_DEATH(
        {
            ISndDevice*     device = SndGetMuteDevice();
            SndDeviceSound* sound  = device->CreateSound(SND_FLAG_STREAMING, CD_FORMAT, 1000, nullptr);
            void*           ptr    = nullptr;
            u32             bytes  = 0;
            device->LockStream(sound, 0, 100, &ptr, &bytes, nullptr, nullptr);
            device->LockStream(sound, 100, 100, &ptr, &bytes, nullptr, nullptr);
        },
        "!s_bufferLocked");
}

TEST(SndFrame, ElapsedTimeIsCappedAt200) {
    SndSetFrameElapsedMs(5000);
    EXPECT_EQ(SndGetFrameElapsedMs(), 200u);
    // The time cut off above is not carried over: the next frame reports its own 33 ms.
    SndSetFrameElapsedMs(33);
    EXPECT_EQ(SndGetFrameElapsedMs(), 33u);
}

}  // namespace
