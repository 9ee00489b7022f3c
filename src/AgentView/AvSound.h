// Agent sounds (stand-in until the agent sounds are built: no sound plays).
//
//   AvSoundPlayModelSound   a named sound of a model (index 0-5: 0 impact) at a position;
//                           null while no sound plays
//   AvSoundSetModelSoundHookForTest   tests see the requests
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

HSound AvSoundPlayModelSound(HModel model, u32 index, const Vec3* position, bool important);

using AvModelSoundHook = void (*)(HModel model, u32 index, const Vec3* position, bool important);
void AvSoundSetModelSoundHookForTest(AvModelSoundHook hook);  // null: none
