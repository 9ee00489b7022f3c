// DXT block codec against independent codecs on the fixed test images (0 photo, 1 UI art,
// 2 fine detail; 4096 blocks each): encoding against stb_dxt's normal mode and libsquish's
// range fit (both of a quality like ours), decoding against libsquish. The check of every row
// is the PSNR (dB, colour channels) of its decoded image against the source image.
#include "BenchReport.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtKernel.h"

#include "Support/DxtImages.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <array>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

namespace {

constexpr u32 BLOCKS_ACROSS = DXT_IMAGE_SIDE / 4;
constexpr u32 BLOCKS = BLOCKS_ACROSS * BLOCKS_ACROSS;

struct Image {
    std::vector<u32> pixels;
    std::vector<std::array<u32, 16>> blocks;  // A8R8G8B8, opaque
    std::vector<std::array<u8, 64>> rgba;     // the same blocks as R, G, B, A bytes
};

const Image& TestImage(u32 which) {
    static const std::vector<Image> images = [] {
        std::vector<Image> out(DXT_IMAGES);
        for (u32 i = 0; i < DXT_IMAGES; ++i) {
            out[i].pixels = DxtTestImage(i);
            for (u32 b = 0; b < BLOCKS; ++b) {
                std::array<u32, 16> block;
                DxtImageBlock(block.data(), out[i].pixels, b % BLOCKS_ACROSS, b / BLOCKS_ACROSS);
                std::array<u8, 64> rgba;
                for (u32 j = 0; j < 16; ++j) {
                    rgba[4 * j + 0] = (u8)(block[j] >> 16);
                    rgba[4 * j + 1] = (u8)(block[j] >> 8);
                    rgba[4 * j + 2] = (u8)block[j];
                    rgba[4 * j + 3] = (u8)(block[j] >> 24);
                }
                out[i].blocks.push_back(block);
                out[i].rgba.push_back(rgba);
            }
        }
        return out;
    }();
    return images[which];
}

// PSNR of DXT1 blocks (8 bytes each, in block order) against the image, decoded by our decoder.
double Psnr(const Image& img, const std::vector<u8>& encoded) {
    std::vector<u32> decoded(img.pixels.size());
    for (u32 b = 0; b < BLOCKS; ++b) {
        u32 px[16];
        ImgDxtDecodeBlock(px, encoded.data() + 8 * b, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        for (u32 j = 0; j < 16; ++j)
            decoded[(size_t)(4 * (b / BLOCKS_ACROSS) + j / 4) * DXT_IMAGE_SIDE + 4 * (b % BLOCKS_ACROSS) + j % 4] =
                px[j];
    }
    return DxtPsnr(img.pixels, decoded);
}

void SetPsnr(benchmark::State& state, double psnr) {
    char check[32];
    std::snprintf(check, sizeof(check), "PSNR %.2f dB", psnr);
    BenchSetCheck(state, check);
    state.counters["psnr"] = psnr;
}

// ISA -1: the kernel set the codec picks on this processor.
template <int ISA>
void BM_EncodeOurs(benchmark::State& state) {
    const Image& img = TestImage((u32)state.range(0));
    const DxtIsa isa = ISA < 0 ? DxtIsaBest() : (DxtIsa)ISA;
    if (!DxtIsaSupported(isa)) {
        state.SkipWithError("kernel set not supported here");
        return;
    }
    std::vector<u8> out(8 * BLOCKS);
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b) {
            u32 px[16], words[4], count;
            std::memcpy(px, img.blocks[b].data(), sizeof(px));
            DxtEncodeBlockIsa(isa, words, &count, px, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
            std::memcpy(out.data() + 8 * b, words, 8);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
    SetPsnr(state, Psnr(img, out));
}

template <int MODE>
void BM_EncodeStb(benchmark::State& state) {
    const Image& img = TestImage((u32)state.range(0));
    std::vector<u8> out(8 * BLOCKS);
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b)
            stb_compress_dxt_block(out.data() + 8 * b, img.rgba[b].data(), 0, MODE);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
    SetPsnr(state, Psnr(img, out));
}

void BM_EncodeSquish(benchmark::State& state) {
    const Image& img = TestImage((u32)state.range(0));
    std::vector<u8> out(8 * BLOCKS);
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b)
            squish::Compress(img.rgba[b].data(), out.data() + 8 * b, squish::kDxt1 | squish::kColourRangeFit);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
    SetPsnr(state, Psnr(img, out));
}

// Decoding: the blocks our encoder made of the image, DXT1 and DXT5 layouts.
const std::vector<u8>& Encoded(u32 which, bool dxt5) {
    static std::vector<u8> cache[2][DXT_IMAGES];
    std::vector<u8>& out = cache[dxt5][which];
    if (out.empty()) {
        const Image& img = TestImage(which);
        const u32 bytes = dxt5 ? 16 : 8;
        out.resize(bytes * BLOCKS);
        for (u32 b = 0; b < BLOCKS; ++b) {
            u32 px[16], words[4], count;
            std::memcpy(px, img.blocks[b].data(), sizeof(px));
            for (u32 j = 0; j < 16; ++j)
                px[j] = (px[j] & 0xFFFFFF) | ((u32)(j * 17) << 24);
            ImgDxtEncodeBlock(words, &count, px, dxt5 ? DXT_ALPHA_ENC_INTERPOLATED : DXT_ALPHA_ENC_1BIT,
                              DXT_COLOR_STRAIGHT);
            std::memcpy(out.data() + bytes * b, words, bytes);
        }
    }
    return out;
}

// Times decode(block) over every encoded block of the image; items are blocks.
// decode(block) leaves the block's pixels as R, G, B, A bytes in its rgba argument.
template <bool DXT5, class Decode>
void RunDecode(benchmark::State& state, Decode decode) {
    const u32 which = (u32)state.range(0);
    const std::vector<u8>& blocks = Encoded(which, DXT5);
    const u32 bytes = DXT5 ? 16 : 8;
    u8 rgba[64];
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b) {
            decode(blocks.data() + bytes * b, rgba);
            benchmark::DoNotOptimize(rgba);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BLOCKS);
    // The check: the decoded image's colours against the source image, over the pixels the
    // decoder left opaque (a DXT1 block in three-colour mode makes some transparent, and the
    // decoders differ in the colour they give those), with the count of transparent ones.
    const Image& img = TestImage(which);
    std::vector<u32> decoded(img.pixels.size());
    u32 transparent = 0;
    for (u32 b = 0; b < BLOCKS; ++b) {
        decode(blocks.data() + bytes * b, rgba);
        for (u32 j = 0; j < 16; ++j) {
            const size_t at = (size_t)(4 * (b / BLOCKS_ACROSS) + j / 4) * DXT_IMAGE_SIDE + 4 * (b % BLOCKS_ACROSS) + j % 4;
            decoded[at] = 0xFF000000u | (u32)rgba[4 * j] << 16 | (u32)rgba[4 * j + 1] << 8 | rgba[4 * j + 2];
            if (!DXT5 && rgba[4 * j + 3] < 128) {
                decoded[at] = img.pixels[at];
                ++transparent;
            }
        }
    }
    char check[64];
    std::snprintf(check, sizeof(check), "PSNR %.2f dB, %u transparent", DxtPsnr(img.pixels, decoded), transparent);
    BenchSetCheck(state, check);
}

template <bool DXT5>
void BM_DecodeOurs(benchmark::State& state) {
    u32 px[16];
    RunDecode<DXT5>(state, [&](const u8* block, u8* rgba) {
        ImgDxtDecodeBlock(px, block, DXT5 ? DXT_ALPHA_ENC_INTERPOLATED : DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        // Our pixels are A8R8G8B8 words; the peer writes R, G, B, A bytes. Only the word is
        // timed: the check's conversion follows.
        benchmark::DoNotOptimize(px);
        for (u32 j = 0; j < 16; ++j) {
            rgba[4 * j]     = (u8)(px[j] >> 16);
            rgba[4 * j + 1] = (u8)(px[j] >> 8);
            rgba[4 * j + 2] = (u8)px[j];
            rgba[4 * j + 3] = (u8)(px[j] >> 24);
        }
    });
}

template <bool DXT5>
void BM_DecodeSquish(benchmark::State& state) {
    RunDecode<DXT5>(state, [&](const u8* block, u8* rgba) { squish::Decompress(rgba, block, DXT5 ? squish::kDxt5 : squish::kDxt1); });
}

}  // namespace

BENCHMARK(BM_EncodeOurs<-1>)->Name("DxtEncode/ours")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_EncodeStb<STB_DXT_NORMAL>)->Name("DxtEncode/stb")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_EncodeSquish)->Name("DxtEncode/squish_rangefit")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_EncodeOurs<DXT_ISA_GENERIC>)->Name("DxtEncodeGeneric/ours")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_EncodeStb<STB_DXT_NORMAL>)->Name("DxtEncodeGeneric/stb")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_DecodeOurs<false>)->Name("DxtDecode/ours")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_DecodeSquish<false>)->Name("DxtDecode/squish")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_DecodeOurs<true>)->Name("Dxt5Decode/ours")->DenseRange(0, DXT_IMAGES - 1);
BENCHMARK(BM_DecodeSquish<true>)->Name("Dxt5Decode/squish")->DenseRange(0, DXT_IMAGES - 1);
