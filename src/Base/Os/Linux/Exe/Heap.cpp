#include "Base/Os/Mem.h"
#include "Base/Os/MemStats.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

std::atomic<u32> s_outOfMemory{0};
std::atomic<u64> s_allocCount{0};  // blocks allocated or moved by a resize

// The release heap client: the C runtime's heap, with no records of its own. The
// assertion names this file, as the size check belongs to the heap client.
void CheckSize(u32 bytes) {
    if (bytes >= MAX_ALLOC + 1)
        ErrAssert("bytes < MAX_ALLOC", "ExeHeapCliRelease", __LINE__);
}

// Freed blocks stay in the process: without this the C runtime gives the top of its heap back
// to the system whenever more than 128 KiB lie free there and serves blocks above an adaptive
// size with fresh mappings, so a steady stream of file buffers of a few KiB to a few MiB pays
// for page faults on every buffer and for the processors' address-translation flushes of
// every trim. Up to HEAP_KEEP_BYTES stay free at the top; blocks from HEAP_MAP_BYTES up get
// their own mapping and go back when freed.
constexpr int HEAP_KEEP_BYTES = 64 << 20;
constexpr int HEAP_MAP_BYTES  = 32 << 20;

const int s_heapTuned = [] {
    mallopt(M_MMAP_THRESHOLD, HEAP_MAP_BYTES);
    mallopt(M_TRIM_THRESHOLD, HEAP_KEEP_BYTES);
    return 0;
}();

}  // namespace

void MemOutOfMemory(const char* file, u32 line) {
    if (s_outOfMemory.exchange(1))
        pthread_exit(reinterpret_cast<void*>(1));  // another thread is reporting
    ErrAssert("Out of memory", file, (int)line);
}

void* MemAlloc(u32 bytes, u32 flags, const char* file, u32 line) {
    CheckSize(bytes);
    s_allocCount.fetch_add(1, std::memory_order_relaxed);
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block)
        MemOutOfMemory(file, line);
    if (flags & MEM_FLAG_ZERO)
        std::memset(block, 0, bytes);
    return block;
}

void* MemAllocCopy(const void* src, u32 bytes, u32 flags, const char* file, u32 line) {
    void* block = MemAlloc(bytes, flags, file, line);
    if (bytes)
        std::memcpy(block, src, bytes);
    return block;
}

void* MemRealloc(void* block, u32 bytes, u32 flags, const char* file, u32 line) {
    CheckSize(bytes);
    if (!block)
        return MemAlloc(bytes, flags, file, line);

    if (flags & MEM_FLAG_IN_PLACE) {
        // glibc cannot grow a block where it lies; the block's slack is all there is.
        return malloc_usable_size(block) >= bytes ? block : nullptr;
    }

    s_allocCount.fetch_add(1, std::memory_order_relaxed);
    // realloc of 0 bytes would free the block; keep a minimal block instead.
    void* moved = std::realloc(block, bytes ? bytes : 1);
    if (!moved)
        MemOutOfMemory(file, line);
    return moved;
}

u64 MemGetAllocCount() {
    return s_allocCount.load(std::memory_order_relaxed);
}

void MemFree(void* block) {
    std::free(block);
}

u32 MemSize(void* block) {
    size_t size = malloc_usable_size(block);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)size;
}

void OsGetMemoryStatus(OsMemoryStatus* out) {
    ASSERT(out);
    struct sysinfo info = {};
    sysinfo(&info);
    auto mb = [&](u64 units) { return (u32)((units * info.mem_unit) >> 20); };

    out->totalPhysMb = mb(info.totalram);
    out->availPhysMb = mb(info.freeram + info.bufferram);
    out->totalPageFileMb = mb(info.totalram + info.totalswap);
    out->availPageFileMb = mb(info.freeram + info.bufferram + info.freeswap);

    // The address space open to the process: its limit, or the 47-bit user space.
    rlimit limit = {};
    u64 space = (u64)1 << 47;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        space = limit.rlim_cur;
    out->totalVirtualMb = (u32)std::min<u64>(space >> 20, 0xFFFFFFFFu);
    out->availVirtualMb = out->totalVirtualMb;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(statm, "%lu", &pages) == 1) {
            u64 used = (u64)pages * (u64)sysconf(_SC_PAGESIZE);
            out->availVirtualMb = used >= space ? 0 : (u32)std::min<u64>((space - used) >> 20, 0xFFFFFFFFu);
        }
        std::fclose(statm);
    }

    u64 total = (u64)info.totalram * info.mem_unit;
    u64 avail = (u64)(info.freeram + info.bufferram) * info.mem_unit;
    out->memoryLoad = total ? (u32)((total - avail) * 100 / total) : 0;
}
