// File manager: the lock, the throttle, the open-object table, the notification procedure and
// the common object base.
#include "Base/Rtl/Exe/FileMgr.h"

#include "Base/Os/Err.h"
#include "Base/Os/Io.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <pthread.h>

namespace {

// Re-entrance is counted in s_lockDepth, so the lock itself need not be recursive; the adaptive
// kind spins briefly before it sleeps, since the completions on the workers hold it only for a
// moment and a sleeping waiter costs its holder a wake-up at every release.
pthread_mutex_t             s_lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
constinit thread_local u32  s_lockDepth = 0;
constinit std::atomic<u32>  s_throttle{0};

using FileTable = THash<CIoFile, CHashKeyStr>;

FileTable& Table() {
    static FileTable table(LINK_OFFSET(CIoFile, m_tableLink), 8);
    return table;
}

}  // namespace

// Shared with the buffers (FileMgrBuffer.cpp).
constinit std::atomic<u32> g_fileMgrBytesInFlight{0};

void FileMgrEnter() {
    if (!s_lockDepth)
        pthread_mutex_lock(&s_lock);
    ++s_lockDepth;
}

void FileMgrLeave() {
    ASSERT(s_lockDepth);
    if (!--s_lockDepth)
        pthread_mutex_unlock(&s_lock);
}

u32 FileMgrLockDepth() {
    return s_lockDepth;
}

void FileMgrThrottleWait() {
    bool first = true;
    for (;;) {
        u32 throttle = s_throttle.load(std::memory_order_acquire);
        if (!throttle || g_fileMgrBytesInFlight.load(std::memory_order_acquire) < throttle)
            return;
        ASSERT_MSG(s_lockDepth == 1, "FileMgrLockDepth() == 1");
        FileMgrLeave();
        IoSleep(first ? 0 : 1);
        first = false;
        FileMgrEnter();
    }
}

void FileMgrThrottleSet(u32 bytes) {
    s_throttle.store(bytes, std::memory_order_release);
}

void FileMgrThrottleClear() {
    FileMgrThrottleSet(0);
}

u32 FileMgrGetBytesInFlight() {
    return g_fileMgrBytesInFlight.load(std::memory_order_acquire);
}

void FileMgrReadDone(NtFile*, const IoFileRwRecord* record) {
    // Until the read's completion runs under the lock nobody else touches the buffer's contents
    // or its decoded form, so the check and the decompression need neither the lock nor the
    // caller's time, and the completion holds the lock only for its bookkeeping.
    // Stored bytes that fail their CRC are never decompressed: the check comes first, here on
    // the worker, and a pass clears m_crc so that the completion does not compute it again.
    CFileBuffer* buffer = CFileBuffer::FromData(record->buffer);
    if (record->result || record->bytes != buffer->m_totalBytes)
        return;
    if (buffer->m_crc) {
        if (CrcCompute(0, buffer->GetData(), buffer->m_totalBytes) != buffer->m_crc)
            return;  // the completion finds the mismatch and marks the buffer corrupt
        buffer->m_crc = 0;
    }
    if (buffer->m_decodeAhead && buffer->m_extraBytes && !buffer->m_decoded)
        buffer->m_decoded = buffer->Decode();
}

void FileMgrNotify(NtFile*, u32 code, const void* record, u32) {
    CFileMgrLock hold;
    unsigned_ptr value = 0;
    u32 result = 0;
    const IoFileRwRecord* rw = nullptr;
    switch (code) {
        case NOTIFY_FILE_FLUSH: {
            const IoFileFlushRecord* flush = static_cast<const IoFileFlushRecord*>(record);
            value = flush->userValue;
            result = flush->sysError;
            break;
        }
        case NOTIFY_FILE_MARK:
            value = static_cast<const IoFileMarkRecord*>(record)->userValue;
            break;
        case NOTIFY_FILE_READ:
        case NOTIFY_FILE_WRITE:
            rw = static_cast<const IoFileRwRecord*>(record);
            value = rw->userValue;
            result = rw->result;
            break;
        default:
            ErrAssert("No valid case for switch variable 'code'", __FILE__, __LINE__);
    }
    if (value)
        reinterpret_cast<CIoFile*>(value)->Notify(code, result);
    if (rw)
        CFileBuffer::FromData(rw->buffer)->Complete(code, rw);
}

CIoFile::CIoFile(const char16_t* fullPath, bool isArchive)
    : m_name(StrDup(fullPath)), m_isArchive(isArchive ? 1 : 0) {
    SetString(m_name);
}

CIoFile::~CIoFile() {
    ASSERT(!m_ioCount);
    FileMgrTableRemove(this);
    FREE(m_name);
}

void CIoFile::Notify(u32, u32) {
    IoCountRelease();
}

void CIoFile::IoCountAdd() {
    if (!m_ioCount++)
        AddRef();
}

void CIoFile::IoCountRelease() {
    ASSERT(m_ioCount);
    if (!--m_ioCount)
        Release();
}

CIoFile* FileMgrTableFind(const char16_t* fullPath) {
    ASSERT(fullPath);
    return Table().Find(fullPath);
}

void FileMgrTableAdd(CIoFile* object) {
    ASSERT(object);
    ASSERT(!object->m_tableLink.IsLinked());
    Table().Add(object, object->GetHash());
}

void FileMgrTableRemove(CIoFile* object) {
    ASSERT(object);
    if (object->m_tableLink.IsLinked())
        Table().Unlink(object);
}

u32 FileMgrGetIoError(CIoFile* object) {
    ASSERT(object);
    CFileMgrLock hold;
    return object->m_ioError;
}
