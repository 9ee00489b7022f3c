// Base64 of RFC 4648's alphabet with "=" padding, in the account portal's flavour.
//
//   Base64EncodeSize, Base64DecodeSize   destination sizes the coders require
//   Base64Encode                          bytes to terminated text, no line breaks
//   Base64Decode                          text to bytes; tolerant as described below
//
// Decoding takes four characters at a time and ignores a last group of fewer than four. Only the
// third and fourth character of a group can end the decoding (pad or any invalid character);
// an invalid first or second character counts as the value 127 in the formulas. "-" decodes as
// 63 like "/". Bytes of 0x80 and above count as invalid characters.
#pragma once

#include "Base/Os/Types.h"

// Characters (terminator included) that Base64Encode requires for n bytes: 4n/3 + 4.
inline u64 Base64EncodeSize(u64 bytes) { return 4 * bytes / 3 + 4; }
// Bytes that Base64Decode requires for n characters: 3n/4 + 3.
inline u64 Base64DecodeSize(u64 chars) { return 3 * chars / 4 + 3; }

// Encodes srcChars bytes; returns the characters written including the terminator (0 bytes give
// "" and 1). Asserts "srcData", "dstChars >= Base64EncodeSize(srcChars)" and "dstData".
u32 Base64Encode(u32 srcChars, const void* srcData, u32 dstChars, char* dstData);
// Decodes srcChars characters (a terminator is not needed); returns the bytes written.
// Asserts "srcData", "dstChars >= Base64DecodeSize(srcChars)" and "dstData".
u32 Base64Decode(u32 srcChars, const char* srcData, u32 dstChars, void* dstData);
