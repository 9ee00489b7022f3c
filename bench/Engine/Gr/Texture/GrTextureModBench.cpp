// A blending blit of one 256 x 256 A8R8G8B8 texture over another through the texture changes
// (every level of the chain blended, the change recorded for the back ends) against pixman's
// OVER composite of the same nine levels. Counter: Mpix/s over the whole chain.

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 SIDE   = 256;
// Runs down to 1 x 1, as 256 >> 8 = 1. A tenth level would have side 0, so this has to change
// together with SIDE.
constexpr u32 LEVELS = 9;

u32 LevelSide(u32 level) {
    return SIDE >> level;
}

// 65,536 + 16,384 + ... + 4 + 1 = 87,381 pixels.
double ChainPixels() {
    double pixels = 0;
    for (u32 level = 0; level < LEVELS; ++level)
        pixels += (double)LevelSide(level) * LevelSide(level);
    return pixels;
}

// Every level of a chain: straight-alpha pixels, translucent (16 .. 239) for the source, opaque
// for the destination.
std::vector<std::vector<u32>> Chain(bool source) {
    // Fixed seeds give both rows the same pixels. No source alpha is 0 or 255, so no pixel can be
    // skipped or simply copied.
    std::mt19937 random(source ? 5 : 9);
    std::vector<std::vector<u32>> levels(LEVELS);
    for (u32 level = 0; level < LEVELS; ++level) {
        levels[level].resize(LevelSide(level) * LevelSide(level));
        for (u32& p : levels[level])
            p = ((u32)random() & 0x00FFFFFFu) | ((source ? 16 + random() % 224 : 255u) << 24);
    }
    return levels;
}

HGrTexture Texture(const std::vector<std::vector<u32>>& chain) {
    const u32 dims[2] = {SIDE, SIDE};
    // The allocation is used as a table of level pointers, largest level first. It is not freed
    // here, since the ownership flag below hands it to the texture.
    void**    bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, LEVELS, nullptr);
    for (u32 level = 0; level < LEVELS; ++level)
        std::copy(chain[level].begin(), chain[level].end(), (u32*)bits[level]);
    return GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, LEVELS,
                           GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

void Counter(benchmark::State& state) {
    // The library multiplies this by the iteration count and divides by the time, so the value is
    // for one blit: 0.087381 Mpix.
    state.counters["Mpix/s"] =
        benchmark::Counter(ChainPixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BlendBlt_Ours(benchmark::State& state) {
    GrTextureSetFrameBudget(false);  // every blit runs at once
    HGrTexture source = Texture(Chain(true)), dest = Texture(Chain(false));
    const u32  pos[2] = {0, 0};
    for (auto _ : state) {
        // Each blit blends over the result of the one before; the destination is not reset between
        // iterations.
        GrTextureCopy(dest, pos, source, GR_BLT_BLEND);
        benchmark::DoNotOptimize(IGrTexture2dData(IGrTextureFromHandle(dest))->m_bits);
    }
    // The only pixel of the 1 x 1 level, read before the handles are closed because it lies in the
    // texture's own memory.
    const u32 corner = ((const u32*)IGrTexture2dData(IGrTextureFromHandle(dest))->m_bits[LEVELS - 1])[0];
    BenchSetCheck(state, std::string("last level opaque: ") + ((corner >> 24) == 255 ? "yes" : "no"));
    HandleClose(source);
    HandleClose(dest);
    // The budget switch outlives this function, so it is turned back on for whatever runs next.
    GrTextureSetFrameBudget(true);
    IGrTextureResetFrameCost();
    Counter(state);
}

void BM_BlendBlt_Pixman(benchmark::State& state) {
    // pixman composites premultiplied colour; the source is premultiplied once, outside the loop.
    std::vector<std::vector<u32>> source = Chain(true), dest = Chain(false);
    std::vector<pixman_image_t*>  src, dst;
    for (u32 level = 0; level < LEVELS; ++level) {
        for (u32& p : source[level]) {
            const u32 a   = p >> 24;
            u32       out = a << 24;
            // Adding 127 before the division rounds to nearest: colour 200 at alpha 128 gives
            // (25,600 + 127) / 255 = 100. The opaque destination needs no such step, as alpha 255
            // leaves colours unchanged.
            for (u32 shift = 0; shift < 24; shift += 8)
                out |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
            p = out;
        }
        const int side = (int)LevelSide(level);
        // pixman works directly in the vectors' memory, so they must not be resized while the
        // images exist. The stride is in bytes: 1,024 for the top level.
        src.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, source[level].data(), side * 4));
        dst.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, dest[level].data(), side * 4));
    }
    for (auto _ : state) {
        for (u32 level = 0; level < LEVELS; ++level) {
            const int side = (int)LevelSide(level);
            pixman_image_composite32(PIXMAN_OP_OVER, src[level], nullptr, dst[level], 0, 0, 0, 0, 0, 0, side, side);
        }
        benchmark::DoNotOptimize(dest[0].data());
    }
    // OVER keeps an opaque destination opaque: source alpha 100 gives 100 + 155 = 255.
    BenchSetCheck(state, std::string("last level opaque: ") + ((dest[LEVELS - 1][0] >> 24) == 255 ? "yes" : "no"));
    for (u32 level = 0; level < LEVELS; ++level) {
        // Drops the image objects only; the pixels still belong to the vectors.
        pixman_image_unref(dst[level]);
        pixman_image_unref(src[level]);
    }
    Counter(state);
}

}  // namespace

BENCHMARK(BM_BlendBlt_Ours)->Name("GrTextureBlendBlt/ours/256");
BENCHMARK(BM_BlendBlt_Pixman)->Name("GrTextureBlendBlt/pixman/256");
