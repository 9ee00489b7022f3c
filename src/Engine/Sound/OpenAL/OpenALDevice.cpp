// COpenALDevice: sounds are OpenAL sources over a static buffer or a stream whose unlocked bytes
// are queued as buffers from a pool. Both sound threads call the device; one device lock keeps
// the pool, the sound count and OpenAL's per-context error state to one caller at a time.
#include "Engine/Sound/OpenAL/OpenAL.h"
#include "Engine/Sound/OpenAL/OpenALLibrary.h"
#include "Engine/Sound/OpenAL/OpenALTest.h"

#include "Engine/Sound/SndRoomEffect.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Stands in for a source name until GetSource has generated one, so methods compare with it before
// they hand the name to OpenAL.
constexpr ALuint AL_INVALID_SOURCE = 0xA001;  // AL_INVALID_NAME: a wrapper without a source yet
constexpr u32    BUFFER_TYPE_STATIC = 0;
constexpr u32    BUFFER_TYPE_STREAMING = 1;
// Room for the device and vendor names with the terminator; Init cuts longer ones to 47
// characters.
constexpr u32    NAME_CHARS = 48;

// Entry points BindEfx must find before effects count as bound; a single one without an address
// leaves effects off.
const char* const EFX_NAMES[] = {"alAuxiliaryEffectSloti", "alDeleteAuxiliaryEffectSlots", "alDeleteEffects",
                                 "alEffectf",  "alEffectfv", "alEffecti", "alGenAuxiliaryEffectSlots",
                                 "alGenEffects", "EAXSetDirect"};

// Null until Init has loaded the table. Methods may use it once m_context is set, because Init
// creates a context only after the table is there.
const SndOpenALApi* s_al = nullptr;
// Zero opens the system's default output; any other value makes Init open a loopback device, which
// mixes at this rate when Render asks for samples.
u32                 s_loopbackRate = 0;
LPALCRENDERSAMPLESSOFT s_render = nullptr;

// After every OpenAL call: an error there is our own fault.
void Check() {
    // alGetError also clears the stored error. One left unread by an earlier call would be
    // reported here against the wrong call, so paths that expect a failure read the error
    // themselves.
    const ALenum result = s_al->alGetError();
    if (result != AL_NO_ERROR) {
        LogMsg(LOG_ERROR, "result != AL_NO_ERROR, result = 0x%04x", (unsigned)result);
        ASSERT_MSG(result == AL_NO_ERROR, "result != AL_NO_ERROR");
    }
}

// Distances and positions (the listener's too) reach the device from sound scripts, map data and
// server messages; OpenAL refuses negative and non-finite ones with an error, which Check takes for
// our own fault.
// A distance it refuses counts as 0, which attenuates nothing (as the mixer of the other devices
// does); a position it refuses is not sent.
f32 AlDistance(f32 distance) {
    return std::isfinite(distance) && distance > 0.0f ? distance : 0.0f;
}

bool AlPosition(const f32 position[3]) {
    return std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]);
}

// Counts whatever is not mono as stereo and whatever is not 8-bit as 16-bit, so it relies on
// CreateSound having refused other layouts first.
ALenum FormatOf(const SndWaveFormat& format) {
    if (format.channels == 1)
        return format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Sample data shared by a static sound and its duplicates. The last sound to let go deletes the
// OpenAL buffer.
struct StaticBuffer {
    ALuint           name = 0;
    // Starts at one for the sound that CreateSound returns; DuplicateSound adds one for each copy.
    std::atomic<u32> refs{1};
};

// One reusable OpenAL buffer for stream data. A null owner means free; otherwise the buffer
// belongs to that stream's queue and must not be refilled.
struct PoolEntry {
    ALuint      buffer = AL_NONE;
    // Bytes last put in the buffer. Collect adds them to the stream's played count, since OpenAL
    // hands back only the buffer's name.
    u32         bytes = 0;
    const void* owner = nullptr;
};

// Playback state of a streaming sound. The caller sees a ring it can lock and fill, while OpenAL
// sees a queue of buffers; the fields here translate between the two.
struct Stream {
    u32             bufferSize = 0;
    ALenum          format = 0;
    u32             frequency = 0;
    u32             frameBytes = 0;
    // Bytes of the buffers already taken off the queue. It does not include what has played from
    // buffers still queued, which GetPlayPosition adds.
    u64             processed = 0;  // 64 bits: a long stream passes 4 GiB
    // Memory the caller writes into between LockStream and UnlockStream. OpenAL gets copies of it,
    // not the memory itself.
    std::vector<u8> ring;
    // Start of the locked region, or null when nothing is locked. It spans the two calls, because
    // the device lock is dropped between them.
    u8*             lock = nullptr;
    bool            started = false;  // played, and
    bool            ending = false;   // its loop stopped: the source stops when its queue runs dry
};

// The device's record behind a SndDeviceSound. Exactly one of buffer and stream is set, and
// bufferType tells which; the OpenAL source is added when a method first needs it.
struct CSource final : SndDeviceSound {
    // Atomic because AddRefSound and ReleaseSound change it without the device lock.
    std::atomic<u32> refs{1};
    ALuint           alSource = AL_INVALID_SOURCE;
    u32              bufferType = BUFFER_TYPE_STATIC;
    StaticBuffer*    buffer = nullptr;
    Stream*          stream = nullptr;
};

// The cast is unchecked: it holds only for sounds that CreateSound or DuplicateSound of this
// device returned.
CSource* AsSource(SndDeviceSound* sound) {
    return static_cast<CSource*>(sound);
}

// Implements the sound device on one OpenAL context. Init and Shutdown bracket its use, and
// outside that span the playing methods return early on the null context. Sounds get their source
// lazily through GetSource; streams pass their bytes from LockStream to UnlockStream, which queues
// them, and Collect brings the played buffers back to the pool.
class COpenALDevice final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound* sound) override {
        ASSERT(sound);
        // The caller must already hold a reference, as a count that has reached zero means the
        // sound is being deleted. GetSoundCount does not change, since it counts sounds and not
        // references.
        AsSource(sound)->refs.fetch_add(1);
    }

    // Sample data makes a static sound; null data makes a stream with a ring of the given size.
    // Returns null for an unsupported format, without a context, or when OpenAL refuses the
    // buffer. The sound starts with one reference.
    SndDeviceSound* CreateSound(u32 /*flags*/, const SndWaveFormat& format, u32 bytes, const void* data) override {
        if (format.channels != 1 && format.channels != 2) {
            LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed (unsupported channel count %d)", (int)format.channels);
            return nullptr;
        }
        if (format.bitsPerSample != 8 && format.bitsPerSample != 16) {
            LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed (unsupported bitrate %d)", (int)format.bitsPerSample);
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_context)
            return nullptr;
        auto* source = new CSource;
        if (data) {
            ALuint name = 0;
            s_al->alGenBuffers(1, &name);
            // Running out of buffers is an expected failure, so the error is read here and turned
            // into a null result instead of going through Check, which asserts.
            ALenum error = s_al->alGetError();
            if (error != AL_NO_ERROR) {
                LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed %#x", (unsigned)error);
                delete source;
                return nullptr;
            }
            s_al->alBufferData(name, FormatOf(format), data, (ALsizei)bytes, (ALsizei)format.samplesPerSec);
            error = s_al->alGetError();
            if (error != AL_NO_ERROR) {
                LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() alBufferData failed %#x", (unsigned)error);
                // The name was generated but has no owner yet, so it must be given back before the
                // early return.
                s_al->alDeleteBuffers(1, &name);
                Check();
                delete source;
                return nullptr;
            }
            source->buffer = new StaticBuffer;
            source->buffer->name = name;
        } else {
            source->bufferType = BUFFER_TYPE_STREAMING;
            source->stream = new Stream;
            source->stream->bufferSize = bytes;
            source->stream->format = FormatOf(format);
            source->stream->frequency = format.samplesPerSec;
            // Bytes of one sample across the channels: 16-bit stereo gives 2 * 16 / 8 = 4.
            source->stream->frameBytes = (u32)format.channels * format.bitsPerSample / 8;
            source->stream->ring.assign(bytes, 0);
        }
        ++m_soundCount;
        return source;
    }

    // Tears down in dependency order: buffers and effect state while the context is still current,
    // then the context, then the device. Does nothing harmful when Init failed or was not called,
    // as each step tests its handle.
    void Shutdown() override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_context) {
            // OpenAL refuses to delete a buffer that is still queued on a source, so streams need
            // to be released before this point.
            for (PoolEntry& entry : m_pool) {
                s_al->alDeleteBuffers(1, &entry.buffer);
                Check();
            }
        }
        m_pool.clear();
        if (m_context)
            SndOpenALEaxReset();
        if (m_context) {
            // A context must not be current when it is destroyed.
            s_al->alcMakeContextCurrent(nullptr);
            s_al->alcDestroyContext(m_context);
        }
        if (m_device)
            s_al->alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
        m_efxBound = false;
    }

    // Makes a second sound over the same sample data, with its own source, so both can play at
    // once with different volume and position. Streams are not allowed: their ring and queue
    // belong to one sound.
    SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override {
        CSource* old = AsSource(sound);
        ASSERT(old);
        ASSERT_MSG(old->bufferType == BUFFER_TYPE_STATIC, "m_bufferType == BUFFER_TYPE_STATIC");
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto* copy = new CSource;
        copy->buffer = old->buffer;
        copy->buffer->refs.fetch_add(1);
        ++m_soundCount;
        return copy;
    }

    u32         IsDeviceLost() override { return 0; }
    u32         GetSoundCount() override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_soundCount;
    }
    const char* GetDeviceName() override { return m_deviceName; }
    u32         GetEaxLevel() override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Zero when effects are not bound, otherwise at least 3: a maximum of 1 reports 3, and a
        // maximum of 5 reports 5.
        return m_efxBound ? std::max(m_maxEax, 3u) : 0;
    }
    u32 Get2dChannelCount() override { return 28; }
    u32 Get3dChannelCount() override { return 28; }

    // Gives the play cursor in bytes: inside the ring for a stream, inside the buffer for a static
    // sound. A sound without a source reports 0.
    bool GetPlayPosition(SndDeviceSound* sound, u32* position) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (source->alSource == AL_INVALID_SOURCE || !m_context) {
            *position = 0;
            return true;
        }
        // RanDry also collects the played buffers, so the processed count read below already
        // covers all that was queued.
        if (source->bufferType == BUFFER_TYPE_STREAMING && source->stream->bufferSize && RanDry(source)) {
            // Everything written has played: the cursor stands on the last frame, so that the
            // whole ring is free to the next fill (a cursor on the write position reads as a full
            // ring).
            const Stream& stream = *source->stream;
            // Adding a whole ring first keeps the unsigned subtraction from wrapping when nothing
            // was processed. With a 1000-byte ring, 4-byte frames and 2500 bytes processed, last
            // is 3496 and the position 496.
            const u64 last = stream.processed + stream.bufferSize - std::min(stream.frameBytes, stream.bufferSize);
            *position = (u32)(last % stream.bufferSize);
            return true;
        }
        // For a stream OpenAL measures the offset from the head of the queue, played buffers that
        // are still queued included. With 3000 bytes collected, an offset of 250 and a 1000-byte
        // ring, the position is 250.
        ALint offset = 0;
        s_al->alGetSourcei(source->alSource, AL_BYTE_OFFSET, &offset);
        Check();
        if (source->bufferType == BUFFER_TYPE_STREAMING && source->stream->bufferSize)
            *position = (u32)((source->stream->processed + (u64)offset) % source->stream->bufferSize);
        else
            *position = (u32)offset;
        return true;
    }

    u32         GetSpeakerMode() override { return SND_SPEAKER_STEREO; }
    const char* GetVendorName() override { return m_vendorName; }

    // Loads the API, opens a device and makes its context current, in that order, since the EFX
    // lookup and the distance model below need a current context. A failure after the device
    // opened closes it again and leaves both handles null.
    bool Init() override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        s_al = SndOpenALLoadApi();
        if (!s_al) {
            LogMsg(LOG_ERROR, "OpenAL: failed to open default device");
            return false;
        }
        if (s_loopbackRate) {
            // The loopback calls are an extension, so they are looked up by name; if either is
            // absent the device stays null and Init fails.
            auto open = (LPALCLOOPBACKOPENDEVICESOFT)s_al->alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
            s_render = (LPALCRENDERSAMPLESSOFT)s_al->alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
            m_device = open && s_render ? open(nullptr) : nullptr;
        } else {
            m_device = s_al->alcOpenDevice(nullptr);
        }
        if (!m_device) {
            LogMsg(LOG_ERROR, "OpenAL: failed to open default device");
            return false;
        }
        // Render relies on this layout: 16-bit stereo, 4 bytes a frame. The closing zero ends the
        // attribute list.
        const ALCint loopback[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                   ALC_FREQUENCY, (ALCint)s_loopbackRate, 0};
        m_context = s_al->alcCreateContext(m_device, s_loopbackRate ? loopback : nullptr);
        if (!m_context || !s_al->alcMakeContextCurrent(m_context)) {
            LogMsg(LOG_ERROR, "OpenAL: failed to create and select a context");
            if (m_context)
                s_al->alcDestroyContext(m_context);
            s_al->alcCloseDevice(m_device);
            m_context = nullptr;
            m_device = nullptr;
            return false;
        }
        m_efxBound = false;
        if (m_maxEax)
            BindEfx();
        // Gain falls as reference / (reference + rolloff * (distance - reference)), with the
        // distance held between the reference and maximum that Play sets on the source.
        s_al->alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        const char* device = s_al->alcGetString(m_device, ALC_DEVICE_SPECIFIER);
        const char* vendor = s_al->alGetString(AL_VENDOR);
        snprintf(m_deviceName, NAME_CHARS, "%s", device ? device : "Unknown Device");
        snprintf(m_vendorName, NAME_CHARS, "%s", vendor ? vendor : "Unknown Vendor");
        // Drops an error left by the setup calls, so that the first Check afterwards does not
        // report it.
        s_al->alGetError();
        return true;
    }

    // Hands out a region of the ring for the caller to fill, in two pieces when it passes the end.
    // One lock at a time: UnlockStream must follow before the next.
    bool LockStream(SndDeviceSound* sound, u32 position, u32 size, void** ptr1, u32* bytes1, void** ptr2,
                    u32* bytes2) override {
        CSource* source = AsSource(sound);
        ASSERT_MSG(source->bufferType == BUFFER_TYPE_STREAMING, "m_bufferType == BUFFER_TYPE_STREAMING");
        Stream& stream = *source->stream;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        ASSERT_MSG(!stream.lock, "!m_lock");
        ASSERT_MSG(size <= stream.bufferSize, "size <= m_bufferSize");
        ASSERT_MSG(position < stream.bufferSize, "position < m_bufferSize");
        stream.lock = stream.ring.data() + position;
        // Bytes up to the end of the ring; the rest wraps to its start. With a 1000-byte ring,
        // position 800 and size 300, the first piece has 200 bytes and the second 100.
        const u32 first = std::min(size, stream.bufferSize - position);
        *ptr1 = stream.lock;
        *bytes1 = first;
        if (ptr2)
            *ptr2 = size > first ? stream.ring.data() : nullptr;
        if (bytes2)
            *bytes2 = size > first ? size - first : 0;
        return true;
    }

    // Applies the settings to the source, then starts it. Pan and pitch are touched only when
    // their flags are set, so a sound played again without them keeps its earlier values.
    void Play(const SndPlayInfo& info, const SndWaveFormat& /*format*/, SndDeviceSound* sound) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!GetSource(source))
            return;
        // Tested before anything is set, so a refused sound keeps its old settings and does not
        // start.
        if ((info.flags & SND_FLAG_3D) && !AlPosition(info.position)) {
            LogMsg(LOG_ERROR, "COpenALDevice::Play() refused a position that is not a number");
            return;
        }
        // SetVolume and SetPan take the device lock again, which works only because it is
        // recursive.
        SetVolume(sound, info.volume);
        if (info.flags & SND_FLAG_PAN)
            SetPan(sound, info.pan);
        if (info.flags & SND_FLAG_PITCH) {
            // The pitch here is already a ratio, unlike the frequency in samples per second that
            // SetPitch takes.
            s_al->alSourcef(source->alSource, AL_PITCH, info.pitch);
            Check();
        }
        if (info.flags & SND_FLAG_3D) {
            const f32 distance = (info.flags & SND_FLAG_DISTANCE) ? info.distance : m_defaultDistance;
            s_al->alSourcei(source->alSource, AL_SOURCE_RELATIVE, AL_FALSE);
            // With the default scales a distance of 600 gives a reference of 90 and a maximum of
            // 9000. At rolloff 1 the sound is at full gain up to 90 and at 90 / (90 + 90) = 0.5 at
            // a distance of 180.
            s_al->alSourcef(source->alSource, AL_REFERENCE_DISTANCE, AlDistance(distance * m_minScale));
            s_al->alSourcef(source->alSource, AL_MAX_DISTANCE, AlDistance(distance * m_maxScale));
            s_al->alSourcef(source->alSource, AL_ROLLOFF_FACTOR, m_rolloff);
            const f32 position[3] = {info.position[0], info.position[1], info.position[2]};
            s_al->alSourcefv(source->alSource, AL_POSITION, position);
            Check();
        } else {
            // The position is then taken relative to the listener, so the sound stays put as the
            // camera moves, and a pan set above keeps its side.
            s_al->alSourcei(source->alSource, AL_SOURCE_RELATIVE, AL_TRUE);
            Check();
        }
        // A timed loop repeats without end as far as OpenAL knows; it lasts until StopLoop or the
        // sound's release.
        const bool looping = !(info.flags & SND_FLAG_STREAMING) && (info.flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP));
        if (source->bufferType == BUFFER_TYPE_STATIC) {
            // Written on each play, so a looping sound played again as a one-shot does not keep
            // repeating.
            s_al->alSourcei(source->alSource, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
            Check();
        } else {
            // Set even if nothing is queued yet: OpenAL stops a source played on an empty queue,
            // and this flag lets the next UnlockStream see that and start it again.
            source->stream->started = true;
        }
        s_al->alSourcePlay(source->alSource);
        Check();
    }

    bool IsPlaying(SndDeviceSound* sound) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (source->alSource == AL_INVALID_SOURCE || !m_context)
            return false;
        ALint state = 0;
        s_al->alGetSourcei(source->alSource, AL_SOURCE_STATE, &state);
        Check();
        // A stream that ran dry plays on when its decode thread refills it.
        return state == AL_PLAYING || (state == AL_STOPPED && source->bufferType == BUFFER_TYPE_STREAMING &&
                                       source->stream->started && !source->stream->ending);
    }

    // Drops one reference and frees the sound with the last. The source goes before the sample
    // buffer, because OpenAL refuses to delete a buffer that a source still uses.
    void ReleaseSound(SndDeviceSound* sound) override {
        CSource* source = AsSource(sound);
        ASSERT(source);
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference.
        if (source->refs.fetch_sub(1) != 1)
            return;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        --m_soundCount;
        if (source->alSource != AL_INVALID_SOURCE && m_context) {
            s_al->alSourceStop(source->alSource);
            s_al->alSourcei(source->alSource, AL_BUFFER, 0);  // unqueues a stream's buffers
            Check();
            SndOpenALEaxDeleteSource(source->alSource);
            s_al->alDeleteSources(1, &source->alSource);
            Check();
        }
        if (source->buffer && source->buffer->refs.fetch_sub(1) == 1) {
            if (m_context) {
                s_al->alDeleteBuffers(1, &source->buffer->name);
                Check();
            }
            delete source->buffer;
        }
        if (source->stream) {
            // The source and its queue are gone by now, so the stream's buffers can go straight
            // back to the pool for other streams. Without this they would stay owned by a deleted
            // sound.
            for (PoolEntry& entry : m_pool)
                if (entry.owner == source) {
                    entry.owner = nullptr;
                    entry.bytes = 0;
                }
            delete source->stream;
        }
        delete source;
    }

    void SetMaxEaxLevel(u32 level) override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Init reads this to decide whether to bind effects at all, so a zero turns them off only
        // when it is set before Init.
        m_maxEax = level;
    }
    void SetMaxSounds(u32) override {}
    void SetForceStereo(bool) override {}

    // The values reach a source at its next 3D Play; sounds already playing keep the distances and
    // rolloff they started with.
    void Set3dModel(f32 rolloff, f32 minScale, f32 maxScale, f32 defaultDistance) override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_rolloff = rolloff;
        m_minScale = minScale;
        m_maxScale = maxScale;
        m_defaultDistance = defaultDistance;
    }

    void ClearDeviceLost() override {}

    void StopLoop(SndDeviceSound* sound) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A stream's queue does not repeat: what it holds plays out (the decode thread ends the
        // loop with nearly a ring still queued), and the source stops when it runs dry.
        if (source->bufferType == BUFFER_TYPE_STREAMING) {
            source->stream->ending = true;
            return;
        }
        if (!GetSource(source))
            return;
        // A static sound is cut at once, in the middle of its pass.
        s_al->alSourceStop(source->alSource);
        Check();
    }

    void Update() override {}

    // Turns a target rate into OpenAL's pitch ratio: 44100 on a sound recorded at 22050 gives 2.0,
    // an octave up.
    void SetPitch(SndDeviceSound* sound, u32 frequency) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!GetSource(source))
            return;
        ALint rate = 0;
        if (source->bufferType == BUFFER_TYPE_STATIC) {
            s_al->alGetBufferi(source->buffer->name, AL_FREQUENCY, &rate);
            Check();
        } else {
            rate = (ALint)source->stream->frequency;
        }
        // Guards the division below against a buffer that reports no rate.
        if (rate <= 0)
            return;
        s_al->alSourcef(source->alSource, AL_PITCH, (f32)frequency / (f32)rate);
        Check();
    }

    void UpdateListener(const f32 position[3], const f32 front[3]) override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_context)
            return;
        // The listener follows the camera, which a server's start position places: one that is
        // not a number is not sent, and the last one stays.
        if (!AlPosition(position) || !AlPosition(front)) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                       "COpenALDevice::UpdateListener() refused a listener that is not a number");
            return;
        }
        // OpenAL takes the front vector followed by the up vector; up is fixed to the positive z
        // axis.
        const f32 orientation[6] = {front[0], front[1], front[2], 0.0f, 0.0f, 1.0f};
        s_al->alListenerfv(AL_POSITION, position);
        s_al->alListenerfv(AL_ORIENTATION, orientation);
        Check();
    }

    // Converts the engine's room settings into one reverb record and sends it whole. Fields the
    // settings do not supply get fixed values. Does nothing unless BindEfx succeeded, which also
    // guarantees that m_eaxSetDirect is set.
    void SetRoomEffect(const SndRoomEffect& effect) override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_efxBound)
            return;
        SndRoomEffect room = effect;
        SndClampRoomEffect(&room);
        // Applied after the general clamp, as a tighter upper limit: a ratio of 2.0 that got
        // through it becomes 1.9.
        room.DecayLFRatio = std::min(room.DecayLFRatio, 1.9f);
        SndOpenALReverb reverb{};
        reverb.environment = 0;
        reverb.environmentSize = 7.5f;
        reverb.environmentDiffusion = room.EnvironmentDiffusion;
        reverb.room = room.RoomEffect;
        reverb.roomHF = room.RoomEffectHF;
        reverb.roomLF = room.RoomEffectLF;
        reverb.decayTime = room.DecayTime;
        reverb.decayHFRatio = room.DecayHFRatio;
        reverb.decayLFRatio = room.DecayLFRatio;
        reverb.reflections = room.Reflections;
        reverb.reflectionsDelay = room.ReflectionsDelay;
        memcpy(reverb.reflectionsPan, room.ReflectionsPan, sizeof(reverb.reflectionsPan));
        reverb.reverb = room.Reverb;
        reverb.reverbDelay = room.ReverbDelay;
        memcpy(reverb.reverbPan, room.ReverbPan, sizeof(reverb.reverbPan));
        reverb.echoTime = room.EchoTime;
        reverb.echoDepth = room.EchoDepth;
        reverb.modulationTime = room.ModulationTime;
        reverb.modulationDepth = room.ModulationDepth;
        reverb.airAbsorptionHF = room.AirAbsorptionHF;
        reverb.hfReference = 5000.0f;
        reverb.lfReference = 250.0f;
        reverb.roomRolloffFactor = room.RoomRolloffFactor;
        reverb.flags = 0x20;
        m_eaxSetDirect(m_context, &SND_OPENAL_FXSLOT0, 1, 0, &reverb, sizeof(reverb));
        s_al->alcProcessContext(m_context);
    }

    // A panned sound stands on the unit circle in front of the listener.
    void SetPan(SndDeviceSound* sound, f32 pan) override {
        // Maps a pan of -1 to 1 onto 0 to 1, and the next line maps that onto -30 to 30 degrees.
        // Full right gives a sine of 0.5 and the position (0.5, 0, 0.866); a pan of 0 gives (0, 0,
        // 1).
        const f32 x = pan * 0.5f + 0.5f;
        const f32 angle = x * (f32)M_PI / 3.0f - (f32)M_PI / 6.0f;
        const f32 s = std::sin(angle);
        // The root keeps the point at distance 1 from the listener for each pan, so panning moves
        // the sound without changing its distance.
        const f32 position[3] = {s, 0.0f, std::sqrt(1.0f - s * s)};
        SetPosition(sound, position);
    }

    void SetPosition(SndDeviceSound* sound, const f32 position[3]) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!GetSource(source))
            return;
        if (!AlPosition(position)) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                       "COpenALDevice::SetPosition() refused a position that is not a number");
            return;
        }
        s_al->alSourcefv(source->alSource, AL_POSITION, position);
        Check();
    }

    // Sends the per-sound effect levels for sounds placed in the world. Sounds that Play made
    // relative to the listener are left dry.
    void SetEffects(SndDeviceSound* sound, const SndSoundEffects& effects) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_efxBound || !GetSource(source))
            return;
        ALint relative = 0;
        // Play writes this setting, so for a 2D sound the test counts only after its first Play; a
        // new source has OpenAL's default, which is not relative.
        s_al->alGetSourcei(source->alSource, AL_SOURCE_RELATIVE, &relative);
        Check();
        if (relative)
            return;
        SndSoundEffects fx = effects;
        SndClampSoundEffects(&fx);
        SndOpenALSourceFx record{};
        record.direct = fx.directLevel;
        record.directHF = fx.directHFLevel;
        record.room = fx.roomLevel;
        record.roomHF = fx.roomHFLevel;
        record.obstruction = fx.obstructionLevel;
        record.obstructionLFRatio = fx.obstructionLFRatio;
        record.occlusion = fx.occlusionLevel;
        record.occlusionLFRatio = fx.occlusionLFRatio;
        record.occlusionRoomRatio = 1.5f;
        record.occlusionDirectRatio = 1.0f;
        record.exclusion = fx.exclusionLevel;
        record.exclusionLFRatio = fx.exclusionLFRatio;
        record.outsideVolumeHF = 0;
        record.dopplerFactor = 1.0f;
        record.flags = 7;
        m_eaxSetDirect(m_context, &SND_OPENAL_SOURCE, 1, source->alSource, &record, sizeof(record));
        s_al->alcProcessContext(m_context);
    }

    void SetVolume(SndDeviceSound* sound, i32 volume) override {
        CSource* source = AsSource(sound);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!GetSource(source))
            return;
        // The volume is in hundredths of a decibel: 0 gives a gain of 1.0, -600 about 0.5 and
        // -2000 exactly a tenth.
        s_al->alSourcef(source->alSource, AL_GAIN, std::pow(10.0f, (f32)volume / 2000.0f));
        Check();
    }

    // Takes back the region from LockStream and queues the bytes written to it. The pieces must be
    // the ones LockStream gave out, and written may be less than their sum.
    void UnlockStream(SndDeviceSound* sound, void* ptr1, u32 size1, void* ptr2, u32 size2, u32 written) override {
        CSource* source = AsSource(sound);
        ASSERT_MSG(source->bufferType == BUFFER_TYPE_STREAMING, "m_bufferType == BUFFER_TYPE_STREAMING");
        Stream& stream = *source->stream;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        ASSERT_MSG(stream.lock, "m_lock");
        ASSERT_MSG(ptr1 == stream.lock, "dest1 == m_lock");
        ASSERT_MSG(!ptr2 || ptr2 == stream.ring.data(), "!dest2 || dest2 == m_buffer");
        ASSERT_MSG((u64)(stream.lock - stream.ring.data()) + size1 <= stream.bufferSize, "offset + size1 <= m_bufferSize");
        ASSERT_MSG(size2 <= stream.bufferSize, "size2 <= m_bufferSize");
        ASSERT_MSG((u64)written <= (u64)size1 + size2, "bytesWritten <= size1 + size2");
        // Cleared before the early return below, so that a stream without a source can still be
        // locked again.
        stream.lock = nullptr;
        // Without a source (OpenAL has a limited number) the bytes have no queue to go on: they
        // take no buffer of the pool, which they would keep until the stream went.
        if (!written || !m_context || !GetSource(source))
            return;
        // A source OpenAL stopped counts every queued buffer processed, the new ones too: the
        // played ones go first, and the source starts again on the new ones.
        const bool restart = RanDry(source);
        // One buffer for each piece that holds data. With pieces of 300 and 700 bytes, 200 written
        // needs one buffer and 500 needs two.
        const u32 parts = written > size1 ? 2 : 1;
        PoolEntry* taken[2] = {nullptr, nullptr};
        u32        count = 0;
        // Reuses free buffers first; the pool grows only when there are too few.
        for (PoolEntry& entry : m_pool)
            if (count < parts && !entry.owner) {
                entry.owner = source;
                taken[count++] = &entry;
            }
        std::vector<size_t> indexes;
        // Pointers turn into indexes because the push_back below may move the vector's entries and
        // leave the pointers dangling.
        for (u32 i = 0; i < count; ++i)
            indexes.push_back((size_t)(taken[i] - m_pool.data()));
        while (indexes.size() < parts) {
            PoolEntry entry;
            s_al->alGenBuffers(1, &entry.buffer);
            Check();
            entry.owner = source;
            m_pool.push_back(entry);
            indexes.push_back(m_pool.size() - 1);
        }
        // The first piece fills up before the second gets any: pieces of 300 and 700 with 500
        // written give 300 and 200.
        const u32 sizes[2] = {std::min(size1, written), written - std::min(size1, written)};
        const void* from[2] = {ptr1, ptr2};
        ALuint names[2] = {};
        for (u32 i = 0; i < parts; ++i) {
            PoolEntry& entry = m_pool[indexes[i]];
            ASSERT_MSG(entry.buffer != AL_NONE && entry.owner == source,
                       "buffers[i] && buffers[i]->m_buffer != AL_NONE && buffers[i]->m_owner == this");
            // alBufferData copies the bytes, so the caller may overwrite this part of the ring
            // afterwards. OpenAL refuses it for a buffer that is in a queue, which is why only
            // free entries are taken.
            s_al->alBufferData(entry.buffer, stream.format, from[i], (ALsizei)sizes[i], (ALsizei)stream.frequency);
            Check();
            entry.bytes = sizes[i];
            names[i] = entry.buffer;
        }
        // Both buffers go in one call and in ring order, so the wrapped piece plays right after
        // the first.
        s_al->alSourceQueueBuffers(source->alSource, (ALsizei)parts, names);
        Check();
        // RanDry has already collected the played buffers, so this path has no need of the Collect
        // below.
        if (restart) {
            s_al->alSourcePlay(source->alSource);
            Check();
            return;
        }
        Collect(source);
    }

    // Test seams.
    void Render(i16* out, u32 frames) {
        // Out must hold two samples for each frame. Without a loopback device it is filled with
        // silence, at 4 bytes a frame.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_device && s_render)
            s_render(m_device, out, (ALCsizei)frames);
        else
            memset(out, 0, (size_t)frames * 4);
    }
    u32 PoolSize() {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return (u32)m_pool.size();
    }

private:
    // A stream's processed buffers leave its queue for the pool, their bytes counted as played.
    void Collect(CSource* source) {
        Stream& stream = *source->stream;
        ALint   processed = 0;
        s_al->alGetSourcei(source->alSource, AL_BUFFERS_PROCESSED, &processed);
        Check();
        if (processed <= 0)
            return;
        std::vector<ALuint> done((size_t)processed);
        s_al->alSourceUnqueueBuffers(source->alSource, processed, done.data());
        Check();
        for (ALuint name : done) {
            // OpenAL returns names only, so the entry is looked up in the pool; each queued buffer
            // came from there and is still owned by this stream.
            auto entry = std::find_if(m_pool.begin(), m_pool.end(), [name](const PoolEntry& e) { return e.buffer == name; });
            ASSERT_MSG(entry != m_pool.end() && entry->owner == source,
                       "buffer && buffer->m_buffer == processed[i] && buffer->m_owner == this");
            stream.processed += entry->bytes;
            entry->owner = nullptr;
            entry->bytes = 0;
        }
    }

    // Whether a stream's source was stopped by OpenAL, its queue run dry (the decode thread fell
    // a ring behind), while the stream should play on: its played buffers are then collected.
    // The device stands for a looping ring, which plays on through such a stall.
    bool RanDry(CSource* source) {
        const Stream& stream = *source->stream;
        // A stream not yet played is merely waiting, and one that is ending is meant to stop, so
        // neither counts as a stall.
        if (!stream.started || stream.ending)
            return false;
        ALint state = 0;
        s_al->alGetSourcei(source->alSource, AL_SOURCE_STATE, &state);
        Check();
        if (state != AL_STOPPED)
            return false;
        Collect(source);
        return true;
    }

    // The wrapper's source, generated on first need; false when OpenAL has none to give.
    bool GetSource(CSource* source) {
        if (!m_context)
            return false;
        if (source->alSource != AL_INVALID_SOURCE)
            return true;
        ALuint name = 0;
        s_al->alGenSources(1, &name);
        const ALenum error = s_al->alGetError();
        if (error != AL_NO_ERROR) {
            LogMsg(LOG_ERROR, "COpenALDevice::CSource::Duplicate() alGenSources failed %#x", (unsigned)error);
            return false;
        }
        source->alSource = name;
        if (source->bufferType == BUFFER_TYPE_STATIC) {
            // A static buffer is attached once, here; a stream's source stays empty until
            // UnlockStream queues data.
            s_al->alSourcei(name, AL_BUFFER, (ALint)source->buffer->name);
            Check();
        }
        return true;
    }

    // Binds all of the effect functions or none. Failure is not fatal: Init goes on, GetEaxLevel
    // reports 0, and the room and sound effect calls do nothing.
    void BindEfx() {
        bool bound = s_al->alcIsExtensionPresent(m_device, "ALC_EXT_EFX");
        if (bound) {
            for (const char* name : EFX_NAMES) {
                void* entry = s_al->alGetProcAddress(name);
                // OpenAL Soft has no "EAXSetDirect": ours sends the records through EFX.
                if (!entry && !strcmp(name, "EAXSetDirect"))
                    entry = reinterpret_cast<void*>(&SndOpenALEaxOverEfx);
                if (!entry) {
                    LogMsg(LOG_ERROR, "OpenAL: failed to bind EFX function %s", name);
                    bound = false;
                    break;
                }
                // The other addresses are looked up only to prove that they exist; this is the one
                // the device keeps and calls.
                if (!strcmp(name, "EAXSetDirect"))
                    m_eaxSetDirect = reinterpret_cast<SndOpenALEaxSetDirect>(entry);
            }
        }
        if (!bound)
            LogMsg(LOG_ERROR, "OpenAL: EFX not supported on this device");
        // Clears an error the lookups may have left, so that a later Check does not report it.
        s_al->alGetError();
        m_efxBound = bound;
    }

    // Recursive because public methods call one another while holding it, as Play does with SetPan
    // and SetPan with SetPosition.
    std::recursive_mutex  m_lock;
    ALCdevice*            m_device = nullptr;
    // Null means not initialized or already shut down; the methods that reach OpenAL test it
    // first.
    ALCcontext*           m_context = nullptr;
    u32                   m_maxEax = 5;
    bool                  m_efxBound = false;
    SndOpenALEaxSetDirect m_eaxSetDirect = nullptr;
    char                  m_deviceName[NAME_CHARS] = "Unknown Device";
    char                  m_vendorName[NAME_CHARS] = "Unknown Vendor";
    // Sounds that exist now, duplicates included: raised in CreateSound and DuplicateSound,
    // lowered with the last release.
    u32                   m_soundCount = 0;
    // Factors on a sound's distance: this one gives the range of full volume, the next the range
    // beyond which it gets no quieter.
    f32                   m_minScale = 0.15f;
    f32                   m_maxScale = 15.0f;
    f32                   m_defaultDistance = 600.0f;
    f32                   m_rolloff = 1.0f;
    // Shared by the streams and kept until Shutdown, so it grows to the largest number of buffers
    // needed at one time. Entries are not removed singly, which keeps indexes valid.
    std::vector<PoolEntry> m_pool;
};

// Its construction makes no OpenAL call; the library is first touched in Init.
COpenALDevice s_device;

}  // namespace

ISndDevice* SndOpenALGetDevice() {
    return &s_device;
}

// Has to be called before Init, which reads the rate when it opens the device; 0 goes back to the
// real output.
void SndOpenALTestSetLoopback(u32 rate) {
    s_loopbackRate = rate;
}

void SndOpenALTestRender(i16* out, u32 frames) {
    s_device.Render(out, frames);
}

u32 SndOpenALTestSource(SndDeviceSound* sound) {
    // Gives AL_INVALID_SOURCE while the sound has no source yet.
    return AsSource(sound)->alSource;
}

void SndOpenALTestSetProcessed(SndDeviceSound* stream, u64 bytes) {
    CSource* source = AsSource(stream);
    ASSERT(source->bufferType == BUFFER_TYPE_STREAMING);
    // Lets a test place a stream far along, such as past 4 GiB, without playing that much. It
    // takes no device lock, so nothing else may use the stream meanwhile.
    source->stream->processed = bytes;
}

u32 SndOpenALTestPoolSize() {
    // Counts free and owned buffers alike, so a steady number over many fills shows that buffers
    // are being reused.
    return s_device.PoolSize();
}

u32 SndOpenALTestSlot() {
    return SndOpenALEaxSlot();
}
