// Scratch buffers against malloc. Check: the bytes written at both ends of the last buffer read
// back before it is given back.
#include "BenchReport.h"

#include "Base/Rtl/Space.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// A per-frame work buffer: taken, written a little, given back.
void BM_ScratchOurs(benchmark::State& state) {
    const u32 bytes = (u32)state.range(0);
    bool kept = true;
    for (auto _ : state) {
        u8* buffer = (u8*)SpaceAlloc(bytes, false);
        buffer[0] = 1;
        buffer[bytes - 1] = 2;
        benchmark::DoNotOptimize(buffer);
        kept = kept && buffer[0] == 1 && buffer[bytes - 1] == 2;
        SpaceFree(buffer);
    }
    BenchSetCheck(state, kept ? "both ends kept" : "ENDS LOST");
}

void BM_ScratchMalloc(benchmark::State& state) {
    const u32 bytes = (u32)state.range(0);
    bool kept = true;
    for (auto _ : state) {
        u8* buffer = (u8*)std::malloc(bytes);
        buffer[0] = 1;
        buffer[bytes - 1] = 2;
        benchmark::DoNotOptimize(buffer);
        kept = kept && buffer[0] == 1 && buffer[bytes - 1] == 2;
        std::free(buffer);
    }
    BenchSetCheck(state, kept ? "both ends kept" : "ENDS LOST");
}

}  // namespace

BENCHMARK(BM_ScratchOurs)->Name("ScratchBuffer/ours")->Arg(4096)->Arg(60000);
BENCHMARK(BM_ScratchMalloc)->Name("ScratchBuffer/malloc")->Arg(4096)->Arg(60000);
