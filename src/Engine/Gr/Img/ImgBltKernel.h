// Private to the pixel converters and their tests: the registration tables of the kernel
// families, the arithmetic the families share, and the walks over a rectangle.
//
//   ImgBltIsa, ImgBltIsaSupported     which SIMD twins this processor runs
//   ImgBltEntry, ImgBltTable          one registration: a triple, its plain kernel and its twin
//   ImgBlt*Table                      the constant table of each kernel family
//   ImgBltGatherTables                every family's table, in registration order
//   ImgBltDiv255, ImgBltLuminance, ImgBltSwapRB, ImgBltWeight, ImgBltStraight
//                                     the shared per-pixel arithmetic
//   ImgBltBlendPixel, ImgBltAddSaturate  one pixel over another; channel sums limited to 255
//   ImgBltPack*, ImgBltUnpack*        one pixel to and from A8R8G8B8
//   ImgBltWalkRows, ImgBltWalkGather, ImgBltWalkScatter, ImgBltWalkBlocks
//                                     the four walking orders
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Img/ImgTables.h"

#include <cstring>

// ---- Registration ----------------------------------------------------------------------

enum ImgBltIsa : u32 {
    IMG_BLT_ISA_GENERIC = 0,
    IMG_BLT_ISA_SSSE3   = 1,
    IMG_BLT_ISA_SSE41   = 2,  // SSSE3 and SSE4.1: the DXT codec's fast decoder
    IMG_BLT_ISA_AVX2    = 3,
};
bool ImgBltIsaSupported(ImgBltIsa isa);

// One registered triple. `fast` (or null) gives bit for bit what `plain` gives and is used
// when the processor has `isa`.
struct ImgBltEntry {
    u32 destFormat;
    u32 sourceFormat;
    u32 bltFlags;
    ImgBltKernel plain;
    ImgBltKernel fast;
    ImgBltIsa isa;
};

struct ImgBltTable {
    const ImgBltEntry* entries;
    u32 count;
};

ImgBltTable ImgBltCopyTable();        // same format, plain byte copies
ImgBltTable ImgBltPackTable();        // to and from A8R8G8B8, uncompressed direct pairs
ImgBltTable ImgBltDxtDecodeTable();   // DXT blocks into pixels
ImgBltTable ImgBltDxtEncodeTable();   // pixels into DXT blocks
ImgBltTable ImgBltTranscodeTable();   // DXT blocks into DXT blocks
ImgBltTable ImgBltReversedTable();    // A8B8G8R8, B8G8R8, RG8_SNORM
ImgBltTable ImgBltBlendTable();       // blends into the uncompressed formats
ImgBltTable ImgBltBlendDxtTable();    // blends into DXT blocks

constexpr u32 IMG_BLT_MAX_TABLES = 8;
// Fills tables with every family's table; returns how many.
u32 ImgBltGatherTables(ImgBltTable tables[IMG_BLT_MAX_TABLES]);

// ---- Shared arithmetic -----------------------------------------------------------------

// x / 255 for every u32 x, by multiplication.
inline u32 ImgBltDiv255(u32 x) { return (u32)(((u64)x * 0x80808081u) >> 39); }

inline u32 ImgBltLuminance(u32 r, u32 g, u32 b) { return (14443 * r + 46649 * g + 4701 * b) >> 16; }
inline u32 ImgBltLuminance(u32 argb) { return ImgBltLuminance((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

inline u32 ImgBltSwapRB(u32 p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); }

// Blend weight and 4-bit requantisation of an 8-bit alpha: round(15 A / 255).
inline u32 ImgBltWeight(u32 a) { return ImgBltDiv255(15 * a + 128); }

// Premultiplied colour made straight for its alpha (alpha 0 keeps the colour).
inline u32 ImgBltStraight(u32 p) {
    const u32 a = p >> 24;
    if (!a)
        return p;
    u32 out = p & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        const u32 c = (((p >> shift) & 0xFF) * 255 + a / 2) / a;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

// The source over the destination (both A8R8G8B8, straight): colour weighted by the source
// alpha in sixteenths, alpha the larger of the two.
inline u32 ImgBltBlendPixel(u32 s, u32 d) {
    const u32 sa = s >> 24, da = d >> 24;
    const u32 w = ImgBltWeight(sa);
    const u32* rs = g_alphaBlendTable[w];
    const u32* rd = g_alphaBlendTable[15 - w];
    const u32 rgb = ((rs[(s >> 16) & 0xFF] + rd[(d >> 16) & 0xFF]) << 16) |
                    ((rs[(s >> 8) & 0xFF] + rd[(d >> 8) & 0xFF]) << 8) | (rs[s & 0xFF] + rd[d & 0xFF]);
    return ((sa > da ? sa : da) << 24) | rgb;
}

// a + b in each of the three low bytes, each limited to 255; the carries out of the bytes
// become masks instead of spilling into the byte above.
inline u32 ImgBltAddSaturate(u32 a, u32 b) {
    const u32 sum = a + b;
    const u32 carries = (a ^ b ^ sum) & 0x01010100u;
    const u32 mask = carries - (carries >> 8);
    return ((sum | mask) - carries) | mask;
}

inline u32 ImgBltDn4(u32 a) { return g_imgPrecTable[IMG_PREC_DN_4_8 + a]; }
inline u32 ImgBltDn5(u32 a) { return g_imgPrecTable[IMG_PREC_DN_5_8 + a]; }
inline u32 ImgBltDn6(u32 a) { return g_imgPrecTable[IMG_PREC_DN_6_8 + a]; }
inline u32 ImgBltUp4(u32 v) { return g_imgPrecTable[IMG_PREC_UP_8_4 + v]; }
inline u32 ImgBltUp5(u32 v) { return g_imgPrecTable[IMG_PREC_UP_8_5 + v]; }
inline u32 ImgBltUp6(u32 v) { return g_imgPrecTable[IMG_PREC_UP_8_6 + v]; }

inline u16 ImgBltLoad16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline u32 ImgBltLoad32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void ImgBltStore16(u8* p, u32 v) {
    const u16 w = (u16)v;
    std::memcpy(p, &w, 2);
}
inline void ImgBltStore32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// ---- Packing from A8R8G8B8 -------------------------------------------------------------

inline u32 ImgBltPack4444(u32 p) {
    return (ImgBltDn4(p >> 24) << 12) | (ImgBltDn4((p >> 16) & 0xFF) << 8) | (ImgBltDn4((p >> 8) & 0xFF) << 4) |
           ImgBltDn4(p & 0xFF);
}
inline u32 ImgBltPack555(u32 p) {
    return (ImgBltDn5((p >> 16) & 0xFF) << 10) | (ImgBltDn5((p >> 8) & 0xFF) << 5) | ImgBltDn5(p & 0xFF);
}
inline u32 ImgBltPack1555(u32 p) { return ((p >> 16) & 0x8000u) | ImgBltPack555(p); }
inline u32 ImgBltPack565(u32 p) {
    return (ImgBltDn5((p >> 16) & 0xFF) << 11) | (ImgBltDn6((p >> 8) & 0xFF) << 5) | ImgBltDn5(p & 0xFF);
}
// Index of a pixel in a destination palette through its inverse table.
inline u32 ImgBltPaletteIndex(u32 p, const u8* lookup) {
    return (p & 0x80000000u) ? lookup[ImgBltPack565(p)] : lookup[65536];
}

// ---- Unpacking into A8R8G8B8 -----------------------------------------------------------

inline u32 ImgBltUnpack4444(u32 v) {
    return (ImgBltUp4(v >> 12) << 24) | (ImgBltUp4((v >> 8) & 0xF) << 16) | (ImgBltUp4((v >> 4) & 0xF) << 8) |
           ImgBltUp4(v & 0xF);
}
inline u32 ImgBltUnpack555(u32 v) {
    return (ImgBltUp5((v >> 10) & 0x1F) << 16) | (ImgBltUp5((v >> 5) & 0x1F) << 8) | ImgBltUp5(v & 0x1F);
}
inline u32 ImgBltUnpack565(u32 v) {
    return 0xFF000000u | (ImgBltUp5(v >> 11) << 16) | (ImgBltUp6((v >> 5) & 0x3F) << 8) | ImgBltUp5(v & 0x1F);
}

// ---- Walks -----------------------------------------------------------------------------

// Order 1, pixel rows: op(destPixel, sourcePixel) for every pixel.
template <u32 DestBytes, u32 SourceBytes, class Op>
inline void ImgBltWalkRows(u8* dest, i32 destPitch, const u8* source, i32 sourcePitch, const Coord2u* dims, Op op) {
    for (u32 y = 0; y < dims->y; ++y) {
        u8* d = dest + (intptr_t)y * destPitch;
        const u8* s = source + (intptr_t)y * sourcePitch;
        for (u32 x = 0; x < dims->x; ++x, d += DestBytes, s += SourceBytes)
            op(d, s);
    }
}

// Order 2, pixels into blocks: read(sourcePixel) gives an A8R8G8B8 pixel; a position outside
// the rectangle repeats the pixel gathered before it. block(destBlock, pixels) encodes one
// block and returns its bytes.
template <u32 SourceBytes, class Read, class Block>
inline void ImgBltWalkGather(u8* dest, i32 destPitch, const u8* source, i32 sourcePitch, const Coord2u* dims,
                             Read read, Block block) {
    u32 pixels[16];
    for (u32 by = 0; by < dims->y; by += 4) {
        u8* d = dest + (intptr_t)(by / 4) * destPitch;
        for (u32 bx = 0; bx < dims->x; bx += 4) {
            u32 last = 0;
            for (u32 k = 0; k < 4; ++k) {
                const u8* row = source + (intptr_t)(by + k) * sourcePitch;
                for (u32 j = 0; j < 4; ++j) {
                    if (by + k < dims->y && bx + j < dims->x)
                        last = read(row + (bx + j) * SourceBytes);
                    pixels[4 * k + j] = last;
                }
            }
            d += block(d, pixels);
        }
    }
}

// Order 3, blocks into pixels: decode(sourceBlock, pixels) fills 16 pixels; write(destPixel,
// pixel) stores the ones inside the rectangle.
template <u32 BlockBytes, u32 DestBytes, class Decode, class Write>
inline void ImgBltWalkScatter(u8* dest, i32 destPitch, const u8* source, i32 sourcePitch, const Coord2u* dims,
                              Decode decode, Write write) {
    u32 pixels[16];
    for (u32 by = 0; by < dims->y; by += 4) {
        const u8* s = source + (intptr_t)(by / 4) * sourcePitch;
        const u32 rows = dims->y - by < 4 ? dims->y - by : 4;
        for (u32 bx = 0; bx < dims->x; bx += 4, s += BlockBytes) {
            decode(s, pixels);
            const u32 columns = dims->x - bx < 4 ? dims->x - bx : 4;
            for (u32 k = 0; k < rows; ++k) {
                u8* d = dest + (intptr_t)(by + k) * destPitch + bx * DestBytes;
                for (u32 j = 0; j < columns; ++j)
                    write(d + j * DestBytes, pixels[4 * k + j]);
            }
        }
    }
}

// Order 4, blocks into blocks: op(destBlock, sourceBlock) for every block.
template <u32 DestBlockBytes, u32 SourceBlockBytes, class Op>
inline void ImgBltWalkBlocks(u8* dest, i32 destPitch, const u8* source, i32 sourcePitch, const Coord2u* dims, Op op) {
    const u32 columns = (dims->x + 3) / 4, rows = (dims->y + 3) / 4;
    for (u32 by = 0; by < rows; ++by) {
        u8* d = dest + (intptr_t)by * destPitch;
        const u8* s = source + (intptr_t)by * sourcePitch;
        for (u32 bx = 0; bx < columns; ++bx, d += DestBlockBytes, s += SourceBlockBytes)
            op(d, s);
    }
}
