/*
 * Checks the uncompressed pixel converters byte by byte, along with the integer arithmetic they
 * depend on. Small cases send a single pixel through the registered converter and compare the
 * result with bytes worked out by hand, so channel order, rounding and alpha thresholds are all
 * pinned. Larger cases build whole images and compare kernels with each other, with their own
 * inverse, or with Pillow. Converters come from the registry by destination and source format,
 * except in the SIMD comparison, which walks the registry's tables and runs both kernels of an
 * entry directly.
 */
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/ImgPalette.h"

#include "BltImages.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One pixel through the registered converter; the pixel's bytes in, the result's bytes out.
std::vector<u8> Convert1(u32 destFormat, u32 sourceFormat, const std::vector<u8>& pixel, const u32* palette = nullptr,
                         const u8* lookup = nullptr) {
    const CImgConverter* c = ImgBltFindConverter(destFormat, sourceFormat, 0);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function; the null
    // check below then stops the call through a missing converter.
    EXPECT_NE(c, nullptr) << destFormat << " <- " << sourceFormat;
    if (!c)
        return {};
    // Sized to exactly one destination pixel and prefilled with 0xCD, so a byte the converter
    // leaves unwritten shows up in the comparison.
    std::vector<u8> out(ImgFmtGetBitCount(destFormat) / 8, 0xCD);
    const Coord2u one = {1, 1};
    c->Convert(out.data(), nullptr, lookup, 4, pixel.data(), palette, 4, &one);
    return out;
}

// Low byte first, whatever the host: 0x12345678 gives 78 56 34 12.
std::vector<u8> Bytes32(u32 v) { return {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}; }
std::vector<u8> Bytes16(u32 v) { return {(u8)v, (u8)(v >> 8)}; }
std::vector<u8> BytesF(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return Bytes32(v);
}

TEST(ImgBltArithmetic, DivisionBy255IsExactOverEveryOperandThatOccurs) {
    // Blend weights and requantisation take 15 A + 128 (A up to 255), brightness scaling
    // c A + 128 (c, A up to 255); every value up to and past both ranges is checked.
    for (u32 x = 0; x <= 255 * 255 + 128 + 4096; ++x)
        ASSERT_EQ(ImgBltDiv255(x), x / 255) << x;
    // The helper must agree with the rounded quotient for every 8-bit alpha, since it turns 0..255
    // into a weight of 0..15.
    for (u32 a = 0; a < 256; ++a)
        ASSERT_EQ(ImgBltWeight(a), (15 * a + 128) / 255) << a;
    // Operands near the top of the 32-bit range, where an intermediate product held in 32 bits
    // would wrap.
    for (u32 x : {0xFFFFFFFFu, 0x80000000u, 0x12345678u})
        EXPECT_EQ(ImgBltDiv255(x), x / 255);
}

TEST(ImgBltArithmetic, LuminanceAndBlendWeightEdges) {
    struct Row {
        u32 argb, luminance;
    };
    // The three primaries give 56, 181 and 18, which add up to exactly 255, so white reaches 255.
    const Row rows[] = {{0xFFFFFFFF, 255}, {0xFFFF0000, 56}, {0xFF00FF00, 181}, {0xFF0000FF, 18}, {0xFF646464, 100}};
    for (const Row& r : rows)
        EXPECT_EQ(ImgBltLuminance(r.argb), r.luminance) << std::hex << r.argb;
    // Grey must map to itself; the A8L8 round trip further down relies on this to get its
    // luminance byte back.
    for (u32 v = 0; v < 256; ++v)
        EXPECT_EQ(ImgBltLuminance(v, v, v), v);
    struct Weight {
        u32 alpha, weight;
    };
    // The step from 0 to 1 lies between 8 and 9: 15 * 8 + 128 = 248 divides to 0, while 15 * 9 +
    // 128 = 263 divides to 1.
    const Weight weights[] = {{8, 0}, {9, 1}, {128, 8}, {255, 15}, {0, 0}};
    for (const Weight& w : weights)
        EXPECT_EQ(ImgBltWeight(w.alpha), w.weight) << w.alpha;
}

TEST(ImgBltPack, PixelsIntoA8R8G8B8) {
    struct Row {
        u32 format;
        std::vector<u8> pixel;
        u32 argb;
    };
    // Narrow channels widen by repeating their bits, so full scale reaches 255: nibble 0x3 becomes
    // 0x33, and 0x0841 (red 1, green 2, blue 1) becomes 8 in each channel. V8U8 bytes are signed
    // and shifted by 128, so 0x80 becomes 0 and 0x7F becomes 255, with blue set to 255. R32F
    // truncates instead of rounding: 0.5 * 255 = 127.5 gives 0x7F.
    const Row rows[] = {
        {GR_FORMAT_A1R5G5B5, Bytes16(0x8000), 0xFF000000},  {GR_FORMAT_A1R5G5B5, Bytes16(0x7FFF), 0x00FFFFFF},
        {GR_FORMAT_X1R5G5B5, Bytes16(0x8000), 0xFF000000},  {GR_FORMAT_R5G6B5, Bytes16(0xFFFF), 0xFFFFFFFF},
        {GR_FORMAT_R5G6B5, Bytes16(0x0841), 0xFF080808},    {GR_FORMAT_X8R8G8B8, Bytes32(0x12345678), 0xFF345678},
        {GR_FORMAT_A4R4G4B4, Bytes16(0xF00F), 0xFF0000FF},  {GR_FORMAT_A4R4G4B4, Bytes16(0x3C96), 0x33CC9966},
        {GR_FORMAT_R8G8B8, {10, 20, 30}, 0xFF1E140A},       {GR_FORMAT_A8, {0x40}, 0x40FFFFFF},
        {GR_FORMAT_L8, {0x40}, 0xFF404040},                 {GR_FORMAT_AL8, {0x40}, 0x40404040},
        {GR_FORMAT_A8L8, {0x40, 0x80}, 0x80404040},         {GR_FORMAT_A4L4, {0x3C}, 0x33CCCCCC},
        {GR_FORMAT_V8U8, {0x80, 0x7F}, 0xFF00FFFF},         {GR_FORMAT_V8U8, {0x10, 0xF0}, 0xFF9070FF},
        {GR_FORMAT_R32F, BytesF(0.5f), 0xFF7F7F7F},         {GR_FORMAT_R32F, BytesF(1.0f), 0xFFFFFFFF},
        {GR_FORMAT_R32F, BytesF(0.0f), 0xFF000000},         {GR_FORMAT_R32F, BytesF(0.1f), 0xFF191919},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Convert1(GR_FORMAT_A8R8G8B8, r.format, r.pixel), Bytes32(r.argb))
            << ImgFmtGetBitCount(r.format) << "-bit format " << r.format;
    // Palette entries are ARGB words, and the entry's own alpha of 0x80 must survive the lookup.
    const u32 palette[256] = {0x11223344, 0x80FF0000};
    EXPECT_EQ(Convert1(GR_FORMAT_A8R8G8B8, GR_FORMAT_P8, {1}, palette), Bytes32(0x80FF0000));
}

TEST(ImgBltPack, PixelsOutOfA8R8G8B8) {
    struct Row {
        u32 format;
        u32 argb;
        std::vector<u8> pixel;
    };
    // One-bit alpha switches between 0x7F and 0x80. Four-bit channels round so that 7 gives 0 but
    // 8 gives 1, unlike ImgBltWeight, where 8 still gives 0; the two are not interchangeable.
    // X8R8G8B8 carries the source's top byte through, while X1R5G5B5 leaves its top bit clear. AL8
    // takes the luminance and ignores alpha, hence 255 from 0x00FFFFFF.
    const Row rows[] = {
        {GR_FORMAT_A1R5G5B5, 0x80000000, Bytes16(0x8000)}, {GR_FORMAT_A1R5G5B5, 0x7FFFFFFF, Bytes16(0x7FFF)},
        {GR_FORMAT_X1R5G5B5, 0xFFFFFFFF, Bytes16(0x7FFF)}, {GR_FORMAT_R5G6B5, 0xFF080808, Bytes16(0x0841)},
        {GR_FORMAT_R5G6B5, 0x00FFFFFF, Bytes16(0xFFFF)},   {GR_FORMAT_X8R8G8B8, 0x12345678, Bytes32(0x12345678)},
        {GR_FORMAT_A4R4G4B4, 0x33CC9966, Bytes16(0x3C96)}, {GR_FORMAT_A4R4G4B4, 0x08070908, Bytes16(0x1011)},
        {GR_FORMAT_R8G8B8, 0x771E140A, {10, 20, 30}},      {GR_FORMAT_V8U8, 0xFF102030, {0x90, 0xA0}},
        {GR_FORMAT_AL8, 0x00FFFFFF, {255}},                {GR_FORMAT_A8, 0x00FFFFFF, {0}},
        {GR_FORMAT_L8, 0xFFFF0000, {56}},                  {GR_FORMAT_A8L8, 0xFFFF0000, Bytes16(0xFF38)},
        {GR_FORMAT_A4L4, 0x80646464, {0x86}},              {GR_FORMAT_A8, 0x40123456, {0x40}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Convert1(r.format, GR_FORMAT_A8R8G8B8, Bytes32(r.argb)), r.pixel)
            << "format " << r.format << " from " << std::hex << r.argb;
}

TEST(ImgBltPack, PaletteDestinationUsesTheInverseTable) {
    // One entry for each R5G6B5 value, plus a last one at 65536 for pixels with alpha below 128.
    std::vector<u8> lookup(65537);
    for (u32 i = 0; i < 65536; ++i)
        lookup[i] = (u8)(i ^ (i >> 8));
    lookup[65536] = 77;
    struct Row {
        u32 argb;
        u8 index;
    };
    // 0xFF080C08 packs to red 1, green 3, blue 1, which is 0x0861, so the expected index is 0x61 ^
    // 0x08 = 0x69. The alpha values 0x7F and 0x80 sit on either side of the transparency
    // threshold.
    const Row rows[] = {{0x7FFFFFFF, 77}, {0x00123456, 77}, {0x80FFFFFF, (u8)(0xFFFF ^ 0xFF)},
                        {0xFF080C08, (u8)(0x0861 ^ 0x08)}};
    for (const Row& r : rows) {
        const CImgConverter* c = ImgBltFindConverter(GR_FORMAT_P8, GR_FORMAT_A8R8G8B8, 0);
        ASSERT_NE(c, nullptr);
        u8 out = 0;
        const u32 palette[256] = {};
        const Coord2u one = {1, 1};
        const std::vector<u8> in = Bytes32(r.argb);
        c->Convert(&out, palette, lookup.data(), 1, in.data(), nullptr, 4, &one);
        EXPECT_EQ(out, r.index) << std::hex << r.argb;
    }
}

TEST(ImgBltPack, DirectUncompressedPairs) {
    // 0x40 loses three bits for red and blue (8) and two for green (16).
    EXPECT_EQ(Convert1(GR_FORMAT_R5G6B5, GR_FORMAT_L8, {0x40}), Bytes16((8u << 11) | (16u << 5) | 8u));
    EXPECT_EQ(Convert1(GR_FORMAT_A4R4G4B4, GR_FORMAT_A8, {0x80}), Bytes16(0x8FFF));
    // Alpha 8 rounds up to nibble 1, the same result the A8R8G8B8 source gives above.
    EXPECT_EQ(Convert1(GR_FORMAT_A4R4G4B4, GR_FORMAT_A8, {8}), Bytes16(0x1FFF));
    const u32 palette[256] = {0x8011AA22};
    EXPECT_EQ(Convert1(GR_FORMAT_R8G8B8, GR_FORMAT_P8, {0}, palette), std::vector<u8>({0x22, 0xAA, 0x11}));
}

TEST(ImgBltPack, ReversedByteOrders) {
    // The word 0x01020304 holds alpha 1, red 2, green 3, blue 4; the destination stores red,
    // green, blue, alpha in memory.
    EXPECT_EQ(Convert1(GR_FORMAT_A8B8G8R8, GR_FORMAT_A8R8G8B8, Bytes32(0x01020304)), std::vector<u8>({2, 3, 4, 1}));
    EXPECT_EQ(Convert1(GR_FORMAT_A8R8G8B8, GR_FORMAT_A8B8G8R8, {2, 3, 4, 1}), Bytes32(0x01020304));
    EXPECT_EQ(Convert1(GR_FORMAT_A8B8G8R8, GR_FORMAT_A4R4G4B4, Bytes16(0xF00F)), std::vector<u8>({0, 0, 255, 255}));
    EXPECT_EQ(Convert1(GR_FORMAT_B8G8R8, GR_FORMAT_R8G8B8, {10, 20, 30}), std::vector<u8>({30, 20, 10}));
    EXPECT_EQ(Convert1(GR_FORMAT_B8G8R8, GR_FORMAT_A8R8G8B8, Bytes32(0x01020304)), std::vector<u8>({2, 3, 4}));
    // The two bytes only change places; the signed values get no shift by 128 here.
    EXPECT_EQ(Convert1(GR_FORMAT_RG8_SNORM, GR_FORMAT_V8U8, {0x12, 0x34}), std::vector<u8>({0x34, 0x12}));
    const u32 palette[256] = {0, 0x80112233};
    EXPECT_EQ(Convert1(GR_FORMAT_A8B8G8R8, GR_FORMAT_P8, {1}, palette), std::vector<u8>({0x11, 0x22, 0x33, 0x80}));
}

TEST(ImgBltPack, RoundTripsThroughA8R8G8B8) {
    // Narrowing a widened value gives it back: every 16-bit pixel survives the trip.
    for (u32 format : {GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5, GR_FORMAT_R5G6B5, GR_FORMAT_A8L8, GR_FORMAT_V8U8}) {
        // 256 x 256 pixels hold each 16-bit value exactly once, so the trip is tested
        // exhaustively.
        BltImage source(format, {256, 256}, 1), hub(GR_FORMAT_A8R8G8B8, {256, 256}, 1), back(format, {256, 256}, 1);
        for (u32 i = 0; i < 65536; ++i) {
            source.bits[0][2 * i] = (u8)i;
            source.bits[0][2 * i + 1] = (u8)(i >> 8);
        }
        EXPECT_EQ(BltWhole(hub, source), 1u);
        EXPECT_EQ(BltWhole(back, hub), 1u);
        EXPECT_TRUE(back.SameLevels(source)) << "format " << format;
        EXPECT_TRUE(back.GuardsIntact());
    }
}

// Every registered kernel with a SIMD twin gives what the plain one gives, on widths around
// the twins' steps and on padded rows.
TEST(ImgBltPack, SimdTwinsMatchPlainKernels) {
    ImgBltTable tables[IMG_BLT_MAX_TABLES];
    const u32 count = ImgBltGatherTables(tables);
    std::mt19937 rng(7);
    u32 twins = 0;
    for (u32 t = 0; t < count; ++t) {
        for (u32 i = 0; i < tables[t].count; ++i) {
            const ImgBltEntry& e = tables[t].entries[i];
            // Entries without a twin, or whose instruction set this machine lacks, are skipped, so
            // coverage depends on the CPU running the test.
            if (!e.fast || !ImgBltIsaSupported(e.isa))
                continue;
            ++twins;
            // Widths below, at and just past a multiple of eight, so both the wide steps and the
            // leftover pixels of a row are exercised.
            for (Coord2u dims : {Coord2u{1, 1}, Coord2u{7, 3}, Coord2u{8, 4}, Coord2u{9, 5}, Coord2u{33, 17},
                                 Coord2u{64, 64}}) {
                BltImage source(e.sourceFormat, dims, 1);
                source.Randomise(rng);
                BltImage plain(e.destFormat, dims, 1), fast(e.destFormat, dims, 1);
                // Both destinations start from the same value, so bytes that neither kernel writes
                // cannot differ.
                plain.Fill(0x5A);
                fast.Fill(0x5A);
                BltKernel(e.plain, plain, source);
                BltKernel(e.fast, fast, source);
                EXPECT_TRUE(fast.SameLevels(plain)) << e.destFormat << " <- " << e.sourceFormat << " " << dims.x << "x" << dims.y;
                EXPECT_TRUE(fast.GuardsIntact());
            }
        }
    }
    // Without this, a run that skipped every entry would pass.
    EXPECT_GT(twins, 0u);
}

TEST(ImgBltPack, CopiesKeepPaddingBetweenRows) {
    // A rectangle inside a wider image: each row moves alone and the bytes around it stay.
    const u32 formats[] = {GR_FORMAT_A8R8G8B8, GR_FORMAT_R8G8B8, GR_FORMAT_R5G6B5, GR_FORMAT_L8};
    std::mt19937 rng(3);
    for (u32 format : formats) {
        const u32 bytes = ImgFmtGetBitCount(format) / 8;
        const CImgConverter* c = ImgBltFindConverter(format, format, 0);
        ASSERT_NE(c, nullptr);
        std::vector<u8> src(16 * 16 * bytes), dst(16 * 16 * bytes, 0xEE);
        for (u8& b : src)
            b = (u8)rng();
        const Coord2u dims = {5, 3};
        const i32 pitch = (i32)(16 * bytes);
        // The destination starts one row down and one pixel in, while the source starts at its
        // corner, so destination pixel (5, 3) must equal source pixel (4, 2).
        c->Convert(dst.data() + pitch + bytes, nullptr, nullptr, pitch, src.data(), nullptr, pitch, &dims);
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                for (u32 b = 0; b < bytes; ++b) {
                    const bool inside = y >= 1 && y < 4 && x >= 1 && x < 6;
                    // 0xEE is the prefill; finding it outside the 5 x 3 rectangle shows that the
                    // copy used the width and not the pitch.
                    const u8 want = inside ? src[((y - 1) * 16 + (x - 1)) * bytes + b] : 0xEE;
                    ASSERT_EQ(dst[(y * 16 + x) * bytes + b], want) << format << " at " << x << "," << y;
                }
    }
}

// Pillow's palette expansion is the independent answer for P8 into R8G8B8.
TEST(ImgBltPack, PaletteExpansionMatchesPillow) {
    constexpr u32 side = 48;
    std::mt19937 rng(11);
    BltImage source(GR_FORMAT_P8, {side, side}, 1), dest(GR_FORMAT_R8G8B8, {side, side}, 1);
    source.Randomise(rng);
    EXPECT_EQ(BltWhole(dest, source), 1u);

    std::ostringstream script;
    script << "from PIL import Image\n";
    script << "pal = [";
    // Pillow takes the palette as a flat red, green, blue list, so each ARGB word is split and its
    // alpha dropped.
    for (u32 e : source.palette)
        script << ((e >> 16) & 0xFF) << "," << ((e >> 8) & 0xFF) << "," << (e & 0xFF) << ",";
    script << "]\nidx = bytes([";
    for (u32 i = 0; i < side * side; ++i)
        script << (u32)source.bits[0][i] << ",";
    script << "])\nim = Image.frombytes('P', (" << side << ", " << side << "), idx)\n";
    script << "im.putpalette(pal)\nprint(im.convert('RGB').tobytes().hex())\n";
    const std::vector<std::string> lines = PythonOracleRun(script.str(), "/usr/bin/python3");
    // The script prints a single line of hex; stopping here keeps lines[0] below from reading an
    // empty result when Python or Pillow fails.
    ASSERT_EQ(lines.size(), 1u);
    std::string ours;
    char hex[8];
    for (u32 i = 0; i < side * side; ++i) {
        // Pixels are indexed without a pitch, which relies on rows lying end to end. R8G8B8 stores
        // blue first, so the bytes are printed in reverse to match Pillow's red, green, blue.
        const u8* p = &dest.bits[0][3 * i];
        std::snprintf(hex, sizeof(hex), "%02x%02x%02x", p[2], p[1], p[0]);
        ours += hex;
    }
    EXPECT_EQ(ours, lines[0]);
    EXPECT_TRUE(dest.GuardsIntact());
}

}  // namespace
