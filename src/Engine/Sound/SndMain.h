// What the sound objects, the cache and the music read of the sound API's state (SndMain).
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

class CSndCategory;
struct SndPlayInfo;

// The attenuation sent to the device for a play: the type's attenuation with its fader, the
// sound's own and script volumes and its category's volume, at most 0, at least -10000; -10000
// for every sound while the application has no focus and global focus is off.
i32        SndComputeVolume(const SndPlayInfo& info, const CSndCategory* category);
void       SndSetListenerDue();        // the listener reaches the device at the next update
const f32* SndGetListenerPosition();   // 3 floats
f32        SndGetAudibleCutoff();      // (maxScale x defaultDistance)^2 of the last 3-D model
void       SndUpdate3dMode();     // from the hardware 3-D switch and the device's 2-D channels
void       SndUpdateMaxSounds();  // the sound budget from the 3-D mode and the quality
// SndSetKeyValue for a key a sound script sets: false (nothing set) for a key that is not in the
// table while it holds limit keys, since scripts are outside data that could fill it without end.
bool       SndSetScriptKeyValue(u32 key, u32 value, u32 limit);
