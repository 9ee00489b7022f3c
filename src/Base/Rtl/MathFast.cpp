// Tables of the fast approximations, computed at compile time in exact integer arithmetic
// so that no rounding of the build machine's floating point can move an entry.
//
// MathRecip looks up the top 8 mantissa bits. MathRecipSqrt and MathSqrt look up
// i = p·128 + k, p the lowest exponent bit and k the top 7 mantissa bits, and use the largest
// value of the index's interval scaled into [1, 4):
//   y = (1 + (k + 1) / 128 − 2^−23) · (2 − p) = D / 2^23,  D = (2^23 + (k + 1)·2^16 − 1)·(2 − p)
#include "Base/Rtl/Math.h"

namespace {

constexpr u64 ISqrt(u64 n) {  // floor(sqrt(n))
    u64 root = 0;
    for (u64 bit = 1ull << 62; bit; bit >>= 2) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return root;
}

// round(sqrt(q / 4)) from floor(q), q = 4·X: floor(sqrt(X) + 1/2) = floor((floor(2·sqrt(X)) + 1) / 2).
constexpr u64 RoundHalfSqrt(u64 fourX) { return (ISqrt(fourX) + 1) / 2; }

constexpr u64 ScaledY(u32 i) {  // D above
    const u64 p = i >> 7, k = i & 127;
    return ((1ull << 23) + ((k + 1) << 16) - 1) * (2 - p);
}

constexpr std::array<u32, 256> BuildRecip() {
    // R[i] = mantissa of 2 / (1 + (i + 0.5) / 256) = 2^23 · 1024 / (513 + 2i) − 2^23, rounded.
    std::array<u32, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        const u64 den = 513 + 2 * i;
        table[i] = (u32)((((1ull << 34) + den) / (2 * den)) - (1ull << 23));
    }
    return table;
}

constexpr std::array<u32, 256> BuildRecipSqrt() {
    // 2^24 / sqrt(y) = sqrt(2^71 / D); the rounding needs floor(4 · 2^71 / D) = floor(2^73 / D).
    std::array<u32, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        const u64 den = ScaledY(i);
        const u64 q = ((1ull << 63) / den << 10) + (((1ull << 63) % den) << 10) / den;
        table[i] = (u32)(RoundHalfSqrt(q) - (u64)(i >> 7) * (1ull << 23));
    }
    return table;
}

constexpr std::array<u32, 256> BuildSqrt() {
    // 2^23 · sqrt(y) = sqrt(2^23 · D), an integer under the root.
    std::array<u32, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        const u64 p = i >> 7;
        table[i] = (u32)(RoundHalfSqrt(ScaledY(i) << 25) - (1 - p) * (1ull << 23));
    }
    return table;
}

}  // namespace

alignas(64) constexpr std::array<u32, 256> MATH_RECIP_TABLE      = BuildRecip();
alignas(64) constexpr std::array<u32, 256> MATH_RECIP_SQRT_TABLE = BuildRecipSqrt();
alignas(64) constexpr std::array<u32, 256> MATH_SQRT_TABLE       = BuildSqrt();

static_assert(MATH_RECIP_TABLE[0] == 0x7F8040 && MATH_RECIP_TABLE[1] == 0x7E823D);
static_assert(MATH_RECIP_TABLE[255] == 0x002008);

static_assert(MATH_RECIP_SQRT_TABLE[0] == 0xB450FD && MATH_RECIP_SQRT_TABLE[1] == 0xB39F1A);
static_assert(MATH_RECIP_SQRT_TABLE[2] == 0xB2EF42 && MATH_RECIP_SQRT_TABLE[3] == 0xB2416A);
static_assert(MATH_RECIP_SQRT_TABLE[127] == 0x800000 && MATH_RECIP_SQRT_TABLE[128] == 0x7F017F);
static_assert(MATH_RECIP_SQRT_TABLE[255] == 0x3504F4);

static_assert(MATH_SQRT_TABLE[0] == 0x35B99D && MATH_SQRT_TABLE[1] == 0x366D95);
static_assert(MATH_SQRT_TABLE[2] == 0x3720DC && MATH_SQRT_TABLE[3] == 0x37D374);
static_assert(MATH_SQRT_TABLE[127] == 0x7FFFFF && MATH_SQRT_TABLE[128] == 0x807FC0);
static_assert(MATH_SQRT_TABLE[255] == 0xB504F3);
