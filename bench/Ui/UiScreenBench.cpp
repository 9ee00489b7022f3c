// The screenshot's work on one 1920 x 1080 frame, as the program does it: the GL back end's
// read-back (RGBA rows, the bottom row first) handed as it lies to the core's read-back
// completion (here through the recording back end), which converts it into the shot's zeroed
// X8R8G8B8 buffer the right way up in one pass, then the JPEG at quality 95 encoded into memory
// by the image writer as the file writer does — against libjpeg-turbo's own jpeg_write_scanlines
// on the same read-back with the same settings, handed the rows bottom-up in its RGBX input
// space (the least any encoder of that buffer must do). Each side's output is decoded and
// compared with the frame the right way up (PSNR), and both must be the same bytes (CRC).
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Record/GrRecord.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cmath>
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

// The decoded file against the frame the right way up: PSNR over the three colours in dB, or a
// note of what does not match.
std::string ScreenCompare(const u8* file, size_t bytes) {
    jpeg_decompress_struct dinfo;
    jpeg_error_mgr         error;
    dinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, file, (unsigned long)bytes);
    jpeg_read_header(&dinfo, TRUE);
    dinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&dinfo);
    std::string note;
    if (dinfo.output_width != WIDTH || dinfo.output_height != HEIGHT || dinfo.output_components != 3)
        note = "decoded size differs";
    std::vector<u8> row((size_t)dinfo.output_width * dinfo.output_components);
    const std::vector<u8>& frame = ReadBack();
    double                 squares = 0;
    while (dinfo.output_scanline < dinfo.output_height) {
        const u32 y = dinfo.output_scanline;
        JSAMPROW  rows[1] = {row.data()};
        jpeg_read_scanlines(&dinfo, rows, 1);
        if (!note.empty())
            continue;
        const u8* source = &frame[(size_t)(HEIGHT - 1 - y) * WIDTH * 4];
        for (u32 x = 0; x < WIDTH; ++x)
            for (u32 c = 0; c < 3; ++c) {
                const double d = (double)row[x * 3 + c] - source[x * 4 + c];
                squares += d * d;
            }
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    if (!note.empty())
        return note;
    const double mse = squares / ((double)WIDTH * HEIGHT * 3);
    char text[48];
    std::snprintf(text, sizeof(text), "%.1f dB", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
    return text;
}

std::string Check(const std::vector<u8>& file) {
    char text[80];
    std::snprintf(text, sizeof(text), "%zu bytes, crc 0x%08lx, ", file.size(), crc32(0, file.data(), (uInt)file.size()));
    return text + ScreenCompare(file.data(), file.size());
}

void BM_ShotOurs(benchmark::State& state) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    const std::vector<u8>& readBack = ReadBack();
    std::vector<u8>        back(readBack.size());  // the buffer glReadPixels fills
    // What the GL back end hands the completion: the top row, which GL read last, and a
    // negative pitch.
    GrRecordSetReadPixels(back.data() + (size_t)(HEIGHT - 1) * WIDTH * 4, GR_FORMAT_A8B8G8R8, WIDTH, HEIGHT,
                          -(i32)(WIDTH * 4));
    const u32       dims[2] = {WIDTH, HEIGHT};
    TArray<u8>      out;
    std::vector<u8> last;
    for (auto _ : state) {
        std::memcpy(back.data(), readBack.data(), back.size());
        std::vector<u32> shot((size_t)WIDTH * HEIGHT);  // as the screenshot makes it, zeroed
        GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, shot.data());
        const void* level[1] = {shot.data()};
        if (!GrImageWriteMemory(&out, u"jpg", level, nullptr, GR_FORMAT_X8R8G8B8, dims, 1)) {
            state.SkipWithError("the JPEG was not written");
            break;
        }
        benchmark::DoNotOptimize(out.Ptr());
        GrRecordClearBlocks();
        if (last.empty())
            last.assign(out.begin(), out.end());
    }
    HandleClose(device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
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
