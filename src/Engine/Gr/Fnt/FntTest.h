// Test controls of the glyph-pixel library (never called by the program).
//
//   FntRampGetCountForTest   the ramps the cache holds
#pragma once

#include "Base/Os/Types.h"

u32 FntRampGetCountForTest();
