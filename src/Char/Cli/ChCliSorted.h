// Sorted lists of the character client's modules: binary search by a 32-bit key.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

// The first position whose key is not below key.
template <class T, class KEY>
u32 ChCliLowerBound(const TArray<T>& list, u32 key, KEY keyOf) {
    u32 lo = 0, hi = list.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (keyOf(list[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The element with the key, or null.
template <class T, class KEY>
T* ChCliFind(TArray<T>& list, u32 key, KEY keyOf) {
    const u32 at = ChCliLowerBound(list, key, keyOf);
    return at < list.Count() && keyOf(list[at]) == key ? &list[at] : nullptr;
}
template <class T, class KEY>
const T* ChCliFind(const TArray<T>& list, u32 key, KEY keyOf) {
    const u32 at = ChCliLowerBound(list, key, keyOf);
    return at < list.Count() && keyOf(list[at]) == key ? &list[at] : nullptr;
}
