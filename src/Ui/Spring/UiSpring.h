// Critically damped springs: a value (or a 2-D point) that follows its target without overshoot,
// used to animate cameras, cards and controls.
//
//   UiSpring, UiSpring2       the followers; owned by what they animate
//   UiSpringUpdate            advances a scalar spring by dt seconds
//   UiSpring2Update           advances a 2-D spring by dt seconds (one smoothing for both axes)
//
// The step is the usual rational approximation of exp(-omega dt), omega = 2 / smoothTime, in
// single precision; a spring at rest on its target stays there for any dt.
#pragma once

#include "Base/Os/Types.h"

struct UiSpring {
    float smoothTime;  // seconds to settle, roughly; must be above 0
    float current;
    float target;
    float velocity;
};

struct UiSpring2 {
    float smoothTime;
    float currentX, currentY;
    float targetX, targetY;
    float velocityX, velocityY;
};

void UiSpringUpdate(UiSpring* spring, float dt);    // asserts "spring"
void UiSpring2Update(UiSpring2* spring, float dt);  // asserts "spring"
