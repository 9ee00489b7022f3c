// Compression speed against zlib level 6 on a text corpus and a binary corpus of records; the
// "ratio" counter of our rows is our compressed size over zlib's.
#include "Base/Compress/Compress.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t CORPUS_BYTES = 4 << 20;

std::vector<u8> TextCorpus() {
    // Words of a few letters drawn with a skewed distribution, as in scripts and string tables.
    std::mt19937             rng(1);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        for (u32 len = 2 + rng() % 9; len; --len)
            w += (char)('a' + rng() % 26);
        words.push_back(w);
    }
    std::geometric_distribution<int> pick(0.004);
    std::vector<u8>                  text;
    while (text.size() < CORPUS_BYTES) {
        const std::string& w = words[(size_t)pick(rng) % words.size()];
        text.insert(text.end(), w.begin(), w.end());
        text.push_back(rng() % 12 ? ' ' : '\n');
    }
    text.resize(CORPUS_BYTES);
    return text;
}

std::vector<u8> BinaryCorpus() {
    // Records of a model file: small integers, repeated flags and noisy floats.
    std::mt19937    rng(2);
    std::vector<u8> data;
    while (data.size() < CORPUS_BYTES) {
        u32   id      = (u32)data.size() / 32;
        u16   kind    = (u16)(rng() % 7);
        float x       = (float)(rng() % 1000) * 0.25f;
        u32   noise   = rng();
        u8    rec[32] = {};
        std::memcpy(rec, &id, 4);
        std::memcpy(rec + 4, &kind, 2);
        std::memcpy(rec + 8, &x, 4);
        std::memcpy(rec + 12, &noise, rng() % 4);
        rec[20] = 0xFF;
        data.insert(data.end(), rec, rec + 32);
    }
    data.resize(CORPUS_BYTES);
    return data;
}

const std::vector<u8>& GetCorpus(int which) {
    static const std::vector<u8> s_text = TextCorpus(), s_binary = BinaryCorpus();
    return which ? s_binary : s_text;
}

size_t ZlibSize(const std::vector<u8>& data) {
    uLongf          size = compressBound((uLong)data.size());
    std::vector<u8> out(size);
    compress2(out.data(), &size, data.data(), (uLong)data.size(), 6);
    return size;
}

void BM_Ours(benchmark::State& state) {
    const std::vector<u8>& data = GetCorpus((int)state.range(0));
    std::vector<u8>        out(data.size());
    u32                    size = 0;
    for (auto _ : state) {
        CmpCompress(out.data(), &size, data.data(), (u32)data.size(), nullptr, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["compressed"] = (double)size;
    state.counters["ratio"]      = (double)size / (double)ZlibSize(data);
}

void BM_Zlib(benchmark::State& state) {
    const std::vector<u8>& data = GetCorpus((int)state.range(0));
    std::vector<u8>        out(compressBound((uLong)data.size()));
    uLongf                 size = 0;
    for (auto _ : state) {
        size = (uLongf)out.size();
        if (compress2(out.data(), &size, data.data(), (uLong)data.size(), 6) != Z_OK) {
            state.SkipWithError("deflate failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["compressed"] = (double)size;
}

}  // namespace

BENCHMARK(BM_Ours)->Name("Compress/ours/text")->Arg(0);
BENCHMARK(BM_Zlib)->Name("Compress/zlib6/text")->Arg(0);
BENCHMARK(BM_Ours)->Name("Compress/ours/binary")->Arg(1);
BENCHMARK(BM_Zlib)->Name("Compress/zlib6/binary")->Arg(1);
