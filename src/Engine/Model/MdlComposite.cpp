// Composite models: a skeleton of their own (a copy of the cached one) and a geometry combined
// from several geometry files, rebuilt whenever the set of files changes; the models linked at
// the action points stay attached by key.
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <limits>

namespace {

// Copies the loaded fields of source into clone, keeping the clone's own bookkeeping.
void CopyFields(ModelSkeleton* clone, const ModelSkeleton* source) {
    // The whole-record assignment below overwrites everything, so the clone's reference count,
    // ownership, parent link and lineage are set aside first and put back after it. A new field
    // that belongs to the clone alone has to join these four.
    const u32                   refs    = clone->refs;
    const ModelDefLife          life    = clone->life;
    ModelSkeleton*              parent  = clone->m_parent;
    std::vector<ModelSkeleton*> lineage = std::move(clone->skeletonRecords);
    *clone                 = *source;
    clone->refs            = refs;
    clone->life            = life;
    clone->m_parent        = parent;
    // Replaces the list the assignment copied from source, whose pointers carry no reference taken
    // by the clone.
    clone->skeletonRecords = std::move(lineage);
}

}  // namespace

// Returns the skeleton itself if it is already an owned copy, otherwise a private copy that can be
// edited without touching the cached record. The caller must put the returned pointer in the
// lineage slot that held kin, since the slot's reference has moved to m_parent.
ModelSkeleton* ModelSkeletonCopyKin(ModelSkeleton* kin) {
    if (kin->life.owned)
        return kin;
    auto* copy       = new ModelSkeleton;
    copy->life.owned = true;
    copy->m_parent   = kin;  // takes over the lineage's reference on the cached record
    CopyFields(copy, kin);
    copy->skeletonRecords.clear();
    // This reference belongs to the lineage slot; ModelSkeletonRefresh gives it back when it
    // restores the cached record.
    ModelDefAcquire(copy);
    return copy;
}

ModelSkeleton* ModelSkeletonClone(ModelSkeleton* skel) {
    auto* clone = new ModelSkeleton;
    ASSERT_MSG(!clone->m_parent, "!m_parent");
    clone->life.owned = true;
    clone->m_parent   = skel;
    ModelDefAcquire(skel);
    CopyFields(clone, skel);
    // CopyFields kept the clone's own, still empty, lineage, so the list is copied here and each
    // entry gets a reference of its own.
    clone->skeletonRecords = skel->skeletonRecords;
    for (ModelSkeleton* other : clone->skeletonRecords) {
        ASSERT_MSG(other, "m_lineage[i]");
        ModelDefAcquire(other);
    }
    return clone;
}

// Puts a clone back to the state of its cached parent, undoing what an earlier combination wrote.
// The vectors are reassigned, so pointers into sequences or actionPoints taken before the call
// must not be used after it.
void ModelSkeletonRefresh(ModelSkeleton* clone) {
    ASSERT_MSG(clone->m_parent, "m_parent");
    CopyFields(clone, clone->m_parent);
    for (ModelSkeleton*& kin : clone->skeletonRecords) {
        if (!kin || !kin->life.owned)
            continue;
        // The parent is read and acquired before the copy is released, because the release may
        // destroy the copy along with its hold on the parent.
        ModelSkeleton* cached = kin->m_parent;
        ModelDefAcquire(cached);
        ModelDefRelease(kin, 0);
        kin = cached;
    }
}

HModel ModelCreateComposite(const char16_t* skelFileName, const Vec3* position, u32 flags,
                            const HGrTexture* blitTextures) {
    ASSERT_MSG(skelFileName, "skelFileName");
    ModelSkeleton* cached = nullptr;
    ModelFileLoad(skelFileName, nullptr, &cached, nullptr);
    ModelSkeleton* skel = ModelSkeletonClone(cached);
    auto*          geom = new ModelGeometry;
    // ModelSetGeometryFiles asserts this mark: it empties and refills the geometry in place, which
    // must not happen to a shared one.
    geom->life.owned    = true;
    CModelInstance* inst = MdlConstructInstance(geom, skel, position, flags | MODEL_CREATE_NO_IMPOSTOR, blitTextures);
    return (HModel)HandleCreate(inst, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr);
}

// Rebuilds in a fixed order: release what hangs on the old geometry, note action points by key and
// layers by sequence index, refresh the skeleton, combine, build, then reattach by those keys and
// indices.
void ModelSetGeometryFiles(HModel model, u32 count, const char16_t* const* names, u32* fileFlags) {
    ASSERT_MSG(count, "geomCount");
    ASSERT_MSG(names, "geomFileNames");
    CModelInstance* inst = MdlFromHandle(model);
    ModelSkeleton*  skel = inst->m_skel;
    ModelGeometry*  geom = inst->m_geom;
    ASSERT_MSG(skel->m_parent && geom->life.owned, "a model made by ModelCreateComposite");
    // Cleared before the refusal below, so the caller reads zeros in that case too.
    if (fileFlags)
        std::fill(fileFlags, fileFlags + count, 0u);
    // Whether the skeleton takes combined geometry is the model file's word: a file without the
    // composited flag keeps the model as it was made, with no geometry attached.
    if (skel->Valid() && !(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED)) {
        CFileLabel label(skel->fileName.c_str());
        LogMsg(LOG_ERROR, "Model %S: not a composited model, %u geometry files refused", label.Str(), count);
        return;
    }
    std::vector<u32> scratch;
    if (!fileFlags) {
        scratch.assign(count, 0);
        fileFlags = scratch.data();
    }

    HandleCloseSafe(inst->m_grModel);
    inst->m_grModel = nullptr;
    HandleCloseSafe(inst->m_material);
    inst->m_material = nullptr;
    if (inst->m_iOpaqueMtls) {
        // The flags are read from the set before it is released, and both sets go back before
        // geom->mtlSets is reset.
        inst->m_flags &= ~inst->m_iOpaqueMtls->resultFlags;
        MdlTexReleaseMtlSet(geom, inst->m_iOpaqueMtls);
        inst->m_iOpaqueMtls = nullptr;
    }
    if (inst->m_iTranslucentMtls) {
        MdlTexReleaseMtlSet(geom, inst->m_iTranslucentMtls);
        inst->m_iTranslucentMtls = nullptr;
    }
    geom->mtlSets.reset();  // the combined geometry names other materials and textures
    ModelDestroyEffects(inst);
    for (HGrLight light : inst->m_iLights)
        HandleCloseSafe(light);
    inst->m_iLights.clear();
    for (MdlSound& s : inst->m_loopSounds)
        g_mdlSound.close(s.handle);
    inst->m_loopSounds.clear();

    // Keys are read before the refresh and the combination can change the skeleton's records;
    // keys[j] stays parallel to old[j].
    std::vector<u32> keys;
    for (size_t i = 0; i < inst->m_actionPoints.size(); ++i)
        keys.push_back(MdlLoad<ModelActionPointRec>(skel->actionPoints.data() + sizeof(ModelActionPointRec) * i).key);
    std::vector<MdlActionPoint> old = std::move(inst->m_actionPoints);
    inst->m_actionPoints.clear();

    struct TakenLayer {
        u32   seqIndex, flags;
        float weight;
    };
    // Layers are kept as indices because their sequence pointers do not outlive the refresh. One
    // entry is kept per sequence, with the first layer's weight and flags: layers on sequences 4,
    // 4 and 7 leave entries for 4 and 7.
    std::vector<TakenLayer> taken;
    for (const MdlDeformer& layer : inst->m_deformers) {
        const u32 index = (u32)(layer.cursor.seq - skel->sequences.data());
        bool      seen  = false;
        for (const TakenLayer& t : taken)
            seen = seen || t.seqIndex == index;
        if (!seen)
            taken.push_back({index, layer.cursor.flags, layer.weight});
    }
    inst->m_deformers.clear();

    const ModelSequence* seq = inst->m_seq.seq ? inst->m_seq.seq : nullptr;
    const u32 seqIndex = seq ? (u32)(seq - skel->sequences.data()) : 0;
    ModelSkeletonRefresh(skel);
    // The refreshed copy holds new sequence records: keep the cursors on the same positions.
    inst->m_seq.seq      = seqIndex < skel->sequences.size() && seq ? &skel->sequences[seqIndex] : nullptr;
    // A blend in progress is dropped, not carried over, so the model continues on its current
    // sequence alone.
    inst->m_seqBlend.seq = nullptr;
    inst->m_blendDuration = inst->m_blendElapsed = 0;
    inst->m_flags &= ~MDL_FLAG_BLENDING;
    if (!inst->m_seq.seq && !skel->sequences.empty())
        inst->m_seq = {0, (i32)skel->sequences[0].start, &skel->sequences[0]};
    ModelGeometryEmpty(geom);

    if (inst->m_renderFlags & MDL_RENDER_FADING)
        inst->m_flags &= ~MDL_FLAG_READY_HANDLED;
    // Clears the bits of 0x70000006 and sets bit 0, leaving the rest: 0x70000008 becomes 0x9. The
    // fading test above has to read the flags first.
    inst->m_renderFlags = (inst->m_renderFlags & 0x8FFFFFF9) | 0x1;
    if (inst->m_flags & MODEL_CREATE_BLIT_ONLY)
        geom->m_geometryFlags |= 0x10;

    std::vector<ModelGeometry*> loaded(count, nullptr);
    // One file with nothing to show, an empty sequence list or an invalid lineage entry stops the
    // whole combination. The geometry then stays empty, but the build and the reattaching still
    // run.
    bool                        content = !skel->sequences.empty();
    for (u32 i = 0; i < count; ++i) {
        // Loading goes on after content turns false, since the release loop below walks the whole
        // array.
        ModelFileLoad(names[i], &loaded[i], nullptr, nullptr);
        ModelDefAcquire(loaded[i]);
        const ModelGeometry* g = loaded[i];
        content = content && (g->m_geoCount || g->cloudCount || g->m_clothCount || g->m_lightningSystemCount ||
                              g->m_streakSystemCount);
    }
    for (const ModelSkeleton* other : skel->skeletonRecords)
        content = content && other && other->Valid();
    if (content)
        MdlCombineGeometry(geom, count, loaded.data(), skel, inst->blitTexs, fileFlags);
    for (ModelGeometry* g : loaded)
        ModelDefRelease(g, 0);

    inst->m_flags &= ~MDL_FLAG_VALID;
    ModelBuild(inst);
    GrModelSetCategory(inst->m_grModel, 1);
    if (inst->m_debugModel)
        GrModelSetCategory(inst->m_debugModel, 1);

    const u32 points = (u32)(skel->actionPoints.size() / sizeof(ModelActionPointRec));
    inst->m_actionPoints.resize(points);
    for (MdlActionPoint& point : inst->m_actionPoints) {
        point.position[0] = point.position[1] = point.position[2] = std::numeric_limits<float>::infinity();
        point.direction[0] = point.direction[1] = point.direction[2] = 0;
    }
    // Moves children to the first new point with the same key; key 0 never matches. With old keys
    // 5, 0, 5 and new keys 7, 5, old point 0 moves to new point 1, while points 1 and 2 keep their
    // children for the destroy loop below.
    for (size_t j = 0; j < old.size(); ++j) {
        if (!keys[j] || !old[j].children)
            continue;
        for (u32 i = 0; i < points; ++i) {
            const u32 key = MdlLoad<ModelActionPointRec>(skel->actionPoints.data() + sizeof(ModelActionPointRec) * i).key;
            if (key != keys[j])
                continue;
            if (!inst->m_actionPoints[i].children) {  // a second old point of the key keeps its own
                inst->m_actionPoints[i]         = old[j];
                inst->m_actionPoints[i].enabled = 1;
                // Ownership has moved; without this the destroy loop would take the children away
                // from the new point.
                old[j].children                 = nullptr;
            }
            break;
        }
    }
    // The build ran while the points were away: the children kept take the new render model for
    // the particles born on this model's surface, or none when it has no geosets, rather than
    // keeping the replaced one.
    for (MdlActionPoint& point : inst->m_actionPoints)
        if (point.children)
            for (CModelInstance* child : *point.children)
                MdlAttachSurfaceEmitters(child, inst->m_geosetSubmodels ? inst : nullptr);
    // Children left here found no point. The link count drops by their number before they are
    // destroyed, so a lost point with 3 children lowers it by 3.
    for (MdlActionPoint& point : old) {
        if (point.children)
            inst->m_linkCount -= (u32)point.children->size();
        MdlDestroyChildren(point.children);
    }

    // Layers return by index against the refreshed sequences; an index past the end is dropped.
    for (const TakenLayer& t : taken)
        if (t.seqIndex < skel->sequences.size())
            MdlSeqAddDeformers(inst, &skel->sequences[t.seqIndex], t.weight, t.flags);

    inst->m_visMask = 0xFFFFFFFF;
    inst->m_flags |= MDL_FLAG_DIRTY;
    if (inst->m_alpha != 255)
        inst->m_flags |= 0x24000000;
}

void ModelSetGeometryFileIds(HModel model, u32 count, const u32* fileIds, u32* fileFlags) {
    ASSERT_MSG(count, "geomCount");
    ASSERT_MSG(fileIds, "geomFileNames");
    // The names point into the strings in paths, so paths gets its full size up front and must
    // outlive the call below.
    std::vector<std::u16string>  paths(count);
    std::vector<const char16_t*> names(count);
    for (u32 i = 0; i < count; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileIds[i], path);
        paths[i] = path;
        names[i] = paths[i].c_str();
    }
    ModelSetGeometryFiles(model, count, names.data(), fileFlags);
}
