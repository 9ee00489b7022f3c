// Fixed test images for the DXT codec's quality test and benchmark: a photo-like picture
// (smooth gradients with grain), UI-like art (flat panels, borders, glyph strokes, button
// gradients) and fine detail (thin lines over noise). Made the same way in every run.
#pragma once

#include "Base/Os/Types.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

// Builds three repeatable 256 by 256 test pictures, cuts them into 4 by 4 blocks and scores how
// far a second image strays from the first. DxtTestImage seeds its own generator from the image
// number and draws one kind of picture per number, packing pixels through DxtImgPack.
// DxtImageBlock then reads blocks out of such an image, and DxtPsnr compares two whole images.
// Nothing is kept between calls, so the same number gives the same picture whatever ran before.
constexpr u32 DXT_IMAGE_SIDE = 256;
constexpr u32 DXT_IMAGES     = 3;
constexpr const char* DXT_IMAGE_NAMES[DXT_IMAGES] = {"photo", "ui", "detail"};

// Clamps before packing, because callers pass sums that can leave 0..255: 300 becomes 255 and -5
// becomes 0. Unclamped, the extra bits would spill into the neighbouring channels.
inline u32 DxtImgPack(int r, int g, int b, int a = 255) {
    auto c = [](int v) { return (u32)(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// A8R8G8B8 pixels, DXT_IMAGE_SIDE squared, row-major.
inline std::vector<u32> DxtTestImage(u32 which) {
    const int side = (int)DXT_IMAGE_SIDE;
    std::vector<u32> img((size_t)side * side);
    std::mt19937 rng(1234 + which);
    // Gives -amp..amp: grain(6) takes a remainder of 0..12 and subtracts 6. The cast to int comes
    // first so that the subtraction can go negative.
    auto grain = [&rng](int amp) { return (int)(rng() % (2 * amp + 1)) - amp; };
    if (which == 0) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                double fx = x / (double)side, fy = y / (double)side;
                double sky = 0.5 + 0.5 * std::sin(fx * 5.1 + fy * 2.3);
                double hill = 0.5 + 0.5 * std::cos(fx * 9.7 - fy * 4.1 + std::sin(fy * 7.0));
                int r = (int)(40 + 170 * sky * fy + 40 * hill) + grain(6);
                int g = (int)(60 + 120 * hill + 50 * fx) + grain(6);
                int b = (int)(200 * (1 - fy) * sky + 30 * hill) + grain(6);
                img[(size_t)y * side + x] = DxtImgPack(r, g, b);
            }
    } else if (which == 1) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                img[(size_t)y * side + x] = DxtImgPack(38, 42, 54);
        // Panels with one-pixel borders, buttons with vertical gradients, and glyph-like strokes.
        for (int p = 0; p < 14; ++p) {
            // x0 reaches 199 and w reaches 75, so a panel can extend past column 255; the loop
            // bound crops it, and its right border is then not drawn.
            int x0 = (int)(rng() % 200), y0 = (int)(rng() % 200);
            int w = 20 + (int)(rng() % 56), h = 12 + (int)(rng() % 40);
            int r = (int)(rng() % 256), g = (int)(rng() % 256), b = (int)(rng() % 256);
            bool button = p % 3 == 0;
            for (int y = y0; y < y0 + h && y < side; ++y)
                for (int x = x0; x < x0 + w && x < side; ++x) {
                    bool border = x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1;
                    // Runs from dark at the top to light at the bottom. With h = 20, row 0 gives
                    // -30, row 10 gives 0 and row 19 gives 27.
                    int shade = button ? (y - y0) * 60 / h - 30 : 0;
                    img[(size_t)y * side + x] =
                        border ? DxtImgPack(230, 220, 180) : DxtImgPack(r + shade, g + shade, b + shade);
                }
        }
        for (int s = 0; s < 400; ++s) {
            // Starts stay at 247 or below and len at 7 or below, so the last pixel is at most 247
            // + 6 = 253 and the write needs no bounds check.
            int x = (int)(rng() % (u32)(side - 8)), y = (int)(rng() % (u32)(side - 8));
            bool across = rng() & 1;
            int len = 2 + (int)(rng() % 6);
            for (int i = 0; i < len; ++i)
                img[(size_t)(y + (across ? 0 : i)) * side + (x + (across ? i : 0))] = DxtImgPack(250, 250, 245);
        }
    } else {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // The wide grain is shared by the three channels and the narrow one is drawn per
                // channel, so the noise is mostly grey with a slight tint.
                int v = 128 + grain(60);
                img[(size_t)y * side + x] = DxtImgPack(v + grain(20), v + grain(20), v + grain(20));
            }
        for (int l = 0; l < 60; ++l) {
            int r = (int)(rng() % 256), g = (int)(rng() % 256), b = (int)(rng() % 256);
            double a = (rng() % 628) / 100.0;
            int x = (int)(rng() % (u32)side), y = (int)(rng() % (u32)side);
            for (int i = 0; i < 120; ++i) {
                // A line starts inside the image but may run out of it in any direction, hence the
                // test of both ends of each axis.
                int px = x + (int)(i * std::cos(a)), py = y + (int)(i * std::sin(a));
                if (px >= 0 && py >= 0 && px < side && py < side)
                    img[(size_t)py * side + px] = DxtImgPack(r, g, b);
            }
        }
    }
    return img;
}

// The 16 pixels of block (bx, by) of a DXT_IMAGE_SIDE square image.
inline void DxtImageBlock(u32 out[16], const std::vector<u32>& img, u32 bx, u32 by) {
    // bx and by count blocks, not pixels, and must be below 64. Block (1, 2) starts at column 4 of
    // row 8.
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out[4 * r + c] = img[(size_t)(4 * by + r) * DXT_IMAGE_SIDE + 4 * bx + c];
}

// Peak signal-to-noise ratio of the colour channels, in dB.
inline double DxtPsnr(const std::vector<u32>& a, const std::vector<u32>& b) {
    // Alpha is left out: the shifts stop at 16. b needs at least as many pixels as a, and a must
    // not be empty.
    double sq = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (u32 s = 0; s < 24; s += 8) {
            double d = (double)((a[i] >> s) & 0xFF) - (double)((b[i] >> s) & 0xFF);
            sq += d * d;
        }
    double mse = sq / (3.0 * (double)a.size());
    // Equal images would divide by zero, so they score a fixed 99. An error of 1 in every channel
    // gives mse 1, about 48.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace
