// The map features the map core forwards its queries to: a table of procedures that the higher
// modules (terrain queries, props, path data, path engine, sight, cube maps, occluders, water,
// environment, zones, map sounds) fill when they start.
//
//   MapFeatureProcs       one group of procedures per feature
//   MapSetFeatureProcs    copies a whole table in (null: every procedure unfilled)
//   MapGetFeatureProcs    the table the map core calls through
//   MapEnvLight           the light group and sun angle of an environment record
//
// Every procedure takes the map's object of its feature (the MapContext member) first, except
// the process-wide settings. An unfilled procedure (null) makes the map answer as over an empty
// map: nothing is hit or found, counts and heights are 0, the nearest cube map is the shared
// grey one. A module fills its group at its start (it copies MapGetFeatureProcs, sets its group
// and hands the copy to MapSetFeatureProcs), together with the chunk-kind row that makes its
// objects, since every procedure is given the object that row made. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Map/Services/AgentPoint.h"

// Light group and sun angle (5 words): ambient colour (B, G, R) and intensity, sun colour (B, G,
// R) and intensity, sun angle in radians.
struct MapEnvLight {
    u8  ambientColour[3];
    u8  pad0;
    f32 ambientIntensity;
    u8  sunColour[3];
    u8  pad1;
    f32 sunIntensity;
    f32 sunAngle;
};
static_assert(sizeof(MapEnvLight) == 20, "five words");

// The environment's two light records handed to the terrain and the shores each frame: 0 the sun
// (direction, colour, intensity), 1 the ambient light (colour, intensity; no direction).
struct MapSunLight {
    Vec3 direction;
    u8   colour[3];  // B, G, R
    u8   pad;
    f32  intensity;
};

// The global record's light group of an environment without data.
constexpr MapEnvLight MAP_ENV_LIGHT_DEFAULT = {{0xFF, 0xC8, 0xC8}, 0, 0.7f, {0x80, 0xFF, 0xFF}, 0, 0.8f, 0.7853982f};

// Paint procedure of a prop's paint record: called with the prop's restored texture (an
// HGrTexture), the record's value and 1 when the texture is the model's blit slot 2 (else slot 1).
using MapPropPaintProc = void (*)(void* texture, u32 value, u32 secondSlot);

// The terrain's tile grids as the visibility grid's debug picture reads them: per tile a height
// (f32) and a byte, each grid a row-major table of blocks of 32 x 32 entries, and the R5G6B5
// colour of each byte value (colourCount entries; a byte past the table has no colour).
struct MapTileGrids {
    u8* const* heightBlocks;
    u32        heightBlocksPerRow;
    u32        heightBlockCount;
    u8* const* byteBlocks;
    u32        byteBlocksPerRow;
    u32        byteBlockCount;
    const u16* colours;
    u32        colourCount;
};

struct MapTerrainProcs {
    // Highest ground inside the circle {x, y, radius}; 1 when terrain was found (TrnQueryAltitude).
    u32 (*queryAltitude)(void* terrain, const float circle[3], float* altitude, Vec3* normal);
    // Averaged normal under the circle (TrnQueryNormal).
    void (*queryNormal)(void* terrain, const float circle[3], Vec3* normal);
    // Segment p0..p1; 1 on a hit with the fraction along it (TrnQueryIntersectSegment).
    u32 (*queryIntersectSegment)(void* terrain, const Vec3* p0, const Vec3* p1, float* fraction);
    // Ray; 1 on a hit nearer than *distance, which becomes the hit distance (TrnQueryIntersectRay).
    u32 (*queryIntersectRay)(void* terrain, const Vec3* origin, const Vec3* direction, float* distance);
    // The polyline of a segment laid on the ground, appended; 1 when it reached the terrain.
    u32 (*queryLine)(void* terrain, const Vec3* from, const Vec3* to, TArray<Vec3>* lineVertices);
    // The tile value of the tile id at tile (x, y), rows counted from the north edge
    // (TrnMapGetTileValue); the map passes only tiles inside its rectangle.
    u32 (*mapGetTileValue)(void* terrain, const u32 coord[2]);
    // The vertex rectangle of a world rectangle; 1 when not empty (TrnQueryVertexRect).
    u32 (*queryVertexRect)(void* terrain, const float worldRect[4], u32 alignment, u32 vertexRect[4],
                           u32 centre[2], u32 count[2]);
    // Size of a terrain element: 0 chunk, 1 tile (TrnQueryElementSize).
    void (*queryElementSize)(float size[2], u32 element);
    void (*setBudget)(void* terrain, u32 budget);       // TrnSetBudget
    void (*enableUpdates)(void* terrain, bool enable);  // TrnEnableUpdates
    void (*setLodScale)(void* terrainOrNull, f32 scale); // TrnSetLodScale (null: no terrain loaded)
    void (*prefsApply)(void* terrain);                   // TrnPrefsApply
    void (*refresh)(void* terrain);                      // TrnRefresh
    void (*setOverlayTexture)(void* terrain, HGrTexture texture);  // TrnSetOverlayTexture (duplicates)
    void (*showOverlay)(void* terrain, bool on);                    // TrnShowOverlay
    // The 33 x 33 height samples (z) of terrain chunk (x, y), chunks and sample rows counted from
    // the north edge, row by row; 0 when the terrain has none (TrnMapGetTile).
    u32 (*getChunkHeights)(void* terrain, u32 chunkX, u32 chunkY, float samples[33 * 33]);
    void (*updateCamera)(void* terrain, const Vec3* eye, const Vec3* target, u32 full);  // TrnUpdateCamera
    void (*setLighting)(void* terrain, const MapSunLight lights[2]);                  // TrnSetLighting
    void (*collect)(void* terrain, u32 pass, TArray<HGrModel>* models);  // TrnCollect: pass 0 main, 1 reflection
    // TrnQueryGeoCircle, TrnQueryGeoPolygon: the ground's geometry under {x, y, radius} or a
    // polygon, for a ground overlay (the caller closes it); null when there is none.
    HGrGeoset (*queryGeoCircle)(void* terrain, const float circle[3]);
    HGrGeoset (*queryGeoPolygon)(void* terrain, u32 count, const float2* points);
    // The terrain's height samples, one a tile, rows from the north edge; dims receives the tiles
    // across and down; 0 when there is no terrain (TrnMapCopyHeights).
    u32 (*getHeights)(void* terrain, u32 dims[2], TArray<float>* heights);
    // The tile grids and colour table of the debug picture; 0 when there is no terrain.
    u32 (*getTileGrids)(void* terrain, MapTileGrids* grids);
    // The map's cube maps the shiny ground reflects (null: none; CTrnTexMgr::SetCubeMap).
    void (*setCubeMap)(void* terrain, void* cubeMap);
};

struct MapPropsProcs {
    i32             (*findByKey)(void* props, u32 key);  // PrFindByKey: prop index or -1
    u32             (*getCount)(void* props);            // PrGetCount
    const char16_t* (*getName)(void* props, u32 index);  // PrGetName
    // The model file flags of the prop's model (the model handle is closed after reading);
    // false without a model.
    bool (*getModelFileFlags)(void* props, u32 index, u32* flags);
    // PrQueryAltitude: the altitude of layer's surface near point within maximum.
    u32 (*queryAltitude)(void* props, u32 index, u32 layer, const Vec3* point, f32 maximum, f32* altitude);
    u32 (*intersectBounds)(void* props, u32 index, const Vec3* origin, const Vec3* direction, f32* dist);
    u32 (*intersectModels)(void* props, u32 index, const Vec3* origin, const Vec3* direction, f32* dist);
    // PrIntersectLine: the nearest visible prop layer along the ray, dist in/out.
    bool (*intersectLine)(void* props, const Vec3* origin, const Vec3* direction, f32* dist, u32* propIndex,
                          u32* propLayer);
    void (*updateTexture)(void* props, u32 index, u32 slot);              // PrUpdateTexture
    void (*playSequence)(void* props, u32 index, u32 key, u32 flags);     // PrPlaySequence
    void (*setColor)(void* props, u32 index, const f32 values[5]);        // PrSetColor
    void (*setPaint)(void* props, u32 index, u32 value, MapPropPaintProc procedure);  // PrSetPaint
    void (*reset)(void* props);
    void (*enableUpdates)(void* props, bool on);
    void (*setDetail)(u32 level);  // PrSetDetail (process-wide)
    void (*update)(void* props, const Vec3* eye, const Vec3* target, f32 fogEnd);  // PrUpdate
    // The decal geometry of a prop's surface layer around point (the model's decal builder; the
    // caller closes it); null when there is none.
    HGrGeoset (*buildDecal)(void* props, u32 index, u32 layer, const Vec3* point, f32 radius);
    // PrCollect: pass 0 main, 1 reflection; extra (main pass, may be null) gets the caller's extra models.
    void (*collect)(void* props, u32 pass, f32 seconds, u32 frameStamp, TArray<HGrModel>* models,
                    TArray<HGrModel>* extra);
    void (*destroy)(void* props);  // PrDestroy: the layer a map conversion imported for later kinds
};

struct MapPathProcs {
    // PathFindPath: waypoints from start to goal, routes of maxCost or more not followed.
    void (*findPath)(void* path, const AgentPoint* start, const AgentPoint* goal, f32 maxCost, u32 maxCount,
                     u32* pathCount, AgentPoint* pathArray);
    // PathWalkDir: a straight walk along the unit direction dir; mode 1 one walk, 0 sliding.
    u32 (*walkDir)(void* path, const AgentPoint* start, const float2* dir, f32 distance, u32 mode, u32 maxCount,
                   u32* pathCount, AgentPoint* pathArray);
    u32  (*isPointClear)(void* path, const float mapRect[4], const AgentPoint* point);  // PathIsPointClear
    void (*getProp)(void* path, u32 plane, u32* propIndex, u32* propLayer);            // PathGetProp
    u32  (*getPropPlane)(void* path, u32 propIndex, u32 propLayer);                    // PathGetPropPlane: 0 none
    void (*setPlaneEnabled)(void* path, u32 plane, bool enabled);                      // PathSetPlaneEnabled
    // PathFloodTiles: the walkable mask of the ground, one byte a tile (0 walkable).
    void (*floodTiles)(void* path, u32 tileDims[2], TArray<u8>* tileMap);
    // PathFindObstacle: the multiple of dir at which a circle of radius moving from start first
    // touches an obstacle in the cells of clipRect; +infinity when none.
    f32 (*findObstacle)(void* path, const float mapRect[4], const float2* start, const float2* dir, f32 radius,
                        const float clipRect[4], float2* obstacleCentre, f32* obstacleRadius);
    void (*collectDebug)(void* path, TArray<HGrModel>* models);  // PathCollectDebug
    u32  (*isChecksumValid)(void* path);  // PathIsChecksumValid: 0 when the rebuilt data differs from the server's
};

struct MapPathEngineProcs {
    bool (*isLoaded)(void* pathEngine);                                             // PeIsLoaded
    bool (*queryAltitude)(void* pathEngine, const AgentPoint* point, f32* height);  // PeQueryAltitude
    void (*walk)(void* pathEngine, const AgentPoint* start, const float2* direction, u32 singleStep, u32 maxCount,
                 u32* pathCount, AgentPoint* pathArray);  // PeWalk
    void (*findPath)(void* pathEngine, const AgentPoint* start, const AgentPoint* end, u32 smooth, u32 maxCount,
                     u32* pathCount, AgentPoint* pathArray);  // PeFindPath
};

struct MapSightProcs {
    // StQuery: 1 when the segment is blocked by a solid of the mask's classes, with the fraction
    // of the first block (1 when not blocked).
    bool (*query)(void* sight, const Vec3* start, const Vec3* end, u32 mask, f32* fraction, f32 radius);
    void (*setState)(void* sight, u32 key, u32 state);  // StSetState
};

struct MapCubeMapProcs {
    HGrTextureCube (*getNearest)(void* cubeMap, const Vec3* point);  // CubeMapGetNearest: borrowed
    HGrTextureCube (*getGlobal)(void* cubeMap, u32 kind);            // CubeMapGetGlobal: the caller closes it
};

struct MapOccludersProcs {
    void (*renderToggle)();  // OccludersRenderToggle
    // OcBuildPlanes: the occluder quads (four points each) that hide what lies behind them from
    // eye, borrowed until the next call; count receives their number.
    const Vec3* (*build)(void* occluders, const Vec3* eye, u32* count);
    void (*collect)(void* occluders, TArray<HGrModel>* models);  // OcCollect
};

struct MapShoreProcs {
    void (*update)(void* shore, f32 seconds, f32 waterHeight, const Vec3* eye);  // ShrUpdate
    void (*setLighting)(void* shore, const MapSunLight lights[2]);            // ShrSetLighting
    void (*collect)(void* shore, TArray<HGrModel>* models);                      // ShrRender
};

struct MapWaterProcs {
    f32 (*getHeight)(void* water);  // MapWaterGetHeight
    void (*collect)(void* water, TArray<HGrModel>* models);  // MapWaterCollect: the surface when visible
    // MapWaterRenderReflection: draws models into the reflection texture, clipped at the surface.
    void (*renderReflection)(void* water, u32 count, const HGrModel* models);
    // MapWaterUpdate with the environment's blended water settings (MapWaterParams of MapWater.h).
    void (*update)(void* water, f32 seconds, const Vec3* camera, const Vec3* sunDir, const u8 sunColour[3],
                   const void* params, u32* reflects);
    void (*setTextures)(void* water, const char16_t* baseName, const char16_t* perturbName);  // null: none
};

struct MapEnvironmentProcs {
    void (*fade)(void* environment, u32 fromTag, u32 toTag);  // EnvFade
    void (*fireworksStart)(void* environment, const char16_t* const textureNames[4], const char16_t* soundName,
                           u32 skyValue, u32 colourSet);  // EnvFireworksStart
    void (*fireworksStop)(void* environment);             // EnvFireworksStop
    void (*selectLightZone)(u32 zone);                    // EnvSelectLightZone: 0, 1, 2
    u32  (*getWaterMode)(void* environment);              // EnvGetWaterModes: the first word
    void (*getLight)(void* environment, u32 which, MapEnvLight* light);  // EnvGetLight: 0 blended, 1 global
    void (*setFogScale)(f32 scale);                       // EnvSetFogScale (process-wide)
    // EnvUpdate: the frame's blend at the camera's target, view the unit view direction.
    void (*update)(void* environment, void* water, f32 seconds, const Vec3* target, const Vec3* view);
    f32  (*getWaterValue)(void* environment);             // EnvGetWaterValue: the blended water value
    void (*getLights)(void* environment, MapSunLight lights[2]);  // the light state's sun and ambient
    f32  (*getFogEnd)(void* environment);                 // EnvGetFogEnd: scaled for the props
    f32  (*getWindStrength)(void* environment);           // EnvGetWindStrength: already divided by 800
    u32  (*getReflectFlags)(void* environment);           // EnvGetWaterModes: the second word
    u32  (*getWaterReflects)(void* environment);          // EnvGetWaterReflects
    void (*getFogColor)(void* environment, u8 colour[3]); // EnvGetFogColor: B, G, R (the clear colour)
    // EnvCollectModels: clouds, sky and fireworks for a camera standing at eye.
    void (*collect)(void* environment, const Vec3* eye, TArray<HGrModel>* models);
};

struct MapZonesProcs {
    void (*enableUpdates)(void* zones, bool on);
    void (*setDetail)(u32 level);  // ZnSetDetail (process-wide)
    void (*destroy)(void* zones);  // ZnDestroy: the layer a map conversion imported for later kinds
    void (*setTerrain)(void* zones, void* terrain);  // ZnSetTerrain
    void (*setEnvironment)(void* zones, void* environment);  // ZnSetEnvironment
    void (*update)(void* zones, const Vec3* eye, const Vec3* target);  // ZnUpdate
    // ZnCollect: pass 0 main, 1 reflection; wind the environment's strength / 800.
    void (*collect)(void* zones, u32 pass, f32 seconds, f32 wind, u32 frameStamp, TArray<HGrModel>* models);
};

struct MapSoundProcs {
    void (*setEnabled)(void* sound, u32 on, u32 fade);  // MapSoundSetEnabled
    void (*update)(void* sound, const Vec3* target);    // MsndUpdate: the listener's blend at target
};

struct MapFeatureProcs {
    MapTerrainProcs     terrain;
    MapPropsProcs       props;
    MapPathProcs        path;
    MapPathEngineProcs  pathEngine;
    MapSightProcs       sight;
    MapCubeMapProcs     cubeMap;
    MapOccludersProcs   occluders;
    MapWaterProcs       water;
    MapEnvironmentProcs environment;
    MapZonesProcs       zones;
    MapSoundProcs       sound;
    MapShoreProcs       shore;
};

void                   MapSetFeatureProcs(const MapFeatureProcs* procs);  // copied; null: all unfilled
const MapFeatureProcs& MapGetFeatureProcs();
