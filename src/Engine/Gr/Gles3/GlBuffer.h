// Vertex and index buffers of the OpenGL ES 3 back end: allocations inside a few GL buffer objects,
// geoset data kept across frames, per-frame data for dynamic geometry, flattened and depth-sorted
// geosets, and one vertex array object per geoset and per dynamic geometry object.
//
//   GlBuffer, IGles3::GlBufferAlloc, GlBufferAllocator   a GL buffer, an allocation, the allocator
//   GlVertexArray                                         the vertex array record of a geoset or dynamic object
//   GlBufferFillGeoset, GlBufferFillDynamic, GlBufferBind the draw path's preparation and binding
//   GlBufferAllocGetRange                                 first element and count of an allocation
//   GlBufferEndFrame, GlBufferReleaseGeoset, GlBufferShutdown   frame end, release, teardown
//
// Every buffer keeps a shadow copy in memory that a fill writes first and then uploads with
// glBufferSubData; buffers are made once with glBufferData and no data. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Spare.h"
#include "Engine/Gr/BackEnd/BackEndGeoset.h"
#include "Engine/Gr/Buffer/GrBuffer.h"
#include "Engine/Gr/Ddi.h"

#include <GLES3/gl3.h>

struct GlContext;
struct GlBuffer;

namespace IGles3 {
using GlBufferAlloc = TGrBufferAlloc<GlBuffer>;
}

constexpr u32 GL_BUFFER_BLOCK_BYTES     = GR_BUFFER_BLOCK_BYTES;      // a shared block
constexpr u32 GL_BUFFER_DEDICATED_BYTES = GR_BUFFER_DEDICATED_BYTES;  // from here a buffer of its own
constexpr u32 GL_BUFFER_IDLE_FRAMES     = GR_BUFFER_IDLE_FRAMES;      // a buffer not drawn for more frames is destroyed
constexpr u32 GL_MAX_GROUP_MATRICES     = 67;   // a geoset whose highest group index reaches it is flattened

// State flags of the batch's draw-state record that change a geoset's uploaded format.
constexpr u32 GL_STATE_LIT           = BACKEND_STATE_LIT;
constexpr u32 GL_STATE_NORMALS       = BACKEND_STATE_NORMALS;
constexpr u32 GL_STATE_TANGENT_FRAME = BACKEND_STATE_TANGENT_FRAME;

struct GlBuffer {
    GLenum                          target;  // GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER
    GLuint                          name   = 0;
    u8*                             memory = nullptr;  // shadow copy of size bytes, null once released
    u32                             fill   = 0;        // bytes handed out (allocations at increasing offsets)
    u32                             live   = 0;        // bytes of allocations still in use
    u32                             dynamic;           // GL_DYNAMIC_DRAW and emptied every frame
    TLink<GlBuffer>                 listLink;          // in the buffer list
    TLink<GlBuffer>                 kindLink;          // in its block or dedicated list
    u32                             lastUsedFrame = 0;
    u32                             size;
    TList<IGles3::GlBufferAlloc>    ring;              // the allocations placed in it
};

class GlBufferAllocator {
public:
    GlBufferAllocator();
    ~GlBufferAllocator();  // destroys every buffer and returns every record
    GlBufferAllocator(const GlBufferAllocator&)            = delete;
    GlBufferAllocator& operator=(const GlBufferAllocator&) = delete;

    // count elements of stride bytes; a dynamic allocation is given back at the frame end. Needs a
    // bound vertex array object (context->bufferActiveArray). Binds the buffer it lies in.
    IGles3::GlBufferAlloc* Alloc(GlContext* context, bool vertex, u32 stride, u32 count, bool dynamic);
    u8*  Shadow(IGles3::GlBufferAlloc* alloc);  // where a fill writes the allocation (shadow made when released)
    void Upload(IGles3::GlBufferAlloc* alloc);  // glBufferSubData of its range; a whole static buffer drops its shadow
    void Touch(IGles3::GlBufferAlloc* alloc);   // its buffer was drawn in this frame
    void GiveBack(IGles3::GlBufferAlloc* alloc);
    void EndFrame();

    u32 Frame() const { return m_frame; }
    const TList<GlBuffer>& Buffers() const { return m_buffers; }  // least recently used first
    u32 AllocationCount() const { return m_allocations.Count(); }

private:
    GlBuffer* Create(GlContext* context, GLenum target, u32 size, bool dynamic);
    void      Destroy(GlBuffer* buffer);
    void      Place(GlBuffer* buffer, IGles3::GlBufferAlloc* alloc, u32 offset, u32 reserved);

    TList<IGles3::GlBufferAlloc> m_allocations;
    TList<GlBuffer>              m_buffers;
    TList<GlBuffer>              m_blocks[2];     // index, vertex
    TList<GlBuffer>              m_dedicated[2];  // index, vertex
    TList<IGles3::GlBufferAlloc> m_releaseList;
    u32                          m_frame = 1;
    CSpare                       m_pool;
};

// The vertex array record of one geoset or dynamic geometry id.
struct GlVertexArray {
    GLuint                 array        = 0;  // vertex array object, made on first use
    IGles3::GlBufferAlloc* vertex       = nullptr;  // attached to the vertex array object
    IGles3::GlBufferAlloc* index        = nullptr;
    IGles3::GlBufferAlloc* cachedVertex = nullptr;  // geoset data kept across frames
    IGles3::GlBufferAlloc* cachedIndex  = nullptr;
    u32                    cachedFvf       = 0;
    u32                    cachedFlattened = 0;
    u32                    cachedVertexCount = 0;
};

// What a fill hands the draw path; allocations null when none could be made (the item is skipped).
struct GlBufferFill {
    u32                    flattened   = 0;
    u32                    fvf         = 0;
    IGles3::GlBufferAlloc* vertex      = nullptr;
    IGles3::GlBufferAlloc* index       = nullptr;
    u32                    vertexCount = 0;
};

void GlBufferFillGeoset(GlContext* context, u32 stateFlags, const DdiCmdDraw* item, GlBufferFill* out);
void GlBufferFillDynamic(GlContext* context, const DdiCmdDraw* item, GlBufferFill* out);
void GlBufferBind(GlContext* context, const DdiCmdDraw* item, IGles3::GlBufferAlloc* vertex,
                  IGles3::GlBufferAlloc* index);
void GlBufferAllocGetRange(const IGles3::GlBufferAlloc* alloc, u32* first, u32* count);
void GlBufferEndFrame(GlContext* context);
void GlBufferReleaseGeoset(GlContext* context, u32 geosetId);
void GlBufferShutdown(GlContext* context);  // asserts "!context->drawInBatch"

// The vertex size of a format; asserts "fvf".
u32 GlBufferStride(u32 fvf);
