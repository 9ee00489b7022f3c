// Models: instances of model files the game creates, links, places, animates and draws.
//
//   Creation    ModelCreate (HModel from a ModelDesc), ModelCreateComposite, ModelSetGeometryFiles,
//               ModelSetGeometryFileIds, ModelAdvanceTime (the model clock),
//               ModelSetKeepUnused, ModelShutdown, ModelGetTime
//   Queries     ModelIsSkeletal, ModelIsAnimated, ModelGetFileName, ModelGetFileFlags,
//               ModelGetSkeletonFileFlags, ModelGetAttachKey, ModelGetFileScale, ModelGetBounds,
//               ModelGetActionPointKeys, ModelGetActionPoints, ModelGetFocusPoint, ModelGetCamera,
//               ModelGetSoundFiles,
//               ModelGetBlitTexture, ModelUpdateBlitTexture
//   Settings    ModelSetRenderLayer, ModelSetOpacity, ModelSetImpostorDistance, ModelLink, ModelUnlink
//   Placing     ModelSetPosition (two forms), ModelSetPositionOnly, ModelSetScale, ModelGetScale,
//               ModelMakeOrientation, ModelSetWind, ModelSetSoundKeyValue, ModelStopClouds
//   Rendering   ModelRender; the view stack ModelViewSet, ModelViewPush, ModelViewPop;
//               ModelDisableImpostors, ModelForceFullLod, ModelForceMaterialsReady
//   Sequences   ModelPlaySequence, ModelPlaySequenceByKey, ModelBlendSequence, ModelGetSequenceRange,
//               ModelGetSequenceInfo, ModelGetSequenceEvents, ModelGetSequenceKeys,
//               ModelSetSequenceFallbacks, ModelPlayDeformerSequence, ModelSetDeformerSequencePos,
//               ModelStopDeformerSequence, ModelSetDeformerWeight
//   Collision   ModelGetCollisionGeoset, ModelCollideRay, ModelGetCollisionHeight,
//               ModelOpenCollisionData, ModelReadFileInfo, ModelReadCollisionPlanes
//   Map queries ModelQueryAltitude, ModelIntersectLayer; the map features' settings
//               ModelSetDebugModel, ModelSetRenderMode, ModelSetTextureView, ModelSetCullDistance and
//               their getters;
//               ModelGetClusterInfo
//   Preload     ModelPreload
//   Materials   ModelSetMaterialMode, ModelGetMaterialMode, ModelAddEffect, ModelRemoveEffect
//   Views       ModelSetVector, ModelGetVector, ModelGetDefinitionFlags, ModelGetFadeTime,
//               ModelGetLinkScale, ModelSetOption
//
// A model instance references the two loaded definitions of its file (geometry and skeleton, kept
// in the definition cache) and owns one render model of the graphics core. A file without
// content or without sequences gives a placeholder ring. The model clock counts 1/100000 s and
// wraps after about six hours (compare its values by signed differences). Game thread only; the
// reference counts of instances are atomic.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HModel);

constexpr u32 MODEL_NUM_TEX_BLITIDS = 6;

// Creation flags (ModelDesc::flags).
constexpr u32 MODEL_CREATE_BLIT_ONLY       = 0x01;
constexpr u32 MODEL_CREATE_NO_IMPOSTOR     = 0x02;
constexpr u32 MODEL_CREATE_NO_SOUNDS       = 0x04;
constexpr u32 MODEL_CREATE_SOUND_ALT       = 0x08;
constexpr u32 MODEL_CREATE_FULL_LOD        = 0x10;
constexpr u32 MODEL_CREATE_IMMEDIATE       = 0x20;
constexpr u32 MODEL_CREATE_IMPOSTOR_OPTION = 0x40;
constexpr u32 MODEL_CREATE_CUBE_BLITS      = 0x80;

// Link flags of ModelLink.
constexpr u32 MODEL_LINK_SKELETON     = 0x01;
constexpr u32 MODEL_LINK_OWN_OPACITY  = 0x02;
constexpr u32 MODEL_LINK_ALWAYS_DRAW  = 0x04;
constexpr u32 MODEL_LINK_ORIENTED     = 0x08;
constexpr u32 MODEL_LINK_OWN_SEQUENCE = 0x10;

// Caller render flags of ModelRender (handed down to linked models).
constexpr u32 MODEL_RENDER_IMPOSTOR_NO_SPLIT = 0x01;
constexpr u32 MODEL_RENDER_KEEP_LOD          = 0x02;  // and no cloth simulation
constexpr u32 MODEL_RENDER_HIDE_CLOUDS       = 0x04;
constexpr u32 MODEL_RENDER_NO_SUBMIT         = 0x08;
constexpr u32 MODEL_RENDER_HIDE_GEOSETS      = 0x10;

// Play flags of the sequence calls.
constexpr u32 MODEL_SEQ_FROM_END      = 0x01;
constexpr u32 MODEL_SEQ_NO_BLEND      = 0x02;
constexpr u32 MODEL_SEQ_ONCE          = 0x04;
constexpr u32 MODEL_SEQ_FROZEN        = 0x08;
constexpr u32 MODEL_SEQ_KEEP_POSITION = 0x10;

struct ModelDesc {
    const char16_t*   fileName;      // a path or a two-character archive file-id path; not null
    const Vec3*       position;      // not null
    u32               flags;         // MODEL_CREATE_*
    const HGrTexture* blitTextures;  // null or MODEL_NUM_TEX_BLITIDS handles (any null); each is duplicated
};

struct ModelSequenceInfo {
    u32   key;
    float duration;  // seconds
    float value;
};

struct ModelSeqEventInfo {
    float time;  // seconds
    u32   key;
};

// ---- Creation and the clock ---------------------------------------------------------------------------
HModel ModelCreate(ModelDesc desc);      // loads (or finds) the file's definitions and builds; asserts "fileName"
void   ModelAdvanceTime(float seconds);  // the model clock; completes preloads, purges expired definitions
// A model of its own copy of a skeleton file and a geometry combined from geometry files (set
// with ModelSetGeometryFiles; the placeholder ring until then). Asserts "skelFileName".
HModel ModelCreateComposite(const char16_t* skelFileName, const Vec3* position, u32 flags,
                            const HGrTexture* blitTextures);
// Rebuilds a composite model from count geometry files combined into one geometry; the models
// linked at its action points stay attached by the points' keys. fileFlags (optional, count
// words) gets the file flags of each geometry file, 0 for a file the combination left out.
void   ModelSetGeometryFiles(HModel model, u32 count, const char16_t* const* names, u32* fileFlags);
void   ModelSetGeometryFileIds(HModel model, u32 count, const u32* fileIds, u32* fileFlags);
u32    ModelGetTime();                   // the model clock (1/100000 s, wrapping)
void   ModelSetKeepUnused(u32 keep);     // 0: the last instance's end destroys every unused definition
void   ModelShutdown();                  // ends preloading, destroys every unused definition

// ---- Queries ------------------------------------------------------------------------------------------
u32   ModelIsSkeletal(HModel model);  // 1 for a valid model (content and sequences)
u32   ModelIsAnimated(HModel model);  // 1 once its skeleton has been evaluated
void  ModelGetFileName(HModel model, char16_t* buffer, u32 chars);
u32   ModelGetFileFlags(HModel model);
u32   ModelGetSkeletonFileFlags(HModel model);
u32   ModelGetAttachKey(HModel model);  // the action-point key this model hangs on, 0 if none
float ModelGetFileScale(HModel model);  // the skeleton's scale value, 1.0 when it is 0
void  ModelGetBounds(HModel model, u32 slot, float* a, float* b, float* c);  // slot 0..2
void  ModelGetActionPointKeys(HModel model, TArray<u32>* keys);
void  ModelGetActionPoints(HModel model, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions);
u32   ModelGetFocusPoint(HModel model, u32 kind, Vec3* position, float* radius);
// The last camera of key at the current sequence time; (0, 0, 0), a quarter turn about x and 1.0
// without one. The file's cameras are read at the first call.
void  ModelGetCamera(HModel model, u32 key, Vec3* position, float rotation[4], float* value);
void  ModelGetSoundFiles(HModel model, u32 key, TArray<const char16_t*>* files);  // paths stay the skeleton's
void  ModelGetBlitTexture(HModel model, u32 slot, HGrTexture* instanceTex, HGrTexture* secondTex);
void  ModelUpdateBlitTexture(HModel model, u32 slot);
// Replaces the model's blit texture of slot (below MODEL_NUM_TEX_BLITIDS; null empties it) and
// rebuilds its materials.
void  ModelSetBlitTexture(HModel model, u32 slot, HGrTexture texture);
// Material value index 0..3: 0 the re-colouring colour of effects, 3 the plain colour; 1.
u32   ModelSetMaterialValue(HModel model, u32 index, const float value[4]);

// ---- Settings and links ---------------------------------------------------------------------------------
void ModelSetRenderLayer(HModel model, u32 layer);   // 0..31
void ModelSetOpacity(HModel model, u32 opacity);     // low 8 bits; valid models only
void ModelSetImpostorDistance(HModel model, float distance);
void ModelLink(HModel parent, u32 key, HModel child, u32 linkFlags);  // at the first action point of key
void ModelUnlink(HModel parent, u32 key, HModel child);

// ---- Placing ------------------------------------------------------------------------------------------
u32   ModelSetPosition(HModel model, const Vec3* position, const Vec3* forward, const Vec3* up);  // 0
void  ModelSetPosition(HModel model, const Vec3* position, const Vec3* forward);
void  ModelSetPositionOnly(HModel model, const Vec3* position);
void  ModelSetScale(HModel model, float scale);  // asserts "scale>0" and "scale<10000.0f"
float ModelGetScale(HModel model);
void  ModelMakeOrientation(const Vec3* position, const Vec3* forward, const Vec3* up, float scale, float row0[4],
                           float row1[4], float row2[4]);
void  ModelSetWind(const Vec3* wind);
void  ModelSetSoundKeyValue(HModel model, u32 key, u32 value);
float ModelStopClouds(HModel model, u32 stop);  // the longest particle time left (seconds), children included

// ---- Rendering ------------------------------------------------------------------------------------------
// Advances the model by seconds, evaluates it and appends its render models to list (null: only
// advance); flags MODEL_RENDER_*.
void ModelRender(HModel model, float seconds, TArray<HGrModel>* list, u32 flags);
void ModelViewSet(float ex, float ey, float ez, float dx, float dy, float dz);  // the top view entry
void ModelViewPush();  // a copy of the top; at most 9 entries
void ModelViewPop();   // the bottom entry is never removed
i32  ModelDisableImpostors(u32 disable);  // nesting counter: +1 (returns 1) or -1 (returns -1)
void ModelForceFullLod(u32 force);        // nesting counter: level of detail 0 while above zero
void ModelForceMaterialsReady(bool force); // nesting counter: materials count as ready (no fade-in) while above zero

// ---- Sequences ------------------------------------------------------------------------------------------
void ModelPlaySequence(HModel model, u32 seqIndex, u32 flags);
void ModelPlaySequenceByKey(HModel model, u32 key, u32 flags);
void ModelBlendSequence(HModel model, float startOffset, float blendTime, float rampInTime, float rampOutTime,
                        float blendRatio, u32 seqIndex);
void ModelGetSequenceRange(HModel model, u32 key, u32* seqCount, u32* seqStartIndex);
void ModelGetSequenceInfo(HModel model, u32 index, ModelSequenceInfo* data);  // {0, 0, 0} without sequences
const ModelSeqEventInfo* ModelGetSequenceEvents(HModel model, u32 index, u32* count);  // null beyond the table
void ModelGetSequenceKeys(HModel model, TArray<u32>* sequenceArray);
void ModelSetSequenceFallbacks(u32 count, const u32 (*pairs)[2]);  // once; fallback 0xFFFFFFFF ends a search
// Plays the first sequence of key on the bones of its deformer group, blended over the main
// sequence by weight (0..1); logged (Debug) when the key or its group is missing.
void ModelPlayDeformerSequence(HModel model, u32 key, float weight, u32 flags);
void ModelSetDeformerSequencePos(HModel model, u32 key, float position);  // 0..1 of the sequence
void ModelStopDeformerSequence(HModel model, u32 key);
void ModelSetDeformerWeight(HModel model, u32 key, float weight);  // 0..1; nothing while it does not play

// ---- Collision ------------------------------------------------------------------------------------------
struct ModelCollisionShape {  // a 16-byte record of chunk 4004
    u32 words[4];
};
struct ModelBoundingCylinder {  // a 16-byte record of chunk 4007
    u32   slot;
    float v[3];
};
// The triangles of collision geoset layer (1-based) under a vertical sweep of radius at position,
// placed as the model is: 1 with *changed 1 when *geoset was replaced (null: nothing met),
// 0 when the triangles hash to *checksum.
u32   ModelGetCollisionGeoset(HModel model, const Vec3* position, u32 layer, float radius, HGrGeoset* geoset,
                              u32* checksum, u32* changed);
// The first collision geoset met below *distance: its 1-based layer (0 none); 1 on a hit.
u32   ModelCollideRay(HModel model, const Vec3* origin, const Vec3* direction, float radius, float* distance,
                      u32* layer);
u32   ModelGetCollisionHeight(HModel model, const Vec3* position, u32 layer, float radius, float* height);
// The collision container: stream 11 of an archive id (rebloated when missing) or the loose file.
HFile ModelOpenCollisionData(const char16_t* fileName, u32* error);
void  ModelReadFileInfo(HFile file, u32* skeletonClassFlags, u32* geometryClassFlags,
                        TArray<ModelCollisionShape>* shapes, TArray<ModelBoundingCylinder>* cylinders);
// Chunk 4011: a flags value, a plane count and the planes of each group; a group of an unknown
// kind is skipped with its planes, reading stops at the first group that does not fit.
void  ModelReadCollisionPlanes(HFile file, TArray<u32>* flags, TArray<u32>* planeCounts, TArray<Plane>* planes);

// ---- What the map features ask --------------------------------------------------------------------------
// The height of collision layer (1-based) under point, swept with radius maximum from 12000 above
// (ModelGetCollisionHeight); nonzero when the layer lies under the point.
u32 ModelQueryAltitude(HModel model, const Vec3* point, u32 layer, float maximum, float* height);
// The first collision layer the ray meets below *distance (ModelCollideRay with radius maximum):
// 1 with the 1-based layer and the distance.
u32 ModelIntersectLayer(HModel model, const Vec3* origin, const Vec3* direction, float maximum, float* distance,
                        u32* layer);
// The debug model drawn with the model (ModelSetDebugModel; the map features call it its render
// mode): 0 none, 1 collision shapes, 2 geosets with path outlines, 3 both, 4 flat path
// outlines, 5 normals, 6 bone influences, 7 and 8 bounds, 9 emitters, 10 sound ranges. 1 when a
// model was built (5 and 6 also when there is nothing to show). Its texture view: 0 its own
// materials, 1 the mip-level view, 2 the overlay coloured by its submodel count (other values
// do nothing).
u32   ModelSetDebugModel(HModel model, u32 type);
void  ModelSetRenderMode(HModel model, u32 mode);
u32   ModelGetRenderMode(HModel model);
void  ModelSetTextureView(HModel model, u32 mode);
u32   ModelGetTextureView(HModel model);
// The distance beyond which the model is not drawn: +infinity never, 0 the model's default. Kept
// with the instance; the instance draws at every distance yet (docs/stand-ins.md).
void  ModelSetCullDistance(HModel model, float distance);
float ModelGetCullDistance(HModel model);
// Clusters of simple models: per file its geoset (a new handle, or null when the file does not
// load or cannot be clustered: one geoset, one single-layer material, logged), the index of its
// texture among the distinct `textures` (0 for a file without a geoset; MODEL_CLUSTER_NO_TEXTURE
// for one whose model names no usable texture; the unused entries set to null, each texture a new
// handle), and its flags (bit 0: geometry class flag 0x1000; bit 1: the geoset's vertex format has
// bits 0x300). Every array holds fileNameCount entries.
constexpr u32 MODEL_CLUSTER_NO_TEXTURE = 0xFFFFFFFFu;
void  ModelGetClusterInfo(u32 fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets, u32* textureCount,
                          u32* textureIndices, HGrTexture* textures, u32* clusterFlags);

// ---- Preload ------------------------------------------------------------------------------------------
int  ModelPreload(const char16_t* path);  // 1 ready (or not applicable), 0 while the file is read

// ---- What the agent views ask -----------------------------------------------------------------------
void  ModelSetVector(HModel model, u32 index, const float vector[4]);  // shader vector 0..3 (1, 2: a beam's ends; 3: team colour)
void  ModelGetVector(HModel model, u32 index, float vector[4]);
u32   ModelGetDefinitionFlags(HModel model);   // the skeleton definition's flag word (bit 8: tilts with the ground)
float ModelGetFadeTime(HModel model, u32 which);  // seconds the model still needs to fade out; 0 (stand-in)
void  ModelSetFadeTimeForTest(float (*proc)(HModel model, u32 which));  // null: the stand-in's 0
// The link scale of the model's definition, 1.0 when the definition sets none: the model files
// have no field for one, so every definition sets none.
float ModelGetLinkScale(HModel model);
// A keyed option of the model's animation state (kept with the model; 0 when never set).
void  ModelSetOption(HModel model, u32 key, u32 value);
u32   ModelGetOptionForTest(HModel model, u32 key);

// ---- Materials --------------------------------------------------------------------------------------------
// 0 or 1; a change first destroys the material sets no model holds (game thread only).
void ModelSetMaterialMode(u32 mode);
u32  ModelGetMaterialMode();
// Effect ids 1..255 of the model-effects file: up to four a model, the largest kept; the model's
// materials are rebuilt for the new list. Models without a valid skeleton ignore them.
void ModelAddEffect(HModel model, u32 id);     // asserts "id<=255"
void ModelRemoveEffect(HModel model, u32 id);  // asserts "id<=255"
