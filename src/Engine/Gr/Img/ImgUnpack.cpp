// Alpha unpacking kernels.

#include "Engine/Gr/Img/ImgUnpack.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Base/Os/Err.h"

#include <cstring>

namespace {

template <bool Lower>
constexpr u32 UnpackAlpha(u32 a) {
    // Both mappings fit a byte: the lower half turns 127 into 254 and 128 into 255, while the
    // upper half turns 128 into 0 and 255 into 254.
    if constexpr (Lower)
        return a < 128 ? 2 * a : 255;
    else
        return a >= 128 ? 2 * (a - 128) : 0;
}

template <bool Lower>
void UnpackArgb(void* bits, const u32 dims[2]) {
    u8* p = static_cast<u8*>(bits);
    // Widened before the multiply, so large dimensions do not wrap in 32 bits.
    const u64 count = (u64)dims[0] * dims[1];
    for (u64 i = 0; i < count; ++i, p += 4)
        p[3] = (u8)UnpackAlpha<Lower>(p[3]);
}

template <bool Lower>
void UnpackDxt5(void* bits, const u32 dims[2]) {
    u8* b = static_cast<u8*>(bits);
    // Partial blocks count as whole ones: a 5 x 1 level has 2 x 1 blocks of 16 bytes.
    const u64 count = (u64)((dims[0] + 3) / 4) * ((dims[1] + 3) / 4);
    u32 pixels[16];
    for (u64 i = 0; i < count; ++i, b += 16) {
        if (!b[0])
            continue;
        std::memset(pixels, 0, sizeof(pixels));
        ImgDxtDecodeAlphaBlock(pixels, b);
        // Alpha sits in the top byte of each pixel; the mapped value goes back there for the
        // encoder, with the low 24 bits zero.
        for (u32& p : pixels)
            p = UnpackAlpha<Lower>(p >> 24) << 24;
        ImgDxtEncodeAlphaBlock(b, pixels);
    }
}

// One row per (format, half) pair, so the order of the rows does not affect the search.
const CImgUnpacker s_unpackers[] = {
    {GR_FORMAT_A8R8G8B8, IMG_UNPACK_LOWER_HALF, UnpackArgb<true>},
    {GR_FORMAT_A8R8G8B8, IMG_UNPACK_UPPER_HALF, UnpackArgb<false>},
    {GR_FORMAT_DXT5, IMG_UNPACK_LOWER_HALF, UnpackDxt5<true>},
    {GR_FORMAT_DXT5, IMG_UNPACK_UPPER_HALF, UnpackDxt5<false>},
};

}  // namespace

const CImgUnpacker* ImgUnpackFindUnpacker(u32 format, u32 lowerHalf) {
    for (const CImgUnpacker& u : s_unpackers)
        if (u.m_format == format && u.m_lowerHalf == lowerHalf)
            return &u;
    return nullptr;
}

void ImgUnpack(void* const levelBits[], u32 format, const u32 dims[2], u32 levels, u32 lowerHalf) {
    const CImgUnpacker* unpack = ImgUnpackFindUnpacker(format, lowerHalf);
    ASSERT(unpack);
    // A local copy is halved per level; the caller's dims stay as they are.
    u32 level[2] = {dims[0], dims[1]};
    for (u32 i = 0; i < levels; ++i) {
        unpack->Unpack(levelBits[i], level);
        // Stopping at 1 keeps narrow levels from becoming empty: 8 x 2 goes to 4 x 1, 2 x 1 and 1
        // x 1.
        level[0] = level[0] > 1 ? level[0] / 2 : 1;
        level[1] = level[1] > 1 ? level[1] / 2 : 1;
    }
}
