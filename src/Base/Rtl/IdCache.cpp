// Id cache. Callers batch their ids through IdCacheAddMany, which keeps the load below two
// thirds, so probe runs stay short; IdCacheAdd alone leaves the load to the caller.
#include "Base/Rtl/IdCache.h"

#include "Base/Rtl/Math.h"

#include <cstring>

namespace {

// The smallest power of two that is at least 2·ids; at most 2^31 (the allocator refuses
// tables that large before they matter).
u32 SlotsFor(u64 ids) {
    u64 wanted = 2 * ids;
    if (wanted <= 1)
        return 1;
    if (wanted > 0x80000000ull)
        wanted = 0x80000000ull;
    return 1u << (MathHighBitPos((u32)(wanted - 1)) + 1);
}

void ResetTable(IdCache* cache, u32 slots) {
    cache->m_table.SetCount(slots);
    std::memset(cache->m_table.Ptr(), 0, (size_t)slots * sizeof(u32));
    cache->m_mask = slots - 1;
    cache->m_count = 0;
}

}  // namespace

void IdCacheInit(IdCache* cache, u32 expected) {
    if (cache->m_count)
        return;
    ResetTable(cache, SlotsFor(expected));
}

bool IdCacheAdd(IdCache* cache, u32 id) {
    if (!id)
        return false;  // 0 marks an empty slot
    ASSERT(cache->m_table.Count());
    u32* slots = cache->m_table.Ptr();
    const u32 mask = cache->m_mask;
    const u32 start = id & mask;
    u32 index = start;
    for (;;) {
        const u32 slot = slots[index];
        if (!slot) {
            slots[index] = id;
            ++cache->m_count;
            return true;
        }
        if (slot == id)
            return false;
        index = (index + 1) & mask;
        ASSERT(index != start);
    }
}

void IdCacheAddMany(IdCache* cache, u32 n, const u32* ids) {
    const u64 slots = cache->m_table.Count();
    if (((u64)n + cache->m_count) * 3 < slots * 2) {
        for (u32 i = 0; i < n; ++i)
            IdCacheAdd(cache, ids[i]);
        return;
    }

    // Rebuild: the stored ids in slot order, then the new ones, into a larger table.
    TArrayExact<u32> all;
    all.SetCount(cache->m_count + n);
    u32 collected = 0;
    for (u32 slot : cache->m_table) {
        if (slot)
            all[collected++] = slot;
    }
    if (n)
        std::memcpy(all.Ptr() + collected, ids, (size_t)n * sizeof(u32));
    ResetTable(cache, SlotsFor((u64)collected + n));
    for (u32 id : all)
        IdCacheAdd(cache, id);
}

bool IdCacheContains(const IdCache* cache, u32 id) {
    if (!cache->m_count || !id)
        return false;
    const u32* slots = cache->m_table.Ptr();
    const u32 mask = cache->m_mask;
    const u32 start = id & mask;
    u32 index = start;
    do {
        const u32 slot = slots[index];
        if (slot == id)
            return true;
        if (!slot)
            return false;
        index = (index + 1) & mask;
    } while (index != start);
    return false;
}

void IdCacheClear(IdCache* cache) {
    cache->m_count = 0;
    if (cache->m_table.Count())
        std::memset(cache->m_table.Ptr(), 0, (size_t)cache->m_table.Count() * sizeof(u32));
}
