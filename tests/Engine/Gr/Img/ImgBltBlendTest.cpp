#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltKernel.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgPalette.h"

#include "BltImages.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr u32 BLEND = GR_BLT_BLEND;
constexpr u32 BLEND_KEEP_A = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr u32 BLEND_KEEP_RGB = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;

// One pixel (or block) of source blended onto dest in place by the registered converter.
void Blend(u32 destFormat, u32 sourceFormat, u32 bltFlags, void* dest, const void* source, Coord2u dims = {1, 1},
           const u32* destPalette = nullptr, const u8* lookup = nullptr, const u32* sourcePalette = nullptr) {
    const CImgConverter* c = ImgBltFindConverter(destFormat, sourceFormat, bltFlags);
    ASSERT_NE(c, nullptr) << destFormat << " <- " << sourceFormat << " flags " << bltFlags;
    c->Convert(static_cast<u8*>(dest), destPalette, lookup, 64, static_cast<const u8*>(source), sourcePalette, 64,
               &dims);
}

u32 Blend32(u32 destFormat, u32 sourceFormat, u32 dest, u32 source) {
    u8 d[64] = {}, s[64] = {};
    std::memcpy(d, &dest, 4);
    std::memcpy(s, &source, 4);
    Blend(destFormat, sourceFormat, BLEND, d, s);
    u32 out;
    std::memcpy(&out, d, 4);
    return out;
}

TEST(ImgBltBlend, ArgbOverArgbEdges) {
    struct Row {
        u32 source, dest, want;
    } rows[] = {
        {0xFF0A141E, 0x12345678, 0xFF0A141E},  // opaque replaces
        {0xFF0A141E, 0x00000000, 0xFF0A141E},
        {0x000A141E, 0x5A010203, 0x5A010203},  // transparent keeps
        {0x80FFFFFF, 0x00000000, 0x80888888},  // weight 8: 136
        {0xC8FF0000, 0xFF000000, 0xFFCC0000},  // weight 12: 204
        {0x08FFFFFF, 0x10000000, 0x10000000},  // alpha 8 rounds to weight 0; alpha never decreases
        {0x09FFFFFF, 0x00000000, 0x09111111},  // alpha 9: weight 1, 255 / 15 = 17
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Blend32(GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, r.dest, r.source), r.want) << std::hex << r.source;
        EXPECT_EQ(Blend32(GR_FORMAT_X8R8G8B8, GR_FORMAT_A8R8G8B8, r.dest, r.source), r.want) << std::hex << r.source;
        EXPECT_EQ(Blend32(GR_FORMAT_X8R8G8B8, GR_FORMAT_X8R8G8B8, r.dest, r.source), r.want) << std::hex << r.source;
    }
}

// Destination and source pixels as bytes (little-endian values of the formats' widths).
TEST(ImgBltBlend, UncompressedDestinationEdges) {
    struct Row {
        u32 destFormat, sourceFormat;
        u32 dest, source, want;
    } rows[] = {
        {GR_FORMAT_A1R5G5B5, GR_FORMAT_A1R5G5B5, 0x1234, 0x7FFF, 0x1234},  // transparent source: kept
        {GR_FORMAT_A1R5G5B5, GR_FORMAT_A1R5G5B5, 0x1234, 0x8000, 0x8000},  // opaque black overwrites
        {GR_FORMAT_A8, GR_FORMAT_A8, 0x90, 0x40, 0x90},
        {GR_FORMAT_A8, GR_FORMAT_A8, 0x90, 0xA0, 0xA0},
        {GR_FORMAT_A8, GR_FORMAT_A8R8G8B8, 0x50, 0x30FFFFFF, 0x50},
        {GR_FORMAT_A8, GR_FORMAT_A8R8G8B8, 0x50, 0x70000000, 0x70},
        {GR_FORMAT_A4R4G4B4, GR_FORMAT_A4R4G4B4, 0x0000, 0x8FFF, 0x8888},  // nibble 8 is weight 8: 136
        {GR_FORMAT_A4R4G4B4, GR_FORMAT_A8R8G8B8, 0xF000, 0x80FFFFFF, 0xF888},
        {GR_FORMAT_AL8, GR_FORMAT_AL8, 0x00, 0x80, 0x44},  // 128 weighs itself: table[8][128] = 68
        {GR_FORMAT_AL8, GR_FORMAT_A8R8G8B8, 0x40, 0xFFFFFFFF, 0xFF},
        {GR_FORMAT_A8L8, GR_FORMAT_A8L8, 0x0000, 0x80FF, 0x8088},
        {GR_FORMAT_A8L8, GR_FORMAT_A8R8G8B8, 0x4000, 0x80FFFFFF, 0x8088},
        {GR_FORMAT_A4L4, GR_FORMAT_A4L4, 0x30, 0x8F, 0x88},
        {GR_FORMAT_A4L4, GR_FORMAT_A8R8G8B8, 0xF0, 0x00FFFFFF, 0xF0},
        {GR_FORMAT_R8G8B8, GR_FORMAT_A8R8G8B8, 0x000000, 0x80FFFFFF, 0x888888},
        {GR_FORMAT_R5G6B5, GR_FORMAT_A8R8G8B8, 0x0000, 0xC8FF0000, 25u << 11},  // EQ_DN(5, 8, 204)
        {GR_FORMAT_X1R5G5B5, GR_FORMAT_A8R8G8B8, 0x8000, 0xFFFFFFFF, 0x7FFF},  // bit 15 written as 0
        {GR_FORMAT_A1R5G5B5, GR_FORMAT_A8R8G8B8, 0x0000, 0x80000000, 0x8000},
        {GR_FORMAT_A1R5G5B5, GR_FORMAT_A8R8G8B8, 0x0000, 0x7F000000, 0x0000},
        {GR_FORMAT_A1R5G5B5, GR_FORMAT_A8R8G8B8, 0x801F, 0x00FFFFFF, 0x801F},
        {GR_FORMAT_L8, GR_FORMAT_A8R8G8B8, 0x00, 0x80FF0000, 29},  // luminance of (136, 0, 0)
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Blend32(r.destFormat, r.sourceFormat, r.dest, r.source), r.want)
            << r.destFormat << " <- " << r.sourceFormat << " " << std::hex << r.source << " over " << r.dest;
    }
}

TEST(ImgBltBlend, PaletteDestinationsQuantiseEveryPixel) {
    std::vector<u32> palette(256);
    for (u32 i = 0; i < 256; ++i)
        palette[i] = ((i & 1) ? 0xFF000000u : 0x40000000u) | (i * 0x010101u);
    u8* lookup = ImgPalCreateInverse(palette.data());
    // P8 from A8R8G8B8: a destination entry of alpha below 128 under a transparent source.
    u8 d[64] = {6}, s[64] = {};
    Blend(GR_FORMAT_P8, GR_FORMAT_A8R8G8B8, BLEND, d, s, {1, 1}, palette.data(), lookup);
    EXPECT_EQ(d[0], lookup[65536]);
    // An opaque source colour is quantised through the destination palette's table.
    const u32 red = 0xFFFF0000u;
    std::memcpy(s, &red, 4);
    Blend(GR_FORMAT_P8, GR_FORMAT_A8R8G8B8, BLEND, d, s, {1, 1}, palette.data(), lookup);
    EXPECT_EQ(d[0], lookup[31u << 11]);

    // P8 onto P8: the one-bit rule through both palettes; a kept destination pixel is
    // quantised again as well.
    std::vector<u32> sourcePalette(256, 0x00FFFFFFu);
    sourcePalette[1] = 0x80123456u;
    u8 dp[64] = {9, 6}, sp[64] = {1, 0};
    Blend(GR_FORMAT_P8, GR_FORMAT_P8, BLEND, dp, sp, {2, 1}, palette.data(), lookup, sourcePalette.data());
    EXPECT_EQ(dp[0], lookup[ImgBltPack565(0x80123456u)]);
    EXPECT_EQ(dp[1], lookup[65536]);  // entry 6 has alpha 0x40
    ImgPalFreeInverse(lookup);
}

TEST(ImgBltBlend, RectangleChangesOnlyItsBytes) {
    // X8R8G8B8 from A8R8G8B8 blends whole words: a 5 x 3 rectangle inside a 16 x 8 image
    // changes exactly 20 bytes of each of its rows and nothing else.
    std::mt19937 rng(4);
    std::vector<u32> source(16 * 8), dest(16 * 8), before;
    for (u32& p : source)
        p = rng() | 0x80000000u;
    for (u32& p : dest)
        p = rng() & 0x7FFFFFFFu;
    before = dest;
    const CImgConverter* c = ImgBltFindConverter(GR_FORMAT_X8R8G8B8, GR_FORMAT_A8R8G8B8, BLEND);
    ASSERT_NE(c, nullptr);
    const Coord2u dims = {5, 3};
    c->Convert(reinterpret_cast<u8*>(dest.data() + 16 * 2 + 3), nullptr, nullptr, 64,
               reinterpret_cast<const u8*>(source.data()), nullptr, 64, &dims);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const bool inside = y >= 2 && y < 5 && x >= 3 && x < 8;
            if (inside)
                EXPECT_NE(dest[y * 16 + x] >> 24, before[y * 16 + x] >> 24) << x << "," << y;
            else
                EXPECT_EQ(dest[y * 16 + x], before[y * 16 + x]) << x << "," << y;
        }
}

TEST(ImgBltBlend, SaturatingAddLimitsEachChannel) {
    std::mt19937 rng(5);
    for (u32 i = 0; i < 200000; ++i) {
        const u32 a = rng() & 0xFFFFFF, b = rng() & 0xFFFFFF;
        u32 want = 0;
        for (u32 shift = 0; shift < 24; shift += 8)
            want |= std::min(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF), 255u) << shift;
        ASSERT_EQ(ImgBltAddSaturate(a, b), want) << std::hex << a << " + " << b;
    }
}

// Every weight, source and destination channel: the AVX2 twin against the plain kernel.
TEST(ImgBltBlend, SimdTwinAgreesOnEveryAlphaAndChannel) {
    if (!ImgBltIsaSupported(IMG_BLT_ISA_AVX2))
        GTEST_SKIP() << "no AVX2";
    ImgBltTable tables[IMG_BLT_MAX_TABLES];
    const u32 count = ImgBltGatherTables(tables);
    const ImgBltEntry* entry = nullptr;
    for (u32 t = 0; t < count; ++t)
        for (u32 i = 0; i < tables[t].count; ++i) {
            const ImgBltEntry& e = tables[t].entries[i];
            if (e.destFormat == GR_FORMAT_A8R8G8B8 && e.sourceFormat == GR_FORMAT_A8R8G8B8 && e.bltFlags == BLEND)
                entry = &e;
        }
    ASSERT_TRUE(entry && entry->fast);
    std::vector<u32> source(256 * 256), plain(256 * 256), fast;
    const Coord2u dims = {256, 256};
    for (u32 alpha = 0; alpha < 256; ++alpha) {
        for (u32 s = 0; s < 256; ++s)
            for (u32 d = 0; d < 256; ++d) {
                source[s * 256 + d] = (alpha << 24) | (s << 16) | (d << 8) | (255 - s);
                plain[s * 256 + d] = ((d ^ s) << 24) | (d << 16) | (s << 8) | (255 - d);
            }
        fast = plain;
        entry->plain(reinterpret_cast<u8*>(plain.data()), nullptr, nullptr, 1024,
                     reinterpret_cast<const u8*>(source.data()), nullptr, 1024, &dims);
        entry->fast(reinterpret_cast<u8*>(fast.data()), nullptr, nullptr, 1024,
                    reinterpret_cast<const u8*>(source.data()), nullptr, 1024, &dims);
        ASSERT_EQ(fast, plain) << "alpha " << alpha;
    }
}

// pixman's OVER of the premultiplied source onto an opaque destination is the same blend in
// full precision: ours weighs in sixteenths, so a channel may differ by up to 255 / 30 + 1.
TEST(ImgBltBlend, ArgbBlendAgreesWithPixmanOver) {
    constexpr int side = 64;
    std::mt19937 rng(6);
    std::vector<u32> source(side * side), dest(side * side), premultiplied(side * side), reference(side * side);
    for (u32 i = 0; i < source.size(); ++i) {
        source[i] = rng();
        dest[i] = rng();
        const u32 a = source[i] >> 24;
        u32 p = a << 24;
        for (u32 shift = 0; shift < 24; shift += 8)
            p |= ((((source[i] >> shift) & 0xFF) * a + 127) / 255) << shift;
        premultiplied[i] = p;
        reference[i] = dest[i] | 0xFF000000u;
    }
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, premultiplied.data(), side * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, side, side, reference.data(), side * 4);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, side, side);
    pixman_image_unref(src);
    pixman_image_unref(dst);

    const std::vector<u32> before = dest;
    const CImgConverter* c = ImgBltFindConverter(GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, BLEND);
    const Coord2u dims = {side, side};
    c->Convert(reinterpret_cast<u8*>(dest.data()), nullptr, nullptr, side * 4,
               reinterpret_cast<const u8*>(source.data()), nullptr, side * 4, &dims);
    for (u32 i = 0; i < dest.size(); ++i) {
        for (u32 shift = 0; shift < 24; shift += 8) {
            const int ours = (int)((dest[i] >> shift) & 0xFF), theirs = (int)((reference[i] >> shift) & 0xFF);
            ASSERT_LE(std::abs(ours - theirs), 9) << "pixel " << i << std::hex << " source " << source[i] << " dest "
                                                  << before[i];
        }
        ASSERT_EQ(dest[i] >> 24, std::max(source[i] >> 24, before[i] >> 24));
    }
}

// ---- DXT destinations ------------------------------------------------------------------

struct Block16 {
    u8 bytes[16];
};

// A block of one format for 16 pixels, through the codec.
Block16 BlendEncode(u32 format, const std::vector<u32>& pixels) {
    u32 alphaEnc = 0, colorMode = 0;
    EXPECT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
    u32 work[16], words[4], count = 0;
    std::copy(pixels.begin(), pixels.end(), work);
    ImgDxtEncodeBlock(words, &count, work, alphaEnc, colorMode);
    Block16 b{};
    std::memcpy(b.bytes, words, 4 * count);
    return b;
}
Block16 Solid(u32 format, u32 argb) { return BlendEncode(format, std::vector<u32>(16, argb)); }

std::vector<u32> BlendDecode(u32 format, const Block16& b) {
    u32 alphaEnc = 0, colorMode = 0;
    EXPECT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
    std::vector<u32> out(16);
    ImgDxtDecodeBlock(out.data(), b.bytes, alphaEnc, colorMode);
    return out;
}

void BlendBlock(u32 destFormat, u32 sourceFormat, u32 flags, Block16* dest, const Block16& source) {
    Blend(destFormat, sourceFormat, flags, dest->bytes, source.bytes, {4, 4});
}

bool Same(const Block16& a, const Block16& b, u32 bytes = 16) { return !std::memcmp(a.bytes, b.bytes, bytes); }

TEST(ImgBltBlendDxt, OpaqueAndTransparentSourceBlocksTakeTheShortcuts) {
    const Block16 dest5 = BlendEncode(GR_FORMAT_DXT5, {0x80FF0000, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF, 0x80FF0000, 0xFF00FF00,
                                                  0x400000FF, 0xFFFFFFFF, 0x80FF0000, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF,
                                                  0x80FF0000, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF});
    Block16 colours = BlendEncode(GR_FORMAT_DXT5, std::vector<u32>(16, 0xFF123456));

    // DXT3 source with both alpha words 0xFFFFFFFF: replaces the block, or only its colour half.
    Block16 source3 = colours, dest3 = Solid(GR_FORMAT_DXT3, 0x80204060);
    std::memset(source3.bytes, 0xFF, 8);
    Block16 d = dest3;
    BlendBlock(GR_FORMAT_DXT3, GR_FORMAT_DXT3, BLEND, &d, source3);
    EXPECT_TRUE(Same(d, source3));
    d = dest3;
    BlendBlock(GR_FORMAT_DXT3, GR_FORMAT_DXT3, BLEND_KEEP_A, &d, source3);
    EXPECT_TRUE(Same(d, dest3, 8));
    EXPECT_TRUE(!std::memcmp(d.bytes + 8, source3.bytes + 8, 8));

    // DXT5 sources: alpha bytes 0 and x with every index 0 are transparent; 10 and 20 with
    // every index 7 (the six-value mode's 255) and 255 with every index 0 are opaque.
    struct Row {
        u8 a0, a1, indexByte;
        bool opaque, transparent;
    } rows[] = {
        {0, 77, 0x00, false, true},  {10, 20, 0xFF, true, false}, {255, 3, 0x00, true, false},
        {9, 0, 0x49, false, false},  {200, 0, 0x00, false, false}, {20, 10, 0xFF, false, false},
    };
    // Index byte 0x49 repeated gives index pattern 1,1,1,0,... : not all ones.
    Block16 allOnes = colours;  // every index 1 with a1 = 0: transparent
    allOnes.bytes[0] = 90;
    allOnes.bytes[1] = 0;
    const u64 ones = 0x249249249249ull;
    for (u32 i = 0; i < 6; ++i)
        allOnes.bytes[2 + i] = (u8)(ones >> (8 * i));
    d = dest5;
    BlendBlock(GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND, &d, allOnes);
    EXPECT_TRUE(Same(d, dest5));

    for (const Row& r : rows) {
        Block16 s = colours;
        s.bytes[0] = r.a0;
        s.bytes[1] = r.a1;
        std::memset(s.bytes + 2, r.indexByte, 6);
        d = dest5;
        BlendBlock(GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND, &d, s);
        if (r.transparent)
            EXPECT_TRUE(Same(d, dest5)) << (u32)r.a0 << "/" << (u32)r.a1;
        else if (r.opaque)
            EXPECT_TRUE(Same(d, s)) << (u32)r.a0 << "/" << (u32)r.a1;
        else
            EXPECT_FALSE(Same(d, s) || Same(d, dest5)) << (u32)r.a0 << "/" << (u32)r.a1;
        // Keeping the destination's colour: an opaque block gives its alpha half only.
        d = dest5;
        BlendBlock(GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND_KEEP_RGB, &d, s);
        EXPECT_TRUE(!std::memcmp(d.bytes + 8, dest5.bytes + 8, 8)) << "colour half kept";
        if (r.opaque) {
            EXPECT_TRUE(Same(d, s, 8));
        }
    }
}

TEST(ImgBltBlendDxt, KeepingColourTakesTheLargerAlpha) {
    std::vector<u32> destPixels(16), sourcePixels(16);
    for (u32 j = 0; j < 16; ++j) {
        destPixels[j] = ((j * 16) << 24) | 0x00336699;
        sourcePixels[j] = (((15 - j) * 16) << 24) | 0x00FF0000;
    }
    Block16 d = BlendEncode(GR_FORMAT_DXT5, destPixels);
    const Block16 before = d, s = BlendEncode(GR_FORMAT_DXT5, sourcePixels);
    BlendBlock(GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND_KEEP_RGB, &d, s);
    EXPECT_TRUE(!std::memcmp(d.bytes + 8, before.bytes + 8, 8));
    const std::vector<u32> got = BlendDecode(GR_FORMAT_DXT5, d), under = BlendDecode(GR_FORMAT_DXT5, before),
                           over = BlendDecode(GR_FORMAT_DXT5, s);
    for (u32 j = 0; j < 16; ++j)
        EXPECT_NEAR((double)(got[j] >> 24), (double)std::max(under[j] >> 24, over[j] >> 24), 10.0) << j;
}

TEST(ImgBltBlendDxt, Dxt1OntoDxt1) {
    const Block16 dest = Solid(GR_FORMAT_DXT1, 0xFF0000FF);
    // A four-colour source block is copied.
    const Block16 four = BlendEncode(GR_FORMAT_DXT1, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00,
                                                 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00,
                                                 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00});
    ASSERT_GT(four.bytes[0] | (four.bytes[1] << 8), four.bytes[2] | (four.bytes[3] << 8));
    Block16 d = dest;
    BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND, &d, four);
    EXPECT_TRUE(Same(d, four, 8));

    // A three-colour block transparent everywhere but pixel 5: only that pixel changes.
    Block16 three{};
    const u16 c0 = 0x07E0, c1 = 0xF800;  // green < red: three-colour mode
    std::memcpy(three.bytes, &c0, 2);
    std::memcpy(three.bytes + 2, &c1, 2);
    u32 indices = 0xFFFFFFFFu & ~(3u << 10);  // pixel 5 index 0 (green)
    std::memcpy(three.bytes + 4, &indices, 4);
    d = dest;
    BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND, &d, three);
    const std::vector<u32> got = BlendDecode(GR_FORMAT_DXT1, d);
    for (u32 j = 0; j < 16; ++j)
        EXPECT_EQ(got[j], j == 5 ? 0xFF00FF00u : 0xFF0000FFu) << j;

    // A wholly transparent source changes nothing; with the destination's alpha kept a
    // transparent destination pixel stays transparent whatever the source.
    Block16 clear = three;
    indices = 0xFFFFFFFFu;
    std::memcpy(clear.bytes + 4, &indices, 4);
    d = dest;
    BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND, &d, clear);
    EXPECT_TRUE(Same(d, dest, 8));
    std::vector<u32> holes(16, 0xFF0000FF);
    holes[0] = holes[7] = 0;
    d = BlendEncode(GR_FORMAT_DXT1, holes);
    BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND_KEEP_A, &d, four);
    const std::vector<u32> kept = BlendDecode(GR_FORMAT_DXT1, d), fourPixels = BlendDecode(GR_FORMAT_DXT1, four);
    for (u32 j = 0; j < 16; ++j) {
        if (j == 0 || j == 7)
            EXPECT_EQ(kept[j] >> 24, 0u) << j;
        else
            EXPECT_EQ(kept[j], fourPixels[j]) << j;
    }
}

TEST(ImgBltBlendDxt, SixteenByteSourcesOntoDxt1) {
    // An opaque DXT2 or DXT3 source gives its colour half where DXT1 shows the same pixels. A
    // three-colour half whose index-3 pixels (the opaque average colour) would be holes in
    // DXT1 is blended and coded again instead: every pixel stays opaque, near its colour.
    Block16 s{};
    std::memset(s.bytes, 0xFF, 8);
    for (u32 source : {GR_FORMAT_DXT2, GR_FORMAT_DXT3}) {
        for (u32 indices : {0x00u, 0xC0u}) {  // every pixel index 0; pixel 3 index 3
            for (u32 words : {0xF800001Fu, 0x001FF800u}) {  // three-colour; four-colour
                std::memcpy(s.bytes + 8, &words, 4);
                std::memcpy(s.bytes + 12, &indices, 4);
                Block16 d = Solid(GR_FORMAT_DXT1, 0xFFFFFFFF);
                BlendBlock(GR_FORMAT_DXT1, source, BLEND, &d, s);
                const bool copy = indices == 0 || words == 0x001FF800u;
                EXPECT_EQ(!std::memcmp(d.bytes, s.bytes + 8, 8), copy) << source << " " << indices << " " << words;
                const std::vector<u32> want = BlendDecode(source, s), got = BlendDecode(GR_FORMAT_DXT1, d);
                for (u32 j = 0; j < 16; ++j) {
                    EXPECT_EQ(got[j] >> 24, 255u) << j;
                    for (u32 shift : {0u, 8u, 16u})
                        EXPECT_LE(std::abs((int)((got[j] >> shift) & 0xFF) - (int)((want[j] >> shift) & 0xFF)), 8) << j;
                }
            }
        }
    }

    // DXT1 from DXT5 keeping the destination's alpha: an opaque source gives its colour half
    // over a four-colour block only; over a block with holes it is blended and the holes stay.
    Block16 s5 = Solid(GR_FORMAT_DXT5, 0xFF00FF00);
    Block16 opaqueDest{};  // four-colour red
    const u16 red = 0xF800;
    std::memcpy(opaqueDest.bytes, &red, 2);
    Block16 d = opaqueDest;
    BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT5, BLEND_KEEP_A, &d, s5);
    EXPECT_TRUE(!std::memcmp(d.bytes, s5.bytes + 8, 8));
    // ... and not a three-colour half with an index-3 pixel, which DXT1 would show as a hole.
    Block16 s5three = s5;
    const u32 threeWords[2] = {0xF800001Fu, 0xC0u};
    std::memcpy(s5three.bytes + 8, threeWords, 8);
    d = opaqueDest;
    BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT5, BLEND_KEEP_A, &d, s5three);
    for (u32 p : BlendDecode(GR_FORMAT_DXT1, d))
        EXPECT_EQ(p >> 24, 255u);
    std::vector<u32> holes(16, 0xFFFF0000);
    holes[2] = 0;
    d = BlendEncode(GR_FORMAT_DXT1, holes);
    BlendBlock(GR_FORMAT_DXT1, GR_FORMAT_DXT5, BLEND_KEEP_A, &d, s5);
    const std::vector<u32> got = BlendDecode(GR_FORMAT_DXT1, d);
    for (u32 j = 0; j < 16; ++j) {
        EXPECT_EQ(got[j] >> 24, j == 2 ? 0u : 255u) << j;
        if (j != 2) {
            EXPECT_EQ(got[j], 0xFF00FF00u) << j;
        }
    }
}

TEST(ImgBltBlendDxt, GradedBlendOfMixedBlocks) {
    // Straight white of nibble 8 over straight opaque black: 136 before re-encoding.
    Block16 s = Solid(GR_FORMAT_DXT3, 0xFFFFFFFF);
    std::memset(s.bytes, 0x88, 8);
    Block16 d = Solid(GR_FORMAT_DXT3, 0xFF000000);
    BlendBlock(GR_FORMAT_DXT3, GR_FORMAT_DXT3, BLEND, &d, s);
    for (u32 p : BlendDecode(GR_FORMAT_DXT3, d)) {
        EXPECT_EQ(p >> 24, 255u);
        for (u32 shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR((double)((p >> shift) & 0xFF), 136.0, 4.0);
    }
    // The same source premultiplied (DXT2: white at half alpha is stored as 136) lands on the
    // same colour; a DXT2 destination keeps it premultiplied.
    Block16 s2 = Solid(GR_FORMAT_DXT3, 0xFF888888);
    std::memset(s2.bytes, 0x88, 8);
    d = Solid(GR_FORMAT_DXT3, 0xFF000000);
    BlendBlock(GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND, &d, s2);
    for (u32 p : BlendDecode(GR_FORMAT_DXT3, d))
        EXPECT_NEAR((double)((p >> 16) & 0xFF), 136.0, 8.0);
    // Premultiplied parts that overflow saturate instead of carrying into the next channel.
    Block16 bright = Solid(GR_FORMAT_DXT3, 0xFFFFFFFF);
    std::memset(bright.bytes, 0x11, 8);  // alpha 17 but colour 255: not a valid premultiplied colour
    d = Solid(GR_FORMAT_DXT3, 0xFFFFFFFF);
    BlendBlock(GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND, &d, bright);
    for (u32 p : BlendDecode(GR_FORMAT_DXT3, d))
        EXPECT_EQ(p, 0xFFFFFFFFu);
}

TEST(ImgBltBlendDxt, ArgbIntoBlocksKeepsPixelsOutsideTheRectangle) {
    for (u32 flags : {BLEND, BLEND_KEEP_A}) {
        std::vector<u32> under(16, 0xFF0000FF);
        Block16 d = BlendEncode(GR_FORMAT_DXT5, under);
        u32 source[16 * 4] = {};
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x)
                source[y * 16 + x] = 0xFFFF0000;
        Blend(GR_FORMAT_DXT5, GR_FORMAT_A8R8G8B8, flags, d.bytes, source, {2, 2});
        const std::vector<u32> got = BlendDecode(GR_FORMAT_DXT5, d);
        for (u32 j = 0; j < 16; ++j)
            EXPECT_EQ(got[j], (j % 4 < 2 && j / 4 < 2) ? 0xFFFF0000u : 0xFF0000FFu) << j;
    }
    // With the destination's alpha kept, an opaque source paints colour but no alpha.
    Block16 d = Solid(GR_FORMAT_DXT5, 0x400000FF);
    u32 source[16 * 4];
    for (u32& p : source)
        p = 0xFFFF0000;
    Blend(GR_FORMAT_DXT5, GR_FORMAT_A8R8G8B8, BLEND_KEEP_A, d.bytes, source, {4, 4});
    for (u32 p : BlendDecode(GR_FORMAT_DXT5, d))
        EXPECT_EQ(p, 0x40FF0000u);
}

// Every blend into DXT blocks, on random blocks and odd sizes, writes inside the destination
// rows only (the rules' internal assertions hold for any block bytes).
TEST(ImgBltBlendDxt, EveryKernelStaysInsideItsBlocks) {
    std::mt19937 rng(8);
    u32 checked = 0;
    for (u32 i = 0; i < ImgBltConverterCount(); ++i) {
        const CImgConverter& c = *ImgBltGetConverter(i);
        if (!(c.m_bltFlags & GR_BLT_BLEND) || !(ImgFmtClassify(c.m_destFormat) & IMG_FMT_COMPRESSED))
            continue;
        ++checked;
        for (Coord2u dims : {Coord2u{1, 1}, Coord2u{3, 2}, Coord2u{8, 8}, Coord2u{12, 4}}) {
            BltImage source(c.m_sourceFormat, dims, 1), dest(c.m_destFormat, dims, 1);
            source.Randomise(rng);
            dest.Randomise(rng);
            BltKernel(c.m_kernel, dest, source);
            EXPECT_TRUE(dest.GuardsIntact()) << c.m_destFormat << " <- " << c.m_sourceFormat << " " << c.m_bltFlags;
        }
    }
    EXPECT_EQ(checked, 33u);  // 31 blends and the two plain copies (DXTA, DXTL)
}

}  // namespace
