// Blending against peer libraries doing the same work on the same images (character dyes and
// composited textures blend every frame):
// - a 256 x 256 A8R8G8B8 image over another against pixman's OVER composite;
// - a 256 x 256 DXT5 image over another (every block of partial alpha, so every block is
//   decoded, blended and encoded) against decoding both with libsquish, pixman's OVER and
//   encoding with stb_dxt (normal mode, alpha included), with no code of ours on the peer's side.
// Counters: Mpix/s and Mblocks/s. Checks: the PSNR of each side's result against the same blend
// computed exactly in floating point from the same inputs (both sides' inputs decoded by
// libsquish for the DXT5 rows).

#include "Engine/Gr/Img/ImgBlt.h"

#include "Support/DxtImages.h"

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include "BenchReport.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 SIDE = DXT_IMAGE_SIDE;
constexpr u32 PIXELS = SIDE * SIDE;
constexpr u32 BLOCKS = PIXELS / 16;

// The photo-like image with alpha from 16 to 239 (source) or the UI-like one (destination).
std::vector<u32> Image(u32 which) {
    std::vector<u32> pixels = DxtTestImage(which);
    std::mt19937 rng(which + 3);
    for (u32& p : pixels)
        p = (p & 0x00FFFFFFu) | ((which ? 255u : 16 + rng() % 224) << 24);
    return pixels;
}

std::vector<u8> Dxt5(const std::vector<u32>& pixels) {
    std::vector<u8> out(PIXELS);
    const Coord2u dims = {SIDE, SIDE};
    void* dest[1] = {out.data()};
    const void* source[1] = {pixels.data()};
    ImgBltImage(dest, nullptr, GR_FORMAT_DXT5, nullptr, source, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &dims, 1, 0,
                nullptr);
    return out;
}

// Source OVER destination (straight alpha, 8-bit channels in the same byte order) exactly.
std::vector<double> ExactOver(const u8* over, const u8* under) {
    std::vector<double> out((size_t)PIXELS * 4);
    for (u32 i = 0; i < PIXELS; ++i) {
        const double sa = over[4 * i + 3] / 255.0, da = under[4 * i + 3] / 255.0;
        const double oa = sa + da * (1 - sa);
        for (u32 c = 0; c < 3; ++c) {
            const double premul = over[4 * i + c] * sa + under[4 * i + c] * da * (1 - sa);
            out[4 * i + c] = oa > 0 ? premul / oa : 0;
        }
        out[4 * i + 3] = oa * 255.0;
    }
    return out;
}

// PSNR in dB of 8-bit channels against the exact result.
std::string Psnr(const u8* got, const std::vector<double>& exact) {
    double sum = 0;
    for (size_t i = 0; i < exact.size(); ++i)
        sum += (got[i] - exact[i]) * (got[i] - exact[i]);
    const double mse = sum / (double)exact.size();
    char text[64];
    std::snprintf(text, sizeof(text), "PSNR %.1f dB against the exact blend", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    return text;
}

void BM_ArgbBlend_Ours(benchmark::State& state) {
    const std::vector<u32> source = Image(0);
    std::vector<u32> dest = Image(1);
    const CImgConverter* blend = ImgBltFindConverter(GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, GR_BLT_BLEND);
    const Coord2u dims = {SIDE, SIDE};
    for (auto _ : state) {
        blend->Convert(reinterpret_cast<u8*>(dest.data()), nullptr, nullptr, SIDE * 4,
                       reinterpret_cast<const u8*>(source.data()), nullptr, SIDE * 4, &dims);
        benchmark::DoNotOptimize(dest.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter((double)PIXELS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // The check, untimed: one blend onto the fresh destination.
    const std::vector<u32> under = Image(1);
    dest = under;
    blend->Convert(reinterpret_cast<u8*>(dest.data()), nullptr, nullptr, SIDE * 4,
                   reinterpret_cast<const u8*>(source.data()), nullptr, SIDE * 4, &dims);
    BenchSetCheck(state, Psnr((const u8*)dest.data(), ExactOver((const u8*)source.data(), (const u8*)under.data())));
}

void BM_ArgbBlend_Pixman(benchmark::State& state) {
    // pixman composites premultiplied colour; the source is premultiplied once, outside the loop.
    std::vector<u32> source = Image(0), dest = Image(1);
    for (u32& p : source) {
        const u32 a = p >> 24;
        u32 out = a << 24;
        for (u32 shift = 0; shift < 24; shift += 8)
            out |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
        p = out;
    }
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, source.data(), SIDE * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, dest.data(), SIDE * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::DoNotOptimize(dest.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter((double)PIXELS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // The check, untimed: one composite onto the fresh (opaque, so also straight) destination.
    const std::vector<u32> under = Image(1);
    dest = under;
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
    pixman_image_unref(dst);
    pixman_image_unref(src);
    const std::vector<u32> straight = Image(0);
    BenchSetCheck(state, Psnr((const u8*)dest.data(), ExactOver((const u8*)straight.data(), (const u8*)under.data())));
}

void BlocksCounter(benchmark::State& state) {
    state.counters["Mblocks/s"] =
        benchmark::Counter((double)BLOCKS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<u8> SquishDecode(const std::vector<u8>& blocks) {
    std::vector<u8> rgba((size_t)PIXELS * 4);
    squish::DecompressImage(rgba.data(), SIDE, SIDE, blocks.data(), squish::kDxt5);
    return rgba;
}

// The exact blend of the two DXT5 images as decoded (RGBA bytes).
std::vector<double> ExactDxt5Blend(const std::vector<u8>& source, const std::vector<u8>& dest) {
    return ExactOver(SquishDecode(source).data(), SquishDecode(dest).data());
}

void BM_Dxt5Blend_Ours(benchmark::State& state) {
    const std::vector<u8> source = Dxt5(Image(0)), start = Dxt5(Image(1));
    std::vector<u8> dest = start;
    const CImgConverter* blend = ImgBltFindConverter(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_BLEND);
    const Coord2u dims = {SIDE, SIDE};
    for (auto _ : state) {
        dest = start;
        blend->Convert(dest.data(), nullptr, nullptr, SIDE * 4, source.data(), nullptr, SIDE * 4, &dims);
        benchmark::DoNotOptimize(dest.data());
    }
    BlocksCounter(state);
    BenchSetCheck(state, Psnr(SquishDecode(dest).data(), ExactDxt5Blend(source, start)));
}

// Decode both with libsquish (RGBA bytes: pixman's a8b8g8r8), OVER, encode with stb_dxt.
void BM_Dxt5Blend_Peers(benchmark::State& state) {
    const std::vector<u8> source = Dxt5(Image(0)), start = Dxt5(Image(1));
    std::vector<u8> dest = start;
    std::vector<u32> over(PIXELS), under(PIXELS);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, SIDE, SIDE, over.data(), SIDE * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, SIDE, SIDE, under.data(), SIDE * 4);
    for (auto _ : state) {
        dest = start;
        squish::DecompressImage(reinterpret_cast<u8*>(over.data()), SIDE, SIDE, source.data(), squish::kDxt5);
        squish::DecompressImage(reinterpret_cast<u8*>(under.data()), SIDE, SIDE, dest.data(), squish::kDxt5);
        // pixman composites premultiplied colour: premultiply, OVER, and back to straight alpha.
        for (u32* image : {over.data(), under.data()})
            for (u32 i = 0; i < PIXELS; ++i) {
                const u32 p = image[i], a = p >> 24;
                u32 out = a << 24;
                for (u32 shift = 0; shift < 24; shift += 8)
                    out |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
                image[i] = out;
            }
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        for (u32 i = 0; i < PIXELS; ++i) {
            const u32 p = under[i], a = p >> 24;
            u32 out = a << 24;
            for (u32 shift = 0; shift < 24 && a; shift += 8)
                out |= std::min(255u, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
            under[i] = out;
        }
        for (u32 by = 0; by < SIDE / 4; ++by)
            for (u32 bx = 0; bx < SIDE / 4; ++bx) {
                u8 block[64];
                for (u32 row = 0; row < 4; ++row)
                    std::memcpy(block + 16 * row, &under[(by * 4 + row) * SIDE + bx * 4], 16);
                stb_compress_dxt_block(dest.data() + 16 * (by * (SIDE / 4) + bx), block, 1, STB_DXT_NORMAL);
            }
        benchmark::DoNotOptimize(dest.data());
    }
    pixman_image_unref(dst);
    pixman_image_unref(src);
    BlocksCounter(state);
    BenchSetCheck(state, Psnr(SquishDecode(dest).data(), ExactDxt5Blend(source, start)));
}

}  // namespace

BENCHMARK(BM_ArgbBlend_Ours)->Name("ImgBltArgbBlend/ours/256");
BENCHMARK(BM_ArgbBlend_Pixman)->Name("ImgBltArgbBlend/pixman/256");
BENCHMARK(BM_Dxt5Blend_Ours)->Name("ImgBltDxt5Blend/ours/256");
BENCHMARK(BM_Dxt5Blend_Peers)->Name("ImgBltDxt5Blend/squish+pixman+stb_dxt/256");
