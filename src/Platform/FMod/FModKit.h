// The sound kit's calls that the FMOD device makes, over the software mixer: one system with one
// output driver (the SDL audio output), raw PCM sounds made from memory, and channels that play
// them. Every call returns a result code, FMOD_OK for success.
//
//   System     FModSystemCreate, FModSystemRelease, FModSystemGetNumDrivers,
//              FModSystemGetDriverInfo, FModSystemGetDriverCaps, FModSystemSetSoftwareChannels,
//              FModSystemSetSpeakerMode, FModSystemSetDSPBufferSize, FModSystemSetOutput,
//              FModSystemInit, FModSystemGetHardwareChannels, FModSystemUpdate,
//              FModSystemSet3DSettings, FModSystemSet3DListenerAttributes
//   Sounds     FModSystemCreateSound, FModSoundLock, FModSoundUnlock, FModSoundRelease
//   Channels   FModSystemPlaySound, FModChannelStop, FModChannelSetPaused,
//              FModChannelSetVolume, FModChannelSetFrequency, FModChannelSetPan,
//              FModChannelGetPosition, FModChannelSet3DAttributes,
//              FModChannelSet3DMinMaxDistance, FModChannelIsPlaying, FModChannelSetLoopCount,
//              FModChannelSetMode
//   Tests      FModKitTestSetPullMode, FModKitTestRender
//
// A channel is a handle that stays valid until the channel is stopped or reused for another
// play; calls with a stale handle answer FMOD_ERR_INVALID_HANDLE. Calls are not locked here:
// the device holds its own lock around every one (the mixer under them locks itself).
#pragma once

#include "Base/Os/Types.h"

using FModResult = i32;
constexpr FModResult FMOD_OK                   = 0;
constexpr FModResult FMOD_ERR_INVALID_PARAM    = 1;
constexpr FModResult FMOD_ERR_INVALID_HANDLE   = 2;
constexpr FModResult FMOD_ERR_OUTPUT_INIT      = 3;
constexpr FModResult FMOD_ERR_UNINITIALIZED    = 4;
constexpr FModResult FMOD_ERR_FORMAT           = 5;
constexpr FModResult FMOD_ERR_CHANNEL_ALLOC    = 6;
constexpr FModResult FMOD_ERR_INITIALIZED      = 7;

// Sound modes.
constexpr u32 FMOD_LOOP_OFF         = 0x1;
constexpr u32 FMOD_LOOP_NORMAL      = 0x2;
constexpr u32 FMOD_2D               = 0x8;
constexpr u32 FMOD_3D               = 0x10;
constexpr u32 FMOD_SOFTWARE         = 0x40;
constexpr u32 FMOD_OPENMEMORY       = 0x800;
constexpr u32 FMOD_OPENRAW          = 0x1000;
constexpr u32 FMOD_3D_WORLDRELATIVE = 0x80000;

// Sample formats of raw sounds.
constexpr i32 FMOD_SOUND_FORMAT_PCM8  = 1;
constexpr i32 FMOD_SOUND_FORMAT_PCM16 = 2;

// Speaker modes.
constexpr i32 FMOD_SPEAKERMODE_MONO     = 1;
constexpr i32 FMOD_SPEAKERMODE_STEREO   = 2;
constexpr i32 FMOD_SPEAKERMODE_QUAD     = 3;
constexpr i32 FMOD_SPEAKERMODE_SURROUND = 4;
constexpr i32 FMOD_SPEAKERMODE_5POINT1  = 5;
constexpr i32 FMOD_SPEAKERMODE_7POINT1  = 6;

// Output types the kit accepts and notes (the mix always goes to the SDL output).
constexpr i32 FMOD_OUTPUTTYPE_WINMM = 7;
constexpr i32 FMOD_OUTPUTTYPE_ASIO  = 10;

constexpr i32 FMOD_CHANNEL_FREE = -1;
constexpr u32 FMOD_TIMEUNIT_PCMBYTES = 8;

struct FModVector {
    f32 x, y, z;
};

// Extended information of a raw sound; cbsize is the structure's size (108).
struct FModCreateSoundExInfo {
    i32 cbsize;
    u32 length;  // bytes
    u32 fileoffset;
    i32 numchannels;
    i32 defaultfrequency;
    i32 format;  // FMOD_SOUND_FORMAT_*
    u8  unused[84];
};
static_assert(sizeof(FModCreateSoundExInfo) == 108);

struct FModSystem;
struct FModSound;
using FModChannel = u32;  // 0: none

FModResult FModSystemCreate(FModSystem** system);
FModResult FModSystemRelease(FModSystem* system);  // stops every channel and frees the system
FModResult FModSystemGetNumDrivers(FModSystem* system, i32* count);  // 1, or 0 without an output
FModResult FModSystemGetDriverInfo(FModSystem* system, i32 id, char* name, i32 chars);
// Capability bits 0, frequencies 8,000 and 48,000, speaker mode by the output's channel count.
FModResult FModSystemGetDriverCaps(FModSystem* system, i32 id, u32* caps, i32* minFrequency, i32* maxFrequency,
                                   i32* speakerMode);
FModResult FModSystemSetSoftwareChannels(FModSystem* system, i32 count);  // before Init
FModResult FModSystemSetSpeakerMode(FModSystem* system, i32 mode);        // noted; the mix is stereo
FModResult FModSystemSetDSPBufferSize(FModSystem* system, u32 length, i32 count);  // output block and count
FModResult FModSystemSetOutput(FModSystem* system, i32 type);             // 7 and 10 noted, others refused
FModResult FModSystemInit(FModSystem* system, i32 maxChannels, u32 flags, void* extra);  // opens the output
FModResult FModSystemGetHardwareChannels(FModSystem* system, i32* count2d, i32* count3d, i32* total);  // 0s
FModResult FModSystemUpdate(FModSystem* system);
FModResult FModSystemSet3DSettings(FModSystem* system, f32 dopplerScale, f32 distanceFactor, f32 rolloffScale);
FModResult FModSystemSet3DListenerAttributes(FModSystem* system, i32 listener, const FModVector* position,
                                             const FModVector* velocity, const FModVector* forward,
                                             const FModVector* up);
// A raw PCM sound from memory (FMOD_OPENMEMORY | FMOD_OPENRAW); null data makes a silent sound
// of info->length bytes.
FModResult FModSystemCreateSound(FModSystem* system, const void* data, u32 mode, const FModCreateSoundExInfo* info,
                                 FModSound** sound);
FModResult FModSystemPlaySound(FModSystem* system, i32 channelId, FModSound* sound, bool paused, FModChannel* channel);
FModResult FModSoundLock(FModSound* sound, u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2);
FModResult FModSoundUnlock(FModSound* sound, void* ptr1, void* ptr2, u32 len1, u32 len2);
FModResult FModSoundRelease(FModSound* sound);  // stops the channels that play it

FModResult FModChannelStop(FModSystem* system, FModChannel channel);
FModResult FModChannelSetPaused(FModSystem* system, FModChannel channel, bool paused);
FModResult FModChannelSetVolume(FModSystem* system, FModChannel channel, f32 volume);  // 0..1
FModResult FModChannelSetFrequency(FModSystem* system, FModChannel channel, f32 frequency);
FModResult FModChannelSetPan(FModSystem* system, FModChannel channel, f32 pan);  // -1..1
FModResult FModChannelGetPosition(FModSystem* system, FModChannel channel, u32* position, u32 unit);
FModResult FModChannelSet3DAttributes(FModSystem* system, FModChannel channel, const FModVector* position,
                                      const FModVector* velocity);
FModResult FModChannelSet3DMinMaxDistance(FModSystem* system, FModChannel channel, f32 minDistance, f32 maxDistance);
FModResult FModChannelIsPlaying(FModSystem* system, FModChannel channel, bool* playing);
// The count counts on a channel that loops (its sound's FMOD_LOOP_NORMAL, or FModChannelSetMode);
// a channel that does not loop plays once whatever the count.
FModResult FModChannelSetLoopCount(FModSystem* system, FModChannel channel, i32 count);  // -1 for ever
// The channel's own looping, FMOD_LOOP_OFF or FMOD_LOOP_NORMAL (for ever), in place of its sound's.
FModResult FModChannelSetMode(FModSystem* system, FModChannel channel, u32 mode);

// Tests: while set, Init opens the mixer without an output device and FModKitTestRender pulls
// the mix of the system.
void FModKitTestSetPullMode(bool pull);
void FModKitTestRender(FModSystem* system, i16* out, u32 frames);
