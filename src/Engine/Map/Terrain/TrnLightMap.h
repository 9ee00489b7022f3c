// Terrain light maps: each textured chunk gets a DXT5 texture whose alpha says how dark the ground
// is, from the tile intensities and the chunk's shadow plane, and whose colour is the terrain's
// shade colour. The texture task runs it in its phases 1 (the shadow plane) and 2 (the light
// values tile by tile, then their compression with a full mip chain).
//
//   TrnLightShadowStep    phase 1, cost 300: decodes the chunk's shadow plane; a plane that does
//                         not decode is cleared (the chunk is lit unshadowed) with the Error line
//                         "Shadow decompression failure"
//   TrnLightStep          phase 2: fill steps 0 (and 1 at level 0) while *step is below 0x10000,
//                         then the compression; afterwards phase 5 for a full-detail chunk, else 3
//   TrnLightFill          one fill step into the texture manager's light buffer
//   TrnLightCompress      the light buffer as a DXT5 image of side 256 >> level, all levels
//
// Texels per tile N = 8 >> level. A tile's texels take the corner intensities split along the
// diagonal from its north-east to its south-west corner, darkened by the share S / W of shadow
// bits in their footprint (N = 1: the tile's 64 bits; 2: the texel's 4 x 4; 4 and 8: a 1 2 1
// tent over 2 x 2 cells or single bits around the texel); a tile set in the chunk's full-shadow
// block is 0. Fill costs by level: 1000, 1000, 210, 125; compression 1000, 601, 151, 38. A step
// whose cost exceeds the units left returns false and charges nothing. Game thread only.
#pragma once

#include "Base/Os/Types.h"

struct TrnTerrain;
class CTrnChunk;

constexpr u32 TRN_LIGHT_STEP_COMPRESS = 0x10000;

bool TrnLightShadowStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units);
bool TrnLightStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units);
void TrnLightFill(TrnTerrain* terrain, CTrnChunk* chunk, u32 fillStep);
void TrnLightCompress(TrnTerrain* terrain, u32 level);
