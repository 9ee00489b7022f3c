// SndPlayInfo: the play description that travels from a caller through the cache and the sound
// objects to the device's Play, with the flag bits of a play.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Sound/SndEnvelope.h"

// Flags of a play; bits 0-3 are the sound type (SND_TYPE_*).
constexpr u32 SND_FLAG_TYPE_MASK      = 0x0000000F;
constexpr u32 SND_FLAG_LOOPING        = 0x10;        // repeats until stopped
constexpr u32 SND_FLAG_SINGLE         = 0x20;        // dropped while its cache entry has a sound
constexpr u32 SND_FLAG_NO_HANDLE      = 0x40;        // no HSound; may not loop
constexpr u32 SND_FLAG_VOLUME         = 0x80;        // scriptVolume is valid
constexpr u32 SND_FLAG_PAN            = 0x100;       // Play applies the pan
constexpr u32 SND_FLAG_PITCH          = 0x200;       // Play applies the frequency
constexpr u32 SND_FLAG_3D             = 0x400;       // positioned in three dimensions
constexpr u32 SND_FLAG_MOVING         = 0x800;       // later positions reach the device
constexpr u32 SND_FLAG_DISTANCE       = 0x1000;      // explicit minimum distance in the play info
constexpr u32 SND_FLAG_IMPORTANT      = 0x2000;      // raises the priority class
constexpr u32 SND_FLAG_TIMED_LOOP     = 0x4000;      // repeats until loopTimeMs has passed
constexpr u32 SND_FLAG_KEEP_MUSIC     = 0x8000;      // not faded out by the next music
constexpr u32 SND_FLAG_LEVEL_FILTER   = 0x10000;     // a level filter reports the loudness
constexpr u32 SND_FLAG_CATEGORY       = 0x40000;     // category is valid
constexpr u32 SND_FLAG_VOLUME_ENV     = 0x80000;     // volume envelope active
constexpr u32 SND_FLAG_PITCH_ENV      = 0x100000;    // pitch envelope active
constexpr u32 SND_FLAG_PAN_ENV        = 0x200000;    // pan envelope active
constexpr u32 SND_FLAG_FILE_MUSIC     = 0x10000000;  // a script's music read from a file
constexpr u32 SND_FLAG_COUNTED        = 0x20000000;  // counted as playing in its category
constexpr u32 SND_FLAG_STREAMING      = 0x40000000;  // a stream buffer refilled while it plays
constexpr u32 SND_FLAG_HANDLELESS     = 0x80000000;  // played with SND_FLAG_NO_HANDLE
constexpr u32 SND_FLAG_REPEAT_MASK    = SND_FLAG_STREAMING | SND_FLAG_TIMED_LOOP | SND_FLAG_LOOPING;
constexpr u32 SND_FLAG_ENVELOPE_MASK  = SND_FLAG_VOLUME_ENV | SND_FLAG_PITCH_ENV | SND_FLAG_PAN_ENV;
constexpr u32 SND_FLAG_CACHE_KEY_MASK = SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_3D;  // cache entries differ by these

struct SndPlayInfo {
    u32              flags;         // SND_FLAG_*; bits 0-3 are the sound type
    i32              scriptVolume;  // mB, with volume given (0x80)
    i32              volumeOffset;  // mB, the sound's own volume
    i32              volume;        // mB, the sum sent to the device (0 full, down to -10000)
    f32              pan;           // -1 left .. +1 right, with SND_FLAG_PAN
    f32              pitch;         // ratio to the sound's sample rate, with SND_FLAG_PITCH
    f32              distance;      // minimum distance, with SND_FLAG_DISTANCE
    u32              loopTimeMs;    // with SND_FLAG_TIMED_LOOP
    f32              position[3];   // with SND_FLAG_3D
    u32              category;      // with SND_FLAG_CATEGORY
    SndEnvelope<i32> volumeEnvelope;  // mB, with SND_FLAG_VOLUME_ENV
    SndEnvelope<f32> pitchEnvelope;   // with SND_FLAG_PITCH_ENV
    SndEnvelope<f32> panEnvelope;     // with SND_FLAG_PAN_ENV
};
