// DsDevice: the sound device over the DirectSound layer (src/Platform/DSound). Every device sound
// is a secondary buffer; positioned sounds use the primary buffer's listener.
#include "Engine/Sound/Ds/DsDevice.h"

#include "Engine/Sound/Snd.h"

#include "Platform/DSound/DSound.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Counts the terminator, so a longer device description is cut to 47 characters.
constexpr u32 NAME_CHARS = 48;
// An alias, not a device's own id: Enumerate has DsGetDeviceId turn it into the id of the current
// default device before comparing.
const DsGuid  DEFAULT_PLAYBACK = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
const DsGuid  NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const DsGuid  QUALITY_ALGORITHM = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};

bool Failed(DsResult result) {
    return result < 0;
}

// The handle given to the sound system is the buffer pointer itself, with no wrapper, so
// AddRefSound and ReleaseSound work on the buffer's own reference count.
CDsBuffer* AsBuffer(SndDeviceSound* sound) {
    return reinterpret_cast<CDsBuffer*>(sound);
}

SndDeviceSound* AsSound(CDsBuffer* buffer) {
    return reinterpret_cast<SndDeviceSound*>(buffer);
}

// Init builds the device, primary buffer and listener; a null m_listener afterwards means that
// positioned sound is off, and the 3D paths test for it. The loss flag, hardware count, hardware
// limit and description size are atomics, while the other settings are plain fields.
class CDsDevice final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound* sound) override {
        ASSERT_MSG(sound, "dsb");
        AsBuffer(sound)->AddRef();
    }

    SndDeviceSound* CreateSound(u32 flags, const SndWaveFormat& format, u32 bytes, const void* data) override {
        if (!m_ds)
            return nullptr;
        DsBufferDesc desc{};
        // Must be the size that CreatePrimary found to work: with 20 in force the description ends
        // before the 3D algorithm field, and the choice made below has no effect.
        desc.size = m_descSize.load();
        desc.bufferBytes = bytes;
        desc.format = reinterpret_cast<const DsWaveFormat*>(&format);
        desc.flags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
        bool hardware = false;
        if (flags & SND_FLAG_STREAMING) {
            desc.flags |= DSBCAPS_GETCURRENTPOSITION2;
            // Only streams in 3D mode 0 are placed in hardware here. Static sounds start in
            // software and can reach hardware later through DuplicateSound.
            if (SndGet3dMode() == 0) {
                desc.flags |= DSBCAPS_LOCHARDWARE;
                hardware = true;
            } else {
                desc.flags |= DSBCAPS_LOCSOFTWARE;
            }
        } else {
            desc.flags |= DSBCAPS_LOCSOFTWARE;
        }
        if (flags & SND_FLAG_PITCH)
            desc.flags |= DSBCAPS_CTRLFREQUENCY;
        // DirectSound gives 3-D control to mono buffers only, and the sound system plays other
        // data asked for in 3-D unpositioned: such a buffer is made without it.
        if ((flags & SND_FLAG_3D) && m_listener && format.channels == 1) {
            desc.flags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
            const u32 quality = SndGetQuality();
            // A software sound at quality 2 gets NO_VIRTUALIZATION; at quality 3 or 4, or when
            // placed in hardware, it gets QUALITY_ALGORITHM.
            desc.algorithm = (hardware || quality == 3 || quality == 4) ? QUALITY_ALGORITHM : NO_VIRTUALIZATION;
        } else if (flags & SND_FLAG_PAN) {
            // Pan is the alternative to 3D control, since DirectSound refuses a buffer that asks
            // for both. A stereo sound flagged for 3D and pan ends up here.
            desc.flags |= DSBCAPS_CTRLPAN;
        }
        CDsBuffer* buffer = nullptr;
        const DsResult result = m_ds->CreateSoundBuffer(&desc, &buffer);
        if (Failed(result)) {
            if (result == DSERR_NODRIVER)
                m_lost.store(1);
            LogMsg(LOG_ERROR, "DsDevice::CreateSound() failed %#x", (unsigned)result);
            return nullptr;
        }
        if (data) {
            void* ptr = nullptr;
            u32   locked = 0;
            // Locking from offset 0 for the buffer's full length cannot wrap, so no second region
            // is requested.
            DsResult r = buffer->Lock(0, bytes, &ptr, &locked, nullptr, nullptr, 0);
            if (Failed(r)) {
                LogMsg(LOG_ERROR, "DsDev::CreateSound() lock failed %#x", (unsigned)r);
                buffer->Release();
                return nullptr;
            }
            memcpy(ptr, data, locked);
            r = buffer->Unlock(ptr, locked, nullptr, 0);
            if (Failed(r))
                LogMsg(LOG_DEBUG, "DsDev::CreateSound() unlock failed %#x", (unsigned)r);
        }
        // Counted only once nothing more can fail, because ReleaseSound takes one off for each
        // hardware buffer whose last reference goes.
        if (hardware)
            m_hardwareSounds.fetch_add(1);
        return AsSound(buffer);
    }

    void Shutdown() override {
        if (m_listener)
            m_listener->Release();
        if (m_primary)
            m_primary->Release();
        if (m_ds)
            m_ds->Release();
        // CreateSound, UpdateListener and the other listener users test these pointers, so
        // clearing them turns later calls into no-ops or null results.
        m_listener = nullptr;
        m_primary = nullptr;
        m_ds = nullptr;
    }

    SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override {
        CDsBuffer* old = AsBuffer(sound);
        ASSERT_MSG(old, "old_dsb");
        u32 caps = 0, bytes = 0;
        old->GetCaps(&caps, &bytes);
        const u32 mode = SndGet3dMode();
        // Mode 2 rules hardware out, mode 1 allows it only for buffers with 3D control, and mode 0
        // allows it for every buffer. With a limit of 256, the attempt is skipped once 256
        // hardware sounds are counted.
        const bool tryHardware = !(mode == 2 || (mode == 1 && !(caps & DSBCAPS_CTRL3D)) ||
                                   m_hardwareSounds.load() >= m_maxHardware.load());
        if (tryHardware) {
            if (CDsBuffer* copy = HardwareCopy(old, caps, bytes))
                return AsSound(copy);
        }
        // Mode 0 has no software fallback: when no hardware copy could be made, the caller gets
        // null.
        if (mode == 0)
            return nullptr;
        CDsBuffer* copy = nullptr;
        // A DirectSound duplicate shares the sample memory of the original, unlike HardwareCopy,
        // which fills a buffer of its own.
        const DsResult result = m_ds->DuplicateSoundBuffer(old, &copy);
        if (result == DSERR_NODRIVER)
            m_lost.store(1);
        return Failed(result) ? nullptr : AsSound(copy);
    }

    u32         IsDeviceLost() override { return m_lost.load(); }
    u32         GetSoundCount() override { return m_hardwareSounds.load(); }
    const char* GetDeviceName() override { return m_deviceName; }
    u32         GetEaxLevel() override { return m_detectedEax; }
    u32         Get2dChannelCount() override { return m_channels2d; }
    u32         Get3dChannelCount() override { return m_channels3d; }

    bool GetPlayPosition(SndDeviceSound* sound, u32* position) override {
        return !Failed(AsBuffer(sound)->GetCurrentPosition(position, nullptr));
    }

    u32         GetSpeakerMode() override { return m_speakerMode; }
    const char* GetVendorName() override { return m_vendorName; }

    // The order matters: the cooperative level comes before the primary buffer and its format, the
    // listener is obtained from the primary, and the channel probes need the description size that
    // creating the primary settles. A missing window or device, or no primary at all, fails the
    // call; a missing listener only turns 3D off.
    bool Init() override {
        m_channels2d = m_channels3d = 0;
        m_hardwareSounds.store(0);
        void* window = SndGetWindow();
        if (!window)
            return false;
        if (Failed(DsCreate(&m_ds)))
            return Forget();
        // Starts again from the full size, so a fallback to 20 in an earlier Init does not carry
        // over.
        m_descSize.store(36);
        u32 config = 0;
        m_ds->GetSpeakerConfig(&config);
        // Only the low byte names the speaker layout; higher bits carry the stereo geometry. For
        // example, 0x00140004 gives 4, which takes the default mode 0.
        switch (config & 0xFF) {
            case 3: m_speakerMode = 1; break;
            case 5: m_speakerMode = 2; break;
            case 6: m_speakerMode = 3; break;
            case 7: m_speakerMode = 4; break;
            default: m_speakerMode = 0; break;
        }
        // The layout was read before this, so GetSpeakerMode still reports what was configured,
        // not the forced stereo.
        if (m_forceStereo)
            m_ds->SetSpeakerConfig(DSSPEAKER_STEREO);
        bool priority = !Failed(m_ds->SetCooperativeLevel(window, DSSCL_PRIORITY));
        if (!priority)
            m_ds->SetCooperativeLevel(window, DSSCL_NORMAL);
        // A primary without 3D control is still enough for plain playback, so it is tried second.
        m_primary = CreatePrimary(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
        if (!m_primary)
            m_primary = CreatePrimary(DSBCAPS_PRIMARYBUFFER);
        if (!m_primary) {
            Shutdown();
            return false;
        }
        if (!Failed(m_ds->GetListener(m_primary, &m_listener))) {
            // The factor is metres per world unit, so one unit counts as an inch. Deferred values
            // take effect at the next CommitDeferredSettings, which UpdateListener calls.
            m_listener->SetDistanceFactor(0.0254f, DS3D_DEFERRED);
            m_listener->SetRolloffFactor(m_rolloff, DS3D_DEFERRED);
        } else {
            m_listener = nullptr;
        }
        // DirectSound lets only a priority-level owner change the primary format. The values agree
        // with each other: 2 channels of 16 bits make 4 bytes a frame, and 44100 frames make
        // 176400 bytes a second.
        if (priority) {
            const DsWaveFormat format = {1, 2, 44100, 176400, 4, 16, 0};
            m_primary->SetFormat(&format);
        }
        // Keeping the primary looping keeps the mixer running through the gaps between sounds.
        m_primary->Play(0, 0, DSBPLAY_LOOPING);
        m_channels3d = ProbeChannels(0x100B4);
        m_channels2d = ProbeChannels(0x100E4);
        // The layer offers no property sets: no EAX probe buffer and EAX level 0.
        m_detectedEax = 0;
        // The device report is written once per process, even when Init runs again after a
        // Shutdown.
        if (!m_enumerated) {
            Enumerate();
            m_enumerated = true;
        }
        m_usedEax = std::min({m_detectedEax, m_maxEax, 3u});
        return true;
    }

    bool LockStream(SndDeviceSound* sound, u32 offset, u32 bytes, void** ptr1, u32* bytes1, void** ptr2,
                    u32* bytes2) override {
        CDsBuffer* buffer = AsBuffer(sound);
        DsResult result = buffer->Lock(offset, bytes, ptr1, bytes1, ptr2, bytes2, 0);
        // A lost buffer is restored and locked once more; a second failure goes back to the
        // caller. Restoring returns the memory but not its old contents.
        if (result == DSERR_BUFFERLOST) {
            buffer->Restore();
            result = buffer->Lock(offset, bytes, ptr1, bytes1, ptr2, bytes2, 0);
        }
        return !Failed(result);
    }

    // Settings go in before playback starts. Playback continues from the buffer's current
    // position, as nothing here rewinds it.
    void Play(const SndPlayInfo& info, const SndWaveFormat& format, SndDeviceSound* sound) override {
        SetVolume(sound, info.volume);
        CDsBuffer* buffer = AsBuffer(sound);
        ASSERT_MSG(buffer, "dsb");
        // DirectSound pans in hundredths of a decibel from -10000 to 10000, so info.pan runs from
        // -1 to 1 and 0.5 becomes 5000.
        if (info.flags & SND_FLAG_PAN)
            buffer->SetPan((i32)(info.pan * 10000.0f));
        // Pitch is a ratio to the recorded rate: 1.5 at 22050 Hz plays at 33075 Hz.
        if (info.flags & SND_FLAG_PITCH)
            buffer->SetFrequency((u32)((f32)format.samplesPerSec * info.pitch));
        CDs3dBuffer* buffer3d = nullptr;
        if (!m_lost.load() && (info.flags & SND_FLAG_3D) && m_listener && !Failed(buffer->Get3dBuffer(&buffer3d))) {
            // With the initial model, a sound without its own distance uses 600, giving a minimum
            // of 600 * 0.15 = 90 and a maximum of 600 * 15 = 9000.
            const f32 distance = (info.flags & SND_FLAG_DISTANCE) ? info.distance : m_defaultDistance;
            buffer3d->SetMinDistance(distance * m_minScale, DS3D_DEFERRED);
            buffer3d->SetMaxDistance(distance * m_maxScale, DS3D_DEFERRED);
            buffer3d->SetPosition(info.position[0], info.position[1], info.position[2], DS3D_DEFERRED);
            buffer3d->Release();
        }
        const DsResult result = buffer->Play(0, 0, (info.flags & SND_FLAG_REPEAT_MASK) ? DSBPLAY_LOOPING : 0);
        if (result == DSERR_NODRIVER)
            m_lost.store(1);
    }

    bool IsPlaying(SndDeviceSound* sound) override {
        u32 status = 0;
        const DsResult result = AsBuffer(sound)->GetStatus(&status);
        if (result == DSERR_NODRIVER) {
            m_lost.store(1);
            return false;
        }
        return !Failed(result) && (status & DSBSTATUS_PLAYING);
    }

    void ReleaseSound(SndDeviceSound* sound) override {
        CDsBuffer* buffer = AsBuffer(sound);
        // The flags are read first because the buffer may be gone after Release. The count drops
        // only with the last reference, so a sound held twice still counts as one hardware sound
        // after the first release.
        u32 caps = 0;
        buffer->GetCaps(&caps, nullptr);
        if (buffer->Release() == 0 && (caps & DSBCAPS_LOCHARDWARE))
            m_hardwareSounds.fetch_sub(1);
    }

    void SetMaxEaxLevel(u32 level) override { m_maxEax = level; }
    // The limit is tested in DuplicateSound alone; hardware streams from CreateSound add to the
    // count without being refused by it.
    void SetMaxSounds(u32 count) override { m_maxHardware.store(count); }
    // Read by Init only, so a change applies at the next Init.
    void SetForceStereo(bool force) override { m_forceStereo = force; }

    // The rolloff changes at once for the whole listener, but the distance scales reach a sound
    // only when it is next played.
    void Set3dModel(f32 rolloff, f32 minScale, f32 maxScale, f32 defaultDistance) override {
        m_rolloff = rolloff;
        m_minScale = minScale;
        m_maxScale = maxScale;
        m_defaultDistance = defaultDistance;
        if (m_listener)
            m_listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
    }

    // Clears the flag only; rebuilding the device takes a Shutdown and an Init.
    void ClearDeviceLost() override { m_lost.store(0); }

    void StopLoop(SndDeviceSound* sound) override {
        ASSERT_MSG(sound, "dsb");
        // Playing again without the looping flag lets the sound run on to the end of its buffer
        // and stop there, instead of cutting it off.
        AsBuffer(sound)->Play(0, 0, 0);
    }

    void Update() override {}

    void SetPitch(SndDeviceSound* sound, u32 frequency) override { AsBuffer(sound)->SetFrequency(frequency); }

    void UpdateListener(const f32 position[3], const f32 front[3]) override {
        if (!m_listener)
            return;
        m_listener->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
        // The up vector is (0, 0, -1), so height grows towards negative z.
        m_listener->SetOrientation(front[0], front[1], front[2], 0.0f, 0.0f, -1.0f, DS3D_DEFERRED);
        // Applies the listener's deferred values and those of the 3D buffers set by Play and
        // SetPosition together, so that sounds and listener move in one step.
        m_listener->CommitDeferredSettings();
    }

    // Room and per-sound effects go through EAX property sets, which the layer never offers
    // (used EAX level 0): nothing is sent.
    void SetRoomEffect(const SndRoomEffect&) override {}
    void SetEffects(SndDeviceSound*, const SndSoundEffects&) override {}

    void SetPan(SndDeviceSound* sound, f32 pan) override { AsBuffer(sound)->SetPan((i32)(pan * 10000.0f)); }

    void SetPosition(SndDeviceSound* sound, const f32 position[3]) override {
        if (!m_listener)
            return;
        CDs3dBuffer* buffer3d = nullptr;
        // A sound made without 3D control has no such interface, and its position is silently
        // ignored.
        if (Failed(AsBuffer(sound)->Get3dBuffer(&buffer3d)))
            return;
        buffer3d->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
        buffer3d->Release();
    }

    void SetVolume(SndDeviceSound* sound, i32 volume) override {
        ASSERT_MSG(volume <= DSBVOLUME_MAX, "volume <= DSBVOLUME_MAX");
        // Volume is attenuation in hundredths of a decibel, with 0 the loudest. Values below the
        // minimum are raised to it, while values above the maximum assert.
        AsBuffer(sound)->SetVolume(std::max(volume, DSBVOLUME_MIN));
    }

    void UnlockStream(SndDeviceSound* sound, void* ptr1, u32 bytes1, void* ptr2, u32 bytes2, u32 /*written*/) override {
        AsBuffer(sound)->Unlock(ptr1, bytes1, ptr2, bytes2);
    }

    CDsObject* Object() { return m_ds; }
    u32        DescriptionSize() { return m_descSize.load(); }

private:
    // For a failed DsCreate only: it drops the pointers without releasing them, whereas later
    // failures in Init go through Shutdown.
    bool Forget() {
        m_ds = nullptr;
        m_primary = nullptr;
        m_listener = nullptr;
        return false;
    }

    // Creates the primary with the current description size, and with 20 bytes when the driver
    // refuses it; 20 then stays for every later buffer.
    CDsBuffer* CreatePrimary(u32 flags) {
        DsBufferDesc desc{};
        desc.size = m_descSize.load();
        desc.flags = flags;
        CDsBuffer* buffer = nullptr;
        if (!Failed(m_ds->CreateSoundBuffer(&desc, &buffer)))
            return buffer;
        // The algorithm GUID at the end takes 16 bytes, and 36 - 16 = 20 leaves just the fields
        // before it.
        desc.size = 20;
        if (Failed(m_ds->CreateSoundBuffer(&desc, &buffer)))
            return nullptr;
        m_descSize.store(20);
        return buffer;
    }

    // Measures capacity by creating buffers until the driver refuses, keeping all of them alive
    // meanwhile so that each takes a channel. They are then released and their number returned, at
    // most 256. These buffers bypass m_hardwareSounds.
    u32 ProbeChannels(u32 flags) {
        ASSERT_MSG(flags & (DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN), "check3D || check2D");
        const DsWaveFormat format = {1, 1, 44100, 88200, 2, 16, 0};
        DsBufferDesc desc{};
        desc.size = m_descSize.load();
        desc.flags = flags;
        desc.bufferBytes = 16;
        desc.format = &format;
        std::vector<CDsBuffer*> made;
        while (made.size() < 256) {
            CDsBuffer* buffer = nullptr;
            if (Failed(m_ds->CreateSoundBuffer(&desc, &buffer)))
                break;
            made.push_back(buffer);
        }
        for (CDsBuffer* buffer : made)
            buffer->Release();
        return (u32)made.size();
    }

    // Makes an independent buffer in hardware with the same format, length and control flags, then
    // copies the samples across. Null means that creation or locking failed, and DuplicateSound
    // then falls back as its mode allows.
    CDsBuffer* HardwareCopy(CDsBuffer* old, u32 caps, u32 bytes) {
        DsWaveFormat format{};
        old->GetFormat(&format);
        DsBufferDesc desc{};
        desc.size = m_descSize.load();
        // The two location flags exclude each other, so the software one is removed before the
        // hardware one is added.
        desc.flags = (caps & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
        desc.bufferBytes = bytes;
        desc.format = &format;
        CDsBuffer* copy = nullptr;
        if (Failed(m_ds->CreateSoundBuffer(&desc, &copy)))
            return nullptr;
        void* from = nullptr;
        void* to = nullptr;
        u32   fromBytes = 0, toBytes = 0;
        DsResult r = copy->Lock(0, bytes, &to, &toBytes, nullptr, nullptr, 0);
        if (Failed(r) || Failed(r = old->Lock(0, bytes, &from, &fromBytes, nullptr, nullptr, 0))) {
            LogMsg(LOG_DEBUG, "DsDev::DsLock() failed %#x", (unsigned)r);
            copy->Release();
            return nullptr;
        }
        memcpy(to, from, std::min(toBytes, fromBytes));
        if (Failed(r = old->Unlock(from, fromBytes, nullptr, 0)))
            LogMsg(LOG_DEBUG, "DsUnlock failed %#x", (unsigned)r);
        if (Failed(r = copy->Unlock(to, toBytes, nullptr, 0)))
            LogMsg(LOG_DEBUG, "DsUnlock failed %#x", (unsigned)r);
        m_hardwareSounds.fetch_add(1);
        return copy;
    }

    struct EnumState {
        CDsDevice*  device;
        DsGuid      defaultId;
        bool        haveDefault;
        std::string text;
        u32         count;
    };

    // Returning true keeps the enumeration going. Each device with an id is counted, but only the
    // default one adds its description to the report and gives the device its name; the entry
    // without an id is passed over.
    static bool EnumOne(const DsGuid* guid, const char* description, const char* module, void* context) {
        auto* state = static_cast<EnumState*>(context);
        if (!guid)
            return true;
        ++state->count;
        if (!state->haveDefault || memcmp(guid, &state->defaultId, sizeof(DsGuid)))
            return true;
        // The layer's driver has no version block: the version and company lines are left out.
        char line[256];
        snprintf(line, sizeof(line), "Description  = %s\r\nModule       = %s\r\n", description, module);
        state->text += line;
        snprintf(state->device->m_deviceName, NAME_CHARS, "%s", description);
        return true;
    }

    // Sets placeholder names first, so that they remain when the default device cannot be
    // identified or the enumeration fails. In the latter case no report section is written either.
    void Enumerate() {
        snprintf(m_deviceName, NAME_CHARS, "%s", "Unknown Device");
        snprintf(m_vendorName, NAME_CHARS, "%s", "Unknown Vendor");
        EnumState state{this, {}, false, {}, 0};
        state.haveDefault = !Failed(DsGetDeviceId(&DEFAULT_PLAYBACK, &state.defaultId));
        if (Failed(DsEnumerate(EnumOne, &state)))
            return;
        static const char* const names[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
        char counts[256];
        snprintf(counts, sizeof(counts), "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                 (int)m_channels3d, (int)m_channels2d, names[std::min(m_detectedEax, 5u)], (int)state.count);
        state.text += counts;
        ErrReportSection("DirectSound Device Info", state.text.c_str());
    }

    CDsObject*       m_ds = nullptr;
    CDsBuffer*       m_primary = nullptr;
    CDsListener*     m_listener = nullptr;
    // Either 36 or 20; every buffer description made after the primary uses it.
    std::atomic<u32> m_descSize{36};
    // Set when a call reports DSERR_NODRIVER, and it stays set until ClearDeviceLost.
    std::atomic<u32> m_lost{0};
    std::atomic<u32> m_hardwareSounds{0};  // both sound threads create and release sounds
    std::atomic<u32> m_maxHardware{256};
    u32              m_maxEax = 5;
    u32              m_detectedEax = 0;
    u32              m_usedEax = 0;
    u32              m_channels2d = 0;
    u32              m_channels3d = 0;
    u32              m_speakerMode = 0;
    bool             m_forceStereo = false;
    bool             m_enumerated = false;
    f32              m_minScale = 0.15f;
    f32              m_maxScale = 15.0f;
    f32              m_defaultDistance = 600.0f;
    f32              m_rolloff = 1.0f;
    char             m_deviceName[NAME_CHARS] = "Unknown Device";
    char             m_vendorName[NAME_CHARS] = "Unknown Vendor";
};

CDsDevice s_device;

}  // namespace

ISndDevice* SndDsGetDevice() {
    return &s_device;
}

// A frame is two 16-bit samples, hence 4 bytes; without a device the output is silence.
void SndDsTestRender(i16* out, u32 frames) {
    if (CDsObject* object = s_device.Object())
        DsTestRender(object, out, frames);
    else
        memset(out, 0, (size_t)frames * 4);
}

u32 SndDsTestDescriptionSize() {
    return s_device.DescriptionSize();
}
