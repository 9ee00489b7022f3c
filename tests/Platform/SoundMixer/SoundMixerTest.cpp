// The software mixer through its pull entry: levels, pan, pitch, loops, 3-D attenuation, and the
// SDL2 output under the dummy driver.
#include "Platform/SoundMixer/SoundMixer.h"

#include "Support/SoundSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace {

constexpr u32 RATE = 44100;

struct MixerFixture {
    CSoundMixer mixer;
    MixerFixture() { EXPECT_TRUE(mixer.Open(RATE, false)); }

    SoundMixerVoice* Voice(const std::vector<u8>& pcm, u32 channels = 1, u32 bits = 16, u32 rate = RATE) {
        SoundMixerBuffer* buffer = mixer.CreateBuffer(channels, bits, rate, static_cast<u32>(pcm.size()), pcm.data());
        EXPECT_NE(buffer, nullptr);
        SoundMixerVoice* voice = mixer.CreateVoice(buffer);
        mixer.ReleaseBuffer(buffer);  // the voice keeps it
        return voice;
    }

    std::vector<i16> Render(u32 frames) {
        std::vector<i16> out(static_cast<size_t>(frames) * 2);
        mixer.Render(out.data(), frames);
        return out;
    }
};

TEST(SoundMixer, VolumeScalesTheLevelByTenToTheMilliBelsOverTwoThousand) {
    struct Row {
        u32 bits;
        i32 volume;
    };
    const Row rows[] = {{16, 0}, {16, -602}, {16, -1204}, {16, -2000}, {8, 0}, {8, -602}};
    const f64 full = 0.5 * std::cos(M_PI / 4) / std::sqrt(2.0);  // amplitude 0.5, centred mono
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " bits, " << row.volume << " mB");
        MixerFixture f;
        const auto pcm = row.bits == 16 ? SoundTone16(1000, RATE, RATE, 0.5) : SoundTone8(1000, RATE, RATE, 0.5);
        SoundMixerVoice* voice = f.Voice(pcm, 1, row.bits);
        f.mixer.SetVolume(voice, row.volume);
        f.mixer.Play(voice);
        const auto out = f.Render(RATE / 2);
        const f64 expected = full * std::pow(10.0, row.volume / 2000.0) * (row.bits == 8 ? 127.0 / 128 : 1.0);
        EXPECT_NEAR(SoundRms(out, 0), expected, expected * 0.01);
        EXPECT_NEAR(SoundRms(out, 1), expected, expected * 0.01);
    }
    MixerFixture f;
    SoundMixerVoice* voice = f.Voice(SoundTone16(1000, RATE, RATE, 0.5));
    f.mixer.SetVolume(voice, -10000);
    f.mixer.Play(voice);
    EXPECT_EQ(SoundRms(f.Render(4410), 0), 0.0);
    EXPECT_EQ(f.mixer.GetVolume(voice), -10000);
}

TEST(SoundMixer, PanIsEqualPowerAndMirrorsLeftAndRight) {
    struct Row {
        f32 pan;
        f64 left, right;  // gains of a centred amplitude
    };
    const Row rows[] = {
        {-1.0f, 1.0, 0.0}, {-0.5f, std::cos(M_PI / 8), std::sin(M_PI / 8)}, {0.0f, std::sqrt(0.5), std::sqrt(0.5)},
        {0.5f, std::sin(M_PI / 8), std::cos(M_PI / 8)}, {1.0f, 0.0, 1.0}, {3.0f, 0.0, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pan);
        MixerFixture f;
        SoundMixerVoice* voice = f.Voice(SoundTone16(1000, RATE, RATE, 0.5));
        f.mixer.SetPan(voice, row.pan);
        f.mixer.Play(voice);
        const auto out = f.Render(RATE / 4);
        const f64 base = 0.5 / std::sqrt(2.0);
        EXPECT_NEAR(SoundRms(out, 0), base * row.left, 0.002);
        EXPECT_NEAR(SoundRms(out, 1), base * row.right, 0.002);
        // Power is kept wherever the voice stands.
        EXPECT_NEAR(std::pow(SoundRms(out, 0), 2) + std::pow(SoundRms(out, 1), 2), base * base, base * base * 0.02);
    }
    // A stereo voice keeps both channels whole at the centre and its own channels apart.
    MixerFixture f;
    auto pcm = SoundTone16(1000, RATE, RATE, 0.5, 2);
    for (size_t i = 2; i < pcm.size(); i += 4)
        pcm[i] = pcm[i + 1] = 0;  // right channel silent
    SoundMixerVoice* voice = f.Voice(pcm, 2);
    f.mixer.Play(voice);
    const auto out = f.Render(RATE / 4);
    EXPECT_NEAR(SoundRms(out, 0), 0.5 / std::sqrt(2.0), 0.003);
    EXPECT_EQ(SoundRms(out, 1), 0.0);
}

TEST(SoundMixer, FrequencyResamplesByLinearInterpolation) {
    struct Row {
        u32 sourceRate;
        f32 frequency;
        f64 heard;
    };
    const Row rows[] = {{RATE, RATE, 1000}, {RATE, RATE * 1.5f, 1500}, {RATE, RATE * 0.9f, 900},
                        {22050, 22050, 1000}, {22050, 22050 * 1.1f, 1100}, {48000, 48000, 1000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.sourceRate << " Hz played at " << row.frequency);
        MixerFixture f;
        SoundMixerVoice* voice = f.Voice(SoundTone16(1000, row.sourceRate, row.sourceRate * 2, 0.5), 1, 16, row.sourceRate);
        f.mixer.SetFrequency(voice, row.frequency);
        f.mixer.Play(voice);
        const auto out = f.Render(RATE);
        EXPECT_NEAR(SoundFrequency(out, 0, RATE), row.heard, 2.0);
        // Interpolation keeps the level of a tone well below the source's Nyquist frequency.
        EXPECT_NEAR(SoundRms(out, 0), 0.25, 0.25 * 0.01);
    }
}

TEST(SoundMixer, LoopsPlayWholePassesAndTheCursorFollows) {
    MixerFixture f;
    const u32 frames = 1000;
    SoundMixerVoice* voice = f.Voice(SoundTone16(441, RATE, frames, 0.5));
    f.mixer.SetLoopCount(voice, 2);  // three passes
    f.mixer.Play(voice);
    auto out = f.Render(600);
    EXPECT_EQ(f.mixer.GetCursor(voice), 600u * 2);
    out = f.Render(2399);
    EXPECT_TRUE(f.mixer.IsPlaying(voice));
    EXPECT_EQ(f.mixer.GetCursor(voice), 999u * 2);
    EXPECT_EQ(f.mixer.GetLoopCount(voice), 0);
    out = f.Render(100);
    EXPECT_FALSE(f.mixer.IsPlaying(voice));
    EXPECT_NE(out[0], 0);  // the last frame was still heard
    EXPECT_EQ(SoundRms(out, 0, 1), 0.0);

    // Repeating for ever until the loop count drops to 0: it then ends at the buffer's end.
    f.mixer.SetLoopCount(voice, SOUND_MIXER_LOOP_FOREVER);
    f.mixer.Play(voice);  // from the start again
    EXPECT_EQ(f.mixer.GetCursor(voice), 0u);
    f.Render(5500);
    EXPECT_TRUE(f.mixer.IsPlaying(voice));
    EXPECT_EQ(f.mixer.GetCursor(voice), 500u * 2);
    f.mixer.SetLoopCount(voice, 0);
    out = f.Render(1000);
    EXPECT_FALSE(f.mixer.IsPlaying(voice));
    EXPECT_GT(SoundRms(out, 0, 0, 500), 0.1);
    EXPECT_EQ(SoundRms(out, 0, 500), 0.0);
}

TEST(SoundMixer, PositionedVoicesFallOffByInverseClampedDistanceAndPanByDirection) {
    struct Row {
        f32 position[3];
        f32 rolloff;
        f64 gain;
        f64 pan;  // expected sine of the angle to the right
    };
    // Listener at the origin facing +y with top (0, 0, -1): its right hand is +x.
    const Row rows[] = {
        {{0, 5, 0}, 1.0f, 1.0, 0.0},      {{0, 10, 0}, 1.0f, 1.0, 0.0},    {{0, 20, 0}, 1.0f, 0.5, 0.0},
        {{0, 40, 0}, 2.0f, 10.0 / 70, 0.0}, {{0, 200, 0}, 1.0f, 0.1, 0.0}, {{-20, 0, 0}, 1.0f, 0.5, -1.0},
        {{20, 0, 0}, 1.0f, 0.5, 1.0},     {{20, 20, 0}, 1.0f, 10 / (10 + (std::sqrt(800.0) - 10)), std::sqrt(0.5)}};
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0}, top[3] = {0, 0, -1};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.position[0] << "," << row.position[1] << " rolloff " << row.rolloff);
        MixerFixture f;
        f.mixer.SetListener(listener, front, top);
        f.mixer.SetRolloff(row.rolloff);
        SoundMixerVoice* voice = f.Voice(SoundTone16(1000, RATE, RATE, 0.5));
        f.mixer.Set3d(voice, true);
        f.mixer.SetDistances(voice, 10, 100);
        f.mixer.SetPosition(voice, row.position);
        f.mixer.Play(voice);
        const auto out = f.Render(RATE / 4);
        const f64 angle = (row.pan + 1) * M_PI / 4;
        const f64 level = 0.5 / std::sqrt(2.0) * row.gain;
        EXPECT_NEAR(SoundRms(out, 0), level * std::cos(angle), level * 0.01 + 1e-4);
        EXPECT_NEAR(SoundRms(out, 1), level * std::sin(angle), level * 0.01 + 1e-4);
    }
}

// A minimum distance of infinity (a model's sound event may carry one) keeps the voice whole at
// any distance, and the other voices of the mix stay as they were.
TEST(SoundMixer, AnInfiniteMinimumDistanceKeepsTheVoiceWholeAndTheMixAudible) {
    struct Row {
        f32 minDistance, maxDistance;
        f64 gain;
    };
    const f32 inf = std::numeric_limits<f32>::infinity();
    const Row rows[] = {{inf, inf, 1.0}, {1.0e38f, inf, 1.0}, {10, inf, 0.5}};
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0}, top[3] = {0, 0, -1}, at[3] = {0, 20, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "distances " << row.minDistance << ".." << row.maxDistance);
        MixerFixture f;
        f.mixer.SetListener(listener, front, top);
        SoundMixerVoice* voice = f.Voice(SoundTone16(1000, RATE, RATE, 0.25));
        f.mixer.Set3d(voice, true);
        f.mixer.SetDistances(voice, row.minDistance, row.maxDistance);
        f.mixer.SetPosition(voice, at);
        f.mixer.Play(voice);
        SoundMixerVoice* plain = f.Voice(SoundTone16(1000, RATE, RATE, 0.25));
        f.mixer.SetPan(plain, 1.0f);
        f.mixer.Play(plain);
        const auto out = f.Render(RATE / 4);
        // The positioned voice, in front, gives each side cos(pi/4) of its gain; the plain one,
        // panned right, adds its whole tone (in phase) to the right only.
        const f64 rms = 0.25 / std::sqrt(2.0), side = row.gain * std::sqrt(0.5);
        EXPECT_NEAR(SoundRms(out, 0), rms * side, rms * 0.01);
        EXPECT_NEAR(SoundRms(out, 1), rms * (side + 1.0), rms * 0.01);
    }
}

// A voice at an infinite place (a server's sound position is raw float bits) has no direction
// from the listener: it plays at the centre, at its maximum distance's gain, and the other voices
// of the mix stay as they were.
TEST(SoundMixer, AVoiceAtAnInfinitePlacePlaysCentredAndTheMixStaysAudible) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 places[][3] = {{inf, 0, 0}, {0, -inf, 0}, {-inf, inf, 0}};
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0}, top[3] = {0, 0, -1};
    for (const auto& at : places) {
        SCOPED_TRACE(testing::Message() << at[0] << "," << at[1]);
        MixerFixture f;
        f.mixer.SetListener(listener, front, top);
        SoundMixerVoice* voice = f.Voice(SoundTone16(1000, RATE, RATE, 0.25));
        f.mixer.Set3d(voice, true);
        f.mixer.SetDistances(voice, 10, 20);
        f.mixer.SetPosition(voice, at);
        f.mixer.Play(voice);
        SoundMixerVoice* plain = f.Voice(SoundTone16(1000, RATE, RATE, 0.25));
        f.mixer.SetPan(plain, 1.0f);
        f.mixer.Play(plain);
        const auto out = f.Render(RATE / 4);
        // Half the gain at the maximum distance, cos(pi/4) of it each side; the plain voice adds
        // its whole tone (in phase) to the right.
        const f64 rms = 0.25 / std::sqrt(2.0), side = 0.5 * std::sqrt(0.5);
        EXPECT_NEAR(SoundRms(out, 0), rms * side, rms * 0.01);
        EXPECT_NEAR(SoundRms(out, 1), rms * (side + 1.0), rms * 0.01);
    }
}

TEST(SoundMixer, DuplicateVoicesOverOneBufferPlayIndependently) {
    MixerFixture f;
    const auto pcm = SoundTone16(1000, RATE, 2000, 0.5);
    SoundMixerBuffer* buffer = f.mixer.CreateBuffer(1, 16, RATE, static_cast<u32>(pcm.size()), pcm.data());
    SoundMixerVoice* a = f.mixer.CreateVoice(buffer);
    SoundMixerVoice* b = f.mixer.CreateVoice(buffer);
    f.mixer.ReleaseBuffer(buffer);
    f.mixer.SetPan(a, -1);
    f.mixer.SetPan(b, 1);
    f.mixer.Play(a);
    f.Render(1500);
    f.mixer.Play(b);
    auto out = f.Render(500);
    EXPECT_EQ(f.mixer.GetCursor(b), 1000u);
    EXPECT_FALSE(f.mixer.IsPlaying(a));  // 1999 frames heard, ended at the render's end
    f.mixer.DestroyVoice(a);
    out = f.Render(1500);
    EXPECT_EQ(SoundRms(out, 0), 0.0);
    EXPECT_GT(SoundRms(out, 1, 0, 1000), 0.3);
    EXPECT_EQ(f.mixer.GetVoiceCount(), 1u);
    // Writes reach every voice over the buffer.
    const std::vector<u8> silence(pcm.size(), 0);
    EXPECT_TRUE(f.mixer.WriteBuffer(f.mixer.GetVoiceBuffer(b), 0, silence.data(), static_cast<u32>(silence.size())));
    EXPECT_FALSE(f.mixer.WriteBuffer(f.mixer.GetVoiceBuffer(b), 1, silence.data(), static_cast<u32>(silence.size())));
    f.mixer.Play(b);
    EXPECT_EQ(SoundRms(f.Render(2000), 1), 0.0);
    f.mixer.DestroyVoice(b);
}

TEST(SoundMixer, BuffersRefuseFormatsTheMixerCannotRead) {
    CSoundMixer mixer;
    struct Row {
        u32 channels, bits, rate, bytes;
        bool made;
    };
    const Row rows[] = {{1, 16, RATE, 100, true}, {2, 8, RATE, 100, true}, {4, 16, RATE, 96, false},
                        {1, 24, RATE, 99, false}, {2, 16, 0, 100, false},   {2, 16, RATE, 102, false},
                        {1, 16, RATE, 0, true}};
    for (const Row& row : rows) {
        SoundMixerBuffer* buffer = mixer.CreateBuffer(row.channels, row.bits, row.rate, row.bytes, nullptr);
        EXPECT_EQ(buffer != nullptr, row.made) << row.channels << " " << row.bits << " " << row.rate << " " << row.bytes;
        if (buffer)
            mixer.ReleaseBuffer(buffer);
    }
    // A voice over an empty buffer plays nothing and ends.
    ASSERT_TRUE(mixer.Open(RATE, false));
    SoundMixerBuffer* empty = mixer.CreateBuffer(1, 16, RATE, 0, nullptr);
    SoundMixerVoice* voice = mixer.CreateVoice(empty);
    mixer.ReleaseBuffer(empty);
    mixer.Play(voice);
    std::vector<i16> out(200);
    mixer.Render(out.data(), 100);
    EXPECT_EQ(SoundRms(out, 0), 0.0);
    mixer.Close();
    EXPECT_EQ(mixer.GetVoiceCount(), 0u);
}

TEST(SoundMixer, TheOutputDevicePullsTheMixFromItsOwnThread) {
    CSoundMixer mixer;
    ASSERT_TRUE(mixer.Open(RATE, true));  // SDL's dummy driver in tests
    EXPECT_GT(mixer.GetRate(), 0u);
    EXPECT_STRNE(mixer.GetOutputName(), "");
    const auto pcm = SoundTone16(1000, RATE, RATE * 4, 0.5);
    SoundMixerBuffer* buffer = mixer.CreateBuffer(1, 16, RATE, static_cast<u32>(pcm.size()), pcm.data());
    SoundMixerVoice* voice = mixer.CreateVoice(buffer);
    mixer.ReleaseBuffer(buffer);
    mixer.Play(voice);
    const auto start = std::chrono::steady_clock::now();
    while (mixer.GetCursor(voice) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(mixer.GetCursor(voice), 0u);
    mixer.Close();
    EXPECT_FALSE(mixer.IsOpen());
}

// The output thread renders while another thread creates, writes, plays and destroys voices.
TEST(SoundMixerConcurrency, VoicesChangeWhileTheOutputRenders) {
    CSoundMixer mixer;
    ASSERT_TRUE(mixer.Open(RATE, true));
    const auto pcm = SoundTone16(1000, RATE, 4410, 0.5);
    std::atomic<bool> stop{false};
    std::thread puller([&] {
        std::vector<i16> out(512);
        while (!stop.load())
            mixer.Render(out.data(), 256);
    });
    for (int i = 0; i < 300; ++i) {
        SoundMixerBuffer* buffer = mixer.CreateBuffer(1, 16, RATE, static_cast<u32>(pcm.size()), nullptr);
        SoundMixerVoice* voice = mixer.CreateVoice(buffer);
        mixer.ReleaseBuffer(buffer);
        mixer.WriteBuffer(buffer, 0, pcm.data(), static_cast<u32>(pcm.size()));
        mixer.SetLoopCount(voice, SOUND_MIXER_LOOP_FOREVER);
        mixer.SetPan(voice, (i % 3) - 1.0f);
        mixer.Play(voice);
        mixer.SetVolume(voice, -(i * 10));
        (void)mixer.GetCursor(voice);
        mixer.DestroyVoice(voice);
    }
    stop.store(true);
    puller.join();
    EXPECT_EQ(mixer.GetVoiceCount(), 0u);
}

}  // namespace
