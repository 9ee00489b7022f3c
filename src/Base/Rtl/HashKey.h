// Byte-table hash: the program's hash of keys and blocks.
//
//   BlockHash    the byte-table hash over a block of any length
//   BlockHashMore the same continued from an earlier value over more bytes
//   HashKey32    the same over a 4-byte key
//   HashKey64    the same over an 8-byte key
//   HashKey128   the same over a 16-byte key
//
// h starts at HASH_KEY_SEED; for each byte b in memory order h = h + (T[h >> 24] ^ T[b] ^ (h >> 6)),
// modulo 2^32, with T the fixed table HASH_KEY_TABLE. Values are stable across runs and builds.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

constexpr u32 HASH_KEY_SEED = 0x325D1EAE;  // also the hash of an empty block
extern const u32 HASH_KEY_TABLE[256];

u32 BlockHash(const void* data, u32 bytes);  // data may be null when bytes is 0; one step per byte
u32 BlockHashMore(u32 h, const void* data, size_t bytes);  // BlockHash of a and b = BlockHashMore(BlockHash(a), b)
u32 HashKey32(const u32* key);
u32 HashKey64(const u64* key);
u32 HashKey128(const void* key);             // 16 bytes
