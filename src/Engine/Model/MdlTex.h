// Textures of models that the interface also uses.
//
//   MdlTexGetFallback         the 4 x 4 texture that stands in for a picture no image reader knows
//   MdlTexCreateWhiteTexture  the white DXT1 texture of three levels
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

constexpr u32 MDL_TEX_FALLBACK_COLOR = 0xFFFF00FF;  // opaque magenta: plainly not a picture

// A new 4 x 4 texture in MDL_TEX_FALLBACK_COLOR made with the flags; the caller closes it.
HGrTexture MdlTexGetFallback(u32 flags);

// A white 4 x 4 DXT1 texture of three levels, each the one block {0xFFFF, 0xFFFF, 0xAAAAAAAA}; the
// interface's image loader gives it (with GR_TEXTURE_ENABLE_MODIFICATION) for a picture it
// cannot decode. The caller closes it.
HGrTexture MdlTexCreateWhiteTexture(u32 flags);
