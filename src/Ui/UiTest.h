// The UI's test controls.
//
//   UiSetStartResultForTest   UiStart returns result (nonzero) after starting the frame system
//                             without a device (frames, layout, timers and broadcasts run, nothing
//                             draws); 0 restores the real start
//   UiCharLightsGetForTest    the character light zone and its two lights (null while unheld)
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/GrLight.h"

void UiSetStartResultForTest(u32 result);
void UiCharLightsGetForTest(HGrLightZone* zone, HGrLight lights[2]);
