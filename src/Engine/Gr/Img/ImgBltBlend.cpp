// Blends into the uncompressed formats: a format onto itself and A8R8G8B8 onto the others.
// Both pixels are widened to A8R8G8B8, the source is drawn over the destination by its alpha
// in sixteenths (ImgBltBlendPixel: colour from the alpha blend table, alpha the larger of the
// two) and the result is packed back. A1R5G5B5 and P8 onto themselves follow their one-bit
// alpha: an opaque source pixel replaces the destination, a transparent one keeps it.

#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

namespace {

template <u32 DestBytes, u32 SourceBytes, ImgBltReadFn ReadDest, ImgBltReadFn ReadSource, ImgBltWriteFn Write>
void BltBlend(u8* dest, const u32* destPalette, const u8* lookup, i32 destPitch, const u8* source,
              const u32* sourcePalette, i32 sourcePitch, const Coord2u* dims) {
    ImgBltWalkRows<DestBytes, SourceBytes>(dest, destPitch, source, sourcePitch, dims, [&](u8* d, const u8* s) {
        Write(d, ImgBltBlendPixel(ReadSource(s, sourcePalette), ReadDest(d, destPalette)), lookup);
    });
}

void BltBlend1555(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
                  const Coord2u* dims) {
    ImgBltWalkRows<2, 2>(dest, destPitch, source, sourcePitch, dims, [](u8* d, const u8* s) {
        const u32 v = ImgBltLoad16(s);
        if (v & 0x8000u)
            ImgBltStore16(d, v);
    });
}

// Every destination pixel is quantised again, the ones under a transparent source included:
// the destination palette's own colour goes through its inverse table.
void BltBlendP8(u8* dest, const u32* destPalette, const u8* lookup, i32 destPitch, const u8* source,
                const u32* sourcePalette, i32 sourcePitch, const Coord2u* dims) {
    ImgBltWalkRows<1, 1>(dest, destPitch, source, sourcePitch, dims, [&](u8* d, const u8* s) {
        const u32 c = sourcePalette[s[0]];
        d[0] = (u8)ImgBltPaletteIndex((c >> 24) >= 128 ? c : destPalette[d[0]], lookup);
    });
}

// The same format on both sides.
template <u32 Bytes, ImgBltReadFn Read, ImgBltWriteFn Write>
constexpr ImgBltEntry Onto(u32 format) {
    return {format, format, GR_BLT_BLEND, BltBlend<Bytes, Bytes, Read, Read, Write>, nullptr, IMG_BLT_ISA_GENERIC};
}
// A8R8G8B8 over another format.
template <u32 Bytes, ImgBltReadFn ReadDest, ImgBltWriteFn Write>
constexpr ImgBltEntry OntoFromArgb(u32 format) {
    return {format, GR_FORMAT_A8R8G8B8, GR_BLT_BLEND, BltBlend<Bytes, 4, ReadDest, ImgBltRead8888, Write>, nullptr,
            IMG_BLT_ISA_GENERIC};
}

constexpr ImgBltKernel BLT_BLEND_8888 = BltBlend<4, 4, ImgBltRead8888, ImgBltRead8888, ImgBltWrite8888>;

const ImgBltEntry s_blend[] = {
    // The X8R8G8B8 kernels are the A8R8G8B8 one: the top byte weighs the blend and takes the maximum.
    {GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, GR_BLT_BLEND, BLT_BLEND_8888, ImgBltBlend8888Fast, IMG_BLT_ISA_AVX2},
    {GR_FORMAT_X8R8G8B8, GR_FORMAT_X8R8G8B8, GR_BLT_BLEND, BLT_BLEND_8888, ImgBltBlend8888Fast, IMG_BLT_ISA_AVX2},
    Onto<2, ImgBltRead4444, ImgBltWrite4444>(GR_FORMAT_A4R4G4B4),
    {GR_FORMAT_A1R5G5B5, GR_FORMAT_A1R5G5B5, GR_BLT_BLEND, BltBlend1555, nullptr, IMG_BLT_ISA_GENERIC},
    Onto<2, ImgBltReadA8L8, ImgBltWriteA8L8>(GR_FORMAT_A8L8),
    Onto<1, ImgBltReadA4L4, ImgBltWriteA4L4>(GR_FORMAT_A4L4),
    // A byte that is both luminance and alpha weighs itself; the packing keeps the luminance.
    Onto<1, ImgBltReadAL8, ImgBltWriteL8>(GR_FORMAT_AL8),
    Onto<1, ImgBltReadA8, ImgBltWriteA8>(GR_FORMAT_A8),
    {GR_FORMAT_P8, GR_FORMAT_P8, GR_BLT_BLEND, BltBlendP8, nullptr, IMG_BLT_ISA_GENERIC},

    {GR_FORMAT_X8R8G8B8, GR_FORMAT_A8R8G8B8, GR_BLT_BLEND, BLT_BLEND_8888, ImgBltBlend8888Fast, IMG_BLT_ISA_AVX2},
    OntoFromArgb<2, ImgBltRead4444, ImgBltWrite4444>(GR_FORMAT_A4R4G4B4),
    OntoFromArgb<2, ImgBltRead1555, ImgBltWrite1555>(GR_FORMAT_A1R5G5B5),
    OntoFromArgb<3, ImgBltRead888, ImgBltWrite888>(GR_FORMAT_R8G8B8),
    OntoFromArgb<2, ImgBltRead565, ImgBltWrite565>(GR_FORMAT_R5G6B5),
    OntoFromArgb<2, ImgBltReadX555, ImgBltWriteX555>(GR_FORMAT_X1R5G5B5),
    OntoFromArgb<2, ImgBltReadA8L8, ImgBltWriteA8L8>(GR_FORMAT_A8L8),
    OntoFromArgb<1, ImgBltReadA4L4, ImgBltWriteA4L4>(GR_FORMAT_A4L4),
    OntoFromArgb<1, ImgBltReadAL8, ImgBltWriteL8>(GR_FORMAT_AL8),
    OntoFromArgb<1, ImgBltReadL8, ImgBltWriteL8>(GR_FORMAT_L8),
    OntoFromArgb<1, ImgBltReadA8, ImgBltWriteA8>(GR_FORMAT_A8),
    OntoFromArgb<1, ImgBltReadP8, ImgBltWriteP8>(GR_FORMAT_P8),
};

}  // namespace

ImgBltTable ImgBltBlendTable() { return {s_blend, (u32)(sizeof(s_blend) / sizeof(s_blend[0]))}; }
