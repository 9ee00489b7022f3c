// The DirectSound device: the sound device over the DirectSound layer on the software mixer.
//
//   SndDsGetDevice      the device (a static object for the whole run)
//   SndDsTestRender     tests: the mix of the device's DirectSound object (DsTestSetPullMode first)
#pragma once

#include "Engine/Sound/SndDevice.h"

ISndDevice* SndDsGetDevice();
void        SndDsTestRender(i16* out, u32 frames);  // silence without an object
u32         SndDsTestDescriptionSize();             // the buffer description size in use (36 or 20)
