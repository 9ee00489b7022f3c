// Copy kernels: conversions that change nothing in the data move bytes, one move for a
// rectangle whose rows are contiguous in both images, else one per row.

#include "Engine/Gr/Img/ImgBltKernel.h"

#include <cstring>

namespace {

// Unit: bytes of a pixel (Block = 1) or of a 4 x 4 block (Block = 4).
template <u32 UnitBytes, u32 Block>
void BltCopy(u8* dest, const u32*, const u8*, i32 destPitch, const u8* source, const u32*, i32 sourcePitch,
             const Coord2u* dims) {
    const size_t rowBytes = (size_t)((dims->x + Block - 1) / Block) * UnitBytes;
    const u32 rows = (dims->y + Block - 1) / Block;
    if (!rowBytes || !rows)
        return;
    if (destPitch == (i32)rowBytes && sourcePitch == (i32)rowBytes) {
        std::memmove(dest, source, rowBytes * rows);
        return;
    }
    for (u32 y = 0; y < rows; ++y, dest += destPitch, source += sourcePitch)
        std::memmove(dest, source, rowBytes);
}

constexpr ImgBltKernel COPY32 = BltCopy<4, 1>;
constexpr ImgBltKernel COPY24 = BltCopy<3, 1>;
constexpr ImgBltKernel COPY16 = BltCopy<2, 1>;
constexpr ImgBltKernel COPY8 = BltCopy<1, 1>;
constexpr ImgBltKernel COPY_BLOCK8 = BltCopy<8, 4>;
constexpr ImgBltKernel COPY_BLOCK16 = BltCopy<16, 4>;

#define COPY(format, flags, kernel) {format, format, flags, kernel, nullptr, IMG_BLT_ISA_GENERIC}

const ImgBltEntry s_copies[] = {
    COPY(GR_FORMAT_A8R8G8B8, 0, COPY32),
    COPY(GR_FORMAT_X8R8G8B8, 0, COPY32),
    COPY(GR_FORMAT_R32F, 0, COPY32),
    COPY(GR_FORMAT_R8G8B8, 0, COPY24),
    COPY(GR_FORMAT_A4R4G4B4, 0, COPY16),
    COPY(GR_FORMAT_A1R5G5B5, 0, COPY16),
    COPY(GR_FORMAT_R5G6B5, 0, COPY16),
    COPY(GR_FORMAT_X1R5G5B5, 0, COPY16),
    COPY(GR_FORMAT_A8L8, 0, COPY16),
    COPY(GR_FORMAT_V8U8, 0, COPY16),
    COPY(GR_FORMAT_A4L4, 0, COPY8),
    COPY(GR_FORMAT_AL8, 0, COPY8),
    COPY(GR_FORMAT_L8, 0, COPY8),
    COPY(GR_FORMAT_A8, 0, COPY8),
    COPY(GR_FORMAT_P8, 0, COPY8),
    COPY(GR_FORMAT_DXT1, 0, COPY_BLOCK8),
    COPY(GR_FORMAT_DXTA, 0, COPY_BLOCK8),
    COPY(GR_FORMAT_DXT2, 0, COPY_BLOCK16),
    COPY(GR_FORMAT_DXT3, 0, COPY_BLOCK16),
    COPY(GR_FORMAT_DXT4, 0, COPY_BLOCK16),
    COPY(GR_FORMAT_DXT5, 0, COPY_BLOCK16),
    COPY(GR_FORMAT_DXTL, 0, COPY_BLOCK16),
    COPY(GR_FORMAT_DXTN, 0, COPY_BLOCK16),
    // Blending into a format without alpha, and alpha-only or brightness blocks onto their
    // own kind, replaces the destination.
    COPY(GR_FORMAT_R8G8B8, GR_BLT_BLEND, COPY24),
    COPY(GR_FORMAT_R5G6B5, GR_BLT_BLEND, COPY16),
    COPY(GR_FORMAT_X1R5G5B5, GR_BLT_BLEND, COPY16),
    COPY(GR_FORMAT_V8U8, GR_BLT_BLEND, COPY16),
    COPY(GR_FORMAT_L8, GR_BLT_BLEND, COPY8),
    COPY(GR_FORMAT_DXTA, GR_BLT_BLEND, COPY_BLOCK8),
    COPY(GR_FORMAT_DXTL, GR_BLT_BLEND, COPY_BLOCK16),
};

#undef COPY

}  // namespace

ImgBltTable ImgBltCopyTable() { return {s_copies, (u32)(sizeof(s_copies) / sizeof(s_copies[0]))}; }
