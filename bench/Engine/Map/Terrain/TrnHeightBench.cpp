// Height records of a 1024 x 1024-tile terrain (32 x 32 chunks) decoded to f32 heights, against
// zlib's inflate producing the same heights from a level-6 deflate of their bytes. Two fields
// from the independent encoder (tests/Support/TrnHeightStreams.h): smooth hills, and a rough
// field of random heights. The encoder writes 64 chunks (256 KiB of heights, far beyond the
// deflate window), and the record of the whole terrain is that record 16 times over: every chunk
// of a record stands alone. Rows report heights per second; both sides check their output
// against the encoder's heights and print its CRC.
#include "BenchReport.h"

#include "Engine/Map/Terrain/TrnHeightCodec.h"

#include "Support/TrnHeightStreams.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 TILES   = 1024;
constexpr u32 REPEATS = 16;  // copies of the encoder's 8 x 8 chunks

struct Field {
    std::vector<uint8_t> record;   // the height record
    std::vector<uint8_t> heights;  // the f32 heights in chunk order
    std::vector<uint8_t> deflated;
    std::string          error;
};

const Field& GetField(int which) {
    static Field s_fields[2];
    static bool  s_made[2];
    Field&       f = s_fields[which];
    if (s_made[which])
        return f;
    s_made[which] = true;
    TrnHeightStream stream;
    const std::string kind = which ? "'kind': 'random', 'lo': -2000, 'hi': 2000" : "'kind': 'smooth'";
    if (!TrnHeightEncode(kind + ", 'seed': 85, 'cx': 8, 'cy': 8", &stream, &f.error)) {
        f.error = "the encoder failed: " + f.error;
        return f;
    }
    std::vector<uint8_t> heights(stream.heights.size() * 4);
    for (size_t i = 0; i < stream.heights.size(); ++i) {
        const float h = (float)stream.heights[i];
        std::memcpy(heights.data() + 4 * i, &h, 4);
    }
    for (u32 copy = 0; copy < REPEATS; ++copy) {
        f.record.insert(f.record.end(), stream.bytes.begin(), stream.bytes.end());
        f.heights.insert(f.heights.end(), heights.begin(), heights.end());
    }
    uLongf size = compressBound((uLong)f.heights.size());
    f.deflated.resize(size);
    compress2(f.deflated.data(), &size, f.heights.data(), (uLong)f.heights.size(), 6);
    f.deflated.resize(size);
    return f;
}

std::string Check(const uint8_t* heights, size_t bytes) {
    char text[64];
    std::snprintf(text, sizeof(text), "%zu heights, crc 0x%08lx", bytes / 4, crc32(0, heights, (uInt)bytes));
    return text;
}

void Finish(benchmark::State& state, const Field& f, const uint8_t* out, size_t compressed) {
    state.SetItemsProcessed((int64_t)state.iterations() * TILES * TILES);
    state.counters["compressed"] = (double)compressed;
    if (std::memcmp(out, f.heights.data(), f.heights.size()))
        state.SkipWithError("output differs from the encoder's heights");
    BenchSetCheck(state, Check(out, f.heights.size()));
}

void BM_Ours(benchmark::State& state) {
    const Field& f = GetField((int)state.range(0));
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    TArray<u8> out;
    out.Resize(TILES * TILES * 4, 0);
    for (auto _ : state) {
        out.SetCount(0);
        const u8* cursor = f.record.data();
        if (!TrnHeightDecode({TILES, TILES}, &cursor, f.record.data() + f.record.size(), &out)) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    Finish(state, f, out.Ptr(), f.record.size());
}

void BM_Zlib(benchmark::State& state) {
    const Field& f = GetField((int)state.range(0));
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    std::vector<uint8_t> out(f.heights.size());
    for (auto _ : state) {
        uLongf size = (uLongf)out.size();
        if (uncompress(out.data(), &size, f.deflated.data(), (uLong)f.deflated.size()) != Z_OK || size != out.size()) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    Finish(state, f, out.data(), f.deflated.size());
}

}  // namespace

// Argument 0: smooth hills; 1: random heights.
BENCHMARK(BM_Ours)->Name("TrnHeightDecode/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Name("TrnHeightDecode/zlib")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
