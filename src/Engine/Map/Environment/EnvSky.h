// The sky of an environment: a dome around the camera with the colour ramp and the scrolling
// clouds, an optional smaller overlay dome tinted by the fog colour and the haze, and the sun,
// cross-fading the two heaviest environments around the camera.
//
//   EnvSkyNew, EnvSkyFree          the sky object of an environment (built on its first update)
//   EnvSkyAddWeight, EnvSkyNormalize, EnvSkyInvalidate, EnvSkySetNight   the frame's selection
//   EnvSkyUpdate, EnvSkyCollect    the frame's update and the models for the draw list
//   EnvSkyCacheTexture, EnvSkyCacheTextures   the ramp textures, loaded once
//   EnvSkyMakeDome, EnvSkyMakeSunQuad          the geometry (also for tests)
//
// Materials by the device's capabilities (metric 19): with shaders (0x2000000 and 0x8000) the
// built-in material blocks (without 0x200) or the program materials, tried once on the device
// with the fixed-function layers as the fallback; without shaders the fixed-function layers and
// no overlay. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

#include <string>
#include <unordered_map>
#include <vector>

struct EnvSettings;
struct EnvContext;

constexpr u32 ENV_SKY_MAX_LAYERS  = 2;
constexpr u32 ENV_SKY_RINGS       = 11;
constexpr u32 ENV_SKY_SPOKES      = 24;
constexpr u32 ENV_SKY_CAPS_SHADER = 0x2000000 | 0x8000;  // metric 19: shaders used
constexpr u32 ENV_SKY_CAPS_PROGRAMS = 0x200;             // metric 19: program materials
constexpr u32 ENV_SKY_CATEGORY    = 4;
constexpr f32 ENV_SKY_SUN_SCALE   = 25000.0f;

// How a material was made.
enum EnvSkyForm : u32 {
    ENV_SKY_FORM_NONE,
    ENV_SKY_FORM_BLOCK,    // a built-in material block
    ENV_SKY_FORM_PROGRAM,  // program passes accepted by the device
    ENV_SKY_FORM_LAYERS,   // fixed-function layers
};

struct EnvSkyLayer {
    u32 index;  // ENV_GLOBAL or a zone
    f32 weight;
};

struct EnvSkyVertex {
    f32 x, y, z;
    u32 colour;  // ARGB
    f32 u, v;
};
static_assert(sizeof(EnvSkyVertex) == 24);

struct EnvSky {
    u32                      blendConst[2] = {};  // "skyBlendWeights0", "skyBlendWeights1"
    std::vector<u32>         builtSet;            // the layer set the materials were built for
    bool                     built = false;       // false: the next update builds them
    u32                      scrollConst[2] = {};  // "skyCloudScroll1", "skyCloudScroll2"
    u32                      overlayPresent = 0;
    EnvContext*              env     = nullptr;
    f32                      radius  = 0.0f;
    f32                      farDist = 0.0f;
    u32                      hazeConst = 0;  // "skyHazeScale"
    u32                      fogConst  = 0;  // "grFogColor" of the program form
    u32                      created   = 0;
    HGrModel                 skyModel = nullptr, overlayModel = nullptr;
    HGrMaterialProgram       pixelPrograms[4]  = {};  // sky one, two layers; overlay one, two
    HGrMaterialProgram       vertexPrograms[2] = {};  // sky, overlay
    HGrTexture               placeHolder = nullptr;
    std::unordered_map<std::u16string, HGrTexture> cache;  // ramp textures by name
    f32                      phase[2] = {};
    std::vector<EnvSkyLayer> selection;  // this frame's, emptied by the update
    // The selection's entry of each key: a frame among thousands of zones finds its entries
    // without walking those added before them.
    std::unordered_map<u32, size_t> selectionOfKey;
    std::vector<EnvSkyLayer> layers;     // the update's (at most two, heaviest first)
    HGrModel                 sunModel = nullptr;
    u32                      useShaders = 0;
    // What the sun was built for.
    f32                      sunAngle = 0.0f, sunSize = 0.0f;
    std::u16string           sunName;
    // What the last build made, and how often it ran (tests).
    EnvSkyForm               skyForm = ENV_SKY_FORM_NONE, overlayForm = ENV_SKY_FORM_NONE;
    u32                      skyLayerCount = 0;  // fixed-function layers of the sky material
    u32                      builds        = 0;
    u32                      nightValue    = 0;
    bool                     night         = false;
};

EnvSky* EnvSkyNew(EnvContext* env, f32 farDistance);
void    EnvSkyFree(EnvSky* sky);  // null is ignored
void    EnvSkyInvalidate(EnvSky* sky);
// The fireworks' night: the sky keeps the night's value and rebuilds its materials from the night
// record of the environment; the sound plays with the fireworks. Returns 1.
u32     EnvSkySetNight(EnvSky* sky, bool night, u32 value, const char16_t* soundName);
void    EnvSkyAddWeight(EnvSky* sky, s32 index, f32 weight);  // index -1: the global record
void    EnvSkyNormalize(EnvSky* sky, f32 total);
// The frame's update from the blended record; the selection is used up.
void    EnvSkyUpdate(EnvSky* sky, f32 seconds, const EnvSettings* blended);
void    EnvSkyCollect(EnvSky* sky, const Vec3* eye, TArray<HGrModel>* models);
void    EnvSkyCacheTexture(EnvSky* sky, const char16_t* name);
void    EnvSkyCacheTextures(EnvSky* sky);

void EnvSkyMakeDome(f32 radius, std::vector<EnvSkyVertex>* vertices, std::vector<u16>* indices);
void EnvSkyMakeSunQuad(f32 radius, f32 su, f32 sv, const Vec3& direction, EnvSkyVertex vertices[4]);
