#include "Base/Rtl/Spare.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <algorithm>
#include <cstring>

namespace {

// Each block starts with this header; elements follow it back to back.
constexpr u32 SPARE_BLOCK_HEADER = 8;
static_assert(sizeof(void*) <= SPARE_BLOCK_HEADER);

// A free element's first word links the next one. Elements of odd sizes are not pointer
// aligned, so the link is copied rather than dereferenced.
inline void* LoadLink(const void* element) {
    void* next;
    std::memcpy(&next, element, sizeof(next));
    return next;
}

inline void StoreLink(void* element, void* next) {
    std::memcpy(element, &next, sizeof(next));
}

// The free list needs room for a full pointer in every element; on 64-bit that is more than
// the 4 bytes the smallest records of the program hold, so those elements get 8.
inline u32 SpareElementBytes(u32 elemSize) {
    return std::max<u32>(elemSize, sizeof(void*));
}

}  // namespace

void CSpare::Grow(u32 elemSize, const char* tag) {
    ASSERT(elemSize);
    const u32 bytes = SpareElementBytes(elemSize);

    // Doubling is bounded by the requested size, not the padded one, so that blocks
    // hold the counts their owners were tuned for.
    u32 count = 2 * m_growCount;
    count = std::max(count, std::max<u32>(SPARE_FIRST_BLOCK_BYTES / elemSize, 1));
    count = std::min(count, std::max<u32>(SPARE_MAX_BLOCK_BYTES / elemSize, SPARE_MAX_BLOCK_MIN_ELEMENTS));
    m_growCount = count;

    const u64 blockBytes = (u64)count * bytes + SPARE_BLOCK_HEADER;
    ASSERT(blockBytes <= MAX_ALLOC);
    u8* block = (u8*)MemAlloc((u32)blockBytes, 0, tag, 0);
    StoreLink(block, m_blockList);
    m_blockList = block;

    // Rising address order leaves the highest element on top, so the next New returns it.
    u8* element = block + SPARE_BLOCK_HEADER;
    void* free = m_freeList;
    for (u32 i = 0; i < count; ++i, element += bytes) {
        StoreLink(element, free);
        free = element;
    }
    m_freeList = free;
}

void* CSpare::New(u32 elemSize, const char* tag) {
    if (!m_freeList)
        Grow(elemSize, tag);
    void* element = m_freeList;
    m_freeList = LoadLink(element);
    return element;
}

void CSpare::Delete(void* element) {
    StoreLink(element, m_freeList);
    m_freeList = element;
}

void CSpare::Clear() {
    void* block = m_blockList;
    while (block) {
        void* previous = LoadLink(block);
        MemFree(block);
        block = previous;
    }
    m_blockList = nullptr;
    m_freeList = nullptr;
    m_growCount = 0;
}
