// The program as a whole, each test in its own sandbox: the command line, the single-instance
// lock and the start's failures.
#include "Base/Os/Instance.h"
#include "Base/Os/Path.h"
#include "Main/Main.h"
#include "ProgramSandbox.h"
#include "Support/RunCommand.h"
#include "Support/TempDir.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char TITLE[]     = "Vyrelm Morrowen";
constexpr char LOCK_NAME[] = "QF-Mutex-Window-Vyrelm Morrowen.lock";

class MainTest : public main_test::CProgramSandbox {
protected:
    MainTest() : CProgramSandbox("vy-main-") {}

    void SetUp() override {
        CProgramSandbox::SetUp();
        if (HasFatalFailure())
            return;
        // A directory in the data archive's place ends every normal start at the archive, where
        // these tests look; MainContextTest runs the program past it.
        fs::create_directory(m_bin / "Vy.dat");
    }

    int Run(const std::vector<std::string>& args) const { return Wait(Start(args)); }

    // Sets this process's folders as the program's, for the instance calls made here.
    void UseFolders() const {
        setenv("XDG_RUNTIME_DIR", m_run.c_str(), 1);
        setenv("HOME", (m_root / "home").c_str(), 1);
    }
};

const char ARCHIVE_ERROR[] = "Error: Unable to open archive";

TEST_F(MainTest, LogAndExitQuitAfterOpeningTheLogWithoutNetworkOrArchive) {
    EXPECT_EQ(Run({"-log", "-exit"}), 0);
    EXPECT_TRUE(fs::exists(m_bin / "Vy.log"));
    std::string log = Log();
    EXPECT_EQ(log.find("archive"), std::string::npos) << log;
    EXPECT_EQ(log.find("AuthSrv"), std::string::npos) << log;
    EXPECT_FALSE(fs::is_regular_file(m_bin / "Vy.dat"));
    // Neither the instance check nor the user data folder was reached.
    EXPECT_TRUE(fs::is_empty(m_run));
    EXPECT_FALSE(fs::exists(m_data));
}

// Response files that name the next one three times: sixteen levels would be 3^15 reads, and
// the parser's bound on the files of one parse reports the first file past it. The start logs
// that report and ends with exit code 1 before anything else; a three-level tree (13 files) is
// read whole and its options count.
TEST_F(MainTest, ResponseFileThatCannotBeReadEndsTheStartWithAnError) {
    auto tree = [this](const std::string& name, u32 levels, const std::string& last) {
        std::string next = (m_root / (name + "0")).string();
        std::ofstream(next) << last;
        for (u32 level = 1; level < levels; ++level) {
            const std::string file = (m_root / (name + std::to_string(level))).string();
            std::ofstream(file) << "@" << next << " @" << next << " @" << next;
            next = file;
        }
        return next;
    };
    struct Row {
        const char* what;
        std::string file;
        int         exitCode;
    } rows[] = {
        {"sixteen levels", tree("deep", 16, "-mute"), 1},
        {"missing", (m_root / "missing").string(), 1},
        {"three levels", tree("short", 3, "-exit"), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Run({"-log", "@" + row.file}), row.exitCode) << row.what;
        const std::string log = Log();
        const std::string report = "Error: Invalid file: " + m_root.string() + "/";
        EXPECT_EQ(log.find(report) != std::string::npos, row.exitCode == 1) << row.what << "\n" << log;
        EXPECT_EQ(log.find("archive"), std::string::npos) << row.what << "\n" << log;
        EXPECT_TRUE(fs::is_empty(m_run)) << row.what;  // the instance check was not reached
    }
}

TEST_F(MainTest, WithoutLogNoTextLogIsWritten) {
    EXPECT_EQ(Run({"-exit"}), 0);
    EXPECT_FALSE(fs::exists(m_bin / "Vy.log"));
}

// Without a display the tests run straight through (the hosts' names do not resolve here).
TEST_F(MainTest, DiagRunsOnlyTheDiagnosticToolAndEndsCleanly) {
    EXPECT_EQ(Run({"-diag", "-log"}), 0);
    std::string log = Log();
    EXPECT_NE(log.find("Network diagnostic report written to"), std::string::npos) << log;
    std::ifstream file(m_data / "Vyrelm" / "NetworkDiag.log", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.rfind("Quillfen diagnostic utility [", 0), 0u) << written;
    EXPECT_NE(written.find("\r\nTest complete\r\n<EOF>\r\n"), std::string::npos) << written;
    // The report goes into the user data folder; the log shows paths in the program's form.
    std::string report = (m_data / "Vyrelm" / "NetworkDiag.log").string();
    std::replace(report.begin(), report.end(), '/', '\\');
    EXPECT_NE(log.find(report), std::string::npos) << log;
    EXPECT_EQ(log.find("archive"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(m_data / "Vyrelm"));
    EXPECT_TRUE(fs::is_empty(m_run));
}

// A report that cannot be written (a folder stands in its place) is logged as an error and not
// as written.
TEST_F(MainTest, DiagReportThatCannotBeWrittenIsNotLoggedAsWritten) {
    fs::create_directories(m_data / "Vyrelm" / "NetworkDiag.log" / "taken");
    EXPECT_EQ(Run({"-diag", "-log"}), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Error: Network diagnostic: the report "), std::string::npos) << log;
    EXPECT_EQ(log.find("Network diagnostic report written to"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(m_data / "Vyrelm" / "NetworkDiag.log" / "taken"));
}

// A termination signal while a command of the diagnostic tool runs (a tool that would take a
// minute) cancels the run without a display as the dialog's Cancel does: the tool is ended, the
// report says so, and the program ends as a quit does (exit code 0, no error).
TEST_F(MainTest, TerminationSignalCancelsTheDiagnosticToolWithoutADisplay) {
    const fs::path tools = m_root / "tools", started = m_root / "started";
    fs::create_directories(tools);
    std::ofstream(tools / "ip") << "#!/bin/sh\ntouch '" << started.string() << "'\nexec sleep 60\n";
    fs::permissions(tools / "ip", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const pid_t pid = Start({"-diag", "-log"}, {"PATH=" + tools.string() + ":" + (path ? path : "")});
    for (int waited = 0; !fs::exists(started) && waited < 20000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(started)) << Log();
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitFor(pid, 20000), 0) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Perf: Signal 15: quit requested"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    std::ifstream file(m_data / "Vyrelm" / "NetworkDiag.log", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("\r\nTest canceled\r\n<EOF>\r\n"), std::string::npos) << written;
}

// A folder of the given length (the separator after it counted, as the program writes it) below
// the root, made of components the file system takes.
fs::path LongFolder(const fs::path& root, size_t chars) {
    fs::path folder = root;
    while (folder.string().size() + 1 < chars) {
        const size_t left = chars - folder.string().size() - 1;  // characters still to add
        folder /= std::string(left - 1 <= 200 ? left - 1 : 100, 'f');
    }
    fs::create_directories(folder);
    return folder;
}

// The program's own files are named in 260-character paths. Run from a folder with no room for
// them, the start ends with exit code 1 before it makes any (a cut "Vy.log" was "Vy." before);
// the longest folder with room enough starts as ever.
TEST_F(MainTest, ProgramFolderTooLongForItsFilesEndsTheStart) {
    struct Row {
        size_t chars;
        int    exitCode;
    } rows[] = {{256, 1}, {MAX_PATH - PATH_FOLDER_ROOM + 1, 1}, {MAX_PATH - PATH_FOLDER_ROOM, 0}};
    for (const Row& row : rows) {
        const fs::path folder = LongFolder(m_root / "long", row.chars);
        ASSERT_EQ(folder.string().size() + 1, row.chars);
        fs::create_hard_link(m_bin / "Vy", folder / "Vy");
        EXPECT_EQ(Wait(Start({"-log", "-exit"}, {}, {}, fs::relative(folder / "Vy", m_bin).c_str())), row.exitCode)
            << row.chars;
        size_t files = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            files += entry.path().filename() != "Vy";
        EXPECT_EQ(files, row.exitCode ? 0u : 1u) << row.chars;  // Vy.log only when the start went on
        EXPECT_EQ(fs::exists(folder / "Vy.log"), row.exitCode == 0) << row.chars;
        fs::remove_all(m_root / "long");
    }
}

// A program folder whose name holds a '\' is refused: the program's paths took "a\b" for the
// folder "a/b" and wrote the program's files there.
TEST_F(MainTest, ProgramFolderHoldingABackslashEndsTheStart) {
    const fs::path folder = m_root / "a\\b";
    fs::create_directories(folder);
    fs::create_directories(m_root / "a" / "b");
    fs::create_hard_link(m_bin / "Vy", folder / "Vy");
    EXPECT_EQ(Wait(Start({"-log", "-exit"}, {}, {}, fs::relative(folder / "Vy", m_bin).c_str())), 1);
    EXPECT_TRUE(fs::is_empty(m_root / "a" / "b"));
    EXPECT_FALSE(fs::exists(folder / "Vy.log"));
}

// A data folder whose files' names would be cut (the report "NetworkDiag.log" to "NetworkD") is
// refused where it is read: logged, exit code 1, and nothing made below it.
TEST_F(MainTest, UserDataFolderTooLongForItsFilesEndsTheStart) {
    const fs::path data = LongFolder(m_root / "data", 250 - 7);  // "...\Vyrelm" of 249 characters
    const int exitCode = Wait(Start({"-log", "-diag"}, {"XDG_DATA_HOME=" + data.string()}));
    EXPECT_EQ(exitCode, 1);
    const std::string log = Log();
    EXPECT_NE(log.find("Error: The user data folder is too long: " + data.string() + "/Vyrelm"), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(data / "Vyrelm"));
    EXPECT_TRUE(fs::is_empty(m_run));  // the instance check was not reached
}

// Ten attempts 500 ms apart, then the error window's text (the log without a display) with the
// archive's path as the system writes it.
TEST_F(MainTest, NormalStartEndsWithExitCodeOneWhenTheArchiveCannotBeOpened) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({"-log"}), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
    std::string log = Log();
    EXPECT_NE(log.find(ARCHIVE_ERROR), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Unable To Open Archive File  Vyrelm is unable to access its archive file " +
                       (m_bin / "Vy.dat").string() + ". Please verify"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(m_run / LOCK_NAME));
    EXPECT_TRUE(fs::is_directory(m_data / "Vyrelm"));
}

TEST_F(MainTest, AuthServerOptionIsParsedAndLogged) {
    EXPECT_EQ(Run({"-log", "-authsrv", "10.1.2.3:7000"}), 1);
    EXPECT_NE(Log().find("Perf: AuthSrv (10.1.2.3:7000)"), std::string::npos) << Log();
    EXPECT_EQ(Run({"-log", "-authsrv", "10.1"}), 1);
    EXPECT_NE(Log().find("Perf: AuthSrv (10.1.0.0:6112)"), std::string::npos) << Log();
    EXPECT_EQ(Run({"-log", "-authsrv", "not.an.address"}), 1);
    EXPECT_EQ(Log().find("AuthSrv"), std::string::npos) << Log();
}

// A recorded installation elsewhere brings the install choice; without a display there is no one
// to ask, so a normal start runs from here (up to the archive, where these tests stop) and an
// uninstall request ends the start.
TEST_F(MainTest, RecordedInstallElsewhereReachesTheInstallChoice) {
    fs::create_directories(m_root / "home" / ".config" / "Quillfen");
    std::ofstream(m_root / "home" / ".config" / "Quillfen" / "Registry.ini")
        << "[Software\\Quillfen\\Vyrelm]\nPath=/nowhere/Vy\n";
    EXPECT_EQ(Run({"-log"}), 1);
    std::string log = Log();
    EXPECT_NE(log.find("Install choice: no display to ask on; running from here (installed at "), std::string::npos) << log;
    EXPECT_NE(log.find(ARCHIVE_ERROR), std::string::npos) << log;

    Run({"-log", "-uninstall"});
    log = Log();
    EXPECT_NE(log.find("Install choice: no display to ask on; nothing uninstalled"), std::string::npos) << log;
    EXPECT_EQ(log.find(ARCHIVE_ERROR), std::string::npos) << log;
}

// A staged copy of a new program never asks: it only writes itself over the program.
TEST_F(MainTest, StagedCopyNamesAreKnownByTheirExtension) {
    const struct {
        const char16_t* path;
        bool            staged;
    } rows[] = {
        {u"/a/Vy.tmp", true},  {u"/a/Vy.TMP", true},  {u"/a/Vy.000", true}, {u"/a/Vy.999", true},
        {u"/a/Vy", false},     {u"/a/Vy.exe", false}, {u"/a/Vy.00", false}, {u"/a/Vy.0000", false},
        {u"/a/Vy.0a1", false}, {u"/a/Vy.", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MainInstIsStagedCopy(row.path), row.staged) << (int)(&row - rows);
}

// A forked child plays the running instance: it takes the instance lock, answers raise
// requests by writing to a pipe, and is killed like a crashed program.
TEST_F(MainTest, SecondStartAsksTheRunningInstanceToShowItselfAndStops) {
    int ready[2], raised[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(raised), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (!child) {
        UseFolders();
        static int s_raisedFd;
        s_raisedFd = raised[1];
        OsSetInstanceActivateProc([] {
            char byte = 'R';
            (void)!write(s_raisedFd, &byte, 1);
        });
        int failed = 0;
        char result = OsCheckSingleInstance(TITLE, &failed) == 0 && !failed ? 'Y' : 'N';
        (void)!write(ready[1], &result, 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    close(raised[1]);
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    ASSERT_EQ(result, 'Y');

    EXPECT_EQ(Run({"-log"}), 0);
    char byte = 0;
    EXPECT_EQ(read(raised[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'R');
    std::string log = Log();
    EXPECT_EQ(log.find("archive"), std::string::npos) << log;

    kill(child, SIGKILL);
    Wait(child);
    EXPECT_EQ(Run({"-log"}), 1);
    EXPECT_NE(Log().find(ARCHIVE_ERROR), std::string::npos) << Log();
    close(ready[0]);
    close(raised[0]);
}

TEST_F(MainTest, RuntimeFolderThatOthersMayWriteIsNotUsedForTheLock) {
    fs::permissions(m_run, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(Run({"-log"}), 1);
    EXPECT_NE(Log().find(ARCHIVE_ERROR), std::string::npos) << Log();
    EXPECT_TRUE(fs::is_empty(m_run));
    fs::path fallback = m_root / "tmp" / ("vyrelm-runtime-" + std::to_string(geteuid()));
    EXPECT_TRUE(fs::exists(fallback / LOCK_NAME));
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);
}

TEST_F(MainTest, LockFileReplacedByALinkIsNotFollowedAndTheStartFails) {
    fs::create_symlink(m_root / "elsewhere", m_run / LOCK_NAME);
    EXPECT_EQ(Run({"-log"}), 1);
    std::string log = Log();
    EXPECT_NE(log.find("Error: CreateMutexA() failed with GetLastError() 28"), std::string::npos) << log;  // ELOOP
    EXPECT_NE(log.find("Error: OpenMutexA() failed with GetLastError() 28"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Already Running"), std::string::npos) << log;
    EXPECT_EQ(log.find("archive"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(m_root / "elsewhere"));
}

// An instance that holds the lock but never answers (it has no window yet): the new start waits
// for it and goes on as soon as it ends.
TEST_F(MainTest, StartWaitsForASilentInstanceAndGoesOnWhenItEnds) {
    int fd = open((m_run / LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    pid_t pid = Start({"-log"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the start did not wait";
    close(fd);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_NE(Log().find(ARCHIVE_ERROR), std::string::npos) << Log();
}

// A termination signal while the start waits for a silent instance, or while the install choice
// waits for the player (on a private X server), ends the start at once as a quit does: exit code
// 0, no error, no archive.
TEST_F(MainTest, TerminationSignalEndsTheStartsWaits) {
    const std::string signalLine = "Perf: Signal 15: quit requested";
    {
        int fd = open((m_run / LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        pid_t pid = Start({"-log"});
        // The start opens the lock file after its signal handling is in place: once the program
        // holds it open, it waits for the other instance.
        const fs::path lock = fs::canonical(m_run / LOCK_NAME);
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        bool waiting = false;
        for (int i = 0; i < 2000 && !waiting; ++i) {
            std::error_code error;
            for (const fs::directory_entry& entry : fs::directory_iterator(fds, error))
                waiting = waiting || fs::read_symlink(entry.path(), error) == lock;
            if (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(waiting);
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitFor(pid, 20000), 0) << "instance wait\n" << Log();
        close(fd);
        const std::string log = Log();
        EXPECT_NE(log.find(signalLine), std::string::npos) << log;
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
        EXPECT_EQ(log.find("archive"), std::string::npos) << log;
    }
    {
        XServer server;
        ASSERT_TRUE(server.Start());
        fs::create_directories(m_root / "home" / ".config" / "Quillfen");
        std::ofstream(m_root / "home" / ".config" / "Quillfen" / "Registry.ini")
            << "[Software\\Quillfen\\Vyrelm]\nPath=/nowhere/Vy\n";
        pid_t pid = Start({"-log"});
        EXPECT_NE(vytest::RunCommand("timeout 30 xdotool search --sync --name '^Vyrelm Morrowen$'"), "");
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitFor(pid, 20000), 0) << "install choice\n" << Log();
        const std::string log = Log();
        EXPECT_NE(log.find(signalLine), std::string::npos) << log;
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
        EXPECT_EQ(log.find("archive"), std::string::npos) << log;
    }
}

// A staged copy of a new program ("Vy.tmp", as the self-patching module starts it) writes
// itself over the program and starts that with its own arguments, less the password; the
// program's normal start then empties the staged file.
TEST_F(MainTest, AStagedCopyReplacesTheProgramWhichStartsWithoutThePassword) {
    fs::remove(m_bin / "Vy.dat");  // this start runs past the archive, until it is stopped
    fs::remove(m_bin / "Vy");
    std::ofstream(m_bin / "Vy") << "an older build";
    fs::copy_file(VY_PROGRAM, m_bin / "Vy.tmp");
    fs::permissions(m_bin / "Vy.tmp", fs::perms(0755));
    EXPECT_EQ(Wait(Start({"-log", "-password", "secret", "-email=a@b"}, {}, {}, "Vy.tmp")), 0);

    // The program it started: found by its file, not one of this test's children.
    const std::string program = (m_bin / "Vy").string();
    pid_t started = 0;
    for (int tries = 0; tries < 2000 && !started; ++tries) {
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            char target[4096];
            const ssize_t bytes = readlink((entry.path() / "exe").c_str(), target, sizeof(target) - 1);
            if (bytes > 0 && std::string(target, (size_t)bytes) == program)
                started = (pid_t)std::stoi(name);
        }
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(started, 0) << "the program was not started";
    std::ifstream cmdline("/proc/" + std::to_string(started) + "/cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::replace(args.begin(), args.end(), '\0', ' ');
    EXPECT_EQ(args, program + " -log -email=a@b ");
    for (int tries = 0; tries < 2000 && fs::file_size(m_bin / "Vy.tmp"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fs::file_size(m_bin / "Vy.tmp"), 0u);
    kill(started, SIGTERM);
    for (int tries = 0; tries < 3000 && fs::exists("/proc/" + std::to_string(started) + "/exe"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fs::exists("/proc/" + std::to_string(started) + "/exe"))
        kill(started, SIGKILL);
    const std::string built = vytest::ReadWholeFile(VY_PROGRAM), replaced = vytest::ReadWholeFile(program);
    EXPECT_FALSE(built.empty());
    EXPECT_TRUE(replaced == built) << "the program holds " << replaced.size() << " bytes, the build " << built.size();
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
}

}  // namespace
