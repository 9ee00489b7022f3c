// Alpha unpacking: the lower or the upper half of an image's alpha range stretched to the full
// range, in place on every level (the graphics core's modifiable 2D textures).
//
//   IMG_UNPACK_LOWER_HALF, IMG_UNPACK_UPPER_HALF   the half kept
//   CImgUnpacker                                   the kernel of one (format, half)
//   ImgUnpack                                      every level of an image
//   ImgUnpackFindUnpacker                          the kernel of a combination, or null
//
// Lower half: alpha A becomes 2A below 128, else 255. Upper half: 2(A - 128) from 128 on,
// else 0. Kernels exist for A8R8G8B8 (the alpha byte of each pixel) and DXT5 (each alpha
// block decoded, mapped and encoded again; a block whose first alpha byte is 0 is left alone).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 IMG_UNPACK_UPPER_HALF = 0;
constexpr u32 IMG_UNPACK_LOWER_HALF = 1;

// Rewrites the alpha of one packed level of dims[0] x dims[1].
using ImgUnpackKernel = void (*)(void* levelBits, const u32 dims[2]);

struct CImgUnpacker {
    u32 m_format;
    u32 m_lowerHalf;
    ImgUnpackKernel m_kernel;

    void Unpack(void* levelBits, const u32 dims[2]) const { m_kernel(levelBits, dims); }
};

// Levels 0 .. levels - 1 of an image of level-0 size dims, each level half the size of the
// one before (at least 1). Asserts "unpack" when no kernel serves (format, lowerHalf).
void ImgUnpack(void* const levelBits[], u32 format, const u32 dims[2], u32 levels, u32 lowerHalf);

const CImgUnpacker* ImgUnpackFindUnpacker(u32 format, u32 lowerHalf);
