// The composite tests' fixture: a device on the recording back end (for textures), a data
// archive of the test's own, and DDS images of one colour put into it under file ids.
#pragma once

#include "Support/GrTestDevice.h"
#include "Support/TempDir.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Composite/CompositeCache.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace cpstest {

class CompositeTest : public GrDeviceTest {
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

}  // namespace cpstest
