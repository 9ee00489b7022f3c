// Streaks: fading ribbons drawn behind moving models (a swung weapon, a flying arrow). While it
// is young a streak adds ribbon segments between its model's two trail points at a steady rate;
// every segment fades out over its class's fade time. All of a streak's segments are one dynamic
// set in world coordinates.
//
//   AvStreakCreate      a streak of a class behind a model for a duration; null when there is
//                       none (class 0, no model, duration not above 0, no trail points, or a
//                       class or duration out of range: logged as an Error)
//   AvStreakRenderAll   updates every streak once per rendered frame and appends the models of
//                       those still drawn; a streak whose segments have all faded after it
//                       stopped adding them (or whose model lost its trail points) leaves the list
//   AvStreakShutdown    releases every streak of the list and the free-slot scratch array
//   AvStreakRelease     closes a handle AvStreakCreate returned
//
// Game thread only (the updates share one free-slot scratch array).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Const/Programmer/ConstStreak.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Model/Model.h"

HANDLE_DECLARE(HStreak);

constexpr u32   STREAK_CLASSES             = CONST_STREAK_ROWS;
constexpr u32   AV_STREAK_FLAG_LIST_ONLY   = 0x1;         // the list owns the streak; no handle
constexpr u32   AV_STREAK_TRAIL_KEY        = 0x5D820664;  // the action points the ribbon runs between
constexpr float AV_STREAK_ORIGIN_HALF      = 5.0f;        // the ribbon's half height over a model's origin
constexpr float AV_STREAK_DURATION_MAX     = 60.0f;
constexpr u32   AV_STREAK_FVF              = 265;         // position, colour, one texture pair
constexpr u32   AV_STREAK_SLOT_VERTICES    = 6;           // two triangles a segment
constexpr u32   AV_STREAK_COLOR_UNTEXTURED = 0xFFC04040;
constexpr float AV_STREAK_U_STEP           = 0.1f;        // texture u per segment

// One ribbon vertex (the dynamic set's format AV_STREAK_FVF).
struct AvStreakVertex {
    Vec3  position;
    u32   color;  // white with the vertex's own alpha
    float u, v;
};
static_assert(sizeof(AvStreakVertex) == 24);

HStreak AvStreakCreate(u32 streakClass, HModel model, f32 duration, u32 flags, bool allowOrigin);
void    AvStreakRelease(HStreak streak);
bool    AvStreakRenderAll(f32 seconds, TArray<HGrModel>* list);
void    AvStreakShutdown();
u32     AvStreakGetCount();  // streaks in the list

// What a streak shows, for tests and diagnostics.
struct AvStreakInfo {
    u32        slots;     // segment slots (6 vertices each)
    u32        created;   // segments created
    i32        newest;    // slot of the newest segment, -1 none
    float      age;
    HGrDynaset dynaset;
    HGrModel   model;
};
void AvStreakGetInfo(HStreak streak, AvStreakInfo* info);
