// Composite system: the agent view's composite models, started by the game start and stopped by
// the quit handler.
//
//   CPS_DATA_FILE_ID   archive file of the composite data
//   CpsStart           starts the composite system with its data file
//   CpsShutdown        stops it, releasing its cache and handles
//
// The composite models come with the agent-view subsystem. Until then the start logs (severity
// Debug) that there is nothing to load and the shutdown that there is nothing to release.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CPS_DATA_FILE_ID = 13290;

void CpsStart();     // reads archive file CPS_DATA_FILE_ID
void CpsShutdown();  // releases the cache and the handles
