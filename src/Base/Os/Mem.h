// Heap: every block of the program comes from here, tagged with its source file and line.
//
//   MemAlloc           new block (never null; running out of memory ends the process)
//   MemAllocCopy       new block holding a copy of the given bytes
//   MemRealloc         resize; with MEM_FLAG_IN_PLACE only where the block lies, else null
//   MemFree            return a block; null is ignored
//   MemSize            usable size of a block
//   OsGetMemoryStatus  physical, swap and address-space figures of the system
//
//   ALLOC, ALLOCZERO, REALLOC, FREE  the same with the caller's file and line filled in
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MEM_FLAG_IN_PLACE = 1;  // MemRealloc: resize where the block lies, or fail
constexpr u32 MEM_FLAG_ZERO     = 2;  // zero-fill a newly allocated block
constexpr u32 MAX_ALLOC         = 0x7FFFFFFE;  // the largest request

void* MemAlloc(u32 bytes, u32 flags, const char* file, u32 line);                     // never null
void* MemAllocCopy(const void* src, u32 bytes, u32 flags, const char* file, u32 line);  // never null
void* MemRealloc(void* block, u32 bytes, u32 flags, const char* file, u32 line);        // null only with MEM_FLAG_IN_PLACE
void  MemFree(void* block);                                                           // null is ignored
u32   MemSize(void* block);                                                           // usable bytes, at least those asked for

// Ends the process through the assertion "Out of memory" (the first failing thread) or
// ends the calling thread (every later one). Used by the allocators; never returns.
[[noreturn]] void MemOutOfMemory(const char* file, u32 line);

struct OsMemoryStatus {
    u32 totalPhysMb;
    u32 availPhysMb;
    u32 totalPageFileMb;
    u32 availPageFileMb;
    u32 totalVirtualMb;
    u32 availVirtualMb;
    u32 memoryLoad;  // percent of physical memory in use
};
static_assert(sizeof(OsMemoryStatus) == 28);

void OsGetMemoryStatus(OsMemoryStatus* out);

#define ALLOC(bytes)          MemAlloc((bytes), 0, __FILE__, __LINE__)
#define ALLOCZERO(bytes)      MemAlloc((bytes), MEM_FLAG_ZERO, __FILE__, __LINE__)
#define REALLOC(block, bytes) MemRealloc((block), (bytes), 0, __FILE__, __LINE__)
#define FREE(block)           MemFree(block)
