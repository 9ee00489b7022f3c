#include "Engine/Sound/SndCache.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndQuality.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Spare.h"
#include "Base/Rtl/Str.h"

namespace {


// The pool first: statics are destroyed in reverse order, and the lists reach their nodes when
// destroyed.
CSpare               s_cachePool;
TList<CSndCacheImp>  s_all(LINK_OFFSET(CSndCacheImp, m_linkAll));
TList<CSndCacheImp>  s_pending(LINK_OFFSET(CSndCacheImp, m_linkState));
TList<CSndCacheImp>  s_lru(LINK_OFFSET(CSndCacheImp, m_linkState));
THash<CSndCacheImp>  s_hash(LINK_OFFSET(CSndCacheImp, m_hashLink));
u32                  s_cacheBytes;
u32                  s_budget = SND_CACHE_BUDGET_SMALL;
u32                  s_memoryMbForTest;
u32                  s_servePass;

void SetState(CSndCacheImp* entry, u32 state) {
    if (entry->m_state == state)
        return;
    if (entry->m_state == SND_CACHE_LIST_PENDING)
        s_pending.Unlink(entry);
    else if (entry->m_state == SND_CACHE_LIST_LRU)
        s_lru.Unlink(entry);
    entry->m_state = state;
    if (state == SND_CACHE_LIST_PENDING)
        s_pending.LinkTail(entry);
    else if (state == SND_CACHE_LIST_LRU)
        s_lru.LinkTail(entry);
}

// Whether audio should be decoded or streamed now: loops, music and dialog always; other
// sounds only when their type is audible and the decode thread has room.
bool LoadNow(u32 flags) {
    const u32 type = flags & SND_FLAG_TYPE_MASK;
    if ((flags & SND_FLAG_LOOPING) || type == SND_TYPE_MUSIC || type == SND_TYPE_DIALOG)
        return true;
    return SndGetTypeVolume(type) >= SND_SILENT_SCALE &&
           SndThreadGetDecodeCount() < SndGetCurrentQualityRow().decodeLimit;
}

HFile OpenSoundFile(const char16_t* name) {
    // Names reach here from archive data (scripts): an archive file id without an open archive
    // is a missing file, not a caller's error of the file layer.
    u32   error = 0;
    HFile file  = ExtractArchiveFileId(name, nullptr) && !FileArchiveFlush(nullptr, 0)
                      ? nullptr
                      : FileOpen(name, FILE_OPEN_READ, &error);
    if (!file)
        LogMsgW(LOG_ERROR, u"Sound '%s' not found", (const char16_t*)CFileLabel(name));
    return file;
}

CSndCacheImp* Find(const char16_t* name, u32 flags) {
    const u32 hash = CSndCacheImp::KeyHash(name, flags);
    for (CSndCacheImp* entry = s_hash.FindHash(hash); entry; entry = s_hash.NextHash(entry)) {
        if ((entry->m_flags & SND_FLAG_CACHE_KEY_MASK) == (flags & SND_FLAG_CACHE_KEY_MASK) &&
            !StrCmpI(entry->m_fileName, name))
            return entry;
    }
    return nullptr;
}

// Scripts come from the archive: one that plays itself more than once would double its copies
// each frame. False, with an Error line, when no more scripted sounds may run.
bool ScriptRoom(const char16_t* fileName) {
    if (SndSoundScriptCount() < SND_MAX_SCRIPTED_SOUNDS)
        return true;
    LogMsgOnceW(LOG_ERROR, __FILE__, __LINE__, u"Sound script '%s' not started: %u scripted sounds play",
                (const char16_t*)CFileLabel(fileName), SND_MAX_SCRIPTED_SOUNDS);
    return false;
}

void DestroyCacheEntry(CSndCacheImp* entry) {
    entry->~CSndCacheImp();
    s_cachePool.Delete(entry);
}

}  // namespace

u32 CSndCacheImp::KeyHash(const char16_t* fileName, u32 flags) {
    return StrHashI(fileName) + (flags & SND_FLAG_CACHE_KEY_MASK) * 0x9E3779B1u;
}

CSndCacheImp::CSndCacheImp(const char16_t* fileName, u32 flags)
    : m_sounds(LINK_OFFSET(CSoundImp, m_linkEntry)), m_flags(flags) {
    StrCopy(m_fileName, fileName, SND_CACHE_NAME_CHARS + 1);
    s_all.LinkTail(this);
    s_hash.Add(this, KeyHash(m_fileName, flags));
}

CSndCacheImp::~CSndCacheImp() {
    ASSERT_MSG(!m_sounds.Head(), "!m_sounds.Head()");
    if (m_buffer)
        SndGetDevice()->ReleaseSound(m_buffer);
    ASSERT_MSG(s_cacheBytes >= m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
    s_cacheBytes -= m_cacheBytes;
    HandleCloseSafe(m_decodeTask);
    if (m_data) {
        ASSERT_MSG(m_file, "m_file");
        FileUnlock(m_file, m_data);
    }
    HandleCloseSafe(m_scriptCode);
    HandleCloseSafe(m_file);
    if (m_filter)
        m_filter->Release();
    s_hash.Unlink(this);
}

void CSndCacheImp::Unlock() {
    if (m_data)
        FileUnlock(m_file, m_data);
    m_data      = nullptr;
    m_dataBytes = 0;
    HandleCloseSafe(m_file);
    m_file = nullptr;
}

void CSndCacheImp::AttachSound(CSoundImp* sound) {
    m_sounds.LinkTail(sound);
    if (m_state == SND_CACHE_LIST_LRU)
        SetState(this, SND_CACHE_LIST_NONE);
}

void CSndCacheImp::DetachSound(CSoundImp* sound) {
    m_sounds.Unlink(sound);
    // A decode in flight counts against the decode limit until the entry polls it: the entry
    // stays pending until its decode ends, and then idles.
    if (m_sounds.IsEmpty())
        SetState(this, m_decodeTask ? SND_CACHE_LIST_PENDING : SND_CACHE_LIST_LRU);
}

void CSndCacheImp::ReleaseStreamBytes() {
    ASSERT_MSG(s_cacheBytes >= m_bufferSize, "s_cacheBytes >= m_bufferSize");
    ASSERT_MSG(m_cacheBytes >= m_bufferSize, "m_cacheBytes >= m_bufferSize");
    s_cacheBytes -= m_bufferSize;
    m_cacheBytes -= m_bufferSize;
}

void CSndCacheImp::AddStreamBytes() {
    m_cacheBytes += m_bufferSize;
    s_cacheBytes += m_bufferSize;
}

SndDeviceSound* CSndCacheImp::TakeBuffer() {
    if (!m_present)
        return nullptr;
    ASSERT_MSG(!(m_flags & SND_FLAG_STREAMING), "!(m_flags & SND_FLAG_STREAMING)");
    if (!m_buffer)
        return nullptr;
    if (SndDeviceSound* duplicate = SndGetDevice()->DuplicateSound(m_buffer))
        return duplicate;
    SndGetDevice()->ReleaseSound(m_buffer);
    m_buffer = nullptr;
    ASSERT_MSG(s_cacheBytes >= m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
    s_cacheBytes -= m_cacheBytes;
    m_cacheBytes = 0;
    return nullptr;
}

HDecodeTask CSndCacheImp::StartStreamTask(u32 soundFlags) {
    // The entry's flags are its first play's: whether the stream starts its data again at the end
    // is the sound's own.
    const u32 repeat = SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP;
    return SndDecodeStart(m_file, m_data, m_dataBytes, (m_flags & ~repeat) | (soundFlags & repeat), m_filter);
}

u32 CSndCacheImp::PollDecode(HDecodeTask* task, SndDeviceSound** buffer) {
    u32 bytes = 0;
    if (!SndDecodePoll(task, buffer, &bytes, &m_format))
        return 0;
    m_bufferSize = bytes;
    return 1;
}

void CSndCacheImp::FilterStep(u32 ms) {
    if (!m_filter)
        return;
    m_filter->SetStepBudget(ms);
    m_filter->GetLevel(&m_level);
}

void CSndCacheImp::Update() {
    // 1. Loading.
    if (!m_buffer && !m_scriptCode && !IsStreaming() && m_present) {
        bool load = true;
        if (!m_decodeTask) {
            if (!m_file) {
                // An entry that skipped its audio gave its file up: it reads it again when the
                // audio would now be loaded.
                if (!LoadNow(m_flags)) {
                    load = false;
                } else if (!(m_file = OpenSoundFile(m_fileName))) {
                    m_present = 0;
                }
            }
            if (load && m_present) {
                if (!FileIsReady(m_file)) {
                    SetState(this, SND_CACHE_LIST_PENDING);  // tried again each frame
                    return;
                }
                m_data = FileLock(m_file, &m_dataBytes);
                if (m_dataBytes && RiffGetType(m_dataBytes, m_data) == SND_CACHE_SCRIPT_TYPE) {
                    HRiff container = RiffOpen(0, m_dataBytes, m_data);
                    m_scriptCode    = SndScriptCodeLoad(m_fileName, container);
                    HandleClose(container);
                    m_cacheBytes += m_dataBytes;
                    s_cacheBytes += m_dataBytes;
                    Unlock();
                } else if (!LoadNow(m_flags)) {
                    Unlock();
                } else {
                    if ((m_flags & SND_FLAG_LEVEL_FILTER) && !m_filter)
                        m_filter = SndFilterCreate(SND_FILTER_LEVEL);
                    if (!m_dataBytes) {
                        m_present = 0;  // an empty file decodes to nothing
                        Unlock();
                    } else if (SndShouldStream(m_data, m_dataBytes, m_flags)) {
                        m_flags |= SND_FLAG_STREAMING;
                    } else {
                        m_decodeTask = SndDecodeStart(m_file, m_data, m_dataBytes, m_flags, m_filter);
                    }
                }
            }
        }
        if (m_decodeTask) {
            SndDeviceSound* buffer = nullptr;
            u32             bytes  = 0;
            if (!SndDecodePoll(&m_decodeTask, &buffer, &bytes, &m_format)) {
                SetState(this, SND_CACHE_LIST_PENDING);
                return;
            }
            m_present = buffer != nullptr;
            m_buffer  = buffer;
            m_cacheBytes += bytes;
            s_cacheBytes += bytes;
            Unlock();
        }
    }

    // 2. Serve the sounds that wait for data. A start may destroy other sounds (the playing
    // queue's head), so the walk restarts after each and skips those served in this pass.
    const u32 pass  = ++s_servePass;
    bool waiting    = false;
    for (;;) {
        CSoundImp* sound = m_sounds.Head();
        for (; sound; sound = m_sounds.Next(sound)) {
            if (sound->m_servePass != pass && !sound->GetBuffer() && !sound->GetScriptContext() &&
                !sound->IsVirtual())
                break;
        }
        if (!sound)
            break;
        sound->m_servePass = pass;
        // A stream that made no buffer left the entry absent: its sounds fail at Start.
        if (IsStreaming() && m_present && !sound->PrepareStream()) {
            waiting = true;
        } else if (m_scriptCode) {
            if (ScriptRoom(m_fileName))
                sound->StartScript(m_scriptCode);
            else
                delete sound;
        } else if (!sound->Start()) {
            delete sound;
        }
    }

    // 3. Pending while a sound waits.
    if (waiting)
        SetState(this, SND_CACHE_LIST_PENDING);
    else if (m_state == SND_CACHE_LIST_PENDING)
        SetState(this, m_sounds.IsEmpty() ? SND_CACHE_LIST_LRU : SND_CACHE_LIST_NONE);

    // 4. A new play reads its level from the start.
    if (m_filter)
        m_filter->Reset();
}

// ---- Module -------------------------------------------------------------------------------------

void SndCacheInit() {
    u32 memoryMb = s_memoryMbForTest;
    if (!memoryMb) {
        OsMemoryStatus status;
        OsGetMemoryStatus(&status);
        memoryMb = status.totalPhysMb;
    }
    if (memoryMb < SND_CACHE_SMALL_MEMORY_MB || SndGetDevicePreference() == SND_DEVICE_OPENAL)
        s_budget = SND_CACHE_BUDGET_SMALL;
    else if (memoryMb < SND_CACHE_MID_MEMORY_MB)
        s_budget = SND_CACHE_BUDGET_MID;
    else
        s_budget = SND_CACHE_BUDGET_LARGE;
}

void SndCachePlay(const char16_t* fileName, CSoundHandle* handle, u32 flags, const SndPlayInfo& info) {
    char16_t name[SND_CACHE_NAME_CHARS + 1];
    StrCopy(name, fileName, SND_CACHE_NAME_CHARS + 1);
    CSndCacheImp* entry = Find(name, flags);
    if (entry) {
        if ((flags & SND_FLAG_SINGLE) && entry->HasSounds())
            return;
        // Refused before the sound is made: the serving walk visits every sound of the entry.
        if (entry->HasScript() && !ScriptRoom(name))
            return;
    } else {
        entry         = new (s_cachePool.New(sizeof(CSndCacheImp), "CSndCacheImp")) CSndCacheImp(name, flags);
        entry->m_file = OpenSoundFile(name);
        if (!entry->m_file)
            entry->m_present = 0;
        SetState(entry, SND_CACHE_LIST_PENDING);
    }
    CSoundImp* sound = SndSoundCreate(entry, handle, info, flags);
    // A loaded script's sounds start as they are made, so the new one is the only sound to
    // serve: Update would walk past every other scripted sound of the file to find it.
    if (entry->m_scriptCode) {
        sound->StartScript(entry->m_scriptCode);
        return;
    }
    entry->Update();
}

void SndCachePendingStep() {
    CSndCacheImp* next = nullptr;
    for (CSndCacheImp* entry = s_pending.Head(); entry; entry = next) {
        next = s_pending.Next(entry);
        entry->Update();
    }
}

void SndCacheTrim() {
    while (s_cacheBytes >= s_budget && !s_lru.IsEmpty())
        DestroyCacheEntry(s_lru.Head());
}

void SndCacheTypeVolume(u32 type) {
    for (CSndCacheImp* entry = s_all.Head(); entry; entry = s_all.Next(entry)) {
        for (CSoundImp* sound = entry->m_sounds.Head(); sound; sound = entry->m_sounds.Next(sound))
            sound->OnTypeVolume(type);
    }
}

void SndCacheDropAudio() {
    CSndCacheImp* next = nullptr;
    for (CSndCacheImp* entry = s_all.Head(); entry; entry = next) {
        next = s_all.Next(entry);
        if (!entry->HasScript())
            DestroyCacheEntry(entry);
    }
}

void SndCacheShutdown() {
    while (CSndCacheImp* entry = s_all.Head())
        DestroyCacheEntry(entry);
    ASSERT_MSG(!s_pending.Head(), "!s_pending.Head()");
    ASSERT_MSG(!s_lru.Head(), "!s_lru.Head()");
    s_cachePool.Clear();
}

u32 SndCacheGetBytes() {
    return s_cacheBytes;
}

u32 SndCacheGetBudget() {
    return s_budget;
}

u32 SndCacheGetPendingCount() {
    u32 count = 0;
    for (CSndCacheImp* entry = s_pending.Head(); entry; entry = s_pending.Next(entry))
        ++count;
    return count;
}

u32 SndCacheGetEntryCount() {
    u32 count = 0;
    for (CSndCacheImp* entry = s_all.Head(); entry; entry = s_all.Next(entry))
        ++count;
    return count;
}

void SndTestSetMemoryMb(u32 memoryMb) {
    s_memoryMbForTest = memoryMb;
}

void SndTestSetCacheBudget(u32 bytes) {
    s_budget = bytes;
}
