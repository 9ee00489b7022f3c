// Map and camera queries of the agent views: the map kind and row cached when the agent view
// starts on a map, ground points, and the camera state the API stores each frame.
//
//   AvMapInit, AvMapShutdown               cache / forget the map's kind and row
//   AvMapGetKind, AvMapGetFlags, AvMapGetRegion, AvMapGetRow
//   AvGroundPoint, AvGroundPointBelow      points on the ground
//   AvCameraSet, AvCameraGetPosition, AvCameraGetTarget, AvCameraGetDirection,
//   AvCameraGetDirection2d, AvCameraDistance, Vec3LengthSq
//   AvMapServices                          the map queries of the views (a table tests replace)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Services/AgentPoint.h"

struct MissionClientData;

// The map core's answers the views use; without a loaded map the defaults answer as over empty
// ground: no altitude found, height 0, an empty rectangle, no terrain hit, no overlays, nothing
// visible, no terrain profile, an upward normal, surface type 0, the default light.
struct AvMapServices {
    bool (*queryAltitude)(const AgentPoint* point, float radius, float* altitude, Vec3* normal);
    float (*getAltitude)(const AgentPoint* point, float mode);
    void (*getRect)(float rect[4]);
    void (*intersectRay)(const Vec3* origin, const Vec3* dir, float* distance);  // shortens distance
    float (*getWaterHeight)();
    HMapOverlay (*overlayCreate)(float radius, u32 layerCount, const HGrTexture* textures, const u32* flags);
    void (*overlaySetParams)(HMapOverlay overlay, u32 count, const MapOverlayParam* params);
    void (*overlaySetPosition)(HMapOverlay overlay, const AgentPoint* point, const float rotation[2]);
    void (*overlaySetColor)(HMapOverlay overlay, u32 argb);
    // The visibility rows of a view (0 normal, 1 reflection) at a level; null: nothing visible.
    const u32* (*getVisBits)(u32 view, u32 level);
    // The terrain's profile under from -> to (MapQueryLine); 0 when there is none.
    u32 (*queryLine)(const Vec3* from, const Vec3* to, TArray<Vec3>* lineVertices);
    // The ground's upward normal at a point ((0, 0, -1) where nothing answers) and its footstep
    // surface type (a multiple of 4).
    void (*getGroundNormal)(const AgentPoint* point, float radius, Vec3* normal);
    u32 (*getSurfaceType)(const AgentPoint* point);
    // Rectangle overlays {x0, y0, x1, y1} relative to their position, a circle's radius, a layer's
    // texture; the environment's light record (0 the blended lighting, 1 the global one with the
    // sun's elevation; the environment's defaults without a map).
    HMapOverlay (*overlayCreateRect)(const float rect[4], u32 layerCount, const HGrTexture* textures,
                                     const u32* flags);
    void (*overlaySetRect)(HMapOverlay overlay, const float rect[4]);
    void (*overlaySetRadius)(HMapOverlay overlay, float radius);
    void (*overlaySetLayerTexture)(HMapOverlay overlay, u32 layer, HGrTexture texture);
    void (*getLight)(u32 type, MapEnvLight* light);
    // The map's water type (0 none, 1-3 the kinds with their own splash and wake); null: 0.
    u32 (*getWaterType)();
};
const AvMapServices& AvMap();
void AvMapSetServicesForTest(const AvMapServices* services);  // null: the map core's

void AvMapInit();
void AvMapShutdown();
u32  AvMapGetKind();                      // MISSION_MAP_*; MISSION_MAPS (2) without a map
u32  AvMapGetWaterType();                 // the services' answer, 0 when they have none
const MissionClientData* AvMapGetRow();   // null without a map
u32  AvMapGetFlags();                     // asserts "s_mapRow"
u32  AvMapGetRegion();                    // asserts "s_mapRow"

// (x, y, the ground altitude there on the plane).
Vec3* AvGroundPoint(Vec3* out, const float xy[2], u32 plane);
// (x, y, the ground altitude on plane 0 minus 1): just above the ground.
Vec3* AvGroundPointBelow(Vec3* out, const float xy[2]);

// The camera as the API stores it (AvSetCamera): eye, target and the unit view directions.
void        AvCameraSet(const Vec3* eye, const Vec3* target);
const Vec3* AvCameraGetPosition();
const Vec3* AvCameraGetTarget();
const Vec3* AvCameraGetDirection();
const float* AvCameraGetDirection2d();  // {x, y}
float       AvCameraDistance(const Vec3* point);
float       Vec3LengthSq(const Vec3* v);
