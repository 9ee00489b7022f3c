// Composite system: the agent view's composite models, started by the game start and stopped by
// the quit handler.
//
//   CpsStart           starts the composite system with its data file
//   CpsShutdown        stops it, releasing its cache and handles
//
// The composite models come with the agent-view subsystem. Until then the start logs (severity
// Debug) that there is nothing to load and the shutdown that there is nothing to release.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

void CpsStart();     // reads archive file CONST_FILE_ID_COMPOSITE_DATA
void CpsShutdown();  // releases the cache and the handles
