/*
 * Checks the colour helpers in three groups: the rounded RGB average, the two constants for
 * thirds, and the conversion between RGB and HSL. The conversions run in both directions over one
 * shared table, then over a grid where a double-precision conversion judges the first half and the
 * starting colour judges the way back. In the HSL tests channels and hues alike run from 0 to 1,
 * so a hue of 1/3 is a third of the colour circle. The last test calls the helper that turns two
 * limits and a hue position into one channel.
 */
#include "Base/Rtl/Color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Any fraction goes up to the next integer: 10 and 11 sum to 21, and (21 + 1) / 2 gives 11, while
// the equal 20s stay 20.
TEST(ColorAverage, RoundsTheMeanUp) {
    const u8 two[2][3] = {{10, 20, 30}, {11, 20, 31}};
    u8 out[3];
    ColorAverageRgb(2, two, out);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 31);

    const u8 one[1][3] = {{7, 0, 255}};
    ColorAverageRgb(1, one, out);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);

    const u8 blackWhite[2][3] = {{0, 1, 255}, {1, 0, 0}};
    ColorAverageRgb(2, blackWhite, out);
    EXPECT_EQ(out[0], 1);  // 0 and 1 give 1
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 128);
}

TEST(ColorAverage, EqualsTheCeilingOfTheMeanOnRandomSets) {
    std::mt19937 rng(20);
    for (int n = 0; n < 2000; ++n) {
        u32 count = 1 + rng() % 9;
        u8 colours[9][3];
        u32 sums[3] = {0, 0, 0};
        for (u32 i = 0; i < count; ++i) {
            for (u32 c = 0; c < 3; ++c) {
                colours[i][c] = (u8)rng();
                sums[c] += colours[i][c];
            }
        }
        u8 out[3];
        ColorAverageRgb(count, colours, out);
        // Adding count - 1 before the integer division gives the ceiling: a sum of 10 over 4
        // colours is (10 + 3) / 4 = 3.
        for (u32 c = 0; c < 3; ++c)
            ASSERT_EQ(out[c], (sums[c] + count - 1) / count) << count;
    }
}

// An empty set has no mean, so the call must stop at its assertion with exit code 1. It runs in a
// child process, which leaves the other tests running.
TEST(ColorAverageDeath, NoColoursAsserts) {
    u8 out[3];
    EXPECT_EXIT(ColorAverageRgb(0, nullptr, out), testing::ExitedWithCode(1), "Assertion failed: count");
}

TEST(ColorConstants, AreSixDigitSingles) {
    // Six digits leave the constant about 3.3e-7 below a true third, several float steps away, so
    // both the equality and the inequality can be exact.
    EXPECT_EQ(COLOR_ONE_THIRD, 0.333333f);
    EXPECT_NE(COLOR_ONE_THIRD, 1.0f / 3.0f);
    EXPECT_NEAR(COLOR_ONE_THIRD, 0.33333298, 1e-8);
    EXPECT_NEAR(COLOR_TWO_THIRDS, 0.66666597, 1e-8);
}

struct HslRow {
    float r, g, b, h, s, l;
};

// Primary, secondary and grey colours with their exact HSL values.
const HslRow HSL_ROWS[] = {
    {1, 0, 0, 0, 1, 0.5f},
    {0, 1, 0, 1.0f / 3, 1, 0.5f},
    {0, 0, 1, 2.0f / 3, 1, 0.5f},
    {1, 1, 0, 1.0f / 6, 1, 0.5f},
    {0, 1, 1, 0.5f, 1, 0.5f},
    {1, 0, 1, 5.0f / 6, 1, 0.5f},
    {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
    {0, 0, 0, 0, 0, 0},
    {1, 1, 1, 0, 0, 1},
    {0.5f, 0.25f, 0.25f, 0, 1.0f / 3, 0.375f},
    {0.75f, 0.5f, 1.0f, 0.75f, 1, 0.75f},
};

TEST(ColorHsl, RgbToHslRows) {
    for (const HslRow& row : HSL_ROWS) {
        SCOPED_TRACE(testing::Message() << row.r << "," << row.g << "," << row.b);
        float h, s, l;
        ColorRgbToHsl(row.r, row.g, row.b, &h, &s, &l);
        EXPECT_NEAR(h, row.h, 2e-6);
        EXPECT_NEAR(s, row.s, 2e-6);
        EXPECT_NEAR(l, row.l, 2e-6);
    }
}

TEST(ColorHsl, HslToRgbRows) {
    for (const HslRow& row : HSL_ROWS) {
        SCOPED_TRACE(testing::Message() << row.h << "," << row.s << "," << row.l);
        float r, g, b;
        ColorHslToRgb(row.h, row.s, row.l, &r, &g, &b);
        EXPECT_NEAR(r, row.r, 1e-5);
        EXPECT_NEAR(g, row.g, 1e-5);
        EXPECT_NEAR(b, row.b, 1e-5);
    }
}

// Compared without tolerance, since a grey must carry the lightness itself and no rounding from
// the hue.
TEST(ColorHsl, ZeroSaturationIsGreyForAnyHue) {
    for (float h : {0.0f, 0.2f, 0.5f, 0.99f, 1.0f}) {
        float r, g, b;
        ColorHslToRgb(h, 0, 0.3f, &r, &g, &b);
        EXPECT_EQ(r, 0.3f);
        EXPECT_EQ(g, 0.3f);
        EXPECT_EQ(b, 0.3f);
    }
}

TEST(ColorHsl, EqualMaximaPreferRedThenGreen) {
    float h, s, l;
    ColorRgbToHsl(1, 1, 0.5f, &h, &s, &l);  // red and green tie: the red formula gives 1/6
    EXPECT_NEAR(h, 1.0f / 6, 1e-6);
    ColorRgbToHsl(0.5f, 1, 1, &h, &s, &l);  // green and blue tie: the green formula gives 1/2
    EXPECT_NEAR(h, 0.5f, 1e-6);
}

// The textbook conversion in double as the oracle of the round trip's first half.
void RgbToHslDouble(double r, double g, double b, double* h, double* s, double* l) {
    double max = std::max({r, g, b}), min = std::min({r, g, b});
    *l = (max + min) / 2;
    double d = max - min;
    *h = *s = 0;
    // A grey leaves here with the zero hue and saturation set above, before d is used as a
    // divisor.
    if (d == 0)
        return;
    *s = *l < 0.5 ? d / (max + min) : d / (2 - max - min);
    if (r == max)
        *h = (g - b) / d / 6;
    else if (g == max)
        *h = ((b - r) / d + 2) / 6;
    else
        *h = ((r - g) / d + 4) / 6;
    // Only the red branch can go below zero: (1, 0, 1) gives (0 - 1) / 1 / 6 = -1/6, which becomes
    // 5/6.
    if (*h < 0)
        *h += 1;
}

TEST(ColorHsl, RoundTripOverAGridOfColours) {
    const int steps = 32;
    for (int ri = 0; ri <= steps; ++ri) {
        for (int gi = 0; gi <= steps; ++gi) {
            for (int bi = 0; bi <= steps; ++bi) {
                // Steps of 1/32 are exact in float, so the function and the double oracle get the
                // same colour.
                const float r = (float)ri / steps, g = (float)gi / steps, b = (float)bi / steps;
                float h, s, l;
                ColorRgbToHsl(r, g, b, &h, &s, &l);
                double eh, es, el;
                RgbToHslDouble(r, g, b, &eh, &es, &el);
                // Hue differs by up to the thirds' error; 0 and 1 are the same hue.
                double dh = std::fabs(h - eh);
                ASSERT_LT(std::min(dh, 1 - dh), 2e-6) << r << " " << g << " " << b;
                ASSERT_NEAR(s, es, 1e-5);
                ASSERT_NEAR(l, el, 1e-6);
                float r2, g2, b2;
                ColorHslToRgb(h, s, l, &r2, &g2, &b2);
                ASSERT_NEAR(r2, r, 2e-5) << r << " " << g << " " << b;
                ASSERT_NEAR(g2, g, 2e-5) << r << " " << g << " " << b;
                ASSERT_NEAR(b2, b, 2e-5) << r << " " << g << " " << b;
            }
        }
    }
}

TEST(ColorHueToChannel, WrapsOnceAndClamps) {
    // t one unit out of range wraps in; p and q outside [0, 1] are clamped.
    EXPECT_EQ(ColorHueToChannel(0.2f, 0.8f, -0.75f), ColorHueToChannel(0.2f, 0.8f, 0.25f));
    EXPECT_EQ(ColorHueToChannel(0.2f, 0.8f, 1.25f), ColorHueToChannel(0.2f, 0.8f, 0.25f));
    EXPECT_EQ(ColorHueToChannel(0.2f, 0.8f, 0.25f), 0.8f);  // 1/6 ≤ t < 1/2: q
    EXPECT_EQ(ColorHueToChannel(0.2f, 0.8f, 0.9f), 0.2f);   // t ≥ 2/3: p
    EXPECT_EQ(ColorHueToChannel(-0.5f, 1.5f, 0.3f), 1.0f);
    EXPECT_EQ(ColorHueToChannel(-0.5f, 1.5f, 0.8f), 0.0f);
    // With p at 0 and q at 1 the edges rise and fall by 6 per unit of t: 6 * 0.5/6 = 0.5 here, and
    // (2/3 - 0.6) * 6 = 0.4 on the last line.
    EXPECT_NEAR(ColorHueToChannel(0, 1, 0.5f / 6), 0.5f, 1e-7);  // rising edge
    EXPECT_NEAR(ColorHueToChannel(0, 1, 0.5f), 1.0f, 1e-5);      // falling edge starts at 1/2...
    EXPECT_NEAR(ColorHueToChannel(0, 1, 0.6f), 0.4f, 1e-5);      // ...and reaches p at 2/3
}

}  // namespace
