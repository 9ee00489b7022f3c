// The sky of an environment: its dome, clouds, overlay and sun, cross-fading the two heaviest
// environments around the camera.
//
//   EnvSkyCreate, EnvSkyFree, EnvSkyInvalidate, EnvSkySetNight, EnvSkyAddWeight,
//   EnvSkyNormalize, EnvSkyUpdate, EnvSkyCollect
//
// A stand-in with the final signatures (docs/stand-ins.md): it keeps the weights of the frame and
// the night switch, and draws nothing. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

#include <utility>
#include <vector>

struct EnvSettings;

struct EnvSky {
    f32                              farDistance = 0.0f;
    std::vector<std::pair<s32, f32>> weights;  // environment index (-1 the global record), weight
    u32                              invalidations = 0;
    u32                              nightValue    = 0;
    bool                             night         = false;
};

EnvSky* EnvSkyCreate(f32 farDistance);
void    EnvSkyFree(EnvSky* sky);  // null is ignored
void    EnvSkyInvalidate(EnvSky* sky);
u32     EnvSkySetNight(EnvSky* sky, bool night, u32 value, const char16_t* soundName);
void    EnvSkyAddWeight(EnvSky* sky, s32 index, f32 weight);  // an index's entry made on first use
void    EnvSkyNormalize(EnvSky* sky, f32 total);
// The frame's update from the weighted records; the weights are used up.
void    EnvSkyUpdate(EnvSky* sky, f32 seconds, const EnvSettings* blended);
void    EnvSkyCollect(EnvSky* sky, const Vec3* eye, TArray<HGrModel>* models);
