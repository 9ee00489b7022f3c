/*
 * Finds the colour choices for a race and profession inside one long list per sex. Only the list
 * lengths are written down; the start positions are summed from them once at initialisation. Both
 * sexes share the same lengths and starts, so their colour lists must be laid out identically.
 */
#include "Const/ConstColorChoice.h"
#include "Const/ConstAttrib.h"

#include "Base/Os/Err.h"

namespace {

struct ChoiceInfo {
    u32 first;
    u32 count;
};
using ColorInfo = ChoiceInfo[CONST_COLOR_RACES][CONST_PROFESSIONS];

// Counts per race and profession; the lists follow each other race by race, profession by
// profession.
const u8 s_hairCount[CONST_COLOR_RACES][CONST_PROFESSIONS] = {
    {0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0},
    {0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0},
    {0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16},
    {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
const u8 s_skinCount[CONST_COLOR_RACES][CONST_PROFESSIONS] = {
    {0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0},
    {0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0},
    {0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8},
    {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

struct Infos {
    ColorInfo hair;
    ColorInfo skin;
};
// Turns lengths into starts with a running sum: hair counts 0, 8, 7, 5 give profession 1 start 0,
// profession 2 start 8 and profession 3 start 15.
void Lay(const u8 (&counts)[CONST_COLOR_RACES][CONST_PROFESSIONS], ColorInfo& info, u32 total) {
    u32 next = 0;
    for (u32 race = 0; race < CONST_COLOR_RACES; ++race)
        for (u32 profession = 0; profession < CONST_PROFESSIONS; ++profession) {
            const u32 count = counts[race][profession];
            info[race][profession] = {count ? next : 0, count};
            next += count;
        }
    // Changing a count without changing the colour lists and their size constant trips this; the
    // hair counts add up to 243 and the skin counts to 161.
    ASSERT(next == total);
}
const Infos s_colorInfo = [] {
    Infos infos;
    Lay(s_hairCount, infos.hair, CONST_COLOR_HAIR_COLORS);
    Lay(s_skinCount, infos.skin, CONST_COLOR_SKIN_COLORS);
    return infos;
}();

const ConstColorChoice* ColorChoiceGet(const ColorInfo& info, const ConstColorChoice* list, u32 race, u32 profession,
                            u32* count) {
    ASSERT_MSG(race < CONST_COLOR_RACES, "race < arrsize(s_colorInfo)");
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < arrsize(s_colorInfo[0])");
    *count = info[race][profession].count;
    // Without choices this is the start of the list, not null, so callers must go by the count.
    return list + info[race][profession].first;
}

}  // namespace

const ConstColorChoice* ConstColorHairGetInfo(u32 race, u32 sex, u32 profession, u32* count) {
    return ColorChoiceGet(s_colorInfo.hair, sex ? constdata::g_colorHair1 : constdata::g_colorHair0, race, profession, count);
}

const ConstColorChoice* ConstColorSkinGetInfo(u32 race, u32 sex, u32 profession, u32* count) {
    return ColorChoiceGet(s_colorInfo.skin, sex ? constdata::g_colorSkin1 : constdata::g_colorSkin0, race, profession, count);
}

// The index runs over the whole hair list, not one choice list, and both sexes share the flags.
const u32* ConstColorHairGetFlags(u32 index) {
    ASSERT_MSG(index < CONST_COLOR_HAIR_COLORS, "index < arrsize(s_flags)");
    return &constdata::g_colorHairFlags[index];
}

const u32* ConstColorSkinGetFlags(u32 index) {
    ASSERT_MSG(index < CONST_COLOR_SKIN_COLORS, "index < arrsize(s_flags)");
    return &constdata::g_colorSkinFlags[index];
}
