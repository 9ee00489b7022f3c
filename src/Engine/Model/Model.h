// Models: the calls the program's start and quit make into the model system.
//
//   ModelSetReleasedCache   keeps released model data cached for a while (1) or frees it at once (0)
//   ModelDisableImpostors   nesting counter: models drawn in full while above zero
//   ModelForceFullLod       nesting counter: highest level of detail while above zero
//   ModelShutdown           releases the cached data and builds
//
// Model files, animation and rendering come with the model subsystem. Until then no model data
// exists: these calls keep their switches, log what they were asked (severity Debug) and have
// nothing to release. Game thread only.
#pragma once

#include "Base/Os/Types.h"

void ModelSetReleasedCache(u32 on);   // 1 on, 0 off
void ModelDisableImpostors(bool on);  // +1 for true, -1 for false
void ModelForceFullLod(bool on);      // +1 for true, -1 for false
void ModelShutdown();                 // releases the released-data cache and the builds
