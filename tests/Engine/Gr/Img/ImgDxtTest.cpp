#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtKernel.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Support/DxtImages.h"

#include "ImgDxtReference.h"

#include <gtest/gtest.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 DXT_FORMATS[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                               GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL, GR_FORMAT_DXTN};

u32 DxtArgb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }
u32 DxtChan(u32 p, u32 shift) { return (p >> shift) & 0xFF; }

// The independent decoder (ImgDxtReference.cpp, compiled with optimisation).
using dxt_ref::RefColorPalette;
using dxt_ref::RefDecode;
using dxt_ref::RefRgb;

void Modes(u32 format, u32* alphaEnc, u32* colorMode) { ASSERT_TRUE(ImgDxtGetModes(format, alphaEnc, colorMode)); }

// Calls check(format, alphaEnc, colorMode, block, i) on `count` blocks of random bytes per
// DXT format, drawn from one generator seeded with `seed`; stops at the first fatal failure.
template <class Check>
void ForRandomBlocks(u32 seed, u32 count, Check check) {
    std::mt19937 rng(seed);
    for (u32 format : DXT_FORMATS) {
        u32 alphaEnc, colorMode;
        Modes(format, &alphaEnc, &colorMode);
        for (u32 i = 0; i < count; ++i) {
            u8 block[16];
            for (u8& b : block)
                b = (u8)rng();
            check(format, alphaEnc, colorMode, block, i);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

std::vector<DxtIsa> SupportedIsas() {
    std::vector<DxtIsa> isas;
    for (u32 i = 0; i < DXT_ISAS; ++i)
        if (DxtIsaSupported((DxtIsa)i))
            isas.push_back((DxtIsa)i);
    return isas;
}

// Blocks of the kinds that exercise different paths: random bytes, few colours, smooth ramps,
// mixed alpha, and image blocks.
std::vector<std::array<u32, 16>> TestBlocks(u32 count, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<std::array<u32, 16>> blocks(count);
    for (u32 i = 0; i < count; ++i) {
        std::array<u32, 16>& b = blocks[i];
        switch (i % 4) {
        case 0:
            for (u32& p : b)
                p = rng();
            break;
        case 1: {
            u32 a = rng(), c = rng();
            for (u32& p : b)
                p = (rng() & 3) ? a : c;
            break;
        }
        case 2: {
            int base[3] = {(int)(rng() % 256), (int)(rng() % 256), (int)(rng() % 256)};
            int step[3] = {(int)(rng() % 21) - 10, (int)(rng() % 21) - 10, (int)(rng() % 21) - 10};
            for (u32 j = 0; j < 16; ++j)
                b[j] = DxtImgPack(base[0] + step[0] * (int)j, base[1] + step[1] * (int)j, base[2] + step[2] * (int)j,
                                  (rng() & 1) ? 255 : (int)(rng() % 256));
            break;
        }
        default: {
            static const std::vector<u32> s_img = DxtTestImage(0);
            // The two draws in statements of their own: the order in which a call's arguments
            // are evaluated differs between compilers.
            u32 by = rng() % 64;
            u32 bx = rng() % 64;
            DxtImageBlock(b.data(), s_img, bx, by);
            break;
        }
        }
    }
    return blocks;
}

// ---- Decoding --------------------------------------------------------------------------

TEST(ImgDxtDecode, EveryFormatMatchesIndependentDecoderOnRandomBlocks) {
    ForRandomBlocks(7, 100000, [](u32 format, u32 alphaEnc, u32 colorMode, const u8* block, u32 i) {
        u32 ours[16], ref[16];
        ImgDxtDecodeBlock(ours, block, alphaEnc, colorMode);
        RefDecode(ref, block, format);
        for (u32 j = 0; j < 16; ++j)
            ASSERT_EQ(ours[j], ref[j]) << "format " << format << " block " << i << " pixel " << j;
    });
}

TEST(ImgDxtDecode, Dxt135WithinOneOfSquish) {
    struct Case {
        u32 format;
        int flags;
    };
    const Case cases[] = {{GR_FORMAT_DXT1, squish::kDxt1}, {GR_FORMAT_DXT3, squish::kDxt3}, {GR_FORMAT_DXT5, squish::kDxt5}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        u32 alphaEnc, colorMode;
        Modes(c.format, &alphaEnc, &colorMode);
        u32 compared = 0;
        for (u32 i = 0; i < 100000; ++i) {
            u8 block[16];
            for (u8& b : block)
                b = (u8)rng();
            u8* color = c.format == GR_FORMAT_DXT1 ? block : block + 8;
            u16 c0 = (u16)(color[0] | (color[1] << 8)), c1 = (u16)(color[2] | (color[3] << 8));
            // squish always reads 16-byte blocks in four-colour mode; ours keeps the
            // three-colour mode there, as the decoder of that layout allows.
            if (c.format != GR_FORMAT_DXT1 && c0 <= c1)
                continue;
            u8 rgba[64];
            squish::Decompress(rgba, block, c.flags);
            u32 ours[16];
            ImgDxtDecodeBlock(ours, block, alphaEnc, colorMode);
            for (u32 j = 0; j < 16; ++j) {
                int sa = rgba[4 * j + 3];
                ASSERT_LE(std::abs((int)DxtChan(ours[j], 24) - sa), 1) << c.format << " block " << i;
                if (c.format == GR_FORMAT_DXT1 && sa == 0)
                    continue;  // squish blacks out transparent pixels; ours keeps the average colour
                ASSERT_LE(std::abs((int)DxtChan(ours[j], 16) - rgba[4 * j + 0]), 1) << c.format << " block " << i;
                ASSERT_LE(std::abs((int)DxtChan(ours[j], 8) - rgba[4 * j + 1]), 1) << c.format << " block " << i;
                ASSERT_LE(std::abs((int)DxtChan(ours[j], 0) - rgba[4 * j + 2]), 1) << c.format << " block " << i;
            }
            ++compared;
        }
        EXPECT_GT(compared, 45000u);
    }
}

TEST(ImgDxtDecode, KnownPalettesAndAlphaRamps) {
    struct Case {
        u32 format;
        u8 block[16];
        u32 expected[4];  // pixels 0..3
    };
    const Case cases[] = {
        // Four colours: white, black, 2/3 and 1/3 grey.
        {GR_FORMAT_DXT1, {0xFF, 0xFF, 0, 0, 0xE4}, {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555}},
        // Swapped endpoints: three colours, index 3 transparent with the average colour.
        {GR_FORMAT_DXT1, {0, 0, 0xFF, 0xFF, 0xE4}, {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0x00808080}},
        // 16-byte blocks in three-colour mode: index 3 is the average with the block's alpha.
        {GR_FORMAT_DXT5, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xE4}, {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFF808080}},
        // Interpolated alpha 255, 0: indices 0, 1, 2, 3 of the eight-value ramp (pixels 0..3).
        {GR_FORMAT_DXTA, {255, 0, 0x88, 0x06}, {0xFF000000, 0x00000000, 0xDB000000, 0xB6000000}},
        // Interpolated alpha 0, 255: six-value ramp, indices 6 and 7 are 0 and 255.
        {GR_FORMAT_DXTA, {0, 255, 0xA3, 0x0F}, {0x66000000, 0x99000000, 0x00000000, 0xFF000000}},
        // Explicit alpha 8 (136) over premultiplied (123, 65, 0): straight colour; alpha 0 keeps it.
        {GR_FORMAT_DXT2, {0x88, 0x08, 0, 0, 0, 0, 0, 0, 0x00, 0x7A, 0, 0, 0}, {0x88E77A00, 0x88E77A00, 0x88E77A00, 0x007B4100}},
        // DXTL brightness 128 over (255, 130, 0): scaled colour, opaque.
        {GR_FORMAT_DXTL, {128, 128, 0, 0, 0, 0, 0, 0, 0x00, 0xFC, 0, 0, 0}, {0xFF804100, 0xFF804100, 0xFF804100, 0xFF804100}},
    };
    for (const Case& c : cases) {
        u32 alphaEnc, colorMode;
        Modes(c.format, &alphaEnc, &colorMode);
        u32 ours[16], ref[16];
        ImgDxtDecodeBlock(ours, c.block, alphaEnc, colorMode);
        RefDecode(ref, c.block, c.format);
        for (u32 j = 0; j < 4; ++j) {
            EXPECT_EQ(ours[j], c.expected[j]) << "format " << c.format << " pixel " << j;
            EXPECT_EQ(ref[j], c.expected[j]) << "reference, format " << c.format << " pixel " << j;
        }
    }
}

TEST(ImgDxtDecode, AlphaBlockAloneKeepsColour) {
    u8 block[8] = {255, 0, 0x88, 0x06, 0, 0, 0, 0};  // pixels 0..3: indices 0, 1, 2, 3
    u32 pixels[16];
    for (u32 j = 0; j < 16; ++j)
        pixels[j] = 0x12345600u + j;
    ImgDxtDecodeAlphaBlock(pixels, block);
    const u32 alphas[4] = {255, 0, 219, 182};
    for (u32 j = 0; j < 16; ++j) {
        EXPECT_EQ(pixels[j] & 0xFFFFFF, 0x345600u + j);
        EXPECT_EQ(pixels[j] >> 24, j < 4 ? alphas[j] : 255u);
    }
}

TEST(ImgDxtDecode, KernelSetsAgreeBitForBit) {
    const std::vector<DxtIsa> isas = SupportedIsas();
    ForRandomBlocks(5, 20000, [&](u32 format, u32 alphaEnc, u32 colorMode, const u8* block, u32 i) {
        u32 generic[16];
        DxtDecodeBlockIsa(DXT_ISA_GENERIC, generic, block, alphaEnc, colorMode);
        for (DxtIsa isa : isas) {
            u32 other[16];
            DxtDecodeBlockIsa(isa, other, block, alphaEnc, colorMode);
            ASSERT_EQ(0, std::memcmp(generic, other, sizeof(other)))
                << "isa " << isa << " format " << format << " block " << i;
        }
    });
}

TEST(ImgDxtDecodeDeathTest, AlphaEncodingWithoutAlphaBlockOrColourBits) {
    u8 block[16] = {};
    u32 pixels[16];
    EXPECT_EXIT(ImgDxtDecodeBlock(pixels, block, DXT_ALPHA_ENC_NONE, DXT_COLOR_STRAIGHT), testing::ExitedWithCode(1),
                "No valid case for switch variable 'alphaEnc'");
    EXPECT_EXIT(ImgDxtDecodeBlock(pixels, block, 4, DXT_COLOR_STRAIGHT), testing::ExitedWithCode(1),
                "No valid case for switch variable 'alphaEnc'");
}

// ---- Encoding --------------------------------------------------------------------------

struct Encoded {
    u32 words[4];
    u32 count;
};

Encoded DxtEncode(const u32 in[16], u32 alphaEnc, u32 colorMode) {
    u32 pixels[16];
    std::memcpy(pixels, in, sizeof(pixels));
    Encoded e{};
    ImgDxtEncodeBlock(e.words, &e.count, pixels, alphaEnc, colorMode);
    return e;
}

u64 AlphaIndices(const u32 words[2]) { return (u64)(words[0] >> 16) | ((u64)words[1] << 16); }

TEST(ImgDxtEncode, TransparentDxt1BlockUsesPixelZeroAndIndexThree) {
    struct Case {
        u32 pixel0;
        u32 word0;
    };
    // (200, 100, 50) narrows to 24, 25, 6 = 0xC326; black gives the words 0 and 1.
    const Case cases[] = {{DxtArgb(10, 200, 100, 50), 0xC326C325u}, {DxtArgb(127, 0, 0, 0), 0x00010000u}, {DxtArgb(0, 255, 255, 255), 0xFFFFFFFEu}};
    for (const Case& c : cases) {
        u32 pixels[16];
        for (u32 j = 0; j < 16; ++j)
            pixels[j] = j ? DxtArgb(j * 7, j * 13, 255 - j, j) : c.pixel0;
        Encoded e = DxtEncode(pixels, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        ASSERT_EQ(e.count, 2u);
        EXPECT_EQ(e.words[0], c.word0);
        EXPECT_EQ(e.words[1], 0xFFFFFFFFu);
        u32 decoded[16], ref[16];
        ImgDxtDecodeBlock(decoded, e.words, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        RefDecode(ref, reinterpret_cast<const u8*>(e.words), GR_FORMAT_DXT1);
        for (u32 j = 0; j < 16; ++j) {
            EXPECT_EQ(decoded[j] >> 24, 0u);
            EXPECT_EQ(decoded[j], ref[j]);
        }
    }
}

TEST(ImgDxtEncode, PartlyTransparentDxt1OnlyTransparentPixelsTakeIndexThree) {
    const u32 masks[] = {0x0001, 0x8000, 0x00F0, 0x5A5A, 0xFFFE, 0x7FFF};
    std::mt19937 rng(3);
    for (u32 mask : masks) {
        u32 pixels[16];
        for (u32 j = 0; j < 16; ++j)
            pixels[j] = (rng() & 0x00FFFFFF) | ((mask >> j & 1) ? (rng() % 128) << 24 : (128 + rng() % 128) << 24);
        Encoded e = DxtEncode(pixels, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        EXPECT_LT(e.words[0] & 0xFFFF, e.words[0] >> 16) << std::hex << mask;
        for (u32 j = 0; j < 16; ++j)
            EXPECT_EQ(((e.words[1] >> (2 * j)) & 3) == 3, (mask >> j & 1) != 0) << std::hex << mask << " pixel " << j;
    }
}

TEST(ImgDxtEncode, OpaqueSolidColourBlocks) {
    struct Case {
        u32 rgb;
        u32 word0;
        u32 indices;
        u32 decoded;
    };
    // Colour 0 is narrowed down and colour 1 up from the same colour; black and white narrow
    // to the same word both ways, are separated by one and decode exactly.
    const Case cases[] = {
        {0x000000, 0x00000001, 0x55555555, 0xFF000000},  // words 1, 0; every pixel entry 1
        {0xFFFFFF, 0xFFFEFFFF, 0x00000000, 0xFFFFFFFF},  // blue field 31: colour 0 lowered, then swapped
        // (82, 162, 165) narrows to (9, 40, 20) and (10, 41, 21); entry 3 (77, 163, 168) is
        // already within the search's per-pixel tolerance, so no step is taken.
        {0x52A2A5, (0x4D14u << 16) | 0x5535u, 0xFFFFFFFF, 0xFF4DA3A8},
    };
    for (const Case& c : cases) {
        u32 pixels[16];
        for (u32& p : pixels)
            p = 0xFF000000u | c.rgb;
        Encoded e = DxtEncode(pixels, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        EXPECT_EQ(e.words[0], c.word0) << std::hex << c.rgb;
        EXPECT_EQ(e.words[1], c.indices) << std::hex << c.rgb;
        u32 decoded[16];
        ImgDxtDecodeBlock(decoded, e.words, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        for (u32 p : decoded)
            EXPECT_EQ(p, c.decoded);
    }
}

TEST(ImgDxtEncode, InterpolatedAlphaModes) {
    struct Case {
        const char* name;
        u32 alphas[4];  // repeated over the block
        u32 alpha0, alpha1;
        u32 codes[4];
    };
    const Case cases[] = {
        {"0/100/200/255: six values", {0, 100, 200, 255}, 100, 200, {6, 0, 1, 7}},
        {"all 77", {77, 77, 77, 77}, 77, 78, {0, 0, 0, 0}},
        {"all 1", {1, 1, 1, 1}, 1, 2, {0, 0, 0, 0}},
        {"all 254", {254, 254, 254, 254}, 254, 255, {0, 0, 0, 0}},
        {"only 0 and 255", {0, 255, 255, 0}, 254, 255, {6, 7, 7, 6}},
        {"all 255", {255, 255, 255, 255}, 254, 255, {7, 7, 7, 7}},
        // Eight values: range 10..80 filled; 10 -> position 0 -> code 1, 80 -> code 0.
        {"10/30/60/80: eight values", {10, 30, 60, 80}, 80, 10, {1, 6, 3, 0}},
    };
    for (const Case& c : cases) {
        u32 pixels[16];
        for (u32 j = 0; j < 16; ++j)
            pixels[j] = (c.alphas[j % 4] << 24) | 0x123456;
        u32 words[2];
        ImgDxtEncodeAlphaBlock(words, pixels);
        EXPECT_EQ(words[0] & 0xFF, c.alpha0) << c.name;
        EXPECT_EQ((words[0] >> 8) & 0xFF, c.alpha1) << c.name;
        u64 indices = AlphaIndices(words);
        for (u32 j = 0; j < 16; ++j)
            EXPECT_EQ((indices >> (3 * j)) & 7, c.codes[j % 4]) << c.name << " pixel " << j;
    }
}

TEST(ImgDxtEncode, AlphaCodersStayCloseToInput) {
    // The interpolated coder's worst case is half a step of an eight-value ramp over the full
    // range (255 / 14) or of a six-value ramp (254 / 10); the explicit coder's half a nibble.
    std::mt19937 rng(9);
    int worst8 = 0, worst4 = 0;
    for (u32 i = 0; i < 20000; ++i) {
        u32 pixels[16];
        u32 lo = rng() % 256, span = rng() % 256;
        for (u32& p : pixels)
            p = ((lo + rng() % (span + 1)) % 256) << 24;
        u32 decoded[16];
        u32 words[2];
        ImgDxtEncodeAlphaBlock(words, pixels);
        std::memcpy(decoded, pixels, sizeof(decoded));
        ImgDxtDecodeAlphaBlock(decoded, words);
        Encoded e = DxtEncode(pixels, DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT);
        u32 decoded4[16];
        ImgDxtDecodeBlock(decoded4, e.words, DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT);
        for (u32 j = 0; j < 16; ++j) {
            worst8 = std::max(worst8, std::abs((int)(decoded[j] >> 24) - (int)(pixels[j] >> 24)));
            worst4 = std::max(worst4, std::abs((int)(decoded4[j] >> 24) - (int)(pixels[j] >> 24)));
        }
    }
    EXPECT_LE(worst8, 26);
    EXPECT_LE(worst4, 8);
}

TEST(ImgDxtEncode, ExplicitAlphaRoundsToNibbles) {
    struct Case {
        u32 alpha, nibble, decoded;
    };
    const Case cases[] = {{0, 0, 0}, {8, 0, 0}, {9, 1, 17}, {128, 8, 136}, {246, 14, 238}, {247, 15, 255}, {255, 15, 255}};
    for (const Case& c : cases) {
        u32 pixels[16];
        for (u32& p : pixels)
            p = (c.alpha << 24) | 0x404040;
        Encoded e = DxtEncode(pixels, DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT);
        ASSERT_EQ(e.count, 4u);
        EXPECT_EQ(e.words[0], c.nibble * 0x11111111u) << c.alpha;
        EXPECT_EQ(e.words[1], c.nibble * 0x11111111u) << c.alpha;
        u32 decoded[16];
        ImgDxtDecodeBlock(decoded, e.words, DXT_ALPHA_ENC_EXPLICIT, DXT_COLOR_STRAIGHT);
        EXPECT_EQ(decoded[5] >> 24, c.decoded) << c.alpha;
    }
}

TEST(ImgDxtEncode, ScaledBlackBlockStoresZeroBrightness) {
    u32 pixels[16];
    for (u32 j = 0; j < 16; ++j)
        pixels[j] = j << 24;  // any alpha: the scaled mode replaces it by max(R, G, B)
    Encoded e = DxtEncode(pixels, DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_SCALED);
    ASSERT_EQ(e.count, 4u);
    EXPECT_EQ(e.words[0] & 0xFFFF, 0xFFFEu);
    EXPECT_EQ(AlphaIndices(e.words), 0xDB6DB6DB6DB6ull);  // sixteen codes 6
    EXPECT_EQ(e.words[2], 0x00000001u);
    EXPECT_EQ(e.words[3], 0x55555555u);
    u32 decoded[16];
    ImgDxtDecodeBlock(decoded, e.words, DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_SCALED);
    for (u32 p : decoded)
        EXPECT_EQ(p, 0xFF000000u);
}

TEST(ImgDxtEncode, WordCountsAndLayoutPerFormat) {
    struct Case {
        u32 format, count;
    };
    const Case cases[] = {{GR_FORMAT_DXT1, 2}, {GR_FORMAT_DXT2, 4}, {GR_FORMAT_DXT3, 4}, {GR_FORMAT_DXT4, 4},
                          {GR_FORMAT_DXT5, 4}, {GR_FORMAT_DXTA, 2}, {GR_FORMAT_DXTL, 4}, {GR_FORMAT_DXTN, 4}};
    u32 pixels[16];
    for (u32 j = 0; j < 16; ++j)
        pixels[j] = DxtArgb(200, j * 16, 100, 255 - j * 16);
    for (const Case& c : cases) {
        u32 alphaEnc, colorMode;
        Modes(c.format, &alphaEnc, &colorMode);
        Encoded e = DxtEncode(pixels, alphaEnc, colorMode);
        EXPECT_EQ(e.count, c.count) << c.format;
        EXPECT_EQ(e.count * 4, ImgDxtBlockBytes(alphaEnc, colorMode)) << c.format;
    }
    u32 alphaEnc = 0, colorMode = 0;
    EXPECT_FALSE(ImgDxtGetModes(GR_FORMAT_A8R8G8B8, &alphaEnc, &colorMode));
    EXPECT_FALSE(ImgDxtGetModes(GR_FORMAT_DEPTH, &alphaEnc, &colorMode));
}

// Every selected pixel's index names the palette entry nearest to it in the encoder's error
// measure (ties to the lower index), with the palette taken from the independent decoder.
TEST(ImgDxtEncode, IndicesAreNearestEntriesOfTheStoredPalette) {
    auto ycc = [](const RefRgb& c, i64 out[3]) {
        out[0] = 13992 * c.r + 47053 * c.g + 4748 * c.b;
        out[1] = 32897 * c.b - 25356 * c.g - 7540 * c.r + 8388480;
        out[2] = 32897 * c.r - 29881 * c.g - 3015 * c.b + 8388480;
    };
    for (const auto& block : TestBlocks(20000, 21)) {
        Encoded e = DxtEncode(block.data(), DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        const u8* bytes = reinterpret_cast<const u8*>(e.words);
        RefRgb pal[4];
        bool three;
        RefColorPalette(pal, &three, bytes);
        u32 selected = 0;
        for (u32 p : block)
            selected += (p >> 24) >= 128;
        if (selected == 0)
            continue;
        ASSERT_EQ(three, selected < 16);
        for (u32 j = 0; j < 16; ++j) {
            u32 index = (e.words[1] >> (2 * j)) & 3;
            if ((block[j] >> 24) < 128) {
                ASSERT_EQ(index, 3u);
                continue;
            }
            RefRgb px{(int)DxtChan(block[j], 16), (int)DxtChan(block[j], 8), (int)DxtChan(block[j], 0)};
            i64 p[3];
            ycc(px, p);
            i64 bestError = -1;
            u32 bestIndex = 0;
            for (u32 k = 0; k < (three ? 3u : 4u); ++k) {
                i64 q[3];
                ycc(pal[k], q);
                i64 err = 2 * std::llabs(p[0] - q[0]) + std::llabs(p[1] - q[1]) + std::llabs(p[2] - q[2]);
                if (bestError < 0 || err < bestError) {
                    bestError = err;
                    bestIndex = k;
                }
            }
            ASSERT_EQ(index, bestIndex) << "pixel " << j;
        }
    }
}

TEST(ImgDxtEncode, PremultipliedAndScaledColourRoundTrip) {
    // Smooth blocks of high alpha come back close in every format that keeps colour; the
    // premultiplied formats quantise the colour before dividing by alpha again, which widens
    // the error by up to 255 / alpha.
    struct Case {
        u32 format;
        double rmsBound;
    };
    const Case cases[] = {{GR_FORMAT_DXT2, 7.0}, {GR_FORMAT_DXT3, 4.5}, {GR_FORMAT_DXT4, 7.0},
                          {GR_FORMAT_DXT5, 4.5}, {GR_FORMAT_DXTL, 3.0}};
    std::mt19937 rng(17);
    for (const auto& [format, rmsBound] : cases) {
        u32 alphaEnc, colorMode;
        Modes(format, &alphaEnc, &colorMode);
        double sq = 0;
        u32 samples = 0;
        for (u32 i = 0; i < 2000; ++i) {
            int base[3] = {(int)(rng() % 200), (int)(rng() % 200), (int)(rng() % 200)};
            u32 pixels[16];
            for (u32 j = 0; j < 16; ++j)
                pixels[j] = DxtImgPack(base[0] + (int)j * 3, base[1] + (int)j * 2, base[2] + (int)j, 200 + (int)(rng() % 56));
            Encoded e = DxtEncode(pixels, alphaEnc, colorMode);
            u32 decoded[16];
            ImgDxtDecodeBlock(decoded, e.words, alphaEnc, colorMode);
            for (u32 j = 0; j < 16; ++j)
                for (u32 s = 0; s < 24; s += 8) {
                    double d = (double)DxtChan(decoded[j], s) - (double)DxtChan(pixels[j], s);
                    sq += d * d;
                    ++samples;
                }
        }
        double rms = std::sqrt(sq / samples);
        EXPECT_LT(rms, rmsBound) << "format " << format;
    }
}

TEST(ImgDxtEncode, KernelSetsAgreeBitForBit) {
    auto blocks = TestBlocks(20000, 33);
    for (u32 format : DXT_FORMATS) {
        u32 alphaEnc, colorMode;
        Modes(format, &alphaEnc, &colorMode);
        for (const auto& block : blocks) {
            u32 generic[4], pixels[16], count;
            std::memcpy(pixels, block.data(), sizeof(pixels));
            DxtEncodeBlockIsa(DXT_ISA_GENERIC, generic, &count, pixels, alphaEnc, colorMode);
            for (DxtIsa isa : SupportedIsas()) {
                u32 other[4], otherCount;
                std::memcpy(pixels, block.data(), sizeof(pixels));
                DxtEncodeBlockIsa(isa, other, &otherCount, pixels, alphaEnc, colorMode);
                ASSERT_EQ(count, otherCount);
                ASSERT_EQ(0, std::memcmp(generic, other, count * 4)) << "isa " << isa << " format " << format;
            }
        }
    }
}

// Texture levels are rebuilt elsewhere and compared byte for byte, so the encoder's output is
// pinned: a digest of every word it writes for a fixed set of blocks in all formats.
TEST(ImgDxtEncode, OutputBytesAreStable) {
    auto blocks = TestBlocks(4000, 77);
    for (DxtIsa isa : SupportedIsas()) {
        u64 digest = 1469598103934665603ull;
        for (const auto& block : blocks)
            for (u32 format : DXT_FORMATS) {
                u32 alphaEnc, colorMode;
                Modes(format, &alphaEnc, &colorMode);
                u32 pixels[16], words[4] = {}, count;
                std::memcpy(pixels, block.data(), sizeof(pixels));
                DxtEncodeBlockIsa(isa, words, &count, pixels, alphaEnc, colorMode);
                for (u32 w : words) {
                    digest ^= w;
                    digest *= 1099511628211ull;
                }
            }
        EXPECT_EQ(digest, 0x633bbcb87b15ccecull) << "isa " << isa;
    }
}

// Quality against an independent encoder on the fixed images. The encoder stops refining
// once every pixel is within its tolerance, which costs it about 1.1 to 1.4 dB here; the bound
// keeps that gap from growing (quality is deterministic, so any change of its choices shows).
TEST(ImgDxtEncode, QualityCloseToReferenceEncoderOnFixedImages) {
    for (u32 which = 0; which < DXT_IMAGES; ++which) {
        std::vector<u32> img = DxtTestImage(which);
        std::vector<u32> ours(img.size()), theirs(img.size());
        for (u32 by = 0; by < DXT_IMAGE_SIDE / 4; ++by)
            for (u32 bx = 0; bx < DXT_IMAGE_SIDE / 4; ++bx) {
                u32 block[16], decoded[16], words[4], count;
                DxtImageBlock(block, img, bx, by);
                u8 rgba[64];
                for (u32 j = 0; j < 16; ++j) {
                    rgba[4 * j + 0] = (u8)DxtChan(block[j], 16);
                    rgba[4 * j + 1] = (u8)DxtChan(block[j], 8);
                    rgba[4 * j + 2] = (u8)DxtChan(block[j], 0);
                    rgba[4 * j + 3] = 255;
                }
                ImgDxtEncodeBlock(words, &count, block, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
                ImgDxtDecodeBlock(decoded, words, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
                u8 stb[8];
                stb_compress_dxt_block(stb, rgba, 0, STB_DXT_NORMAL);
                u32 stbDecoded[16];
                ImgDxtDecodeBlock(stbDecoded, stb, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
                for (u32 j = 0; j < 16; ++j) {
                    size_t at = (size_t)(4 * by + j / 4) * DXT_IMAGE_SIDE + 4 * bx + j % 4;
                    ours[at] = decoded[j];
                    theirs[at] = stbDecoded[j];
                }
            }
        double psnrOurs = DxtPsnr(img, ours), psnrStb = DxtPsnr(img, theirs);
        std::printf("%s: ours %.2f dB, reference %.2f dB\n", DXT_IMAGE_NAMES[which], psnrOurs, psnrStb);
        EXPECT_GT(psnrOurs, psnrStb - 1.6) << DXT_IMAGE_NAMES[which];
        EXPECT_GT(psnrOurs, 20.0) << DXT_IMAGE_NAMES[which];
    }
}

// ---- Solid blocks ----------------------------------------------------------------------

TEST(ImgDxtSolid, AlphaBlockDecodesToItsValueForEveryAlpha) {
    for (u32 alpha = 0; alpha < 256; ++alpha) {
        u32 words[2];
        ImgDxtSolidAlphaBlock(words, alpha);
        u32 pixels[16] = {};
        ImgDxtDecodeAlphaBlock(pixels, words);
        for (u32 p : pixels)
            ASSERT_EQ(p, alpha << 24);
    }
}

TEST(ImgDxtSolid, BlackBlocks) {
    u32 words[2];
    ImgDxtSolidColorBlock(words, 0xFF000000u, true);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0xAAAAAAAAu);
    ImgDxtSolidColorBlock(words, 0x00000000u, false);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 0x55555555u);
}

// Every 7th colour of the cube (and every grey): all 16 pixels decode to one palette entry
// within 3 of each channel (the channels share one position along the endpoints, which can
// miss a channel's own best twelfth), opaque in both modes; the four-colour variant never
// uses the three-colour mode.
TEST(ImgDxtSolid, ColourBlocksDecodeCloseToTheColour) {
    std::vector<u32> colours;
    for (u32 c = 0; c < (1u << 24); c += 7)
        colours.push_back(c);
    for (u32 g = 0; g < 256; ++g)
        colours.push_back(g * 0x010101u);
    int worst[2] = {0, 0};
    for (u32 c : colours)
        for (int three = 0; three < 2; ++three) {
            u32 words[2];
            ImgDxtSolidColorBlock(words, 0xAB000000u | c, three != 0);
            if (!three) {
                ASSERT_GT(words[0] & 0xFFFF, words[0] >> 16) << std::hex << c;
            }
            ASSERT_EQ(words[1] % 0x55555555u, 0u) << std::hex << c;  // one index everywhere
            u32 ref[16];
            RefDecode(ref, reinterpret_cast<const u8*>(words), GR_FORMAT_DXT1);
            ASSERT_EQ(ref[0] >> 24, 255u) << std::hex << c;
            for (u32 s = 0; s < 24; s += 8)
                worst[three] = std::max(worst[three], std::abs((int)DxtChan(ref[0], s) - (int)DxtChan(c, s)));
        }
    EXPECT_LE(worst[0], 3);
    EXPECT_LE(worst[1], 3);
}

// Filled blocks decoded by libsquish: the nearest R5G6B5 colour (within half a step of 255/31
// or 255/63 per channel), opaque, and the same bytes as this library's own decoder gives.
TEST(ImgDxtSolid, FilledBlocksHoldTheNearestRgb565ColourForEveryDecoder) {
    const u32 colours[] = {0x202020, 0xE0E0FF, 0x303030, 0xE0E0E0, 0x00A0FF, 0xFF0000, 0xE000E0,  // debug layers
                           0x000000, 0xFFFFFF, 0x808080, 0x7F3F1F, 0xFF84FF, 0x040204};
    for (u32 colour : colours) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        u8 blocks[3][8];
        std::memset(blocks, 0xCD, sizeof blocks);
        ImgDxtFillSolid(blocks, 0x5A000000u | colour, 2);  // the top byte is ignored
        EXPECT_EQ(0, std::memcmp(blocks[0], blocks[1], 8));
        EXPECT_EQ(blocks[2][0], 0xCD);  // nothing past the count
        u8 rgba[16 * 4];
        squish::Decompress(rgba, blocks[0], squish::kDxt1);
        u32 own[16];
        ImgDxtDecodeBlock(own, blocks[0], DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        for (u32 i = 0; i < 16; ++i) {
            const u8* p = rgba + i * 4;
            EXPECT_EQ(p[3], 255);
            EXPECT_LE(std::abs((int)p[0] - (int)DxtChan(colour, 16)), 4);
            EXPECT_LE(std::abs((int)p[1] - (int)DxtChan(colour, 8)), 2);
            EXPECT_LE(std::abs((int)p[2] - (int)DxtChan(colour, 0)), 4);
            EXPECT_EQ(own[i], DxtArgb(p[3], p[0], p[1], p[2])) << i;
        }
    }
    ImgDxtFillSolid(nullptr, 0, 0);
    EXPECT_EXIT(ImgDxtFillSolid(nullptr, 0, 1), testing::ExitedWithCode(1), "blocks \\|\\| !blockCount");
}

TEST(ImgDxtSolidDeathTest, AlphaAbove255) {
    u32 words[2];
    EXPECT_EXIT(ImgDxtSolidAlphaBlock(words, 256), testing::ExitedWithCode(1), "alpha <= 0xff");
}

}  // namespace
