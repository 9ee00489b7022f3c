// Inside of the timer module: the exit check of the idle procedures. (The tests' clock seam is in
// Base/Os/OsTest.h.)
#pragma once

#include "Base/Os/Types.h"

void ExeIdleAssertNoneLeft();  // asserts "!s_idleProcs.Count()" when an idle procedure is registered
