// UTF-8 conversion of UTF-16 units. Units are converted one by one (a surrogate becomes three
// bytes of its own), and decoding forgives malformed input instead of rejecting it: text from
// outside never stops the program, it only comes out garbled.
#include "Base/Rtl/Str.h"

namespace {

inline u32 UnitBytes(u32 unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// srcEnd null: only the terminator ends the source.
u32 Decode(char16_t* dst, const u8* src, const u8* srcEnd, u32 dstChars) {
    u32 written = 0;
    const u8* p = src;
    auto atEnd = [&] { return (srcEnd && p >= srcEnd) || !*p; };
    while (written + 1 < dstChars && !atEnd()) {
        u32 b = *p++;
        u32 more;
        u32 unit;
        if (b < 0x80) {
            dst[written++] = (char16_t)b;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            more = 1;
            unit = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            unit = b & 0x0F;
        } else {
            continue;  // a stray continuation byte or a lead of a longer sequence
        }
        bool cut = false;
        for (; more; --more) {
            if (atEnd()) {
                cut = true;
                break;
            }
            u32 t = *p++;
            if ((t & 0xC0) == 0x80)
                unit = (unit << 6) | (t & 0x3F);
        }
        dst[written++] = (char16_t)unit;
        if (cut)
            break;
    }
    if (dstChars)
        dst[written] = 0;
    return written;
}

}  // namespace

u32 StrUtf8Encode(char* dst, const char16_t* src, u32 dstBytes) {
    u32 written = 0;
    for (; *src; ++src) {
        u32 unit = *src;
        u32 bytes = UnitBytes(unit);
        if (written + bytes >= dstBytes)
            break;
        u8* out = (u8*)dst + written;
        if (bytes == 1) {
            out[0] = (u8)unit;
        } else if (bytes == 2) {
            out[0] = (u8)(0xC0 | (unit >> 6));
            out[1] = (u8)(0x80 | (unit & 0x3F));
        } else {
            out[0] = (u8)(0xE0 | (unit >> 12));
            out[1] = (u8)(0x80 | ((unit >> 6) & 0x3F));
            out[2] = (u8)(0x80 | (unit & 0x3F));
        }
        written += bytes;
    }
    if (dstBytes)
        dst[written] = 0;
    return written;
}

u32 StrUtf8Bytes(const char16_t* src, u32 maxChars) {
    u32 bytes = 1;
    for (u32 i = 0; i < maxChars && src[i]; ++i)
        bytes += UnitBytes(src[i]);
    return bytes;
}

u32 StrUtf8Decode(char16_t* dst, const char* src, u32 dstChars) {
    return Decode(dst, (const u8*)src, nullptr, dstChars);
}

u32 StrUtf8DecodeBytes(char16_t* dst, const char* src, u32 srcBytes, u32 dstChars) {
    return Decode(dst, (const u8*)src, (const u8*)src + srcBytes, dstChars);
}
