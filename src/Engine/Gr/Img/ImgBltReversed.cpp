// Kernels for the byte orders the OpenGL ES 3 back end uploads: red first in memory
// (A8B8G8R8, B8G8R8) and the two signed components of V8U8 exchanged (RG8_SNORM). Each is the
// matching kernel into A8R8G8B8 (or out of it) with red and blue exchanged in its output.

#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

namespace {

// The palette's entries exchanged once per call, then one look-up per pixel.
void BltP8ToRev(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32* palette,
                i32 sourcePitch, const Coord2u* dims) {
    u32 swapped[256];
    for (u32 i = 0; i < 256; ++i)
        swapped[i] = ImgBltSwapRB(palette[i]);
    ImgBltWalkRows<4, 1>(dest, destPitch, source, sourcePitch, dims,
                         [&](u8* d, const u8* s) { ImgBltStore32(d, swapped[s[0]]); });
}

void BltV8U8ToSnorm(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                    const Coord2u* dims) {
    ImgBltWalkRows<2, 2>(dest, destPitch, source, sourcePitch, dims, [](u8* d, const u8* s) {
        const u8 low = s[0], high = s[1];
        d[0] = high;
        d[1] = low;
    });
}

constexpr ImgBltKernel SWAP_RB = ImgBltPixels<4, 4, ImgBltRead8888, ImgBltWrite8888Rev>;

const ImgBltEntry s_reversed[] = {
    {GR_FORMAT_A8B8G8R8, GR_FORMAT_A8R8G8B8, 0, SWAP_RB, ImgBltSwapRBFast, IMG_BLT_ISA_AVX2},
    {GR_FORMAT_A8R8G8B8, GR_FORMAT_A8B8G8R8, 0, SWAP_RB, ImgBltSwapRBFast, IMG_BLT_ISA_AVX2},
    {GR_FORMAT_A8B8G8R8, GR_FORMAT_A4R4G4B4, 0, ImgBltPixels<4, 2, ImgBltRead4444, ImgBltWrite8888Rev>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_A8B8G8R8, GR_FORMAT_P8, 0, BltP8ToRev, nullptr, IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_B8G8R8, GR_FORMAT_A8R8G8B8, 0, ImgBltPixels<3, 4, ImgBltRead8888, ImgBltWrite888Rev>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_B8G8R8, GR_FORMAT_R8G8B8, 0, ImgBltPixels<3, 3, ImgBltRead888, ImgBltWrite888Rev>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_RG8_SNORM, GR_FORMAT_V8U8, 0, BltV8U8ToSnorm, nullptr, IMG_BLT_ISA_GENERIC},
};

}  // namespace

ImgBltTable ImgBltReversedTable() { return {s_reversed, (u32)(sizeof(s_reversed) / sizeof(s_reversed[0]))}; }
