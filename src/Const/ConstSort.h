// The start-up sort of the constant tables' indexes: an in-place quicksort of row pointers with an
// explicit stack. Rows of equal keys come out in the order this sort gives them, which the
// windows show, so the steps are fixed: the middle element is the pivot, both scans skip equal
// keys, and the larger part waits on the stack while the smaller one is sorted.
#pragma once

#include "Base/Os/Types.h"

#include <utility>

template <class T, class KeyOf>
void ConstStartupSort(const T** rows, u32 count, KeyOf keyOf) {
    struct Range {
        u32 lo;
        u32 hi;
    };
    Range stack[64];
    u32   depth = 0;
    u32   lo = 0;
    u32   hi = count;
    if (count < 2)
        return;
    for (;;) {
        std::swap(rows[lo], rows[lo + (hi - lo) / 2]);
        const auto pivot = keyOf(rows[lo]);
        u32 i = lo + 1;
        u32 j = hi - 1;
        for (;;) {
            while (i < hi && !(pivot < keyOf(rows[i])))
                ++i;
            while (j > lo && !(keyOf(rows[j]) < pivot))
                --j;
            if (j < i)
                break;
            std::swap(rows[i], rows[j]);
            ++i;
            --j;
        }
        std::swap(rows[lo], rows[j]);
        Range left = {lo, j};
        Range right = {i, hi};
        Range larger = left.hi - left.lo >= right.hi - right.lo ? left : right;
        Range smaller = left.hi - left.lo >= right.hi - right.lo ? right : left;
        if (larger.hi - larger.lo >= 2)
            stack[depth++] = larger;
        if (smaller.hi - smaller.lo >= 2) {
            lo = smaller.lo;
            hi = smaller.hi;
            continue;
        }
        if (!depth)
            return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}
