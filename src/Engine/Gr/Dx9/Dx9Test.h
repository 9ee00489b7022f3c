// Test controls of the Direct3D 9 back end: the operating system's version word the compatibility
// rules see, and the clock and sleep of the frame limiter. Never called by the program.
#pragma once

#include "Base/Os/Types.h"

void Dx9SetOsVersionForTest(u32 version);  // low word: major in the low byte, minor in the high byte
// The limiter's clock (100-ns units) and sleep (milliseconds); null restores the system's.
void Dx9SetTimeForTest(u64 (*now)(), void (*sleep)(u32 milliseconds));
// Unloads the runtime a query loaded without a reference (no context may hold it), so that the
// next load sees the layer's current profile.
void Dx9UnloadForTest();
