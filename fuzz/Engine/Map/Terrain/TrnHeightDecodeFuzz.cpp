// Terrain height records from arbitrary bytes. The first byte picks the terrain's size (1 or 2
// chunks each way); the rest is the record. A decode either fails and leaves the cursor and the
// output alone, or moves the cursor no further than the end and appends exactly the heights of
// every tile, each a whole number (the transform is integer).
#include "Engine/Map/Terrain/TrnHeightCodec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const TrnDims dims{CHUNK_SIZE * (1 + (data[0] & 1)), CHUNK_SIZE * (1 + ((data[0] >> 1) & 1))};
    const u8*     begin  = data + 1;
    const u8*     end    = data + size;
    const u8*     cursor = begin;
    TArray<u8>    out;
    out.Add(0xA7);
    const bool ok = TrnHeightDecode(dims, &cursor, end, &out);
    if (!ok) {
        if (cursor != begin || out.Count() != 1)
            std::abort();
        return 0;
    }
    if (cursor <= begin || cursor > end || out.Count() != 1 + dims.x * dims.y * 4 || out[0] != 0xA7)
        std::abort();
    for (u32 i = 0; i < dims.x * dims.y; ++i) {
        float h;
        std::memcpy(&h, out.Ptr() + 1 + 4 * i, 4);
        if (h != std::floor(h) || std::fabs(h) > 1e7f)
            std::abort();
    }
    return 0;
}
