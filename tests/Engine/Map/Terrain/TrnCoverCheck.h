// The cover check of the terrain's triangulation tests (TrnLodTest.cpp), in a file of its own that
// is compiled with optimisation (tests/CMakeLists.txt): a flight over random ground checks some
// millions of sample points, seconds of the test's time when every element access is a call.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>
#include <string>

// Whether the triangles of chunk (cx, cy), given as six grid coordinates each (x0 x1 x2 y0 y1 y2;
// the grid's y grows southward), all turn the same way and together cover the chunk's 32 x 32
// square exactly once: four sample points a tile, off every grid line and diagonal, each in
// exactly one triangle, and the triangles' area the square's. The first fault found, or empty.
std::string TrnCoverFault(const u32* coords, size_t triangles, u32 cx, u32 cy);
