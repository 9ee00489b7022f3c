// Geoset and dynamic geometry data for the draw path: fills, binding, the triangle sort, frame end,
// release and teardown.
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlFvf.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/BackEnd/BackEndGeoset.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>
#include <vector>

namespace {

// Prepares the buffers of a draw item and attaches them to the vertex array object kept for its
// geometry id. A geoset's vertices and indices are cached separately and only the missing part is
// made; flattened vertices, sorted indices and dynamic geometry last one frame. A fill runs before
// GlBufferBind, which marks the buffers as used and repairs the attachments where they differ. The
// record of each id remembers what its vertex array object holds, and the context remembers which
// object is bound, so redundant GL calls are skipped.
BackEndSortScratch s_glSort;  // back-end thread only: reused by every sort

// With a buffer bound, GL reads the attribute pointer argument as a byte offset into it.
const void* OffsetPointer(u32 offset) {
    return (const void*)(unsigned_ptr)offset;
}

// Ids index the array directly: id 5 in an array of 3 grows it to 6. The returned pointer holds
// only until the array next grows.
GlVertexArray* VertexArrayOf(GlContext* context, std::vector<GlVertexArray>* array, u32 id) {
    if (id >= array->size())
        array->resize((size_t)id + 1);
    GlVertexArray* record = &(*array)[id];
    if (!record->array)
        glGenVertexArrays(1, &record->array);
    // The vertex array object must be active before any allocation, since attribute setup and
    // index buffer binding are stored in it.
    if (context->bufferActiveArray != record->array) {
        glBindVertexArray(record->array);
        context->bufferActiveArray = record->array;
    }
    return record;
}

GlBufferAllocator* AllocatorOf(GlContext* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new GlBufferAllocator();
    return context->bufferAllocator;
}

}  // namespace

u32 GlBufferStride(u32 fvf) {
    ASSERT(fvf);
    return GrFvfGetStride(fvf);
}

void GlBufferFillGeoset(GlContext* context, u32 stateFlags, const DdiCmdDraw* item, GlBufferFill* out) {
    *out = GlBufferFill{};
    GlBufferAllocator* allocator = AllocatorOf(context);
    const u32          geosetId  = item->geometryId;
    GlVertexArray*     record    = VertexArrayOf(context, &context->geosetArray, geosetId);

    bool needVertices = true;
    if (record->cachedVertex && BackEndReuseCached(record->cachedVertex, allocator, true)) {
        out->vertex    = record->cachedVertex;
        out->fvf       = record->cachedFvf;
        out->flattened = record->cachedFlattened;
        needVertices   = false;
    } else {
        // A refused allocation is forgotten, which the assertions below rely on when the
        // replacement is not cacheable.
        record->cachedVertex = nullptr;
    }
    const bool sorting     = (item->materialFlags & GR_ITEM_SORT_MASK) != 0;
    bool       needIndices = true;
    // A sorted order belongs to this item alone, so the sorting state takes part in deciding
    // whether the cached indices will do.
    if (record->cachedIndex && BackEndReuseCached(record->cachedIndex, allocator, false, !sorting)) {
        out->index       = record->cachedIndex;
        out->vertexCount = record->cachedVertexCount;
        needIndices      = false;
    } else {
        record->cachedIndex = nullptr;
    }
    // Nothing is attached on this path; GlBufferBind does that if the vertex array object holds
    // something else.
    if (!needVertices && !needIndices)
        return;

    u32        indexCount       = 0;
    const u16* indices          = nullptr;
    u32        indexVertexCount = 0;
    // Asked even when only vertices are missing, because a flattened fill takes its vertex count
    // from here.
    context->callbacks.GeosetGetIndices(geosetId, &indexCount, &indices, &indexVertexCount);

    bool cachedNow = false;
    if (needVertices) {
        u32         vertexCount = 0;
        const void* vertices    = nullptr;
        u32         sourceFvf   = 0;
        context->callbacks.GeosetGetVertices(geosetId, &vertexCount, &vertices, &sourceFvf);
        u32 fvf = BackEndGeosetFvf(sourceFvf, stateFlags);
        // Group indices start at 0, so with a limit of 67 a highest group of 66 keeps the group
        // word and 67 drops it. An empty set is not scanned.
        if ((fvf & GR_FVF_GROUP) && vertexCount &&
            BackEndHighestGroup(vertices, vertexCount, sourceFvf, GrFvfGetStride(sourceFvf)) >= context->maxGroupMatrices)
            fvf &= ~GR_FVF_GROUP;
        // True whichever step dropped the group word; a source without one is never flattened.
        const bool      flattened = (sourceFvf & GR_FVF_GROUP) && !(fvf & GR_FVF_GROUP);
        const GrMatrix* matrices  = nullptr;
        if (flattened)
            context->callbacks.ModelGetSubmodelMatrix(item->modelId, item->submodel, &matrices);
        const u32 count = flattened ? indexVertexCount : vertexCount;
        // Flattened vertices are converted with this model's matrices, so they are allocated as
        // dynamic and not cached for other draws.
        IGles3::GlBufferAlloc* alloc = allocator->Alloc(context, true, GlBufferStride(fvf), count, flattened);
        if (alloc) {
            alloc->fvf = fvf;
            // The attribute setup captures the vertex buffer that Alloc left bound, so no other
            // vertex buffer may be bound in between.
            GlFvfSetup(fvf, OffsetPointer(alloc->offset));
            record->vertex = alloc;
            context->callbacks.ConvertFvf(allocator->Shadow(alloc), fvf, vertices, sourceFvf, count, matrices);
            allocator->Upload(alloc);
        }
        out->vertex    = alloc;
        out->fvf       = fvf;
        out->flattened = flattened ? 1 : 0;
        if (!flattened && alloc) {
            record->cachedVertex    = alloc;
            record->cachedFvf       = fvf;
            record->cachedFlattened = 0;
            cachedNow               = true;
        } else {
            ASSERT_MSG(!record->cachedVertex, "!geosetArray.cachedVertex");
        }
    }
    if (needIndices) {
        const u16* source =
            sorting ? BackEndSortIndices(context->callbacks, item, indices, indexCount, &s_glSort) : indices;
        // Alloc also attaches the index buffer to the active vertex array object, which is why the
        // record can name it at once.
        IGles3::GlBufferAlloc* alloc = allocator->Alloc(context, false, 2, indexCount, sorting);
        if (alloc) {
            alloc->fvf    = 0;
            record->index = alloc;
            std::memcpy(allocator->Shadow(alloc), source, (size_t)indexCount * 2);
            allocator->Upload(alloc);
        }
        out->index       = alloc;
        out->vertexCount = indexVertexCount;
        if (!sorting && alloc) {
            ASSERT_MSG(alloc->fvf == 0, "geosetArray.cachedIndex->fvf == 0");
            record->cachedIndex       = alloc;
            record->cachedVertexCount = indexVertexCount;
            cachedNow                 = true;
        } else {
            ASSERT_MSG(!record->cachedIndex, "!geosetArray.cachedIndex");
        }
    }
    // One request covers both parts, and a draw that made only one-frame data requests nothing.
    if (cachedNow)
        context->callbacks.IdRequest(context->deviceId, DDI_ID_GEOSET, geosetId);
    // Counts only vertices made by this call, not cached ones: 3200 bytes at a stride of 32 add
    // 100.
    if (needVertices && out->vertex) {
        const u32 counter = out->flattened ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                           : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM;
        context->callbacks.PerfAddCounter(counter, (s32)(out->vertex->used / out->vertex->stride));
    }
}

// Nothing is cached here: both allocations are dynamic and filled anew on each call. The shadows
// are collected first because one callback writes vertices and indices together, and the uploads
// must wait for it.
void GlBufferFillDynamic(GlContext* context, const DdiCmdDraw* item, GlBufferFill* out) {
    *out = GlBufferFill{};
    GlBufferAllocator* allocator = AllocatorOf(context);
    const u32          id        = item->geometryId;
    GlVertexArray*     record    = VertexArrayOf(context, &context->dynamicArray, id);

    const u32 fvf         = context->callbacks.DynGetFvf(id);
    const u32 vertexCount = context->callbacks.DynGetVertexCount(id);
    out->fvf              = fvf;
    out->vertexCount      = vertexCount;
    u8*                    vertexShadow = nullptr;
    IGles3::GlBufferAlloc* vertex = allocator->Alloc(context, true, GlBufferStride(fvf), vertexCount, true);
    if (vertex) {
        vertex->fvf = fvf;
        GlFvfSetup(fvf, OffsetPointer(vertex->offset));
        vertexShadow = allocator->Shadow(vertex);
    }
    record->vertex = vertex;
    out->vertex    = vertex;

    const GrMatrix* matrix = nullptr;
    context->callbacks.ModelGetSubmodelMatrix(item->modelId, item->submodel, &matrix);
    const u32              indexCount  = context->callbacks.DynGetIndexCount(id);
    u16*                   indexShadow = nullptr;
    IGles3::GlBufferAlloc* index       = nullptr;
    // Without indices the output stays null and the record keeps its earlier index attachment.
    if (indexCount) {
        index = allocator->Alloc(context, false, 2, indexCount, true);
        if (index) {
            index->fvf  = 0;
            indexShadow = (u16*)allocator->Shadow(index);
        }
        record->index = index;
    }
    out->index = index;
    // The callback runs only when every shadow it needs exists.
    if (vertexShadow && (!indexCount || indexShadow)) {
        u32 flattened = 0;
        context->callbacks.DynFill(vertexCount, vertexShadow, fvf, indexCount, indexShadow, id, item->frustumId,
                                   matrix, &flattened, item->materialFlags);
        out->flattened = flattened;
    }
    if (index)
        allocator->Upload(index);
    if (vertex)
        allocator->Upload(vertex);
}

// The vertex allocation must not be null; the index allocation may be. The fill must have run
// first, since the record and its vertex array object are expected to exist.
void GlBufferBind(GlContext* context, const DdiCmdDraw* item, IGles3::GlBufferAlloc* vertex,
                  IGles3::GlBufferAlloc* index) {
    ASSERT(context->bufferAllocator);
    ASSERT_MSG(vertex->guardValue == BUFFER_GUARD_VALUE, "vertexAlloc->guardValue == BUFFER_GUARD_VALUE");
    context->bufferAllocator->Touch(vertex);
    if (index) {
        ASSERT_MSG(index->guardValue == BUFFER_GUARD_VALUE, "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
        context->bufferAllocator->Touch(index);
    }
    // Dynamic and geoset ids are counted separately, so the same number can mean a record in
    // either array.
    std::vector<GlVertexArray>& array =
        item->hdr.type == DDI_CMD_DRAW_DYNAMIC ? context->dynamicArray : context->geosetArray;
    ASSERT(item->geometryId < array.size());
    GlVertexArray* record = &array[item->geometryId];
    ASSERT_MSG(record->array, "array->array");
    if (context->bufferActiveArray != record->array) {
        glBindVertexArray(record->array);
        context->bufferActiveArray = record->array;
    }
    // Needed when a cached allocation is drawn after another one was attached, such as a flattened
    // copy. The buffer is bound first because the attribute setup captures it.
    if (record->vertex != vertex) {
        glBindBuffer(GL_ARRAY_BUFFER, vertex->buffer ? vertex->buffer->name : 0);
        GlFvfSetup(vertex->fvf, OffsetPointer(vertex->offset));
        record->vertex = vertex;
    }
    // The binding alone is enough for indices, as the vertex array object stores it.
    if (index && record->index != index) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index->buffer ? index->buffer->name : 0);
        record->index = index;
    }
}

// Turns bytes into elements: offset 128 and 320 used bytes at stride 32 give first 4 and count 10.
void GlBufferAllocGetRange(const IGles3::GlBufferAlloc* alloc, u32* first, u32* count) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    ASSERT((alloc->offset % alloc->stride) == 0);
    ASSERT((alloc->used % alloc->stride) == 0);
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

void GlBufferEndFrame(GlContext* context) {
    if (context->bufferAllocator)
        context->bufferAllocator->EndFrame();
}

// An id that was never filled may lie beyond the array. Cached allocations stay usable until the
// frame end, and the vertex array object is kept for the id's next use.
void GlBufferReleaseGeoset(GlContext* context, u32 geosetId) {
    if (geosetId >= context->geosetArray.size())
        return;
    GlVertexArray* record = &context->geosetArray[geosetId];
    if (record->cachedIndex) {
        context->bufferAllocator->GiveBack(record->cachedIndex);
        record->cachedIndex = nullptr;
    }
    if (record->cachedVertex) {
        context->bufferAllocator->GiveBack(record->cachedVertex);
        record->cachedVertex = nullptr;
    }
}

void GlBufferShutdown(GlContext* context) {
    ASSERT(!context->drawInBatch);
    // This frees the allocations the records point to, so the records are cleared below without
    // being followed.
    delete context->bufferAllocator;
    context->bufferAllocator = nullptr;
    for (std::vector<GlVertexArray>* array : {&context->dynamicArray, &context->geosetArray}) {
        for (GlVertexArray& record : *array)
            if (record.array)
                glDeleteVertexArrays(1, &record.array);
        array->clear();
        array->shrink_to_fit();
    }
    if (context->bufferActiveArray)
        glBindVertexArray(0);
    // Resetting this makes a later fill bind its vertex array object again.
    context->bufferActiveArray = 0;
}
