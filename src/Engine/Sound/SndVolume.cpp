/*
 * Rounds the converted scale to the nearest attenuation step; the negated comparison catches NaN.
 */
#include "Engine/Sound/SndVolume.h"

#include "Engine/Sound/SndDevice.h"

#include <cmath>

i32 SndVolumeToAttenuation(f32 scale) {
    if (!(scale >= 0.01f))
        return SND_VOLUME_SILENT;
    if (scale >= 1.0f)
        return 0;
    return (i32)std::lround(std::log10(scale) * 2000.0f);
}
