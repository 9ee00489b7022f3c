/*
 * Checks which failures of the path functions reach the log, and with what text. A sink registered
 * for each test collects severity and message in a list shared by the file, which SetUp empties
 * first. The test provokes three failures and one harmless miss, then compares the whole list, so
 * an extra line or a different order also fails.
 */
#include "Base/Os/OsError.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Log.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::u16string;
namespace fs = std::filesystem;

std::vector<std::pair<unsigned, u16string>> s_pathLogged;

void PathLogCaptureSink(u32 severity, const char16_t* text) {
    s_pathLogged.emplace_back(severity, text);
}

class PathLogTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        s_pathLogged.clear();
        ASSERT_TRUE(LogSinkRegister(PathLogCaptureSink));
    }
    void TearDown() override {
        LogSinkUnregister(PathLogCaptureSink);
        TempDirTest::TearDown();
    }
};

}  // namespace

TEST_F(PathLogTest, FailuresAreLoggedAsErrorsWithTheSystemError) {
    fs::create_symlink("loop", Path("loop"));
    u16string pattern = WidePath("loop") + u"\\*.txt";
    TArray<PathFileEntry> entries;
    PathFindFiles(&entries, pattern.c_str(), PATH_FIND_FILES);
    EXPECT_EQ(OsGetLastError(), (u32)ELOOP);  // the error stays after logging

    char16_t small[4];
    PathGetProgramPath(small, ARRAY_COUNT(small));

    Touch(Path("file"));
    setenv("XDG_DOCUMENTS_DIR", Path("file/docs").c_str(), 1);
    char16_t docs[MAX_PATH];
    GetPersonalDir(docs, MAX_PATH);
    unsetenv("XDG_DOCUMENTS_DIR");

    // A missing directory is no failure worth a line.
    PathFindFiles(&entries, (WidePath("missing") + u"\\*").c_str(), PATH_FIND_FILES);

    // The lines follow the order of the calls. The codes are Linux errno values in hex: 0x28 is
    // ELOOP (40), 0x24 is ENAMETOOLONG (36) from the four-unit buffer, and 0x14 is ENOTDIR (20)
    // from a folder below a plain file.
    const std::vector<std::pair<unsigned, u16string>> expected = {
        {LOG_ERROR, u"PathFindFiles(" + pattern + u") failed 0x28"},
        {LOG_ERROR, u"GetFullPathName() failed 0x24"},
        {LOG_ERROR, u"GetPersonalDir() failed 0x14"},
    };
    EXPECT_EQ(s_pathLogged, expected);
}
