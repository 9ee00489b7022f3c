// Upgrade chains: a stored blob runs through per-version conversion steps until it reaches the
// current version.
//
//   UpgradeStepProc   converts version v to v + 1 by appending to out; false when it cannot
//   UpgradeChainRun   runs the steps firstStep .. lastStep - 1; returns where it stopped
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

using UpgradeStepProc = bool (*)(u32 bytes, const u8* data, void* context, TArray<u8>* out);

// Runs stepTable[firstStep] .. stepTable[lastStep - 1] (a null entry cannot convert), each on the
// previous output; out receives the last good version (the input itself when no step ran).
// Returns the index of the step that failed, or lastStep. data may lie inside out.
// Asserts "firstStep <= lastStep", "out" and "stepTable || firstStep == lastStep".
u32 UpgradeChainRun(u32 bytes, const u8* data, u32 firstStep, u32 lastStep, const UpgradeStepProc* stepTable,
                    void* context, TArray<u8>* out);
