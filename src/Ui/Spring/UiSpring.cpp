/*
 * Advances spring followers by one time step. An update turns the smoothing time and dt into a
 * Step, then applies it to each axis in turn, so the axes of one spring share the same decay.
 */
#include "Ui/Spring/UiSpring.h"

#include "Base/Os/Err.h"

namespace {

struct Step {
    float omega;
    float k;
};

Step StepOf(float smoothTime, float dt) {
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    // With smoothTime 0.2 and dt 0.1, omega is 10, x is 1 and k is 0.375, against 0.368 for the
    // exact exponential.
    return {omega, 1.0f / (x * (x * (x * 0.16666667f + 0.5f) + 1.0f) + 1.0f)};
}

void Advance(const Step& step, float dt, float target, float* current, float* velocity) {
    const float d = *current - target;
    // Both results need the offset and velocity from the start of the step, so d and t are taken
    // before either is written.
    const float t = (*velocity + step.omega * d) * dt;
    *current = target + (d + t) * step.k;
    *velocity = (*velocity - step.omega * t) * step.k;
}

}  // namespace

void UiSpringUpdate(UiSpring* spring, float dt) {
    ASSERT(spring);
    const Step step = StepOf(spring->smoothTime, dt);
    Advance(step, dt, spring->target, &spring->current, &spring->velocity);
}

void UiSpring2Update(UiSpring2* spring, float dt) {
    ASSERT(spring);
    const Step step = StepOf(spring->smoothTime, dt);
    Advance(step, dt, spring->targetX, &spring->currentX, &spring->velocityX);
    Advance(step, dt, spring->targetY, &spring->currentY, &spring->velocityY);
}

void UiSpring3Update(UiSpring3* spring, float dt) {
    ASSERT(spring);
    const Step step = StepOf(spring->smoothTime, dt);
    Advance(step, dt, spring->targetX, &spring->currentX, &spring->velocityX);
    Advance(step, dt, spring->targetY, &spring->currentY, &spring->velocityY);
    Advance(step, dt, spring->targetZ, &spring->currentZ, &spring->velocityZ);
}
