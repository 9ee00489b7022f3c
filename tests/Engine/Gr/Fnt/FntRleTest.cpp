// Glyph streams: numbers and run lengths of the nibble code, the whole check of outside data,
// the histogram and blitting with the larger coverage kept, from the stream and from its
// decoded image.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Support/GlyphStreams.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(FntRleTest, NumbersOfOneTwoAndFourNibbles) {
    struct Row {
        std::initializer_list<unsigned> nibbles;
        u32 want;
    } rows[] = {
        {{5}, 5}, {{9, 1}, 9}, {{8, 15, 2, 1}, 144}, {{15, 15, 15, 15}, 2047}, {{8, 14}, 112},
    };
    for (const Row& row : rows) {
        // The number is the top offset of a 1 x 1 glyph with one blank pixel.
        GlyphNibbles n;
        n.Put(row.nibbles).Put({0, 0, 0, 0});
        const std::vector<uint8_t> bytes = n.Bytes();
        FntRle rle;
        rle.Begin(bytes.data());
        EXPECT_EQ(rle.m_top, row.want);
        EXPECT_EQ(FntRleCheck(bytes.data(), (u32)bytes.size()), bytes.size());
    }
}

TEST(FntRleTest, RunLengthsAddNibblesWhileTheyAreFifteen) {
    struct Row {
        std::initializer_list<unsigned> run;
        u32 want;
    } rows[] = {{{0}, 1}, {{14}, 15}, {{15, 0}, 16}, {{15, 15, 0}, 31}, {{15, 15, 3}, 34}};
    for (const Row& row : rows) {
        // A 1-row glyph exactly as wide as the run, all blank (type 0).
        GlyphNibbles n;
        n.Number(0).Number(row.want - 1).Number(0).Put({0}).Put(row.run);
        const std::vector<uint8_t> bytes = n.Bytes();
        FntRle rle;
        rle.Begin(bytes.data());
        u32 count = 0;
        EXPECT_EQ(rle.NextRun(&count), 0u);
        EXPECT_EQ(count, row.want);
        EXPECT_EQ(rle.m_remaining, 0u);
        EXPECT_EQ(FntRleLength(bytes.data()), bytes.size());
    }
}

TEST(FntRleTest, LevelRunsGiveLevelCoverages) {
    // 5 pixels: level 3, a run of 2 at level 15, level 14, level 0 once.
    GlyphNibbles n;
    n.Number(2).Number(4).Number(0).Put({1, 3, 15, 1, 14, 0, 0});
    const std::vector<uint8_t> bytes = n.Bytes();
    FntRle rle;
    rle.Begin(bytes.data());
    std::vector<u32> got;
    for (u32 i = 0; i < 5; ++i)
        got.push_back(rle.NextPixel());
    EXPECT_EQ(got, (std::vector<u32>{141, 255, 255, 247, 0}));
    EXPECT_EQ(rle.NextPixel(), 0u);  // past the end
    EXPECT_EQ(FntRleCheck(bytes.data(), (u32)bytes.size()), bytes.size());
}

TEST(FntRleTest, BrokenStreamsFailTheWholeCheck) {
    auto bytesOf = [](GlyphNibbles n) { return n.Bytes(); };
    struct Row {
        const char*          what;
        std::vector<uint8_t> bytes;
        u32                  want;  // stream length, 0 = broken
    } rows[] = {
        {"type 2", bytesOf(GlyphNibbles().Put({0, 0, 0, 2, 0, 0})), 0},
        {"type 14", bytesOf(GlyphNibbles().Put({0, 0, 0, 14, 0, 0})), 0},
        {"run past the pixels", bytesOf(GlyphNibbles().Put({0, 1, 0, 0, 2})), 0},  // 2 x 1, run of 3
        {"runs short of the pixels", bytesOf(GlyphNibbles().Put({0, 3, 0, 0, 1})), 0},
        {"header cut", bytesOf(GlyphNibbles().Put({8, 15})), 0},
        {"long run of fifteens", bytesOf(GlyphNibbles().Put({0, 1, 0, 0, 15, 15, 15, 15, 15, 15})), 0},
        {"exact 2 x 1", bytesOf(GlyphNibbles().Put({0, 1, 0, 0, 1, 0})), 3},
        {"level run past the pixels", bytesOf(GlyphNibbles().Put({0, 0, 0, 1, 15, 1})), 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FntRleCheck(row.bytes.data(), (u32)row.bytes.size()), row.want) << row.what;
    EXPECT_EQ(FntRleCheck(nullptr, 0), 0u);
}

TEST(FntRleTest, HistogramCountsEveryRunOfEveryStream) {
    std::vector<uint8_t> a = GlyphFromRows(0, {"..##", "#..."});       // 5 blank, 3 ink
    std::vector<uint8_t> b = GlyphFromRows(1, {"#", "#", "."});        // 1 blank, 2 ink
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    u32 hist[256] = {};
    FntHistBuild(hist, both.data(), both.data() + both.size());
    EXPECT_EQ(hist[0], 6u);
    EXPECT_EQ(hist[255], 5u);
}

TEST(FntRleTest, BlitKeepsTheLargerCoverageAndClips) {
    std::vector<uint8_t> glyph = GlyphFromRows(1, {"##.", ".##"});
    u8 buf[4 * 5];
    std::fill(std::begin(buf), std::end(buf), 0);
    buf[1 * 5 + 0] = 40;   // under ink: raised to 255
    buf[1 * 5 + 2] = 90;   // under a blank pixel: kept
    FntGlyphBlit(buf, 5, 5, 4, glyph.data(), 0, 0);
    FntGlyphBlit(buf, 5, 5, 4, glyph.data(), 3, 1);   // clipped on the right and bottom
    FntGlyphBlit(buf, 5, 5, 4, glyph.data(), -1, -1); // clipped on the left and top
    const char* want[4] = {"#....", "##x..", ".####", "....#"};
    for (u32 y = 0; y < 4; ++y) {
        for (u32 x = 0; x < 5; ++x) {
            const u8 expect = want[y][x] == '#' ? 255 : want[y][x] == 'x' ? 90 : 0;
            EXPECT_EQ(buf[y * 5 + x], expect) << x << "," << y;
        }
    }
}

// A level-run stream (type 1) of an image of level nibbles, row after row.
std::vector<uint8_t> LevelGlyph(unsigned top, unsigned w, unsigned h, const std::vector<unsigned>& levels) {
    GlyphNibbles n;
    n.Number(top).Number(w - 1).Number(h - 1).Put({1});
    for (size_t i = 0; i < levels.size();) {
        const unsigned level = levels[i];
        if (level != 0 && level != 15) {
            n.Put({level});
            ++i;
            continue;
        }
        size_t j = i;
        while (j < levels.size() && levels[j] == level)
            ++j;
        n.Put({level}).Run((unsigned)(j - i));
        i = j;
    }
    return n.Bytes();
}

TEST(FntRleTest, BlitDrawsRandomGlyphsAtEveryClippingAsTheirImages) {
    // Random images of all three stream types, blitted inside, across every edge of and wholly
    // outside a buffer of random bytes: every byte is the larger of its old value and the image's
    // coverage there. The decoded image of the stream draws the same; the bytes of a row past
    // the buffer's width (up to its pitch) are never touched, nor those past its last row.
    std::mt19937 random(11);
    constexpr u32 H = 20, PITCH = 64;
    for (u32 round = 0; round < 3000; ++round) {
        const u32 W = round % 2 ? 24 : PITCH;
        const unsigned w = 1 + random() % 30, h = 1 + random() % 26, top = random() % 4;
        const unsigned type = round % 3;  // 0: two-level, 1: levels, 2: two-level starting with ink
        std::vector<unsigned> levels(w * h);
        std::vector<std::string> rows(h, std::string(w, '.'));
        for (unsigned i = 0; i < w * h; ++i) {
            const unsigned pick = random() % 10;
            if (type == 1)
                levels[i] = pick < 4 ? 0 : pick < 6 ? 15 : 1 + random() % 14;
            else
                levels[i] = pick < 5 ? 0 : 15;
            if (i == 0 && type != 1)
                levels[i] = type == 2 ? 15 : 0;
            rows[i / w][i % w] = levels[i] ? '#' : '.';
        }
        const std::vector<uint8_t> stream = type == 1 ? LevelGlyph(top, w, h, levels) : GlyphFromRows(top, rows);
        u8 buf[H * PITCH];
        for (u8& b : buf)
            b = (u8)random();
        u8 want[H * PITCH], fromImage[H * PITCH];
        std::copy(std::begin(buf), std::end(buf), want);
        std::copy(std::begin(buf), std::end(buf), fromImage);
        const i32 x = (i32)(random() % (W + 2 * 32)) - 32, y = (i32)(random() % (H + 2 * 30)) - 30;
        for (unsigned i = 0; i < w * h; ++i) {
            const i32 px = x + (i32)(i % w), py = y + (i32)top + (i32)(i / w);
            if (px >= 0 && px < (i32)W && py >= 0 && py < (i32)H)
                want[py * PITCH + px] = std::max(want[py * PITCH + px], FNT_LEVEL[levels[i]]);
        }
        FntGlyphBlit(buf, PITCH, W, H, stream.data(), x, y);
        ASSERT_TRUE(std::equal(std::begin(buf), std::end(buf), std::begin(want)))
            << "round " << round << ": " << w << " x " << h << " type " << type << " at " << x << "," << y;
        const u32 stride = FntImageStride(w);
        ASSERT_TRUE(stride >= w && stride < w + 8 && stride % 8 == 0) << w;
        std::vector<u8> bits(stride * h, 0xEE);
        FntRleDecode(stream.data(), bits.data());
        FntImageBlit(fromImage, PITCH, W, H, FntGlyphImage{bits.data(), top, w, h, stride}, x, y);
        ASSERT_TRUE(std::equal(std::begin(fromImage), std::end(fromImage), std::begin(want)))
            << "image, round " << round << ": " << w << " x " << h << " type " << type << " at " << x << "," << y;
    }
}

}  // namespace
