// MuteDev: the silent device. Its sounds keep their play position and end as a heard sound
// would, so that streams, scripts and music above it run as with a real device.
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> s_bufferLocked{false};  // one LockStream at a time on this device

constexpr u32 MUTE_INIT_SCRATCH_BYTES = 4410000;  // 25 s of 44.1 kHz stereo
constexpr u32 MUTE_LOCK_SLACK_BYTES   = 4096;

struct MuteSound : SndDeviceSound {
    std::atomic<i32> refCount{1};
    MuteSound*       prev = nullptr;
    MuteSound*       next = nullptr;
    SndWaveFormat    format;
    u32              flags;
    bool             playing = false;
    bool             repeats;
    u32              size;
    u32              position = 0;
    u32              fraction = 0;  // thousandths of a byte carried between frames
};

// Both threads create, release and advance sounds, so the list and the records' play state are
// kept under the device's mutex; the scratch buffer belongs to whoever holds s_bufferLocked.
class MuteDev final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound* sound) override {
        ASSERT(sound);
        static_cast<MuteSound*>(sound)->refCount.fetch_add(1, std::memory_order_relaxed);
    }

    SndDeviceSound* CreateSound(u32 flags, const SndWaveFormat& format, u32 bytes, const void*) override {
        MuteSound* sound = new (ALLOC(sizeof(MuteSound))) MuteSound;
        sound->format    = format;
        sound->flags     = flags;
        sound->repeats   = (flags & SND_FLAG_REPEAT_MASK) != 0;
        sound->size      = bytes;
        std::lock_guard<std::mutex> lock(m_mutex);
        sound->prev = m_tail;
        (m_tail ? m_tail->next : m_head) = sound;
        m_tail = sound;
        ++m_count;
        return sound;
    }

    void Shutdown() override { m_scratch = TArray<u8>(256); }

    SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override {
        AddRefSound(sound);
        return sound;
    }

    u32         IsDeviceLost() override { return 0; }
    u32         GetSoundCount() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    const char* GetDeviceName() override { return "Unknown Device"; }
    u32         GetEaxLevel() override { return 0; }
    u32         Get2dChannelCount() override { return 0; }
    u32         Get3dChannelCount() override { return 0; }

    bool GetPlayPosition(SndDeviceSound* sound, u32* position) override {
        ASSERT(sound);
        std::lock_guard<std::mutex> lock(m_mutex);
        *position = static_cast<MuteSound*>(sound)->position;
        return true;
    }

    u32         GetSpeakerMode() override { return SND_SPEAKER_STEREO; }
    const char* GetVendorName() override { return "Unknown Vendor"; }

    bool Init() override {
        GrowScratch(MUTE_INIT_SCRATCH_BYTES);
        return true;
    }

    bool LockStream(SndDeviceSound* sound, u32, u32 bytes, void** ptr1, u32* bytes1, void** ptr2,
                    u32* bytes2) override {
        ASSERT(sound);
        ASSERT_MSG(!s_bufferLocked.exchange(true), "!s_bufferLocked");
        GrowScratch((u64)bytes + MUTE_LOCK_SLACK_BYTES);
        *ptr1   = m_scratch.m_data;
        *bytes1 = bytes;
        if (ptr2)
            *ptr2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return true;
    }

    void Play(const SndPlayInfo&, const SndWaveFormat&, SndDeviceSound* sound) override {
        ASSERT(sound);
        std::lock_guard<std::mutex> lock(m_mutex);
        static_cast<MuteSound*>(sound)->position = 0;
        static_cast<MuteSound*>(sound)->fraction = 0;
        static_cast<MuteSound*>(sound)->playing  = true;
    }

    bool IsPlaying(SndDeviceSound* sound) override {
        ASSERT(sound);
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<MuteSound*>(sound)->playing;
    }

    void ReleaseSound(SndDeviceSound* sound) override {
        ASSERT(sound);
        MuteSound* record = static_cast<MuteSound*>(sound);
        const i32  before = record->refCount.fetch_sub(1, std::memory_order_acq_rel);
        ASSERT(before > 0);
        if (before != 1)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            (record->prev ? record->prev->next : m_head) = record->next;
            (record->next ? record->next->prev : m_tail) = record->prev;
            --m_count;
        }
        record->~MuteSound();
        FREE(record);
    }

    void SetMaxEaxLevel(u32) override {}
    void SetMaxSounds(u32) override {}
    void SetForceStereo(bool) override {}
    void Set3dModel(f32, f32, f32, f32) override {}
    void ClearDeviceLost() override {}

    void StopLoop(SndDeviceSound* sound) override {
        ASSERT(sound);
        std::lock_guard<std::mutex> lock(m_mutex);
        static_cast<MuteSound*>(sound)->repeats = false;
    }

    void Update() override {}
    void SetPitch(SndDeviceSound*, u32) override {}

    // The silent device's clock: every playing sound moves on by the sound frame's elapsed time.
    // The part of a byte that a frame does not make whole is carried to the next, so that a
    // sound lasts as long as it would be heard whatever the frame times.
    void UpdateListener(const f32*, const f32*) override {
        const u64 elapsed = SndGetFrameElapsedMs();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (MuteSound* sound = m_head; sound; sound = sound->next) {
            if (!sound->playing)
                continue;
            const u64 advance  = elapsed * sound->format.avgBytesPerSec + sound->fraction;
            sound->fraction    = (u32)(advance % 1000);
            const u64 position = sound->position + advance / 1000;
            if (position < sound->size) {
                sound->position = (u32)position;
            } else if (sound->repeats) {
                sound->position = (u32)(position % sound->size);
            } else {
                sound->playing  = false;
                sound->position = sound->size ? sound->size - 1 : 0;
            }
        }
    }

    void SetRoomEffect(const SndRoomEffect&) override {}
    void SetPan(SndDeviceSound*, f32) override {}
    void SetPosition(SndDeviceSound*, const f32*) override {}
    void SetEffects(SndDeviceSound*, const SndSoundEffects&) override {}
    void SetVolume(SndDeviceSound*, i32) override {}

    void UnlockStream(SndDeviceSound*, void*, u32, void*, u32, u32) override {
        ASSERT_MSG(s_bufferLocked.exchange(false), "s_bufferLocked");
    }

    u32 ScratchBytes() const { return m_scratch.m_alloc; }

private:
    // The count stays 0: only the capacity matters, and it grows by the array's policy.
    void GrowScratch(u64 bytes) {
        ASSERT(bytes <= MAX_ALLOC);
        if (m_scratch.m_alloc < bytes)
            m_scratch.Resize((u32)bytes, 0);
    }

    std::mutex        m_mutex;
    MuteSound*        m_head  = nullptr;
    MuteSound*        m_tail  = nullptr;
    u32               m_count = 0;
    TArray<u8>        m_scratch{256};
};

MuteDev s_muteDevice;

}  // namespace

ISndDevice* SndGetMuteDevice() {
    return &s_muteDevice;
}

u32 SndTestMuteScratchBytes() {
    return s_muteDevice.ScratchBytes();
}
