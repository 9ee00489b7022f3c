// The DirectSound device over the DirectSound layer and the software mixer, rendered through the
// layer's pull entry, and the device's own rules reached through the fault-injecting layer.
#include "Engine/Sound/Ds/DsDevice.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndQuality.h"
#include "Platform/DSound/DSound.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include "Support/SndDeviceTestKit.h"
#include "Support/SoundSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr u32 RATE = SND_TEST_RATE;

// The layer's buffer behind a device sound.
CDsBuffer* Buffer(SndDeviceSound* sound) {
    return reinterpret_cast<CDsBuffer*>(sound);
}

int g_window;

class DsDevice : public SndPullDeviceTest {
protected:
    DsDevice() : SndPullDeviceTest(SndDsGetDevice(), SndDsTestRender, DsTestSetPullMode) {}

    void TearDown() override {
        SndPullDeviceTest::TearDown();
        DsTestSetFaults({});
    }
};

TEST_F(DsDevice, VolumeAndPanReachTheLayerAndTheMix) {
    const auto tone = SoundTone16(1000, RATE, RATE, 0.5);
    struct Row {
        i32 volume;
        f32 pan;
        i32 layerVolume, layerPan;
        f64 left, right;
    };
    const f64 whole = 0.5 / std::sqrt(2.0);
    const f64 centred = whole * std::sqrt(0.5);
    const Row rows[] = {{0, 0.0f, 0, 0, centred, centred},
                        {-602, 0.0f, -602, 0, centred * 0.5, centred * 0.5},
                        {-12000, 0.0f, -10000, 0, 0, 0},
                        {0, -1.0f, 0, -10000, whole, 0},
                        {0, 0.5f, 0, 5000, whole * std::cos(3 * M_PI / 8), whole * std::sin(3 * M_PI / 8)},
                        {0, -0.33339f, 0, -3333, whole * std::cos(0.6667 * M_PI / 4), whole * std::sin(0.6667 * M_PI / 4)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.volume << " mB, pan " << row.pan);
        SndDeviceSound* sound = Make(tone, SND_FLAG_PAN);
        SndPlayInfo info = SndTestPlayInfo(SND_FLAG_PAN, row.volume);
        info.pan = row.pan;
        m_device->Play(info, SndTestFormat(1, 16), sound);
        i32 volume = 1, pan = 1;
        Buffer(sound)->GetVolume(&volume);
        Buffer(sound)->GetPan(&pan);
        EXPECT_EQ(volume, row.layerVolume);
        EXPECT_EQ(pan, row.layerPan);
        EXPECT_TRUE(m_device->IsPlaying(sound));
        ExpectLevels(row.left, row.right);
        m_device->ReleaseSound(sound);
    }
}

TEST_F(DsDevice, ALoopingBufferPlaysWholePassesAndEndsAtItsEndAfterStopLoop) {
    const u32 frames = 4410;
    SndDeviceSound* sound = Make(SoundTone16(1000, RATE, frames, 0.5), SND_FLAG_LOOPING);
    m_device->Play(SndTestPlayInfo(SND_FLAG_LOOPING), SndTestFormat(1, 16), sound);
    const auto looped = Render(frames * 3);
    // Whole passes: every pass is the same samples, from the buffer's first frame.
    for (u32 n = 0; n < frames * 2; ++n)
        ASSERT_EQ(looped[2 * n], looped[2 * (n + frames)]) << n;
    EXPECT_GT(SoundRms(looped, 0), 0.2);
    EXPECT_TRUE(m_device->IsPlaying(sound));
    Render(1000);
    u32 position = 0;
    ASSERT_TRUE(m_device->GetPlayPosition(sound, &position));
    EXPECT_EQ(position, 2000u);
    m_device->StopLoop(sound);
    EXPECT_TRUE(m_device->IsPlaying(sound));
    const auto out = Render(frames);
    EXPECT_FALSE(m_device->IsPlaying(sound));
    EXPECT_GT(SoundRms(out, 0, 0, frames - 1000), 0.1);
    EXPECT_EQ(SoundRms(out, 0, frames - 1000), 0.0);
    m_device->ReleaseSound(sound);
}

TEST_F(DsDevice, DuplicatesShareMemoryAndPlayIndependently) {
    const u32 frames = 4410;
    SndDeviceSound* first = Make(SoundTone16(1000, RATE, frames, 0.5), SND_FLAG_PAN);
    SndDeviceSound* second = m_device->DuplicateSound(first);  // 3-D mode 2: a software duplicate
    ASSERT_NE(second, nullptr);
    PlayPanned(first, -1);
    Render(2000);
    PlayPanned(second, 1);
    u32 position = 1;
    ASSERT_TRUE(m_device->GetPlayPosition(second, &position));
    EXPECT_EQ(position, 0u);
    m_device->ReleaseSound(first);
    const auto out = Render(frames);
    EXPECT_EQ(SoundRms(out, 0), 0.0);
    EXPECT_GT(SoundRms(out, 1, 0, frames - 100), 0.3);
    EXPECT_FALSE(m_device->IsPlaying(second));
    m_device->ReleaseSound(second);
    EXPECT_EQ(m_device->GetSoundCount(), 0u);
}

TEST_F(DsDevice, AStreamIsFilledThroughWrappingLocksAndPlaysInPositionedSpace) {
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0};
    m_device->UpdateListener(listener, front);
    const u32 bytes = 8820;
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING | SND_FLAG_3D, SndTestFormat(1, 16), bytes, nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_NO_FATAL_FAILURE(FillThroughAWrappingLock(stream, bytes));
    // Minimum distance 100 x 0.15 = 15; 30 units to the listener's right (+x with top (0, 0, -1)).
    SndPlayInfo info = SndTestPlayInfo(SND_FLAG_STREAMING | SND_FLAG_3D | SND_FLAG_DISTANCE);
    info.distance = 100;
    info.position[0] = 30;
    m_device->Play(info, SndTestFormat(1, 16), stream);
    m_device->UpdateListener(listener, front);  // commits the deferred 3-D values
    const auto out = Render(bytes / 2);
    EXPECT_LT(SoundRms(out, 0), 1e-4);
    EXPECT_NEAR(SoundRms(out, 1), 0.5 / std::sqrt(2.0) * 0.5, 0.002);
    EXPECT_NEAR(SoundFrequency(out, 1, RATE), 1000, 15);
    EXPECT_TRUE(m_device->IsPlaying(stream));  // a stream repeats its buffer
    m_device->ReleaseSound(stream);
}

// DirectSound gives 3-D control to mono buffers only. The sound system plays a stereo file asked
// for in 3-D unpositioned, but the buffer is made with the flags of the file's first play: a
// stereo buffer is made without 3-D control, where asking for it failed the buffer and so left
// the file silent.
TEST_F(DsDevice, AStereoBufferAskedForIn3dIsMadeWithout3dControl) {
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0};
    m_device->UpdateListener(listener, front);
    const std::vector<u8> pcm = SoundTone16(1000, RATE, RATE / 10, 0.5, 2);
    SndDeviceSound* sound = m_device->CreateSound(SND_FLAG_3D, SndTestFormat(2, 16), (u32)pcm.size(), pcm.data());
    ASSERT_NE(sound, nullptr);
    m_device->Play(SndTestPlayInfo(), SndTestFormat(2, 16), sound);
    const auto out = Render(RATE / 20);
    EXPECT_GT(SoundRms(out, 0), 0.3);
    EXPECT_GT(SoundRms(out, 1), 0.3);
    m_device->ReleaseSound(sound);
    // Mono keeps its 3-D control.
    SndDeviceSound* mono = Make(SoundTone16(1000, RATE, RATE / 10, 0.5), SND_FLAG_3D);
    CDs3dBuffer*    buffer3d = nullptr;
    EXPECT_GE(Buffer(mono)->Get3dBuffer(&buffer3d), 0);
    if (buffer3d)
        buffer3d->Release();
    m_device->ReleaseSound(mono);
}

TEST_F(DsDevice, TheLayerHasNoHardwareSoEaxAndHardwareChannelsAreZero) {
    EXPECT_EQ(m_device->Get2dChannelCount(), 0u);
    EXPECT_EQ(m_device->Get3dChannelCount(), 0u);
    EXPECT_EQ(m_device->GetEaxLevel(), 0u);
    EXPECT_STRNE(m_device->GetDeviceName(), "Unknown Device");  // the enumeration found the default device
    EXPECT_EQ(SndDsTestDescriptionSize(), 36u);
}

TEST(DsDeviceFaults, ARefused36ByteDescriptionMakesEveryLaterBufferUse20) {
    ISndDevice* device = SndDsGetDevice();
    DsTestSetPullMode(true);
    DsTestSetFaults({.refuse36ByteDescription = true});
    SndSetWindow(&g_window);
    ASSERT_TRUE(device->Init());
    EXPECT_EQ(SndDsTestDescriptionSize(), 20u);
    const auto tone = SoundTone16(1000, RATE, 4410, 0.5);
    SndDeviceSound* sound = device->CreateSound(0, SndTestFormat(1, 16), (u32)tone.size(), tone.data());
    ASSERT_NE(sound, nullptr);  // made with 20 bytes, else the layer would refuse it
    device->ReleaseSound(sound);
    device->Shutdown();
    DsTestSetFaults({});
    SndSetWindow(nullptr);
    DsTestSetPullMode(false);
}

TEST(DsDeviceFaults, NoDriverMarksTheDeviceLostAndALostBufferIsRestoredOnce) {
    ISndDevice* device = SndDsGetDevice();
    ASSERT_TRUE(LogSinkRegister(SndTestErrors::Sink));
    SndTestErrors::Clear();
    DsTestSetPullMode(true);
    SndSetWindow(&g_window);
    ASSERT_TRUE(device->Init());
    const auto tone = SoundTone16(1000, RATE, 4410, 0.5);
    SndDeviceSound* sound = device->CreateSound(0, SndTestFormat(1, 16), (u32)tone.size(), tone.data());
    device->Play(SndTestPlayInfo(), SndTestFormat(1, 16), sound);

    DsTestSetFaults({.noDriverOnCreate = true});
    EXPECT_EQ(device->CreateSound(0, SndTestFormat(1, 16), (u32)tone.size(), tone.data()), nullptr);
    EXPECT_EQ(device->IsDeviceLost(), 1u);
    {
        const std::vector<std::string> errors = SndTestErrors::Lines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "DsDevice::CreateSound() failed 0x88780078");
    }
    device->ClearDeviceLost();
    DsTestSetFaults({.noDriverOnStatus = true});
    EXPECT_FALSE(device->IsPlaying(sound));
    EXPECT_EQ(device->IsDeviceLost(), 1u);
    device->ClearDeviceLost();

    // A buffer lost at the lock: restored and locked again once; a buffer that stays lost fails.
    DsTestSetFaults({});
    SndDeviceSound* stream = device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), 4000, nullptr);
    DsTestSetFaults({.lostOnLock = true});
    void* p1 = nullptr;
    u32   b1 = 0;
    EXPECT_FALSE(device->LockStream(stream, 0, 1000, &p1, &b1, nullptr, nullptr));
    DsTestSetFaults({});
    EXPECT_TRUE(device->LockStream(stream, 0, 1000, &p1, &b1, nullptr, nullptr));
    device->UnlockStream(stream, p1, b1, nullptr, 0, b1);
    device->ReleaseSound(stream);
    device->ReleaseSound(sound);
    device->Shutdown();
    SndSetWindow(nullptr);
    DsTestSetPullMode(false);
    LogSinkUnregister(SndTestErrors::Sink);
}

TEST(DsDeviceStart, InitNeedsTheWindowAndOpensTheRealOutputOnSdlsDummyDriver) {
    ISndDevice* device = SndDsGetDevice();
    SndSetWindow(nullptr);
    EXPECT_FALSE(device->Init());
    SndSetWindow(&g_window);
    ASSERT_TRUE(device->Init());
    ASSERT_NO_FATAL_FAILURE(SndTestPlayCursorMoves(device));
    device->Shutdown();
    SndSetWindow(nullptr);
}

// The decode thread refills streams and fades while the game thread plays, pans and releases.
class SndDeviceConcurrency : public DsDevice {};

TEST_F(SndDeviceConcurrency, DirectSoundStreamsWhileTheGameThreadPlays) {
    SndStreamTraffic traffic;
    traffic.soundFlags = SND_FLAG_PAN;
    SndTestStreamWhilePlaying(m_device, [this](u32 frames) { Render(frames); }, traffic);
}

// The decode thread makes streams and positioned sounds, whose buffers follow the sound system's
// 3-D mode and quality, while the options change both on the game thread.
TEST_F(SndDeviceConcurrency, TheDecodeThreadMakesSoundsWhileTheGameThreadSetsTheModeAndQuality) {
    const auto        tone = SoundTone16(1000, RATE, 2000, 0.5);
    std::atomic<u32>  made{0};
    std::atomic<bool> stop{false};
    std::thread       decode([&] {
        while (!stop.load()) {
            for (u32 flags : {SND_FLAG_STREAMING | SND_FLAG_3D, SND_FLAG_3D}) {
                const void*     data  = flags & SND_FLAG_STREAMING ? nullptr : tone.data();
                SndDeviceSound* sound = m_device->CreateSound(flags, SndTestFormat(1, 16), (u32)tone.size(), data);
                if (sound) {
                    made.fetch_add(1);
                    m_device->ReleaseSound(sound);
                }
            }
        }
    });
    for (u32 i = 0; (i < 2000 || made.load() < 200) && i < 10000000; ++i) {
        SndSetQuality((i32)(i % SND_QUALITY_COUNT));
        SndSetHardware3d(i % 2);  // the mode changes; without a sound system nothing starts again
    }
    stop.store(true);
    decode.join();
    SndSetHardware3d(0);
    SndSetQuality(SND_QUALITY_DEFAULT);
    EXPECT_EQ(SndGet3dMode(), 2u);
    EXPECT_GE(made.load(), 200u);
    EXPECT_TRUE(SndTestErrors::Lines().empty());
}

}  // namespace
