// DXT blocks into pixels: every DXT format into A8R8G8B8 and the red-first orders, and a few
// frequent pairs straight into 16- and 8-bit formats. Partial blocks at the right and bottom
// edge write only the pixels inside the rectangle. The fast twins decode with the codec's
// SSE4.1 kernels and store whole blocks as four 16-byte rows.

#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

#include <immintrin.h>

namespace {

template <ImgBltDecodeFn Decode, u32 BlockBytes, u32 DestBytes, ImgBltWriteFn Write>
void BltDecode(u8* dest, const u32*, const u8* lookup, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
               const Coord2u* dims) {
    ImgBltWalkScatter<BlockBytes, DestBytes>(dest, destPitch, source, sourcePitch, dims, Decode,
                                             [lookup](u8* d, u32 p) { Write(d, p, lookup); });
}

// 32-bit destinations, whole blocks stored row by row; Swap exchanges red and blue.
template <ImgBltDecodeFn Decode, u32 BlockBytes, bool Swap>
__attribute__((target("ssse3"))) void BltDecode32Fast(u8* dest, const u32*, const u8*, i32 destPitch,
                                                       const u8* source, const u32*, i32 sourcePitch,
                                                       const Coord2u* dims) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    alignas(16) u32 pixels[16];
    for (u32 by = 0; by < dims->y; by += 4) {
        const u8* s = source + (intptr_t)(by / 4) * sourcePitch;
        u8* row = dest + (intptr_t)by * destPitch;
        const u32 rows = dims->y - by < 4 ? dims->y - by : 4;
        for (u32 bx = 0; bx < dims->x; bx += 4, s += BlockBytes) {
            Decode(s, pixels);
            const u32 columns = dims->x - bx < 4 ? dims->x - bx : 4;
            if (columns == 4) {
                for (u32 k = 0; k < rows; ++k) {
                    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pixels + 4 * k));
                    if constexpr (Swap)
                        v = _mm_shuffle_epi8(v, swap);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + (intptr_t)k * destPitch + 4 * bx), v);
                }
            } else {
                for (u32 k = 0; k < rows; ++k)
                    for (u32 j = 0; j < columns; ++j)
                        ImgBltStore32(row + (intptr_t)k * destPitch + 4 * (bx + j),
                                      Swap ? ImgBltSwapRB(pixels[4 * k + j]) : pixels[4 * k + j]);
            }
        }
    }
}

template <u32 Format>
constexpr ImgBltDecodeFn PLAIN = ImgBltDecodeBlock<Format, DXT_ISA_GENERIC>;
template <u32 Format>
constexpr ImgBltDecodeFn FAST = ImgBltDecodeBlock<Format, DXT_ISA_SSE41>;
template <u32 Format>
constexpr u32 BYTES = ImgBltDxtModesOf(Format).blockBytes;

// A8R8G8B8 (Swap false) or A8B8G8R8 (Swap true) from a DXT format, with its fast twin.
template <u32 Dest, u32 Format, bool Swap>
constexpr ImgBltEntry Into32() {
    return {Dest,
            Format,
            0,
            BltDecode<PLAIN<Format>, BYTES<Format>, 4, Swap ? ImgBltWrite8888Rev : ImgBltWrite8888>,
            BltDecode32Fast<FAST<Format>, BYTES<Format>, Swap>,
            IMG_BLT_ISA_SSE41};
}

template <u32 Dest, u32 Format, u32 DestBytes, ImgBltWriteFn Write>
constexpr ImgBltEntry Packed() {
    return {Dest, Format, 0, BltDecode<PLAIN<Format>, BYTES<Format>, DestBytes, Write>,
            BltDecode<FAST<Format>, BYTES<Format>, DestBytes, Write>, IMG_BLT_ISA_SSE41};
}

const ImgBltEntry s_decode[] = {
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXT1, false>(),
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXT2, false>(),
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXT3, false>(),
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXT4, false>(),
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXT5, false>(),
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXTA, false>(),
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXTL, false>(),
    Into32<GR_FORMAT_A8R8G8B8, GR_FORMAT_DXTN, false>(),

    Packed<GR_FORMAT_R5G6B5, GR_FORMAT_DXT1, 2, ImgBltWrite565>(),
    Packed<GR_FORMAT_L8, GR_FORMAT_DXT1, 1, ImgBltWriteL8>(),
    Packed<GR_FORMAT_A8, GR_FORMAT_DXT1, 1, ImgBltWriteA8>(),
    Packed<GR_FORMAT_A1R5G5B5, GR_FORMAT_DXT1, 2, ImgBltWrite1555>(),
    Packed<GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT2, 2, ImgBltWrite4444>(),
    Packed<GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT3, 2, ImgBltWrite4444>(),
    Packed<GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT4, 2, ImgBltWrite4444>(),
    Packed<GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT5, 2, ImgBltWrite4444>(),
    Packed<GR_FORMAT_R5G6B5, GR_FORMAT_DXTL, 2, ImgBltWrite565>(),
    Packed<GR_FORMAT_A4R4G4B4, GR_FORMAT_DXTA, 2, ImgBltWrite4444>(),

    // Red first: the A8R8G8B8 kernels with red and blue exchanged. DXTN keeps its alpha value
    // in alpha (the DXT5 rule), and white with alpha is the same in both orders.
    Into32<GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT1, true>(),
    Into32<GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT2, true>(),
    Into32<GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT3, true>(),
    Into32<GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT4, true>(),
    Into32<GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT5, true>(),
    Into32<GR_FORMAT_A8B8G8R8, GR_FORMAT_DXTL, true>(),
    {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXTN, 0, BltDecode<PLAIN<GR_FORMAT_DXT5>, 16, 4, ImgBltWrite8888Rev>,
     BltDecode32Fast<FAST<GR_FORMAT_DXT5>, 16, true>, IMG_BLT_ISA_SSE41},
    Into32<GR_FORMAT_A8B8G8R8, GR_FORMAT_DXTA, false>(),
    Packed<GR_FORMAT_B8G8R8, GR_FORMAT_DXT1, 3, ImgBltWrite888Rev>(),
    Packed<GR_FORMAT_B8G8R8, GR_FORMAT_DXT2, 3, ImgBltWrite888Rev>(),
};

}  // namespace

ImgBltTable ImgBltDxtDecodeTable() { return {s_decode, (u32)(sizeof(s_decode) / sizeof(s_decode[0]))}; }
