// The DirectSound device over the DirectSound layer and the software mixer, rendered through the
// layer's pull entry, and the device's own rules reached through the fault-injecting layer.
#include "Engine/Sound/Ds/DsDevice.h"
#include "Engine/Sound/Snd.h"
#include "Platform/DSound/DSound.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include "Support/SoundSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr u32 RATE = 44100;

std::mutex               g_logLock;
std::vector<std::string> g_errors;

void ErrorSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    char line[512];
    StrUtf8Encode(line, text, sizeof(line));
    std::lock_guard<std::mutex> guard(g_logLock);
    g_errors.push_back(line);
}

SndWaveFormat Format(u16 channels, u16 bits, u32 rate = RATE) {
    const u16 block = (u16)(channels * bits / 8);
    return SndWaveFormat{SND_WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

SndPlayInfo Info(u32 flags = 0, i32 volume = 0) {
    SndPlayInfo info{};
    info.flags = flags;
    info.volume = volume;
    return info;
}

// The layer's buffer behind a device sound.
CDsBuffer* Buffer(SndDeviceSound* sound) {
    return reinterpret_cast<CDsBuffer*>(sound);
}

int g_window;

class DsDevice : public testing::Test {
protected:
    ISndDevice* m_device = SndDsGetDevice();

    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(g_logLock);
            g_errors.clear();
        }
        ASSERT_TRUE(LogSinkRegister(ErrorSink));
        DsTestSetPullMode(true);
        SndSetWindow(&g_window);
        ASSERT_TRUE(m_device->Init());
        m_device->Set3dModel(1.0f, 0.15f, 15.0f, 600.0f);
    }
    void TearDown() override {
        m_device->Shutdown();
        DsTestSetFaults({});
        SndSetWindow(nullptr);
        DsTestSetPullMode(false);
        LogSinkUnregister(ErrorSink);
    }

    SndDeviceSound* Make(const std::vector<u8>& pcm, u32 flags = 0) {
        SndDeviceSound* sound = m_device->CreateSound(flags, Format(1, 16), (u32)pcm.size(), pcm.data());
        EXPECT_NE(sound, nullptr);
        return sound;
    }

    static std::vector<i16> Render(u32 frames) {
        std::vector<i16> out((size_t)frames * 2);
        SndDsTestRender(out.data(), frames);
        return out;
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
        SndPlayInfo info = Info(SND_FLAG_PAN, row.volume);
        info.pan = row.pan;
        m_device->Play(info, Format(1, 16), sound);
        i32 volume = 1, pan = 1;
        Buffer(sound)->GetVolume(&volume);
        Buffer(sound)->GetPan(&pan);
        EXPECT_EQ(volume, row.layerVolume);
        EXPECT_EQ(pan, row.layerPan);
        EXPECT_TRUE(m_device->IsPlaying(sound));
        const auto out = Render(RATE / 4);
        EXPECT_NEAR(SoundRms(out, 0), row.left, row.left * 0.01 + 1e-6);
        EXPECT_NEAR(SoundRms(out, 1), row.right, row.right * 0.01 + 1e-6);
        m_device->ReleaseSound(sound);
    }
}

TEST_F(DsDevice, ALoopingBufferPlaysWholePassesAndEndsAtItsEndAfterStopLoop) {
    const u32 frames = 4410;
    SndDeviceSound* sound = Make(SoundTone16(1000, RATE, frames, 0.5), SND_FLAG_LOOPING);
    m_device->Play(Info(SND_FLAG_LOOPING), Format(1, 16), sound);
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
    SndPlayInfo left = Info(SND_FLAG_PAN);
    left.pan = -1;
    m_device->Play(left, Format(1, 16), first);
    Render(2000);
    SndPlayInfo right = Info(SND_FLAG_PAN);
    right.pan = 1;
    m_device->Play(right, Format(1, 16), second);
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
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING | SND_FLAG_3D, Format(1, 16), bytes, nullptr);
    ASSERT_NE(stream, nullptr);
    const auto tone = SoundTone16(1000, RATE, bytes / 2, 0.5);
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32   b1 = 0, b2 = 0;
    ASSERT_TRUE(m_device->LockStream(stream, 4410, bytes, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 4410u);
    EXPECT_EQ(b2, 4410u);
    memcpy(p1, tone.data() + 4410, b1);
    memcpy(p2, tone.data(), b2);
    m_device->UnlockStream(stream, p1, b1, p2, b2, bytes);
    // Minimum distance 100 x 0.15 = 15; 30 units to the listener's right (+x with top (0, 0, -1)).
    SndPlayInfo info = Info(SND_FLAG_STREAMING | SND_FLAG_3D | SND_FLAG_DISTANCE);
    info.distance = 100;
    info.position[0] = 30;
    m_device->Play(info, Format(1, 16), stream);
    m_device->UpdateListener(listener, front);  // commits the deferred 3-D values
    const auto out = Render(bytes / 2);
    EXPECT_LT(SoundRms(out, 0), 1e-4);
    EXPECT_NEAR(SoundRms(out, 1), 0.5 / std::sqrt(2.0) * 0.5, 0.002);
    EXPECT_NEAR(SoundFrequency(out, 1, RATE), 1000, 15);
    EXPECT_TRUE(m_device->IsPlaying(stream));  // a stream repeats its buffer
    m_device->ReleaseSound(stream);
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
    SndDeviceSound* sound = device->CreateSound(0, Format(1, 16), (u32)tone.size(), tone.data());
    ASSERT_NE(sound, nullptr);  // made with 20 bytes, else the layer would refuse it
    device->ReleaseSound(sound);
    device->Shutdown();
    DsTestSetFaults({});
    SndSetWindow(nullptr);
    DsTestSetPullMode(false);
}

TEST(DsDeviceFaults, NoDriverMarksTheDeviceLostAndALostBufferIsRestoredOnce) {
    ISndDevice* device = SndDsGetDevice();
    ASSERT_TRUE(LogSinkRegister(ErrorSink));
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_errors.clear();
    }
    DsTestSetPullMode(true);
    SndSetWindow(&g_window);
    ASSERT_TRUE(device->Init());
    const auto tone = SoundTone16(1000, RATE, 4410, 0.5);
    SndDeviceSound* sound = device->CreateSound(0, Format(1, 16), (u32)tone.size(), tone.data());
    device->Play(Info(), Format(1, 16), sound);

    DsTestSetFaults({.noDriverOnCreate = true});
    EXPECT_EQ(device->CreateSound(0, Format(1, 16), (u32)tone.size(), tone.data()), nullptr);
    EXPECT_EQ(device->IsDeviceLost(), 1u);
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0], "DsDevice::CreateSound() failed 0x88780078");
    }
    device->ClearDeviceLost();
    DsTestSetFaults({.noDriverOnStatus = true});
    EXPECT_FALSE(device->IsPlaying(sound));
    EXPECT_EQ(device->IsDeviceLost(), 1u);
    device->ClearDeviceLost();

    // A buffer lost at the lock: restored and locked again once; a buffer that stays lost fails.
    DsTestSetFaults({});
    SndDeviceSound* stream = device->CreateSound(SND_FLAG_STREAMING, Format(1, 16), 4000, nullptr);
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
    LogSinkUnregister(ErrorSink);
}

TEST(DsDeviceStart, InitNeedsTheWindowAndOpensTheRealOutputOnSdlsDummyDriver) {
    ISndDevice* device = SndDsGetDevice();
    SndSetWindow(nullptr);
    EXPECT_FALSE(device->Init());
    SndSetWindow(&g_window);
    ASSERT_TRUE(device->Init());
    const auto tone = SoundTone16(1000, RATE, RATE, 0.5);
    SndDeviceSound* sound = device->CreateSound(0, Format(1, 16), (u32)tone.size(), tone.data());
    device->Play(Info(), Format(1, 16), sound);
    u32 position = 0;
    for (int i = 0; i < 2000 && position == 0; ++i) {
        ASSERT_TRUE(device->GetPlayPosition(sound, &position));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(position, 0u);
    device->ReleaseSound(sound);
    device->Shutdown();
    SndSetWindow(nullptr);
}

// The decode thread refills streams and fades while the game thread plays, pans and releases.
class SndDeviceConcurrency : public DsDevice {};

TEST_F(SndDeviceConcurrency, DirectSoundStreamsWhileTheGameThreadPlays) {
    const auto tone = SoundTone16(1000, RATE, 4410, 0.5);
    std::atomic<bool> stop{false};
    std::thread decode([&] {
        for (int i = 0; i < 100; ++i) {
            SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING, Format(1, 16), 4000, nullptr);
            m_device->Play(Info(SND_FLAG_STREAMING), Format(1, 16), stream);
            for (u32 offset = 0; offset < 4000; offset += 1000) {
                void* p1 = nullptr;
                void* p2 = nullptr;
                u32   b1 = 0, b2 = 0;
                if (m_device->LockStream(stream, offset, 1500, &p1, &b1, &p2, &b2)) {
                    memcpy(p1, tone.data(), b1);
                    m_device->UnlockStream(stream, p1, b1, p2, b2, b1 + b2);
                }
                u32 cursor = 0;
                m_device->GetPlayPosition(stream, &cursor);
            }
            m_device->SetVolume(stream, -300);
            m_device->StopLoop(stream);
            m_device->ReleaseSound(stream);
        }
        stop.store(true);
    });
    while (!stop.load()) {
        SndDeviceSound* sound = m_device->CreateSound(SND_FLAG_PAN, Format(1, 16), (u32)tone.size(), tone.data());
        SndPlayInfo info = Info(SND_FLAG_PAN);
        info.pan = 0.5f;
        m_device->Play(info, Format(1, 16), sound);
        m_device->SetPan(sound, -0.5f);
        Render(256);
        (void)m_device->IsPlaying(sound);
        m_device->ReleaseSound(sound);
    }
    decode.join();
}

}  // namespace
