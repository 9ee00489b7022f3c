// Reading BMP, TGA and PSD files against stb_image on the same files (both decode into memory
// of the file's own pixel layout; stb allocates its result each time, as a loader does), and
// writing the own texture format against copying the raw levels.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgQtex.h"

#include "Base/Os/Mem.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 DIM = 1024;

// A photo-like picture: smooth gradients with noise, so that run-length coding finds little.
std::vector<u8> Picture(u32 format) {
    const Coord2u dims{DIM, DIM};
    std::vector<u32> argb((size_t)DIM * DIM);
    std::mt19937 rng(7);
    for (u32 y = 0; y < DIM; ++y)
        for (u32 x = 0; x < DIM; ++x)
            argb[y * DIM + x] = 0xFF000000u | ((x / 4 + (rng() & 3)) & 255) << 16 | ((y / 4) & 255) << 8 | ((x ^ y) & 255);
    std::vector<u8> out(ImgCalcFormatLevelSize(format, &dims, 0));
    void* dest[1] = {out.data()};
    const void* source[1] = {argb.data()};
    ImgBltImage(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &dims, 1, 0, nullptr);
    return out;
}

std::vector<u8> Encode(u32 format, ImgFileWriter write) {
    const Coord2u dims{DIM, DIM};
    std::vector<u8> pixels = Picture(format);
    const void* bits[1] = {pixels.data()};
    TArray<u8> out(65536);
    if (!write(bits, nullptr, format, &dims, 1, &out))
        std::abort();
    std::vector<u8> file(out.begin(), out.end());
    if (write == ImgBmpWritePlain) {
        // stb_image wants the rows right after the header; our writer aligns them to 4 bytes
        // (offset 56). Both read the file moved to offset 54.
        file.erase(file.begin() + 54, file.begin() + 56);
        const u32 size = (u32)file.size(), offset = 54;
        std::memcpy(&file[2], &size, 4);
        std::memcpy(&file[10], &offset, 4);
    }
    return file;
}

using Probe = bool (*)(const void*, u32, u32*, Coord2u*, u32*);
using Reader = bool (*)(const void*, u32, u32, const Coord2u*, u32, void* const*, u32*);

void ReadOurs(benchmark::State& state, u32 format, ImgFileWriter write, Probe probe, Reader read) {
    const std::vector<u8> file = Encode(format, write);
    u32 f, levels;
    Coord2u dims;
    if (!probe(file.data(), (u32)file.size(), &f, &dims, &levels))
        std::abort();
    std::vector<u8> image(ImgCalcFormatLevelSize(f, &dims, 0));
    void* bits[1] = {image.data()};
    for (auto _ : state) {
        probe(file.data(), (u32)file.size(), &f, &dims, &levels);
        bool ok = read(file.data(), (u32)file.size(), f, &dims, 1, bits, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.size());
}

void ReadStb(benchmark::State& state, u32 format, ImgFileWriter write) {
    const std::vector<u8> file = Encode(format, write);
    int x, y, channels;
    size_t bytes = 0;
    for (auto _ : state) {
        stbi_uc* pixels = stbi_load_from_memory(file.data(), (int)file.size(), &x, &y, &channels, 0);
        if (!pixels) {
            state.SkipWithError(stbi_failure_reason());
            return;
        }
        bytes = (size_t)x * y * channels;
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

void BM_BmpOurs(benchmark::State& s) { ReadOurs(s, GR_FORMAT_R8G8B8, ImgBmpWritePlain, ImgBmpProbe, ImgBmpRead); }
void BM_BmpStb(benchmark::State& s) { ReadStb(s, GR_FORMAT_R8G8B8, ImgBmpWritePlain); }
void BM_TgaOurs(benchmark::State& s) { ReadOurs(s, GR_FORMAT_A8R8G8B8, ImgTgaWrite, ImgTgaProbe, ImgTgaRead); }
void BM_TgaStb(benchmark::State& s) { ReadStb(s, GR_FORMAT_A8R8G8B8, ImgTgaWrite); }
void BM_PsdOurs(benchmark::State& s) { ReadOurs(s, GR_FORMAT_A8R8G8B8, ImgPsdWrite, ImgPsdProbe, ImgPsdRead); }
void BM_PsdStb(benchmark::State& s) { ReadStb(s, GR_FORMAT_A8R8G8B8, ImgPsdWrite); }

// A DXT5 texture with its full chain, a quarter of its blocks uniform in alpha or solid in colour.
struct Texture {
    u32 levels;
    void** bits;
    std::vector<u8> raw;  // all levels back to back
};

Texture MakeTexture() {
    const Coord2u dims{DIM, DIM};
    Texture t;
    t.levels = ImgCalcLevelCount(&dims);
    t.bits = ImgMemAlloc(GR_FORMAT_DXT5, &dims, t.levels, nullptr);
    std::mt19937 rng(11);
    for (u32 n = 0; n < t.levels; ++n) {
        const u32 bytes = ImgCalcFormatLevelSize(GR_FORMAT_DXT5, &dims, n);
        u8* level = (u8*)t.bits[n];
        for (u32 i = 0; i < bytes; ++i)
            level[i] = (u8)rng();
        for (u32 b = 0; b < bytes / 16; b += 4) {
            std::memset(level + 16 * b, 0xEE, 2);  // alpha 0 = alpha 1, indices 0: uniform
            std::memset(level + 16 * b + 2, 0, 6);
        }
        t.raw.insert(t.raw.end(), level, level + bytes);
    }
    return t;
}

void BM_QtexWriteOurs(benchmark::State& state) {
    Texture t = MakeTexture();
    const Coord2u dims{DIM, DIM};
    TArray<u8> out(65536);
    for (auto _ : state) {
        out.Clear();
        bool ok = ImgQtexEncode(t.bits, GR_FORMAT_DXT5, &dims, t.levels, "QTEX", &out);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.raw.size());
    MemFree(t.bits);
}

void BM_QtexWriteMemcpy(benchmark::State& state) {
    Texture t = MakeTexture();
    std::vector<u8> out(t.raw.size() + 1024);
    for (auto _ : state) {
        std::memcpy(out.data(), t.raw.data(), t.raw.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.raw.size());
    MemFree(t.bits);
}

}  // namespace

BENCHMARK(BM_BmpOurs)->Name("BmpRead/ours/1024");
BENCHMARK(BM_BmpStb)->Name("BmpRead/stb/1024");
BENCHMARK(BM_TgaOurs)->Name("TgaRead/ours/1024");
BENCHMARK(BM_TgaStb)->Name("TgaRead/stb/1024");
BENCHMARK(BM_PsdOurs)->Name("PsdRead/ours/1024");
BENCHMARK(BM_PsdStb)->Name("PsdRead/stb/1024");
BENCHMARK(BM_QtexWriteOurs)->Name("QtexWrite/ours/1024");
BENCHMARK(BM_QtexWriteMemcpy)->Name("QtexWrite/memcpy/1024");
