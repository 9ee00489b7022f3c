// Float-to-integer conversions. Below 2^23 in magnitude a float may have a fraction; from
// there on every float is an integer, so only the small range needs rounding work. In that
// range the truncated integer converts back exactly, and val − trunc(val) is exact too.
#include "Base/Rtl/Math.h"

#include <climits>
#include <cmath>

namespace {

constexpr float MATH_FRACTION_LIMIT = 8388608.0f;  // 2^23
constexpr float MATH_I32_LIMIT      = 2147483648.0f;  // 2^31
constexpr float MATH_U32_LIMIT      = 4294967296.0f;  // 2^32

// Toward zero, saturating outside the 32-bit range; NaN gives 0.
int TruncSat(float val) {
    if (val >= MATH_I32_LIMIT)
        return INT_MAX;
    if (val >= -MATH_I32_LIMIT)
        return (int)val;
    return val < 0 ? INT_MIN : 0;
}

bool HasFraction(float val) { return std::fabs(val) < MATH_FRACTION_LIMIT; }  // false for NaN

}  // namespace

int MathRound(float val) {
    if (!HasFraction(val))
        return TruncSat(val);
    int i = (int)val;
    float frac = val - (float)i;
    if (frac >= 0.5f)
        ++i;
    else if (frac <= -0.5f)
        --i;
    return i;
}

float MathRoundF(float val) {
    if (!HasFraction(val))
        return val;
    // copysign keeps −0 for values that round to zero from below, as rounding in float does.
    return std::copysign((float)MathRound(val), val);
}

int MathCeil(float val) {
    if (!HasFraction(val))
        return TruncSat(val);
    int i = (int)val;
    return (float)i < val ? i + 1 : i;
}

float MathCeilF(float val) {
    if (!HasFraction(val))
        return val;
    return std::copysign((float)MathCeil(val), val);
}

int MathFloor(float val) {
    if (!HasFraction(val))
        return TruncSat(val);
    int i = (int)val;
    return (float)i > val ? i - 1 : i;
}

float MathFloorF(float val) {
    if (!HasFraction(val))
        return val;
    return std::copysign((float)MathFloor(val), val);
}

unsigned MathRoundU(float val) {
    ASSERT(val >= -0.5f);
    if (val >= MATH_U32_LIMIT)
        return UINT_MAX;
    unsigned i = (unsigned)val;  // values in [−0.5, 0) truncate to 0
    if (val < MATH_FRACTION_LIMIT && val - (float)i >= 0.5f)
        ++i;
    return i;
}

unsigned MathCeilU(float val) {
    ASSERT(val > -1);
    if (val >= MATH_U32_LIMIT)
        return UINT_MAX;
    unsigned i = (unsigned)val;  // values in (−1, 0] truncate to 0
    return (float)i < val ? i + 1 : i;
}

unsigned MathFloorU(float val) {
    ASSERT(val >= 0);
    if (val >= MATH_U32_LIMIT)
        return UINT_MAX;
    return (unsigned)val;
}
