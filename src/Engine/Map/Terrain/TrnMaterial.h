// The last phase of a chunk's texture: the chunk's light map and (away from full detail) its
// blend texture become textures, and the texture manager's display mode chooses the material the
// chunk draws with.
//
//   TrnMaterialStep   texture phase 5: cost 500 at full detail, else by texture level 1300, 900,
//                     90, 50 (1000 at most); false, charging nothing, when the units do not cover
//                     it. A full-detail chunk (level 0) gets its DXT5 light map (256 x 256, 9
//                     levels); another its DXT1 blend texture (1024 >> L, every level) and its
//                     light map with two levels fewer. The chunk keeps the light map as its
//                     texture and the material as its pending one.
//
// Materials by display mode: 0 normal, 2 normal without shininess (flat where shininess would
// apply), 1 the overlay texture over the ground, 3 flat, 4 debug. Layers bottom first: the ground
// (the blend texture, or at full detail the atlas through each vertex's three layer coordinate
// sets), then the light map blended by its alpha (the shade colour where the ground is dark).
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

struct TrnTerrain;
class CTrnChunk;

constexpr u32 TRN_TEXOP_FLAGS_LOW  = 384;   // quality levels 0..2
constexpr u32 TRN_TEXOP_FLAGS_HIGH = 8576;  // levels 3 and 4

bool TrnMaterialStep(TrnTerrain* terrain, CTrnChunk* chunk, i64* units);
// The texture-operation flag word of a quality level.
u32 TrnTexOpFlags(u32 qualityLevel);
