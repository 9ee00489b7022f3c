// SndPlayInfo: the play description that travels from a caller through the cache and the sound
// objects to the device's Play. The envelopes that follow the category come with the sound API.
#pragma once

#include "Base/Os/Types.h"

struct SndPlayInfo {
    u32 flags;         // SND_FLAG_*; bits 0-3 are the sound type
    i32 scriptVolume;  // mB, with volume given (0x80)
    i32 volumeOffset;  // mB, the sound's own volume
    i32 volume;        // mB, the sum sent to the device (0 full, down to -10000)
    f32 pan;           // -1 left .. +1 right, with SND_FLAG_PAN
    f32 pitch;         // ratio to the sound's sample rate, with SND_FLAG_PITCH
    f32 distance;      // minimum distance, with SND_FLAG_DISTANCE
    u32 loopTimeMs;    // with SND_FLAG_TIMED_LOOP
    f32 position[3];   // with SND_FLAG_3D
    u32 category;
};
