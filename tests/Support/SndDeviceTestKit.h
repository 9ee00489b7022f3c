// The pieces the sound device tests share: the log's error lines gathered from any thread (the
// mixer and the decode thread log from their own), wave formats and play requests, a fixture that
// renders a device through its layer's pull entry, and the stream traffic of the concurrency suites.
#pragma once

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include "Support/SoundSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr u32 SND_TEST_RATE = 44100;

// The error lines of the log, in UTF-8, in the order they came; register Sink as a log sink.
class SndTestErrors {
public:
    static void Sink(u32 severity, const char16_t* text) {
        if (severity != LOG_ERROR)
            return;
        char line[512];
        StrUtf8Encode(line, text, sizeof(line));
        std::lock_guard<std::mutex> guard(s_lock);
        s_lines.push_back(line);
    }
    static void Clear() {
        std::lock_guard<std::mutex> guard(s_lock);
        s_lines.clear();
    }
    static std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_lines;
    }
    // Whether some error line holds text.
    static bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> guard(s_lock);
        for (const std::string& line : s_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static inline std::mutex               s_lock;
    static inline std::vector<std::string> s_lines;
};

inline SndWaveFormat SndTestFormat(u16 channels, u16 bits, u32 rate = SND_TEST_RATE) {
    const u16 block = static_cast<u16>(channels * bits / 8);
    return SndWaveFormat{SND_WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

inline SndPlayInfo SndTestPlayInfo(u32 flags = 0, i32 volume = 0) {
    SndPlayInfo info{};
    info.flags = flags;
    info.volume = volume;
    return info;
}

// frames of the layer's 16-bit stereo mix, pulled through its test entry.
inline std::vector<i16> SndTestRender(void (*pull)(i16* out, u32 frames), u32 frames) {
    std::vector<i16> out(static_cast<size_t>(frames) * 2);
    pull(out.data(), frames);
    return out;
}

// A device whose layer mixes in software and is pulled by the test: the log's errors gathered, the
// layer in pull mode, the device started on a game window with the 3-D model of the game's
// defaults (and stopped after), mono 16-bit sounds made, the mix rendered.
class SndPullDeviceTest : public testing::Test {
protected:
    using Pull = void (*)(i16* out, u32 frames);
    using SetPullMode = void (*)(bool pull);

    SndPullDeviceTest(ISndDevice* device, Pull pull, SetPullMode setPullMode)
        : m_device(device), m_pull(pull), m_setPullMode(setPullMode) {}

    void SetUp() override {
        SndTestErrors::Clear();
        ASSERT_TRUE(LogSinkRegister(SndTestErrors::Sink));
        m_setPullMode(true);
        SndSetWindow(&s_window);
        ASSERT_TRUE(m_device->Init());
        m_device->Set3dModel(1.0f, 0.15f, 15.0f, 600.0f);
    }
    void TearDown() override {
        m_device->Shutdown();
        SndSetWindow(nullptr);
        m_setPullMode(false);
        LogSinkUnregister(SndTestErrors::Sink);
    }

    SndDeviceSound* Make(const std::vector<u8>& pcm, u32 flags = 0) {
        SndDeviceSound* sound = m_device->CreateSound(flags, SndTestFormat(1, 16), (u32)pcm.size(), pcm.data());
        EXPECT_NE(sound, nullptr);
        return sound;
    }

    std::vector<i16> Render(u32 frames) const {
        return SndTestRender(m_pull, frames);
    }

    // Plays sound as a panned 2-D sound, pan from -1 (left) to 1 (right).
    void PlayPanned(SndDeviceSound* sound, f32 pan) {
        SndPlayInfo info = SndTestPlayInfo(SND_FLAG_PAN);
        info.pan = pan;
        m_device->Play(info, SndTestFormat(1, 16), sound);
    }

    // Fills a stream buffer of bytes (even) with a tone through one lock from its middle, which
    // wraps the buffer's end: the tone's second half in the buffer's, its first half at the start.
    void FillThroughAWrappingLock(SndDeviceSound* stream, u32 bytes) {
        const std::vector<u8> tone = SoundTone16(1000, SND_TEST_RATE, bytes / 2, 0.5);
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32   b1 = 0, b2 = 0;
        ASSERT_TRUE(m_device->LockStream(stream, bytes / 2, bytes, &p1, &b1, &p2, &b2));
        EXPECT_EQ(b1, bytes / 2);
        EXPECT_EQ(b2, bytes / 2);
        memcpy(p1, tone.data() + bytes / 2, b1);
        memcpy(p2, tone.data(), b2);
        m_device->UnlockStream(stream, p1, b1, p2, b2, bytes);
    }

    // The next quarter second of the mix at these RMS levels (full scale 1.0) in the left and
    // right channels, within 1%.
    void ExpectLevels(f64 left, f64 right) const {
        const std::vector<i16> out = Render(SND_TEST_RATE / 4);
        EXPECT_NEAR(SoundRms(out, 0), left, left * 0.01 + 1e-6);
        EXPECT_NEAR(SoundRms(out, 1), right, right * 0.01 + 1e-6);
    }

    ISndDevice* const m_device;

private:
    static inline int s_window;
    const Pull        m_pull;
    const SetPullMode m_setPullMode;
};

// On a started device whose output runs in real time: a second of tone played, its play cursor
// leaves 0 within ten seconds.
inline void SndTestPlayCursorMoves(ISndDevice* device) {
    const std::vector<u8> tone = SoundTone16(1000, SND_TEST_RATE, SND_TEST_RATE, 0.5);
    SndDeviceSound* sound = device->CreateSound(0, SndTestFormat(1, 16), (u32)tone.size(), tone.data());
    device->Play(SndTestPlayInfo(), SndTestFormat(1, 16), sound);
    u32 position = 0;
    for (int i = 0; i < 2000 && position == 0; ++i) {
        ASSERT_TRUE(device->GetPlayPosition(sound, &position));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(position, 0u);
    device->ReleaseSound(sound);
}

// How a device's concurrency suite drives its streams and sounds.
struct SndStreamTraffic {
    bool playStreams = true;  // each stream is played before its first fill
    bool clipLocks = false;   // locks end at the buffer's end (and must succeed) rather than wrap
    u32  soundFlags = 0;      // the flags of the sounds the game thread makes
};

// A decode thread makes 100 streams of 4000 bytes, fills each through locks of 1500 bytes in
// 1000-byte steps, reads its cursor, then fades, unloops and releases it; meanwhile the calling
// (game) thread plays, pans, renders and releases short sounds until the decode thread is done.
template <typename Render>
void SndTestStreamWhilePlaying(ISndDevice* device, Render render, const SndStreamTraffic& traffic) {
    const std::vector<u8> tone = SoundTone16(1000, SND_TEST_RATE, 4410, 0.5);
    std::atomic<bool> stop{false};
    std::thread decode([&] {
        for (int i = 0; i < 100; ++i) {
            SndDeviceSound* stream = device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), 4000, nullptr);
            if (traffic.playStreams)
                device->Play(SndTestPlayInfo(SND_FLAG_STREAMING), SndTestFormat(1, 16), stream);
            for (u32 offset = 0; offset < 4000; offset += 1000) {
                void*     p1 = nullptr;
                void*     p2 = nullptr;
                u32       b1 = 0, b2 = 0;
                const u32 bytes = traffic.clipLocks && 1500 > 4000 - offset ? 4000 - offset : 1500;
                const bool locked = device->LockStream(stream, offset, bytes, &p1, &b1, &p2, &b2);
                if (traffic.clipLocks) {
                    EXPECT_TRUE(locked) << offset;
                }
                if (locked) {
                    memcpy(p1, tone.data(), b1);
                    device->UnlockStream(stream, p1, b1, p2, b2, b1 + b2);
                }
                u32 cursor = 0;
                device->GetPlayPosition(stream, &cursor);
            }
            device->SetVolume(stream, -300);
            device->StopLoop(stream);
            device->ReleaseSound(stream);
        }
        stop.store(true);
    });
    while (!stop.load()) {
        SndDeviceSound* sound =
            device->CreateSound(traffic.soundFlags, SndTestFormat(1, 16), (u32)tone.size(), tone.data());
        SndPlayInfo info = SndTestPlayInfo(SND_FLAG_PAN);
        info.pan = 0.5f;
        device->Play(info, SndTestFormat(1, 16), sound);
        device->SetPan(sound, -0.5f);
        render(256);
        (void)device->IsPlaying(sound);
        device->ReleaseSound(sound);
    }
    decode.join();
}
