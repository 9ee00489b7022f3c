// Mesh adjacency and mesh reduction: the neighbours of every triangle edge (by vertex index and by
// shared position), the groups of vertices that share a position, and the simplification of a
// triangle mesh by edge collapses that keep its borders, texture seams and locked vertices.
//
//   MeshAdjacency              the caller's three arrays of the adjacency
//   MeshReduceBuildAdjacency   fills them; true when a directed edge occurs twice (doubled surface)
//   MeshReduceToError          collapses the cheapest edges while their cost is below an error
//   MeshReduceToCount          collapses until about a target triangle count remains
//
// Vertices begin with their position (three floats). Indices are u16, three a triangle; an index
// at or past vertexCount is an assertion (the model loader checks indices first). A triangle with a
// repeated index covers nothing and is left out of the reduction. Both calls keep no state between
// calls and may run on any thread.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

struct MeshAdjacency {
    TArray<i32> positionAdjacency;  // per triangle edge (i0,i1), (i1,i2), (i2,i0): the triangle across it by shared position, or -1
    TArray<i32> indexAdjacency;     // the same by vertex index
    TArray<u16> sharedGroups;       // runs {n, n vertex indices}, one per position shared by two or more vertices
};

// Fills result (its arrays are emptied first). Vertices within tolerance of a position already
// seen share it (the search uses cells of 10 * tolerance along x + y + z); the model loader passes
// 0.1. Returns true when some directed edge occurs twice between the same two positions. Asserts
// vertexSize >= 12, indexCount % 3 == 0, vertices and indices present and every index below
// vertexCount. Cost: linear in the counts for well-spread positions.
bool MeshReduceBuildAdjacency(u32 vertexSize, u32 vertexCount, const void* vertices, u32 indexCount,
                              const u16* indices, f32 tolerance, MeshAdjacency* result);

// Reduces the mesh of vertex format fvf (the graphics core's component bits: position first, texture
// coordinate set 0 adds the texture term) whose adjacency is adjacency, and appends the surviving
// triangles, in input order and winding, to outIndices. The lockCount vertices of lockIndices never
// move. Border and seam edges weigh borderWeight and seamWeight (the model loader passes 100 and
// 100). Cost: about n log n in the edge count.
void MeshReduceToError(u32 fvf, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* lockIndices, const MeshAdjacency* adjacency, f32 maxError,
                       f32 borderWeight, f32 seamWeight, TArray<u16>* outIndices);
// As MeshReduceToError, but performs (indexCount / 3 - targetTriangles) / 2 collapses (none for a
// target above the input's count), fewer when the remaining edges cannot move.
void MeshReduceToCount(u32 fvf, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* lockIndices, const MeshAdjacency* adjacency,
                       u32 targetTriangles, f32 borderWeight, f32 seamWeight, TArray<u16>* outIndices);
