// Cubic image scaling against peers doing the same taps: halving (the mip-map case) against
// OpenCV's cubic resize, which takes 4 taps per axis at any scale as ours does (stb widens its
// filter to 8 taps for a 2:1 reduction); any size to any size against stb's resizer with the
// same filter family and tiled edges (4 taps when enlarging). The filters differ in detail
// (OpenCV's cubic is sharper, its edges are clamped, not tiled), so the check of both rows is
// the PSNR between the two outputs.
#include "BenchReport.h"

#include "Engine/Gr/Img/ImgScale.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stb/stb_image_resize.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<u32> Image(Coord2u dims) {
    std::mt19937 rng(3);
    std::vector<u32> image((size_t)dims.x * dims.y);
    for (u32& p : image)
        p = rng() | 0xFF000000u;
    return image;
}

void OurScale(const std::vector<u32>& image, Coord2u src, std::vector<u32>& out, Coord2u dst) {
    ImgScaleLevel(out.data(), &dst, image.data(), &src, 0.5f);
}

void StbScale(const std::vector<u32>& image, Coord2u src, std::vector<u32>& out, Coord2u dst) {
    stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(image.data()), (int)src.x, (int)src.y, 0,
                               reinterpret_cast<unsigned char*>(out.data()), (int)dst.x, (int)dst.y, 0, 4, 3, 0,
                               STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
}

void CvScale(const std::vector<u32>& image, Coord2u src, std::vector<u32>& out, Coord2u dst) {
    const cv::Mat in((int)src.y, (int)src.x, CV_8UC4, const_cast<u32*>(image.data()));
    cv::Mat       result((int)dst.y, (int)dst.x, CV_8UC4, out.data());
    cv::resize(in, result, result.size(), 0, 0, cv::INTER_CUBIC);
}

using ScaleProc = void (*)(const std::vector<u32>&, Coord2u, std::vector<u32>&, Coord2u);

// PSNR over the colour channels of two images of the same size.
double Psnr(const std::vector<u32>& a, const std::vector<u32>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (u32 shift = 0; shift < 24; shift += 8) {
            const double d = (double)((a[i] >> shift) & 0xFF) - (double)((b[i] >> shift) & 0xFF);
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * (double)a.size());
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Times scale(image, src, out, dst) over a fresh random image; items are destination pixels.
// Both rows of a pair print the PSNR between our output and the peer's.
void RunScale(benchmark::State& state, Coord2u src, Coord2u dst, ScaleProc scale, ScaleProc peer) {
    cv::setNumThreads(1);  // one thread, as ours
    const std::vector<u32> image = Image(src);
    std::vector<u32> out((size_t)dst.x * dst.y);
    for (auto _ : state) {
        scale(image, src, out, dst);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * dst.x * dst.y);
    std::vector<u32> ours(out.size()), theirs(out.size());
    OurScale(image, src, ours, dst);
    peer(image, src, theirs, dst);
    char check[64];
    std::snprintf(check, sizeof(check), "PSNR %.1f dB between ours and the peer", Psnr(ours, theirs));
    BenchSetCheck(state, check);
}

// Halving a square of side arg: the mip-map case.
template <ScaleProc Scale>
void BM_Halve(benchmark::State& state) {
    const Coord2u src = {(u32)state.range(0), (u32)state.range(0)};
    RunScale(state, src, {src.x / 2, src.y / 2}, Scale, CvScale);
}

// Any size to any size: arg is the destination width; 4:3 frames from 640 x 480.
template <ScaleProc Scale>
void BM_Scale(benchmark::State& state) {
    RunScale(state, {640, 480}, {(u32)state.range(0), (u32)state.range(0) * 3 / 4}, Scale, StbScale);
}

}  // namespace

BENCHMARK(BM_Halve<OurScale>)->Name("Halve/ours")->Arg(1024);
BENCHMARK(BM_Halve<CvScale>)->Name("Halve/opencv")->Arg(1024);
BENCHMARK(BM_Scale<OurScale>)->Name("Scale/ours")->Arg(1000);
BENCHMARK(BM_Scale<StbScale>)->Name("Scale/stb")->Arg(1000);
