// Blending against peer libraries doing the same work on the same images (character dyes and
// composited textures blend every frame):
// - a 256 x 256 A8R8G8B8 image over another against pixman's OVER composite;
// - a 256 x 256 DXT5 image over another (every block of partial alpha, so every block is
//   decoded, blended and encoded) against decoding both with libsquish, pixman's OVER and
//   encoding with our block encoder. Counters: Mpix/s and Mblocks/s.

#include "Engine/Gr/Img/ImgBlt.h"

#include "Support/DxtImages.h"

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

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
    pixman_image_unref(dst);
    pixman_image_unref(src);
    state.counters["Mpix/s"] = benchmark::Counter((double)PIXELS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BlocksCounter(benchmark::State& state) {
    state.counters["Mblocks/s"] =
        benchmark::Counter((double)BLOCKS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Dxt5Blend_Ours(benchmark::State& state) {
    const std::vector<u8> source = Dxt5(Image(0)), start = Dxt5(Image(1));
    std::vector<u8> dest = start;
    const CImgConverter* blend = ImgBltFindConverter(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_BLEND);
    const Coord2u dims = {SIDE, SIDE};
    for (auto _ : state) {
        blend->Convert(dest.data(), nullptr, nullptr, SIDE * 4, source.data(), nullptr, SIDE * 4, &dims);
        benchmark::DoNotOptimize(dest.data());
    }
    BlocksCounter(state);
}

// Decode both with libsquish (RGBA bytes: pixman's a8b8g8r8), OVER, encode with our encoder
// (the bytes handed over as A8R8G8B8: red and blue exchanged cost the encoder the same).
void BM_Dxt5Blend_Peers(benchmark::State& state) {
    const std::vector<u8> source = Dxt5(Image(0));
    std::vector<u8> dest = Dxt5(Image(1));
    std::vector<u32> over(PIXELS), under(PIXELS);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, SIDE, SIDE, over.data(), SIDE * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, SIDE, SIDE, under.data(), SIDE * 4);
    const Coord2u dims = {SIDE, SIDE};
    void* encoded[1] = {dest.data()};
    const void* pixels[1] = {under.data()};
    for (auto _ : state) {
        squish::DecompressImage(reinterpret_cast<u8*>(over.data()), SIDE, SIDE, source.data(), squish::kDxt5);
        squish::DecompressImage(reinterpret_cast<u8*>(under.data()), SIDE, SIDE, dest.data(), squish::kDxt5);
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        ImgBltImage(encoded, nullptr, GR_FORMAT_DXT5, nullptr, pixels, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &dims, 1,
                    0, nullptr);
        benchmark::DoNotOptimize(dest.data());
    }
    pixman_image_unref(dst);
    pixman_image_unref(src);
    BlocksCounter(state);
}

}  // namespace

BENCHMARK(BM_ArgbBlend_Ours)->Name("ImgBltArgbBlend/ours/256");
BENCHMARK(BM_ArgbBlend_Pixman)->Name("ImgBltArgbBlend/pixman/256");
BENCHMARK(BM_Dxt5Blend_Ours)->Name("ImgBltDxt5Blend/ours/256");
BENCHMARK(BM_Dxt5Blend_Peers)->Name("ImgBltDxt5Blend/squish+pixman/256");
