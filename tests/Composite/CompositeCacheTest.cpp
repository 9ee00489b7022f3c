// The composite texture cache: one texture per file and resolution, the scaled companion standing
// in for a full-size file that has not arrived, and its replacement once the file is there.
#include "CompositeTestKit.h"

#include "Support/LogErrorLines.h"

#include <vector>

namespace {

constexpr u32 FULL = 5000, COMPANION = FULL + 1;

class CompositeCacheTest : public cpstest::CompositeTest {};

TEST_F(CompositeCacheTest, AMissingFullFileTakesTheScaledCompanionUntilItArrives) {
    PutImage(COMPANION, 16, 0xFF102030);
    u32        placeholder = 9;
    HGrTexture first       = CompositeTextureLoad(FULL, COMPOSITE_LOAD_PLACEHOLDER, &placeholder);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(placeholder, 1u);
    const Desc d = DescOf(first);
    EXPECT_EQ(d.dims[0], 32u);  // twice the companion, one level more
    EXPECT_EQ(d.dims[1], 32u);
    EXPECT_EQ(d.levels, 6u);
    // Asked again while the file is missing: the same cached texture.
    HGrTexture again = CompositeTextureLoad(FULL, COMPOSITE_LOAD_PLACEHOLDER, &placeholder);
    EXPECT_EQ(IGrTextureFromHandle(again), IGrTextureFromHandle(first));
    EXPECT_EQ(placeholder, 1u);
    EXPECT_EQ(CompositeCacheGetCount(), 1u);
    // The full file arrives: the next request replaces the placeholder.
    PutImage(FULL, 32, 0xFF405060);
    HGrTexture real = CompositeTextureLoad(FULL, COMPOSITE_LOAD_PLACEHOLDER, &placeholder);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_NE(IGrTextureFromHandle(real), IGrTextureFromHandle(first));
    EXPECT_EQ(CompositeCacheGetCount(), 1u);
    // Without the placeholder bit a missing file is loaded as it is (waited for).
    u32        other = 9;
    HGrTexture plain = CompositeTextureLoad(FULL + 10, 0, &other);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(CompositeCacheGetCount(), 2u);
    for (HGrTexture t : {first, again, real, plain})
        HandleClose(t);
}

// The companion is a file like any other: one whose doubled size is no texture size (a side
// below 2 or not a power of two, or above half the largest side of an image file) makes no
// placeholder, and the full file is waited for.
TEST_F(CompositeCacheTest, ACompanionOfNoTextureSizeMakesNoPlaceholder) {
    for (u32 side : {1u, 3u, 12u}) {
        SCOPED_TRACE(side);
        const u32 full = FULL + 100 * side;
        PutImage(full + 1, side, 0xFF102030);
        vytest::ErrorLines errors;
        u32                placeholder = 9;
        HGrTexture         texture     = CompositeTextureLoad(full, COMPOSITE_LOAD_PLACEHOLDER, &placeholder);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(placeholder, 0u);
        EXPECT_EQ(errors.Count(), 1u);
        HandleClose(texture);
    }
    // A strip as wide as an image file may be: doubled, wider than any texture a back end holds.
    // A DXT1 level of the own texture format, its blocks left to read as zeros.
    std::vector<u8> strip = {'Q', 'T', 'E', 'X', 'D', 'X', 'T', '1', 0x00, 0x40, 4, 0, 8 + 86, 0, 0, 0, 0, 0, 0, 0};
    strip.resize(12 + 8 + 86);
    HFile file = FileOpenId(FULL + 1001, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, strip.data(), (u32)strip.size());
    HandleClose(file);
    vytest::ErrorLines errors;
    u32                placeholder = 9;
    HGrTexture         texture     = CompositeTextureLoad(FULL + 1000, COMPOSITE_LOAD_PLACEHOLDER, &placeholder);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(errors.Count(), 1u);
    HandleClose(texture);
}

TEST_F(CompositeCacheTest, BothResolutionsOfAFileAreTwoEntries) {
    PutImage(FULL, 32, 0xFF405060);
    PutImage(COMPANION, 16, 0xFF102030);
    u32        placeholder = 9;
    HGrTexture full        = CompositeTextureLoad(FULL, COMPOSITE_LOAD_PLACEHOLDER, &placeholder);
    EXPECT_EQ(placeholder, 0u);
    HGrTexture half = CompositeTextureLoad(FULL, COMPOSITE_LOAD_HALF, &placeholder);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_NE(IGrTextureFromHandle(half), IGrTextureFromHandle(full));
    EXPECT_EQ(CompositeCacheGetCount(), 2u);
    HGrTexture halfAgain = CompositeTextureLoad(FULL, COMPOSITE_LOAD_HALF | COMPOSITE_LOAD_PLACEHOLDER, nullptr);
    EXPECT_EQ(IGrTextureFromHandle(halfAgain), IGrTextureFromHandle(half));  // the same key
    IGrTextureFinish(IGrTextureFromHandle(half));
    EXPECT_EQ(DescOf(half).dims[0], 16u);  // the companion
    // Mode 3 reads the full file and drops its top level.
    PutImage(FULL + 20, 32, 0xFF708090);
    HGrTexture dropped = CompositeTextureLoad(FULL + 20, COMPOSITE_LOAD_HALF | COMPOSITE_LOAD_PLACEHOLDER, nullptr);
    IGrTextureFinish(IGrTextureFromHandle(dropped));
    EXPECT_EQ(DescOf(dropped).dims[0], 16u);
    EXPECT_EQ(DescOf(dropped).levels, 5u);
    HandleClose(dropped);
    CompositeCachePurge();
    EXPECT_EQ(CompositeCacheGetCount(), 0u);
    for (HGrTexture t : {full, half, halfAgain})
        HandleClose(t);
}

}  // namespace
