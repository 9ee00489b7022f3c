// A sound device for tests that keeps what the sound system gives it: every buffer's bytes,
// format, flags, references, volumes and StopLoop, and a play cursor the test moves. Both the
// game thread and the decode thread may call it.
#pragma once

#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndPlayInfo.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Deriving from SndDeviceSound lets the device hand out the record itself as the sound handle and
// cast it back on each call. Records stay in m_sounds until the device is destroyed, so a handle
// can still be inspected after its last release.
struct SndRecordSound : SndDeviceSound {
    // Equal to the index in m_sounds, so the number in a fault message can be passed to Snapshot.
    uint32_t             id = 0;
    uint32_t             flags = 0;
    SndWaveFormat        format{};
    // The size is fixed at creation. LockStream gives out raw pointers into this storage, so
    // resizing it later would leave them dangling.
    std::vector<uint8_t> bytes;
    // Starts at 1 for the creator. Reaching 0 frees nothing; it only makes later use of the handle
    // a fault.
    int32_t              refs = 1;
    uint32_t             cursor = 0;          // the play position the test set
    bool                 stopLoop = false;
    // Set by Play and cleared only by End. StopLoop and ReleaseSound leave it alone, so a sound
    // goes on playing until the test ends it.
    bool                 played = false;
    uint32_t             playFlags = 0;       // the play info's flags at the last Play
    uint32_t             plays = 0;           // Play calls (duplicates share the record)
    float                pan = 0, pitch = 0;  // the play info's at the last Play
    int32_t              scriptVolume = 0;
    uint32_t             loopTimeMs = 0;
    SndSoundEffects      effects{};           // the last SetEffects
    uint32_t             effectsCalls = 0;
    // Play appends its info.volume here too: a Play at 0 followed by SetVolume of -300 leaves 0,
    // -300.
    std::vector<int32_t> volumes;             // every SetVolume in order
    uint32_t             unlockedBytes = 0;   // written counts of every UnlockStream, summed
};

// Broken calls are collected as text instead of failing on the spot, and a test checks them at the
// end, as SndTestExpectClean does. The mutex is not recursive, so a method that holds it must not
// call another one that locks.
class SndRecordDevice final : public ISndDevice {
public:
    // failure switches
    bool failCreate = false, failLock = false, failPlayPosition = false, lost = false, failInit = false;
    uint32_t channels2d = 32, channels3d = 32;  // what the channel counts report
    // Calls of the sound system's start and listener.
    uint32_t initCalls = 0;
    // Appended under the mutex but public, so a test should read it while no other thread can
    // update the listener.
    std::vector<std::array<float, 6>> listenerUpdates;  // position and front of each UpdateListener
    std::vector<SndRoomEffect>        roomEffects;      // every SetRoomEffect (game thread only)

    // ---- what the test reads (each takes the device's lock) ----
    size_t SoundCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sounds.size();
    }
    // The copy can be examined without the lock while other threads go on changing the record. An
    // index past the end throws std::out_of_range.
    SndRecordSound Snapshot(size_t index) {  // a copy, in creation order
        std::lock_guard<std::mutex> lock(m_mutex);
        return *m_sounds.at(index);
    }
    // Reads the record directly instead of through Alive, so asking about a released sound returns
    // its count without adding a fault. The handle must not be null.
    int32_t Refs(const SndDeviceSound* sound) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<const SndRecordSound*>(sound)->refs;
    }
    // Counts records, not references: a sound duplicated twice has three references and still
    // counts once.
    int32_t LiveCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        int32_t n = 0;
        for (auto& s : m_sounds)
            n += s->refs > 0;
        return n;
    }
    // The holder of a stream lock writes these bytes outside the mutex, so take the copy after
    // that stream has been unlocked.
    std::vector<uint8_t> Bytes(const SndDeviceSound* sound) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<const SndRecordSound*>(sound)->bytes;
    }
    void SetCursor(SndDeviceSound* sound, uint32_t cursor) {
        std::lock_guard<std::mutex> lock(m_mutex);
        static_cast<SndRecordSound*>(sound)->cursor = cursor;
    }
    std::vector<int32_t> Volumes(const SndDeviceSound* sound) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<const SndRecordSound*>(sound)->volumes;
    }
    void End(size_t index) {  // the sound of that creation index reports it has finished playing
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sounds.at(index)->played = false;
    }
    bool StopLoopCalled(const SndDeviceSound* sound) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<const SndRecordSound*>(sound)->stopLoop;
    }
    // Calls that broke the device contract (a second lock, a sound used after its release, ...).
    std::vector<std::string> Faults() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_faults;
    }
    uint32_t Locks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_locks;
    }

    // ---- the interface ----
    void AddRefSound(SndDeviceSound* sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Alive(sound)->refs++;
    }
    // A failed creation leaves no record, so SoundCount stays as it was. With data given, 4001
    // bytes in blocks of 2 are a fault, though the sound is still made; a zero block size is
    // tested first, which keeps the remainder from dividing by zero. Streams pass null data and
    // skip the check.
    SndDeviceSound* CreateSound(uint32_t flags, const SndWaveFormat& format, uint32_t bytes, const void* data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failCreate)
            return nullptr;
        // The audible devices refuse data that ends inside a sample frame.
        if (data && (!format.blockAlign || bytes % format.blockAlign))
            Fault("a buffer of " + std::to_string(bytes) + " bytes in blocks of " + std::to_string(format.blockAlign));
        auto sound    = std::make_unique<SndRecordSound>();
        sound->id     = (uint32_t)m_sounds.size();
        sound->flags  = flags;
        sound->format = format;
        sound->bytes.assign(bytes, 0xA5);  // a pattern, so that bytes nobody wrote show
        if (data)
            memcpy(sound->bytes.data(), data, bytes);
        // Holding each record through a unique_ptr keeps its address stable when the vector grows,
        // which the returned handles depend on.
        m_sounds.push_back(std::move(sound));
        return m_sounds.back().get();
    }
    void            Shutdown() override {}
    // The duplicate is the same handle with one more reference, so each copy needs its own
    // ReleaseSound. The mutex is left to AddRefSound, as taking it here as well would deadlock.
    SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override {
        AddRefSound(sound);
        return sound;
    }
    uint32_t    IsDeviceLost() override { return lost; }
    uint32_t    GetSoundCount() override { return (uint32_t)LiveCount(); }
    const char* GetDeviceName() override { return "Recording Device"; }
    uint32_t    GetEaxLevel() override { return 0; }
    uint32_t    Get2dChannelCount() override { return channels2d; }
    uint32_t    Get3dChannelCount() override { return channels3d; }
    bool        GetPlayPosition(SndDeviceSound* sound, uint32_t* position) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A simulated failure leaves *position untouched, so callers must not read it after false.
        if (failPlayPosition)
            return false;
        *position = Alive(sound)->cursor;
        return true;
    }
    uint32_t    GetSpeakerMode() override { return SND_SPEAKER_STEREO; }
    const char* GetVendorName() override { return "Tests"; }
    bool        Init() override {
        ++initCalls;
        return !failInit;
    }
    bool        LockStream(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1,
                           void** ptr2, uint32_t* bytes2) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        SndRecordSound* s = Alive(sound);
        // One flag serves the whole device, so locking a second stream while another is locked
        // counts as a fault too.
        if (m_locked)
            Fault("a second LockStream before UnlockStream");
        if (bytes > s->bytes.size() || offset >= s->bytes.size())
            Fault("a lock outside the buffer");
        // The range test is repeated because failLock alone is a simulated failure and must not be
        // recorded as a fault.
        if (failLock || bytes > s->bytes.size() || offset >= s->bytes.size())
            return false;
        // Set only on success: after a false return the caller must not call UnlockStream, or that
        // call is a fault itself.
        m_locked = true;
        ++m_locks;
        const uint32_t size  = (uint32_t)s->bytes.size();
        // With a buffer of 4000, an offset of 3000 and 1500 bytes, the first region gets 1000 and
        // the remaining 500 go to the buffer's start. An offset of 2500 ends exactly at 4000 and
        // stays in one piece.
        const uint32_t first = offset + bytes <= size ? bytes : size - offset;
        *ptr1   = s->bytes.data() + offset;
        *bytes1 = first;
        if (ptr2)
            *ptr2 = first < bytes ? s->bytes.data() : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        if (first != bytes && !(ptr2 && bytes2))
            Fault("a wrapping lock without room for the second region");
        return true;
    }
    void Play(const SndPlayInfo& info, const SndWaveFormat&, SndDeviceSound* sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each Alive call checks anew, so a single Play on a released sound adds the same fault
        // eight times; tests should not count faults as calls.
        Alive(sound)->played    = true;
        Alive(sound)->playFlags = info.flags;
        Alive(sound)->pan          = info.pan;
        Alive(sound)->pitch        = info.pitch;
        Alive(sound)->scriptVolume = info.scriptVolume;
        Alive(sound)->loopTimeMs   = info.loopTimeMs;
        Alive(sound)->plays++;
        Alive(sound)->volumes.push_back(info.volume);
    }
    bool IsPlaying(SndDeviceSound* sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Alive(sound)->played;
    }
    void ReleaseSound(SndDeviceSound* sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Alive(sound)->refs--;
    }
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxSounds(uint32_t) override {}
    void SetForceStereo(bool) override {}
    void Set3dModel(float, float, float, float) override {}
    void ClearDeviceLost() override { lost = false; }
    void StopLoop(SndDeviceSound* sound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Alive(sound)->stopLoop = true;
    }
    void Update() override {}
    void SetPitch(SndDeviceSound*, uint32_t) override {}
    void UpdateListener(const float* position, const float* front) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        listenerUpdates.push_back({position[0], position[1], position[2], front[0], front[1], front[2]});
    }
    void SetRoomEffect(const SndRoomEffect& effect) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        roomEffects.push_back(effect);
    }
    void SetPan(SndDeviceSound*, float) override {}
    void SetPosition(SndDeviceSound*, const float*) override {}
    void SetEffects(SndDeviceSound* sound, const SndSoundEffects& effects) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Alive(sound)->effects = effects;
        Alive(sound)->effectsCalls++;
    }
    void SetVolume(SndDeviceSound* sound, int32_t volume) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        Alive(sound)->volumes.push_back(volume);
    }
    // The pointers and region sizes are ignored; only written is added up, so unlocks of 1500 and
    // 1000 give 2500.
    void UnlockStream(SndDeviceSound* sound, void*, uint32_t, void*, uint32_t, uint32_t written) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_locked)
            Fault("UnlockStream without LockStream");
        m_locked = false;
        Alive(sound)->unlockedBytes += written;
    }

private:
    // Call with m_mutex held, since it may add a fault. It returns a usable record even after
    // reporting one, so the calling method can carry on.
    SndRecordSound* Alive(SndDeviceSound* sound) {
        SndRecordSound* s = static_cast<SndRecordSound*>(sound);
        if (!s) {
            Fault("a null sound");
            // Shared by every device in the program and never reset, so nothing should be read
            // back from it as a result.
            static SndRecordSound dummy;
            return &dummy;
        }
        if (s->refs <= 0)
            Fault("sound " + std::to_string(s->id) + " used after its last release");
        return s;
    }

    // Takes no lock itself: callers already hold m_mutex, and locking again would deadlock.
    void Fault(const std::string& what) { m_faults.push_back(what); }

    std::mutex                                   m_mutex;
    std::vector<std::unique_ptr<SndRecordSound>> m_sounds;
    bool                                         m_locked = false;
    uint32_t                                     m_locks  = 0;
    std::vector<std::string>                     m_faults;
};
