// The five transform stacks (projection, view, world, texture, texture array) through which
// every caller builds what it draws, and the transform states that capture the projection and
// view for the render queue and the back ends.
//
//   Stacks      GrTransformIdentity, GrTransformLoad, GrTransformGetTop, GrTransformPush,
//               GrTransformPop, GrTransformPopPush, GrTransformPopInverse
//   Products    GrTransformMultiply, GrTransformTranslate, GrTransformRotate, GrTransformScale,
//               GrTransformScaleUniform, GrTransformScaleTranslate, GrTransformLookAt,
//               GrTransformFrustum, GrTransformOrtho, GrTransformRemapRect,
//               GrTransformMultiplyInverseView, GrTransformStrip
//   Projection  GrTransformPerspective, GrTransformPerspectiveDevice, GrTransformConvertFov
//   Points      GrTransformPoints, GrTransformVectors, GrTransformUnproject, GrTransformGetRay,
//               GrTransformProject, GrTransformToClip, GrTransformGetFovTangents,
//               GrTransformGetMatrices4x4
//   States      GrTransformGetState, GrTransformStateRelease, GrTransformSetOccluders,
//               GrTransformStateGetCull, GrTransformStateGetInfo, GrTransformStateGetView,
//               GrTransformShutdown
//
// A multiplication writes old top x M into the next slot (M applies to points first) and keeps
// the old top, so a pointer from GrTransformGetTop stays valid; identity, load and pop move
// back. The projection stack has a hidden twin that always holds its inverse. Every change of
// the projection or view stack (except GrTransformLoad) drops the current transform state.
// View space: x to the side, y up, z forward; the projection maps the visible volume to
// [-1, 1]^2 after division by z', from depth / 1024 (near) to depth (far). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/GrMatrix.h"

constexpr u32 GR_TRANSFORM_PROJECTION = 0;
constexpr u32 GR_TRANSFORM_VIEW       = 1;
constexpr u32 GR_TRANSFORM_WORLD      = 2;
constexpr u32 GR_TRANSFORM_TEXTURE    = 3;
constexpr u32 GR_TRANSFORM_TEXARRAY   = 4;
constexpr u32 GR_TRANSFORMS           = 5;

constexpr u32 GR_TRANSFORM_PUSH_COUNT   = 30;  // push levels, level 0 included
constexpr u32 GR_TRANSFORM_MATRIX_COUNT = 96;  // matrix slots per stack

enum EGrPerspectiveType : u32 {
    GR_PERSPECTIVE_DIAGONAL   = 0,  // the diagonal, at an aspect no wider than 1.777778
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL   = 2,
};

// ---- Stacks ----------------------------------------------------------------------------------------
void      GrTransformIdentity(u32 transform);  // discards everything since the last push
void      GrTransformLoad(u32 transform, const GrMatrix* matrix);  // as identity with a copy; keeps the state
GrMatrix* GrTransformGetTop(u32 transform);
void      GrTransformPush(u32 transform);  // at most 29 nested pushes
void      GrTransformPop(u32 transform, u32 popCount);  // the top as at the oldest popped push
void      GrTransformPopPush(u32 transform, u32 popCount);  // pop, then push again
// Pops one level and replaces the restored top R by inverse(T) x R, T the top before the pop.
void      GrTransformPopInverse(u32 transform);

// ---- Products (old top x M) ------------------------------------------------------------------------
void GrTransformMultiply(u32 transform, const float row0[4], const float row1[4], const float row2[4]);  // a rigid M
void GrTransformTranslate(u32 transform, const Vec3* offset);  // in place unless the top is the pushed one
void GrTransformRotate(u32 transform, float angle, const Vec3* axis);  // clockwise seen from the axis tip
void GrTransformScale(u32 transform, const Vec3* scale);
void GrTransformScaleUniform(u32 transform, float scale);
void GrTransformScaleTranslate(u32 transform, const Vec3* scale, const Vec3* offset);
void GrTransformLookAt(u32 transform, const Vec3* eye, const Vec3* target, const Vec3* up);  // up of unit length
// rect = (L, B, R, T): the visible rectangle at the far distance depth.
void GrTransformFrustum(u32 transform, const float rect[4], float depth);
void GrTransformOrtho(u32 transform, const float rect[4], float depth);
// Maps rectangle from onto to (then scaled and offset); with shear the offset goes into the z
// column so that it survives the perspective division.
void GrTransformRemapRect(u32 transform, const float from[4], const float to[4], const float offset[2],
                          const float scale[2], bool shear);
void GrTransformMultiplyInverseView(u32 transform);  // places objects in camera space
void GrTransformStrip(u32 transform, u32 strip);     // GR_STRIP_* bits, in place

// ---- Projections -----------------------------------------------------------------------------------
void  GrTransformPerspective(u32 transform, float fov, float depth, float aspect, EGrPerspectiveType type);
void  GrTransformPerspectiveDevice(u32 transform, float fov, float depth, EGrPerspectiveType type);  // default device's aspect
float GrTransformConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to);

// ---- Points ----------------------------------------------------------------------------------------
void GrTransformPoints(u32 transform, bool inverse, u32 count, Vec3* points);
void GrTransformVectors(u32 transform, bool inverse, u32 count, Vec3* vectors);
// A screen point (x, y in [-1, 1], +y up) on the far plane (far) or the near plane, in world space.
void GrTransformUnproject(Vec3* out, float x, float y, bool far);
void GrTransformGetRay(Vec3* out, float x, float y);  // the unit world direction through a screen point
void GrTransformProject(float out[2], const Vec3* point);  // world to screen
void GrTransformToClip(u32 count, float (*vectors)[4]);  // row vectors times the perspective export
void GrTransformGetFovTangents(float out[2]);
void GrTransformGetMatrices4x4(float view[16], float proj[16]);  // the back ends' row-vector form

// ---- Transform states ------------------------------------------------------------------------------
class CIGrTransformState;

constexpr u32 GR_TRANSFORM_STATE_PLANES = 5;  // left, bottom, right, top, far
constexpr u32 GR_TRANSFORM_STATE_POINTS = 5;  // apex, then the far corners LB, RB, RT, LT

// The state of the current projection and view, built on demand; asserts "IGrDeviceGetCount()".
// The pointer carries no reference of its own: a caller that keeps it adds one (AddRef).
CIGrTransformState* GrTransformGetState();
void GrTransformStateAddRef(CIGrTransformState* state);
// Drops a reference; the last one releases the id and keeps the object for reuse.
void GrTransformStateRelease(CIGrTransformState* state);
// Replaces the occluder planes of the current state: five planes per quad of four points.
void GrTransformSetOccluders(u32 count, const Vec3* quads);
void GrTransformStateGetCull(const CIGrTransformState* state, const float (**planes)[4], const Vec3** points);
void GrTransformStateGetInfo(const CIGrTransformState* state, u32* id, const float (**planes)[4], float* depth,
                             u32* occluderPlaneCount, const float (**occluderPlanes)[4]);
const GrMatrix* GrTransformStateGetView(const CIGrTransformState* state);
const GrMatrix* GrTransformStateGetProjection(const CIGrTransformState* state);
// The state of a frustum id (core callbacks): asserts as every id lookup does.
CIGrTransformState* IGrTransformStateFromId(u32 frustumId);
void GrTransformShutdown();  // after the last device: drops the current state, frees the spare ones

// Core callback slot 38: view and projection in the 4x4 row-vector form and the camera position.
void DdiFrustumGetData(u32 frustumId, float view[16], float proj[16], Vec3* eye);
// The view matrix of the live state with the id (a missing one asserts as IGrIdLookup does).
const GrMatrix* IGrTransformStateGetViewById(u32 frustumId);

const GrMatrix* IGrTransformGetInverseProjection();  // the hidden stack's top (states)
void IGrTransformDropState();  // releases the current state (stack changes)
