// Helpers of the file interface tests: a private folder, archives in it, the log's Error lines
// (LogErrorLines.h) and the archive engine's view of a stream.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"

#include "Support/LogErrorLines.h"
#include "Support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vytest {

inline u32 ZCrc(const void* data, size_t bytes) {
    return (u32)crc32(0, (const Bytef*)data, (uInt)bytes);
}
inline u32 ZCrc(const std::vector<u8>& data) {
    return ZCrc(data.data(), data.size());
}


class FileTest : public TempDirTest {
protected:
    std::u16string ArchivePath(const std::string& name = "Vy.dat") const { return WidePath(name); }

    HArchive OpenArchive(const std::string& name, u32 flags, u32* error = nullptr) {
        return ArchiveOpen(ArchivePath(name).c_str(), flags, error, nullptr);
    }

    // Writes data as the stream of fileId through the file interface.
    static void Write(HArchive archive, u32 fileId, u32 stream, const std::vector<u8>& data) {
        u32   error = 99;
        HFile file  = FileOpenStream(archive, fileId, stream, FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, FILE_RESULT_OK);
        static const u8 s_none = 0;  // FileWrite wants a buffer even for no bytes
        FileWrite(file, data.empty() ? &s_none : data.data(), (u32)data.size());
        HandleClose(file);
    }

    // The stream's contents through the file interface; nullopt-like empty with ok false when
    // the open fails.
    static std::vector<u8> Read(HArchive archive, u32 fileId, u32 stream, bool* ok = nullptr, u32* error = nullptr) {
        HFile file = FileOpenStream(archive, fileId, stream, FILE_OPEN_READ, error);
        if (ok)
            *ok = file != nullptr;
        if (!file)
            return {};
        u32             bytes = 0;
        const u8*       data  = (const u8*)FileLock(file, &bytes);
        std::vector<u8> copy(data, data + bytes);
        EXPECT_EQ(data[bytes], 0);  // the contents end in a 16-bit zero
        EXPECT_EQ(data[bytes + 1], 0);
        FileUnlock(file, data);
        HandleClose(file);
        return copy;
    }

    // Closes the archive after its changes are committed and waits until the file manager has
    // let go of its object, so that the next open loads the file again.
    void CloseArchive(HArchive archive, const std::string& name = "Vy.dat") {
        FileArchiveFlush(archive, 1);
        HandleClose(archive);
        WaitReleased(name);
    }
    // The object leaves the table at once; the descriptor (and its exclusive lock) goes when the
    // last operation on it has finished.
    void WaitReleased(const std::string& name = "Vy.dat") {
        const std::u16string path = ArchivePath(name);
        for (int i = 0; i < 5000; ++i) {
            bool gone = false;
            {
                CFileMgrLock lock;
                gone = !FileMgrTableFind(path.c_str());
            }
            if (gone && Unlocked(Path(name)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "archive object still alive";
    }
    static bool Unlocked(const fs::path& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return true;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }

    static CArchiveMgr* Engine(HArchive archive) { return FileGetManagerObject(archive)->m_archiveMgr; }
    // Where in the archive file the record of fileId lies (the last one listed), or 0.
    static u64 RecordOffset(HArchive archive, u32 fileId) {
        TArray<ArchiveFileRec> files;
        ArchiveListFiles(FileGetManagerObject(archive), &files);
        u64 offset = 0;
        for (const ArchiveFileRec& rec : files)
            if (rec.lowestFileId == fileId)
                offset = rec.offset;
        return offset;
    }
};

}  // namespace vytest
