// FModDev: the sound device over the sound kit (src/Platform/FMod). Every device sound is a play
// object on a shared sound-data object that holds the kit's sound; each play takes a free kit
// channel. One lock is held around every kit call and every change of a play object's channel.
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndTest.h"

#include "Platform/FMod/FModKit.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Plays device sounds through one kit system, which Init creates and configures and Shutdown
// releases. CreateSound loads samples into a kit sound, and DuplicateSound makes a further play
// object on the same samples, so several plays can overlap without a second copy. Play obtains a
// channel and stores its handle in the play object. The later setters and queries reach the kit
// through that handle, and a handle of 0 means nothing has been played yet. ReleaseSound stops the
// channel and frees the samples with the last play object that uses them.
constexpr u32 NAME_CHARS = 48;
// Tested against driver 0's caps in InitLocked, where this bit overrides the quality setting and
// picks 10 mix buffers.
constexpr u32 EMULATED_CAPS = 0x2;

// Counts the play objects that share the samples, not the plays in progress. The count starts at 1
// for the play object CreateSound makes along with it.
struct CSoundData {
    std::atomic<u32> refs{1};
    FModSound*       sound = nullptr;
};

// Has its own count, apart from the one in data: this one counts the holders of a single play
// object, and reaching zero gives up just one reference on the data.
struct CFModSound final : SndDeviceSound {
    std::atomic<u32> refs{1};
    CSoundData*      data = nullptr;
    // Stays 0 until a Play succeeds. It is not cleared when the sound ends, so a non-zero value
    // does not mean the sound is still audible; IsPlaying asks the kit for that.
    FModChannel      channel = 0;
};

// The cast is unchecked, so the object must come from this device's CreateSound or DuplicateSound.
// Null stays null, which lets callers assert on the result.
CFModSound* AsSound(SndDeviceSound* sound) {
    return static_cast<CFModSound*>(sound);
}

class CFModDev final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound* sound) override {
        ASSERT_MSG(sound, "fmodsound");
        AsSound(sound)->refs.fetch_add(1);
    }

    // Returns a play object with one reference, which the caller gives back through ReleaseSound,
    // or null when there is no system or the kit refuses the data.
    SndDeviceSound* CreateSound(u32 flags, const SndWaveFormat& format, u32 bytes, const void* data) override {
        FModCreateSoundExInfo info{};
        info.cbsize = sizeof(info);
        info.length = bytes;
        info.numchannels = format.channels;
        info.defaultfrequency = (i32)format.samplesPerSec;
        // The kit reads the samples by this format: 8-bit data must not be read as 16-bit.
        info.format = format.bitsPerSample == 8 ? FMOD_SOUND_FORMAT_PCM8 : FMOD_SOUND_FORMAT_PCM16;
        // The 3-D adjustment below is an addition that carries, not a set of extra bits: 0x1849 +
        // 0x80008 = 0x81851, which clears bit 0x8 and sets bit 0x10. Replacing it with an OR would
        // give a different mode.
        u32 mode = (flags & SND_FLAG_REPEAT_MASK) ? 0x184A : 0x1849;
        // The sound system plays data of more than one channel unpositioned, also when the first
        // play it was made for asked for 3-D: such data is made without 3-D, which would place
        // every play of it at the world's origin.
        if ((flags & SND_FLAG_3D) && format.channels == 1)
            mode += 0x80008;
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_system)
            return nullptr;
        FModSound* kitSound = nullptr;
        // Null data: the kit makes a silent sound of the whole length (no scratch buffer, no limit).
        if (FModSystemCreateSound(m_system, data, mode, &info, &kitSound) != FMOD_OK)
            return nullptr;
        // The two objects are allocated after the kit has accepted the data, so the failure paths
        // above have nothing to free.
        auto* sound = new CFModSound;
        sound->data = new CSoundData;
        sound->data->sound = kitSound;
        return sound;
    }

    // Play objects may outlive the system. With m_system null, ReleaseSound skips its kit calls
    // and just deletes its own objects, as the kit's sounds went with the system.
    void Shutdown() override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_system)
            FModSystemRelease(m_system);
        m_system = nullptr;
    }

    // The copy shares the samples but not the play state: its channel is 0 and it needs its own
    // Play. The caller must hold a reference on the source during the call.
    SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override {
        CFModSound* old = AsSound(sound);
        ASSERT_MSG(old, "fmodsound");
        auto* copy = new CFModSound;
        copy->data = old->data;
        copy->data->refs.fetch_add(1);
        return copy;
    }

    u32         IsDeviceLost() override { return 0; }
    u32         GetSoundCount() override { return 0; }
    const char* GetDeviceName() override { return m_deviceName; }
    u32         GetEaxLevel() override { return m_eaxLevel; }
    u32         Get2dChannelCount() override { return m_channels2d; }
    u32         Get3dChannelCount() override { return m_channels3d; }

    // The position is in bytes of PCM, not samples or milliseconds. Returns false before the first
    // Play and when the kit reports an error for the channel.
    bool GetPlayPosition(SndDeviceSound* sound, u32* position) override {
        CFModSound* s = AsSound(sound);
        std::lock_guard<std::mutex> guard(m_lock);
        if (!s->channel || !m_system)
            return false;
        return FModChannelGetPosition(m_system, s->channel, position, FMOD_TIMEUNIT_PCMBYTES) == FMOD_OK;
    }

    u32         GetSpeakerMode() override { return m_speakerMode; }
    const char* GetVendorName() override { return "Unknown Vendor"; }

    bool Init() override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!InitLocked()) {
            LogMsg(LOG_ERROR, "Unable to initialize FMod.");
            return false;
        }
        return true;
    }

    // The lock covers the kit call alone and is not held until UnlockStream. The region belongs to
    // the shared data, so what is written there is heard by every play object on it. The kit takes
    // both pointers before both sizes, unlike this interface.
    bool LockStream(SndDeviceSound* sound, u32 offset, u32 bytes, void** ptr1, u32* bytes1, void** ptr2,
                    u32* bytes2) override {
        CFModSound* s = AsSound(sound);
        ASSERT_MSG(s && s->data->sound, "fmodsound && fmodsound->GetSound()");
        std::lock_guard<std::mutex> guard(m_lock);
        return FModSoundLock(s->data->sound, offset, bytes, ptr1, ptr2, bytes1, bytes2) == FMOD_OK;
    }

    // Starts the sound paused, applies the settings and then lets it run, so no part of it is
    // heard with the kit's defaults. If the kit gives no channel, the object keeps its former
    // handle and the caller is not told.
    void Play(const SndPlayInfo& info, const SndWaveFormat& format, SndDeviceSound* sound) override {
        CFModSound* s = AsSound(sound);
        ASSERT_MSG(s && s->data->sound, "fmodsound && fmodsound->GetSound()");
        std::lock_guard<std::mutex> guard(m_lock);
        ASSERT_MSG(m_system, "s_system");
        FModChannel channel = 0;
        if (FModSystemPlaySound(m_system, FMOD_CHANNEL_FREE, s->data->sound, true, &channel) != FMOD_OK)
            return;
        // Must be stored before the volume is set, because SetVolumeLocked takes the channel from
        // the play object and does nothing while it is 0.
        s->channel = channel;
        SetVolumeLocked(s, info.volume);
        // The data is made with the flags of its cache entry's first play and shared by every
        // later one: a play that does not repeat ends at the end of data made for a loop, and a
        // loop repeats data made for a one-shot. (A stream's data is always made for its stream.)
        if (info.flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP))
            FModChannelSetMode(m_system, channel, FMOD_LOOP_NORMAL);
        // A count of -1 repeats without end and 0 plays once. A sound with another repeat flag,
        // but neither of these two, keeps the count its data was made with.
        if (info.flags & (SND_FLAG_STREAMING | SND_FLAG_LOOPING))
            FModChannelSetLoopCount(m_system, channel, -1);
        else if (!(info.flags & SND_FLAG_REPEAT_MASK))
            FModChannelSetLoopCount(m_system, channel, 0);
        if (info.flags & SND_FLAG_PAN)
            FModChannelSetPan(m_system, channel, info.pan);
        // Here the pitch is a ratio to the format's rate: 1.5 on 22050 Hz data gives 33075 Hz.
        // SetPitch takes the frequency itself.
        if (info.flags & SND_FLAG_PITCH)
            FModChannelSetFrequency(m_system, channel, info.pitch * (f32)format.samplesPerSec);
        if (info.flags & SND_FLAG_3D) {
            // The scales turn one distance into the range of the falloff. With the initial values,
            // 600 gives a minimum of 600 * 0.15 = 90 and a maximum of 600 * 15 = 9000.
            const f32 distance = (info.flags & SND_FLAG_DISTANCE) ? info.distance : m_defaultDistance;
            FModChannelSet3DMinMaxDistance(m_system, channel, distance * m_minScale, distance * m_maxScale);
            const FModVector position = {info.position[0], info.position[1], info.position[2]};
            // With zero velocity here and for the listener, the kit has no movement from which to
            // derive a Doppler shift.
            const FModVector zero = {0, 0, 0};
            FModChannelSet3DAttributes(m_system, channel, &position, &zero);
        }
        FModChannelSetPaused(m_system, channel, false);
    }

    // A kit error counts as not playing, which covers a handle whose channel has already ended.
    bool IsPlaying(SndDeviceSound* sound) override {
        CFModSound* s = AsSound(sound);
        std::lock_guard<std::mutex> guard(m_lock);
        bool playing = false;
        if (!s->channel || !m_system)
            return false;
        return FModChannelIsPlaying(m_system, s->channel, &playing) == FMOD_OK && playing;
    }

    void ReleaseSound(SndDeviceSound* sound) override {
        CFModSound* s = AsSound(sound);
        ASSERT_MSG(s, "fmodsound");
        // fetch_sub returns the count before the subtraction, so 1 marks the last holder. Other
        // holders leave here without taking the lock.
        if (s->refs.fetch_sub(1) != 1)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        if (s->channel && m_system)
            FModChannelStop(m_system, s->channel);
        // With an original and one duplicate the data count is 2: the first of them to go deletes
        // just its play object, the second also releases the kit sound. The channel is stopped
        // first so that it is not reading samples being freed.
        if (s->data->refs.fetch_sub(1) == 1) {
            if (s->data->sound && m_system)
                FModSoundRelease(s->data->sound);
            delete s->data;
        }
        delete s;
    }

    // Stores the cap for InitLocked; m_eaxLevel does not change until the next Init.
    // SetForceStereo works the same way.
    void SetMaxEaxLevel(u32 level) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_maxEax = level;
    }
    void SetMaxSounds(u32) override {}
    void SetForceStereo(bool force) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_forceStereo = force;
    }

    // The rolloff reaches an existing system at once. The scales and the default distance are read
    // by Play, so sounds already playing keep the distances they started with.
    void Set3dModel(f32 rolloff, f32 minScale, f32 maxScale, f32 defaultDistance) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rolloff = rolloff;
        m_minScale = minScale;
        m_maxScale = maxScale;
        m_defaultDistance = defaultDistance;
        if (m_system)
            FModSystemSet3DSettings(m_system, 1.0f, 0.0254f, rolloff);
    }

    void ClearDeviceLost() override {}

    // Lets the current pass run to its end instead of cutting the sound off. The sound must have
    // been played before.
    void StopLoop(SndDeviceSound* sound) override {
        CFModSound* s = AsSound(sound);
        std::lock_guard<std::mutex> guard(m_lock);
        ASSERT_MSG(s && s->channel, "fmodsound && fmodsound->GetChannel()");
        FModChannelSetLoopCount(m_system, s->channel, 0);
    }

    void Update() override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_system)
            FModSystemUpdate(m_system);
    }

    // The frequency is in hertz. Before the first Play the call has no effect and the value is not
    // remembered, since Play takes its settings from SndPlayInfo; SetPan and SetPosition behave
    // alike.
    void SetPitch(SndDeviceSound* sound, u32 frequency) override {
        CFModSound* s = AsSound(sound);
        std::lock_guard<std::mutex> guard(m_lock);
        if (s->channel)
            FModChannelSetFrequency(m_system, s->channel, (f32)frequency);
    }

    void UpdateListener(const f32 position[3], const f32 front[3]) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_system)
            return;
        const FModVector p = {position[0], position[1], position[2]};
        const FModVector f = {front[0], front[1], front[2]};
        const FModVector zero = {0, 0, 0};
        // The up vector is fixed at negative z, so the caller supplies just the facing direction
        // and the listener cannot roll.
        const FModVector up = {0, 0, -1};
        FModSystemSet3DListenerAttributes(m_system, 0, &p, &zero, &f, &up);
    }

    void SetRoomEffect(const SndRoomEffect&) override {}

    void SetPan(SndDeviceSound* sound, f32 pan) override {
        CFModSound* s = AsSound(sound);
        std::lock_guard<std::mutex> guard(m_lock);
        if (s->channel)
            FModChannelSetPan(m_system, s->channel, pan);
    }

    void SetPosition(SndDeviceSound* sound, const f32 position[3]) override {
        CFModSound* s = AsSound(sound);
        std::lock_guard<std::mutex> guard(m_lock);
        if (!s->channel)
            return;
        const FModVector p = {position[0], position[1], position[2]};
        const FModVector zero = {0, 0, 0};
        FModChannelSet3DAttributes(m_system, s->channel, &p, &zero);
    }

    void SetEffects(SndDeviceSound*, const SndSoundEffects&) override {}

    // Takes the lock and leaves the work to SetVolumeLocked. Play calls that one directly, because
    // m_lock is not recursive and locking it twice would hang.
    void SetVolume(SndDeviceSound* sound, i32 volume) override {
        std::lock_guard<std::mutex> guard(m_lock);
        SetVolumeLocked(AsSound(sound), volume);
    }

    // Takes back the pointers and sizes LockStream returned. The count of bytes written is not
    // used; the kit gets the full locked sizes.
    void UnlockStream(SndDeviceSound* sound, void* ptr1, u32 bytes1, void* ptr2, u32 bytes2, u32 /*written*/) override {
        CFModSound* s = AsSound(sound);
        ASSERT_MSG(s && s->data->sound, "fmodsound && fmodsound->GetSound()");
        std::lock_guard<std::mutex> guard(m_lock);
        FModSoundUnlock(s->data->sound, ptr1, ptr2, bytes1, bytes2);
    }

    FModSystem* System() { return m_system; }
    u32         DspBufferCount() { return m_dspCount; }

private:
    // The volume is in hundredths of a decibel, and the kit wants a linear gain: 0 gives 1.0,
    // -2000 gives 10^-1 = 0.1, and anything below -10000 is held at 0.00001. The caller must hold
    // m_lock.
    void SetVolumeLocked(CFModSound* s, i32 volume) {
        if (!s->channel || !m_system)
            return;
        volume = std::clamp(volume, -10000, 0);
        FModChannelSetVolume(m_system, s->channel, std::pow(10.0f, (f32)volume / 2000.0f));
    }

    // Channels, speaker mode, buffers and output type have to be set before FModSystemInit, which
    // opens the output with them. The caller must hold m_lock.
    bool InitLocked() {
        if (!SndGetWindow())
            return false;
        if (!m_system && FModSystemCreate(&m_system) != FMOD_OK)
            return false;
        snprintf(m_deviceName, NAME_CHARS, "%s", "Unknown Device");
        i32 drivers = 0;
        FModSystemGetNumDrivers(m_system, &drivers);
        u32 primaryCaps = 0;
        i32 primaryMin = 0, primaryMax = 0, primaryMode = 2;
        u32 generation = 0;
        // Looks for the real device behind the "Primary Sound Driver" entry by comparing caps,
        // frequency range and mode with that entry's. This relies on the primary entry being
        // listed first. Without a match the name stays "Unknown Device" and the generation 0.
        for (i32 i = 0; i < drivers; ++i) {
            // One byte more than the kit is told about, and zeroed, so the name is terminated even
            // when it fills all 128 bytes.
            char name[129] = {};
            if (FModSystemGetDriverInfo(m_system, i, name, 128) != FMOD_OK)
                continue;
            u32 caps = 0;
            i32 minF = 0, maxF = 0, mode = 0;
            FModSystemGetDriverCaps(m_system, i, &caps, &minF, &maxF, &mode);
            if (!strcmp(name, "Primary Sound Driver")) {
                primaryCaps = caps;
                primaryMin = minF;
                primaryMax = maxF;
                primaryMode = mode;
                continue;
            }
            if (caps == primaryCaps && minF == primaryMin && maxF == primaryMax && mode == primaryMode) {
                const size_t length = strnlen(name, NAME_CHARS - 1);
                memcpy(m_deviceName, name, length);
                m_deviceName[length] = 0;
                // The highest bit decides: caps with both 0x200 and 0x100 give 3.
                generation = (caps & 0x400) ? 4 : (caps & 0x200) ? 3 : (caps & 0x100) ? 2 : 0;
                break;
            }
        }
        m_eaxGeneration = generation;
        // The full generation is kept for the report, while callers see the capped one: generation
        // 4 with the initial cap of 3 gives level 3.
        m_eaxLevel = std::min(generation, m_maxEax);
        if (FModSystemSetSoftwareChannels(m_system, 128) != FMOD_OK)
            return false;
        u32 caps = 0;
        i32 controlMode = 0;
        if (FModSystemGetDriverCaps(m_system, 0, &caps, nullptr, nullptr, &controlMode) != FMOD_OK)
            return false;
        // Describes the driver's own mode, so it is unaffected when m_forceStereo makes the kit
        // mix in stereo.
        m_speakerMode = controlMode == 4 ? 2 : controlMode == 5 ? 3 : controlMode == 6 ? 4 : 0;
        FModSystemSetSpeakerMode(m_system, m_forceStereo ? FMOD_SPEAKERMODE_STEREO : controlMode);
        const u32 quality = SndGetQuality();
        // More buffers tolerate slower mixing but add delay: 4 buffers of 1024 samples hold 4096,
        // about 85 ms at 48000 Hz. The caps bit wins over the fast-buffer key, and that key over
        // the quality.
        m_dspCount = (caps & EMULATED_CAPS) ? 10
                     : SndGetKeyValue(SND_KEY_FASTBUF) ? 4
                     : quality < 2 ? 8
                     : quality == 2 ? 6
                                    : 4;
        FModSystemSetDSPBufferSize(m_system, 1024, (i32)m_dspCount);
        // WinMM replaces whatever count was chosen above with 10 and wins when both output keys
        // are set. ASIO keeps the chosen count.
        if (SndGetKeyValue(SND_KEY_WINMM)) {
            FModSystemSetOutput(m_system, FMOD_OUTPUTTYPE_WINMM);
            m_dspCount = 10;
            FModSystemSetDSPBufferSize(m_system, 1024, 10);
        } else if (SndGetKeyValue(SND_KEY_ASIO)) {
            FModSystemSetOutput(m_system, FMOD_OUTPUTTYPE_ASIO);
        }
        if (FModSystemInit(m_system, 128, 0, nullptr) != FMOD_OK)
            return false;
        i32 count2d = 0, count3d = 0, total = 0;
        if (FModSystemGetHardwareChannels(m_system, &count2d, &count3d, &total) != FMOD_OK)
            return false;
        m_channels2d = (u32)count2d;
        m_channels3d = (u32)count3d;
        // The report is written once per run, even if the device is shut down and initialized
        // again.
        if (!m_reported) {
            static const char* const names[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4"};
            char text[256];
            snprintf(text, sizeof(text), "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                     count3d, count2d, names[std::min(m_eaxGeneration, 4u)], drivers);
            ErrReportSection("DirectSound Device Info", text);
            m_reported = true;
        }
        return true;
    }

    std::mutex  m_lock;
    FModSystem* m_system = nullptr;
    f32         m_minScale = 0.15f;
    f32         m_maxScale = 15.0f;
    f32         m_defaultDistance = 600.0f;
    f32         m_rolloff = 1.0f;
    u32         m_maxEax = 3;
    u32         m_eaxGeneration = 0;
    u32         m_eaxLevel = 0;
    u32         m_channels2d = 0;
    u32         m_channels3d = 0;
    u32         m_speakerMode = 0;
    u32         m_dspCount = 0;
    bool        m_forceStereo = false;
    bool        m_reported = false;
    char        m_deviceName[NAME_CHARS] = "Unknown Device";
};

CFModDev s_fmodDevice;

}  // namespace

ISndDevice* SndGetFModDevice() {
    return &s_fmodDevice;
}

// A frame is two 16-bit samples, so the silent case clears 4 bytes per frame: 1024 frames clear
// 4096 bytes.
void SndFModTestRender(i16* out, u32 frames) {
    if (FModSystem* system = s_fmodDevice.System())
        FModKitTestRender(system, out, frames);
    else
        memset(out, 0, (size_t)frames * 4);
}

// Gives 0 until InitLocked has chosen a count.
u32 SndFModTestDspBufferCount() {
    return s_fmodDevice.DspBufferCount();
}
