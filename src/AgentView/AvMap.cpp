// Map and camera queries.
#include "AgentView/AvMap.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Const/ConstMission.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Mission/Cli/MissionCli.h"

#include <cmath>

namespace {

// MISSION_MAPS and a null row together mean no map; AvMapShutdown returns both to this state.
u32                      s_mapKind = MISSION_MAPS;
const MissionClientData* s_mapRow  = nullptr;

struct Camera {
    Vec3  eye{0, 0, 0};
    Vec3  target{0, 0, 0};
    Vec3  dir{1, 0, 0};
    float dir2d[2] = {1, 0};
} s_camera;

// v times the reciprocal square root of its squared length; zero stays as it is.
void Normalise(float* v, u32 n) {
    float lengthSq = 0;
    for (u32 i = 0; i < n; ++i)
        lengthSq += v[i] * v[i];
    if (lengthSq <= 0 || !std::isnormal(lengthSq))
        return;
    MathRecipSqrt(&lengthSq);
    for (u32 i = 0; i < n; ++i)
        v[i] *= lengthSq;
}

// The map is tested first, so without one the query returns false and neither output is written.
bool DefaultQueryAltitude(const AgentPoint* point, float radius, float* altitude, Vec3* normal) {
    return MapIsCreated() && MapQueryAltitude(point, radius, altitude, normal);
}
float DefaultGetAltitude(const AgentPoint* point, float mode) {
    return MapIsCreated() ? MapGetAltitude(point, mode) : 0.0f;
}
void DefaultGetRect(float rect[4]) {
    if (MapIsCreated())
        MapGetRect(rect);
    else
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
}
void DefaultIntersectRay(const Vec3* origin, const Vec3* dir, float* distance) {
    // The map query works on a copy, so the caller's distance changes just for a nearer hit. With
    // a distance of 100, a hit at 60 shortens it to 60 and one at 140 leaves it at 100.
    float t = *distance;
    if (MapIsCreated() && MapIntersectTerrain(origin, dir, &t) && t < *distance)
        *distance = t;
}
float DefaultGetWaterHeight() {
    return MapIsCreated() ? MapGetWaterHeight() : 0.0f;
}
HMapOverlay DefaultOverlayCreate(float radius, u32 layerCount, const HGrTexture* textures, const u32* flags) {
    return MapIsCreated() ? MapOverlayCreateCircle(radius, layerCount, textures, flags) : nullptr;
}

const u32* DefaultGetVisBits(u32 view, u32 level) {
    return MapIsCreated() ? MapVisGetBits(view, level, nullptr) : nullptr;
}
u32 DefaultQueryLine(const Vec3* from, const Vec3* to, TArray<Vec3>* lineVertices) {
    return MapIsCreated() ? MapQueryLine(from, to, lineVertices) : 0;
}

// Up is negative z here, so flat ground answers (0, 0, -1).
void DefaultGetGroundNormal(const AgentPoint* point, float radius, Vec3* normal) {
    if (MapIsCreated())
        MapGetGroundNormal(point, radius, normal);
    else
        *normal = {0, 0, -1};
}
u32 DefaultGetSurfaceType(const AgentPoint* point) {
    return MapIsCreated() ? MapGetSurfaceType(point) : 0;
}

HMapOverlay DefaultOverlayCreateRect(const float rect[4], u32 layerCount, const HGrTexture* textures, const u32* flags) {
    return MapIsCreated() ? MapOverlayCreateRect(rect, layerCount, textures, flags) : nullptr;
}
void DefaultGetLight(u32 type, MapEnvLight* light) {
    if (MapIsCreated())
        MapGetLight(type, light);
    else
        *light = MAP_ENV_LIGHT_DEFAULT;
}

// The map core keeps no water type yet: no map has water effects (stand-in).
u32 DefaultGetWaterType() {
    return 0;
}

// Filled by position, so the order must follow the fields of AvMapServices. The overlay setters go
// straight to the map functions without a map check, unlike the Default wrappers.
constexpr AvMapServices s_mapServices = {
    DefaultQueryAltitude, DefaultGetAltitude,  DefaultGetRect,        DefaultIntersectRay, DefaultGetWaterHeight,
    DefaultOverlayCreate, MapOverlaySetParams, MapOverlaySetPosition, MapOverlaySetColor,  DefaultGetVisBits,
    DefaultQueryLine,     DefaultGetGroundNormal, DefaultGetSurfaceType,
    DefaultOverlayCreateRect, MapOverlaySetRect,  MapOverlaySetRadius,   MapOverlaySetLayerTexture, DefaultGetLight,
    DefaultGetWaterType,
};
// Never null, which lets AvMap dereference it unchecked: AvMapSetServicesForTest turns null back
// into the default table. It keeps the pointer and not a copy, so a replacement table must outlive
// its use.
const AvMapServices* s_services = &s_mapServices;

}  // namespace

const AvMapServices& AvMap() {
    return *s_services;
}

void AvMapSetServicesForTest(const AvMapServices* services) {
    s_services = services ? services : &s_mapServices;
}

// Takes a snapshot: the getters keep answering with this kind and row until the next init or
// shutdown, even if the mission client moves to another map.
void AvMapInit() {
    s_mapKind        = MissionCliGetMap();
    const u32 mapId  = MissionCliGetMapId();
    // No map open (the map id is the count): no row, instead of the row past the table.
    s_mapRow = mapId < CONST_MISSIONS ? ConstMissionGetClientData(mapId) : nullptr;
}

void AvMapShutdown() {
    s_mapKind = MISSION_MAPS;
    s_mapRow  = nullptr;
}

u32 AvMapGetWaterType() {
    // This entry may be null in a replacement table, for example when its initialiser stops short
    // of the last field. The ground point functions make no such check on getAltitude.
    return s_services->getWaterType ? s_services->getWaterType() : 0;
}

u32 AvMapGetKind() {
    return s_mapKind;
}

const MissionClientData* AvMapGetRow() {
    return s_mapRow;
}

u32 AvMapGetFlags() {
    // Needs a row cached by AvMapInit. Callers that may run without a map can test AvMapGetRow for
    // null first.
    ASSERT_MSG(s_mapRow, "s_mapRow");
    return s_mapRow->mapFlags;
}

u32 AvMapGetRegion() {
    ASSERT_MSG(s_mapRow, "s_mapRow");
    return s_mapRow->region;
}

Vec3* AvGroundPoint(Vec3* out, const float xy[2], u32 plane) {
    const AgentPoint point = AgentPointMake(xy[0], xy[1], plane);
    *out = {xy[0], xy[1], AvMap().getAltitude(&point, 1)};
    return out;
}

// Since z grows downward, subtracting 1 raises the point: a ground altitude of -50 gives z = -51.
// Without a map the altitude is 0 and z is -1.
Vec3* AvGroundPointBelow(Vec3* out, const float xy[2]) {
    const AgentPoint point = AgentPointMake(xy[0], xy[1], 0);
    *out = {xy[0], xy[1], AvMap().getAltitude(&point, 0) - 1.0f};
    return out;
}

void AvCameraSet(const Vec3* eye, const Vec3* target) {
    s_camera.eye    = *eye;
    s_camera.target = *target;
    float d[3] = {target->x - eye->x, target->y - eye->y, target->z - eye->z};
    // The horizontal part is scaled by its own length, so it is not just the x and y of dir. For
    // an offset of (3, 4, 12), dir is about (0.23, 0.31, 0.92) while dir2d is (0.6, 0.8). A
    // vertical view leaves dir2d at (0, 0), so callers can't count on unit length.
    float h[2] = {d[0], d[1]};
    Normalise(d, 3);
    Normalise(h, 2);
    s_camera.dir      = {d[0], d[1], d[2]};
    s_camera.dir2d[0] = h[0];
    s_camera.dir2d[1] = h[1];
}

// Points into the shared camera state, as the other getters do, so the values change under the
// caller at the next AvCameraSet; copy them to keep them.
const Vec3* AvCameraGetPosition() {
    return &s_camera.eye;
}

const Vec3* AvCameraGetTarget() {
    return &s_camera.target;
}

const Vec3* AvCameraGetDirection() {
    return &s_camera.dir;
}

const float* AvCameraGetDirection2d() {
    return s_camera.dir2d;
}

// Measured from the eye, not the target.
float AvCameraDistance(const Vec3* point) {
    const Vec3 d = {point->x - s_camera.eye.x, point->y - s_camera.eye.y, point->z - s_camera.eye.z};
    return std::sqrt(Vec3LengthSq(&d));
}

float Vec3LengthSq(const Vec3* v) {
    return v->x * v->x + v->y * v->y + v->z * v->z;
}
