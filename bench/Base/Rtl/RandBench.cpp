#include <benchmark/benchmark.h>

#include <random>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"

namespace {

// 1024 draws of `draw` an iteration, summed so that none is left out.
template <class Draw>
void Draws(benchmark::State& state, Draw draw) {
    u32 sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            sum += (u32)draw();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1024);
}

// The standard library's minimal-standard engine uses the same multiplier and modulus.
void BM_CRandomOurs(benchmark::State& state) {
    CRandom random;
    random.Seed(1);
    Draws(state, [&] { return random.Next(); });
}

void BM_CRandomMinstd(benchmark::State& state) {
    std::minstd_rand random(1);
    Draws(state, random);
}

// The context generator finds its state through the thread's property context on every draw.
void BM_RandUnsignedOurs(benchmark::State& state) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    RandSeed(1, 2);
    Draws(state, RandUnsigned);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

void BM_RandUnsignedRanlux(benchmark::State& state) {
    std::ranlux24_base random(1);
    Draws(state, random);
}

}  // namespace

BENCHMARK(BM_CRandomOurs)->Name("CRandomNext/ours");
BENCHMARK(BM_CRandomMinstd)->Name("CRandomNext/minstd");
BENCHMARK(BM_RandUnsignedOurs)->Name("RandUnsigned/ours");
BENCHMARK(BM_RandUnsignedRanlux)->Name("RandUnsigned/ranlux24");
