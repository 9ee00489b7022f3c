// The geometry set's objects, for the modules of the graphics core that read them directly.
#pragma once

#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrId.h"

// The contents, shared by sets made from one another until one replaces its indices.
class CIGrGeosetData : public CRefObject {
public:
    CIGrGeosetData() = default;
    ~CIGrGeosetData() override;

    void CopyFrom(const CIGrGeosetData& src);  // into a fresh record
    void SetIndices(u32 indexCount, u16* indices, u32 flags);

    TArray<u16> m_indices{64};
    u32         groupCount  = 1;  // groups in use
    u32         vertexCount = 0;  // vertices in use
    TArray<u8>  m_vertices{64};
    TArray<u32> groupVertexCount{4};
    TArray<u32> groupTransformCount{4};
    TArray<u32> transformIndex{4};
    u32         fvf               = 0;
    u32         bufferVertexCount = 0;
    u32         stride            = 0;
    u32         transformCount    = 1;
    // The vertices come sorted by group, so that each group is a run of groupVertexCount vertices
    // (meant to be so; a model file's need not be).
    bool        groupsSorted      = true;

    const u16* Indices() const { return m_indices.Ptr(); }
    u32        IndexCount() const { return m_indices.Count(); }
    const u8*  Vertices() const { return m_vertices.Ptr(); }
    u32        GroupOf(u32 vertex) const;  // the group word of a vertex of a grouped set
};

class CIGrGeoset : public CIGrIdObject {
public:
    explicit CIGrGeoset(CIGrGeosetData* data);
    ~CIGrGeoset() override;

    CIGrGeosetData* m_data;
};
