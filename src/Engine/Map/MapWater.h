// The sea surface of a map: one large disc that always lies under the camera at the current wave
// height, drawn by the best technique the device allows (a plain texture up to reflection with
// perturbation), scrolled and animated, and fed with a reflection texture that the map renders
// from the camera mirrored at the surface.
//
//   Life cycle   MapWaterCreate, MapWaterImport (the Water chunk), MapWaterFree, MapWaterInstall
//   Settings     MapWaterSetReflectQuality, MapWaterSetBaseNames, MapWaterSetPerturbNames,
//                MapWaterGetDefaultParams, MapWaterGetHeight
//   Frame        MapWaterUpdate (the environment), MapWaterCollect, MapWaterRenderReflection
//   Pictures     MapWaterFresnelLevels, MapWaterSpecularLevels, MapWaterPerturbationLevels,
//                MapWaterReflectionDims, MapWaterBuildDisc (what the textures and the disc hold)
//
// The map owns one through the Water chunk kind (MapWaterInstall puts its row and the water group
// of the feature table in place); the pregame scenes make their own. Game thread only: the wave
// phases, scroll offsets and animation frame are process-wide.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

#include <vector>

constexpr u32 MAP_WATER_VERSION      = 1;
constexpr u32 MAP_WATER_FRAMES       = 32;  // animation frames (technique 1)
constexpr u32 MAP_WATER_TECHNIQUES   = 5;
constexpr u32 MAP_WATER_NO_TECHNIQUE = 5;
constexpr f32 MAP_WATER_RADIUS       = 28072.0f;
constexpr u32 MAP_WATER_DISC_VERTICES = 385;

// Device capability bits the techniques need (GR_METRIC_CAPS).
constexpr u32 MAP_WATER_CAPS_ANY       = 0x100000;   // every technique above 0
constexpr u32 MAP_WATER_CAPS_PIXEL     = 0x8000;     // techniques 3 and 4, with ...
constexpr u32 MAP_WATER_CAPS_WATER     = 0x2000000;  // ... this
constexpr u32 MAP_WATER_CAPS_PROGRAMS  = 0x200;
constexpr u32 MAP_WATER_HIGH_MEMORY    = 0x4000000;  // 64 MB: less drops high quality to low

// The environment's water settings (Water group of its blended record).
struct MapWaterParams {
    f32 baseLevel;        // subtracted from the wave term
    f32 radius;           // disc radius
    f32 amplitude;        // wave amplitude
    f32 patternScale;     // layer 2 scale; non-zero animates the frames
    f32 distortion;       // > 0 asks for technique 2
    f32 distortionSpeed;  // layer 2 scroll speed
    f32 scrollScale;      // layer 0 scale
    f32 scrollSpeed;      // layer 0 scroll speed
    f32 fresnel;          // > 0 asks for technique 3 (4 with specular)
    f32 specular;         // specular strength
    f32 reflectionScale;  // layer 3 projection scale
    f32 windX, windY;     // scroll direction
    u32 waterColour;      // bytes B, G, R, A (ARGB value)
    u32 patternColour;
};
static_assert(sizeof(MapWaterParams) == 60);

struct MapWater;

MapWater* MapWaterCreate();
// The Water chunk (version 1, then the reflection quality byte: 0 low, else high); no data gives
// high quality, another version low. names: the 32 animation texture names (null: grey frames).
MapWater* MapWaterImport(u32 bytes, const void* data, const char16_t* const names[MAP_WATER_FRAMES]);
void      MapWaterFree(MapWater* water);  // null is ignored
f32       MapWaterGetHeight(const MapWater* water);
u32       MapWaterGetTechnique(const MapWater* water);  // 0-4, MAP_WATER_NO_TECHNIQUE before the first build
u32       MapWaterGetReflectQuality(const MapWater* water);
bool      MapWaterIsVisible(const MapWater* water);
const MapWaterParams& MapWaterGetDefaultParams();
void      MapWaterSetReflectQuality(MapWater* water, u32 quality);  // a change rebuilds everything
void      MapWaterSetBaseNames(MapWater* water, const char16_t* name);     // the base texture (null: none)
void      MapWaterSetPerturbNames(MapWater* water, const char16_t* name);  // the perturbation texture
// The frame's step: waves, technique, animation. sunColour B, G, R; reflects receives 1 when the
// technique reflects and the colours let the reflection show.
void MapWaterUpdate(MapWater* water, f32 seconds, const Vec3* camera, const Vec3* sunDir, const u8 sunColour[3],
                    const MapWaterParams* params, u32* reflects);
void MapWaterCollect(MapWater* water, TArray<HGrModel>* models);  // the disc while visible
void MapWaterRenderReflection(MapWater* water, u32 count, const HGrModel* models);
void MapWaterInstall();
// The process-wide wave and animation state back to its start (tests).
void MapWaterResetClocks();
u32  MapWaterGetFrame();  // the animation frame shown (technique 1)

// Texture levels, full mip chains, largest first: Fresnel 256 x 4 A8, specular 256 x 256 L8,
// perturbation 256 x 256 V8U8 (du, dv signed bytes per texel).
std::vector<std::vector<u8>> MapWaterFresnelLevels();
std::vector<std::vector<u8>> MapWaterSpecularLevels();
std::vector<std::vector<u8>> MapWaterPerturbationLevels();
// The reflection texture's dims for a quality (0 low, 1 high, else asserts), the screen size and
// the video memory; {0, 0} for a side below 2.
void MapWaterReflectionDims(u32 quality, u32 width, u32 height, u32 videoMemory, u32 dims[2]);
// The disc: positions (x, y, z, normal x, y, z per vertex) and a triangle list.
void MapWaterBuildDisc(f32 radius, std::vector<f32>* vertices, std::vector<u16>* indices);
