// Math: float-to-integer conversions with defined rounding, bit positions, table-based
// approximations of 1/x, 1/sqrt(x) and sqrt(x), and (through MathVec.h) small vectors,
// rectangles and the geometry routines.
//
//   Conversions  MathRound, MathRoundF, MathCeil, MathCeilF, MathFloor, MathFloorF,
//                MathRoundU, MathCeilU, MathFloorU
//   Bits         MathHighBitPos, MathLowBitPos, MathBitCount, MathIsPow2, MathRoundUpMultiple
//   Fast approx. MathRecip, MathRecipSqrt, MathSqrt (one table look-up, no division)
//   Geometry     see MathVec.h
//
// Floats are IEEE 754 single precision. Rounding routines round halves away from zero. The
// signed conversions saturate outside the 32-bit range (NaN gives 0); the unsigned ones assert
// on negative input and saturate at 0xFFFFFFFF.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

#include <array>
#include <bit>

// ---- Conversions -----------------------------------------------------------------------

int      MathRound(float val);   // nearest integer, halves away from zero
float    MathRoundF(float val);  // the same as a float (non-finite values unchanged)
int      MathCeil(float val);    // smallest integer ≥ val
float    MathCeilF(float val);
int      MathFloor(float val);   // largest integer ≤ val
float    MathFloorF(float val);
unsigned MathRoundU(float val);  // nearest, halves away from zero (−0.5 gives 0); asserts "val >= -0.5f"
unsigned MathCeilU(float val);   // ceiling; asserts "val > -1"
unsigned MathFloorU(float val);  // floor; asserts "val >= 0"

// ---- Bits ------------------------------------------------------------------------------

// Index of the highest set bit of v | 1: 0 for v = 0 and v = 1.
inline u32 MathHighBitPos(u32 v) { return 31u - (u32)std::countl_zero(v | 1u); }
// Index of the lowest set bit of v | 0x80000000: 31 for v = 0.
inline u32 MathLowBitPos(u32 v) { return (u32)std::countr_zero(v | 0x80000000u); }
inline u32 MathBitCount(u32 v) { return (u32)std::popcount(v); }  // number of set bits
inline bool MathIsPow2(u32 v) { return std::has_single_bit(v); }  // false for 0

// value rounded up to a multiple of a power of two (wraps above 2^32 − multiple).
inline u32 MathRoundUpMultiple(u32 value, u32 multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (value + multiple - 1) & ~(multiple - 1);
}

// ---- Fast approximations ---------------------------------------------------------------
// Each replaces the float it is given and also returns the result. The tables are built at
// compile time (MathFast.cpp).

extern const std::array<u32, 256> MATH_RECIP_TABLE;       // R: mantissa of 2 / (1 + (i + 0.5) / 256)
extern const std::array<u32, 256> MATH_RECIP_SQRT_TABLE;  // S: 2^24 / sqrt(y) − p·2^23, see MathFast.cpp
extern const std::array<u32, 256> MATH_SQRT_TABLE;        // Q: 2^23·sqrt(y) − (1 − p)·2^23

// *x := 1 / *x within 0.2 %; *x a non-zero normal number of either sign.
inline float MathRecip(float* x) {
    const u32 b = std::bit_cast<u32>(*x);
    // Subtracting (sign | exponent) + 0x817FFFFF keeps the sign and negates the exponent.
    *x = std::bit_cast<float>(MATH_RECIP_TABLE[(b >> 15) & 0xFF] - ((b & 0xFF800000u) + 0x817FFFFFu));
    return *x;
}

// *x := 1 / sqrt(*x) within 0.4 %; *x a positive normal number.
inline float MathRecipSqrt(float* x) {
    const u32 b = std::bit_cast<u32>(*x);
    *x = std::bit_cast<float>(MATH_RECIP_SQRT_TABLE[(b >> 16) & 0xFF] - ((b >> 24) << 23) + 0x5E800000u);
    return *x;
}

// *x := sqrt(*x) within 0.4 %; *x a positive normal number. Never reaches the next power of two.
inline float MathSqrt(float* x) {
    const u32 b = std::bit_cast<u32>(*x);
    *x = std::bit_cast<float>(MATH_SQRT_TABLE[(b >> 16) & 0xFF] + (((b >> 24) + 63u) << 23));
    return *x;
}
