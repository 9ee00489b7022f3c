// The buffer allocator: GL buffer objects, allocations inside them, uploads from the shadow copies
// and the recycling at the end of each frame.
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

namespace {

// Small requests are carved at rising offsets from shared blocks, and requests from the dedicated
// size up get a buffer to themselves. A caller takes an allocation, writes its shadow range and
// uploads it; each draw then touches the buffer so that its age is known. Dynamic and given-back
// allocations wait on the release list, still usable, until the frame end returns their records
// and decides what becomes of each buffer.
constexpr const char* POOL_TAG = "IGles3::GlBufferAlloc";

u32 KindOf(bool vertex) {
    return vertex ? 1 : 0;
}

}  // namespace

GlBufferAllocator::GlBufferAllocator()
    : m_allocations(LINK_OFFSET(IGles3::GlBufferAlloc, allLink)),
      m_buffers(LINK_OFFSET(GlBuffer, listLink)),
      m_blocks{TList<GlBuffer>(LINK_OFFSET(GlBuffer, kindLink)), TList<GlBuffer>(LINK_OFFSET(GlBuffer, kindLink))},
      m_dedicated{TList<GlBuffer>(LINK_OFFSET(GlBuffer, kindLink)), TList<GlBuffer>(LINK_OFFSET(GlBuffer, kindLink))},
      m_releaseList(LINK_OFFSET(IGles3::GlBufferAlloc, releaseLink)) {}

// Buffers go before records, because destroying a buffer works on its ring of allocations, whose
// records must still exist then.
GlBufferAllocator::~GlBufferAllocator() {
    while (GlBuffer* buffer = m_buffers.Head())
        Destroy(buffer);
    while (IGles3::GlBufferAlloc* alloc = m_allocations.Head())
        GrBufferAllocFree(&m_pool, alloc);
    m_pool.Clear();
}

GlBuffer* GlBufferAllocator::Create(GlContext* context, GLenum target, u32 size, bool dynamic) {
    // The element array binding is part of the bound vertex array object, so creating an index
    // buffer changes whichever one is active.
    ASSERT(context->bufferActiveArray);
    GlBuffer* buffer = new (MemAlloc(sizeof(GlBuffer), 0, __FILE__, __LINE__)) GlBuffer();
    buffer->target  = target;
    buffer->dynamic = dynamic ? 1 : 0;
    buffer->size    = size;
    buffer->memory  = (u8*)MemAlloc(size, 0, __FILE__, __LINE__);
    // The ring starts without a link offset and needs it before Place links the first allocation.
    buffer->ring.SetLinkOffset(LINK_OFFSET(IGles3::GlBufferAlloc, ringLink));
    m_buffers.LinkTail(buffer);
    glGenBuffers(1, &buffer->name);
    glBindBuffer(target, buffer->name);
    glBufferData(target, size, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer->name);
        buffer->name = 0;
        if (error == GL_OUT_OF_MEMORY)
            MemOutOfMemory(__FILE__, __LINE__);
        GlCheckError(error, __FILE__, __LINE__);
    }
    return buffer;
}

void GlBufferAllocator::Destroy(GlBuffer* buffer) {
    if (buffer->name)
        glDeleteBuffers(1, &buffer->name);
    MemFree(buffer->memory);
    GrBufferDetachAll(&buffer->ring);
    buffer->listLink.Unlink();
    buffer->kindLink.Unlink();
    buffer->~GlBuffer();
    MemFree(buffer);
}

// Fill advances to the end of the used bytes, while live grows by the gap as well, so both rise by
// the same amount. With fill at 100, a gap of 28 and 320 bytes used, the offset is 128, reserved
// is 348 and fill becomes 448.
void GlBufferAllocator::Place(GlBuffer* buffer, IGles3::GlBufferAlloc* alloc, u32 offset, u32 reserved) {
    alloc->buffer   = buffer;
    alloc->offset   = offset;
    alloc->reserved = reserved;
    buffer->fill    = offset + alloc->used;
    buffer->live += reserved;
    buffer->ring.LinkTail(alloc);
}

IGles3::GlBufferAlloc* GlBufferAllocator::Alloc(GlContext* context, bool vertex, u32 stride, u32 count,
                                                bool dynamic) {
    const u32 bytes = GrBufferAllocBytes(stride, count);
    IGles3::GlBufferAlloc* alloc = GrBufferAllocNew(&m_pool, &m_allocations, POOL_TAG);
    alloc->stride = stride;
    alloc->used   = bytes;
    // A dynamic allocation goes on the release list at birth, so it ends with the frame without a
    // further call.
    if (dynamic)
        GrBufferAllocGiveBack(&m_releaseList, alloc);
    const GLenum target = vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    const u32    kind   = KindOf(vertex);
    if (bytes < GL_BUFFER_DEDICATED_BYTES) {
        for (GlBuffer* block = m_blocks[kind].Head(); block; block = m_blocks[kind].Next(block)) {
            if (block->dynamic != (dynamic ? 1u : 0u) || block->size - block->fill < bytes)
                continue;
            // The gap brings the offset to a whole number of strides, which GlBufferAllocGetRange
            // asserts; it may push a request that fitted past the end, hence the second test.
            const u32 gap = GrBufferGap(block->fill, stride);
            if (block->size - block->fill < bytes + gap)
                continue;
            Place(block, alloc, block->fill + gap, bytes + gap);
            // Create leaves a new buffer bound, but a reused block must be bound here, since
            // callers set up attributes straight after.
            glBindBuffer(target, block->name);
            return alloc;
        }
        GlBuffer* block = Create(context, target, GL_BUFFER_BLOCK_BYTES, dynamic);
        m_blocks[kind].LinkHead(block);
        Place(block, alloc, 0, bytes);
        return alloc;
    }
    GlBuffer* buffer = Create(context, target, bytes, dynamic);
    m_dedicated[kind].LinkTail(buffer);
    Place(buffer, alloc, 0, bytes);
    return alloc;
}

u8* GlBufferAllocator::Shadow(IGles3::GlBufferAlloc* alloc) {
    ASSERT(alloc);
    GlBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    if (!buffer->memory)
        buffer->memory = (u8*)MemAlloc(buffer->size, 0, __FILE__, __LINE__);
    return buffer->memory + alloc->offset;
}

void GlBufferAllocator::Upload(IGles3::GlBufferAlloc* alloc) {
    ASSERT(alloc);
    GlBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    ASSERT(buffer->memory);
    glBindBuffer(buffer->target, buffer->name);
    glBufferSubData(buffer->target, alloc->offset, alloc->used, buffer->memory + alloc->offset);
    // An allocation that fills a static buffer leaves no neighbour needing the shadow. Pointers
    // from Shadow are dead after this.
    if (!buffer->dynamic && alloc->offset == 0 && alloc->reserved == buffer->size) {
        MemFree(buffer->memory);
        buffer->memory = nullptr;
    }
}

void GlBufferAllocator::Touch(IGles3::GlBufferAlloc* alloc) {
    ASSERT(alloc);
    if (GlBuffer* buffer = alloc->buffer) {
        buffer->lastUsedFrame = m_frame;
        m_buffers.LinkTail(buffer);
    }
}

void GlBufferAllocator::GiveBack(IGles3::GlBufferAlloc* alloc) {
    GrBufferAllocGiveBack(&m_releaseList, alloc);
}

void GlBufferAllocator::EndFrame() {
    while (IGles3::GlBufferAlloc* alloc = m_releaseList.Head()) {
        ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
        if (GlBuffer* buffer = alloc->buffer) {
            // Reserving the whole size means no other allocation shares the buffer. The record is
            // freed only after Destroy has detached it.
            if (alloc->reserved == buffer->size)
                Destroy(buffer);
            else
                buffer->live -= alloc->reserved;
        }
        GrBufferAllocFree(&m_pool, alloc);
    }
    // This pass follows the releases so that live is already lowered. The successor is read first
    // because the buffer may be destroyed.
    for (GlBuffer *buffer = m_buffers.Head(), *next; buffer; buffer = next) {
        next = m_buffers.Next(buffer);
        switch (GrBufferFateAtFrameEnd(m_frame, buffer->lastUsedFrame, buffer->dynamic, buffer->fill, buffer->live,
                                       buffer->size)) {
            case GrBufferFate::Destroy: Destroy(buffer); break;
            case GrBufferFate::Empty: buffer->fill = buffer->live = 0; break;
            // Remaining allocations lose their place and their data is not moved; the GL buffer
            // stays and fills again from offset 0.
            case GrBufferFate::Compact:
                GrBufferDetachAll(&buffer->ring);
                buffer->fill = buffer->live = 0;
                MemFree(buffer->memory);
                buffer->memory = nullptr;
                break;
            case GrBufferFate::Keep: break;
        }
    }
    // Zero is skipped on wrap-around because a new buffer's lastUsedFrame starts at 0.
    if (!++m_frame)
        m_frame = 1;
}
