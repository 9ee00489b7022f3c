// RC4 for the message stream.
#include "Net/Msg/MsgRc4.h"

#include "Base/Crypt/Crypt.h"
#include "Base/Os/Err.h"
#include "Base/Os/SecureZero.h"

#include <bit>
#include <cstring>

// Encrypts or decrypts by XOR with a key stream, the same operation both ways. MsgRc4Init pads and
// prepares the key and has MsgRc4Schedule fill the state, which must happen before MsgRc4Process.
// Each processed byte advances that state, so both ends must process the same bytes in the same
// order, in chunks of any size.
static_assert(std::endian::native == std::endian::little, "key stream bytes gather in a word lowest byte first");
static_assert(sizeof(MsgRc4) == 264);

void MsgRc4Schedule(MsgRc4* rc4, u32 keyBytes, const u8* key) {
    ASSERT(rc4);
    ASSERT(key && keyBytes && keyBytes <= 256);
    u8* s = rc4->state;
    for (u32 n = 0; n < 256; ++n)
        s[n] = (u8)n;
    u32 j = 0, k = 0;
    for (u32 n = 0; n < 256; ++n) {
        const u8 t = s[n];
        j = (j + t + key[k]) & 0xFF;
        s[n] = s[j];
        s[j] = t;
        // A short key repeats: with 20 bytes, step 20 uses key[0] again.
        if (++k == keyBytes)
            k = 0;
    }
    rc4->i = 0;
    rc4->j = 0;
}

void MsgRc4Init(MsgRc4* rc4, u32 keyBytes, const void* key) {
    ASSERT(rc4);
    ASSERT_MSG(keyBytes <= MSG_RC4_KEY_BYTES, "init");
    ASSERT(key || !keyBytes);
    u8 buffer[MSG_RC4_KEY_BYTES] = {};
    for (u32 n = 0; n < keyBytes; ++n)
        buffer[n] ^= static_cast<const u8*>(key)[n];
    TArray<u8> prepared;
    CptKeyPrepare(CPT_ALG_RC4, MSG_RC4_KEY_BYTES, buffer, &prepared);
    ASSERT(prepared.Count() == MSG_RC4_KEY_BYTES);
    MsgRc4Schedule(rc4, MSG_RC4_KEY_BYTES, prepared.Ptr());
    // Both temporary copies of the key are wiped; only the scheduled state remains.
    OsSecureZero(buffer, sizeof(buffer));
    OsSecureZero(prepared.Ptr(), prepared.Count());
}

namespace {

inline u8 Next(u8* s, u32& i, u32& j) {
    i = (i + 1) & 0xFF;
    const u32 ti = s[i];
    j = (j + ti) & 0xFF;
    const u32 tj = s[j];
    s[i] = (u8)tj;
    s[j] = (u8)ti;
    // The swap leaves the sum ti + tj unchanged, so the values read before it still select the
    // right output byte.
    return s[(ti + tj) & 0xFF];
}

}  // namespace

void MsgRc4Process(MsgRc4* rc4, void* dstVoid, const void* srcVoid, u32 bytes) {
    ASSERT(rc4);
    ASSERT((dstVoid && srcVoid) || !bytes);
    u8* dst = static_cast<u8*>(dstVoid);
    const u8* src = static_cast<const u8*>(srcVoid);
    u8* s = rc4->state;
    u32 i = rc4->i & 0xFF, j = rc4->j & 0xFF;
    u32 n = 0;
    // The indices stay in registers; eight key-stream bytes gather in one word before one XOR.
    for (; n + 8 <= bytes; n += 8) {
        u64 stream = 0;
#pragma GCC unroll 8
        for (u32 k = 0; k < 8; ++k)
            stream |= (u64)Next(s, i, j) << (8 * k);
        u64 word;
        // memcpy allows unaligned buffers, and reading the whole word before writing it lets dst
        // equal src.
        std::memcpy(&word, src + n, 8);
        word ^= stream;
        std::memcpy(dst + n, &word, 8);
    }
    // The remaining 0 to 7 bytes: a 20-byte chunk takes two words, then four single bytes.
    for (; n < bytes; ++n)
        dst[n] = src[n] ^ Next(s, i, j);
    rc4->i = i;
    rc4->j = j;
}
