// Sound utilities: volume conversions, packed names and the sound module's clock.
//
//   SndVolumeToAttenuation, SndAttenuationToScale   a caller's 0..1 scale and hundredths of a decibel
//   SndPackName                                     a short name as a 32-bit id (categories, keys)
//   SndClockRead                                    the millisecond clock (a seam for tests)
//   SndGetNow                                       the time of the sound frame in progress
//
// Attenuations are hundredths of a decibel: 0 is full volume, SND_VOLUME_SILENT (-10000) silence.
#pragma once

#include "Base/Os/Types.h"

constexpr f32 SND_MIN_VOLUME = 0.0f;
constexpr f32 SND_MAX_VOLUME = 1.0f;
constexpr f32 SND_SILENT_SCALE = 0.01f;  // scales below it are silence
constexpr u32 SND_PACK_NAME_BASE = 0x30000000;

// log10(scale) x 2000 truncated toward zero; scales below 0.01 give -10000. Any thread. Asserts
// "volume >= 0.0f" and "volume <= 1.0f".
i32 SndVolumeToAttenuation(f32 scale);
f32 SndAttenuationToScale(i32 attenuation);  // 10^(attenuation / 2000)
// 0x30000000 + the letters' codes in base 23 (first letter lowest), modulo 2^32; only 'a'..'z'
// count, every other character is skipped. Name may not be null.
u32 SndPackName(const char* name);

// ExeTimeGetMs, or the clock a test installed with SndTestSetClock. Any thread.
u32 SndClockRead();
// The time taken at the start of the current sound frame (SndUpdate) or start (SndInit). Game thread.
u32 SndGetNow();
void SndSetNow(u32 now);
