// Platform hooks: the game-store platform's account, tickets and text input for the network
// client.
//
//   GcPlatformGetAccountIdText   the platform account id as decimal text, or null
#pragma once

#include "Base/Os/Types.h"

// The platform account id's decimal text while the platform runs; null when it does not.
const char* GcPlatformGetAccountIdText();
