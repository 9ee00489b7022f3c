// Small vector and scalar helpers that the graphics core's sources share: vectors by value for
// readable expressions, the table square root of the matrix code, the effects' random scale and
// range check, and the projection's near fraction. Each is written once here so that every
// source of the core computes them alike (the module compiles floating point exactly as written).
#pragma once

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/MathVec.h"

#include <limits>

constexpr float IGR_INF        = std::numeric_limits<float>::infinity();
constexpr float IGR_TWO_PI     = 6.2831855f;  // the single-precision value nearest 2 pi
constexpr float IGR_RAND_MAX_F = 32767.0f;    // the largest OsRand value
// The near plane's share of the depth range: z' runs over [1/1024, 1] before the depth stretch.
constexpr float IGR_NEAR_FRACTION = 1.0f / 1024.0f;

inline Vec3 IGrVecAdd(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 IGrVecSub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 IGrVecScaled(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float IGrVecDot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 IGrVecCross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The squared length of a matrix row's first three elements.
inline float IGrRowLengthSq(const float* row) {
    return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

// MathSqrt's table square root of a positive x; 0 for zero, negative and NaN.
inline float IGrTableSqrt(float x) {
    return x > 0.0f ? MathSqrt(&x) : 0.0f;
}

// The precondition of the effects' {min, max} ranges.
inline void IGrCheckRange(const float range[2]) {
    ASSERT_MSG(range[0] <= range[1], "range.min <= range.max");
}
