// The map of a property context (slot PROP_SLOT_MAP) and its life cycle, preferences and the
// queries the game makes of it.
//
//   Life cycle    MapLoad, MapOpen, MapRebloat, MapRebloatData, MapConvertTerrainTexture,
//                 MapUnload, MapIsCreated, MapGet
//   Map facts     MapSetMissionId, MapGetMissionId, MapGetRect, MapGetLoadCamera,
//                 MapMissionGetStart, MapMissionGetStartCount, MapCinematicBegin, MapCinematicEnd
//   Frame         MapUpdate, MapRenderReflection, MapRender, MapRenderSnapshot (MapFrame.cpp)
//   Preferences   MapSetPref, MapGetPref, MapApplyPrefs
//   Altitude      MapQueryAltitude, MapGetAltitude, MapGetTerrainAltitude, MapGetGroundNormal,
//                 MapGetSurfaceType
//   Rays, sight   MapPickRay, MapPickProp, MapIntersectTerrain, MapQueryLine, MapQuerySight,
//                 MapSegmentTest, MapSightSet
//   Paths         MapWalkPath, MapPathIsPointValid, MapTogglePathOverlay (MapFindPath and
//                 MapGetPathDistance: MapPath.h)
//   Props         MapSetPropBlocker, MapSetPropState, MapSetPropAnimation, MapSetPropColor,
//                 MapSetPropParam, MapPropsReset, MapGetPropName
//   Looks         MapGetCubeMap, MapGetCubeMapByIndex, MapGetWaterHeight, MapEnvFade,
//                 MapEnvCommand, MapEnvReset, MapEnvSetMode, MapEnvGetValue, MapGetLight
//   Terrain       MapSetTerrainBudget, MapTerrainEnableUpdates, MapTerrainRefresh,
//                 MapTerrainGetVertexRect, MapTerrainGetBasic, MapOccludersDump
//
// The queries forward to the map's features through the table of MapFeatures.h; a feature whose
// procedures are not filled answers as over an empty map. Queries read the loaded map without
// checking that there is one unless said.
//
// A map that fails to load is re-made once from the stripped stream of its archive file; when
// that fails too the 6144 x 6144 default map takes its place. Game thread only, except
// MapRebloatData (the downloader's thread).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/Services/AgentPoint.h"
#include "Engine/Map/Terrain/TrnUpdate.h"  // MAP_TERRAIN_BUDGETS
#include "Engine/Map/Terrain/TrnPrefs.h"  // MAP_PREF_REFLECTIONS, MAP_PREF_TEX_QUALITY and their ranges

constexpr u32 MAP_PREF_VIS_DEBUG   = 0;
constexpr u32 MAP_PREF_FULL_DETAIL = 3;

constexpr u32 MAP_ELEMENTS        = 2;   // terrain elements: 0 chunk, 1 tile

constexpr f32 MAP_PICK_DISTANCE        = 25000.0f;
constexpr f32 MAP_FULL_DETAIL_FOG      = 1.55f;
constexpr u32 MAP_SIGHT_TERRAIN        = 0x10;  // MapQuerySight: the terrain blocks too
constexpr u32 MAP_SEGMENT_SOUND_KINDS  = 0x1C;  // what occludes sounds: both solid classes and the terrain
constexpr u16 MAP_PATH_OVERLAY_BLOCKED = 0x7800;  // R5G6B5 red at 15 of 31
constexpr u32 MAP_PATH_OVERLAY_MAX_DIM = 0x4000;  // tiles a side of a path mask that is drawn

// ---- Life cycle -------------------------------------------------------------------------------
// Loads the client map (name "(null)": the default map without the archive), else the default
// map; the previous map goes after the new one exists. True when a map is in the slot.
bool MapLoad(const char16_t* filename, u32 loadOption, MsProgressCallback callback, void* userData);
// The map of a file name (archive file-id path or disk path), re-made once from stream 0 when
// stream 1 does not load; with a buffer holding data only that buffer is loaded, and a loaded
// file's bytes are copied into it. Null on failure.
MapContext* MapOpen(const char16_t* filename, u32 mapType, u32 loadOption, TArray<u8>* buffer, MsProgress* progress);
// Converts a stripped map to the bloated stage and writes it as stream 1 of the archive file.
bool MapRebloat(u32 fileId, u32 mapType, u32 dataBytes, const void* data, TArray<u8>* out, MsProgress* progress);
// The downloader's entry (its own thread): MapRebloat of the client type; out may be null.
bool MapRebloatData(u32 fileId, u32 dataBytes, const void* data, TArray<u8>* out, MsProgressCallback callback,
                    void* userData);
// The prepared terrain tile texture file (TrnTileTex.h) of a DXT3 256 x 256 image held in memory,
// for the downloader; false (out empty) for any other data.
bool MapConvertTerrainTexture(u32 dataBytes, const void* data, TArray<u8>* out);
void MapUnload();       // sounds fade over 500 ms; the map goes
bool MapIsCreated();
MapContext* MapGet();   // the context's map or null

// ---- Map facts --------------------------------------------------------------------------------
void   MapSetMissionId(u32 id);
u32    MapGetMissionId();
float* MapGetRect(float rect[4]);                   // x0, y0, x1, y1
void   MapGetLoadCamera(Vec3* eye, Vec3* target);   // asserts "map"
const MapMissionStart* MapMissionGetStart(u32 type, u32 index);
u32                    MapMissionGetStartCount(u32 type);
void   MapCinematicBegin();                         // nothing without a map
void   MapCinematicEnd();

// ---- Frame (in this order once a rendered frame) ------------------------------------------------
// Element mask bits of MapContext::elementMask.
constexpr u32 MAP_ELEMENT_OVERLAYS = 0x1;  // the main pass draws the ground overlays
constexpr u32 MAP_ELEMENT_WATER    = 0x2;  // water is visible (the visibility grid's answer each update)
constexpr u32 MAP_UPDATE_CAMERA_SET = 0x1;  // updateFlags: a camera was set since the last load or snapshot
constexpr u32 MAP_UPDATE_RESET_SENT = 0x2;  // updateFlags: the one-time device reset was sent
constexpr f32 MAP_LISTENER_DISTANCE = 360.0f;  // the sound listener's distance from the target
constexpr u32 MAP_REFLECT_AGENTS    = 0x1;  // the environment's reflection flags
constexpr u32 MAP_REFLECT_PROPS     = 0x2;  // props and zones
constexpr u32 MAP_REFLECT_TERRAIN   = 0x4;

// Moves the camera: environment, water, shores, visibility grid, terrain, props, zones and the
// sound listener; viewDir receives the unit view direction (the last one when eye equals target).
void MapUpdate(f32 seconds, const Vec3* eye, const Vec3* target, const Vec3* up, Vec3* viewDir);
// Draws what the water reflects into its reflection texture, seen from the camera mirrored at the
// surface; extraModels (the caller's agents) join when the reflection flags or quality ask.
void MapRenderReflection(f32 seconds, u32 extraCount, const HGrModel* extraModels);
// Fills models with the main pass (props and extraModels get the props' extra models); clear, when
// given, is set when the clear colour (ARGB, opaque) must be used: whenever water is visible.
// Asserts "models" and "!clear || clearColor".
void MapRender(f32 seconds, TArray<HGrModel>* models, TArray<HGrModel>* extraModels, u32* clear, u32* clearColor);
// One still frame from another camera into target (null: through post-processing); the stored
// camera, element mask and scratch list are as before afterwards.
void MapRenderSnapshot(const Vec3* eye, const Vec3* target, const Vec3* up, HGrTexture renderTarget);

// ---- Preferences (process-wide) ----------------------------------------------------------------
void MapSetPref(u32 pref, u32 value);  // unknown preferences do nothing
u32  MapGetPref(u32 pref);             // 0, 1, 2; others assert
void MapApplyPrefs();

// ---- Altitude ---------------------------------------------------------------------------------
// The altitude (z, up is negative) of a map point; a point outside the map rectangle is logged
// and clamped inside by up to a unit. False when nothing was found (altitude 0).
bool  MapQueryAltitude(const AgentPoint* point, float radius, float* altitude, Vec3* normal);
float MapGetAltitude(const AgentPoint* point, float radius);
// The altitude at (x, y) of the terrain alone; nothing found there is logged (Error) and gives 0.
float MapGetTerrainAltitude(float x, float y, float radius);
// Upward normal (0, 0, -1 on a prop plane and where no terrain answers).
void  MapGetGroundNormal(const AgentPoint* point, float radius, Vec3* normal);
// Footstep surface: on a prop plane 28, 40, 12 or 0 from the model file flags 0x100, 0x10,
// 0x80; on the terrain the tile value's bits 0x3C (4 when none); 0 outside the map.
u32   MapGetSurfaceType(const AgentPoint* point);

// ---- Rays and sight ---------------------------------------------------------------------------
// Nearest visible prop layer or terrain along the ray within MAP_PICK_DISTANCE; the point hit and
// its path plane (0 for the terrain). False: point (0, 0, 0), plane 0.
bool MapPickRay(const Vec3* start, const Vec3* direction, Vec3* point, u32* plane);
// The last prop index (in index order) whose bounds and drawn models the ray hits; distance is
// in/out for the models' test, the bounds test gets a copy. False (index 0) when none.
bool MapPickProp(const Vec3* start, const Vec3* direction, float* distance, u32* propIndex);
bool MapIntersectTerrain(const Vec3* start, const Vec3* direction, float* t);  // t in/out
u32  MapQueryLine(const Vec3* from, const Vec3* to, TArray<Vec3>* lineVertices);
// Whether from..to is blocked by the sight data's solids of flags' classes (and with
// MAP_SIGHT_TERRAIN by the terrain), t the first block's fraction; false when from == to.
bool MapQuerySight(const Vec3* from, const Vec3* to, u32 flags, float* t, float radius);
// The sound system's line test: MapQuerySight without radius; 0 without a map.
u32  MapSegmentTest(const f32 from[3], const f32 to[3], u32 kinds, f32* fraction);
void MapSightSet(u32 key, u32 state);  // a keyed placement's state (gates)

// ---- Paths ------------------------------------------------------------------------------------
// Waypoints of a straight walk by dir from start (argument: the walk's mode); asserts "maxCount",
// "pathCount", "pathArray".
void MapWalkPath(const AgentPoint* start, const float2* dir, u32 argument, u32 maxCount, u32* pathCount,
                 AgentPoint* pathArray);
bool MapPathIsPointValid(const AgentPoint* point);  // the point itself is walkable
// Shows the walkable mask of the ground over the terrain, or hides it again.
void MapTogglePathOverlay();
// The overlay picture of a byte mask of srcDims (non-zero blocked): dstDims are powers of two,
// width max(pow2(width), pow2(height)), height pow2(height); R5G6B5 pixels row by row.
void MapPathOverlayImage(const u32 srcDims[2], const u8* mask, u32 dstDims[2], TArray<u16>* pixels);

// ---- Props (by the props' key, "prop id") ------------------------------------------------------
// enable clears the blocked bit of the path plane of the prop's layer, else sets it.
void            MapSetPropBlocker(u32 propId, u32 layer, bool enable);
void            MapSetPropState(u32 propId, u32 slot);                 // the prop's blit texture slot
void            MapSetPropAnimation(u32 propId, u32 key, u32 flags);   // plays a sequence
void            MapSetPropColor(u32 propId, const f32 values[5]);      // brightness, contrast, hue, saturation, value
void            MapSetPropParam(u32 propId, u32 value, MapPropPaintProc procedure);  // paint
void            MapPropsReset();
const char16_t* MapGetPropName(u32 propIndex);  // null when unknown

// ---- Looks ------------------------------------------------------------------------------------
// Cube texture of the probe nearest to point, borrowed; without probes a grey one kept by the map.
HGrTextureCube MapGetCubeMap(const Vec3* point);
// which 1: a new handle of the map's global cube texture (the caller closes it); else, or
// without a map, null.
HGrTextureCube MapGetCubeMapByIndex(u32 which);
f32  MapGetWaterHeight();
void MapEnvFade(u32 fromTag, u32 toTag, f32 fadeTime);  // immediate: the time is not used
void MapEnvCommand(const char16_t* const textureNames[4], const char16_t* soundName, u32 skyValue, u32 colourSet);
void MapEnvReset();
void MapEnvSetMode(u32 lightZone);  // 0 none, 1 zone 0, 2 zone 1
u32  MapEnvGetValue();              // the first water mode word
void MapGetLight(u32 type, MapEnvLight* light);  // 0 blended, 1 global; others assert

// ---- Terrain ----------------------------------------------------------------------------------
void MapSetTerrainBudget(u32 budget);  // below MAP_TERRAIN_BUDGETS
void MapTerrainEnableUpdates(bool on);
void MapTerrainRefresh();
u32  MapTerrainGetVertexRect(const float worldRect[4], u32 alignment, u32 vertexRect[4], u32 centre[2],
                             u32 count[2]);  // asserts "vertexRect"
void MapTerrainGetBasic(float out[2], u32 element);  // element below MAP_ELEMENTS, else asserts and (0, 0)
void MapOccludersDump();
