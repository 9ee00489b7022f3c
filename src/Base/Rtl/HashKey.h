// Byte-table hash: the program's hash of keys and blocks.
//
//   BlockHash    the byte-table hash over a block of any length
//   HashKey32    the same over a 4-byte key
//   HashKey64    the same over an 8-byte key
//   HashKey128   the same over a 16-byte key
//
// h starts at HASH_KEY_SEED; for each byte b in memory order h = h + (T[h >> 24] ^ T[b] ^ (h >> 6)),
// modulo 2^32, with T the fixed table HASH_KEY_TABLE. Values are stable across runs and builds.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 HASH_KEY_SEED = 0x325D1EAE;  // also the hash of an empty block
extern const u32 HASH_KEY_TABLE[256];

u32 BlockHash(const void* data, u32 bytes);  // data may be null when bytes is 0; one step per byte

// The fixed-width forms are inline: table lookups hash a key per call, and a call and the key's
// trip through memory would cost as much as the four steps of a 32-bit key.
inline u32 HashKeyStep(u32 h, u8 byte) {
    return h + (HASH_KEY_TABLE[h >> 24] ^ HASH_KEY_TABLE[byte] ^ (h >> 6));
}
template <u32 BYTES>
inline u32 HashKeyFixed(const void* key) {
    const u8* bytes = (const u8*)key;
    u32       h     = HASH_KEY_SEED;
    for (u32 i = 0; i < BYTES; ++i)
        h = HashKeyStep(h, bytes[i]);
    return h;
}
inline u32 HashKey32(const u32* key) {
    return HashKeyFixed<4>(key);
}
inline u32 HashKey64(const u64* key) {
    return HashKeyFixed<8>(key);
}
inline u32 HashKey128(const void* key) {  // 16 bytes
    return HashKeyFixed<16>(key);
}
