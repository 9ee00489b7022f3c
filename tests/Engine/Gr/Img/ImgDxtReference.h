// An independent decoder of the DXT block formats, written from the block layouts with
// floating-point rounding, for the codec's tests (ImgDxtTest.cpp). ImgDxtReference.cpp is
// compiled with optimisation (tests/CMakeLists.txt): a sweep decodes millions of blocks.
#pragma once

#include "Base/Os/Types.h"

namespace dxt_ref {

struct RefRgb {
    int r, g, b;
};

// Palette colours and whether entry 3 is the block's "transparent" entry (three-colour mode).
void RefColorPalette(RefRgb pal[4], bool* threeColor, const u8* block);

// Decodes a block of a DXT format as the codec defines it (DXTN as DXT5: the swizzle belongs
// to the pixel converters).
void RefDecode(u32 out[16], const u8* block, u32 format);

}  // namespace dxt_ref
