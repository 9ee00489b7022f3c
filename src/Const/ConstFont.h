// Interface fonts, their character ranges and the named text styles.
//
//   ConstFontGetInfo         a font row: the naming values the frame system reads, sizes, files
//   ConstFontGetGlyphRanges  the 13 character ranges; a font's n-th file holds the n-th range
//   ConstTextStyleGet        a text style row
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_FONTS = 200;
constexpr u32 CONST_FONT_RANGES = 13;
constexpr u32 CONST_TEXT_STYLES = 15;

struct ConstFontInfo {
    u32             naming[4];  // the font's name to the frame system
    u32             sizes[2];
    u32             value;                     // 0, or 0xFFFFFFFF
    const char16_t* files[CONST_FONT_RANGES];  // archive names; null = none
};
struct ConstGlyphRange {
    char16_t first;
    char16_t last;
};
struct ConstTextStyle {
    u32             styleId;
    u32             fontIndex;
    u32             flags;  // 0, 16, 64, 66
    u32             red;
    u32             green;
    u32             blue;
    const char16_t* name;  // empty for an unnamed style
};

const ConstFontInfo*   ConstFontGetInfo(u32 index);  // asserts "index < arrsize(s_font)"
const ConstGlyphRange* ConstFontGetGlyphRanges();    // CONST_FONT_RANGES pairs
const ConstTextStyle*  ConstTextStyleGet(u32 index);  // asserts "index < arrsize(s_textStyle)"

namespace constdata {
extern const ConstFontInfo g_font[CONST_FONTS];
}  // namespace constdata
