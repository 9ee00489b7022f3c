// Pixel conversion against peer libraries doing the same work on the same 1024 x 1024 image:
// A8R8G8B8 into R5G6B5 and into A8B8G8R8 (red first) against pixman's SRC composite and
// libswscale's unscaled conversion, and DXT1 / DXT5 into A8B8G8R8 (the uploads of the GL back
// end) against libsquish's image decoder. Counter: Mpix/s. Check: the CRC of the output; the
// DXT rows also give the largest channel difference from libsquish's decoding (the two round
// the interpolated colours differently).

#include "Engine/Gr/Img/ImgBlt.h"

#include "Support/DxtImages.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <pixman.h>
#include <squish.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Times each conversion on inputs built once and shared, then checks the buffer that the last
// iteration left. Pixels() and Blocks() fill static storage on first use, so rows of the same
// conversion read identical bytes. The small BM_ functions choose formats and pass them to one
// runner per library. Each runner prepares its buffers, loops over the whole image, sets the rate
// counter and records the check after the loop, outside the measured time.
constexpr u32 SIDE = 1024;
constexpr u32 PIXELS = SIDE * SIDE;

// The photo-like test image tiled over the whole side, as A8R8G8B8 words.
const std::vector<u32>& Pixels() {
    static const std::vector<u32> pixels = [] {
        const std::vector<u32> tile = DxtTestImage(0);
        std::vector<u32> out(PIXELS);
        // The fixed seed and the standard's exact definition of mt19937 give the same alpha bytes
        // on each run, which keeps the CRCs comparable between runs.
        std::mt19937 rng(5);
        // Colour wraps at the tile's edge while alpha is drawn anew for each pixel, so the alpha
        // does not repeat with the tile.
        for (u32 y = 0; y < SIDE; ++y)
            for (u32 x = 0; x < SIDE; ++x)
                out[y * SIDE + x] = (tile[(y % DXT_IMAGE_SIDE) * DXT_IMAGE_SIDE + x % DXT_IMAGE_SIDE] & 0x00FFFFFF) |
                                    ((rng() & 0xFF) << 24);
        return out;
    }();
    return pixels;
}

// The image encoded once by our converter.
const std::vector<u8>& Blocks(u32 format) {
    static std::vector<u8> blocks[2];
    // Slot 1 is DXT5 and slot 0 takes every other format, so callers must pass only DXT1 or DXT5.
    // An empty slot means not encoded yet.
    std::vector<u8>& out = blocks[format == GR_FORMAT_DXT5];
    if (out.empty()) {
        const Coord2u dims = {SIDE, SIDE};
        // A 4 x 4 block takes 16 bytes in DXT5, one per pixel (1,048,576 here), and 8 in DXT1,
        // half that (524,288).
        out.resize(format == GR_FORMAT_DXT5 ? PIXELS : PIXELS / 2);
        void* dest[1] = {out.data()};
        const void* source[1] = {Pixels().data()};
        ImgBltImage(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &dims, 1, 0, nullptr);
    }
    return out;
}

std::string Crc(const void* data, size_t bytes) {
    char text[48];
    std::snprintf(text, sizeof(text), "%zu bytes, crc 0x%08lx", bytes, crc32(0, (const u8*)data, (uInt)bytes));
    return text;
}

// libsquish's decoding of the blocks (RGBA bytes), the reference of the DXT rows.
std::vector<u8> SquishImage(u32 format) {
    std::vector<u8> out(PIXELS * 4);
    squish::DecompressImage(out.data(), SIDE, SIDE, Blocks(format).data(), format == GR_FORMAT_DXT5 ? squish::kDxt5 : squish::kDxt1);
    return out;
}

// The buffer's size is not passed: rgba must hold PIXELS * 4 bytes in R, G, B, A order, since the
// loop runs over the whole reference.
std::string DxtCheck(const u8* rgba, u32 format) {
    const std::vector<u8> reference = SquishImage(format);
    // The maximum is taken over all four channels, alpha included: bytes 248 and 255 give 7.
    int most = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        most = std::max(most, std::abs((int)rgba[i] - (int)reference[i]));
    return Crc(rgba, reference.size()) + ", largest difference from libsquish " + std::to_string(most);
}

void Count(benchmark::State& state) {
    // The library multiplies this per-iteration amount by the iteration count and divides by the
    // time: 1.048576 Mpix at 2 ms an iteration shows as about 524.
    state.counters["Mpix/s"] =
        benchmark::Counter((double)PIXELS / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Ours(benchmark::State& state, u32 destFormat, u32 sourceFormat, const void* source, u32 destBytes) {
    const Coord2u dims = {SIDE, SIDE};
    // Sized for 4 bytes per pixel whatever the destination. A 2-byte format needs only the first
    // half, so the CRC below covers PIXELS * destBytes bytes and not the whole vector.
    std::vector<u32> out(PIXELS);
    void* dest[1] = {out.data()};
    const void* sources[1] = {source};
    for (auto _ : state) {
        ImgBltImage(dest, nullptr, destFormat, nullptr, sources, nullptr, sourceFormat, nullptr, &dims, 1, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state);
    if (sourceFormat == GR_FORMAT_DXT1 || sourceFormat == GR_FORMAT_DXT5)
        BenchSetCheck(state, DxtCheck((const u8*)out.data(), sourceFormat));
    else
        BenchSetCheck(state, Crc(out.data(), (size_t)PIXELS * destBytes));
}

void Pixman(benchmark::State& state, pixman_format_code_t destFormat, u32 destBytes) {
    // A private copy, because pixman takes a non-const pointer to the bits and the shared image is
    // const.
    std::vector<u32> source = Pixels();
    std::vector<u8> out(PIXELS * destBytes);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, source.data(), SIDE * 4);
    // The stride is in bytes and pixman wants a multiple of 4: 1024 * 2 = 2048 for the 16-bit
    // format.
    pixman_image_t* dst =
        pixman_image_create_bits(destFormat, SIDE, SIDE, reinterpret_cast<u32*>(out.data()), (int)(SIDE * destBytes));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SIDE, SIDE);
        benchmark::DoNotOptimize(out.data());
    }
    // This releases only the image objects. The pixels belong to the vectors, so out can still be
    // read for the CRC.
    pixman_image_unref(dst);
    pixman_image_unref(src);
    Count(state);
    BenchSetCheck(state, Crc(out.data(), out.size()));
}

void Swscale(benchmark::State& state, AVPixelFormat destFormat, u32 destBytes) {
    // BGRA names the byte order in memory, which is an A8R8G8B8 word on a little-endian machine.
    // Equal source and destination sizes mean that nothing is resampled.
    SwsContext* context = sws_getContext(SIDE, SIDE, AV_PIX_FMT_BGRA, SIDE, SIDE, destFormat, SWS_POINT, nullptr,
                                         nullptr, nullptr);
    if (!context) {
        state.SkipWithError("no libswscale context");
        return;
    }
    std::vector<u8> out(PIXELS * destBytes);
    // Packed formats use only plane 0, so the other pointers and strides stay null and zero.
    const u8* srcPlanes[4] = {reinterpret_cast<const u8*>(Pixels().data()), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {(int)(SIDE * 4), 0, 0, 0};
    u8* dstPlanes[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {(int)(SIDE * destBytes), 0, 0, 0};
    for (auto _ : state) {
        sws_scale(context, srcPlanes, srcStrides, 0, SIDE, dstPlanes, dstStrides);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    Count(state);
    BenchSetCheck(state, Crc(out.data(), out.size()));
}

// The format picks the blocks and the reference while flags picks libsquish's decoder, so the two
// must name the same DXT type.
void Squish(benchmark::State& state, u32 format, int flags) {
    const std::vector<u8>& blocks = Blocks(format);
    std::vector<u8> out(PIXELS * 4);
    for (auto _ : state) {
        squish::DecompressImage(out.data(), SIDE, SIDE, blocks.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state);
    // The reference comes from the same decoder on the same blocks, so this row's largest
    // difference should be 0.
    BenchSetCheck(state, DxtCheck(out.data(), format));
}

void BM_Argb565_Ours(benchmark::State& s) { Ours(s, GR_FORMAT_R5G6B5, GR_FORMAT_A8R8G8B8, Pixels().data(), 2); }
void BM_Argb565_Pixman(benchmark::State& s) { Pixman(s, PIXMAN_r5g6b5, 2); }
void BM_Argb565_Swscale(benchmark::State& s) { Swscale(s, AV_PIX_FMT_RGB565LE, 2); }
void BM_ArgbToAbgr_Ours(benchmark::State& s) { Ours(s, GR_FORMAT_A8B8G8R8, GR_FORMAT_A8R8G8B8, Pixels().data(), 4); }
void BM_ArgbToAbgr_Pixman(benchmark::State& s) { Pixman(s, PIXMAN_a8b8g8r8, 4); }
// RGBA in bytes is the same layout as pixman's a8b8g8r8 word on a little-endian machine, so the
// CRCs of these rows can be compared.
void BM_ArgbToAbgr_Swscale(benchmark::State& s) { Swscale(s, AV_PIX_FMT_RGBA, 4); }
// Blocks() runs while the arguments are evaluated, so the encoding is finished before the timed
// loop starts.
void BM_Dxt1ToAbgr_Ours(benchmark::State& s) {
    Ours(s, GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT1, Blocks(GR_FORMAT_DXT1).data(), 4);
}
void BM_Dxt1ToAbgr_Squish(benchmark::State& s) { Squish(s, GR_FORMAT_DXT1, squish::kDxt1); }
void BM_Dxt5ToAbgr_Ours(benchmark::State& s) {
    Ours(s, GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT5, Blocks(GR_FORMAT_DXT5).data(), 4);
}
void BM_Dxt5ToAbgr_Squish(benchmark::State& s) { Squish(s, GR_FORMAT_DXT5, squish::kDxt5); }

}  // namespace

BENCHMARK(BM_Argb565_Ours)->Name("ImgBltArgbTo565/ours");
BENCHMARK(BM_Argb565_Pixman)->Name("ImgBltArgbTo565/pixman");
BENCHMARK(BM_Argb565_Swscale)->Name("ImgBltArgbTo565/swscale");
BENCHMARK(BM_ArgbToAbgr_Ours)->Name("ImgBltArgbToAbgr/ours");
BENCHMARK(BM_ArgbToAbgr_Pixman)->Name("ImgBltArgbToAbgr/pixman");
BENCHMARK(BM_ArgbToAbgr_Swscale)->Name("ImgBltArgbToAbgr/swscale");
BENCHMARK(BM_Dxt1ToAbgr_Ours)->Name("ImgBltDxt1ToAbgr/ours");
BENCHMARK(BM_Dxt1ToAbgr_Squish)->Name("ImgBltDxt1ToAbgr/squish");
BENCHMARK(BM_Dxt5ToAbgr_Ours)->Name("ImgBltDxt5ToAbgr/ours");
BENCHMARK(BM_Dxt5ToAbgr_Squish)->Name("ImgBltDxt5ToAbgr/squish");
