// Strings: the program's own routines for zero-terminated narrow (char) and wide (char16_t,
// UTF-16 units, no surrogate handling) text. Most exist as a narrow and a wide overload of one
// name. Capacities ("chars") are in characters of the overload and include the terminator;
// results are always terminated and cut when too long, never overrun. "ASCII case" means that
// only the letters A-Z and a-z are folded onto each other.
//
//   Length and copy     StrLen, StrBytes, StrCopy, StrCopyLen, StrCopyWhole, StrCat, StrDup
//   Search              StrChr, StrRChr, StrStr, StrStrI
//   Compare and hash    StrCmp, StrCmpI, StrHash, StrHashI
//   Case                StrLower, StrLowerCopy, StrCharToLower
//   Formatting          StrPrintf, StrPrintfV, StrPrintfAppend, StrPrintfAppendV
//   Tokens              StrToken, StrTokenArray
//   Numbers             StrToInt, StrToUnsigned, StrToI64, StrToU64, StrToFloat, StrU64ToDec,
//                       StrHexDigit, StrHexToBytes
//   UTF-8               StrUtf8Encode, StrUtf8Bytes, StrUtf8Decode, StrUtf8DecodeBytes
//   Packed buffers      StrReadTerminated
//
// The formatter follows the conventions of the Windows C runtime's bounded formatters: flags
// "- + space # 0", width and precision (also "*"), length modifiers h hh l ll L w I I32 I64 z j t
// ("l" is 32 bits, "I", "z" and "t" are pointer-sized), conversions d i u o x X c C s S p e E f F
// g G a A %. In the wide overload "%s" and "%c" take wide text and "%S" and "%C" narrow text; in
// the narrow overload the reverse; "h" forces narrow and "l" or "w" wide. Narrow text meets wide
// text as UTF-8. A null string prints "(null)". "%n" writes nothing (its argument is skipped).
// "%p" prints the pointer's hexadecimal digits in upper case, zero-padded to its full width.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

#include <cstdarg>

constexpr u32 STR_UNBOUNDED = 0xFFFFFFFF;  // maxChars meaning "until the terminator"

// ---- Length and copy ---------------------------------------------------------------------------
u32  StrLen(const char* s);                                          // characters before the terminator
u32  StrLen(const char16_t* s);
u32  StrBytes(const char* s);                                        // bytes including the terminator
u32  StrBytes(const char16_t* s);
void StrCopy(char* dst, const char* src, u32 dstChars);              // at most dstChars - 1 characters, terminated; 0 writes nothing
void StrCopy(char16_t* dst, const char16_t* src, u32 dstChars);
u32  StrCopyLen(char16_t* dst, const char16_t* src, u32 dstChars);   // StrCopy; returns the characters copied
// StrCopyLen for text that leaves the program in a field of fixed length: a cut that would end
// between the two units of a surrogate pair ends before the pair instead. Returns the units copied.
u32  StrCopyWhole(char16_t* dst, const char16_t* src, u32 dstChars);
void StrCat(char* dst, const char* src, u32 dstChars);               // appends within dstChars; a dst without terminator is terminated at dstChars - 1
void StrCat(char16_t* dst, const char16_t* src, u32 dstChars);
char*     StrDup(const char* src);                                   // heap copy through MemAlloc; the caller frees it with MemFree
char16_t* StrDup(const char16_t* src);

// ---- Search ------------------------------------------------------------------------------------
char*     StrChr(const char* s, char ch, u32 maxChars = STR_UNBOUNDED);              // first ch in the first maxChars characters; ch 0 finds the terminator
char16_t* StrChr(const char16_t* s, char16_t ch, u32 maxChars = STR_UNBOUNDED);
char*     StrRChr(const char* s, char ch);                                           // last ch before the terminator; null for ch 0
char16_t* StrRChr(const char16_t* s, char16_t ch);
char*     StrStr(const char* s, const char* sub);                                    // first occurrence of sub; an empty sub gives s. O(len(s) * len(sub))
char16_t* StrStr(const char16_t* s, const char16_t* sub);
char*     StrStrI(const char* s, const char* sub);                                   // StrStr with ASCII case
char16_t* StrStrI(const char16_t* s, const char16_t* sub);

// ---- Compare and hash --------------------------------------------------------------------------
int StrCmp(const char* a, const char* b, u32 maxChars = 0xFFFFFFFF);           // -1, 0, 1; characters as signed 8-bit values
int StrCmp(const char16_t* a, const char16_t* b, u32 maxChars = 0xFFFFFFFF);   // -1, 0, 1; units as unsigned 16-bit values
int StrCmpI(const char* a, const char* b, u32 maxChars = 0xFFFFFFFF);          // StrCmp after folding A-Z onto a-z
int StrCmpI(const char16_t* a, const char16_t* b, u32 maxChars = 0xFFFFFFFF);
u32 StrHash(const char* s, u32 maxChars = 0xFFFFFFFF);                         // hash of the hash tables over the first maxChars characters
u32 StrHash(const char16_t* s, u32 maxChars = 0xFFFFFFFF);
u32 StrHashI(const char16_t* s, u32 maxChars = 0xFFFFFFFF);                    // StrHash with a-z folded: equal under StrCmpI, equal hash

// ---- Case --------------------------------------------------------------------------------------
void     StrLower(char16_t* s, u32 chars);                                     // in place, ASCII case, at most chars - 1 characters
void     StrLowerCopy(char16_t* dst, const char16_t* src, u32 dstChars);       // StrCopy folding A-Z
char16_t StrCharToLower(char16_t ch);                                          // A-Z, U+00C0-U+00D6 and U+00D9-U+00DD lowered; all else unchanged

// ---- Formatting --------------------------------------------------------------------------------
u32  StrPrintf(char* buf, u32 chars, const char* fmt, ...);                    // characters written; cut to chars - 1 and terminated
u32  StrPrintf(char16_t* buf, u32 chars, const char16_t* fmt, ...);
u32  StrPrintfV(char* buf, u32 chars, const char* fmt, va_list args);
u32  StrPrintfV(char16_t* buf, u32 chars, const char16_t* fmt, va_list args);
void StrPrintfAppend(TArray<char>* dest, const char* fmt, ...);                // appends to the terminated text of a growable string
void StrPrintfAppend(TArray<char16_t>* dest, const char16_t* fmt, ...);
void StrPrintfAppendV(TArray<char>* dest, const char* fmt, va_list args);
void StrPrintfAppendV(TArray<char16_t>* dest, const char16_t* fmt, va_list args);

// ---- Tokens ------------------------------------------------------------------------------------
// Skips separators and reads the next token into token (cut to tokenChars - 1, terminated when
// tokenChars > 0). A quotation mark among the separators opens a quoted token that only the
// next quotation mark ends. The cursor stops at the separator that ended the token. False at
// the end of the text.
bool StrToken(const char16_t** cursor, char16_t* token, u32 tokenChars, const char16_t* separators);
bool StrToken(char16_t** cursor, char16_t* token, u32 tokenChars, const char16_t* separators);
// StrToken into an empty growable string, without a length limit; the array holds the
// terminated token afterwards (only the terminator when false is returned).
bool StrTokenArray(const char16_t** cursor, TArray<char16_t>* destArray, const char16_t* separators);
bool StrTokenArray(char16_t** cursor, TArray<char16_t>* destArray, const char16_t* separators);

// ---- Numbers -----------------------------------------------------------------------------------
// The conventions of the C library's strtol family with 32-bit long: leading whitespace, a sign,
// base 0 (prefix 0x: 16, prefix 0: 8, else 10) or 2..36 (16 accepts the prefix 0x). *end (when
// end is not null) is the first character not used, or s when there were no digits or the base
// is invalid. Overflow clamps: StrToInt to the i32 range, StrToI64 to the i64 range; StrToUnsigned
// and StrToU64 give all bits set, and negate the value after a minus sign otherwise.
i32   StrToInt(const char* s, char** end, int base);
i32   StrToInt(const char16_t* s, char16_t** end, int base);
u32   StrToUnsigned(const char* s, char** end, int base);
u32   StrToUnsigned(const char16_t* s, char16_t** end, int base);
i64   StrToI64(const char* s, char** end, int base);
i64   StrToI64(const char16_t* s, char16_t** end, int base);
u64   StrToU64(const char* s, char** end, int base);
u64   StrToU64(const char16_t* s, char16_t** end, int base);
float StrToFloat(const char* s, char** end);                    // strtod in the C locale, converted to float
float StrToFloat(const char16_t* s, char16_t** end);           // the same over the wide text's ASCII prefix

u32  StrU64ToDec(char* buf, u32 chars, u64 value);             // decimal digits, the leading ones kept when cut; returns the digits written
char StrHexDigit(u32 v);                                       // "0123456789ABCDEF"[v & 15]
// Reads 2 * bytes hexadecimal digits (after an optional 0x) into out, the first digit of a pair
// being the high nibble, skipping characters of separators (may be null). On success advances
// *cursor past the last digit; on any other character or the end of the text returns false with
// the cursor unchanged (out may be partly written).
bool StrHexToBytes(const char** cursor, u32 bytes, u8* out, const char* separators);

// ---- UTF-8 -------------------------------------------------------------------------------------
// Encodes units until the terminator (surrogates one by one); a unit is written only when all its
// bytes fit with one byte left; terminated when dstBytes > 0. Returns the bytes without terminator.
u32 StrUtf8Encode(char* dst, const char16_t* src, u32 dstBytes);
u32 StrUtf8Bytes(const char16_t* src, u32 maxChars = 0xFFFFFFFF);  // bytes StrUtf8Encode needs for the first maxChars units, terminator included
// Lenient decoding: 1-, 2- and 3-byte sequences; stray continuation bytes and 4-byte leads are
// skipped; a non-continuation byte after a lead is consumed without contributing; a sequence cut
// by the end gives a unit of the bits gathered and ends the text. Terminated when dstChars > 0;
// returns the units written.
u32 StrUtf8Decode(char16_t* dst, const char* src, u32 dstChars);
u32 StrUtf8DecodeBytes(char16_t* dst, const char* src, u32 srcBytes, u32 dstChars);  // also stops after srcBytes bytes

// ---- Packed buffers ----------------------------------------------------------------------------
// The terminated string at *cursor, moving *cursor past its terminator; null with the cursor
// unchanged when no terminator lies before end. The wide overload reads only whole units before
// end and needs no alignment of the cursor.
const char*     StrReadTerminated(const char** cursor, const void* end);
const char16_t* StrReadTerminated(const char16_t** cursor, const void* end);
