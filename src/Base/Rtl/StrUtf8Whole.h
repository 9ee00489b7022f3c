// UTF-8 as other programs write and read it, for text that leaves the program or comes from
// outside it as UTF-8 (a web service's requests and replies, the process's arguments).
//
//   StrUtf8EncodeWhole   UTF-16 to UTF-8, a surrogate pair as one four-byte sequence
//   StrUtf8DecodeWhole   UTF-8 to UTF-16, a four-byte sequence as a surrogate pair
//
// The runtime's codec (Base/Rtl/Str.h) takes surrogates one by one, three bytes each, and skips
// four-byte sequences, so a character outside the basic plane does not survive it to or from a
// peer. Apart from that these treat text as the runtime's codec does: a lone surrogate is
// written on its own, and malformed bytes are forgiven as the lenient decoder forgives them.
#pragma once

#include "Base/Os/Types.h"

// As StrUtf8Encode: a unit, or a pair, is written only when all its bytes fit with one byte left;
// terminated when dstBytes > 0; returns the bytes without the terminator. Never needs more bytes
// than StrUtf8Bytes gives for the same text.
u32 StrUtf8EncodeWhole(char* dst, const char16_t* src, u32 dstBytes);
// As StrUtf8DecodeBytes (srcBytes STR_UNBOUNDED: up to the terminator), a sequence F0-F4 with
// three continuation bytes naming U+10000..U+10FFFF becoming a pair, written only when both
// units fit with one left. Terminated when dstChars > 0; returns the units written.
u32 StrUtf8DecodeWhole(char16_t* dst, const char* src, u32 srcBytes, u32 dstChars);
