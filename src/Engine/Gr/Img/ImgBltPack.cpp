// Kernels between A8R8G8B8 and the uncompressed formats, and the direct kernels between other
// uncompressed formats. Each is the composition of one pixel reader (into A8R8G8B8) and one
// pixel writer (out of it); a direct kernel composes the two of its formats in one pass.

#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

namespace {

// One row into A8R8G8B8 with no SIMD twin. `bytes` is the source pixel's size and must match what
// `read` loads, since the walk advances by it: R8G8B8 passes 3 and becomes ImgBltPixels<4, 3,
// ImgBltRead888, ImgBltWrite8888>.
#define INTO(source, bytes, read) \
    {GR_FORMAT_A8R8G8B8, source, 0, ImgBltPixels<4, bytes, read, ImgBltWrite8888>, nullptr, IMG_BLT_ISA_GENERIC}
// The opposite direction, where `bytes` is the destination pixel's size. Pairs that have a twin
// are written out in full in the table, because this macro fixes `fast` to null.
#define OUTOF(dest, bytes, write) \
    {dest, GR_FORMAT_A8R8G8B8, 0, ImgBltPixels<bytes, 4, ImgBltRead8888, write>, nullptr, IMG_BLT_ISA_GENERIC}

// P8 rows depend on the call's palette arguments: reading indexes the source palette, and writing
// needs an inverse table of at least 65537 bytes, since alpha below 128 takes entry 65536. AL8 is
// not symmetric: reading copies its byte into all four channels, writing stores luminance and
// drops alpha. A8 reads as white, so alpha 0x80 becomes 0x8FFF in A4R4G4B4.
const ImgBltEntry s_pack[] = {
    INTO(GR_FORMAT_X8R8G8B8, 4, ImgBltReadX888),
    INTO(GR_FORMAT_A4R4G4B4, 2, ImgBltRead4444),
    INTO(GR_FORMAT_A1R5G5B5, 2, ImgBltRead1555),
    INTO(GR_FORMAT_R8G8B8, 3, ImgBltRead888),
    INTO(GR_FORMAT_R5G6B5, 2, ImgBltRead565),
    INTO(GR_FORMAT_X1R5G5B5, 2, ImgBltReadX555),
    INTO(GR_FORMAT_R32F, 4, ImgBltReadR32F),
    INTO(GR_FORMAT_A8L8, 2, ImgBltReadA8L8),
    INTO(GR_FORMAT_A4L4, 1, ImgBltReadA4L4),
    INTO(GR_FORMAT_AL8, 1, ImgBltReadAL8),
    INTO(GR_FORMAT_L8, 1, ImgBltReadL8),
    INTO(GR_FORMAT_A8, 1, ImgBltReadA8),
    INTO(GR_FORMAT_P8, 1, ImgBltReadP8),
    INTO(GR_FORMAT_V8U8, 2, ImgBltReadV8U8),

    {GR_FORMAT_X8R8G8B8, GR_FORMAT_A8R8G8B8, 0, ImgBltPixels<4, 4, ImgBltRead8888, ImgBltWrite8888>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_A4R4G4B4, GR_FORMAT_A8R8G8B8, 0, ImgBltPixels<2, 4, ImgBltRead8888, ImgBltWrite4444>,
     ImgBltPack4444Fast, IMG_BLT_ISA_AVX2},
    {GR_FORMAT_A1R5G5B5, GR_FORMAT_A8R8G8B8, 0, ImgBltPixels<2, 4, ImgBltRead8888, ImgBltWrite1555>,
     ImgBltPack1555Fast, IMG_BLT_ISA_AVX2},
    OUTOF(GR_FORMAT_R8G8B8, 3, ImgBltWrite888),
    {GR_FORMAT_R5G6B5, GR_FORMAT_A8R8G8B8, 0, ImgBltPixels<2, 4, ImgBltRead8888, ImgBltWrite565>, ImgBltPack565Fast,
     IMG_BLT_ISA_AVX2},
    {GR_FORMAT_X1R5G5B5, GR_FORMAT_A8R8G8B8, 0, ImgBltPixels<2, 4, ImgBltRead8888, ImgBltWriteX555>,
     ImgBltPackX555Fast, IMG_BLT_ISA_AVX2},
    OUTOF(GR_FORMAT_A8L8, 2, ImgBltWriteA8L8),
    OUTOF(GR_FORMAT_A4L4, 1, ImgBltWriteA4L4),
    OUTOF(GR_FORMAT_AL8, 1, ImgBltWriteL8),
    OUTOF(GR_FORMAT_L8, 1, ImgBltWriteL8),
    OUTOF(GR_FORMAT_A8, 1, ImgBltWriteA8),
    OUTOF(GR_FORMAT_P8, 1, ImgBltWriteP8),
    OUTOF(GR_FORMAT_V8U8, 2, ImgBltWriteV8U8),

    {GR_FORMAT_R8G8B8, GR_FORMAT_P8, 0, ImgBltPixels<3, 1, ImgBltReadP8, ImgBltWrite888>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_R5G6B5, GR_FORMAT_L8, 0, ImgBltPixels<2, 1, ImgBltReadL8, ImgBltWrite565>, nullptr,
     IMG_BLT_ISA_GENERIC},
    {GR_FORMAT_A4R4G4B4, GR_FORMAT_A8, 0, ImgBltPixels<2, 1, ImgBltReadA8, ImgBltWrite4444>, nullptr,
     IMG_BLT_ISA_GENERIC},
};

#undef INTO
#undef OUTOF

}  // namespace

// The count follows the array, so a new row needs no other edit; the entries have static storage
// and outlive every caller.
ImgBltTable ImgBltPackTable() { return {s_pack, (u32)(sizeof(s_pack) / sizeof(s_pack[0]))}; }
