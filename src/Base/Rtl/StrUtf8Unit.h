// Private to the string routines: one UTF-16 unit to and from UTF-8, shared by the converters
// and the formatter so that both treat malformed text alike.
#pragma once

#include "Base/Os/Types.h"

inline u32 StrUtf8UnitBytes(u32 unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// Writes the 1 to 3 bytes of one unit (a surrogate on its own); returns their count.
inline u32 StrUtf8EncodeUnit(u32 unit, u8* out) {
    if (unit < 0x80) {
        out[0] = (u8)unit;
        return 1;
    }
    if (unit < 0x800) {
        out[0] = (u8)(0xC0 | (unit >> 6));
        out[1] = (u8)(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = (u8)(0xE0 | (unit >> 12));
    out[1] = (u8)(0x80 | ((unit >> 6) & 0x3F));
    out[2] = (u8)(0x80 | (unit & 0x3F));
    return 3;
}

// Decodes the next unit at p leniently: bytes that start no 1-, 2- or 3-byte sequence are
// skipped; a byte after a lead is consumed, contributing only when it is a continuation. The
// text ends at a zero byte or at end (null: only the zero byte). Returns the byte after the
// unit, or null when the text ended before a unit began. A sequence cut by the end yields the
// bits gathered so far and sets *cut.
inline const u8* StrUtf8NextUnit(const u8* p, const u8* end, char16_t* unit, bool* cut) {
    *cut = false;
    for (;;) {
        if ((end && p >= end) || !*p)
            return nullptr;
        u32 b = *p++;
        if (b < 0x80) {
            *unit = (char16_t)b;
            return p;
        }
        u32 more;
        u32 value;
        if ((b & 0xE0) == 0xC0) {
            more = 1;
            value = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            value = b & 0x0F;
        } else {
            continue;  // a stray continuation byte or the lead of a longer sequence
        }
        for (; more; --more) {
            if ((end && p >= end) || !*p) {
                *cut = true;
                break;
            }
            u32 t = *p++;
            if ((t & 0xC0) == 0x80)
                value = (value << 6) | (t & 0x3F);
        }
        *unit = (char16_t)value;
        return p;
    }
}
