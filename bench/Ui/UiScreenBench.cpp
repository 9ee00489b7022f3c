// The screenshot's work on one 1920 x 1080 frame: the back end's read-back (RGBA rows bottom-up)
// flipped and converted to the shot's X8R8G8B8 as the core's read-back completion does, then
// encoded as JPEG at quality 95 — against libjpeg-turbo's own jpeg_write_scanlines on the same
// read-back with the same settings, handed the rows bottom-up in its RGBX input space (the least
// any encoder of that buffer must do). Both outputs must be the same bytes (checked by CRC).
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 WIDTH = 1920, HEIGHT = 1080;

// A rendered frame as glReadPixels returns it: RGBA bytes, the bottom row first. Smooth shading
// with noise and a few flat panels, as a game frame with its interface has.
const std::vector<u8>& ReadBack() {
    static const std::vector<u8> s_pixels = [] {
        std::vector<u8> pixels((size_t)WIDTH * HEIGHT * 4);
        std::mt19937    rng(11);
        for (u32 y = 0; y < HEIGHT; ++y) {
            for (u32 x = 0; x < WIDTH; ++x) {
                u8* p = &pixels[((size_t)y * WIDTH + x) * 4];
                const bool panel = (x / 240 + y / 180) % 5 == 0;
                p[0] = panel ? 40 : (u8)((x / 8 + (rng() & 7)) & 255);
                p[1] = panel ? 44 : (u8)((y / 5 + (rng() & 3)) & 255);
                p[2] = panel ? 60 : (u8)(((x + y) / 12) & 255);
                p[3] = 255;
            }
        }
        return pixels;
    }();
    return s_pixels;
}

std::string Check(const std::vector<u8>& file) {
    char text[80];
    std::snprintf(text, sizeof(text), "%zu bytes, crc 0x%08lx", file.size(), crc32(0, file.data(), (uInt)file.size()));
    return text;
}

void BM_ShotOurs(benchmark::State& state) {
    const std::vector<u8>& readBack = ReadBack();
    std::vector<u8>        back(readBack.size());
    std::vector<u32>       shot((size_t)WIDTH * HEIGHT);
    std::vector<u8>        last;
    const u32              dims[2] = {WIDTH, HEIGHT};
    const Coord2u          size = {WIDTH, HEIGHT};
    for (auto _ : state) {
        std::memcpy(back.data(), readBack.data(), back.size());  // the buffer glReadPixels fills
        void* levels[1] = {back.data()};
        GrImageFlip(levels, GR_FORMAT_A8B8G8R8, dims, 1, GR_IMAGE_FLIP_VERTICAL);
        void* const       dest[1] = {shot.data()};
        const void* const source[1] = {back.data()};
        ImgBltImage(dest, nullptr, GR_FORMAT_A8R8G8B8, nullptr, source, nullptr, GR_FORMAT_A8B8G8R8, nullptr, &size, 1,
                    0, nullptr);
        const void* bits[1] = {shot.data()};
        TArray<u8>  out(1 << 20);
        if (!ImgJpegWrite(bits, nullptr, GR_FORMAT_X8R8G8B8, &size, 1, &out)) {
            state.SkipWithError("the JPEG was not written");
            return;
        }
        benchmark::DoNotOptimize(out.Count());
        if (last.empty())
            last.assign(out.begin(), out.end());
    }
    BenchSetCheck(state, Check(last));
}

void BM_ShotLibjpeg(benchmark::State& state) {
    const std::vector<u8>& readBack = ReadBack();
    std::vector<u8>        back(readBack.size());
    std::vector<u8>        last;
    for (auto _ : state) {
        std::memcpy(back.data(), readBack.data(), back.size());
        jpeg_compress_struct cinfo;
        jpeg_error_mgr       error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long  bytes = 0;
        jpeg_mem_dest(&cinfo, &buffer, &bytes);
        cinfo.image_width = WIDTH;
        cinfo.image_height = HEIGHT;
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_RGBX;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 95, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = back.data() + (size_t)(HEIGHT - 1 - cinfo.next_scanline) * WIDTH * 4;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(buffer);
        if (last.empty())
            last.assign(buffer, buffer + bytes);
        std::free(buffer);
    }
    BenchSetCheck(state, Check(last));
}

}  // namespace

BENCHMARK(BM_ShotOurs)->Name("Screenshot/ours/1920x1080")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShotLibjpeg)->Name("Screenshot/libjpeg-turbo/1920x1080")->Unit(benchmark::kMillisecond);
