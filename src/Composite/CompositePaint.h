// Painting components into a composite's blit textures: each rectangle that a component position
// occupies in a blit texture (for a profession and sex) is copied from the component's texture,
// which holds exactly the bounding box of those rectangles; a dyed component is tinted through
// its dye mask first.
//
//   Composite::CreateBlitTexture   an empty composite texture of a blit at a resolution
//   Composite::Blit                a texture into the model's blit texture
//   Composite::ITextureBlit        the same tinted by a colour, through a dye mask when given
//   Composite::BlitTexture, Composite::DyedBlitTexture   the same into a given target texture
//   Composite::GetBlitBounds       the bounding box of a position's rectangles (full size)
//   Composite::PaintTeamEmblem     a team emblem or a guild's tabard into an emblem texture
//   Composite::CreateCompositeModel   a skeleton model with the composite textures as blit textures
//
// Resolution 0 is full size, 1 half size (every size and coordinate halved). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HModel);  // Engine/Model/Model.h's

class CompositeColor;
struct GuildTabard;

namespace Composite {

constexpr u32 COMPOSITE_RESOLUTIONS = 2;

HGrTexture CreateBlitTexture(u32 blit, u32 resolution, u32 flags);
// {x0, y0, x1, y1}: {blit width, blit height, 0, 0} when the position has no rectangles.
void GetBlitBounds(u32 profession, u32 sex, u32 blit, u32 position, u32 bounds[4]);

void BlitTexture(HGrTexture target, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position,
                 u32 resolution, u32 bltFlags);
// A position without rectangles in the blit paints nothing (an Error line when a mask is given).
void DyedBlitTexture(HGrTexture target, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position,
                     u32 resolution, u32 bltFlags, const CompositeColor* colour, HGrTexture mask);

// Into the model's texture of the blit slot; nothing when the model has none (logged by
// ITextureBlit, whose dyed component would have needed it).
void Blit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position, u32 resolution,
          u32 bltFlags);
void ITextureBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position, u32 resolution,
                  u32 bltFlags, const CompositeColor* colour, HGrTexture mask);

// The background of the tabard's style (style 0 without a tabard) tinted by the team colour (or
// the tabard's background colour); with a tabard also its overlay, pattern and emblem, each
// tinted. At least one of teamColorId and tabard ("teamColorId || tabard"). The tabard comes from
// the server: a packed colour of 256 or more is logged and taken as 0, a pattern above 13 paints
// no pattern layer (logged).
void PaintTeamEmblem(HGrTexture target, u32 resolution, u32 teamColorId, const GuildTabard* tabard);

// A model of the skeleton file without geometry of its own whose blit textures are empty
// composite textures at the resolution: the armour texture (slot 1) and, unless flags bit 0 is
// set, the skin (0) and emblem (2) textures; slot 4 the map's environment cube or the cube of
// archive file COMPOSITE_DEFAULT_CUBE. The model flags are flags. Asserts "model".
constexpr u32 COMPOSITE_DEFAULT_CUBE = 296939;
HModel CreateCompositeModel(u32 skeletonFileId, u32 resolution, const float* position, u32 flags);

}  // namespace Composite
