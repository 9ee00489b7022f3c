// The terrain's block encoders against stb_dxt: the DXT1 colour encoder of the blend textures
// against stb_compress_dxt_block (normal mode, no dither, no alpha) on 10^6 random and 10^6
// gradient blocks, and the light maps' alpha blocks against stb_compress_bc4_block on 10^6
// blocks of light values (flat, ramps and noise). Rows report blocks per second; the check is
// the work (block count and kind), the counter "mse" the mean squared error of libsquish's decode
// of the row's blocks against the source (8-bit channels, colour or light value).
#include "BenchReport.h"

#include "Engine/Map/Terrain/TrnDxt.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 BLOCKS = 20000;
#else
constexpr u32 BLOCKS = 1000000;
#endif

u8 Expand5(u32 v) { return (u8)(v << 3 | v >> 2); }
u8 Expand6(u32 v) { return (u8)(v << 2 | v >> 4); }

struct ColorSet {
    std::vector<TrnDxtColor> texels;  // 16 a block, 5:6:5 units
    std::vector<u8>          rgba;    // the same in 8-bit RGBA
};

// 0: random texels; 1: gradients between two random colours across the block.
const ColorSet& Colors(int kind) {
    static ColorSet s_sets[2];
    ColorSet&       s = s_sets[kind];
    if (!s.texels.empty())
        return s;
    std::mt19937 rng(218 + kind);
    s.texels.resize((size_t)BLOCKS * 16);
    for (u32 b = 0; b < BLOCKS; ++b) {
        const TrnDxtColor a{(u8)(rng() % 32), (u8)(rng() % 64), (u8)(rng() % 32)};
        const TrnDxtColor z{(u8)(rng() % 32), (u8)(rng() % 64), (u8)(rng() % 32)};
        for (u32 t = 0; t < 16; ++t) {
            TrnDxtColor& c = s.texels[(size_t)b * 16 + t];
            if (kind == 0) {
                c = {(u8)(rng() % 32), (u8)(rng() % 64), (u8)(rng() % 32)};
            } else {
                const u32 w = (t % 4) + (t / 4);  // 0..6 along the diagonal
                c = {(u8)((a.r * (6 - w) + z.r * w + 3) / 6), (u8)((a.g * (6 - w) + z.g * w + 3) / 6),
                     (u8)((a.b * (6 - w) + z.b * w + 3) / 6)};
            }
        }
    }
    s.rgba.resize(s.texels.size() * 4);
    for (size_t i = 0; i < s.texels.size(); ++i) {
        s.rgba[4 * i]     = Expand5(s.texels[i].r);
        s.rgba[4 * i + 1] = Expand6(s.texels[i].g);
        s.rgba[4 * i + 2] = Expand5(s.texels[i].b);
        s.rgba[4 * i + 3] = 255;
    }
    return s;
}

double ColorMse(const ColorSet& s, const std::vector<u8>& blocks) {
    double sum = 0;
    u8     out[64];
    for (u32 b = 0; b < BLOCKS; ++b) {
        squish::Decompress(out, &blocks[(size_t)b * 8], squish::kDxt1);
        for (u32 i = 0; i < 16; ++i)
            for (u32 ch = 0; ch < 3; ++ch) {
                const double d = (double)out[4 * i + ch] - s.rgba[((size_t)b * 16 + i) * 4 + ch];
                sum += d * d;
            }
    }
    return sum / ((double)BLOCKS * 48);
}

void Finish(benchmark::State& state, const std::string& what, double mse) {
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
    state.counters["mse"] = mse;
    BenchSetCheck(state, std::to_string(BLOCKS) + " " + what + " blocks");
}

const char* KIND[2] = {"random", "gradient"};

void BM_ColorOurs(benchmark::State& state) {
    const ColorSet& s = Colors((int)state.range(0));
    std::vector<u8> blocks((size_t)BLOCKS * 8);
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b)
            TrnDxtEncodeColors(&s.texels[(size_t)b * 16], &blocks[(size_t)b * 8]);
        benchmark::ClobberMemory();
    }
    Finish(state, KIND[state.range(0)], ColorMse(s, blocks));
}

void BM_ColorStb(benchmark::State& state) {
    const ColorSet& s = Colors((int)state.range(0));
    std::vector<u8> blocks((size_t)BLOCKS * 8);
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b)
            stb_compress_dxt_block(&blocks[(size_t)b * 8], &s.rgba[(size_t)b * 64], 0, STB_DXT_NORMAL);
        benchmark::ClobberMemory();
    }
    Finish(state, KIND[state.range(0)], ColorMse(s, blocks));
}

// Light values: a third flat, a third ramps, a third noise within a random range.
const std::vector<u8>& Lights() {
    static std::vector<u8> s_values;
    if (!s_values.empty())
        return s_values;
    std::mt19937 rng(220);
    s_values.resize((size_t)BLOCKS * 16);
    for (u32 b = 0; b < BLOCKS; ++b) {
        const u32 lo = rng() % 256, span = rng() % (256 - lo);
        for (u32 i = 0; i < 16; ++i) {
            u32 v = lo;
            if (b % 3 == 1)
                v = lo + span * ((i % 4) + (i / 4)) / 6;
            else if (b % 3 == 2)
                v = lo + (span ? rng() % (span + 1) : 0);
            s_values[(size_t)b * 16 + i] = (u8)v;
        }
    }
    return s_values;
}

// The alpha half of each 8-byte block decoded by libsquish as a DXT5 block; inverted for ours.
double LightMse(const std::vector<u8>& alphaBlocks, bool inverted) {
    const std::vector<u8>& v   = Lights();
    double                 sum = 0;
    u8                     block[16] = {}, out[64];
    for (u32 b = 0; b < BLOCKS; ++b) {
        std::memcpy(block, &alphaBlocks[(size_t)b * 8], 8);
        squish::Decompress(out, block, squish::kDxt5);
        for (u32 i = 0; i < 16; ++i) {
            const double a = inverted ? 255 - out[4 * i + 3] : out[4 * i + 3];
            const double d = a - v[(size_t)b * 16 + i];
            sum += d * d;
        }
    }
    return sum / ((double)BLOCKS * 16);
}

void BM_LightOurs(benchmark::State& state) {
    const std::vector<u8>& v = Lights();
    std::vector<u8>        blocks((size_t)BLOCKS * 16);
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b)
            TrnDxtEncodeLight(&v[(size_t)b * 16], 0x8410, &blocks[(size_t)b * 16]);
        benchmark::ClobberMemory();
    }
    std::vector<u8> alpha((size_t)BLOCKS * 8);
    for (u32 b = 0; b < BLOCKS; ++b)
        std::memcpy(&alpha[(size_t)b * 8], &blocks[(size_t)b * 16], 8);
    Finish(state, "light", LightMse(alpha, true));
}

void BM_LightStb(benchmark::State& state) {
    const std::vector<u8>& v = Lights();
    std::vector<u8>        blocks((size_t)BLOCKS * 8);
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b)
            stb_compress_bc4_block(&blocks[(size_t)b * 8], &v[(size_t)b * 16]);
        benchmark::ClobberMemory();
    }
    Finish(state, "light", LightMse(blocks, false));
}

}  // namespace

// Argument 0: random blocks; 1: gradients.
BENCHMARK(BM_ColorOurs)->Name("TrnDxt1Encode/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorStb)->Name("TrnDxt1Encode/stb")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightOurs)->Name("TrnLightEncode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightStb)->Name("TrnLightEncode/stb")->Unit(benchmark::kMillisecond);
