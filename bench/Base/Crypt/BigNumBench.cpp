// Modular powers of the key agreement's sizes against OpenSSL's BN_mod_exp. Check: the CRC of
// the result's little-endian bytes (trailing zero bytes left out), the same on every row.
#include "BenchReport.h"

#include "Base/Crypt/BigNum.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include <random>
#include <vector>

namespace {

// The CRC of a number's little-endian bytes without its trailing zero bytes.
std::string Check(const u8* bytes, size_t count) {
    while (count && !bytes[count - 1])
        --count;
    char text[48];
    std::snprintf(text, sizeof(text), "result crc 0x%08lx", crc32(0, bytes, (uInt)count));
    return text;
}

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
    u32 bytes = 0;
    const void* data = result.AsBytes(&bytes);
    BenchSetCheck(state, Check((const u8*)data, bytes));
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
    std::vector<u8> bytes(c.modulus.size());
    BN_bn2lebinpad(result, bytes.data(), (int)bytes.size());
    BenchSetCheck(state, Check(bytes.data(), bytes.size()));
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
