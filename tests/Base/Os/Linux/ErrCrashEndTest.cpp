// A failure always ends the process: a fault under a test's X server (where a crash dialog would
// wait for an answer nobody gives), and a report that itself hangs on a lock the failed program
// holds. Each child runs under a time limit of the test's own, so that a hang fails the test
// instead of taking the whole run's time.
#include "Base/Os/DataFolder.h"
#include "Base/Os/Err.h"
#include "Base/Os/OsTest.h"

#include "Support/TempDir.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

// A stand-in for a driver: its lock, held by its own thread for good once taken, and the
// callback it calls into the program with that lock held.
pthread_mutex_t s_crashEndDriverLock = PTHREAD_MUTEX_INITIALIZER;

// The fault is the point: the undefined-behaviour checks of g++ would stop at the null store first.
[[gnu::noinline]] __attribute__((no_sanitize("null"))) void CrashEndFaultingCallback(volatile int* target) {
    *target = 1;
    asm volatile("" ::: "memory");
}

void CrashEndDriverCall(void (*callback)(volatile int*), volatile int* target) {
    pthread_mutex_lock(&s_crashEndDriverLock);
    callback(target);
    pthread_mutex_unlock(&s_crashEndDriverLock);
}

// The driver's own thread, holding its lock while the program fails.
void CrashEndHoldDriverLock() {
    std::thread([] {
        pthread_mutex_lock(&s_crashEndDriverLock);
        for (;;)
            pause();
    }).detach();
    while (pthread_mutex_trylock(&s_crashEndDriverLock) == 0) {
        pthread_mutex_unlock(&s_crashEndDriverLock);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A report section that waits for the driver's lock: the report hangs as one that touched the
// failed program's state would.
u32 CrashEndSectionWaitingForTheDriver(char* out, u32 chars) {
    pthread_mutex_lock(&s_crashEndDriverLock);
    pthread_mutex_unlock(&s_crashEndDriverLock);
    return (u32)snprintf(out, chars, "driver idle");
}

struct CrashEndResult {
    int         exitCode = -1;  // -1: still running at the limit (then killed)
    std::string err;            // the child's standard error
    double      seconds = 0;
};

// Runs body in a child whose standard error is kept; waits at most limitMs for its end.
CrashEndResult CrashEndRunChild(const std::function<void()>& body, int limitMs) {
    CrashEndResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        body();
        _exit(0);
    }
    close(fds[1]);
    // A process the child started may keep the pipe open: the parent never waits on it.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (int waited = 0; pid > 0; waited += 20) {
        for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;)
            result.err.append(buffer, (size_t)got);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (waited >= limitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        usleep(20000);
    }
    for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;)
        result.err.append(buffer, (size_t)got);
    close(fds[0]);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// Whether a server still listens on the display's socket. Only a connection is made: a client
// of a server that is ending could meet its end in the middle of a request (Xlib then ends the
// process), and nothing of the check may depend on when the server goes.
bool CrashEndDisplayListens(const std::string& display) {
    sockaddr_un address = {};
    address.sun_family  = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "/tmp/.X11-unix/X%s", display.c_str() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const bool listens = connect(fd, (const sockaddr*)&address, sizeof(address)) == 0;
    close(fd);
    return listens;
}

class ErrCrashEndTest : public vytest::TempDirTest {
protected:
    // In the child: the crash log and the dump go to the test's folder.
    void UseFolders() {
        const std::u16string dir = vytest::Wide(m_dir);
        OsSetDataFolder(dir.c_str());
        ErrSetReportFolder(dir.c_str());
    }
    std::string Log() const { return vytest::ReadWholeFile(m_dir / "Quillfen.log"); }
};

}  // namespace

// The window tests' setting: the test's process starts a private X server and points the display
// and SDL at it, then faults in a callback of the driver with the driver's lock held and another
// of its threads waiting for that lock. The process ends with the report and exit code 1 (no
// crash dialog waits on the server), and its X server ends with it.
TEST_F(ErrCrashEndTest, AFaultUnderATestsXServerEndsTheProcessAndItsServer) {
    const CrashEndResult run = CrashEndRunChild(
        [this] {
            UseFolders();
            XServer server;
            if (!server.Start())
                _exit(3);
            fprintf(stderr, "display %s\n", getenv("DISPLAY"));
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                pthread_mutex_lock(&s_crashEndDriverLock);  // waits for the failing thread
            }).detach();
            CrashEndDriverCall(CrashEndFaultingCallback, nullptr);
        },
        60000);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Exception: signal 11"), std::string::npos) << run.err;
    const std::string log = Log();
    EXPECT_NE(log.find("*--> Crash <--*"), std::string::npos);
    EXPECT_NE(log.find("Memory at address 00000000 could not be written"), std::string::npos) << log.substr(0, 400);

    const size_t at = run.err.find("display ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string display = run.err.substr(at + 8, run.err.find('\n', at) - at - 8);
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
        gone = !CrashEndDisplayListens(display);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the X server " << display << " outlived the crashed process";
}

// A report step that waits on a lock the failing program's driver holds for good: the report's
// watchdog (1 s here) ends the process with exit code 1 and says so, for an assertion and for a
// fault alike.
TEST_F(ErrCrashEndTest, AReportThatHangsEndsTheProcessAtTheWatchdog) {
    struct Row {
        const char* name;
        const char* firstLine;
        void (*fail)();
    };
    const Row rows[] = {
        {"assertion", "Assertion failed: driver state", [] { ErrAssert("driver state", "Driver.cpp", 12); }},
        {"fault", "Exception: signal 11", [] { CrashEndFaultingCallback(nullptr); }},
    };
    for (const Row& row : rows) {
        const CrashEndResult run = CrashEndRunChild(
            [this, &row] {
                UseFolders();
                ErrReportWatchdogSetForTest(1);
                CrashEndHoldDriverLock();
                ErrSetThreadSection("Driver", CrashEndSectionWaitingForTheDriver);
                row.fail();
            },
            30000);
        EXPECT_EQ(run.exitCode, 1) << row.name << ": " << run.err;
        EXPECT_NE(run.err.find(row.firstLine), std::string::npos) << row.name << ": " << run.err;
        EXPECT_NE(run.err.find("Crash report not finished in time"), std::string::npos) << row.name << ": " << run.err;
        EXPECT_LT(run.seconds, 15.0) << row.name;
    }
}
