// Inside of the precise clock: one step with the two readings given, so that jumps of either
// clock can be reproduced exactly.
#pragma once

#include "Base/Os/ExeTime.h"

constexpr u64 FILETIME_UNIX_EPOCH = 116444736000000000ull;  // 1970-01-01 in 100-ns units since 1601

// The counter value c (in clock->frequency units) and the millisecond counter m read together.
u32 ExeTimePreciseStep(ExeTimePrecise* clock, u64 c, u32 m);
// The counter offset for a first timer reading t (never 0).
u32 ExeTimeOffsetFor(u32 t);
