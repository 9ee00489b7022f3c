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
#include <string>
#include <vector>

namespace {

enum Input : int { RANDOM, INCLUDE_TAR, EXECUTABLE };

// The random data's first range(0) bytes, or a whole real input.
const std::vector<u8>& Data(benchmark::State& state, int input, u32* bytes) {
    const std::vector<u8>& data = input == INCLUDE_TAR ? BenchIncludeTar() : input == EXECUTABLE ? BenchExecutable() : BenchRandomBytes();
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

using Kernel = u32 (*)(u32 crc, const void* data, u32 bytes);

u32 Zlib(u32 crc, const void* data, u32 bytes) {
    return (u32)crc32(crc, (const Bytef*)data, bytes);
}

u32 Libdeflate(u32 crc, const void* data, u32 bytes) {
    return libdeflate_crc32(crc, data, bytes);
}

void BM_Crc(benchmark::State& state, Kernel kernel, int input) {
    u32 bytes = 0;
    const std::vector<u8>& data = Data(state, input, &bytes);
    u32 crc = 0;
    for (auto _ : state) {
        crc = kernel(crc, data.data(), bytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, Check(kernel(0, data.data(), bytes), bytes));
}

// "Crc32" compares ours with both peers on every input, "Crc32Generic" our portable kernel
// with zlib's on the random data.
const int s_registered = [] {
    const struct {
        const char* family;
        const char* who;
        Kernel      kernel;
        bool        realInputs;
    } sides[] = {
        {"Crc32", "ours", CrcCompute, true},
        {"Crc32", "zlib", Zlib, true},
        {"Crc32", "libdeflate", Libdeflate, true},
        {"Crc32Generic", "ours", CrcComputeGeneric, false},
        {"Crc32Generic", "zlib", Zlib, false},
    };
    for (const auto& side : sides) {
        const std::string name = std::string(side.family) + "/" + side.who;
        benchmark::RegisterBenchmark(name.c_str(), BM_Crc, side.kernel, RANDOM)->Arg(64)->Arg(4096)->Arg(1 << 20);
        if (!side.realInputs)
            continue;
        benchmark::RegisterBenchmark((name + "/include_tar").c_str(), BM_Crc, side.kernel, INCLUDE_TAR);
        benchmark::RegisterBenchmark((name + "/executable").c_str(), BM_Crc, side.kernel, EXECUTABLE);
    }
    return 0;
}();

}  // namespace
