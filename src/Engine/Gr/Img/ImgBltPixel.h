// Private to the pixel converters: one pixel of each uncompressed format read into A8R8G8B8
// and written out of it, and the SIMD twins of the busiest pixel kernels.
//
//   ImgBltRead*     (pixel bytes, source palette) -> A8R8G8B8
//   ImgBltWrite*    (pixel bytes, A8R8G8B8, destination palette's inverse table)
//   ImgBltPixels    the plain kernel of one reader and one writer
//   ImgBlt*Fast     SIMD twins (ImgBltSimd.cpp), equal bit for bit to their plain kernels
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgBltKernel.h"

using ImgBltReadFn = u32 (*)(const u8* s, const u32* palette);
using ImgBltWriteFn = void (*)(u8* d, u32 p, const u8* lookup);

// ---- Readers ---------------------------------------------------------------------------

inline u32 ImgBltRead8888(const u8* s, const u32*) { return ImgBltLoad32(s); }
inline u32 ImgBltReadX888(const u8* s, const u32*) { return ImgBltLoad32(s) | 0xFF000000u; }
inline u32 ImgBltRead4444(const u8* s, const u32*) { return ImgBltUnpack4444(ImgBltLoad16(s)); }
inline u32 ImgBltRead1555(const u8* s, const u32*) {
    const u32 v = ImgBltLoad16(s);
    return ((v & 0x8000u) ? 0xFF000000u : 0) | ImgBltUnpack555(v);
}
inline u32 ImgBltReadX555(const u8* s, const u32*) { return 0xFF000000u | ImgBltUnpack555(ImgBltLoad16(s)); }
inline u32 ImgBltRead888(const u8* s, const u32*) { return 0xFF000000u | ((u32)s[2] << 16) | ((u32)s[1] << 8) | s[0]; }
inline u32 ImgBltRead565(const u8* s, const u32*) { return ImgBltUnpack565(ImgBltLoad16(s)); }
// The low 8 bits of floor(255 f), the product rounded to single precision first.
inline u32 ImgBltReadR32F(const u8* s, const u32*) {
    float f;
    std::memcpy(&f, s, 4);
    const float product = f * 255.0f;
    const u32 v = MathFloorU(product) & 0xFF;
    return 0xFF000000u | (v * 0x010101u);
}
inline u32 ImgBltReadA8L8(const u8* s, const u32*) { return ((u32)s[1] << 24) | (s[0] * 0x010101u); }
inline u32 ImgBltReadA4L4(const u8* s, const u32*) {
    return (ImgBltUp4(s[0] >> 4) << 24) | (ImgBltUp4(s[0] & 0xF) * 0x010101u);
}
inline u32 ImgBltReadAL8(const u8* s, const u32*) { return s[0] * 0x01010101u; }
inline u32 ImgBltReadL8(const u8* s, const u32*) { return 0xFF000000u | (s[0] * 0x010101u); }
inline u32 ImgBltReadA8(const u8* s, const u32*) { return ((u32)s[0] << 24) | 0x00FFFFFFu; }
inline u32 ImgBltReadP8(const u8* s, const u32* palette) { return palette[s[0]]; }
inline u32 ImgBltReadV8U8(const u8* s, const u32*) {
    return 0xFF0000FFu | ((u32)(s[0] ^ 0x80) << 16) | ((u32)(s[1] ^ 0x80) << 8);
}

// ---- Writers ---------------------------------------------------------------------------

inline void ImgBltWrite8888(u8* d, u32 p, const u8*) { ImgBltStore32(d, p); }
inline void ImgBltWrite4444(u8* d, u32 p, const u8*) { ImgBltStore16(d, ImgBltPack4444(p)); }
inline void ImgBltWrite1555(u8* d, u32 p, const u8*) { ImgBltStore16(d, ImgBltPack1555(p)); }
inline void ImgBltWriteX555(u8* d, u32 p, const u8*) { ImgBltStore16(d, ImgBltPack555(p)); }
inline void ImgBltWrite565(u8* d, u32 p, const u8*) { ImgBltStore16(d, ImgBltPack565(p)); }
inline void ImgBltWrite888(u8* d, u32 p, const u8*) {
    d[0] = (u8)p;
    d[1] = (u8)(p >> 8);
    d[2] = (u8)(p >> 16);
}
inline void ImgBltWriteA8L8(u8* d, u32 p, const u8*) {
    d[0] = (u8)ImgBltLuminance(p);
    d[1] = (u8)(p >> 24);
}
inline void ImgBltWriteA4L4(u8* d, u32 p, const u8*) { d[0] = (u8)((ImgBltDn4(p >> 24) << 4) | ImgBltDn4(ImgBltLuminance(p))); }
inline void ImgBltWriteL8(u8* d, u32 p, const u8*) { d[0] = (u8)ImgBltLuminance(p); }
inline void ImgBltWriteA8(u8* d, u32 p, const u8*) { d[0] = (u8)(p >> 24); }
inline void ImgBltWriteP8(u8* d, u32 p, const u8* lookup) { d[0] = (u8)ImgBltPaletteIndex(p, lookup); }
inline void ImgBltWriteV8U8(u8* d, u32 p, const u8*) {
    d[0] = (u8)((p >> 16) ^ 0x80);
    d[1] = (u8)((p >> 8) ^ 0x80);
}
// Reversed byte orders: A8B8G8R8 and the bytes red, green, blue.
inline void ImgBltWrite8888Rev(u8* d, u32 p, const u8*) { ImgBltStore32(d, ImgBltSwapRB(p)); }
inline void ImgBltWrite888Rev(u8* d, u32 p, const u8*) {
    d[0] = (u8)(p >> 16);
    d[1] = (u8)(p >> 8);
    d[2] = (u8)p;
}

// ---- Plain kernels ---------------------------------------------------------------------

// Reads every pixel into A8R8G8B8 and writes it out again, row by row.
template <u32 DestBytes, u32 SourceBytes, ImgBltReadFn Read, ImgBltWriteFn Write>
void ImgBltPixels(u8* dest, const u32*, const u8* lookup, i32 destPitch, const u8* source, const u32* palette,
                  i32 sourcePitch, const Coord2u* dims) {
    ImgBltWalkRows<DestBytes, SourceBytes>(dest, destPitch, source, sourcePitch, dims,
                                           [&](u8* d, const u8* s) { Write(d, Read(s, palette), lookup); });
}

// ---- SIMD twins ------------------------------------------------------------------------

#define IMG_BLT_KERNEL_ARGS                                                                                   \
    u8 *dest, const u32 *destPalette, const u8 *destPaletteLookup, i32 destPitch, const u8 *source,           \
        const u32 *sourcePalette, i32 sourcePitch, const Coord2u *dims

void ImgBltPack4444Fast(IMG_BLT_KERNEL_ARGS);  // A4R4G4B4 <- A8R8G8B8
void ImgBltPack1555Fast(IMG_BLT_KERNEL_ARGS);  // A1R5G5B5 <- A8R8G8B8
void ImgBltPackX555Fast(IMG_BLT_KERNEL_ARGS);  // X1R5G5B5 <- A8R8G8B8
void ImgBltPack565Fast(IMG_BLT_KERNEL_ARGS);   // R5G6B5 <- A8R8G8B8
void ImgBltSwapRBFast(IMG_BLT_KERNEL_ARGS);    // A8B8G8R8 <-> A8R8G8B8
void ImgBltBlend8888Fast(IMG_BLT_KERNEL_ARGS); // A8R8G8B8 (or X8R8G8B8) blended onto itself
// ImgBltBlendPixel of the 16 pixels of a block, each over under[j] in place; keepAlpha keeps
// under's alpha.
void ImgBltBlendBlockFast(u32 under[16], const u32 over[16], bool keepAlpha);
