// Cloth: a piece of a model's mesh (a cape, a banner) simulated as a mass-spring system instead of
// skinned rigidly. Fixed 30 steps a second of Verlet integration, relaxation passes over distance
// constraints, sphere, plane and half-cylinder colliders on model transforms; the first
// lockedCount vertices follow their model group exactly. The back ends draw it as dynamic geometry
// (GrDynamic.h), interpolated between the last two steps.
//
//   GR_CLOTH_*               creation flags and collider types
//   GrClothCreate, GrClothSetConstraints, GrClothAddLevel, GrClothSetLevel, GrClothAddCollider,
//   GrClothSetSoftLocks, GrClothUpdate, GrClothEnable
//
// Single precision throughout with the step's constants, so results repeat exactly. Game thread
// only. A cloth handle is a dynamic-geometry handle (key 'grgm'); HandleClose drops it.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HGrCloth);

constexpr u32 GR_CLOTH_DOUBLE_SIDED = 0x1;  // a reversed copy of every triangle, normals negated
constexpr u32 GR_CLOTH_NORMALIZE    = 0x2;  // vertex normals normalised after each step
constexpr u32 GR_CLOTH_SOFT_LOCK    = 0x4;  // every vertex has a group; soft locks apply

constexpr u32 GR_CLOTH_COLLIDER_HALF_CYLINDER = 0;
constexpr u32 GR_CLOTH_COLLIDER_PLANE         = 1;
constexpr u32 GR_CLOTH_COLLIDER_SPHERE        = 2;

constexpr float GR_CLOTH_STEP = 0.033333335f;  // seconds a step

// vertices: per vertex a position and texCoordCount (1-4) pairs of floats. vertexGroups: the group
// of each locked vertex (of every vertex with GR_CLOTH_SOFT_LOCK), null for all 0; a group at or
// past groupCount (the model hands one matrix a group, whatever transforms it blends) follows group
// 0 (one Error line). The group arguments go to the dynamic-geometry base. A double-sided cloth over 32,768 vertices is made single-sided
// (its back copy would overflow 16-bit indices; one Error line). Asserts "PropIsInteractive()".
HGrCloth GrClothCreate(u32 texCoordCount, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockedCount, const u32* vertexGroups, u32 groupCount, const u32* groupTransformCounts,
                       u32 modelGroupCount, const u32* modelGroups, u32 flags);
// Replaces the distance constraints of a level (pairs below the level's vertex count), sorted by
// their first, then second index.
void GrClothSetConstraints(HGrCloth cloth, u32 level, u32 count, const u16 (*pairs)[2], const float* restLengths);
// Adds the coarse level 1: the first vertexCount vertices of level 0 with its own triangles; every
// further level-0 vertex is rebuilt from three level-1 vertices with the given weights.
void GrClothAddLevel(HGrCloth cloth, u32 vertexCount, u32 indexCount, const u16* indices, const float (*weights)[3],
                     const u16 (*sources)[3]);
void GrClothSetLevel(HGrCloth cloth, u32 level);  // keeps the simulation running
// A collider of GR_CLOTH_COLLIDER_* carried by model transform `transform` (position and direction
// in its space).
void GrClothAddCollider(HGrCloth cloth, u32 type, u32 transform, const Vec3* position, const Vec3* direction,
                        float radius);
// Soft-lock weights of the unlocked vertices ("count == m_cps[0].GetPositionCount() - m_numLockedVerts");
// a cloth made with GR_CLOTH_SOFT_LOCK weighs them 0 until then.
void GrClothSetSoftLocks(HGrCloth cloth, u32 count, const float* weights);
// Advances by dt seconds: at most one step a call, at 30 steps a second, with `iterations`
// relaxation passes, the group transforms of the model's submodel, and acceleration and drag.
void GrClothUpdate(HGrCloth cloth, float dt, u32 iterations, HGrModel model, u32 submodel, const Vec3* acceleration,
                   float drag);
void GrClothEnable(u32 enable);  // every cloth; on at start
