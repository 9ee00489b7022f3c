/*
 * Keeps a value together with the time it was taken and works out the present value on demand, so
 * no periodic update is needed. Changes to the maximum or rate first settle the value at the time
 * of the change.
 */
#include "Char/CharPool.h"

#include "Base/Os/Err.h"

void CharPool::Init() {
    value = 1.0f;
    max = 1.0f;
    rate = 0;
    time = 0;
}

float CharPool::Get(u32 t) const {
    // The unsigned difference survives a clock wrap, but t must not lie before time, or the
    // elapsed time becomes huge.
    const float v = value + rate * ((float)(u32)(t - time) * 0.001f);
    if (v > max)
        return max;
    // A value already below zero is its own floor: -5 with a negative rate stays -5, while a
    // positive rate lifts it.
    const float low = value > 0 ? 0.0f : value;
    if (v < low)
        return low;
    return v;
}

void CharPool::Advance(u32 t) {
    value = Get(t);
    time = t;
}

void CharPool::SetFraction(u32 t, float fraction) {
    ASSERT_MSG(fraction <= 1.0f, "fraction <= 1.0f");
    value = fraction * max;
    time = t;
}

void CharPool::SetValue(u32 t, float v) {
    value = v < max ? v : max;
    time = t;
}

float CharPool::Apply(u32 t, float base, float delta, bool clampLow) {
    time = t;
    value = base + delta;
    if (value > max) {
        value = max;
    } else if (clampLow) {
        const float low = base > 0 ? 0.0f : base;
        if (value < low)
            value = low;
    }
    return value;
}

bool CharPool::SetMax(u32 t, u32 range, bool adjust) {
    ASSERT_MSG(range > 0, "range > 0");
    const float newMax = (float)range;
    if (max == newMax)
        return false;
    // Settled under the old maximum, which limits the growth up to t.
    Advance(t);
    const float oldMax = max;
    max = newMax;
    if (adjust) {
        // Keeps the distance to the maximum: 80 of 100 becomes 100 of 120.
        value += newMax - oldMax;
        if (newMax > oldMax && value > newMax)
            value = newMax;
    }
    return true;
}

bool CharPool::SetRate(u32 t, float newRate) {
    if (rate == newRate)
        return false;
    // Time already elapsed must count at the old rate.
    Advance(t);
    rate = newRate;
    return true;
}
