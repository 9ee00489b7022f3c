// A regenerating pool: a value that moves toward its limits at a constant rate per second on the
// agent clock (health-like values). Every operation takes the agent time t in milliseconds.
//
//   Init, Get, Advance, SetFraction, SetValue, Apply, SetMax, SetRate
//
// The pool's arguments come from our own code: callers that pass server values check them first
// (a fraction outside 0..1, a non-finite float, a maximum of 0 are broken invariants here).
#pragma once

#include "Base/Os/Types.h"

struct CharPool {
    float value;
    float max;
    float rate;  // units per second
    u32   time;  // agent time at which value was taken

    void  Init();
    float Get(u32 t) const;
    void  Advance(u32 t);
    void  SetFraction(u32 t, float fraction);
    void  SetValue(u32 t, float v);
    // value := base + delta cut to max, and, with clampLow, raised to 0 (base > 0) or base.
    float Apply(u32 t, float base, float delta, bool clampLow);
    bool  SetMax(u32 t, u32 range, bool adjust);  // true when the maximum changed
    bool  SetRate(u32 t, float rate);             // true when the rate changed
};
static_assert(sizeof(CharPool) == 16);
