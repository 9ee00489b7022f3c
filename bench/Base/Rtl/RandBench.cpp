#include <benchmark/benchmark.h>

#include <random>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"

namespace {

// The standard library's minimal-standard engine uses the same multiplier and modulus.
void BM_CRandomOurs(benchmark::State& state) {
    CRandom random;
    random.Seed(1);
    u32 sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            sum += random.Next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1024);
}

void BM_CRandomMinstd(benchmark::State& state) {
    std::minstd_rand random(1);
    u32 sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            sum += (u32)random();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1024);
}

// The context generator finds its state through the thread's property context on every draw.
void BM_RandUnsignedOurs(benchmark::State& state) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    RandSeed(1, 2);
    u32 sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            sum += RandUnsigned();
        benchmark::DoNotOptimize(sum);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    state.SetItemsProcessed((int64_t)state.iterations() * 1024);
}

void BM_RandUnsignedRanlux(benchmark::State& state) {
    std::ranlux24_base random(1);
    u32 sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            sum += (u32)random();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1024);
}

}  // namespace

BENCHMARK(BM_CRandomOurs)->Name("CRandomNext/ours");
BENCHMARK(BM_CRandomMinstd)->Name("CRandomNext/minstd");
BENCHMARK(BM_RandUnsignedOurs)->Name("RandUnsigned/ours");
BENCHMARK(BM_RandUnsignedRanlux)->Name("RandUnsigned/ranlux24");
