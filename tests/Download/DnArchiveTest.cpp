// The data archive's opening: any failure is tried again, ten attempts 500 ms apart, so an
// archive that becomes usable meanwhile opens without a message; without a snapshot file the
// snapshot interface is null.
#include "Base/Os/ExeTime.h"
#include "Download/Dn.h"
#include "Download/DnTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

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
