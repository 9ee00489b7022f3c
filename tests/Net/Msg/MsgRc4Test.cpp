// The message layer's RC4 against RFC 6229's vectors and OpenSSL's RC4; its key preparation
// against a Python oracle written from the key-folding rule of the core library.
#include "Net/Msg/MsgRc4.h"

#include "Support/PythonOracle.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two lowercase digits per byte, the same form as Python's hex() and the vectors below. Comparing
// text makes a mismatch readable in the test output.
std::string Hex(const u8* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t n = 0; n < count; ++n) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[n]);
        text += pair;
    }
    return text;
}

// The reverse of Hex. A single digit left over at the end is ignored, and an empty text gives no
// bytes.
std::vector<u8> FromHex(const std::string& text) {
    std::vector<u8> bytes;
    for (size_t n = 0; n + 1 < text.size(); n += 2)
        bytes.push_back((u8)std::stoul(text.substr(n, 2), nullptr, 16));
    return bytes;
}

// RC4 XORs its stream onto the data, so zeros as input give the stream itself. The state moves on,
// and a second call would continue where this one ended.
std::vector<u8> Stream(MsgRc4* rc4, u32 bytes) {
    std::vector<u8> zeros(bytes), out(bytes);
    MsgRc4Process(rc4, out.data(), zeros.data(), bytes);
    return out;
}

// RC4 is in OpenSSL's legacy provider; loading it by hand keeps the default one too.
class COpenSslRc4 {
public:
    COpenSslRc4() {
        m_legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        // The fetch depends on the provider loaded above: without it RC4 isn't found and the
        // cipher stays null, which Ready() reports.
        m_cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
        m_ctx = EVP_CIPHER_CTX_new();
    }
    ~COpenSslRc4() {
        // Context and cipher are freed first, as they come from the provider that is unloaded
        // last. The two free calls accept null; the unload is guarded by its own check.
        EVP_CIPHER_CTX_free(m_ctx);
        EVP_CIPHER_free(m_cipher);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
    }
    bool Ready() const { return m_legacy && m_cipher && m_ctx; }
    std::vector<u8> Stream(const std::vector<u8>& key, u32 bytes) {
        // The cipher is set without a key first, because the length has to be changed before the
        // key is read. Giving the key here would take RC4's default of 16 bytes, wrong for other
        // lengths.
        EVP_EncryptInit_ex2(m_ctx, m_cipher, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(m_ctx, (int)key.size());
        // Setting the key restarts the stream, so each call gives it from offset 0 whatever was
        // asked before.
        EVP_EncryptInit_ex2(m_ctx, nullptr, key.data(), nullptr, nullptr);
        std::vector<u8> zeros(bytes), out(bytes);
        int length = 0;
        EVP_EncryptUpdate(m_ctx, out.data(), &length, zeros.data(), (int)bytes);
        return out;
    }

private:
    OSSL_PROVIDER*   m_legacy = nullptr;
    EVP_CIPHER*      m_cipher = nullptr;
    EVP_CIPHER_CTX*  m_ctx = nullptr;
};

}  // namespace

TEST(MsgRc4, Rfc6229Vectors) {
    struct Row {
        const char* key;
        u32         offset;
        const char* stream;
    };
    const Row rows[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
        {"01020304050607", 16, "e620f1390d19bd84e2e0fd752031afc1"},
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708", 16, "8263efdb45c4a18684ef87e6b19e5b09"},
        {"0102030405060708090a", 0, "ede3b04643e586cc907dc21851709902"},
        {"0102030405060708090a", 16, "03516ba78f413beb223aa5d4d2df6711"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718", 0, "0595e57fe5f0bb3c706edac8a4b2db11"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718", 16, "dfde31344a1af769c74f070aee9e2326"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
        {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
        {"833222772a", 16, "20f060c2f2e5126501d3d4fea10d5fc0"},
    };
    for (const Row& row : rows) {
        std::vector<u8> key = FromHex(row.key);
        MsgRc4 rc4;
        // Schedules the key as it is, without the preparation that MsgRc4Init applies, since the
        // published vectors belong to the raw key.
        MsgRc4Schedule(&rc4, (u32)key.size(), key.data());
        // There is no way to seek, so the stream is produced from its start: for offset 4080 that
        // is 4096 bytes, of which the last 16 are compared.
        std::vector<u8> stream = Stream(&rc4, row.offset + 16);
        EXPECT_EQ(row.stream, Hex(stream.data() + row.offset, 16)) << row.key << " @" << row.offset;
    }
}

// Key lengths 5 to 32, the stream to offset 4,112 in uneven pieces, in place and apart.
TEST(MsgRc4, StreamEqualsOpenSslForEveryKeyLength) {
    COpenSslRc4 openssl;
    ASSERT_TRUE(openssl.Ready());
    const std::vector<u8> data = RandomBytes(4112, 17);
    for (u32 keyBytes = 5; keyBytes <= 32; ++keyBytes) {
        // Keys are cut from the same random data: length 5 takes bytes 35 to 39 and length 32
        // takes 224 to 255.
        std::vector<u8> key(data.begin() + keyBytes * 7, data.begin() + keyBytes * 8);
        MsgRc4 rc4;
        MsgRc4Schedule(&rc4, keyBytes, key.data());
        std::vector<u8> ours(data.begin(), data.end());
        if (keyBytes & 1) {  // odd lengths in place, in one call
            MsgRc4Process(&rc4, ours.data(), ours.data(), (u32)ours.size());
        } else {  // even lengths apart, in uneven pieces
            // The pieces run 1, 4, 13, 40, 24, 73, 26 and so on. They stay between 1 and 97, so
            // the loop always advances, and the state must carry over across uneven borders.
            for (u32 at = 0, piece = 1; at < ours.size(); at += piece, piece = piece * 3 % 97 + 1) {
                // The last piece is cut to what is left. The step still uses the full piece, which
                // can pass the end and so stops the loop.
                const u32 n = std::min<u32>(piece, (u32)ours.size() - at);
                MsgRc4Process(&rc4, ours.data() + at, data.data() + at, n);
            }
        }
        std::vector<u8> stream = openssl.Stream(key, (u32)data.size());
        // OpenSSL gave the bare stream; XORing the data onto it makes the ciphertext that both
        // branches above should have produced.
        for (size_t n = 0; n < stream.size(); ++n)
            stream[n] ^= data[n];
        EXPECT_EQ(Hex(stream.data(), stream.size()), Hex(ours.data(), ours.size())) << keyBytes;
    }
}

// 1,000 random 20-byte key inputs: the oracle folds each key as the key preparation is written
// (rounds 0-4 of SHA-1 from its initial values over the five little-endian key words, the
// working variables added back); OpenSSL's RC4 keyed with the result must give MsgRc4Init's stream.
TEST(MsgRc4, InitEqualsPreparedKeyInOpenSsl) {
    COpenSslRc4 openssl;
    ASSERT_TRUE(openssl.Ready());
    const u32 keys = 1000;
    const std::vector<u8> inputs = RandomBytes(keys * 20, 29);
    // The script comes in two raw strings with the keys as one long hex text between them, so one
    // Python process handles all 1,000 keys.
    std::string script = R"PY(
import struct, sys
M = 0xFFFFFFFF
def rotl(x, n): return ((x << n) | (x >> (32 - n))) & M
def prepare(key):
    out = bytearray(key[k % len(key)] for k in range(20))
    for k in range(20, len(key)): out[k % 20] ^= key[k]
    w = struct.unpack("<5I", bytes(out))
    a, b, c, d, e = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
    for t in range(5):
        f = (b & c) | (~b & d & M)
        a, b, c, d, e = (rotl(a, 5) + f + e + 0x5A827999 + w[t]) & M, a, rotl(b, 30), c, d
    return struct.pack("<5I", (w[0] + a) & M, (w[1] + b) & M, (w[2] + c) & M, (w[3] + d) & M, (w[4] + e) & M)
data = bytes.fromhex(")PY";
    script += Hex(inputs.data(), inputs.size());
    script += R"PY(")
for k in range(len(data) // 20):
    print(prepare(data[20 * k:20 * k + 20]).hex())
)PY";
    // One line per key in input order, which lets the loop below pair them by index. The count is
    // checked first because of that indexing.
    std::vector<std::string> prepared = PythonOracleRun(script);
    ASSERT_EQ(keys, prepared.size());
    for (u32 k = 0; k < keys; ++k) {
        MsgRc4 rc4;
        // Gets the unprepared key and does preparation and schedule itself, while OpenSSL below is
        // keyed with the oracle's finished 20 bytes.
        MsgRc4Init(&rc4, 20, inputs.data() + 20 * k);
        std::vector<u8> ours = Stream(&rc4, 4096);
        std::vector<u8> theirs = openssl.Stream(FromHex(prepared[k]), 4096);
        ASSERT_EQ(Hex(theirs.data(), theirs.size()), Hex(ours.data(), ours.size())) << k;
    }
}

// A short key is zero-padded to 20 bytes before the preparation.
TEST(MsgRc4, ShortKeyEqualsZeroPaddedKey) {
    // The 17 bytes not listed are zero, so one array serves as the short key, by its first 3
    // bytes, and as the padded one.
    const u8 key[20] = {9, 8, 7};
    MsgRc4 shortKey, padded;
    MsgRc4Init(&shortKey, 3, key);
    MsgRc4Init(&padded, 20, key);
    EXPECT_EQ(Stream(&padded, 64), Stream(&shortKey, 64));
}

TEST(MsgRc4DeathTest, KeyAbove20BytesAsserts) {
    const u8 key[21] = {};
    MsgRc4 rc4;
    // The call runs in a child process, which has to die with a message on stderr that matches
    // "init".
    EXPECT_DEATH(MsgRc4Init(&rc4, 21, key), "init");
}
