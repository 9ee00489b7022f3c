// Terrain shadow codes from arbitrary bytes, decoded into a chunk's plane of 272 x 272 bits.
// A plane that decodes is encoded again, and that code decodes to the same plane; the bytes of
// the plane's row gaps (a stride wider than a row) and past its end are never written.
#include "Engine/Map/Terrain/TrnShadowCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr u32 stride = TRN_SHADOW_ROW_BYTES + 2;
    std::vector<u8> plane(stride * TRN_SHADOW_WIDTH + 1, 0x5C);
    if (!TrnShadowDecode((u32)size, data, plane.data(), TRN_SHADOW_WIDTH, stride, TRN_SHADOW_WIDTH))
        return 0;
    for (u32 row = 0; row < TRN_SHADOW_WIDTH; ++row)
        if (plane[row * stride + TRN_SHADOW_ROW_BYTES] != 0x5C || plane[row * stride + TRN_SHADOW_ROW_BYTES + 1] != 0x5C)
            std::abort();
    if (plane.back() != 0x5C)
        std::abort();

    std::vector<u8> code(TRN_SHADOW_MAX_CODE_BYTES);
    u32             written = 0;
    TrnShadowEncode(plane.data(), TRN_SHADOW_WIDTH, stride, TRN_SHADOW_WIDTH, (u32)code.size(), code.data(), &written);
    if (written > size)  // the encoder writes the shortest code of a plane
        std::abort();
    std::vector<u8> again(plane.size(), 0x5C);
    if (!TrnShadowDecode(written, code.data(), again.data(), TRN_SHADOW_WIDTH, stride, TRN_SHADOW_WIDTH) || again != plane)
        std::abort();
    return 0;
}
