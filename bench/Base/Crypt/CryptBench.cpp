// SHA-1, SHA-256 and RC4 against OpenSSL. The hash peer fetches its algorithm once and reuses
// one digest context, as a program that hashes many buffers would; every row prints the digest
// (or a CRC of the cipher's output) it produced.
#include "BenchInputs.h"
#include "BenchReport.h"

#include "Base/Crypt/Crypt.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Rows hash or encipher the first range(0) bytes of one shared random buffer, and their results
// are turned into text by DigestCheck or StreamCheck, so equal strings mean equal output between
// ours and OpenSSL. Hex supplies the digits for the digests. The work of the check stays outside
// the timed loops, and where a loop carries state from one iteration to the next, the checked
// value is computed separately so that it does not depend on the iteration count. The shared
// buffer must hold at least the largest argument, 1 MiB.
std::string Hex(const u8* bytes, u32 count) {
    std::string text;
    char        pair[3];
    for (u32 i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// Any value other than SHA-1 is taken as a 32-byte digest, so a further algorithm would need its
// own case here.
constexpr u32 DigestBytes(u32 algorithm) {
    return algorithm == CPT_ALG_SHA1 ? 20 : 32;
}

std::string DigestCheck(u32 algorithm, const u8* digest) {
    return std::string("digest ") + Hex(digest, DigestBytes(algorithm));
}

// The algorithm is a template parameter so that each instance is a function of its own to
// register, while the message size stays a run-time argument.
template <u32 Algorithm>
void BM_HashOurs(benchmark::State& state) {
    const std::vector<u8>& data = BenchRandomBytes();
    u32 bytes = (u32)state.range(0);
    u8 digest[32];
    for (auto _ : state) {
        CptHash(Algorithm, digest, bytes, data.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    // Our SHA-1 digest holds its five words little-endian; the check shows the standard order.
    if (Algorithm == CPT_ALG_SHA1)
        for (u32 i = 0; i < 20; i += 4)
            std::swap(digest[i], digest[i + 3]), std::swap(digest[i + 1], digest[i + 2]);
    BenchSetCheck(state, DigestCheck(Algorithm, digest));
}

template <u32 Algorithm>
void BM_HashOpenSsl(benchmark::State& state) {
    const std::vector<u8>& data = BenchRandomBytes();
    u32 bytes = (u32)state.range(0);
    // Fetching outside the loop keeps the lookup by name out of the timing.
    EVP_MD* md = EVP_MD_fetch(nullptr, Algorithm == CPT_ALG_SHA1 ? "SHA1" : "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!md || !ctx) {
        state.SkipWithError("OpenSSL has no such digest");
        return;
    }
    u8 digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        // A finished context cannot take more data, so each iteration starts it anew; the
        // context's allocation is what gets reused.
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), bytes);
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, DigestCheck(Algorithm, digest));
}

// The digest the portable twin gives for the first bytes of the data: the standard start
// values, the padded message through the kernel, the words big-endian.
template <u32 Algorithm, void (*Kernel)(u32*, const u8*, size_t)>
std::string GenericDigest(const std::vector<u8>& data, u32 bytes) {
    static const u32 s_sha1[5]   = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    static const u32 s_sha256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const u32        count       = DigestBytes(Algorithm) / 4;
    u32              words[8];
    // The kernel updates the words in place, so it works on a copy and the constants stay intact
    // for the next call.
    std::memcpy(words, Algorithm == CPT_ALG_SHA1 ? s_sha1 : s_sha256, count * 4);
    std::vector<u8> message(data.begin(), data.begin() + bytes);
    // The 0x80 byte is added even when the message already fills its block. For 4096 bytes the
    // size becomes 4097, zeros bring it to 4152 (56 past a multiple of 64), and the 8 length bytes
    // make 4160, or 65 blocks.
    message.push_back(0x80);
    while (message.size() % 64 != 56)
        message.push_back(0);
    // The length is in bits and goes out highest byte first: 4096 bytes are 32768 bits, so the
    // last two bytes are 80 00.
    const u64 bits = (u64)bytes * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        message.push_back((u8)(bits >> shift));
    Kernel(words, message.data(), message.size() / 64);
    u8 digest[32];
    // A word such as 0x67452301 is written as 67 45 23 01, independent of the machine's byte
    // order.
    for (u32 i = 0; i < count; ++i)
        for (u32 b = 0; b < 4; ++b)
            digest[4 * i + b] = (u8)(words[i] >> (24 - 8 * b));
    return DigestCheck(Algorithm, digest);
}

// The portable twin on whole blocks, to show what a processor without SHA extensions gets.
template <u32 Algorithm, void (*Kernel)(u32*, const u8*, size_t)>
void BM_BlocksGeneric(benchmark::State& state) {
    const std::vector<u8>& data = BenchRandomBytes();
    u32 bytes = (u32)state.range(0);
    // Arbitrary start values; each iteration continues from the words the last one left, so they
    // are of no use for the check.
    u32 words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        // Only whole blocks are processed, without padding: 4096 bytes are 64 blocks. Sizes should
        // be multiples of 64, or the byte count reported below would include a tail that was not
        // hashed.
        Kernel(words, data.data(), bytes / 64);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, GenericDigest<Algorithm, Kernel>(data, bytes));
}

std::string StreamCheck(const u8* out, u32 bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "crc 0x%08lx", crc32(0, out, bytes));
    return text;
}

// RC4 keeps a running state, so each call continues the key stream and gives different output for
// the same input. The check is therefore taken from the first call, before the loop.
void BM_Rc4Ours(benchmark::State& state) {
    const std::vector<u8>& data = BenchRandomBytes();
    u32 bytes = (u32)state.range(0);
    // The first 16 bytes of the data serve as the key, and the same buffer is also the input; the
    // OpenSSL row does the same, so both give the same first output.
    HCryptKey key = CptKeyCreate(CPT_ALG_RC4, 16, data.data());
    TArray<u8> out;
    // The check: the first output of a fresh key.
    CptKeyProcess(key, &out, bytes, data.data());
    const std::string check = StreamCheck(out.Ptr(), bytes);
    for (auto _ : state) {
        CptKeyProcess(key, &out, bytes, data.data());
        benchmark::DoNotOptimize(out.Ptr());
    }
    HandleClose(key);
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, check);
}

void BM_Rc4OpenSsl(benchmark::State& state) {
    const std::vector<u8>& data = BenchRandomBytes();
    u32 bytes = (u32)state.range(0);
    // RC4 lives in OpenSSL's legacy provider, so that has to be loaded before the cipher can be
    // fetched.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);  // keeps the default provider
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!legacy || !rc4) {
        state.SkipWithError("OpenSSL's legacy provider is missing");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // No key length is given because OpenSSL's RC4 defaults to 16 bytes, the length our row
    // passes. RC4 takes no initialization vector, hence the null.
    EVP_EncryptInit_ex2(ctx, rc4, data.data(), nullptr, nullptr);
    std::vector<u8> out(bytes);
    int length = 0;
    // A stream cipher emits as many bytes as it is given, so no final call is needed to flush a
    // block.
    EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), (int)bytes);
    const std::string check = StreamCheck(out.data(), bytes);
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), (int)bytes);
        benchmark::DoNotOptimize(out.data());
    }
    // The context and the cipher are released before the provider that implements them is
    // unloaded.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(legacy);
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    BenchSetCheck(state, check);
}

}  // namespace

// The 64-byte case shows the cost of padding: 64 + 1 + 8 bytes no longer fit one block, so two are
// hashed. At 1 MiB the extra block is one in 16,385.
BENCHMARK(BM_HashOurs<CPT_ALG_SHA1>)->Name("Sha1/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA1>)->Name("Sha1/openssl")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOurs<CPT_ALG_SHA256>)->Name("Sha256/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA256>)->Name("Sha256/openssl")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlocksGeneric<CPT_ALG_SHA1, CptSha1BlocksGeneric>)->Name("Sha1Generic/ours")->Arg(4096)->Arg(1 << 20);
// The same OpenSSL function registered again under the generic name, so that the portable kernel
// has a peer at each of its sizes.
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA1>)->Name("Sha1Generic/openssl")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlocksGeneric<CPT_ALG_SHA256, CptSha256BlocksGeneric>)->Name("Sha256Generic/ours")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HashOpenSsl<CPT_ALG_SHA256>)->Name("Sha256Generic/openssl")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Rc4Ours)->Name("Rc4/ours")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Rc4OpenSsl)->Name("Rc4/openssl")->Arg(64)->Arg(4096)->Arg(1 << 20);
