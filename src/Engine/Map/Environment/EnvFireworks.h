// Fireworks: random flashes and rockets that climb, trail and burst into rings or spheres of
// coloured sparks in the sky dome, with a light following the newest bright burst.
//
//   EnvFireworksCreate, EnvFireworksUpdate, EnvFireworksAddModel, EnvFireworksFree
//   EnvFireworksLiveEvents, EnvFireworksGetRow, EnvFireworksGetLight (what tests look at)
//
// The random draws come from the runtime's generators (RandFloat for the uniform draws, OsRand
// for the directions and colours), so a test that seeds both sees one show. Game thread only: the
// count of live events is process-wide.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLight.h"

#include <vector>

constexpr u32 ENV_FIREWORKS_ROWS       = 4;
constexpr u32 ENV_FIREWORKS_MAX_EVENTS = 20;  // a new event is kept only below this count
constexpr f32 ENV_FIREWORKS_LIGHT      = 2.0f;

struct EnvParticle {
    Vec3 position, velocity, acceleration;
    f32  age, lifetime, startSize, endSize;
    u32  colour;  // ARGB
    u32  light;   // holds the light
    f32  fadeIn, hold;
};
static_assert(sizeof(EnvParticle) == 17 * 4);

// The settings table: burst colours of the two sets and the sizes, times and speeds.
extern const u32 ENV_FIREWORKS_COLOURS[12];

struct EnvFireworks;

EnvFireworks* EnvFireworksCreate(const char16_t* const textureNames[4], const char16_t* soundName, u32 colourSet);
void          EnvFireworksUpdate(EnvFireworks* fireworks, f32 seconds, const Vec3* view);
void          EnvFireworksAddModel(EnvFireworks* fireworks, TArray<HGrModel>* models);
void          EnvFireworksFree(EnvFireworks* fireworks);  // null is ignored

u32                             EnvFireworksLiveEvents();
const std::vector<EnvParticle>& EnvFireworksGetRow(const EnvFireworks* fireworks, u32 row);
HGrLight                        EnvFireworksGetLight(const EnvFireworks* fireworks);
bool                            EnvFireworksLightInUse(const EnvFireworks* fireworks);
// The alpha of a particle at its age (the quads' fade), 0..1.
f32 EnvParticleAlpha(const EnvParticle& p);
// The billboard's right axis for a view direction (halved): (0.5, 0, 0) for a vertical view.
Vec3 EnvFireworksRightAxis(const Vec3* view);
