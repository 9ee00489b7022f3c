// Two plain polygon functions shared by the environment and the map locations.
//
//   PolygonContainsPoint   winding-number test; either orientation, self-crossings count by winding
//   PolygonBoundingCircle  centre = mean of the points, squared radius = farthest point's
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

// The polygon is closed by repeating its first point. An edge's side test is truncated to a
// whole number before its sign is taken, so points within a unit of cross product of an edge
// count as on it (that edge adds nothing). An empty polygon contains nothing.
bool PolygonContainsPoint(const float2& point, const float2* polygon, u32 count);
// Coincident points (or one point) give radius 0; no points give centre (0, 0) and radius 0.
void PolygonBoundingCircle(const float2* points, u32 count, float2* centre, float* radiusSq);
