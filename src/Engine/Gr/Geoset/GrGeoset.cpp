// Geometry sets: creation, index replacement, group bookkeeping and the buffers the back ends
// and the model combiner read.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"

#include <cstring>
#include <vector>

namespace {

// The array takes the heap block, which must hold count elements.
template <class T>
void Adopt(TArray<T>& array, void* block, u32 count) {
    array.Adopt(static_cast<T*>(block), count);
}

// Unlike Adopt, this leaves the caller's block alone: the array gets room for exactly count
// elements and then a copy of them, so the source may be freed or reused afterwards.
template <class T>
void Copy(TArray<T>& array, const void* data, u32 count) {
    array.SetAlloc(count, 0);
    array.Append(static_cast<const T*>(data), count);
}

// Builds the data block in steps that depend on each other: the stride sizes the vertex copy, the
// stored vertices are scanned for group words, and the transform table is sized from the final
// group count. The result is an object with one reference and no handle, which both the handle
// functions and IGrGeosetCreate build on.
CIGrGeoset* GeosetCreate(u32 vertexCount, u32 vertexFvf, void* vertices, u32 indexCount, u16* indices, u32 groupCount,
                   const u32* groupTransformCount, u32 transformIndexCount, const u32* transformIndices, u32 flags) {
    ASSERT(PropIsInteractive());
    // Several groups can only be told apart by a group word in each vertex, so a format without
    // one is limited to a single group.
    ASSERT((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP));
    ASSERT(vertexFvf & GR_FVF_POSITION);
    auto* geo              = new CIGrGeosetData;
    geo->fvf               = vertexFvf;
    geo->bufferVertexCount = vertexCount;
    geo->vertexCount       = vertexCount;
    geo->stride            = GrFvfGetStride(vertexFvf);
    const u32 bytes        = vertexCount * geo->stride;
    // An adopted block belongs to the set from here on and is freed with it, so the caller must
    // not free it or pass memory that is not from the heap.
    if (flags & GR_GEOSET_ADOPT_VERTICES)
        Adopt(geo->m_vertices, vertices, bytes);
    else
        Copy(geo->m_vertices, vertices, bytes);
    geo->SetIndices(indexCount, indices, flags);

    // A group count of 0 means one group, so the tables below have at least one entry.
    if (!groupCount)
        groupCount = 1;
    geo->groupCount = groupCount;
    geo->groupVertexCount.SetCount(groupCount);
    // The loop below only increments, so the counts must start at zero.
    std::memset(geo->groupVertexCount.Ptr(), 0, groupCount * sizeof(u32));
    // The group word lies 12 bytes into the vertex, after the three floats of the position. An
    // empty set has no words to count and takes the other branch, which allows one group only.
    if (vertexCount && (vertexFvf & GR_FVF_GROUP)) {
        const u8* vertex = geo->m_vertices.Ptr() + 12;
        u32       last   = 0;
        for (u32 i = 0; i < vertexCount; ++i, vertex += geo->stride) {
            u32 group;
            std::memcpy(&group, vertex, sizeof(group));
            ++*geo->groupVertexCount.At(group);  // a word at or above groupCount fails the bound check
            // Once a word is smaller than the one before it, the flag stays false. Words 0, 0, 1,
            // 1 keep it; 0, 1, 0 clears it at the third vertex. IGrGeosetCalcGroupBounds relies on
            // it to treat each group as one run of vertices.
            geo->groupsSorted = geo->groupsSorted && group >= last;
            last              = group;
        }
    } else {
        ASSERT(groupCount == 1);
        geo->groupVertexCount[0] = vertexCount;
    }

    geo->groupTransformCount.SetCount(groupCount);
    for (u32 group = 0; group < groupCount; ++group) {
        geo->groupTransformCount[group] = groupTransformCount ? groupTransformCount[group] : 1;
        ASSERT(geo->groupTransformCount[group]);
    }
    // The table gets at least one entry per group, even when fewer indices are announced. A
    // caller's transformIndices must therefore hold n entries, not just transformIndexCount.
    const u32 n = groupCount > transformIndexCount ? groupCount : transformIndexCount;
    geo->transformIndex.SetCount(n);
    u32 largest = 0;
    for (u32 i = 0; i < n; ++i) {
        geo->transformIndex[i] = transformIndices ? transformIndices[i] : 0;
        largest                = geo->transformIndex[i] > largest ? geo->transformIndex[i] : largest;
    }
    // The count follows from the largest index, not from the number of entries: indices 0, 4, 2
    // need 5 transforms, and a null table, filled with zeros, needs 1.
    geo->transformCount = largest + 1;
    return new CIGrGeoset(geo);
}

HGrGeoset GeosetMakeHandle(CIGrGeoset* geoset) {
    auto handle = (HGrGeoset)HandleCreate(geoset, "HGrGeoset", GR_HANDLE_KEY_GEOMETRY, nullptr, nullptr);
    // This gives back the reference taken in the constructor. It must follow HandleCreate:
    // released earlier, the object would lose its last reference before the handle had it.
    geoset->Release();  // the handle holds the only reference
    return handle;
}

}  // namespace

CIGrGeosetData::~CIGrGeosetData() {
    m_indices.Free();
    m_vertices.Free();
    groupVertexCount.Free();
    groupTransformCount.Free();
    transformIndex.Free();
}

// Fills a block that nobody refers to yet, which the reference count of 0 checks. The source's
// indices come along too, but both callers replace them through SetIndices straight afterwards.
void CIGrGeosetData::CopyFrom(const CIGrGeosetData& src) {
    const CIGrGeosetData* dst = this;
    ASSERT(dst != &src);
    ASSERT(dst->RefCount() == 0);
    m_indices.Assign(src.m_indices);
    groupCount  = src.groupCount;
    vertexCount = src.vertexCount;
    m_vertices.Assign(src.m_vertices);
    groupVertexCount.Assign(src.groupVertexCount);
    groupTransformCount.Assign(src.groupTransformCount);
    transformIndex.Assign(src.transformIndex);
    fvf               = src.fvf;
    bufferVertexCount = src.bufferVertexCount;
    stride            = src.stride;
    transformCount    = src.transformCount;
    groupsSorted      = src.groupsSorted;
}

// Valid only for a format with GR_FVF_GROUP; otherwise the bytes after the position are something
// else. With a stride of 32, the word of vertex 2 is read at byte 2 * 32 + 12 = 76.
u32 CIGrGeosetData::GroupOf(u32 vertex) const {
    u32 group;  // it follows the position
    std::memcpy(&group, Vertices() + (size_t)vertex * stride + 12, sizeof(group));
    return group;
}

// Only the index flag is looked at here, so callers can pass their creation flags unchanged.
void CIGrGeosetData::SetIndices(u32 indexCount, u16* indices, u32 flags) {
    if (flags & GR_GEOSET_ADOPT_INDICES)
        Adopt(m_indices, indices, indexCount);
    else
        Copy(m_indices, indices, indexCount);
}

// Two references are taken: one on the data, given back in the destructor, and one on the object
// itself, which belongs to whoever created it.
CIGrGeoset::CIGrGeoset(CIGrGeosetData* data) : CIGrIdObject(DDI_ID_GEOSET), m_data(data) {
    data->AddRef();
    AddRef();
}

CIGrGeoset::~CIGrGeoset() {
    m_data->Release();
}

HGrGeoset GrGeosetCreate(u32 vertexCount, u32 vertexFvf, void* vertices, u32 indexCount, u16* indices, u32 flags) {
    return GeosetMakeHandle(GeosetCreate(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags));
}

HGrGeoset GrGeosetCreateGrouped(u32 vertexCount, u32 vertexFvf, void* vertices, u32 indexCount, u16* indices,
                                u32 groupCount, const u32* groupTransformCount, u32 transformIndexCount,
                                const u32* transformIndices, u32 flags) {
    return GeosetMakeHandle(GeosetCreate(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount, groupTransformCount,
                             transformIndexCount, transformIndices, flags));
}

HGrGeoset GrGeosetCreateFromSource(HGrGeoset source, u32 indexCount, u16* indices, u32 flags) {
    ASSERT(PropIsInteractive());
    auto* sourcePtr = static_cast<CIGrGeoset*>(HandleGetObject(source, GR_HANDLE_KEY_GEOMETRY));
    ASSERT(sourcePtr && sourcePtr->m_type == DDI_ID_GEOSET);
    auto* geo = new CIGrGeosetData;
    geo->CopyFrom(*sourcePtr->m_data);
    geo->SetIndices(indexCount, indices, flags);
    return GeosetMakeHandle(new CIGrGeoset(geo));
}

// The shared data block is not edited in place: a changed copy is built first and then swapped in,
// so the object and its handle stay the same. The vertex buffer and bufferVertexCount remain
// whole; only vertexCount, the part in use, changes.
void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, u16* indices, u32 vertexCount, u32 flags) {
    ASSERT(PropIsInteractive());
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    auto*       geo = new CIGrGeosetData;
    geo->CopyFrom(*ptr->m_data);
    geo->SetIndices(indexCount, indices, flags);
    geo->vertexCount = vertexCount;
    u32 first = 0, groups = 0;
    // Counts the groups whose first vertex is at or before vertexCount. With groups of 4, 4 and 4
    // vertices and vertexCount 6, the starts 0 and 4 pass and 8 does not, so 2 groups are in use.
    // The per-group tables keep their full length.
    for (u32 group = 0; group < geo->groupVertexCount.Count() && first <= vertexCount; ++group) {
        ++groups;
        first += geo->groupVertexCount[group];
    }
    geo->groupCount = groups;
    // A new block starts without references, and here no CIGrGeoset constructor takes one for it.
    geo->AddRef();
    ptr->m_data->Release();
    ptr->m_data = geo;
    GrIdRelease(DDI_ID_GEOSET, ptr->m_id);
}

CIGrGeoset* IGrGeosetCreate(u32 vertexCount, u32 vertexFvf, void* vertices, u32 indexCount, u16* indices, u32 flags) {
    return GeosetCreate(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags);
}

CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset) {
    return static_cast<CIGrGeoset*>(IGrIdFromHandle(geoset, GR_HANDLE_KEY_GEOMETRY, DDI_ID_GEOSET));
}

void IGrGeosetAddRef(CIGrGeoset* geoset) {
    geoset->AddRef();
}

void IGrGeosetRelease(CIGrGeoset* geoset) {
    geoset->Release();
}

u32 IGrGeosetGetId(const CIGrGeoset* geoset) {
    return geoset->m_id;
}

u32 IGrGeosetGetGroupCount(const CIGrGeoset* geoset) {
    return geoset->m_data->groupCount;
}

u32 IGrGeosetGetIndexCount(const CIGrGeoset* geoset) {
    return geoset->m_data->IndexCount();
}

u32 IGrGeosetGetVertexCount(const CIGrGeoset* geoset) {
    return geoset->m_data->vertexCount;
}

u32 IGrGeosetGetTransformCount(const CIGrGeoset* geoset) {
    return geoset->m_data->transformCount;
}

void IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const u32** groupTransformCount, const u32** transformIndex) {
    *groupTransformCount = geoset->m_data->groupTransformCount.Ptr();
    *transformIndex      = geoset->m_data->transformIndex.Ptr();
}

// The array out must hold one bound for each group in use.
void IGrGeosetCalcGroupBounds(const CIGrGeoset* geoset, GrBound* out) {
    const CIGrGeosetData* geo = geoset->m_data;
    // Vertices not sorted by group (a model file's): a group's bound is that of the vertices that
    // name it, not of a run of other groups' vertices.
    if (!geo->groupsSorted) {
        // The positions sorted by group (the counts are those of the group words), then each run.
        std::vector<u32> start(geo->groupVertexCount.Count() + 1, 0);
        // Running sums give each group's first slot: counts 2, 0, 3 make starts 0, 2, 2, 5. All
        // groups are summed, not just those in use, because any vertex in the buffer may name any
        // of them.
        for (u32 group = 0; group < geo->groupVertexCount.Count(); ++group)
            start[group + 1] = start[group] + geo->groupVertexCount[group];
        std::vector<float> positions(3 * (size_t)geo->bufferVertexCount);
        // A second copy of the starts serves as write positions, since the originals are needed
        // again for the bounds.
        std::vector<u32>   next(start.begin(), start.end() - 1);
        for (u32 i = 0; i < geo->bufferVertexCount; ++i)
            std::memcpy(positions.data() + 3 * (size_t)next[geo->GroupOf(i)]++,
                        geo->Vertices() + (size_t)i * geo->stride, 3 * sizeof(float));
        // The gathered positions are tightly packed, hence a stride of 12 bytes instead of the
        // vertex stride.
        for (u32 group = 0; group < geo->groupCount; ++group)
            GrBoundFromPoints(&out[group], geo->groupVertexCount[group], positions.data() + 3 * (size_t)start[group], 12);
        return;
    }
    u32 first = 0;
    for (u32 group = 0; group < geo->groupCount; ++group) {
        const u32 count = geo->groupVertexCount[group];
        // Sorted vertices already lie in one run per group, so the buffer is read in place. The
        // full group count is used, even where vertexCount ends inside the group.
        GrBoundFromPoints(&out[group], count, geo->Vertices() + (size_t)first * geo->stride, geo->stride);
        first += count;
    }
}

// Both offsets are read as the place to write and then advanced past this set, so successive calls
// with the same variables pack sets one after another. The destination must have room for the
// whole vertex buffer, not just the vertices in use.
void IGrGeosetAppend(const CIGrGeoset* geoset, void* destVertices, u32 destFvf, u16* destIndices, u32* vertexOffset,
                     u32* indexOffset, const GrMatrix* groupTransforms, const GrMatrix* texTransform) {
    const CIGrGeosetData* geo = geoset->m_data;
    // The combined buffer is addressed by 16-bit indices; callers check the total first.
    ASSERT(*vertexOffset + geo->bufferVertexCount <= GR_GEOSET_MAX_VERTICES);
    GrFvfConvert(destVertices, *vertexOffset, destFvf, geo->Vertices(), geo->fvf, geo->bufferVertexCount,
                 groupTransforms, groupTransforms != nullptr);
    if (GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(destVertices, *vertexOffset, destFvf, 0, geo->bufferVertexCount, texTransform);
    const u16* indices = geo->Indices();
    // Indices are rebased onto the combined buffer: after a first set of 100 vertices, index 5
    // becomes 105. The assertion above keeps the sum within 16 bits, the highest being 65535.
    for (u32 i = 0; i < geo->IndexCount(); ++i)
        destIndices[*indexOffset + i] = (u16)(indices[i] + *vertexOffset);
    *vertexOffset += geo->bufferVertexCount;
    *indexOffset += geo->IndexCount();
}

namespace {

// Writes one constant pair into every vertex of this set. There is no vertex offset, so
// destVertices must already point at the set's first vertex in a combined buffer.
void WriteTexCoord(const CIGrGeoset* geoset, void* destVertices, u32 destFvf, u32 destStride, const float uv[2],
                   u32 texCoord) {
    const CIGrGeosetData* geo = geoset->m_data;
    // Coordinate sets that the geometry has itself are left as they are: with one set in its
    // format, texCoord 0 returns here and texCoord 1 is written.
    if (texCoord < GR_FVF_TEXCOORD_COUNT(geo->fvf))
        return;
    const u32 texCount = GR_FVF_TEXCOORD_COUNT(destFvf);
    ASSERT(texCoord < texCount);
    // The pairs follow the fields described by the low byte of the format, 8 bytes each, so set 1
    // starts 8 bytes after set 0.
    u8* pair = static_cast<u8*>(destVertices) + GrFvfGetStride(destFvf & 0x00FF) + 8 * texCoord;
    for (u32 i = 0; i < geo->bufferVertexCount; ++i, pair += destStride)
        std::memcpy(pair, uv, 8);
}

}  // namespace

void IGrGeosetFillTexCoord(const CIGrGeoset* geoset, void* destVertices, u32 destFvf, u32 destStride,
                           const float uv[2], u32 texCoord) {
    WriteTexCoord(geoset, destVertices, destFvf, destStride, uv, texCoord);
}

void IGrGeosetZeroTexCoord(const CIGrGeoset* geoset, void* destVertices, u32 destFvf, u32 destStride, u32 texCoord) {
    const float zero[2] = {0, 0};
    WriteTexCoord(geoset, destVertices, destFvf, destStride, zero, texCoord);
}

// Reports the vertices in use, whereas DdiGeosetGetVertices reports the whole buffer; the two
// counts differ once GrGeosetSetIndices has lowered the first. The id must belong to an existing
// set, as the lookup result is used unchecked.
void DdiGeosetGetIndices(u32 geosetId, u32* indexCount, const u16** indices, u32* vertexCount) {
    const CIGrGeosetData* geo = static_cast<CIGrGeoset*>(IGrIdLookup(DDI_ID_GEOSET, geosetId))->m_data;
    *indexCount               = geo->IndexCount();
    *indices                  = geo->Indices();
    *vertexCount              = geo->vertexCount;
}

// The pointer leads into the set's own data block, which GrGeosetSetIndices releases when it swaps
// in a new one, so it should not be kept across such a call.
void DdiGeosetGetVertices(u32 geosetId, u32* vertexCount, const void** vertices, u32* fvf) {
    const CIGrGeosetData* geo = static_cast<CIGrGeoset*>(IGrIdLookup(DDI_ID_GEOSET, geosetId))->m_data;
    *vertexCount              = geo->bufferVertexCount;
    *vertices                 = geo->Vertices();
    *fvf                      = geo->fvf;
}
