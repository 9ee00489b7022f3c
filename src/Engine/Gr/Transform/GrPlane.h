// Planes through three points as the graphics core makes them (the view volume's sides, the
// terrain's tile planes).
//
//   GrPlaneFromPoints   {n, d}: n = (c - b) x (a - b) scaled by the table reciprocal square root
//                       (MathNormalizeFast, about 0.4 % off unit length), d = -n . a
#pragma once

#include "Base/Rtl/MathVec.h"

void GrPlaneFromPoints(float out[4], const Vec3& a, const Vec3& b, const Vec3& c);
