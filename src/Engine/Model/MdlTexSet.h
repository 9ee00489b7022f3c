// Material sets of model geometries: the textures a geometry's materials name, and the sets of
// materials model instances draw with, shared per (key, blit textures, build flags), aged out ten
// seconds of model time after their last user (private to the model module).
//
//   Textures  MdlTexResolvePath, MdlTexResolveModelPath, MdlTexLoadTextures, MdlTexLayerTexture
//   Binding   MdlTexBind: track keys and texture transforms of a geometry bound to a skeleton
//   Sets      ModelMtlSet, MdlTexBuildMtlSet, MdlTexReleaseMtlSet, MdlTexAge, MdlTexPurge, MdlTexShutdown
//   Effects   MdlTexAddEffect, MdlTexRemoveEffect
//   Tests     MdlTexSetCountForTest, MdlTexUnreferencedCountForTest
//
// Game thread only.
#pragma once

#include "Engine/Model/MdlTexEffect.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"

#include <list>
#include <string>
#include <vector>

constexpr u32 MDL_MTL_KEY_TRANSLUCENT = 1;
constexpr u32 MDL_MTL_KEY_CAPTURE     = 2;
constexpr u32 MDL_MTL_KEY_OVERLAY     = 0xFFFFFFFE;
constexpr u32 MDL_MTL_KEY_MIP_LEVELS  = 0xFFFFFFFF;
constexpr u32 MDL_MTL_AGE_UNITS       = 1000000;  // ten seconds of model time

struct ModelMtlSet {
    ModelGeometry*           geom = nullptr;
    u32                      key = 0;
    HGrTexture               blitTexs[MODEL_NUM_TEX_BLITIDS] = {};  // compared, not owned
    // The textures blitTexs named at the build, held and compared too: a handle value closed by
    // its model is used again for other objects, which must not find the set.
    CRefObject*              blitObjects[MODEL_NUM_TEX_BLITIDS] = {};
    u32                      buildFlags = 0, resultFlags = 0;
    std::vector<HGrMaterial> mtls;  // layered materials first, then binary ones
    // Per material: the effects file's binary entry used (binary materials under an effect), and
    // the range [constBegin, constEnd) of its entries in animConsts.
    std::vector<const u8*>   entries;
    std::vector<u32>         constBegin, constEnd;
    std::vector<u32>         animConsts;  // indices into the geometry's binary constants
    const MdlEffectTable*    effectTable = nullptr;  // the table the set was built against
    const u8*                effectData = nullptr;
    u32                      effectGeneration = 0;  // the table's generation then: entries are stale after it
    u32                      refCount = 1;
    u32                      releaseTime = 0;
    bool                     unreferenced = false;
    std::list<ModelMtlSet*>::iterator unrefAt;
};

struct ModelMtlSets {
    std::vector<HGrTexture>  baseTexs;  // one per texture path, loaded on demand
    HGrTexture               blitSources[MODEL_NUM_TEX_BLITIDS] = {};
    HGrTexture               blitSeconds[MODEL_NUM_TEX_BLITIDS] = {};
    std::vector<HGrTexture>  debugTexs;  // mip-tinted, one per texture path, loaded on demand
    std::list<ModelMtlSet*>  m_lMtls;
};

// The material side of a geometry, made on first use.
ModelMtlSets* MdlTexSetsOf(ModelGeometry* geom);

// A texture or material path of the geometry's file made usable: an archive model's path must be
// an archive-id path or relative without ".."; a loose model's relative path is joined to its
// folder. False: the path names nothing.
bool       MdlTexResolvePath(const ModelGeometry* geom, const std::u16string& path, std::u16string* out);
// The same for a model file name; null names no folder (the path is taken as it is).
bool       MdlTexResolveModelPath(const char16_t* modelFileName, const std::u16string& path, std::u16string* out);
// The texture a layer draws with: the missing-path texture for a path index outside the table,
// the model's blit texture of its slot, else the geometry's own (missing-path when not loaded).
HGrTexture MdlTexLayerTexture(ModelGeometry* geom, const HGrTexture* blitTexs, u32 fileRef, u32 blitWord);
// Binds the geometry's colour-track keys, texture-transform hashes and animated constants to the
// skeleton's tracks and texture animations, once per geometry (its first build).
void       MdlTexBind(ModelGeometry* geom, ModelSkeleton* skel);
// Loads what the geometry's layers name (textures by path, blit sources and second textures) and
// fills the empty blit slots of blitTexs that the layers use with modifiable 2-D textures; a slot
// whose layer names a cube map (drawn as the path's own texture) or no usable path stays empty.
void       MdlTexLoadTextures(ModelGeometry* geom, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], u32 modelFlags);
// Finds or builds the set for key; releases the caller's former set (its result flags leave
// *modelFlags), stores the new one and ORs its result flags in. Asserts "blitTexs".
void       MdlTexBuildMtlSet(ModelGeometry* geom, u32 key, const HGrTexture* blitTexs, u32 texTransformIndex,
                             ModelMtlSet** set, u32* modelFlags);
void       MdlTexReleaseMtlSet(ModelGeometry* geom, ModelMtlSet* set);
void       MdlTexAge(u32 units);  // the module clock; at bit 31 every unreferenced set goes
void       MdlTexPurge();         // destroys every unreferenced set
void       MdlTexShutdown();      // purges, empties the effect tables, closes the shared defaults
u32        MdlTexSetCountForTest(const ModelGeometry* geom);
u32        MdlTexUnreferencedCountForTest();

struct CModelInstance;
// The effect-id list of a model: the opaque set rebuilt for the new key, the effect constants
// applied, and on add the re-colouring and the sphere transform the set asks for; then the
// submodels are given their materials. Nothing on a model without a valid skeleton or when the
// list does not change.
void MdlTexAddEffect(CModelInstance* inst, u32 id);
void MdlTexRemoveEffect(CModelInstance* inst, u32 id);
// The geoset submodels' materials: the translucent set while the model fades (alpha below 255)
// and no effect re-colours it, else the opaque set.
void MdlTexAssignMaterials(CModelInstance* inst);
// Every geoset submodel in the colour of material value 0 (opaque).
void MdlTexRecolour(CModelInstance* inst);
// The material display mode of a model: 0 its own materials (the set of its effect key), 1 the
// mip-level view, 2 the overlay material with the geosets and cloths coloured by the geometry's
// submodel count (re-colour mode set). The set is rebuilt and the submodels take it; other modes
// give 0.
u32  MdlTexSetDisplayMode(CModelInstance* inst, u32 mode);
// The colour of display mode 2 for a geometry of n submodels.
u32  MdlTexCountColour(u32 n);
// The named constants of the effects file's binary entries of set on the geoset submodels.
// Asserts "iMtls&&m_iOpaqueMtls".
void MdlTexApplyEffectConstants(CModelInstance* inst, const ModelMtlSet* set);
// 1 when every geoset submodel's material of the opaque set is ready (always while materials
// are forced ready).
u32  MdlTexMaterialsReady(const CModelInstance* inst);
// Material value index 0..3 (asserts "No valid case for switch variable 'param'"); on a valid
// model value 0 re-colours (with an effect that re-colours) and value 3 marks the colours changed.
void MdlTexSetValue(CModelInstance* inst, u32 index, const float value[4]);
// Replaces blit texture slot (asserts "blitTexId<MODEL_NUM_TEX_BLITIDS"): both sets rebuilt.
void MdlTexSetBlitTexture(CModelInstance* inst, u32 slot, HGrTexture texture);
