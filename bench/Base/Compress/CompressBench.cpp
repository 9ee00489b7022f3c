// Compression speed against zlib level 6 and libdeflate level 6 on a text corpus and a binary
// corpus of records; the "ratio" counter of our rows is our compressed size over zlib's. The
// check of every row: the compressed size, and that it decodes to the input again.
#include "BenchReport.h"

#include "Base/Compress/Compress.h"
#include "Base/Compress/Decompress.h"

#include "CmpCorpus.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The benchmark argument selects the corpus here, 0 for text and anything else for binary, and
// both are built on the first call, before any timing starts. Each row then compresses the whole
// corpus once per iteration into a buffer allocated beforehand, and after the loop decodes the
// last result and compares it with the input. Only the compression is timed; ZlibSize and the
// decoding run outside the loop.
const std::vector<u8>& GetCorpus(int which) {
    static const std::vector<u8> s_text = TextCorpus(), s_binary = BinaryCorpus();
    return which ? s_binary : s_text;
}

// compress2 takes the buffer's capacity in size and replaces it with the compressed length, which
// is what gets returned.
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
        // Makes the compiler treat the output buffer as read, so the writes into it cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    // Throughput counts uncompressed input bytes, so rows compare fairly whatever size they
    // compress to.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["compressed"] = (double)size;
    // Below 1 means our output is the smaller one: 900,000 bytes against zlib's 1,000,000 gives
    // 0.9.
    state.counters["ratio"]      = (double)size / (double)ZlibSize(data);
    std::vector<u8> back(data.size());
    // The comparison runs only after a successful decode, so a refused stream and wrong bytes both
    // end up as false.
    const bool same = CmpDecompress(back.data(), (u32)back.size(), out.data(), size, nullptr, 0) && back == data;
    BenchSetCheck(state, std::to_string(size) + " bytes, " + (same ? "decodes to the input" : "DECODES WRONG"));
}

void BM_Zlib(benchmark::State& state) {
    const std::vector<u8>& data = GetCorpus((int)state.range(0));
    std::vector<u8>        out(compressBound((uLong)data.size()));
    uLongf                 size = 0;
    for (auto _ : state) {
        // Must be set again in every iteration, because compress2 overwrote it with the previous
        // compressed length and would otherwise be offered only that much room.
        size = (uLongf)out.size();
        if (compress2(out.data(), &size, data.data(), (uLong)data.size(), 6) != Z_OK) {
            state.SkipWithError("deflate failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["compressed"] = (double)size;
    std::vector<u8> back(data.size());
    uLongf          backBytes = (uLongf)back.size();
    const bool same = uncompress(back.data(), &backBytes, out.data(), size) == Z_OK && back == data;
    BenchSetCheck(state, std::to_string(size) + " bytes, " + (same ? "decodes to the input" : "DECODES WRONG"));
}

void BM_Libdeflate(benchmark::State& state) {
    const std::vector<u8>& data = GetCorpus((int)state.range(0));
    // The compressor is allocated once, outside the timing, and reused. compress2 in the zlib row
    // sets up and tears down its state inside each call, so that cost is part of zlib's time.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<u8>        out(libdeflate_zlib_compress_bound(compressor, data.size()));
    size_t                 size = 0;
    for (auto _ : state) {
        size = libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size());
        // libdeflate reports failure, such as output that does not fit, by returning 0 rather than
        // an error code.
        if (!size) {
            state.SkipWithError("libdeflate failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    libdeflate_free_compressor(compressor);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["compressed"] = (double)size;
    std::vector<u8>          back(data.size());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    size_t                   backBytes = 0;
    // Because backBytes is passed, a stream that decodes to fewer bytes still returns success; the
    // explicit length comparison catches that case.
    const bool same = libdeflate_zlib_decompress(decompressor, out.data(), size, back.data(), back.size(), &backBytes) ==
                          LIBDEFLATE_SUCCESS &&
                      backBytes == data.size() && back == data;
    libdeflate_free_decompressor(decompressor);
    BenchSetCheck(state, std::to_string(size) + " bytes, " + (same ? "decodes to the input" : "DECODES WRONG"));
}

}  // namespace

// The argument and the name must agree by hand: 0 goes with text and 1 with binary, as GetCorpus
// reads them.
BENCHMARK(BM_Ours)->Name("Compress/ours/text")->Arg(0);
BENCHMARK(BM_Zlib)->Name("Compress/zlib6/text")->Arg(0);
BENCHMARK(BM_Ours)->Name("Compress/ours/binary")->Arg(1);
BENCHMARK(BM_Zlib)->Name("Compress/zlib6/binary")->Arg(1);
BENCHMARK(BM_Libdeflate)->Name("Compress/libdeflate6/text")->Arg(0);
BENCHMARK(BM_Libdeflate)->Name("Compress/libdeflate6/binary")->Arg(1);
