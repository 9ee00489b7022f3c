// The FMOD device over the kit layer and the software mixer, rendered through the kit's pull
// entry: levels, pan, loops, duplicates, silent sounds, start rules and the DSP buffer counts.
#include "SndThreadTestUtil.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndTest.h"
#include "Platform/FMod/FModKit.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include "Support/SndDeviceTestKit.h"
#include "Support/SoundSignals.h"
#include "Support/SndApiTestKit.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr u32 RATE = SND_TEST_RATE;

int g_window;

class SndFModDev : public SndPullDeviceTest {
protected:
    SndFModDev() : SndPullDeviceTest(SndGetFModDevice(), SndFModTestRender, FModKitTestSetPullMode) {}
};

TEST_F(SndFModDev, VolumeAndPanReachTheMix) {
    const auto tone = SoundTone16(1000, RATE, RATE, 0.5);
    struct Row {
        i32  volume;
        bool pan;
        f32  panValue;
        f64  left, right;  // expected RMS
    };
    const f64 centred = 0.5 / std::sqrt(2.0) * std::sqrt(0.5);
    const Row rows[] = {{0, false, 0, centred, centred},
                        {-602, false, 0, centred * 0.5, centred * 0.5},
                        {-12000, false, 0, 0, 0},  // held to -10000: silence
                        {0, true, -1.0f, 0.5 / std::sqrt(2.0), 0},
                        {0, true, 1.0f, 0, 0.5 / std::sqrt(2.0)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.volume << " mB, pan " << row.panValue);
        SndDeviceSound* sound = Make(tone);
        SndPlayInfo info = SndTestPlayInfo(row.pan ? SND_FLAG_PAN : 0, row.volume);
        info.pan = row.panValue;
        m_device->Play(info, SndTestFormat(1, 16), sound);
        EXPECT_TRUE(m_device->IsPlaying(sound));
        ExpectLevels(row.left, row.right);
        m_device->ReleaseSound(sound);
    }
}

TEST_F(SndFModDev, ALoopingSoundRepeatsUntilStopLoopThenEndsAtItsEnd) {
    const u32 frames = 4410;
    SndDeviceSound* sound = Make(SoundTone16(1000, RATE, frames, 0.5), SND_FLAG_LOOPING);
    m_device->Play(SndTestPlayInfo(SND_FLAG_LOOPING), SndTestFormat(1, 16), sound);
    Render(frames * 3 + 1000);
    EXPECT_TRUE(m_device->IsPlaying(sound));
    u32 position = 0;
    ASSERT_TRUE(m_device->GetPlayPosition(sound, &position));
    EXPECT_EQ(position, 1000u * 2);
    m_device->StopLoop(sound);
    const auto out = Render(frames);
    EXPECT_FALSE(m_device->IsPlaying(sound));
    EXPECT_GT(SoundRms(out, 0, 0, frames - 1000), 0.1);   // the rest of the pass is heard
    EXPECT_EQ(SoundRms(out, 0, frames - 1000), 0.0);      // then nothing
    m_device->ReleaseSound(sound);

    // A sound made without a repeat flag plays once even when asked for a loop count.
    SndDeviceSound* once = Make(SoundTone16(1000, RATE, frames, 0.5));
    m_device->Play(SndTestPlayInfo(SND_FLAG_STREAMING), SndTestFormat(1, 16), once);
    Render(frames + 10);
    EXPECT_FALSE(m_device->IsPlaying(once));
    m_device->ReleaseSound(once);

    // Data made for a loop (a cache entry's first play looped) plays once for a play that does
    // not repeat.
    SndDeviceSound* loopData = Make(SoundTone16(1000, RATE, frames, 0.5), SND_FLAG_LOOPING);
    SndDeviceSound* oneShot = m_device->DuplicateSound(loopData);
    m_device->Play(SndTestPlayInfo(0), SndTestFormat(1, 16), oneShot);
    Render(frames + 10);
    EXPECT_FALSE(m_device->IsPlaying(oneShot));
    m_device->ReleaseSound(oneShot);
    m_device->ReleaseSound(loopData);

    // Data made for a one-shot repeats for a looping or timed-loop play, and a looping one still
    // ends at its end after StopLoop.
    for (u32 flags : {SND_FLAG_LOOPING, SND_FLAG_TIMED_LOOP}) {
        SCOPED_TRACE(flags);
        SndDeviceSound* onceData = Make(SoundTone16(1000, RATE, frames, 0.5));
        SndDeviceSound* loop = m_device->DuplicateSound(onceData);
        m_device->Play(SndTestPlayInfo(flags), SndTestFormat(1, 16), loop);
        Render(frames * 3 + 1000);
        EXPECT_TRUE(m_device->IsPlaying(loop));
        m_device->StopLoop(loop);
        Render(frames);
        EXPECT_FALSE(m_device->IsPlaying(loop));
        m_device->ReleaseSound(loop);
        m_device->ReleaseSound(onceData);
    }
}

TEST_F(SndFModDev, DuplicatesShareTheDataAndPlayOnTheirOwnChannels) {
    const u32 frames = 4410;
    SndDeviceSound* first = Make(SoundTone16(1000, RATE, frames, 0.5));
    SndDeviceSound* second = m_device->DuplicateSound(first);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(m_device->IsPlaying(second));
    u32 position = 0;
    EXPECT_FALSE(m_device->GetPlayPosition(second, &position));  // no channel yet
    PlayPanned(first, -1);
    Render(2000);
    PlayPanned(second, 1);
    ASSERT_TRUE(m_device->GetPlayPosition(second, &position));
    EXPECT_EQ(position, 0u);
    // The first is released while the second plays on over the shared data.
    m_device->ReleaseSound(first);
    const auto out = Render(frames);
    EXPECT_EQ(SoundRms(out, 0), 0.0);
    EXPECT_GT(SoundRms(out, 1, 0, frames - 100), 0.3);
    EXPECT_FALSE(m_device->IsPlaying(second));
    m_device->ReleaseSound(second);
}

TEST_F(SndFModDev, SoundsWithoutDataAreSilentAtAnyLengthAndFilledByLocks) {
    for (u32 bytes : {1411200u, 4000000u}) {
        SndDeviceSound* sound = m_device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), bytes, nullptr);
        ASSERT_NE(sound, nullptr) << bytes;
        m_device->Play(SndTestPlayInfo(SND_FLAG_STREAMING), SndTestFormat(1, 16), sound);
        EXPECT_EQ(SoundRms(Render(4410), 0), 0.0);
        m_device->ReleaseSound(sound);
    }
    // A stream buffer written through a lock that wraps its end.
    const u32 bytes = 8820;  // 0.1 s
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), bytes, nullptr);
    ASSERT_NO_FATAL_FAILURE(FillThroughAWrappingLock(stream, bytes));
    m_device->Play(SndTestPlayInfo(SND_FLAG_STREAMING), SndTestFormat(1, 16), stream);
    const auto out = Render(bytes / 2);
    EXPECT_NEAR(SoundFrequency(out, 0, RATE), 1000, 15);
    EXPECT_NEAR(SoundRms(out, 0), 0.5 / std::sqrt(2.0) * std::sqrt(0.5), 0.005);
    m_device->ReleaseSound(stream);
}

TEST_F(SndFModDev, PositionedSoundsFollowTheListenerAndTheDistances) {
    const auto tone = SoundTone16(1000, RATE, RATE, 0.5);
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0};
    m_device->UpdateListener(listener, front);
    // Minimum distance 100 x 0.15 = 15; at 30 units straight ahead the gain is 0.5.
    SndDeviceSound* sound = m_device->CreateSound(SND_FLAG_3D, SndTestFormat(1, 16), (u32)tone.size(), tone.data());
    SndPlayInfo info = SndTestPlayInfo(SND_FLAG_3D | SND_FLAG_DISTANCE);
    info.distance = 100;
    info.position[1] = 30;
    m_device->Play(info, SndTestFormat(1, 16), sound);
    auto out = Render(RATE / 4);
    const f64 centred = 0.5 / std::sqrt(2.0) * std::sqrt(0.5);
    EXPECT_NEAR(SoundRms(out, 0), centred * 0.5, centred * 0.005);
    // Moved to the listener's right (+x with the kit's up of (0, 0, -1)).
    const f32 right[3] = {15, 0, 0};
    m_device->SetPosition(sound, right);
    out = Render(RATE / 4);
    EXPECT_LT(SoundRms(out, 0), 1e-4);
    EXPECT_NEAR(SoundRms(out, 1), 0.5 / std::sqrt(2.0), 0.003);
    m_device->ReleaseSound(sound);
}

// The sound system plays a stereo file asked for in 3-D unpositioned, but its data is made with
// the flags of the file's first play: stereo data is made without 3-D, where a 3-D kit sound
// played at the world's origin, a whisper wherever the listener stood away from it.
TEST_F(SndFModDev, StereoDataAskedForIn3dPlaysUnpositioned) {
    const f32 listener[3] = {4000, -3000, 0}, front[3] = {0, 1, 0};
    m_device->UpdateListener(listener, front);
    const std::vector<u8> pcm = SoundTone16(1000, RATE, RATE / 10, 0.5, 2);
    SndDeviceSound* sound = m_device->CreateSound(SND_FLAG_3D, SndTestFormat(2, 16), (u32)pcm.size(), pcm.data());
    ASSERT_NE(sound, nullptr);
    m_device->Play(SndTestPlayInfo(), SndTestFormat(2, 16), sound);
    const auto out = Render(RATE / 20);
    EXPECT_NEAR(SoundRms(out, 0), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(SoundRms(out, 1), 0.5 / std::sqrt(2.0), 0.005);
    m_device->ReleaseSound(sound);
}

// The decode thread refills streams while the game thread plays, pans and releases sounds, and the
// kit's mix is pulled meanwhile.
class SndDeviceConcurrency : public SndFModDev {};

TEST_F(SndDeviceConcurrency, FModStreamsWhileTheGameThreadPlays) {
    SndTestStreamWhilePlaying(m_device, [this](u32 frames) { Render(frames); }, SndStreamTraffic{});
}

TEST(SndFModDevStart, InitNeedsTheGameWindowAndPicksTheDspBufferCount) {
    ISndDevice* device = SndGetFModDevice();
    ASSERT_TRUE(LogSinkRegister(SndTestErrors::Sink));
    FModKitTestSetPullMode(true);
    SndTestErrors::Clear();
    SndSetWindow(nullptr);
    EXPECT_FALSE(device->Init());
    {
        const std::vector<std::string> errors = SndTestErrors::Lines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Unable to initialize FMod.");
    }
    device->Shutdown();
    SndSetWindow(&g_window);
    struct Row {
        i32 quality;
        u32 fastbuf, winmm;
        u32 count;
    };
    const Row rows[] = {{0, 0, 0, 8}, {1, 0, 0, 8}, {2, 0, 0, 6}, {3, 0, 0, 4}, {4, 0, 0, 4},
                        {0, 1, 0, 4}, {2, 0, 1, 10}, {4, 1, 1, 10}};
    for (const Row& row : rows) {
        SndSetQuality(row.quality);
        SndSetKeyValue(SND_KEY_FASTBUF, row.fastbuf);
        SndSetKeyValue(SND_KEY_WINMM, row.winmm);
        ASSERT_TRUE(device->Init());
        EXPECT_EQ(SndFModTestDspBufferCount(), row.count) << row.quality << " " << row.fastbuf << " " << row.winmm;
        EXPECT_EQ(device->Get2dChannelCount(), 0u);
        EXPECT_EQ(device->Get3dChannelCount(), 0u);
        EXPECT_EQ(device->GetEaxLevel(), 0u);
        EXPECT_STREQ(device->GetDeviceName(), "Unknown Device");  // one driver, no primary before it
        device->Shutdown();
    }
    SndSetKeyValue(SND_KEY_FASTBUF, 0);
    SndSetKeyValue(SND_KEY_WINMM, 0);
    SndTestReset();
    SndSetWindow(nullptr);
    FModKitTestSetPullMode(false);
    LogSinkUnregister(SndTestErrors::Sink);
}

TEST(SndFModDevStart, TheRealOutputOpensOnSdlsDummyDriver) {
    ISndDevice* device = SndGetFModDevice();
    SndSetWindow(&g_window);
    ASSERT_TRUE(device->Init());
    ASSERT_NO_FATAL_FAILURE(SndTestPlayCursorMoves(device));
    device->Shutdown();
    SndSetWindow(nullptr);
}

// The whole road: a file played through the sound API is decoded, handed to the FMOD device and
// heard in the mix at its own pitch.
class SndFModDevSystem : public vytest::TempDirTest {};

TEST_F(SndFModDevSystem, APlayedFileIsHeardAtItsPitch) {
    FModKitTestSetPullMode(true);
    ASSERT_NO_FATAL_FAILURE(SndApiTestStart());
    SndSetWindow(&g_window);
    std::ofstream(Path("categories.ini")) << "[default]\nMinSounds=1000\nMaxSounds=1000\n";
    SndLoadCategoryFile(WidePath("categories.ini").c_str());
    const std::vector<uint8_t> file = SndTestFile(22050, 1, 1.0, 64, Mp3Signal::Tone);  // 440 Hz
    std::ofstream(Path("tone.mp3"), std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
    SndSetDevicePreference(SND_DEVICE_FMOD);
    SndInit(1);
    ASSERT_EQ(SndGetDevice(), SndGetFModDevice());
    HSound sound = SndPlay(WidePath("tone.mp3").c_str(), 0);
    ASSERT_NE(sound, nullptr);
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0};
    ASSERT_NO_FATAL_FAILURE(SndTestSettle([&] {
        SndTestFrame(16, listener, front);
    }));
    for (int i = 0; i < 4; ++i) {
        g_sndNow += 16;
        SndTestRunQueue();
        SndUpdate();
    }
    std::vector<i16> out((size_t)RATE / 2 * 2);
    SndFModTestRender(out.data(), RATE / 2);
    // Past the encoder's delay at the start of the file: the tone alone.
    const std::vector<i16> tone(out.begin() + RATE / 4, out.end());
    EXPECT_NEAR(SoundFrequency(tone, 0, RATE), 440, 6);
    EXPECT_GT(SoundRms(tone, 0), 0.1);
    EXPECT_NEAR(SoundRms(out, 0), SoundRms(out, 1), 0.001);  // 2-D, centred
    HandleClose(sound);
    SndApiTestStop();
    SndSetWindow(nullptr);
    FModKitTestSetPullMode(false);
}

}  // namespace
