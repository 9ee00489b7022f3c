// The environment of a map: the global record and the zones around the camera blended each frame
// into fog and haze, post-processing bases, sun and ambient light, wind, sky, water and cloud
// layers; tagged environments copied over a record at once; the fireworks night.
//
//   Records     EnvSettings, EnvSettingsDefault, EnvIntern, EnvRelease (the process-wide
//               string table of the records)
//   Life        EnvCreate, EnvImport, EnvFree, EnvInstall (the Environment chunk's row and the
//               environment group of the map's feature table)
//   Chunk       EnvDataImport (the Environment chunk's records), EnvSetUp
//   Frame       EnvUpdate, EnvCollectModels, EnvSelectLightZone
//   Commands    EnvFade, EnvFireworksStart, EnvFireworksStop, EnvSetFogScale
//   Getters     EnvGetFogEnd, EnvGetFogColor, EnvGetLight, EnvGetSunDirection, EnvGetWindStrength,
//               EnvGetWaterModes, EnvGetReflectFlags, EnvGetWaterValue, EnvGetWaterReflects,
//               EnvGetLights
//
// Colours are bytes B, G, R (A). The records' strings are interned; every record in use holds a
// reference on each of its strings. Game thread only, except EnvDataImport: it makes no graphics
// resource and only shares the string table (guarded by a lock); the fog scale and the
// fireworks' event count are process-wide.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapParams.h"

#include <vector>

// Which groups a zone supplies.
constexpr u32 ENV_FLAG_CLOUD = 0x1;  // cloud layer and sky owner
constexpr u32 ENV_FLAG_POST  = 0x2;
constexpr u32 ENV_FLAG_FOG   = 0x4;
constexpr u32 ENV_FLAG_LIGHT = 0x8;
constexpr u32 ENV_FLAG_SKY   = 0x40;
constexpr u32 ENV_FLAG_WATER = 0x80;
constexpr u32 ENV_FLAG_WIND  = 0x100;

constexpr u32 ENV_GLOBAL       = 0xFFFFFFFF;  // a tag's index of the global record
constexpr u32 ENV_MAX_CLOUD_ALPHA = 5;
constexpr f32 ENV_SKY_FAR      = 33941.0f;
constexpr f32 ENV_WIND_DIVISOR = 800.0f;

struct EnvSettings {
    f32             centreX = 0, centreY = 0;
    f32             inner = 0;  // circle: squared inner radius; polygon: fade distance
    f32             outer = 0;  // squared outer radius
    u32             flags = 0xFFFFFFFF;
    // Cloud group: a value, alpha fade factor, height, a value, scroll speed.
    f32             cloud[5]     = {1.0f, 0.0f, 1600.0f, 4.0f, 0.5f};
    const char16_t* cloudTexture = nullptr;
    // Post group.
    f32             bloom = 0, tintValue = 1.0f, tintAmount = 0;
    u8              tintColour[3] = {0xFF, 0xFF, 0xFF};
    // Fog group.
    u8              fogColour[3] = {0x80, 0x80, 0x60};
    f32             fogStart = 5000.0f, fogEnd = 15000.0f, hazeNear = -1000.0f, hazeFar = -1000.0f;
    // Light group.
    u8              ambientColour[3] = {0xFF, 0xC8, 0xC8};
    f32             ambientIntensity = 0.7f;
    u8              sunColour[3]     = {0x80, 0xFF, 0xFF};
    f32             sunIntensity     = 0.8f;
    f32             sunAngle         = 0.7853982f;
    const char16_t* name             = nullptr;
    // Sky group: three values, three texture names, three values.
    f32             sky[3]         = {1.0f, 0.0f, 0.0f};
    const char16_t* skyTextures[3] = {};
    f32             sky2[3]        = {0.0f, 0.0f, 0.0f};
    const char16_t* skyName        = nullptr;
    // Water group: two mode words (the second: reflection flags), the water value (base level),
    // nine factors (amplitude, pattern scale, distortion, distortion speed, scroll scale, scroll
    // speed, Fresnel, specular, reflection scale), water and pattern colour.
    u32             waterModes[2]   = {1, 7};
    f32             waterValue      = 0.0f;
    f32             waterFactors[9] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f};
    u32             waterColours[2] = {0xC080B0D0, 0x60808080};
    const char16_t* waterTextures[2] = {};
    // Wind group: heading, elevation (radians), gust amount, strength.
    f32             wind[4] = {0, 0, 0, 0};
};

// A zone as the chunk import (or a test) describes it: its record (centre, radii or fade
// distance, flags and groups), its polygon (empty: a circle) and an optional switch word (bit 0
// set: the zone is ignored).
struct EnvZoneDesc {
    EnvSettings         settings;
    std::vector<float2> polygon;
    const u32*          switchWord = nullptr;
};
struct EnvTagDesc {
    u32 tag;
    u32 index;      // ENV_GLOBAL or a zone
    u32 flags = 0;  // kept from the chunk
};

struct EnvContext;

const char16_t* EnvIntern(const char16_t* text);  // null and "" give null; one reference more
void            EnvRelease(const char16_t* text);  // null is ignored
u32             EnvInternedCount();

// An environment with the default global record and no zones; water may be null.
EnvContext* EnvCreate(const MapParams* params, void* terrain, void* water);
constexpr u32 ENV_DATA_SIGNATURE = 0x92991030;
constexpr u16 ENV_DATA_VERSION   = 16;

// The Environment chunk's records (tables of shared entries, the global record, the zones, the
// tags and the polygons) read into a new environment that is not set up yet; names are the map's
// dependency names, zero-terminated one after another and ended by an empty one. Null, with one
// Error line, when the data is not accepted. Any thread.
EnvContext* EnvDataImport(u32 bytes, const void* data, const char16_t* names);
// Sets up an imported environment for the map (lights, sky, clouds, zone partition, fog); game
// thread. Returns env.
EnvContext* EnvSetUp(EnvContext* env, const MapParams* params, void* terrain, void* water);
// The Environment chunk: EnvDataImport, then EnvSetUp; null when its data is not accepted or its
// zones would together be filed in more than PARTITION_FILINGS_MAX cells of the zone grid, which
// files each zone in every cell (half a chunk a side) its circle covers (264 zones over the whole
// of the largest map).
EnvContext* EnvImport(const MapParams* params, u32 bytes, const void* data, const char16_t* names, void* terrain,
                      void* water);
// An environment from records (the chunk import's result): the strings of the descriptions are
// interned here.
EnvContext* EnvCreateFromRecords(const MapParams* params, const EnvSettings& global,
                                 const std::vector<EnvZoneDesc>& zones, const std::vector<EnvTagDesc>& tags,
                                 void* terrain, void* water);
void        EnvFree(EnvContext* env);  // null is ignored
void        EnvInstall();

void EnvUpdate(EnvContext* env, void* water, f32 seconds, const Vec3* target, const Vec3* view);
void EnvCollectModels(EnvContext* env, const Vec3* eye, TArray<HGrModel>* models);
void EnvSelectLightZone(u32 zone);  // 0 none, 1 zone 0, 2 zone 1; others assert
void EnvFade(EnvContext* env, u32 fromTag, u32 toTag);
void EnvFireworksStart(EnvContext* env, const char16_t* const textureNames[4], const char16_t* soundName,
                       u32 skyValue, u32 colourSet);
void EnvFireworksStop(EnvContext* env);
void EnvSetFogScale(f32 scale);  // at least 0.1

f32  EnvGetFogEnd(const EnvContext* env);
void EnvGetFogColor(const EnvContext* env, u8 colour[3]);
void EnvGetLight(const EnvContext* env, u32 which, MapEnvLight* light);  // 0 blended, 1 global
Vec3 EnvGetSunDirection(const EnvContext* env);
f32  EnvGetWindStrength(const EnvContext* env);  // divided by ENV_WIND_DIVISOR
u32  EnvGetWaterModes(const EnvContext* env);    // the first mode word
u32  EnvGetReflectFlags(const EnvContext* env);  // the second
f32  EnvGetWaterValue(const EnvContext* env);
u32  EnvGetWaterReflects(const EnvContext* env);
void EnvGetLights(const EnvContext* env, MapSunLight lights[2]);

// For tests.
const EnvSettings& EnvGetBlended(const EnvContext* env);
const EnvSettings& EnvGetGlobal(const EnvContext* env);
// The cloud pairs of the last update: (environment index, -1 the global record; weight).
std::vector<std::pair<s32, f32>> EnvGetCloudPairs(const EnvContext* env);
u32  EnvGetCloudModelCount(const EnvContext* env);
Vec3 EnvGetLastWind(const EnvContext* env);        // what the models were given
bool EnvHasFireworks(const EnvContext* env);
// The updates' zones, cloud pairs and sky layers found by key and compared by their sorts since
// the start (each zone's pair and layer found through a key table, not by a walk of those before).
u64  EnvStepsForTest();
// The zone weight of a point (clamped to 0..1).
f32  EnvZoneWeight(const EnvZoneDesc& zone, f32 x, f32 y);
