/*
 * Checks float-to-integer rounding, bit-position helpers and table-driven reciprocal and
 * square-root approximations against hand-written rows and independent oracles. Rounding is
 * compared with libm over seeded random bit patterns, and the bit helpers with plain loops. For
 * the approximations, reference tables are computed from formulas, and small reference functions
 * combine a table entry with the exponent bits of the input. The library result must match those
 * bit for bit, while its relative error against libm must stay within a fixed bound. Death tests
 * expect a failed assertion to end the process with exit code 1.
 */
#include "Base/Rtl/Math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// ---- Conversions -----------------------------------------------------------------------

struct RoundRow {
    float val;
    int round, ceil, floor;
};

TEST(MathConvert, SignedRowsRoundHalvesAwayFromZero) {
    const RoundRow rows[] = {
        {0.0f, 0, 0, 0},
        {-0.0f, 0, 0, 0},
        {0.5f, 1, 1, 0},
        {-0.5f, -1, 0, -1},
        {1.5f, 2, 2, 1},
        {2.5f, 3, 3, 2},
        {-2.5f, -3, -2, -3},
        {0.49999997f, 0, 1, 0},  // adding 0.5 in float would round this up to 1
        {-0.49999997f, 0, 0, -1},
        {8388607.5f, 8388608, 8388608, 8388607},  // the last float with a fraction
        {-8388607.5f, -8388608, -8388607, -8388608},
        {16777216.0f, 16777216, 16777216, 16777216},
        {2147483520.0f, 2147483520, 2147483520, 2147483520},  // largest float below 2^31
        {-2147483648.0f, INT_MIN, INT_MIN, INT_MIN},
        {2147483648.0f, INT_MAX, INT_MAX, INT_MAX},  // saturates
        {-3e9f, INT_MIN, INT_MIN, INT_MIN},
        {INF, INT_MAX, INT_MAX, INT_MAX},
        {-INF, INT_MIN, INT_MIN, INT_MIN},
        {NAN_F, 0, 0, 0},
    };
    for (const RoundRow& row : rows) {
        SCOPED_TRACE(row.val);
        EXPECT_EQ(MathRound(row.val), row.round);
        EXPECT_EQ(MathCeil(row.val), row.ceil);
        EXPECT_EQ(MathFloor(row.val), row.floor);
    }
}

// std::round rounds halves away from zero too; it is the oracle for every float in range.
TEST(MathConvert, SignedAgreeWithLibmOnRandomFloats) {
    std::mt19937 rng(1);
    for (int n = 0; n < 2000000; ++n) {
        // Random bit patterns cover every exponent evenly; keep those inside the int range.
        float val = std::bit_cast<float>((u32)rng());
        // The negated less-than also skips NaN, for which the comparison is false. The limit keeps
        // the casts to int below defined, since converting a float outside the int range is
        // undefined behaviour.
        if (!(std::fabs(val) < 2147483520.0f))
            continue;
        ASSERT_EQ(MathRound(val), (int)std::round(val)) << val;
        ASSERT_EQ(MathCeil(val), (int)std::ceil(val)) << val;
        ASSERT_EQ(MathFloor(val), (int)std::floor(val)) << val;
        // Bits are compared because -0.0f == 0.0f: rounding -0.3f must give negative zero, and a
        // plain float comparison would accept +0 as well.
        ASSERT_EQ(std::bit_cast<u32>(MathRoundF(val)), std::bit_cast<u32>(std::round(val))) << val;
        ASSERT_EQ(std::bit_cast<u32>(MathCeilF(val)), std::bit_cast<u32>(std::ceil(val))) << val;
        ASSERT_EQ(std::bit_cast<u32>(MathFloorF(val)), std::bit_cast<u32>(std::floor(val))) << val;
    }
}

// These magnitudes lie far beyond the int range, so a detour through a saturating int conversion
// would fail here. NaN needs isnan because it never compares equal to itself.
TEST(MathConvert, FloatResultsKeepHugeAndNonFiniteValues) {
    for (float val : {3e38f, -3e38f, INF, -INF}) {
        EXPECT_EQ(MathRoundF(val), val);
        EXPECT_EQ(MathCeilF(val), val);
        EXPECT_EQ(MathFloorF(val), val);
    }
    EXPECT_TRUE(std::isnan(MathRoundF(NAN_F)));
    EXPECT_TRUE(std::isnan(MathFloorF(NAN_F)));
    EXPECT_EQ(MathRoundF(2.5f), 3.0f);
    EXPECT_EQ(MathRoundF(-2.5f), -3.0f);
}

struct UnsignedRow {
    float val;
    unsigned round, ceil, floor;
};

TEST(MathConvert, UnsignedRows) {
    const UnsignedRow rows[] = {
        {0.0f, 0, 0, 0},
        {0.4f, 0, 1, 0},
        {0.5f, 1, 1, 0},
        {0.49999997f, 0, 1, 0},
        {2.5f, 3, 3, 2},
        {8388607.5f, 8388608, 8388608, 8388607},
        {2147483648.0f, 2147483648u, 2147483648u, 2147483648u},
        {4294967040.0f, 4294967040u, 4294967040u, 4294967040u},  // largest float below 2^32
        {4294967296.0f, UINT_MAX, UINT_MAX, UINT_MAX},           // saturates
        {INF, UINT_MAX, UINT_MAX, UINT_MAX},
    };
    for (const UnsignedRow& row : rows) {
        SCOPED_TRACE(row.val);
        EXPECT_EQ(MathRoundU(row.val), row.round);
        EXPECT_EQ(MathCeilU(row.val), row.ceil);
        EXPECT_EQ(MathFloorU(row.val), row.floor);
    }
}

// Each function has its own lower limit: rounding takes -0.5 and up, ceiling needs more than -1,
// flooring takes zero and up. -0.99999994f is the float next to -1, and -0.0f passes because it
// compares equal to 0.
TEST(MathConvert, UnsignedAcceptSmallNegativesUpToTheirLimits) {
    EXPECT_EQ(MathRoundU(-0.4f), 0u);
    EXPECT_EQ(MathRoundU(-0.5f), 0u);  // a half below zero rounds to 0, not to 0xFFFFFFFF
    EXPECT_EQ(MathCeilU(-0.5f), 0u);
    EXPECT_EQ(MathCeilU(-0.99999994f), 0u);
    EXPECT_EQ(MathFloorU(-0.0f), 0u);
}

TEST(MathConvert, UnsignedAgreeWithLibmOnRandomFloats) {
    std::mt19937 rng(2);
    for (int n = 0; n < 1000000; ++n) {
        // Clearing the sign bit leaves non-negative values and NaNs; the negated comparison below
        // then drops the NaNs along with values too large to cast.
        float val = std::bit_cast<float>((u32)rng() & 0x7FFFFFFF);
        if (!(val < 4294967040.0f))
            continue;
        ASSERT_EQ(MathRoundU(val), (unsigned)std::round(val)) << val;
        ASSERT_EQ(MathCeilU(val), (unsigned)std::ceil(val)) << val;
        ASSERT_EQ(MathFloorU(val), (unsigned)std::floor(val)) << val;
    }
}

// EXPECT_EXIT runs the call in a child process and matches the pattern, a regular expression,
// against its stderr. NaN trips the same check because val >= -0.5f is false for it.
TEST(MathConvertDeath, RoundUBelowMinusHalfAsserts) {
    EXPECT_EXIT(MathRoundU(-0.6f), testing::ExitedWithCode(1), "val >= -0\\.5f");
    EXPECT_EXIT(MathRoundU(NAN_F), testing::ExitedWithCode(1), "val >= -0\\.5f");
}

TEST(MathConvertDeath, CeilUAtMinusOneAsserts) {
    EXPECT_EXIT(MathCeilU(-1.0f), testing::ExitedWithCode(1), "val > -1");
}

// Even a tiny negative is refused, since its floor is -1, which no unsigned value can hold.
TEST(MathConvertDeath, FloorUBelowZeroAsserts) {
    EXPECT_EXIT(MathFloorU(-1e-30f), testing::ExitedWithCode(1), "val >= 0");
}

// ---- Bits ------------------------------------------------------------------------------

u32 HighBitByShifting(u32 v) {
    u32 pos = 0;
    // The shift comes before the test, so 0 and 1 both give 0. For 8 the loop sees 4, 2 and 1,
    // counts 3, and stops when v becomes 0.
    while (v >>= 1)
        ++pos;
    return pos;
}

TEST(MathBits, PositionsOfEdgeValues) {
    EXPECT_EQ(MathHighBitPos(0), 0u);
    EXPECT_EQ(MathHighBitPos(1), 0u);
    EXPECT_EQ(MathHighBitPos(0x80000000u), 31u);
    EXPECT_EQ(MathHighBitPos(0x00FF0000u), 23u);
    EXPECT_EQ(MathLowBitPos(0), 31u);
    EXPECT_EQ(MathLowBitPos(8), 3u);
    EXPECT_EQ(MathLowBitPos(0x80000000u), 31u);
    EXPECT_EQ(MathLowBitPos(0xFFFFFFFFu), 0u);
}

TEST(MathBits, AgreeWithBitLoopsOnRandomValues) {
    std::mt19937 rng(3);
    for (int n = 0; n < 100000; ++n) {
        // The random shift of 0 to 31 spreads the highest set bit over all positions; without it
        // half the values would have bit 31 set.
        u32 v = (u32)rng() >> (rng() & 31);
        // Starting low at 31 gives the expected answer for v == 0, where the loop finds no set
        // bit.
        u32 count = 0, low = 31;
        for (u32 bit = 0; bit < 32; ++bit) {
            if (v & (1u << bit)) {
                ++count;
                low = bit < low ? bit : low;
            }
        }
        ASSERT_EQ(MathHighBitPos(v), HighBitByShifting(v)) << v;
        ASSERT_EQ(MathLowBitPos(v), low) << v;
        ASSERT_EQ(MathBitCount(v), count) << v;
        ASSERT_EQ(MathIsPow2(v), count == 1) << v;
    }
}

TEST(MathBits, RoundUpMultipleRows) {
    struct Row {
        u32 value, multiple, result;
    };
    // Multiples map to themselves, and a multiple of 1 changes nothing. The last row reaches 2^31,
    // the largest power of two a u32 can hold.
    const Row rows[] = {
        {0, 4, 0}, {1, 4, 4}, {4, 4, 4}, {5, 4, 8}, {7, 1, 7}, {33, 32, 64}, {0x7FFFFFFF, 0x80000000, 0x80000000},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MathRoundUpMultiple(row.value, row.multiple), row.result) << row.value << " " << row.multiple;
}

// Zero and a non-power such as 12 (binary 1100) must fail with different messages, so zero has to
// be caught by its own assertion.
TEST(MathBitsDeath, RoundUpMultipleNeedsAPowerOfTwo) {
    EXPECT_EXIT(MathRoundUpMultiple(5, 0), testing::ExitedWithCode(1), "Assertion failed: multiple");
    EXPECT_EXIT(MathRoundUpMultiple(5, 12), testing::ExitedWithCode(1), "MathIsPow2\\(multiple\\)");
}

// ---- Fast approximations ---------------------------------------------------------------

// The tables from their definitions, in long double, whose 64-bit mantissa resolves the
// near-tie of Q[127] that double precision rounds the wrong way.
struct ReferenceTables {
    u32 recip[256], recipSqrt[256], sqrt[256];
    ReferenceTables() {
        const long double two23 = 8388608.0L;
        for (u32 i = 0; i < 256; ++i) {
            // Takes the reciprocal at the middle of the i-th of 256 mantissa cells. Doubling
            // brings it between 1 and 2, and subtracting 1 leaves the 23 fraction bits: for i = 0,
            // 2 / 1.001953 is about 1.9961.
            recip[i] = (u32)(std::llroundl((2.0L / (1.0L + (i + 0.5L) / 256.0L) - 1.0L) * two23));
            // p is the lowest exponent bit of the input and k its top seven mantissa bits,
            // matching the index (b >> 16) & 0xFF used by the root functions.
            const u32 p = i >> 7, k = i & 127;
            // Evaluates at the last float of the cell, hence the - 1 / two23. With p == 0 the
            // unbiased exponent is odd, so a factor of 2 moves into y and the remaining exponent
            // can be halved exactly.
            const long double y = (1.0L + (k + 1) / 128.0L - 1.0L / two23) * (2 - p);
            // 2 / sqrt(y) lies between 1 and 2. For p == 1 the implicit leading bit is removed;
            // for p == 0 it stays and adds one to the exponent field when the entry is combined.
            recipSqrt[i] = (u32)(std::llroundl(2.0L * two23 / std::sqrt(y)) - (long long)p * 8388608);
            // The opposite case to recipSqrt: the leading bit stays for p == 1 and is removed for
            // p == 0.
            sqrt[i] = (u32)(std::llroundl(two23 * std::sqrt(y)) - (long long)(1 - p) * 8388608);
        }
    }
};

// The static is built on the first call and then reused, which matters because the mantissa sweep
// looks up entries millions of times.
const ReferenceTables& Reference() {
    static const ReferenceTables tables;
    return tables;
}

float ReferenceRecip(float x) {
    u32 b = std::bit_cast<u32>(x);
    // Unsigned wraparound negates the exponent while keeping the sign. For 1.0f the bracket is
    // 0xC0FFFFFF, and subtracting it adds 0x3F000001 to the entry, giving exponent field 126 and a
    // result near 0.998.
    return std::bit_cast<float>(Reference().recip[(b >> 15) & 0xFF] - ((b & 0xFF800000u) + 0x817FFFFFu));
}

float ReferenceRecipSqrt(float x) {
    u32 b = std::bit_cast<u32>(x);
    // b >> 24 is half the biased exponent for a positive x. For 1.0f it is 63, and 0x5E800000
    // holds 189 in the exponent field, so the result has field 126 and a value near 0.996.
    return std::bit_cast<float>(Reference().recipSqrt[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000u);
}

float ReferenceSqrt(float x) {
    u32 b = std::bit_cast<u32>(x);
    // For 1.0f the field starts as 63 + 63 = 126, and the leading bit kept in the entry raises it
    // to 127. For 2.0f it is 64 + 63 = 127 with a pure fraction.
    return std::bit_cast<float>(Reference().sqrt[(b >> 16) & 0xFF] + (((b >> 24) + 63u) << 23));
}

TEST(MathFast, TablesMatchTheirDefinitions) {
    for (u32 i = 0; i < 256; ++i) {
        EXPECT_EQ(MATH_RECIP_TABLE[i], Reference().recip[i]) << i;
        EXPECT_EQ(MATH_RECIP_SQRT_TABLE[i], Reference().recipSqrt[i]) << i;
        EXPECT_EQ(MATH_SQRT_TABLE[i], Reference().sqrt[i]) << i;
    }
}

// The result is not exactly 1 because 1.0f shares a table cell whose middle is 1.001953. The
// result must be both returned and written back through the pointer.
TEST(MathFast, RecipOfOneAndTwo) {
    float x = 1.0f;
    EXPECT_NEAR(MathRecip(&x), 0.99805f, 1e-5f);
    EXPECT_NEAR(x, 0.99805f, 1e-5f);
    x = 2.0f;
    EXPECT_NEAR(MathRecip(&x), 0.49903f, 1e-5f);
    x = -2.0f;
    EXPECT_NEAR(MathRecip(&x), -0.49903f, 1e-5f);
}

// Relative error bounds measured over every mantissa (tests below); each sits just above the
// measured maximum.
constexpr double RECIP_MAX_REL_ERR      = 0.00195;   // measured 0.194927 %
constexpr double RECIP_SQRT_MAX_REL_ERR = 0.003885;  // measured 0.388343 %
constexpr double SQRT_MAX_REL_ERR       = 0.0039;    // measured 0.389862 %

// ours overwrites its argument, reference takes it by value, and exact works in double so that its
// own rounding does not blur the measured error.
struct FastCase {
    const char* name;
    float (*ours)(float*);
    float (*reference)(float);
    double (*exact)(double);
    double bound;
};

const FastCase FAST_CASES[] = {
    {"MathRecip", MathRecip, ReferenceRecip, [](double x) { return 1.0 / x; }, RECIP_MAX_REL_ERR},
    {"MathRecipSqrt", MathRecipSqrt, ReferenceRecipSqrt, [](double x) { return 1.0 / std::sqrt(x); },
     RECIP_SQRT_MAX_REL_ERR},
    {"MathSqrt", MathSqrt, ReferenceSqrt, [](double x) { return std::sqrt(x); }, SQRT_MAX_REL_ERR},
};

// Checks one input: bit-exact against the reference, within the bound of libm's answer.
// Returns the relative error.
double CheckFast(const FastCase& c, float x) {
    // The call replaces y with the result, so x has to survive for the reference and the exact
    // value.
    float y = x;
    c.ours(&y);
    EXPECT_EQ(std::bit_cast<u32>(y), std::bit_cast<u32>(c.reference(x))) << c.name << " " << x;
    double exact = c.exact(x);
    return std::fabs((y - exact) / exact);
}

// Every mantissa of the exponents of [0.5, 1) and [1, 2), which between them meet every
// table entry with both exponent parities.
TEST(MathFast, EveryMantissaOfTwoExponentsWithinBounds) {
    for (const FastCase& c : FAST_CASES) {
        double worst = 0;
        for (u32 exponent : {126u, 127u}) {
            for (u32 mantissa = 0; mantissa < (1u << 23); ++mantissa) {
                float x = std::bit_cast<float>((exponent << 23) | mantissa);
                float y = x;
                c.ours(&y);
                // Compares by hand and breaks, so a wrong formula reports one failure per exponent
                // instead of millions.
                if (std::bit_cast<u32>(y) != std::bit_cast<u32>(c.reference(x))) {
                    ADD_FAILURE() << c.name << " differs from its formula at " << x;
                    break;
                }
                double exact = c.exact(x);
                double err = std::fabs((y - exact) / exact);
                worst = err > worst ? err : worst;
            }
        }
        EXPECT_LE(worst, c.bound) << c.name;
        // Also fails when the error shrinks: for MathRecip the worst case must exceed 0.00195 *
        // 0.99 = 0.0019305, so a change in accuracy forces the bound to be updated.
        EXPECT_GT(worst, c.bound * 0.99) << c.name << ": the bound is no longer tight";
    }
}

TEST(MathFast, RandomNormalFloatsWithinBounds) {
    std::mt19937 rng(4);
    for (const FastCase& c : FAST_CASES) {
        double worst = 0;
        for (int n = 0; n < 300000; ++n) {
            u32 bits = (u32)rng() & 0x7FFFFFFF;
            u32 exponent = bits >> 23;
            if (exponent == 0 || exponent == 255)
                continue;  // outside the domain: zero, subnormal, infinite, NaN
            // The result's exponent field is 253 minus the input's, so 253 would give 0 and 254
            // would wrap below it.
            if (c.ours == MathRecip && (exponent == 254 || exponent == 253))
                continue;  // 1/x of these is subnormal; the bit formula does not reach there
            double err = CheckFast(c, std::bit_cast<float>(bits));
            worst = err > worst ? err : worst;
        }
        EXPECT_LE(worst, c.bound) << c.name;
    }
}

TEST(MathFast, RecipKeepsTheSign) {
    std::mt19937 rng(5);
    for (int n = 0; n < 100000; ++n) {
        // Exponents from -100 to 99 keep both x and its reciprocal well inside the normal range.
        float x = std::ldexp(1.0f + (float)(rng() & 0xFFFFFF) / 16777216.0f, (int)(rng() % 200) - 100);
        float pos = x, neg = -x;
        MathRecip(&pos);
        MathRecip(&neg);
        ASSERT_EQ(neg, -pos) << x;
    }
}

TEST(MathFast, ExtremeNormalInputs) {
    float x = FLT_MIN;  // 2^-126: its root 2^-63 and 1/root 2^63 are normal
    MathSqrt(&x);
    // Dividing by the true root turns the absolute tolerance of EXPECT_NEAR into a relative one.
    EXPECT_NEAR(x / std::ldexp(1.0f, -63), 1.0, SQRT_MAX_REL_ERR);
    x = FLT_MIN;
    MathRecipSqrt(&x);
    EXPECT_NEAR(x / std::ldexp(1.0f, 63), 1.0, RECIP_SQRT_MAX_REL_ERR);
    x = FLT_MAX;
    MathSqrt(&x);
    EXPECT_NEAR(x / std::sqrt(FLT_MAX), 1.0, SQRT_MAX_REL_ERR);
    // 2^125 has exponent field 252, so its reciprocal gets field 1, the smallest normal one.
    x = std::ldexp(1.0f, 125);
    MathRecip(&x);
    EXPECT_NEAR(x / std::ldexp(1.0f, -125), 1.0, RECIP_MAX_REL_ERR);
}

TEST(MathFast, SqrtStaysBelowTheNextPowerOfTwo) {
    // Just below 4, the root lies just below 2; rounding Q[127] up would give exactly 2.
    float x = std::nextafter(4.0f, 0.0f);
    MathSqrt(&x);
    EXPECT_LT(x, 2.0f);
    EXPECT_GT(x, 1.999f);
}

}  // namespace
