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
// Materials by display mode: 0 normal (shiny where the shininess applies), 2 normal without
// shininess (flat where it would apply), 1 the overlay texture over the ground, 3 flat, 4 debug.
// The ground is the atlas through each vertex's three layer coordinate sets at full detail, else
// the blend texture; the light map lays the shade colour over it by its alpha. By the device's
// capability word (metric 19):
//   - without pixel programs (0x200): the built-in material blocks (Engine/Services/PostProc),
//     the second of each pair with the material variant;
//   - with them: the one-pass pixel program (with 0x8000 and 0x1000000 too), else the
//     four-stage pass form, each asked of the device once (GrDevicePrepareMaterial) and never
//     again after a refusal; else the atlas layers, the last lit by the diffuse colour;
//   - the shiny ground (quality above 2, 0x2008000): the plain ground, then the environment cube
//     of the map nearest to the chunk reflected where the ground lies above the shininess height,
//     bent by the shiny texture, as a built-in block (full detail) or a two-pass program;
//   - overlay, flat and debug: the overlay layer through the model's texture transform 0 (set at
//     install), the flat texture with the last layer drawn as a wire frame, the debug blocks.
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
