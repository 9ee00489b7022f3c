#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMip.h"

#include "BltImages.h"

#include <gtest/gtest.h>

#include <squish.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

u32 BltDxtChan(u32 p, u32 shift) { return (p >> shift) & 0xFF; }

// A block's bytes from its words, in memory order.
std::vector<u8> BltDxtBlock(std::initializer_list<u32> words) {
    std::vector<u8> out;
    for (u32 w : words)
        for (u32 i = 0; i < 4; ++i)
            out.push_back((u8)(w >> (8 * i)));
    return out;
}

// Interpolated alpha block words: endpoints and one index for all 16 pixels.
std::pair<u32, u32> AlphaWords(u32 a0, u32 a1, u32 index) {
    u64 bits = 0;
    for (u32 j = 0; j < 16; ++j)
        bits |= (u64)index << (3 * j);
    const u64 block = a0 | (a1 << 8) | (bits << 16);
    return {(u32)block, (u32)(block >> 32)};
}

// Decodes a block image of `format` into A8R8G8B8 pixels through the registered converter.
std::vector<u32> BltDxtDecode(u32 format, const u8* blocks, Coord2u dims, u32 dest = GR_FORMAT_A8R8G8B8) {
    const CImgConverter* c = ImgBltFindConverter(dest, format, 0);
    EXPECT_NE(c, nullptr);
    std::vector<u32> out(dims.x * dims.y, 0xDEADBEEF);
    u32 pitch[1];
    ImgBltCalcPitches(format, dims.x, 1, pitch);
    c->Convert(reinterpret_cast<u8*>(out.data()), nullptr, nullptr, (i32)(dims.x * 4), blocks, nullptr, (i32)pitch[0],
               &dims);
    return out;
}
std::vector<u32> Decode4x4(u32 format, const std::vector<u8>& block) { return BltDxtDecode(format, block.data(), {4, 4}); }

// ---- Decoding ------------------------------------------------------------------------------

TEST(ImgBltDxtDecode, PalettesAlphaAndColourModes) {
    const u32 ramp = 0xE4;  // pixels 0..3 take indices 0, 1, 2, 3
    auto four = Decode4x4(GR_FORMAT_DXT1, BltDxtBlock({0x0000FFFF, ramp}));
    EXPECT_EQ(four[0], 0xFFFFFFFFu);
    EXPECT_EQ(four[1], 0xFF000000u);
    EXPECT_EQ(four[2], 0xFFAAAAAAu);
    EXPECT_EQ(four[3], 0xFF555555u);
    auto three = Decode4x4(GR_FORMAT_DXT1, BltDxtBlock({0xFFFF0000, ramp}));
    EXPECT_EQ(three[2], 0xFF808080u);
    EXPECT_EQ(three[3], 0x00808080u);  // transparent, keeping the average colour
    // 16-byte blocks use three colours too, and index 3 takes its alpha from the alpha block.
    auto [w0, w1] = AlphaWords(90, 90, 0);
    EXPECT_EQ(Decode4x4(GR_FORMAT_DXT5, BltDxtBlock({w0, w1, 0xFFFF0000, ramp}))[3], 0x5A808080u);
    EXPECT_EQ(Decode4x4(GR_FORMAT_DXT3, BltDxtBlock({0x00007000, 0, 0xFFFF0000, ramp}))[3], 0x77808080u);

    // Interpolated alpha through DXTA (white with the alpha).
    const u32 eight[] = {255, 0, 219, 182, 146, 109, 73, 36}, six[] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (u32 k = 0; k < 8; ++k) {
        auto [a0, a1] = AlphaWords(255, 0, k);
        EXPECT_EQ(Decode4x4(GR_FORMAT_DXTA, BltDxtBlock({a0, a1}))[7], (eight[k] << 24) | 0xFFFFFF) << k;
        auto [b0, b1] = AlphaWords(0, 255, k);
        EXPECT_EQ(Decode4x4(GR_FORMAT_DXTA, BltDxtBlock({b0, b1}))[7], (six[k] << 24) | 0xFFFFFF) << k;
    }

    // Premultiplied formats decode as their straight twins made straight: (128, 64, 0) with
    // alpha 136 becomes (240, 120, 0); alpha 0 keeps the colour.
    EXPECT_EQ(ImgBltStraight(0x88804000u), 0x88F07800u);
    EXPECT_EQ(ImgBltStraight(0x00804000u), 0x00804000u);
    EXPECT_EQ(ImgBltStraight(0x64C86400u), 0x64FFFF00u);
    std::mt19937 rng(30);
    for (u32 round = 0; round < 200; ++round) {
        std::vector<u8> block(16);
        for (u8& b : block)
            b = (u8)rng();
        const std::vector<u32> d3 = Decode4x4(GR_FORMAT_DXT3, block), d2 = Decode4x4(GR_FORMAT_DXT2, block);
        const std::vector<u32> d5 = Decode4x4(GR_FORMAT_DXT5, block), d4 = Decode4x4(GR_FORMAT_DXT4, block);
        for (u32 j = 0; j < 16; ++j) {
            ASSERT_EQ(d2[j], ImgBltStraight(d3[j]));
            ASSERT_EQ(d4[j], ImgBltStraight(d5[j]));
        }
    }
    const u32 index2 = 0xAAAAAAAA;
    // DXTL: colour (255, 128, 0) scaled by brightness 128.
    auto [l0, l1] = AlphaWords(128, 128, 0);
    EXPECT_EQ(Decode4x4(GR_FORMAT_DXTL, BltDxtBlock({l0, l1, 0xFBE0FC00, index2}))[0], 0xFF804000u);
    // DXTN: the alpha value goes to red, alpha is opaque; with red first it stays in alpha.
    auto [n0, n1] = AlphaWords(200, 200, 0);
    const u32 green48blue57 = (12u << 5) | 7u;
    EXPECT_EQ(Decode4x4(GR_FORMAT_DXTN, BltDxtBlock({n0, n1, green48blue57, 0}))[0], 0xFFC83039u);
    EXPECT_EQ(BltDxtDecode(GR_FORMAT_DXTN, BltDxtBlock({n0, n1, green48blue57, 0}).data(), {4, 4}, GR_FORMAT_A8B8G8R8)[0],
              0xC8393000u);
}

TEST(ImgBltDxtDecode, DirectPairsOfTheFourColourBlock) {
    const std::vector<u8> block = BltDxtBlock({0x0000FFFF, 0xE4});
    const Coord2u one = {4, 1};
    struct Row {
        u32 dest;
        std::vector<u8> bytes;
    };
    const Row rows[] = {
        {GR_FORMAT_L8, {255, 0, 170, 85}},
        {GR_FORMAT_A8, {255, 255, 255, 255}},
        {GR_FORMAT_R5G6B5, {0xFF, 0xFF, 0, 0, 0x55, 0xAD, 0xAA, 0x52}},
        {GR_FORMAT_B8G8R8, {255, 255, 255, 0, 0, 0, 170, 170, 170, 85, 85, 85}},
    };
    for (const Row& r : rows) {
        std::vector<u8> out(r.bytes.size() + 4, 0xEE);
        ImgBltFindConverter(r.dest, GR_FORMAT_DXT1, 0)->Convert(out.data(), nullptr, nullptr, 64, block.data(), nullptr,
                                                                8, &one);
        EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + (long)r.bytes.size()), r.bytes) << r.dest;
        EXPECT_EQ(out.back(), 0xEE);
    }
    // A transparent pixel shows the luminance of its block's average colour.
    std::vector<u8> l8(4);
    ImgBltFindConverter(GR_FORMAT_L8, GR_FORMAT_DXT1, 0)
        ->Convert(l8.data(), nullptr, nullptr, 4, BltDxtBlock({0xFFFF0000, 0xE4}).data(), nullptr, 8, &one);
    EXPECT_EQ(l8[3], 128);
}

TEST(ImgBltDxtDecode, PartialBlocksWriteOnlyInside) {
    std::mt19937 rng(31);
    for (u32 format : {GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_FORMAT_DXTA}) {
        std::vector<u8> block(16);
        for (u8& b : block)
            b = (u8)rng();
        const std::vector<u32> whole = Decode4x4(format, block);
        for (u32 w = 1; w <= 3; ++w)
            for (u32 h = 1; h <= 3; ++h) {
                std::vector<u32> out(16, 0x12345678);
                const Coord2u dims = {w, h};
                ImgBltFindConverter(GR_FORMAT_A8R8G8B8, format, 0)
                    ->Convert(reinterpret_cast<u8*>(out.data()), nullptr, nullptr, 16, block.data(), nullptr, 16, &dims);
                for (u32 j = 0; j < 16; ++j)
                    EXPECT_EQ(out[j], (j % 4 < w && j / 4 < h) ? whole[j] : 0x12345678u) << w << "x" << h << " " << j;
            }
    }
}

TEST(ImgBltDxtDecode, ImageLevelsBelowOneBlockPassTheirRealSize) {
    // A 2 x 2 DXT1 image: the converter gets {2, 2}, then {1, 1}; the guards behind the 2 x 2
    // and 1 x 1 destination levels catch a kernel handed whole blocks.
    std::mt19937 rng(32);
    BltImage source(GR_FORMAT_DXT1, {2, 2}, 2), dest(GR_FORMAT_A8R8G8B8, {2, 2}, 2);
    source.Randomise(rng);
    EXPECT_EQ(BltWhole(dest, source), 1u);
    EXPECT_TRUE(dest.GuardsIntact());
    for (u32 k = 0; k < 2; ++k) {
        const std::vector<u32> whole = Decode4x4(GR_FORMAT_DXT1, std::vector<u8>(source.bits[k].begin(), source.bits[k].begin() + 8));
        const u32 side = 2 >> k;
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x)
                EXPECT_EQ(BltLoad32(&dest.bits[k][4 * (y * side + x)]), whole[y * 4 + x]);
    }
}

// libsquish decodes the same images within one step per channel; it reads 16-byte blocks in
// four-colour mode only (so those are made four-colour) and blacks out transparent DXT1 pixels.
TEST(ImgBltDxtDecode, ImagesAgreeWithSquish) {
    struct Case {
        u32 format;
        int flags;
    };
    const Case cases[] = {{GR_FORMAT_DXT1, squish::kDxt1}, {GR_FORMAT_DXT3, squish::kDxt3}, {GR_FORMAT_DXT5, squish::kDxt5}};
    std::mt19937 rng(33);
    const Coord2u dims = {38, 22};
    for (const Case& c : cases) {
        BltImage source(c.format, dims, 1), dest(GR_FORMAT_A8R8G8B8, dims, 1);
        source.Randomise(rng);
        const u32 blockBytes = c.format == GR_FORMAT_DXT1 ? 8 : 16;
        for (u32 at = 0; at < source.LevelBytes(0); at += blockBytes) {
            u8* color = &source.bits[0][at + blockBytes - 8];
            if (blockBytes == 16 && (color[0] | (color[1] << 8)) < (color[2] | (color[3] << 8))) {
                std::swap(color[0], color[2]);
                std::swap(color[1], color[3]);
            }
        }
        EXPECT_EQ(BltWhole(dest, source), 1u);
        std::vector<u8> rgba(dims.x * dims.y * 4);
        squish::DecompressImage(rgba.data(), (int)dims.x, (int)dims.y, source.bits[0].data(), c.flags);
        for (u32 i = 0; i < dims.x * dims.y; ++i) {
            const u32 ours = BltLoad32(&dest.bits[0][4 * i]);
            const int sa = rgba[4 * i + 3];
            ASSERT_LE(std::abs((int)BltDxtChan(ours, 24) - sa), 1) << c.format << " pixel " << i;
            if (c.format == GR_FORMAT_DXT1 && sa == 0)
                continue;
            for (u32 ch = 0; ch < 3; ++ch)
                ASSERT_LE(std::abs((int)BltDxtChan(ours, 16 - 8 * ch) - rgba[4 * i + ch]), 1) << c.format << " pixel " << i;
        }
    }
}

// ---- Encoding ------------------------------------------------------------------------------

std::vector<u8> EncodeKernel(u32 dest, u32 flags, const std::vector<u32>& pixels, Coord2u dims, i32 pitch,
                             std::vector<u8> destBlock = std::vector<u8>(16, 0)) {
    ImgBltFindConverter(dest, GR_FORMAT_A8R8G8B8, flags)
        ->Convert(destBlock.data(), nullptr, nullptr, 64, reinterpret_cast<const u8*>(pixels.data()), nullptr, pitch,
                  &dims);
    return destBlock;
}

std::vector<u8> EncodeGathered(u32 format, std::vector<u32> block) {
    u32 alphaEnc, colorMode, words[4], count;
    ImgDxtGetModes(format, &alphaEnc, &colorMode);
    ImgDxtEncodeBlock(words, &count, block.data(), alphaEnc, colorMode);
    std::vector<u8> out(16, 0);
    std::memcpy(out.data(), words, 4 * count);
    return out;
}

TEST(ImgBltDxtEncode, PixelsOutsideTheRectangleRepeatThePreviousOne) {
    std::mt19937 rng(41);
    std::vector<u32> src(16);
    for (u32& p : src)
        p = rng() | 0xFF000000u;
    const u32 a = src[0], b = src[1], c = src[2];
    // 1 x 1: sixteen copies of the pixel.
    EXPECT_EQ(EncodeKernel(GR_FORMAT_DXT5, 0, src, {1, 1}, 16), EncodeGathered(GR_FORMAT_DXT5, std::vector<u32>(16, a)));
    // 3 x 1: row 0 is a, b, c, c; rows 1 to 3 repeat c.
    std::vector<u32> threeByOne = {a, b, c, c};
    threeByOne.resize(16, c);
    EXPECT_EQ(EncodeKernel(GR_FORMAT_DXT3, 0, src, {3, 1}, 16), EncodeGathered(GR_FORMAT_DXT3, threeByOne));
    // 4 x 2 into DXT1: rows 2 and 3 repeat the last pixel of row 1.
    std::vector<u32> fourByTwo(src.begin(), src.begin() + 8);
    fourByTwo.resize(16, src[7]);
    EXPECT_EQ(EncodeKernel(GR_FORMAT_DXT1, 0, src, {4, 2}, 16), EncodeGathered(GR_FORMAT_DXT1, fourByTwo));
}

TEST(ImgBltDxtEncode, AlphaAndNormalMaps) {
    const std::vector<u32> faint(16, 0x60336699);
    const std::vector<u8> dxt1 = EncodeKernel(GR_FORMAT_DXT1, 0, faint, {4, 4}, 16);
    for (u32 p : Decode4x4(GR_FORMAT_DXT1, dxt1))
        EXPECT_EQ(p >> 24, 0u);
    for (u32 p : Decode4x4(GR_FORMAT_DXT3, EncodeKernel(GR_FORMAT_DXT3, 0, faint, {4, 4}, 16)))
        EXPECT_EQ(p >> 24, 0x66u);  // nibble 6 of alpha 0x60
    // DXTN from (7, 200, 50, 60): the red value travels in the alpha block.
    const std::vector<u8> normal = EncodeKernel(GR_FORMAT_DXTN, 0, std::vector<u32>(16, 0x07C8323C), {4, 4}, 16);
    EXPECT_EQ(normal[0], 200);
    const u32 decoded = Decode4x4(GR_FORMAT_DXTN, normal)[5];
    EXPECT_EQ(decoded >> 16, 0xFFC8u);
    EXPECT_LE(std::abs((int)BltDxtChan(decoded, 8) - 50), 4);
    EXPECT_LE(std::abs((int)BltDxtChan(decoded, 0) - 60), 4);
}

TEST(ImgBltDxtEncode, KeepingHalfOfTheDestination) {
    std::mt19937 rng(42);
    std::vector<u32> src(16);
    for (u32& p : src)
        p = rng();
    // DXT5 keeping colour: alpha half from the source, colour half untouched.
    std::vector<u8> dest(16);
    for (u8& b : dest)
        b = (u8)rng();
    const std::vector<u8> out = EncodeKernel(GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB, src, {4, 4}, 16, dest);
    const std::vector<u8> plain = EncodeGathered(GR_FORMAT_DXT5, src);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8, plain.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 8, out.end(), dest.begin() + 8));

    // DXT1 keeping alpha over a fully transparent block stays fully transparent.
    const std::vector<u8> clear = BltDxtBlock({0xFFFF0000, 0xFFFFFFFF, 0, 0});
    for (u32 p : Decode4x4(GR_FORMAT_DXT1, clear))
        ASSERT_EQ(p >> 24, 0u);
    std::vector<u32> opaque(16);
    for (u32& p : opaque)
        p = rng() | 0xFF000000u;
    for (u32 p : Decode4x4(GR_FORMAT_DXT1, EncodeKernel(GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_ALPHA, opaque, {4, 4}, 16, clear)))
        EXPECT_EQ(p >> 24, 0u);
    // DXT1 keeping colour, source alpha 0: every pixel becomes transparent.
    const std::vector<u8> solid = BltDxtBlock({0x1234F800, 0, 0, 0});
    for (u32 p : Decode4x4(GR_FORMAT_DXT1, EncodeKernel(GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB,
                                                      std::vector<u32>(16, 0x00FFFFFF), {4, 4}, 16, solid)))
        EXPECT_EQ(p >> 24, 0u);
    // ... and with an opaque source the colours of the destination are kept.
    const std::vector<u8> kept = EncodeKernel(GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, std::vector<u32>(16, 0xFF000000),
                                              {4, 4}, 16, solid);
    for (u32 p : Decode4x4(GR_FORMAT_DXT1, kept))
        EXPECT_EQ(p, Decode4x4(GR_FORMAT_DXT1, solid)[0]);
}

// ---- Transcoding ---------------------------------------------------------------------------

std::vector<u8> Transcode(u32 dest, u32 source, u32 flags, const std::vector<u8>& block,
                          std::vector<u8> destBlock = std::vector<u8>(16, 0)) {
    const Coord2u dims = {4, 4};
    ImgBltFindConverter(dest, source, flags)->Convert(destBlock.data(), nullptr, nullptr, 64, block.data(), nullptr, 64, &dims);
    return destBlock;
}

u32 Weight(u32 a) { return (15 * a + 128) / 255; }

TEST(ImgBltDxtTranscode, DecodedResultsOnRandomBlocks) {
    std::mt19937 rng(51);
    for (u32 round = 0; round < 4000; ++round) {
        std::vector<u8> block(16);
        for (u8& b : block)
            b = (u8)rng();
        if (round % 4 == 1)  // an opaque or a clear explicit alpha half now and then
            std::memset(block.data(), round % 8 == 1 ? 0xFF : 0, 8);
        const std::vector<u32> dxt1 = Decode4x4(GR_FORMAT_DXT1, block);
        ASSERT_EQ(Decode4x4(GR_FORMAT_DXT3, Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, block)), dxt1);
        ASSERT_EQ(Decode4x4(GR_FORMAT_DXT5, Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, block)), dxt1);

        const std::vector<u32> dxt5 = Decode4x4(GR_FORMAT_DXT5, block);
        const std::vector<u32> dxt3 = Decode4x4(GR_FORMAT_DXT3, Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, block));
        for (u32 j = 0; j < 16; ++j)
            ASSERT_EQ(dxt3[j], (dxt5[j] & 0xFFFFFF) | (Weight(dxt5[j] >> 24) * 17 << 24));

        const std::vector<u32> dxta = Decode4x4(GR_FORMAT_DXTA, block);
        ASSERT_EQ(Decode4x4(GR_FORMAT_DXT5, Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, block)), dxta);

        // DXT1 from DXT3: copied or cleared halves decode as the source; the rest keeps
        // every pixel's transparency (alpha below 128).
        const std::vector<u32> from3 = Decode4x4(GR_FORMAT_DXT3, block);
        const std::vector<u32> to1 = Decode4x4(GR_FORMAT_DXT1, Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, block));
        // An opaque three-colour half with index-3 pixels (the opaque average colour here, a
        // hole in DXT1) is coded again rather than copied.
        const bool fourColour = (block[8] | (block[9] << 8)) > (block[10] | (block[11] << 8));
        const u32 indices = block[12] | (block[13] << 8) | (block[14] << 16) | ((u32)block[15] << 24);
        const bool copied = round % 8 == 1 && (fourColour || !(indices & (indices >> 1) & 0x55555555u));
        for (u32 j = 0; j < 16; ++j) {
            ASSERT_EQ(to1[j] >> 24, (from3[j] >> 24) >= 128 ? 255u : 0u) << round;
            if (copied) {
                ASSERT_EQ(to1[j], from3[j]);
            }
        }

        // Keeping the destination's colour: only the alpha half changes.
        std::vector<u8> dest(16);
        for (u8& b : dest)
            b = (u8)rng();
        const std::vector<u8> keep3 = Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, block, dest);
        const std::vector<u32> keep3Decoded = Decode4x4(GR_FORMAT_DXT3, keep3);
        for (u32 j = 0; j < 16; ++j)
            ASSERT_EQ(keep3Decoded[j] >> 24, Weight(dxta[j] >> 24) * 17);
        ASSERT_TRUE(std::equal(keep3.begin() + 8, keep3.end(), dest.begin() + 8));
        const std::vector<u8> keep5 = Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, block, dest);
        ASSERT_TRUE(std::equal(keep5.begin(), keep5.begin() + 8, block.begin()));
        ASSERT_TRUE(std::equal(keep5.begin() + 8, keep5.end(), dest.begin() + 8));
        for (u32 format : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
            const std::vector<u8> keep = Transcode(format, format, GR_BLT_PRESERVE_DEST_RGB, block, dest);
            ASSERT_TRUE(std::equal(keep.begin(), keep.begin() + 8, block.begin()));
            ASSERT_TRUE(std::equal(keep.begin() + 8, keep.end(), dest.begin() + 8));
        }
    }
}

TEST(ImgBltDxtTranscode, ShortcutBlocks) {
    // Opaque four-colour DXT1: alpha words all ones (DXT3), eight bytes 0xFF (DXT5).
    const std::vector<u8> opaque = BltDxtBlock({0x0000FFFF, 0x1B1B1B1B});
    EXPECT_EQ(Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, opaque), BltDxtBlock({0xFFFFFFFF, 0xFFFFFFFF, 0x0000FFFF, 0x1B1B1B1B}));
    EXPECT_EQ(Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, opaque), BltDxtBlock({0xFFFFFFFF, 0xFFFFFFFF, 0x0000FFFF, 0x1B1B1B1B}));
    // Three-colour with index 3 only at pixel 5: nibble 5 is 0.
    const std::vector<u8> hole = BltDxtBlock({0xFFFF0000, 3u << 10});
    EXPECT_EQ(Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, hole), BltDxtBlock({0xFF0FFFFF, 0xFFFFFFFF, 0xFFFF0000, 3u << 10}));
    // DXT3 with clear alpha and colour 0 = 0x1234: a fully transparent DXT1 block.
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, BltDxtBlock({0, 0, 0x56781234, 0x0F0F0F0F})),
              BltDxtBlock({0x12341234, 0xFFFFFFFF, 0, 0}));
    // DXT5 alpha 255, 0 with every index 2 (219): nibble 13.
    auto [a0, a1] = AlphaWords(255, 0, 2);
    EXPECT_EQ(Transcode(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, BltDxtBlock({a0, a1, 0x11112222, 0x33333333})),
              BltDxtBlock({0xDDDDDDDD, 0xDDDDDDDD, 0x11112222, 0x33333333}));
    // DXTL at full brightness keeps its colour half; at zero it is a black four-colour block.
    auto [f0, f1] = AlphaWords(255, 17, 0);
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, BltDxtBlock({f0, f1, 0x11112222, 0x33333333})),
              BltDxtBlock({0x11112222, 0x33333333, 0, 0}));
    auto [z0, z1] = AlphaWords(0, 99, 0);
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, BltDxtBlock({z0, z1, 0x11112222, 0x33333333})),
              BltDxtBlock({0x00000001, 0x55555555, 0, 0}));
    // ... unless a three-colour half uses index 3, opaque in DXTL and a hole in DXT1: coded again.
    const std::vector<u8> threeFull = BltDxtBlock({f0, f1, 0xF800001F, 0xC0});
    const std::vector<u32> fullPixels = Decode4x4(GR_FORMAT_DXTL, threeFull);
    const std::vector<u32> fullTo1 = Decode4x4(GR_FORMAT_DXT1, Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, threeFull));
    for (u32 j = 0; j < 16; ++j) {
        EXPECT_EQ(fullTo1[j] >> 24, 255u) << j;
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_LE(std::abs((int)BltDxtChan(fullTo1[j], shift) - (int)BltDxtChan(fullPixels[j], shift)), 8) << j;
    }
    // Mixed brightness: the brightness is multiplied into an opaque colour.
    auto [m0, m1] = AlphaWords(128, 128, 0);
    for (u32 p : Decode4x4(GR_FORMAT_DXT1, Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, BltDxtBlock({m0, m1, 0xF800F800, 0}))))
        EXPECT_LE(std::abs((int)(p & 0xFFFFFF) - 0x800000), 0x040000) << std::hex << p;  // red 255 x 128 / 255
    // DXT5 from DXTA: white with the alpha.
    for (u32 p : Decode4x4(GR_FORMAT_DXT5, Transcode(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, BltDxtBlock({a0, a1}))))
        EXPECT_EQ(p, 0xDBFFFFFFu);
}

TEST(ImgBltDxtTranscode, Dxt1TransparencyOntoKeptColours) {
    const std::vector<u8> opaqueDest = BltDxtBlock({0x1111F800, 0x12345678});
    // Opaque over opaque: unchanged.
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, BltDxtBlock({0x0000FFFF, 0}), opaqueDest),
              opaqueDest);
    // Holes over opaque: three-colour, other pixels the smaller endpoint.
    const std::vector<u8> holes = BltDxtBlock({0xFFFF0000, (3u << 10) | 3u});
    const std::vector<u8> out = Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, holes, opaqueDest);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 8), BltDxtBlock({0xF8001111, (3u << 10) | 3u}));
    const std::vector<u32> decoded = Decode4x4(GR_FORMAT_DXT1, out);
    for (u32 j = 0; j < 16; ++j)
        EXPECT_EQ(decoded[j] >> 24, (j == 0 || j == 5) ? 0u : 255u);
    // Four-colour over three-colour: three-colour with every index 0.
    const std::vector<u8> threeDest = BltDxtBlock({0xF8001111, 0xFFFFFFFF});
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, BltDxtBlock({0x0000FFFF, 0}), threeDest),
              BltDxtBlock({0xF8001111, 0}));
    // Clear over clear: unchanged.
    EXPECT_EQ(Transcode(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, BltDxtBlock({0xFFFF0000, 0xFFFFFFFF}), threeDest),
              threeDest);
}

// ---- Rectangles between block and pixel formats ----------------------------------------

TEST(ImgBltDxtRect, PixelDestinationMovesOnToTheFirstWholeSourceBlock) {
    // Level 1 of {4, 0, 16, 16} at {4, 0}: the source edge is half a block in, so columns 2
    // and 3 are rebuilt from level 0 and columns 4 to 7 decode source block column 1.
    std::mt19937 rng(61);
    BltImage source(GR_FORMAT_DXT1, {16, 16}, 2), dest(GR_FORMAT_A8R8G8B8, {16, 16}, 2);
    source.Randomise(rng);
    dest.Randomise(rng);
    const BltImage before = dest;
    auto d = dest.Pointers();
    auto s = source.ConstPointers();
    const Coord2u pos = {4, 0};
    const Rect2u rect = {4, 0, 16, 16};
    ImgBltRect(d.data(), nullptr, GR_FORMAT_A8R8G8B8, &pos, &dest.dims, nullptr, s.data(), nullptr, GR_FORMAT_DXT1, &rect,
               &source.dims, nullptr, 2, 0, nullptr);
    BltImage decoded(GR_FORMAT_A8R8G8B8, {16, 16}, 2);
    EXPECT_EQ(BltWhole(decoded, source), 1u);
    BltImage rebuilt = dest;
    {
        void* chain[2] = {&rebuilt.bits[0][4 * 4], &rebuilt.bits[1][4 * 2]};
        const u32 dims[2] = {4, 16}, pitches[2] = {64, 32};
        ImgMipGenerate(chain, GR_FORMAT_A8R8G8B8, dims, pitches, 1, 2);
    }
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) {
            const u32 got = BltLoad32(&dest.bits[1][4 * (y * 8 + x)]);
            const u32 want = x < 2   ? BltLoad32(&before.bits[1][4 * (y * 8 + x)])
                             : x < 4 ? BltLoad32(&rebuilt.bits[1][4 * (y * 8 + x)])
                                     : BltLoad32(&decoded.bits[1][4 * (y * 8 + x)]);
            ASSERT_EQ(got, want) << x << "," << y;
        }
    EXPECT_TRUE(dest.GuardsIntact());
}

}  // namespace
