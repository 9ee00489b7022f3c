// The map's frame: the camera update and the reflection, main and snapshot passes. Every
// feature is reached through the feature table; an unfilled feature adds nothing.
#include "Engine/Map/Map.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapVisDebug.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"

#include <cmath>

namespace {

// Exact comparison, with no tolerance: the smallest movement counts, and a NaN component differs
// even from itself.
bool Differs(const Vec3& a, const Vec3& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Falls back to 0, so without a water module the reflection mirrors about the plane z = 0.
f32 WaterHeight(const MapContext* map) {
    const MapWaterProcs& water = MapGetFeatureProcs().water;
    return water.getHeight ? water.getHeight(map->water) : 0.0f;
}

// The value comes already divided by 800, so it goes to the zones' collect unscaled.
f32 WindStrength(const MapContext* map) {
    const MapEnvironmentProcs& env = MapGetFeatureProcs().environment;
    return env.getWindStrength ? env.getWindStrength(map->environment) : 0.0f;
}

// Occluder planes of the current state for a camera at eye.
void SetOccluders(const MapContext* map, const Vec3* eye) {
    // The quads are borrowed until the next build call, so they are handed on at once. A null
    // result passes a count of 0, whatever build wrote to count.
    const MapOccludersProcs& occluders = MapGetFeatureProcs().occluders;
    u32                      count     = 0;
    const Vec3*              quads     = occluders.build ? occluders.build(map->occluders, eye, &count) : nullptr;
    GrTransformSetOccluders(quads ? count : 0, quads);
}

// Covers the models from first to the end of the list. Each render pass calls it twice, first for
// the world's models and then, with the sky's view in place, for those appended since. An empty
// range is skipped.
void FixFrustum(const TArray<HGrModel>& models, u32 first) {
    if (models.Count() > first)
        GrModelSetFrustumArray(models.Count() - first, models.Ptr() + first);
}

// The model view (levels of detail, impostors) from the current view transform.
void SetModelView() {
    // Reads the camera back out of the view transform, so the caller must have finished its
    // GrTransformLookAt first.
    Vec3 position, ray;
    GrTransformUnproject(&position, 0.0f, 0.0f, false);
    GrTransformGetRay(&ray, 0.0f, 0.0f);
    ModelViewSet(position.x, position.y, position.z, ray.x, ray.y, ray.z);
}

}  // namespace

// Advances the map by one frame and stores the camera that MapRenderReflection and MapRender read
// later, so it must run before them. The environment is updated ahead of the shore, visibility,
// terrain and props because its results feed them: water value, lights and fog end.
void MapUpdate(f32 seconds, const Vec3* eye, const Vec3* target, const Vec3* up, Vec3* viewDir) {
    MapContext* map = MapGet();
    ASSERT(map);
    ASSERT(eye && target && up && viewDir);
    const MapFeatureProcs& procs = MapGetFeatureProcs();

    // Both render passes hand this stamp to the props and zones, so a reflection and a main pass
    // after the same update carry the same number.
    ++map->frameStamp;
    if (procs.sound.update)
        procs.sound.update(map->sound, target);

    // A camera looking at its own eye keeps the last direction: a zero length would spread NaN
    // into the environment, the fill light and the listener.
    Vec3  dir = {target->x - eye->x, target->y - eye->y, target->z - eye->z};
    // Still the squared length here. Squaring can overflow to infinity for huge offsets, which the
    // finite test rejects along with NaN. For an offset of (3, 4, 0) it is 25, the root is 5 and
    // the direction becomes (0.6, 0.8, 0).
    float len = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    if (len > 0.0f && std::isfinite(len)) {
        MathSqrt(&len);
        map->viewDir = {dir.x / len, dir.y / len, dir.z / len};
    }
    *viewDir = map->viewDir;

    if (procs.environment.update)
        procs.environment.update(map->environment, map->water, seconds, target, viewDir);
    if (procs.shore.update)
        procs.shore.update(map->shore, seconds, WaterHeight(map), eye);

    const f32 waterValue =
        procs.environment.getWaterValue ? procs.environment.getWaterValue(map->environment) : 0.0f;
    u32 changed = 0, waterVisible = 0;
    MapVisUpdate(eye->x, eye->y, eye->z, -waterValue, &changed, &waterVisible);
    // Only the water bit is rewritten each frame; the other element bits keep their setting. Both
    // render passes test this bit, so they follow the visibility found here.
    map->elementMask = waterVisible ? map->elementMask | MAP_ELEMENT_WATER : map->elementMask & ~MAP_ELEMENT_WATER;

    // The flag is set near the end of this function, so first holds for a new map's first update
    // and again whenever MapRenderSnapshot clears it to announce a camera jump.
    const bool first = !(map->updateFlags & MAP_UPDATE_CAMERA_SET);
    if (first)
        MapVisClearLevels();
    // Sent once per map, at the first update that finds a default device. The bit is separate from
    // the camera bit, so a snapshot does not cause another reset.
    if (!(map->updateFlags & MAP_UPDATE_RESET_SENT) && GrDeviceGetDefaultId() != DDI_INVALID_ID) {
        GrDeviceReset(nullptr);
        map->updateFlags |= MAP_UPDATE_RESET_SENT;
    }

    if (procs.environment.getLights) {
        MapSunLight lights[2] = {};
        procs.environment.getLights(map->environment, lights);
        if (procs.terrain.setLighting)
            procs.terrain.setLighting(map->terrain, lights);
        if (procs.shore.setLighting)
            procs.shore.setLighting(map->shore, lights);
    }
    if (procs.terrain.updateCamera)
        procs.terrain.updateCamera(map->terrain, eye, target, first || !changed ? 1 : 0);
    if (procs.props.update) {
        const f32 fogEnd = procs.environment.getFogEnd ? procs.environment.getFogEnd(map->environment) : 0.0f;
        procs.props.update(map->props, eye, target, fogEnd);
    }
    if (procs.zones.update)
        procs.zones.update(map->zones, eye, target);

    // The listener stands on the line from the target to the eye, at most 360 units out, so that
    // what the camera looks at is heard from nearby; a cinematic hears from the eye.
    Vec3 listener = *eye;
    // With the target at the origin and the eye at (600, 0, 800), the length is 1000, k is 0.36
    // and the listener stands at (216, 0, 288). A closer eye is used as it is, which also keeps a
    // zero length out of the division.
    if (!map->cinematic) {
        const Vec3 back   = {eye->x - target->x, eye->y - target->y, eye->z - target->z};
        const f32  length = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
        if (length > MAP_LISTENER_DISTANCE) {
            const f32 k = MAP_LISTENER_DISTANCE / length;
            listener    = {target->x + back.x * k, target->y + back.y * k, target->z + back.z * k};
        }
    }
    const f32 position[3] = {listener.x, listener.y, listener.z};
    const f32 forward[3]  = {viewDir->x, viewDir->y, viewDir->z};
    SndSetListener(position, forward);
    SndUpdate();

    // The overlays are refreshed only when the camera moved. The comparison needs the previous
    // camera, so the new one is stored after it.
    if (Differs(*eye, map->eye) || Differs(*target, map->target) || Differs(*up, map->up)) {
        MapOverlayListRefresh(&map->overlays);
        map->eye    = *eye;
        map->target = *target;
        map->up     = *up;
    }
    map->updateFlags |= MAP_UPDATE_CAMERA_SET;
    if (MapGetPref(MAP_PREF_VIS_DEBUG) == 1)
        MapVisDebugUpdate();
}

// Collects the scene as seen from below the water and hands it to the water module. It relies on
// the camera and water bit left by MapUpdate. The early return comes before the view is pushed, so
// the transform stack stays balanced.
void MapRenderReflection(f32 seconds, u32 extraCount, const HGrModel* extraModels) {
    MapContext* map = MapGet();
    ASSERT(map);
    const MapFeatureProcs& procs = MapGetFeatureProcs();
    if (!(map->elementMask & MAP_ELEMENT_WATER) || !procs.environment.getWaterReflects ||
        !procs.environment.getWaterReflects(map->environment))
        return;

    const u32 flags = procs.environment.getReflectFlags ? procs.environment.getReflectFlags(map->environment)
                                                        : MAP_REFLECT_AGENTS | MAP_REFLECT_PROPS | MAP_REFLECT_TERRAIN;
    GrTransformPush(GR_TRANSFORM_VIEW);
    const f32  h      = WaterHeight(map);
    // Mirrors z about the water height h: with h = 10, an eye at z = 50 goes to -30. The up vector
    // is fixed pointing down and the map's own up is not used.
    const Vec3 eye    = {map->eye.x, map->eye.y, h - (map->eye.z - h)};
    const Vec3 target = {map->target.x, map->target.y, h - (map->target.z - h)};
    const Vec3 up     = {0.0f, 0.0f, -1.0f};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    SetModelView();

    TArray<HGrModel>& models = map->renderModels;
    // The list is shared with MapRenderSnapshot: whoever borrows it must find it empty and leave
    // it empty.
    ASSERT_MSG(!models.Count(), "!map->renderModels.Count()");
    const u32 reflections = MapGetPref(MAP_PREF_REFLECTIONS);
    // Preference 0 leaves only the sky, 1 adds terrain if flagged, 2 also agents, props and zones
    // if flagged, and 3 takes them all whatever the flags say. The zones have no flag of their own
    // and follow the props'.
    if (reflections > 1) {
        if (extraCount > 0 && ((flags & MAP_REFLECT_AGENTS) || reflections == 3))
            models.Append(extraModels, extraCount);
        if ((flags & MAP_REFLECT_PROPS) || reflections == 3) {
            if (procs.props.collect)
                procs.props.collect(map->props, 1, seconds, map->frameStamp, &models, nullptr);
            if (procs.zones.collect)
                procs.zones.collect(map->zones, 1, seconds, WindStrength(map), map->frameStamp, &models);
        }
    }
    if (((reflections > 0 && (flags & MAP_REFLECT_TERRAIN)) || reflections == 3) && procs.terrain.collect)
        procs.terrain.collect(map->terrain, 1, &models);
    SetOccluders(map, &map->eye);
    FixFrustum(models, 0);

    // The sky's camera stands over the origin so that the dome and the water disc surround it.
    const u32  sky       = models.Count();
    // Dropping the eye's x and y from both points keeps the view direction. With h = 10, eye (100,
    // 200, 50) and target (110, 200, 40) give (0, 0, -30) and (10, 0, -20), the same offset of
    // (10, 0, 10) as between the mirrored points.
    const Vec3 skyEye    = {0.0f, 0.0f, h - (map->eye.z - h)};
    const Vec3 skyTarget = {map->target.x - map->eye.x, map->target.y - map->eye.y, h - (map->target.z - h)};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &skyEye, &skyTarget, &up);
    if (procs.environment.collect)
        procs.environment.collect(map->environment, &skyEye, &models);
    FixFrustum(models, sky);

    if (procs.water.renderReflection)
        procs.water.renderReflection(map->water, models.Count(), models.Ptr());
    // Emptied only after the draw, which reads the list's own storage.
    models.SetCount(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Appends the main pass to the caller's list; it collects but does not draw. The world part uses
// whatever view transform the caller has set, and only the sky and water get a view of their own.
// Needs a MapUpdate for the current camera first.
void MapRender(f32 seconds, TArray<HGrModel>* models, TArray<HGrModel>* extraModels, u32* clear, u32* clearColor) {
    ASSERT(models);
    ASSERT_MSG(!clear || clearColor, "!clear || clearColor");
    MapContext* map = MapGet();
    ASSERT(map);
    const MapFeatureProcs& procs = MapGetFeatureProcs();

    if (procs.props.collect)
        procs.props.collect(map->props, 0, seconds, map->frameStamp, models, extraModels);
    if (procs.zones.collect)
        procs.zones.collect(map->zones, 0, seconds, WindStrength(map), map->frameStamp, models);
    if (map->elementMask & MAP_ELEMENT_OVERLAYS)
        MapOverlayListCollect(&map->overlays, map, seconds, models);
    if (procs.terrain.collect)
        procs.terrain.collect(map->terrain, 0, models);
    if ((map->elementMask & MAP_ELEMENT_WATER) && procs.shore.collect)
        procs.shore.collect(map->shore, models);
    if (MapGetPref(MAP_PREF_VIS_DEBUG) == 1)
        MapVisDebugAdd(models);
    if (procs.path.collectDebug)
        procs.path.collectDebug(map->path, models);
    if (procs.occluders.collect)
        procs.occluders.collect(map->occluders, models);
    SetOccluders(map, &map->eye);
    FixFrustum(*models, 0);
    if (extraModels)
        FixFrustum(*extraModels, 0);

    GrTransformPush(GR_TRANSFORM_VIEW);
    // Marks where the sky and water models begin, so that the second frustum call and the light
    // zone leave the world's models alone.
    const u32  sky       = models->Count();
    const Vec3 skyEye    = {0.0f, 0.0f, map->eye.z};
    const Vec3 skyTarget = {map->target.x - map->eye.x, map->target.y - map->eye.y, map->target.z};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &skyEye, &skyTarget, &map->up);
    if (procs.environment.collect)
        procs.environment.collect(map->environment, &skyEye, models);
    if ((map->elementMask & MAP_ELEMENT_WATER) && procs.water.collect)
        procs.water.collect(map->water, models);
    FixFrustum(*models, sky);
    // The sky and the water take the sun's light zone.
    if (procs.environment.selectLightZone)
        procs.environment.selectLightZone(2);
    if (models->Count() > sky)
        GrModelSetCurrentLightZone(models->Count() - sky, models->Ptr() + sky);
    // The selected zone is process-wide, not per map, so it goes back to 0 before anything else is
    // lit.
    if (procs.environment.selectLightZone)
        procs.environment.selectLightZone(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    if (MapGetPref(MAP_PREF_VIS_DEBUG) == 1)
        MapVisDebugAddFinal(models);

    if (clear) {
        // The fog bytes are B, G, R and are packed as opaque ARGB: {0x10, 0x20, 0x30} gives
        // 0xFF302010. Without visible water clearColor is left untouched, so the caller's preset
        // stays.
        if (map->elementMask & MAP_ELEMENT_WATER) {
            u8 fog[3] = {};
            if (procs.environment.getFogColor)
                procs.environment.getFogColor(map->environment, fog);
            *clear      = 1;
            *clearColor = 0xFF000000u | (u32)fog[2] << 16 | (u32)fog[1] << 8 | fog[0];
        } else {
            *clear = 0;
        }
    }
}

// Runs a whole frame for another camera, then updates again with the saved one. Both updates pass
// 0 seconds, but each still advances the frame stamp.
void MapRenderSnapshot(const Vec3* eye, const Vec3* target, const Vec3* up, HGrTexture renderTarget) {
    MapContext* map = MapGet();
    ASSERT(map);
    const Vec3 savedEye = map->eye, savedTarget = map->target, savedUp = map->up;
    // Makes the next MapUpdate treat the jump to the snapshot's camera as a first update instead
    // of a continuous move.
    map->updateFlags &= ~MAP_UPDATE_CAMERA_SET;
    TArray<HGrModel>& models = map->renderModels;
    ASSERT_MSG(!models.Count(), "!map->renderModels.Count()");

    Vec3 dir;
    MapUpdate(0.0f, eye, target, up, &dir);
    // Both switches are process-wide and stay on through the two collecting passes; they are
    // undone right after MapRender, so no return may be added in between.
    ModelDisableImpostors(1);
    ModelForceMaterialsReady(true);
    // Must come before MapRender fills the shared list: the reflection asserts that it is empty
    // and empties it again at its end.
    MapRenderReflection(0.0f, 0, nullptr);

    // The snapshot's own view for the main pass.
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    SetModelView();
    // Only the overlay bit is saved and put back, so a mask that had overlays off keeps them off
    // and the water bit is not disturbed.
    const u32 overlays = map->elementMask & MAP_ELEMENT_OVERLAYS;
    map->elementMask &= ~MAP_ELEMENT_OVERLAYS;
    u32 clear = 0, clearColor = 0xFF000000u;  // no water: opaque black
    MapRender(0.0f, &models, nullptr, &clear, &clearColor);
    map->elementMask |= overlays;
    ModelDisableImpostors(0);
    ModelForceMaterialsReady(false);

    // A given target is cleared in every case, with the preset black when no water is visible.
    // Without one, the clear decision is passed on to PostProcRender.
    if (renderTarget) {
        GrDeviceSetRenderTarget(nullptr, renderTarget, true, nullptr);
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clearColor);
        if (models.Count())
            GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    } else {
        PostProcRender(&models, nullptr, clear != 0, clearColor);
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);

    map->eye    = savedEye;
    map->target = savedTarget;
    map->up     = savedUp;
    // Cleared again because going back is a second jump. The closing update then brings
    // visibility, terrain, props, zones and the sound listener back to the saved camera.
    map->updateFlags &= ~MAP_UPDATE_CAMERA_SET;
    models.SetCount(0);
    MapUpdate(0.0f, &savedEye, &savedTarget, &savedUp, &dir);
}
