// The drawn terrain triangles under a ground overlay, as one geometry set that is rebuilt only
// when the triangles change.
//
//   TrnQueryGeoCircle   the triangles under a circle
//   TrnQueryGeoQuad     the triangles under a quad (four points clockwise seen from above; a
//                       counter-clockwise one finds triangles by edge crossings only)
//   TrnGeoReset         frees the module's vertex scratch array (terrain destruction)
//
// The caller keeps the geometry set and the hash of its triangles between calls: *changed is 0
// when the triangles are byte-identical to the last call's, else the set was replaced (or
// dropped: the empty result, hash 0 and no set, for a shape off the terrain or its active
// chunks). Positions are in world units, three vertices a triangle. A shape that collects 16,384
// vertices or more gets the empty result with an Error line. Chunks without a record give their
// full-resolution tiles. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/TrnQuery.h"

struct TrnTerrain;

constexpr u32 TRN_GEO_MAX_VERTICES = 16 * 1024;

void TrnQueryGeoCircle(TrnTerrain* terrain, const TrnCircle& circle, HGrGeoset* geoset, u32* hash, u32* changed);
void TrnQueryGeoQuad(TrnTerrain* terrain, const float2 quad[4], HGrGeoset* geoset, u32* hash, u32* changed);
void TrnGeoReset();
