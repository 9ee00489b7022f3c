#include "Base/Rtl/Crc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

const std::vector<u8>& Data() {
    static const std::vector<u8> data = [] {
        std::mt19937 rng(7);
        std::vector<u8> bytes(1 << 20);
        for (u8& b : bytes)
            b = (u8)rng();
        return bytes;
    }();
    return data;
}

template <u32 (*Kernel)(u32, const void*, u32)>
void BM_Ours(benchmark::State& state) {
    const std::vector<u8>& data = Data();
    u32 bytes = (u32)state.range(0);
    u32 crc = 0;
    for (auto _ : state) {
        crc = Kernel(crc, data.data(), bytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

void BM_Zlib(benchmark::State& state) {
    const std::vector<u8>& data = Data();
    u32 bytes = (u32)state.range(0);
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(crc, data.data(), bytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

}  // namespace

BENCHMARK(BM_Ours<CrcCompute>)->Name("Crc32/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Zlib)->Name("Crc32/zlib")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Ours<CrcComputeGeneric>)->Name("Crc32Generic/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Zlib)->Name("Crc32Generic/zlib")->Arg(64)->Arg(4096)->Arg(1 << 20);
