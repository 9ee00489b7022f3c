/*
 * Sends the backdrop scenes' engine calls through one replaceable table, wraps the scene hooks in
 * a fixed protocol, and implements the routines the scenes share. Load has to come before
 * Activate, and Release unloads a loaded scene before deleting it. Within a frame the routines
 * gather models in m_renderList under the view set last, then pass that list on for frustum setup,
 * lighting or drawing. Because the list is shared, its users depend on it being emptied between
 * passes.
 */
#include "Ui/Pregame/PreEnvironment.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Ui/Pregame/PreScenePriv.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/UiCharModel.h"

#include <cmath>

namespace preenvironment {

constexpr u32 VIEW_TRANSFORM = 1;

constexpr float WIND_SPEED_A = 3.223f;
constexpr float WIND_SPEED_B = 2.223f;
constexpr float WIND_STRENGTH = 5.6f;
// Offsets one sine so that the two are not both 0 when the clock starts: at clock 0, b is 0 and a
// is about 0.124, which gives a wind of (0, 5.6, 0).
constexpr double WIND_PHASE  = 0.12431229650974274;

// Filled by position, so the entries must follow the field order of PreSceneServices. Neighbours
// with the same signature, such as the two light colour setters, would swap without a compile
// error.
const PreSceneServices s_realServices = {
    [](u32 fileId, u32 flags) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        const Vec3 origin{0, 0, 0};
        return ModelCreate({path, &origin, flags, nullptr});
    },
    [](const void* handle) { HandleCloseSafe(handle); },
    ModelRender,
    ModelPlaySequenceByKey,
    ModelGetSequenceRange,
    ModelGetSequenceInfo,
    ModelSetScale,
    ModelGetScale,
    [](HModel model, const Vec3* position, const Vec3* forward) { ModelSetPosition(model, position, forward); },
    ModelGetActionPoints,
    ModelGetCamera,
    ModelSetBlitTexture,
    ModelSetWind,
    [](const Vec3* eye, const Vec3* direction) {
        ModelViewSet(eye->x, eye->y, eye->z, direction->x, direction->y, direction->z);
    },
    PostProcReset,
    PostProcSetBloom,
    PostProcSetTintBase,
    PostProcUpdate,
    PostProcRender,
    PostProcGetSurface,
    PostProcGetSurfaceSerial,
    GrLightCreate,
    GrLightCreateInZone,
    GrLightZoneCreate,
    GrLightSetDirection,
    GrLightSetColor,
    GrLightSetDualColor,
    [](u32 argb, float start, float end) { GrDeviceSetFog(nullptr, &argb, start, end); },
    [](float start, float end) { GrDeviceSetHaze(nullptr, start, end); },
    [](u32 metric) { return GrDeviceGetMetric(nullptr, metric); },
    GrModelSetFrustumArray,
    [](const Vec3* eye, const Vec3* target, const Vec3* up) {
        GrTransformIdentity(VIEW_TRANSFORM);
        GrTransformLookAt(VIEW_TRANSFORM, eye, target, up);
    },
    GrTransformGetRay,
    GrTransformUnproject,
    MapWaterCreate,
    MapWaterFree,
    MapWaterSetBaseNames,
    MapWaterSetPerturbNames,
    MapWaterSetReflectQuality,
    MapWaterGetDefaultParams,
    MapWaterUpdate,
    MapWaterRenderReflection,
    MapWaterCollect,
    RandUnsigned,
    UiCharLightsAcquire,
    UiCharLightsRelease,
    UiCharLightsApply,
};
const PreSceneServices* s_services = &s_realServices;

}  // namespace preenvironment

const PreSceneServices& PreScene() {
    return *preenvironment::s_services;
}

void PreSceneSetServicesForTest(const PreSceneServices* services) {
    preenvironment::s_services = services ? services : &preenvironment::s_realServices;
}

// ---- The protocol --------------------------------------------------------------------------------

void PreEnvironment::Release() {
    // OnUnload has to run here, while the derived scene still exists; from the base destructor the
    // call could no longer reach it. A scene that was never loaded skips it.
    if (m_loaded) {
        OnUnload();
        m_loaded = 0;
    }
    delete this;
}

void PreEnvironment::Load() {
    const Vec3 eye{0, 0, 0}, direction{0, 1, 0};
    PreScene().modelViewSet(&eye, &direction);
    // The reset comes before OnLoad, so post-processing settings made by the scene's own loading
    // are not wiped.
    PreScene().postProcReset();
    OnLoad();
    m_loaded = 1;
}

void PreEnvironment::Activate() {
    ASSERT_MSG(m_loaded, "m_loaded");
    OnActivate();
}

void PreEnvironment::Update(float dt, const Vec3* eye, const Vec3* target) {
    OnUpdate(dt, eye, target);
}

void PreEnvironment::SelectCharacter(UiChModel* model) {
    // Stored before the hook runs, so the hook already sees the new selection. No reference is
    // taken: the caller must keep the model alive until another model or null is selected.
    m_selected = model;
    OnSelectCharacter(model);
}

// ---- Shared routines -----------------------------------------------------------------------------

HModel PreSceneBase::CreateModel(u32 fileId, u32 flags) {
    return PreScene().modelCreate(fileId, flags);
}

void PreSceneBase::CloseModel(HModel* model) {
    PreScene().close(*model);
    *model = nullptr;
}

// Turns two angles in radians into a vector of length 1. Elevation 0 and azimuth 0 give (1, 0, 0);
// elevation pi/2 gives (0, 0, 1) whatever the azimuth.
Vec3 PreSceneBase::LightDirection(float elevation, float azimuth) {
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
}

void PreSceneBase::SetLightDirection(HGrLight light, float elevation, float azimuth) {
    const Vec3 d = LightDirection(elevation, azimuth);
    PreScene().lightSetDirection(light, &d, false);
}

void PreSceneBase::WindUpdate(float dt) {
    using namespace preenvironment;
    // Time enters only through this clock, so a second call in the same frame with dt 0 yields the
    // same wind again.
    m_windClock += dt;
    const float a = (float)std::sin((double)(WIND_SPEED_A * m_windClock) + WIND_PHASE);
    const float b = std::sin(WIND_SPEED_B * m_windClock);
    float       length = b * b + a * a;
    Vec3        wind{0, 0, 0};
    // Scaling by the reciprocal root keeps the strength at 5.6 while the two sines swing the
    // direction. The test avoids dividing by zero and leaves the wind at 0 in that case.
    if (length > 0.0f) {
        MathRecipSqrt(&length);
        wind = {WIND_STRENGTH * b * length, WIND_STRENGTH * a * length, 0.0f};
    }
    PreScene().modelSetWind(&wind);
}

// Derives the model view from the current look-at by taking the ray and the near point at screen
// position (0, 0). LookAt must therefore have been called first for the same pass.
void PreSceneBase::ViewFromScreenCentre() {
    Vec3 direction, point;
    PreScene().getRay(&direction, 0, 0);
    PreScene().unproject(&point, 0, 0, false);
    PreScene().modelViewSet(&point, &direction);
}

void PreSceneBase::LookAt(const Vec3* eyeIn, const Vec3* targetIn, bool mirror, bool centre) {
    Vec3 eye = *eyeIn, target = *targetIn;
    // Moves the pair so that the eye stands over the origin, keeping heights and viewing
    // direction. Eye (100, 50, -20) and target (110, 50, -20) become (0, 0, -20) and (10, 0, -20).
    // The target must be shifted before the eye's x and y are cleared.
    if (centre) {
        target.x -= eye.x;
        target.y -= eye.y;
        eye.x = eye.y = 0.0f;
    }
    // Negating both heights reflects the view in the plane z = 0; the up vector stays the same.
    if (mirror) {
        eye.z    = -eye.z;
        target.z = -target.z;
    }
    PreScene().viewLookAt(&eye, &target, &PRE_SCENE_UP);
}

void PreSceneBase::FlockStart(u32 flockFileId, u32 flockFlags, u32 birdFlags, u32 flockSequenceFlags) {
    m_flock     = CreateModel(flockFileId, flockFlags);
    u32 count = 0, first = 0;
    PreScene().modelGetSequenceRange(m_flock, PRE_SCENE_KEY_FLAP, &count, &first);
    float flap = 0.0f;
    if (count) {
        ModelSequenceInfo info{};
        PreScene().modelGetSequenceInfo(m_flock, first, &info);
        flap = info.duration;
    }
    // One hundredth of the flap's length. Without a flap sequence it is 0, and the birds then
    // start in phase.
    const float step = flap * 0.01f;
    for (HModel& bird : m_birds) {
        bird = CreateModel(flockFileId, birdFlags);
        PreScene().modelPlaySequenceByKey(bird, PRE_SCENE_KEY_FLAP, 0);
        // The remainder runs from 0 to 50, so scales lie between 0.75 and 1.25; a remainder of 25
        // gives 1.0.
        PreScene().modelSetScale(bird, (float)(PreScene().randUnsigned() % 51) / 100.0f + 0.75f);
        // Advances the bird by 0 to 49 steps, that is, into the first half of its flap. The null
        // list means nothing is collected for drawing.
        PreScene().modelRender(bird, (float)(PreScene().randUnsigned() % 50) * step, nullptr, 0);
    }
    PreScene().modelPlaySequenceByKey(m_flock, PRE_SCENE_KEY_FLOCK, flockSequenceFlags);
}

void PreSceneBase::BirdsUpdate(float dt) {
    PreScene().modelRender(m_flock, dt, &m_renderList, 8);
    m_birdPositions.Clear();
    m_birdDirections.Clear();
    PreScene().modelGetActionPoints(m_flock, PRE_SCENE_KEY_BIRD_A, &m_birdPositions, &m_birdDirections);
    TArray<Vec3> positions, directions;
    PreScene().modelGetActionPoints(m_flock, PRE_SCENE_KEY_BIRD_B, &positions, &directions);
    // Places of the second key follow those of the first, so the bird index runs through key A's
    // places and then key B's.
    m_birdPositions.Append(positions.Ptr(), positions.Count());
    m_birdDirections.Append(directions.Ptr(), directions.Count());
    // The loop below indexes both arrays up to the bird count, so each must match exactly; 6
    // places from one key and 3 from the other make 9 and draw none.
    if (m_birdPositions.Count() != PRE_SCENE_BIRD_MODELS || m_birdDirections.Count() != PRE_SCENE_BIRD_MODELS) {
        // The flock's file is outside data: a wrong number of places draws no birds.
        if (!m_birdsBroken)
            LogMsg(LOG_ERROR, "Pregame scene: the flock model reports %u bird places, not %u; no birds are drawn",
                   m_birdPositions.Count(), PRE_SCENE_BIRD_MODELS);
        // Limits the message to one per scene object. The counts are still checked on each call,
        // so birds appear again once they match.
        m_birdsBroken = true;
        return;
    }
    for (u32 i = 0; i < PRE_SCENE_BIRD_MODELS; ++i) {
        Vec3& direction = m_birdDirections[i];
        // Dropping the vertical part keeps the birds level even when the flock's path climbs or
        // dives.
        direction.z     = 0.0f;
        MathNormalizeInPlace(&direction);
        PreScene().modelSetPosition(m_birds[i], &m_birdPositions[i], &direction);
        PreScene().modelRender(m_birds[i], dt, &m_renderList, 0);
    }
}

void PreSceneBase::BirdsClose() {
    for (HModel& bird : m_birds)
        CloseModel(&bird);
    CloseModel(&m_flock);
}

void PreSceneBase::CharacterSpotFromScenery(HModel scenery) {
    // Renders with 0 seconds before reading the action points, then discards what was collected.
    // The shared list ends up empty, so this must not be called in the middle of building a frame.
    PreScene().modelRender(scenery, 0.0f, &m_renderList, 0);
    m_renderList.Clear();
    TArray<Vec3> positions, directions;
    PreScene().modelGetActionPoints(scenery, PRE_SCENE_KEY_CHARACTER, &positions, &directions);
    // Without an action point the character stands at the origin, and without a direction the
    // facing stays (0, 0, 0).
    m_position = positions.Count() ? positions[0] : Vec3{0, 0, 0};
    m_facing   = {0, 0, 0};
    if (directions.Count()) {
        m_facing   = directions[0];
        m_facing.z = 0.0f;
        MathNormalizeInPlace(&m_facing);
    }
}

void PreSceneBase::CollectSelected() {
    if (m_selected)
        UiChModelCollectModels(m_selected, &m_renderList);
}

void PreSceneBase::CharacterLights() {
    if (!m_selected)
        return;
    // Borrows the render list to gather the character's models. Models already in it would be lit
    // as well, so call this with the list empty; it is cleared again below.
    CollectSelected();
    if (m_renderList.Count())
        PreScene().charLightsApply(m_renderList.Count(), m_renderList.Ptr());
    m_renderList.Clear();
}

void PreSceneBase::FrameLists() {
    PreScene().setFrustumArray(m_renderList.Count(), m_renderList.Ptr());
    if (m_surfaceList.Count())
        PreScene().setFrustumArray(m_surfaceList.Count(), m_surfaceList.Ptr());
}

bool PreSceneBase::TakeSurface(HModel a, HModel b) {
    // A surface made again after a shutdown may come back under the number the released one had.
    const HGrTexture surface = PreScene().postProcGetSurface(PRE_SCENE_POST_SURFACE);
    const u32        serial  = PreScene().postProcGetSurfaceSerial();
    // The serial counts only while a surface is held. A change to null is passed on too, so the
    // models do not keep showing the old surface. The second model may be null, the first is used
    // unchecked.
    if (surface != m_surface || (surface && serial != m_surfaceSerial)) {
        m_surface       = surface;
        m_surfaceSerial = serial;
        PreScene().modelSetBlitTexture(a, PRE_SCENE_BLIT_SLOT, surface);
        if (b)
            PreScene().modelSetBlitTexture(b, PRE_SCENE_BLIT_SLOT, surface);
    }
    return m_surface != nullptr;
}
