// The message stream's RC4 over 64 MiB against OpenSSL's RC4 (legacy provider), both keyed with
// the same 20 bytes; each row prints a CRC of its output, which must agree.
#include "BenchReport.h"

#include "Net/Msg/MsgRc4.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The address-sanitizer build's short run only checks that both agree: 4 MiB there.
#if defined(VY_BENCH_ADDRESS_SANITIZER)
constexpr u32 STREAM_BYTES = 4u << 20;
#else
// The size also has to fit the int length that OpenSSL takes; 64 MiB is 67,108,864.
constexpr u32 STREAM_BYTES = 64u << 20;
#endif

// Pseudo-random bytes made once from a fixed seed, the low byte of each xorshift step. Both rows
// encrypt this same buffer into one of their own and leave it unchanged.
const std::vector<u8>& Input() {
    static std::vector<u8> s_data = [] {
        std::vector<u8> data(STREAM_BYTES);
        u32 x = 0x9E3779B9;
        for (u8& b : data) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = (u8)x;
        }
        return data;
    }();
    return s_data;
}

const u8 s_key[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

// Equal output gives equal text, so the two rows can be compared by eye.
std::string Check(const std::vector<u8>& out) {
    char text[32];
    std::snprintf(text, sizeof(text), "crc 0x%08lx", crc32(0, out.data(), (uInt)out.size()));
    return text;
}

void BM_Rc4StreamOurs(benchmark::State& state) {
    const std::vector<u8>& data = Input();
    std::vector<u8> out(data.size());
    for (auto _ : state) {
        MsgRc4 rc4;
        // Encrypting advances the cipher's state, so the key is scheduled anew for each iteration.
        // Otherwise the output, and the printed CRC, would depend on how many iterations ran.
        // OpenSSL's key setup is timed in the same way.
        MsgRc4Schedule(&rc4, sizeof(s_key), s_key);
        MsgRc4Process(&rc4, out.data(), data.data(), (u32)data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    BenchSetCheck(state, Check(out));
}

void BM_Rc4StreamOpenSsl(benchmark::State& state) {
    const std::vector<u8>& data = Input();
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);  // keeps the default provider
    // RC4 lives in the legacy provider, so the fetch comes after loading it.
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!legacy || !rc4) {
        state.SkipWithError("OpenSSL's legacy provider is missing");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<u8> out(data.size());
    for (auto _ : state) {
        // The order matters: choose the cipher, set the key length, then give the key. RC4 in
        // OpenSSL defaults to 16 bytes, so without the middle step the last 4 of the 20 would be
        // ignored and the CRCs would differ.
        EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(ctx, (int)sizeof(s_key));
        EVP_EncryptInit_ex2(ctx, nullptr, s_key, nullptr, nullptr);
        int length = 0;
        // A stream cipher writes as many bytes as it reads and holds nothing back, so no final
        // call is needed.
        EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), (int)data.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Released from user to provider: the context uses the cipher, and the cipher comes from the
    // provider.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(legacy);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    BenchSetCheck(state, Check(out));
}

}  // namespace

// The name carries the size in use, such as MsgRc4/ours/64MiB.
BENCHMARK(BM_Rc4StreamOurs)->Name("MsgRc4/ours/" + std::to_string(STREAM_BYTES >> 20) + "MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4StreamOpenSsl)->Name("MsgRc4/openssl/" + std::to_string(STREAM_BYTES >> 20) + "MiB")->Unit(benchmark::kMillisecond);
