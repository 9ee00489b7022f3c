/*
 * Looks up text ids for character properties, converts between two numberings of appearance
 * choices, and picks entries of weekly rotations. A choice is named either by a row and an index
 * within it, or by one combined number per profession (and per sex for hair styles). Expand builds
 * the combined lists once, at static initialisation, and they are only read afterwards. The
 * Resolve functions go from a combined number to index and row, and the Encode functions go back.
 * The rotations depend on the clock.
 */
#include "Const/Programmer/ConstChar.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstAccount.h"
#include "Const/ConstAttrib.h"

#include <initializer_list>

namespace {

const u32 s_charCondition[9] = {24968, 24970, 24972, 24974, 24976, 24978, 24980, 24982, 24984};
// Shares its index with s_charDamageType, where each id is 13 higher. Positions 7 and 13 repeat
// one text.
const u32 s_charDamage[14] = {2001, 2002, 2003, 2004, 2006, 2007, 2008, 2009, 2010, 2012, 2013, 2005, 2011, 2009};
const u32 s_charDamageType[14] = {2014, 2015, 2016, 2017, 2019, 2020, 2021, 2022, 2023, 2025, 2026, 2018, 2024, 2022};
const u32 s_charFaction[4] = {27709, 27710, 27711, 95122};
const u32 s_charKind[12] = {2039, 2028, 2038, 2035, 2036, 2033, 2031, 2037, 2029, 2030, 2032, 2034};
const u32 s_charKindSlaying[12] = {2408, 2397, 2407, 2404, 2405, 2402, 2400, 2406, 2398, 2399, 2401, 2403};
const u32 s_charMissionMedal[4] = {CONST_TEXTSTRS, CONST_TEXTSTRS, CONST_TEXTSTRS, CONST_TEXTSTRS};
const u32 s_charProfession[11] = {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
const u32 s_charProfessionAbbrev[11] = {2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 31553, 31554};
const u32 s_charProfessionAlt[11] = {2058, 2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
// Indexed by the profession itself, and not a row number: professions 7 and 8 get 2 while their
// choices sit in row 1 of the tables below, and 9 and 10 get 3 while theirs sit in row 2.
const u32 s_profChapter[11] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};

// N is deduced from the table, so the check follows its real length. The caller passes the assert
// message so that a failure names its own table.
template <u32 N>
u32 Text(const u32 (&table)[N], u32 index, const char* bound) {
    ASSERT_MSG(index < N, bound);
    return table[index];
}

// Choice counts [field][row][sex][profession - 1] of the fields with choice lists.
const u8 s_faceChoices[3][2][10] = {
    {{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
    {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
    {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}},
};
// Colours do not depend on sex. A 0 means that the profession has no choices in that row.
const u8 s_hairColorChoices[3][10] = {
    {8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}};
const u8 s_hairStyleChoices[3][2][10] = {
    {{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
    {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
    {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}},
};
const u8 s_skinColorChoices[3][10] = {
    {8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {8, 8, 8, 8, 8, 8, 0, 0, 8, 8}};

// A combined list: runs of choices {row, first, last} in order, and the left-out choices {row,
// index, combined index of the choice they repeat}.
struct Run {
    u8 row, first, last;
};
// The combined field is a position in the finished list, across rows. For the skin colour of
// profession 5, {2, 7, 6} points at row 1 index 0, because row 0 fills positions 0 to 5. Changing
// a run can therefore mean renumbering these.
struct LeftOut {
    u8 row, index, combined;
};
struct ListDef {
    std::initializer_list<Run>     runs;
    std::initializer_list<LeftOut> leftOut;
};
struct Entry {
    u8 row, index;
};
struct CombinedList {
    Entry   entries[CONST_CHAR_APPEARANCE_COMBINED];
    u32     count;
    LeftOut leftOut[CONST_CHAR_APPEARANCE_COMBINED];
    u32     leftCount;
};

// Element p belongs to profession p + 1. Where row 0 is present it comes first and starts at index
// 0, which Encode relies on. Runs and left-out choices together cover the counts in
// s_hairColorChoices: profession 1 has 8 + 8 + 16 = 32 choices, 24 listed and 8 left out.
const ListDef s_hairColorDef[10] = {
    {{{0, 0, 7}, {2, 0, 15}}, {{1, 0, 5}, {1, 1, 2}, {1, 2, 0}, {1, 3, 6}, {1, 4, 3}, {1, 5, 1}, {1, 6, 4}, {1, 7, 7}}},
    {{{0, 0, 6}, {1, 0, 1}, {1, 6, 7}, {2, 0, 15}}, {{1, 2, 4}, {1, 3, 0}, {1, 4, 2}, {1, 5, 3}}},
    {{{0, 0, 4}, {1, 0, 1}, {1, 3, 3}, {2, 0, 15}}, {{1, 2, 3}, {1, 4, 1}}},
    {{{0, 0, 10}, {1, 8, 8}, {2, 0, 15}},
     {{1, 0, 3}, {1, 1, 2}, {1, 2, 4}, {1, 3, 8}, {1, 4, 6}, {1, 5, 1}, {1, 6, 7}, {1, 7, 0}, {1, 9, 10}, {1, 10, 9}}},
    {{{0, 0, 7}, {1, 0, 0}, {1, 2, 3}, {1, 5, 7}, {2, 0, 15}}, {{1, 1, 7}, {1, 4, 5}}},
    {{{0, 0, 9}, {1, 0, 0}, {1, 4, 5}, {1, 7, 7}, {2, 0, 15}}, {{1, 1, 0}, {1, 2, 4}, {1, 3, 2}, {1, 6, 1}, {1, 8, 6}, {1, 9, 5}}},
    {{{1, 0, 6}}, {}},
    {{{1, 0, 6}}, {}},
    {{{2, 0, 15}}, {}},
    {{{2, 0, 15}}, {}},
};
const ListDef s_skinColorDef[10] = {
    {{{0, 0, 7}, {1, 0, 4}, {1, 6, 6}, {2, 0, 7}}, {{1, 5, 0}}},
    {{{0, 0, 6}, {1, 0, 4}, {1, 6, 6}, {2, 0, 7}}, {{1, 5, 0}}},
    {{{0, 0, 6}, {1, 0, 4}, {2, 0, 7}}, {{1, 5, 0}}},
    {{{0, 0, 6}, {1, 0, 4}, {2, 0, 7}}, {{1, 5, 0}}},
    {{{0, 0, 5}, {1, 0, 4}, {2, 0, 6}}, {{1, 5, 0}, {2, 7, 6}}},
    {{{0, 0, 8}, {1, 0, 4}, {2, 0, 7}}, {{1, 5, 0}}},
    {{{1, 0, 5}}, {}},
    {{{1, 0, 6}}, {}},
    {{{2, 0, 7}}, {}},
    {{{2, 0, 7}}, {}},
};
// The outer index is the sex. The longest combined list is here, 11 + 10 + 11 = 32 entries for sex
// 1 and profession 4, so CONST_CHAR_APPEARANCE_COMBINED can't be lower than that.
const ListDef s_hairStyleDef[2][10] = {
    {
        {{{0, 0, 8}, {1, 0, 8}, {2, 0, 0}, {2, 2, 8}}, {{2, 1, 0}}},
        {{{0, 0, 9}, {1, 0, 7}, {2, 0, 8}}, {}},
        {{{0, 0, 11}, {1, 1, 7}, {2, 1, 9}}, {{1, 0, 0}, {2, 0, 0}}},
        {{{0, 0, 8}, {1, 0, 7}, {2, 0, 9}}, {}},
        {{{0, 0, 7}, {1, 0, 7}, {2, 0, 8}}, {}},
        {{{0, 0, 8}, {1, 0, 8}, {2, 0, 8}}, {}},
        {{{1, 0, 7}}, {}},
        {{{1, 0, 8}}, {}},
        {{{2, 0, 10}}, {}},
        {{{2, 0, 11}}, {}},
    },
    {
        {{{0, 0, 9}, {1, 0, 9}, {2, 0, 8}}, {}},
        {{{0, 0, 9}, {1, 0, 9}, {2, 0, 8}}, {}},
        {{{0, 0, 9}, {1, 0, 5}, {1, 7, 9}, {2, 0, 2}, {2, 4, 7}}, {{1, 6, 4}, {2, 3, 4}}},
        {{{0, 0, 10}, {1, 0, 9}, {2, 0, 10}}, {}},
        {{{0, 0, 9}, {1, 0, 9}, {2, 0, 8}}, {}},
        {{{0, 0, 8}, {1, 0, 9}, {2, 0, 8}}, {}},
        {{{1, 0, 9}}, {}},
        {{{1, 0, 9}}, {}},
        {{{2, 0, 12}}, {}},
        {{{2, 0, 10}}, {}},
    },
};

// Lays the runs end to end, last included, so their order fixes the combined numbers: for the hair
// colour of profession 1, row 0 takes 0 to 7 and row 2 takes 8 to 23. Slots past the two counts
// stay unset, so readers must stop there.
void Expand(const ListDef& def, CombinedList* list) {
    list->count = 0;
    for (const Run& run : def.runs)
        for (u32 i = run.first; i <= run.last; ++i) {
            ASSERT(list->count < CONST_CHAR_APPEARANCE_COMBINED);
            list->entries[list->count++] = {run.row, (u8)i};
        }
    list->leftCount = 0;
    for (const LeftOut& left : def.leftOut)
        list->leftOut[list->leftCount++] = left;
}

struct Lists {
    CombinedList hairColor[10];
    CombinedList skinColor[10];
    CombinedList hairStyle[2][10];
};
// Static objects of one source file are initialised in order of definition, so the three
// definition tables have to stay above this one.
const Lists s_lists = [] {
    Lists lists;
    for (u32 p = 0; p < 10; ++p) {
        Expand(s_hairColorDef[p], &lists.hairColor[p]);
        Expand(s_skinColorDef[p], &lists.skinColor[p]);
        Expand(s_hairStyleDef[0][p], &lists.hairStyle[0][p]);
        Expand(s_hairStyleDef[1][p], &lists.hairStyle[1][p]);
    }
    return lists;
}();

// The list of profession 1..10; null for any other profession.
const CombinedList* ListOf(const CombinedList (&lists)[10], u32 profession) {
    return profession >= 1 && profession <= 10 ? &lists[profession - 1] : nullptr;
}

// A number at or above the array size is treated as 0. With no list, or a number past the list's
// end, index receives the number unchanged and row keeps the caller's value. For the hair colour
// of profession 1, 11 gives row 2, index 3.
void Resolve(const CombinedList* list, u32 combined, u32* index, u32* row) {
    if (combined >= CONST_CHAR_APPEARANCE_COMBINED)
        combined = 0;
    if (list && combined < list->count) {
        *index = list->entries[combined].index;
        *row = list->entries[combined].row;
        return;
    }
    *index = combined;
}

// Row 0 needs no search, as its index equals its position. Other rows are sought in the list, then
// among the left-out choices: for the hair colour of profession 1, row 1 index 1 gives 2, which
// Resolve turns into row 0 index 2, so a left-out choice does not come back as itself. A pair
// found in neither returns its index.
u32 Encode(const CombinedList* list, u32 index, u32 row) {
    if (!row || !list)
        return index;
    for (u32 n = 0; n < list->count; ++n)
        if (list->entries[n].row == row && list->entries[n].index == index)
            return n;
    for (u32 n = 0; n < list->leftCount; ++n)
        if (list->leftOut[n].row == row && list->leftOut[n].index == index)
            return list->leftOut[n].combined;
    return index;
}

const u32 s_rotationA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
const u32 s_rotationB[] = {28, 9, 14, 92, 6, 30};
constexpr i64 ROTATION_START = 222660;
constexpr i64 ROTATION_WEEK = 10080;

template <u32 N>
u32 Rotation(const u32 (&cycle)[N]) {
    // Floor division, so that a clock before the first week still picks an entry of the cycle.
    i64 week = ((i64)TimeGetMinutes() - ROTATION_START);
    // Plain division rounds towards zero and would number the weeks on both sides of the start 0.
    // One minute before the start, this gives -((1 + 10079) / 10080) = -1.
    week = week >= 0 ? week / ROTATION_WEEK : -((-week + ROTATION_WEEK - 1) / ROTATION_WEEK);
    i64 entry = week % (i64)N;
    // A negative week leaves a remainder of zero or below: week -1 in a cycle of nine gives -1,
    // then 8, the last entry.
    if (entry < 0)
        entry += N;
    return cycle[entry];
}

}  // namespace

u32 ConstCharGetConditionTextId(u32 index) {
    return Text(s_charCondition, index, "index < arrsize(s_charCondition)");
}
u32 ConstCharGetDamageTextId(u32 index) {
    return Text(s_charDamage, index, "index < arrsize(s_charDamage)");
}
u32 ConstCharGetDamageTypeTextId(u32 index) {
    return Text(s_charDamageType, index, "index < arrsize(s_charDamageType)");
}
u32 ConstCharGetFactionTextId(u32 index) {
    return Text(s_charFaction, index, "index < arrsize(s_charFaction)");
}
u32 ConstCharGetKindTextId(u32 index) {
    return Text(s_charKind, index, "index < arrsize(s_charKind)");
}
u32 ConstCharGetKindSlayingTextId(u32 index) {
    return Text(s_charKindSlaying, index, "index < arrsize(s_charKindSlaying)");
}
u32 ConstCharGetProfessionTextId(u32 index) {
    return Text(s_charProfession, index, "index < arrsize(s_charProfession)");
}
u32 ConstCharGetProfessionAbbrevTextId(u32 index) {
    return Text(s_charProfessionAbbrev, index, "index < arrsize(s_charProfessionAbbrev)");
}
u32 ConstCharGetProfessionAltTextId(u32 index) {
    return Text(s_charProfessionAlt, index, "index < arrsize(s_charProfessionAlt)");
}
u32 ConstCharGetProfessionChapter(u32 index) {
    return Text(s_profChapter, index, "index < arrsize(s_profChapter)");
}
u32 ConstCharGetMissionMedalTextId(u32 missionMedal) {
    ASSERT(missionMedal != CHAR_MISSION_MEDAL_NONE);
    return Text(s_charMissionMedal, missionMedal, "missionMedal < arrsize(s_charMissionMedal)");
}

// Professions count from 1 and the columns from 0, so profession 0 would wrap to a huge index. Sex
// must be 0 or 1 here, while the functions on combined lists take any nonzero value as 1. Hair
// colour, row 1, profession 7 gives 7.
u32 ConstCharGetAppearanceChoices(u32 appearance, u32 row, u32 profession, u32 sex) {
    ASSERT_MSG(appearance < CONST_CHAR_APPEARANCES, "appearance < CHAR_APPEARANCES");
    ASSERT_MSG(row < CONST_CHAR_APPEARANCE_ROWS, "chapter < 3");
    ASSERT(profession);
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT(sex <= 1);
    switch (appearance) {
        case CONST_CHAR_APPEARANCE_FACE: return s_faceChoices[row][sex][profession - 1];
        case CONST_CHAR_APPEARANCE_HAIR_COLOR: return s_hairColorChoices[row][profession - 1];
        case CONST_CHAR_APPEARANCE_HAIR_STYLE: return s_hairStyleChoices[row][sex][profession - 1];
        case CONST_CHAR_APPEARANCE_SKIN_COLOR: return s_skinColorChoices[row][profession - 1];
        default: return 0;
    }
}

// Left-out choices are not counted, so profession 1 gives 24 where the rows of
// ConstCharGetAppearanceChoices add up to 32. A profession outside 1 to 10 gives 0.
u32 ConstCharGetHairColorCount(u32 profession) {
    const CombinedList* list = ListOf(s_lists.hairColor, profession);
    return list ? list->count : 0;
}

u32 ConstCharGetHairStyleCount(u32 profession, u32 sex) {
    const CombinedList* list = ListOf(s_lists.hairStyle[sex ? 1 : 0], profession);
    return list ? list->count : 0;
}

u32 ConstCharGetSkinColorCount(u32 profession) {
    const CombinedList* list = ListOf(s_lists.skinColor, profession);
    return list ? list->count : 0;
}

void ConstCharResolveHairColor(u32 combined, u32 profession, u32* index, u32* row) {
    Resolve(ListOf(s_lists.hairColor, profession), combined, index, row);
}

void ConstCharResolveHairStyle(u32 combined, u32 profession, u32* index, u32* row, u32 sex) {
    Resolve(ListOf(s_lists.hairStyle[sex ? 1 : 0], profession), combined, index, row);
}

void ConstCharResolveSkinColor(u32 combined, u32 profession, u32* index, u32* row) {
    Resolve(ListOf(s_lists.skinColor, profession), combined, index, row);
}

u32 ConstCharEncodeHairColor(u32 index, u32 row, u32 profession) {
    return Encode(ListOf(s_lists.hairColor, profession), index, row);
}

u32 ConstCharEncodeHairStyle(u32 index, u32 row, u32 profession, u32 sex) {
    return Encode(ListOf(s_lists.hairStyle[sex ? 1 : 0], profession), index, row);
}

u32 ConstCharEncodeSkinColor(u32 index, u32 row, u32 profession) {
    return Encode(ListOf(s_lists.skinColor, profession), index, row);
}

// Slots map to one unbroken range: slot 0 gives 28 and slot 7 gives 35.
u32 ConstCharGetMercenaryHero(u32 slot) {
    ASSERT_MSG(slot < CHAR_MERCENARY_SLOTS, "id < 8");
    return 28 + slot;
}

// This cycle has nine entries and the other six, both stepping weekly from the same start, so the
// pair repeats after 18 weeks.
u32 ConstCharGetRotationA() {
    return Rotation(s_rotationA);
}

u32 ConstCharGetRotationB() {
    return Rotation(s_rotationB);
}

// Matches exactly two values, which differ only in their lowest byte, and yields 1 or 0.
u32 ConstCharIsNonTag(u32 tag) {
    return tag == 0x6E6F6E63 || tag == 0x6E6F6E6E;
}
