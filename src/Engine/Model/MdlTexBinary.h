// Binary materials of model geometries: a material file in the graphics core's material format with
// the material's textures and texture-transform values, and its replacement under effect keys by the
// effects file's own material files.
//
//   Loading   MdlTexLoadBinaryMaterial
//   Builders  MdlTexMakeBinaryMaterial, MdlTexMakeDebugBinaryMaterial
//   Entries   MdlEffectEntry (the effects file's binary entry of one key and material)
//   Tests     MdlTexSetMaterialFileProcForTest
//
// Every builder returns a usable material: what cannot be resolved (no effect record, no entry, a
// path outside the art root or climbing out of the model's archive) gives a new handle of the
// fallback material with its message. Game thread only.
#pragma once

#include "Engine/Model/MdlTexEffect.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"

#include <string>

// The material file of a model file (null: no directory) with its textures (never null) and
// texture-transform values; material flag 0x4000 is added in material mode 0. A path that names
// nothing usable (see MdlTexResolveModelPath) gives the fallback material (logged, Error).
HGrMaterial MdlTexLoadBinaryMaterial(const char16_t* modelFileName, const char16_t* mtlFileName, u32 texCount,
                                     const HGrTexture* textures, u32 transformCount, const u32* transforms, u32 flags);

// Binary material `index` of the geometry for a material-set key (0, 1, 2 or an effect list):
// its own file without a key or without effect data, else the effect's replacement. *entry
// receives the effects file's binary entry used (null when none). flags: the set's build flags.
HGrMaterial MdlTexMakeBinaryMaterial(ModelGeometry* geom, u32 index, u32 key, const HGrTexture* blitTexs,
                                     const MdlEffectTable* table, u32 flags, const u8** entry);
// Binary material `index` reloaded with the geometry's mip-tinted debug textures.
HGrMaterial MdlTexMakeDebugBinaryMaterial(ModelGeometry* geom, u32 index, u32 flags);

// ---- The effects file's binary entries -----------------------------------------------------------
// The constants of an entry: count, and per constant its name index, kind and value index.
u32  MdlEffectEntryConstCount(const u8* entry);
void MdlEffectEntryConst(const u8* entry, u32 i, u32* nameIndex, u32* kind, u32* valueIndex);
// The constant name of a name index and the four floats of a value index; false when the index
// leads outside the table's block (the fix-up may have rewritten an index the check saw).
bool MdlEffectConstName(const MdlEffectTable* table, u32 nameIndex, std::string* name);
bool MdlEffectConstValue(const MdlEffectTable* table, u32 valueIndex, float out[4]);

// The graphics core's material-file loader, replaceable by tests (null restores it).
using MdlMaterialFileProc = HGrMaterial (*)(const char16_t* fileName, u32 textureCount, const HGrTexture* texture,
                                            u32 texTransformCount, const u32* texTransform, u32 flags);
void MdlTexSetMaterialFileProcForTest(MdlMaterialFileProc proc);
