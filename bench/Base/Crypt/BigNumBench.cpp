#include "Base/Crypt/BigNum.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

namespace {

// Base, exponent and odd modulus of the given size, as the key agreement draws them.
struct SPowModCase {
    std::vector<u8> base, exponent, modulus;
};

SPowModCase MakeCase(u32 bits) {
    std::mt19937 rng(bits);
    SPowModCase  c;
    for (std::vector<u8>* v : {&c.base, &c.exponent, &c.modulus}) {
        v->resize(bits / 8);
        for (u8& b : *v)
            b = (u8)rng();
        v->back() |= 0x80;
    }
    c.modulus[0] |= 1;
    c.base.back() &= 0x7F;
    return c;
}

// Our modular power (Montgomery, or its plain twin) on the case of the state's bits.
void PowModOurs(benchmark::State& state,
                void (*powMod)(CBigNum*, const CBigNum&, const CBigNum&, const CBigNum&)) {
    const SPowModCase c = MakeCase((u32)state.range(0));
    const CBigNum     base((u32)c.base.size(), c.base.data());
    const CBigNum     exponent((u32)c.exponent.size(), c.exponent.data());
    const CBigNum     modulus((u32)c.modulus.size(), c.modulus.data());
    CBigNum           result;
    for (auto _ : state) {
        powMod(&result, base, exponent, modulus);
        benchmark::DoNotOptimize(result.Words());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PowModOurs(benchmark::State& state) {
    PowModOurs(state, CBigNum::PowMod);
}

void BM_PowModPlain(benchmark::State& state) {
    PowModOurs(state, CBigNum::PowModPlain);
}

void BM_PowModOpenSsl(benchmark::State& state) {
    const SPowModCase c = MakeCase((u32)state.range(0));
    BIGNUM*           base = BN_lebin2bn(c.base.data(), (int)c.base.size(), nullptr);
    BIGNUM*           exponent = BN_lebin2bn(c.exponent.data(), (int)c.exponent.size(), nullptr);
    BIGNUM*           modulus = BN_lebin2bn(c.modulus.data(), (int)c.modulus.size(), nullptr);
    BIGNUM*           result = BN_new();
    BN_CTX*           ctx = BN_CTX_new();
    for (auto _ : state) {
        BN_mod_exp(result, base, exponent, modulus, ctx);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    BN_CTX_free(ctx);
    BN_free(result);
    BN_free(modulus);
    BN_free(exponent);
    BN_free(base);
}

}  // namespace

BENCHMARK(BM_PowModOurs)->Name("PowMod/ours")->Arg(512)->Arg(1024);
BENCHMARK(BM_PowModOpenSsl)->Name("PowMod/openssl")->Arg(512)->Arg(1024);
BENCHMARK(BM_PowModPlain)->Name("PowModPlain/ours")->Arg(512)->Arg(1024);
