// Models: what the game draws. A model is a list of submodels, each pairing one piece of geometry
// (a geometry set or a dynamic geometry object) with one material, with colour, visibility, a
// render category, the transform state it is drawn under, light zones, texture transforms,
// per-submodel shader constants and the model transforms its vertex groups follow.
//
//   Creation    GrModelCreate, GrModelCreateMerged, GrModelCreateInstanced, GrModelClone, IGrModelCreate
//   Settings    GrModelSetColor, GrModelSetSubmodelColor, GrModelSetAlpha, GrModelSetVisible,
//               GrModelSetSubmodelVisible, GrModelSetTag, GrModelSetCategory, GrModelSetMaterial,
//               GrModelSetSubmodelMaterial, GrModelSetGeometry, GrModelSetSubmodelGeometry,
//               GrModelSetSubmodelConstant, GrModelSetFrustum, GrModelSetFrustumArray,
//               GrModelSetLightZone, GrModelSetCurrentLightZone, GrModelSetTexTransform,
//               GrModelSetTexArray, GrModelCache, GrModelUncache
//   Transforms  GrModelSetTransform, GrModelLoadTransform, IGrModelResetTransform,
//               IGrModelGetWorldTransform, IGrModelGetSubmodelTransforms, IGrModelGetCombinedBounds
//   Ray test    GrModelIntersectRay
//   Rendering   GrDeviceRenderModels (sort buckets and draw batches)
//   Shapes      GrBuildQuadModel, GrBuildDiscModel, GrBuildRingModel
//   Callbacks   DdiModelGetTag (slot 19), DdiFrustumGetSubmodelMatrix (39),
//               DdiModelGetSubmodelMatrix (40), DdiModelGetGroupMatrices (41),
//               DdiModelGetTexArrays (42), DdiModelGetTexTransforms (43),
//               DdiModelGetGroupMatrices3x4 (called by the back ends directly)
//
// Models are made and used on the game thread of the interactive context only. A model queued
// for rendering (between GrDeviceRenderModels and the device's next flush) or held by a frame
// content cache must not be closed, and its frustum, light zones, geometry and materials must not
// change while it is queued.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatrix.h"

constexpr u32 GR_HANDLE_KEY_MODEL = HandleKey("grmd");

// Flags of GrDeviceRenderModels.
constexpr u32 GR_RENDER_KEEP_DISTANCES = 0x1;  // keep the nearest distances of the previous call
constexpr u32 GR_RENDER_ONLY_LAST_SORT = 0x2;  // only sort order 16; without it 16 is skipped
constexpr u32 GR_RENDER_ONLY_OPAQUE    = 0x4;  // only sort orders 1-3
constexpr u32 GR_RENDER_SKIP_OPAQUE    = 0x8;  // skip sort orders 1-3

// Flags of GrModelIntersectRay.
constexpr u32 GR_RAY_SKIP_EXCLUDED = 0x1;  // skip submodels whose shader flags have 0x4000000

class CIGrModel;
class CIGrMaterial;
class CIGrIdObject;

// ---- Creation ----------------------------------------------------------------------------------------
// geometry[i]: a geometry set or dynamic geometry handle (key 'grgm'); visible and argbColor may be
// null (all 1, all 0xFFFFFFFF). Asserts "PropIsInteractive()", "geoset", "material".
HGrModel GrModelCreate(u32 submodelCount, const HGrGeoset* geometry, const HGrMaterial* material, const u32* visible,
                       const u32* argbColor);
// Bakes single-group geometry sets, each placed by its world rows and texture rows, into one new
// geometry set and a one-submodel model of it. Null when the sets hold more than 65,536 vertices
// together, or more indices than one block holds (logged).
HGrModel GrModelCreateMerged(u32 count, const HGrGeoset* geosets, HGrMaterial material,
                             const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                             const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                             const float (*yTextureTransform)[3], u32 texCoordModes);
// count instances of geometry sets drawn with one material, each placed by its world rows and
// texture rows, as one model: the instances are baked into one geometry set (as GrModelCreateMerged
// does); flags are the texture-coordinate modes, a nibble per set k: 1 fills set k with the
// instance's world position (x, y) where the set has none, 2 zeroes it. Null when the instances
// hold more than 65,536 vertices, or more indices than one block holds, together (logged).
HGrModel GrModelCreateInstanced(u32 count, const HGrGeoset* geosets, HGrMaterial material,
                                const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                                const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                                const float (*yTextureTransform)[3], u32 flags);
HGrModel GrModelClone(HGrModel model);  // tag and category 0, its own copy of the second light zone
// Objects instead of handles; one reference, no handle.
CIGrModel* IGrModelCreate(u32 submodelCount, CIGrIdObject* const* geometry, CIGrMaterial* const* material,
                          const u32* visible, const u32* argbColor);
CIGrModel* IGrModelFromHandle(HGrModel model);  // asserts as every model call does
HGrModel   IGrModelMakeHandle(CIGrModel* model);  // a new handle with a reference of its own
void       IGrModelRelease(CIGrModel* model);
void       IGrModelSetCategory(CIGrModel* model, u32 category);

// ---- Settings ------------------------------------------------------------------------------------------
void GrModelSetColor(HGrModel model, const u32* argb);
void GrModelSetSubmodelColor(HGrModel model, u32 submodel, const u32* argb);
void GrModelSetAlpha(HGrModel model, u8 alpha);
void GrModelSetVisible(HGrModel model, u32 visible);
void GrModelSetSubmodelVisible(HGrModel model, u32 submodel, u32 visible);
void GrModelSetTag(HGrModel model, u32 tag);
void GrModelSetCategory(HGrModel model, u32 category);  // 0..31
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
void GrModelSetSubmodelMaterial(HGrModel model, u32 submodel, HGrMaterial material);
void GrModelSetGeometry(HGrModel model, u32 count, const HGrGeoset* geometry);  // the first count submodels
void GrModelSetSubmodelGeometry(HGrModel model, u32 submodel, HGrGeoset geometry);
void GrModelSetSubmodelConstant(HGrModel model, u32 submodel, u32 key, const float value[4]);
void GrModelSetFrustum(HGrModel model);  // the current transform state
void GrModelSetFrustumArray(u32 count, const HGrModel* models);
// Each model holds the zone (null: none, so the current zone lights it when drawn); a bad zone
// handle asserts "zonePtr".
void GrModelSetLightZone(u32 count, const HGrModel* models, HGrLightZone zone);
void GrModelSetCurrentLightZone(u32 count, const HGrModel* models);  // the current zone, which may be none
void GrModelSetTexTransform(HGrModel model, u32 index);  // the texture stack's top
void GrModelSetTexArray(HGrModel model, u32 index);      // the texture-array stack's top
void GrModelCache(u32 count, const HGrModel* models);
void GrModelUncache(u32 count, const HGrModel* models);

// ---- Model transforms ----------------------------------------------------------------------------------
// Stores the world stack's top as model transform index; an invalid matrix becomes the identity
// (logged). 1 when the matrix was taken as it is.
int  GrModelSetTransform(HGrModel model, u32 index);
void GrModelLoadTransform(HGrModel model, u32 index);  // into the world stack
void IGrModelResetTransform(CIGrModel* model, u32 index);
const GrMatrix* IGrModelGetWorldTransform(CIGrModel* model, u32 index);
void IGrModelGetSubmodelTransforms(CIGrModel* model, u32 submodel, u32* count, const GrMatrix** matrices);
void IGrModelGetCombinedBounds(CIGrModel* model, u32* count, const float (**spheres)[4]);

// The nearest contact along a ray (r 0) or cone (slope r) with the visible submodels, below *dist;
// direction must be a unit vector (else "Invalid unit vector"). 1 when *dist was lowered.
int GrModelIntersectRay(HGrModel model, const Vec3* origin, const Vec3* direction, float r, float* dist, u32 flags);

// ---- Queries ---------------------------------------------------------------------------------------------
u32  IGrModelGetTag(const CIGrModel* model);
u32  IGrModelGetSubmodelCount(const CIGrModel* model);
CIGrIdObject* IGrModelGetSubmodelGeometry(const CIGrModel* model, u32 submodel);
void IGrModelGetTexArrays(const CIGrModel* model, u32* count, const GrMatrix** data);
void IGrModelGetTexTransforms(const CIGrModel* model, u32* count, const GrMatrix** data);

// ---- Rendering -------------------------------------------------------------------------------------------
// Gathers the visible submodels of the models into the 17 sort buckets, sorts each bucket and
// queues DDI_CMD_DRAW_BATCH records on the device (null: the default device).
void GrDeviceRenderModels(HGrDevice device, u32 modelCount, const HGrModel* models, u32 flags);
// The render-list hook: every model queued on the device lets go of its render reference, and the
// copies of the queued draws' constants are given up.
void IGrModelReleaseRenderList(u32 deviceId);

// ---- Shapes ------------------------------------------------------------------------------------------------
HGrModel GrBuildQuadModel(const float rect[4], float z, u32 texCoordMode, HGrMaterial material);
HGrModel GrBuildDiscModel(const float center[3], float radius, u32 rings, u32 texCoordMode, HGrMaterial material);
HGrModel GrBuildRingModel(const float position[3], float radius, const float heightRange[2], u32 rings,
                          HGrMaterial material);

// ---- Core callbacks ---------------------------------------------------------------------------------------
u32  DdiModelGetTag(u32 modelId);
void DdiFrustumGetSubmodelMatrix(u32 frustumId, u32 modelId, u32 submodel, const float (**out)[4]);
void DdiModelGetSubmodelMatrix(u32 modelId, u32 submodel, const GrMatrix** out);
void DdiModelGetGroupMatrices(u32 modelId, u32 submodel, u32* count, const float** out);
void DdiModelGetTexArrays(u32 modelId, u32 count, const u32* indices, const float** out);
void DdiModelGetTexTransforms(u32 modelId, u32 count, const u32* indices, const u32* is3d, const float** out);
void DdiModelGetGroupMatrices3x4(u32 modelId, u32 submodel, u32* count, const float** out);
