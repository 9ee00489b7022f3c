// Mixing 64 looping voices (half at 22,050 Hz, half at 44,100 Hz, pitches 0.9 to 1.1, placed in
// 3-D around the listener with inverse clamped distance) into 10 s of 44.1 kHz 16-bit stereo, in
// blocks of 1,024 frames. The peer is OpenAL Soft's loopback device doing the same work.
#include "Platform/SoundMixer/SoundMixer.h"

#include "BenchReport.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both benchmarks take their output rate, voice count and block size from these constants, so a
// change here alters the two workloads together and keeps them comparable.
constexpr u32 RATE = 44100;
constexpr u32 VOICES = 64;
constexpr u32 BLOCK = 1024;
#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 SECONDS = 1;
#else
constexpr u32 SECONDS = 10;
#endif

// The samples are kept as raw bytes because both mixers take a pointer and a size in bytes; pitch
// is a ratio to the voice's own rate.
struct Voice {
    u32             rate;
    f32             pitch;
    f32             position[3];
    std::vector<u8> pcm;
};

// Built on the first call and shared from then on, so both mixers play identical samples. Each
// benchmark first calls it during setup, which keeps the synthesis out of the timed loop.
const std::vector<Voice>& Voices() {
    static const std::vector<Voice> voices = [] {
        std::vector<Voice> made;
        for (u32 i = 0; i < VOICES; ++i) {
            Voice v;
            v.rate = i % 2 ? 44100 : 22050;
            v.pitch = 0.9f + 0.2f * (f32)i / (VOICES - 1);
            const f32 angle = (f32)i * 0.7f;
            // Distances stay from 5 up to less than 305, so the maximum of 1000 never clamps.
            // Voice 9 gets 9 * 37 % 300 = 33, hence 38; only voice 0, at 5, lies inside the
            // reference distance of 10.
            const f32 distance = 5.0f + (f32)(i * 37 % 300);
            v.position[0] = distance * std::cos(angle);
            v.position[1] = distance * std::sin(angle);
            v.position[2] = 0.0f;
            // Whole-number frequencies, 200 to 2,090 Hz, fit complete cycles into the one-second
            // buffer, so the loop point has no jump.
            const f64 hz = 200.0 + 30.0 * i;
            v.pcm.resize((size_t)v.rate * 2);  // 1 s of 16-bit mono
            for (u32 n = 0; n < v.rate; ++n) {
                const i16 s = (i16)std::lround(3000.0 * std::sin(2.0 * M_PI * hz * n / v.rate));
                memcpy(&v.pcm[(size_t)n * 2], &s, 2);
            }
            made.push_back(std::move(v));
        }
        return made;
    }();
    return voices;
}

// Each square is taken in f64, since two full-scale samples (2^30 each) would already overflow a
// 32-bit int.
f64 SumOfSquares(const std::vector<i16>& block) {
    f64 sum = 0;
    for (i16 s : block)
        sum += (f64)s * s;
    return sum;
}

// The work (voices and frames) is the check; the level of the whole render is a counter beside
// it: the two mixers pan by different laws (ours equal-power), so their levels differ a little.
void Report(benchmark::State& state, f64 sum) {
    const u64 frames = (u64)(RATE * SECONDS / BLOCK) * BLOCK;
    BenchSetCheck(state, "voices " + std::to_string(VOICES) + ", frames " + std::to_string(frames));
    state.counters["rms"] = std::sqrt(sum / (f64)(frames * 2)) / 32768.0;
}

void BM_MixOurs(benchmark::State& state) {
    CSoundMixer mixer;
    mixer.Open(RATE, false);
    const f32 origin[3] = {0, 0, 0}, front[3] = {0, 1, 0}, top[3] = {0, 0, -1};
    mixer.SetListener(origin, front, top);
    mixer.SetRolloff(1.0f);
    for (const Voice& v : Voices()) {
        SoundMixerBuffer* buffer = mixer.CreateBuffer(1, 16, v.rate, (u32)v.pcm.size(), v.pcm.data());
        SoundMixerVoice*  voice = mixer.CreateVoice(buffer);
        // Drops this function's reference before playback starts, so the code relies on the voice
        // keeping the buffer alive.
        mixer.ReleaseBuffer(buffer);
        mixer.SetLoopCount(voice, SOUND_MIXER_LOOP_FOREVER);
        // This call takes a rate in Hz where OpenAL takes the bare ratio: voice 0 plays at 22,050
        // * 0.9 = 19,845 Hz.
        mixer.SetFrequency(voice, (f32)v.rate * v.pitch);
        mixer.Set3d(voice, true);
        mixer.SetDistances(voice, 10.0f, 1000.0f);
        mixer.SetPosition(voice, v.position);
        mixer.Play(voice);
    }
    std::vector<i16> block(BLOCK * 2);
    f64 sum = 0;
    for (auto _ : state) {
        // Restarted on every iteration, so the reported level covers the last one only. The voices
        // are not rewound and carry on from where they were.
        sum = 0;
        for (u32 done = 0; done < RATE * SECONDS; done += BLOCK) {
            mixer.Render(block.data(), BLOCK);
            sum += SumOfSquares(block);
        }
        benchmark::DoNotOptimize(block.data());
    }
    Report(state, sum);
    state.SetItemsProcessed(state.iterations() * RATE * SECONDS);
}

void BM_MixOpenAL(benchmark::State& state) {
    auto open = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    auto render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    ALCdevice* device = open ? open(nullptr) : nullptr;
    // Extension functions are looked up at run time and may be null, so the row is skipped with an
    // error when the device or the render function is missing.
    if (!device || !render) {
        state.SkipWithError("no loopback device");
        return;
    }
    // A loopback device has no hardware format to fall back on; channels and type must match the
    // interleaved i16 block passed to render. The 0 ends the list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, (ALCint)RATE, ALC_MONO_SOURCES, (ALCint)VOICES, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    // With the default rolloff of 1, matching SetRolloff in the other benchmark, a voice at 38
    // gets a gain of 10 / (10 + 28), about 0.26.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    const f32 orientation[6] = {0, 1, 0, 0, 0, 1};
    alListenerfv(AL_ORIENTATION, orientation);
    std::vector<ALuint> buffers(VOICES), sources(VOICES);
    alGenBuffers(VOICES, buffers.data());
    alGenSources(VOICES, sources.data());
    for (u32 i = 0; i < VOICES; ++i) {
        const Voice& v = Voices()[i];
        alBufferData(buffers[i], AL_FORMAT_MONO16, v.pcm.data(), (ALsizei)v.pcm.size(), (ALsizei)v.rate);
        alSourcei(sources[i], AL_BUFFER, (ALint)buffers[i]);
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcef(sources[i], AL_PITCH, v.pitch);
        alSourcef(sources[i], AL_REFERENCE_DISTANCE, 10.0f);
        alSourcef(sources[i], AL_MAX_DISTANCE, 1000.0f);
        alSourcefv(sources[i], AL_POSITION, v.position);
        alSourcePlay(sources[i]);
    }
    std::vector<i16> block(BLOCK * 2);
    f64 sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (u32 done = 0; done < RATE * SECONDS; done += BLOCK) {
            // The count is in stereo frames, so the block holds twice as many samples. The device
            // mixes only when asked here, which puts the mixing inside the timed loop.
            render(device, block.data(), BLOCK);
            sum += SumOfSquares(block);
        }
        benchmark::DoNotOptimize(block.data());
    }
    // Sources go first because a buffer still attached to one cannot be deleted; the context must
    // be released and destroyed before its device closes.
    alDeleteSources(VOICES, sources.data());
    alDeleteBuffers(VOICES, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    Report(state, sum);
    state.SetItemsProcessed(state.iterations() * RATE * SECONDS);
}

}  // namespace

BENCHMARK(BM_MixOurs)->Name("SoundMix/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixOpenAL)->Name("SoundMix/openal")->Unit(benchmark::kMillisecond);
