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

// Times scale(image, src, out, dst) over a fresh random image; items are destination pixels.
template <class Scale>
void RunScale(benchmark::State& state, Coord2u src, Coord2u dst, Scale scale) {
    const std::vector<u32> image = Image(src);
    std::vector<u32> out((size_t)dst.x * dst.y);
    for (auto _ : state) {
        scale(image, src, out, dst);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * dst.x * dst.y);
}

void OurScale(const std::vector<u32>& image, Coord2u src, std::vector<u32>& out, Coord2u dst) {
    ImgScaleLevel(out.data(), &dst, image.data(), &src, 0.5f);
}

void StbScale(const std::vector<u32>& image, Coord2u src, std::vector<u32>& out, Coord2u dst) {
    stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(image.data()), (int)src.x, (int)src.y, 0,
                               reinterpret_cast<unsigned char*>(out.data()), (int)dst.x, (int)dst.y, 0, 4, 3, 0,
                               STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
}

// Halving a square of side arg: the mip-map case.
template <auto Scale>
void BM_Halve(benchmark::State& state) {
    const Coord2u src = {(u32)state.range(0), (u32)state.range(0)};
    RunScale(state, src, {src.x / 2, src.y / 2}, Scale);
}

// Any size to any size: arg is the destination width; 4:3 frames from 640 x 480.
template <auto Scale>
void BM_Scale(benchmark::State& state) {
    RunScale(state, {640, 480}, {(u32)state.range(0), (u32)state.range(0) * 3 / 4}, Scale);
}

}  // namespace

BENCHMARK(BM_Halve<OurScale>)->Name("Halve/ours")->Arg(1024);
BENCHMARK(BM_Halve<StbScale>)->Name("Halve/stb")->Arg(1024);
BENCHMARK(BM_Scale<OurScale>)->Name("Scale/ours")->Arg(1000);
BENCHMARK(BM_Scale<StbScale>)->Name("Scale/stb")->Arg(1000);
