// SndWaveFormat: the 18-byte record that describes PCM data everywhere in the sound system,
// laid out like the platform's PCM wave format (fixed-width little-endian fields, no padding).
// The MP3 decoder fills it; the sound devices read it.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

constexpr u16 SND_WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct SndWaveFormat {
    u16 formatTag;       // SND_WAVE_FORMAT_PCM
    u16 channels;        // 1 or 2
    u32 samplesPerSec;   // sample rate in Hz
    u32 avgBytesPerSec;  // samplesPerSec * blockAlign
    u16 blockAlign;      // channels * bitsPerSample / 8
    u16 bitsPerSample;   // 16
    u16 extraSize;       // 0: no bytes follow
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18);
static_assert(offsetof(SndWaveFormat, samplesPerSec) == 4 && offsetof(SndWaveFormat, avgBytesPerSec) == 8);
static_assert(offsetof(SndWaveFormat, blockAlign) == 12 && offsetof(SndWaveFormat, extraSize) == 16);
