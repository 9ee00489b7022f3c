// What the vertex and index buffers of both render back ends share.
//
//   BUFFER_GUARD_VALUE, BUFFER_GUARD_FREED   the guard word of a live and of a returned allocation
//   TGrBufferAlloc                            the allocation record, over the back end's buffer type
//   GrBufferAllocGiveBack                     links an allocation into the release list
//   GrBufferAllocFree                         returns a given-back allocation's record to the pool
//   GrBufferAllocGetFvf                       the vertex format of an allocation (0: indices)
//   GR_BUFFER_*_BYTES, GR_BUFFER_IDLE_FRAMES  the sizes of shared and own buffers, the idle limit
//   GrBufferAllocBytes, GrBufferGap           an allocation's bytes, the gap that aligns it in a buffer
//   GrBufferFateAtFrameEnd, GrBufferDetachAll what the frame end does with a buffer; its allocations let go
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

// ---- Buffers of the back ends ------------------------------------------------------------------------
// Allocations below the dedicated size share buffers of the block size; larger ones get a buffer of
// their own size.
constexpr u32 GR_BUFFER_BLOCK_BYTES     = 0x40000;
constexpr u32 GR_BUFFER_DEDICATED_BYTES = GR_BUFFER_BLOCK_BYTES * 2 / 3;  // 174,762
constexpr u32 GR_BUFFER_IDLE_FRAMES     = 600;  // a buffer not drawn for more frames is destroyed

// count elements of stride bytes (stride asserted non-zero, the total below 2 GiB: the core's own
// geometry).
inline u32 GrBufferAllocBytes(u32 stride, u32 count) {
    ASSERT(stride);
    const u64 bytes = (u64)stride * count;
    ASSERT(bytes <= 0x7FFFFFFF);
    return (u32)bytes;
}

// The bytes after fill that align the next allocation of stride bytes to its stride.
constexpr u32 GrBufferGap(u32 fill, u32 stride) {
    return (stride - fill % stride) % stride;
}

enum class GrBufferFate {
    Keep,
    Destroy,  // not drawn for more than GR_BUFFER_IDLE_FRAMES frames
    Empty,    // a dynamic buffer: its allocations were all for this frame
    Compact,  // a static buffer mostly handed out (over 3/4) and little of it live (under 1/4): its
              // allocations let go of it (their owners upload again) and it starts empty
};
constexpr GrBufferFate GrBufferFateAtFrameEnd(u32 frame, u32 lastUsed, bool dynamic, u32 fill, u32 live, u32 size) {
    if (frame - lastUsed > GR_BUFFER_IDLE_FRAMES)
        return GrBufferFate::Destroy;
    if (dynamic)
        return GrBufferFate::Empty;
    if (fill > size / 4 * 3 && live < size / 4)
        return GrBufferFate::Compact;
    return GrBufferFate::Keep;
}

// The allocations placed in a buffer (its ring) let go of it: they stay with their owners, who see
// a null buffer and upload again.
template <class Alloc>
void GrBufferDetachAll(TList<Alloc>* ring) {
    while (Alloc* alloc = ring->Head()) {
        alloc->buffer = nullptr;
        ring->Unlink(alloc);
    }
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
