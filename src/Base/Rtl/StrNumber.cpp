// Number text: the strtol family with the widths of a 32-bit Windows program, one parser for
// both character types (the platform's wide parsers work on 32-bit wchar_t), decimal output of
// u64, and hexadecimal byte strings.
#include "Base/Rtl/Str.h"

#include "Base/Os/Mem.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

template <typename C>
bool IsSpace(C c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename C>
u32 DigitValue(C c) {
    if (c >= '0' && c <= '9')
        return (u32)(c - '0');
    if (c >= 'a' && c <= 'z')
        return (u32)(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return (u32)(c - 'A' + 10);
    return 99;
}

struct Parsed {
    u64  magnitude;  // saturated at limit when overflowed is set
    bool negative;
    bool overflowed;
};

// Reads sign, prefix and digits; the magnitude saturates above limit. *end is the character after
// the last digit, or s when no digit was read or the base is invalid.
template <typename C>
Parsed ParseUnsigned(const C* s, C** end, int base, u64 limit) {
    Parsed result{0, false, false};
    const C* p = s;
    const C* stop = s;
    if (base < 0 || base == 1 || base > 36) {
        if (end)
            *end = const_cast<C*>(s);
        return result;
    }
    while (IsSpace(*p))
        ++p;
    if (*p == '-' || *p == '+')
        result.negative = *p++ == '-';
    // A 0x prefix counts only when a hexadecimal digit follows it; otherwise the 0 alone is
    // the number and the x is where it ends.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    // value * base + d stays within limit while value < cutoff, or value == cutoff and d <= cutDigit.
    u64 cutoff = limit / (u64)base;
    u32 cutDigit = (u32)(limit % (u64)base);
    u64 value = 0;
    for (u32 d; (d = DigitValue(*p)) < (u32)base; ++p) {
        if (value < cutoff || (value == cutoff && d <= cutDigit))
            value = value * (u64)base + d;
        else
            result.overflowed = true;
        stop = p + 1;
    }
    if (stop == s)
        result.negative = false;
    result.magnitude = result.overflowed ? limit : value;
    if (end)
        *end = const_cast<C*>(stop);
    return result;
}

template <typename C>
i64 ParseSigned(const C* s, C** end, int base, i64 minValue, i64 maxValue) {
    // The magnitude of the minimum is one more than the maximum: parse up to it, then clamp.
    Parsed r = ParseUnsigned(s, end, base, (u64)maxValue + 1);
    if (r.negative)
        return r.magnitude > (u64)maxValue ? minValue : -(i64)r.magnitude;
    return r.magnitude > (u64)maxValue ? maxValue : (i64)r.magnitude;
}

template <typename C>
u64 ParseUnsignedValue(const C* s, C** end, int base, u64 maxValue) {
    Parsed r = ParseUnsigned(s, end, base, maxValue);
    if (r.overflowed)
        return maxValue;
    return r.negative ? (0 - r.magnitude) & maxValue : r.magnitude;
}

locale_t CLocale() {
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return s_locale;
}

u32 HexValue(char c) {
    u32 d = DigitValue(c);
    return d < 16 ? d : 0xFF;
}

}  // namespace

i32 StrToInt(const char* s, char** end, int base) { return (i32)ParseSigned(s, end, base, INT32_MIN, INT32_MAX); }
i32 StrToInt(const char16_t* s, char16_t** end, int base) { return (i32)ParseSigned(s, end, base, INT32_MIN, INT32_MAX); }
i64 StrToI64(const char* s, char** end, int base) { return ParseSigned(s, end, base, INT64_MIN, INT64_MAX); }
i64 StrToI64(const char16_t* s, char16_t** end, int base) { return ParseSigned(s, end, base, INT64_MIN, INT64_MAX); }
u32 StrToUnsigned(const char* s, char** end, int base) { return (u32)ParseUnsignedValue(s, end, base, UINT32_MAX); }
u32 StrToUnsigned(const char16_t* s, char16_t** end, int base) { return (u32)ParseUnsignedValue(s, end, base, UINT32_MAX); }
u64 StrToU64(const char* s, char** end, int base) { return ParseUnsignedValue(s, end, base, UINT64_MAX); }
u64 StrToU64(const char16_t* s, char16_t** end, int base) { return ParseUnsignedValue(s, end, base, UINT64_MAX); }

float StrToFloat(const char* s, char** end) {
    char* stop;
    double value = strtod_l(s, &stop, CLocale());
    if (end)
        *end = stop;
    return (float)value;
}

float StrToFloat(const char16_t* s, char16_t** end) {
    // A number is ASCII: convert the ASCII prefix one unit to one byte, so that offsets agree.
    u32 len = 0;
    while (s[len] && s[len] < 0x80)
        ++len;
    char local[128];
    char* text = len < sizeof(local) ? local : (char*)ALLOC(len + 1);
    for (u32 i = 0; i < len; ++i)
        text[i] = (char)s[i];
    text[len] = 0;
    char* stop;
    double value = strtod_l(text, &stop, CLocale());
    if (end)
        *end = const_cast<char16_t*>(s) + (stop - text);
    if (text != local)
        FREE(text);
    return (float)value;
}

u32 StrU64ToDec(char* buf, u32 chars, u64 value) {
    if (!chars)
        return 0;
    char digits[20];
    u32 count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    u32 written = count < chars - 1 ? count : chars - 1;
    for (u32 i = 0; i < written; ++i)
        buf[i] = digits[count - 1 - i];
    buf[written] = 0;
    return written;
}

bool StrHexToBytes(const char** cursor, u32 bytes, u8* out, const char* separators) {
    const char* p = *cursor;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    for (u32 i = 0; i < 2 * bytes; ++p) {
        if (!*p)
            return false;
        u32 d = HexValue(*p);
        if (d == 0xFF) {
            if (separators && StrChr(separators, *p))
                continue;
            return false;
        }
        if (i & 1)
            out[i / 2] = (u8)(out[i / 2] | d);
        else
            out[i / 2] = (u8)(d << 4);
        ++i;
    }
    *cursor = p;
    return true;
}
