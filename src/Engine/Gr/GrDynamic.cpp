// The dynamic-geometry base, the dynamic sets and the back ends' callbacks for both.
#include "Engine/Gr/GrDynamic.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cstring>

namespace {

// These are handed to the TArray constructors below; m_vertex is an array of bytes, so its figure
// is not a number of vertices.
constexpr u32 DYNASET_INDEX_GROWTH  = 128;
constexpr u32 DYNASET_VERTEX_GROWTH = 256;

// Holds its geometry in main memory as raw vertex bytes plus 16-bit indices. The lock functions
// size the two arrays, the caller writes into them, and Fill copies both out unchanged whenever
// the back end asks.
class CIGrDynaset : public CIGrDynamic {
public:
    CIGrDynaset(u32 vertexFvf, u32 modelGroup)
        : CIGrDynamic(modelGroup), m_vertexFvf(vertexFvf), m_vertexSize(GrFvfGetStride(vertexFvf)) {}

    u32  GetFvf() override { return m_vertexFvf; }
    u32  GetIndexCount() override { return m_index.Count(); }
    u32  GetVertexCount() override { return m_vertexCount; }
    // The matrices and flags are ignored: vertices go out exactly as the caller wrote them, with
    // no transform applied here.
    void Fill(u32 vertexCount, void* vertices, u32 vertexFvf, u32 indexCount, u16* indices, const GrMatrix*,
              const GrMatrix*, u32* result, u32) override {
        // The copies below take their sizes from these arguments, so they must equal what GetFvf,
        // GetIndexCount and GetVertexCount reported; a larger count would read past the arrays.
        ASSERT(vertexFvf == m_vertexFvf);
        ASSERT(indexCount == m_index.Count());
        ASSERT(vertexCount == m_vertexCount);
        // memcpy needs valid pointers even for zero bytes, so an empty array is skipped instead of
        // passing its pointer on.
        if (vertexCount)
            std::memcpy(vertices, m_vertex.Ptr(), (size_t)vertexCount * m_vertexSize);
        if (indexCount)
            std::memcpy(indices, m_index.Ptr(), (size_t)indexCount * sizeof(u16));
        *result = 0;
    }

    // The two flags are independent, so vertices and indices may be locked at the same time. They
    // serve to check that each lock is paired with its unlock.
    u32         m_indicesLocked  = 0;
    u32         m_verticesLocked = 0;
    TArray<u16> m_index{DYNASET_INDEX_GROWTH};
    TArray<u8>  m_vertex{DYNASET_VERTEX_GROWTH};
    // Counted in vertices, while m_vertex counts bytes: its size is m_vertexCount * m_vertexSize.
    u32         m_vertexCount = 0;
    u32         m_vertexFvf;
    // Stride derived once from m_vertexFvf; format 0x0105 gives 12 + 12 + 8 = 32 bytes.
    u32         m_vertexSize;
};

// The lookup tests for the kind shared by all dynamic geometry, not for a dynamic set, so the
// handle must come from GrDynasetCreate for this downcast to hold.
CIGrDynaset* SetFromHandle(HGrDynaset set) {
    return static_cast<CIGrDynaset*>(IGrDynamicFromHandle(set));
}

// Callers use the result without a null test, so the id must belong to a live dynamic object.
CIGrDynamic* DynamicLookup(u32 id) {
    return static_cast<CIGrDynamic*>(IGrIdLookup(DDI_ID_DYNAMIC, id));
}

}  // namespace

// ---- Base ------------------------------------------------------------------------------------------

CIGrDynamic::CIGrDynamic(u32 groupCount, const u32* groupTransformCounts, u32 modelGroupCount, const u32* modelGroups)
    : CIGrIdObject(DDI_ID_DYNAMIC) {
    GrBoundInit(&m_bound);
    m_groupCount = std::max(groupCount, 1u);
    m_groupTransformCount.SetCount(m_groupCount);
    for (u32 group = 0; group < m_groupCount; ++group) {
        // The test uses the groupCount argument, not m_groupCount, so the group added for a count
        // of 0 gets 1 and the caller's array is not read for it.
        m_groupTransformCount[group] = groupTransformCounts && group < groupCount ? groupTransformCounts[group] : 1;
        ASSERT(m_groupTransformCount[group]);
    }
    // The array covers at least one entry per vertex group. With 3 groups and 1 model group given,
    // entries 1 and 2 become 0; with 2 groups and 5 given, all 5 are kept.
    const u32 entries = std::max(m_groupCount, modelGroupCount);
    m_modelGroups.SetCount(entries);
    for (u32 i = 0; i < entries; ++i) {
        m_modelGroups[i]  = modelGroups && i < modelGroupCount ? modelGroups[i] : 0;
        // Model groups 0, 4, 2 give a range of 5, enough to size an array indexed by model group.
        m_modelGroupRange = std::max(m_modelGroupRange, m_modelGroups[i] + 1);
    }
}

CIGrDynamic::CIGrDynamic(u32 modelGroup) : CIGrIdObject(DDI_ID_DYNAMIC) {
    GrBoundInit(&m_bound);
    m_groupCount = 1;
    m_groupTransformCount.Add(1);
    m_modelGroups.Add(modelGroup);
    m_modelGroupRange = modelGroup + 1;
}

// Bounds are kept for the whole object, not per group, so each group gets the same one. The caller
// provides room for m_groupCount entries.
void GrDynamicGetGroupBounds(const CIGrDynamic* object, GrBound* out) {
    for (u32 group = 0; group < object->m_groupCount; ++group)
        out[group] = object->m_bound;
}

// The pointers lead into the object's own arrays: the caller must not free them. The model-group
// array can be longer than m_groupCount.
void GrDynamicGetGroupArrays(const CIGrDynamic* object, const u32** transformCounts, const u32** modelGroups) {
    *transformCounts = object->m_groupTransformCount.Ptr();
    *modelGroups     = object->m_modelGroups.Ptr();
}

void GrDynamicSetBounds(CIGrDynamic* object, const Vec3* min, const Vec3* max) {
    // NaN coordinates fail the range test as well and leave the bound empty.
    const bool inRange = min->x >= -GR_DYNAMIC_BOUND_LIMIT && min->y >= -GR_DYNAMIC_BOUND_LIMIT &&
                         min->z >= -GR_DYNAMIC_BOUND_LIMIT && max->x <= GR_DYNAMIC_BOUND_LIMIT &&
                         max->y <= GR_DYNAMIC_BOUND_LIMIT && max->z <= GR_DYNAMIC_BOUND_LIMIT;
    // Coordinates exactly at the limit still pass. The previous bound is replaced on both
    // branches, so a rejected box never leaves an old one in force.
    if (inRange)
        GrBoundFromBox(&object->m_bound, min, max);
    else
        GrBoundInit(&object->m_bound);
}

void GrDynamicResetBounds(CIGrDynamic* object) {
    GrBoundInit(&object->m_bound);
}

CIGrDynamic* IGrDynamicFromHandle(const void* handle) {
    return static_cast<CIGrDynamic*>(IGrIdFromHandle(handle, GR_HANDLE_KEY_GEOMETRY, DDI_ID_DYNAMIC));
}

// ---- Dynamic sets ----------------------------------------------------------------------------------

HGrDynaset GrDynasetCreate(u32 vertexFvf, u32 modelGroup) {
    ASSERT(PropIsInteractive());
    // A new set has no vertices, no indices and an empty bound until the first lock and unlock.
    auto* set = new CIGrDynaset(vertexFvf, modelGroup);
    return (HGrDynaset)HandleCreate(set, "HGrDynaset", GR_HANDLE_KEY_GEOMETRY, nullptr, nullptr);
}

void* GrDynasetLockVertices(HGrDynaset set, u32 vertexCount) {
    CIGrDynaset* ptr = SetFromHandle(set);
    ASSERT_MSG(!ptr->m_verticesLocked, "!m_verticesLocked");
    ptr->m_verticesLocked = 1;
    // The new count takes effect at the lock, not at the unlock, so the caller has to write all
    // vertexCount vertices.
    ptr->m_vertexCount    = vertexCount;
    // Sized in bytes: 100 vertices of 32 bytes need 3200. Resizing may move the block, so a
    // pointer from an earlier lock must not be used again.
    ptr->m_vertex.SetCount(vertexCount * ptr->m_vertexSize);
    return ptr->m_vertex.Ptr();
}

void GrDynasetUnlockVertices(HGrDynaset set, const Vec3* min, const Vec3* max) {
    CIGrDynaset* ptr = SetFromHandle(set);
    ASSERT_MSG(ptr->m_verticesLocked, "m_verticesLocked");
    ptr->m_verticesLocked = 0;
    // The vertices are not scanned; the bound is as good as the box the caller passes.
    GrDynamicSetBounds(ptr, min, max);
}

u16* GrDynasetLockIndices(HGrDynaset set, u32 indexCount) {
    CIGrDynaset* ptr = SetFromHandle(set);
    ASSERT_MSG(!ptr->m_indicesLocked, "!m_indicesLocked");
    ptr->m_indicesLocked = 1;
    ptr->m_index.SetCount(indexCount);
    return ptr->m_index.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset set) {
    CIGrDynaset* ptr = SetFromHandle(set);
    ASSERT_MSG(ptr->m_indicesLocked, "m_indicesLocked");
    // Indices do not affect the bound, so there is nothing else to update.
    ptr->m_indicesLocked = 0;
}

void GrDynasetSetIndices(HGrDynaset set, u32 count, const u16* indices) {
    CIGrDynaset* ptr = SetFromHandle(set);
    // Returning here also keeps the copy below from running, so indices may be null when count is
    // 0.
    if (!count) {
        ptr->m_index.Free();
        return;
    }
    ptr->m_index.SetCount(count);
    // The indices are copied, so the caller's array need not outlive the call.
    std::memcpy(ptr->m_index.Ptr(), indices, (size_t)count * sizeof(u16));
}

// ---- Core callbacks --------------------------------------------------------------------------------

u32 DdiDynGetFvf(u32 dynamicId) {
    return DynamicLookup(dynamicId)->GetFvf();
}

u32 DdiDynGetIndexCount(u32 dynamicId) {
    return DynamicLookup(dynamicId)->GetIndexCount();
}

u32 DdiDynGetVertexCount(u32 dynamicId) {
    return DynamicLookup(dynamicId)->GetVertexCount();
}

void DdiDynFill(u32 vertexCount, void* vertices, u32 fvf, u32 indexCount, u16* indices, u32 dynamicId,
                u32 frustumId, const GrMatrix* groupTransforms, u32* result, u32 flags) {
    CIGrDynamic*    object = DynamicLookup(dynamicId);
    // The view comes from the transform state named by frustumId, while groupTransforms is passed
    // through as received. A dynamic set uses neither, but other kinds get both through the same
    // call.
    const GrMatrix* view   = IGrTransformStateGetViewById(frustumId);
    object->Fill(vertexCount, vertices, fvf, indexCount, indices, groupTransforms, view, result, flags);
}
