// SndSound: the sound objects. A CSoundImp owns one playing sound (its play description, device
// buffer, category, envelopes, script context); a CSoundHandle is what an HSound names. The
// module decides which sounds really sound: a playing queue of at most 256 ordered by priority
// class, per-category allowed counts with nearest-first voices for looping 3-D sounds, culling
// by distance, and a per-frame check that collects finished sounds. At most 4,096 scripted
// sounds run; a script started by a script runs from the next frame's script step on.
//
//   CSoundHandle, CSoundImp     the objects; CSoundImp's virtual operations in their slot order
//   SndSoundCreate              a sound for a cache entry (the cache calls it once per play)
//   SndSoundDestroyAll, SndSoundRestartScripts, SndSoundFadeAll, SndSoundRefreshVolumes
//   SndSoundCheckStep, SndSoundScriptStep, SndSoundVoicePass, SndSoundEnvelopeStep  per frame
//   SndSoundPlayingCount, SndSoundStreamingCount, SndSoundScriptCount, SndSoundQueuedCount
//   SndSoundPriorityClass       the class of a flags word (6 most important)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndPlayInfo.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"

class CSndCacheImp;
class CSndCategory;
class CSoundImp;

constexpr u32 SND_MAX_QUEUED_SOUNDS   = 256;
constexpr u32 SND_MAX_SCRIPTED_SOUNDS = 4096;  // a play past them is not started
constexpr u32 SND_MAX_LOOPING_3D_SOUNDS = 8192;  // looping positioned sounds; a start past them fails

class CSoundHandle final : public CRefObject {
public:
    ~CSoundHandle() override;  // a looping or scripted sound goes with its handle
    CSoundImp* m_sound = nullptr;
};

class CSoundImp {
public:
    CSoundImp(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayInfo& info, u32 flags);
    CSoundImp(const CSoundImp&) = delete;
    CSoundImp& operator=(const CSoundImp&) = delete;

    virtual ~CSoundImp();
    virtual void              Detach();
    virtual void              SetPosition(const f32 position[3]);
    virtual void              SetVolume(f32 scale);
    virtual HSndScriptContext GetScriptContext() const { return m_context; }
    virtual SndDeviceSound*   GetBuffer() const { return m_buffer; }
    virtual i32               GetCurrentVolume() const { return m_info.volume; }
    virtual u32               IsVirtual() const { return m_virtual; }
    virtual u32               PrepareStream();
    virtual u32               Start();
    virtual u32               IsAlive();
    virtual void              StartScript(HSndScriptCode code);
    virtual void              OnTypeVolume(u32 type);
    virtual i32               GetVolumeOffset() const { return m_info.volumeOffset; }
    virtual f32               GetLevel();
    virtual void              ResetScript();

    u32  GetType() const { return m_info.flags & SND_FLAG_TYPE_MASK; }
    bool IsAudible();                 // stores the squared distance to the listener
    void UpdateVolume(bool send);     // recomputes; sends a change to the device when asked
    void MakeVirtual();               // leaves the playing queue, gives back a buffer that does not stream
    void MakeReal();                  // the voice pass gave it a voice; stays virtual without data
    void PlayBuffer();                // volume, effects, listener due, device Play

    TLink<CSoundImp> m_linkEntry;     // in the cache entry's sounds
    TLink<CSoundImp> m_linkCheck;     // s_checkSnd or the 3-D loop list
    TLink<CSoundImp> m_linkEnvelope;  // the envelope list
    TLink<CSoundImp> m_linkRoom;      // the room-effect sound list
    TPriorityI32High m_playPriority;  // -(class + 1): the head is the least important
    TPriorityTime    m_wakeTime;      // in the script queue
    SndPlayInfo      m_info;
    f32              m_distanceSq = 0.0f;
    CSoundHandle*    m_handle     = nullptr;
    SndDeviceSound*  m_buffer     = nullptr;
    HSndScriptContext m_context   = nullptr;
    CSndCacheImp*    m_entry;
    u32              m_startTime       = 0;
    u32              m_lastEnvelopeTick = 0;
    u32              m_lastFilterTick  = 0;
    HDecodeTask      m_streamTask = nullptr;
    u32              m_virtual    = 0;
    SndSoundEffects  m_effects;
    CSndCategory*    m_category = nullptr;
    // The next occlusion test's time on the sound clock, compared by signed difference: seconds
    // in a float stopped every test after the millisecond counter wrapped.
    u32              m_nextOcclusionTest = 0;
    bool             m_occlusionTested   = false;
    f32              m_occlusionTarget   = 1.0f;
    u32              m_servePass = 0;  // the cache's last serving pass that reached this sound
    u32              m_resetPass = 0;  // the last script reset pass that reached this sound
    bool             m_played    = false;  // the device's Play was called for the buffer

    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE());
    static void  operator delete(void* block);
    static void  operator delete(void* block, const char*, u32);
};

u32  SndSoundPriorityClass(u32 flags);
// Makes the sound and queues it; the cache serves it (Start or StartScript) when its data is ready.
CSoundImp* SndSoundCreate(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayInfo& info, u32 flags);
void SndSoundDestroyAll();
void SndSoundRestartScripts();
void SndSoundFadeAll(u32 fadeMs);
void SndSoundRefreshVolumes();
void SndSoundCheckStep();
void SndSoundScriptStep();
void SndSoundVoicePass();
void SndSoundEnvelopeStep();
u32  SndSoundPlayingCount();    // the playing queue less the streaming sounds
u32  SndSoundStreamingCount();
u32  SndSoundScriptCount();
TList<CSoundImp>& SndSoundRoomList();  // scripted sounds that named a room effect, in joining order
void SndSoundEffectsStep();            // effects of every queued sound with a buffer, sent to the device
u32  SndSoundQueuedCount();     // the playing queue
bool SndSoundCheckListEmpty();
