// Textures of one colour: three levels (4 x 4, 2 x 2, 1 x 1) that all share one compressed block.
#include "Base/Os/Err.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cstring>

u32 GrTextureBuildColorBlock(u32 argb, u32 block[4]) {
    const u32 alpha = argb >> 24;
    if (alpha == 0) {
        std::memset(block, 0xFF, 8);  // transparent whatever the colour
        return GR_FORMAT_DXT1;
    }
    if (alpha == 255) {
        ImgDxtSolidColorBlock(block, argb, true);
        return GR_FORMAT_DXT1;
    }
    ImgDxtSolidAlphaBlock(block, alpha);
    ImgDxtSolidColorBlock(block + 2, argb, false);
    return GR_FORMAT_DXT5;
}

HGrTexture GrTextureCreateColor(const u32* argbColor) {
    return GrTextureCreateColor(argbColor, 0);
}

HGrTexture GrTextureCreateColor(const u32* argbColor, u32 flags) {
    ASSERT(argbColor);
    alignas(8) u32 block[4] = {};
    const u32 format     = GrTextureBuildColorBlock(*argbColor, block);
    void*     levels[12] = {block, block, block};  // a level table; the texture copies what it needs
    const u32 dims[2]    = {4, 4};
    return GrTextureCreate(levels, format, dims, 3, flags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}
