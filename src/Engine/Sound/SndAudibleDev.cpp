// The audible devices' getters. The devices themselves (FMOD, DirectSound and OpenAL over the
// software mixer) come with their own issue; until then each getter returns a device whose Init
// fails with a log line, so the sound system falls back to the null device and the game runs
// silent.
#include "Engine/Sound/SndDevice.h"

#include "Base/Rtl/Log.h"

namespace {

class CSndUnavailableDev final : public ISndDevice {
public:
    explicit CSndUnavailableDev(const char* name) : m_name(name) {}

    void            AddRefSound(SndDeviceSound*) override {}
    SndDeviceSound* CreateSound(u32, const SndWaveFormat&, u32, const void*) override { return nullptr; }
    void            Shutdown() override {}
    SndDeviceSound* DuplicateSound(SndDeviceSound*) override { return nullptr; }
    u32             IsDeviceLost() override { return 0; }
    u32             GetSoundCount() override { return 0; }
    const char*     GetDeviceName() override { return "Unknown Device"; }
    u32             GetEaxLevel() override { return 0; }
    u32             Get2dChannelCount() override { return 0; }
    u32             Get3dChannelCount() override { return 0; }
    bool            GetPlayPosition(SndDeviceSound*, u32*) override { return false; }
    u32             GetSpeakerMode() override { return SND_SPEAKER_STEREO; }
    const char*     GetVendorName() override { return "Unknown Vendor"; }
    bool            Init() override {
        LogMsg(LOG_ERROR, "Sound: the %s device is not available in this build", m_name);
        return false;
    }
    bool LockStream(SndDeviceSound*, u32, u32, void**, u32*, void**, u32*) override { return false; }
    void Play(const SndPlayInfo&, const SndWaveFormat&, SndDeviceSound*) override {}
    bool IsPlaying(SndDeviceSound*) override { return false; }
    void ReleaseSound(SndDeviceSound*) override {}
    void SetMaxEaxLevel(u32) override {}
    void SetMaxSounds(u32) override {}
    void SetForceStereo(bool) override {}
    void Set3dModel(f32, f32, f32, f32) override {}
    void ClearDeviceLost() override {}
    void StopLoop(SndDeviceSound*) override {}
    void Update() override {}
    void SetPitch(SndDeviceSound*, u32) override {}
    void UpdateListener(const f32*, const f32*) override {}
    void SetRoomEffect(const SndRoomEffect&) override {}
    void SetPan(SndDeviceSound*, f32) override {}
    void SetPosition(SndDeviceSound*, const f32*) override {}
    void SetEffects(SndDeviceSound*, const SndSoundEffects&) override {}
    void SetVolume(SndDeviceSound*, i32) override {}
    void UnlockStream(SndDeviceSound*, void*, u32, void*, u32, u32) override {}

private:
    const char* m_name;
};

CSndUnavailableDev s_fmodDevice("FMOD");
CSndUnavailableDev s_dsDevice("DirectSound");
CSndUnavailableDev s_openALDevice("OpenAL");

}  // namespace

ISndDevice* SndGetFModDevice() {
    return &s_fmodDevice;
}

ISndDevice* SndGetDsDevice() {
    return &s_dsDevice;
}

ISndDevice* SndGetOpenALDevice() {
    return &s_openALDevice;
}
