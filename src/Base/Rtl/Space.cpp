/*
 * Lends scratch buffers and keeps returned ones for reuse. The record of a buffer stays in an
 * index by address, and sits in a size-ordered cache just while the buffer is idle, so the cache
 * link tells lent from idle. Alloc takes the largest idle buffer and grows it if needed; Free puts
 * it back, or releases it when it is too big to keep. One lock guards both structures.
 */
#include "Base/Rtl/Space.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

// Made on first use, so that static initialisers of other modules may already ask for
// buffers; torn down at exit after every object that used it later.
CSpacePool& SpaceProcessPool() {
    static CSpacePool s_pool;
    return s_pool;
}

}  // namespace

CSpacePool::CSpacePool()
    : m_cache(LINK_OFFSET(SpaceRec, m_cacheLink)), m_index(LINK_OFFSET(SpaceRec, m_indexLink)) {}

CSpacePool::~CSpacePool() {
    std::lock_guard<CCritSect> hold(m_lock);
    for (SpaceRec* rec = m_index.Head(); rec; rec = m_index.Next(rec))
        ASSERT_MSG(rec->m_cacheLink.IsLinked(), "spaceReleased");
    m_cache.Clear();
    while (SpaceRec* rec = m_index.Head()) {
        m_index.Unlink(rec);
        MemFree(rec->Buffer());
        DeleteRec(rec);
    }
}

CSpacePool::SpaceRec* CSpacePool::NewRec(void* buffer, u32 bytes) {
    SpaceRec* rec = ::new (m_recSpare.New(sizeof(SpaceRec), "SpaceRec")) SpaceRec;
    rec->SetKey(buffer);
    // The size is the cache order; the record joins the cache only in Free.
    rec->m_cacheLink.Set(bytes);
    m_index.Add(rec, rec->GetHash());
    return rec;
}

void CSpacePool::DeleteRec(SpaceRec* rec) {
    rec->~SpaceRec();
    m_recSpare.Delete(rec);
}

void* CSpacePool::Alloc(u32 bytes, bool zeroFill, const char* file, u32 line) {
    ASSERT(bytes > 0);
    void* buffer;
    {
        std::lock_guard<CCritSect> hold(m_lock);
        SpaceRec* rec = bytes <= SPACE_CACHE_MAX ? m_cache.Dequeue() : nullptr;
        if (!rec) {
            rec = NewRec(MemAlloc(bytes, 0, file, line), bytes);
        } else if (rec->Bytes() < bytes) {
            // Too small even as the largest: grow it where it lies, else replace it; its
            // contents are scratch and need not survive.
            void* old = rec->Buffer();
            void* grown = MemRealloc(old, bytes, MEM_FLAG_IN_PLACE, file, line);
            if (!grown) {
                MemFree(old);
                grown = MemAlloc(bytes, 0, file, line);
            }
            rec->m_cacheLink.Set(bytes);
            if (grown != old) {
                // The index hashes by address, so the record must leave under its old key before
                // taking the new one.
                m_index.Unlink(rec);
                rec->SetKey(grown);
                m_index.Add(rec, rec->GetHash());
            }
        }
        buffer = rec->Buffer();
    }
    // The lock is already released: the buffer is the caller's now, and a long fill holds up no
    // other thread.
    if (zeroFill)
        std::memset(buffer, 0, bytes);
    return buffer;
}

void CSpacePool::Free(void* buffer) {
    std::lock_guard<CCritSect> hold(m_lock);
    SpaceRec* rec = m_index.Find(buffer);
    // An idle record is still linked in the cache, so a second release of the same buffer stops
    // here.
    ASSERT_MSG(rec && !rec->m_cacheLink.IsLinked(), "space");
    if (rec->Bytes() <= SPACE_CACHE_MAX) {
        m_cache.Add(rec);
    } else {
        m_index.Unlink(rec);
        MemFree(buffer);
        DeleteRec(rec);
    }
}

u32 CSpacePool::CachedCount() {
    std::lock_guard<CCritSect> hold(m_lock);
    return m_cache.Count();
}

void* SpaceAlloc(u32 bytes, bool zeroFill, const char* file, u32 line) {
    return SpaceProcessPool().Alloc(bytes, zeroFill, file, line);
}

void SpaceFree(void* buffer) {
    SpaceProcessPool().Free(buffer);
}
