// The message layer's RC4 stream: a plain copyable state, so that a connection's send cipher can
// start as a copy of its receive cipher.
//
//   MsgRc4          {i, j, state}
//   MsgRc4Init      prepares a key of at most 20 bytes and runs the key schedule
//   MsgRc4Schedule  the standard key schedule over a key of any length (1-256 bytes)
//   MsgRc4Process   XORs the next key-stream bytes into a buffer (in place allowed)
#pragma once

#include "Base/Os/Types.h"

struct MsgRc4 {
    u32 i;
    u32 j;
    u8  state[256];
};

constexpr u32 MSG_RC4_KEY_BYTES = 20;

// The key (keyBytes <= 20; asserts "init") is XORed into a zeroed 20-byte buffer, which the
// core library's key preparation (CptKeyPrepare) folds into the 20-byte RC4 key the servers use
// too; then i = j = 0 and the key schedule runs over those 20 bytes.
void MsgRc4Init(MsgRc4* rc4, u32 keyBytes, const void* key);
// i = j = 0 and the standard key schedule with key index modulo keyBytes (1-256).
void MsgRc4Schedule(MsgRc4* rc4, u32 keyBytes, const u8* key);
// dst := src XOR the next bytes of the key stream; dst may equal src.
void MsgRc4Process(MsgRc4* rc4, void* dst, const void* src, u32 bytes);
