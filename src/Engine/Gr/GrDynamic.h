// Dynamic geometry: geometry that changes every frame (dynamic sets, cloth, particle clouds,
// lightning, streaks). Each kind derives from CIGrDynamic, an id object of kind DDI_ID_DYNAMIC
// with bounds and a vertex-group layout; when the back end draws such a submodel
// (DDI_CMD_DRAW_DYNAMIC) it asks for the vertex format and counts and has the object write its
// current vertices and indices straight into its buffers (core callback slots 10-13). The
// dynamic set is the simplest kind: the caller writes its vertices and indices between lock and
// unlock.
//
//   CIGrDynamic          the base and its interface (GetTag, GetFvf, Fill, GetIndexCount, GetVertexCount)
//   Base        GrDynamicGetGroupBounds, GrDynamicGetGroupArrays, GrDynamicSetBounds,
//               GrDynamicResetBounds, IGrDynamicFromHandle
//   Sets        GrDynasetCreate, GrDynasetLockVertices, GrDynasetUnlockVertices,
//               GrDynasetLockIndices, GrDynasetUnlockIndices, GrDynasetSetIndices
//   Callbacks   DdiDynGetFvf, DdiDynGetIndexCount, DdiDynGetVertexCount, DdiDynFill
//
// Game thread only; the back end reads the objects during the flush that follows their update.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

HANDLE_DECLARE(HGrDynaset);

// Bounds beyond this many units in any direction leave the bound empty.
constexpr float GR_DYNAMIC_BOUND_LIMIT = 1000000.0f;

class CIGrDynamic : public CIGrIdObject {
public:
    // Several vertex groups: groupCount 0 becomes 1; each given transform count must be nonzero
    // ("m_groupTransformCount[group]"), none given means 1 each; the model groups take
    // max(groupCount, modelGroupCount) entries, copied from modelGroups or zero.
    CIGrDynamic(u32 groupCount, const u32* groupTransformCounts, u32 modelGroupCount, const u32* modelGroups);
    // One group with one transform, following modelGroup.
    explicit CIGrDynamic(u32 modelGroup);
    ~CIGrDynamic() override = default;

    virtual u32 GetTag() { return 0; }
    virtual u32 GetFvf() = 0;
    // Writes the current geometry into the back end's buffers; view is the camera transform of
    // the draw's transform state. The counts and format must be those the object reported.
    virtual void Fill(u32 vertexCount, void* vertices, u32 fvf, u32 indexCount, u16* indices,
                      const GrMatrix* groupTransforms, const GrMatrix* view, u32* result, u32 flags) = 0;
    virtual u32 GetIndexCount() { return 0; }
    virtual u32 GetVertexCount() = 0;

    GrBound     m_bound;
    TArray<u32> m_groupTransformCount{16};
    TArray<u32> m_modelGroups{16};
    u32         m_modelGroupRange = 0;  // one more than the largest model group
    u32         m_groupCount      = 1;
};

// The object's bound written once per vertex group.
void GrDynamicGetGroupBounds(const CIGrDynamic* object, GrBound* out);
void GrDynamicGetGroupArrays(const CIGrDynamic* object, const u32** transformCounts, const u32** modelGroups);
// The bound of the box; empty when a coordinate of min lies below -1,000,000 or of max above.
void GrDynamicSetBounds(CIGrDynamic* object, const Vec3* min, const Vec3* max);
void GrDynamicResetBounds(CIGrDynamic* object);
// The dynamic-geometry object behind a handle of any dynamic kind (key 'grgm').
CIGrDynamic* IGrDynamicFromHandle(const void* handle);

// ---- Dynamic sets ----------------------------------------------------------------------------------
// Vertices of the format (GR_FVF_* bits) in one group following modelGroup (callers pass 0).
// Asserts "PropIsInteractive()".
HGrDynaset GrDynasetCreate(u32 vertexFvf, u32 modelGroup);
// The block for vertexCount vertices, to write until the unlock. Asserts "!m_verticesLocked".
void* GrDynasetLockVertices(HGrDynaset set, u32 vertexCount);
// Asserts "m_verticesLocked"; the bound becomes the box (GrDynamicSetBounds).
void  GrDynasetUnlockVertices(HGrDynaset set, const Vec3* min, const Vec3* max);
u16*  GrDynasetLockIndices(HGrDynaset set, u32 indexCount);  // asserts "!m_indicesLocked"
void  GrDynasetUnlockIndices(HGrDynaset set);                // asserts "m_indicesLocked"
void  GrDynasetSetIndices(HGrDynaset set, u32 count, const u16* indices);  // count 0 frees the indices

// ---- Core callbacks (slots 10-13) ------------------------------------------------------------------
u32  DdiDynGetFvf(u32 dynamicId);
u32  DdiDynGetIndexCount(u32 dynamicId);
u32  DdiDynGetVertexCount(u32 dynamicId);
// Looks up the object and the transform state (kind DDI_ID_FRUSTUM) and has the object fill.
void DdiDynFill(u32 vertexCount, void* vertices, u32 fvf, u32 indexCount, u16* indices, u32 dynamicId,
                u32 frustumId, const GrMatrix* groupTransforms, u32* result, u32 flags);
