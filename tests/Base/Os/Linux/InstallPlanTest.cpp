// The installer in a temporary home: a signed image installed per user with its menu entries,
// removed again down to what the user put there; the territory and chapter values; the desktop
// entries' quoting (checked by desktop-file-validate when installed); opening files and
// addresses through a stand-in xdg-open.
#include "Base/Os/Install.h"
#include "Base/Os/InstallPlan.h"

#include "Base/Os/OsPatch.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Path.h"

#include "PatchProbeImage.h"

#include "Support/FreshProcess.h"
#include "Support/RunCommand.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <nettle/eddsa.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

// Drives the installer's public calls and its plan steps against a throwaway home, then compares
// file trees, store values and message boxes with what they were before. InstallPlanTest points
// HOME and the XDG variables into the test's folder. SignedProbe supplies the image and fills
// s_public, so a test calls it before handing that key to the patch code. The plan tests work one
// level lower: InBuildPlan makes the steps, InRunPlan runs them and InReleasePlan keeps or undoes
// them. InstallShellTest puts its own xdg-open first on PATH and reads back what it was given.
void InstallTestEnsureInit();  // InstallTest.cpp: InInit with the test's texts, once a process

namespace {

namespace fs = std::filesystem;
using vytest::ReadWholeFile;
using vytest::Wide;

// Fixed private half of the test's key pair, so the signature needs no key file and is the same in
// each run.
constexpr u8 SECRET[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
                           0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};

// The public half, filled as a side effect of SignedProbe; until that has run there is no usable
// key here to pass to OsPatchSetKeyForTest.
u8 s_public[32];

// Returns the probe image with a signature block appended. The signature covers the probe's bytes
// alone, not the block, and imageBytes records where the program ends and the block begins.
std::string SignedProbe() {
    ed25519_sha512_public_key(s_public, SECRET);
    OsPatchSignBlock block;
    std::memcpy(block.magic, OS_PATCH_SIGN_MAGIC, sizeof(block.magic));
    const std::string& probe = PatchProbeImage();
    block.imageBytes = probe.size();
    ed25519_sha512_sign(s_public, SECRET, probe.size(), (const u8*)probe.data(), block.signature);
    return probe + std::string((const char*)&block, sizeof(block));
}

// Every path below root with its kind, for comparing trees.
std::set<std::string> Tree(const fs::path& root) {
    // The link test comes before the folder test because is_directory() follows links: a link to a
    // folder must show as "name@", not "name/". Plain files get no suffix. The iterator does not
    // descend into linked folders, so what a link points to stays out of the set.
    std::set<std::string> out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = entry.path().lexically_relative(root).string();
        out.insert(rel + (entry.is_symlink() ? "@" : entry.is_directory() ? "/" : ""));
    }
    return out;
}

// Boxes recorded by CollectMessage in the order shown; SetUp empties it because it outlives a
// single test.
std::vector<std::string> s_messages;
// Stands in for the real message box, so no test waits for a click. Flags other than OS_MB_OK
// leave a mark in the text, which makes an exact comparison also check the buttons.
int CollectMessage(u32, const char* text, const char* caption, u32 flags) {
    s_messages.push_back(std::string(caption) + ": " + text + (flags == OS_MB_OK ? "" : " (other buttons)"));
    return OS_IDOK;
}

// Gives each test an empty home with the folders a desktop session would have. Neither store
// exists at the start: the user's would be below .config, the machine's below "machine", and a
// test that needs one writes it.
class InstallPlanTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        InstallTestEnsureInit();
        // The folders made here are part of the "before" trees, so an uninstall that removed an
        // emptied applications or Desktop folder would fail the comparison.
        m_home = Path("home");
        fs::create_directories(m_home / ".local/share/applications");
        fs::create_directories(m_home / "Desktop");
        fs::create_directories(m_home / "Documents");
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", Path("machine").c_str(), 1);
        // These three would override the places derived from HOME; a value inherited from the
        // developer's session would send the installer's files out of the temporary home.
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DESKTOP_DIR");
        unsetenv("XDG_DOCUMENTS_DIR");
        s_messages.clear();
        OsMessageBoxSetProcForTest(CollectMessage);
    }
    // The message hook, the key and the patch lock belong to the process, not to the fixture, so
    // they are reset here before the next test runs.
    void TearDown() override {
        OsMessageBoxSetProcForTest(nullptr);
        OsPatchSetKeyForTest(nullptr);
        OsPatchUnlockForTest();
        unsetenv("XDG_CONFIG_DIRS");
        TempDirTest::TearDown();
    }

    // Reads one text value of the product's key below the given root. The buffer starts zeroed, so
    // a missing value comes back as an empty string, which the tests use to mean "not recorded".
    std::u16string Value(HKEY root, const char16_t* name) {
        char16_t text[MAX_PATH] = {};
        HKEY key = OsRegOpenKey(root, u"Software\\Quillfen\\Vyrelm", KEY_READ);
        OsRegGetString(key, name, MAX_PATH, text);
        OsRegCloseKey(key);
        return text;
    }

    fs::path m_home;
};

// Installs, adds files as the program and the user would, and uninstalls; then does it again
// without the user's files. The two passes separate "keeps what is not ours" from "removes the
// folders once they are empty".
TEST_F(InstallPlanTest, InstallMakesTheProgramAndEntriesAndUninstallRemovesExactlyThem) {
    // The store exists before (another value of the user's), as it does once the game has run.
    fs::create_directories(m_home / ".config/Quillfen");
    std::ofstream(m_home / ".config/Quillfen/Registry.ini") << "[Software\\Other]\nKeep=text,yes\n";
    // Taken after the foreign store file is written, so that Registry.ini itself must survive the
    // uninstall; its content is checked further down through the "Keep" value.
    const std::set<std::string> before = Tree(m_home);

    const std::string image = SignedProbe();
    OsPatchSetKeyForTest(s_public);
    const fs::path folder = m_home / ".local/share/Quillfen/Vyrelm";
    const fs::path exe = folder / "Vy";
    ASSERT_EQ(InInstall(image.data(), (u32)image.size(), Wide(exe).c_str(), 0), 1);
    // The staged copy waits for this process's patch lock (held to the end of a real installer),
    // replaces the program with itself and starts it, which empties "Vy.tmp" and ends.
    OsPatchUnlockForTest();
    // Waits up to 600 times 50 ms, 30 seconds, until "Vy.tmp" exists and is empty. Existence alone
    // is not enough: a file that still has content means the started program has not finished the
    // exchange.
    for (int tries = 0; tries < 600 && (!fs::exists(folder / "Vy.tmp") || fs::file_size(folder / "Vy.tmp")); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    OsPatchLock();  // the started program has released it: the exchange is over
    OsPatchUnlockForTest();

    // The image went in with its signature block but the installed program equals the bare probe,
    // so the block must not end up in the file.
    EXPECT_EQ(ReadWholeFile(exe), PatchProbeImage());
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755));
    // The stored value is compared with the native path and InGetInstallPath's answer with the
    // Wide form, so a change to either form shows up on its own.
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Path"), exe.u16string());  // the system's form
    char16_t installed[MAX_PATH];
    InGetInstallPath(MAX_PATH, installed);
    EXPECT_EQ(std::u16string(installed), Wide(exe));
    EXPECT_FALSE(Value(HKEY_CURRENT_USER, u"Src").empty());

    const fs::path entries[] = {
        m_home / ".local/share/applications/Vyrelm.desktop",
        m_home / ".local/share/applications/Vyrelm Web Site.desktop",
        m_home / ".local/share/applications/Vyrelm Support Web Site.desktop",
        m_home / "Desktop/Vyrelm.desktop",
    };
    for (const fs::path& entry : entries) {
        SCOPED_TRACE(entry.string());
        ASSERT_TRUE(fs::is_regular_file(entry));
        EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms(0644));
        // The validator is optional on the build machine; without it only the text checks below
        // apply. The echoed rc carries the tool's exit status into the captured report.
        if (fs::exists("/usr/bin/desktop-file-validate")) {
            const std::string report = vytest::RunCommand("desktop-file-validate '" + entry.string() + "'; echo rc=$?");
            EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
            EXPECT_EQ(report.find("error:"), std::string::npos) << report;
        }
    }
    // The newline right after the closing quote is part of the search, so an argument added to the
    // command would fail it.
    EXPECT_NE(ReadWholeFile(entries[0]).find("Exec=\"" + exe.string() + "\"\n"), std::string::npos)
        << ReadWholeFile(entries[0]);
    // The address has to arrive as given: neither the "&" nor the "%20" may be escaped again on
    // the way into the entry.
    EXPECT_NE(ReadWholeFile(entries[2]).find("URL=https://support.example.com/?a=1&b=%20\n"), std::string::npos);
    // Nothing that others could change.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_home))
        EXPECT_EQ(entry.status().permissions() & fs::perms::others_write, fs::perms::none) << entry.path();

    // What the user keeps in the folder, and what the program wrote there itself.
    std::ofstream(folder / "notes.log") << "mine";
    // "Vy.log" and "Vy.dat" are names the removal plan lists, so they go although the installer
    // did not write them; "notes.log" is not listed and stays, and with it the folder.
    std::ofstream(folder / "Vy.log") << "the program's log";
    std::ofstream(folder / "Vy.dat") << "archive";
    fs::create_symlink(m_home / "Documents", folder / "Vy.dat.bad");  // a link is never followed
    InUninstall();
    // Comparing the whole list proves that exactly one box appeared, with the plain OK button and
    // no error box before it.
    EXPECT_EQ(s_messages, std::vector<std::string>{"Vyrelm: Uninstall Successful"});
    std::set<std::string> expected = before;
    // The two folders remain just because they still hold the user's file and the link. The link
    // stays a link, and the next check shows that its target was not touched.
    expected.insert({".local/share/Quillfen/", ".local/share/Quillfen/Vyrelm/", ".local/share/Quillfen/Vyrelm/notes.log",
                     ".local/share/Quillfen/Vyrelm/Vy.dat.bad@"});
    // The store's lock file was not there before the install and stays after the uninstall, so it
    // is the one accepted leftover.
    expected.insert(".config/Quillfen/Registry.ini.lock");
    EXPECT_EQ(Tree(m_home), expected);
    EXPECT_TRUE(fs::is_directory(m_home / "Documents"));
    // A null key means that the whole branch is gone, not just its values; the product's key must
    // not leave an empty parent behind.
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen", KEY_READ), nullptr);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Microsoft", KEY_READ), nullptr);
    HKEY other = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Other", KEY_READ);
    char16_t keep[8] = {};
    OsRegGetString(other, u"Keep", 8, keep);
    OsRegCloseKey(other);
    EXPECT_EQ(std::u16string(keep), u"yes");
    InGetInstallPath(MAX_PATH, installed);
    EXPECT_EQ(std::u16string(installed), u"");

    // Without the user's files the folders go too, up to the data folder.
    fs::remove(folder / "notes.log");
    // Removes the link itself, not the Documents folder it points to.
    fs::remove(folder / "Vy.dat.bad");
    ASSERT_EQ(InInstall(image.data(), (u32)image.size(), Wide(exe).c_str(), 0), 1);
    OsPatchUnlockForTest();
    // The uninstall above also deleted the earlier "Vy.tmp"; an old empty one would satisfy this
    // wait at once, before the new exchange had started.
    for (int tries = 0; tries < 600 && (!fs::exists(folder / "Vy.tmp") || fs::file_size(folder / "Vy.tmp")); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    OsPatchLock();
    OsPatchUnlockForTest();
    InUninstall();
    expected = before;
    expected.insert(".config/Quillfen/Registry.ini.lock");
    EXPECT_EQ(Tree(m_home), expected);
}

// A recorded path whose folder's name holds a '\' names no installation: its removal plan would
// have taken "a\b" for the folder "a/b" and deleted the program's names there.
TEST_F(InstallPlanTest, UninstallOfAPathHoldingABackslashDeletesNothing) {
    // On Linux a backslash is an ordinary character in a name, so this is one folder called "a\b",
    // beside the nested "a/b" made next. Both get the same three program names, to show which of
    // them a removal would hit.
    fs::create_directories(m_home / "a\\b");
    fs::create_directories(m_home / "a" / "b");
    for (const char* name : {"Vy", "Vy.dat", "Vy.log"}) {
        std::ofstream(m_home / "a\\b" / name) << name;
        std::ofstream(m_home / "a" / "b" / name) << name;
    }
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegSetString(key, u"Path", Wide((m_home / "a\\b" / "Vy").string()).c_str());
    OsRegCloseKey(key);
    const std::set<std::string> before = Tree(m_home / "a");
    InUninstall();
    // Asserted first because Tree throws when its root does not exist; a wrong deletion should
    // give a plain failure here.
    ASSERT_TRUE(fs::is_directory(m_home / "a" / "b"));
    EXPECT_EQ(Tree(m_home / "a"), before);
    // The folder that was really recorded keeps its files as well: the uninstall refuses the path
    // altogether instead of cleaning up the right place.
    EXPECT_EQ(Tree(m_home / "a\\b"), (std::set<std::string>{"Vy", "Vy.dat", "Vy.log"}));
}

// Covers the two ways to fail: a signed image while no test key is set, then the right key with an
// image that has no signature block. The unchanged tree shows that refusal comes before any folder
// or store file is made.
TEST_F(InstallPlanTest, AnUnsignedImageInstallsNothing) {
    const std::set<std::string> before = Tree(m_home);
    OsPatchSetKeyForTest(nullptr);
    const std::string image = SignedProbe();  // signed, but not by the release key (there is none)
    EXPECT_EQ(InInstall(image.data(), (u32)image.size(), Wide(m_home / "Games/Vy").c_str(), 0), 0);
    // s_public is valid from here on because SignedProbe has just filled it.
    OsPatchSetKeyForTest(s_public);
    const std::string& probe = PatchProbeImage();
    EXPECT_EQ(InInstall(probe.data(), (u32)probe.size(), Wide(m_home / "Games/Vy").c_str(), 0), 0);
    EXPECT_EQ(Tree(m_home), before);
}

// Runs in a process of its own because the file-size limit and the ignored signal apply to the
// whole process and would break later tests.
TEST_F(InstallPlanTest, AFailingProgramStepUndoesTheFolderItMade) {
    VY_EXPECT_IN_FRESH_PROCESS([this] {
        const std::set<std::string> before = Tree(m_home);
        const std::string image = SignedProbe();
        OsPatchSetKeyForTest(s_public);
        // Files of this process may not grow past 64 KiB: the program cannot be written.
        signal(SIGXFSZ, SIG_IGN);
        // Going past the limit raises SIGXFSZ, which ends the process by default; with it ignored
        // the write fails with an error that the installer can handle. Only the soft limit is
        // lowered, since that is the one the kernel enforces.
        rlimit limit;
        limit.rlim_cur = 65536;
        limit.rlim_max = RLIM_INFINITY;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(InInstall(image.data(), (u32)image.size(), Wide(m_home / ".local/share/Quillfen/Vyrelm/Vy").c_str(), 0), 0);
        // Equal trees mean that the Quillfen and Vyrelm folders made for the program were taken
        // away again, while .local/share, which was there before, stayed.
        EXPECT_EQ(Tree(m_home), before);
    });
}

// A value the store cannot take (a full disk, here a file-size limit that the store's file is
// at) fails its step: installing elsewhere over an installation does not report success while
// "Path" still names the old program, and the undo leaves the old installation's values.
TEST_F(InstallPlanTest, AValueTheStoreCannotTakeFailsItsStep) {
    VY_EXPECT_IN_FRESH_PROCESS([this] {
        const std::u16string first = Wide(m_home / "Games/Vy");
        InPlan plan;
        // The plan takes the program's bytes directly, without the signature check that InInstall
        // makes, so any text will do; 13 is its length without the closing zero.
        InBuildPlan(&plan, first.c_str(), first.c_str(), "not a program", 13);
        u32 scopes = 0;
        ASSERT_EQ(InRunPlan(&plan, &scopes), -1);
        // The second argument is the last step to undo: -1 undoes nothing and leaves the
        // installation in place, while a step's index takes back the steps up to it.
        InReleasePlan(&plan, -1, scopes);
        const std::u16string recorded = (m_home / "Games/Vy").u16string();  // the system's form
        ASSERT_EQ(Value(HKEY_CURRENT_USER, u"Path"), recorded);

        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        // The store may not grow by a single byte. "Other Games/Vy" is six characters longer than
        // "Games/Vy", so replacing the path needs more room than the limit gives, while the
        // 13-byte program file still fits.
        limit.rlim_cur = fs::file_size(m_home / ".config/Quillfen/Registry.ini");
        limit.rlim_max = RLIM_INFINITY;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const std::u16string second = Wide(m_home / "Other Games/Vy");
        InBuildPlan(&plan, second.c_str(), second.c_str(), "not a program", 13);
        // The step is looked up by its target, so the test does not depend on its place in the
        // plan; -1 stays when no step matches.
        int pathStep = -1;
        for (size_t i = 0; i < plan.size(); ++i)
            if (plan[i]->Target() == "user:Software\\Quillfen\\Vyrelm|Path")
                pathStep = (int)i;
        ASSERT_GE(pathStep, 0);
        const int failed = InRunPlan(&plan, &scopes);
        // Failing at exactly this step shows that the earlier ones passed under the limit and that
        // the store's error was not swallowed.
        EXPECT_EQ(failed, pathStep);
        InReleasePlan(&plan, failed, scopes);
        EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Path"), recorded);
        EXPECT_TRUE(fs::exists(m_home / "Games/Vy"));
        // The undo removes the new program's folder, while the old value and the old program
        // checked above are still there.
        EXPECT_FALSE(fs::exists(m_home / "Other Games"));
    });
}

TEST_F(InstallPlanTest, TheRemovalPlanDeletesNamedFilesAndTheInstallPlanNone) {
    InPlan install, removal;
    const std::u16string exe = Wide(m_home / "Games/Vy");
    InBuildPlan(&install, exe.c_str(), exe.c_str(), "x", 1);
    // A null image of zero bytes asks for the removal form of the plan; with content, as above, it
    // is the install form.
    InBuildPlan(&removal, exe.c_str(), exe.c_str(), nullptr, 0);
    std::vector<std::string> deleted;
    for (const auto& step : removal) {
        if (std::string(step->Kind()) == "deletefile")
            deleted.push_back(fs::path(step->Target()).filename().string());
    }
    for (const auto& step : install)
        EXPECT_NE(std::string(step->Kind()), "deletefile");
    const std::vector<std::string> names = {"Vy.dat", "Vy.dat.bad", "Vy.tmp", "Vy.log", "Quillfen.log", "Crash.dmp",
                                            "THIRD-PARTY-LICENSES.md"};
    // The order is compared as well as the names. The count that follows shows that these seven
    // deletions are all that the removal plan adds to the install plan.
    EXPECT_EQ(deleted, names);
    EXPECT_EQ(install.size() + names.size(), removal.size());
    // No machine-scope folder exists: the machine's rows add no entries.
    for (const auto& step : install) {
        if (step->Flags() & IN_STEP_MACHINE) {
            EXPECT_EQ(std::string(step->Kind()).compare(0, 3, "reg"), 0) << step->Kind();
        }
    }
}

// A recorded program whose path leaves no room for its files' extensions: "Vy.dat" would be cut
// to "Vy.d", another file, so the removal deletes only the files named by the folder.
TEST_F(InstallPlanTest, TheRemovalPlanDeletesNoNameCutToFit) {
    // The 4 stands for the separator before the folder and the "/Vy" after it, so the program's
    // path comes to 257 characters. "Vy.dat" would need 261, more than a 260-character buffer
    // holds with its closing zero. Nothing is created on disk; only the plan is built.
    const fs::path folder = m_home / std::string(MAX_PATH - 3 - m_home.string().size() - 4, 'g');
    const std::u16string exe = Wide(folder / "Vy");
    ASSERT_EQ(exe.size(), MAX_PATH - 3u);  // "Vy.d" fills 259 characters
    InPlan removal;
    InBuildPlan(&removal, exe.c_str(), exe.c_str(), nullptr, 0);
    std::vector<std::string> deleted;
    for (const auto& step : removal) {
        if (std::string(step->Kind()) == "deletefile")
            deleted.push_back(fs::path(step->Target()).filename().string());
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"Quillfen.log", "Crash.dmp", "THIRD-PARTY-LICENSES.md"}));
}

TEST_F(InstallPlanTest, MachineStepsFailSoTheUserScopeIsChosen) {
    InPlan plan;
    const std::u16string exe = Wide(m_home / "Games/Vy");
    InBuildPlan(&plan, exe.c_str(), exe.c_str(), "not a program", 13);
    // Receives the scopes that succeeded. Machine steps may fail without failing the run, so the
    // result is -1, "no failed step", while the user's bit alone is set.
    u32 scopes = 0;
    EXPECT_EQ(InRunPlan(&plan, &scopes), -1);
    EXPECT_EQ(scopes, IN_STEP_USER);
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Path"), m_home.u16string() + u"/Games/Vy");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, u"Path"), u"");
    // Passing the last index undoes a run that succeeded, the counterpart of the -1 that keeps it.
    // The applications folder must stay, because SetUp made it and the plan did not.
    InReleasePlan(&plan, (int)plan.size() - 1, scopes);  // undoes it all
    EXPECT_EQ(Value(HKEY_CURRENT_USER, u"Path"), u"");
    EXPECT_FALSE(fs::exists(m_home / "Games"));
    EXPECT_FALSE(fs::exists(m_home / ".local/share/applications/Vyrelm.desktop"));
    EXPECT_TRUE(fs::exists(m_home / ".local/share/applications"));
}

TEST_F(InstallPlanTest, TerritoryChapterAndDiscValues) {
    // Replaces the user's whole store file, so what an earlier call wrote does not carry over into
    // the next case.
    auto writeUser = [this](const std::string& text) {
        fs::create_directories(m_home / ".config/Quillfen");
        std::ofstream(m_home / ".config/Quillfen/Registry.ini", std::ios::trunc) << text;
    };
    // The same for the machine's store, in the folder that SetUp named in XDG_CONFIG_DIRS.
    auto writeMachine = [this](const std::string& text) {
        fs::create_directories(Path("machine/Quillfen"));
        std::ofstream(Path("machine/Quillfen/Registry.ini"), std::ios::trunc) << text;
    };
    EXPECT_EQ(InGetTerritory(), -1);  // no key at all
    writeMachine("[Software\\Quillfen\\Vyrelm]\nTerritory=number,4\n");
    EXPECT_EQ(InGetTerritory(), 4);
    // Both stores now hold a territory, 2 for the user and 4 for the machine; the user's wins.
    writeUser("[Software\\Quillfen\\Vyrelm]\nTerritory=number,2\nCD=text,/media/disc\n");
    EXPECT_EQ(InGetTerritory(), 2);
    char16_t cd[MAX_PATH];
    InGetCdPath(cd, MAX_PATH);
    EXPECT_EQ(std::u16string(cd), u"/media/disc");
    writeMachine("[Software\\Quillfen\\Vyrelm]\n");
    writeUser("[Software\\Quillfen\\Vyrelm]\nPathless=text,x\n");
    EXPECT_EQ(InGetTerritory(), 0);  // the user's key without the value: the machine's, without it

    // Stored only where an installation is recorded.
    InSetTerritory(7);
    // The user's key exists at this point but has no "Path", so both setters must leave the store
    // as it is. After "Path" is written the same two calls take effect.
    InSetChapter(3);
    EXPECT_EQ(ReadWholeFile(m_home / ".config/Quillfen/Registry.ini").find("Territory"), std::string::npos);
    writeUser("[Software\\Quillfen\\Vyrelm]\nPath=text," + (m_home / "Vy").string() + "\n");
    InSetTerritory(7);
    InSetChapter(3);
    EXPECT_EQ(InGetTerritory(), 7);
    char16_t flag[8] = {};
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_READ);
    // The chapter's number is part of the value's name and the value is a plain "1" flag, so each
    // chapter has its own entry.
    OsRegGetString(key, u"Chapter 3", 8, flag);
    OsRegCloseKey(key);
    EXPECT_EQ(std::u16string(flag), u"1");
}

TEST_F(InstallPlanTest, FoldersOfTheUser) {
    char16_t path[MAX_PATH];
    EXPECT_EQ(InGetFolderPath(IN_FOLDER_PROGRAMS, MAX_PATH, path), 1);
    EXPECT_EQ(std::u16string(path), Wide(m_home / ".local/share/applications"));
    EXPECT_EQ(InGetFolderPath(IN_FOLDER_DESKTOPDIRECTORY, MAX_PATH, path), 1);
    EXPECT_EQ(std::u16string(path), Wide(m_home / "Desktop"));
    EXPECT_EQ(InGetFolderPath(IN_FOLDER_PROGRAM_FILES, MAX_PATH, path), 1);
    EXPECT_EQ(std::u16string(path), Wide(m_home / ".local/share/Quillfen"));
    // Asking for the folder without the create flag must not make it.
    EXPECT_FALSE(fs::exists(m_home / ".local/share/Quillfen"));
    EXPECT_EQ(InGetFolderPath(IN_FOLDER_PERSONAL, MAX_PATH, path), 1);
    EXPECT_EQ(std::u16string(path), Wide(m_home / "Documents"));
    // These ids have no folder here. The buffer still holds the Documents path from the call
    // before, so a zero first character proves that a refusal clears it.
    for (u32 folder : {IN_FOLDER_COMMON_PROGRAMS, IN_FOLDER_COMMON_DESKTOPDIRECTORY, 0x1Cu}) {
        EXPECT_EQ(InGetFolderPath(folder, MAX_PATH, path), 0);
        EXPECT_EQ(path[0], 0);
    }
    fs::remove(m_home / "Desktop");  // an optional folder: never made
    EXPECT_EQ(InGetFolderPath(IN_FOLDER_DESKTOPDIRECTORY | IN_FOLDER_FLAG_CREATE, MAX_PATH, path), 0);
    EXPECT_FALSE(fs::exists(m_home / "Desktop"));
}

// Two escapings stack up in an Exec line. Quoting first puts a backslash before a quote, backtick,
// dollar or backslash; the entry's string rule then doubles each backslash. So a"b is written as
// a\\"b, and one backslash becomes four. A percent sign is doubled because it would start a field
// code, and a line break is refused since it would end the line.
TEST(InstallDesktopEntry, ExecIsQuotedAndEscaped) {
    struct Row {
        const char* program;
        const char* exec;  // the line as written, null when refused
    };
    const Row rows[] = {
        {"/home/u/Vy", "Exec=\"/home/u/Vy\""},
        {"/home/u/My Games/Vy", "Exec=\"/home/u/My Games/Vy\""},
        {"/home/u/a\"b`c$d/Vy", "Exec=\"/home/u/a\\\\\"b\\\\`c\\\\$d/Vy\""},
        {"/home/u/back\\slash/Vy", "Exec=\"/home/u/back\\\\\\\\slash/Vy\""},
        {"/home/u/100%/Vy", "Exec=\"/home/u/100%%/Vy\""},
        {"/home/u/line\nbreak/Vy", nullptr},
    };
    // Must be a writable array: mkdtemp replaces the X's in place, and the cleanup at the end uses
    // the resulting name.
    char dir[] = "/tmp/vy-desktop-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        std::string text;
        EXPECT_EQ(InDesktopEntryText(&text, "Vyrelm", row.program, ""), row.exec != nullptr);
        if (!row.exec)
            continue;
        EXPECT_NE(text.find(std::string(row.exec) + "\n"), std::string::npos) << text;
        if (fs::exists("/usr/bin/desktop-file-validate")) {
            const std::string file = std::string(dir) + "/entry.desktop";
            std::ofstream(file, std::ios::trunc) << text;
            const std::string report = vytest::RunCommand("desktop-file-validate " + file + "; echo rc=$?");
            EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
        }
    }
    std::string text;
    // Links are limited to web addresses. The second one has an accepted scheme but a line break,
    // which would add an "Exec" line of its own to the entry; the third shows that the scheme's
    // case does not matter.
    EXPECT_FALSE(InDesktopLinkText(&text, "Site", "file:///etc/passwd"));
    EXPECT_FALSE(InDesktopLinkText(&text, "Site", "https://a.example/\nExec=x"));
    EXPECT_TRUE(InDesktopLinkText(&text, "Site", "HTTPS://a.example/"));
    fs::remove_all(dir);
}

// Replaces the desktop's opener with a script that writes down its call, so no browser starts and
// the exact arguments can be compared.
class InstallShellTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_savedPath = getenv("PATH") ? getenv("PATH") : "";
        // The script writes to "opened.part" and then renames it, so "opened" appears complete or
        // not at all, and Opened cannot read half an answer. The old PATH is kept behind "bin"
        // because the script needs mv.
        fs::create_directories(Path("bin"));
        // The stand-in opener writes its arguments and working folder, one a line.
        std::ofstream(Path("bin/xdg-open")) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '"
                                            << Path("opened").string() << ".part'\nmv '" << Path("opened").string()
                                            << ".part' '" << Path("opened").string() << "'\n";
        fs::permissions(Path("bin/xdg-open"), fs::perms(0755));
        setenv("PATH", (Path("bin").string() + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_savedPath.c_str(), 1);
        TempDirTest::TearDown();
    }
    // What the opener was given, once it has run.
    std::string Opened() {
        // Waits up to 200 times 25 ms, five seconds, since the opener runs on its own after
        // InShellExecute returns.
        for (int tries = 0; tries < 200 && !fs::exists(Path("opened")); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string text = ReadWholeFile(Path("opened"));
        // Removed so that the next call waits for a new answer, and so that the last check of the
        // test can rely on the file's absence.
        fs::remove(Path("opened"));
        return text;
    }
    std::string m_savedPath;
};

TEST_F(InstallShellTest, OpensExistingFilesAndWebAddressesOnly) {
    std::ofstream(Path("notes.txt")) << "text";
    fs::create_directories(Path("folder"));
    // Relative names are resolved against the process's folder, so it has to be the one that holds
    // notes.txt and "folder".
    fs::current_path(m_dir);
    InShellExecuteInfo cmd = {IN_SEE_MASK_UNICODE | IN_SEE_MASK_FLAG_NO_UI, u"open", u"https://www.example.com/a b", nullptr,
                              nullptr, 1};
    EXPECT_TRUE(InShellExecute(&cmd));
    // Without a directory the opener starts in the current folder. The address arrives as one
    // argument, its space unchanged.
    EXPECT_EQ(Opened(), fs::current_path().string() + "\nhttps://www.example.com/a b\n");
    // Kept in a variable because cmd.directory only points into it and is used by the call below.
    const std::u16string folder = Wide(Path("folder"));
    cmd.file = u"notes.txt";  // relative: the opener gets the full path
    cmd.directory = folder.c_str();
    EXPECT_TRUE(InShellExecute(&cmd));
    // The opener runs in "folder", yet the file is found next to it: the name is resolved against
    // the caller's folder, not against cmd.directory.
    EXPECT_EQ(Opened(), Path("folder").string() + "\n" + Path("notes.txt").string() + "\n");

    struct Row {
        const char16_t* verb;
        const char16_t* file;
        const char16_t* parameters;
    };
    // One row for each reason to refuse: a folder, a missing file, another scheme, a line break in
    // the address, another verb, parameters, and an empty name.
    const Row refused[] = {
        {u"open", u"folder", nullptr},
        {u"open", u"missing.txt", nullptr},
        {u"open", u"ftp://www.example.com/", nullptr},
        {u"open", u"https://www.example.com/\n--help", nullptr},
        {u"print", u"notes.txt", nullptr},
        {u"open", u"notes.txt", u"--dangerous"},
        {u"open", u"", nullptr},
    };
    for (const Row& row : refused) {
        InShellExecuteInfo each = {IN_SEE_MASK_UNICODE, row.verb, row.file, row.parameters, nullptr, 1};
        EXPECT_FALSE(InShellExecute(&each));
    }
    // Gives a wrongly started opener time to write its file; without the pause the check could
    // pass before the script had run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(Path("opened")));
}

// Each record is wrong in one respect only, and the expected text names the failed condition, so
// one assertion cannot stand in for the other.
TEST(InstallShellDeathTest, CallersMustPassAVerbAndTheUnicodeMask) {
    InShellExecuteInfo noMask = {0, u"open", u"https://www.example.com/", nullptr, nullptr, 1};
    EXPECT_DEATH(InShellExecute(&noMask), "SEE_MASK_UNICODE");
    InShellExecuteInfo noVerb = {IN_SEE_MASK_UNICODE, nullptr, u"https://www.example.com/", nullptr, nullptr, 1};
    EXPECT_DEATH(InShellExecute(&noVerb), "lpVerb");
}

}  // namespace
