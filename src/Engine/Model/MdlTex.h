// Textures of models that the interface also uses.
//
//   MdlTexGetFallback   the 4 x 4 texture that stands in for a picture no image reader knows
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

constexpr u32 MDL_TEX_FALLBACK_COLOR = 0xFFFF00FF;  // opaque magenta: plainly not a picture

// A new 4 x 4 texture in MDL_TEX_FALLBACK_COLOR made with the flags; the caller closes it.
HGrTexture MdlTexGetFallback(u32 flags);
