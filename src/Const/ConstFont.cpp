/*
 * Serves fonts, character ranges and text styles from constant tables, so the returned pointers
 * stay valid for the whole run. A style row carries a font index rather than a font pointer, so
 * reaching the font takes a second lookup.
 */
#include "Const/ConstFont.h"

#include "Base/Os/Err.h"

namespace {

// Order matters: a range's position pairs it with the same position in a font's files array. So
// 0xAC00 may stand before 0x4E00, and sorting the rows would break the pairing.
const ConstGlyphRange s_glyphRanges[CONST_FONT_RANGES] = {
    {0x21, 0x7F},     {0xA1, 0xFF},     {0x100, 0x180},   {0x391, 0x460},   {0x2010, 0x266B},
    {0x3000, 0x3020}, {0x3041, 0x3100}, {0x3105, 0x312A}, {0x3131, 0x318F}, {0xAC00, 0xD7A4},
    {0x4E00, 0x9FA6}, {0xF900, 0xFA6B}, {0xFF01, 0xFFE7},
};

// The named styles are the program's; the unnamed ones pick fonts and colours of our own.
const ConstTextStyle s_textStyle[CONST_TEXT_STYLES] = {
    {0, 0, 0, 240, 240, 240, u"Body"},
    {1, 0, 0, 255, 255, 255, u"Emphasis"},
    {2, 0, 0, 180, 180, 180, u"Deemphasis"},
    {3, 1, 0, 240, 240, 240, u""},
    {4, 1, 16, 255, 255, 255, u""},
    {5, 2, 0, 255, 220, 120, u""},
    {6, 2, 16, 160, 200, 255, u""},
    {7, 3, 64, 255, 255, 255, u"Header1"},
    {8, 4, 64, 240, 240, 240, u"Header2"},
    {9, 5, 66, 255, 230, 160, u"BannerSub"},
    {10, 0, 16, 255, 120, 120, u""},
    {11, 0, 16, 120, 255, 120, u""},
    {12, 1, 64, 200, 200, 200, u""},
    {13, 3, 66, 255, 255, 255, u""},
    {14, 2, 0, 128, 128, 128, u""},
};

}  // namespace

const ConstFontInfo* ConstFontGetInfo(u32 index) {
    ASSERT_MSG(index < CONST_FONTS, "index < arrsize(s_font)");
    return &constdata::g_font[index];
}

const ConstGlyphRange* ConstFontGetGlyphRanges() {
    return s_glyphRanges;
}

const ConstTextStyle* ConstTextStyleGet(u32 index) {
    ASSERT_MSG(index < CONST_TEXT_STYLES, "index < arrsize(s_textStyle)");
    // In all 15 rows styleId equals the row's position; a new style must keep the two equal.
    return &s_textStyle[index];
}
