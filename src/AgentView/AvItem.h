// The item views' entries the character views call.
//
//   AvItemPickedUp   finishes the pick-up of every item marked for a character
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

void AvItemPickedUp(u32 agentId);
