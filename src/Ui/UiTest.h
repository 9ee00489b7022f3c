// The UI's test controls.
//
//   UiSetStartResultForTest   UiStart returns result (nonzero) after starting the frame system
//                             without a device (frames, layout, timers and broadcasts run, nothing
//                             draws); 0 restores the real start
#pragma once

#include "Base/Os/Types.h"

void UiSetStartResultForTest(u32 result);
