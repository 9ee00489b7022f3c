// UTF-8 conversion of UTF-16 units. Units are converted one by one (a surrogate becomes three
// bytes of its own), and decoding forgives malformed input instead of rejecting it: text from
// outside never stops the program, it only comes out garbled.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Unit.h"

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

}  // namespace

u32 StrUtf8Encode(char* dst, const char16_t* src, u32 dstBytes) {
    u32 written = 0;
    for (; *src; ++src) {
        u32 unit = *src;
        u32 bytes = StrUtf8UnitBytes(unit);
        if (written + bytes >= dstBytes)
            break;
        StrUtf8EncodeUnit(unit, (u8*)dst + written);
        written += bytes;
    }
    if (dstBytes)
        dst[written] = 0;
    return written;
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
