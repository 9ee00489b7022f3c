// The table approximations against the exact float operations of the compiler and libm.
#include "BenchReport.h"

#include "Base/Rtl/Math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Runs reciprocal, reciprocal square root and square root over one array of inputs, each once
// through our function and once through plain float code. RunOverArray times the operation, then
// compares its last outputs with a double-precision reference outside the timing. The fixed seed
// gives both sides of a pair equal inputs.
std::vector<float> Inputs(size_t count) {
    // Magnitudes spread over twelve binary orders, as distances and squared lengths are.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> exponent(-6.0f, 6.0f);
    std::vector<float> values(count);
    // Values lie between 2^-6 = 1/64 and 2^6 = 64, so no operation meets zero or a negative
    // number.
    for (float& v : values)
        v = std::exp2(exponent(rng));
    return values;
}

// The operation is a template parameter, so each lambda gets its own loop that the compiler can
// inline into.
template <class Op>
void RunOverArray(benchmark::State& state, Op op, double (*exact)(double)) {
    const std::vector<float> in = Inputs((size_t)state.range(0));
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = op(in[i]);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the stores into out as observed, so it cannot drop the loop's
        // work.
        benchmark::ClobberMemory();
    }
    double maxRelErr = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const double e = exact(in[i]);
        // For input 2 an output of 0.501 against 0.5 counts as 0.002.
        maxRelErr = std::max(maxRelErr, std::fabs((out[i] - e) / e));
    }
    state.counters["maxRelErr"] = maxRelErr;
    char check[64];
    std::snprintf(check, sizeof(check), "largest relative error %.2g", maxRelErr);
    BenchSetCheck(state, check);
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

double ExactRecip(double x) { return 1.0 / x; }
double ExactRecipSqrt(double x) { return 1.0 / std::sqrt(x); }
double ExactSqrt(double x) { return std::sqrt(x); }

void BM_RecipOurs(benchmark::State& state) {
    RunOverArray(state, [](float x) { return MathRecip(&x); }, ExactRecip);
}
void BM_RecipLibm(benchmark::State& state) {
    RunOverArray(state, [](float x) { return 1.0f / x; }, ExactRecip);
}
void BM_RecipSqrtOurs(benchmark::State& state) {
    RunOverArray(state, [](float x) { return MathRecipSqrt(&x); }, ExactRecipSqrt);
}
void BM_RecipSqrtLibm(benchmark::State& state) {
    RunOverArray(state, [](float x) { return 1.0f / std::sqrt(x); }, ExactRecipSqrt);
}
void BM_SqrtOurs(benchmark::State& state) {
    RunOverArray(state, [](float x) { return MathSqrt(&x); }, ExactSqrt);
}
void BM_SqrtLibm(benchmark::State& state) {
    RunOverArray(state, [](float x) { return std::sqrt(x); }, ExactSqrt);
}

}  // namespace

BENCHMARK(BM_RecipOurs)->Name("Recip/ours")->Arg(1024)->Arg(65536);
BENCHMARK(BM_RecipLibm)->Name("Recip/libm")->Arg(1024)->Arg(65536);
BENCHMARK(BM_RecipSqrtOurs)->Name("RecipSqrt/ours")->Arg(1024)->Arg(65536);
BENCHMARK(BM_RecipSqrtLibm)->Name("RecipSqrt/libm")->Arg(1024)->Arg(65536);
BENCHMARK(BM_SqrtOurs)->Name("Sqrt/ours")->Arg(1024)->Arg(65536);
BENCHMARK(BM_SqrtLibm)->Name("Sqrt/libm")->Arg(1024)->Arg(65536);
