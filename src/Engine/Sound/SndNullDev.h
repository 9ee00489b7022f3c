// The null device's class: every operation does nothing; results are 0 or null. The stand-ins of
// devices not built yet derive from it.
#pragma once

#include "Engine/Sound/SndDevice.h"

// Lets the sound code call a device without testing for its absence. No sound is ever created
// here, so the calls that take one have nothing to act on. The class is not final, and a derived
// device overrides just the operations it supports.
class CSndNullDev : public ISndDevice {
public:
    void            AddRefSound(SndDeviceSound*) override {}
    SndDeviceSound* CreateSound(u32, const SndWaveFormat&, u32, const void*) override { return nullptr; }
    void            Shutdown() override {}
    // Null even for a sound that is not null, unlike a device that hands back the same sound with
    // one more reference.
    SndDeviceSound* DuplicateSound(SndDeviceSound*) override { return nullptr; }
    u32             IsDeviceLost() override { return 0; }
    u32             GetSoundCount() override { return 0; }
    const char*     GetDeviceName() override { return "Unknown Device"; }
    u32             GetEaxLevel() override { return 0; }
    u32             Get2dChannelCount() override { return 0; }
    u32             Get3dChannelCount() override { return 0; }
    // False means *position was not written, so a caller must not read it.
    bool            GetPlayPosition(SndDeviceSound*, u32*) override { return false; }
    // A real mode instead of 0, so code that chooses by speaker mode gets a usable value.
    u32             GetSpeakerMode() override { return SND_SPEAKER_STEREO; }
    const char*     GetVendorName() override { return "Unknown Vendor"; }
    // Reports failure, as there is no device to start.
    bool            Init() override { return false; }
    // None of the pointers or sizes are written, so a caller has to check the result before it
    // fills the stream.
    bool            LockStream(SndDeviceSound*, u32, u32, void**, u32*, void**, u32*) override { return false; }
    void            Play(const SndPlayInfo&, const SndWaveFormat&, SndDeviceSound*) override {}
    bool            IsPlaying(SndDeviceSound*) override { return false; }
    void            ReleaseSound(SndDeviceSound*) override {}
    void            SetMaxEaxLevel(u32) override {}
    void            SetMaxSounds(u32) override {}
    void            SetForceStereo(bool) override {}
    void            Set3dModel(f32, f32, f32, f32) override {}
    void            ClearDeviceLost() override {}
    void            StopLoop(SndDeviceSound*) override {}
    void            Update() override {}
    void            SetPitch(SndDeviceSound*, u32) override {}
    void            UpdateListener(const f32*, const f32*) override {}
    void            SetRoomEffect(const SndRoomEffect&) override {}
    void            SetPan(SndDeviceSound*, f32) override {}
    void            SetPosition(SndDeviceSound*, const f32*) override {}
    void            SetEffects(SndDeviceSound*, const SndSoundEffects&) override {}
    void            SetVolume(SndDeviceSound*, i32) override {}
    void            UnlockStream(SndDeviceSound*, void*, u32, void*, u32, u32) override {}
};
