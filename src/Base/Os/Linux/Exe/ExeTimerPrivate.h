// Inside of the timer module: the exit check of the idle procedures and the clock seam of the
// tests.
#pragma once

#include "Base/Os/Types.h"

void ExeIdleAssertNoneLeft();  // asserts "!s_idleProcs.Count()" when an idle procedure is registered

// ---- Tests -------------------------------------------------------------------------------------
// The clock of due times and of the timer thread's waits (milliseconds, compared by signed
// difference); null restores ExeTimeGetMs. Lets a test put the counter just before its wrap.
void ExeTimerSetClockForTest(u32 (*clock)());
