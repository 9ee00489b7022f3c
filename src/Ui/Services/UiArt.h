// Interface art helpers shared by the screens.
//
//   UiCreateQuadGeoset   a textured rectangle with several texture-coordinate sets
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

constexpr u32 UI_QUAD_MAX_TEX_SETS = 8;

// A rectangle of size {w, h} from (0, 0), two triangles (0 1 2, 1 3 2), with count texture sets:
// set k spans texPositions[k] to texPositions[k] + texSizes[k], its v growing downwards (vertex 0
// at (0, h) takes the position itself). Asserts "count <= UI_QUAD_MAX_TEX_SETS"; the caller
// closes the geometry set.
HGrGeoset UiCreateQuadGeoset(const float2* size, u32 count, const float2* texSizes, const float2* texPositions);
