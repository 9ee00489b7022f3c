#include "Engine/Model/MdlTex.h"

#include "Engine/Gr/Texture/GrTexture.h"

HGrTexture MdlTexGetFallback(u32 flags) {
    const u32 color = MDL_TEX_FALLBACK_COLOR;
    return GrTextureCreateColor(&color, flags);
}
