#include "Base/Rtl/MemPrim.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <bit>
#include <cstring>
#include <functional>

// The C library's routines are the fastest copies and fills on this platform; the checks
// for 0 bytes keep null pointers away from them, where they would be undefined.

void MemMove(void* dst, const void* src, u32 bytes) {
    if (bytes)
        std::memmove(dst, src, bytes);
}

void MemSet(void* dst, u8 value, u32 bytes) {
    if (bytes)
        std::memset(dst, value, bytes);
}

void MemZero(void* dst, u32 bytes) {
    if (bytes)
        std::memset(dst, 0, bytes);
}

int MemCmp(const void* a, const void* b, u32 bytes) {
    const u8* pa = static_cast<const u8*>(a);
    const u8* pb = static_cast<const u8*>(b);
    // Equal runs pass a word at a time; the first unequal word names the first unequal
    // byte through its lowest differing bit, as words are read little-endian.
    static_assert(std::endian::native == std::endian::little);
    while (bytes >= 8) {
        u64 wa, wb;
        std::memcpy(&wa, pa, 8);
        std::memcpy(&wb, pb, 8);
        if (wa != wb) {
            u32 at = (u32)std::countr_zero(wa ^ wb) / 8;
            return pa[at] < pb[at] ? -1 : 1;
        }
        pa += 8;
        pb += 8;
        bytes -= 8;
    }
    for (; bytes; --bytes, ++pa, ++pb) {
        if (*pa != *pb)
            return *pa < *pb ? -1 : 1;
    }
    return 0;
}

void MemCopy32(void* dst, const void* src, u32 count) {
    if (!count)
        return;
    size_t bytes = (size_t)count * 4;
    const u8* d = static_cast<const u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    std::less<const u8*> before;
    ASSERT_MSG(!before(d, s + bytes) || !before(s, d + bytes), "dst + count <= src || src + count <= dst");
    std::memcpy(dst, src, bytes);
}

void* MemAllocUntagged(u32 bytes) {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

void MemFreeUntagged(void* block) {
    MemFree(block);
}
