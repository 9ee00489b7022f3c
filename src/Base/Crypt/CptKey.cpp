// RC4 key objects behind HCryptKey handles, and the folding of key material into an RC4 key.
#include "Base/Crypt/Crypt.h"

#include "Base/Os/Err.h"
#include "Base/Os/SecureZero.h"

#include <bit>
#include <cstring>

// Makes RC4 keys and runs their key stream over data. CptKeyPrepare and CptKeyCreate are separate
// steps: the first writes a 20-byte key to the caller's array, the second schedules the key bytes
// it is given into an object and returns a handle. CptKeyProcess finds that object and XORs the
// next stretch of its stream into the data. The position lives in the object, so decrypting takes
// a fresh object with the same key, fed the bytes in the same order.
static_assert(std::endian::native == std::endian::little, "key stream bytes gather in a word lowest byte first");

namespace {

class CCptRc4Key : public CRefObject {
public:
    CCptRc4Key(const u8* key, u32 keyBytes) {
        for (u32 n = 0; n < 256; ++n)
            m_s[n] = (u8)n;
        u32 j = 0, k = 0;
        // The key repeats until all 256 entries are mixed: with 20 bytes, key[0] is used again at
        // n = 20. keyBytes must not be 0, because k would then never wrap in this loop.
        for (u32 n = 0; n < 256; ++n) {
            u8 t = m_s[n];
            j    = (j + t + key[k]) & 0xFF;
            m_s[n] = m_s[j];
            m_s[j] = t;
            if (++k == keyBytes)
                k = 0;
        }
    }

    // The indices stay in registers for the whole run and eight key stream bytes gather in one
    // word before a single XOR and store; the stream continues across calls.
    void Process(u8* dst, const u8* src, u32 bytes) {
        u8* s = m_s;
        u32 i = m_i, j = m_j;
        u32 n = 0;
        // For 20 bytes this loop runs twice and the byte loop handles the last 4. The first stream
        // byte goes to the lowest bits, so it meets src[n] in the little-endian word.
        for (; n + 8 <= bytes; n += 8) {
            u64 stream = 0;
#pragma GCC unroll 8
            for (u32 k = 0; k < 8; ++k)
                stream |= (u64)Next(s, i, j) << (8 * k);
            u64 word;
            memcpy(&word, src + n, 8);
            word ^= stream;
            memcpy(dst + n, &word, 8);
        }
        for (; n < bytes; ++n)
            dst[n] = src[n] ^ Next(s, i, j);
        m_i = (u8)i;
        m_j = (u8)j;
    }

private:
    static inline u8 Next(u8* s, u32& i, u32& j) {
        i = (i + 1) & 0xFF;
        u32 ti = s[i];
        j = (j + ti) & 0xFF;
        u32 tj = s[j];
        s[i] = (u8)tj;
        s[j] = (u8)ti;
        return s[(ti + tj) & 0xFF];
    }

    u8 m_i = 0;
    u8 m_j = 0;
    u8 m_s[256];
};

void CheckKeyAlgorithm(u32 algorithm) {
    switch (algorithm) {
        case CPT_ALG_RC4:
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'algorithm'");
    }
}

inline u32 LoadLe32(const u8* p) {
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

inline void StoreLe32(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

}  // namespace

void CptKeyPrepare(u32 algorithm, u32 keyBytes, const void* key, TArray<u8>* out) {
    CheckKeyAlgorithm(algorithm);
    ASSERT_MSG(keyBytes, "bytes");
    ASSERT_MSG(key, "data");
    ASSERT(out);
    const u8* src = static_cast<const u8*>(key);

    u8 folded[CPT_RC4_KEY_BYTES];
    // A short key repeats and a long one wraps around by XOR: with 3 bytes folded[4] is src[1],
    // with 25 bytes src[24] is XORed into folded[4].
    for (u32 k = 0; k < CPT_RC4_KEY_BYTES; ++k)
        folded[k] = src[k % keyBytes];
    for (u32 k = CPT_RC4_KEY_BYTES; k < keyBytes; ++k)
        folded[k % CPT_RC4_KEY_BYTES] ^= src[k];

    u32 w[5];
    for (u32 n = 0; n < 5; ++n)
        w[n] = LoadLe32(folded + 4 * n);
    // Five steps of SHA-1's first round family mix every key byte into every output word.
    u32 a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476, e = 0xC3D2E1F0;
    for (u32 t = 0; t < 5; ++t) {
        u32 temp = std::rotl(a, 5) + (d ^ (b & (c ^ d))) + e + 0x5A827999u + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    }
    // The key words are added here, where SHA-1 would add its start values. The result is
    // therefore no SHA-1 digest, and putting CptHash in its place would change the keys.
    u32 mixed[5] = {w[0] + a, w[1] + b, w[2] + c, w[3] + d, w[4] + e};

    out->SetCount(CPT_RC4_KEY_BYTES);
    for (u32 n = 0; n < 5; ++n)
        StoreLe32(out->Ptr() + 4 * n, mixed[n]);
    // The folded key bytes and the key made of them stay only in out.
    OsSecureZero(folded, sizeof(folded));
    OsSecureZero(w, sizeof(w));
    OsSecureZero(mixed, sizeof(mixed));
}

HCryptKey CptKeyCreate(u32 algorithm, u32 keyBytes, const void* key) {
    CheckKeyAlgorithm(algorithm);
    ASSERT_MSG(keyBytes, "bytes");
    ASSERT_MSG(key, "data");
    CCptRc4Key* object = new CCptRc4Key(static_cast<const u8*>(key), keyBytes);
    return (HCryptKey)HandleCreate(object, "HCryptKey", CPT_KEY_ACCESS, nullptr, nullptr);
}

void CptKeyProcess(HCryptKey key, TArray<u8>* out, u32 bytes, const void* src) {
    ASSERT(out);
    ASSERT_MSG(src || !bytes, "buffer || !bytes");
    CCptRc4Key* object = HandleGetObjectAs<CCptRc4Key>(key, CPT_KEY_ACCESS);
    ASSERT(object);
    // Zero bytes empty out and leave the stream position where it was.
    out->SetCount(bytes);
    if (bytes)
        object->Process(out->Ptr(), static_cast<const u8*>(src), bytes);
}
