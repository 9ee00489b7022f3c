// Message digests (SHA-1, SHA-256) and RC4 key objects behind HCryptKey handles.
//
//   CPT_ALG_SHA1, CPT_ALG_SHA256, CPT_ALG_RC4   algorithm numbers
//   CptHash, CptHashMany      digest of one buffer or of several buffers in order
//   CptKeyPrepare             folds key material of any length into a 20-byte RC4 key
//   CptKeyCreate, CptKeyProcess   RC4 key objects; release with HandleClose
//   Block kernels             SHA compression over whole 64-byte blocks: the dispatching entry,
//                             a portable twin and the SHA extension (SHA-NI) kernel
//
// SHA-1 digests hold the five result words h0..h4 in order, each stored little-endian (every
// group of four bytes reversed against the usual SHA-1 byte string); every user of a SHA-1
// digest here (network digests, key preparation) expects that form. SHA-256 digests are the
// usual byte string.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstddef>

HANDLE_DECLARE(HCryptKey);

constexpr u32 CPT_ALG_SHA1   = 0;  // 20-byte digest
constexpr u32 CPT_ALG_SHA256 = 1;  // 32-byte digest
constexpr u32 CPT_ALG_RC4    = 2;  // key objects only

constexpr u32 CPT_SHA1_DIGEST_BYTES   = 20;
constexpr u32 CPT_SHA256_DIGEST_BYTES = 32;
constexpr u32 CPT_RC4_KEY_BYTES       = 20;  // size of a key made by CptKeyPrepare
constexpr u32 CPT_KEY_ACCESS          = HandleKey("cryp");

// --- Digests ------------------------------------------------------------------------------
void CptHash(u32 algorithm, u8* digest, u32 bytes, const void* data);  // digest of one buffer; asserts "digest", "buffer || !bytes"
void CptHashMany(u32 algorithm, u8* digest, u32 count, const u32 bytes[],
                 const void* const data[]);  // digest of the concatenation of count buffers

// --- RC4 key objects ----------------------------------------------------------------------
void      CptKeyPrepare(u32 algorithm, u32 keyBytes, const void* key, TArray<u8>* out);  // algorithm 2; out := 20-byte key; asserts "bytes", "data"
HCryptKey CptKeyCreate(u32 algorithm, u32 keyBytes, const void* key);  // algorithm 2; a scheduled RC4 key object; asserts "bytes", "data"
void      CptKeyProcess(HCryptKey key, TArray<u8>* out, u32 bytes, const void* src);  // out := src XOR the next key stream bytes

// --- Block kernels (all kernels of one algorithm give the same results) --------------------
bool CptShaNiSupported();  // the processor has the SHA extensions (and SSSE3/SSE4.1 they need)
void CptSha1Blocks(u32 state[5], const u8* data, size_t blocks);          // fastest kernel of this processor
void CptSha1BlocksGeneric(u32 state[5], const u8* data, size_t blocks);   // any processor
void CptSha1BlocksShaNi(u32 state[5], const u8* data, size_t blocks);     // precondition CptShaNiSupported()
void CptSha256Blocks(u32 state[8], const u8* data, size_t blocks);        // fastest kernel of this processor
void CptSha256BlocksGeneric(u32 state[8], const u8* data, size_t blocks); // any processor
void CptSha256BlocksShaNi(u32 state[8], const u8* data, size_t blocks);   // precondition CptShaNiSupported()
