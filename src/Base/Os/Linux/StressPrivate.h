// Private to the stress test: its constants and the state its tests read (their seams are in
// Base/Os/OsTest.h).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 OS_STRESS_STAGES         = 8;
constexpr u32 OS_STRESS_STAGE_ELEMENTS = 65536;
constexpr u32 OS_STRESS_PASSES         = 1024;
constexpr u32 OS_STRESS_MIX_STEPS      = 1024;  // steps of one mixing iteration
constexpr u32 OS_STRESS_PASS_FILL      = 0xFFFFFFFF;  // the pass before the first fill

const u32* OsStressGetExpected();  // the 1,024 expected states, one per pass

struct OsStressSnapshot {
    bool allocated;
    bool failed;
    u32  stage;
    u32  pass;
    u32  states[OS_STRESS_STAGES];
    u32  totalIterations;
    u32  totalMs;
};
