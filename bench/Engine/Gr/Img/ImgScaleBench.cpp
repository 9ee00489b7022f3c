// Cubic image scaling against stb's resizer with the same filter family and tiled edges.
#include "Engine/Gr/Img/ImgScale.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>

#include <random>
#include <vector>

namespace {

std::vector<u32> Image(Coord2u dims) {
    std::mt19937 rng(3);
    std::vector<u32> image((size_t)dims.x * dims.y);
    for (u32& p : image)
        p = rng() | 0xFF000000u;
    return image;
}

// Halving a square of side arg: the mip-map case.
void BM_HalveOurs(benchmark::State& state) {
    const Coord2u src = {(u32)state.range(0), (u32)state.range(0)}, dst = {src.x / 2, src.y / 2};
    const std::vector<u32> image = Image(src);
    std::vector<u32> out((size_t)dst.x * dst.y);
    for (auto _ : state) {
        ImgScaleLevel(out.data(), &dst, image.data(), &src, 0.5f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * dst.x * dst.y);
}

void StbScale(const std::vector<u32>& image, Coord2u src, std::vector<u32>& out, Coord2u dst) {
    stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(image.data()), (int)src.x, (int)src.y, 0,
                               reinterpret_cast<unsigned char*>(out.data()), (int)dst.x, (int)dst.y, 0, 4, 3, 0,
                               STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
}

void BM_HalveStb(benchmark::State& state) {
    const Coord2u src = {(u32)state.range(0), (u32)state.range(0)}, dst = {src.x / 2, src.y / 2};
    const std::vector<u32> image = Image(src);
    std::vector<u32> out((size_t)dst.x * dst.y);
    for (auto _ : state) {
        StbScale(image, src, out, dst);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * dst.x * dst.y);
}

// Any size to any size: arg is the destination width; 4:3 frames from 640 x 480.
void BM_ScaleOurs(benchmark::State& state) {
    const Coord2u src = {640, 480}, dst = {(u32)state.range(0), (u32)state.range(0) * 3 / 4};
    const std::vector<u32> image = Image(src);
    std::vector<u32> out((size_t)dst.x * dst.y);
    for (auto _ : state) {
        ImgScaleLevel(out.data(), &dst, image.data(), &src, 0.5f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * dst.x * dst.y);
}

void BM_ScaleStb(benchmark::State& state) {
    const Coord2u src = {640, 480}, dst = {(u32)state.range(0), (u32)state.range(0) * 3 / 4};
    const std::vector<u32> image = Image(src);
    std::vector<u32> out((size_t)dst.x * dst.y);
    for (auto _ : state) {
        StbScale(image, src, out, dst);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * dst.x * dst.y);
}

}  // namespace

BENCHMARK(BM_HalveOurs)->Name("Halve/ours")->Arg(1024);
BENCHMARK(BM_HalveStb)->Name("Halve/stb")->Arg(1024);
BENCHMARK(BM_ScaleOurs)->Name("Scale/ours")->Arg(1000);
BENCHMARK(BM_ScaleStb)->Name("Scale/stb")->Arg(1000);
