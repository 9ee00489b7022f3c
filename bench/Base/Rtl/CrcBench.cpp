// CRC-32 against zlib's crc32 and libdeflate's (which folds with carry-less multiplies as ours
// does) on random data of three sizes and on two real inputs of 16 MiB (bench/BenchInputs.h).
// Every row prints the CRC it computed over its input once.
#include "BenchInputs.h"
#include "BenchReport.h"

#include "Base/Rtl/Crc.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<u8>& Random() {
    static const std::vector<u8> data = [] {
        std::mt19937 rng(7);
        std::vector<u8> bytes(1 << 20);
        for (u8& b : bytes)
            b = (u8)rng();
        return bytes;
    }();
    return data;
}

enum Input : int { RANDOM, INCLUDE_TAR, EXECUTABLE };

// The random data's first range(0) bytes, or a whole real input.
const std::vector<u8>& Data(benchmark::State& state, int input, u32* bytes) {
    const std::vector<u8>& data = input == INCLUDE_TAR ? BenchIncludeTar() : input == EXECUTABLE ? BenchExecutable() : Random();
    *bytes = input == RANDOM ? (u32)state.range(0) : (u32)data.size();
    if (!*bytes)
        state.SkipWithError("no such input on this machine");
    return data;
}

std::string Check(u32 crc, u32 bytes) {
    char text[64];
    std::snprintf(text, sizeof(text), "crc 0x%08x of %u bytes", crc, bytes);
    return text;
}

template <u32 (*Kernel)(u32, const void*, u32)>
void BM_Kernel(benchmark::State& state, int input) {
    u32 bytes = 0;
    const std::vector<u8>& data = Data(state, input, &bytes);
    u32 crc = 0;
    for (auto _ : state) {
        crc = Kernel(crc, data.data(), bytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, Check(Kernel(0, data.data(), bytes), bytes));
}

void BM_Ours(benchmark::State& state, int input) {
    BM_Kernel<CrcCompute>(state, input);
}

void BM_OursGeneric(benchmark::State& state, int input) {
    BM_Kernel<CrcComputeGeneric>(state, input);
}

void BM_Zlib(benchmark::State& state, int input) {
    u32 bytes = 0;
    const std::vector<u8>& data = Data(state, input, &bytes);
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(crc, data.data(), bytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, Check((u32)crc32(0, data.data(), bytes), bytes));
}

void BM_Libdeflate(benchmark::State& state, int input) {
    u32 bytes = 0;
    const std::vector<u8>& data = Data(state, input, &bytes);
    u32 crc = 0;
    for (auto _ : state) {
        crc = libdeflate_crc32(crc, data.data(), bytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, Check(libdeflate_crc32(0, data.data(), bytes), bytes));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Ours, random, RANDOM)->Name("Crc32/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Zlib, random, RANDOM)->Name("Crc32/zlib")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Libdeflate, random, RANDOM)->Name("Crc32/libdeflate")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Ours, tar, INCLUDE_TAR)->Name("Crc32/ours/include_tar");
BENCHMARK_CAPTURE(BM_Zlib, tar, INCLUDE_TAR)->Name("Crc32/zlib/include_tar");
BENCHMARK_CAPTURE(BM_Libdeflate, tar, INCLUDE_TAR)->Name("Crc32/libdeflate/include_tar");
BENCHMARK_CAPTURE(BM_Ours, exe, EXECUTABLE)->Name("Crc32/ours/executable");
BENCHMARK_CAPTURE(BM_Zlib, exe, EXECUTABLE)->Name("Crc32/zlib/executable");
BENCHMARK_CAPTURE(BM_Libdeflate, exe, EXECUTABLE)->Name("Crc32/libdeflate/executable");
BENCHMARK_CAPTURE(BM_OursGeneric, random, RANDOM)->Name("Crc32Generic/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Zlib, random, RANDOM)->Name("Crc32Generic/zlib")->Arg(64)->Arg(4096)->Arg(1 << 20);
