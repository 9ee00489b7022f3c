// Vertex and index buffers of the Direct3D 9 back end: allocations packed into shared 256 KiB
// Direct3D buffers or given a buffer of their own, recycled per frame; geoset data cached by geoset
// id until the core releases it or its buffer goes; per-frame data of dynamic geometry, of geosets
// transformed in software and of depth-sorted triangles.
//
//   DxBufferBlock, IDx9::DxBufferAlloc, DxBufferAllocator   a Direct3D buffer, an allocation, the allocator
//   DxBufferAllocSlot                                        a geoset's cached index or vertex allocation
//   IDxBufferAlloc, IDxBufferLock                            allocating and locking (the caller unlocks)
//   IDxBufferPrepareGeoset, IDxBufferFillDynamic             the draw batch's uploads
//   IDxBufferSetStream, IDxBufferSetIndices                  binding for drawing
//   IDxBufferGetRange, IDxBufferGetFvf                       first element and count; the vertex code
//   IDxBufferEndFrame, IDxBufferReleaseGeoset, IDxBufferDestroyAll
//
// Locks never stall: a dynamic block is discarded at its first lock of a frame and appended to
// without overwriting after; static data is written once. Records come from a pool. Back-end
// thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Spare.h"
#include "Engine/Gr/BackEnd/BackEndGeoset.h"
#include "Engine/Gr/Buffer/GrBuffer.h"
#include "Engine/Gr/Ddi.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9Context;
struct Dx9DrawSelected;
struct DxBufferBlock;

namespace IDx9 {
using DxBufferAlloc = TGrBufferAlloc<DxBufferBlock>;
}

constexpr u32 DX9_BUFFER_BLOCK_BYTES     = GR_BUFFER_BLOCK_BYTES;      // a shared block
constexpr u32 DX9_BUFFER_DEDICATED_BYTES = GR_BUFFER_DEDICATED_BYTES;  // from here a block of its own
constexpr u32 DX9_BUFFER_IDLE_FRAMES     = GR_BUFFER_IDLE_FRAMES;      // a block not bound for more frames is freed

// State flags of the batch's draw state that change a geoset's uploaded format.
constexpr u32 DX9_STATE_LIT           = BACKEND_STATE_LIT;
constexpr u32 DX9_STATE_NORMALS       = BACKEND_STATE_NORMALS;
constexpr u32 DX9_STATE_TANGENT_FRAME = BACKEND_STATE_TANGENT_FRAME;

struct DxBufferBlock {
    IDirect3DIndexBuffer9*        indexBuffer  = nullptr;
    IDirect3DVertexBuffer9*       vertexBuffer = nullptr;
    u32                           fill         = 0;
    u32                           live         = 0;
    u32                           dynamic      = 0;
    TLink<DxBufferBlock>          listLink;  // in the list of all blocks
    TLink<DxBufferBlock>          kindLink;  // in its kind's shared or dedicated blocks
    u32                           lastUsed   = 0;
    u32                           lastLocked = 0;
    u32                           capacity   = 0;
    TList<IDx9::DxBufferAlloc>    allocations;  // the ring of its allocations
};

class DxBufferAllocator {
public:
    DxBufferAllocator();
    ~DxBufferAllocator();  // frees every block and every record
    DxBufferAllocator(const DxBufferAllocator&)            = delete;
    DxBufferAllocator& operator=(const DxBufferAllocator&) = delete;

    IDx9::DxBufferAlloc* Alloc(Dx9Context* context, bool vertex, u32 stride, u32 count, bool perFrame);
    void*                Lock(Dx9Context* context, IDx9::DxBufferAlloc* alloc);
    void                 Touch(IDx9::DxBufferAlloc* alloc);
    void                 GiveBack(IDx9::DxBufferAlloc* alloc);  // freed at the end of the frame
    void                 EndFrame();

    u32                         Frame() const { return m_frame; }
    const TList<DxBufferBlock>& Blocks() const { return m_blocks; }  // least recently used first
    u32                         AllocationCount() const { return m_allocations.Count(); }

private:
    DxBufferBlock* CreateBlock(Dx9Context* context, bool vertex, u32 size, bool dynamic);
    void           FreeBlock(DxBufferBlock* block);
    void           FreeAlloc(IDx9::DxBufferAlloc* alloc);

    TList<IDx9::DxBufferAlloc> m_allocations;
    TList<DxBufferBlock>       m_blocks;
    TList<DxBufferBlock>       m_shared[2];     // index, vertex; newest first
    TList<DxBufferBlock>       m_dedicated[2];  // index, vertex
    TList<IDx9::DxBufferAlloc> m_frameAllocations;
    u32                        m_frame = 1;
    CSpare                     m_pool;
};

// A geoset's cached allocation: index entries hold the vertex count in `value`, vertex entries the
// Direct3D vertex code and the software-transformed flag.
struct DxBufferAllocSlot {
    IDx9::DxBufferAlloc* alloc    = nullptr;
    u32                  value    = 0;
    u32                  software = 0;
};

// What a preparation hands the draw batch; allocations null when none could be made (the item is skipped).
struct DxBufferPrepared {
    u32                  software    = 0;
    u32                  fvf         = 0;  // Direct3D vertex code
    IDx9::DxBufferAlloc* vertex      = nullptr;
    IDx9::DxBufferAlloc* index       = nullptr;
    u32                  vertexCount = 0;
};

IDx9::DxBufferAlloc* IDxBufferAlloc(DxBufferAllocator* allocator, Dx9Context* context, bool vertex, u32 stride,
                                    u32 count, bool perFrame);
void* IDxBufferLock(DxBufferAllocator* allocator, Dx9Context* context, IDx9::DxBufferAlloc* alloc);
void  IDxBufferUnlock(IDx9::DxBufferAlloc* alloc);
void  IDxBufferPrepareGeoset(Dx9Context* context, u32 stateFlags, const DdiCmdDraw* item, DxBufferPrepared* out);
void  IDxBufferFillDynamic(Dx9Context* context, const DdiCmdDraw* item, DxBufferPrepared* out);
void  IDxBufferSetStream(Dx9Context* context, Dx9DrawSelected* selected, IDx9::DxBufferAlloc* alloc);
void  IDxBufferSetIndices(Dx9Context* context, Dx9DrawSelected* selected, IDx9::DxBufferAlloc* alloc);
void  IDxBufferGetRange(const IDx9::DxBufferAlloc* alloc, u32* first, u32* count);
u32   IDxBufferGetFvf(const IDx9::DxBufferAlloc* alloc);
void  IDxBufferReleaseGeoset(Dx9Context* context, u32 geosetId);
void  IDxBufferEndFrame(Dx9Context* context);
void  IDxBufferDestroyAll(Dx9Context* context);  // asserts "!context->drawInBatch"
u32   IDxBufferVertexSize(u32 grFvf);             // bytes of one vertex of a core format
