#include "Engine/Sound/SndThread.h"

#include "Engine/Sound/Mp3/Mp3Api.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndQuality.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// ---- Task lists ---------------------------------------------------------------------------------

struct SndTaskLink {
    SndTaskLink* prev = this;
    SndTaskLink* next = this;
};

void ListUnlink(SndTaskLink* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = node;
}

void ListInsertBefore(SndTaskLink* at, SndTaskLink* node) {
    node->next       = at;
    node->prev       = at->prev;
    at->prev->next   = node;
    at->prev         = node;
}

bool ListEmpty(const SndTaskLink* list) {
    return list->next == list;
}

// ---- Tasks --------------------------------------------------------------------------------------

class CSndTaskRef;

using SndTaskCallback = void (*)(void*);

// The game thread makes, polls and destroys a task; the decode thread runs Process while the task
// sits on neither list. Only the handle's back pointer and the callback are read by the decode
// thread while the game thread may change them.
class CSndTask : public SndTaskLink {
public:
    CSndTask(ISndDevice* device, u32 flags, SndFilter* filter) : m_flags(flags), m_device(device), m_filter(filter) {
        if (filter)
            filter->AddRef();
    }
    CSndTask(const CSndTask&) = delete;
    CSndTask& operator=(const CSndTask&) = delete;

    virtual ~CSndTask() {
        if (m_filter)
            m_filter->Release();
        if (m_buffer)
            m_device->ReleaseSound(m_buffer);
    }
    virtual u32 Process() = 0;  // 1: call again after Period
    virtual u32 Period() = 0;

    bool Unreferenced() const {
        return !m_handle.load(std::memory_order_acquire) || m_callback.load(std::memory_order_acquire);
    }
    bool Streams() const { return (m_flags & SND_FLAG_STREAMING) != 0; }

    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, 0, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }

    std::atomic<CSndTaskRef*>     m_handle{nullptr};
    u32                           m_flags;
    ISndDevice*                   m_device;
    SndDeviceSound*               m_buffer = nullptr;
    std::atomic<bool>             m_done{false};
    u32                           m_bytes  = 0;
    SndWaveFormat                 m_format{};
    SndFilter*                    m_filter;
    std::atomic<SndTaskCallback>  m_callback{nullptr};
    void*                         m_callbackArg = nullptr;  // written before m_callback, read after it
};

// The object behind an HDecodeTask; closing the handle destroys it and clears the task's back
// pointer, which tells the task that nobody waits for it any more.
class CSndTaskRef final : public CRefObject {
public:
    explicit CSndTaskRef(CSndTask* task) : m_task(task) {}
    ~CSndTaskRef() override {
        if (m_task)
            m_task->m_handle.store(nullptr, std::memory_order_release);
    }
    CSndTask* m_task;  // game thread only; null once the task is destroyed
};

// ---- Module state -------------------------------------------------------------------------------

std::mutex              s_lock;  // the queue, the done list and the wake flag
std::condition_variable s_wakeEvent;
bool                    s_wake;
SndTaskLink             s_queue;
SndTaskLink             s_done;
std::atomic<bool>       s_running;
ExeThreadHandle         s_decodeThread;
bool                    s_manualThread;
std::atomic<u32>        s_passes;
std::atomic<u32>        s_decodeCount;
u32                     s_lastCollect;
bool                    s_collected;

u32 SndNow() {
    return SndClockRead();
}

u32 SndAlignDown(u32 value, u32 block) {
    return block ? value - value % block : value;
}

Mp3Decoder* SndDecoderCreate(void** block) {
    *block = ALLOC(sizeof(Mp3Decoder) + alignof(Mp3Decoder));
    const uintptr_t at = ((uintptr_t)*block + alignof(Mp3Decoder) - 1) & ~(uintptr_t)(alignof(Mp3Decoder) - 1);
    return new ((void*)at) Mp3Decoder;
}

HDecodeTask SndTaskPost(CSndTask* task, bool withHandle) {
    HDecodeTask handle = nullptr;
    if (withHandle) {
        CSndTaskRef* ref = new CSndTaskRef(task);
        task->m_handle.store(ref, std::memory_order_relaxed);
        handle = (HDecodeTask)HandleCreate(ref, "HDecodeTask", SND_DECODE_TASK_KEY, nullptr, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(s_lock);
        ListInsertBefore(&s_queue, task);
        s_wake = true;
    }
    s_wakeEvent.notify_one();
    return handle;
}

void SndTaskDestroy(CSndTask* task) {
    if (CSndTaskRef* ref = task->m_handle.load(std::memory_order_relaxed))
        ref->m_task = nullptr;
    const SndTaskCallback callback = task->m_callback.load(std::memory_order_acquire);
    void* const           arg      = task->m_callbackArg;
    delete task;
    if (callback && s_running.load())
        callback(arg);
}

// ---- MPEG decode --------------------------------------------------------------------------------

// Reads the AMP header; false without one.
bool SndReadAmpHeader(const u8* data, u32 size, u32* leading, u32* trailing) {
    if (size < SND_AMP_HEADER_BYTES || memcmp(data, "AMP", 3))
        return false;
    memcpy(leading, data + 3, 4);
    memcpy(trailing, data + 7, 4);
    return true;
}

// The MPEG data of a sound file: what follows its AMP header, if any. The decoder never sees the
// header, whose counts could otherwise read as a frame header (a leading count of 64,511 is the
// bytes FF FB 00 00) and set the stream's version and rate, or end it at that false frame.
u32 SndMpegOffset(const u8* data, u32 size) {
    u32 leading, trailing;
    return SndReadAmpHeader(data, size, &leading, &trailing) ? SND_AMP_HEADER_BYTES : 0;
}

class CSndDecodeTask final : public CSndTask {
public:
    CSndDecodeTask(ISndDevice* device, HFile file, const u8* data, u32 size, u32 flags, SndFilter* filter)
        : CSndTask(device, flags, filter), m_file(file ? (HFile)HandleDuplicate(file) : nullptr) {
        s_decodeCount.fetch_add(1);
        m_mp = SndDecoderCreate(&m_mpBlock);
        // 16 times the compressed size holds most files without growing; very large ones grow
        const u64 reserve = (u64)size * 16;
        m_pcm.Resize(reserve < SND_PCM_RESERVE_MAX ? (u32)reserve : SND_PCM_RESERVE_MAX, 0);
        if (SndReadAmpHeader(data, size, &m_leading, &m_trailing)) {
            data += SND_AMP_HEADER_BYTES;
            size -= SND_AMP_HEADER_BYTES;
        }
        m_opened = Mp3Open(m_mp, data, size, &m_format);
        if (m_filter)
            SndFilterChainInit(m_filter, &m_format, size);
    }

    ~CSndDecodeTask() override {
        m_mp->~Mp3Decoder();
        FREE(m_mpBlock);
        HandleCloseSafe(m_file);
        s_decodeCount.fetch_sub(1);
    }

    u32 Process() override {
        const u32 steps = SndGetCurrentQualityRow().decodeSteps;
        for (u32 step = 0; step < steps; ++step) {
            if (!DecodeStep()) {
                Finish();
                return 0;
            }
        }
        return 1;
    }

    u32 Period() override { return SND_DECODE_PERIOD_MS; }

private:
    static constexpr u32 SND_PCM_RESERVE_MAX = 64u << 20;
    static constexpr u32 SND_PCM_MAX         = MAX_ALLOC - MP3_FRAME_PCM_BYTES;

    bool DecodeStep() {
        if (!m_opened || m_pcm.m_count > SND_PCM_MAX - MP3_FRAME_PCM_BYTES)
            return false;
        const u32 at = m_pcm.m_count;
        m_pcm.Resize(at + MP3_FRAME_PCM_BYTES, at + MP3_FRAME_PCM_BYTES);
        void*     dst  = m_pcm.m_data + at;
        u32       left = MP3_FRAME_PCM_BYTES;
        const int r    = Mp3DecodeFrame(m_mp, &dst, &left);
        m_pcm.m_count  = at + MP3_FRAME_PCM_BYTES - left;
        return r == 1;
    }

    // The AMP counts are samples to drop at both ends. Counts that cover the whole output leave
    // nothing, as a file that decodes to nothing. The counts are of single 16-bit values: in a
    // stereo sound an odd sum would end the buffer inside a sample pair, which no device takes,
    // so the buffer ends at its last whole pair.
    void Finish() {
        const u64 sampleBytes = m_format.bitsPerSample / 8;
        const u64 lead = m_leading * sampleBytes, trail = m_trailing * sampleBytes;
        u32       bytes = m_pcm.m_count;
        const u8* pcm   = m_pcm.m_data;
        if (lead + trail >= bytes) {
            bytes = 0;
        } else {
            pcm += lead;
            bytes -= (u32)(lead + trail);
        }
        if (m_format.blockAlign)
            bytes -= bytes % m_format.blockAlign;
        m_bytes = bytes;
        if (bytes) {
            m_buffer = m_device->CreateSound(m_flags, m_format, bytes, pcm);
            SndFilterChainProcess(m_filter, pcm, bytes);
        }
        m_pcm = TArray<u8>();
        m_done.store(true, std::memory_order_release);
    }

    HFile       m_file;  // keeps the data alive
    void*       m_mpBlock;
    Mp3Decoder* m_mp;
    bool        m_opened;
    TArray<u8>  m_pcm{256};
    u32         m_leading  = 0;
    u32         m_trailing = 0;
};

// ---- Streams ------------------------------------------------------------------------------------

class CSndStreamTask : public CSndTask {
public:
    using CSndTask::CSndTask;

    u32 Process() override {
        u32 ok;
        if (!m_opened) {
            m_opened = true;
            Open();
            m_done.store(true, std::memory_order_release);
            ok = m_buffer != nullptr;
        } else {
            ok = Fill();
        }
        return ok && !Unreferenced();
    }

    u32 Period() override { return SND_STREAM_PERIOD_MS; }

protected:
    virtual bool Fill() {
        if (!m_buffer)
            return false;
        u32 play;
        if (!m_device->GetPlayPosition(m_buffer, &play) || play >= m_size)
            return true;
        const u32 free = play >= m_write ? play - m_write : m_size - m_write + play;
        if (free <= m_chunk + SND_STREAM_GUARD_BYTES)
            return true;
        const u32 n = SndAlignDown(free - SND_STREAM_GUARD_BYTES, m_chunk);
        void *    ptr1 = nullptr, *ptr2 = nullptr;
        u32       bytes1 = 0, bytes2 = 0;
        if (!m_device->LockStream(m_buffer, m_write, n, &ptr1, &bytes1, &ptr2, &bytes2))
            return false;
        u32  written = 0, total = 0;
        bool more    = Read(ptr1, bytes1, &written);
        SndFilterChainProcess(m_filter, ptr1, written);
        total += written;
        // A play stopped now ends at the buffer's end: data that ends in the second region, past
        // the wrap, still needs a turn of the loop, so the stop waits for a later fill.
        const bool endsBeforeWrap = !more;
        if (more && ptr2 && bytes2) {
            written = 0;
            more    = Read(ptr2, bytes2, &written);
            SndFilterChainProcess(m_filter, ptr2, written);
            total += written;
        }
        m_device->UnlockStream(m_buffer, ptr1, bytes1, ptr2, bytes2, total);
        if (endsBeforeWrap && (u64)m_write + n >= m_size) {
            m_device->StopLoop(m_buffer);
            Finish();
            return false;
        }
        m_write = (u32)(((u64)m_write + total) % m_size);
        return true;
    }

    virtual void Open() = 0;  // sets the format, the chunk and the buffer size, then OpenBuffer
    // Fills dest whole (zeros after the end); *written := bytes. False at the end of the data.
    virtual bool Read(void* dest, u32 bytes, u32* written) = 0;
    virtual void Finish() {}

    // The buffer, filled from the start; a failed create or lock leaves none.
    void OpenBuffer() {
        m_buffer = m_device->CreateSound(m_flags, m_format, m_size, nullptr);
        if (!m_buffer)
            return;
        m_bytes = m_size;
        if (m_filter)
            SndFilterChainInit(m_filter, &m_format, m_size);
        void* ptr   = nullptr;
        u32   bytes = 0;
        if (!m_device->LockStream(m_buffer, 0, m_size, &ptr, &bytes, nullptr, nullptr)) {
            m_device->ReleaseSound(m_buffer);
            m_buffer = nullptr;
            m_bytes  = 0;
            return;
        }
        u32 written = 0;
        Read(ptr, bytes, &written);
        SndFilterChainProcess(m_filter, ptr, written);
        memset((u8*)ptr + written, 0, bytes - written);
        m_device->UnlockStream(m_buffer, ptr, bytes, nullptr, 0, bytes);
    }

    bool m_opened = false;
    u32  m_write  = 0;  // where the next fill starts
    u32  m_chunk  = 0;  // fills are multiples of this
    u32  m_size   = 0;  // bytes of the buffer
};

class CSndMp3StreamTask final : public CSndStreamTask {
public:
    CSndMp3StreamTask(ISndDevice* device, HFile file, const u8* data, u32 size, u32 flags, SndFilter* filter)
        : CSndStreamTask(device, flags, filter), m_file(file ? (HFile)HandleDuplicate(file) : nullptr),
          m_data(data + SndMpegOffset(data, size)), m_dataSize(size - SndMpegOffset(data, size)) {
        m_mp = SndDecoderCreate(&m_mpBlock);
    }

    ~CSndMp3StreamTask() override {
        m_mp->~Mp3Decoder();
        FREE(m_mpBlock);
        HandleCloseSafe(m_file);
    }

private:
    void Open() override {
        if (!Mp3Open(m_mp, m_data, m_dataSize, &m_format)) {
            LogMsg(LOG_ERROR, "Sound: a stream holds no MPEG audio (%u bytes)", m_dataSize);
            return;
        }
        m_flags |= SND_FLAG_STREAMING;
        m_chunk = Mp3FrameBytes(m_format.samplesPerSec, m_format.channels, m_format.bitsPerSample / 8);
        m_size  = m_chunk * SND_STREAM_CHUNKS;
        OpenBuffer();
    }

    // Frames go through a frame's room, so that regions of any size take the PCM without a loss.
    // At the end of the data a looping play starts again, unless the data produced nothing
    // since the last start: such data would restart for ever, so it ends as a single play. A
    // decoder error ends any play with silence.
    bool Read(void* dest, u32 bytes, u32* written) override {
        ASSERT_MSG(dest, "dest");
        u8* out  = (u8*)dest;
        u32 left = bytes;
        while (left) {
            if (m_framePos < m_frameBytes) {
                const u32 take = left < m_frameBytes - m_framePos ? left : m_frameBytes - m_framePos;
                memcpy(out, m_frame + m_framePos, take);
                out += take;
                left -= take;
                m_framePos += take;
                continue;
            }
            void*     dst  = m_frame;
            u32       room = MP3_FRAME_PCM_BYTES;
            const int r    = m_ended ? 0 : Mp3DecodeFrame(m_mp, &dst, &room);
            if (r == 1) {
                m_frameBytes = MP3_FRAME_PCM_BYTES - room;
                m_framePos   = 0;
                m_produced   = true;
                continue;
            }
            // a frame that yields nothing before the data's end is a decoder error: the end
            const bool atEnd = m_mp->m_resume >= m_dataSize;
            if (!m_ended && atEnd && (m_flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP)) && m_produced) {
                Mp3Open(m_mp, m_data, m_dataSize, nullptr);
                m_produced = false;
                continue;
            }
            m_ended = true;
            memset(out, 0, left);
            *written = bytes;
            return false;
        }
        *written = bytes;
        return true;
    }

    HFile       m_file;
    const u8*   m_data;
    u32         m_dataSize;
    void*       m_mpBlock;
    Mp3Decoder* m_mp;
    u8          m_frame[MP3_FRAME_PCM_BYTES];
    u32         m_frameBytes = 0;
    u32         m_framePos   = 0;
    bool        m_produced   = false;
    bool        m_ended      = false;
};

class CSndOutsideStreamTask final : public CSndStreamTask {
public:
    CSndOutsideStreamTask(ISndDevice* device, SndArtistryStream stream)
        : CSndStreamTask(device, SND_FLAG_STREAMING, nullptr), m_context(stream) {}

private:
    static constexpr u32 SND_OUTSIDE_BUFFER_MS = 4000;

    void Open() override {
        if (!SndArtistryGetFormat(m_context, &m_format))
            return;
        const SndWaveFormat& f = m_format;
        if (!f.blockAlign || !f.avgBytesPerSec || f.bitsPerSample != 16 || f.avgBytesPerSec > 1u << 24) {
            LogMsg(LOG_ERROR, "Sound: the music engine's format is not usable (%u bytes a second, blocks of %u)",
                   f.avgBytesPerSec, f.blockAlign);
            return;
        }
        m_size  = SndAlignDown((u32)((u64)f.avgBytesPerSec * SND_OUTSIDE_BUFFER_MS / 1000), f.blockAlign);
        m_chunk = SndAlignDown(m_size / 100, f.blockAlign);
        if (!m_chunk)
            return;
        OpenBuffer();
    }

    bool Read(void* dest, u32 bytes, u32* written) override {
        ASSERT_MSG(dest, "dest");
        const u32 got = SndArtistryGetData(m_context, dest, bytes);
        memset((u8*)dest + got, 0, bytes - got);
        *written = bytes;
        return got != 0;
    }

    SndArtistryStream m_context;
};

// ---- Fades --------------------------------------------------------------------------------------

class CSndFadeTask final : public CSndTask {
public:
    CSndFadeTask(ISndDevice* device, SndDeviceSound* buffer, u32 fadeMs, i32 baseVolume)
        : CSndTask(device, 0, nullptr), m_fadeMs(fadeMs), m_start(SndNow()), m_baseVolume(baseVolume) {
        device->AddRefSound(buffer);
        m_buffer = buffer;
    }

    u32 Process() override {
        const i32 elapsed = (i32)(SndNow() - m_start);
        f32       f       = 0;
        if (m_fadeMs && elapsed < (i32)m_fadeMs)
            f = 1.0f - (elapsed > 0 ? (f32)elapsed : 0.0f) / (f32)m_fadeMs;
        i32 volume = SndVolumeToAttenuation(f) + m_baseVolume;
        if (volume < SND_VOLUME_SILENT)
            volume = SND_VOLUME_SILENT;
        m_device->SetVolume(m_buffer, volume);
        return f > 0;
    }

    u32 Period() override { return SND_FADE_PERIOD_MS; }

private:
    u32 m_fadeMs;
    u32 m_start;
    i32 m_baseVolume;
};

// ---- The thread ---------------------------------------------------------------------------------

// One pass over the queue: tasks posted during the pass land behind the marker and run in it.
u32 SndRunQueue() {
    SndTaskLink                  marker;
    u32                          result = EXE_WAIT_INFINITE;
    std::unique_lock<std::mutex> lock(s_lock);
    ListInsertBefore(s_queue.next, &marker);
    while (marker.next != &s_queue) {
        CSndTask* task = static_cast<CSndTask*>(marker.next);
        ListUnlink(task);
        lock.unlock();
        const u32 more   = task->Process();
        const u32 period = more ? task->Period() : 0;
        lock.lock();
        if (more) {
            ListInsertBefore(&marker, task);
            if (period < result)
                result = period;
        } else {
            ListInsertBefore(&s_done, task);
        }
    }
    ListUnlink(&marker);
    return result;
}

u32 SndDecodeThreadProc(ExeThread*) {
    u32 timeout = EXE_WAIT_INFINITE;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s_lock);
            if (timeout == EXE_WAIT_INFINITE)
                s_wakeEvent.wait(lock, [] { return s_wake; });
            else
                s_wakeEvent.wait_for(lock, std::chrono::milliseconds(timeout), [] { return s_wake; });
            s_wake = false;
        }
        if (!s_running.load() || SndGetDevice()->IsDeviceLost())
            break;
        s_passes.fetch_add(1, std::memory_order_relaxed);
        timeout = SndRunQueue();
    }
    return 0;
}

void SndDestroyList(SndTaskLink* list) {
    while (!ListEmpty(list)) {
        CSndTask* task = static_cast<CSndTask*>(list->next);
        ListUnlink(task);
        SndTaskDestroy(task);
    }
}

void SndCollectDone() {
    SndTaskLink collected;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        while (!ListEmpty(&s_done)) {
            CSndTask* task = static_cast<CSndTask*>(s_done.next);
            ListUnlink(task);
            if (task->m_handle.load(std::memory_order_relaxed) && !task->m_callback.load(std::memory_order_relaxed)) {
                ListInsertBefore(&s_done, task);
                break;
            }
            ListInsertBefore(&collected, task);
        }
    }
    SndDestroyList(&collected);
}

CSndTask* SndTaskOf(HDecodeTask handle) {
    CSndTaskRef* ref = HandleGetObjectAs<CSndTaskRef>(handle, SND_DECODE_TASK_KEY);
    return ref ? ref->m_task : nullptr;
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------

u32 SndThreadStart() {
    Mp3Start();
    SndArtistryInit();
    s_passes.store(0);
    s_collected = false;  // a new start collects at its first frame, whatever the clock did since
    s_running.store(true);
    ASSERT(!s_decodeThread);
    if (!s_manualThread)
        s_decodeThread = ExeThreadCreate(SndDecodeThreadProc, nullptr, u"DsDecodeThread");
    return 1;
}

void SndThreadStop() {
    s_running.store(false);
    if (s_decodeThread) {
        {
            std::lock_guard<std::mutex> lock(s_lock);
            s_wake = true;
        }
        s_wakeEvent.notify_one();
        ExeThreadJoin(s_decodeThread);
        s_decodeThread = nullptr;
    }
    SndTaskLink all;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        while (!ListEmpty(&s_queue)) {
            SndTaskLink* task = s_queue.next;
            ListUnlink(task);
            ListInsertBefore(&all, task);
        }
        while (!ListEmpty(&s_done)) {
            SndTaskLink* task = s_done.next;
            ListUnlink(task);
            ListInsertBefore(&all, task);
        }
        s_wake = false;
    }
    SndDestroyList(&all);
    SndArtistryShutdown();
}

i32 SndGetMusicEngineState() {
    return SndArtistryGetState();
}

u32 SndShouldStream(const void* data, u32 size, u32 flags) {
    if (size <= SND_STREAM_THRESHOLD)
        return 0;
    u32 leading, trailing;
    if (SndReadAmpHeader((const u8*)data, size, &leading, &trailing) && (leading || trailing))
        return (flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP)) ? 0 : 1;
    return 1;
}

HDecodeTask SndDecodeStart(HFile file, const void* data, u32 size, u32 flags, SndFilter* filter) {
    ASSERT_MSG(data, "fileDataPtr");
    CSndTask* task;
    if (flags & SND_FLAG_STREAMING)
        task = new CSndMp3StreamTask(SndGetDevice(), file, (const u8*)data, size, flags, filter);
    else
        task = new CSndDecodeTask(SndGetDevice(), file, (const u8*)data, size, flags, filter);
    return SndTaskPost(task, true);
}

u32 SndDecodePoll(HDecodeTask* task, SndDeviceSound** buffer, u32* bytes, SndWaveFormat* wfx) {
    ASSERT_MSG(task && *task, "handle");
    ASSERT_MSG(wfx, "wfx");
    CSndTask* t = SndTaskOf(*task);
    *buffer     = nullptr;
    *bytes      = 0;
    if (t) {
        if (!t->m_done.load(std::memory_order_acquire))
            return 0;
        if (t->m_buffer) {
            t->m_device->AddRefSound(t->m_buffer);
            *buffer = t->m_buffer;
            *bytes  = t->m_bytes;
            *wfx    = t->m_format;
            if (t->Streams())
                return 1;
        }
    }
    HandleClose(*task);
    *task = nullptr;
    return 1;
}

void SndDecodeSetCallback(HDecodeTask task, void (*fn)(void*), void* arg) {
    ASSERT_MSG(task, "handle");
    CSndTask* t = SndTaskOf(task);
    if (!t) {
        fn(arg);
        return;
    }
    t->m_callbackArg = arg;
    t->m_callback.store(fn, std::memory_order_release);
}

void SndFadeStart(SndDeviceSound* buffer, u32 fadeMs, i32 baseVolume) {
    ASSERT(buffer);
    SndTaskPost(new CSndFadeTask(SndGetDevice(), buffer, fadeMs, baseVolume), false);
}

HDecodeTask SndOutsideStreamStart(SndArtistryStream stream) {
    ASSERT_MSG(stream, "m_context");
    return SndTaskPost(new CSndOutsideStreamTask(SndGetDevice(), stream), true);
}

void SndThreadCollect() {
    const u32 now = SndNow();
    if (s_collected && (i32)(now - s_lastCollect) < (i32)SND_COLLECT_INTERVAL_MS)
        return;
    s_collected   = true;
    s_lastCollect = now;
    SndCollectDone();
}

u32 SndThreadGetDecodeCount() {
    return s_decodeCount.load();
}

// ---- Test seams ---------------------------------------------------------------------------------

void SndTestSetManualThread(bool manual) {
    s_manualThread = manual;
}

u32 SndTestRunQueue() {
    return SndRunQueue();
}

void SndTestCollectNow() {
    s_collected = false;
    SndThreadCollect();
}

u32 SndTestThreadPasses() {
    return s_passes.load();
}
