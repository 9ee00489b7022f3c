/*
 * Checks how the install path is read from a per-user store file and how the user data folder is
 * chosen from the environment. The fixture points the configuration and home variables into a
 * temporary folder; a test then writes a store or changes the variables and compares what the
 * library returns. The library's set-up may run only once per process, so it goes through one
 * guarded helper that the fixture, the death test and an exported function share.
 */
#include "Base/Os/Install.h"

#include "Base/Os/Path.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using vytest::Wide;

const char* const TEXTS[IN_TEXTS] = {"Vyrelm", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
                                     "Error: unable to create folder.", "OK", "Cancel", "C:\\Program Files",
                                     "Vyrelm Web Site", "Vyrelm Support Web Site", "https://www.example.com/",
                                     "https://support.example.com/?a=1&b=%20", "Not enough space", "Uninstall Successful"};
constexpr Guid GAME_ID = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// InInit asserts when it runs a second time, so the flag lets each test call this in whatever
// order the tests run.
void EnsureInit() {
    static bool s_done;
    if (!s_done)
        InInit(TEXTS, &GAME_ID);
    s_done = true;
}

class InstallTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        EnsureInit();
        // setenv copies its text, so the temporary string may die after the call; the 1 replaces a
        // value inherited from the caller's environment.
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        setenv("HOME", Path("home").c_str(), 1);
    }

    // Opening the stream truncates the file, so each row replaces the store of the row before. The
    // unnamed stream closes at the end of its statement, which puts the text in the file before
    // the next query.
    void WriteStore(const std::string& text, const fs::path& folder) {
        fs::create_directories(folder / "Quillfen");
        std::ofstream(folder / "Quillfen" / "Registry.ini") << text;
    }

    // The buffer starts uninitialised: the call must end it with a zero even when it finds no
    // path, or the returned string would be garbage.
    std::u16string InstallPath() {
        char16_t path[MAX_PATH];
        InGetInstallPath(MAX_PATH, path);
        return path;
    }
};

TEST_F(InstallTest, InstallPathIsReadFromTheKeyOfTheProduct) {
    struct Row {
        const char* store;
        const char* expected;  // in the system's form; empty for none
    };
    // Section and key names match in any case, CR LF line ends and outer spaces are dropped, and
    // "/a/b/../Vy" becomes "/a/Vy". A longer key such as PathX, a Path without "=" or one under
    // another section yields nothing.
    const Row rows[] = {
        {"[Software\\Quillfen\\Vyrelm]\nPath=/opt/vy/Vy\n", "/opt/vy/Vy"},
        {"[software\\quillfen\\VYRELM]\r\npath=/a/b/../Vy\r\n", "/a/Vy"},
        {"# installs\n[Other]\nPath=/x\n\n[Software\\Quillfen\\Vyrelm]\n  Territory=1\n  Path=/y/Vy  \n", "/y/Vy"},
        {"[Software\\Quillfen\\Other]\nPath=/x\n", ""},
        {"[Software\\Quillfen\\Vyrelm]\nTerritory=1\n[Other]\nPath=/x\n", ""},
        {"[Software\\Quillfen\\Vyrelm]\nPathX=/x\nPath\n", ""},
        {"[Software\\Quillfen\\Vyrelm]\nPath=\n", ""},
        {"[Software\\Quillfen\\Vyrelm] trailing\nPath=/x\n", "/x"},  // text after "]" is a line of its own
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.store);
        WriteStore(row.store, Path("config"));
        EXPECT_EQ(InstallPath(), Wide(std::string(row.expected)));
    }
}

TEST_F(InstallTest, StoreFallsBackToTheHomeConfigFolderAndMayBeAbsent) {
    // No store has been written yet: a missing file must read as no install path.
    EXPECT_EQ(InstallPath(), u"");
    unsetenv("XDG_CONFIG_HOME");
    WriteStore("[Software\\Quillfen\\Vyrelm]\nPath=/home/vy/Vy\n", Path("home/.config"));
    EXPECT_EQ(InstallPath(), u"\\home\\vy\\Vy");
}

TEST_F(InstallTest, UserDataPathFollowsTheXdgRules) {
    struct Row {
        const char* dataHome;  // null: unset
        const char* home;
        const char* expected;
    };
    // A relative XDG_DATA_HOME counts as unset. With neither variable set the call still succeeds,
    // but gives an empty path.
    const Row rows[] = {
        {"/data", "/home/u", "/data/Vyrelm"},
        {"relative", "/home/u", "/home/u/.local/share/Vyrelm"},
        {nullptr, "/home/u", "/home/u/.local/share/Vyrelm"},
        {nullptr, nullptr, ""},
    };
    for (const Row& row : rows) {
        row.dataHome ? setenv("XDG_DATA_HOME", row.dataHome, 1) : unsetenv("XDG_DATA_HOME");
        row.home ? setenv("HOME", row.home, 1) : unsetenv("HOME");
        char16_t path[MAX_PATH];
        EXPECT_TRUE(InGetUserDataPath(path, MAX_PATH));
        EXPECT_EQ(std::u16string(path), Wide(std::string(row.expected)));
    }
    // The last row leaves HOME unset, which would otherwise carry over to tests that don't use the
    // fixture.
    setenv("HOME", Path("home").c_str(), 1);
}

// A folder that leaves no room in a path buffer for the names of its files is refused, never
// handed on cut: "<folder>\ChatDumps\vy001.txt" would be cut to the name of another file.
TEST_F(InstallTest, UserDataPathTooLongForItsFilesIsRefused) {
    const u32 longest = MAX_PATH - PATH_FOLDER_ROOM - 1;  // characters of the longest folder taken
    // The leading "/", longest - 8 letters and the 7 characters of "/Vyrelm" add up to exactly
    // longest, so one more "d" must tip it over.
    const std::string fits = "/" + std::string(longest - 8, 'd');  // + "/Vyrelm"
    struct Row {
        std::string dataHome, home;  // empty: unset
        bool        accepted;
    };
    const Row rows[] = {
        {fits, "/home/u", true},
        {fits + "d", "/home/u", false},
        {"/" + std::string(PATH_SYS_BYTES, 'd'), "/home/u", false},
        {"", "/" + std::string(longest - 21, 'h'), true},  // + "/.local/share/Vyrelm"
        {"", "/" + std::string(longest - 20, 'h'), false},
    };
    for (const Row& row : rows) {
        row.dataHome.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", row.dataHome.c_str(), 1);
        setenv("HOME", row.home.c_str(), 1);
        char16_t path[MAX_PATH];
        EXPECT_EQ(InGetUserDataPath(path, MAX_PATH), row.accepted) << (&row - rows);
        // A refusal must also empty the buffer, so that a caller who ignores the result gets no
        // partial path.
        EXPECT_EQ(std::u16string(path).size(), row.accepted ? longest : 0) << (&row - rows);
    }
    setenv("HOME", Path("home").c_str(), 1);
}

// A '\' in the folder's name would be a separator in the program's paths, which then named
// "a/b" in place of "a\b": the folder is refused.
TEST_F(InstallTest, UserDataPathHoldingABackslashIsRefused) {
    struct Row {
        const char* dataHome;  // null: unset
        const char* home;
    };
    // One row for each source of the folder, as both must be checked for the separator.
    const Row rows[] = {
        {"/data/a\\b", "/home/u"},
        {nullptr, "/home/a\\b"},
    };
    for (const Row& row : rows) {
        row.dataHome ? setenv("XDG_DATA_HOME", row.dataHome, 1) : unsetenv("XDG_DATA_HOME");
        setenv("HOME", row.home, 1);
        char16_t path[MAX_PATH];
        EXPECT_FALSE(InGetUserDataPath(path, MAX_PATH)) << (&row - rows);
        EXPECT_EQ(path[0], 0) << (&row - rows);
    }
    setenv("HOME", Path("home").c_str(), 1);
}

// The statement runs in a child process, so its exit leaves this one alone. EnsureInit first makes
// the state certain, then the direct call bypasses the flag. The brackets are escaped because the
// expected message is a regular expression.
TEST(InstallDeathTest, SecondInitAsserts) {
    EXPECT_EXIT(
        {
            EnsureInit();
            InInit(TEXTS, &GAME_ID);
        },
        testing::ExitedWithCode(1), "!s_registryFolder\\[0\\]");
}

TEST(Install, PerUserInstallsNeverNeedAdministratorRights) {
    EXPECT_EQ(InCheckAdministrator(), 1);
}

}  // namespace

// Stands outside the unnamed namespace so that other sources of the test program can share the one
// flag instead of calling InInit again.
void InstallTestEnsureInit() {
    EnsureInit();
}
