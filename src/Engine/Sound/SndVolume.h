// Volumes: a caller's 0..1 scale and the attenuation in hundredths of a decibel the devices take.
#pragma once

#include "Base/Os/Types.h"

// log10(scale) x 2000; scales below 0.01 (and NaN) give SND_VOLUME_SILENT (-10000), above 1 give 0.
i32 SndVolumeToAttenuation(f32 scale);
