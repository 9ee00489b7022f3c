// Material data from arbitrary bytes: the holder of the block, the setup against texture,
// cube-mask and transform counts taken from the first bytes, every pass of the fixed-function
// layers at each stage limit from 2 to 8, and the chunk lookups: no assertion, no read outside
// the data, no holder left behind.
#include "Engine/Gr/Material/GrMaterialData.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 4 || size > 0x100000)
        return 0;
    const u32 textureCount   = input[0] & 0xF;
    const u32 cubeMask       = input[1];
    const u32 transformCount = input[2] & 0xF;
    const u32 data           = 3;  // the material data starts here

    u32 transforms[16];
    for (u32 i = 0; i < 16; ++i)
        transforms[i] = 100 + i;
    CIGrMaterialData* holder = IGrMaterialDataFromMemory((u32)(size - data), input + data);
    const IGrMaterialSetup setup = IGrMaterialDataSetup(holder, textureCount, cubeMask, transformCount);
    if (setup.texArrayRange >= QMAT_RANGE_LIMIT)
        std::abort();
    for (u32 limit = 2; limit <= 8; ++limit) {
        constexpr u32  PASSES = 40;
        u32            counts[PASSES];
        DdiShaderStage stages[8];
        bool           last = false;
        for (u32 pass = 0; pass < PASSES && !last; ++pass) {
            counts[pass] = limit;
            if (!IGrMaterialDataPassState(holder, transformCount, transforms, pass, counts, stages, &last))
                break;
            if (counts[pass] < 2 || counts[pass] > limit)
                std::abort();
            for (u32 r = 0; r + 1 < counts[pass]; ++r) {
                const s32 t = stages[r].texTransform;
                if (t != -1 && (t < 100 || t >= (s32)(100 + transformCount)))
                    std::abort();  // a transform that is not the caller's
            }
        }
    }
    for (u32 id : {QMAT_DATA_CHUNK_MATERIAL, QMAT_DATA_CHUNK_LAYERS, QMAT_DATA_CHUNK_SHADER, QmatFourCc('T', 'E', 'C', 'H')}) {
        const auto* chunk = static_cast<const u8*>(IGrMaterialDataChunk(holder, id));
        if (!chunk)
            continue;
        u32 bytes;
        __builtin_memcpy(&bytes, chunk + 4, 4);
        if (chunk < holder->Bytes() || (u64)(chunk - holder->Bytes()) + 8 + bytes > holder->Size())
            std::abort();  // a chunk handed out lies whole inside the data
    }
    for (u32 q = 0; q < QMAT_QUALITIES; ++q)
        IGrMaterialDataQuality(holder, q);
    holder->Release();
    if (IGrMaterialDataLiveCount())
        std::abort();
    return 0;
}
