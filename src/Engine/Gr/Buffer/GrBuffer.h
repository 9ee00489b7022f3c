// What the vertex and index buffers of both render back ends share.
//
//   BUFFER_GUARD_VALUE, BUFFER_GUARD_FREED   the guard word of a live and of a returned allocation
//   TGrBufferAlloc                            the allocation record, over the back end's buffer type
//   GrBufferAllocGiveBack                     links an allocation into the release list
//   GrBufferAllocFree                         returns a given-back allocation's record to the pool
//   GrBufferAllocGetFvf                       the vertex format of an allocation (0: indices)
//   GrBufferTriangleKey...                    the three keys of a triangle's depth
//   GrBufferSortTriangles                     orders triangles back to front by a key
//
// A back end's allocator owns its lists and its pool; nothing here locks (back-end thread only).
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Spare.h"

#include <new>

constexpr u32 BUFFER_GUARD_VALUE = 0xbffbb0f0;  // a live allocation
constexpr u32 BUFFER_GUARD_FREED = 0xdeadbeef;  // a record given back to the pool

// One allocation inside a buffer of the back end (Buffer): placed at `offset`, reserving `reserved`
// bytes (its size and the gap that aligned it to its stride), `used` = element count x stride.
// `buffer` is null once the buffer was emptied or destroyed: the owner then uploads again.
template <class Buffer>
struct TGrBufferAlloc {
    TLink<TGrBufferAlloc> ringLink;     // among the allocations placed in `buffer`
    TLink<TGrBufferAlloc> releaseLink;  // in the allocator's release list once given back
    TLink<TGrBufferAlloc> allLink;      // in the allocator's list of every allocation
    Buffer*               buffer     = nullptr;
    u32                   fvf        = 0;  // vertex format; 0 for indices
    u32                   guardValue = BUFFER_GUARD_VALUE;
    u32                   offset     = 0;  // bytes, a multiple of stride
    u32                   reserved   = 0;
    u32                   stride     = 0;
    u32                   used       = 0;
};

// A new record from the pool, live, linked into the list of every allocation.
template <class Alloc>
Alloc* GrBufferAllocNew(CSpare* pool, TList<Alloc>* all, const char* tag) {
    Alloc* alloc = new (pool->New(sizeof(Alloc), tag)) Alloc();
    all->LinkTail(alloc);
    return alloc;
}

// Gives an allocation back: it is freed at the allocator's next frame end. Asserts that it is live.
template <class Alloc>
void GrBufferAllocGiveBack(TList<Alloc>* releaseList, Alloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    releaseList->LinkTail(alloc);
}

// Marks the record returned, takes it out of its ring and lists and gives it to the pool.
template <class Alloc>
void GrBufferAllocFree(CSpare* pool, Alloc* alloc) {
    alloc->guardValue = BUFFER_GUARD_FREED;
    alloc->buffer     = nullptr;
    alloc->ringLink.Unlink();
    alloc->releaseLink.Unlink();
    alloc->allLink.Unlink();
    alloc->~Alloc();
    pool->Delete(alloc);
}

template <class Alloc>
u32 GrBufferAllocGetFvf(const Alloc* alloc) {
    ASSERT(alloc);
    return alloc->fvf;
}

// ---- Depth sort of triangles -------------------------------------------------------------------------
using GrTriangleKeyProc = float (*)(float a, float b, float c);
float GrBufferTriangleKeyNearest(float a, float b, float c);  // the smallest depth
float GrBufferTriangleKeySum(float a, float b, float c);      // the sum, in single precision
float GrBufferTriangleKeyFarthest(float a, float b, float c); // the largest depth

constexpr u32 GR_ITEM_SORT_NEAREST  = 0x20000;
constexpr u32 GR_ITEM_SORT_SUM      = 0x40000;
constexpr u32 GR_ITEM_SORT_FARTHEST = 0x80000;
constexpr u32 GR_ITEM_SORT_MASK     = 0xE0000;
// The key a draw item's flags ask for (tested in the order 0x20000, 0x40000, 0x80000); null: none.
GrTriangleKeyProc GrBufferTriangleKeyOf(u32 itemFlags);

// Orders the triangles of indices (indexCount indices, three a triangle) by decreasing key of their
// vertices' depths; equal keys by increasing first, second, third index. The order is total, so it
// does not depend on the method. Fewer than 6 indices stay as they are. Every index must be below
// depthCount (asserted: the core's geometry keeps its indices within its vertices).
void GrBufferSortTriangles(u16* indices, u32 indexCount, const float* depths, u32 depthCount, GrTriangleKeyProc key);
