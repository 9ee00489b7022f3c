// Strings: the program's own routines for zero-terminated narrow (char) and wide (char16_t,
// UTF-16 units) text. Capacities are in characters and include the terminator; results are
// always terminated and cut when too long. Case-insensitive routines fold only A-Z.
//
//   Length and copy   StrLen, StrCopy
//   Compare and hash  StrCmpI, StrHashI
#pragma once

#include "Base/Os/Types.h"

constexpr u32 STR_UNBOUNDED = 0xFFFFFFFF;  // maxChars meaning "until the terminator"

u32  StrLen(const char* s);                                      // characters before the terminator
u32  StrLen(const char16_t* s);
void StrCopy(char* dst, const char* src, u32 dstChars);          // at most dstChars - 1 characters, terminated; 0 writes nothing
void StrCopy(char16_t* dst, const char16_t* src, u32 dstChars);

int StrCmpI(const char16_t* a, const char16_t* b, u32 maxChars = 0xFFFFFFFF);  // -1, 0, 1 after folding A-Z onto a-z
u32 StrHashI(const char16_t* s, u32 maxChars = 0xFFFFFFFF);                    // hash of the text with a-z folded; equal under StrCmpI, equal hash
