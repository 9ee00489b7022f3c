// DDS files from arbitrary bytes (ImgFileFuzz.h), plain images and cube maps: a cube the probe
// accepts must read all six faces.
#include "ImgFileFuzz.h"

namespace {

u32 s_kind;

bool Probe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    return ImgDdsProbe(data, bytes, format, dims, levels, &s_kind);
}

bool Read(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* bits, u32* palette) {
    if (!ImgDdsRead(data, bytes, format, dims, levels, bits, palette))
        return false;
    if (s_kind != IMG_DDS_CUBE)
        return true;
    void** cube = ImgMemAllocCube(format, dims, levels);
    const bool ok = ImgDdsReadCube(data, bytes, format, dims, levels, cube);
    MemFree(cube);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFileFuzzOne(data, size, Probe, Read);
    return 0;
}
