// File-server client: what the network client's start takes from it.
//
//   FcGetSetting   the setting handed to GcClientStart
//
// Downloading from the file servers comes with the network subsystem; until then the client
// has no configuration and its setting is 0.
#pragma once

#include "Base/Os/Types.h"

u32 FcGetSetting();  // the file-server client's setting for GcClientStart
