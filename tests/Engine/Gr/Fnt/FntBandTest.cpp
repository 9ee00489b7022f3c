// Bands and pages: where a line's visible texels are cut into bands, and how bands stack into
// pages.
#include "Engine/Gr/Fnt/Fnt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how FntBand cuts a line into bands and stacks them into pages, using literal tables of
// expected sizes. Init lays out a line for a clip rectangle, Get then enumerates the bands, and
// LayoutPages and Page say how many pages there are and where each band goes. Bands gathers the
// enumeration into BandGeo values, whose defaulted equality lets a whole layout be compared at
// once.
struct BandGeo {
    u32 w, h;
    i32 left, top, right, bottom;
    bool operator==(const BandGeo&) const = default;
};

std::vector<BandGeo> Bands(const FntBand& band) {
    std::vector<BandGeo> out;
    u32 dims[2];
    FntBandClip clip;
    // Get returns false past the last band, which ends the loop; a line that is wholly clipped
    // away gives an empty vector.
    for (u32 i = 0; band.Get(i, dims, &clip, nullptr); ++i)
        out.push_back({dims[0], dims[1], clip.left, clip.top, clip.right, clip.bottom});
    return out;
}

// A line of width x height texels drawn height units high at the origin, clipped to clip.
void Init(FntBand* band, u32 width, u32 height, const float clip[4]) {
    const float origin[2] = {0, 0};
    const u32   size[2]   = {width, height};
    band->Init((float)height, origin, clip, size);
}

// The expected edges include one extra column on each side. A 600 wide line runs from -1 to 601:
// the first band covers -1 to 255, the second starts at 254, and the last spans 509 to 601, 92
// columns that fit a width of 128.
TEST(FntBandTest, BandsOverlapByOneColumnAndTheLastIsNarrowed) {
    struct Row {
        const char*          what;
        u32                  width, height;
        float                clip[4];
        std::vector<BandGeo> want;
    } rows[] = {
        {"clip 0-300", 400, 20, {0, -100, 300, 100}, {{256, 32, -1, 0, 255, 20}, {64, 32, 254, 0, 301, 20}}},
        {"short word", 30, 20, {-100, -100, 1000, 1000}, {{32, 32, -1, 0, 31, 20}}},
        {"600 wide", 600, 20, {-100, -100, 1000, 1000},
         {{256, 32, -1, 0, 255, 20}, {256, 32, 254, 0, 510, 20}, {128, 32, 509, 0, 601, 20}}},
        {"hidden left", 100, 20, {200, -100, 300, 100}, {}},
        {"hidden above", 100, 20, {-100, 50, 300, 100}, {}},
        // The clip's top and bottom edges cut rows: y grows upward in output units, downward in
        // texels.
        {"rows cut", 50, 20, {-100, 5, 1000, 15}, {{64, 16, -1, 5, 51, 15}}},
    };
    for (const Row& row : rows) {
        FntBand band;
        Init(&band, row.width, row.height, row.clip);
        EXPECT_EQ(Bands(band), row.want) << row.what;
    }
}

// The next position reported for band 0 must agree with the left edge that band 1 reports itself,
// 254 for this line and clip.
TEST(FntBandTest, NextBandStartsAtTheOverlapColumn) {
    FntBand band;
    const float clip[4] = {0, -100, 300, 100};
    Init(&band, 400, 20, clip);
    i32 next = 0;
    FntBandClip c1;
    ASSERT_TRUE(band.Get(0, nullptr, nullptr, &next));
    ASSERT_TRUE(band.Get(1, nullptr, &c1, nullptr));
    EXPECT_EQ(next, c1.left);
}

// A 20 high line takes 32 high bands, so a 256 high page holds 8. The 600 x 100 line takes 128
// high bands, two to a page; its third band is alone on the last page, which shrinks to 128 x 128.
TEST(FntBandTest, PagesStackBandsAndShrinkToTheirUse) {
    struct Row {
        const char* what;
        u32         width, height;
        u32         perPage, pages, pageW, pageH, lastW, lastH;
    } rows[] = {
        {"20 high: 32-high bands, 8 a page", 100, 20, 8, 1, 128, 32, 128, 32},
        {"600 wide: three bands on one page", 600, 20, 8, 1, 256, 128, 256, 128},
        {"one band, wide and flat: aspect at most 8:1", 200, 4, 32, 1, 256, 32, 256, 32},
        {"tall: one band a page", 3000, 200, 1, 12, 256, 256, 256, 256},
        {"the last page holds one narrow band", 600, 100, 2, 2, 256, 256, 128, 128},
    };
    for (const Row& row : rows) {
        FntBand band;
        // A clip this large cuts nothing, so the layout depends on the line's size alone.
        const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
        Init(&band, row.width, row.height, clip);
        u32 pages, pageDims[2], lastDims[2], pageLevels, lastLevels;
        band.LayoutPages(&pages, pageDims, lastDims, &pageLevels, &lastLevels);
        EXPECT_EQ(band.BandsPerPage(), row.perPage) << row.what;
        EXPECT_EQ(pages, row.pages) << row.what;
        EXPECT_EQ(pageDims[0], row.pageW) << row.what;
        EXPECT_EQ(pageDims[1], row.pageH) << row.what;
        EXPECT_EQ(lastDims[0], row.lastW) << row.what;
        EXPECT_EQ(lastDims[1], row.lastH) << row.what;
        // Every band lies inside its page.
        u32 dims[2];
        for (u32 i = 0; band.Get(i, dims, nullptr, nullptr); ++i) {
            u32 page, offset[2];
            band.Page(i, &page, offset);
            // The last page may be smaller than the others, so a band on it must be held against
            // the last page's own size.
            const u32* pd = page + 1 == pages ? lastDims : pageDims;
            EXPECT_LE(offset[1] + dims[1], pd[1]) << row.what << " band " << i;
            EXPECT_LE(dims[0], pd[0]) << row.what << " band " << i;
        }
    }
}

TEST(FntBandTest, ClearZeroesTheBandsPixels) {
    FntBand band;
    const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    Init(&band, 100, 20, clip);
    u32 dims[2];
    ASSERT_TRUE(band.Get(0, dims, nullptr, nullptr));
    // Filled with a nonzero value first, so that zeros found afterwards must come from Clear. The
    // product of the dimensions also takes in the padding beyond the line's own 100 x 20 texels.
    std::fill(band.m_levels[0], band.m_levels[0] + dims[0] * dims[1], 7);
    u8* bits = band.Clear(dims);
    for (u32 i = 0; i < dims[0] * dims[1]; ++i)
        ASSERT_EQ(bits[i], 0) << i;
}

}  // namespace
