// Colour ramps and converters: the ramp's alpha and colour per coverage, the blended shadow rows,
// the cache and its ageing, and what each converter writes.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks ramp entries against values worked out in the tests, then checks converters with a ramp
// whose entries name themselves, so that the output shows which entry was picked. FntRampGet
// serves ramps from a cache shared by the whole process, and FntRampAge advances its idle counts
// or, given 1, empties it. The fixture therefore empties the cache before and after each test and
// sets the pack to null, so cached ramps do not leak from one test into the next.
class FntRampTest : public testing::Test {
protected:
    void SetUp() override {
        FntRampAge(1);
        FntRampSetPack(nullptr);
    }
    void TearDown() override { FntRampAge(1); }
};

// Packs two levels into one argument, the first in the low byte: Levels(10, 100) is 0x640A. Both
// must be at most 255, or the first would spill into the second.
u32 Levels(u32 a, u32 b) {
    return a | b << 8;
}

// With the zero level at 0 and the others at 255, alpha is the colour's alpha scaled by coverage
// and truncated: at 128 it is 192 * 128 / 255 = 96. No coverage is dimmed or brightened, so the
// colour stays the same throughout.
TEST_F(FntRampTest, FullLevelsGiveProportionalAlphaAndTheBaseColour) {
    const u32 colour = 0xC0123456;
    const FntRamp* ramp = FntRampGet(0, colour, Levels(0, 255), Levels(255, 255));
    for (u32 i = 0; i < 256; ++i) {
        EXPECT_EQ(ramp->m_ramp[i] >> 24, 0xC0 * i / 255) << i;
        EXPECT_EQ(ramp->m_ramp[i] & 0xFFFFFF, 0x123456u) << i;
    }
}

TEST_F(FntRampTest, LevelsDimBelowTheInkLevelAndBrightenAboveIt) {
    // zero 10, low 100, ink 200, high 250; colour B 60, G 90, R 120, A 255.
    const FntRamp* ramp = FntRampGet(0, 0xFF785A3C, Levels(10, 100), Levels(200, 250));
    auto rgb = [&](u32 j) { return ramp->m_ramp[j] & 0xFFFFFF; };
    // Alpha rises between the zero and low levels and then stays full: coverage 55 is 45 steps out
    // of 90, giving 255 * 45 / 90 = 127.
    struct Row {
        u32 j, alpha;
    } rows[] = {{10, 0}, {55, 255 * 45 / 90}, {100, 255}, {255, 255}};
    for (const Row& row : rows)
        EXPECT_EQ(ramp->m_ramp[row.j] >> 24, row.alpha) << row.j;
    // Dim: 100/200 of each channel; halfway from dim to base at 150; bright at the high level:
    // (5R + max(B, G)) / 3 = 230, (5G + max(R, B)) / 3 = 190, (5B + max(G, R)) / 3 = 140.
    EXPECT_EQ(rgb(10), 0x3C2D1Eu);
    // Green is the channel that shows the rounding: halfway from 45 to 90 is 67.5, which truncates
    // to 67.
    EXPECT_EQ(rgb(150), (90u << 16) | (67u << 8) | 45u);
    EXPECT_EQ(rgb(200), 0x785A3Cu);
    EXPECT_EQ(rgb(255), (230u << 16) | (190u << 8) | 140u);
}

TEST_F(FntRampTest, BlendedRowsCompositeOverABlackShadow) {
    const FntRamp* ramp = FntRampGet(0, 0xFF808080, Levels(0, 255), Levels(255, 255));
    for (u32 r = 0; r < 16; ++r) {
        const u32 shadowAlpha = 255 * (16 * r) / 255;
        for (u32 j : {0u, 1u, 64u, 128u, 200u, 255u}) {
            const u32 a     = 255 * j / 255;
            // The share of background still showing through both shadow and glyph. For r = 8 and j
            // = 128 it is 127 * 127 / 255 = 63, so D is 192 and the grey is 128 * 128 / 192 = 85.
            const u32 t     = (255 - shadowAlpha) * (255 - a) / 255;
            const u32 D     = 255 - t;
            // With neither shadow nor ink t is 255 and D is 0, so the division must be avoided;
            // such an entry keeps the base colour at zero alpha.
            const u32 grey  = t == 255 ? 0x80 : 0x80 * a / D;
            // The blended part is 16 rows of 256 entries, the row giving the shadow strength and
            // the column the glyph's coverage.
            const u32 entry = ramp->m_ramp[FONT_RAMP_BLENDED_BLACK + 256 * r + j];
            EXPECT_EQ(entry >> 24, D) << r << "," << j;
            EXPECT_EQ(entry & 0xFF, grey) << r << "," << j;
        }
    }
}

// The two lambdas ask for different ramps, so they occupy two cache entries whose idle times can
// be told apart.
TEST_F(FntRampTest, CachedAcrossFramesAndFreedAfter6001IdleFrames) {
    auto A = [] { return FntRampGet(2, 0xFFFFFFFF, Levels(0, 255), Levels(255, 255)); };
    auto B = [] { return FntRampGet(0, 0xFF000000, Levels(0, 255), Levels(255, 255)); };
    const FntRamp* a = A();
    FntRampAge(0);
    EXPECT_EQ(A(), a);  // built once
    B();
    EXPECT_EQ(FntRampGetCountForTest(), 2u);
    for (u32 f = 0; f < 6000; ++f)
        FntRampAge(0);
    EXPECT_EQ(FntRampGetCountForTest(), 2u);
    // Fetching A resets its idle count, so the next ageing step can free only B.
    A();
    FntRampAge(0);  // B's 6001st idle frame
    EXPECT_EQ(FntRampGetCountForTest(), 1u);
    // Together with the ageing step above, A has now been idle for 6000 frames, the longest it may
    // be and still be kept.
    for (u32 f = 0; f < 5999; ++f)
        FntRampAge(0);
    A();  // used again after 6000 frames
    FntRampAge(0);
    EXPECT_EQ(FntRampGetCountForTest(), 1u);
    // A nonzero argument frees A although it was in use a frame ago.
    FntRampAge(1);
    EXPECT_EQ(FntRampGetCountForTest(), 0u);
}

// ---- Converters ---------------------------------------------------------------------------------

// A ramp whose entry is its own index, so that each pixel shows which entry a converter took.
const FntRamp* IndexRamp() {
    // Static, so the returned pointer stays valid after the call; later calls refill it with the
    // same values.
    static FntRamp ramp;
    for (u32 i = 0; i < FONT_RAMP_ENTRIES; ++i)
        ramp.m_ramp[i] = i;
    return &ramp;
}

// Converts one level at offset zero into a destination exactly as wide as the source and returns
// each pixel widened to 32 bits, so that one table of expected values serves all pixel sizes.
std::vector<u32> Convert(const std::vector<u8>& src, u32 w, u32 h, u32 effects, u32 bytesPerPixel) {
    std::vector<u8> dest(w * h * bytesPerPixel, 0);
    void*           destLevels[1] = {dest.data()};
    const u8*       srcLevels[1]  = {src.data()};
    const u32       offset[2]     = {0, 0};
    const u32       dims[2]       = {w, h};
    FontConvert(destLevels, offset, w, srcLevels, dims, 1, effects, IndexRamp(), bytesPerPixel);
    std::vector<u32> out;
    for (u32 i = 0; i < w * h; ++i) {
        // Cleared for each pixel, because the copy below fills only bytesPerPixel of its four
        // bytes.
        u32 v = 0;
        std::memcpy(&v, dest.data() + i * bytesPerPixel, bytesPerPixel);
        out.push_back(v);
    }
    return out;
}

TEST_F(FntRampTest, ConvertersPickTheirRampEntries) {
    // 3 x 3 with a single ink pixel of 200 in the middle and 100 at the upper left.
    const std::vector<u8> src = {100, 0, 0, 0, 200, 0, 0, 0, 0};
    // Index of a blended entry: B(6, 200) lies 6 * 256 + 200 = 1736 entries after
    // FONT_RAMP_BLENDED_BLACK.
    auto B = [](u32 row, u32 k) { return FONT_RAMP_BLENDED_BLACK + 256 * row + k; };
    // In the shadow cases the row is the coverage of the diagonal neighbour divided by 16: 100
    // gives row 6 and 200 gives row 12. The outline rows match the summed 3 x 3 neighbourhood
    // divided by 32: 300 gives 9 and 200 gives 6. Pixels without a shadow take the plain entry.
    struct Row {
        const char*      what;
        u32              effects, bytes;
        std::vector<u32> want;
    } rows[] = {
        {"plain", 0, 2, {100, 0, 0, 0, 200, 0, 0, 0, 0}},
        {"plain, 1 byte", 0, 1, {100, 0, 0, 0, 200, 0, 0, 0, 0}},
        {"spread", GR_FONT_BOLD, 2, {100, 100, 0, 0, 200, 200, 0, 0, 0}},
        {"inverted", GR_FONT_INVERT, 4, {155, 255, 255, 255, 55, 255, 255, 255, 255}},
        {"outline", GR_FONT_OUTLINE, 2,
         {B(9, 100), B(9, 0), B(6, 0), B(9, 0), B(9, 200), B(6, 0), B(6, 0), B(6, 0), B(6, 0)}},
        {"shadow", GR_FONT_SHADOW, 2, {100, 0, 0, 0, B(6, 200), 0, 0, 0, B(12, 0)}},
        {"reverse shadow", GR_FONT_SHADOW_REVERSE, 2, {B(12, 100), 0, 0, 0, 200, 0, 0, 0, 0}},
        {"glow", GR_FONT_GLOW, 2,
         {B(1, 100), B(1, 0), B(1, 0), B(1, 0), B(1, 200), B(1, 0), B(1, 0), B(1, 0), B(1, 0)}},
        {"bold ignored with mnemonic and underline bits", GR_FONT_BOLD | GR_FONT_MNEMONIC | GR_FONT_UNDERLINE, 2,
         {100, 100, 0, 0, 200, 200, 0, 0, 0}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Convert(src, 3, 3, row.effects, row.bytes), row.want) << row.what;
}

TEST_F(FntRampTest, MissingConverterLogsAndConvertsPlain) {
    // Opened before the conversions so that their messages reach this queue.
    LogQueue* queue = LogQueueOpen(0);
    const std::vector<u8> src = {0, 50, 255, 7};
    // Outline has a converter at 2 bytes a pixel but not at 4, so the choice depends on pixel size
    // as well as effects. The fallback still writes every pixel, here with its plain entry.
    EXPECT_EQ(Convert(src, 2, 2, GR_FONT_OUTLINE, 4), (std::vector<u32>{0, 50, 255, 7}));
    EXPECT_EQ(Convert(src, 2, 2, GR_FONT_SHADOW | GR_FONT_GLOW, 2), (std::vector<u32>{0, 50, 255, 7}));
    std::vector<std::u16string> errors;
    u32 severity;
    // Drains the queue and keeps errors only, so messages of other severities do not disturb the
    // comparison.
    while (const char16_t* text = LogQueueRead(queue, &severity))
        if (severity == LOG_ERROR)
            errors.push_back(text);
    LogQueueClose(queue);
    EXPECT_EQ(errors, (std::vector<std::u16string>{u"FontConvert(): No converter available for effects 0x8",
                                                   u"FontConvert(): No converter available for effects 0x50"}));
}

TEST_F(FntRampTest, LevelOneIsWrittenAtHalfTheOffset) {
    // A 256 x 64 band into a 512-wide destination at (64, 128): level 1 is 128 x 32 at (32, 64)
    // of the 256-wide level 1.
    const u32 dims[2] = {256, 64};
    // Each level is filled with its own value, so a 2 in the destination can only have come from
    // level 1.
    std::vector<u8> level0(256 * 64, 1), level1(128 * 32, 2);
    std::vector<u16> dest0(512 * 256, 0), dest1(256 * 128, 0);
    void*     destLevels[2] = {dest0.data(), dest1.data()};
    const u8* srcLevels[2]  = {level0.data(), level1.data()};
    const u32 offset[2]     = {64, 128};
    FontConvert(destLevels, offset, 512, srcLevels, dims, 2, 0, IndexRamp(), 2);
    u32 written = 0;
    for (u32 y = 0; y < 128; ++y) {
        for (u32 x = 0; x < 256; ++x) {
            // The level 1 rectangle runs from 32 to 32 + 128 = 160 across and from 64 to 64 + 32 =
            // 96 down; everything outside it must still be zero.
            const bool inside = x >= 32 && x < 160 && y >= 64 && y < 96;
            EXPECT_EQ(dest1[y * 256 + x], inside ? 2 : 0) << x << "," << y;
            written += inside;
        }
    }
    EXPECT_EQ(written, 128u * 32u);
}

}  // namespace
