// Models: the calls the program's start and quit make into the model system.
//
//   ModelSetReleasedCache   keeps released model data cached for a while (1) or frees it at once (0)
//   ModelDisableImpostors   nesting counter: models drawn in full while above zero
//   ModelForceFullLod       nesting counter: highest level of detail while above zero
//   ModelShutdown           releases the cached data and builds
//   ModelSetMaterialMode    0: older material variants, 1: newer (the map picks it by its version)
//   ModelGetMaterialMode    the mode last set (0 at start)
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
void ModelSetMaterialMode(u32 mode);  // 0 or 1; keeps the mode (no material sets to purge yet)
u32  ModelGetMaterialMode();
