// Scratch buffers: short-lived work buffers that come back to a cache instead of the heap.
//
//   SpaceAlloc      a buffer of at least the given size from the process-wide pool
//   SpaceFree       returns a buffer to the process-wide pool
//   CSpacePool      the pool itself (the process has one; tests and tools may make more)
//   SPACE_CACHE_MAX the largest buffer kept for reuse
//
// Released buffers of up to 64 KB stay cached until exit, largest first: a request takes the
// largest cached buffer even when a smaller one would do, growing it when it is too small.
// Larger buffers go straight back to the heap. Safe from any thread. At exit every buffer
// must have been returned.
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Spare.h"

constexpr u32 SPACE_CACHE_MAX = 65536;

// A buffer of at least bytes bytes (asserts "bytes > 0"), the first bytes of it zero when
// zeroFill. One heap-queue and one hash operation under the pool's lock; a heap call only
// when no cached buffer serves. file and line tag buffers the heap has to make.
void* SpaceAlloc(u32 bytes, bool zeroFill, const char* file = __builtin_FILE(), u32 line = __builtin_LINE());

// Returns a buffer from SpaceAlloc; asserts "space" for any other address, or one already
// returned.
void SpaceFree(void* buffer);

class CSpacePool {
public:
    CSpacePool();
    ~CSpacePool();  // asserts "spaceReleased" while a buffer is out, then frees every buffer
    CSpacePool(const CSpacePool&) = delete;
    CSpacePool& operator=(const CSpacePool&) = delete;

    void* Alloc(u32 bytes, bool zeroFill, const char* file = __builtin_FILE(), u32 line = __builtin_LINE());
    void  Free(void* buffer);
    u32   CachedCount();  // buffers waiting in the cache

private:
    // One buffer, handed out or cached; its size is its priority in the cache.
    struct SpaceRec : THashKeyVal<const void*> {  // key: the buffer's address
        TPriorityU32        m_cacheLink;
        THashLink<SpaceRec> m_indexLink;

        void* Buffer() const { return (void*)m_key; }
        u32   Bytes() const { return m_cacheLink.Get(); }
    };

    SpaceRec* NewRec(void* buffer, u32 bytes);
    void      DeleteRec(SpaceRec* rec);

    CCritSect                      m_lock;   // guards everything below
    CSpare                         m_recSpare;
    TPriQ<SpaceRec, TPriorityU32>  m_cache;  // released buffers, largest on top
    THash<SpaceRec, THashKeyVal<const void*>> m_index;  // every buffer, by address
};
