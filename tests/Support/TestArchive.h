// A fresh archive of a test's own, opened read-write and made the default archive (the one null
// archive arguments and archive ids in file names use), its removal afterwards, and art images
// written into an archive.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vytest {

// "<temporary folder>/<stem>-<process id>.dat": a path no other test process uses.
inline std::filesystem::path TempArchivePath(const std::string& stem) {
    return std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()) + ".dat");
}

// Opens an empty archive at `path` (a file left there before is removed first) and sets it as the
// default archive. Fails with the open's error code when the archive cannot be opened.
inline testing::AssertionResult OpenDefaultArchive(const std::filesystem::path& path, HArchive* archive) {
    std::error_code removed;
    std::filesystem::remove(path, removed);
    const std::string    narrow = path.string();
    const std::u16string wide(narrow.begin(), narrow.end());
    u32                  error = 0;
    *archive                   = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!*archive)
        return testing::AssertionFailure() << "cannot open the archive " << narrow << ": error " << error;
    ArchiveSetDefault(*archive);
    return testing::AssertionSuccess();
}

// Closes an archive OpenDefaultArchive opened (none when its open failed) and removes its file.
inline void CloseTestArchive(HArchive archive, const std::filesystem::path& path) {
    if (archive)
        HandleClose(archive);
    std::error_code removed;
    std::filesystem::remove(path, removed);
}

// Writes argb, width x height pixels of A8R8G8B8 with the top row first, into the archive's file
// fileId as a DDS image of one level; a failure is fatal to the caller.
inline void WriteArchiveImage(HArchive archive, u32 fileId, u32 width, u32 height, const std::vector<u32>& argb) {
    ASSERT_EQ(argb.size(), (size_t)width * height) << "file " << fileId;
    const u32   dims[2] = {width, height};
    const void* bits[1] = {argb.data()};
    TArray<u8>  data;
    ASSERT_TRUE(GrImageWriteMemory(&data, u"dds", bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1)) << "file " << fileId;
    u32         error = 0;
    const HFile file  = FileOpenStream(archive, fileId, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr) << "file " << fileId << ": error " << error;
    FileWrite(file, data.Ptr(), data.Count());
    HandleClose(file);
}

}  // namespace vytest
