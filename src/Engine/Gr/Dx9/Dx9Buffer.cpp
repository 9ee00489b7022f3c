// The buffer allocator of the Direct3D 9 back end and the geoset and dynamic-geometry uploads of the
// draw batch: blocks, allocations, locks, the frame end with its freeing and compaction, binding,
// the triangle sort, release and teardown.
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/BackEnd/BackEndGeoset.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>
#include <vector>

namespace dx9_buffer {

constexpr const char* POOL_TAG = "IDx9::DxBufferAlloc";

// Scratch storage handed to each depth sort, so that a sort need not allocate its own. It is
// shared by every context, so a sorted index list must be copied into its buffer before the next
// sort starts.
BackEndSortScratch s_sort;  // back-end thread only: reused by every sort

// Index into m_shared and m_dedicated: 0 for index blocks, 1 for vertex blocks.
u32 KindOf(bool vertex) {
    return vertex ? 1 : 0;
}

const DdiCoreCallbacks& Core() {
    return Dx9DdiCallbacks();
}

// The allocator is made on first upload and made again after IDxBufferDestroyAll, so a context
// that has uploaded nothing has a null pointer here. The frame end checks for that, and the
// binding functions assert it.
DxBufferAllocator* AllocatorOf(Dx9Context* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new DxBufferAllocator();
    return context->bufferAllocator;
}

// Slots are indexed directly by geoset id, so id 5 needs six entries. Growing can move the
// entries, which is why references into an array may only be taken after this call.
void Grow(std::vector<DxBufferAllocSlot>* array, u32 id) {
    if (array->size() <= id)
        array->resize((size_t)id + 1);
}

}  // namespace dx9_buffer

// Sums the bytes of each component present in the format. Position, normal, diffuse and one
// texture coordinate set give 12 + 12 + 4 + 8 = 36. The result is used as the stride of an
// allocation, so it has to agree with what the core's ConvertFvf and DynFill write for each
// vertex.
u32 IDxBufferVertexSize(u32 grFvf) {
    u32 size = 0;
    for (u32 bit : {GR_FVF_POSITION, GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT, GR_FVF_TANGENT_FRAME})
        if (grFvf & bit)
            size += 12;
    for (u32 bit : {GR_FVF_GROUP, GR_FVF_DIFFUSE})
        if (grFvf & bit)
            size += 4;
    // The eight texture coordinate sets occupy consecutive bits starting at GR_FVF_TEXCOORD0, with
    // two floats each.
    for (u32 set = 0; set < 8; ++set)
        if (grFvf & (GR_FVF_TEXCOORD0 << set))
            size += 8;
    return size;
}

// ---- Allocator -------------------------------------------------------------------------------------------

DxBufferAllocator::DxBufferAllocator()
    : m_allocations(LINK_OFFSET(IDx9::DxBufferAlloc, allLink)),
      m_blocks(LINK_OFFSET(DxBufferBlock, listLink)),
      m_shared{TList<DxBufferBlock>(LINK_OFFSET(DxBufferBlock, kindLink)),
               TList<DxBufferBlock>(LINK_OFFSET(DxBufferBlock, kindLink))},
      m_dedicated{TList<DxBufferBlock>(LINK_OFFSET(DxBufferBlock, kindLink)),
                  TList<DxBufferBlock>(LINK_OFFSET(DxBufferBlock, kindLink))},
      m_frameAllocations(LINK_OFFSET(IDx9::DxBufferAlloc, releaseLink)) {}

// Blocks go first, because freeing one detaches its allocations from it. The records are then
// returned to the pool, and only after that may the pool drop its memory.
DxBufferAllocator::~DxBufferAllocator() {
    while (DxBufferBlock* block = m_blocks.Head())
        FreeBlock(block);
    while (IDx9::DxBufferAlloc* alloc = m_allocations.Head())
        GrBufferAllocFree(&m_pool, alloc);
    m_pool.Clear();
}

// Makes one Direct3D buffer and its block record, in up to three attempts: the default pool, the
// default pool again once managed resources have been evicted, and at last system memory. Returns
// null when all fail. The caller must link the block into a shared or dedicated list and set its
// fill and live counts.
DxBufferBlock* DxBufferAllocator::CreateBlock(Dx9Context* context, bool vertex, u32 size, bool dynamic) {
    u32 usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (context->softwareVertexProcessing)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9*  indexBuffer  = nullptr;
    HRESULT                 result       = E_FAIL;
    static constexpr u32    POOLS[]      = {D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM};
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1)
            context->device->EvictManagedResources();
        if (vertex)
            result = context->device->CreateVertexBuffer(size, usage, 0, POOLS[attempt], &vertexBuffer, nullptr);
        else
            result = context->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, POOLS[attempt], &indexBuffer,
                                                        nullptr);
        // An internal driver error ends the attempts at once, since another pool cannot help. It
        // leads to a device reset request below.
        if (!D3dFailed(result) || result == D3DERR_DRIVERINTERNALERROR)
            break;
    }
    if (D3dFailed(result)) {
        if (vertexBuffer)
            vertexBuffer->Release();
        if (indexBuffer)
            indexBuffer->Release();
        if (result == D3DERR_DRIVERINTERNALERROR)
            IDxDeviceRequestReset(context);
        else if (result == E_OUTOFMEMORY)
            MemOutOfMemory(__FILE__, __LINE__);
        return nullptr;
    }
    // The memory comes from MemAlloc with the constructor run in place, so FreeBlock has to call
    // the destructor itself and then MemFree.
    DxBufferBlock* block = new (MemAlloc(sizeof(DxBufferBlock), 0, __FILE__, __LINE__)) DxBufferBlock();
    block->vertexBuffer  = vertexBuffer;
    block->indexBuffer   = indexBuffer;
    block->dynamic       = dynamic ? 1 : 0;
    block->capacity      = size;
    // A new block counts as used in this frame, otherwise the idle test at the frame end would
    // measure its age from frame 0.
    block->lastUsed      = m_frame;
    // The ring is default-constructed in the block, so it must learn which link of an allocation
    // it uses before anything is added to it.
    block->allocations.SetLinkOffset(LINK_OFFSET(IDx9::DxBufferAlloc, ringLink));
    m_blocks.LinkTail(block);
    return block;
}

// Detaches the allocations before the block's memory goes, because their records live on, in a
// geoset slot for example, and must not keep pointing at it.
void DxBufferAllocator::FreeBlock(DxBufferBlock* block) {
    if (block->vertexBuffer)
        block->vertexBuffer->Release();
    if (block->indexBuffer)
        block->indexBuffer->Release();
    GrBufferDetachAll(&block->allocations);
    block->listLink.Unlink();
    block->kindLink.Unlink();
    block->~DxBufferBlock();
    MemFree(block);
}

void DxBufferAllocator::FreeAlloc(IDx9::DxBufferAlloc* alloc) {
    ASSERT_MSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    if (DxBufferBlock* block = alloc->buffer) {
        // A reservation as large as the block means that the allocation has it to itself, as
        // dedicated ones do, so the block goes too. In a shared block only the live count drops.
        // The fill mark stays, so the hole is not reused until the frame end resets the block.
        if (block->capacity == alloc->reserved) {
            FreeBlock(block);
        } else {
            block->live -= alloc->reserved;
        }
    }
    GrBufferAllocFree(&m_pool, alloc);
}

// Finds room for count elements of stride bytes. Small requests take the first shared block of the
// same kind and lifetime with enough space, or open a new shared block; requests from
// DX9_BUFFER_DEDICATED_BYTES up get a block of exactly their size. Per-frame allocations are also
// queued to be freed by EndFrame. Returns null, with the record given back, when no block can be
// made.
IDx9::DxBufferAlloc* DxBufferAllocator::Alloc(Dx9Context* context, bool vertex, u32 stride, u32 count,
                                              bool perFrame) {
    const u32            used  = GrBufferAllocBytes(stride, count);
    IDx9::DxBufferAlloc* alloc = GrBufferAllocNew(&m_pool, &m_allocations, dx9_buffer::POOL_TAG);
    alloc->stride              = stride;
    alloc->used                = used;
    if (perFrame)
        m_frameAllocations.LinkTail(alloc);
    const u32 kind = dx9_buffer::KindOf(vertex);
    if (used < DX9_BUFFER_DEDICATED_BYTES) {
        for (DxBufferBlock* block = m_shared[kind].Head(); block; block = m_shared[kind].Next(block)) {
            // A block without room for the bytes alone is passed without working out the padding.
            if (block->dynamic != (perFrame ? 1u : 0u) || block->capacity - block->fill < used)
                continue;
            // The offset must be a multiple of the stride, because drawing addresses whole
            // elements from the start of the buffer. With 100 bytes filled and a stride of 24, 20
            // bytes of padding put the allocation at 120, which is vertex 5. The padding counts as
            // reserved, so freeing the allocation takes back exactly what was added to live.
            const u32 pad = GrBufferGap(block->fill, stride);
            if (block->capacity - block->fill < used + pad)
                continue;
            block->allocations.LinkTail(alloc);
            alloc->buffer   = block;
            alloc->offset   = block->fill + pad;
            alloc->reserved = used + pad;
            block->live += used + pad;
            block->fill += used + pad;
            return alloc;
        }
        if (DxBufferBlock* block = CreateBlock(context, vertex, DX9_BUFFER_BLOCK_BYTES, perFrame)) {
            // At the head, so that the next search tries the emptiest block before the older,
            // fuller ones.
            m_shared[kind].LinkHead(block);
            block->allocations.LinkTail(alloc);
            alloc->buffer   = block;
            alloc->offset   = 0;
            alloc->reserved = block->fill = block->live = used;
            return alloc;
        }
    } else if (DxBufferBlock* block = CreateBlock(context, vertex, used, perFrame)) {
        m_dedicated[kind].LinkTail(block);
        block->allocations.LinkTail(alloc);
        alloc->buffer   = block;
        alloc->offset   = 0;
        // Reserved equals the capacity here, which is how FreeAlloc recognises a block that dies
        // with its allocation.
        alloc->reserved = block->live = used;
        block->fill                   = used;
        return alloc;
    }
    GrBufferAllocFree(&m_pool, alloc);
    return nullptr;
}

// Maps the bytes of one allocation and returns null on failure. After a success the caller must
// call IDxBufferUnlock before the buffer is drawn from.
void* DxBufferAllocator::Lock(Dx9Context* context, IDx9::DxBufferAlloc* alloc) {
    ASSERT_MSG(alloc, "alloc");
    DxBufferBlock* block = alloc->buffer;
    ASSERT_MSG(block, "buffer");
    // The first lock of a dynamic block in a frame discards the whole buffer, not just the locked
    // range. That is allowed because all its allocations are per-frame ones and the previous
    // frame's are already freed. If lastLocked is 6 in frame 7, the first lock discards; the
    // second finds 7 and appends. Static blocks hold cached geosets and must never be discarded
    // here.
    u32 flags = (block->dynamic && block->lastLocked != m_frame) ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                                                                 : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // Without flags the runtime may wait until the GPU has finished with the buffer.
    if (context->adapter.compatFlags & COMPAT_PLAIN_BUFFER_LOCKS)
        flags = 0;
    void*   data   = nullptr;
    HRESULT result = block->vertexBuffer ? block->vertexBuffer->Lock(alloc->offset, alloc->used, &data, flags)
                                         : block->indexBuffer->Lock(alloc->offset, alloc->used, &data, flags);
    if (result == D3DERR_DRIVERINTERNALERROR) {
        IDxDeviceRequestReset(context);
        return nullptr;
    }
    if (D3dFailed(result))
        return nullptr;
    // Set only after a success, so that after a failed lock the next one still discards.
    block->lastLocked = m_frame;
    return data;
}

// Binding calls this for each draw. It refreshes the idle age and moves the block to the tail,
// which keeps the list ordered from least to most recently used.
void DxBufferAllocator::Touch(IDx9::DxBufferAlloc* alloc) {
    if (DxBufferBlock* block = alloc->buffer) {
        block->lastUsed = m_frame;
        m_blocks.LinkTail(block);
    }
}

void DxBufferAllocator::GiveBack(IDx9::DxBufferAlloc* alloc) {
    GrBufferAllocGiveBack(&m_frameAllocations, alloc);
}

void DxBufferAllocator::EndFrame() {
    // Per-frame allocations go first, so that the live counts judged below no longer include them.
    while (IDx9::DxBufferAlloc* alloc = m_frameAllocations.Head())
        FreeAlloc(alloc);
    for (DxBufferBlock *block = m_blocks.Head(), *next; block; block = next) {
        // Read ahead, because Destroy frees the block and its links.
        next = m_blocks.Next(block);
        switch (GrBufferFateAtFrameEnd(m_frame, block->lastUsed, block->dynamic, block->fill, block->live,
                                       block->capacity)) {
            case GrBufferFate::Destroy: FreeBlock(block); break;
            case GrBufferFate::Empty: block->fill = block->live = 0; break;
            case GrBufferFate::Compact: {
                // The surviving allocations lose their block, so cached geosets that were in it
                // have to be uploaded again before they can be drawn.
                GrBufferDetachAll(&block->allocations);
                block->fill = block->live = 0;
                void* data  = nullptr;
                // A lock of the whole buffer with discard gives it fresh storage. Static blocks
                // are otherwise locked with the no-overwrite promise, and refilling from offset 0
                // would break it while the GPU still reads the old contents.
                if (block->vertexBuffer && !D3dFailed(block->vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)))
                    block->vertexBuffer->Unlock();
                else if (block->indexBuffer && !D3dFailed(block->indexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)))
                    block->indexBuffer->Unlock();
                break;
            }
            case GrBufferFate::Keep: break;
        }
    }
    // Frame 0 is skipped on wrap-around, because lastLocked starts at 0 to mean never locked.
    if (!++m_frame)
        m_frame = 1;
}

// ---- Operations -------------------------------------------------------------------------------------------

IDx9::DxBufferAlloc* IDxBufferAlloc(DxBufferAllocator* allocator, Dx9Context* context, bool vertex, u32 stride,
                                    u32 count, bool perFrame) {
    return allocator->Alloc(context, vertex, stride, count, perFrame);
}

void* IDxBufferLock(DxBufferAllocator* allocator, Dx9Context* context, IDx9::DxBufferAlloc* alloc) {
    return allocator->Lock(context, alloc);
}

// A block owns either a vertex or an index buffer, so the one that is set is the one that was
// locked.
void IDxBufferUnlock(IDx9::DxBufferAlloc* alloc) {
    DxBufferBlock* block = alloc->buffer;
    if (block->vertexBuffer)
        block->vertexBuffer->Unlock();
    else
        block->indexBuffer->Unlock();
}

void IDxBufferPrepareGeoset(Dx9Context* context, u32 stateFlags, const DdiCmdDraw* item, DxBufferPrepared* out) {
    *out                         = DxBufferPrepared{};
    DxBufferAllocator* allocator = dx9_buffer::AllocatorOf(context);
    const u32          geosetId  = item->geometryId;
    dx9_buffer::Grow(&context->geosetIb, geosetId);
    dx9_buffer::Grow(&context->geosetVb, geosetId);
    // Both arrays have been grown by now, so these references stay valid to the end of the
    // function.
    DxBufferAllocSlot& vb = context->geosetVb[geosetId];
    DxBufferAllocSlot& ib = context->geosetIb[geosetId];

    bool needVertices = true;
    if (vb.alloc && BackEndReuseCached(vb.alloc, allocator, true)) {
        out->vertex   = vb.alloc;
        out->fvf      = vb.value;
        out->software = vb.software;
        needVertices  = false;
    } else {
        vb = DxBufferAllocSlot{};
    }
    // The triangle order of a sorted item is worked out for each draw, so its indices go into
    // per-frame memory and are never stored in the slot.
    const bool sorting     = (item->materialFlags & GR_ITEM_SORT_MASK) != 0;
    bool       needIndices = true;
    if (ib.alloc && BackEndReuseCached(ib.alloc, allocator, false, !sorting)) {
        out->index       = ib.alloc;
        out->vertexCount = ib.value;
        needIndices      = false;
    } else {
        ib = DxBufferAllocSlot{};
    }
    if (!needVertices && !needIndices)
        return;

    // Fetched even when only the vertices are missing, because the software path below takes its
    // vertex count from here.
    u32        indexCount       = 0;
    const u16* indices          = nullptr;
    u32        indexVertexCount = 0;
    dx9_buffer::Core().GeosetGetIndices(geosetId, &indexCount, &indices, &indexVertexCount);
    bool stored = false;
    if (needVertices) {
        u32         vertexCount = 0;
        const void* vertices    = nullptr;
        u32         sourceFvf   = 0;
        dx9_buffer::Core().GeosetGetVertices(geosetId, &vertexCount, &vertices, &sourceFvf);
        u32             fvf    = BackEndGeosetFvf(sourceFvf, stateFlags);
        const GrMatrix* matrix = nullptr;
        // Vertices with a group index are transformed by the hardware only when every index fits
        // its matrices. With maxGroupMatrices at 4, a highest group of 3 stays in hardware and 4
        // does not. In the software case the group component is dropped from the uploaded format
        // and the submodel's matrices are passed to the conversion instead.
        if ((sourceFvf & GR_FVF_GROUP) && vertexCount) {
            const u32 group = BackEndHighestGroup(vertices, vertexCount, sourceFvf, IDxBufferVertexSize(sourceFvf));
            if ((context->adapter.compatFlags & COMPAT_SOFTWARE_VERTEX_GROUPS) || group >= context->maxGroupMatrices) {
                fvf &= ~GR_FVF_GROUP;
                dx9_buffer::Core().ModelGetSubmodelMatrix(item->modelId, item->submodel, &matrix);
            }
        }
        const u32 code = IDxFvfFromGr(fvf);
        ASSERT_MSG(code, "fvf");
        const bool           software = (sourceFvf & GR_FVF_GROUP) && !(fvf & GR_FVF_GROUP);
        const u32            count    = software ? indexVertexCount : vertexCount;
        // Software-transformed vertices depend on the current matrices, so they are allocated for
        // this frame only and do not enter the slot.
        IDx9::DxBufferAlloc* alloc = allocator->Alloc(context, true, IDxBufferVertexSize(fvf), count, software);
        if (alloc) {
            alloc->fvf = code;
            if (void* data = allocator->Lock(context, alloc)) {
                dx9_buffer::Core().ConvertFvf(data, fvf, vertices, sourceFvf, count, matrix);
                IDxBufferUnlock(alloc);
                if (!software) {
                    vb     = {alloc, code, 0};
                    stored = true;
                }
            } else if (!software) {
                // A failed lock stores nothing: the next batch uploads again.
                allocator->GiveBack(alloc);
            }
        }
        out->vertex   = alloc;
        out->fvf      = code;
        out->software = software ? 1 : 0;
        if (alloc)
            dx9_buffer::Core().PerfAddCounter(software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                                       : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                                              (s32)(alloc->used / alloc->stride));
    }
    if (needIndices) {
        const u16* source =
            sorting ? BackEndSortIndices(dx9_buffer::Core(), item, indices, indexCount, &dx9_buffer::s_sort) : indices;
        // A geoset without indices gets no allocation, and the prepared index stays null.
        IDx9::DxBufferAlloc* alloc = indexCount ? allocator->Alloc(context, false, 2, indexCount, sorting) : nullptr;
        if (alloc) {
            alloc->fvf = 0;
            if (void* data = allocator->Lock(context, alloc)) {
                std::memcpy(data, source, (size_t)indexCount * 2);
                IDxBufferUnlock(alloc);
                if (!sorting) {
                    ib     = {alloc, indexVertexCount, 0};
                    stored = true;
                }
            } else if (!sorting) {
                allocator->GiveBack(alloc);
            }
        }
        out->index       = alloc;
        out->vertexCount = indexVertexCount;
    }
    // One request covers both buffers, and it is made only when a slot was filled, since per-frame
    // data leaves nothing to release later.
    if (stored)
        dx9_buffer::Core().IdRequest(context->deviceId, DDI_ID_GEOSET, geosetId);
}

// Uploads dynamic geometry, which is written anew for each draw and never cached. The core fills
// vertices and indices in a single call, so both buffers are locked together; they always come
// from different blocks, so neither lock disturbs the other.
void IDxBufferFillDynamic(Dx9Context* context, const DdiCmdDraw* item, DxBufferPrepared* out) {
    *out                         = DxBufferPrepared{};
    DxBufferAllocator* allocator = dx9_buffer::AllocatorOf(context);
    const u32          id        = item->geometryId;
    const u32          fvf       = dx9_buffer::Core().DynGetFvf(id);
    const u32          count     = dx9_buffer::Core().DynGetVertexCount(id);
    const u32          code      = IDxFvfFromGr(fvf);
    ASSERT_MSG(code, "fvf");
    out->fvf                    = code;
    out->vertexCount            = count;
    IDx9::DxBufferAlloc* vertex = allocator->Alloc(context, true, IDxBufferVertexSize(fvf), count, true);
    void*                vertices = nullptr;
    if (vertex) {
        vertex->fvf = code;
        vertices    = allocator->Lock(context, vertex);
    }
    out->vertex            = vertex;
    const GrMatrix* matrix = nullptr;
    dx9_buffer::Core().ModelGetSubmodelMatrix(item->modelId, item->submodel, &matrix);
    const u32            indexCount = dx9_buffer::Core().DynGetIndexCount(id);
    IDx9::DxBufferAlloc* index      = nullptr;
    u16*                 indices    = nullptr;
    if (indexCount) {
        index = allocator->Alloc(context, false, 2, indexCount, true);
        if (index) {
            index->fvf = 0;
            indices    = (u16*)allocator->Lock(context, index);
        }
    }
    out->index = index;
    // The fill needs every buffer it will write to. Geometry without indices is filled with
    // vertices alone.
    if (vertices && (!indexCount || indices)) {
        u32 software = 0;
        dx9_buffer::Core().DynFill(count, vertices, fvf, indexCount, indices, id, item->frustumId, matrix, &software,
                                   item->materialFlags);
        out->software = software;
    }
    // Each buffer is unlocked on its own account, so one that was locked is released even when the
    // other failed and nothing was filled.
    if (indices)
        IDxBufferUnlock(index);
    if (vertices)
        IDxBufferUnlock(vertex);
}

// Binds the allocation's block as stream 0, unless it is already bound with the same stride. The
// stream offset stays 0 and the position within the block goes into the draw call through
// IDxBufferGetRange, so allocations packed in one block can be drawn without rebinding.
void IDxBufferSetStream(Dx9Context* context, Dx9DrawSelected* selected, IDx9::DxBufferAlloc* alloc) {
    ASSERT_MSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERT_MSG(context->bufferAllocator, "context->bufferAllocator");
    DxBufferBlock* block = alloc->buffer;
    ASSERT_MSG(block, "vertexBuffer");
    ASSERT_MSG(block->vertexBuffer, "vertexBuffer->vertex");
    // Index allocations carry a vertex code of 0, so this also catches one passed by mistake.
    ASSERT_MSG(alloc->fvf, "alloc->fvf");
    // Comes before the comparison, so that a block counts as used even when the binding is
    // skipped.
    context->bufferAllocator->Touch(alloc);
    if (selected->vertexBuffer != block->vertexBuffer || selected->stride != alloc->stride) {
        DX_ASSERT_RESULT(context->device->SetStreamSource(0, block->vertexBuffer, 0, alloc->stride));
        selected->vertexBuffer = block->vertexBuffer;
        selected->stride       = alloc->stride;
    }
}

// Works like IDxBufferSetStream, but compares only the buffer, since every index is 16 bits wide.
void IDxBufferSetIndices(Dx9Context* context, Dx9DrawSelected* selected, IDx9::DxBufferAlloc* alloc) {
    ASSERT_MSG(alloc->guardValue == BUFFER_GUARD_VALUE, "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERT_MSG(context->bufferAllocator, "context->bufferAllocator");
    DxBufferBlock* block = alloc->buffer;
    ASSERT_MSG(block, "indexBuffer");
    context->bufferAllocator->Touch(alloc);
    if (selected->indexBuffer != block->indexBuffer) {
        DX_ASSERT_RESULT(context->device->SetIndices(block->indexBuffer));
        selected->indexBuffer = block->indexBuffer;
    }
}

// Converts bytes to elements: offset 120 and 240 used bytes with a stride of 24 give first 5 and
// count 10. The asserts hold because Alloc pads each offset to the stride.
void IDxBufferGetRange(const IDx9::DxBufferAlloc* alloc, u32* first, u32* count) {
    ASSERT_MSG((alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERT_MSG((alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

u32 IDxBufferGetFvf(const IDx9::DxBufferAlloc* alloc) {
    return GrBufferAllocGetFvf(alloc);
}

// Hands both cached allocations back and empties their slots. Ids that were never uploaded are
// skipped. The bytes are freed only at the frame end, so draws already prepared in this frame keep
// their data. A filled slot implies that the allocator exists, because the two are torn down
// together.
void IDxBufferReleaseGeoset(Dx9Context* context, u32 geosetId) {
    for (std::vector<DxBufferAllocSlot>* array : {&context->geosetIb, &context->geosetVb}) {
        if (geosetId >= array->size() || !(*array)[geosetId].alloc)
            continue;
        context->bufferAllocator->GiveBack((*array)[geosetId].alloc);
        (*array)[geosetId] = DxBufferAllocSlot{};
    }
}

void IDxBufferEndFrame(Dx9Context* context) {
    if (context->bufferAllocator)
        context->bufferAllocator->EndFrame();
}

// Direct3D 9 cannot reset a device while default-pool buffers exist, so a reset needs this first.
// It must not run inside a batch, whose prepared items still point at allocations.
void IDxBufferDestroyAll(Dx9Context* context) {
    ASSERT_MSG(!context->drawInBatch, "!context->drawInBatch");
    delete context->bufferAllocator;
    context->bufferAllocator = nullptr;
    // The slots point at records that went with the allocator's pool, so they must be dropped with
    // it.
    context->geosetIb.clear();
    context->geosetIb.shrink_to_fit();
    context->geosetVb.clear();
    context->geosetVb.shrink_to_fit();
    // Forgetting the selection forces the next draw to bind again. Otherwise a new buffer created
    // at the address of an old one would compare equal and be skipped.
    context->drawSelected.fvf          = 0;
    context->drawSelected.vertexBuffer = nullptr;
    context->drawSelected.stride       = 0;
    context->drawSelected.indexBuffer  = nullptr;
}
