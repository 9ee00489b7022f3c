// Test controls of the download and install stand-in (never called by the program).
//
//   DnProgressStepForTest, DnSetProgressScriptForTest   scripted update states
#pragma once

#include "Base/Os/Types.h"

struct DnProgressStepForTest {
    u32 state;  // DN_STATE_*
    u32 stage;
    u32 percent;
    u32 filesRemaining;
};
// Replaces the update's answers: every DnGetState call moves to the next step (the last one
// stays), and DnGetProgress reports the current step. Count 0 ends the script.
void DnSetProgressScriptForTest(const DnProgressStepForTest* steps, u32 count);
