// Materials as the graphics core's own modules use them: material objects without handles, the
// queries that models and the device ask, and the texture-set callback of the back ends. The
// handle entry points are in Gr.h; the objects themselves in GrMaterialPriv.h.
//
//   Objects     GrMaterialCreateObject, IGrMaterialFromHandle, IGrMaterialAddRef, IGrMaterialRelease
//   Queries     GrMaterialGetRenderInfo, GrMaterialGetTexArrayRange, GrMaterialGetTexTransformRange,
//               GrMaterialIsValid, GrMaterialIsReady, GrMaterialUseTextures
//   Flags       GrMaterialFlagsToShaderFlags, GrMaterialFlagsToBinaryShaderFlags, GrMaterialResolveSortOrder
//   Callback    DdiMaterialGetTextures (core callback slot 0)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

class CIGrMaterial;
class CIGrTexture;

// As GrMaterialCreate on texture objects, without the layer checks and without dropping layers
// below a LOAD: a material with one reference for the caller (fonts, debug layers).
CIGrMaterial* GrMaterialCreateObject(u32 layerCount, CIGrTexture* const* textures, const u32* texOp,
                                     const u32* texFlags, const s32* texArray, const s32* texTransform, u32 flags,
                                     u32 sortOrder);
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);  // no new reference; asserts "ptr"
void          IGrMaterialAddRef(CIGrMaterial* material);
void          IGrMaterialRelease(CIGrMaterial* material);

// The queries run a material-data material's setup first, while it has not run.
// Asserts "m_sortOrder != GR_SORT_DEFAULT" and "m_shader".
void GrMaterialGetRenderInfo(CIGrMaterial* material, u32* shaderId, u32* shaderFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder);
u32  GrMaterialGetTexArrayRange(CIGrMaterial* material);
u32  GrMaterialGetTexTransformRange(CIGrMaterial* material);
bool GrMaterialIsValid(CIGrMaterial* material);
// False when not valid; true without GR_MATERIAL_WAIT_FOR_TEXTURES; false while the setup has not
// run; else true once every texture of the set is loaded (the set then remembers it).
bool GrMaterialIsReady(CIGrMaterial* material);
// Refreshes the set's texture ids and marks them used on the device, those the shader uses at
// that shader quality (GetQualityValue), with the distance as depth.
void GrMaterialUseTextures(CIGrMaterial* material, u32 deviceId, u32 shaderQuality, float distance);

// The shader flags of material flags for layer, pass and program shaders: anisotropy, depth, one
// cull mode, at most one stencil mode, 0x10000 only without a stencil flag, sort order 1.
u32 GrMaterialFlagsToShaderFlags(u32 materialFlags, u32 sortOrder);
// The reduced mapping of material-data materials: flags & 0xFFFFFF must hold none of 0x718418
// ("!(materialFlags & invalidFlags)"); 0x1, 0x20, 0x40, 0x80 and 0x4000 become 0x2, 0x80, 0x100,
// 0x10 and 0x1000.
u32 GrMaterialFlagsToBinaryShaderFlags(u32 materialFlags);
// The sort order a material gets: GR_SORT_DEFAULT chooses by the stencil flags and translucency;
// an order unfit for a translucent or opaque shader is logged (Error) and replaced by 11 or 2.
// Asserts "sortOrder < GR_SORTS".
u32 GrMaterialResolveSortOrder(u32 sortOrder, u32 materialFlags, u32 shaderFlags);

// Core callback slot 0: the texture set's DDI ids, read again when the texture module's change
// stamp moved since the last read. A missing set logs and asserts "ptr".
void DdiMaterialGetTextures(u32 textureSetId, u32* count, const u32** textureIds);

u32 IGrMaterialGetLiveCount();    // live material objects (tests)
u32 IGrTextureSetGetLiveCount();  // live texture sets (tests)
