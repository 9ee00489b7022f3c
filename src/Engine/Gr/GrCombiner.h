// The transform combiner of a model: turns the model transforms (numbered matrices the caller
// sets) into one combined matrix per vertex group of the model's geometry, through an
// instruction stream built once per geometry layout, and keeps the bounds of every group and
// submodel in step with them.
//
// Layout of the combined transforms: first one slot per vertex group (the submodels' groups in
// order: the "group slots"), then extra slots for model transforms that no group slot can hold.
// Each model transform is stored in one slot (m_worldToCombined). The stream has four sections,
// each ended by the word 0xFFFFFFFF: entries {dest, a, b, c, d} (the mean of four slots),
// {dest, a, b, c}, {dest, a, b} and {dest, source} (a copy). Graphics core only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

// The vertex-group layout of one submodel's geometry.
struct GrCombinerPiece {
    u32         groupCount;           // at least 1
    u32         transformCount;       // model transforms the geometry may name
    const u32*  groupTransformCount;  // per group, 1..4
    const u32*  transformIndex;       // the groups' transform numbers, in turn
    const void* object;               // the geometry object
    bool        dynamic;              // its bounds change every frame
    // Writes the untransformed bound of every group of the object, groupCount of them.
    void (*groupBounds)(const void* object, GrBound* out);
};

struct GrSphere {
    float v[4];  // x, y, z, radius
};

class GrCombiner {
public:
    GrCombiner() = default;
    GrCombiner(const GrCombiner& other);
    GrCombiner& operator=(const GrCombiner&) = delete;

    // Builds for the pieces (one per submodel); every transform is zero until set. The tag names
    // the model in the log.
    void Build(u32 pieceCount, const GrCombinerPiece* pieces);
    // Builds for new pieces keeping the matrix of every model transform that still exists.
    void Rebuild(u32 pieceCount, const GrCombinerPiece* pieces);

    // Stores a model transform; an invalid matrix (a row of infinite length, a translation of
    // 1e6 or more) is replaced by the identity and logged. False when it was replaced. Asserts
    // "!(m.flags & GR_MATRIX_SHEAR)" and "index < m_worldToCombined.Count()".
    bool SetTransform(u32 index, const GrMatrix* matrix, u32 tag);
    void ResetTransform(u32 index);  // the identity
    const GrMatrix* GetWorldTransform(u32 index) const;

    // Whether an update has work: a changed transform or dynamic geometry.
    bool NeedsUpdate() const { return m_combinedDirty || m_dynasetToBound.Count(); }
    bool IsDirty() const { return m_combinedDirty != 0; }
    // Runs the stream when dirty, refreshes the dynamic bounds, moves every group sphere and
    // writes each submodel's bound at submodelBounds + i * stride. Asserts
    // "m_combinedDirty || m_dynasetToBound.Count()".
    void Update(u32 tag, GrBound* submodelBounds, u32 stride);

    u32             GetTransformCount() const { return m_worldToCombined.Count(); }
    u32             GetSlotCount() const { return m_combined.Count(); }
    u32             GetGroupSlotCount() const { return m_combinedBound.Count(); }
    u32             GetSubmodelCount() const { return m_combinedRange.Count() ? m_combinedRange.Count() - 1 : 0; }
    // The group slots of a submodel; asserts "submodel < m_submodel.Count()" and
    // "offset + count <= m_combinedBound.Count()".
    void            GetSubmodelSlots(u32 submodel, u32* count, const GrMatrix** matrices) const;
    const GrSphere* GetTransformedBounds() const { return m_combinedTransformedBound.Ptr(); }

    // What the tests look at.
    const TArray<u32>& Instructions() const { return m_instructions; }
    const TArray<u32>& WorldToCombined() const { return m_worldToCombined; }
    const GrMatrix*    Slots() const { return m_combined.Ptr(); }

private:
    struct DynBound {
        u32 piece;
        u32 slot;
    };

    bool RunInstructions(u32 tag);  // false after logging an invalid entry (nothing written)

    TArray<GrCombinerPiece> m_pieces{4};
    TArray<DynBound>        m_dynasetToBound{4};
    TArray<GrBound>         m_combinedBound{4};
    u32                     m_combinedDirty = 0;
    TArray<u32>             m_combinedRange{4};
    TArray<GrMatrix>        m_combined{4};
    TArray<GrSphere>        m_combinedTransformedBound{4};
    TArray<u32>             m_instructions{16};
    TArray<u32>             m_worldToCombined{4};
};
