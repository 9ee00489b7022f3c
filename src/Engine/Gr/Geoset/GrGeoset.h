// Geometry sets: immutable indexed triangle lists in one vertex format, with the vertex groups
// that bind vertices to model transforms, and their ray, cone and cylinder contact tests.
//
//   Handles     GrGeosetCreate, GrGeosetCreateGrouped, GrGeosetCreateFromSource,
//               GrGeosetSetIndices
//   Objects     IGrGeosetCreate, IGrGeosetFromHandle, IGrGeosetGetGroupCount,
//               IGrGeosetGetIndexCount, IGrGeosetGetVertexCount, IGrGeosetGetTransformCount,
//               IGrGeosetGetGroupTransforms, IGrGeosetCalcGroupBounds, IGrGeosetAppend,
//               IGrGeosetFillTexCoord, IGrGeosetZeroTexCoord, IGrGeosetRelease
//   Contacts    GrGeosetCollectTriangles, GrGeosetIntersectCone, GrGeosetIntersectCylinder,
//               IGrGeosetIntersect
//   Callbacks   DdiGeosetGetIndices, DdiGeosetGetVertices (core callback slots 16, 17)
//
// Flags of creation: GR_GEOSET_ADOPT_INDICES and GR_GEOSET_ADOPT_VERTICES hand heap blocks to the
// set instead of copying them. Every format holds GR_FVF_POSITION; a grouped buffer keeps its
// vertices sorted by group. Indices are 16-bit: a set addresses at most 65,536 vertices.
// Interactive game thread only; the contact tests share scratch arrays and are not reentrant.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

constexpr u32 GR_HANDLE_KEY_GEOMETRY = HandleKey("grgm");  // geometry sets and dynamic geometry

constexpr u32 GR_GEOSET_ADOPT_INDICES  = 0x1;
constexpr u32 GR_GEOSET_ADOPT_VERTICES = 0x2;
constexpr u32 GR_GEOSET_MAX_VERTICES   = 65536;

class CIGrGeoset;

HGrGeoset GrGeosetCreate(u32 vertexCount, u32 vertexFvf, void* vertices, u32 indexCount, u16* indices, u32 flags);
// groupTransformCount (one per group, each nonzero) and transformIndices (at least
// max(groupCount, transformIndexCount) entries) may be null: one transform each, all number 0.
HGrGeoset GrGeosetCreateGrouped(u32 vertexCount, u32 vertexFvf, void* vertices, u32 indexCount, u16* indices,
                                u32 groupCount, const u32* groupTransformCount, u32 transformIndexCount,
                                const u32* transformIndices, u32 flags);
// A second index list over a copy of the source's vertices and groups.
HGrGeoset GrGeosetCreateFromSource(HGrGeoset source, u32 indexCount, u16* indices, u32 flags);
// New indices and number of vertices in use; the groups in use are those that start within it.
void      GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, u16* indices, u32 vertexCount, u32 flags);

CIGrGeoset* IGrGeosetCreate(u32 vertexCount, u32 vertexFvf, void* vertices, u32 indexCount, u16* indices,
                            u32 flags);  // one reference, no handle
CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset);  // asserts "ptr" for a handle of another kind
void        IGrGeosetAddRef(CIGrGeoset* geoset);
void        IGrGeosetRelease(CIGrGeoset* geoset);
u32         IGrGeosetGetId(const CIGrGeoset* geoset);
u32         IGrGeosetGetGroupCount(const CIGrGeoset* geoset);
u32         IGrGeosetGetIndexCount(const CIGrGeoset* geoset);
u32         IGrGeosetGetVertexCount(const CIGrGeoset* geoset);  // vertices in use
u32         IGrGeosetGetTransformCount(const CIGrGeoset* geoset);
void        IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const u32** groupTransformCount,
                                        const u32** transformIndex);
void        IGrGeosetCalcGroupBounds(const CIGrGeoset* geoset, GrBound* out);  // one per group in use
// Appends the whole buffer to a combined one: converted (with groupTransforms, when given, as
// the group matrices), set 0 moved by texTransform, indices offset. Asserts that the combined
// buffer stays addressable by 16-bit indices.
void        IGrGeosetAppend(const CIGrGeoset* geoset, void* destVertices, u32 destFvf, u16* destIndices,
                            u32* vertexOffset, u32* indexOffset, const GrMatrix* groupTransforms,
                            const GrMatrix* texTransform);
void        IGrGeosetFillTexCoord(const CIGrGeoset* geoset, void* destVertices, u32 destFvf, u32 destStride,
                                  const float uv[2], u32 texCoord);
void        IGrGeosetZeroTexCoord(const CIGrGeoset* geoset, void* destVertices, u32 destFvf, u32 destStride,
                                  u32 texCoord);

// ---- Contacts ----------------------------------------------------------------------------------------
// Placed by the world stack's top. Radius 0 tests the ray; the collector appends the three
// stored positions of every triangle touched.
void GrGeosetCollectTriangles(HGrGeoset geoset, const Vec3* origin, const Vec3* direction, float radius,
                              TArray<Vec3>* out);
int  GrGeosetIntersectCone(HGrGeoset geoset, const Vec3* origin, const Vec3* direction, float r, float* dist);
int  GrGeosetIntersectCylinder(HGrGeoset geoset, const Vec3* origin, const Vec3* direction, float r, float* dist);
// Each group placed by its own matrix; r 0 the ray, else the cone. 1 when *dist was lowered.
int  IGrGeosetIntersect(const CIGrGeoset* geoset, const GrMatrix* groupTransforms, const Vec3* origin,
                        const Vec3* direction, float r, float* dist);

void DdiGeosetGetIndices(u32 geosetId, u32* indexCount, const u16** indices, u32* vertexCount);
void DdiGeosetGetVertices(u32 geosetId, u32* vertexCount, const void** vertices, u32* fvf);

// ---- Shapes (vertex format 0x0105) -------------------------------------------------------------------
HGrGeoset GrBuildBoxGeoset(const Vec3* minPoint, const Vec3* maxPoint);  // 26 vertices, 48 indices
HGrGeoset GrBuildQuadGeoset(const float rect[4], float z, u32 texCoordMode);
HGrGeoset GrBuildRingGeoset(const float position[3], float radius, const float heightRange[2], u32 rings);
// The disc's geometry (rings + 1 vertices, 3 rings indices), for the disc model builder.
HGrGeoset IGrBuildDiscGeoset(const float center[3], float radius, u32 rings, u32 texCoordMode);
