// Heap statistics for tests of steady states.
//
//   MemGetAllocCount   blocks allocated by MemAlloc, and resizes that were not in place, so far
#pragma once

#include "Base/Os/Types.h"

u64 MemGetAllocCount();
