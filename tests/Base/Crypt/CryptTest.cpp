#include "Base/Crypt/Crypt.h"
#include "CryptStackProbe.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<u8> FromHex(const std::string& hex) {
    std::vector<u8> bytes;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return bytes;
}

// The usual SHA-1 byte string with every word's four bytes reversed: our digest form.
std::vector<u8> Sha1WordsLittleEndian(std::vector<u8> digest) {
    for (size_t i = 0; i + 4 <= digest.size(); i += 4)
        std::swap(digest[i], digest[i + 3]), std::swap(digest[i + 1], digest[i + 2]);
    return digest;
}

u32 DigestBytes(u32 algorithm) {
    return algorithm == CPT_ALG_SHA1 ? CPT_SHA1_DIGEST_BYTES : CPT_SHA256_DIGEST_BYTES;
}

std::vector<u8> Ours(u32 algorithm, const void* data, size_t bytes) {
    std::vector<u8> digest(DigestBytes(algorithm));
    CptHash(algorithm, digest.data(), (u32)bytes, data);
    return digest;
}

// OpenSSL's digest, converted to our SHA-1 word order.
std::vector<u8> OpenSsl(u32 algorithm, const void* data, size_t bytes) {
    std::vector<u8> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(1, EVP_Digest(data, bytes, digest.data(), &length, algorithm == CPT_ALG_SHA1 ? EVP_sha1() : EVP_sha256(), nullptr));
    digest.resize(length);
    return algorithm == CPT_ALG_SHA1 ? Sha1WordsLittleEndian(digest) : digest;
}

TEST(CptHash, AgreesWithOpenSslOnEveryLengthUpTo1000) {
    std::vector<u8> data = RandomBytes(1000, 1);
    for (u32 algorithm : {CPT_ALG_SHA1, CPT_ALG_SHA256}) {
        for (size_t bytes = 0; bytes <= 1000; ++bytes)
            ASSERT_EQ(OpenSsl(algorithm, data.data(), bytes), Ours(algorithm, data.data(), bytes))
                << "algorithm " << algorithm << ", " << bytes << " bytes";
    }
}

TEST(CptHash, MatchesFips180Examples) {
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string million(1000000, 'a');
    struct Row {
        u32                algorithm;
        const std::string* message;
        const char*        usualDigest;  // the standard's byte string
    };
    const std::string abc = "abc", empty;
    const Row rows[] = {
        {CPT_ALG_SHA1, &abc, "a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d"},
        {CPT_ALG_SHA1, &twoBlocks, "84983e44 1c3bd26e baae4aa1 f95129e5 e54670f1"},
        {CPT_ALG_SHA1, &million, "34aa973c d4c4daa4 f61eeb2b dbad2731 6534016f"},
        {CPT_ALG_SHA1, &empty, "da39a3ee 5e6b4b0d 3255bfef 95601890 afd80709"},
        {CPT_ALG_SHA256, &abc, "ba7816bf 8f01cfea 414140de 5dae2223 b00361a3 96177a9c b410ff61 f20015ad"},
        {CPT_ALG_SHA256, &twoBlocks, "248d6a61 d20638b8 e5c02693 0c3e6039 a33ce459 64ff2167 f6ecedd4 19db06c1"},
        {CPT_ALG_SHA256, &million, "cdc76e5c 9914fb92 81a1c7e2 84d73e67 f1809a48 a497200e 046d39cc c7112cd0"},
        {CPT_ALG_SHA256, &empty, "e3b0c442 98fc1c14 9afbf4c8 996fb924 27ae41e4 649b934c a495991b 7852b855"},
    };
    for (const Row& row : rows) {
        std::vector<u8> expected = FromHex(row.usualDigest);
        if (row.algorithm == CPT_ALG_SHA1)
            expected = Sha1WordsLittleEndian(expected);
        EXPECT_EQ(expected, Ours(row.algorithm, row.message->data(), row.message->size()))
            << "algorithm " << row.algorithm << ", " << row.message->size() << " bytes";
    }
}

TEST(CptHash, Sha1OfAbcHoldsEachWordLittleEndian) {
    EXPECT_EQ(FromHex("363e99a9 6a810647 71253eba 6cc25078 9dd8d09c"), Ours(CPT_ALG_SHA1, "abc", 3));
}

TEST(CptHashMany, RandomPiecesEqualOneShot) {
    std::mt19937 rng(5);
    std::vector<u8> data = RandomBytes(5000, 2);
    for (u32 algorithm : {CPT_ALG_SHA1, CPT_ALG_SHA256}) {
        for (int trial = 0; trial < 200; ++trial) {
            size_t total = rng() % data.size();
            std::vector<u32> bytes;
            std::vector<const void*> pieces;
            for (size_t at = 0; at < total;) {
                // Empty pieces (with null buffers), pieces inside a block and pieces of many blocks.
                u32 take = (u32)std::min<size_t>(total - at, rng() % 4 == 0 ? 0 : rng() % (rng() % 2 ? 70 : 400));
                bytes.push_back(take);
                pieces.push_back(take ? data.data() + at : nullptr);
                at += take;
            }
            std::vector<u8> digest(DigestBytes(algorithm));
            CptHashMany(algorithm, digest.data(), (u32)bytes.size(), bytes.data(), pieces.data());
            ASSERT_EQ(Ours(algorithm, data.data(), total), digest) << "algorithm " << algorithm << ", " << total << " bytes";
        }
    }
}

TEST(CptHashMany, AbAndCEqualAbc) {
    const u32 bytes[] = {2, 1};
    const void* const pieces[] = {"ab", "c"};
    std::vector<u8> digest(CPT_SHA256_DIGEST_BYTES);
    CptHashMany(CPT_ALG_SHA256, digest.data(), 2, bytes, pieces);
    EXPECT_EQ(Ours(CPT_ALG_SHA256, "abc", 3), digest);
}

using BlockKernel = void (*)(u32*, const u8*, size_t);

// The SHA extension kernels against their portable twins, from random states over random blocks.
TEST(CptShaBlocks, ShaNiKernelsEqualPortableKernels) {
    if (!CptShaNiSupported())
        GTEST_SKIP() << "no SHA extensions on this processor";
    struct Row {
        const char* name;
        u32         words;
        BlockKernel generic;
        BlockKernel fast;
    };
    const Row rows[] = {{"sha1", 5, CptSha1BlocksGeneric, CptSha1BlocksShaNi},
                        {"sha256", 8, CptSha256BlocksGeneric, CptSha256BlocksShaNi}};
    std::mt19937 rng(9);
    std::vector<u8> data = RandomBytes(64 * 40, 3);
    for (const Row& row : rows) {
        for (size_t blocks = 0; blocks <= 40; ++blocks) {
            u32 a[8], b[8];
            for (u32 i = 0; i < 8; ++i)
                a[i] = b[i] = (u32)rng();
            row.generic(a, data.data(), blocks);
            row.fast(b, data.data(), blocks);
            ASSERT_EQ(std::vector<u32>(a, a + row.words), std::vector<u32>(b, b + row.words)) << row.name << ", " << blocks << " blocks";
        }
    }
}

// A digest of a secret (a password's text, a password digest in a challenge) leaves none of the
// secret's bytes in the stack frames it used: the bytes of a last partial block are copied into
// the working block, and with the caller's own copy wiped they would be the secret's last trace.
TEST(CptHash, LeavesNoHashedBytesOnTheStack) {
    // Control: a routine that leaves a copy in a local array is seen, so the probe looks where the
    // frames were.
    const std::vector<u8> control = RandomBytes(64, 76);
    EXPECT_TRUE(cryptprobe::StackLeftover(
        [&] {
            [[maybe_unused]] volatile u8 local[64];
            for (u32 n = 0; n < 64; ++n)
                local[n] = control[n];
        },
        control.data(), 32));
    const struct {
        u32              algorithm;
        std::vector<u32> pieces;  // bytes of each buffer, in order
    } rows[] = {
        {CPT_ALG_SHA1, {28}},          // one short block (the challenge's nonce, value and digest)
        {CPT_ALG_SHA1, {90}},          // a whole block from the buffer, the rest copied
        {CPT_ALG_SHA256, {120}},
        {CPT_ALG_SHA1, {10, 30, 50}},  // pieces gathered in the working block
        {CPT_ALG_SHA256, {55}},        // the length still fits behind the bytes
        {CPT_ALG_SHA1, {60}},          // the length takes a block of its own
    };
    u32 seed = 100;
    for (const auto& row : rows) {
        u32 total = 0;
        for (u32 bytes : row.pieces)
            total += bytes;
        const std::vector<u8> secret = RandomBytes(total, ++seed);  // bytes no other row hashes
        std::vector<const void*> data;
        for (u32 at = 0; const u32 bytes : row.pieces) {
            data.push_back(secret.data() + at);
            at += bytes;
        }
        // The last 16 bytes hashed lie in the working block at the end.
        const std::vector<u8> tail(secret.end() - 16, secret.end());
        u8 digest[32];
        EXPECT_FALSE(cryptprobe::StackLeftover(
            [&] { CptHashMany(row.algorithm, digest, (u32)row.pieces.size(), row.pieces.data(), data.data()); },
            tail.data(), tail.size()))
            << "algorithm " << row.algorithm << ", " << total << " bytes in " << row.pieces.size() << " pieces";
    }
}

TEST(CptHashDeath, MisuseAsserts) {
    u8 digest[32];
    EXPECT_EXIT(CptHash(2, digest, 3, "abc"), testing::ExitedWithCode(1), "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CptHash(0, nullptr, 3, "abc"), testing::ExitedWithCode(1), "digest");
    EXPECT_EXIT(CptHash(1, digest, 3, nullptr), testing::ExitedWithCode(1), "buffer \\|\\| !bytes");
}

// --- RC4 ------------------------------------------------------------------------------------

std::vector<u8> KeyStream(const std::vector<u8>& key, size_t bytes) {
    HCryptKey handle = CptKeyCreate(CPT_ALG_RC4, (u32)key.size(), key.data());
    std::vector<u8> zeros(bytes);
    TArray<u8> out;
    CptKeyProcess(handle, &out, (u32)bytes, zeros.data());
    HandleClose(handle);
    return std::vector<u8>(out.Ptr(), out.Ptr() + out.Count());
}

TEST(CptKeyProcess, MatchesRfc6229KeyStreams) {
    struct Row {
        const char* key;
        u32         offset;
        const char* stream;  // 16 bytes at offset
    };
    const Row rows[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 16, "cfa45c9f7e714b54bdfa80027cb14380"},
        {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
    };
    for (const Row& row : rows) {
        std::vector<u8> stream = KeyStream(FromHex(row.key), row.offset + 16);
        EXPECT_EQ(FromHex(row.stream), std::vector<u8>(stream.begin() + row.offset, stream.end()))
            << "key " << row.key << " at " << row.offset;
    }
}

TEST(CptKeyProcess, AgreesWithOpenSslInRandomPieces) {
    // RC4 lives in the legacy provider. A provider loaded by hand stops OpenSSL from loading the
    // default one on its own, unless it is told to keep it: the digest tests that run after this
    // one need it.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    ASSERT_NE(nullptr, legacy);
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    ASSERT_NE(nullptr, rc4);
    std::mt19937 rng(11);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<u8> key = RandomBytes(1 + rng() % 256, 100 + trial);
        std::vector<u8> plain = RandomBytes(rng() % 3000, 200 + trial);

        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, (int)key.size()));
        ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr));
        std::vector<u8> expected(plain.size() + 16);
        int length = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(ctx, expected.data(), &length, plain.data(), (int)plain.size()));
        expected.resize((size_t)length);
        EVP_CIPHER_CTX_free(ctx);

        HCryptKey handle = CptKeyCreate(CPT_ALG_RC4, (u32)key.size(), key.data());
        std::vector<u8> ours;
        TArray<u8> out;
        for (size_t at = 0; at < plain.size();) {
            u32 take = (u32)std::min<size_t>(plain.size() - at, rng() % 300);
            CptKeyProcess(handle, &out, take, plain.data() + at);
            ASSERT_EQ(take, out.Count());
            ours.insert(ours.end(), out.Ptr(), out.Ptr() + out.Count());
            at += take;
        }
        HandleClose(handle);
        ASSERT_EQ(expected, ours) << key.size() << "-byte key, " << plain.size() << " bytes";
    }
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(legacy);
}

TEST(CptKeyProcess, FiveThenSevenBytesEqualTwelve) {
    const std::vector<u8> key = {1, 2, 3};
    const std::vector<u8> src = RandomBytes(12, 4);
    HCryptKey handle = CptKeyCreate(CPT_ALG_RC4, (u32)key.size(), key.data());
    TArray<u8> out;
    CptKeyProcess(handle, &out, 5, src.data());
    std::vector<u8> pieces(out.Ptr(), out.Ptr() + 5);
    CptKeyProcess(handle, &out, 7, src.data() + 5);
    pieces.insert(pieces.end(), out.Ptr(), out.Ptr() + 7);
    HandleClose(handle);

    std::vector<u8> stream = KeyStream(key, 12);
    for (size_t i = 0; i < 12; ++i)
        stream[i] ^= src[i];
    EXPECT_EQ(stream, pieces);
}

TEST(CptKeyDeath, MisuseAsserts) {
    const u8 key[] = {1};
    TArray<u8> out;
    EXPECT_EXIT(CptKeyCreate(CPT_ALG_SHA1, 1, key), testing::ExitedWithCode(1), "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CptKeyCreate(CPT_ALG_RC4, 0, key), testing::ExitedWithCode(1), "bytes");
    EXPECT_EXIT(CptKeyCreate(CPT_ALG_RC4, 1, nullptr), testing::ExitedWithCode(1), "data");
    EXPECT_EXIT(CptKeyPrepare(CPT_ALG_SHA256, 1, key, &out), testing::ExitedWithCode(1), "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CptKeyPrepare(CPT_ALG_RC4, 0, key, &out), testing::ExitedWithCode(1), "bytes");
}

// --- Key preparation --------------------------------------------------------------------------

std::vector<u8> Prepared(const std::vector<u8>& key) {
    TArray<u8> out;
    CptKeyPrepare(CPT_ALG_RC4, (u32)key.size(), key.data(), &out);
    return std::vector<u8>(out.Ptr(), out.Ptr() + out.Count());
}

// The message layer prepares its stream key from the agreed key bytes and wipes both; the key
// bytes folded in and the prepared key stay nowhere in the frame that prepared them.
TEST(CptKeyPrepare, LeavesNoKeyOnTheStack) {
    const struct {
        const char* what;
        u32         keyBytes;
        bool        prepared;  // probe for the prepared key; else for the folded key bytes
    } rows[] = {
        {"the folded key of 20 bytes", 20, false},
        {"the prepared key of 20 bytes", 20, true},
        {"the prepared key of a longer key", 45, true},
    };
    u32 seed = 200;
    for (const auto& row : rows) {
        const std::vector<u8> key = RandomBytes(row.keyBytes, ++seed);
        std::vector<u8> needle = row.prepared ? std::vector<u8>(CPT_RC4_KEY_BYTES) : key;
        auto work = [&] {
            TArray<u8> out;
            cryptprobe::RunWork([&] { CptKeyPrepare(CPT_ALG_RC4, (u32)key.size(), key.data(), &out); });
            if (row.prepared)
                std::memcpy(needle.data(), out.Ptr(), CPT_RC4_KEY_BYTES);
            std::memset(out.Ptr(), 0, out.Count());
        };
        EXPECT_FALSE(cryptprobe::StackLeftover(work, needle.data(), needle.size())) << row.what;
    }
}

// Known answers worked out apart from this code, from the folding and the five SHA-1 steps.
TEST(CptKeyPrepare, MatchesKnownAnswers) {
    std::vector<u8> counting(45);
    for (u32 i = 0; i < 45; ++i)
        counting[i] = (u8)(i + 1);
    const std::string text = "Vyrelm text records";
    struct Row {
        std::vector<u8> key;
        const char*     prepared;
    };
    const Row rows[] = {
        {{0x5a}, "32587f585134007efee1881ba3bc14db1d17ded8"},
        {counting, "2d61921204c60a94ab039b5c011e7e12f0293170"},
        {std::vector<u8>(text.begin(), text.end()), "4ffa2064c95990b92823f181584450cff428bd97"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FromHex(row.prepared), Prepared(row.key)) << row.key.size() << "-byte key";
}

TEST(CptKeyPrepare, ShortKeysRepeatAndLongKeysFoldOntoTwentyBytes) {
    std::vector<u8> key = RandomBytes(45, 6);
    std::vector<u8> folded(key.begin(), key.begin() + 20);
    for (size_t k = 20; k < key.size(); ++k)
        folded[k % 20] ^= key[k];
    EXPECT_EQ(Prepared(folded), Prepared(key));

    std::vector<u8> three = {7, 8, 9}, repeated;
    for (u32 k = 0; k < 20; ++k)
        repeated.push_back(three[k % 3]);
    EXPECT_EQ(Prepared(repeated), Prepared(three));
    EXPECT_EQ(Prepared(std::vector<u8>(20, 0x5a)), Prepared({0x5a}));
}

}  // namespace
