// The shared icon texture cache: references, the recency order and trimming, the uniform
// format (its DXT1 copies measured against libsquish), and clearing.
#include "Support/UiCtlTestUtil.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Ui/Game/Controls/GmCtlTextureCache.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using Controls::TextureCache;
using uitest::UiTest;

namespace {

class GmCtlTextureCacheTest : public UiTest {
protected:
    static std::vector<u32> Order(const TextureCache& cache) {
        std::vector<u32> ids;
        for (auto* record = cache.Head(); record; record = cache.Next(record))
            ids.push_back(record->GetFileId());
        return ids;
    }
    static CIGrTexture2dData* DataOf(HGrTexture texture) {
        return (CIGrTexture2dData*)IGrTextureFromHandle(texture)->m_data;
    }
    // A DDS file of 32-bit pixels: the left half one colour, the right half another.
    void PutImage(u32 fileId, u32 size, u32 left, u32 right) {
        std::vector<u32> argb(size * size);
        for (u32 y = 0; y < size; ++y)
            for (u32 x = 0; x < size; ++x)
                argb[y * size + x] = x < size / 2 ? left : right;
        vytest::WriteArchiveImage(archive, fileId, size, size, argb);
    }
};

TEST_F(GmCtlTextureCacheTest, TrimRemovesTheOldestUnreferencedRecordsAndNeverAHeldOne) {
    const struct {
        u32 referenced;  // the oldest records that stay held
        u32 left;        // records after trimming 150 to 100
    } rows[] = {{60, 100}, {110, 110}, {0, 100}, {150, 150}};
    for (const auto& row : rows) {
        TextureCache cache;
        for (u32 id = 1; id <= 150; ++id)
            cache.AddRef(id, nullptr);
        for (u32 id = row.referenced + 1; id <= 150; ++id)
            cache.Release(id);
        cache.Trim(100);
        EXPECT_EQ(row.left, cache.GetCount()) << row.referenced;
        const std::vector<u32> order = Order(cache);
        ASSERT_EQ(row.left, order.size());
        // Held records first, then the newest unreferenced ones.
        std::vector<u32> expected;
        for (u32 id = 1; id <= row.referenced; ++id)
            expected.push_back(id);
        for (u32 id = 150 - (row.left - row.referenced) + 1; id <= 150; ++id)
            expected.push_back(id);
        EXPECT_EQ(expected, order) << row.referenced;
        for (u32 id = 1; id <= row.referenced; ++id)
            cache.Release(id);
    }
}

TEST_F(GmCtlTextureCacheTest, OnlyFetchingATextureMovesItsRecordToTheNewestEnd) {
    TextureCache cache;
    for (u32 id : {10u, 20u, 30u})
        cache.AddRef(id, nullptr);
    ASSERT_EQ((std::vector<u32>{10, 20, 30}), Order(cache));

    cache.AddRef(10, nullptr);
    EXPECT_EQ((std::vector<u32>{10, 20, 30}), Order(cache)) << "a reference without a texture keeps the order";
    EXPECT_EQ(2u, cache.Find(10)->GetReferenceCount());

    HGrTexture texture = nullptr;
    cache.Get(10, &texture);
    EXPECT_EQ((std::vector<u32>{20, 30, 10}), Order(cache));
    ASSERT_NE(nullptr, texture);
    EXPECT_NE((void*)cache.Find(10)->GetTexture(), (void*)texture) << "the caller gets a handle of its own";
    EXPECT_EQ(IGrTextureFromHandle(cache.Find(10)->GetTexture()), IGrTextureFromHandle(texture));
    HandleClose(texture);

    cache.AddRef(20, &texture);
    EXPECT_EQ((std::vector<u32>{30, 10, 20}), Order(cache));
    EXPECT_EQ(2u, cache.Find(20)->GetReferenceCount());
    HandleClose(texture);

    cache.Ensure(30);
    EXPECT_EQ((std::vector<u32>{30, 10, 20}), Order(cache)) << "ensuring a record neither fetches nor holds it";
    EXPECT_EQ(1u, cache.Find(30)->GetReferenceCount());

    cache.AddRef(40, &texture);  // a new record fetched at once
    EXPECT_EQ((std::vector<u32>{30, 10, 20, 40}), Order(cache));
    HandleClose(texture);
    for (u32 id : {10u, 10u, 20u, 20u, 30u, 40u})
        cache.Release(id);
}

TEST_F(GmCtlTextureCacheTest, ReleasedAndEnsuredRecordsStayUntilATrim) {
    TextureCache cache;
    HGrTexture   texture = nullptr;
    cache.AddRef(7, &texture);
    CIGrTexture* object = IGrTextureFromHandle(texture);
    HandleClose(texture);
    cache.Release(7);
    ASSERT_NE(nullptr, cache.Find(7)) << "the last release keeps the record";
    EXPECT_EQ(0u, cache.Find(7)->GetReferenceCount());
    EXPECT_EQ(object, IGrTextureFromHandle(cache.Find(7)->GetTexture())) << "and its texture";

    TextureCache::TextureRecord* ensured = cache.Ensure(8);
    ASSERT_NE(nullptr, ensured);
    EXPECT_EQ(0u, ensured->GetReferenceCount());
    EXPECT_EQ(ensured, cache.Ensure(8)) << "one record a file";
    EXPECT_EQ(2u, cache.GetCount());
    cache.Trim(0);
    EXPECT_EQ(0u, cache.GetCount());
    EXPECT_EQ(nullptr, cache.Find(7));
    EXPECT_EQ(nullptr, cache.Find(8));
}

// A 64 x 64 icon with what compresses badly: smooth ramps in all three channels, a disc with a
// hard edge, and a fine checker in one corner.
std::vector<u32> PatternedIcon() {
    std::vector<u32> argb(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            u32       r = x * 4, g = y * 4, b = 255 - (x + y) * 2;
            const int dx = (int)x - 40, dy = (int)y - 24;
            if (dx * dx + dy * dy < 14 * 14)
                r = 250, g = 200 - y, b = 20;
            if (x < 16 && y >= 48 && ((x ^ y) & 1))
                r = g = b = 240;
            argb[y * 64 + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return argb;
}

// squish reads and writes bytes R, G, B, A; our 32-bit pixels are 0xAARRGGBB words.
std::vector<u8> ToRgba(const std::vector<u32>& argb) {
    std::vector<u8> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[i * 4 + 0] = (u8)(argb[i] >> 16);
        rgba[i * 4 + 1] = (u8)(argb[i] >> 8);
        rgba[i * 4 + 2] = (u8)argb[i];
        rgba[i * 4 + 3] = (u8)(argb[i] >> 24);
    }
    return rgba;
}

struct ColourError {
    double sumSquared = 0;  // over the three colour channels of every pixel
    int    largest    = 0;  // the largest error of one channel of one pixel
};

ColourError ErrorOf(const std::vector<u8>& decoded, const std::vector<u8>& original) {
    ColourError error;
    for (size_t i = 0; i < original.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const int difference = (int)decoded[i] - (int)original[i];
        error.sumSquared += difference * difference;
        error.largest = std::max(error.largest, std::abs(difference));
    }
    return error;
}

TEST_F(GmCtlTextureCacheTest, AUniformFormatHoldsLaterIconsAsDxt1CopiesAndLeavesEarlierOnes) {
    constexpr u32 RED = 0xFFE01010, BLUE = 0xFF1020E0;
    const std::vector<u32> icon = PatternedIcon();
    PutImage(501, 32, RED, BLUE);
    vytest::WriteArchiveImage(archive, 502, 64, 64, icon);
    TextureCache cache;
    HGrTexture   early = nullptr, late = nullptr;
    cache.AddRef(501, &early);
    const TextureCache::UniformFormat uniform{GR_FORMAT_DXT1, 64, 64};
    cache.SetUniformFormat(&uniform);
    cache.AddRef(502, &late);

    IGrTextureFinish(IGrTextureFromHandle(early));
    IGrTextureFinish(IGrTextureFromHandle(late));
    const CIGrTexture2dData* earlyData = DataOf(early);
    EXPECT_NE(nullptr, earlyData->m_file) << "the record loaded before keeps the file's texture";
    EXPECT_EQ(GR_FORMAT_A8R8G8B8, earlyData->m_format);
    EXPECT_EQ(32u, earlyData->m_dims[0]);

    const CIGrTexture2dData* lateData = DataOf(late);
    EXPECT_EQ(nullptr, lateData->m_file);
    ASSERT_EQ(GR_FORMAT_DXT1, lateData->m_format);
    ASSERT_EQ(64u, lateData->m_dims[0]);
    ASSERT_EQ(64u, lateData->m_dims[1]);
    ASSERT_NE(nullptr, lateData->m_bits);

    // libsquish is the oracle: it decodes our blocks, and its range fit (end points from the
    // colours' principal line, the kind of fit our encoder makes) of the same icon sets the error
    // our copy may show. Our encoder fits its line in luma and chroma, not in RGB, so its RGB
    // error may lie a little above squish's: a quarter more at most over the icon, and no texel
    // channel further off than squish's worst.
    const std::vector<u8> original = ToRgba(icon);
    std::vector<u8>       ours(original.size()), theirs(original.size());
    std::vector<u8>       theirBlocks((size_t)squish::GetStorageRequirements(64, 64, squish::kDxt1));
    squish::DecompressImage(ours.data(), 64, 64, lateData->m_bits[0], squish::kDxt1);
    squish::CompressImage(original.data(), 64, 64, theirBlocks.data(), squish::kDxt1 | squish::kColourRangeFit);
    squish::DecompressImage(theirs.data(), 64, 64, theirBlocks.data(), squish::kDxt1);
    for (size_t i = 3; i < ours.size(); i += 4)
        ASSERT_EQ(255, ours[i]) << "an opaque icon keeps every texel opaque, texel " << i / 4;
    const ColourError ourError = ErrorOf(ours, original), theirError = ErrorOf(theirs, original);
    ASSERT_GT(theirError.sumSquared, 0) << "the icon must be one that DXT1 cannot hold exactly";
    EXPECT_LE(ourError.sumSquared, theirError.sumSquared * 1.25 * 1.25)
        << "root mean square " << std::sqrt(ourError.sumSquared / (64 * 64 * 3)) << ", squish's "
        << std::sqrt(theirError.sumSquared / (64 * 64 * 3));
    EXPECT_LE(ourError.largest, theirError.largest);

    HandleClose(early);
    HandleClose(late);
    cache.Release(501);
    cache.Release(502);
    cache.SetUniformFormat(nullptr);
}

TEST_F(GmCtlTextureCacheTest, MisuseIsABrokenInvariant) {
    TextureCache cache;
    HGrTexture   texture = nullptr;
    cache.Ensure(3);
    EXPECT_DEATH(cache.Get(9, &texture), "textureRecord");
    EXPECT_DEATH(cache.Get(3, &texture), "textureRecord->GetReferenceCount\\(\\)");
    EXPECT_DEATH(cache.Release(3), "m_referenceCount");
    EXPECT_DEATH(cache.Release(9), "textureRecord");
    cache.AddRef(3, nullptr);
    EXPECT_DEATH(cache.Get(3, nullptr), "texture");
    EXPECT_DEATH(cache.Clear(), "!imageRecord->GetReferenceCount\\(\\)");
    cache.Release(3);
}

}  // namespace
