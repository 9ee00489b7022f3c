/*
 * Loads a model's textures, builds the materials drawn with them and shares those materials
 * between instances of one geometry. MdlTexBind resolves track and animation keys to indices,
 * MdlTexLoadTextures fills the geometry's base textures and the instance's blit slots, and
 * MdlTexBuildMtlSet then finds or builds a set. A set that loses its last reference waits in a
 * list shared by all geometries and can be taken up again until MdlTexAge or MdlTexPurge destroys
 * it. The instance functions change effects, values or textures and, where the set changes, assign
 * the new materials to the submodels.
 */
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlQmetLayout.h"
#include "Engine/Model/MdlTexBinary.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexDebug.h"

#include <algorithm>
#include <cwctype>

namespace {

// Release times are taken from this clock, which only MdlTexAge moves.
u32                     s_clock;  // model-time units passed to MdlTexAge
std::list<ModelMtlSet*> s_unreferenced;  // oldest release first
u32                     s_sets;          // live sets, for the tests

bool TexPathClimbs(const std::u16string& path) {
    size_t start = 0;
    // Each turn looks at one component between separators, so "a/../b" is caught while "..a"
    // passes. The last turn may see an empty component after a closing separator.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !PathIsSlash(path[end]))
            ++end;
        if (end - start == 2 && path[start] == u'.' && path[start + 1] == u'.')
            return true;
        start = end + 1;
    }
    return false;
}

ModelMtlSets* SetsOf(ModelGeometry* geom) {
    return MdlTexSetsOf(geom);
}

// The path of texture index of the geometry's path table; false (logged) when it names none the
// model may use.
bool TexturePath(const ModelGeometry* geom, u32 index, std::u16string* path) {
    if (index < geom->textureFiles.names.size() && MdlTexResolvePath(geom, geom->textureFiles.names[index], path))
        return true;
    LogMsg(LOG_ERROR, "model texture %u of a model names no usable path", index);
    return false;
}

// A texture of the geometry's path table; a cube texture (file reference bit 0x80) is a DDS cube
// map, never modifiable.
HGrTexture LoadPath(const ModelGeometry* geom, u32 index, u32 flags, bool cube) {
    std::u16string path;
    // The caller owns the result, so the shared placeholder is handed out as a duplicate:
    // ModelMtlSetsFree closes each stored texture.
    if (!TexturePath(geom, index, &path))
        return (HGrTexture)HandleDuplicate(MdlTexDefaultTexture(MDL_TEX_MISSING));
    if (cube)
        return (HGrTexture)GrTextureCubeLoad(path.c_str(), flags & ~GR_TEXTURE_ENABLE_MODIFICATION);
    return GrTextureLoad(path.c_str(), flags);
}

// The low seven bits of fileRef index the path table and bit 0x80 marks a cube map; the low five
// bits of blitWord give the slot and bit 0x20 asks for a second texture. So fileRef 0x83 is path 3
// as a cube map, and blitWord 0x22 is slot 2 with a second texture. An index past the table loads
// nothing, and MdlTexLayerTexture later answers it with the missing texture.
void LoadLayer(ModelGeometry* geom, HGrTexture* blitTexs, u32 fileRef, u32 blitWord, u32 texFlags, u32 modelFlags) {
    ModelMtlSets* sets  = SetsOf(geom);
    const u32     index = fileRef & 0x7F;
    const bool    cube  = (fileRef & 0x80) != 0;
    if (index >= sets->baseTexs.size())
        return;
    const u32 slot = blitWord & 0x1F;
    // A slot number outside the blit range means an ordinary texture, loaded once for the whole
    // geometry. The first layer to name it decides its load flags.
    if (slot >= MODEL_NUM_TEX_BLITIDS) {
        if (!sets->baseTexs[index])
            sets->baseTexs[index] = LoadPath(geom, index, texFlags, cube);
        return;
    }
    // A texture the instance already has wins, which lets MdlTexSetBlitTexture replace one slot
    // and load again without losing the others.
    if (blitTexs[slot])
        return;
    // A blit slot is the instance's own texture, the one dyes, colours and paint change. A cube
    // map takes no change: it is drawn as the path's own texture and the slot stays empty. So
    // does a path the model may not name (the layer draws the missing texture), rather than the
    // shared placeholder, which no change takes either.
    const bool     load  = !(modelFlags & MODEL_CREATE_BLIT_ONLY);
    const u32      flags = texFlags | ((modelFlags & MODEL_CREATE_CUBE_BLITS) ? 0x80u : 0u);
    std::u16string path;
    if (cube) {
        if (load && !sets->baseTexs[index]) {
            LogMsg(LOG_ERROR, "model texture %u is a cube map in blit slot %u: drawn, never handed out", index, slot);
            sets->baseTexs[index] = LoadPath(geom, index, flags, true);
        }
    } else if (load && !sets->blitSources[slot] && TexturePath(geom, index, &path)) {
        sets->blitSources[slot] = GrTextureLoad(path.c_str(), flags | GR_TEXTURE_ENABLE_MODIFICATION);
    }
    // The second texture is the next entry of the path table. It is loaded even when the model
    // flags hold back the source itself.
    if ((blitWord & 0x20) && !sets->blitSeconds[slot] && index + 1 < sets->baseTexs.size())
        sets->blitSeconds[slot] = LoadPath(geom, index + 1, 0, false);
    // The geometry keeps the source and the instance gets a duplicate, so further instances do not
    // load the path again.
    if (!cube && sets->blitSources[slot])
        blitTexs[slot] = GrTextureDuplicate(sets->blitSources[slot]);
}

void UnlinkSet(ModelMtlSet* set) {
    // unrefAt is a valid place in the list only while unreferenced is set, so the flag guards the
    // erase.
    if (set->unreferenced) {
        s_unreferenced.erase(set->unrefAt);
        set->unreferenced = false;
    }
}

// Blit textures are released as objects, to match the AddRef in Build, while materials are closed
// as handles. A set that still has a geometry must be in that geometry's list, because the erase
// takes the place that find returns.
void DestroySet(ModelMtlSet* set) {
    UnlinkSet(set);
    for (HGrMaterial m : set->mtls)
        HandleCloseSafe(m);
    for (CRefObject* texture : set->blitObjects)
        if (texture)
            texture->Release();
    if (set->geom && set->geom->mtlSets) {
        std::list<ModelMtlSet*>& list = set->geom->mtlSets->m_lMtls;
        list.erase(std::find(list.begin(), list.end(), set));
    }
    delete set;
    --s_sets;
}

// The set was built for these blit textures: the same handle values naming the same objects
// (a value closed since names another object or none).
bool SameBlits(const ModelMtlSet* set, const HGrTexture* blitTexs) {
    for (u32 i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (blitTexs[i] != set->blitTexs[i] ||
            (blitTexs[i] && HandleGetObject(blitTexs[i], GR_HANDLE_KEY_TEXTURE) != set->blitObjects[i]))
            return false;
    return true;
}

// Gathers what the material makers need from one layered material. The texture handles in the
// result are borrowed from the instance, the geometry or the defaults, so nobody closes them
// through the description. The layer count is held to 15, below the 16 places of the arrays.
MdlLayeredDesc Describe(ModelGeometry* geom, const ModelLayeredMtl& mtl, const HGrTexture* blitTexs, u32 buildFlags) {
    MdlLayeredDesc d;
    d.pixelShaderId = mtl.pixelShader;
    d.flags         = buildFlags | mtl.flags;
    d.sortOrder     = mtl.shader;
    const u32 count = std::min(mtl.texCount, MDLEXP_MAX_MTL_SHADERS - 1);
    for (u32 i = 0; i < count; ++i) {
        const ModelLayeredTex& t = geom->layeredTextures[mtl.firstTex + i];
        d.layers.tex[i]   = MdlTexLayerTexture(geom, blitTexs, t.fileRef, t.format);
        d.layers.op[i]    = t.op;
        d.layers.flags[i] = t.flags;
        d.layers.a[i]     = t.slot;
        d.layers.b[i]     = (s32)t.transformIndex;
    }
    d.layers.count = count;
    return d;
}

// Animated constants of binary material `index` into the set: the entry's constants of kind 4
// (value index counted from the material's first constant), or without an entry every constant
// of the material's range.
void AnimatedConstants(ModelMtlSet* set, const ModelGeometry* geom, u32 index, u32 slot, bool entryOnly) {
    const ModelBinaryMtl& mtl   = geom->m_binaryMtls.mtls[index];
    const u32             total = geom->m_binaryMtls.constCount;
    // The constants of a slot are the part of animConsts from constBegin up to, but not including,
    // constEnd; the two are equal when it has none. One slot must be finished before the next
    // begins, or the ranges would mix.
    set->constBegin[slot]       = (u32)set->animConsts.size();
    if (const u8* entry = set->entries[slot]) {
        for (u32 i = 0, n = MdlEffectEntryConstCount(entry); i < n; ++i) {
            u32 nameIndex, kind, valueIndex;
            MdlEffectEntryConst(entry, i, &nameIndex, &kind, &valueIndex);
            if (kind != QMET_CONST_ANIMATED)
                continue;
            // With firstConst 10, value index 3 means constant 13; the sum is 64 bits wide so that
            // a huge index cannot wrap back into range. An index past the end still takes a place,
            // as constant 0, except in the translucent set, where it is left out.
            const u64 at = (u64)mtl.firstConst + valueIndex;
            if (at < total)
                set->animConsts.push_back((u32)at);
            else if (set->key != MDL_MTL_KEY_TRANSLUCENT)
                set->animConsts.push_back(0);
        }
    } else if (!entryOnly) {
        for (u32 i = 0; i < mtl.constCount; ++i)
            set->animConsts.push_back(mtl.firstConst + i);
    }
    set->constEnd[slot] = (u32)set->animConsts.size();
}

// Makes one material for each layered material and then one for each binary material, so binary
// material i sits at layered + i in mtls, entries and the constant ranges. The caller must put the
// set into the geometry's list, where DestroySet looks for it.
ModelMtlSet* Build(ModelGeometry* geom, u32 key, const HGrTexture* blitTexs, u32 buildFlags, u32 texTransformIndex) {
    auto* set       = new ModelMtlSet;
    ++s_sets;
    set->geom       = geom;
    set->key        = key;
    set->buildFlags = buildFlags;
    std::copy(blitTexs, blitTexs + MODEL_NUM_TEX_BLITIDS, set->blitTexs);
    for (u32 i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (blitTexs[i]) {
            // The reference keeps the texture object alive, so its address cannot pass to another
            // texture while SameBlits compares against it. A handle that is not null must name a
            // live texture, as the object is used at once.
            set->blitObjects[i] = HandleGetObject(blitTexs[i], GR_HANDLE_KEY_TEXTURE);
            set->blitObjects[i]->AddRef();
        }
    const MdlEffectTable* table = MdlTexEffectTable((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE) != 0);
    // These three values let MdlTexApplyEffectConstants tell whether the entry pointers gathered
    // below still lead into the table's present data.
    set->effectTable      = table;
    set->effectData       = table->data;
    set->effectGeneration = table->generation;
    const u32 layered = (u32)geom->m_layeredMtls.size(), binary = geom->m_binaryMtls.mtlCount;
    set->entries.assign(layered + binary, nullptr);
    set->constBegin.assign(layered + binary, 0);
    set->constEnd.assign(layered + binary, 0);
    for (u32 i = 0; i < layered; ++i) {
        const ModelLayeredMtl& mtl = geom->m_layeredMtls[i];
        ASSERT_MSG(mtl.texCount < MDLEXP_MAX_MTL_SHADERS, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
        const MdlLayeredDesc d = Describe(geom, mtl, blitTexs, buildFlags);
        HGrMaterial          m = nullptr;
        // The set closes each material it holds, so the shared overlay material goes in as a
        // duplicate. The four special keys are tested first; for the rest the key is a packed
        // effect list, and 0 means no effects.
        if (key == MDL_MTL_KEY_OVERLAY)
            m = (HGrMaterial)HandleDuplicate(MdlTexDefaultMaterial(MDL_MTL_OVERLAY));
        else if (key == MDL_MTL_KEY_MIP_LEVELS)
            m = MdlTexMakeDebugMaterial(geom, i, buildFlags);
        else if (key == MDL_MTL_KEY_TRANSLUCENT)
            m = MdlTexMakeTranslucentMaterial(d);
        else if (key == MDL_MTL_KEY_CAPTURE)
            m = MdlTexMakeCaptureMaterial(d);
        else
            m = MdlTexMakeEffectMaterial(d, key, table, texTransformIndex, &set->resultFlags);
        ASSERT_MSG(m, "newMtls->mtls[i]");
        set->mtls.push_back(m);
    }
    for (u32 i = 0; i < binary; ++i) {
        const u32   slot = layered + i;
        HGrMaterial m    = nullptr;
        if (key == MDL_MTL_KEY_OVERLAY) {
            m = (HGrMaterial)HandleDuplicate(MdlTexDefaultMaterial(MDL_MTL_OVERLAY));
        } else if (key == MDL_MTL_KEY_MIP_LEVELS) {
            m = MdlTexMakeDebugBinaryMaterial(geom, i, buildFlags);
            // No entry was looked up for this slot, so the material's whole range of constants is
            // taken.
            AnimatedConstants(set, geom, i, slot, false);
        } else {
            // This call receives the address of entries[slot], which AnimatedConstants reads
            // afterwards, so the two cannot change places.
            m = MdlTexMakeBinaryMaterial(geom, i, key, blitTexs, table, buildFlags, &set->entries[slot]);
            // A translucent material without an entry gets an empty range, and a capture material
            // keeps the range 0 to 0 assigned above.
            if (key == MDL_MTL_KEY_TRANSLUCENT) {
                AnimatedConstants(set, geom, i, slot, true);
            } else if (key != MDL_MTL_KEY_CAPTURE) {
                AnimatedConstants(set, geom, i, slot, false);
                if (key) {
                    // The maker of layered effect materials is given resultFlags, but the binary
                    // one is not, so the re-colour bit of the record is carried over here.
                    const u8* effect = MdlEffectFind(table, key);
                    if (effect && (MdlEffectFlags(effect) & MDL_EFFECT_RECOLOUR))
                        set->resultFlags |= MDL_FLAG_RECOLOUR;
                }
            }
        }
        ASSERT_MSG(m, "newMtls->mtls[m_layeredMtls.mtlCount + i]");
        set->mtls.push_back(m);
    }
    if (key == MDL_MTL_KEY_TRANSLUCENT)
        set->resultFlags |= MDL_FLAG_COLOURS;
    return set;
}

}  // namespace

void ModelMtlSetsFree::operator()(ModelMtlSets* sets) const {
    // Each set leaves the list and loses its geometry before DestroySet, which then skips its own
    // search of that list. Sets are destroyed here whatever their reference count, so no instance
    // may still use one.
    while (!sets->m_lMtls.empty()) {
        ModelMtlSet* set = sets->m_lMtls.front();
        sets->m_lMtls.pop_front();
        set->geom = nullptr;
        DestroySet(set);
    }
    for (HGrTexture t : sets->baseTexs)
        HandleCloseSafe(t);
    for (HGrTexture t : sets->debugTexs)
        HandleCloseSafe(t);
    for (u32 i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i) {
        HandleCloseSafe(sets->blitSources[i]);
        HandleCloseSafe(sets->blitSeconds[i]);
    }
    delete sets;
}

bool MdlTexResolvePath(const ModelGeometry* geom, const std::u16string& path, std::u16string* out) {
    return MdlTexResolveModelPath(geom->fileName.c_str(), path, out);
}

bool MdlTexResolveModelPath(const char16_t* modelFileName, const std::u16string& path, std::u16string* out) {
    out->clear();
    if (path.empty())
        return false;
    if (!modelFileName) {
        *out = path;
        return true;
    }
    if (ExtractArchiveFileId(modelFileName, nullptr)) {
        // Downloaded models name archive files, or files beside the program's art without climbing.
        if (ExtractArchiveFileId(path.c_str(), nullptr) || (PathIsRelative(path.c_str()) && !TexPathClimbs(path))) {
            *out = path;
            return true;
        }
        return false;
    }
    char16_t dir[260];
    PathGetDir(dir, modelFileName, 260);
    // Without a model folder, or with a path that is not relative, there is nothing to join, and
    // the path is returned as it was spelled.
    if (!dir[0] || !PathIsRelative(path.c_str())) {
        *out = path;
        return true;
    }
    char16_t joined[260], full[260];
    PathCombine(joined, dir, path.c_str(), 260);
    if (!PathFromString(full, joined, 260))
        return false;
    // Only a joined path is lower-cased, and only its ASCII letters, so "Skin.DDS" and "skin.dds"
    // beside the same model give one string.
    for (char16_t* c = full; *c; ++c)
        if (*c < 128)
            *c = (char16_t)std::towlower(*c);
    *out = full;
    return true;
}

ModelMtlSets* MdlTexSetsOf(ModelGeometry* geom) {
    // The holder is made on first use and stays owned by the geometry. baseTexs gets one entry for
    // each path name, and a null entry is a texture not loaded yet.
    if (!geom->mtlSets)
        geom->mtlSets.reset(new ModelMtlSets);
    ModelMtlSets* sets = geom->mtlSets.get();
    if (sets->baseTexs.size() != geom->textureFiles.names.size())
        sets->baseTexs.resize(geom->textureFiles.names.size(), nullptr);
    return sets;
}

// Picks the instance's blit texture, else the geometry's own, else the missing texture. The handle
// is borrowed, as no duplicate is made, so the caller must not close it.
HGrTexture MdlTexLayerTexture(ModelGeometry* geom, const HGrTexture* blitTexs, u32 fileRef, u32 blitWord) {
    ModelMtlSets* sets  = SetsOf(geom);
    const u32     index = fileRef & 0x7F;
    if (index >= sets->baseTexs.size())
        return MdlTexDefaultTexture(MDL_TEX_MISSING);
    const u32 slot = blitWord & 0x1F;
    if (slot < MODEL_NUM_TEX_BLITIDS && blitTexs[slot])
        return blitTexs[slot];
    return sets->baseTexs[index] ? sets->baseTexs[index] : MdlTexDefaultTexture(MDL_TEX_MISSING);
}

namespace {

// 1-based index of the track of key in the list, 0 for none.
u32 TrackOf(const std::vector<ModelTrack>& tracks, u32 key) {
    // The search runs from the start, so the first of two equal keys wins.
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].key == key)
            return (u32)i + 1;
    return 0;
}
// 0-based index of the texture animation of key; 0 also for a key no animation has.
u32 TexAnimOf(const ModelSkeleton* skel, u32 key) {
    for (size_t i = 0; i < skel->texAnims.size(); ++i)
        if (skel->texAnims[i].key == key)
            return (u32)i;
    return 0;
}

}  // namespace

void MdlTexBind(ModelGeometry* geom, ModelSkeleton* skel) {
    // Binding happens once for each geometry. A second pass would find the 0x800 set below and
    // take the projection slot for a projected animation of the skeleton.
    if (geom->bound)
        return;
    geom->bound = true;
    for (ModelLayeredMtl& mtl : geom->m_layeredMtls)
        if (mtl.value)
            mtl.colourTrack = TrackOf(skel->colourTracks, mtl.value);
    for (ModelBinaryMtl& mtl : geom->m_binaryMtls.mtls)
        if (mtl.colourKey)
            mtl.colourTrack = TrackOf(skel->colourTracks, mtl.colourKey);
    // Texture-transform slots: the skeleton's animations, then identity and projection.
    const u32  anims      = (u32)skel->texAnims.size();
    const bool identity   = geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    const bool projection = geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    // With 3 animations and a reserved identity, slots 0 to 2 are the animations, 3 is the
    // identity and 4 the projection; without the identity the projection moves to 3.
    const u32  projectionSlot = anims + (identity ? 1 : 0);
    for (ModelLayeredTex& t : geom->layeredTextures) {
        if (t.transformHash)
            t.transformIndex = TexAnimOf(skel, t.transformHash);
        // Only a negative slot asks for projected coordinates; the other textures are finished at
        // this point.
        if (t.slot >= 0)
            continue;
        if (t.flags & 0x800) {
            // A projected texture animation; a model file may name one its skeleton lacks.
            if (t.transformIndex < anims)
                skel->texAnims[t.transformIndex].flags |= 0x20000000;
            else
                LogMsg(LOG_ERROR, "model texture names texture animation %u of %u", t.transformIndex, anims);
        } else {
            t.transformIndex = projectionSlot;
            t.flags |= 0x800;
        }
    }
    for (ModelBinaryConst& c : geom->m_binaryMtls.consts) {
        // Bits 0x6 choose the list to search: 0x4 colour, 0x2 scalar, 0x6 byte, 0 float4. The
        // number found is 1-based within that list and means nothing without these bits.
        const u32 kind = c.flags & 0x6;
        c.track = TrackOf(kind == 0x4 ? skel->colourTracks : kind == 0x2 ? skel->scalarTracks
                                    : kind == 0x6 ? skel->byteTracks : skel->float4Tracks, c.key);
    }
    for (ModelBinaryTransform& t : geom->m_binaryMtls.transforms) {
        if (t.key)
            t.result = TexAnimOf(skel, t.key);
        else if ((t.flags & 1) && projection)
            t.result = projectionSlot;
        else
            t.result = anims;  // the identity slot: a zero key sets its geometry flag
    }
}

void MdlTexLoadTextures(ModelGeometry* geom, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], u32 modelFlags) {
    // Layered materials load first, so a path they share with a binary material keeps their load
    // flags. Running this again loads only what is still absent and leaves filled blit slots
    // alone.
    for (const ModelLayeredMtl& mtl : geom->m_layeredMtls) {
        const u32 texFlags = (mtl.flags & 0x8) ? 0x20 : 0;
        for (u32 i = 0; i < mtl.texCount; ++i) {
            const ModelLayeredTex& t = geom->layeredTextures[mtl.firstTex + i];
            LoadLayer(geom, blitTexs, t.fileRef, t.format, texFlags, modelFlags);
        }
    }
    for (const ModelBinaryTex& t : geom->m_binaryMtls.textures)
        LoadLayer(geom, blitTexs, t.fileRef, t.format, 0, modelFlags);
}

void MdlTexReleaseMtlSet(ModelGeometry* geom, ModelMtlSet* set) {
    ASSERT(set && set->refCount);
    // The set stays in its geometry's list, where MdlTexBuildMtlSet can find it again. Adding it
    // at the end keeps s_unreferenced in order of release time, which MdlTexAge relies on.
    if (--set->refCount)
        return;
    set->releaseTime  = s_clock;
    set->unreferenced = true;
    set->unrefAt      = s_unreferenced.insert(s_unreferenced.end(), set);
}

void MdlTexBuildMtlSet(ModelGeometry* geom, u32 key, const HGrTexture* blitTexs, u32 texTransformIndex,
                       ModelMtlSet** set, u32* modelFlags) {
    ASSERT_MSG(blitTexs, "blitTexs");
    MdlTexInitDefaults();
    // The build flags are part of the match below, so instances whose options differ here do not
    // share a set.
    u32 buildFlags = 0;
    if (!(*modelFlags & MODEL_CREATE_IMMEDIATE) && !s_forceMaterialsReady)
        buildFlags |= 0x2;
    if (*modelFlags & MODEL_CREATE_IMPOSTOR_OPTION)
        buildFlags |= 0x1000;
    if (*modelFlags & MODEL_CREATE_CUBE_BLITS)
        buildFlags |= 0x100;
    if (*modelFlags & 0x100)
        buildFlags |= 0x800;
    ModelMtlSets* sets  = SetsOf(geom);
    ModelMtlSet*  found = nullptr;
    // Waiting sets are found here as well as those in use. texTransformIndex is not compared, so
    // callers must pass the same value for the same geometry.
    for (ModelMtlSet* s : sets->m_lMtls)
        if (s->key == key && s->buildFlags == buildFlags && SameBlits(s, blitTexs)) {
            found = s;
            break;
        }
    if (found) {
        // A set taken up again must leave the waiting list at once, or MdlTexAge could destroy it
        // while it is in use.
        UnlinkSet(found);
        ++found->refCount;
    } else {
        found = Build(geom, key, blitTexs, buildFlags, texTransformIndex);
        sets->m_lMtls.push_back(found);
    }
    // The new set is held before the old one is released, so when both are the same set its count
    // never touches 0 and it does not enter the waiting list. The old flags are cleared before the
    // new ones are set, which keeps a flag that both sets carry.
    if (*set) {
        *modelFlags &= ~(*set)->resultFlags;
        MdlTexReleaseMtlSet(geom, *set);
    }
    *modelFlags |= found->resultFlags;
    *set = found;
}

void MdlTexAge(u32 units) {
    s_clock += units;
    // The age below is an unsigned difference and would come out huge if the clock restarted under
    // older release times. So the waiting list is emptied before the clock returns to 0.
    if (s_clock & 0x80000000u) {
        MdlTexPurge();
        s_clock = 0;
        return;
    }
    // The oldest release is at the front, so the first set that is young enough ends the loop. A
    // set released at 100 goes once the clock has passed 100 + MDL_MTL_AGE_UNITS. DestroySet
    // unlinks the front itself, which moves the loop on.
    while (!s_unreferenced.empty() && s_clock - s_unreferenced.front()->releaseTime > MDL_MTL_AGE_UNITS)
        DestroySet(s_unreferenced.front());
}

void MdlTexPurge() {
    while (!s_unreferenced.empty())
        DestroySet(s_unreferenced.front());
}

void MdlTexShutdown() {
    // Only waiting sets are destroyed here; one that an instance still holds is left alone. They
    // go before the tables and the defaults because they were built from both.
    MdlTexPurge();
    MdlEffectTableClear(MdlTexEffectTable(false));
    MdlEffectTableClear(MdlTexEffectTable(true));
    MdlTexShutdownDefaults();
}

u32 MdlTexSetCountForTest(const ModelGeometry* geom) {
    return geom->mtlSets ? (u32)geom->mtlSets->m_lMtls.size() : 0;
}

u32 MdlTexUnreferencedCountForTest() {
    return (u32)s_unreferenced.size();
}

// ---- Model instances: materials, effect ids, values, blit textures ------------------------------------
namespace {

u32 TexTransformIndex(const CModelInstance* inst) {
    return (u32)inst->m_skel->texAnims.size();
}

void BuildSets(CModelInstance* inst) {
    // The packed effect ids are the key, so instances with the same ids, build flags and blit
    // textures share a set. The call also exchanges the old set's flags in m_flags for the new
    // set's.
    MdlTexBuildMtlSet(inst->m_geom, MdlEffectListKey(inst->m_effects), inst->blitTexs, TexTransformIndex(inst),
                      &inst->m_iOpaqueMtls, &inst->m_flags);
}

// The sphere transform of effects: texture coordinates from the view-space normal, scaled and
// moved into [0, 1], stored in the first slot after the skeleton's animations and the identity.
void InstallSphereTransform(CModelInstance* inst) {
    const u32 geomFlags = inst->m_geom->m_geometryFlags;
    // When the geometry reserves a projection transform, that transform has the slot, and nothing
    // is installed over it.
    if (!inst->m_grModel || !(inst->m_flags & MDL_FLAG_SPHERE) ||
        (geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM))
        return;
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // A normal with x and y of (0, 0) lands at (0.5, 0.5), (1, 1) at (1, 0) and (-1, -1) at (0,
    // 1): the second coordinate runs against y.
    const Vec3 half{0.5f, 0.5f, 0}, flip{0.5f, -0.5f, 1};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &half);
    GrTransformScale(GR_TRANSFORM_TEXTURE, &flip);
    const u32 identity = (geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0;
    GrModelSetTexTransform(inst->m_grModel, TexTransformIndex(inst) + identity);
    // The texture transform is set without naming a model, so it would stay in force for later
    // users; this puts it back.
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
}

void EffectsChanged(CModelInstance* inst) {
    // This has to come first: it puts the new set in place and renews the re-colour and sphere
    // flags that the steps below test.
    BuildSets(inst);
    MdlTexApplyEffectConstants(inst, inst->m_iOpaqueMtls);
    if (inst->m_flags & MDL_FLAG_RECOLOUR)
        MdlTexRecolour(inst);
    InstallSphereTransform(inst);
    MdlTexAssignMaterials(inst);
}

}  // namespace

void MdlTexAssignMaterials(CModelInstance* inst) {
    if (!inst->m_grModel || !inst->m_iOpaqueMtls)
        return;
    ModelMtlSet* set = inst->m_iOpaqueMtls;
    // A faded instance takes the translucent set only while no re-colouring is in force, and only
    // if such a set was built.
    if (!(inst->m_flags & MDL_FLAG_RECOLOUR) && inst->m_alpha < 255 && inst->m_iTranslucentMtls)
        set = inst->m_iTranslucentMtls;
    // The geosets and the cloths change sets; the other effect objects keep their materials.
    const u32 cloths = MdlClothSubmodels(inst), clothEnd = cloths + (u32)inst->m_iCloths.size();
    for (u32 i = 0; i < clothEnd; ++i) {
        // With 3 geosets and 2 cloths at submodels 5 and 6 the loop visits 0, 1, 2, 5 and 6.
        // Without cloths the jump lands on clothEnd, and the check after it ends the loop.
        if (i == inst->m_geosetSubmodels)
            i = cloths;
        if (i >= clothEnd)
            break;
        const u32 index = MdlSubmodelMaterial(inst, i);
        if (index < set->mtls.size())
            GrModelSetSubmodelMaterial(inst->m_grModel, i, set->mtls[index]);
    }
}

void MdlTexRecolour(CModelInstance* inst) {
    if (!inst->m_grModel)
        return;
    // Each channel must lie from 0 to 1, as nothing is clamped here and a larger value would run
    // into the next channel. 1, 0.5 and 0 give 0xFFFF7F00, because the fraction of 127.5 is cut
    // off.
    const float* v = inst->m_values[0];
    const u32 argb = 0xFF000000u | (u32)(v[0] * 255.0f) << 16 | (u32)(v[1] * 255.0f) << 8 | (u32)(v[2] * 255.0f);
    for (u32 i = 0; i < inst->m_geosetSubmodels; ++i)
        GrModelSetSubmodelColor(inst->m_grModel, i, &argb);
    for (u32 i = 0, first = MdlClothSubmodels(inst); i < inst->m_iCloths.size(); ++i)
        GrModelSetSubmodelColor(inst->m_grModel, first + i, &argb);
}

u32 MdlTexCountColour(u32 n) {
    // 0 is white, 5 green, 10 yellow, and 15 or more red, with steps of 51 between them. For n =
    // 3, red and blue are 255 - 153 = 102, which gives 0xFF66FF66.
    n = std::min(n, 15u);
    u32 r, g, b;
    if (n <= 5)
        r = b = 255 - 51 * n, g = 255;
    else if (n <= 10)
        r = 51 * (n - 5), g = 255, b = 0;
    else
        r = 255, g = 255 - 51 * (n - 10), b = 0;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

u32 MdlTexSetDisplayMode(CModelInstance* inst, u32 mode) {
    if (mode > 2)
        return 0;
    if (inst->m_iOpaqueMtls) {  // the placeholder ring has no sets
        // A display mode is only another set key. Mode 0 packs the effect ids again, so the way
        // back needs nothing saved.
        const u32 key = mode == 0 ? MdlEffectListKey(inst->m_effects) : mode == 1 ? MDL_MTL_KEY_MIP_LEVELS
                                                                                   : MDL_MTL_KEY_OVERLAY;
        MdlTexBuildMtlSet(inst->m_geom, key, inst->blitTexs, (u32)inst->m_skel->texAnims.size(), &inst->m_iOpaqueMtls,
                          &inst->m_flags);
        if (mode == 2 && inst->m_grModel) {
            const ModelGeometry* geom  = inst->m_geom;
            // The geosets and cloths all get one colour, taken from the number of parts: 4
            // geosets, one cloud and one cloth make 6, which is 0xFF33FF00.
            const u32 colour = MdlTexCountColour(geom->m_geoCount + geom->cloudCount + geom->m_clothCount +
                                                 geom->m_lightningSystemCount + geom->m_streakSystemCount);
            for (u32 i = 0; i < inst->m_geosetSubmodels; ++i)
                GrModelSetSubmodelColor(inst->m_grModel, i, &colour);
            for (u32 i = 0, first = MdlClothSubmodels(inst); i < inst->m_iCloths.size(); ++i)
                GrModelSetSubmodelColor(inst->m_grModel, first + i, &colour);
        }
    }
    inst->m_textureView = mode;
    // The flag must be on before the materials are assigned, as it keeps a faded instance from
    // getting its translucent set instead of the overlay.
    if (mode == 2)
        inst->m_flags |= MDL_FLAG_RECOLOUR;
    MdlTexAssignMaterials(inst);
    return 1;
}

void MdlTexApplyEffectConstants(CModelInstance* inst, const ModelMtlSet* set) {
    ASSERT_MSG(set && inst->m_iOpaqueMtls, "iMtls&&m_iOpaqueMtls");
    if (!inst->m_grModel)
        return;
    // The geosets take the given set's entries, the effect objects the opaque set's.
    for (u32 i = 0, n = MdlSubmodelCount(inst); i < n; ++i) {
        const ModelMtlSet*    from  = i < inst->m_geosetSubmodels ? set : inst->m_iOpaqueMtls;
        // Data loaded after a clear may land at the old address, so the generation is compared as
        // well as the pointer.
        const MdlEffectTable* table = from->effectTable;
        // Entries point into the table's data as it was when the set was built.
        if (!table || !table->data || table->data != from->effectData || table->generation != from->effectGeneration)
            continue;
        const u32 index = MdlSubmodelMaterial(inst, i);
        // Build fills entries only for binary materials, so submodels with a layered material have
        // a null entry and are passed over.
        const u8* entry = index < from->entries.size() ? from->entries[index] : nullptr;
        if (!entry)
            continue;
        for (u32 c = 0, count = MdlEffectEntryConstCount(entry); c < count; ++c) {
            u32 nameIndex, kind, valueIndex;
            MdlEffectEntryConst(entry, c, &nameIndex, &kind, &valueIndex);
            if (kind != QMET_CONST_NAMED)
                continue;
            std::string name;
            float       value[4];
            // A constant that fails either lookup is logged and skipped, while the rest of the
            // entry still applies.
            if (!MdlEffectConstName(table, nameIndex, &name) || !MdlEffectConstValue(table, valueIndex, value)) {
                LogMsg(LOG_ERROR, "model effect constant %u of material %u names nothing", c, index);
                continue;
            }
            GrModelSetSubmodelConstant(inst->m_grModel, i, GrMatConstGetId(name.c_str()), value);
        }
    }
}

u32 MdlTexMaterialsReady(const CModelInstance* inst) {
    if (s_forceMaterialsReady)
        return 1;
    const ModelMtlSet* set = inst->m_iOpaqueMtls;
    if (!set)
        return 1;  // the placeholder ring's colour material
    const ModelGeometry* geom  = inst->m_geom;
    u32                  ready = 1;
    // One material that is not ready makes the result 0. Only the geosets are asked, and only in
    // the opaque set; cloths and other effect objects do not count.
    for (u32 i = 0; i < inst->m_geosetSubmodels && i < geom->geosets.size(); ++i) {
        const u32 index = geom->geosets[i].material;
        // A geoset without a material of the geometry draws the shared white one.
        if (index < set->mtls.size())
            ready &= GrMaterialIsReadyHandle(set->mtls[index]) ? 1u : 0u;
    }
    return ready;
}

void MdlTexAddEffect(CModelInstance* inst, u32 id) {
    ASSERT_MSG(id <= 255, "id<=255");
    // The list is changed by the last of the tests, so an instance that is not valid or has no set
    // keeps its list as it was. An id already present, or one too small for a full list, causes no
    // rebuild.
    if (!(inst->m_flags & MDL_FLAG_VALID) || !inst->m_iOpaqueMtls || !MdlEffectListAdd(inst->m_effects, id))
        return;
    EffectsChanged(inst);
}

void MdlTexRemoveEffect(CModelInstance* inst, u32 id) {
    ASSERT_MSG(id <= 255, "id<=255");
    if (!(inst->m_flags & MDL_FLAG_VALID) || !inst->m_iOpaqueMtls || !MdlEffectListRemove(inst->m_effects, id))
        return;
    // The changed list gives another key. The constants are read from the set built here, so this
    // step has to precede them.
    BuildSets(inst);
    MdlTexApplyEffectConstants(inst, inst->m_iOpaqueMtls);
    MdlTexAssignMaterials(inst);
}

void MdlTexSetValue(CModelInstance* inst, u32 index, const float value[4]) {
    ASSERT_MSG(index < 4, "No valid case for switch variable 'param'");
    // The value is stored even when the instance is not valid yet. After that only value 0 acts at
    // once, as the colour of a re-coloured instance; value 3 raises a flag, and 1 and 2 are merely
    // kept.
    std::copy(value, value + 4, inst->m_values[index]);
    if (!(inst->m_flags & MDL_FLAG_VALID))
        return;
    if (index == 0 && (inst->m_flags & MDL_FLAG_RECOLOUR))
        MdlTexRecolour(inst);
    else if (index == 3)
        inst->m_flags |= MDL_FLAG_COLOURS;
}

void MdlTexSetBlitTexture(CModelInstance* inst, u32 slot, HGrTexture texture) {
    ASSERT_MSG(slot < MODEL_NUM_TEX_BLITIDS, "blitTexId<MODEL_NUM_TEX_BLITIDS");
    ModelGeometry* geom = inst->m_geom;
    if (inst->m_iOpaqueMtls) {
        // The set pointer is null by the time BuildSets runs, so MdlTexBuildMtlSet cannot take the
        // old set's flags away; that is done here.
        inst->m_flags &= ~inst->m_iOpaqueMtls->resultFlags;
        MdlTexReleaseMtlSet(geom, inst->m_iOpaqueMtls);
        inst->m_iOpaqueMtls = nullptr;
    }
    const bool built = inst->m_iTranslucentMtls != nullptr || (inst->m_flags & MDL_FLAG_VALID);
    if (inst->m_iTranslucentMtls) {
        MdlTexReleaseMtlSet(geom, inst->m_iTranslucentMtls);
        inst->m_iTranslucentMtls = nullptr;
    }
    HandleCloseSafe(inst->blitTexs[slot]);
    // The instance holds its own duplicate, and the caller keeps the handle it passed. A null
    // texture empties the slot, which MdlTexLoadTextures below can fill again from the geometry's
    // source.
    inst->blitTexs[slot] = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    if (!built || !(inst->m_flags & MDL_FLAG_VALID))
        return;  // the placeholder ring draws no material of the geometry
    // The slots must be filled before a set is built, since both the search for a matching set and
    // the layer textures read them.
    MdlTexLoadTextures(geom, inst->blitTexs, inst->m_flags);
    BuildSets(inst);
    // The translucent set's flags go into a copy, so they do not reach m_flags, where only the
    // opaque set's flags belong.
    u32 scratch = inst->m_flags;
    MdlTexBuildMtlSet(geom, MDL_MTL_KEY_TRANSLUCENT, inst->blitTexs, TexTransformIndex(inst), &inst->m_iTranslucentMtls,
                      &scratch);
    MdlTexAssignMaterials(inst);
}

// This and the calls below only turn the handle into its instance and pass the arguments on; the
// checks are made in the MdlTex functions.
void ModelAddEffect(HModel model, u32 id) {
    MdlTexAddEffect(MdlFromHandle(model), id);
}

void ModelRemoveEffect(HModel model, u32 id) {
    MdlTexRemoveEffect(MdlFromHandle(model), id);
}

u32 ModelSetMaterialValue(HModel model, u32 index, const float value[4]) {
    MdlTexSetValue(MdlFromHandle(model), index, value);
    return 1;
}

void ModelSetBlitTexture(HModel model, u32 slot, HGrTexture texture) {
    MdlTexSetBlitTexture(MdlFromHandle(model), slot, texture);
}
