// UTF-8 conversion of UTF-16 units. Units are converted one by one (a surrogate becomes three
// bytes of its own), and decoding forgives malformed input instead of rejecting it: text from
// outside never stops the program, it only comes out garbled.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Unit.h"
#include "Base/Rtl/StrUtf8Whole.h"

namespace {

// srcEnd null: only the terminator ends the source.
u32 Decode(char16_t* dst, const u8* src, const u8* srcEnd, u32 dstChars) {
    u32 written = 0;
    const u8* p = src;
    bool cut = false;
    while (!cut && written + 1 < dstChars && (p = StrUtf8NextUnit(p, srcEnd, dst + written, &cut)))
        ++written;
    if (dstChars)
        dst[written] = 0;
    return written;
}

bool IsHigh(u32 unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLow(u32 unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Whether p starts a whole four-byte sequence of U+10000..U+10FFFF before end (null: only the
// terminator ends the text); its code point in *cp.
bool FourByteAt(const u8* p, const u8* end, u32* cp) {
    if (p[0] < 0xF0 || p[0] > 0xF4)
        return false;
    for (u32 i = 1; i < 4; ++i) {
        if ((end && p + i >= end) || (p[i] & 0xC0) != 0x80)  // a terminator is no continuation byte
            return false;
    }
    *cp = ((u32)(p[0] & 0x07) << 18) | ((u32)(p[1] & 0x3F) << 12) | ((u32)(p[2] & 0x3F) << 6) | (u32)(p[3] & 0x3F);
    return *cp >= 0x10000 && *cp <= 0x10FFFF;
}

// A unit, or with pairs a surrogate pair as one four-byte sequence, is written only when all its
// bytes fit with one byte left for the terminator.
u32 Encode(char* dst, const char16_t* src, u32 dstBytes, bool pairs) {
    u32 written = 0;
    for (; *src; ++src) {
        const u32 unit = *src;
        if (pairs && IsHigh(unit) && IsLow(src[1])) {
            if (written + 4 >= dstBytes)
                break;
            const u32 cp = 0x10000 + ((unit - 0xD800) << 10) + (src[1] - 0xDC00);
            u8* out = (u8*)dst + written;
            out[0] = (u8)(0xF0 | (cp >> 18));
            out[1] = (u8)(0x80 | ((cp >> 12) & 0x3F));
            out[2] = (u8)(0x80 | ((cp >> 6) & 0x3F));
            out[3] = (u8)(0x80 | (cp & 0x3F));
            written += 4;
            ++src;
            continue;
        }
        const u32 bytes = StrUtf8UnitBytes(unit);
        if (written + bytes >= dstBytes)
            break;
        StrUtf8EncodeUnit(unit, (u8*)dst + written);
        written += bytes;
    }
    if (dstBytes)
        dst[written] = 0;
    return written;
}

}  // namespace

u32 StrUtf8Encode(char* dst, const char16_t* src, u32 dstBytes) {
    return Encode(dst, src, dstBytes, false);
}

u32 StrUtf8Bytes(const char16_t* src, u32 maxChars) {
    u32 bytes = 1;
    for (u32 i = 0; i < maxChars && src[i]; ++i)
        bytes += StrUtf8UnitBytes(src[i]);
    return bytes;
}

u32 StrUtf8Decode(char16_t* dst, const char* src, u32 dstChars) {
    return Decode(dst, (const u8*)src, nullptr, dstChars);
}

u32 StrUtf8DecodeBytes(char16_t* dst, const char* src, u32 srcBytes, u32 dstChars) {
    return Decode(dst, (const u8*)src, (const u8*)src + srcBytes, dstChars);
}

u32 StrUtf8EncodeWhole(char* dst, const char16_t* src, u32 dstBytes) {
    return Encode(dst, src, dstBytes, true);
}

u32 StrUtf8DecodeWhole(char16_t* dst, const char* src, u32 srcBytes, u32 dstChars) {
    const u8* p = (const u8*)src;
    const u8* const end = srcBytes == STR_UNBOUNDED ? nullptr : p + srcBytes;
    u32 written = 0;
    for (;;) {
        // The bytes before the next four-byte sequence go through the lenient decoder alone, so
        // that its skipping of stray bytes never runs on into the sequence.
        const u8* stop = p;
        u32 cp = 0;
        while (!((end && stop >= end) || !*stop) && !FourByteAt(stop, end, &cp))
            ++stop;
        bool cut = false;
        const u8* next;
        while (written + 1 < dstChars && (next = StrUtf8NextUnit(p, stop, dst + written, &cut))) {
            ++written;
            p = next;
        }
        if (written + 1 >= dstChars || (end && stop >= end) || !*stop || written + 2 >= dstChars)
            break;
        dst[written++] = (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
        dst[written++] = (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        p = stop + 4;
    }
    if (dstChars)
        dst[written] = 0;
    return written;
}
