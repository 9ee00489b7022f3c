// Model effects: the effect tables over a checked model-effects block, a model's effect-id list
// and the effect layers appended to a layered material.
//
//   Tables     MdlEffectTable, MdlTexEffectTable, MdlEffectFind, MdlEffectTableClear
//   Art root   MdlTexReadArtRoot, MdlTexArtRoot, MdlTexArtRelative
//   Id lists   MdlEffectListAdd, MdlEffectListRemove, MdlEffectListKey
//   Layers     MdlLayers, MdlTexEffectLayers
//
// The tables are filled by the model-effects file module (Qmet: ModelEffectsInitialize,
// MdlTexInitEffects), whose whole-file check keeps every lookup here inside the block. Game thread
// only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

#include <vector>

constexpr u32 MDLEXP_MAX_MTL_SHADERS = 16;  // layers of a material stay below it
constexpr u32 MDL_EFFECT_RECOLOUR    = 0x1;  // effect record flag: re-colours the submodels
constexpr u32 MDL_EFFECT_SPHERE      = 0x2;  // effect record flag: layers use the sphere transform
constexpr u32 MDL_EFFECT_FILE_ID     = 206255;  // archive file id of the model-effects file

// One effect table: the checked and converted block, one texture per texture entry, one
// solid-colour texture per colour entry.
struct MdlEffectTable {
    std::vector<u8>         buffer;
    u8*                     data = nullptr;  // inside buffer; null: the table is empty
    std::vector<HGrTexture> textures, colors;
    u32                     generation = 0;  // counts the clears: what was taken from older data is stale
};

// The primary table, or the alternative one (geometries of loose files).
MdlEffectTable* MdlTexEffectTable(bool alternative);
// Closes the textures and forgets the data.
void MdlEffectTableClear(MdlEffectTable* table);
// The effect record of key (binary search of the key array); null without data or key. *index
// (optional) receives the record's place.
const u8* MdlEffectFind(const MdlEffectTable* table, u32 key, u32* index = nullptr);

// ---- Art root: loose art files named by the effects file -------------------------------------
constexpr u32 MDL_ART_ROOT_CHARS = 260;
// Reads the root again: the environment variable "ArtRoot" (UTF-8), else the folder "art" beside
// the program; '\' between components and at the end.
void            MdlTexReadArtRoot();
const char16_t* MdlTexArtRoot();
// path joined to the art root into out (MDL_ART_ROOT_CHARS); false when path is empty, not
// relative, names ".." or does not fit: such a path names nothing.
bool MdlTexArtRelative(const char16_t* path, char16_t* out);

// ---- Effect-id lists: four ids, descending, 0 for empty places --------------------------------
bool MdlEffectListAdd(u8 list[4], u32 id);     // true when the list changed; asserts "id<=255"
bool MdlEffectListRemove(u8 list[4], u32 id);  // true when the id was there; asserts "id<=255"
u32  MdlEffectListKey(const u8 list[4]);       // the little-endian value: the material-set key

// ---- Layers ------------------------------------------------------------------------------------
// The layer arrays a material constructor takes (textures, operations, flag words, words A, B).
struct MdlLayers {
    u32        count = 0;
    HGrTexture tex[MDLEXP_MAX_MTL_SHADERS] = {};
    u32        op[MDLEXP_MAX_MTL_SHADERS]  = {};
    u32        flags[MDLEXP_MAX_MTL_SHADERS] = {};
    s32        a[MDLEXP_MAX_MTL_SHADERS] = {};
    s32        b[MDLEXP_MAX_MTL_SHADERS] = {};
};

// Appends the layers of key's effect record while the material keeps at most 15 layers; ORs
// 0x1000 (re-colour) and 0x800 (sphere transform) into *flags. 1 with *effect the record, else 0.
// Asserts "effectTable".
u32 MdlTexEffectLayers(const MdlEffectTable* effectTable, u32 key, MdlLayers* layers, u32 texTransformIndex,
                       u32* flags, const u8** effect);
// The flag word of an effect record.
u32 MdlEffectFlags(const u8* effect);
