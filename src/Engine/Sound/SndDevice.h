// The sound device interface: every sound plays through one ISndDevice at a time.
//
//   SndDeviceSound        a device sound, opaque; reference counted by its device
//   SND_FLAG_*            the flag bits of a sound (SndPlayInfo.h)
//   SND_SPEAKER_*         speaker modes as GetSpeakerMode reports them
//   SndRoomEffect         the environment reverb record (92 bytes)
//   SndSoundEffects       the per-sound effect levels (48 bytes)
//   ISndDevice            the 33 operations, in their fixed slot order
//   SndGetNullDevice      the device that is the absence of sound
//   SndGetMuteDevice      the silent device: sounds keep their timing, nothing is heard
//   SndGetFModDevice, SndGetDsDevice, SndGetOpenALDevice   the audible devices
//   SndSetFrameElapsedMs, SndGetFrameElapsedMs   the time the silent device's sounds advance by
//
// Devices never throw: creation returns null, queries return false and effect operations do
// nothing on failure. The game thread and the decode thread both call the current device, so
// every device accepts calls from both; a LockStream is followed by its UnlockStream before the
// next LockStream on the same device.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Sound/Mp3/SndWaveFormat.h"
#include "Engine/Sound/SndPlayInfo.h"

#include <cstddef>

// The base of each device's own sound record: only the device that made a sound looks inside.
struct SndDeviceSound {};

constexpr u32 SND_SPEAKER_STEREO   = 0;  // or unknown
constexpr u32 SND_SPEAKER_QUAD     = 1;
constexpr u32 SND_SPEAKER_SURROUND = 2;
constexpr u32 SND_SPEAKER_5POINT1  = 3;
constexpr u32 SND_SPEAKER_7POINT1  = 4;

constexpr i32 SND_VOLUME_SILENT = -10000;  // hundredths of a decibel; 0 is full volume

// Environment reverb; RoomEffect == SND_VOLUME_SILENT means no room effect.
struct SndRoomEffect {
    i32 RoomEffect;  // hundredths of a decibel
    i32 RoomEffectHF;
    i32 RoomEffectLF;
    f32 RoomRolloffFactor;
    f32 DecayTime;
    f32 DecayHFRatio;
    f32 DecayLFRatio;
    i32 Reflections;
    f32 ReflectionsDelay;
    f32 ReflectionsPan[3];
    f32 EchoTime;
    f32 EchoDepth;
    f32 ModulationTime;
    f32 ModulationDepth;
    i32 Reverb;
    f32 ReverbDelay;
    f32 ReverbPan[3];
    f32 EnvironmentDiffusion;
    f32 AirAbsorptionHF;
};
static_assert(sizeof(SndRoomEffect) == 92);
static_assert(offsetof(SndRoomEffect, ReflectionsPan) == 36 && offsetof(SndRoomEffect, Reverb) == 64);
static_assert(offsetof(SndRoomEffect, ReverbPan) == 72 && offsetof(SndRoomEffect, AirAbsorptionHF) == 88);

// Per-sound effect levels, in hundredths of a decibel.
struct SndSoundEffects {
    i32 directLevel;
    i32 directHFLevel;
    i32 roomLevel;
    i32 roomHFLevel;
    f32 roomRolloffFactor;
    i32 obstructionLevel;
    u32 unused;  // no device reads it
    f32 obstructionLFRatio;
    i32 occlusionLevel;
    f32 occlusionLFRatio;
    i32 exclusionLevel;
    f32 exclusionLFRatio;
};
static_assert(sizeof(SndSoundEffects) == 48);
static_assert(offsetof(SndSoundEffects, obstructionLFRatio) == 28 && offsetof(SndSoundEffects, exclusionLFRatio) == 44);

// The slots keep their order. Devices are static objects that live for the whole run and are
// never destroyed through the interface.
class ISndDevice {
public:
    virtual void            AddRefSound(SndDeviceSound* sound) = 0;                                      // 0
    // A buffer of bytes bytes; data (may be null) is copied in, else LockStream fills it later.
    virtual SndDeviceSound* CreateSound(u32 flags, const SndWaveFormat& format, u32 bytes, const void* data) = 0;  // 1
    virtual void            Shutdown() = 0;                                                              // 2
    virtual SndDeviceSound* DuplicateSound(SndDeviceSound* sound) = 0;                                   // 3
    virtual u32             IsDeviceLost() = 0;                                                          // 4
    virtual u32             GetSoundCount() = 0;                                                         // 5
    virtual const char*     GetDeviceName() = 0;                                                         // 6
    virtual u32             GetEaxLevel() = 0;                                                           // 7
    virtual u32             Get2dChannelCount() = 0;                                                     // 8
    virtual u32             Get3dChannelCount() = 0;                                                     // 9
    virtual bool            GetPlayPosition(SndDeviceSound* sound, u32* position) = 0;                   // 10
    virtual u32             GetSpeakerMode() = 0;                                                        // 11
    virtual const char*     GetVendorName() = 0;                                                         // 12
    virtual bool            Init() = 0;                                                                  // 13
    // Up to two regions covering bytes bytes from offset, the second for the part that wraps to
    // the start; ptr2 and bytes2 may be null when the caller wants one region.
    virtual bool            LockStream(SndDeviceSound* sound, u32 offset, u32 bytes, void** ptr1, u32* bytes1,
                                       void** ptr2, u32* bytes2) = 0;                                    // 14
    virtual void            Play(const SndPlayInfo& info, const SndWaveFormat& format, SndDeviceSound* sound) = 0;  // 15
    virtual bool            IsPlaying(SndDeviceSound* sound) = 0;                                        // 16
    virtual void            ReleaseSound(SndDeviceSound* sound) = 0;                                     // 17
    virtual void            SetMaxEaxLevel(u32 level) = 0;                                               // 18
    virtual void            SetMaxSounds(u32 count) = 0;                                                 // 19
    virtual void            SetForceStereo(bool force) = 0;                                              // 20
    virtual void            Set3dModel(f32 rolloff, f32 minScale, f32 maxScale, f32 defaultDistance) = 0;  // 21
    virtual void            ClearDeviceLost() = 0;                                                       // 22
    virtual void            StopLoop(SndDeviceSound* sound) = 0;                                         // 23
    virtual void            Update() = 0;                                                                // 24
    virtual void            SetPitch(SndDeviceSound* sound, u32 frequency) = 0;                          // 25
    virtual void            UpdateListener(const f32 position[3], const f32 front[3]) = 0;               // 26
    virtual void            SetRoomEffect(const SndRoomEffect& effect) = 0;                              // 27
    virtual void            SetPan(SndDeviceSound* sound, f32 pan) = 0;                                  // 28
    virtual void            SetPosition(SndDeviceSound* sound, const f32 position[3]) = 0;               // 29
    virtual void            SetEffects(SndDeviceSound* sound, const SndSoundEffects& effects) = 0;       // 30
    virtual void            SetVolume(SndDeviceSound* sound, i32 volume) = 0;                            // 31
    virtual void            UnlockStream(SndDeviceSound* sound, void* ptr1, u32 bytes1, void* ptr2, u32 bytes2,
                                         u32 written) = 0;                                               // 32

protected:
    ~ISndDevice() = default;
};

ISndDevice* SndGetNullDevice();  // every operation does nothing; results are 0 or null
ISndDevice* SndGetMuteDevice();  // keeps sounds and their timing without output
ISndDevice* SndGetFModDevice();    // the audible devices (see docs/stand-ins.md)
ISndDevice* SndGetDsDevice();
ISndDevice* SndGetOpenALDevice();
// The audible devices live in modules above this one: the program hands them over at start
// (null: the stand-in, whose Init fails). Before SndInit.
void        SndSetOpenALDevice(ISndDevice* device);
void        SndSetDsDevice(ISndDevice* device);

// The milliseconds the silent device advances its sounds by at each UpdateListener: the sound
// system's update writes the time since the listener last reached the device, so that sounds
// last as long as they would be heard however often the listener is sent. Any thread.
void SndSetFrameElapsedMs(u32 ms);
u32  SndGetFrameElapsedMs();
