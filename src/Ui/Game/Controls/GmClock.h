// The recharge clock: a dark translucent wedge over a rectangle, the part of a full turn that
// has not yet elapsed. It starts at the middle of the top edge and shrinks clockwise as time
// passes, so it is gone when the whole duration has run. A skill picture that recharges makes
// one, adds its model to the picture's content and advances it every frame.
//
//   GmClock              the clock object (owned and destroyed by its caller)
//   GmClockCreateModel   the model that draws the wedge over a rectangle
//   GmClockSet           elapsed time and duration
//   GmClockAdvance       elapsed time moved on; 0 once the duration has run
//
// The wedge is laid out for square rectangles: its corners lie on the diagonals at 45 degrees.
// Every clock shares one material (black at alpha 160). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynamic.h"

constexpr u32 GM_CLOCK_FVF           = 0x109;       // position, colour, one texture coordinate pair
constexpr u32 GM_CLOCK_COLOR         = 0xA0000000;  // the wedge's material colour
constexpr u32 GM_CLOCK_CATEGORY      = 6;           // render category of the model
constexpr u32 GM_CLOCK_MAX_VERTICES  = 15;          // five triangles

struct GmClockVertex {
    float x, y, z;
    u32   color;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24);

class GmClock {
public:
    explicit GmClock(float seconds);  // nothing elapsed, an empty rectangle
    ~GmClock();
    GmClock(const GmClock&) = delete;
    GmClock& operator=(const GmClock&) = delete;

    HGrDynaset m_geometry = nullptr;
    float      m_elapsedSeconds = 0;
    float4     m_rect{};
    float      m_seconds;
};

// Stores the rectangle, rebuilds the wedge and returns a new model of it (identity group
// transform 0, render category 6), owned by the caller. Asserts "MathRectIsValid(rect)".
HGrModel GmClockCreateModel(GmClock* clock, const float4* rect);
// Asserts "elapsedSeconds <= seconds".
void     GmClockSet(GmClock* clock, float elapsedSeconds, float seconds);
// Adds delta (the elapsed time stops at the duration) and rebuilds; 1 while time remains.
int      GmClockAdvance(GmClock* clock, float deltaSeconds);
