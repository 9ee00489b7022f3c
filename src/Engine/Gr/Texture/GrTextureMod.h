// Changes to textures made with GR_TEXTURE_ENABLE_MODIFICATION: blits and copies from other
// textures, colour adjustment, removal of the top level and alpha conversion. A change runs at
// once when its textures are ready, nothing is queued before it and the frame's budget allows;
// otherwise it waits as a record in the chains of both its textures and runs at the end of a
// later frame, or at once when a back end or caller needs the result. A texture that shares its
// data with others (duplicated handles) gets its own copy before its first change.
//
//   Changes     GrTextureBlt, GrTextureCopy, GrTextureAdjust, GrTextureRemoveLevel,
//               GrTextureConvertAlpha
//   Queries     GrTextureSampleAlpha
//   Budget      GrTextureSetFrameBudget, IGrTextureResetFrameCost, IGrTextureGetFrameCost
//   Objects     IGrTextureMakeUnique, IGrTextureGetDetachCount (GrTexture.h)
//
// Waiting changes run at the end of each frame (IGrTextureEndFrame, GrTexture.h), when a back
// end asks for the texture's description, and in IGrTextureFinish.
//
// Each change asserts 2-D textures whose data allows modification. Changes to a texture whose
// file could not be used, and changes that read from one, are dropped. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

class CIGrTexture;

constexpr u32 GR_TEXTURE_FRAME_BUDGET = 60;  // cost units of changes per frame

// Copies sourceRect {x0, y0, x1, y1} of the source's level sourceLevel to destPos of level 0 and
// the matching area of the lower levels, converting formats; bltFlags are the image library's
// GR_BLT_* flags. A blending blit from a source wider or higher than 64 costs 10, else 1.
void GrTextureBlt(HGrTexture dest, const u32 destPos[2], HGrTexture source, const u32 sourceRect[4], u32 sourceLevel,
                  u32 bltFlags);
// The whole of the source's level 0 at destPos (clipped to the destination).
void GrTextureCopy(HGrTexture dest, const u32 destPos[2], HGrTexture source, u32 bltFlags);
// Brightness and contrast, then hue (radians), saturation and value, on every level; cost 1.
void GrTextureAdjust(HGrTexture texture, f32 brightness, f32 contrast, f32 hue, f32 saturation, f32 value);
// Drops level 0 (never the last level or below one block); invalidate tells the back ends.
void GrTextureRemoveLevel(HGrTexture texture, bool invalidate);
// Stretches the upper (false) or lower (true) half of the alpha range to the full range; cost 1.
void GrTextureConvertAlpha(HGrTexture texture, bool direction);
// The alpha of the DXT5 texel at uv (each in [0, 1]) of a level (clamped to the last); finishes
// pending changes first. 0 for a texture without pixels or of another format (logged).
u8   GrTextureSampleAlpha(HGrTexture texture, const f32 uv[2], u32 level);

// Limited: GR_TEXTURE_FRAME_BUDGET per frame; otherwise no limit.
void GrTextureSetFrameBudget(bool limited);
void IGrTextureResetFrameCost();  // the device, at the end of every frame
u32  IGrTextureGetFrameCost();    // cost spent in this frame

// Copy on write: a texture whose data other textures share gets a copy of its own (the data's
// id changes; see IGrTextureGetDetachCount).
void IGrTextureMakeUnique(CIGrTexture* texture);
