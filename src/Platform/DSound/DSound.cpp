// DirectSound over the software mixer: a secondary buffer is a mixer voice over a mixer buffer
// (duplicates share the buffer), the primary buffer holds the listener.
#include "Platform/DSound/DSound.h"

#include "Platform/SoundMixer/SoundMixer.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 OUTPUT_RATE = 44100;
const DsGuid  DEFAULT_PLAYBACK = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
// The one output device's GUID.
const DsGuid  OUTPUT_DEVICE = {0x5D5B1C6E, 0x1E2A, 0x4C59, {0x9A, 0x3D, 0x53, 0x44, 0x4C, 0x32, 0x01, 0x01}};

// Guards s_faults, which tests may replace while sound calls read it. The pull flag is a single
// value and needs only to be atomic.
std::mutex        s_faultLock;
DsTestFaults      s_faults;
std::atomic<bool> s_pull{false};

// Hands back a copy, so a caller can test several faults from one consistent set without holding
// the lock.
DsTestFaults Faults() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    return s_faults;
}

// Accepts plain PCM (tag 1), mono or stereo, 8 or 16 bits. The block size must agree with the
// rest: 16-bit stereo needs 2 * 16 / 8 = 4. Callers may pass null.
bool ValidFormat(const DsWaveFormat* f) {
    return f && f->formatTag == 1 && (f->channels == 1 || f->channels == 2) &&
           (f->bitsPerSample == 8 || f->bitsPerSample == 16) && f->samplesPerSec > 0 &&
           f->blockAlign == f->channels * f->bitsPerSample / 8;
}

}  // namespace

// ---- Buffers -------------------------------------------------------------------------------------
CDsBuffer::~CDsBuffer() {
    // The primary buffer has no voice. The mixer is still there at this point because Release
    // gives up the owner's reference only after the delete.
    if (m_voice)
        m_owner->m_mixer->DestroyVoice(m_voice);
}

u32 CDsBuffer::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

// The last release takes the buffer apart in a fixed order: out of the owner's 3-D list, then
// deleted, then the owner released. The owner is copied first because m_owner is gone after the
// delete.
u32 CDsBuffer::Release() {
    const u32 left = m_refs.fetch_sub(1) - 1;
    if (left)
        return left;
    CDsObject* owner = m_owner;
    {
        // The list is changed under the lock so that Commit cannot be walking it. The scope closes
        // before owner->Release(), which may destroy the object holding the mutex.
        std::lock_guard<std::recursive_mutex> guard(owner->m_lock);
        if (m_3d) {
            auto& list = owner->m_3dBuffers;
            list.erase(std::remove(list.begin(), list.end(), m_3d), list.end());
            delete m_3d;
        }
    }
    delete this;
    owner->Release();
    return 0;
}

// Either pointer may be null. The primary has no data of its own and reports 0 bytes.
DsResult CDsBuffer::GetCaps(u32* flags, u32* bytes) {
    if (flags)
        *flags = m_flags;
    if (bytes)
        *bytes = m_voice ? m_owner->m_mixer->GetBufferBytes(m_owner->m_mixer->GetVoiceBuffer(m_voice)) : 0;
    return DS_OK;
}

DsResult CDsBuffer::GetFormat(DsWaveFormat* format) {
    if (!format)
        return DSERR_INVALIDPARAM;
    *format = m_format;
    return DS_OK;
}

// For the primary alone, and just recorded for GetFormat: the mixer's output rate stays as it was
// opened.
DsResult CDsBuffer::SetFormat(const DsWaveFormat* format) {
    if (!(m_flags & DSBCAPS_PRIMARYBUFFER) || !ValidFormat(format))
        return DSERR_INVALIDPARAM;
    m_format = *format;
    return DS_OK;
}

// Gives the caller a staging copy of a range that may wrap past the buffer's end. With 1000 bytes,
// offset 900 and 300 wanted, the first part is 100 bytes and the second 200, from the start of the
// buffer. Nothing reaches the mixer until Unlock. One lock at a time is allowed, since a second
// would resize the staging memory under the first's pointers.
DsResult CDsBuffer::Lock(u32 offset, u32 bytes, void** ptr1, u32* bytes1, void** ptr2, u32* bytes2, u32 /*flags*/) {
    if (!m_voice || !ptr1 || !bytes1)
        return DSERR_INVALIDPARAM;
    {
        // A lost buffer stays lost after the fault is switched off, until Restore clears it.
        std::lock_guard<std::mutex> guard(s_faultLock);
        if (s_faults.lostOnLock)
            m_lost = true;
    }
    if (m_lost)
        return DSERR_BUFFERLOST;
    CSoundMixer&      mixer = *m_owner->m_mixer;
    SoundMixerBuffer* buffer = mixer.GetVoiceBuffer(m_voice);
    const u32         size = mixer.GetBufferBytes(buffer);
    if (m_locked || offset >= size || bytes > size)
        return DSERR_INVALIDPARAM;
    const u32 first = std::min(bytes, size - offset);
    m_staging.resize(bytes);
    // The present contents are loaded first, so bytes the caller leaves alone are written back
    // unchanged.
    mixer.ReadBuffer(buffer, offset, m_staging.data(), first);
    mixer.ReadBuffer(buffer, 0, m_staging.data() + first, bytes - first);
    m_lockOffset = offset;
    m_locked = true;
    *ptr1 = m_staging.data();
    *bytes1 = first;
    if (ptr2)
        *ptr2 = bytes > first ? m_staging.data() + first : nullptr;
    if (bytes2)
        *bytes2 = bytes - first;
    return DS_OK;
}

// Writes the staging copy back, the first part at the locked offset and the second at the buffer's
// start. Fewer bytes than were locked may be given, but a second part must begin right after the
// first, so shortening the first is possible only without a second. The sum is taken in 64 bits so
// that it cannot wrap. A refused call leaves the buffer locked.
DsResult CDsBuffer::Unlock(void* ptr1, u32 bytes1, void* ptr2, u32 bytes2) {
    if (!m_locked || ptr1 != m_staging.data() || (u64)bytes1 + bytes2 > m_staging.size() ||
        (bytes2 && ptr2 != m_staging.data() + bytes1))
        return DSERR_INVALIDPARAM;
    CSoundMixer&      mixer = *m_owner->m_mixer;
    SoundMixerBuffer* buffer = mixer.GetVoiceBuffer(m_voice);
    mixer.WriteBuffer(buffer, m_lockOffset, m_staging.data(), bytes1);
    if (bytes2)
        mixer.WriteBuffer(buffer, 0, m_staging.data() + bytes1, bytes2);
    m_locked = false;
    return DS_OK;
}

DsResult CDsBuffer::Play(u32 /*reserved*/, u32 /*priority*/, u32 flags) {
    if (Faults().noDriverOnStatus)
        return DSERR_NODRIVER;
    if (!m_voice)
        return DS_OK;  // the primary: the output runs from the object's start
    CSoundMixer& mixer = *m_owner->m_mixer;
    // A count of 0 plays the data once. It is set even on a playing voice, so calling Play again
    // can switch looping on or off without restarting the sound.
    mixer.SetLoopCount(m_voice, (flags & DSBPLAY_LOOPING) ? SOUND_MIXER_LOOP_FOREVER : 0);
    if (!mixer.IsPlaying(m_voice))
        mixer.Play(m_voice);
    return DS_OK;
}

DsResult CDsBuffer::Stop() {
    if (m_voice)
        m_owner->m_mixer->Stop(m_voice);
    return DS_OK;
}

DsResult CDsBuffer::GetStatus(u32* status) {
    if (!status)
        return DSERR_INVALIDPARAM;
    if (Faults().noDriverOnStatus)
        return DSERR_NODRIVER;
    *status = 0;
    if (m_voice && m_owner->m_mixer->IsPlaying(m_voice)) {
        *status |= DSBSTATUS_PLAYING;
        // Looping is reported only together with playing; a stopped voice gives 0 even if its loop
        // count is still set.
        if (m_owner->m_mixer->GetLoopCount(m_voice) != 0)
            *status |= DSBSTATUS_LOOPING;
    }
    return DS_OK;
}

// The mixer has one cursor per voice, so the play and write positions come out equal.
DsResult CDsBuffer::GetCurrentPosition(u32* play, u32* write) {
    if (!m_voice)
        return DSERR_INVALIDPARAM;
    const u32 cursor = m_owner->m_mixer->GetCursor(m_voice);
    if (play)
        *play = cursor;
    if (write)
        *write = cursor;
    return DS_OK;
}

DsResult CDsBuffer::SetVolume(i32 volume) {
    if (!m_voice || !(m_flags & DSBCAPS_CTRLVOLUME) || volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    // Kept here as well as sent to the mixer, because GetVolume answers from this copy.
    m_volume.store(volume);
    m_owner->m_mixer->SetVolume(m_voice, volume);
    return DS_OK;
}

DsResult CDsBuffer::GetVolume(i32* volume) {
    if (!volume)
        return DSERR_INVALIDPARAM;
    *volume = m_volume.load();
    return DS_OK;
}

DsResult CDsBuffer::GetPan(i32* pan) {
    if (!pan)
        return DSERR_INVALIDPARAM;
    *pan = m_pan.load();
    return DS_OK;
}

DsResult CDsBuffer::SetPan(i32 pan) {
    if (!m_voice || !(m_flags & DSBCAPS_CTRLPAN) || pan < -10000 || pan > 10000)
        return DSERR_INVALIDPARAM;
    m_pan.store(pan);
    // The range -10000 to 10000 becomes -1 to 1 for the mixer; -2500 gives -0.25.
    m_owner->m_mixer->SetPan(m_voice, (f32)pan / 10000.0f);
    return DS_OK;
}

// Zero returns to the rate of the buffer's own format; other values must lie from 100 to 200000.
DsResult CDsBuffer::SetFrequency(u32 frequency) {
    if (!m_voice || !(m_flags & DSBCAPS_CTRLFREQUENCY) || (frequency && (frequency < 100 || frequency > 200000)))
        return DSERR_INVALIDPARAM;
    m_owner->m_mixer->SetFrequency(m_voice, (f32)(frequency ? frequency : m_format.samplesPerSec));
    return DS_OK;
}

// Fails for as long as the test fault is on, so a caller that retries keeps seeing a lost buffer.
// The contents are not touched.
DsResult CDsBuffer::Restore() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    if (s_faults.lostOnLock)
        return DSERR_BUFFERLOST;
    m_lost = false;
    return DS_OK;
}

// The caller gets a reference that counts on the buffer itself and must be released; until then
// the buffer stays alive.
DsResult CDsBuffer::Get3dBuffer(CDs3dBuffer** out) {
    if (!out || !m_3d)
        return DSERR_NOINTERFACE;
    m_3d->AddRef();
    *out = m_3d;
    return DS_OK;
}

// ---- 3-D buffers and the listener ----------------------------------------------------------------
// A 3-D buffer's references are its buffer's: it lives as long as the buffer.
u32 CDs3dBuffer::AddRef() {
    return m_buffer->AddRef();
}

u32 CDs3dBuffer::Release() {
    return m_buffer->Release();
}

// The 3-D setters pass Set3d the pending flag, the apply mode and the write itself as a function.
// Commit later sends the stored values to the mixer and clears the flag.
DsResult CDs3dBuffer::SetPosition(f32 x, f32 y, f32 z, u32 apply) {
    return m_buffer->m_owner->Set3d(m_pending, apply, [&] {
        m_position[0] = x;
        m_position[1] = y;
        m_position[2] = z;
    });
}

DsResult CDs3dBuffer::SetMinDistance(f32 distance, u32 apply) {
    return m_buffer->m_owner->Set3d(m_pending, apply, [&] { m_minDistance = distance; });
}

DsResult CDs3dBuffer::SetMaxDistance(f32 distance, u32 apply) {
    return m_buffer->m_owner->Set3d(m_pending, apply, [&] { m_maxDistance = distance; });
}

u32 CDsListener::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

// The owner's pointer is cleared under the lock, so the next GetListener makes a new listener. As
// with buffers, the owner is released last and outside the lock, since that may destroy it.
u32 CDsListener::Release() {
    const u32 left = m_refs.fetch_sub(1) - 1;
    if (!left) {
        CDsObject* owner = m_owner;
        {
            std::lock_guard<std::recursive_mutex> guard(owner->m_lock);
            owner->m_listener = nullptr;
        }
        delete this;
        owner->Release();
    }
    return left;
}

// The listener's values are stored in the owning object, so they outlast the listener and Commit
// can read them without one.
DsResult CDsListener::SetPosition(f32 x, f32 y, f32 z, u32 apply) {
    return m_owner->Set3d(m_owner->m_listenerPending, apply, [&] {
        m_owner->m_listenerPos[0] = x;
        m_owner->m_listenerPos[1] = y;
        m_owner->m_listenerPos[2] = z;
    });
}

DsResult CDsListener::SetOrientation(f32 fx, f32 fy, f32 fz, f32 tx, f32 ty, f32 tz, u32 apply) {
    const f32 front[3] = {fx, fy, fz}, top[3] = {tx, ty, tz};
    return m_owner->Set3d(m_owner->m_listenerPending, apply, [&] {
        memcpy(m_owner->m_listenerFront, front, sizeof(front));
        memcpy(m_owner->m_listenerTop, top, sizeof(top));
    });
}

// The factor is checked but has no effect on the mix.
DsResult CDsListener::SetDistanceFactor(f32 factor, u32 /*apply*/) {
    return factor > 0.0f ? DS_OK : DSERR_INVALIDPARAM;
}

DsResult CDsListener::SetRolloffFactor(f32 factor, u32 apply) {
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(factor >= 0.0f && factor <= 10.0f))
        return DSERR_INVALIDPARAM;
    return m_owner->Set3d(m_owner->m_listenerPending, apply, [&] { m_owner->m_rolloff = factor; });
}

DsResult CDsListener::CommitDeferredSettings() {
    std::lock_guard<std::recursive_mutex> guard(m_owner->m_lock);
    m_owner->Commit();
    return DS_OK;
}

// ---- The object ----------------------------------------------------------------------------------
CDsObject::CDsObject() : m_mixer(new CSoundMixer) {}

CDsObject::~CDsObject() {
    delete m_mixer;
}

u32 CDsObject::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

u32 CDsObject::Release() {
    const u32 left = m_refs.fetch_sub(1) - 1;
    if (!left)
        delete this;
    return left;
}

// Sends what changed since the last commit, the listener and then the buffers. It walks
// m_3dBuffers, so m_lock must be held, as CommitDeferredSettings does. One flag covers all of a
// buffer's settings, so position and distances go out together even if just one changed.
void CDsObject::Commit() {
    if (m_listenerPending) {
        m_mixer->SetListener(m_listenerPos, m_listenerFront, m_listenerTop);
        m_mixer->SetRolloff(m_rolloff);
        m_listenerPending = false;
    }
    for (CDs3dBuffer* buffer : m_3dBuffers) {
        if (!buffer->m_pending)
            continue;
        SoundMixerVoice* voice = buffer->m_buffer->m_voice;
        m_mixer->SetPosition(voice, buffer->m_position);
        m_mixer->SetDistances(voice, buffer->m_minDistance, buffer->m_maxDistance);
        buffer->m_pending = false;
    }
}

DsResult CDsObject::GetSpeakerConfig(u32* config) {
    if (!config)
        return DSERR_INVALIDPARAM;
    *config = m_speakerConfig;
    return DS_OK;
}

DsResult CDsObject::SetSpeakerConfig(u32 config) {
    m_speakerConfig = config;  // the mix is stereo whatever the configuration
    return DS_OK;
}

DsResult CDsObject::SetCooperativeLevel(void* window, u32 level) {
    return window && (level == DSSCL_NORMAL || level == DSSCL_PRIORITY) ? DS_OK : DSERR_INVALIDPARAM;
}

// Checks the description, then builds the buffer, its voice and its 3-D part. The owner's
// reference is taken last, so the failure paths delete the buffer directly; Release would give
// back a reference not yet taken.
DsResult CDsObject::CreateSoundBuffer(const DsBufferDesc* desc, CDsBuffer** out) {
    if (!desc || !out || (desc->size != 36 && desc->size != 20))
        return DSERR_INVALIDPARAM;
    const DsTestFaults faults = Faults();
    if (faults.refuse36ByteDescription && desc->size == 36)
        return DSERR_INVALIDPARAM;
    if (desc->flags & DSBCAPS_LOCHARDWARE)
        return DSERR_UNSUPPORTED;  // no hardware mixing
    auto* buffer = new CDsBuffer;
    buffer->m_owner = this;
    // Secondary buffers also get the software flag, so GetCaps shows where they are mixed.
    buffer->m_flags = desc->flags | ((desc->flags & DSBCAPS_PRIMARYBUFFER) ? 0 : DSBCAPS_LOCSOFTWARE);
    if (desc->flags & DSBCAPS_PRIMARYBUFFER) {
        // 16-bit stereo PCM at the output rate: 44100 * 4 = 176400 bytes a second, 4 bytes a
        // frame.
        buffer->m_format = {1, 2, OUTPUT_RATE, OUTPUT_RATE * 4, 4, 16, 0};
    } else {
        if (faults.noDriverOnCreate) {
            delete buffer;
            return DSERR_NODRIVER;
        }
        // The size must be whole frames: 1002 bytes of 16-bit stereo are refused because 1002 is
        // not a multiple of 4. A 3-D buffer must be mono, since its place in space decides the two
        // sides.
        if (!ValidFormat(desc->format) || desc->bufferBytes == 0 || desc->bufferBytes % desc->format->blockAlign ||
            ((desc->flags & DSBCAPS_CTRL3D) && desc->format->channels != 1)) {
            delete buffer;
            return DSERR_INVALIDPARAM;
        }
        buffer->m_format = *desc->format;
        SoundMixerBuffer* data = m_mixer->CreateBuffer(desc->format->channels, desc->format->bitsPerSample,
                                                       desc->format->samplesPerSec, desc->bufferBytes, nullptr);
        if (!data) {
            delete buffer;
            return DSERR_INVALIDPARAM;
        }
        buffer->m_voice = m_mixer->CreateVoice(data);
        // Gives up the creator's hold on the data; the voice goes on using it, as do the voices of
        // later duplicates.
        m_mixer->ReleaseBuffer(data);
    }
    if (desc->flags & DSBCAPS_CTRL3D) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        buffer->m_3d = new CDs3dBuffer;
        buffer->m_3d->m_buffer = buffer;
        // A 3-D primary gets its 3-D part but stays off the list, because Commit uses the voice of
        // every listed buffer.
        if (buffer->m_voice) {
            m_mixer->Set3d(buffer->m_voice, true);
            m_mixer->SetDistances(buffer->m_voice, 1.0f, 1.0e9f);
            m_3dBuffers.push_back(buffer->m_3d);
        }
    }
    // Each buffer holds a reference to the object, given back at the end of CDsBuffer::Release, so
    // the mixer outlives the buffers.
    AddRef();
    *out = buffer;
    return DS_OK;
}

// The copy has its own voice over the same data: it plays and stops by itself, but samples written
// through either buffer change both. The primary has no voice and cannot be duplicated.
DsResult CDsObject::DuplicateSoundBuffer(CDsBuffer* original, CDsBuffer** out) {
    if (!original || !out || !original->m_voice)
        return DSERR_INVALIDPARAM;
    if (Faults().noDriverOnCreate)
        return DSERR_NODRIVER;
    auto* buffer = new CDsBuffer;
    buffer->m_owner = this;
    buffer->m_flags = original->m_flags;
    buffer->m_format = original->m_format;
    buffer->m_voice = m_mixer->CreateVoice(m_mixer->GetVoiceBuffer(original->m_voice));
    if (buffer->m_flags & DSBCAPS_CTRL3D) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        buffer->m_3d = new CDs3dBuffer;
        buffer->m_3d->m_buffer = buffer;
        m_mixer->Set3d(buffer->m_voice, true);
        m_mixer->SetDistances(buffer->m_voice, 1.0f, 1.0e9f);
        m_3dBuffers.push_back(buffer->m_3d);
    }
    AddRef();
    *out = buffer;
    return DS_OK;
}

// One listener serves the whole object, and the primary must have been created with 3-D control.
// The first call makes it and takes a reference on the object; later calls only add one to the
// listener.
DsResult CDsObject::GetListener(CDsBuffer* primary, CDsListener** out) {
    if (!primary || !out || !(primary->m_flags & DSBCAPS_PRIMARYBUFFER) || !(primary->m_flags & DSBCAPS_CTRL3D))
        return DSERR_NOINTERFACE;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_listener) {
        m_listener->AddRef();
    } else {
        m_listener = new CDsListener;
        m_listener->m_owner = this;
        AddRef();
    }
    *out = m_listener;
    return DS_OK;
}

const char* CDsObject::GetOutputName() {
    return m_mixer->GetOutputName();
}

DsResult DsCreate(CDsObject** out) {
    if (!out)
        return DSERR_INVALIDPARAM;
    auto* object = new CDsObject;
    // The pull flag is read once here, so it must be set before the object is created. If the
    // output cannot be opened, the release destroys the new object and out is not written.
    if (!object->m_mixer->Open(OUTPUT_RATE, !s_pull.load())) {
        object->Release();
        return DSERR_NODRIVER;
    }
    *out = object;
    return DS_OK;
}

// Reports the default device with a null GUID and then the output device; a callback returning
// zero after the first stops the listing. In pull mode the output is not queried and the name
// stays as set here.
DsResult DsEnumerate(DsEnumCallback callback, void* context) {
    if (!callback)
        return DSERR_INVALIDPARAM;
    char name[128] = "Software mixer";
    if (!s_pull.load() && !CSoundMixer::QueryOutput(name, sizeof(name), nullptr))
        return DS_OK;  // no output device: nothing to report
    if (!callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    callback(&OUTPUT_DEVICE, name, "sdl2-audio", context);
    return DS_OK;
}

// Knows one alias, the default playback device, and answers with the same GUID that DsEnumerate
// reports, so a caller can match the two.
DsResult DsGetDeviceId(const DsGuid* alias, DsGuid* device) {
    if (!alias || !device || memcmp(alias, &DEFAULT_PLAYBACK, sizeof(DsGuid)))
        return DSERR_INVALIDPARAM;
    *device = OUTPUT_DEVICE;
    return DS_OK;
}

void DsTestSetFaults(const DsTestFaults& faults) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    s_faults = faults;
}

void DsTestSetPullMode(bool pull) {
    s_pull.store(pull);
}

// Calls the mixer directly on the caller's thread, so a test decides when and how many frames are
// mixed.
void DsTestRender(CDsObject* object, i16* out, u32 frames) {
    ASSERT(object);
    object->m_mixer->Render(out, frames);
}
