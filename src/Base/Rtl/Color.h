// Colour conversions for item colours and dyes.
//
//   ColorAverageRgb    mean of byte colours, rounded up (mixing dyes)
//   ColorHslToRgb      hue, saturation, lightness to red, green, blue
//   ColorRgbToHsl      red, green, blue to hue, saturation, lightness
//   ColorHueToChannel  one channel of ColorHslToRgb
//
// Float channels lie in 0 to 1; a hue of 0 and of 1 is the same hue. Where the conversions
// need thirds they use the single-precision six-digit values COLOR_ONE_THIRD and
// COLOR_TWO_THIRDS, not exact thirds, so that results match stored colours bit for bit.
#pragma once

#include "Base/Os/Types.h"

constexpr float COLOR_ONE_THIRD  = 0.333333f;
constexpr float COLOR_TWO_THIRDS = 0.666666f;

// out[c] := 255 − floor(Σ(255 − colours[i][c]) / count) per channel; asserts "count".
void ColorAverageRgb(u32 count, const u8 (*colours)[3], u8 out[3]);

void  ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b);
void  ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l);
float ColorHueToChannel(float p, float q, float t);  // t may lie one unit outside [0, 1]; result in [0, 1]
