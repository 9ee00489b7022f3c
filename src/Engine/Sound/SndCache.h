// SndCache: the sound data that sounds play from. One entry per file and use (2-D, panned,
// pitched or 3-D): it reads the file, recognises a sound script, has short sounds decoded by the
// decode thread, lets long ones stream, hands each sound a duplicate of its buffer, and is
// evicted oldest first once idle and the cache is over its byte budget.
//
//   CSndCacheImp          an entry; the virtual operations in their fixed slot order
//   SndCacheInit          sets the byte budget from the machine's memory
//   SndCachePlay          every play of the sound system enters here
//   SndCachePendingStep   serves entries still waiting for data (each frame)
//   SndCacheTrim          evicts idle entries while the total is at least the budget (each frame)
//   SndCacheTypeVolume    a type volume changed: every sound of every entry recomputes
//   SndCacheDropAudio     destroys every entry without script code (device re-start)
//   SndCacheShutdown      destroys every entry
//   SndCacheGetBytes, SndCacheGetBudget, SndCacheGetEntryCount, SndCacheGetPendingCount
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Sound/SndPlayInfo.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"

class CSoundImp;
class CSoundHandle;
class SndFilter;

constexpr u32 SND_CACHE_NAME_CHARS   = 260;
constexpr u32 SND_CACHE_SCRIPT_TYPE  = 8;  // chunked container type of a sound script
constexpr u32 SND_CACHE_BUDGET_SMALL = 0x1000000;  // 16 MiB
constexpr u32 SND_CACHE_BUDGET_MID   = 0x2000000;  // 32 MiB
constexpr u32 SND_CACHE_BUDGET_LARGE = 0x4000000;  // 64 MiB
constexpr u32 SND_CACHE_SMALL_MEMORY_MB = 272;
constexpr u32 SND_CACHE_MID_MEMORY_MB   = 400;

enum : u32 { SND_CACHE_LIST_NONE, SND_CACHE_LIST_PENDING, SND_CACHE_LIST_LRU };

class CSndCacheImp {
public:
    CSndCacheImp(const char16_t* fileName, u32 flags);
    CSndCacheImp(const CSndCacheImp&) = delete;
    CSndCacheImp& operator=(const CSndCacheImp&) = delete;

    virtual ~CSndCacheImp();
    virtual void                 AttachSound(CSoundImp* sound);
    virtual void                 DetachSound(CSoundImp* sound);
    virtual void                 ReleaseStreamBytes();
    virtual const SndWaveFormat& GetFormat() const { return m_format; }
    virtual const char16_t*      GetFileName() const { return m_fileName; }
    virtual u32                  GetFlags() const { return m_flags; }
    virtual SndDeviceSound*      TakeBuffer();  // a duplicate of the buffer for one sound, or null
    virtual HDecodeTask          StartStreamTask(u32 soundFlags);  // repeats the data as the sound loops
    virtual u32                  PollDecode(HDecodeTask* task, SndDeviceSound** buffer);
    virtual void                 ClearPresent() { m_present = 0; }
    virtual void                 AddStreamBytes();
    virtual void                 FilterStep(u32 ms);
    virtual f32                  GetLevel() const { return m_level; }
    virtual u32                  HasScript() const { return m_scriptCode != nullptr; }

    bool IsStreaming() const { return (m_flags & SND_FLAG_STREAMING) != 0; }
    bool IsPresent() const { return m_present != 0; }
    bool HasSounds() const { return !m_sounds.IsEmpty(); }
    // Loads what it can, then serves the sounds waiting for data; stays pending while one waits.
    void Update();

    static u32 KeyHash(const char16_t* fileName, u32 flags);

    TLink<CSndCacheImp>     m_linkAll;
    TLink<CSndCacheImp>     m_linkState;  // s_pending or s_lru, as m_state says
    u32                     m_state = SND_CACHE_LIST_NONE;
    THashLink<CSndCacheImp> m_hashLink;
    TList<CSoundImp>        m_sounds;
    HFile                   m_file    = nullptr;
    u32                     m_present = 1;
    SndWaveFormat           m_format{};
    u32                     m_flags;
    SndDeviceSound*         m_buffer     = nullptr;
    u32                     m_cacheBytes = 0;
    HSndScriptCode          m_scriptCode = nullptr;
    const void*             m_data       = nullptr;  // locked file data while loading or streaming
    u32                     m_dataBytes  = 0;
    u32                     m_bufferSize = 0;
    HDecodeTask             m_decodeTask = nullptr;
    SndFilter*              m_filter     = nullptr;
    f32                     m_level      = 0.0f;
    char16_t                m_fileName[SND_CACHE_NAME_CHARS + 1];

private:
    void Unlock();
};

void SndCacheInit();
void SndCachePlay(const char16_t* fileName, CSoundHandle* handle, u32 flags, const SndPlayInfo& info);
void SndCachePendingStep();
void SndCacheTrim();
void SndCacheTypeVolume(u32 type);
void SndCacheDropAudio();
void SndCacheShutdown();  // asserts "!s_pending.Head()" and "!s_lru.Head()" once all are gone
u32  SndCacheGetBytes();
u32  SndCacheGetBudget();
u32  SndCacheGetEntryCount();
u32  SndCacheGetPendingCount();  // entries with a sound waiting for data
