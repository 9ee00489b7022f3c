// Model build: the render model, lights and ambient sounds of an instance, the geometry's
// geosets made once, and the lifetime of the loaded definitions (unused for a second, then purged).
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexDebug.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// The purge test is strict: a record released at clock 5000 expires at 6000 and is destroyed by
// the first purge that reads 6001 or later.
constexpr u32 DEF_LINGER_MS = 1000;
// The largest vertex coordinate the bounds take: the squared distance between two vertices of
// such coordinates stays within a float.
constexpr float MAX_POSITION = 1e18f;
constexpr u32   MAX_GROUP_TRANSFORMS = 4;  // a vertex group blends at most this many

// Both the expiry stamp and the purge read this clock, so the two values stay comparable.
u32 (*s_lingerClock)() = TimeGetMs;
// Incremented before use and never reset, so no two entries of s_unused share a key, even after
// the list is cleared.
u64 s_unusedOrder;
// The first entry is the one released longest ago, and since the linger time is the same for all,
// the purge can stop at the first entry that has not expired. The pointers are raw: a record must
// be unlinked before it is destroyed.
std::map<u64, void*> s_unused;  // by the order in which the records became unused

// Records travel as void* and are told apart by the u32 at their start, so the kind has to stay
// the first field of both types. Anything that is not geometry is taken for a skeleton.
ModelDefLife& LifeOf(void* record) {
    if (*(const u32*)record == MODEL_FILE_KIND_GEOMETRY)
        return ((ModelGeometry*)record)->life;
    return ((ModelSkeleton*)record)->life;
}
u32& RefsOf(void* record) {
    if (*(const u32*)record == MODEL_FILE_KIND_GEOMETRY)
        return ((ModelGeometry*)record)->refs;
    return ((ModelSkeleton*)record)->refs;
}

// Does nothing for a record that is not in the list, so ModelDefAcquire can call it
// unconditionally. The entry is found by life.order, which must not change while the record is
// linked.
void UnlinkRecord(void* record) {
    ModelDefLife& life = LifeOf(record);
    if (!life.unused)
        return;
    s_unused.erase(life.order);
    life.unused = false;
}

void LogInvalid(const ModelSkeleton* skel, const char* what) {
    CFileLabel label(skel->fileName.c_str());
    LogMsg(LOG_ERROR, "Model %S: geometry does not fit its skeleton (%s)", label.Str(), what);
}

// Model transforms the skeleton stores (bones without the no-transform bit).
u32 StoredTransforms(const ModelSkeleton* skel) {
    u32 n = 0;
    for (const ModelTransform& t : skel->transforms)
        n += !(t.flags & MDL_BONE_NO_TRANSFORM);
    return n;
}

// Checks made before anything is created: the geometry against its skeleton and every geoset
// against what the graphics core accepts. Outside data: a mismatch is logged, never asserted.
bool GeometryFitsSkeleton(const ModelGeometry* geom, const ModelSkeleton* skel) {
    const u32  stored     = StoredTransforms(skel);
    // Unattached geometry may also name the transform index equal to animCount, one that the
    // skeleton itself need not store.
    const bool unattached = geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_UNATTACHED;
    const u32  points     = (u32)(skel->actionPoints.size() / sizeof(ModelActionPointRec));
    for (const ModelGeoset& g : geom->geosets) {
        // With more than one group each vertex has to say which it belongs to, hence the group
        // format bit; a single group needs none. Level 0 must have indices because
        // ModelGeometryCreateGeosets makes the coarser levels from it.
        if (!(g.grFvf & GR_FVF_POSITION) || g.vertexCount > GR_GEOSET_MAX_VERTICES ||
            (g.groupTransformCounts.size() > 1 && !(g.grFvf & GR_FVF_GROUP)) || g.groupTransformCounts.empty() ||
            g.groupTransforms.size() < g.groupTransformCounts.size() || g.indices[0].empty()) {
            LogInvalid(skel, "geoset format");
            return false;
        }
        for (u32 i = 0; i < g.vertexCount; ++i) {
            float position[3];
            std::memcpy(position, g.vertices.data() + (size_t)i * g.stride, sizeof(position));
            for (float c : position)
                if (!(std::fabs(c) <= MAX_POSITION)) {  // NaN too
                    LogInvalid(skel, "vertex position");
                    return false;
                }
        }
        // Summed in 64 bits so that many counts cannot wrap. Counts of 1, 2 and 4 need at least 7
        // entries in groupTransforms; surplus entries are accepted.
        u64 sum = 0;
        for (u32 count : g.groupTransformCounts) {
            if (!count) {
                LogInvalid(skel, "empty vertex group");
                return false;
            }
            if (count > MAX_GROUP_TRANSFORMS) {
                LogInvalid(skel, "vertex group of more than 4 transforms");
                return false;
            }
            sum += count;
        }
        if (sum > g.groupTransforms.size()) {
            LogInvalid(skel, "vertex group transforms");
            return false;
        }
        if (g.grFvf & GR_FVF_GROUP) {
            for (u32 i = 0; i < g.vertexCount; ++i) {
                u32 group;
                // The group index follows the three position floats, at byte 12 of the vertex; it
                // is copied out because the vertex bytes carry no alignment guarantee.
                std::memcpy(&group, g.vertices.data() + (size_t)i * g.stride + 12, 4);
                if (group >= g.groupTransformCounts.size()) {
                    LogInvalid(skel, "vertex group");
                    return false;
                }
            }
        }
        // With 10 stored transforms and an animCount of 12, indices 0 to 9 pass, 12 passes for
        // unattached geometry, and 10 and 11 fail.
        for (u32 t : g.groupTransforms) {
            if (t >= stored && !(unattached && t == skel->animCount)) {
                LogInvalid(skel, "group transform");
                return false;
            }
        }
    }
    // The loop also ends where the bytes no longer hold a whole record. The low byte of
    // actionPoint is the index: 0x0203 means point 3 and needs at least 4 action points.
    for (u32 i = 0; i < geom->m_emitterCount && (i + 1) * sizeof(ModelEmitterRec) <= geom->emitters.size(); ++i) {
        const auto rec = MdlLoad<ModelEmitterRec>(geom->emitters.data() + i * sizeof(ModelEmitterRec));
        if ((rec.actionPoint & 0xFF) >= points) {
            LogInvalid(skel, "emitter action point");
            return false;
        }
    }
    // The effect objects follow transforms the skeleton stores (-1: the extra one).
    auto fits = [&](i64 transform) {
        // The comparison is made in i64 because cloud and streak records can hold -1 while cloths
        // hold u32 indices; against an unsigned count, -1 would turn into a huge index and be
        // refused.
        return transform < (i64)stored || transform == -1 || (unattached && transform == skel->animCount);
    };
    for (u32 i = 0; i < geom->cloudCount; ++i)
        if (!fits(MdlLoad<ModelCloudRec>(geom->clouds.data() + sizeof(ModelCloudRec) * i).transform)) {
            LogInvalid(skel, "cloud transform");
            return false;
        }
    for (u32 i = 0; i < geom->m_streakSystemCount; ++i)
        if (!fits(MdlLoad<ModelStreakSystemRec>(geom->streakSystems.data() + sizeof(ModelStreakSystemRec) * i).transform)) {
            LogInvalid(skel, "streak transform");
            return false;
        }
    // The one extra is for the additional transform: with 10 stored and an animCount of 12, a
    // count of 13 is the largest accepted.
    if (geom->transformCount > std::max(stored, skel->animCount) + 1) {
        LogInvalid(skel, "transform count");
        return false;
    }
    // Cloth records vary in length, so the cursor moves by the size computed from each header. The
    // transform indices come after listA four-byte entries: with listA 3 and listB 2 they are read
    // 12 and 16 bytes past the header.
    const u8* cloth = geom->cloths.data();
    for (u32 i = 0; i < geom->m_clothCount; ++i) {
        ModelClothHdr h;
        std::memcpy(&h, cloth, sizeof(h));
        for (u32 k = 0; k < h.listB; ++k)
            if (!fits(MdlLoad<u32>(cloth + sizeof(h) + 4ull * (h.listA + k)))) {
                LogInvalid(skel, "cloth transform");
                return false;
            }
        cloth += MdlClothRecordBytes(h);
    }
    // Type 3 entries index the action points; the other types are not checked here.
    for (const auto& group : geom->visibility) {
        for (const auto& [type, index] : group) {
            if (type == 3 && index >= points) {
                LogInvalid(skel, "visibility action point");
                return false;
            }
        }
    }
    return true;
}

// Lights and emitters do not count as content: a geometry with nothing else gets the placeholder.
bool HasContent(const ModelGeometry* geom) {
    return geom->m_geoCount || geom->cloudCount || geom->m_clothCount || geom->m_lightningSystemCount ||
           geom->m_streakSystemCount;
}

// Gives the instance a render model even when its data is unusable, with no geoset submodels and a
// single transform slot. The valid flag is cleared so that the two cases can be told apart.
void BuildPlaceholder(CModelInstance* inst) {
    inst->m_flags &= ~MDL_FLAG_VALID;
    const u32   white    = 0xFFFFFFFF;
    HGrMaterial material = GrMaterialCreateColor(&white);
    const float centre[3] = {0, 0, 0};
    const float heights[2] = {-72.0f, 0.0f};
    inst->m_grModel = GrBuildRingModel(centre, 36.0f, heights, 4, material);
    // Gives up this function's own handle to the material once the model has been built from it.
    HandleClose(material);
    inst->m_geosetSubmodels = 0;
    inst->m_transformSlots  = 1;
    inst->m_renderFlags |= 0x1;
}

// Ambient sounds: the events after the last one of a sequence.
void StartAmbientSounds(CModelInstance* inst) {
    const ModelSkeleton* skel = inst->m_skel;
    const u8*            seqs = skel->sounds.data();
    // The block holds one u32 sequence index per event, then the event records in the same order:
    // with 5 events the records start at byte 20.
    const u8*            evs  = seqs + 4ull * skel->soundEventCount;
    float                rows[3][4];
    MdlOrientationRows(inst, rows);
    bool started = false;
    for (u32 i = 0; i < skel->soundEventCount; ++i) {
        // An index below m_seqCount ties the event to a sequence, so it is not started here.
        if (MdlLoad<u32>(seqs + 4ull * i) < skel->m_seqCount)
            continue;
        const auto     ev = MdlLoad<ModelSoundEventRec>(evs + sizeof(ModelSoundEventRec) * i);
        std::u16string path;
        // The index is checked before the name is read. An event whose path is out of range or
        // does not resolve is skipped, and the rest still start.
        if (ev.soundPath >= skel->soundPaths.names.size() ||
            !MdlResolvePath(inst, skel->soundPaths.names[ev.soundPath], &path))
            continue;
        const Vec3  offset{(float)ev.offset[0], (float)ev.offset[1], (float)ev.offset[2]};
        // The offset is in model space: each row rotates it and adds its fourth column as
        // translation. With an unrotated model at (10, 0, 0), offset (1, 2, 3) plays at (11, 2,
        // 3).
        const float pos[3] = {rows[0][0] * offset.x + rows[0][1] * offset.y + rows[0][2] * offset.z + rows[0][3],
                              rows[1][0] * offset.x + rows[1][1] * offset.y + rows[1][2] * offset.z + rows[1][3],
                              rows[2][0] * offset.x + rows[2][1] * offset.y + rows[2][2] * offset.z + rows[2][3]};
        HSound sound = g_mdlSound.play3d(path.c_str(), 0x811, pos, ev.minDistance);
        // The model-space offset is kept rather than the computed position, which holds only for
        // the current orientation.
        inst->m_loopSounds.push_back({sound, offset});
        // Keys set on the instance before this sound existed are applied to it now.
        for (const auto& [key, value] : inst->m_soundKeys)
            g_mdlSound.setKeyValue(sound, key, value);
        started = true;
    }
    if (started)
        inst->m_flags |= MDL_FLAG_SOUNDS;
}

}  // namespace

// Null restores the real clock. Records already in the list keep the expiry stamped by the
// previous clock.
void ModelDefSetClockForTest(u32 (*clock)()) {
    s_lingerClock = clock ? clock : TimeGetMs;
}

// Takes a lingering record back into use. It leaves the unused list before the count rises, so a
// purge cannot destroy a record that is referenced again.
void ModelDefAcquire(void* record) {
    UnlinkRecord(record);
    ++RefsOf(record);
}

// Drops one reference; the last one decides the record's fate. An owned record is deleted at once,
// a cached one is destroyed at once with destroyNow, and otherwise it lingers in s_unused until it
// is purged or acquired again.
void ModelDefRelease(void* record, u32 destroyNow) {
    u32& refs = RefsOf(record);
    ASSERT(refs);
    if (--refs)
        return;
    ModelDefLife& life = LifeOf(record);
    ASSERT_MSG(!life.unused, "!s_unused.IsLinked(this)");
    // Owned records bypass the cache and the unused list, whatever destroyNow says.
    if (life.owned) {
        if (*(const u32*)record == MODEL_FILE_KIND_GEOMETRY) {
            delete (ModelGeometry*)record;
            return;
        }
        auto* skel = (ModelSkeleton*)record;
        // The lineage and the parent are taken out first because they are needed after the
        // skeleton is deleted. Each then loses the reference this skeleton held, which can recurse
        // up the chain; with destroyNow 0 the cached ones linger as usual.
        std::vector<ModelSkeleton*> lineage = std::move(skel->skeletonRecords);
        ModelSkeleton*              parent  = skel->m_parent;
        delete skel;
        for (ModelSkeleton* other : lineage)
            if (other)
                ModelDefRelease(other, 0);
        if (parent)
            ModelDefRelease(parent, 0);
        return;
    }
    if (destroyNow) {
        ModelDefCacheDestroy(record);
        return;
    }
    life.unused = true;
    life.order  = ++s_unusedOrder;
    life.expiry = s_lingerClock() + DEF_LINGER_MS;
    s_unused.emplace(life.order, record);
}

void ModelPurgeUnused() {
    const u32 now = s_lingerClock();
    while (!s_unused.empty()) {
        void*         record = s_unused.begin()->second;
        ModelDefLife& life   = LifeOf(record);
        // The signed difference survives the wrap of the 32-bit clock: with expiry 0x100 and now
        // 0xFFFFFF00 it is -512, so the record is kept. Later entries expire no earlier, so the
        // loop can end here.
        if ((i32)(now - life.expiry) <= 0)
            break;
        // Unlinked before destruction so that the list never holds a dead pointer. The loop
        // fetches the first entry afresh each time because the destruction may change the list.
        UnlinkRecord(record);
        ModelDefCacheDestroy(record);  // may release lineage records into the list
    }
}

// Ignores the expiry and runs until the list is empty, including records that a destruction adds
// on the way.
void ModelPurgeAllUnused() {
    while (!s_unused.empty()) {
        void* record = s_unused.begin()->second;
        UnlinkRecord(record);
        ModelDefCacheDestroy(record);
    }
}

// Forgets the list without destroying anything. The records must still exist, since their unused
// mark is cleared.
void ModelDefUnusedClear() {
    for (auto& [order, record] : s_unused)
        LifeOf(record).unused = false;
    s_unused.clear();
}

u32 ModelDefUnusedCount() {
    return (u32)s_unused.size();
}

// Runs once per geometry; later instances share the result. The array holds three detail levels
// one after another, geoset i of a level at level * n + i: with 4 geosets, geoset 1 of level 2 is
// at 9.
void ModelGeometryCreateGeosets(ModelGeometry* geom) {
    if (!geom->render)
        geom->render.reset(new ModelGeomRender);
    if (geom->render->geosetsMade)
        return;
    geom->render->geosetsMade = true;
    const u32               n = geom->m_geoCount;
    std::vector<HGrGeoset>& sets = geom->render->geosets;
    sets.assign(3ull * n, nullptr);
    u16 none = 0;
    for (u32 i = 0; i < n; ++i) {
        ModelGeoset& g = geom->geosets[i];
        sets[i] = GrGeosetCreateGrouped(g.vertexCount, g.grFvf, g.vertices.data(), (u32)g.indices[0].size(),
                                        g.indices[0].data(), (u32)g.groupTransformCounts.size(),
                                        g.groupTransformCounts.data(), (u32)g.groupTransforms.size(),
                                        g.groupTransforms.data(), 0);
        for (u32 level = 1; level < 3; ++level) {
            HGrGeoset& set = sets[level * n + i];
            // Equal index counts are taken to mean the same level, so the finer geoset gets a
            // second handle instead of a copy. Only the counts are compared.
            if (g.indices[level].size() == g.indices[level - 1].size())
                set = (HGrGeoset)HandleDuplicate(sets[(level - 1) * n + i]);
            else  // an empty level draws nothing at that distance
                set = GrGeosetCreateFromSource(sets[i], (u32)g.indices[level].size(),
                                               g.indices[level].empty() ? &none : g.indices[level].data(), 0);
        }
    }
}

// Builds the render model of an instance that has none yet. The checks run before anything is
// created, so a failure leaves only the placeholder to set up.
void ModelBuild(CModelInstance* inst) {
    ASSERT(!inst->m_grModel);
    ModelGeometry* geom = inst->m_geom;
    ModelSkeleton* skel = inst->m_skel;
    if (!HasContent(geom) || !skel->Valid() || !GeometryFitsSkeleton(geom, skel)) {
        BuildPlaceholder(inst);
        if (inst->m_debugType)
            MdlTexRebuildDebugModel(inst);
        return;
    }
    inst->m_flags |= MDL_FLAG_VALID;
    if ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) || (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS) ||
        geom->m_lightCount || !geom->lightAnims.empty() || geom->m_clothCount || !skel->texAnims.empty() ||
        geom->m_streakSystemCount)
        inst->m_flags |= MDL_FLAG_ANIMATED;
    if (!skel->colourTracks.empty())
        inst->m_flags |= MDL_FLAG_COLOUR_ANIM | MDL_FLAG_ANIMATED;
    if (geom->m_binaryMtls.mtlCount)
        inst->m_flags |= MDL_FLAG_CONST_ANIM | MDL_FLAG_ANIMATED;

    ModelGeometryCreateGeosets(geom);

    // Components: the level-0 geosets. Effect objects become components with their own module.
    const u32                n = geom->m_geoCount;
    // The core takes arrays even for no submodels.
    std::vector<HGrGeoset>   components(n ? n : 1, nullptr);
    // The first n entries of the geometry's array are level 0.
    std::copy(geom->render->geosets.begin(), geom->render->geosets.begin() + n, components.begin());
    // The textures are loaded before the material sets because both sets are built from blitTexs.
    MdlTexBind(geom, skel);
    MdlTexLoadTextures(geom, inst->blitTexs, inst->m_flags);
    MdlTexBuildMtlSet(geom, MdlEffectListKey(inst->m_effects), inst->blitTexs, (u32)skel->texAnims.size(),
                      &inst->m_iOpaqueMtls, &inst->m_flags);
    u32 scratch = inst->m_flags;  // the translucent set's result flags are not the model's
    MdlTexBuildMtlSet(geom, MDL_MTL_KEY_TRANSLUCENT, inst->blitTexs, (u32)skel->texAnims.size(),
                      &inst->m_iTranslucentMtls, &scratch);
    // The effect objects follow the geosets: clouds, cloths, lightning, streaks. A cloth collider
    // needs its transform among those the render model will hold.
    ModelCreateClouds(inst);
    ModelCreateLightnings(inst);
    ModelCreateStreaks(inst);
    u32 slots = MdlEffectGroupCount(inst);
    for (u32 i = 0; i < n; ++i)
        slots = std::max(slots, IGrGeosetGetTransformCount(IGrGeosetFromHandle(components[i])));
    ModelCreateCloths(inst, slots);
    // Counted again now that the cloths exist, as they may refer to transforms beyond those
    // counted before.
    slots = std::max(slots, MdlEffectGroupCount(inst));
    inst->m_geosetSubmodels = n;
    // Drops the null entry used when there are no geosets, so that effect objects start at index
    // n, matching m_geosetSubmodels.
    components.resize(n);
    for (const MdlCloud& cloud : inst->m_iClouds)
        components.push_back((HGrGeoset)cloud.handle);
    for (HGrCloth cloth : inst->m_iCloths)
        components.push_back((HGrGeoset)cloth);
    for (HGrLightning lightning : inst->m_iLightnings)
        components.push_back((HGrGeoset)lightning);
    for (HGrStreak streak : inst->m_iStreaks)
        components.push_back((HGrGeoset)streak);
    std::vector<HGrMaterial> materials;
    for (u32 i = 0; i < components.size(); ++i) {
        const u32 index = MdlSubmodelMaterial(inst, i);
        // A submodel whose index lies outside the opaque set is drawn with the white default
        // material.
        materials.push_back(index < inst->m_iOpaqueMtls->mtls.size() ? inst->m_iOpaqueMtls->mtls[index]
                                                                      : MdlTexDefaultMaterial(MDL_MTL_WHITE));
    }
    // Taken before the filler entry is added, so the core is still told 0 submodels.
    const u32 count = (u32)components.size();
    if (!count) {  // the core takes arrays even for no submodels
        components.push_back(nullptr);
        materials.push_back(MdlTexDefaultMaterial(MDL_MTL_WHITE));
    }
    // Packed as alpha, then the three values scaled to 0..255 with the fraction cut off: alpha 255
    // with 1.0, 0.5 and 0.0 gives 0xFFFF7F00.
    const u32 colour = (inst->m_alpha << 24) | ((u32)(inst->m_values[3][0] * 255.0f) << 16) |
                       ((u32)(inst->m_values[3][1] * 255.0f) << 8) | (u32)(inst->m_values[3][2] * 255.0f);
    std::vector<u32> colours(components.size(), colour);
    inst->m_grModel        = GrModelCreate(count, components.data(), materials.data(), nullptr, colours.data());
    inst->m_transformSlots = slots;
    if (inst->m_alpha != 255) {
        GrModelSetAlpha(inst->m_grModel, (u8)inst->m_alpha);
        MdlTexAssignMaterials(inst);
    }

    inst->m_renderFlags |= 0x1;
    if (inst->m_flags & MDL_FLAG_READY_HANDLED)
        inst->m_renderFlags |= MDL_RENDER_READY;

    const u32 fileId = ExtractArchiveFileId(skel->fileName.c_str(), nullptr);
    // The top four bits of the tag tell whether the geometry has a file name of its own (0xF) or
    // not (0xE).
    GrModelSetTag(inst->m_grModel, fileId | (geom->fileName.empty() ? 0xE0000000u : 0xF0000000u));

    const u32 texAnims = (u32)skel->texAnims.size();
    if (geom->m_geometryFlags & (MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                                 MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)) {
        // The reserved slots follow the skeleton's texture animations. With 3 of those and both
        // flags, identity takes slot 3 and projection slot 4; projection alone takes slot 3.
        u32 slot = texAnims;
        if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            GrModelSetTexTransform(inst->m_grModel, slot++);
        }
        if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            const Vec3 half{0.5f, 0.5f, 0}, flip{0.5f, -0.5f, 1};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &half);
            GrTransformScale(GR_TRANSFORM_TEXTURE, &flip);
            GrModelSetTexTransform(inst->m_grModel, slot);
        }
        // The texture transform is shared state, so it is reset lest later users inherit the
        // projection.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    }
    // Sets the extra transform and slot 0 to identity, each only if the model has that slot. The
    // push and pop leave the caller's world transform as it was.
    if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_UNATTACHED) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        if (skel->animCount < inst->m_transformSlots)
            GrModelSetTransform(inst->m_grModel, skel->animCount);
        if (inst->m_transformSlots)
            GrModelSetTransform(inst->m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }

    for (u32 i = 0; i < geom->m_lightCount; ++i) {
        const auto rec  = MdlLoad<ModelLightRec>(geom->lights.data() + sizeof(ModelLightRec) * i);
        const u8   rgb[3] = {rec.r, rec.g, rec.b};
        HGrLight   light  = GrLightCreate(rec.kind == 1 ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI, rgb, rec.intensity);
        // A far distance of 0 means the record gives no range, and the light keeps the one it was
        // created with.
        if (rec.farDist != 0)
            GrLightSetRange(light, rec.nearDist, rec.farDist);
        inst->m_iLights.push_back(light);
    }

    if (!(inst->m_flags & MODEL_CREATE_NO_SOUNDS))
        StartAmbientSounds(inst);

    if (inst->m_debugType)
        MdlTexRebuildDebugModel(inst);

    // Children whose particles are born on this model's surface take its new render model.
    for (MdlActionPoint& point : inst->m_actionPoints)
        if (point.children)
            for (CModelInstance* child : *point.children)
                MdlAttachSurfaceEmitters(child, inst);

    // A permanent attachment: the table's last event at time 0x7FFFFFFF.
    if (!skel->attachEvents.empty() && skel->attachEvents.back().time == 0x7FFFFFFF)
        MdlRunAttachEvent(inst, skel->attachEvents.back());
}
