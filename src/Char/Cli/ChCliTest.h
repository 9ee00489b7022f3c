// Test control of the character client's preference traffic.
#pragma once

#include "Base/Os/Types.h"

// Replaces what ChCliSendPrefs does (null: the built answer, 0).
void ChCliSetSendPrefsProcForTest(u32 (*proc)(u32 bytes, const void* data));
