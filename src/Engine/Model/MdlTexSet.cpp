#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexBuild.h"

#include <algorithm>
#include <cwctype>

namespace {

u32                     s_clock;  // model-time units passed to MdlTexAge
std::list<ModelMtlSet*> s_unreferenced;  // oldest release first
u32                     s_sets;          // live sets, for the tests

bool Climbs(const std::u16string& path) {
    size_t start = 0;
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
    if (!geom->mtlSets)
        geom->mtlSets.reset(new ModelMtlSets);
    ModelMtlSets* sets = geom->mtlSets.get();
    if (sets->baseTexs.size() != geom->textureFiles.names.size())
        sets->baseTexs.resize(geom->textureFiles.names.size(), nullptr);
    return sets;
}

HGrTexture LoadPath(const ModelGeometry* geom, u32 index, u32 flags) {
    std::u16string path;
    if (index >= geom->textureFiles.names.size() || !MdlTexResolvePath(geom, geom->textureFiles.names[index], &path)) {
        LogMsg(LOG_ERROR, "model texture %u of a model names no usable path", index);
        return (HGrTexture)HandleDuplicate(MdlTexDefaultTexture(MDL_TEX_MISSING));
    }
    return GrTextureLoad(path.c_str(), flags);
}

// The texture of one layer: missing-path out of range, the model's blit texture of its slot, else
// the geometry's own (missing-path when nothing was loaded for it, as for a blit-only model).
HGrTexture LayerTexture(ModelGeometry* geom, const HGrTexture* blitTexs, u32 fileRef, u32 blitWord) {
    ModelMtlSets* sets  = SetsOf(geom);
    const u32     index = fileRef & 0x7F;
    if (index >= sets->baseTexs.size())
        return MdlTexDefaultTexture(MDL_TEX_MISSING);
    const u32 slot = blitWord & 0x1F;
    if (slot < MODEL_NUM_TEX_BLITIDS && blitTexs[slot])
        return blitTexs[slot];
    return sets->baseTexs[index] ? sets->baseTexs[index] : MdlTexDefaultTexture(MDL_TEX_MISSING);
}

void LoadLayer(ModelGeometry* geom, HGrTexture* blitTexs, u32 fileRef, u32 blitWord, u32 texFlags, u32 modelFlags) {
    ModelMtlSets* sets  = SetsOf(geom);
    const u32     index = fileRef & 0x7F;
    if (index >= sets->baseTexs.size())
        return;
    const u32 slot = blitWord & 0x1F;
    if (slot >= MODEL_NUM_TEX_BLITIDS) {
        if (!sets->baseTexs[index])
            sets->baseTexs[index] = LoadPath(geom, index, texFlags);
        return;
    }
    if (blitTexs[slot])
        return;
    if (!sets->blitSources[slot] && !(modelFlags & MODEL_CREATE_BLIT_ONLY))
        sets->blitSources[slot] = LoadPath(geom, index, texFlags | GR_TEXTURE_ENABLE_MODIFICATION |
                                                            ((modelFlags & MODEL_CREATE_CUBE_BLITS) ? 0x80u : 0u));
    if ((blitWord & 0x20) && !sets->blitSeconds[slot] && index + 1 < sets->baseTexs.size())
        sets->blitSeconds[slot] = LoadPath(geom, index + 1, 0);
    if (sets->blitSources[slot])
        blitTexs[slot] = GrTextureDuplicate(sets->blitSources[slot]);
}

void Unlink(ModelMtlSet* set) {
    if (set->unreferenced) {
        s_unreferenced.erase(set->unrefAt);
        set->unreferenced = false;
    }
}

void Destroy(ModelMtlSet* set) {
    Unlink(set);
    for (HGrMaterial m : set->mtls)
        HandleCloseSafe(m);
    if (set->geom && set->geom->mtlSets) {
        std::list<ModelMtlSet*>& list = set->geom->mtlSets->m_lMtls;
        list.erase(std::find(list.begin(), list.end(), set));
    }
    delete set;
    --s_sets;
}

MdlLayeredDesc Describe(ModelGeometry* geom, const ModelLayeredMtl& mtl, const HGrTexture* blitTexs, u32 buildFlags) {
    MdlLayeredDesc d;
    d.pixelShaderId = mtl.pixelShader;
    d.flags         = buildFlags | mtl.flags;
    d.sortOrder     = mtl.shader;
    const u32 count = std::min(mtl.texCount, MDLEXP_MAX_MTL_SHADERS - 1);
    for (u32 i = 0; i < count; ++i) {
        const ModelLayeredTex& t = geom->layeredTextures[mtl.firstTex + i];
        d.layers.tex[i]   = LayerTexture(geom, blitTexs, t.fileRef, t.format);
        d.layers.op[i]    = t.op;
        d.layers.flags[i] = t.flags;
        d.layers.a[i]     = t.slot;
        d.layers.b[i]     = 0;
    }
    d.layers.count = count;
    return d;
}

ModelMtlSet* Build(ModelGeometry* geom, u32 key, const HGrTexture* blitTexs, u32 buildFlags, u32 texTransformIndex) {
    auto* set       = new ModelMtlSet;
    ++s_sets;
    set->geom       = geom;
    set->key        = key;
    set->buildFlags = buildFlags;
    std::copy(blitTexs, blitTexs + MODEL_NUM_TEX_BLITIDS, set->blitTexs);
    const MdlEffectTable* table = MdlTexEffectTable((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE) != 0);
    set->effectData = table->data;
    for (const ModelLayeredMtl& mtl : geom->m_layeredMtls) {
        const MdlLayeredDesc d = Describe(geom, mtl, blitTexs, buildFlags);
        HGrMaterial          m = nullptr;
        if (key == MDL_MTL_KEY_OVERLAY)
            m = (HGrMaterial)HandleDuplicate(MdlTexDefaultMaterial(MDL_MTL_OVERLAY));
        else if (key == MDL_MTL_KEY_TRANSLUCENT)
            m = MdlTexMakeTranslucentMaterial(d);
        else if (key == MDL_MTL_KEY_CAPTURE)
            m = MdlTexMakeCaptureMaterial(d);
        else
            m = MdlTexMakeEffectMaterial(d, key == MDL_MTL_KEY_MIP_LEVELS ? 0 : key, table, texTransformIndex,
                                         &set->resultFlags);
        ASSERT_MSG(m, "newMtls->mtls[i]");
        set->mtls.push_back(m);
    }
    // Binary materials are drawn with the white material until their material files are built.
    for (u32 i = 0; i < geom->m_binaryMtls.mtlCount; ++i)
        set->mtls.push_back((HGrMaterial)HandleDuplicate(MdlTexDefaultMaterial(MDL_MTL_WHITE)));
    if (key == MDL_MTL_KEY_TRANSLUCENT)
        set->resultFlags |= 0x20000000;
    return set;
}

}  // namespace

void ModelMtlSetsFree::operator()(ModelMtlSets* sets) const {
    while (!sets->m_lMtls.empty()) {
        ModelMtlSet* set = sets->m_lMtls.front();
        sets->m_lMtls.pop_front();
        set->geom = nullptr;
        Destroy(set);
    }
    for (HGrTexture t : sets->baseTexs)
        HandleCloseSafe(t);
    for (u32 i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i) {
        HandleCloseSafe(sets->blitSources[i]);
        HandleCloseSafe(sets->blitSeconds[i]);
    }
    delete sets;
}

bool MdlTexResolvePath(const ModelGeometry* geom, const std::u16string& path, std::u16string* out) {
    out->clear();
    if (path.empty())
        return false;
    if (ExtractArchiveFileId(geom->fileName.c_str(), nullptr)) {
        // Downloaded models name archive files, or files beside the program's art without climbing.
        if (ExtractArchiveFileId(path.c_str(), nullptr) || (PathIsRelative(path.c_str()) && !Climbs(path))) {
            *out = path;
            return true;
        }
        return false;
    }
    char16_t dir[260];
    PathGetDir(dir, geom->fileName.c_str(), 260);
    if (!dir[0] || !PathIsRelative(path.c_str())) {
        *out = path;
        return true;
    }
    char16_t joined[260], full[260];
    PathCombine(joined, dir, path.c_str(), 260);
    if (!PathFromString(full, joined, 260))
        return false;
    for (char16_t* c = full; *c; ++c)
        if (*c < 128)
            *c = (char16_t)std::towlower(*c);
    *out = full;
    return true;
}

void MdlTexLoadTextures(ModelGeometry* geom, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], u32 modelFlags) {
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
    for (ModelMtlSet* s : sets->m_lMtls)
        if (s->key == key && s->buildFlags == buildFlags && std::equal(blitTexs, blitTexs + MODEL_NUM_TEX_BLITIDS, s->blitTexs)) {
            found = s;
            break;
        }
    if (found) {
        Unlink(found);
        ++found->refCount;
    } else {
        found = Build(geom, key, blitTexs, buildFlags, texTransformIndex);
        sets->m_lMtls.push_back(found);
    }
    if (*set) {
        *modelFlags &= ~(*set)->resultFlags;
        MdlTexReleaseMtlSet(geom, *set);
    }
    *modelFlags |= found->resultFlags;
    *set = found;
}

void MdlTexAge(u32 units) {
    s_clock += units;
    if (s_clock & 0x80000000u) {
        MdlTexPurge();
        s_clock = 0;
        return;
    }
    while (!s_unreferenced.empty() && s_clock - s_unreferenced.front()->releaseTime > MDL_MTL_AGE_UNITS)
        Destroy(s_unreferenced.front());
}

void MdlTexPurge() {
    while (!s_unreferenced.empty())
        Destroy(s_unreferenced.front());
}

void MdlTexShutdown() {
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

// ---- Effect ids ----------------------------------------------------------------------------------------
namespace {

void Rebuild(CModelInstance* inst) {
    MdlTexBuildMtlSet(inst->m_geom, MdlEffectListKey(inst->m_effects), inst->blitTexs,
                      (u32)inst->m_skel->texAnims.size(), &inst->m_iOpaqueMtls, &inst->m_flags);
    if (!inst->m_grModel)
        return;
    const ModelGeometry* geom = inst->m_geom;
    for (u32 i = 0; i < inst->m_geosetSubmodels && i < geom->geosets.size(); ++i) {
        const u32 index = geom->geosets[i].material;
        if (index < inst->m_iOpaqueMtls->mtls.size())
            GrModelSetSubmodelMaterial(inst->m_grModel, i, inst->m_iOpaqueMtls->mtls[index]);
    }
}

}  // namespace

void MdlTexAddEffect(CModelInstance* inst, u32 id) {
    ASSERT_MSG(id <= 255, "id<=255");
    if (!(inst->m_flags & MDL_FLAG_VALID) || !inst->m_iOpaqueMtls || !MdlEffectListAdd(inst->m_effects, id))
        return;
    Rebuild(inst);
}

void MdlTexRemoveEffect(CModelInstance* inst, u32 id) {
    ASSERT_MSG(id <= 255, "id<=255");
    if (!(inst->m_flags & MDL_FLAG_VALID) || !inst->m_iOpaqueMtls || !MdlEffectListRemove(inst->m_effects, id))
        return;
    Rebuild(inst);
}

void ModelAddEffect(HModel model, u32 id) {
    MdlTexAddEffect(MdlFromHandle(model), id);
}

void ModelRemoveEffect(HModel model, u32 id) {
    MdlTexRemoveEffect(MdlFromHandle(model), id);
}
