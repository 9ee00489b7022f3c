// Inside of the precise clock: one step with the two readings given, so that jumps of either
// clock can be reproduced exactly.
#pragma once

#include "Base/Os/ExeTime.h"

// The counter value c (in clock->frequency units) and the millisecond counter m read together.
u32 ExeTimePreciseStep(ExeTimePrecise* clock, u64 c, u32 m);
// The counter offset for a first timer reading t (never 0).
u32 ExeTimeOffsetFor(u32 t);
