// Test control of the preference module.
#pragma once

#include "Base/Os/Types.h"

// Back to before PrefInit: store stopped, every table empty, no location dirty, no timer pending
// (timers are removed only from the active event context).
void PrefStopForTest();
// The location's save deadline on the game clock; 0 when none is set.
u32 PrefGetDeadlineForTest(u32 location, u32* deadlineMs);
