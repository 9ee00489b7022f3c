// Reading BMP, TGA and PSD files against stb_image on the same files into the same output (stb's
// layout: red first, rows top-down, in memory allocated for each read as a loader does; the
// check compares both outputs' CRC), and writing the own texture format against the floor of
// copying the raw levels (the check decodes the file again).
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgQtex.h"

#include "Base/Os/Mem.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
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

std::string Check(const std::vector<u8>& pixels, u32 width, u32 height) {
    char text[96];
    std::snprintf(text, sizeof(text), "%ux%u, %zu bytes, crc 0x%08lx", width, height, pixels.size(),
                  crc32(0, pixels.data(), (uInt)pixels.size()));
    return text;
}

// What stb_image makes of the file: its pixels (rows top-down, channels red first) and count.
struct StbImage {
    std::vector<u8> pixels;
    int channels = 0;
};

StbImage StbDecode(const std::vector<u8>& file) {
    int x, y, channels;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), (int)file.size(), &x, &y, &channels, 0);
    StbImage image;
    if (pixels) {
        image.pixels.assign(pixels, pixels + (size_t)x * y * channels);
        image.channels = channels;
        stbi_image_free(pixels);
    }
    return image;
}

// Ours does the work a loader handing the picture to a GL texture does, the same as stb_image:
// read the file into its own pixel layout, then convert it to stb's (red first, rows
// top-down), into memory the loader allocates each time. The output must equal stb's.
void ReadOurs(benchmark::State& state, u32 format, ImgFileWriter write, Probe probe, Reader read) {
    const std::vector<u8> file = Encode(format, write);
    const StbImage stb = StbDecode(file);
    u32 f, levels;
    Coord2u dims;
    if (!probe(file.data(), (u32)file.size(), &f, &dims, &levels) || !(stb.channels == 3 || stb.channels == 4)) {
        state.SkipWithError("the file does not read");
        return;
    }
    const u32 outFormat = stb.channels == 3 ? GR_FORMAT_B8G8R8 : GR_FORMAT_A8B8G8R8;
    std::vector<u8> image(ImgCalcFormatLevelSize(f, &dims, 0));
    std::vector<u8> last;
    void* bits[1] = {image.data()};
    const u32 outBytes = ImgCalcFormatLevelSize(outFormat, &dims, 0);
    for (auto _ : state) {
        probe(file.data(), (u32)file.size(), &f, &dims, &levels);
        bool ok = read(file.data(), (u32)file.size(), f, &dims, 1, bits, nullptr);
        void* dest[1] = {ALLOC(outBytes)};  // uncleared, as stb's malloc
        const void* source[1] = {image.data()};
        ImgBltImage(dest, nullptr, outFormat, nullptr, source, nullptr, f, nullptr, &dims, 1, 0, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        if (last.empty())
            last.assign((const u8*)dest[0], (const u8*)dest[0] + outBytes);
        FREE(dest[0]);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)last.size());
    if (last != stb.pixels)
        state.SkipWithError("output differs from stb_image's");
    BenchSetCheck(state, Check(last, dims.x, dims.y));
}

void ReadStb(benchmark::State& state, u32 format, ImgFileWriter write) {
    const std::vector<u8> file = Encode(format, write);
    int x = 0, y = 0, channels = 0;
    std::vector<u8> last;
    for (auto _ : state) {
        stbi_uc* pixels = stbi_load_from_memory(file.data(), (int)file.size(), &x, &y, &channels, 0);
        if (!pixels) {
            state.SkipWithError(stbi_failure_reason());
            return;
        }
        benchmark::DoNotOptimize(pixels);
        if (last.empty())
            last.assign(pixels, pixels + (size_t)x * y * channels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)last.size());
    BenchSetCheck(state, Check(last, (u32)x, (u32)y));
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
    // The check: the file reads back to the same levels.
    void** back = ImgMemAlloc(GR_FORMAT_DXT5, &dims, t.levels, nullptr);
    std::vector<u8> raw;
    if (ImgQtexRead(out.Ptr(), out.Count(), GR_FORMAT_DXT5, &dims, t.levels, back, nullptr))
        for (u32 n = 0; n < t.levels; ++n)
            raw.insert(raw.end(), (u8*)back[n], (u8*)back[n] + ImgCalcFormatLevelSize(GR_FORMAT_DXT5, &dims, n));
    MemFree(back);
    if (raw != t.raw)
        state.SkipWithError("the file does not read back to its levels");
    BenchSetCheck(state, Check(raw, DIM, DIM));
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
    out.resize(t.raw.size());
    BenchSetCheck(state, Check(out, DIM, DIM));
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
BENCHMARK(BM_QtexWriteMemcpy)->Name("QtexWrite/floor_memcpy/1024");
