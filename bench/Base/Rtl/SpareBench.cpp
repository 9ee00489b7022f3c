#include "Base/Rtl/Spare.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr u32 ELEMENT_BYTES = 32;

// Records made and dropped in bursts, as timers and tree records are.
void BM_ChurnOurs(benchmark::State& state) {
    const u32 count = (u32)state.range(0);
    std::vector<void*> elements(count);
    CSpare spare;
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i)
            elements[i] = spare.New(ELEMENT_BYTES, "SpareBench");
        benchmark::DoNotOptimize(elements.data());
        for (u32 i = 0; i < count; ++i)
            spare.Delete(elements[i]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
}

void BM_ChurnMalloc(benchmark::State& state) {
    const u32 count = (u32)state.range(0);
    std::vector<void*> elements(count);
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i)
            elements[i] = std::malloc(ELEMENT_BYTES);
        benchmark::DoNotOptimize(elements.data());
        for (u32 i = 0; i < count; ++i)
            std::free(elements[i]);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_ChurnOurs)->Name("SpareChurn/ours")->Arg(64)->Arg(4096);
BENCHMARK(BM_ChurnMalloc)->Name("SpareChurn/malloc")->Arg(64)->Arg(4096);
