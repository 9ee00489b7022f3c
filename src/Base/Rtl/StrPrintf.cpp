// The formatter behind StrPrintf and StrPrintfAppend: one implementation for both character
// types, with the conventions of the Windows C runtime's bounded formatters (see Str.h). The
// platform's wide formatters work on 32-bit wchar_t and cannot serve.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Unit.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

constexpr u32 FLAG_LEFT     = 0x01;  // '-'
constexpr u32 FLAG_SIGN     = 0x02;  // '+'
constexpr u32 FLAG_SPACE    = 0x04;  // ' '
constexpr u32 FLAG_ALT      = 0x08;  // '#'
constexpr u32 FLAG_ZERO     = 0x10;  // '0'

// Widths and precisions beyond this are clamped; the output is counted, not stored, past the
// end of the buffer, so only the count has to stay representable.
constexpr u32 MAX_FIELD = 0x7FFFFFFF;

enum class Size { Default, Char, Short, Long32, Long64, Pointer, Wide };

// Holds the va_list so that helpers can take arguments from it in turn.
struct Args {
    va_list ap;
};

// Output of one formatting call: stores while there is room, counts everything.
template <typename C>
struct Sink {
    C*  buf;
    u32 cap;
    u64 len = 0;

    void Put(C c) {
        if (len < cap)
            buf[len] = c;
        ++len;
    }
    void Fill(C c, u64 n) {
        if (len < cap) {
            u64 room = cap - len;
            u64 stored = n < room ? n : room;
            for (u64 i = 0; i < stored; ++i)
                buf[len + i] = c;
        }
        len += n;
    }
    template <typename From>
    void Write(const From* s, u64 n) {
        if (len < cap) {
            u64 room = cap - len;
            u64 stored = n < room ? n : room;
            for (u64 i = 0; i < stored; ++i)
                buf[len + i] = (C)(u8)s[i];
        }
        len += n;
    }
    void Write(const C* s, u64 n) {
        if (len < cap) {
            u64 room = cap - len;
            u64 stored = n < room ? n : room;
            if (stored <= 16) {  // most fields are short: no library call for them
                C* const dst = buf + len;
                for (u64 i = 0; i < stored; ++i)
                    dst[i] = s[i];
            } else {
                std::memcpy(buf + len, s, (size_t)stored * sizeof(C));
            }
        }
        len += n;
    }
    // Copies the literal run at s up to the next '%' or the terminator; returns its end.
    const C* Literal(const C* s) {
        // Characters are stored as they are scanned while there is room. Locals, because a
        // store through buf could alias the members.
        if (len < cap) {
            C* d = buf + len;
            C* const dEnd = buf + cap;
            for (;;) {
                C c = *s;
                if ((std::make_unsigned_t<C>)c <= '%' && (!c || c == '%')) {
                    len = (u64)(d - buf);
                    return s;
                }
                *d++ = c;
                ++s;
                if (d == dEnd)
                    break;
            }
            len = cap;
        }
        const C* run = s;
        while (*s && *s != '%')
            ++s;
        len += (u64)(s - run);
        return s;
    }
};

struct Spec {
    u32  flags = 0;
    u32  width = 0;
    int  precision = -1;  // -1: none
    Size size = Size::Default;
};

// Spaces or zeros before a field of n characters, the prefix (sign, "0x") and what follows it.
template <typename C>
void PadBefore(Sink<C>& out, const Spec& spec, u64 n) {
    if (!(spec.flags & (FLAG_LEFT | FLAG_ZERO)) && spec.width > n)
        out.Fill(' ', spec.width - n);
}
template <typename C>
void PadZeros(Sink<C>& out, const Spec& spec, u64 n) {
    if ((spec.flags & FLAG_ZERO) && !(spec.flags & FLAG_LEFT) && spec.width > n)
        out.Fill('0', spec.width - n);
}
template <typename C>
void PadAfter(Sink<C>& out, const Spec& spec, u64 n) {
    if ((spec.flags & FLAG_LEFT) && spec.width > n)
        out.Fill(' ', spec.width - n);
}

// A field: prefix, then (zero padding), then body; the zero flag pads between the two.
template <typename C, typename B>
void EmitField(Sink<C>& out, const Spec& spec, const char* prefix, u32 prefixLen, const B* body, u64 bodyLen) {
    u64 n = prefixLen + bodyLen;
    PadBefore(out, spec, n);
    out.Write(prefix, prefixLen);
    PadZeros(out, spec, n);
    out.Write(body, bodyLen);
    PadAfter(out, spec, n);
}

// "00" to "99": decimal digits two at a time.
constexpr char DIGIT_PAIRS[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of v backwards ending before end; none for 0. Returns the first.
char* DecimalDigits(u32 v, char* end) {
    char* p = end;
    while (v >= 100) {
        u32 pair = (v % 100) * 2;
        v /= 100;
        *--p = DIGIT_PAIRS[pair + 1];
        *--p = DIGIT_PAIRS[pair];
    }
    if (v >= 10) {
        *--p = DIGIT_PAIRS[v * 2 + 1];
        *--p = DIGIT_PAIRS[v * 2];
    } else if (v) {
        *--p = (char)('0' + v);
    }
    return p;
}

// The common plain decimal field: no flags, width or precision.
template <typename C>
inline void FormatPlainDecimal(Sink<C>& out, u64 value, bool negative) {
    char digits[21];
    char* end = digits + sizeof(digits);
    char* p = end;
    u64 v = value;
    for (; v > 0xFFFFFFFFu; v /= 10)
        *--p = (char)('0' + v % 10);
    p = DecimalDigits((u32)v, p);
    if (p == end)
        *--p = '0';
    if (negative)
        *--p = '-';
    out.Write(p, (u64)(end - p));
}

template <typename C>
[[gnu::noinline]] void FormatIntegerField(Sink<C>& out, Spec spec, u64 value, bool negative, C conv) {
    // Digits are produced backwards into the end of a buffer, then the precision's zeros.
    char digits[32];
    char* end = digits + sizeof(digits);
    char* p = end;
    u32 base = 10;
    const char* alphabet = "0123456789abcdef";
    char prefix[3];
    u32 prefixLen = 0;

    switch (conv) {
        case 'o':
            base = 8;
            break;
        case 'X':
            alphabet = "0123456789ABCDEF";
            [[fallthrough]];
        case 'x':
            base = 16;
            if ((spec.flags & FLAG_ALT) && value) {
                prefix[prefixLen++] = '0';
                prefix[prefixLen++] = (char)(conv == 'X' ? 'X' : 'x');
            }
            break;
        default:
            break;
    }
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[prefixLen++] = '-';
        else if (spec.flags & FLAG_SIGN)
            prefix[prefixLen++] = '+';
        else if (spec.flags & FLAG_SPACE)
            prefix[prefixLen++] = ' ';
    }

    // Constant divisors, so that no digit costs a division instruction.
    if (base == 16) {
        for (u64 v = value; v; v >>= 4)
            *--p = alphabet[v & 15];
    } else if (base == 8) {
        for (u64 v = value; v; v >>= 3)
            *--p = (char)('0' + (v & 7));
    } else if (value <= 0xFFFFFFFFu) {
        p = DecimalDigits((u32)value, p);
    } else {
        u64 v = value;
        for (; v > 0xFFFFFFFFu; v /= 10)
            *--p = (char)('0' + v % 10);
        p = DecimalDigits((u32)v, p);
    }
    u64 digitCount = (u64)(end - p);

    u64 precision = 1;
    if (spec.precision >= 0) {
        precision = (u64)spec.precision;
        spec.flags &= ~FLAG_ZERO;
    }
    u64 zeros = precision > digitCount ? precision - digitCount : 0;
    if (conv == 'o' && (spec.flags & FLAG_ALT) && !zeros && (digitCount == 0 || *p != '0'))
        zeros = 1;

    u64 n = prefixLen + zeros + digitCount;
    PadBefore(out, spec, n);
    out.Write(prefix, prefixLen);
    PadZeros(out, spec, n);
    out.Fill('0', zeros);
    out.Write(p, digitCount);
    PadAfter(out, spec, n);
}

template <typename C>
inline void FormatInteger(Sink<C>& out, const Spec& spec, u64 value, bool negative, C conv) {
    if (!spec.flags && !spec.width && spec.precision < 0 && conv != 'o' && conv != 'x' && conv != 'X')
        FormatPlainDecimal(out, value, negative);
    else
        FormatIntegerField(out, spec, value, negative, conv);
}

template <typename C>
void FormatFloat(Sink<C>& out, const Spec& spec, double value, C conv) {
    // The C library formats the number itself (its digits are exact); the field is padded
    // here so that no width has to fit a local buffer.
    char format[16];
    char* f = format;
    *f++ = '%';
    if (spec.flags & FLAG_SIGN)
        *f++ = '+';
    if (spec.flags & FLAG_SPACE)
        *f++ = ' ';
    if (spec.flags & FLAG_ALT)
        *f++ = '#';
    *f++ = '.';
    *f++ = '*';
    *f++ = (char)conv;
    *f = 0;
    int precision = spec.precision;
    if (precision < 0)
        precision = (conv == 'a' || conv == 'A') ? -1 : 6;

    char local[128];
    char* text = local;
    int len = std::snprintf(local, sizeof(local), format, precision, value);
    if (len < 0)
        len = 0;
    if ((u32)len >= sizeof(local)) {
        text = (char*)ALLOC((u32)len + 1);
        std::snprintf(text, (size_t)len + 1, format, precision, value);
    }

    // The zero flag pads after the sign and the "0x" of hexadecimal forms, but not infinities
    // and NaNs.
    u32 prefixLen = 0;
    if (text[0] == '-' || text[0] == '+' || text[0] == ' ')
        prefixLen = 1;
    if ((conv == 'a' || conv == 'A') && text[prefixLen] == '0' && (text[prefixLen + 1] == 'x' || text[prefixLen + 1] == 'X'))
        prefixLen += 2;
    Spec field = spec;
    char lead = text[prefixLen];
    if (!(lead >= '0' && lead <= '9'))
        field.flags &= ~FLAG_ZERO;
    EmitField(out, field, text, prefixLen, text + prefixLen, (u64)len - prefixLen);

    if (text != local)
        FREE(text);
}

// The next unit of narrow text for wide output, or null at its end.
const char* NextUnit(const char* s, char16_t* unit) {
    bool cut;
    return (const char*)StrUtf8NextUnit((const u8*)s, nullptr, unit, &cut);
}

template <typename S>
u64 BoundedLen(const S* s, int precision) {
    u64 n = 0;
    if (precision < 0) {
        while (s[n])
            ++n;
    } else {
        while (n < (u64)precision && s[n])
            ++n;
    }
    return n;
}

// A string of the output's own character type.
template <typename C>
void FormatSameString(Sink<C>& out, const Spec& spec, const C* s) {
    u64 n = BoundedLen(s, spec.precision);
    EmitField(out, spec, "", 0, s, n);
}

// Narrow text into wide output: UTF-8 decoded, the precision counting output units.
void FormatOtherString(Sink<char16_t>& out, const Spec& spec, const char* s) {
    u64 n = 0;
    char16_t unit;
    for (const char* p = s; (spec.precision < 0 || n < (u64)spec.precision) && (p = NextUnit(p, &unit));)
        ++n;
    PadBefore(out, spec, n);
    PadZeros(out, spec, n);
    u64 written = 0;
    for (const char* p = s; written < n && (p = NextUnit(p, &unit)); ++written)
        out.Put(unit);
    PadAfter(out, spec, n);
}

// Wide text into narrow output: UTF-8 encoded, the precision counting output bytes and never
// splitting a unit's bytes.
void FormatOtherString(Sink<char>& out, const Spec& spec, const char16_t* s) {
    u64 n = 0;
    u64 units = 0;
    for (; s[units]; ++units) {
        u32 bytes = StrUtf8UnitBytes(s[units]);
        if (spec.precision >= 0 && n + bytes > (u64)spec.precision)
            break;
        n += bytes;
    }
    PadBefore(out, spec, n);
    PadZeros(out, spec, n);
    for (u64 i = 0; i < units; ++i) {
        u8 bytes[3];
        out.Write((const char*)bytes, StrUtf8EncodeUnit(s[i], bytes));
    }
    PadAfter(out, spec, n);
}

template <typename C>
void FormatNullString(Sink<C>& out, const Spec& spec) {
    static const char s_null[] = "(null)";
    u64 n = BoundedLen(s_null, spec.precision);
    EmitField(out, spec, "", 0, s_null, n);
}

template <typename C>
void FormatString(Sink<C>& out, const Spec& spec, bool wide, Args& args) {
    const void* s = va_arg(args.ap, const void*);
    if (!s)
        FormatNullString(out, spec);
    else if (wide == (sizeof(C) == 2))
        FormatSameString(out, spec, (const C*)s);
    else if constexpr (sizeof(C) == 2)
        FormatOtherString(out, spec, (const char*)s);
    else
        FormatOtherString(out, spec, (const char16_t*)s);
}

template <typename C>
void FormatChar(Sink<C>& out, const Spec& spec, bool wide, Args& args) {
    int value = va_arg(args.ap, int);
    if (wide && sizeof(C) == 1) {
        // A wide character in narrow text becomes its UTF-8 bytes.
        u8 bytes[3];
        u32 n = StrUtf8EncodeUnit((u16)value, bytes);
        EmitField(out, spec, "", 0, (const char*)bytes, n);
        return;
    }
    C ch = wide ? (C)(u16)value : (C)(u8)value;
    EmitField(out, spec, "", 0, &ch, 1);
}

// Reads the integer argument of the given size; signed conversions sign-extend.
u64 TakeInteger(Args& args, Size size, bool isSigned) {
    switch (size) {
        case Size::Long64:
            return va_arg(args.ap, u64);
        case Size::Pointer:
            return (u64)va_arg(args.ap, size_t);
        default:
            break;
    }
    unsigned int v = va_arg(args.ap, unsigned int);
    if (size == Size::Char)
        return isSigned ? (u64)(i64)(signed char)v : (u64)(u8)v;
    if (size == Size::Short)
        return isSigned ? (u64)(i64)(short)v : (u64)(u16)v;
    return isSigned ? (u64)(i64)(int)v : (u64)v;
}

template <typename C>
u32 ParseNumber(const C*& p) {
    u64 v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (u32)(*p++ - '0');
        if (v > MAX_FIELD)
            v = MAX_FIELD;
    }
    return (u32)v;
}

// Formats into buf; the Windows convention: the length when it fits with its terminator, the
// length without terminator when it fills the buffer exactly, -1 when it does not fit.
template <typename C>
int Format(C* buf, u32 count, const C* fmt, Args& args) {
    constexpr bool outWide = sizeof(C) == 2;
    Sink<C> out{buf, count};
    const C* p = fmt;
    while (*p) {
        if (*p != '%') {
            p = out.Literal(p);
            continue;
        }
        const C* specStart = p++;
        // The plain conversions (no flags, width, precision or size) skip the parsing below.
        if (*p == 'd' || *p == 'i') {
            ++p;
            i64 v = va_arg(args.ap, int);
            FormatPlainDecimal(out, v < 0 ? 0 - (u64)v : (u64)v, v < 0);
            continue;
        }
        if (*p == 'u') {
            ++p;
            FormatPlainDecimal(out, va_arg(args.ap, unsigned), false);
            continue;
        }
        if (*p == 's' || *p == 'S') {
            FormatString(out, Spec(), (*p++ == 's') == outWide, args);
            continue;
        }
        Spec spec;
        for (;; ++p) {
            if (*p == '-')
                spec.flags |= FLAG_LEFT;
            else if (*p == '+')
                spec.flags |= FLAG_SIGN;
            else if (*p == ' ')
                spec.flags |= FLAG_SPACE;
            else if (*p == '#')
                spec.flags |= FLAG_ALT;
            else if (*p == '0')
                spec.flags |= FLAG_ZERO;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            int w = va_arg(args.ap, int);
            if (w < 0) {
                spec.flags |= FLAG_LEFT;
                spec.width = w == (int)0x80000000 ? MAX_FIELD : (u32)-w;
            } else {
                spec.width = (u32)w;
            }
        } else {
            spec.width = ParseNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int prec = va_arg(args.ap, int);
                spec.precision = prec < 0 ? -1 : prec;
            } else {
                spec.precision = (int)ParseNumber(p);
            }
        }
        switch (*p) {
            case 'h':
                ++p;
                spec.size = Size::Short;
                if (*p == 'h') {
                    ++p;
                    spec.size = Size::Char;
                }
                break;
            case 'l':
                ++p;
                spec.size = Size::Long32;
                if (*p == 'l') {
                    ++p;
                    spec.size = Size::Long64;
                }
                break;
            case 'w':
                ++p;
                spec.size = Size::Wide;
                break;
            case 'L':
                ++p;  // long double is double in the Windows runtime
                break;
            case 'I':
                ++p;
                if (p[0] == '6' && p[1] == '4') {
                    p += 2;
                    spec.size = Size::Long64;
                } else if (p[0] == '3' && p[1] == '2') {
                    p += 2;
                    spec.size = Size::Long32;
                } else {
                    spec.size = Size::Pointer;
                }
                break;
            case 'z':
            case 't':
                ++p;
                spec.size = Size::Pointer;
                break;
            case 'j':
                ++p;
                spec.size = Size::Long64;
                break;
            default:
                break;
        }

        C conv = *p;
        if (!conv) {
            out.Write(specStart, (u64)(p - specStart));
            break;
        }
        ++p;
        switch (conv) {
            case 'd':
            case 'i': {
                u64 v = TakeInteger(args, spec.size, true);
                bool negative = (i64)v < 0;
                FormatInteger(out, spec, negative ? 0 - v : v, negative, conv);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                FormatInteger(out, spec, TakeInteger(args, spec.size, false), false, conv);
                break;
            case 'p': {
                spec.precision = (int)(2 * sizeof(void*));
                u64 v = (u64)(unsigned_ptr)va_arg(args.ap, void*);
                FormatInteger(out, spec, v, false, (C)'X');
                break;
            }
            case 'c':
            case 'C': {
                bool wide = (conv == 'c') == outWide;
                if (spec.size == Size::Short || spec.size == Size::Char)
                    wide = false;
                else if (spec.size == Size::Long32 || spec.size == Size::Wide)
                    wide = true;
                FormatChar(out, spec, wide, args);
                break;
            }
            case 's':
            case 'S': {
                bool wide = (conv == 's') == outWide;
                if (spec.size == Size::Short || spec.size == Size::Char)
                    wide = false;
                else if (spec.size == Size::Long32 || spec.size == Size::Wide)
                    wide = true;
                FormatString(out, spec, wide, args);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                FormatFloat(out, spec, va_arg(args.ap, double), conv);
                break;
            case 'n':
                // Writing through an argument is not supported: the pointer is skipped.
                (void)va_arg(args.ap, void*);
                break;
            case '%':
                out.Put('%');
                break;
            default:
                // An unknown conversion is printed as written.
                out.Write(specStart, (u64)(p - specStart));
                break;
        }
    }

    if (out.len < count) {
        buf[out.len] = 0;
        return (int)out.len;
    }
    if (out.len == count)
        return (int)out.len;
    return -1;
}

template <typename C>
u32 PrintfV(C* buf, u32 chars, const C* fmt, va_list ap) {
    if (!chars)
        return 0;
    Args args;
    va_copy(args.ap, ap);
    u32 count = chars;
    int result = Format(buf, count, fmt, args);
    va_end(args.ap);
    ASSERT(result <= (int)count);
    if (result < 0 || (u32)result == chars) {
        buf[chars - 1] = 0;
        return chars - 1;
    }
    return (u32)result;
}

template <typename C>
void PrintfAppendV(TArray<C>* dest, const C* fmt, va_list ap) {
    if (dest->Count() && !*dest->Top())
        dest->DeleteLast();
    u32 oldCount = dest->Count();
    u32 room = 128;
    int result;
    for (;;) {
        dest->Resize(oldCount + room, oldCount, __FILE__, __LINE__);
        Args args;
        va_copy(args.ap, ap);
        result = Format(dest->Ptr() + oldCount, room, fmt, args);
        va_end(args.ap);
        if (result >= 0 && (u32)result < room)
            break;
        ASSERT(room <= MAX_ALLOC / 2 / sizeof(C));
        room *= 2;
    }
    dest->SetCount(oldCount + (u32)result + 1, __FILE__, __LINE__);
    ASSERT(!*dest->Top());
}

}  // namespace

u32 StrPrintfV(char* buf, u32 chars, const char* fmt, va_list args) { return PrintfV(buf, chars, fmt, args); }
u32 StrPrintfV(char16_t* buf, u32 chars, const char16_t* fmt, va_list args) { return PrintfV(buf, chars, fmt, args); }

u32 StrPrintf(char* buf, u32 chars, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    u32 result = PrintfV(buf, chars, fmt, args);
    va_end(args);
    return result;
}

u32 StrPrintf(char16_t* buf, u32 chars, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    u32 result = PrintfV(buf, chars, fmt, args);
    va_end(args);
    return result;
}

void StrPrintfAppendV(TArray<char>* dest, const char* fmt, va_list args) { PrintfAppendV(dest, fmt, args); }
void StrPrintfAppendV(TArray<char16_t>* dest, const char16_t* fmt, va_list args) { PrintfAppendV(dest, fmt, args); }

void StrPrintfAppend(TArray<char>* dest, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    PrintfAppendV(dest, fmt, args);
    va_end(args);
}

void StrPrintfAppend(TArray<char16_t>* dest, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    PrintfAppendV(dest, fmt, args);
    va_end(args);
}
