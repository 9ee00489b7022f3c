// The data archive's opening: any failure is tried again, ten attempts 500 ms apart, so an
// archive that becomes usable meanwhile opens without a message; without a snapshot file the
// snapshot interface is null.
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/IoFile.h"
#include "Base/Os/OsWindow.h"
#include "Download/Dn.h"
#include "Download/DnTest.h"
#include "Support/FreshProcess.h"
#include "Support/LogErrorLines.h"
#include "Support/TempDir.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

class DnArchive : public vytest::TempDirTest {};

}  // namespace

TEST_F(DnArchive, AnArchiveThatBecomesUsableOpensAtALaterAttempt) {
    namespace fs = std::filesystem;
    // A folder in the archive's place fails every open until it goes.
    fs::create_directory(m_dir / "Vy.dat");
    DnArchiveSetFolderForTest(m_dir.u16string().c_str());
    DownloadCreate(true);
    const u32 start = ExeTimeGetMs();
    std::thread freeing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        fs::remove(m_dir / "Vy.dat");
    });
    const bool opened = DnArchiveOpen(true);
    const u32 elapsed = ExeTimeGetMs() - start;
    freeing.join();
    EXPECT_TRUE(opened);
    EXPECT_GE(elapsed, 1200u);  // not before the folder went
    EXPECT_LT(elapsed, 5000u);  // within the ten attempts
    EXPECT_TRUE(fs::is_regular_file(m_dir / "Vy.dat"));
    EXPECT_NE(DnArchiveGetInterface(), nullptr);
    EXPECT_EQ(DnArchiveGetSnapshot(), nullptr);
    DnArchiveRelease();
    DnArchiveSetFolderForTest(nullptr);
}

// A quit request (a termination signal) stops the repair of a damaged archive at the start: the
// open ends there, as a quit, instead of trying the archive nine times more and then reporting
// that it cannot be opened. The damaged file is left as it was.
TEST_F(DnArchive, AQuitThatStopsTheRepairEndsTheOpenAsAQuit) {
    VY_EXPECT_IN_FRESH_PROCESS([this] {
        namespace fs = std::filesystem;
        const std::vector<char> damaged(64 * 1024, 0x5A);  // no header, no table
        {
            std::ofstream out(m_dir / "Vy.dat", std::ios::binary);
            out.write(damaged.data(), (std::streamsize)damaged.size());
        }
        DnArchiveSetFolderForTest(m_dir.u16string().c_str());
        DownloadCreate(true);
        IoRequestQuit();
        vytest::ErrorLines errors;
        bool quit = false;
        EXPECT_FALSE(DnArchiveOpen(true, &quit));
        EXPECT_TRUE(quit);
        EXPECT_EQ(errors.Count(u"the repair was cancelled"), 1u) << "tried again after the quit";
        EXPECT_FALSE(errors.Has(u"Unable to open archive"));
        EXPECT_EQ(fs::file_size(m_dir / "Vy.dat"), damaged.size());
        EXPECT_FALSE(fs::exists(m_dir / "Vy.dat.bad"));
        DnArchiveRelease();
        DnArchiveSetFolderForTest(nullptr);
    });
}

// The repair window appears with the repair's first progress and went only with its last: a
// repair that a quit stops part of the way must not leave it on the screen.
namespace {

u32 QuitAtSecondPieceHook(NtFile*, u32 opType, u64 offset, u32) {
    if (opType == OP_FILE_READ && offset >= (1u << 20))
        IoRequestQuit();
    return 0;
}

}  // namespace

TEST_F(DnArchive, ARepairStoppedPartOfTheWayLeavesNoRepairWindow) {
    VY_EXPECT_IN_FRESH_PROCESS([this] {
        XServer x;
        ASSERT_TRUE(x.Start());
        const std::vector<char> damaged(3u << 20, 0x5A);  // three pieces of the scan, no table
        {
            std::ofstream out(m_dir / "Vy.dat", std::ios::binary);
            out.write(damaged.data(), (std::streamsize)damaged.size());
        }
        DnArchiveSetFolderForTest(m_dir.u16string().c_str());
        DownloadCreate(true);
        IoFileSetFaultHook(QuitAtSecondPieceHook);
        bool quit = false;
        EXPECT_FALSE(DnArchiveOpen(true, &quit));
        IoFileSetFaultHook(nullptr);
        EXPECT_TRUE(quit);
        EXPECT_EQ(OsWindowGetMain(), 0u) << "the repair window is still open";
        DnArchiveRelease();
        DnArchiveSetFolderForTest(nullptr);
    });
}
