// Alpha sampling of DXT5 levels.

#include "Engine/Gr/Img/ImgSample.h"

#include "Engine/Gr/Img/ImgFormat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"

#include <cstring>

// Locates the 16-byte block that covers the texel, takes the texel's 3-bit index from the block's
// leading alpha half and interpolates between the two endpoint bytes, so a lookup reads eight
// bytes whatever the level's size.
u32 ImgSampleAlpha(const void* bits, u32 format, const u32 dims[2], const float uv[2]) {
    ASSERT(bits);
    ASSERT(format == GR_FORMAT_DXT5);
    ASSERT_MSG(dims[0] && dims[1], "dims.x && dims.y");
    ASSERT_MSG(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1, "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
    const float fx = (float)(dims[0] - 1) * uv[0], fy = (float)(dims[1] - 1) * uv[1];
    const u32 x = MathFloorU(fx), y = MathFloorU(fy);
    const u32 blocksPerRow = (dims[0] + 3) / 4;
    const u8* block = static_cast<const u8*>(bits) + ((size_t)(y / 4) * blocksPerRow + x / 4) * 16;

    u64 indices = 0;
    std::memcpy(&indices, block + 2, 6);
    const u32 k = (u32)(indices >> (3 * ((x % 4) + 4 * (y % 4)))) & 7;
    const u32 a0 = block[0], a1 = block[1];
    if (k == 0)
        return a0;
    if (k == 1)
        return a1;
    // The endpoint order selects the mode. With a0 = 200, a1 = 100 and k = 2 this gives (6 * 200 +
    // 100 + 3) / 7 = 186.
    if (a0 > a1)
        return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k == 6)
        return 0;
    if (k == 7)
        return 255;
    return ((6 - k) * a0 + (k - 1) * a1 + 3) / 5;
}
