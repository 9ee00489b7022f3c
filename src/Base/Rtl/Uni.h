// Character classes of single UTF-16 units, for name rules, edit controls and name comparison.
//
//   UniScriptRange       index of the script range holding a unit, or -1
//   UniIsLetter          whether a unit may appear in a name as a letter
//   UniIdeographFlags    national character sets a CJK unified ideograph belongs to
//   UniCharLowerAscii    folds A-Z to lower case, nothing else
//   UniCharUpperAscii    folds a-z to upper case, nothing else
#pragma once

#include "Base/Os/Types.h"

// Membership bits of UniIdeographFlags; each ideograph has exactly one of GB2312 and NOT_GB2312.
constexpr u8 UNI_IDEOGRAPH_KSX1001        = 0x01;  // hanja of KS X 1001
constexpr u8 UNI_IDEOGRAPH_KOREAN_EXTRA   = 0x02;  // further ideographs accepted in Korean text
constexpr u8 UNI_IDEOGRAPH_JIS_LEVEL1     = 0x04;  // JIS X 0208 level-1 kanji
constexpr u8 UNI_IDEOGRAPH_JIS_LEVEL2     = 0x08;  // JIS X 0208 level-2 kanji
constexpr u8 UNI_IDEOGRAPH_TRADITIONAL    = 0x10;  // accepted in Traditional Chinese text
constexpr u8 UNI_IDEOGRAPH_GB2312         = 0x40;  // hanzi of GB 2312
constexpr u8 UNI_IDEOGRAPH_NOT_GB2312     = 0x80;  // every other ideograph of the block

constexpr u16 UNI_IDEOGRAPH_FIRST = 0x4E00;  // first unit with ideograph flags
constexpr u16 UNI_IDEOGRAPH_LAST  = 0x9FA5;  // last unit with ideograph flags

int  UniScriptRange(u16 ch);     // 0..16 by the script-range table, -1 outside all ranges; bisection
bool UniIsLetter(u16 ch);        // true in Latin, Greek, Cyrillic, kana, bopomofo, Hangul and CJK letters
u8   UniIdeographFlags(u16 ch);  // UNI_IDEOGRAPH_* bits for U+4E00..U+9FA5, 0 for any other unit

inline u16 UniCharLowerAscii(u16 ch) { return (ch >= 'A' && ch <= 'Z') ? u16(ch + 32) : ch; }  // only A-Z
inline u16 UniCharUpperAscii(u16 ch) { return (ch >= 'a' && ch <= 'z') ? u16(ch - 32) : ch; }  // only a-z
