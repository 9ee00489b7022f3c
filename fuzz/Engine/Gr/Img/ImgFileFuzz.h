// Shared body of the image file fuzz targets: a file the probe accepts must have sane dims and
// levels within the image budget (so that no claim is too large to try), and its reader must
// accept it, read its palette alone when given no levels, and stay inside the file and inside
// image memory of exactly the probed format, dims and levels (the address sanitizer watches
// both).
#pragma once

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgFile.h"

#include <cstdint>
#include <cstdlib>

using ImgFuzzProbe = bool (*)(const void*, u32, u32*, Coord2u*, u32*);
using ImgFuzzReader = bool (*)(const void*, u32, u32, const Coord2u*, u32, void* const*, u32*);

inline void ImgFileFuzzOne(const uint8_t* data, size_t size, ImgFuzzProbe probe, ImgFuzzReader read) {
    if (size > 0x20000)
        return;
    u32 format, levels;
    Coord2u dims;
    if (!probe(data, (u32)size, &format, &dims, &levels))
        return;
    if (format >= GR_FORMATS || !levels || !dims.x || !dims.y || dims.x > IMG_FILE_MAX_DIM ||
        dims.y > IMG_FILE_MAX_DIM || levels > ImgCalcLevelCount(&dims))
        std::abort();
    const bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
    if (ImgFileChainBytes(paletted ? GR_FORMAT_A8R8G8B8 : format, &dims) > IMG_FILE_MAX_IMAGE_BYTES)
        std::abort();
    if (paletted) {
        u32 onlyPalette[256];
        if (!read(data, (u32)size, format, &dims, levels, nullptr, onlyPalette))
            std::abort();
    }
    void* palette = nullptr;
    void** bits = ImgMemAlloc(format, &dims, levels, &palette);
    if (!read(data, (u32)size, format, &dims, levels, bits, paletted ? (u32*)palette : nullptr))
        std::abort();  // the reader must take every file its probe accepts
    MemFree(bits);
}
