#include "Engine/Model/MdlTex.h"

#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"

HGrTexture MdlTexGetFallback(u32 flags) {
    const u32 color = MDL_TEX_FALLBACK_COLOR;
    return GrTextureCreateColor(&color, flags);
}

HGrTexture MdlTexCreateWhiteTexture(u32 flags) {
    // Colour 0 and colour 1 white, every index 2: white in either block mode.
    static const u8 BLOCK[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    const void*     levels[3] = {BLOCK, BLOCK, BLOCK};
    const u32       dims[2]   = {4, 4};
    // The block is static storage, so the ownership flag is masked out before the texture takes
    // the pointers.
    return GrTextureCreate((void*)levels, GR_FORMAT_DXT1, dims, 3, flags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}
