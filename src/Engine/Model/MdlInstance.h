// The model instance behind an HModel and the routines the model files share (private).
#pragma once

#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Sound/Snd.h"

#include <vector>


constexpr u32 MODEL_HANDLE_KEY = HandleKey("mdl ");

// Model flags.
constexpr u32 MDL_FLAG_FULL_LOD        = 0x10;
constexpr u32 MDL_FLAG_READY_HANDLED   = 0x20;
constexpr u32 MDL_FLAG_DEBUG_DRAWN     = 0x400;
constexpr u32 MDL_FLAG_SPHERE          = 0x800;   // an effect uses the sphere texture transform
constexpr u32 MDL_FLAG_RECOLOUR        = 0x1000;
constexpr u32 MDL_FLAG_OPACITY_PARENT  = 0x2000;
constexpr u32 MDL_FLAG_SEQ_PARENT      = 0x4000;
constexpr u32 MDL_FLAG_ORIENTED_LINK   = 0x8000;
constexpr u32 MDL_FLAG_BLENDING        = 0x10000;
constexpr u32 MDL_FLAG_ORIENTED        = 0x20000;
constexpr u32 MDL_FLAG_ANIMATED        = 0x40000;
constexpr u32 MDL_FLAG_SKELETON_LINK   = 0x80000;
constexpr u32 MDL_FLAG_CLOUDS_STOP     = 0x100000;
constexpr u32 MDL_FLAG_ALWAYS_DRAW     = 0x200000;
constexpr u32 MDL_FLAG_SOUNDS          = 0x400000;
constexpr u32 MDL_FLAG_LINKED          = 0x800000;
constexpr u32 MDL_FLAG_VALID           = 0x1000000;
constexpr u32 MDL_FLAG_EVALUATED       = 0x2000000;
constexpr u32 MDL_FLAG_DIRTY           = 0x4000000;
constexpr u32 MDL_FLAG_IMPOSTOR        = 0x8000000;
constexpr u32 MDL_FLAG_CLOUDS_ACTIVE   = 0x10000000;
constexpr u32 MDL_FLAG_COLOURS         = 0x20000000;
constexpr u32 MDL_FLAG_COLOUR_ANIM     = 0x40000000;
constexpr u32 MDL_FLAG_CONST_ANIM      = 0x80000000;

// Render flags of an instance.
constexpr u32 MDL_RENDER_LOD_MASK      = 0x7;
constexpr u32 MDL_RENDER_COARSE_CLOTH  = 0x8;
constexpr u32 MDL_RENDER_FADING        = 0x10;
constexpr u32 MDL_RENDER_READY         = 0x20;
constexpr u32 MDL_RENDER_CLOUDS_HIDDEN = 0x40;
constexpr u32 MDL_RENDER_GEOSETS_HIDDEN = 0x80;

constexpr i32 MDL_TIME_UNITS      = 100000;  // clock units a second
constexpr i32 MDL_FADE_IN_UNITS   = 40000;
constexpr i32 MDL_SEAM_UNITS      = 20000;
constexpr u32 MDL_FOCUS_KEY       = 0x64B0B3FA;

struct CModelInstance;
struct ModelMtlSet;

struct MdlCursor {
    u8                   flags = 0;
    i32                  time  = 0;
    const ModelSequence* seq   = nullptr;
};

// A partial sequence played on the bones of a deformer group.
struct MdlDeformer {
    MdlCursor cursor;
    u32       deformer = 0;  // the bone
    float     weight   = 0;
};

struct MdlActionPoint {
    float                         position[3];
    float                         direction[3];
    u32                           enabled = 1;
    u32                           value   = 0;
    std::vector<CModelInstance*>* children = nullptr;
};

// A particle cloud of an emitter system; its visibility group switches `enabled`.
struct MdlCloud {
    u32      enabled = 1;
    HGrCloud handle  = nullptr;
};
// What a cloth's update reads of its record.
struct MdlClothInfo {
    u32   rigidness = 1;
    float weight    = 1;
    u32   material  = 0;
};
// A streak's colour track (1-based, 0 none) and the drift of its two ends in world space, written
// where its first action point is evaluated.
struct MdlStreakState {
    u32  track = 0;
    Vec3 velocity[2]{};
};

struct MdlSound {
    HSound handle;
    Vec3   offset;
};

struct CModelInstance : CRefObject {
    ~CModelInstance() override;

    ModelGeometry* m_geom = nullptr;
    ModelSkeleton* m_skel = nullptr;
    Vec3           m_position{};
    Vec3           m_forward{0, 1, 0};
    Vec3           m_up{0, 0, -1};
    float          m_scale = 1.0f;
    HGrModel       m_grModel = nullptr;
    HGrModel       m_debugModel = nullptr;
    u32            m_impostor = 0;  // MdlImpostorCreate's id, 0 none
    float          m_impostorDistSq = 0;
    i32            m_blendElapsed = 0;
    float          m_blendWeight = 0;
    i32            m_blendDuration = 0, m_blendIn = 0, m_blendOut = 0;
    u32            m_readyTime = 0;  // model clock when the materials were found ready
    bool           m_readySet = false;
    u32            m_linkCount = 0;
    u32            m_attachDepth = 0;  // models made by attach events between it and one made otherwise
    // A model an attach event made, until it is first animated: 1 + the event's index in its
    // parent's table, and the advance of the parent's cursors that made it.
    u32            m_attachWaiting = 0;
    u32            m_attachAdvance = 0;
    u32            m_advances      = 0;  // advances of the cursors so far (MdlAdvanceCursors)
    MdlCursor      m_seq, m_seqBlend;
    std::vector<HGrLight>       m_iLights;
    // Effect objects, submodels after the geosets in this order: clouds, cloths, lightning, streaks.
    std::vector<MdlCloud>       m_iClouds;      // one per emitter system
    std::vector<u8>             m_emitterSlots; // per emitter (sorted order): its index within its cloud
    std::vector<HGrCloth>       m_iCloths;
    std::vector<MdlClothInfo>   m_clothInfo;
    std::vector<HGrLightning>   m_iLightnings;  // one per lightning system
    std::vector<HGrStreak>      m_iStreaks;     // one per streak system
    std::vector<MdlStreakState> m_streakStates; // one per streak
    i32                         m_cloudTime = 0;  // clock units since the clouds were last advanced
    std::vector<MdlActionPoint> m_actionPoints;
    std::vector<MdlDeformer>    m_deformers;  // sorted by bone
    HGrTexture     blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    u32            m_visMask = 0xFFFFFFFF;
    u32            m_opacity = 255;
    u32            m_alpha   = 255;
    u32            m_flags   = 0;
    u32            m_renderFlags = 0;
    u32            m_debugType   = 0;  // the debug model shown (0 none, 1..10; MdlTexSetDebugModel)
    u32            m_textureView = 0;  // ModelSetTextureView
    float          m_cullDistance = 0.0f;  // ModelSetCullDistance: 0 the model's default
    std::vector<MdlSound>               m_sounds, m_loopSounds;
    std::vector<std::pair<u32, u32>>    m_soundKeys;  // sorted by key
    std::vector<std::pair<u32, u32>>    m_options;    // keyed options of the animation state, sorted by key
    float          m_values[4][4] = {};
    HGrMaterial    m_material = nullptr;  // the white material of the placeholder ring
    ModelMtlSet*   m_iOpaqueMtls = nullptr;  // built for the effect-id list
    ModelMtlSet*   m_iTranslucentMtls = nullptr;  // key 1: drawn while the model fades (no re-colouring)
    u8             m_effects[4] = {};        // effect ids, descending, 0 for empty places
    u32            m_geosetSubmodels = 0;  // submodels made of geosets (the first ones)
    u32            m_transformSlots = 0;   // model transforms the render model stores
};

// Resolves a handle; asserts "iModel".
CModelInstance* MdlFromHandle(HModel model, const char* what = "iModel");

// ---- Definitions (MdlBuild) -----------------------------------------------------------------------------
void ModelDefAcquire(void* record);                  // ModelGeometry* or ModelSkeleton*
void ModelDefRelease(void* record, u32 destroyNow);  // at 0: unused for a second, or destroyed
void ModelPurgeUnused();
void ModelPurgeAllUnused();
void ModelDefUnusedClear();  // forgets the list (the cache is being cleared)
u32  ModelDefUnusedCount();
void ModelPreloadUpdate();
void ModelPreloadShutdown();
// Whether the model's materials are ready to draw (MdlTexMaterialsReady); tests install their own
// answer (null restores).
void MdlSeqResetFallbacksForTest();
u32  ModelPreloadCountForTest();
u32  ModelPreloadHasForTest(u32 fileId);
void MdlSetMaterialsReadyForTest(u32 (*ready)(const CModelInstance* inst));
void ModelBuild(CModelInstance* inst);
ModelSkeleton* ModelSkeletonClone(ModelSkeleton* skel);  // a composite model's own copy
void ModelSkeletonRefresh(ModelSkeleton* clone);
// A composite model's own copy of one of its lineage skeletons, holding it; the copy is the one
// the combination compacts. A copy given again is returned as it is. ModelSkeletonRefresh puts
// the cached records back.
ModelSkeleton* ModelSkeletonCopyKin(ModelSkeleton* kin);
// Combines the geometry files (pieces) of a composite model into its empty geometry and rewrites
// its skeleton copy to fit (MdlCombine.cpp). blitTexs: the model's six blit textures (or null);
// perGeomFlags gets each piece's file flags (0 for a piece left out).
void MdlCombineGeometry(ModelGeometry* geom, u32 count, ModelGeometry* const* pieces, ModelSkeleton* skel,
                        const HGrTexture* blitTexs, u32* perGeomFlags);
void ModelGeometryCreateGeosets(ModelGeometry* geom);
void MdlSetAlpha(CModelInstance* inst, u32 alpha);  // the applied opacity, propagated
// The wall clock of the definitions' expiry (TimeGetMs; tests install their own, null restores).
void ModelDefSetClockForTest(u32 (*clock)());

// ---- Effect objects (MdlEffects) ---------------------------------------------------------------------------
// Made by the build in submodel order; `slots` is the number of model transforms the render model
// will hold (a cloth collider on a transform past them is left out with an Error line).
void ModelCreateClouds(CModelInstance* inst);
void ModelCreateCloths(CModelInstance* inst, u32 slots);
void ModelCreateLightnings(CModelInstance* inst);        // one per lightning system of the geometry
void ModelCreateStreaks(CModelInstance* inst);
u32  ModelUpdateClouds(CModelInstance* inst, i32 t);     // 1 while an emitter is on or particles live
void ModelUpdateCloths(CModelInstance* inst, i32 t, u32 simulate);
void ModelUpdateLightnings(CModelInstance* inst, i32 t);  // end points from the action points, t clock units
void ModelUpdateStreaks(CModelInstance* inst, i32 t);
void ModelDestroyEffects(CModelInstance* inst);  // closes every effect object
float MdlCloudsTimeLeft(const CModelInstance* inst);  // the longest particle life left, in seconds
// Submodel ranges of the render model and the material index of a submodel's record (~0u past
// the ranges).
u32  MdlCloudSubmodels(const CModelInstance* inst);   // first cloud submodel
u32  MdlClothSubmodels(const CModelInstance* inst);   // first cloth submodel
u32  MdlSubmodelCount(const CModelInstance* inst);
u32  MdlSubmodelMaterial(const CModelInstance* inst, u32 submodel);
u32  MdlEffectGroupCount(const CModelInstance* inst);  // model transforms the effect objects follow
// Places the emitters and streaks hanging on action point `point` (skeleton evaluation), with the
// world matrix of its bone; `emitter` and `streak` run over the sorted emitters and the streaks.
void MdlPlaceEffects(CModelInstance* inst, const GrMatrix& bone, u32 point, u32* emitter, u32* streak);
void MdlAttachSurfaceEmitters(CModelInstance* child, CModelInstance* parent);
const Vec3& MdlGetWind();
// A colour track's value for the model: the cursor's time or the clock looped over its keys.
u32  MdlTrackColour(const CModelInstance* inst, const ModelTrack& track, bool cursor, float opacity);

// The graphics core's effect calls whose arguments the model computes; tests record them.
struct MdlEffectProcs {
    u32 (*cloudAddEmitter)(HGrCloud cloud, float period, u32 shape, const float radius[2], const Vec3* velocity,
                           const float inherit[2], const float normal[2], const float random[2], const float mass[2]);
    bool (*cloudUpdate)(HGrCloud cloud, float dt, const void* wind, u32 emitterCount, const u32* emitterActive);
    void (*clothUpdate)(HGrCloth cloth, float dt, u32 iterations, HGrModel model, u32 submodel,
                        const Vec3* acceleration, float drag);
    void (*streakSetColor)(HGrStreak streak, u32 index, const u32* color);
    void (*streakUpdateEmitter)(HGrStreak streak, u32 index, float dt, const Vec3* posA, const Vec3* velA,
                                const Vec3* posB, const Vec3* velB);
};
void MdlSetEffectProcsForTest(const MdlEffectProcs* procs);  // null restores the core's

// ---- Clock and live instances (MdlApi) -------------------------------------------------------------------
extern u32 s_modelTime;
extern i32 s_disableImpostors;
extern i32 s_forceMaterialsReady;
extern i32 s_forceFullLod;
bool  MdlIsArchive(const ModelSkeleton* skel);
void  MdlOrientationRows(const CModelInstance* inst, float rows[3][4]);  // without scale
void  MdlDestroyChildren(std::vector<CModelInstance*>* children);
void  MdlUnlinkChild(CModelInstance* parent, MdlActionPoint* point, u32 key, CModelInstance* child);
void  MdlLinkInstance(CModelInstance* parent, u32 key, CModelInstance* child, u32 linkFlags);
CModelInstance* MdlConstructInstance(ModelGeometry* geom, ModelSkeleton* skel, const Vec3* position, u32 flags,
                                     const HGrTexture* blitTextures);
CModelInstance* MdlCreateInstance(const char16_t* fileName, const Vec3* position, u32 flags,
                                  const HGrTexture* blitTextures);
// Resolves a sound or attach path of the skeleton's file; false (logged) when an archive model
// names something outside its archive.
bool  MdlResolvePath(const CModelInstance* inst, const std::u16string& name, std::u16string* out);

// ---- Sound (tests replace the calls) ------------------------------------------------------------------------
struct MdlSoundProcs {
    HSound (*play3d)(const char16_t* fileName, u32 flags, const float position[3], float minDistance);
    u32 (*setPosition)(HSound sound, const float position[3]);
    void (*setKeyValue)(HSound sound, u32 key, u32 value);
    void (*close)(HSound sound);
};
extern MdlSoundProcs g_mdlSound;
void MdlSetSoundProcsForTest(const MdlSoundProcs* procs);  // null restores the sound module's

// ---- Animation (MdlAnim, MdlEval, MdlView, MdlSeq) ------------------------------------------------------------
u32   MdlAnimate(CModelInstance* inst, i32 t, TArray<HGrModel>* list, u32 flags);
void  MdlSubmit(CModelInstance* inst, TArray<HGrModel>* list);
void  MdlLevelOfDetail(CModelInstance* inst, u32* callerFlags);
void  MdlSkeletonEvaluate(CModelInstance* inst, float x);
void  MdlEvaluateColours(CModelInstance* inst);    // submodel colours: material colour tracks, the plain colour
void  MdlEvaluateConstants(CModelInstance* inst);  // animated constants of binary materials
void  MdlEvaluateVisibility(CModelInstance* inst);
void  MdlEvaluateLightAnims(CModelInstance* inst);
i32   MdlAdvanceCursors(CModelInstance* inst, i32 t, float* x);
void  MdlSeqPlayByKey(CModelInstance* inst, u32 key, u32 flags);
void  MdlSeqPlay(CModelInstance* inst, const ModelSequence* seq, u32 flags);
void  MdlSeqAddDeformers(CModelInstance* inst, const ModelSequence* seq, float weight, u32 flags);
u32   MdlAdvanceCursor(CModelInstance* inst, MdlCursor* c, i32 t);
const ModelSequence* MdlSeqFind(const ModelSkeleton* skel, u32 key);
// The skeleton-linked model the event made, or null.
CModelInstance* MdlRunAttachEvent(CModelInstance* inst, const ModelAttachEvent& ev);
void  MdlUpdateSounds(CModelInstance* inst);

struct MdlViewEntry {
    float eye[3];
    float basis[3][4];
    float heading[3][4];
};
const MdlViewEntry& MdlViewTop();

// Key tracks.
float KeyFind(const i32* keyTimes, u32 keyCount, i32 time, u32* lo);
u32   KeyFindIndex(const i32* keyTimes, u32 keyCount, i32 time);
void  ModelQuatNlerp(const float q0[4], const float q1[4], float t, float out[4]);
void  ModelQuatToMatrix(const float q[4], const float p[3], float rows[3][4]);
