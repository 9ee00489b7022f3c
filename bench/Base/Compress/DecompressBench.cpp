// Decompression speed against zlib inflate on the same content: a text corpus and a binary
// corpus of records, each coded once by our compressor and once by zlib at level 6.
#include "Base/Compress/Decompress.h"

#include "Base/Compress/Compress.h"

#include "CmpCorpus.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Corpus {
    std::vector<u8> data, ours, zlib;
};

const Corpus& GetCorpus(int which) {
    static const std::vector<Corpus> s_corpora = [] {
        std::vector<Corpus> c(2);
        c[0].data = TextCorpus();
        c[1].data = BinaryCorpus();
        for (Corpus& k : c) {
            k.ours.resize(k.data.size());
            u32 ourSize = 0;
            CmpCompress(k.ours.data(), &ourSize, k.data.data(), (u32)k.data.size(), nullptr, 0, 0);
            k.ours.resize(ourSize);
            uLongf size = compressBound((uLong)k.data.size());
            k.zlib.resize(size);
            compress2(k.zlib.data(), &size, k.data.data(), (uLong)k.data.size(), 6);
            k.zlib.resize(size);
        }
        return c;
    }();
    return s_corpora[which];
}

void BM_Ours(benchmark::State& state) {
    const Corpus&   c = GetCorpus((int)state.range(0));
    std::vector<u8> out(c.data.size());
    if (!CmpDecompress(out.data(), (u32)out.size(), c.ours.data(), (u32)c.ours.size(), nullptr, 0) || out != c.data)
        state.SkipWithError("decode failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(CmpDecompress(out.data(), (u32)out.size(), c.ours.data(), (u32)c.ours.size(), nullptr, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
    state.counters["compressed"] = (double)c.ours.size();
}

void BM_Zlib(benchmark::State& state) {
    const Corpus&   c = GetCorpus((int)state.range(0));
    std::vector<u8> out(c.data.size());
    for (auto _ : state) {
        uLongf size = (uLongf)out.size();
        if (uncompress(out.data(), &size, c.zlib.data(), (uLong)c.zlib.size()) != Z_OK || size != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
    state.counters["compressed"] = (double)c.zlib.size();
}

}  // namespace

BENCHMARK(BM_Ours)->Name("Decompress/ours/text")->Arg(0);
BENCHMARK(BM_Zlib)->Name("Decompress/zlib/text")->Arg(0);
BENCHMARK(BM_Ours)->Name("Decompress/ours/binary")->Arg(1);
BENCHMARK(BM_Zlib)->Name("Decompress/zlib/binary")->Arg(1);
