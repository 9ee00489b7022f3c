// The composite texture cache: one texture per file and resolution, the scaled companion standing
// in for a full-size file that has not arrived, and its replacement once the file is there.
#include "Composite/CompositeCache.h"

#include "Support/GrTestDevice.h"
#include "Support/TempDir.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr u32 FULL = 5000, COMPANION = FULL + 1;

class CompositeCacheTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        char folder[] = "/tmp/vy-composite-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder  = folder;
        u32 error = 0;
        m_archive = ArchiveOpen(vytest::Wide(m_folder + "/Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        CompositeCachePurge();
        if (m_device)
            GrDeviceFlush(m_device);
        GrDeviceTest::TearDown();
        if (m_archive)
            HandleClose(m_archive);
        std::filesystem::remove_all(m_folder);
    }
    // A DDS file of one colour with its full chain, put into the archive under fileId.
    void PutImage(u32 fileId, u32 size, u32 colour) {
        const u32 dims[2] = {size, size};
        const u32 levels  = GrImageCalcLevelCount(dims);
        void**    bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, levels, nullptr);
        for (u32 k = 0, s = size; k < levels; ++k, s = s > 1 ? s / 2 : 1)
            for (u32 i = 0; i < s * s; ++i)
                ((u32*)bits[k])[i] = colour;
        TArray<u8> data;
        ASSERT_TRUE(GrImageWriteMemory(&data, u"dds", bits, nullptr, GR_FORMAT_A8R8G8B8, dims, levels));
        GrImageFree(bits);
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.Ptr(), data.Count());
        HandleClose(file);
    }
    struct Desc {
        u32 dims[2];
        u32 levels;
    };
    static Desc DescOf(HGrTexture texture) {
        Desc desc{};
        u32  flags = 0;
        DdiTextureGetDesc(IGrTextureGetId(IGrTextureFromHandle(texture)), desc.dims, &desc.levels, &flags);
        return desc;
    }

    HArchive    m_archive = nullptr;
    std::string m_folder;
};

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
