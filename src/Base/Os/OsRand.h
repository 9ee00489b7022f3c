// The process-wide pseudo-random generator of the platform runtime that the graphics effects
// (particle clouds, lightning) and the map frame's fireworks draw from: a linear congruence
// (state * 214013 + 2531011) whose bits 16-30 are the output, 0 to 32767, seeded with 1 at start.
// Game thread only: the state is one unguarded word, and the effects' results depend on the order
// of the draws.
//
//   OsRand       the next value, 0 .. OS_RAND_MAX
//   OsRandSeed   restarts the sequence
#pragma once

#include "Base/Os/Types.h"

constexpr i32 OS_RAND_MAX = 32767;

i32  OsRand();
void OsRandSeed(u32 seed);
