// Projectiles: a model thrown from one point to another along a gravity arc that clears the
// terrain between them (world z grows downwards, so a positive g pulls down).
//
//   AvProjCheckEnds        whether two ends may carry a projectile (finite, 12 to 5000 units
//                          apart horizontally)
//   AvProjCheckFlightTime  whether a flight time from the server is usable (finite, above 0,
//                          below AV_PROJ_FLIGHT_TIME_MAX; an unusable one logs an Error line)
//   AvProjPlanFlight       the arc's velocities and gravity over the terrain's profile between
//                          the ends (AvMap().queryLine); false when no arc fits
//   AvProjGetPosition, AvProjGetVelocity   the arc at a time since the throw
//   AvProjGetOrientation   the forward and up vectors a model takes along a velocity
//   AvProjCreate           a projectile model thrown along a planned arc; null when there is
//                          none (no flight time, ends refused, model still loading, no arc)
//   AvProjSetStreakClass   the streak a projectile drags behind it (0 none; a class past the
//                          table logs an Error line and gives none)
//   AvProjRenderAll        moves, animates and submits every projectile, starting its streak at
//                          its first update; one whose time ran out plays its impact sound
//                          (unless it ended more than 1 s ago) and returns to the pool
//   AvProjGetCount         the projectiles in flight
//
// Game thread only (the planner shares one profile scratch array).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

constexpr float AV_PROJ_GRAVITY         = 720.0f;   // units per second squared
constexpr float AV_PROJ_GRAVITY_MAX     = 7200.0f;  // a steeper arc is refused
constexpr float AV_PROJ_LIFT_MAX        = 5000.0f;  // largest initial vertical speed
constexpr float AV_PROJ_TERRAIN_TIME    = 0.25f;    // shorter flights ignore the ground between
constexpr float AV_PROJ_FLIGHT_TIME_MAX = 60.0f;

struct AvProjFlight {
    Vec3  start, end;
    float flightTime;      // T, seconds
    float vx, vy;          // horizontal velocity
    float vz;              // initial vertical velocity
    float g;               // vertical acceleration
};

bool AvProjCheckEnds(const Vec3* start, const Vec3* end);
bool AvProjCheckFlightTime(float flightTime);
// Fills vx, vy, vz and g of a flight whose start, end (different points) and flight time are
// set. The terrain profile's last point is the end, or the ground under it when lower.
bool AvProjPlanFlight(AvProjFlight* flight);
Vec3 AvProjGetPosition(const AvProjFlight* flight, float t);
Vec3 AvProjGetVelocity(const AvProjFlight* flight, float t);
// forward and up as the model takes them: (norm.y, f.y, up.y) and (norm.z, f.z, up.z) of the unit
// velocity f (reversed: -f), up = normalised (fx fz, fy fz, -(fx² + fy²)) and norm = f × up.
void AvProjGetOrientation(const Vec3* velocity, bool reversed, Vec3* forward, Vec3* up);

constexpr u32   AV_PROJ_FLAG_REVERSED   = 0x1;         // the model faces backwards along its path
constexpr u32   AV_PROJ_SEQ_FLIGHT      = 0xF60D3909;  // the model's flight sequence
constexpr float AV_PROJ_IMPACT_LATE_MAX = 1.0f;        // seconds after the end an impact still sounds

struct CAvProjectile;
CAvProjectile* AvProjCreate(const char16_t* modelFile, const f32 start[3], const f32 end[3], f32 flightTime, u32 flags);
void AvProjSetStreakClass(CAvProjectile* projectile, u32 streakClass);
void AvProjRenderAll(f32 seconds, TArray<HGrModel>* list);
u32  AvProjGetCount();
// Destroys every projectile (closing their models) and the pool, and frees the profile array.
void AvProjShutdown();
