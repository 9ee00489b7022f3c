// Critically damped springs: a value (or a 2-D point) that follows its target without overshoot,
// used to animate cameras, cards and controls.
//
//   UiSpring, UiSpring2,      the followers; owned by what they animate
//   UiSpring3
//   UiSpringUpdate            advances a scalar spring by dt seconds
//   UiSpring2Update           advances a 2-D spring by dt seconds (one smoothing for both axes)
//   UiSpring3Update           advances a 3-D spring by dt seconds (one smoothing for all three)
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

struct UiSpring3 {
    float smoothTime;
    float currentX, currentY, currentZ;
    float targetX, targetY, targetZ;
    float velocityX, velocityY, velocityZ;
};

void UiSpringUpdate(UiSpring* spring, float dt);    // asserts "spring"
void UiSpring2Update(UiSpring2* spring, float dt);  // asserts "spring"
void UiSpring3Update(UiSpring3* spring, float dt);  // asserts "spring"
