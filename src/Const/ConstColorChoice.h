// The hair and skin colours character creation offers: per sex one list of colours in the
// five-byte form (ConstItemColor.h), the choice list of each race (chapter row 0..2, and 3) and
// profession, and a flag word per colour.
//
//   ConstColorHairGetInfo, ConstColorSkinGetInfo    the first colour of a choice list and its count
//   ConstColorHairGetFlags, ConstColorSkinGetFlags  a colour's flags (CONST_COLOR_FLAG_RANDOM)
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_COLOR_RACES = 4;
constexpr u32 CONST_COLOR_HAIR_COLORS = 243;
constexpr u32 CONST_COLOR_SKIN_COLORS = 161;
constexpr u32 CONST_COLOR_FLAG_RANDOM = 1;  // the random appearance may pick the colour

struct ConstColorChoice {
    u8 bytes[5];
};

// A profession without choices in the race gives count 0. Both assert "race <
// arrsize(s_colorInfo)" and "profession < arrsize(s_colorInfo[0])"; sex 0 reads the first list,
// any other sex the second.
const ConstColorChoice* ConstColorHairGetInfo(u32 race, u32 sex, u32 profession, u32* count);
const ConstColorChoice* ConstColorSkinGetInfo(u32 race, u32 sex, u32 profession, u32* count);
const u32*              ConstColorHairGetFlags(u32 index);  // asserts "index < arrsize(s_flags)"
const u32*              ConstColorSkinGetFlags(u32 index);  // asserts "index < arrsize(s_flags)"

namespace constdata {
extern const ConstColorChoice g_colorHair0[CONST_COLOR_HAIR_COLORS];
extern const ConstColorChoice g_colorHair1[CONST_COLOR_HAIR_COLORS];
extern const u32              g_colorHairFlags[CONST_COLOR_HAIR_COLORS];
extern const ConstColorChoice g_colorSkin0[CONST_COLOR_SKIN_COLORS];
extern const ConstColorChoice g_colorSkin1[CONST_COLOR_SKIN_COLORS];
extern const u32              g_colorSkinFlags[CONST_COLOR_SKIN_COLORS];
}  // namespace constdata
