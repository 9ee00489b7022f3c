// The digests that the authentication protocol sends instead of a password.
//
//   GmPasswordDigest     SHA-1 over the password and the lower-cased account name
//   GmPasswordChallenge  SHA-1 over {client nonce, server value, password digest}
//
// Digests hold the SHA-1 words each stored little-endian (Base/Crypt/Crypt.h).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 GM_PASSWORD_CHARS = 100;  // password characters hashed at most
constexpr u32 GM_ACCOUNT_CHARS  = 63;   // account name characters hashed at most
constexpr u32 GM_DIGEST_BYTES   = 20;

// SHA-1 over the UTF-16LE units of password (at most 100) and then of accountName (at most 63,
// ASCII 'A'-'Z' lower-cased); no terminators are hashed.
void GmPasswordDigest(const char16_t* accountName, const char16_t* password, u8 digest[GM_DIGEST_BYTES]);
// SHA-1 over u32 clientNonce, u32 serverValue (little-endian) and the 20-byte password digest.
void GmPasswordChallenge(u32 clientNonce, u32 serverValue, const u8 passwordDigest[GM_DIGEST_BYTES],
                         u8 result[GM_DIGEST_BYTES]);
