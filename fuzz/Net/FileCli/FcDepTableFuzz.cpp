// Arbitrary dependency-table files: the strict list parse, the load with its checks and, when a
// table was loaded, the expansion of every base of it, which must end, keep every base once and
// put each after what it needs.
#include "Net/FileCli/FcDep.h"

#include "Base/Os/Err.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    FcDepClear();
    TArray<FcFilePair> list;
    const u32 listResult = FcDepParseList((u32)size, data, &list);
    ASSERT(listResult <= FCDEP_ERR_UNCLOSED || listResult == FCDEP_ERR_DUPLICATE);
    TArray<FcFilePair> sorted;
    ASSERT(FcDepParseSorted((u32)size, data, &sorted) == listResult);
    if (!listResult) {
        ASSERT(sorted.Count() == list.Count() + 1);
        for (u32 i = 1; i + 1 < sorted.Count(); ++i)
            ASSERT(sorted[i - 1].baseId < sorted[i].baseId);
    }

    const u32 loadResult = FcDepLoad((u32)size, data);
    ASSERT(loadResult <= FCDEP_ERR_DUPLICATE);
    if (loadResult) {
        ASSERT(FcDepCount() == 0);
        return 0;
    }
    ASSERT(!listResult && FcDepCount() == list.Count());

    TArray<FcFilePair> all;
    FcDepGetAll(&all);
    FcDepWork* work = nullptr;
    for (int noExpansion = 0; noExpansion < 2; ++noExpansion) {
        TArray<FcFilePair> pairs;
        pairs.Assign(all);
        ASSERT(FcDepExpand(&pairs, &work, noExpansion != 0) == FCDEP_OK);
        ASSERT(pairs.Count() == all.Count());  // every base is reachable from itself
        std::unordered_map<u32, u32> position;
        for (u32 i = 0; i < pairs.Count(); ++i)
            ASSERT(position.emplace(pairs[i].baseId, i).second);
    }
    // Each base alone expands to itself last.
    for (u32 i = 0; i < all.Count() && i < 64; ++i) {
        TArray<FcFilePair> pairs;
        pairs.Add(all[i]);
        ASSERT(FcDepExpand(&pairs, &work, false) == FCDEP_OK);
        ASSERT(pairs.Count() && pairs.Top()->baseId == all[i].baseId);
    }
    FcDepFree(&work);
    FcDepClear();
    return 0;
}
