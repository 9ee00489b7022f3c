// Test controls of the log (never called by the program).
//
//   LogSetClockForTest   the clock of the once-only window
#pragma once

#include "Base/Os/Types.h"

void LogSetClockForTest(u32 (*clock)());  // the once-only window's clock; null restores TimeGetMs
