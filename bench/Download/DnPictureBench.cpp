// One full repaint of the dialog kit's picture control: a 2000 x 1322 picture with an alpha
// channel scaled to cover a 1280 x 800 window and blended onto its 24-bit bitmap, against
// pixman's bilinear OVER composite of the same picture with the same cover transform onto the
// same 24-bit destination. Counter: Mpix/s of the window. Check: PSNR of each result against a
// double-precision bilinear cover of the picture blended onto the same background.

#include "Download/DnDlg.h"
#include "Download/DnImage.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 PIC_W = 2000, PIC_H = 1322;
constexpr u32 WIN_W = 1280, WIN_H = 800;
constexpr u32 WIN_PIXELS = WIN_W * WIN_H;

// Straight RGBA: smooth colour fields with fine detail and an alpha that varies over the picture.
const std::vector<u8>& Picture() {
    static const std::vector<u8> rgba = [] {
        std::vector<u8> out((size_t)PIC_W * PIC_H * 4);
        std::mt19937 rng(11);
        for (u32 y = 0; y < PIC_H; ++y)
            for (u32 x = 0; x < PIC_W; ++x) {
                u8* p = &out[((size_t)y * PIC_W + x) * 4];
                p[0] = (u8)(128 + 100 * std::sin(x * 0.013) + (rng() & 15));
                p[1] = (u8)(128 + 100 * std::cos(y * 0.021) + (rng() & 15));
                p[2] = (u8)((x ^ y) & 0xFF);
                p[3] = (u8)std::clamp(128.0 + 160 * std::sin((x + y) * 0.004), 0.0, 255.0);
            }
        return out;
    }();
    return rgba;
}

const std::vector<u8>& Png() {
    static const std::vector<u8> png = [] {
        std::vector<u8> out;
        stbi_write_png_to_func(
            [](void* context, void* data, int size) {
                auto* bytes = (std::vector<u8>*)context;
                bytes->insert(bytes->end(), (u8*)data, (u8*)data + size);
            },
            &out, PIC_W, PIC_H, 4, Picture().data(), PIC_W * 4);
        return out;
    }();
    return png;
}

// The window's background: a grey ramp, blue-green-red bytes.
std::vector<u8> Background() {
    std::vector<u8> out((size_t)WIN_PIXELS * 3);
    for (u32 y = 0; y < WIN_H; ++y)
        for (u32 x = 0; x < WIN_W; ++x)
            for (u32 c = 0; c < 3; ++c)
                out[((size_t)y * WIN_W + x) * 3 + c] = (u8)((x / 5 + y / 3 + c * 40) & 0xFF);
    return out;
}

// Scale of the cover and the overflow cut on each side.
constexpr double COVER = std::max((double)WIN_W / PIC_W, (double)WIN_H / PIC_H);
const double OFFSET_X = (PIC_W * COVER - WIN_W) / 2, OFFSET_Y = (PIC_H * COVER - WIN_H) / 2;

// The exact result: premultiplied bilinear sample at each pixel centre, blended over the background.
const std::vector<double>& Exact() {
    static const std::vector<double> exact = [] {
        const std::vector<u8>& pic = Picture();
        const std::vector<u8>  bg  = Background();
        std::vector<double> out((size_t)WIN_PIXELS * 3);
        for (u32 y = 0; y < WIN_H; ++y)
            for (u32 x = 0; x < WIN_W; ++x) {
                const double u = (x + 0.5 + OFFSET_X) / COVER - 0.5, v = (y + 0.5 + OFFSET_Y) / COVER - 0.5;
                const double fx = std::floor(u), fy = std::floor(v);
                double acc[4] = {0, 0, 0, 0};
                for (u32 k = 0; k < 4; ++k) {
                    const i32 sx = std::clamp((i32)fx + (i32)(k & 1), 0, (i32)PIC_W - 1);
                    const i32 sy = std::clamp((i32)fy + (i32)(k >> 1), 0, (i32)PIC_H - 1);
                    const double w = ((k & 1) ? u - fx : 1 - (u - fx)) * ((k >> 1) ? v - fy : 1 - (v - fy));
                    const u8* t = &pic[((size_t)sy * PIC_W + sx) * 4];
                    const double a = t[3] / 255.0 * w;
                    for (u32 c = 0; c < 3; ++c)
                        acc[c] += t[c] * a;
                    acc[3] += a;
                }
                for (u32 c = 0; c < 3; ++c) {  // out bytes are blue, green, red
                    const double under = bg[((size_t)y * WIN_W + x) * 3 + c];
                    out[((size_t)y * WIN_W + x) * 3 + c] = acc[2 - c] + under * (1 - acc[3]);
                }
            }
        return out;
    }();
    return exact;
}

std::string Psnr(const std::vector<u8>& got) {
    const std::vector<double>& exact = Exact();
    double sum = 0;
    for (size_t i = 0; i < exact.size(); ++i)
        sum += (got[i] - exact[i]) * (got[i] - exact[i]);
    const double mse = sum / (double)exact.size();
    char text[96];
    std::snprintf(text, sizeof(text), "PSNR %.1f dB against the exact cover and blend",
                  mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    return text;
}

void BM_Repaint_Ours(benchmark::State& state) {
    const std::vector<u8>& png = Png();
    DnCtl* picture = DnCtlPicture(1, {0, 0, WIN_W, WIN_H}, png.data(), (u32)png.size());
    const std::vector<u8> background = Background();
    std::vector<u8> bits = background;
    const DnPaint paint = {bits.data(), nullptr, WIN_W, WIN_H, WIN_W, WIN_H};
    for (auto _ : state) {
        picture->Draw(paint);
        benchmark::DoNotOptimize(bits.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter((double)WIN_PIXELS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    bits = background;
    picture->Draw(paint);
    delete picture;
    BenchSetCheck(state, Psnr(bits));
}

void BM_Repaint_Pixman(benchmark::State& state) {
    // pixman takes premultiplied colour; the picture is premultiplied once, as a decoder would.
    const std::vector<u8>& pic = Picture();
    std::vector<u32> source((size_t)PIC_W * PIC_H);
    for (size_t i = 0; i < source.size(); ++i) {
        const u8* t = &pic[i * 4];
        const u32 a = t[3];
        source[i] = a << 24 | ((t[0] * a + 127) / 255) << 16 | ((t[1] * a + 127) / 255) << 8 | (t[2] * a + 127) / 255;
    }
    const std::vector<u8> background = Background();
    std::vector<u8> bits = background;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, PIC_W, PIC_H, source.data(), PIC_W * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r8g8b8, WIN_W, WIN_H, (uint32_t*)bits.data(), WIN_W * 3);
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    pixman_transform_scale(&transform, nullptr, pixman_double_to_fixed(1 / COVER), pixman_double_to_fixed(1 / COVER));
    pixman_transform_translate(&transform, nullptr, pixman_double_to_fixed(OFFSET_X / COVER),
                               pixman_double_to_fixed(OFFSET_Y / COVER));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, WIN_W, WIN_H);
        benchmark::DoNotOptimize(bits.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter((double)WIN_PIXELS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    bits = background;
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, WIN_W, WIN_H);
    pixman_image_unref(dst);
    pixman_image_unref(src);
    BenchSetCheck(state, Psnr(bits));
}

}  // namespace

BENCHMARK(BM_Repaint_Ours)->Name("DnPictureRepaint/ours/1280x800")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint_Pixman)->Name("DnPictureRepaint/pixman/1280x800")->Unit(benchmark::kMillisecond);
