#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"

namespace {

// The check: the first four draws after the seed, in hexadecimal.
template <class Draw>
std::string FirstDraws(Draw draw) {
    char text[64];
    const u32 a = (u32)draw(), b = (u32)draw(), c = (u32)draw(), d = (u32)draw();
    std::snprintf(text, sizeof(text), "first draws %08x %08x %08x %08x", a, b, c, d);
    return text;
}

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
    const std::string check = FirstDraws([&] { return random.Next(); });
    random.Seed(1);
    Draws(state, [&] { return random.Next(); });
    BenchSetCheck(state, check);
}

void BM_CRandomMinstd(benchmark::State& state) {
    std::minstd_rand random(1);
    const std::string check = FirstDraws(std::minstd_rand(1));
    Draws(state, random);
    BenchSetCheck(state, check);
}

// The context generator finds its state through the thread's property context on every draw.
void BM_RandUnsignedOurs(benchmark::State& state) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    RandSeed(1, 2);
    const std::string check = FirstDraws(RandUnsigned);
    RandSeed(1, 2);
    Draws(state, RandUnsigned);
    BenchSetCheck(state, check + " (another generator than the peer's)");
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

void BM_RandUnsignedRanlux(benchmark::State& state) {
    std::ranlux24_base random(1);
    const std::string check = FirstDraws(std::ranlux24_base(1));
    Draws(state, random);
    BenchSetCheck(state, check);
}

}  // namespace

BENCHMARK(BM_CRandomOurs)->Name("CRandomNext/ours");
BENCHMARK(BM_CRandomMinstd)->Name("CRandomNext/minstd");
BENCHMARK(BM_RandUnsignedOurs)->Name("RandUnsigned/ours");
BENCHMARK(BM_RandUnsignedRanlux)->Name("RandUnsigned/ranlux24");
