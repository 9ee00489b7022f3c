// The DirectSound calls the DirectSound device makes, over the software mixer: one output device
// (the SDL audio output), a primary buffer with the 3-D listener, and secondary buffers of PCM
// that the mixer plays. Every call returns a result code, DS_OK for success; codes with the top
// bit set are failures.
//
//   Device     DsCreate, DsEnumerate, DsGetDeviceId, CDsObject (speaker configuration,
//              cooperative level, buffer creation and duplication)
//   Buffers    CDsBuffer: references, caps, format, Lock/Unlock with two regions, Play, Stop,
//              status, cursor, volume, pan, frequency, Restore, the 3-D interface
//   3-D        CDs3dBuffer (position and distances), CDsListener (position, orientation,
//              distance and rolloff factors, deferred settings and their commit)
//   Tests      DsTestSetFaults (the fault-injecting variant), DsTestSetPullMode, DsTestRender
//
// Only software buffers exist: a buffer asked for in hardware (DSBCAPS_LOCHARDWARE) is refused,
// so the device's hardware probes count 0 channels and no property set (EAX) is ever offered.
#pragma once

#include "Base/Os/Types.h"

#include <atomic>
#include <mutex>
#include <vector>

using DsResult = i32;
constexpr DsResult DS_OK                = 0;
constexpr DsResult DSERR_NODRIVER       = (DsResult)0x88780078;
constexpr DsResult DSERR_BUFFERLOST     = (DsResult)0x88780096;
constexpr DsResult DSERR_INVALIDPARAM   = (DsResult)0x80070057;
constexpr DsResult DSERR_UNSUPPORTED    = (DsResult)0x80004001;
constexpr DsResult DSERR_GENERIC        = (DsResult)0x80004005;
constexpr DsResult DSERR_NOINTERFACE    = (DsResult)0x80004002;

// Buffer flags (DSBCAPS_*).
constexpr u32 DSBCAPS_PRIMARYBUFFER       = 0x1;
constexpr u32 DSBCAPS_LOCHARDWARE         = 0x4;
constexpr u32 DSBCAPS_LOCSOFTWARE         = 0x8;
constexpr u32 DSBCAPS_CTRL3D              = 0x10;
constexpr u32 DSBCAPS_CTRLFREQUENCY       = 0x20;
constexpr u32 DSBCAPS_CTRLPAN             = 0x40;
constexpr u32 DSBCAPS_CTRLVOLUME          = 0x80;
constexpr u32 DSBCAPS_GLOBALFOCUS         = 0x8000;
constexpr u32 DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr u32 DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;

constexpr u32 DSBPLAY_LOOPING   = 0x1;
constexpr u32 DSBSTATUS_PLAYING = 0x1;
constexpr u32 DSBSTATUS_LOOPING = 0x4;
constexpr u32 DS3D_IMMEDIATE    = 0;
constexpr u32 DS3D_DEFERRED     = 1;
constexpr u32 DSSCL_NORMAL      = 1;
constexpr u32 DSSCL_PRIORITY    = 2;
constexpr u32 DSSPEAKER_STEREO  = 4;
constexpr i32 DSBVOLUME_MIN     = -10000;
constexpr i32 DSBVOLUME_MAX     = 0;

// The 18-byte PCM wave format.
#pragma pack(push, 1)
struct DsWaveFormat {
    u16 formatTag;
    u16 channels;
    u32 samplesPerSec;
    u32 avgBytesPerSec;
    u16 blockAlign;
    u16 bitsPerSample;
    u16 extraSize;
};
#pragma pack(pop)
static_assert(sizeof(DsWaveFormat) == 18);

struct DsGuid {
    u32 data1;
    u16 data2, data3;
    u8  data4[8];
};
static_assert(sizeof(DsGuid) == 16);

// A buffer description: size is 36, or 20 for drivers that know only the older description
// (which ends before the 3-D algorithm).
struct DsBufferDesc {
    u32                 size;
    u32                 flags;
    u32                 bufferBytes;
    u32                 reserved;
    const DsWaveFormat* format;  // null for the primary buffer
    DsGuid              algorithm;
};

class CSoundMixer;
struct SoundMixerVoice;
class CDsObject;

class CDs3dBuffer;

class CDsBuffer {
public:
    u32      AddRef();
    u32      Release();  // the last reference frees the buffer and its 3-D interface
    DsResult GetCaps(u32* flags, u32* bytes);
    DsResult GetFormat(DsWaveFormat* format);
    DsResult SetFormat(const DsWaveFormat* format);  // the primary's output format (noted)
    // Up to two regions: bytes from offset, the part past the end from the start.
    DsResult Lock(u32 offset, u32 bytes, void** ptr1, u32* bytes1, void** ptr2, u32* bytes2, u32 flags);
    DsResult Unlock(void* ptr1, u32 bytes1, void* ptr2, u32 bytes2);
    DsResult Play(u32 reserved, u32 priority, u32 flags);  // DSBPLAY_LOOPING repeats
    DsResult Stop();
    DsResult GetStatus(u32* status);
    DsResult GetCurrentPosition(u32* play, u32* write);
    DsResult SetVolume(i32 volume);      // DSBVOLUME_MIN..DSBVOLUME_MAX
    DsResult SetPan(i32 pan);            // -10000..10000
    DsResult SetFrequency(u32 frequency);  // Hz; 0 is the format's rate
    DsResult GetVolume(i32* volume);
    DsResult GetPan(i32* pan);
    DsResult Restore();
    DsResult Get3dBuffer(CDs3dBuffer** out);  // buffers made with DSBCAPS_CTRL3D; one reference

private:
    friend class CDsObject;
    friend class CDs3dBuffer;
    friend class CDsListener;
    CDsBuffer() = default;
    ~CDsBuffer();

    CDsObject*        m_owner = nullptr;
    std::atomic<u32>  m_refs{1};
    u32               m_flags = 0;
    DsWaveFormat      m_format{};
    SoundMixerVoice*  m_voice = nullptr;
    std::vector<u8>   m_staging;
    u32               m_lockOffset = 0;
    bool              m_locked = false;
    bool              m_lost = false;
    std::atomic<i32>  m_volume{0};
    std::atomic<i32>  m_pan{0};
    CDs3dBuffer*      m_3d = nullptr;
};

class CDs3dBuffer {
public:
    u32      AddRef();
    u32      Release();
    DsResult SetPosition(f32 x, f32 y, f32 z, u32 apply);
    DsResult SetMinDistance(f32 distance, u32 apply);
    DsResult SetMaxDistance(f32 distance, u32 apply);

private:
    friend class CDsBuffer;
    friend class CDsListener;
    friend class CDsObject;
    CDsBuffer*       m_buffer = nullptr;
    std::atomic<u32> m_refs{1};
    // Values waiting for the listener's commit.
    bool             m_pending = false;
    f32              m_position[3] = {0, 0, 0};
    f32              m_minDistance = 1.0f;
    f32              m_maxDistance = 1.0e9f;
};

class CDsListener {
public:
    u32      AddRef();
    u32      Release();
    DsResult SetPosition(f32 x, f32 y, f32 z, u32 apply);
    DsResult SetOrientation(f32 fx, f32 fy, f32 fz, f32 tx, f32 ty, f32 tz, u32 apply);
    DsResult SetDistanceFactor(f32 factor, u32 apply);  // noted: distances are the caller's units
    DsResult SetRolloffFactor(f32 factor, u32 apply);
    DsResult CommitDeferredSettings();

private:
    friend class CDsObject;
    friend class CDsBuffer;
    CDsObject*       m_owner = nullptr;
    std::atomic<u32> m_refs{1};
};

class CDsObject {
public:
    u32      AddRef();
    u32      Release();  // the last reference closes the output
    DsResult GetSpeakerConfig(u32* config);
    DsResult SetSpeakerConfig(u32 config);
    DsResult SetCooperativeLevel(void* window, u32 level);
    DsResult CreateSoundBuffer(const DsBufferDesc* desc, CDsBuffer** out);
    DsResult DuplicateSoundBuffer(CDsBuffer* original, CDsBuffer** out);  // shares the original's memory
    DsResult GetListener(CDsBuffer* primary, CDsListener** out);         // the primary's 3-D listener
    const char* GetOutputName();

private:
    friend DsResult DsCreate(CDsObject** out);
    friend void     DsTestRender(CDsObject* object, i16* out, u32 frames);
    friend class CDsBuffer;
    friend class CDs3dBuffer;
    friend class CDsListener;
    CDsObject();
    ~CDsObject();
    void Commit();  // applies every deferred 3-D value
    // A 3-D value changed: set under the lock and marked pending, applied at once with
    // DS3D_IMMEDIATE, else at the listener's next commit.
    template <typename Set>
    DsResult Set3d(bool& pending, u32 apply, Set set) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        set();
        pending = true;
        if (apply == DS3D_IMMEDIATE)
            Commit();
        return DS_OK;
    }

    std::recursive_mutex       m_lock;
    std::atomic<u32>           m_refs{1};
    CSoundMixer*               m_mixer = nullptr;
    std::vector<CDs3dBuffer*>  m_3dBuffers;
    u32                        m_speakerConfig = DSSPEAKER_STEREO;
    f32                        m_listenerPos[3] = {0, 0, 0};
    f32                        m_listenerFront[3] = {0, 0, 1};
    f32                        m_listenerTop[3] = {0, 1, 0};
    f32                        m_rolloff = 1.0f;
    bool                       m_listenerPending = false;
    CDsListener*               m_listener = nullptr;
};

// The default playback device's object (DirectSoundCreate8 of the default device).
DsResult DsCreate(CDsObject** out);
// Calls back once per output device (one: the SDL output), then once for the entry without a
// GUID that names the default device; the callback returns false to stop.
using DsEnumCallback = bool (*)(const DsGuid* guid, const char* description, const char* module, void* context);
DsResult DsEnumerate(DsEnumCallback callback, void* context);
DsResult DsGetDeviceId(const DsGuid* alias, DsGuid* device);  // the default playback device's GUID

// The fault-injecting variant (tests only): each switch on makes the named call fail.
struct DsTestFaults {
    bool refuse36ByteDescription = false;  // CreateSoundBuffer with size 36 fails
    bool noDriverOnCreate = false;         // CreateSoundBuffer of secondaries: DSERR_NODRIVER
    bool noDriverOnStatus = false;         // GetStatus and Play: DSERR_NODRIVER
    bool lostOnLock = false;               // the next Lock of a buffer: DSERR_BUFFERLOST until Restore
};
void DsTestSetFaults(const DsTestFaults& faults);
void DsTestSetPullMode(bool pull);  // the object opens the mixer without an output device
void DsTestRender(CDsObject* object, i16* out, u32 frames);
