// Game-client API of the network client: its start and stop.
//
//   GcClientStart      starts the message layer, the account portal and the game connections
//   GcClientShutdown   stops them
//
// The connections come with the network subsystem. Until then the start has nothing to connect
// and succeeds, and the shutdown has nothing to stop; both log what they were asked (Debug).
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

u32  GcClientStart(u32 fileClientSetting);  // 1 on success; the game start passes FcGetSetting()
void GcClientShutdown();                    // called by the quit handler
