// Agents: the calls the program's per-frame update and quit make into the agent layer.
//
//   AgentAdvance    advances every agent by the elapsed game time
//   AgentClearAll   destroys every agent of both worlds
//
// Maps, path finding and the agent worlds come with the map-feature subsystem. Until then no
// agent exists: advancing has nothing to move and clearing nothing to destroy. Game thread only.
#pragma once

#include "Base/Os/Types.h"

void AgentAdvance(u32 elapsedMs);     // per frame; asserts "(int)elapsedMs >= 0"
void AgentClearAll(u32 advanceFirst);  // advanceFirst 1: advance every agent by 0 first; logs (Debug)
