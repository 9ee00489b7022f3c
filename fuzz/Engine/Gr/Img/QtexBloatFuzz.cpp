// Mip completion of texture files from arbitrary bytes: one call and the stepped form give the
// same result and the same file, and what they write reads back with the full chain.
#include "Engine/Gr/Img/ImgQtex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x2000)
        return 0;
    u32 format, levels;
    Coord2u dims;
    if (!ImgQtexProbe(data, (u32)size, &format, &dims, &levels))
        format = GR_FORMATS;
    TArray<u8> once(65536);
    const int result = ImgQtexBloat((u32)size, data, &once, nullptr);
    TArray<u8> stepped(65536);
    QtexBloatState* state = nullptr;
    int step;
    do
        step = ImgQtexBloat((u32)size, data, &stepped, &state);
    while (state);
    if (step != result)
        std::abort();
    if (!result)
        return 0;
    if (once.Count() != stepped.Count() || std::memcmp(once.Ptr(), stepped.Ptr(), once.Count()))
        std::abort();
    u32 outFormat, outLevels;
    Coord2u outDims;
    if (!ImgQtexProbe(once.Ptr(), once.Count(), &outFormat, &outDims, &outLevels) || outFormat != format ||
        outLevels != ImgQtexCalcLevelCount(&dims))
        std::abort();
    return 0;
}
