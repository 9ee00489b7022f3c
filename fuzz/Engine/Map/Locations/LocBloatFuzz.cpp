// Stripped locations data from arbitrary bytes: the bloat, and whatever it accepts imported.
// A layer the bloat accepts always imports, each list cut to its count.
#include "Engine/Map/Locations/Loc.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    TArray<u8>            out;
    if (!LocDataBloat((u32)copy.size(), copy.data(), &out))
        return 0;
    const std::vector<u8> bloated(out.Ptr(), out.Ptr() + out.Count());
    LocData*              set = LocImport((u32)bloated.size(), bloated.data());
    if (!set)
        std::abort();
    for (const TArray<LocEntry>& list : set->lists)
        if (list.Alloc() != list.Count())
            std::abort();
    LocDestroy(set);
    return 0;
}
