// Model handles: creation and destruction of instances, links at action points, opacity, the
// model clock and the queries of the handle API.
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

// The model clock, counted in units of which MDL_TIME_UNITS make a second. It is unsigned, so a
// long run wraps round to zero instead of overflowing.
u32 s_modelTime;
i32 s_disableImpostors;
i32 s_forceFullLod;
i32 s_forceMaterialsReady;

namespace {


// Raised by MdlConstructInstance and lowered by the destructor; reaching zero there triggers the
// purge of unused definitions.
u32 s_liveCount;
u32 s_keepUnused;
// Clock units gathered since ModelAdvanceTime last ran its periodic purge.
i32 s_purgeAccum;
// Set by map loads, which may run on the downloader's thread as well as the game thread.
std::atomic<u32> s_materialMode{0};

HSound DefaultPlay3d(const char16_t* fileName, u32 flags, const float position[3], float minDistance) {
    return SndPlay3d(fileName, flags, position, minDistance);
}
u32 DefaultSetPosition(HSound sound, const float position[3]) {
    return SndSetPosition(sound, position);
}
void DefaultSetKeyValue(HSound sound, u32 key, u32 value) {
    SndSetSoundKeyValue(sound, key, value);
}
void DefaultClose(HSound sound) {
    HandleCloseSafe(sound);
}
// The table in force until MdlSetSoundProcsForTest puts another in its place.
const MdlSoundProcs s_defaultSound = {DefaultPlay3d, DefaultSetPosition, DefaultSetKeyValue, DefaultClose};

// The action points are kept as raw bytes, so the count comes from the size; a partial record at
// the end would be rounded away.
u32 ActionPointCount(const ModelSkeleton* skel) {
    return (u32)(skel->actionPoints.size() / sizeof(ModelActionPointRec));
}
// Copies a record out of the byte array. There is no bounds check here, so i must stay below
// ActionPointCount.
ModelActionPointRec ActionPointRec(const ModelSkeleton* skel, u32 i) {
    return MdlLoad<ModelActionPointRec>(skel->actionPoints.data() + sizeof(ModelActionPointRec) * i);
}
// The first action point with key, or the count when none.
u32 FindActionPoint(const ModelSkeleton* skel, u32 key) {
    const u32 n = ActionPointCount(skel);
    // The lowest index wins when a key occurs twice, so MdlLinkInstance and ModelUnlink settle on
    // the same point for the same key.
    for (u32 i = 0; i < n; ++i)
        if (ActionPointRec(skel, i).key == key)
            return i;
    return n;
}

// Gives back the reference that MdlLinkInstance took when it linked the child.
void ReleaseChild(CModelInstance* child) {
    child->Release();
}

// True when ".." stands as a whole part of the path, between separators or the ends of the string.
// "a/../b" and ".." match, while "a..b" and "..." do not.
bool ClimbsOut(const std::u16string& name) {
    for (size_t at = 0; (at = name.find(u"..", at)) != std::u16string::npos; ++at) {
        const bool startsPart = at == 0 || name[at - 1] == u'/' || name[at - 1] == u'\\';
        const bool endsPart   = at + 2 == name.size() || name[at + 2] == u'/' || name[at + 2] == u'\\';
        if (startsPart && endsPart)
            return true;
    }
    return false;
}

// Passes the value down through the children that were linked to follow their parent's opacity. An
// instance without MDL_FLAG_VALID, or one that already has the value, ends the descent there, and
// its children are not visited.
void SetOpacity(CModelInstance* inst, u32 opacity) {
    if (!(inst->m_flags & MDL_FLAG_VALID) || opacity == inst->m_opacity)
        return;
    // Stored before the recursion, so an instance that is reached again returns at the check
    // above.
    inst->m_opacity = opacity;
    inst->m_flags |= MDL_FLAG_DIRTY | MDL_FLAG_COLOURS;
    for (MdlActionPoint& point : inst->m_actionPoints)
        if (point.children)
            for (CModelInstance* child : *point.children)
                if (child->m_flags & MDL_FLAG_OPACITY_PARENT)
                    SetOpacity(child, opacity);
}

}  // namespace

MdlSoundProcs g_mdlSound = s_defaultSound;

// The table is copied, so the caller's struct need not outlive the call. Null brings the default
// procedures back.
void MdlSetSoundProcsForTest(const MdlSoundProcs* procs) {
    g_mdlSound = procs ? *procs : s_defaultSound;
}

// what is the text of the assertion, so a bad handle can be told apart by argument, as ModelLink
// does with "iLink" for the child.
CModelInstance* MdlFromHandle(HModel model, const char* what) {
    auto* inst = HandleGetObjectAs<CModelInstance>(model, MODEL_HANDLE_KEY);
    ASSERT_MSG(inst, what);
    return inst;
}

// Decided by the file name alone: it counts as an archive model when the name parses as an archive
// file id.
bool MdlIsArchive(const ModelSkeleton* skel) {
    return ExtractArchiveFileId(skel->fileName.c_str(), nullptr) != 0;
}

// Turns a name stored in a model into a path that can be opened. Archive ids pass unchanged, an
// archive model's relative names stay relative, and a disk model's relative names are joined to
// the folder of the model file. On false, *out is left as it was.
bool MdlResolvePath(const CModelInstance* inst, const std::u16string& name, std::u16string* out) {
    const ModelSkeleton* skel = inst->m_skel;
    if (name.empty() || name.size() >= MDL_PATH_CHARS)
        return false;
    if (ExtractArchiveFileId(name.c_str(), nullptr)) {
        *out = name;
        return true;
    }
    // Rooted means a leading slash of either kind or a colon as the second character, as in "C:".
    const bool rooted = name[0] == u'/' || name[0] == u'\\' || (name.size() > 1 && name[1] == u':');
    if (MdlIsArchive(skel)) {
        // An archive model may only name archive ids or paths below the art folder.
        if (rooted || ClimbsOut(name)) {
            CFileLabel label(skel->fileName.c_str());
            LogMsg(LOG_ERROR, "Model %S: path outside the archive skipped", label.Str());
            return false;
        }
        *out = name;
        return true;
    }
    if (rooted) {
        *out = name;
        return true;
    }
    char16_t dir[MDL_PATH_CHARS], full[MDL_PATH_CHARS];
    PathGetDir(dir, skel->fileName.c_str(), MDL_PATH_CHARS);
    // The 2 leaves room for a separator and the terminating null: a folder of 10 characters and a
    // name of 5 need 17.
    if (StrLen(dir) + name.size() + 2 > MDL_PATH_CHARS)
        return false;
    PathCombine(full, dir, name.c_str(), MDL_PATH_CHARS);
    *out = full;
    return true;
}

void MdlOrientationRows(const CModelInstance* inst, float rows[3][4]) {
    ModelMakeOrientation(&inst->m_position, &inst->m_forward, &inst->m_up, 1.0f, rows[0], rows[1], rows[2]);
}

// Row by row, the first three columns hold forward x up, forward and up, with x and z negated and
// y kept; the fourth column holds the position. scale touches the first three columns only, and
// nothing is normalised here, so f and u should come in as perpendicular unit vectors. With f =
// (1,0,0), u = (0,0,1) and scale 1, the cross product is (0,-1,0), which gives rows (0,-1,0),
// (-1,0,0) and (0,0,-1).
void ModelMakeOrientation(const Vec3* p, const Vec3* f, const Vec3* u, float scale, float row0[4], float row1[4],
                          float row2[4]) {
    const Vec3 c{f->y * u->z - f->z * u->y, f->z * u->x - f->x * u->z, f->x * u->y - f->y * u->x};
    row0[0] = -c.x * scale, row0[1] = c.y * scale, row0[2] = -c.z * scale, row0[3] = p->x;
    row1[0] = -f->x * scale, row1[1] = f->y * scale, row1[2] = -f->z * scale, row1[3] = p->y;
    row2[0] = -u->x * scale, row2[1] = u->y * scale, row2[2] = -u->z * scale, row2[3] = p->z;
}

// Builds an instance around definitions that are already loaded. It takes its own reference on
// both and its own duplicates of the blit textures, and the destructor gives all of these back, so
// the caller's handles stay the caller's.
CModelInstance* MdlConstructInstance(ModelGeometry* geom, ModelSkeleton* skel, const Vec3* position, u32 flags,
                                     const HGrTexture* blitTextures) {
    auto* inst       = new CModelInstance;
    inst->m_position = *position;
    inst->m_flags    = flags | 0x04020000;
    inst->m_values[3][0] = 0.4f, inst->m_values[3][1] = 0.4f, inst->m_values[3][2] = 0.5f, inst->m_values[3][3] = 1.0f;
    ASSERT(!inst->m_geom);
    ++s_liveCount;
    ModelDefAcquire(geom);
    ModelDefAcquire(skel);
    inst->m_geom = geom;
    inst->m_skel = skel;

    const u32 points = ActionPointCount(skel);
    // One entry for each skeleton record, in the same order. Later code relies on this when it
    // uses one index for both arrays.
    inst->m_actionPoints.resize(points);
    for (MdlActionPoint& point : inst->m_actionPoints) {
        // Infinity is a place no real point has. ModelGetActionPoints reads these values only once
        // MDL_FLAG_EVALUATED is set and answers with the instance's own position until then.
        point.position[0] = point.position[1] = point.position[2] = std::numeric_limits<float>::infinity();
        point.direction[0] = point.direction[1] = point.direction[2] = 0;
    }
    // A skeleton without sequences leaves m_seq.seq null, which MdlLinkInstance checks before it
    // passes a sequence on to a child.
    if (!skel->sequences.empty()) {
        inst->m_seq.seq  = &skel->sequences[0];
        inst->m_seq.time = (i32)skel->sequences[0].start;
    }
    // The distance is kept squared, so a skeleton distance of 50 is stored as 2500; infinity
    // stands for no impostor distance.
    inst->m_impostorDistSq = std::numeric_limits<float>::infinity();
    if (!(flags & MODEL_CREATE_NO_IMPOSTOR) && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
        inst->m_flags |= MDL_FLAG_IMPOSTOR;
        inst->m_impostorDistSq = skel->impostorDistance * skel->impostorDistance;
    }
    // A null array ends the loop at once, and an empty slot in it leaves the instance's slot
    // empty.
    for (u32 i = 0; blitTextures && i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (blitTextures[i])
            inst->blitTexs[i] = (HGrTexture)HandleDuplicate(blitTextures[i]);
    // Runs after the definitions, the first sequence and the textures are in place. The impostor
    // below is made only if the instance carries MDL_FLAG_VALID afterwards.
    ModelBuild(inst);
    // Its picture stands in for it at a distance (drawn once sheets exist).
    if ((inst->m_flags & MDL_FLAG_IMPOSTOR) && (inst->m_flags & MDL_FLAG_VALID))
        inst->m_impostor = MdlImpostorCreate(geom, skel, position, &inst->m_forward, &inst->m_up, MODEL_IMPOSTOR_ANGLES,
                                             inst->m_flags & MODEL_CREATE_IMPOSTOR_OPTION);
    return inst;
}

// The file handle that ModelFileLoad hands back stays open while the instance is built and is
// closed straight after.
CModelInstance* MdlCreateInstance(const char16_t* fileName, const Vec3* position, u32 flags,
                                  const HGrTexture* blitTextures) {
    ASSERT(fileName);
    ModelGeometry* geom = nullptr;
    ModelSkeleton* skel = nullptr;
    HFile          file = nullptr;
    ModelFileLoad(fileName, &geom, &skel, &file);
    CModelInstance* inst = MdlConstructInstance(geom, skel, position, flags, blitTextures);
    HandleCloseSafe(file);
    return inst;
}

// Tears down in dependency order: children and effects go first, then the graphics objects and
// material sets, and the two definitions last.
CModelInstance::~CModelInstance() {
    for (HGrLight light : m_iLights)
        HandleCloseSafe(light);
    m_iLights.clear();
    for (HGrTexture& tex : blitTexs)
        HandleCloseSafe(tex);
    // Closed through the table, so replaced sound procedures see the close as well as the play.
    for (MdlSound& s : m_sounds)
        g_mdlSound.close(s.handle);
    for (MdlSound& s : m_loopSounds)
        g_mdlSound.close(s.handle);
    for (size_t i = m_actionPoints.size(); i-- > 0;)
        MdlDestroyChildren(m_actionPoints[i].children);
    m_actionPoints.clear();
    ModelDestroyEffects(this);
    HandleCloseSafe(m_grModel);
    HandleCloseSafe(m_debugModel);
    MdlImpostorDestroy(m_impostor);
    m_impostor = 0;
    HandleCloseSafe(m_material);
    // Material sets are released through m_geom, so this has to come before the geometry's own
    // reference is dropped.
    if (m_iOpaqueMtls)
        MdlTexReleaseMtlSet(m_geom, m_iOpaqueMtls);
    if (m_iTranslucentMtls)
        MdlTexReleaseMtlSet(m_geom, m_iTranslucentMtls);
    if (m_geom)
        ModelDefRelease(m_geom, 0);
    if (m_skel)
        ModelDefRelease(m_skel, 0);
    // Runs after both definitions are released, so that those of the last instance can already
    // count as unused when the purge looks for them.
    if (!--s_liveCount && !s_keepUnused)
        ModelPurgeAllUnused();
}

// Frees the vector as well as the references in it, so the caller must drop its pointer; the
// destructor does so by clearing m_actionPoints. LINKED is cleared before the release because a
// child still held by someone else lives on and may be linked again.
void MdlDestroyChildren(std::vector<CModelInstance*>* children) {
    if (!children)
        return;
    for (CModelInstance* child : *children) {
        child->m_flags &= ~MDL_FLAG_LINKED;
        ReleaseChild(child);
    }
    delete children;
}

HModel ModelCreate(ModelDesc desc) {
    ASSERT_MSG(desc.fileName, "fileName");
    ASSERT(desc.position);
    CModelInstance* inst = MdlCreateInstance(desc.fileName, desc.position, desc.flags, desc.blitTextures);
    return (HModel)HandleCreate(inst, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr);
}

u32 ModelGetTime() {
    return s_modelTime;
}

void ModelAdvanceTime(float seconds) {
    // The impostors' tick sees the clock of the frame whose uses they counted.
    MdlImpostorTick((i32)s_modelTime);
    // The cast cuts off any part of a unit, and that part is not carried into the next call.
    const i32 units = (i32)(seconds * (float)MDL_TIME_UNITS);
    s_modelTime += (u32)units;
    ModelPreloadUpdate();
    MdlTexAge((u32)units);
    s_purgeAccum += units;
    // The counter restarts from zero rather than keeping the excess, so the interval is at least
    // this many units and not an exact period.
    if (s_purgeAccum >= 1000000) {
        s_purgeAccum = 0;
        ModelPurgeUnused();
    }
}

// A non-zero value holds back the purge that follows the last instance's destruction. The periodic
// purge in ModelAdvanceTime does not consult it.
void ModelSetKeepUnused(u32 keep) {
    s_keepUnused = keep;
    LogMsg(LOG_DEBUG, "Model: keep unused %u", keep);
}

void ModelShutdown() {
    ModelPreloadShutdown();
    // Counted before the purge, since afterwards there would be nothing left to report. Live
    // instances are not destroyed here; they are just logged.
    const u32 unused = ModelDefUnusedCount();
    ModelPurgeAllUnused();
    MdlTexShutdown();
    LogMsg(LOG_DEBUG, "Model: shutdown (%u live, %u unused destroyed)", s_liveCount, unused);
}

// mode is 0 or 1, and setting the current mode again purges nothing. The relaxed accesses share
// the value itself between threads and put no order on other memory.
void ModelSetMaterialMode(u32 mode) {
    ASSERT(mode <= 1);
    // Sets built in the other mode must not be found again.
    if (mode != s_materialMode.load(std::memory_order_relaxed))
        MdlTexPurge();
    s_materialMode.store(mode, std::memory_order_relaxed);
}

u32 ModelGetMaterialMode() {
    return s_materialMode.load(std::memory_order_relaxed);
}

// ---- Queries ----------------------------------------------------------------------------------------

u32 ModelIsSkeletal(HModel model) {
    // Tests the same flag that MdlLinkInstance demands of a child linked to the skeleton.
    return (MdlFromHandle(model)->m_flags & MDL_FLAG_VALID) ? 1 : 0;
}

u32 ModelIsAnimated(HModel model) {
    return (MdlFromHandle(model)->m_flags & MDL_FLAG_EVALUATED) ? 1 : 0;
}

void ModelGetFileName(HModel model, char16_t* buffer, u32 chars) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(buffer, "filename");
    // With no room even for a terminator, the buffer is left untouched.
    if (!chars)
        return;
    StrCopy(buffer, inst->m_skel->fileName.c_str(), chars);
}

u32 ModelGetFileFlags(HModel model) {
    return MdlFromHandle(model)->m_geom->fileFlags;
}

u32 ModelGetSkeletonFileFlags(HModel model) {
    return MdlFromHandle(model)->m_skel->fileFlags;
}

u32 ModelGetAttachKey(HModel model) {
    return MdlFromHandle(model)->m_skel->kept[0];
}

float ModelGetFileScale(HModel model) {
    float scale;
    // The word holds the bits of a float, so they are copied rather than converted as a number. A
    // stored zero reads as a scale of 1.
    std::memcpy(&scale, &MdlFromHandle(model)->m_skel->kept[1], 4);
    return scale == 0 ? 1.0f : scale;
}

void ModelGetBounds(HModel model, u32 slot, float* a, float* b, float* c) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT(slot < 3);
    *a = inst->m_skel->bounds[slot][0];
    *b = inst->m_skel->bounds[slot][1];
    *c = inst->m_skel->bounds[slot][2];
}

// Appends to keys without clearing it, in record order, and a key shared by several points appears
// once for each of them.
void ModelGetActionPointKeys(HModel model, TArray<u32>* keys) {
    CModelInstance* inst = MdlFromHandle(model);
    const u32       n    = ActionPointCount(inst->m_skel);
    for (u32 i = 0; i < n; ++i)
        keys->Add(ActionPointRec(inst->m_skel, i).key);
}

// Appends a position for each point with the key, and a direction too when directions is given.
// Until the instance has been evaluated, its own position and forward vector stand in for the
// point's. An instance without MDL_FLAG_VALID adds nothing.
void ModelGetActionPoints(HModel model, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions) {
    CModelInstance* inst = MdlFromHandle(model);
    if (!(inst->m_flags & MDL_FLAG_VALID))
        return;
    const bool evaluated = inst->m_flags & MDL_FLAG_EVALUATED;
    for (u32 i = 0; i < inst->m_actionPoints.size(); ++i) {
        if (ActionPointRec(inst->m_skel, i).key != key)
            continue;
        const MdlActionPoint& point = inst->m_actionPoints[i];
        positions->Add(evaluated ? Vec3{point.position[0], point.position[1], point.position[2]} : inst->m_position);
        if (directions)
            directions->Add(evaluated ? Vec3{point.direction[0], point.direction[1], point.direction[2]}
                                      : inst->m_forward);
    }
}

// Answers for kind 2 only, and only when exactly one action point has MDL_FOCUS_KEY. In the other
// cases it returns 0 and leaves both outputs alone.
u32 ModelGetFocusPoint(HModel model, u32 kind, Vec3* position, float* radius) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(radius, "radius");
    if (kind != 2)
        return 0;
    TArray<Vec3> points(4);
    ModelGetActionPoints(model, MDL_FOCUS_KEY, &points, nullptr);
    if (points.Count() != 1)
        return 0;
    *position = points[0];
    *radius   = inst->m_skel->bounds[0][0];
    return 1;
}

// Appends the paths of the sound files filed under key. The pointers lead into the skeleton's own
// strings, so they hold no longer than the skeleton does.
void ModelGetSoundFiles(HModel model, u32 key, TArray<const char16_t*>* files) {
    CModelInstance*      inst = MdlFromHandle(model);
    ASSERT_MSG(files, "files");
    const ModelSkeleton* skel = inst->m_skel;
    // The file records follow the event records in the same block, and every event takes 4 bytes
    // more than its struct. The 4ull makes the product 64 bits wide.
    const u8* recs = skel->sounds.data() + (4ull + sizeof(ModelSoundEventRec)) * skel->soundEventCount;
    auto      at   = [&](u32 i) { return MdlLoad<ModelSoundFileRec>(recs + sizeof(ModelSoundFileRec) * i); };
    // Finds the first record whose key is not below the wanted one, which needs the records sorted
    // by key. For keys 3, 5, 5, 9 and key 5, hi falls to 2 and then 1, lo rises to 1, and the loop
    // below adds records 1 and 2.
    u32       lo = 0, hi = skel->soundFileCount;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (at(mid).key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < skel->soundFileCount && at(lo).key == key; ++lo)
        files->Add(skel->soundPaths.names[at(lo).soundPath].c_str());
}

// Either output may be null when it is not wanted. What comes back is a duplicate handle that the
// caller must close, or null for an empty slot.
void ModelGetBlitTexture(HModel model, u32 slot, HGrTexture* instanceTex, HGrTexture* secondTex) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(slot < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    if (instanceTex)
        *instanceTex = inst->blitTexs[slot] ? (HGrTexture)HandleDuplicate(inst->blitTexs[slot]) : nullptr;
    if (secondTex) {
        const ModelMtlSets* sets = inst->m_geom ? inst->m_geom->mtlSets.get() : nullptr;
        *secondTex = sets && sets->blitSeconds[slot] ? (HGrTexture)HandleDuplicate(sets->blitSeconds[slot]) : nullptr;
    }
}

void ModelUpdateBlitTexture(HModel model, u32 slot) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(slot < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    // The test below compares the objects behind the handles, because two handles can name one
    // texture. An instance that shares the geometry's source has nothing to copy.
    const ModelMtlSets* sets = inst->m_geom ? inst->m_geom->mtlSets.get() : nullptr;
    // The instance's own copy of the slot takes the geometry's source pixels again.
    if (inst->blitTexs[slot] && sets && sets->blitSources[slot] &&
        HandleGetObject(inst->blitTexs[slot], GR_HANDLE_KEY_TEXTURE) !=
            HandleGetObject(sets->blitSources[slot], GR_HANDLE_KEY_TEXTURE)) {
        const u32 origin[2] = {0, 0};
        GrTextureCopy(inst->blitTexs[slot], origin, sets->blitSources[slot], 0);
    }
}

// ---- Settings and links --------------------------------------------------------------------------------

void ModelSetRenderLayer(HModel model, u32 layer) {
    CModelInstance* inst = MdlFromHandle(model);
    GrModelSetCategory(inst->m_grModel, layer);
    if (inst->m_debugModel)
        GrModelSetCategory(inst->m_debugModel, layer);
}

void ModelSetOpacity(HModel model, u32 opacity) {
    // Only the low 8 bits count: 0x1FF is taken as 255 and 256 as 0.
    SetOpacity(MdlFromHandle(model), opacity & 0xFF);
}

// Unlike SetOpacity, this marks the instance and visits its following children even when the alpha
// is unchanged.
void MdlSetAlpha(CModelInstance* inst, u32 alpha) {
    if (alpha != inst->m_alpha) {
        // Materials are chosen again only when the alpha moves to or from 255. Going from 255 to
        // 128 does it; going from 128 to 64 just passes the new alpha on.
        const bool across = (alpha == 255) != (inst->m_alpha == 255);
        inst->m_alpha     = alpha;
        if (across)
            MdlTexAssignMaterials(inst);
        if (inst->m_grModel)
            GrModelSetAlpha(inst->m_grModel, (u8)alpha);
    }
    inst->m_flags |= MDL_FLAG_DIRTY | MDL_FLAG_COLOURS;
    for (MdlActionPoint& point : inst->m_actionPoints)
        if (point.children)
            for (CModelInstance* child : *point.children)
                if (child->m_flags & MDL_FLAG_OPACITY_PARENT)
                    MdlSetAlpha(child, alpha);
}

// Zero restores the skeleton's own distance and infinity turns the impostor off. The call does
// nothing for a skeleton that does not offer impostors or an instance without MDL_FLAG_VALID.
void ModelSetImpostorDistance(HModel model, float distance) {
    CModelInstance* inst = MdlFromHandle(model);
    if (!(inst->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) || !(inst->m_flags & MDL_FLAG_VALID))
        return;
    if (distance == 0)
        distance = inst->m_skel->impostorDistance;
    // Squares the distance but keeps its sign, so 20 becomes 400 and -20 becomes -400.
    inst->m_impostorDistSq = distance * std::fabs(distance);
    if (distance >= std::numeric_limits<float>::infinity()) {
        inst->m_flags = (inst->m_flags & ~MDL_FLAG_IMPOSTOR) | MDL_FLAG_DIRTY;
    } else if (!(inst->m_flags & MODEL_CREATE_NO_IMPOSTOR)) {
        inst->m_flags |= MDL_FLAG_IMPOSTOR;
    }
}

// Hangs child on the first action point with key. A child has one parent at a time, and a key the
// skeleton lacks ends the call without a message. The checks all come before the first change, so
// a refused link leaves both instances as they were.
void MdlLinkInstance(CModelInstance* parent, u32 key, CModelInstance* child, u32 linkFlags) {
    if (child->m_flags & MDL_FLAG_LINKED) {
        LogMsg(LOG_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    const u32 index = FindActionPoint(parent->m_skel, key);
    // FindActionPoint returns the record count when nothing matches, and m_actionPoints has that
    // same size.
    if (index >= parent->m_actionPoints.size())
        return;
    u32 seqFlags = MODEL_SEQ_NO_BLEND;
    if (linkFlags & MODEL_LINK_SKELETON) {
        if (!(child->m_flags & MDL_FLAG_VALID)) {
            CFileLabel label(child->m_skel->fileName.c_str());
            LogMsgW(LOG_ERROR, u"Model %s: invalid model file cannot be linked", label.Str());
            return;
        }
        seqFlags = MODEL_SEQ_NO_BLEND | MODEL_SEQ_ONCE;
    }
    MdlActionPoint& point = parent->m_actionPoints[index];
    // Made on the first link and kept when the last child is unlinked; MdlDestroyChildren frees
    // it.
    if (!point.children)
        point.children = new std::vector<CModelInstance*>;
    point.children->push_back(child);
    child->m_flags |= MDL_FLAG_LINKED;
    if (linkFlags & MODEL_LINK_SKELETON)
        child->m_flags |= MDL_FLAG_SKELETON_LINK;
    ++parent->m_linkCount;
    // The link holds its own reference, so the child outlives the caller's handle until it is
    // unlinked or the parent is destroyed.
    child->AddRef();
    if (linkFlags & MODEL_LINK_ALWAYS_DRAW)
        child->m_flags |= MDL_FLAG_ALWAYS_DRAW;
    if (!(linkFlags & MODEL_LINK_OWN_OPACITY)) {
        child->m_flags |= MDL_FLAG_OPACITY_PARENT;
        SetOpacity(child, parent->m_opacity);
    }
    if (!(linkFlags & MODEL_LINK_OWN_SEQUENCE)) {
        child->m_flags |= MDL_FLAG_SEQ_PARENT;
        // Passed on by key and not by pointer, since the sequence object belongs to the parent's
        // skeleton.
        if (parent->m_seq.seq)
            MdlSeqPlayByKey(child, parent->m_seq.seq->key, seqFlags);
    }
    if (linkFlags & MODEL_LINK_ORIENTED)
        child->m_flags |= MDL_FLAG_ORIENTED_LINK;
    MdlAttachSurfaceEmitters(child, parent);
    parent->m_flags |= MDL_FLAG_DIRTY;
    if (parent->m_flags & MDL_FLAG_FULL_LOD)
        child->m_flags |= MDL_FLAG_FULL_LOD;
}

void ModelLink(HModel parent, u32 key, HModel child, u32 linkFlags) {
    CModelInstance* p = MdlFromHandle(parent);
    CModelInstance* c = MdlFromHandle(child, "iLink");
    MdlLinkInstance(p, key, c, linkFlags);
}

// Does nothing if child is not in this point's list, so a child linked elsewhere is not disturbed.
void MdlUnlinkChild(CModelInstance* parent, MdlActionPoint* point, u32 key, CModelInstance* child) {
    (void)key;
    std::vector<CModelInstance*>* children = point->children;
    if (!children)
        return;
    auto it = std::find(children->begin(), children->end(), child);
    if (it == children->end())
        return;
    // Done while the link's reference still keeps the child alive, since the release at the end
    // may destroy it.
    MdlAttachSurfaceEmitters(child, nullptr);
    *it = children->back();
    // The last child has moved into the gap, so the order is not kept: removing B from A, B, C, D
    // leaves A, D, C.
    children->pop_back();
    child->m_flags &= ~(MDL_FLAG_LINKED | MDL_FLAG_SKELETON_LINK | MDL_FLAG_ORIENTED_LINK | MDL_FLAG_SEQ_PARENT |
                        MDL_FLAG_OPACITY_PARENT);
    child->m_flags |= MDL_FLAG_DIRTY;
    --parent->m_linkCount;
    ReleaseChild(child);
}

void ModelUnlink(HModel parent, u32 key, HModel child) {
    CModelInstance* p = MdlFromHandle(parent);
    CModelInstance* c = MdlFromHandle(child, "iLink");
    if (!(c->m_flags & MDL_FLAG_LINKED))
        return;
    const u32 index = FindActionPoint(p->m_skel, key);
    if (index >= p->m_actionPoints.size())
        return;
    MdlUnlinkChild(p, &p->m_actionPoints[index], key, c);
}
