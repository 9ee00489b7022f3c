// The installer's texts, the install-folder check with its messages and free-space rule, the
// proposed folder, and the folder choice through a fake zenity and through the own dialog on a
// private X server driven by xdotool.
#include "Base/Os/InFolder.h"

#include "Base/Os/OsError.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Str.h"
#include "Support/FreshProcess.h"
#include "Support/ModalDeadline.h"
#include "Support/TempDir.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vytest::Narrow;
using vytest::Wide;

const char* const IN_FOLDER_TEXTS[IN_TEXTS] = {
    "Vyrelm", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "C:\\Program Files", "Vyrelm Web Site",
    "Vyrelm Support Web Site", "https://www.example", "https://support.example",
    "The location you've chosen to install Vyrelm is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk "
    "space to proceed with installation.",
    "Uninstall Successful"};

struct Box {
    std::string caption, text;
};
std::vector<Box> s_boxes;
int RecordBox(u32, const char* text, const char* caption, u32) {
    s_boxes.push_back({caption, text});
    return OS_IDOK;
}

u64 s_freeBytes;
u64 FreeBytes(const char16_t*) {
    return s_freeBytes;
}

class InFolderTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        IInStrSetTexts(IN_FOLDER_TEXTS);
        s_boxes.clear();
        s_freeBytes = 100000000000ull;
        OsMessageBoxSetProcForTest(RecordBox);
        InFolderSetFreeBytesProcForTest(FreeBytes);
    }
    void TearDown() override {
        OsMessageBoxSetProcForTest(nullptr);
        InFolderSetFreeBytesProcForTest(nullptr);
        TempDirTest::TearDown();
    }

    // Validates the folder; the result and the path afterwards.
    int Validate(std::u16string* path) {
        char16_t buffer[MAX_PATH];
        StrCopy(buffer, path->c_str(), MAX_PATH);
        const int result = InFolderValidate(0, MAX_PATH, buffer);
        *path = buffer;
        return result;
    }

    // A fake zenity on a PATH of its own: it records its arguments and answers with the script's body.
    void FakeZenity(const std::string& body) {
        fs::create_directories(Path("bin"));
        std::ofstream(Path("bin/zenity")) << "#!/bin/sh\necho \"$@\" > " << Path("zenity-args").string() << "\n"
                                          << body << "\n";
        chmod(Path("bin/zenity").c_str(), 0755);
    }
};

class PathScope {
public:
    explicit PathScope(const std::string& path) : m_saved(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~PathScope() { setenv("PATH", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

TEST_F(InFolderTest, TextsAreReadByIndexAndTheProductNameIsWide) {
    EXPECT_STREQ(IInStrGetText(IN_TEXT_DIALOG_CAPTION), "Select installation folder");
    char16_t wide[8];
    EXPECT_EQ(std::u16string(IInStrGetTextWide(IN_TEXT_CANCEL, 8, wide)), u"Cancel");
    EXPECT_EQ(std::u16string(IInStrGetTextWide(IN_TEXT_LOCATION, 4, wide)), u"&Lo");  // cut to the buffer
    EXPECT_EQ(std::u16string(IInStrGetLocalizedGameName()), u"Vyrelm");
}

TEST(InFolderDeathTest, AnIndexBeyondTheTextsAsserts) {
    EXPECT_DEATH(IInStrGetText(IN_TEXTS), "index < arrsize\\(s_installStrings\\)");
}

TEST_F(InFolderTest, AnEmptyNameIsAnInvalidFolder) {
    std::u16string path;
    EXPECT_EQ(Validate(&path), 0);
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].caption, "Invalid folder name");
    EXPECT_EQ(s_boxes[0].text.rfind("Invalid folder name ", 0), 0u) << s_boxes[0].text;
    EXPECT_NE(s_boxes[0].text.find("(" + std::to_string(ERROR_PATH_NOT_FOUND) + ")"), std::string::npos);
}

TEST_F(InFolderTest, AFolderThatCannotBeMadeIsReportedWithTheSystemsText) {
    Touch(Path("file"));
    std::u16string path = WidePath("file");  // a file where the folder would be
    EXPECT_EQ(Validate(&path), 0);
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].caption, "Invalid folder name");
    EXPECT_EQ(s_boxes[0].text.rfind("Error: unable to create folder. ", 0), 0u) << s_boxes[0].text;
}

// 3,599,999,999 free bytes are 3599 decimal megabytes: too few; 3,600,000,000 are enough.
TEST_F(InFolderTest, FreeSpaceIsCountedInDecimalMegabytes) {
    struct Case {
        u64  freeBytes;
        int  result;
    };
    const Case cases[] = {{3599999999ull, 0}, {3600000000ull, 1}, {0, 0}};
    for (const Case& c : cases) {
        s_boxes.clear();
        s_freeBytes = c.freeBytes;
        std::u16string path = WidePath("games/Vyrelm");
        EXPECT_EQ(Validate(&path), c.result) << c.freeBytes;
        if (c.result) {
            EXPECT_TRUE(s_boxes.empty());
            EXPECT_EQ(path, WidePath("games/Vyrelm")) << "the full path";
            continue;
        }
        ASSERT_EQ(s_boxes.size(), 1u);
        EXPECT_EQ(s_boxes[0].caption, "Invalid folder name");
        const std::string available = "Available: " + std::to_string(c.freeBytes / 1000000) + " MB";
        EXPECT_NE(s_boxes[0].text.find("Required:  3600 MB\n    " + available), std::string::npos) << s_boxes[0].text;
    }
}

// The check makes the missing folders and a probe file, and removes exactly what it made: an
// empty folder that was there before stays.
TEST_F(InFolderTest, TheCheckLeavesNothingBehindAndKeepsFoldersThatWereThere) {
    fs::create_directories(Path("before"));
    std::u16string path = WidePath("before/made/deeper");
    EXPECT_EQ(Validate(&path), 1);
    EXPECT_TRUE(fs::exists(Path("before")));
    EXPECT_FALSE(fs::exists(Path("before/made")));
    fs::create_directories(Path("kept/inner"));
    path = WidePath("kept/inner");
    EXPECT_EQ(Validate(&path), 1);
    EXPECT_TRUE(fs::exists(Path("kept/inner")));
    EXPECT_TRUE(fs::is_empty(Path("kept/inner")));
    s_freeBytes = 0;
    path = WidePath("refused/folder");
    EXPECT_EQ(Validate(&path), 0);
    EXPECT_FALSE(fs::exists(Path("refused")));
    // A making that fails part of the way: "half" is made, the name below it (86 characters of
    // three bytes each, past the system's 255 bytes) cannot be.
    s_freeBytes = 100000000000ull;
    s_boxes.clear();
    std::string longName;
    for (u32 i = 0; i < 86; ++i)
        longName += "\xE4\xB8\xAD";
    path = WidePath("half/" + longName);
    EXPECT_EQ(Validate(&path), 0);
    EXPECT_EQ(s_boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(Path("half")));
}

// The program and its files are named in 260-character paths from the folder: a folder without
// room for their names is refused like one that cannot be made, and nothing is made for it.
TEST_F(InFolderTest, AFolderTooLongForTheProgramsFilesIsRefused) {
    const size_t longest = MAX_PATH - PATH_FOLDER_ROOM - 1;
    for (const size_t chars : {longest + 1, longest}) {
        s_boxes.clear();
        const std::string top = "top" + std::to_string(chars);
        const std::string base = Path(top).string() + "/";
        const std::string rest = std::string(chars - base.size() - 101, 'a') + "/" + std::string(100, 'b');
        std::u16string path = Wide(base + rest + "/");  // a final separator does not count
        ASSERT_EQ(base.size() + rest.size(), chars);
        EXPECT_EQ(Validate(&path), chars == longest ? 1 : 0) << chars;
        EXPECT_EQ(s_boxes.size(), chars == longest ? 0u : 1u) << chars;
        if (!s_boxes.empty()) {
            EXPECT_EQ(s_boxes[0].text.rfind("Error: unable to create folder. ", 0), 0u) << s_boxes[0].text;
        }
        EXPECT_FALSE(fs::exists(Path(top))) << chars;
    }
}

TEST_F(InFolderTest, ZenitysFolderComesBackUnchangedAndItsCancelGivesZero) {
    FakeZenity("echo '" + Path("picked dir").string() + "'");
    PathScope scope(Path("bin").string() + ":/usr/bin:/bin");
    char16_t dst[MAX_PATH];
    StrCopy(dst, WidePath("start").c_str(), MAX_PATH);
    EXPECT_EQ(InFolderBrowse(MAX_PATH, dst), 1);
    EXPECT_EQ(Narrow(dst), Path("picked dir").string()) << "no folder test, no product folder";
    std::ifstream args(Path("zenity-args"));
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "--file-selection --directory --title=Select installation folder --filename=" +
                        Path("start").string() + "/");

    FakeZenity("exit 1");
    StrCopy(dst, u"\\unchanged", MAX_PATH);
    EXPECT_EQ(InFolderBrowse(MAX_PATH, dst), 0);
    EXPECT_EQ(std::u16string(dst), u"\\unchanged");

    FakeZenity("printf 'relative/path\\n'");  // not a full path: refused
    EXPECT_EQ(InFolderBrowse(MAX_PATH, dst), 0);
    EXPECT_EQ(std::u16string(dst), u"\\unchanged");
}

// A quit request (a termination signal) from another thread while zenity's picker is up ends the
// choice as its Cancel does: the picker is ended, not waited for (here it would answer a folder).
TEST_F(InFolderTest, AQuitRequestEndsZenitysPickerAsCancel) {
    FakeZenity("trap 'kill $pause; exit 143' TERM\nsleep 20 &\npause=$!\nwait $pause\necho '" +
               Path("picked dir").string() + "'");
    PathScope scope(Path("bin").string() + ":/usr/bin:/bin");
    char16_t dst[MAX_PATH];
    StrCopy(dst, u"\\unchanged", MAX_PATH);
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        OsWindowPostQuit();
    });
    EXPECT_EQ(InFolderBrowse(MAX_PATH, dst), 0);
    poster.join();
    OsWindowResetQuitForTest();
    EXPECT_EQ(std::u16string(dst), u"\\unchanged");
}

// Without zenity the own dialog opens: on a private X server a path typed into its edit box and
// OK are the result; the folder was checked (free space from the test) and not left behind.
TEST_F(InFolderTest, WithoutZenityTheOwnDialogTakesATypedPath) {
    XServer server;
    ASSERT_TRUE(server.Start());
    const std::string chosen = Path("typed/Vyrelm").string();
    const std::string script = "(timeout 60 xdotool search --sync --name '^Select installation folder$' windowfocus "
                               "--sync key --delay 50 shift+Tab type --delay 10 '" +
                               chosen + "'; timeout 10 xdotool key Return) >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(script.c_str()), 0);
    char16_t dst[MAX_PATH] = {};
    int result = 0;
    {
        PathScope scope(Path("empty-bin").string());
        ModalDeadline deadline(90);
        result = InFolderBrowse(MAX_PATH, dst);
        EXPECT_FALSE(deadline.Fired()) << "the typed path and OK never reached the dialog";
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Narrow(dst), chosen);
    EXPECT_FALSE(fs::exists(Path("typed")));
    EXPECT_TRUE(s_boxes.empty());
}

constexpr Guid kGameId = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// The proposed folder: the recorded installation, else the running program's folder.
TEST(InFolderDefaultTest, TheRunningProgramsFolderUnlessAnInstallationIsRecorded) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        InInit(IN_FOLDER_TEXTS, &kGameId);
        char16_t program[MAX_PATH];
        char16_t folder[MAX_PATH];
        PathGetProgramPath(program, MAX_PATH);
        std::u16string expected(program, PathGetFileName(program) - program - 1);  // no closing separator
        InFolderGetDefault(MAX_PATH, folder);
        EXPECT_EQ(std::u16string(folder), expected);
    });
}

}  // namespace
