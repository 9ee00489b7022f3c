// Texture files from arbitrary bytes: the probe accepts only files whose level records lie
// inside the data, and the reader then stays inside the file and inside image memory of
// exactly the size of the levels it writes.
#include "Engine/Gr/Img/ImgQtex.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000)
        return 0;
    u32 format, levels;
    Coord2u dims;
    if (!ImgQtexProbe(data, (u32)size, &format, &dims, &levels))
        return 0;
    if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN || !levels || levels > ImgQtexCalcLevelCount(&dims) ||
        !dims.x || !dims.y)
        std::abort();

    const u32 blockBytes = (format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA) ? 8 : 16;
    std::vector<std::vector<u8>> memory;
    std::vector<void*> table;
    for (u32 n = 0, w = dims.x, h = dims.y; n < levels; ++n, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        memory.emplace_back((size_t)((w + 3) / 4) * ((h + 3) / 4) * blockBytes);
    for (auto& level : memory)
        table.push_back(level.data());
    if (!ImgQtexRead(data, (u32)size, format, &dims, levels, table.data(), nullptr))
        std::abort();  // the reader must accept every level the probe counted
    return 0;
}
