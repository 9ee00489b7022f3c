#include "Base/Rtl/Uni.h"

namespace {

struct UniRange {
    u16 first;
    u16 last;
};

// Sorted and disjoint, so a bisection on the last unit finds the only candidate.
constexpr UniRange s_scriptRanges[] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

// U+00C0-U+017F is one block, the multiplication and division signs included: every
// place that judges names must agree, so the range is not narrowed here alone.
constexpr UniRange s_letterRanges[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

constexpr u8 s_ideographFlags[] = {
#include "Base/Rtl/UniIdeographFlags.inc"
};
static_assert(sizeof(s_ideographFlags) == UNI_IDEOGRAPH_LAST - UNI_IDEOGRAPH_FIRST + 1);

constexpr bool UniRangesSorted(const UniRange* ranges, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (ranges[i].first > ranges[i].last)
            return false;
        if (i > 0 && ranges[i - 1].last >= ranges[i].first)
            return false;
    }
    return true;
}
static_assert(UniRangesSorted(s_scriptRanges, ARRAY_COUNT(s_scriptRanges)));
static_assert(UniRangesSorted(s_letterRanges, ARRAY_COUNT(s_letterRanges)));

// Index of the range holding ch, or -1.
int UniRangeFind(const UniRange* ranges, u32 count, u16 ch) {
    u32 lo = 0;
    u32 hi = count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (ranges[mid].last < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == count || ranges[lo].first > ch)
        return -1;
    return int(lo);
}

}  // namespace

int UniScriptRange(u16 ch) {
    return UniRangeFind(s_scriptRanges, ARRAY_COUNT(s_scriptRanges), ch);
}

bool UniIsLetter(u16 ch) {
    if (ch < 0x80)
        return u32(ch | 0x20) - 'a' < 26u;
    return UniRangeFind(s_letterRanges, ARRAY_COUNT(s_letterRanges), ch) >= 0;
}

u8 UniIdeographFlags(u16 ch) {
    u32 index = u32(ch) - UNI_IDEOGRAPH_FIRST;
    return index < ARRAY_COUNT(s_ideographFlags) ? s_ideographFlags[index] : 0;
}
