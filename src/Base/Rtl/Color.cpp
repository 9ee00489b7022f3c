// Colour conversions. Every expression is evaluated in single precision in a fixed order, so
// that a dyed colour comes out the same on every client.
#include "Base/Rtl/Color.h"

#include "Base/Os/Err.h"

void ColorAverageRgb(u32 count, const u8 (*colours)[3], u8 out[3]) {
    ASSERT(count);
    for (u32 channel = 0; channel < 3; ++channel) {
        // Averaging the distances from 255 rounds the mean up, so a faint dye still tints.
        u64 sum = 0;
        for (u32 i = 0; i < count; ++i)
            sum += 255u - colours[i][channel];
        out[channel] = (u8)(255u - sum / count);
    }
}

float ColorHueToChannel(float p, float q, float t) {
    if (t < 0)
        t += 1;
    else if (t > 1)
        t -= 1;
    float v;
    if (6 * t < 1)
        v = p + (q - p) * 6 * t;
    else if (2 * t < 1)
        v = q;
    else if (3 * t < 2)
        v = p + (q - p) * (COLOR_TWO_THIRDS - t) * 6;
    else
        v = p;
    if (v > 1)
        v = 1;
    if (v < 0)
        v = 0;
    return v;
}

void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b) {
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    const float p = 2 * l - q;
    *r = ColorHueToChannel(p, q, h + COLOR_ONE_THIRD);
    *g = ColorHueToChannel(p, q, h);
    *b = ColorHueToChannel(p, q, h - COLOR_ONE_THIRD);
}

void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l) {
    float max = r > g ? r : g;
    max = b > max ? b : max;
    float min = r < g ? r : g;
    min = b < min ? b : min;
    *l = (max + min) / 2;
    const float d = max - min;
    if (d == 0) {
        *h = 0;
        *s = 0;
        return;
    }
    *s = *l < 0.5f ? d / (max + min) : d / (2 - max - min);
    const float dR = ((max - r) / 6 + d / 2) / d;
    const float dG = ((max - g) / 6 + d / 2) / d;
    const float dB = ((max - b) / 6 + d / 2) / d;
    float hue;
    if (r == max)
        hue = dB - dG;
    else if (g == max)
        hue = COLOR_ONE_THIRD + dR - dB;
    else
        hue = COLOR_TWO_THIRDS + dG - dR;
    if (hue < 0)
        hue += 1;
    if (hue > 1)
        hue -= 1;
    *h = hue;
}
