// Image files of every format from arbitrary bytes through the graphics core's reader, with and
// without a palette, and through the cube reader: no crash, no read outside the data, nothing
// leaked, outputs reset on failure.
#include "Engine/Gr/GrImage.h"

#include "Engine/Gr/Img/ImgFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000)
        return 0;
    u32 dims[2];
    u32 levels;
    if (!GrImageReadMemory((u32)size, data, nullptr, nullptr, nullptr, dims, &levels)) {
        if (dims[0] || dims[1] || levels)
            std::abort();
        return 0;
    }
    void* bits = nullptr;
    void* palette = nullptr;
    u32 format;
    if (!GrImageReadMemory((u32)size, data, &bits, nullptr, &format, dims, &levels) || !bits ||
        (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        std::abort();
    GrImageFree(bits);
    if (!GrImageReadMemory((u32)size, data, &bits, &palette, &format, dims, &levels) || !bits)
        std::abort();
    GrImageFree(bits);
    if (GrImageReadCubeMemory((u32)size, data, &bits, &format, dims, &levels))
        GrImageFree(bits);
    return 0;
}
