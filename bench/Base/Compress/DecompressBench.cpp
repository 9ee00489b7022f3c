// Decompression speed against zlib's inflate and libdeflate's on the same content: a text
// corpus, a binary corpus of records, and two real inputs of 16 MiB (bench/BenchInputs.h),
// each coded once by our compressor and once by zlib at level 6 (which both peers decode).
// Every row checks its output against the original and prints its size and CRC.
#include "BenchInputs.h"
#include "BenchReport.h"

#include "Base/Compress/Decompress.h"

#include "Base/Compress/Compress.h"

#include "CmpCorpus.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>

#include <random>
#include <string>
#include <vector>

namespace {

// Holds one input together with its two coded forms, which GetCorpus prepares once for all rows so
// that no compression falls into the timed loops. A row picks its corpus by index, leaves early
// through Usable when the input is absent, decodes repeatedly into one buffer of the original
// size, and compares that buffer with the original after the loop. Rows are registered at start-up
// by Corpora, whose names follow the same index order as GetCorpus.
struct Corpus {
    std::vector<u8> data, ours, zlib;
};

// The first call builds all four corpora, even if only one row is run; later calls just index the
// finished list. which must be 0 to 3.
const Corpus& GetCorpus(int which) {
    static const std::vector<Corpus> s_corpora = [] {
        std::vector<Corpus> c(4);
        c[0].data = TextCorpus();
        c[1].data = BinaryCorpus();
        c[2].data = BenchIncludeTar();
        c[3].data = BenchExecutable();
        for (Corpus& k : c) {
            // All three vectors then stay empty, which is the state Usable looks for.
            if (k.data.empty())
                continue;  // the machine has no such input
            k.ours.resize(k.data.size());
            u32 ourSize = 0;
            CmpCompress(k.ours.data(), &ourSize, k.data.data(), (u32)k.data.size(), nullptr, 0, 0);
            // Trimmed to the real length, because the rows pass ours.size() to the decoder as the
            // stream's size.
            k.ours.resize(ourSize);
            // Worst-case capacity on the way in, actual length on the way out; the second resize
            // cuts the buffer to that length.
            uLongf size = compressBound((uLong)k.data.size());
            k.zlib.resize(size);
            compress2(k.zlib.data(), &size, k.data.data(), (uLong)k.data.size(), 6);
            k.zlib.resize(size);
        }
        return c;
    }();
    return s_corpora[which];
}

std::string Check(const std::vector<u8>& out) {
    char text[64];
    // Since a good decode reproduces the original, rows for the same corpus print the same text
    // whichever decoder made it.
    std::snprintf(text, sizeof(text), "%zu bytes, crc 0x%08lx", out.size(), crc32(0, out.data(), (uInt)out.size()));
    return text;
}

// The corpus of range(0); false (with the row's error set) when this machine has no such input.
bool Usable(benchmark::State& state, const Corpus& c) {
    // Reporting the error is not enough to stop the row: callers have to return on false, before
    // they size buffers from an empty input.
    if (c.data.empty())
        state.SkipWithError("no such input on this machine");
    return !c.data.empty();
}

void BM_Ours(benchmark::State& state) {
    const Corpus&   c = GetCorpus((int)state.range(0));
    if (!Usable(state, c))
        return;
    std::vector<u8> out(c.data.size());
    // One untimed decode proves the stream before timing starts and also touches the output
    // buffer's pages. If it fails there is no need to return: after SkipWithError the benchmark
    // loop runs no iterations.
    if (!CmpDecompress(out.data(), (u32)out.size(), c.ours.data(), (u32)c.ours.size(), nullptr, 0) || out != c.data)
        state.SkipWithError("decode failed");
    for (auto _ : state) {
        // The return value is only kept alive here, not tested; the comparison after the loop
        // judges what the last iteration left in out.
        benchmark::DoNotOptimize(CmpDecompress(out.data(), (u32)out.size(), c.ours.data(), (u32)c.ours.size(), nullptr, 0));
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, not compressed ones, so the speeds do not depend on how well each
    // format packs.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
    state.counters["compressed"] = (double)c.ours.size();
    if (out != c.data)
        state.SkipWithError("output differs from the original");
    BenchSetCheck(state, Check(out));
}

void BM_Zlib(benchmark::State& state) {
    const Corpus&   c = GetCorpus((int)state.range(0));
    if (!Usable(state, c))
        return;
    std::vector<u8> out(c.data.size());
    for (auto _ : state) {
        uLongf size = (uLongf)out.size();
        // uncompress lowers size to the number of bytes produced, so a valid stream that is too
        // short is caught by the second test. That is also why size is reset on every pass.
        if (uncompress(out.data(), &size, c.zlib.data(), (uLong)c.zlib.size()) != Z_OK || size != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
    state.counters["compressed"] = (double)c.zlib.size();
    if (out != c.data)
        state.SkipWithError("output differs from the original");
    BenchSetCheck(state, Check(out));
}

void BM_Libdeflate(benchmark::State& state) {
    const Corpus&   c = GetCorpus((int)state.range(0));
    if (!Usable(state, c))
        return;
    std::vector<u8> out(c.data.size());
    // One decompressor serves all iterations, while uncompress in the zlib row prepares its own
    // state on each call.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t size = 0;
        if (libdeflate_zlib_decompress(decompressor, c.zlib.data(), c.zlib.size(), out.data(), out.size(), &size) !=
                LIBDEFLATE_SUCCESS ||
            size != out.size()) {
            state.SkipWithError("libdeflate failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    // Reached after a failed decode too, since the loop is left with break rather than return.
    libdeflate_free_decompressor(decompressor);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
    state.counters["compressed"] = (double)c.zlib.size();
    if (out != c.data)
        state.SkipWithError("output differs from the original");
    BenchSetCheck(state, Check(out));
}

// Corpora: 0 text, 1 binary records, 2 the tar of /usr/include, 3 an executable.
void Corpora(const char* who, void (*bench)(benchmark::State&)) {
    // Positions must match the order in which GetCorpus fills its list; swapping two names would
    // label results with the wrong corpus.
    static const char* const names[] = {"text", "binary", "include_tar", "executable"};
    for (int which = 0; which < 4; ++which)
        benchmark::RegisterBenchmark((std::string("Decompress/") + who + "/" + names[which]).c_str(), bench)
            ->Arg(which);
}

// The initializer runs before main and registers twelve rows, three decoders times four corpora.
// The stored 0 has no meaning; the variable exists so that the lambda is called.
const int s_registered = [] {
    Corpora("ours", BM_Ours);
    Corpora("zlib", BM_Zlib);
    Corpora("libdeflate", BM_Libdeflate);
    return 0;
}();

}  // namespace
