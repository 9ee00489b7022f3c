#include "Base/Os/OsFileWrite.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class OsFileWriteTest : public vytest::TempDirTest {};

// Another user who may write to the folder plants a link, before the write, at a name that
// can be told in advance (the target's name with this process's id), aimed at a file of the
// user's elsewhere or at a name where no file is yet.
struct PlantRow {
    const char* what;
    const char* linkName;    // in the folder, "<target>" replaced by the target's name
    const char* aimedAt;     // below the test directory
    const char* aimedBytes;  // what the aimed-at file holds beforehand; null: it does not exist
};

const PlantRow PLANT_ROWS[] = {
    {"link to a file", "<target>.<pid>.tmp", "victim", "the user's own text"},
    {"link to no file", "<target>.<pid>.tmp", "made", nullptr},
    {"link to a file, other name", "<target>.tmp", "victim", "the user's own text"},
};

TEST_F(OsFileWriteTest, PlantedLinksNeitherReceiveTheBytesNorMakeFiles) {
    for (const PlantRow& row : PLANT_ROWS) {
        SCOPED_TRACE(row.what);
        const fs::path folder = Path("shared");
        fs::remove_all(folder);
        fs::remove_all(Path("elsewhere"));
        fs::create_directories(folder);
        fs::create_directories(Path("elsewhere"));
        const fs::path aimed = Path("elsewhere") / row.aimedAt;
        if (row.aimedBytes) {
            std::FILE* f = std::fopen(aimed.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(row.aimedBytes, f);
            std::fclose(f);
        }
        std::string linkName = row.linkName;
        linkName.replace(linkName.find("<target>"), 8, "shot.jpg");
        if (const size_t pid = linkName.find("<pid>"); pid != std::string::npos)
            linkName.replace(pid, 5, std::to_string(getpid()));
        fs::create_symlink(aimed, folder / linkName);

        const std::string bytes = "new contents";
        ASSERT_TRUE(OsFileWriteReplace(vytest::Wide(folder / "shot.jpg").c_str(), bytes.data(), (u32)bytes.size()));

        EXPECT_EQ(vytest::ReadWholeFile(folder / "shot.jpg"), bytes);
        EXPECT_FALSE(fs::is_symlink(folder / "shot.jpg"));
        if (row.aimedBytes)
            EXPECT_EQ(vytest::ReadWholeFile(aimed), row.aimedBytes);
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(aimed)));
        // Nothing but the file and the planted link is left in the folder.
        u32 entries = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "shot.jpg" || name == linkName) << name;
            ++entries;
        }
        EXPECT_EQ(entries, 2u);
    }
}

TEST_F(OsFileWriteTest, ReplacesTheFileWithTheModeTheUserAsksFor) {
    const fs::path target = Path("prefs.txt");
    const mode_t   saved = umask(027);
    Touch(target, 40);
    const std::string bytes = "short";
    ASSERT_TRUE(OsFileWriteReplace(vytest::Wide(target).c_str(), bytes.data(), (u32)bytes.size()));
    EXPECT_EQ(vytest::ReadWholeFile(target), bytes);
    umask(saved);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    u32 entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
        EXPECT_EQ(entry.path().filename(), "prefs.txt");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// A name near the system's limit for one name (255 bytes) is replaced too: the temporary name
// beside it adds little.
TEST_F(OsFileWriteTest, ALongNameIsReplaced) {
    const fs::path target = Path(std::string(240, 'n'));
    const std::string bytes = "long";
    ASSERT_TRUE(OsFileWriteReplace(vytest::Wide(target).c_str(), bytes.data(), (u32)bytes.size()));
    EXPECT_EQ(vytest::ReadWholeFile(target), bytes);
}

}  // namespace
