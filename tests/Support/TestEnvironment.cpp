// Linked into every test program: before any test runs, the process gets a home, configuration,
// data, cache, state and runtime folder of its own and the headless environment of the tests (no
// display, no sound device, no session bus), whoever started it: scripts/test, a plain ctest in
// any build folder or an IDE. Nothing a test writes lands in the caller's home, and nothing another
// program writes there meanwhile reaches a test. The folders go when the process that made them
// ends; a child process (a death test, a program a test starts) inherits them. A crash in a test
// shows no crash dialog, even on a test's X server: nobody would answer it.
#include "Support/TestData.h"

#include "Base/Os/OsTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* MARK = "VY_TEST_PRIVATE_ROOT";

class CTestEnvironment {
public:
    CTestEnvironment() {
        ErrCrashDialogSetForTest(false);
        if (const char* inherited = std::getenv(MARK); inherited && std::filesystem::is_directory(inherited))
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        m_owner = getpid();
        const std::string home = m_root + "/home";
        Folder(home, "HOME");
        Folder(home + "/.config", "XDG_CONFIG_HOME");
        Folder(home + "/.local/share", "XDG_DATA_HOME");
        Folder(home + "/.local/state", "XDG_STATE_HOME");
        Folder(home + "/.cache", "XDG_CACHE_HOME");
        Folder(m_root + "/etc-xdg", "XDG_CONFIG_DIRS");  // no machine-wide settings of this host
        Folder(m_root + "/run", "XDG_RUNTIME_DIR");
        chmod((m_root + "/run").c_str(), 0700);
        setenv(MARK, m_root.c_str(), 1);

        ShaderCache(home + "/.cache/mesa");
        setenv("SDL_VIDEODRIVER", "offscreen", 1);       // tests that want X start their own server
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        setenv("LP_NUM_THREADS", "2", 0);
        // Under the sanitizers the software GL driver's shader compiles (LLVM, each allocation
        // through the sanitizer's allocator) were most of the GL tests' processor time: there the
        // driver compiles without LLVM's optimisation passes (a third less processor time for the
        // terrain's GL tests, a sixth for the back end's; what the shaders compute is the same).
        if (kSanitizedBuild)
            setenv("GALLIVM_PERF", "nopt", 0);
    }
    ~CTestEnvironment() {
        if (!m_root.empty() && getpid() == m_owner) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }

private:
    // The software GL driver keeps what it compiles (linked programs, the machine code of each
    // shader variant) in a cache folder and finds it there when the same shader comes again. Most
    // GL tests draw with shaders that other tests, and other processes of the same run, compiled
    // before, and the compiles are most of such a test's processor time. VY_TEST_SHADER_CACHE
    // names the folder all test processes of a run share (scripts/test: one in the build folder,
    // emptied at the start of the run); without it each process has one of its own in its private
    // root. A death test's child, forked while the cache's writer thread runs, has no such thread:
    // what it queues for the cache is never written, and it ends by _exit (as a failed assertion
    // ends a process), which waits for no thread.
    static void ShaderCache(const std::string& privateFolder) {
        const char* shared = std::getenv("VY_TEST_SHADER_CACHE");
        const std::string folder = shared && *shared ? std::string(shared) : privateFolder;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);  // Mesa ignores HOME for its cache
        setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
    }

    static void Folder(const std::string& path, const char* variable) {
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        setenv(variable, path.c_str(), 1);
    }

    std::string m_root;
    pid_t       m_owner = 0;
};

}  // namespace

// The address sanitizer's defaults for every test program, however it is started (ASAN_OPTIONS
// adds to them). No record of dynamic thread-local blocks: the runtime's guess of a block's extent
// from what __tls_get_addr returns misreads the blocks of this C library now and then (a block
// "at" 0x1531 of 0x1800001102 bytes for the GL driver's module), and the leak check at exit then
// crashes reading it. The blocks themselves stay reachable for the leak check through the thread's
// own vector of them, which lies in its static thread-local area.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

namespace {

// Constructed before main and before the static objects of the program's other files, which may
// read the environment; no thread runs yet.
CTestEnvironment s_environment __attribute__((init_priority(101)));

}  // namespace
