// Decoding 60 s of 44.1 kHz, 128 kbit/s joint-stereo MPEG audio to 16-bit PCM in memory on one
// thread, with the kernels the decoder chooses and with its portable kernels. The peer is
// libmpg123 with its fastest decoder for this processor, no resampling and no gapless trimming.
#include "Engine/Sound/Mp3/Mp3Api.h"
#include "Engine/Sound/Mp3/Mp3Test.h"

#include "BenchReport.h"
#include "Support/Mp3Streams.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Encoded once, on the first call, and kept. Each benchmark asks for it before its loop, so
// encoding is not timed and both decoders read the same bytes.
const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> data = [] {
        Mp3EncodeOptions o;
        o.kbps = 128;
        return Mp3Encode(o, Mp3MakeSignal(Mp3Signal::Music, 44100, 2, 60.0));
    }();
    return data;
}

void BM_DecodeOurs(benchmark::State& state, Mp3KernelSet set) {
    Mp3Start();
    // The kernel choice is global to the decoder and must be made before the stream is opened and
    // decoded below.
    if (!Mp3TestUseKernels(set)) {
        state.SkipWithError("kernels not supported here");
        return;
    }
    const std::vector<uint8_t>& data = Stream();
    auto                        mp   = std::make_unique<Mp3Decoder>();
    // Room for one frame, overwritten by each decode; only the sample count survives.
    std::vector<uint8_t>        pcm(MP3_FRAME_PCM_BYTES);
    uint64_t                    samples = 0;
    for (auto _ : state) {
        samples = 0;
        if (!Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr)) {
            state.SkipWithError("open");
            break;
        }
        for (;;) {
            // Both are set anew for each frame, since the decoder lowers left by what it writes.
            void*    dst  = pcm.data();
            uint32_t left = MP3_FRAME_PCM_BYTES;
            // Any result but 1 ends the pass, an error as well as the end of the stream. A decode
            // that stops early shows as a smaller sample count in the check.
            if (Mp3DecodeFrame(mp.get(), &dst, &left) != 1)
                break;
            // Bytes written, halved for 16-bit samples, with both channels counted: 4608 bytes add
            // 2304.
            samples += (MP3_FRAME_PCM_BYTES - left) / 2;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    // The choice outlives this function, so the portable run must not leave its kernels to
    // whatever runs next.
    Mp3TestUseKernels(Mp3KernelSet::Best);
    BenchSetCheck(state, "samples " + std::to_string(samples));
    state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

void BM_DecodeMpg123(benchmark::State& state) {
    const std::vector<uint8_t>& data = Stream();
    mpg123_handle*              mh   = mpg123_new(nullptr, nullptr);
    // MPG123_FLAGS replaces the whole flag set, so default flags not named here are switched off.
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0.0);
    // Clears every accepted output format first, so that the one enabled next is the only one
    // mpg123 can pick. The halving of bytes below relies on 16-bit output.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    uint64_t samples = 0;
    for (auto _ : state) {
        samples = 0;
        // Reopening starts the stream afresh for each iteration. The whole stream is fed at once,
        // so a request for more data means the end and leaves the loop below.
        mpg123_open_feed(mh);
        mpg123_feed(mh, data.data(), data.size());
        for (;;) {
            off_t          num;
            unsigned char* audio;
            size_t         bytes;
            const int      r = mpg123_decode_frame(mh, &num, &audio, &bytes);
            // Announces the output format before the first audio and carries no samples, so it
            // must not end the loop.
            if (r == MPG123_NEW_FORMAT)
                continue;
            if (r != MPG123_OK)
                break;
            samples += bytes / 2;
            benchmark::DoNotOptimize(audio);
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    BenchSetCheck(state, "samples " + std::to_string(samples));
    state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_DecodeOurs, best, Mp3KernelSet::Best)->Name("Mp3Decode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMpg123)->Name("Mp3Decode/mpg123")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeOurs, generic, Mp3KernelSet::Generic)
    ->Name("Mp3DecodePortable/ours")
    ->Unit(benchmark::kMillisecond);
// The same peer again under the portable name, so that the portable kernels have a row to stand
// against.
BENCHMARK(BM_DecodeMpg123)->Name("Mp3DecodePortable/mpg123")->Unit(benchmark::kMillisecond);
