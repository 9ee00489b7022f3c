// Mirroring images in place: horizontally, vertically or both (a half turn), every mip level,
// every pixel format. DXT levels are mirrored without decoding where the blocks allow it.
//
//   IMG_FLIP_KIND_*           which flipper serves a format: its bit count, or a DXT block layout
//   CImgFlipper               one (kind, directions) combination and its level kernel
//   ImgFlipImage              every level of an image
//   ImgFlipFindFlipper        the flipper of a combination, or null
//   ImgFlipBlockDxt1/3/5/A    the texels of a level that fits inside one block
//
// Uncompressed levels move whole pixels. DXT levels of whole blocks move blocks and mirror the
// texel indices inside them (colour and alpha endpoints travel unchanged); a level of at most
// one block mirrors only its own texels inside the block; any other level (e.g. 8 x 2 flipped
// vertically) and every level after it is decoded to A8R8G8B8, mirrored and encoded again.
// The 24 flippers come from a constant table; nothing here keeps state or takes locks.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Img/ImgFormat.h"

// Kinds of the DXT block layouts; uncompressed formats use their bit count (8, 16, 24, 32).
constexpr u32 IMG_FLIP_KIND_DXT1 = 0;  // 8 bytes: colour block
constexpr u32 IMG_FLIP_KIND_DXT3 = 1;  // 16 bytes: explicit alpha, colour (DXT2, DXT3)
constexpr u32 IMG_FLIP_KIND_DXT5 = 2;  // 16 bytes: interpolated alpha, colour (DXT4, DXT5, DXTL, DXTN)
constexpr u32 IMG_FLIP_KIND_DXTA = 3;  // 8 bytes: interpolated alpha

// Mirrors one level of dims pixels whose rows (of blocks for DXT kinds) are pitch bytes apart.
using ImgFlipKernel = void (*)(void* bits, const Coord2u* dims, u32 pitch);

struct CImgFlipper {
    u32 m_kind;
    u32 m_flipX;
    u32 m_flipY;
    ImgFlipKernel m_kernel;

    void Flip(void* bits, const Coord2u* dims, u32 pitch) const { m_kernel(bits, dims, pitch); }
};

// Mirrors `levels` levels of an image of level-0 size dims in place; the level pitches are
// those of packed rows. Neither direction: nothing happens. Asserts a format the flippers
// serve (any uncompressed format and the eight DXT formats). The buffered path allocates one
// 32-bit buffer of the first level it serves.
void ImgFlipImage(void* const levelBits[], u32 format, Coord2u dims, u32 levels, bool flipX, bool flipY);

// The flipper of (kind, flipX, flipY), or null (no direction, unknown kind).
const CImgFlipper* ImgFlipFindFlipper(u32 kind, bool flipX, bool flipY);

// Mirror the texels (x, y) with x < dims.x and y < dims.y of one block: (x, y) goes to
// (flipX ? dims.x - 1 - x : x, flipY ? dims.y - 1 - y : y); other texels and the endpoints
// stay. Asserts "dims.x", "dims.y" and a size of at most one block.
void ImgFlipBlockDxt1(void* block, const Coord2u* dims, bool flipX, bool flipY);  // DXT1
void ImgFlipBlockDxt3(void* block, const Coord2u* dims, bool flipX, bool flipY);  // DXT2, DXT3
void ImgFlipBlockDxt5(void* block, const Coord2u* dims, bool flipX, bool flipY);  // DXT4, DXT5, DXTL, DXTN
void ImgFlipBlockDxtA(void* block, const Coord2u* dims, bool flipX, bool flipY);  // DXTA
