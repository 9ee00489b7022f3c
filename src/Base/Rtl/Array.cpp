#include "Base/Rtl/Array.h"

u32 ArrayCalcAlloc(u32 wanted, u32 alloc, u32& chunk, u32 limit) {
    if (!alloc)
        return wanted;

    // 64-bit arithmetic so that huge requests saturate instead of wrapping below wanted.
    const u64 want = wanted;
    const u64 doubled = 2 * (u64)alloc;
    u64 result;
    if (want >= (doubled > chunk ? doubled : (u64)chunk))
        result = want;
    else if (want < chunk)
        result = want > doubled ? want : doubled;
    else if (want < (u64)alloc + chunk) {
        // A large array grows by about a sixteenth of its size.
        if (want >= 16 * (u64)chunk && chunk <= 0x7FFFFFFFu)
            chunk *= 2;
        result = (u64)alloc + chunk;
    } else if (chunk)
        result = (want + chunk - 1) / chunk * chunk;
    else
        result = want;
    // A step that would pass the limit stops at it, so that an array that may still hold what
    // it is asked for is not refused for the policy's overshoot.
    if (result > limit)
        result = want > limit ? want : limit;
    return result > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)result;
}

void* ArrayRealloc(void* block, u32 bytes, const char* file, u32 line) {
    if (!bytes)
        return nullptr;
    if (block) {
        if (void* resized = MemRealloc(block, bytes, MEM_FLAG_IN_PLACE, file, line))
            return resized;
    }
    return MemAlloc(bytes, 0, file, line);
}
