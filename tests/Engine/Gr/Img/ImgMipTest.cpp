/*
 * Checks mip chain generation mainly by running ImgMipGenerate beside a slow reference that
 * filters pixels one at a time. For uncompressed formats CheckChain fills level 0 with seeded
 * random pixels, lets the engine build the chain, then shrinks its own copy level by level and
 * compares exactly. DXT formats are decoded back to pixels instead and compared within an error
 * bound or against hand-made patterns. Level buffers come from MakeLevels, whose fill byte and
 * spare tail let tests notice writes that should not happen. The remaining tests cover row
 * pitches, level counts, concurrent use, assertions and the set of formats that have a kernel.
 */
#include "Engine/Gr/Img/ImgMip.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Support/DxtImages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

// ---- A straightforward reference: pixels as values, one rule per filter kind -----------

enum RefRule { REF_BOX, REF_ALPHA_WEIGHTED, REF_ONE_BIT };

struct RefFormat {
    u32 format;
    RefRule rule;
};

// Each format is paired with the rule its kernel must match when alphas differ; with equal alphas
// all three rules give the same rounded mean.
const RefFormat UNCOMPRESSED[] = {
    {GR_FORMAT_A8R8G8B8, REF_ALPHA_WEIGHTED}, {GR_FORMAT_A8B8G8R8, REF_ALPHA_WEIGHTED},
    {GR_FORMAT_X8R8G8B8, REF_ALPHA_WEIGHTED}, {GR_FORMAT_A4R4G4B4, REF_ALPHA_WEIGHTED},
    {GR_FORMAT_A1R5G5B5, REF_ONE_BIT},        {GR_FORMAT_R8G8B8, REF_BOX},
    {GR_FORMAT_B8G8R8, REF_BOX},              {GR_FORMAT_R5G6B5, REF_BOX},
    {GR_FORMAT_X1R5G5B5, REF_BOX},            {GR_FORMAT_A8L8, REF_ALPHA_WEIGHTED},
    {GR_FORMAT_A4L4, REF_ALPHA_WEIGHTED},     {GR_FORMAT_AL8, REF_BOX},
    {GR_FORMAT_L8, REF_BOX},                  {GR_FORMAT_A8, REF_BOX},
};

// Field masks of a format as the format tables give them; the ignored top byte of X8R8G8B8
// weighs like an alpha, and AL8's one byte is a single field.
struct RefMasks {
    // One mask per colour field present, in the order blue, green, red. An alpha of 0 means the
    // format has no field that weighs the colours.
    std::vector<u32> color;
    u32 alpha;
};

RefMasks MasksOf(u32 format) {
    ImgFmtMasks m;
    ImgFmtGetMasks(&m, format);
    RefMasks out{{}, m.alpha};
    if (format == GR_FORMAT_X8R8G8B8)
        out.alpha = 0xFF000000u;
    if (format == GR_FORMAT_AL8)
        out.alpha = 0;
    // Absent fields must be left out: the shift in Get and Put comes from the mask's trailing
    // zeros, and a zero mask would shift a 32-bit value by 32, which is undefined.
    for (u32 mask : {m.blue, m.green, m.red})
        if (mask)
            out.color.push_back(mask);
    return out;
}

// The mask must not be zero. With mask 0x7C00 the shift is 10, so pixel 0x7C00 reads as 31.
u32 Get(u32 p, u32 mask) { return (p & mask) >> std::countr_zero(mask); }
u32 Put(u32 v, u32 mask) { return (v << std::countr_zero(mask)) & mask; }

// Takes two or four samples in the format's own bit layout and returns one pixel in that layout.
// The equal-alpha case has to come first: past it the alphas differ, so at least one is nonzero
// and neither the weighted division nor the opaque list can meet an empty total.
u32 RefFilter(const std::vector<u32>& s, const RefMasks& m, RefRule rule) {
    const u32 n = (u32)s.size();
    auto box = [&](u32 mask) {
        u32 sum = 0;
        for (u32 p : s)
            sum += Get(p, mask);
        // Rounds halves up. Four samples 0, 0, 1, 1 sum to 2 and give (2 + 2) / 4 = 1; the pair 0,
        // 1 gives (1 + 1) / 2 = 1.
        return n == 4 ? (sum + 2) / 4 : (sum + 1) / 2;
    };
    u32 out = 0;
    bool sameAlpha = true;
    // Formats without alpha count as equal throughout, and the test on the mask also keeps Get
    // from being called with zero.
    for (u32 p : s)
        sameAlpha = sameAlpha && (!m.alpha || Get(p, m.alpha) == Get(s[0], m.alpha));
    if (rule == REF_BOX || sameAlpha) {
        for (u32 mask : m.color)
            out |= Put(box(mask), mask);
        return m.alpha ? out | Put(box(m.alpha), m.alpha) : out;  // equal alphas average to themselves
    }
    // Both divisions here truncate, unlike the box. A pair with alphas 255 and 0 has total 255:
    // the colour is that of the first sample alone and the alpha is 255 / 2 = 127.
    if (rule == REF_ALPHA_WEIGHTED) {
        u32 total = 0;
        for (u32 p : s)
            total += Get(p, m.alpha);
        for (u32 mask : m.color) {
            u32 sum = 0;
            // The largest sum is 4 * 255 * 255 = 260100, well inside 32 bits.
            for (u32 p : s)
                sum += Get(p, mask) * Get(p, m.alpha);
            out |= Put(sum / total, mask);
        }
        return out | Put(total / n, m.alpha);
    }
    // One-bit alpha with mixed samples.
    std::vector<u32> opaque;
    for (u32 p : s)
        if (Get(p, m.alpha))
            opaque.push_back(p);
    // A mixed pair has exactly one opaque sample, which is returned whole, alpha bit included.
    if (n == 2)
        return opaque[0];
    for (u32 mask : m.color) {
        u32 sum = 0;
        for (u32 p : opaque)
            sum += Get(p, mask);
        out |= Put(sum / (u32)opaque.size(), mask);
    }
    // One to three of the four samples are opaque here. Two or three set the alpha bit; a single
    // one passes on its colour but leaves the result transparent.
    return opaque.size() >= 2 ? out | m.alpha : out;
}

// Rows are packed without padding, one u32 per pixel whatever the format's real size, with the
// pixel in the low bits.
struct RefImage {
    u32 w, h;
    std::vector<u32> px;
};

// Builds the next level, halving each side but never below 1. The source must be larger than 1 x
// 1, since the last branch reads a second row.
RefImage RefShrink(const RefImage& src, const RefMasks& m, RefRule rule) {
    RefImage dst{std::max(1u, src.w / 2), std::max(1u, src.h / 2), {}};
    dst.px.resize((size_t)dst.w * dst.h);
    for (u32 y = 0; y < dst.h; ++y)
        for (u32 x = 0; x < dst.w; ++x) {
            std::vector<u32> s;
            // While both sides exceed 1 each result pixel takes a 2 x 2 square; after that the
            // longer side alone supplies pairs, so 4 x 1 becomes 2 x 1 from horizontal neighbours.
            if (src.w > 1 && src.h > 1)
                s = {src.px[2 * y * src.w + 2 * x], src.px[2 * y * src.w + 2 * x + 1],
                     src.px[(2 * y + 1) * src.w + 2 * x], src.px[(2 * y + 1) * src.w + 2 * x + 1]};
            else if (src.w > 1)
                s = {src.px[y * src.w + 2 * x], src.px[y * src.w + 2 * x + 1]};
            else
                s = {src.px[2 * y * src.w + x], src.px[(2 * y + 1) * src.w + x]};
            dst.px[y * dst.w + x] = RefFilter(s, m, rule);
        }
    return dst;
}

// Levels stored packed in byte vectors.
struct Levels {
    // Owns the storage that bits points into. A buffer must not be resized after MakeLevels, and a
    // copied Levels would still point at the buffers of the one it was copied from; moving is fine
    // because vectors keep their storage.
    std::vector<std::vector<u8>> bytes;
    std::vector<void*> bits;
};

Levels MakeLevels(u32 format, u32 w, u32 h, u32 count) {
    Levels l;
    for (u32 k = 0; k < count; ++k) {
        Coord2u dims{w, h};
        // The 16 extra bytes lie past the level's own data. Filling everything with 0xCD makes
        // both an overrun and a level that was never written visible.
        l.bytes.emplace_back(ImgCalcFormatLevelSize(format, &dims, k) + 16, (u8)0xCD);
    }
    for (auto& b : l.bytes)
        l.bits.push_back(b.data());
    return l;
}

// Takes at most 4 bytes. Starting from zero keeps the unused upper bytes clear for 1, 2 and 3 byte
// pixels on a little-endian machine, so the result compares directly with a reference pixel.
u32 ReadPixel(const u8* p, u32 bytes) {
    u32 v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

// A random image whose alpha (when fixedAlpha) is one value, so that every filter is a box.
RefImage MipRandomImage(u32 w, u32 h, const RefMasks& m, u32 bytes, bool fixedAlpha, std::mt19937& rng) {
    RefImage img{w, h, std::vector<u32>((size_t)w * h)};
    // Four bytes need their own case because shifting a 32-bit one by 32 is undefined. Three bytes
    // give 0xFFFFFF, so no reference pixel holds bits that would be lost when it is stored.
    u32 valueMask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    // Already in field position, so it can be merged into a pixel once that pixel's alpha bits are
    // cleared.
    u32 alphaValue = rng() & m.alpha;
    for (u32& p : img.px) {
        p = rng() & valueMask;
        if (fixedAlpha && m.alpha)
            p = (p & ~m.alpha) | alphaValue;
    }
    return img;
}

// Compares a whole generated chain with the reference, pixel by pixel. A mismatch leaves this
// function at once, but the calling test goes on with its next format or size.
void CheckChain(u32 format, RefRule rule, u32 w, u32 h, bool fixedAlpha, u32 seed) {
    const RefMasks masks = MasksOf(format);
    const u32 bytes = ImgFmtGetBitCount(format) / 8;
    // Equal alphas stay equal down the chain, as (4v + 2) / 4 is v again, so the box holds for
    // each level and not just the first.
    const RefRule refRule = fixedAlpha ? REF_BOX : rule;
    std::mt19937 rng(seed);
    Coord2u dims{w, h};
    const u32 levels = ImgCalcLevelCount(&dims);
    Levels l = MakeLevels(format, w, h, levels);
    RefImage ref = MipRandomImage(w, h, masks, bytes, fixedAlpha, rng);
    for (size_t i = 0; i < ref.px.size(); ++i)
        std::memcpy(l.bytes[0].data() + i * bytes, &ref.px[i], bytes);
    const u32 d[2] = {w, h};
    ImgMipGenerate(l.bits.data(), format, d, nullptr, 1, levels);
    for (u32 k = 1; k < levels; ++k) {
        // Each expected level is made from the previous expected one, so rounding builds up
        // exactly as it does when the engine filters its own output.
        ref = RefShrink(ref, masks, refRule);
        for (u32 i = 0; i < ref.w * ref.h; ++i)
            ASSERT_EQ(ReadPixel(l.bytes[k].data() + i * bytes, bytes), ref.px[i])
                << "format " << format << " level " << k << " pixel " << i;
        // Looks at the first byte behind the level's last pixel, which belongs to the spare tail.
        EXPECT_EQ(l.bytes[k][(size_t)ref.w * ref.h * bytes], 0xCD) << "wrote past level " << k;
    }
}

// The seed depends on the format, so formats get different images while each run repeats the same
// ones.
TEST(ImgMip, UncompressedLevelsMatchBoxFilterWhenAlphaIsUniform) {
    for (const RefFormat& f : UNCOMPRESSED)
        CheckChain(f.format, f.rule, 256, 256, true, 100 + f.format);
}

TEST(ImgMip, UncompressedLevelsFollowTheirAlphaRule) {
    for (const RefFormat& f : UNCOMPRESSED)
        CheckChain(f.format, f.rule, 64, 64, false, 200 + f.format);
}

TEST(ImgMip, NonSquareChainsShrinkOneSideOnceTheOtherIsOne) {
    struct Case {
        u32 w, h;
    };
    // 256 x 64 runs 2x2 filters to 4 x 1, then pairs across; 1 x 8 pairs down every level.
    const Case cases[] = {{256, 64}, {1, 8}, {8, 1}, {2, 32}};
    // One format stands for each filter rule. For 2 x 32 the first step is a 2 x 2 filter giving 1
    // x 16, and the following ones pair rows.
    for (const Case& c : cases) {
        CheckChain(GR_FORMAT_A8R8G8B8, REF_ALPHA_WEIGHTED, c.w, c.h, false, c.w * 31 + c.h);
        CheckChain(GR_FORMAT_A1R5G5B5, REF_ONE_BIT, c.w, c.h, false, c.w * 37 + c.h);
        CheckChain(GR_FORMAT_R8G8B8, REF_BOX, c.w, c.h, false, c.w * 41 + c.h);
    }
}

TEST(ImgMip, AlphaWeightedAndOneBitExamples) {
    const u32 white = 0xFFFFFF, black = 0;
    // The weights total 510 and only the white samples carry any, so the colour stays 255 while
    // the alpha is 510 / 4 = 127.
    EXPECT_EQ(ImgMipAverage4(0xFF000000 | white, 0xFF000000 | white, black, black), 0x7FFFFFFFu);
    // Equal alphas select the rounded box: (255 + 255 + 2) / 4 = 128.
    EXPECT_EQ(ImgMipAverage4(0xFF000000 | white, 0xFF000000 | white, 0xFF000000, 0xFF000000), 0xFF808080u);
    EXPECT_EQ(ImgMipAverage2(0x80204060, 0x80204062), 0x80204061u);  // equal alpha: rounded mean
    EXPECT_EQ(ImgMipAverage2(0xFF102030, 0x00FFFFFF), 0x7F102030u);  // alpha 0 adds no colour

    struct Case {
        u16 s[4];
        u16 expected;
    };
    const u16 red = 0x8000 | (31 << 10), blue = 31, green = 0x8000 | (31 << 5);
    // The blue value has no alpha bit, so its colour must vanish in the first two cases. The
    // second gives 31 / 2 = 15 for red and green; the third has equal alphas and gives (93 + 2) /
    // 4 = 23 and (31 + 2) / 4 = 8.
    const Case cases[] = {
        {{red, blue, blue, blue}, (u16)(31 << 10)},                            // transparent, colour red
        {{red, green, blue, blue}, (u16)(0x8000 | (15 << 10) | (15 << 5))},    // opaque, mean of the two
        {{red, red, red, green}, (u16)(0x8000 | (23 << 10) | (8 << 5))},       // all opaque: rounded box
    };
    for (const Case& c : cases) {
        Levels l = MakeLevels(GR_FORMAT_A1R5G5B5, 2, 2, 2);
        std::memcpy(l.bytes[0].data(), c.s, sizeof(c.s));
        const u32 d[2] = {2, 2};
        ImgMipGenerate(l.bits.data(), GR_FORMAT_A1R5G5B5, d, nullptr, 1, 2);
        EXPECT_EQ(ReadPixel(l.bytes[1].data(), 2), c.expected);
    }
}

TEST(ImgMip, PremultipliedColourIsMadeStraightWithoutRounding) {
    struct Case {
        u32 in, out;
    };
    // Each colour becomes c * 255 / alpha, truncated and capped at 255. With alpha 0x80, 0x40
    // gives 64 * 255 / 128 = 127; with alpha 0x10, 0xFF would be 4064 and is capped. Alpha 0
    // leaves the pixel as it is.
    const Case cases[] = {{0x80402000, 0x807F3F00}, {0x00123456, 0x00123456}, {0x10FF0F01, 0x10FFEF0F}, {0xFFABCDEF, 0xFFABCDEF}};
    for (const Case& c : cases)
        EXPECT_EQ(ImgMipUnpremultiply(c.in), c.out) << std::hex << c.in;
}

TEST(ImgMip, PitchedLevelsMatchPackedOnes) {
    // A region of a larger level, as the blit framework passes it: rows further apart.
    std::mt19937 rng(4);
    for (u32 format : {GR_FORMAT_A8R8G8B8, GR_FORMAT_R8G8B8, GR_FORMAT_DXT5}) {
        const bool dxt = ImgFmtClassify(format) & IMG_FMT_COMPRESSED;
        Coord2u dims{16, 8};
        Levels packed = MakeLevels(format, 16, 8, 2);
        for (u8& b : packed.bytes[0])
            b = (u8)rng();
        // For DXT5 a row means a row of 4 x 4 blocks: 16 pixels are four blocks of 16 bytes, and
        // the 8 pixel level has two. Row counts below are in the same unit, so 8 pixel rows are
        // two.
        const u32 rowBytes[2] = {dxt ? 4 * 16u : 16 * ImgFmtGetBitCount(format) / 8,
                                 dxt ? 2 * 16u : 8 * ImgFmtGetBitCount(format) / 8};
        const u32 rows[2] = {dxt ? 2u : 8u, dxt ? 1u : 4u};
        // The two levels get different padding, so using one level's pitch for the other would
        // misplace rows.
        const u32 pitches[2] = {rowBytes[0] + 12, rowBytes[1] + 20};
        std::vector<u8> src(pitches[0] * rows[0], 0xEE), dst(pitches[1] * rows[1], 0xEE);
        for (u32 r = 0; r < rows[0]; ++r)
            std::memcpy(src.data() + r * pitches[0], packed.bytes[0].data() + r * rowBytes[0], rowBytes[0]);
        void* bits[2] = {src.data(), dst.data()};
        const u32 d[2] = {dims.x, dims.y};
        // The packed run on the same source pixels supplies the expected bytes.
        ImgMipGenerate(packed.bits.data(), format, d, nullptr, 1, 2);
        ImgMipGenerate(bits, format, d, pitches, 1, 2);
        for (u32 r = 0; r < rows[1]; ++r) {
            EXPECT_EQ(0, std::memcmp(dst.data() + r * pitches[1], packed.bytes[1].data() + r * rowBytes[1], rowBytes[1]))
                << "format " << format << " row " << r;
            for (u32 pad = rowBytes[1]; pad < pitches[1]; ++pad)
                EXPECT_EQ(dst[r * pitches[1] + pad], 0xEE) << "padding written, format " << format;
        }
    }
}

TEST(ImgMip, EqualLevelCountsWriteNothing) {
    Levels l = MakeLevels(GR_FORMAT_DXT1, 8, 8, 4);
    const u32 d[2] = {8, 8};
    // Three levels provided and three requested leave nothing to build. The fourth buffer exists
    // too, so a step past the requested count would show.
    ImgMipGenerate(l.bits.data(), GR_FORMAT_DXT1, d, nullptr, 3, 3);
    for (u32 k = 0; k < 4; ++k)
        for (u8 b : l.bytes[k])
            ASSERT_EQ(b, 0xCD);
}

TEST(ImgMip, LaterLevelsStartFromTheLastProvidedOne) {
    // Level 2 of a 16 x 16 image given; levels 3 and 4 follow from it alone.
    Levels l = MakeLevels(GR_FORMAT_L8, 16, 16, 5);
    const u8 level2[16] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
    // Levels 0 and 1 keep their 0xCD fill; if the chain started from either of them the results
    // below could not come out.
    std::memcpy(l.bytes[2].data(), level2, sizeof(level2));
    const u32 d[2] = {16, 16};
    ImgMipGenerate(l.bits.data(), GR_FORMAT_L8, d, nullptr, 3, 5);
    // The first value comes from 0, 4, 16 and 20: (40 + 2) / 4 = 10. The four results then give
    // (120 + 2) / 4 = 30 for the last level.
    const u8 level3[4] = {10, 18, 42, 50};
    EXPECT_EQ(0, std::memcmp(l.bytes[3].data(), level3, 4));
    EXPECT_EQ(l.bytes[4][0], 30);
    EXPECT_EQ(l.bytes[0][0], 0xCD);
}

// ---- DXT levels ------------------------------------------------------------------------

std::vector<u32> DecodeLevel(u32 format, const u8* bits, u32 w, u32 h) {
    u32 alphaEnc, colorMode;
    // A function that returns a value cannot use ASSERT_TRUE, so a format without DXT modes is
    // reported here without stopping.
    EXPECT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
    const u32 blockBytes = ImgDxtBlockBytes(alphaEnc, colorMode);
    const u32 bw = (w + 3) / 4, bh = (h + 3) / 4;
    // The result covers whole blocks, so its row length is w rounded up to a multiple of 4. A 2 x
    // 2 level comes back as 4 x 4, and callers must step rows by 4.
    std::vector<u32> px((size_t)bw * 4 * bh * 4);
    for (u32 by = 0; by < bh; ++by)
        for (u32 bx = 0; bx < bw; ++bx) {
            u32 block[16];
            ImgDxtDecodeBlock(block, bits + (by * bw + bx) * blockBytes, alphaEnc, colorMode);
            for (u32 j = 0; j < 16; ++j)
                px[(size_t)(4 * by + j / 4) * bw * 4 + 4 * bx + j % 4] = block[j];
        }
    return px;
}

// Expects px packed at w pixels per row and writes blocks row by row without padding.
void EncodeLevel(u32 format, u8* bits, const std::vector<u32>& px, u32 w, u32 h) {
    u32 alphaEnc, colorMode;
    ASSERT_TRUE(ImgDxtGetModes(format, &alphaEnc, &colorMode));
    const u32 blockBytes = ImgDxtBlockBytes(alphaEnc, colorMode);
    const u32 bw = (w + 3) / 4;
    for (u32 by = 0; by < (h + 3) / 4; ++by)
        for (u32 bx = 0; bx < bw; ++bx) {
            u32 block[16], words[4], count;
            // Positions outside the image repeat its last column and row: a width of 2 fills a
            // block row from columns 0, 1, 1, 1.
            for (u32 j = 0; j < 16; ++j)
                block[j] = px[(size_t)std::min(4 * by + j / 4, h - 1) * w + std::min(4 * bx + j % 4, w - 1)];
            ImgDxtEncodeBlock(words, &count, block, alphaEnc, colorMode);
            std::memcpy(bits + (by * bw + bx) * blockBytes, words, count * 4);
        }
}

// Level 1 of every DXT format decodes close to the filtered decoded level 0: what is lost is
// only the second encoding.
TEST(ImgMipDxt, NextLevelDecodesCloseToFilteredSource) {
    struct Case {
        u32 format;
        u32 storedAs;     // the A8R8G8B8 view the filter works on
        double rmsBound;
    };
    const Case cases[] = {{GR_FORMAT_DXT1, 0, 6.0}, {GR_FORMAT_DXT3, 0, 6.0}, {GR_FORMAT_DXT5, 0, 6.0},
                          {GR_FORMAT_DXT2, 0, 8.0}, {GR_FORMAT_DXT4, 0, 8.0}, {GR_FORMAT_DXTA, 0, 4.0}};
    std::vector<u32> img = DxtTestImage(0);
    const u32 side = 64;
    std::vector<u32> src((size_t)side * side);
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            u32 alpha = 255 - (x + y);  // a smooth alpha ramp, 129..255
            // Takes the top left 64 x 64 corner of the larger test image, hence its own row
            // length, and replaces its alpha with the ramp.
            src[y * side + x] = (img[y * DXT_IMAGE_SIDE + x] & 0xFFFFFF) | (alpha << 24);
        }
    for (const Case& c : cases) {
        Levels l = MakeLevels(c.format, side, side, 2);
        EncodeLevel(c.format, l.bytes[0].data(), src, side, side);
        const u32 d[2] = {side, side};
        ImgMipGenerate(l.bits.data(), c.format, d, nullptr, 1, 2);
        // The reference starts from the decoded level 0, not from src, so the loss of the first
        // encoding affects both sides alike.
        std::vector<u32> level0 = DecodeLevel(c.format, l.bytes[0].data(), side, side);
        std::vector<u32> level1 = DecodeLevel(c.format, l.bytes[1].data(), side / 2, side / 2);
        double sq = 0;
        for (u32 y = 0; y < side / 2; ++y)
            for (u32 x = 0; x < side / 2; ++x) {
                auto at = [&](u32 xx, u32 yy) { return level0[yy * side + xx]; };
                u32 a = at(2 * x, 2 * y), b = at(2 * x + 1, 2 * y), e = at(2 * x, 2 * y + 1), f = at(2 * x + 1, 2 * y + 1);
                u32 want = ImgMipAverage4(a, b, e, f);
                u32 got = level1[y * side / 2 + x];
                // Alpha counts like a colour channel in the error.
                for (u32 s = 0; s < 32; s += 8) {
                    double diff = (double)((got >> s) & 0xFF) - (double)((want >> s) & 0xFF);
                    sq += diff * diff;
                }
            }
        // Four channels times 32 * 32 pixels make 4096 differences.
        double rms = std::sqrt(sq / (4.0 * side * side / 4));
        EXPECT_LT(rms, c.rmsBound) << "format " << c.format;
    }
}

TEST(ImgMipDxt, SmallLevelsRepeatTheirPixelsInEveryQuadrant) {
    // A 4 x 4 DXT1 texture of four grey quadrants reduced to 2 x 2 and 1 x 1.
    Levels l = MakeLevels(GR_FORMAT_DXT1, 4, 4, 3);
    std::vector<u32> px(16);
    const u32 greys[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
    // Pixel 10 is in row 2, column 2, so its index is 2 * 1 + 1 = 3, the white quadrant.
    for (u32 j = 0; j < 16; ++j)
        px[j] = 0xFF000000u | greys[2 * ((j / 4) / 2) + (j % 4) / 2];
    EncodeLevel(GR_FORMAT_DXT1, l.bytes[0].data(), px, 4, 4);
    const u32 d[2] = {4, 4};
    ImgMipGenerate(l.bits.data(), GR_FORMAT_DXT1, d, nullptr, 1, 3);
    std::vector<u32> level1 = DecodeLevel(GR_FORMAT_DXT1, l.bytes[1].data(), 2, 2);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 2; ++x) {
            // Only repetition is compared, not the grey itself, which the encoding may shift. The
            // 2 x 2 level must fill its 4 x 4 block with four copies of itself.
            EXPECT_EQ(level1[y * 4 + x], level1[y * 4 + x + 2]);
            EXPECT_EQ(level1[y * 4 + x], level1[(y + 2) * 4 + x]);
            EXPECT_EQ(level1[y * 4 + x], level1[(y + 2) * 4 + x + 2]);
        }
    std::vector<u32> level2 = DecodeLevel(GR_FORMAT_DXT1, l.bytes[2].data(), 1, 1);
    for (u32 p : level2)
        EXPECT_EQ(p, level2[0]);
    EXPECT_EQ(l.bytes[1][8], 0xCD);  // one 8-byte block per level
    EXPECT_EQ(l.bytes[2][8], 0xCD);
}

TEST(ImgMipDxt, TallTextureUsesBothSourceBlocksOfEachPair) {
    // 4 x 16 DXT5 in block rows black, white, white, black: level 1 (2 x 8) rows 0-1 black,
    // 2-5 white, 6-7 black, each destination block built from two source block rows.
    Levels l = MakeLevels(GR_FORMAT_DXT5, 4, 16, 2);
    const u32 rowColour[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    std::vector<u32> px(64);
    for (u32 i = 0; i < 64; ++i)
        px[i] = rowColour[i / 16];
    EncodeLevel(GR_FORMAT_DXT5, l.bytes[0].data(), px, 4, 16);
    const u32 d[2] = {4, 16};
    ImgMipGenerate(l.bits.data(), GR_FORMAT_DXT5, d, nullptr, 1, 2);
    std::vector<u32> level1 = DecodeLevel(GR_FORMAT_DXT5, l.bytes[1].data(), 2, 8);
    // Four source rows become two, so y / 2 names the source block row. The decoded rows are 4
    // pixels apart although the level is 2 wide.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 2; ++x)
            EXPECT_EQ(level1[y * 4 + x], rowColour[y / 2]) << "x " << x << " y " << y;
}

TEST(ImgMipDxt, ScaledBrightnessIsFilteredAsStored) {
    // DXTL keeps its brightness in the alpha block and the normalised colour in the colour
    // block; the next level keeps both as stored (a white block beside a black one).
    Levels l = MakeLevels(GR_FORMAT_DXTL, 8, 4, 2);
    std::vector<u32> px(32);
    for (u32 i = 0; i < 32; ++i)
        px[i] = (i % 8) < 4 ? 0xFFFFFFFF : 0xFF000000;
    EncodeLevel(GR_FORMAT_DXTL, l.bytes[0].data(), px, 8, 4);
    const u32 d[2] = {8, 4};
    ImgMipGenerate(l.bits.data(), GR_FORMAT_DXTL, d, nullptr, 1, 2);
    u32 stored[16];
    // Reading the block as interpolated alpha with straight colour exposes the stored brightness
    // in the top byte; decoding it again as scaled colour below shows the opaque pixels it stands
    // for.
    ImgDxtDecodeBlock(stored, l.bytes[1].data(), DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_STRAIGHT);
    // Pixels 0 and 1 of each row come from the bright block, 2 and 3 from the dark one.
    EXPECT_EQ(stored[0] >> 24, 255u);
    EXPECT_EQ(stored[2] >> 24, 0u);
    u32 shown[16];
    ImgDxtDecodeBlock(shown, l.bytes[1].data(), DXT_ALPHA_ENC_INTERPOLATED, DXT_COLOR_SCALED);
    EXPECT_EQ(shown[0], 0xFFFFFFFFu);
    EXPECT_EQ(shown[2], 0xFF000000u);
}

// ---- Threads -----------------------------------------------------------------------------

// The codec and the kernels keep no state: threads building the same chains at once get the
// bytes one thread gets alone.
TEST(ImgMipConcurrency, ThreadsBuildIdenticalChains) {
    const u32 formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_FORMAT_A8R8G8B8, GR_FORMAT_DXTL};
    auto build = [&](u32 format) {
        Levels l = MakeLevels(format, 64, 64, 7);
        // Seeding by format gives each build of that format the same source, which is what makes
        // results from different threads comparable.
        std::mt19937 rng(format);
        for (u8& b : l.bytes[0])
            b = (u8)rng();
        const u32 d[2] = {64, 64};
        ImgMipGenerate(l.bits.data(), format, d, nullptr, 1, 7);
        // Every level is returned with its spare tail, so the comparison also notices a stray
        // write there.
        return l.bytes;
    };
    // Filled before the first thread starts and only read afterwards, so the threads can share it
    // without a lock.
    std::vector<std::vector<std::vector<u8>>> alone;
    for (u32 format : formats)
        alone.push_back(build(format));
    std::vector<std::thread> threads;
    // Each thread adds to its own int element, so no two threads write the same memory. A vector
    // of bool would pack the flags together and lose that.
    std::vector<int> mismatches(8, 0);
    // The thread number is captured by value because the loop changes it while threads run. It
    // also rotates the format order, so different formats tend to be built at the same time.
    for (u32 t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (u32 round = 0; round < 4; ++round)
                for (u32 f = 0; f < ARRAY_COUNT(formats); ++f)
                    mismatches[t] += build(formats[(f + t) % ARRAY_COUNT(formats)]) != alone[(f + t) % ARRAY_COUNT(formats)];
        });
    // All threads must be joined before their counts are read.
    for (std::thread& thread : threads)
        thread.join();
    for (u32 t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// ---- Preconditions ---------------------------------------------------------------------

TEST(ImgMipDeathTest, BrokenPreconditionsAssert) {
    // Real memory stands behind each level pointer, so a run that got past its assertion would not
    // fail merely for want of a buffer.
    std::vector<u8> a(4096), b(4096), c(4096), e(4096);
    void* bits[12] = {a.data(), b.data(), c.data(), e.data(), a.data(), a.data(),
                      a.data(), a.data(), a.data(), a.data(), a.data(), a.data()};
    const u32 d256[2] = {16, 16}, dOdd[2] = {6, 6};
    // The call runs in a child process, which must exit with code 1 and print text matching the
    // pattern. Brackets and bars of the asserted expression are escaped because the pattern is a
    // regular expression.
    EXPECT_EXIT(ImgMipGenerate(bits, GR_FORMAT_P8, d256, nullptr, 1, 2), testing::ExitedWithCode(1),
                "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_EXIT(ImgMipGenerate(bits, GR_FORMAT_L8, d256, nullptr, 0, 2), testing::ExitedWithCode(1), "levelsProvided");
    EXPECT_EXIT(ImgMipGenerate(bits, GR_FORMAT_L8, d256, nullptr, 3, 2), testing::ExitedWithCode(1),
                "levelsProvided <= levelsRequested");
    // One level of one requested needs no filtering, yet the call must still fail: the kernel
    // lookup is checked even when there is nothing to build.
    EXPECT_EXIT(ImgMipGenerate(bits, GR_FORMAT_R32F, d256, nullptr, 1, 1), testing::ExitedWithCode(1), "shrink");
    EXPECT_EXIT(ImgMipGenerate(bits, GR_FORMAT_DXTN, d256, nullptr, 1, 2), testing::ExitedWithCode(1), "shrink");
    // From 6 x 6 the first step gives 3 x 3, and the second is refused because 3 is odd and not 1.
    EXPECT_EXIT(ImgMipGenerate(bits, GR_FORMAT_L8, dOdd, nullptr, 1, 3), testing::ExitedWithCode(1),
                "\\(prevDims.x == 1\\) \\|\\| !\\(prevDims.x & 1\\)");
    // A 16 x 16 image has five levels, 16, 8, 4, 2 and 1, so a sixth has nothing left to shrink.
    EXPECT_EXIT(ImgMipGenerate(bits, GR_FORMAT_L8, d256, nullptr, 1, 6), testing::ExitedWithCode(1),
                "prevDims.y > nextDims.y");
}

TEST(ImgMip, KernelsExistForTheFilterableFormatsOnly) {
    u32 found = 0;
    for (u32 format = 0; format < GR_FORMATS; ++format) {
        const ImgMipShrinker* shrink = ImgMipFindShrinker(format);
        const bool none = format == GR_FORMAT_R32F || format == GR_FORMAT_P8 || format == GR_FORMAT_V8U8 ||
                          format == GR_FORMAT_DXTN || format == GR_FORMAT_DEPTH || format == GR_FORMAT_RG8_SNORM;
        // Fails in both directions: when a listed format gains a kernel and when another format
        // lacks one.
        EXPECT_EQ(shrink == nullptr, none) << format;
        if (shrink) {
            // Catches a kernel returned for a format other than its own.
            EXPECT_EQ(shrink->GetFormat(), format);
            ++found;
        }
    }
    // The 14 uncompressed formats in the table above plus DXT1 to DXT5, DXTA and DXTL.
    EXPECT_EQ(found, 21u);
}

}  // namespace
