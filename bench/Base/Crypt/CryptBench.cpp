#include "Base/Crypt/Crypt.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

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

template <u32 Algorithm>
void BM_HashOurs(benchmark::State& state) {
    const std::vector<u8>& data = Data();
    u32 bytes = (u32)state.range(0);
    u8 digest[32];
    for (auto _ : state) {
        CptHash(Algorithm, digest, bytes, data.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

template <u32 Algorithm>
void BM_HashOpenSsl(benchmark::State& state) {
    const std::vector<u8>& data = Data();
    u32 bytes = (u32)state.range(0);
    const EVP_MD* md = Algorithm == CPT_ALG_SHA1 ? EVP_sha1() : EVP_sha256();
    u8 digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), bytes, digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

// The portable twin on whole blocks, to show what a processor without SHA extensions gets.
template <void (*Kernel)(u32*, const u8*, size_t)>
void BM_BlocksGeneric(benchmark::State& state) {
    const std::vector<u8>& data = Data();
    u32 bytes = (u32)state.range(0);
    u32 words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        Kernel(words, data.data(), bytes / 64);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

void BM_Rc4Ours(benchmark::State& state) {
    const std::vector<u8>& data = Data();
    u32 bytes = (u32)state.range(0);
    HCryptKey key = CptKeyCreate(CPT_ALG_RC4, 16, data.data());
    TArray<u8> out;
    for (auto _ : state) {
        CptKeyProcess(key, &out, bytes, data.data());
        benchmark::DoNotOptimize(out.Ptr());
    }
    HandleClose(key);
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

void BM_Rc4OpenSsl(benchmark::State& state) {
    const std::vector<u8>& data = Data();
    u32 bytes = (u32)state.range(0);
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!legacy || !rc4) {
        state.SkipWithError("OpenSSL's legacy provider is missing");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, rc4, data.data(), nullptr, nullptr);
    std::vector<u8> out(bytes);
    int length = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), (int)bytes);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(legacy);
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

}  // namespace

BENCHMARK(BM_HashOurs<CPT_ALG_SHA1>)->Name("Sha1/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA1>)->Name("Sha1/openssl")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOurs<CPT_ALG_SHA256>)->Name("Sha256/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA256>)->Name("Sha256/openssl")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlocksGeneric<CptSha1BlocksGeneric>)->Name("Sha1Generic/ours")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA1>)->Name("Sha1Generic/openssl")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlocksGeneric<CptSha256BlocksGeneric>)->Name("Sha256Generic/ours")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA256>)->Name("Sha256Generic/openssl")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Rc4Ours)->Name("Rc4/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Rc4OpenSsl)->Name("Rc4/openssl")->Arg(64)->Arg(4096)->Arg(1 << 20);
