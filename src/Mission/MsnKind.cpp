/*
 * Answers mission rule questions from two constant tables and a few integer comparisons, keeping
 * no state between calls. A kind comes from a linear scan of one table in which the first matching
 * row wins. The chapter sets come from testing the four input words against a grid of masks, with
 * a row for each chapter bit and a column for each result set.
 */
#include "Mission/Msn.h"

#include "Base/Os/Err.h"

namespace {

struct KindRow {
    u32 result, flag, key;
};
// Row order matters: flag 1 with key 13 appears twice, and the earlier row decides, so that lookup
// gives 0 and not 3.
constexpr KindRow s_kinds[] = {
    {5, 1, 1},   {5, 1, 0},   {5, 1, 6},   {5, 1, 7},   {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},   {3, 1, 9},   {3, 1, 10},  {3, 1, 11},  {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16},  {6, 0, 1},   {6, 0, 0},   {6, 0, 6},   {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11},  {1, 0, 2},   {1, 0, 14},  {1, 0, 18},  {10, 0, 3}, {8, 0, 12},
};
static_assert(sizeof(s_kinds) / sizeof(s_kinds[0]) == 30);

struct MaskGroup {
    u32 rightsLow, rightsHigh, accessLow, accessHigh;
};
// One row per chapter bit (row r gives bit r + 1), one group per result set.
constexpr MaskGroup s_chapterMasks[5][4] = {
    {{0x1, 0, 0, 0}, {0x9, 0, 0, 0}, {0x100000, 0, 0, 0}, {0, 0x100, 0, 0}},
    {{0x2, 0, 0, 0}, {0x12, 0, 0, 0}, {0x200000, 0, 0, 0}, {0, 0x200, 0, 0}},
    {{0x4, 0, 0, 0}, {0x24, 0, 0, 0}, {0x400000, 0, 0, 0}, {0, 0x400, 0, 0}},
    {{0, 0, 0x20000, 0}, {0, 0, 0x20000, 0x1}, {0, 0, 0x40000, 0}, {0, 0, 0x40000, 0}},
    {{0, 0, 0, 0x2}, {0, 0, 0, 0x2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

}  // namespace

u32 MsnLookupKind(u32 a, u32 key) {
    // The flag is the inverse of a. With key 5, a = 0 selects the flag 1 row and gives 3, while a
    // = 1 selects the flag 0 row and gives 4.
    const u32 flag = a == 0 ? 1 : 0;
    for (const KindRow& row : s_kinds) {
        if (row.flag == flag && row.key == key)
            return row.result;
    }
    return MSN_KIND_NONE;
}

u32 MsnGetGameType(u32 pvp, u32 mapType) {
    return MsnLookupKind(pvp, mapType);
}

u32 MsnBuildChapterAccess(u32 accessLo, u32 accessHi, u32 rightsLo, u32 rightsHi, u32* set1, u32* set2, u32* set3,
                          u32* set4) {
    ASSERT(set1 && set2 && set3 && set4);
    u32* sets[4] = {set1, set2, set3, set4};
    for (u32* set : sets)
        *set = 0;
    for (u32 r = 0; r < 5; ++r) {
        for (u32 g = 0; g < 4; ++g) {
            const MaskGroup& m = s_chapterMasks[r][g];
            // One shared bit in one of the four words is enough. For example accessLo 0x20000
            // alone meets row 3 in the first two groups, so set1 and set2 get 0x10, then 0x11 once
            // bit 0 is added, and the other two stay 0.
            if ((rightsLo & m.rightsLow & 0x70003F) || (rightsHi & m.rightsHigh & 0x700) ||
                (accessLo & m.accessLow & 0x60000) || (accessHi & m.accessHigh & 0x3))
                *sets[g] |= 1u << (r + 1);
        }
    }
    for (u32* set : sets) {
        if (*set)
            *set |= 1;
    }
    return *set4;
}

u32 MsnIsKind5(u32 kind) {
    return kind == 5 ? 1 : 0;
}

u32 MsnIsKind5Or6(u32 kind) {
    return kind == 5 || kind == 6 ? 1 : 0;
}

u32 MsnAllowsAction(i32 a, u32 b, u32 kind, u32 flags) {
    return kind == 4 || a == -2 || (b == 1 && ((flags & 0x40000) || kind == 6)) ? 1 : 0;
}
